/*
 * Checks how settings bytes on disk become the engine's globals and how the program, data,
 * documents and save folder paths are derived. The fixture makes a temporary folder and puts back
 * three environment variables afterwards. The environment has to be set before Program, which
 * overrides the executable path and recomputes the paths; files then go into the folder it returns
 * before the read functions run. Folders are checked in two forms: the engine form, with
 * backslashes and Shift-JIS names, and the real UTF-8 path used to open files.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/app.h"
#include "core/settings.h"
#include "core/settings_file.h"
#include "platform/process/plat_process.h"

namespace {

// "アソビ": the trail bytes are 'A' and '\', which lower-casing and the colon
// form must leave alone.
const char* const PLAY_UTF8 = "\xe3\x82\xa2\xe3\x82\xbd\xe3\x83\x93";
const char* const PLAY_SJIS = "\x83\x41\x83\x5c\x83\x72";
// "ドキュメント"
const char* const DOCS_UTF8 = "\xe3\x83\x89\xe3\x82\xad\xe3\x83\xa5\xe3\x83\xa1\xe3\x83\xb3\xe3\x83\x88";
const char* const DOCS_SJIS = "\x83\x68\x83\x4c\x83\x85\x83\x81\x83\x93\x83\x67";

void MakeDirs(const std::string& path) {
  // Each prefix that ends at a slash or at the end is made in turn, starting past the leading
  // slash. Results are ignored, since upper folders such as /tmp already exist.
  for (size_t i = 1; i <= path.size(); i++)
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// A settings file of `size` bytes with every word `fill` except the listed ones.
std::vector<uint8_t> SettingsBytes(size_t size, uint32_t fill,
                                   std::initializer_list<std::pair<int, uint32_t>> words) {
  SettingsFile s;
  for (uint32_t& w : s.words) w = fill;
  for (auto [i, v] : words) s.words[i] = v;
  // Encode writes the full layout, so the buffer never starts smaller than that. The resize then
  // cuts or keeps: 8 leaves words 0 and 1, while 200 leaves the 128 encoded bytes and 72 of 0xee.
  std::vector<uint8_t> bytes(size > SETTINGS_FILE_SIZE ? size : SETTINGS_FILE_SIZE, 0xee);
  SettingsFile_Encode(s, bytes.data());
  bytes.resize(size);
  return bytes;
}

// Works on single bytes and would change the 0x41 trail byte in PLAY_SJIS, so callers lower-case
// the rest of a path before adding that name.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return s;
}
std::string Backslashes(std::string s, char to = '\\') {
  for (char& c : s)
    if (c == '/') c = to;
  return s;
}

class Settings : public ::testing::Test {
 protected:
  std::string root;
  const char* ENV_NAMES[3] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"};
  std::string saved[3];
  bool had[3] = {};

  void SetUp() override {
    char tmpl[] = "/tmp/zt_settings_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    for (int i = 0; i < 3; i++) {
      const char* v = getenv(ENV_NAMES[i]);
      had[i] = v != nullptr;
      if (v) saved[i] = v;
    }
    Cfg_SetDefaults();
  }
  void TearDown() override {
    for (int i = 0; i < 3; i++) {
      if (had[i]) setenv(ENV_NAMES[i], saved[i].c_str(), 1);
      else unsetenv(ENV_NAMES[i]);
    }
    Plat_SetExecutablePathOverride(nullptr);
    Cfg_SetDefaults();
    // The globals outlive the test, so they are recomputed once the environment is back and the
    // override is gone.
    App_InitPaths();
    std::string cmd = "rm -rf '" + root + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  void SetEnv(int i, const std::string& v) { setenv(ENV_NAMES[i], v.c_str(), 1); }
  // Places the program at root + rel and computes the paths.
  std::string Program(const std::string& folder, const char* file = "Game.bin") {
    std::string dir = root + folder;
    MakeDirs(dir);
    std::string exe = dir + "/" + file;
    // The override has to be in place before App_InitPaths, which derives the program folder from
    // it; the executable itself is not created.
    Plat_SetExecutablePathOverride(exe.c_str());
    App_InitPaths();
    return dir + "/";
  }
};

struct CfgState {
  int directShow, word1, sse, sse2, workerMax, word5, scale, drawMode, smooth, titleDoubleClick,
      startWindow, mixedVertex, texture16, dither, word15, noComposition, d3dLayers, tileA, tileB;
  bool operator==(const CfgState&) const = default;
};
std::ostream& operator<<(std::ostream& o, const CfgState& s) {
  // Prints the fields as one int array, so CfgState has to stay made of int members only.
  const int* p = &s.directShow;
  for (size_t i = 0; i < sizeof s / sizeof(int); i++) o << (i ? "," : "{") << p[i];
  return o << "}";
}
CfgState ReadState() {
  // Values are matched to fields by position, so this order has to follow the declaration in
  // CfgState.
  return {g_cfgUseDirectShow, g_cfgStoredWord1,      g_useSse,         g_useSse2,
          g_workerMax,        g_cfgStoredWord5,      g_cfgFullScreenScale, g_cfgDrawMode,
          g_cfgSmooth,        g_cfgTitleDoubleClick, g_cfgStartWindow, g_cfgMixedVertexFirst,
          g_cfgTexture16,     g_cfgTextureDither,    g_cfgStoredWord15, g_cfgDisableComposition,
          g_useDirect3DLayers, g_texTileLimitA,      g_texTileLimitB};
}

// The two tile limits are 0 only here: each case with a file, even an empty one, expects 512 and
// 256, which shows whether the file was found.
constexpr CfgState DEFAULTS = {1, 1, 1, 1, 4, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0};
// Used as the fill for words not under test: no setting accepts it, so each keeps its default and
// the listed word acts alone.
constexpr uint32_t NONE = 0xffffffff;  // no file

TEST_F(Settings, WordTable) {
  // Words 7 and 8 are mapped, not copied: 0, 1, 2 and 3 in word 8 give draw mode 3, 2, 1 and 0,
  // and in word 7 give scale 1, 2, 3 and 0. Other values there leave the default.
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    bool exists;
    CfgState expected;
  } cases[] = {
      {"no file", {}, false, DEFAULTS},
      {"empty file reads as zeros", {}, true,
       {0, 0, 0, 0, 1, 0, 1, 3, 1, 0, 0, 0, 0, 0, 0, 0, 1, 512, 256}},
      {"8 bytes: words 0 and 1 only", SettingsBytes(8, 0, {{0, 1}, {1, 1}}), true,
       {1, 1, 0, 0, 1, 0, 1, 3, 1, 0, 0, 0, 0, 0, 0, 0, 1, 512, 256}},
      {"every word 1", SettingsBytes(128, 1, {}), true,
       {1, 1, 1, 1, 4, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 512, 256}},
      {"every word 2: flags keep defaults", SettingsBytes(128, 2, {}), true,
       {1, 1, 1, 1, 4, 0, 3, 1, 1, 0, 0, 0, 0, 1, 2, 0, 0, 512, 256}},
      {"every word 3", SettingsBytes(128, 3, {}), true,
       {1, 1, 1, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 512, 256}},
      {"every word 5 (word 7 = 5 keeps fit)", SettingsBytes(128, 5, {}), true,
       {1, 1, 1, 1, 4, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 512, 256}},
      // 0x101 would pass as 1 if a value were narrowed before its check.
      {"every word 0x101", SettingsBytes(128, 0x101, {}), true,
       {1, 1, 1, 1, 4, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 512, 256}},
      {"every word 0xffffffff", SettingsBytes(128, 0xffffffff, {}), true,
       {1, 1, 1, 1, 4, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 512, 256}},
      // Only 128 bytes count; the rest of a longer file is ignored.
      {"200 bytes", SettingsBytes(200, 1, {{7, 3}, {8, 1}}), true,
       {1, 1, 1, 1, 4, 1, 0, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 512, 256}},
      {"word 22 alone", SettingsBytes(128, NONE, {{22, 1}}), true,
       {1, 1, 1, 1, 4, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 1, 1, 512, 256}},
      {"word 8 = 0 alone", SettingsBytes(128, NONE, {{8, 0}}), true,
       {1, 1, 1, 1, 4, 0, 1, 3, 1, 0, 0, 0, 0, 1, 0, 0, 1, 512, 256}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = Program("/game");
    if (c.exists) WriteBytes(dir + "ztcfg.dat", c.file);
    // A rejected word leaves its global as it was, so without this reset a case would inherit
    // values from the one before.
    Cfg_SetDefaults();
    EXPECT_EQ(Cfg_ReadSettings(), 0);
    EXPECT_EQ(ReadState(), c.expected);
    remove((dir + "ztcfg.dat").c_str());
  }
}

TEST_F(Settings, WordsAreLittleEndian) {
  std::string dir = Program("/game");
  std::vector<uint8_t> bytes(128, 0xff);
  const uint8_t word7[4] = {3, 0, 0, 0};  // 3: no scaling
  const uint8_t word8[4] = {0, 0, 0, 1};  // 0x01000000: unknown
  // Word 7 starts at byte 28 and word 8 at byte 32. Read in the other byte order, word 8 would be
  // 1 and give draw mode 2, and word 7 would be unknown and leave the scale at 1.
  memcpy(&bytes[28], word7, 4);
  memcpy(&bytes[32], word8, 4);
  WriteBytes(dir + "ztcfg.dat", bytes);
  Cfg_ReadSettings();
  EXPECT_EQ(g_cfgFullScreenScale, 0);
  EXPECT_EQ(g_cfgDrawMode, 0);
  EXPECT_EQ(g_cfgSmooth, 1);
}

TEST_F(Settings, FileNamesInAnyCase) {
  std::string dir = Program("/game");
  WriteBytes(dir + "ZTCFG.DAT", SettingsBytes(128, 1, {}));
  WriteBytes(dir + "ZtSfS.dAt", SettingsBytes(128, 0, {{21, 2}}));
  Cfg_ReadSettings();
  Cfg_ReadSaveFolder();
  EXPECT_EQ(g_texTileLimitA, 512);
  // Still the value from the first file; had the save folder read also applied the second one, its
  // zero word 7 would have made this 1.
  EXPECT_EQ(g_cfgFullScreenScale, 2);
  EXPECT_EQ(g_saveFolderMode, 2);
}

TEST_F(Settings, SaveFolderModes) {
  std::string home = root + "/home/Ann";
  SetEnv(0, home);
  SetEnv(1, root + "/Data Home/");
  SetEnv(2, root + "/cfg");
  MakeDirs(root + "/cfg");
  std::string dirs = std::string("XDG_DOCUMENTS_DIR=\"$HOME/") + DOCS_UTF8 + "\"\n";
  WriteBytes(root + "/cfg/user-dirs.dirs", std::vector<uint8_t>(dirs.begin(), dirs.end()));
  std::string dir = Program("/Game");

  // The special folders change only their separators and encoding in the engine form and keep
  // their capitals, unlike the program path, which is lower-cased.
  const std::string rootName = Backslashes(root);
  const std::string tail = "\\BRAMBLE-HOUSE_SaveData\\moonbloom\\save\\";
  const std::string realTail = "/BRAMBLE-HOUSE_SaveData/moonbloom/save/";
  const std::string docsName = rootName + "\\home\\Ann\\" + DOCS_SJIS;
  const std::string docsReal = home + "/" + DOCS_UTF8;
  EXPECT_EQ(g_appDataFolder, rootName + "\\Data Home");
  EXPECT_EQ(g_appDataFolderReal, root + "/Data Home");
  EXPECT_EQ(g_documentsFolder, docsName);
  EXPECT_EQ(g_documentsFolderReal, docsReal);

  struct Case {
    int64_t word21;  // -1: no ztsfs.dat
    int mode;
    std::string name, real;
  } cases[] = {
      {-1, 0, "save\\", dir + "save/"},
      {0, 0, "save\\", dir + "save/"},
      {1, 1, rootName + "\\Data Home" + tail, root + "/Data Home" + realTail},
      {2, 2, docsName + tail, docsReal + realTail},
      {3, 3, docsName + "\\My Games" + tail, docsReal + "/My Games" + realTail},
      {4, 0, "save\\", dir + "save/"},
      {0x100000002, 0, "save\\", dir + "save/"},  // a short file: 84 bytes, word 21 missing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word21);
    remove((dir + "ztsfs.dat").c_str());
    // The marker's low 32 bits are 2, so words 0 to 20 all hold 2 while word 21 lies past the 84
    // bytes. A read of the wrong word would give mode 2; the missing one counts as 0.
    if (c.word21 >= 0x100000000)
      WriteBytes(dir + "ztsfs.dat", SettingsBytes(84, uint32_t(c.word21), {}));
    else if (c.word21 >= 0)
      WriteBytes(dir + "ztsfs.dat", SettingsBytes(128, 0, {{21, uint32_t(c.word21)}}));
    Cfg_SetDefaults();
    EXPECT_EQ(Cfg_ReadSaveFolder(), 0);
    EXPECT_EQ(g_saveFolderMode, c.mode);
    EXPECT_EQ(g_saveFolder, c.name);
    EXPECT_EQ(g_saveFolderReal, c.real);
  }
}

// Without special folders the save folder must not land at the root.
TEST_F(Settings, MissingSpecialFolderKeepsSavesBesideTheProgram) {
  unsetenv("HOME");
  // A lone slash counts as no data folder, so the engine form is expected to be empty just as it
  // is for the documents folder without HOME.
  SetEnv(1, "/");
  SetEnv(2, root + "/nothing");
  std::string dir = Program("/Game");
  EXPECT_STREQ(g_appDataFolder, "");
  EXPECT_STREQ(g_documentsFolder, "");
  for (uint32_t mode : {1u, 2u, 3u}) {
    SCOPED_TRACE(mode);
    WriteBytes(dir + "ztsfs.dat", SettingsBytes(128, 0, {{21, mode}}));
    Cfg_ReadSaveFolder();
    // The chosen mode is kept as read; only the folder falls back to the one beside the program.
    EXPECT_EQ(g_saveFolderMode, int(mode));
    EXPECT_STREQ(g_saveFolder, "save\\");
    EXPECT_EQ(g_saveFolderReal, dir + "save/");
  }
}

TEST_F(Settings, ProgramPathForms) {
  std::string dir = Program(std::string("/My Games/") + PLAY_UTF8, "GAME.BIN");
  const std::string folderName = Lower(Backslashes(root)) + "\\my games\\" + PLAY_SJIS + "\\";
  EXPECT_EQ(g_exePathReal, dir + "GAME.BIN");
  EXPECT_EQ(g_exeFolderReal, dir);
  EXPECT_EQ(g_exePath, folderName + "game.bin");
  EXPECT_EQ(g_exeFolder, folderName);
  const std::string colon = Lower(Backslashes(root, ':')) + ":my games:" + PLAY_SJIS + ":";
  EXPECT_EQ(g_instanceName, colon + "game.bin");
  EXPECT_EQ(g_folderInstanceName, colon);

  // Files are found through the real, mixed-case folder.
  WriteBytes(dir + "ztcfg.dat", SettingsBytes(128, 1, {}));
  Cfg_ReadSettings();
  EXPECT_EQ(g_texTileLimitA, 512);
}

TEST_F(Settings, LongProgramPathCutsOnlyTheNames) {
  // Engine form: '\' + 285 'a' + "ア" + "\x.bin" = 294 bytes; the cut at 287
  // falls inside "ア".
  std::string exe = "/" + std::string(285, 'a') + "\xe3\x82\xa2/x.bin";
  Plat_SetExecutablePathOverride(exe.c_str());
  App_InitPaths();
  // The leading backslash and 285 letters make 286 bytes. Keeping 287 would leave half of a
  // two-byte character, so that character is dropped whole.
  const std::string kept = "\\" + std::string(285, 'a');
  EXPECT_EQ(g_exePath, kept);
  EXPECT_EQ(g_exeFolder, kept + "\\");
  EXPECT_EQ(g_folderInstanceName, ":" + std::string(285, 'a') + ":");
  EXPECT_EQ(g_exePathReal, exe);
  EXPECT_EQ(g_exeFolderReal, exe.substr(0, exe.size() - 5));
}

TEST(SettingsFile, WriteKeepsBytesPastTheLayout) {
  char tmpl[] = "/tmp/zt_settings_file_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string path = std::string(tmpl) + "/ztcfg.dat";
  WriteBytes(path, std::vector<uint8_t>(200, 0x5a));
  SettingsFile s;
  for (int i = 0; i < SETTINGS_WORD_COUNT; i++) s.words[i] = 0x01020304u * uint32_t(i);
  ASSERT_TRUE(SettingsFile_Write(path.c_str(), s));

  SettingsFile back;
  ASSERT_TRUE(SettingsFile_Read(path.c_str(), &back));
  EXPECT_EQ(memcmp(&back, &s, sizeof s), 0);
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  uint8_t bytes[256];
  size_t n = fread(bytes, 1, sizeof bytes, f);
  fclose(f);
  EXPECT_EQ(n, 200u);
  EXPECT_EQ(bytes[4 * 1], 0x04);  // word 1 low byte first
  EXPECT_EQ(bytes[128], 0x5a);
  EXPECT_EQ(bytes[199], 0x5a);

  EXPECT_FALSE(SettingsFile_Write((std::string(tmpl) + "/no/such/ztcfg.dat").c_str(), s));
  EXPECT_FALSE(SettingsFile_Read((std::string(tmpl) + "/missing.dat").c_str(), &back));
  remove(path.c_str());
  rmdir(tmpl);
}

// Only a regular file is read, and nothing waits on what carries the name
// instead (a pipe would hold the reader in open() for ever): the defaults stay.
TEST(SettingsFile, ReadTakesOnlyARegularFile) {
  char tmpl[] = "/tmp/zt_settings_file_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string path = std::string(tmpl) + "/ztcfg.dat";
  struct Case {
    const char* label;
    int (*make)(const char* path);
  };
  // Following the link to /dev/zero would supply as many zero bytes as asked for and look like a
  // settings file full of zeros.
  const Case cases[] = {
      {"a pipe", [](const char* p) { return mkfifo(p, 0644); }},
      {"a folder", [](const char* p) { return mkdir(p, 0755); }},
      {"a link to a device", [](const char* p) { return symlink("/dev/zero", p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(c.make(path.c_str()), 0);
    SettingsFile back;
    // A mark that must survive, since a failed read may not touch the caller's words.
    back.words[0] = 77;
    EXPECT_FALSE(SettingsFile_Read(path.c_str(), &back));
    EXPECT_EQ(back.words[0], 77u);
    if (remove(path.c_str()) != 0) rmdir(path.c_str());
  }
  rmdir(tmpl);
}

}  // namespace

namespace {

// The folder name the engine and the configuration tool both build their
// folder mutex name from.
TEST(SettingsFile, FolderNames) {
  // The name ends in one separator whether the real path ends in none, one or two, and a lone
  // slash stays one separator.
  struct Case {
    const char* real;
    const char* name;
    const char* colon;
  } cases[] = {
      {"/Games/My Game/", "\\games\\my game\\", ":games:my game:"},
      {"/Games/Foo//", "\\games\\foo\\", ":games:foo:"},
      {"/", "\\", ":"},
      // "ソ" ends in a 0x5C trail byte: not a separator to drop or replace.
      {"/\xe3\x82\xbd", "\\\x83\x5c\\", ":\x83\x5c:"},
      {"/\xe3\x82\xbd/", "\\\x83\x5c\\", ":\x83\x5c:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.real);
    std::string name = SettingsFile_FolderName(c.real);
    EXPECT_EQ(name, c.name);
    // The colon form is made from the finished name, so it too has to step over the 0x5C trail
    // byte.
    EXPECT_EQ(SettingsFile_ColonForm(name), c.colon);
  }
}

}  // namespace
