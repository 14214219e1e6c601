// Script writes stay inside the program and save folders: every writing
// command against a table of hostile paths (each would land in the folder
// above the game folder) and of legitimate ones, checked on the real file
// system of a temporary game folder and its parent.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "core/settings.h"
#include "core/str.h"
#include "graphics/cg_record.h"
#include "platform/dialog/plat_chooser.h"
#include "resources/codec.h"
#include "resources/file_cmd.h"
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
    CgRecord* r = Rec(Add("pic", false, 0, 0, 2, 2));
    Cg_SetPixelBuffer(r, Cg_AllocPixels(2, 2, nullptr), 2, 2);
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
  const std::string refusal = std::string(FILE_MSG_OUTSIDE).substr(std::string(FILE_MSG_OUTSIDE).find('\n'));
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
        EXPECT_EQ(Plat_DialogLog().size(), 1u);
        if (!Plat_DialogLog().empty())
          EXPECT_NE(Plat_DialogLog()[0].text.find(refusal), std::string::npos) << Plat_DialogLog()[0].text;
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

}  // namespace
