/*
 * Runs the system_util script command and the line tokeniser it uses, then compares what they
 * leave behind: script variables, global flags, files, registry values, logged boxes and recorded
 * dialog calls. The tokeniser table calls its function directly; most other tests assemble a small
 * script with Load, run its commands in order with RunAll and read the results. RunAll returns the
 * result of the last command alone, so a check for 0 says nothing of earlier ones. Registry
 * folder, write roots, dialog answers, clock and spawn hook are process-wide, so a test that
 * redirects them has to put them back.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "system/cmd_sysutil.h"
#include "core/settings.h"
#include "display/window.h"
#include "platform/dialog/plat_chooser.h"
#include "platform/process/plat_process.h"
#include "platform/registry/plat_registry.h"
#include "platform/time/plat_time.h"
#include "script/tasks.h"
#include "tests/system/sys_cmd_fixture.h"

namespace fs = std::filesystem;

namespace {

// --- Tokeniser -----------------------------------------------------------

struct TokenCase {
  const char* what;
  std::string line;
  // Whether a block comment is already open as the line starts, carried over from the line before.
  bool openBefore;
  std::vector<std::pair<std::string, int>> tokens;   // counted tokens in order
  bool openAfter;
};

// A word is written only once something ends it, such as a separator or the line end, so "a b"
// yields just a. A string without its closing quote still counts if a \r ends it, but not if the
// text simply stops. A line comment also closes the line with a \r entry, whose code is 0 instead
// of the 16 given to a \r in the text.
TEST(Tokeniser, LinesTable) {
  const TokenCase cases[] = {
      {"operators, number, comma, string, line comment", "a += 12, \"x y\" // z", false,
       {{"a", 32}, {"+=", 12}, {"12", 32}, {",", 54}, {"\"x y\"", 31}, {"\r", 0}}, false},
      {"minus starts a word, minus-equals is an operator", "-5 -= x\r", false, {{"-5", 32}, {"-=", 13}, {"x", 32}, {"\r", 16}}, false},
      {"hash-equals is a hash", "#=b\r", false, {{"#", 57}, {"b", 32}, {"\r", 16}}, false},
      {"signs", "++ *= /= \\ ( ) @ $ !\r", false,
       {{"++", 11}, {"*=", 14}, {"/=", 15}, {"\\", 51}, {"(", 52}, {")", 53}, {"@", 55}, {"$", 56}, {"!", 16}, {"\r", 16}}, false},
      {"double-byte word with a path", "\x93\xfa/x.y\r", false, {{"\x93\xfa/x.y", 32}, {"\r", 16}}, false},
      {"a word open at the end is not written", "a b", false, {{"a", 32}}, false},
      {"an open string at the end is not written", "a \"bc", false, {{"a", 32}}, false},
      {"a string ended by the line end", "\"ab\r", false, {{"\"ab", 31}, {"\r", 16}}, false},
      {"block comment left open", "a /* b c", false, {{"a", 32}}, true},
      {"block comment closed on the next line", "b c */ d\r", true, {{"d", 32}, {"\r", 16}}, false},
      {"semicolons and tabs separate", "a;\tb;\r", false, {{"a", 32}, {"b", 32}, {"\r", 16}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool open = c.openBefore;
    std::vector<SysToken> tokens;
    int n = Sys_TokeniseText(c.line.c_str(), &open, &tokens);
    std::vector<std::pair<std::string, int>> counted;
    // Entries not marked as counted are left out of the comparison, and the returned number must
    // match the counted ones alone.
    for (const SysToken& t : tokens)
      if (t.counted) counted.push_back({t.text, t.code});
    EXPECT_EQ(counted, c.tokens);
    EXPECT_EQ(n, int(c.tokens.size()));
    EXPECT_EQ(open, c.openAfter);
  }
}

// --- The command ---------------------------------------------------------

struct SysUtil : SysCmdTest {
  // Relative paths in the tests resolve inside this folder. As a member it exists before SetUp
  // passes its path on as the write root.
  HarnessGameFolder folder;
  std::string store;
  void SetUp() override {
    SysCmdTest::SetUp();
    Plat_ChooserScript({});
    // mkdtemp overwrites the six X characters in place, so this has to be a writable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/zt_sysreg_XXXXXX";
    store = mkdtemp(tmpl);
    Plat_RegSetFolderForTest(store.c_str());
    Test_FixWriteRoots(folder.path, "");
  }
  // The registry goes back to its default before its temporary folder is deleted, so it does not
  // point at a removed folder in between.
  void TearDown() override {
    Plat_ChooserScript({});
    Plat_RegSetFolderForTest(nullptr);
    fs::remove_all(store);
    Sys_SetDroppedFiles({});
    Test_ClearWriteRoots();
    SysCmdTest::TearDown();
  }
  std::vector<std::string> Dropped() {
    std::vector<std::string> v;
    for (uint32_t i = 0; i < g_droppedFileCount; i++) v.push_back(g_droppedFiles[i]);
    return v;
  }
  // Wraps the text in quotes without escaping anything, so s must not hold a quote or backslash
  // that the assembler would interpret.
  static std::string Q(const std::string& s) { return "\"" + s + "\""; }
};

TEST_F(SysUtil, ConstantsFlagsAndBoxesTable) {
  g_releaseData = 1;
  struct Case {
    std::string line;
    int64_t out;           // into i[0], which starts at -1
    std::string box;       // "" none
  } cases[] = {
      {"system_util sub=1, out=i[0]", 502, ""},
      {"system_util sub=20021, out=i[0]", 0, ""},
      {"system_util sub=29, out=i[0]", 1, ""},
      {"system_util sub=38, out=i[0]", geteuid() == 0 ? 1 : 0, ""},
      {"system_util sub=2, text_a=\"hello\"", -1, "= hello"},
      {"system_util sub=10", -1, "COM:10 Deleted."},
      {"system_util sub=30", -1, "COM:30 Deleted."},
      {"system_util sub=31", -1, "COM:31 Deleted."},
      {"system_util sub=1001, p2=i[1], p3=i[1]", -1, ""},
      {"system_util sub=12345, out=i[0]", -1, ""},
      {"system_util sub=21031, out=s[0]", -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(Load(c.line));
    // Set after Load, which installs the script files anew, and before the run. A row that expects
    // -1 thus checks that the command stores no other value, even for an unknown sub number.
    Var_SetNumber(SV_I, 0, -1);
    Plat_DialogLogClear();
    EXPECT_EQ(RunAll(), 0);
    EXPECT_EQ(Var_GetInt(SV_I, 0), c.out);
    if (c.box.empty()) {
      EXPECT_TRUE(Plat_DialogLog().empty());
    } else {
      ASSERT_EQ(Plat_DialogLog().size(), 1u);
      EXPECT_EQ(Plat_DialogLog()[0].text, c.box);
      EXPECT_EQ(Plat_DialogLog()[0].caption, "");
    }
  }
  g_releaseData = 0;
  ASSERT_EQ(Run("system_util sub=27\n"), 0);
  EXPECT_EQ(g_drawDuringMovie, 1);
  // The run before left g_drawDuringMovie at 1, so a 0 here shows that sub=28 really changes it.
  // The pause flag is checked the same way, first set and then cleared.
  ASSERT_EQ(Run("system_util sub=28\nsystem_util sub=20011"), 0);
  EXPECT_EQ(g_drawDuringMovie, 0);
  EXPECT_EQ(g_pauseOnCaptionDrag, 1);
  ASSERT_EQ(Run("system_util sub=20012"), 0);
  EXPECT_EQ(g_pauseOnCaptionDrag, 0);
}

// The cut applies to the text before the line end is added: 2000 characters become 1023, and the
// file holds 1025 bytes with its \r\n.
TEST_F(SysUtil, LongTextsAreCutAt1023Bytes) {
  std::string text(2000, 'x');
  ASSERT_EQ(Run("system_util sub=15, text_a=\"long.txt\", text_b=" + Q(text)), 0);
  std::ifstream in("long.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(1023, 'x') + "\r\n");
}

// The command gets plain numbers that name a variable element. With SV_A at 1003, (1003 << 32) | 7
// means a[7], which receives the comment flag; tokens go to big[2] onwards and codes to a[0]
// onwards.
TEST_F(SysUtil, TokeniseThroughTheCommandWritesTokensCodesAndTheCommentFlag) {
  // References: id in the high 32 bits, element in the low ones.
  int64_t comment = (int64_t(SV_A) << 32) | 7, tokens = (int64_t(SV_BIG) << 32) | 2, codes = int64_t(SV_A) << 32;
  std::string line = "system_util sub=22, out=i[0], p2=" + std::to_string(comment) + ", p3=" + std::to_string(tokens) +
                     ", p4=" + std::to_string(codes) + ", text_a=";
  // The space after y ends that word, so it is written. The comment then swallows c and stays
  // open, which leaves three tokens: x, the comma and y.
  ASSERT_TRUE(Load(line + Q("x, y /* c")));
  EXPECT_EQ(Harness_Run(0, 0), 0);
  EXPECT_EQ(Var_GetInt(SV_I, 0), 3);
  EXPECT_EQ(Str(SV_BIG, 2), "x");
  EXPECT_EQ(Str(SV_BIG, 3), ",");
  EXPECT_EQ(Str(SV_BIG, 4), "y");
  EXPECT_EQ(Var_GetInt(SV_A, 0), 32);
  EXPECT_EQ(Var_GetInt(SV_A, 1), 54);
  EXPECT_EQ(Var_GetInt(SV_A, 2), 32);
  EXPECT_EQ(Var_GetInt(SV_A, 7), 1);   // the comment stays open
}

// The listing comes back sorted, and each run replaces the one before. The extension must match in
// case, so y.SD is missing from the sd list, while the folder itself is found as SAVE too. With
// p2=1 subfolders join the list with a trailing slash; without an extension all the files are
// listed, but not dir.
TEST_F(SysUtil, FolderListingAndDroppedFiles) {
  fs::create_directories("save/dir");
  for (const char* f : {"save/x.sd", "save/y.SD", "save/z.txt", "save/a.sd"}) std::ofstream(f) << "1";
  ASSERT_EQ(Run("system_util sub=21, text_a=\"save\", text_b=\"sd\""), 0);
  EXPECT_EQ(Dropped(), (std::vector<std::string>{"a.sd", "x.sd"}));
  ASSERT_EQ(Run("system_util sub=21, text_a=\"SAVE\", text_b=\"sd\", p2=1"), 0);
  EXPECT_EQ(Dropped(), (std::vector<std::string>{"a.sd", "dir/", "x.sd"}));
  ASSERT_EQ(Run("system_util sub=21, text_a=\"save/\""), 0);
  EXPECT_EQ(Dropped(), (std::vector<std::string>{"a.sd", "x.sd", "y.SD", "z.txt"}));
}

// The out/.. part cancels itself by name, although the test creates no out folder, so the text
// lands in note.txt. The export finds data.bin under a name in different case.
TEST_F(SysUtil, WriteAndExportStayInsideTheGameFolder) {
  std::ofstream("data.bin") << "payload";
  ASSERT_EQ(Run("system_util sub=15, text_a=\"out/../note.txt\", text_b=\"line\"\n"
                "system_util sub=12, text_a=\"DATA.bin\", text_b=\"copy.bin\""),
            0);
  std::ifstream note("note.txt", std::ios::binary), copy("copy.bin", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(note), {}), "line\r\n");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "payload");
  Plat_DialogLogClear();
  // A refused write shows one box but still returns 0, so the script goes on. The log was emptied
  // just before, so the box counted below belongs to this command.
  ASSERT_EQ(Run("system_util sub=15, text_a=\"../escape.txt\", text_b=\"x\""), 0);
  EXPECT_FALSE(fs::exists("../escape.txt"));
  EXPECT_EQ(Plat_DialogLog().size(), 1u);
}

// The same key and value names exist under both roots, so a delete in the wrong root would show.
// Here sub=33 acts on the current user, while sub=36 and sub=37 act on the local machine. Scripts
// write keys with forward slashes, the store is queried with backslashes, and a query returns 0
// when the value exists.
TEST_F(SysUtil, RegistryDeletesTable) {
  auto set = [](int root, const char* key, const char* name) { return Plat_RegSetValue(root, key, name, 1, "v", 1); };
  ASSERT_EQ(set(PLAT_REG_CURRENT_USER, "Software\\G", "a"), 0);
  ASSERT_EQ(set(PLAT_REG_LOCAL_MACHINE, "Software\\G", "a"), 0);
  ASSERT_EQ(set(PLAT_REG_LOCAL_MACHINE, "Software\\G", "b"), 0);
  ASSERT_EQ(set(PLAT_REG_LOCAL_MACHINE, "Software\\H", "a"), 0);
  ASSERT_EQ(Run("system_util sub=33, text_a=\"Software/G\", text_b=\"a\"\n"
                "system_util sub=36, text_a=\"Software/G\", text_b=\"b\"\n"
                "system_util sub=37, text_a=\"Software/H\""),
            0);
  std::string v;
  EXPECT_NE(Plat_RegQueryValue(PLAT_REG_CURRENT_USER, "Software\\G", "a", nullptr, &v), 0);
  // Value a was the only one in this key, so deleting it removes the key's folder as well.
  EXPECT_FALSE(fs::exists(fs::path(Plat_RegValuesFile(PLAT_REG_CURRENT_USER, "Software\\G")).parent_path()));
  EXPECT_EQ(Plat_RegQueryValue(PLAT_REG_LOCAL_MACHINE, "Software\\G", "a", nullptr, &v), 0);
  EXPECT_NE(Plat_RegQueryValue(PLAT_REG_LOCAL_MACHINE, "Software\\G", "b", nullptr, &v), 0);
  EXPECT_FALSE(fs::exists(fs::path(Plat_RegValuesFile(PLAT_REG_LOCAL_MACHINE, "Software\\H")).parent_path()));
}

// Free space depends on the machine, so the test asks only for more than zero. The first path has
// a drive letter and folders the test never creates, and must still give an answer.
TEST_F(SysUtil, DiskFreeOfADriveRootAndAFolder) {
  ASSERT_EQ(Run("system_util sub=34, text_a=\"d:/games/x\", out=i[0]\nsystem_util sub=34, text_a=\".\", out=i[1]"), 0);
  EXPECT_GT(Var_GetInt(SV_I, 0), 0);
  EXPECT_GT(Var_GetInt(SV_I, 1), 0);
}

// Starting from "old" separates a variable left alone from one that was cleared. Cancelling sub=25
// keeps "old", cancelling sub=21000 stores an empty string, and an answer of -1 makes sub=10201
// return -1 without touching the variable.
TEST_F(SysUtil, DialogsTable) {
  struct Case {
    std::string line;
    PlatChooserAnswer answer;
    int result;
    std::string out;   // s[0], which starts as "old"
    int kind;
  } cases[] = {
      {"system_util sub=25, text_a=\"shot.bmp\", out=s[0]", {0, ""}, 0, "old", 0},
      {"system_util sub=26, text_a=\"shot.png\", out=s[0]", {1, "\\home\\u\\a.png"}, 0, "\\home\\u\\a.png", 0},
      {"system_util sub=21000, text_a=\"save\", text_b=\"title\", out=s[0]", {1, "\\x\\y"}, 0, "\\x\\y", 1},
      {"system_util sub=21000, text_a=\"save\", out=s[0]", {0, ""}, 0, "", 1},
      {"system_util sub=10201, text_a=\"init\", out=s[0]", {-1, ""}, -1, "old", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(Load(c.line));
    Var_SetString(SV_S, 0, "old");
    Plat_ChooserScript({c.answer});
    EXPECT_EQ(RunAll(), c.result);
    EXPECT_EQ(Str(SV_S, 0), c.out);
    ASSERT_EQ(Plat_ChooserCalls().size(), 1u);
    EXPECT_EQ(Plat_ChooserCalls()[0].kind, c.kind);
  }
  // This reads the call left by the last row of the table, so the row with text_a="init" has to
  // stay last.
  EXPECT_EQ(Plat_ChooserCalls()[0].initial, "init");
  // The input dialog: OK keeps the text, cancel keeps the previous one.
  ASSERT_TRUE(Load("system_util sub=10201, text_a=\"a\", out=i[0]\nsystem_util sub=10205, out=s[1]"));
  // The same loaded script runs twice: sub=10201 stores 1 or 0 for the button, and sub=10205
  // fetches the text kept from the last OK.
  Plat_ChooserScript({{1, "typed"}});
  EXPECT_EQ(RunAll(), 0);
  EXPECT_EQ(Var_GetInt(SV_I, 0), 1);
  EXPECT_EQ(Str(SV_S, 1), "typed");
  Plat_ChooserScript({{0, ""}});
  EXPECT_EQ(RunAll(), 0);
  EXPECT_EQ(Var_GetInt(SV_I, 0), 0);
  EXPECT_EQ(Str(SV_S, 1), "typed");
  // Headless without an answer: the choosers cancel, the input dialog cannot show.
  Plat_ChooserScript({});
  ASSERT_TRUE(Load("system_util sub=10201, out=i[0]"));
  EXPECT_EQ(RunAll(), -1);
}

std::vector<std::vector<std::string>> g_spawned;
// Takes the place of a real process start. The arguments are copied up to the null pointer that
// ends argv, so the record stays valid after the caller's array is gone.
int RecordSpawn(const char*, const char* const* argv, bool) {
  std::vector<std::string> a;
  for (int i = 0; argv && argv[i]; i++) a.push_back(argv[i]);
  g_spawned.push_back(a);
  return 4242;
}

// The address contains characters a shell would act on, such as ; and $( ). Finding it unchanged
// in a single argument shows that no shell splits or expands it.
TEST_F(SysUtil, UrlGoesToTheOpenerAsOneArgument) {
  fs::create_directory("bin");
  std::ofstream("bin/xdg-open") << "#!/bin/sh\n";
  fs::permissions("bin/xdg-open", fs::perms::owner_all);
  // Copied into a string because the pointer from getenv may stop being valid once setenv changes
  // the variable.
  std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (folder.path + "/bin").c_str(), 1);
  g_spawned.clear();
  Plat_SetSpawnHook(RecordSpawn);
  int r = Run("system_util sub=120, text_a=\"http://example.invalid/?a=1;rm -rf ~ `x` $(y)\"");
  // The hook and PATH are restored before the checks, because a failing ASSERT leaves the test at
  // once and would carry them into later tests.
  Plat_SetSpawnHook(nullptr);
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_EQ(r, 0);
  ASSERT_EQ(g_spawned.size(), 1u);
  EXPECT_EQ(g_spawned[0], (std::vector<std::string>{"xdg-open", "http://example.invalid/?a=1;rm -rf ~ `x` $(y)"}));
}

// The pause lasts from 1000 to 1500, so each running group's start moves by 500: 100 becomes 600
// and 300 becomes 800. Group 1 is not running and keeps 200. If the second end counted again,
// group 0 would reach 1100.
TEST_F(SysUtil, ModalPauseShiftsRunningTimerGroups) {
  Plat_ClockSetManual(true);
  Plat_ClockSet(1000);
  uint32_t starts[4] = {100, 200, 300, 400};
  uint8_t running[4] = {1, 0, 1, 1};
  memcpy(g_timerGroupStart, starts, sizeof starts);
  memcpy(g_timerGroupRunning, running, sizeof running);
  ASSERT_TRUE(Load("system_util sub=20013\nsystem_util sub=20013"));
  RunAll();   // a second begin is ignored
  Plat_ClockSet(1500);
  ASSERT_TRUE(Load("system_util sub=20014\nsystem_util sub=20014"));
  RunAll();   // a second end does nothing
  Plat_ClockSetManual(false);
  EXPECT_EQ(g_timerGroupStart[0], 600u);
  EXPECT_EQ(g_timerGroupStart[1], 200u);
  EXPECT_EQ(g_timerGroupStart[2], 800u);
  EXPECT_EQ(g_timerGroupStart[3], 900u);
  // The running flags are global, so they are cleared to keep later tests from seeing these groups
  // as active.
  memset(g_timerGroupRunning, 0, sizeof g_timerGroupRunning);
}

// The command walks the strings from big[0], returns how many it found and writes their lengths
// from a[1] on: 2 in i[0], then 3 and 2.
TEST_F(SysUtil, StringLengthsThroughReferences) {
  Var_SetString(SV_BIG, 0, "abc");
  Var_SetString(SV_BIG, 1, "de");
  ASSERT_TRUE(Load("system_util sub=23, out=i[0], p2=" + std::to_string(int64_t(SV_BIG) << 32) + ", p3=" +
                   std::to_string((int64_t(SV_A) << 32) | 1)));
  Var_SetString(SV_BIG, 0, "abc");
  Var_SetString(SV_BIG, 1, "de");
  EXPECT_EQ(RunAll(), 0);
  EXPECT_EQ(Var_GetInt(SV_I, 0), 2);
  EXPECT_EQ(Var_GetInt(SV_A, 1), 3);
  EXPECT_EQ(Var_GetInt(SV_A, 2), 2);
  EXPECT_EQ(Var_GetInt(SV_A, 3), 0);
}

}  // namespace
