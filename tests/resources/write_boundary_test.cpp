// Script writes stay inside the program and save folders: every writing
// command against a table of hostile paths (each would land in the folder
// above the game folder) and of legitimate ones, checked on the real file
// system of a temporary game folder and its parent.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "core/settings.h"
#include "core/str.h"
#include "graphics/cg_record.h"
#include "platform/dialog/plat_chooser.h"
#include "resources/codec.h"
#include "resources/file_cmd.h"
#include "resources/img_write.h"
#include "tests/graphics/graphics_tree.h"
#include "tests/system/sys_cmd_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// top/            the folder above the game: nothing in it may change
//   victim.txt    "keep"
//   emptydir/
//   game/         the program folder and the working folder
//     inside.txt  "inside"
//     sub/, 表/ (its Shift-JIS trail byte is 0x5C)
//     link -> top
//   saves/        the save folder
struct WriteBoundary : GraphicsTree {
  std::string top, game, saves, previous;
  CgRecord* pic = nullptr;
  void SetUp() override {
    GraphicsTree::SetUp();
    Codec_BindPng();
    Harness_Reset();
    // Digits and lower-case letters only, so a path that changes the case
    // of every letter shows the case-blind lookup.
    static int count = 0;
    top = "/tmp/zt_bound_" + std::to_string(getpid()) + "_" + std::to_string(count++);
    fs::remove_all(top);
    game = top + "/game";
    saves = top + "/saves";
    for (const std::string& d : {game + "/sub", game + "/\xe8\xa1\xa8", saves, top + "/emptydir", top + "/game2"})
      fs::create_directories(d);
    std::ofstream(top + "/victim.txt") << "keep";
    std::ofstream(game + "/inside.txt") << "inside";
    fs::create_directory_symlink(top, game + "/link");
    previous = fs::current_path();
    fs::current_path(game);
    Test_FixWriteRoots(game, saves);
    // The program folder's own name, through which an absolute source path
    // reaches the resource loader.
    Str_Copy(g_exeFolder, PATH_BUF, (Engine(game) + "\\").c_str());
    pic = Rec(Add("pic", false, 0, 0, 2, 2));
    Cg_SetPixelBuffer(pic, Cg_AllocPixels(2, 2, nullptr), 2, 2);
  }
  void TearDown() override {
    fs::current_path(previous);
    fs::remove_all(top);
    g_exeFolder[0] = 0;
    Test_ClearWriteRoots();
    Harness_Reset();
    Codec_UnloadStartupLibraries();
    GraphicsTree::TearDown();
  }
  static std::string Engine(const std::string& real) { return Replace(real, "/", "\\"); }
  // The same inside a script's string literal, where a '\' is written "\\"
  // (a trail byte 0x5C is part of its character and is written as it is).
  static std::string Literal(const std::string& real) { return Replace(real, "/", "\\\\"); }
  int Run(const std::string& lines) {
    // A Shift-JIS source: every byte of a path reaches the command as written.
    int step = Harness_Load(".encoding sjis\n" + std::string(SCRIPT_TEST_ERRORS) + SYS_CMD_VARS +
                            ".script 0 \"main.txt\"\nstart:\n" + lines + "\n");
    if (step != 0) return -99;
    g_quitRequested = 0;
    return Harness_RunAll();
  }
  // One box was shown, the refusal of a path outside the fixed folders.
  static void ExpectOneRefusal() {
    const std::string refusal = std::string(FILE_MSG_OUTSIDE).substr(std::string(FILE_MSG_OUTSIDE).find('\n'));
    EXPECT_EQ(Plat_DialogLog().size(), 1u);
    if (!Plat_DialogLog().empty())
      EXPECT_NE(Plat_DialogLog()[0].text.find(refusal), std::string::npos) << Plat_DialogLog()[0].text;
  }
  // Every entry of the folder above the game, with a file's bytes.
  std::map<std::string, std::string> Outside() const {
    std::map<std::string, std::string> m;
    for (const auto& e : fs::directory_iterator(top))
      m[e.path().filename().string()] =
          e.is_symlink() ? "link" : e.is_directory() ? "folder" : "file " + ReadText(e.path());
    return m;
  }
};

enum Effect { WRITES, DELETES, REMOVES_FOLDER, MAKES_FOLDERS };

struct Command {
  const char* what;
  std::string line;   // %P: the path
  std::string name;   // the last component of the path
  Effect effect;
  std::string made;   // WRITES: the file written (from the landing folder) and its bytes
  std::string bytes;
  int refused;        // the command's result when the path is refused
};

enum Kind { LEGIT, HOSTILE, HOSTILE_TO_FOLDERS };

struct Place {
  const char* what;
  std::string before;    // a line run first
  std::string path;      // %N: the command's name
  Kind kind;
  std::string landing;   // where a legitimate path lands
};

TEST_F(WriteBoundary, WritingCommandsAgainstHostileAndLegitimatePathsTable) {
  const std::string src = Literal(game) + "\\\\inside.txt";
  const Command commands[] = {
      {"text write", "system_util sub=15, text_a=\"%P\", text_b=\"x\"", "victim.txt", WRITES, "victim.txt", "x\r\n", 0},
      {"export", "system_util sub=12, text_a=\"" + src + "\", text_b=\"%P\"", "victim.txt", WRITES, "victim.txt",
       "inside", 0},
      {"image save", "file_utility path=\"%P\", object=\"pic\"", "victim.txt", WRITES, "victim.txt.png", "\x89PNG", -1},
      {"copy", "file_utility path=\"" + src + "\", dest=\"%P\", copy=1", "victim.txt", WRITES, "victim.txt", "inside", 0},
      {"delete", "file_utility path=\"%P\", delete=1", "victim.txt", DELETES, "", "", 0},
      {"remove folder", "file_utility folder=\"%P\", delete=1", "emptydir", REMOVES_FOLDER, "", "", 0},
      {"make folders", "file_utility folder=\"%P\\\\inner\", make_folders=1", "made", MAKES_FOLDERS, "", "", 0},
  };
  std::string upperTop = top;
  for (char& c : upperTop) c = char(toupper(uint8_t(c)));
  const std::string kanjiFolder = game + "/\xe8\xa1\xa8";
  // Paths as a script writes them: "\\" is one '\'.
  const Place places[] = {
      {"lead byte before a slash", "", "\x81/a\\\\..\\\\..\\\\%N", HOSTILE, ""},
      {"lead byte before a slash, slashes only", "", "\x81/a/../../%N", HOSTILE, ""},
      {"trail byte 0x5C before ..", "", "\x95\x5c..\\\\..\\\\..\\\\%N", HOSTILE, ""},
      {"mixed separators", "", "sub/..\\\\../%N", HOSTILE, ""},
      {".. at the start", "", "..\\\\%N", HOSTILE, ""},
      {"absolute", "", Literal(top) + "\\\\%N", HOSTILE, ""},
      {"absolute in other letter case", "", upperTop + "/%N", HOSTILE, ""},
      {"a link in the game folder", "", "link\\\\%N", HOSTILE, ""},
      {"a sibling named like the game folder and more", "", Literal(top) + "\\\\game2\\\\%N", HOSTILE, ""},
      {"after changing to the root", "system_util sub=32, text_a=\"/\"", Literal(top) + "\\\\%N", HOSTILE, ""},
      {"after changing to the parent", "system_util sub=32, text_a=\"..\"", "%N", HOSTILE, ""},
      {"out through a new folder and back", "", "..\\\\outside\\\\..\\\\game\\\\%N", HOSTILE_TO_FOLDERS, game},
      {"plain", "", "%N", LEGIT, game},
      {"down and back", "", "sub\\\\..\\\\%N", LEGIT, game},
      {"a folder in other letter case", "", "SUB/%N", LEGIT, game + "/sub"},
      {"a folder whose trail byte is 0x5C", "", "\x95\x5c\\\\%N", LEGIT, kanjiFolder},
      {"the save folder", "", Literal(saves) + "\\\\%N", LEGIT, saves},
      {"after changing into a folder", "system_util sub=32, text_a=\"sub\"", "..\\\\%N", LEGIT, game},
  };
  for (const Place& place : places) {
    for (const Command& cmd : commands) {
      SCOPED_TRACE(std::string(place.what) + " / " + cmd.what);
      bool hostile = place.kind == HOSTILE || (place.kind == HOSTILE_TO_FOLDERS && cmd.effect == MAKES_FOLDERS);
      fs::path at = fs::path(place.landing) / cmd.name;
      if (!hostile) {
        if (!cmd.made.empty()) fs::remove_all(fs::path(place.landing) / cmd.made);
        fs::remove_all(at);
        if (cmd.effect == DELETES) std::ofstream(at) << "old";
        if (cmd.effect == REMOVES_FOLDER) fs::create_directory(at);
      }
      std::map<std::string, std::string> before = Outside();
      std::string line = Replace(cmd.line, "%P", Replace(place.path, "%N", cmd.name));
      Plat_DialogLogClear();
      EXPECT_EQ(Run((place.before.empty() ? "" : place.before + "\n") + line), hostile ? cmd.refused : 0);
      ASSERT_EQ(chdir(game.c_str()), 0);
      if (hostile) {
        EXPECT_EQ(Outside(), before);
        ExpectOneRefusal();
        continue;
      }
      EXPECT_TRUE(Plat_DialogLog().empty()) << Plat_DialogLog()[0].text;
      switch (cmd.effect) {
        case WRITES:
          EXPECT_EQ(ReadText(fs::path(place.landing) / cmd.made).substr(0, cmd.bytes.size()), cmd.bytes);
          break;
        case DELETES: EXPECT_FALSE(fs::exists(at)); break;
        case REMOVES_FOLDER: EXPECT_FALSE(fs::exists(at)); break;
        case MAKES_FOLDERS: EXPECT_TRUE(fs::is_directory(at / "inner")); break;
      }
    }
  }
  EXPECT_EQ(ReadText(top + "/victim.txt"), "keep");
  EXPECT_TRUE(fs::is_symlink(game + "/link"));
}

// The place the player picks in a save dialog may lie anywhere: the write
// that follows the dialog may go there, and nothing else may.
TEST_F(WriteBoundary, ThePlacePickedInASaveDialogTakesTheWriteThatFollowsTable) {
  const std::string src = Literal(game) + "\\\\inside.txt";
  const std::string chosen = Engine(top + "/victim.txt");
  struct Command {
    const char* what;
    std::string line;   // %P: the path, an expression
    std::string made;   // the file it writes in the folder above the game
    std::string bytes;
  } commands[] = {
      {"text write", "system_util sub=15, text_a=%P, text_b=\"x\"", "victim.txt", "x\r\n"},
      {"export", "system_util sub=12, text_a=\"" + src + "\", text_b=%P", "victim.txt", "inside"},
      {"image save", "file_utility path=%P, object=\"pic\"", "victim.txt.png", "\x89PNG"},
      {"copy", "file_utility path=\"" + src + "\", dest=%P, copy=1", "victim.txt", "inside"},
  };
  struct Flow {
    const char* what;
    PlatChooserAnswer answer;
    std::string lines;   // %W: the command writing to s[0]; %O: to another place outside
    bool writes;         // the chosen place gets the command's bytes
    size_t refusals;
  } flows[] = {
      {"picked, then written", {1, chosen}, "system_util sub=26, out=s[0]\n%W", true, 0},
      {"picked in the other letter case", {1, Engine(top) + "\\VICTIM.TXT"}, "system_util sub=25, out=s[0]\n%W", true, 0},
      {"picked, written twice", {1, chosen}, "system_util sub=25, out=s[0]\n%W\n%W", true, 1},
      {"picked, another place written first", {1, chosen}, "system_util sub=25, out=s[0]\n%O\n%W", false, 2},
      {"cancelled", {0, ""}, "s[0] = \"" + Literal(top) + "\\\\victim.txt\"\nsystem_util sub=25, out=s[0]\n%W", false, 1},
      {"no dialog", {0, ""}, "s[0] = \"" + Literal(top) + "\\\\victim.txt\"\n%W", false, 1},
  };
  for (const Flow& flow : flows) {
    for (const Command& cmd : commands) {
      SCOPED_TRACE(std::string(flow.what) + " / " + cmd.what);
      fs::remove(top + "/victim.txt.png");
      std::ofstream(top + "/victim.txt") << "keep";
      fs::remove(top + "/other.txt");
      Plat_ChooserScript({flow.answer});
      Plat_DialogLogClear();
      std::string lines = Replace(flow.lines, "%W", Replace(cmd.line, "%P", "s[0]"));
      lines = Replace(lines, "%O", Replace(cmd.line, "%P", "\"" + Literal(top) + "\\\\other.txt\""));
      Run(lines);
      ASSERT_EQ(chdir(game.c_str()), 0);
      std::string got = ReadText(top + "/" + cmd.made);
      if (flow.writes)
        EXPECT_EQ(got.substr(0, cmd.bytes.size()), cmd.bytes);
      else
        EXPECT_TRUE(cmd.made == "victim.txt" ? got == "keep" : !fs::exists(top + "/" + cmd.made)) << got;
      EXPECT_FALSE(fs::exists(top + "/other.txt"));
      EXPECT_EQ(Plat_DialogLog().size(), flow.refusals);
    }
  }
  Plat_ChooserScript({});
}

// A place is judged once and acted on through the folder that was judged.
// Between the two, something running beside the engine swaps a folder of
// the path (or the target's own name, or the name of a save's temporary
// file) for a link to the folder above the game: nothing may land there.
TEST_F(WriteBoundary, APlaceSwappedForALinkBetweenCheckAndActTakesNothingOutsideTable) {
  struct Act {
    const char* what;
    std::string name;   // the target in game/sub; the folder above the game has one of the same name
    ResPlaceUse use;
    std::function<bool(const ResPlace&)> act;
    Effect effect;
    std::string bytes;   // WRITES: the start of the file written
  };
  auto writeTemp = [](const ResPlace& place, const char* suffix) {
    ResTempFile t;
    if (!Res_TempOpen(place, &t, suffix)) return false;
    bool ok = fputs("new", t.f) >= 0;
    return Res_TempFinish(&t, ok);
  };
  const Act acts[] = {
      {"a file written whole (copy, text write, export)", "victim.txt", RES_PLACE_WRITE,
       [&](const ResPlace& p) { return writeTemp(p, nullptr); }, WRITES, "new"},
      {"a save file's fixed temporary name", "victim.txt", RES_PLACE_WRITE,
       [&](const ResPlace& p) { return writeTemp(p, ".tmp"); }, WRITES, "new"},
      {"an image writer", "victim.txt", RES_PLACE_WRITE,
       [&](const ResPlace& p) { return Img_SaveInPlace(pic, p, "sub\\victim.txt", IMG_FORMAT_BMP, 0) == 0; }, WRITES,
       "BM"},
      {"a file deleted", "victim.txt", RES_PLACE_DELETE, Res_PlaceRemoveFile, DELETES, ""},
      {"a folder removed", "emptydir", RES_PLACE_DELETE, Res_PlaceRemoveFolder, REMOVES_FOLDER, ""},
      {"a folder made", "made", RES_PLACE_WRITE, Res_PlaceMakeFolder, MAKES_FOLDERS, ""},
  };
  enum Swap { FOLDER, NAME, TEMP_NAME };
  const struct {
    const char* what;
    Swap swap;
  } swaps[] = {
      {"the folder swapped for a link", FOLDER},
      {"the target swapped for a link", NAME},
      {"a link planted at the temporary name", TEMP_NAME},
  };
  const std::string sub = game + "/sub", judged = game + "/sub.judged";
  for (const auto& swap : swaps) {
    for (const Act& a : acts) {
      SCOPED_TRACE(std::string(swap.what) + " / " + a.what);
      fs::remove_all(sub);
      fs::remove_all(judged);
      fs::create_directories(sub + "/emptydir");
      std::ofstream(sub + "/victim.txt") << "old";
      // The folder above the game as the fixture made it, whatever a case
      // before this one did to it.
      std::ofstream(top + "/victim.txt") << "keep";
      fs::create_directories(top + "/emptydir");
      fs::remove_all(top + "/made");
      const std::string path = "sub\\" + a.name;
      ResPlace place;
      Plat_DialogLogClear();
      ASSERT_TRUE(a.use == RES_PLACE_DELETE ? Res_OpenConfinedPlace(path.c_str(), a.use, &place)
                                            : Res_OpenWritePlace(path.c_str(), nullptr, &place));
      ASSERT_GE(place.folderFd, 0);
      EXPECT_TRUE(Plat_DialogLog().empty());
      std::map<std::string, std::string> before = Outside();
      std::string at = sub;   // where the act must land
      switch (swap.swap) {
        case FOLDER:
          fs::rename(sub, judged);
          fs::create_directory_symlink(top, sub);
          at = judged;
          break;
        case NAME:
          if (fs::exists(sub + "/" + a.name)) fs::rename(sub + "/" + a.name, sub + "/moved");
          fs::create_symlink(top + "/" + a.name, sub + "/" + a.name);
          break;
        case TEMP_NAME: fs::create_symlink(top + "/victim.txt", sub + "/" + a.name + ".tmp"); break;
      }
      // The act took the place that was judged: a link in the target's own
      // place is replaced or removed itself, never followed (so there is no
      // folder to remove or to make where it sits).
      bool link = swap.swap == NAME;
      EXPECT_EQ(a.act(place), !(link && (a.effect == REMOVES_FOLDER || a.effect == MAKES_FOLDERS)));
      EXPECT_EQ(Outside(), before);
      EXPECT_EQ(ReadText(top + "/victim.txt"), "keep");
      fs::file_status got = fs::symlink_status(at + "/" + a.name);
      switch (a.effect) {
        case WRITES:
          EXPECT_TRUE(fs::is_regular_file(got));
          EXPECT_EQ(ReadText(at + "/" + a.name).substr(0, a.bytes.size()), a.bytes);
          break;
        case DELETES: EXPECT_FALSE(fs::exists(got)); break;
        case REMOVES_FOLDER:   // a link is no folder to remove
          EXPECT_TRUE(link ? fs::is_symlink(got) : !fs::exists(got));
          break;
        case MAKES_FOLDERS: EXPECT_TRUE(link ? fs::is_symlink(got) : fs::is_directory(got)); break;
      }
      if (fs::is_symlink(sub)) fs::remove(sub);   // the link, when the folder was swapped
    }
  }
}

// A link in the target's own place that leads outside: the acts would
// replace or remove the link itself, but a script path that leaves through a
// link is refused, as every other way out is.
TEST_F(WriteBoundary, ALinkInTheTargetsOwnPlaceLeadingOutsideIsRefusedTable) {
  const std::string src = Literal(game) + "\\\\inside.txt";
  const struct {
    const char* what;
    std::string line;     // the target is the link
    std::string link;     // the link's name in the game folder
    std::string target;   // what the link leads to, in the folder above the game
  } cases[] = {
      {"text write", "system_util sub=15, text_a=\"ln\", text_b=\"x\"", "ln", "victim.txt"},
      {"export", "system_util sub=12, text_a=\"" + src + "\", text_b=\"ln\"", "ln", "victim.txt"},
      {"copy", "file_utility path=\"" + src + "\", dest=\"ln\", copy=1", "ln", "victim.txt"},
      {"image save", "file_utility path=\"ln.png\", object=\"pic\"", "ln.png", "victim.txt"},
      {"delete", "file_utility path=\"ln\", delete=1", "ln", "victim.txt"},
      {"remove folder", "file_utility folder=\"ln\", delete=1", "ln", "emptydir"},
      {"a link that leads nowhere", "file_utility path=\"ln\", delete=1", "ln", "gone.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string ln = game + "/" + c.link;
    fs::remove(ln);
    fs::create_symlink(top + "/" + c.target, ln);
    std::map<std::string, std::string> before = Outside();
    Plat_DialogLogClear();
    Run(c.line);
    ASSERT_EQ(chdir(game.c_str()), 0);
    EXPECT_EQ(Outside(), before);
    EXPECT_TRUE(fs::is_symlink(ln));
    ExpectOneRefusal();
    fs::remove(ln);
  }
}

// The folders fixed at start-up are the boundary, not something inside it:
// none of them is removed, however the path reaches it. Each is empty, so a
// removal would succeed.
TEST_F(WriteBoundary, AFixedFolderItselfIsNeverRemovedTable) {
  const std::string base = top + "/r";
  const struct {
    const char* what;
    std::string save;     // the save folder, below base
    std::string folder;   // %B: base, as a script writes it; the program folder (base/prog) is the current one
    std::string kept;     // the folder that must stay, below base
  } cases[] = {
      {"the current folder", "saves", ".", "prog"},
      {"the current folder with a separator", "saves", ".\\\\", "prog"},
      {"the program folder through ..", "saves", "..\\\\prog", "prog"},
      {"the program folder down and back", "saves", "..\\\\saves\\\\..\\\\prog", "prog"},
      {"the program folder by its own path", "saves", "%B\\\\prog", "prog"},
      {"the program folder in other letter case", "saves", "%B/PROG", "prog"},
      {"the save folder by its own path", "saves", "%B\\\\saves", "saves"},
      {"the save folder through ..", "saves", "..\\\\saves", "saves"},
      {"a save folder inside the program folder", "prog/save", "save", "prog/save"},
      {"a save folder inside the program folder, down and back", "prog/save", "save\\\\..\\\\save", "prog/save"},
      {"a save folder inside the program folder, by its own path", "prog/save", "%B\\\\prog\\\\save", "prog/save"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(base);
    fs::create_directories(base + "/prog");
    fs::create_directories(base + "/" + c.save);
    Test_FixWriteRoots(base + "/prog", base + "/" + c.save);
    ASSERT_EQ(chdir((base + "/prog").c_str()), 0);
    Plat_DialogLogClear();
    EXPECT_EQ(Run("file_utility folder=\"" + Replace(c.folder, "%B", Literal(base)) + "\", delete=1"), 0);
    ASSERT_EQ(chdir(game.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(base + "/" + c.kept));
    ExpectOneRefusal();
  }
  // An empty folder inside one of them still goes.
  fs::create_directories(base + "/prog/empty");
  ASSERT_EQ(chdir((base + "/prog").c_str()), 0);
  Plat_DialogLogClear();
  EXPECT_EQ(Run("file_utility folder=\"empty\", delete=1"), 0);
  ASSERT_EQ(chdir(game.c_str()), 0);
  EXPECT_FALSE(fs::exists(base + "/prog/empty"));
  EXPECT_TRUE(Plat_DialogLog().empty());
  Test_FixWriteRoots(game, saves);
}

}  // namespace
