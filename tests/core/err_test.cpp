/*
 * Checks error reporting from message code to what the player sees: text lookup, the script
 * location prefix, argument checking, truncation, the dialog and the start of an external editor.
 * A test sets the hooks and globals, makes a report, then reads the g_error globals and the logged
 * dialogs and spawns. Nothing real is opened, because the platform layer is scripted through its
 * log and hooks. That state is global and the error dialog appears once between two resets, so a
 * test that needs a second dialog must call Reset itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/app.h"
#include "core/err.h"
#include "core/settings.h"
#include "core/str.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/process/plat_process.h"
#include "tools/lib/zte_writer.h"

namespace {

// Shift-JIS texts, spelled out here independently of the engine's tables.
const char INTERNAL[] =
    "[\x93\xe0\x95\x94\x83G\x83\x89\x81[]\n\n\x83G\x83\x89\x81[\x95\xb6\x8e\x9a\x97\xf1\x82\xcc\x8ew\x92"
    "\xe8\x83~\x83X\x82\xc5\x82\xb7\x81" "B\n\x83V\x83X\x83" "e\x83\x80\x8aJ\x94\xad\x8e\xd2\x82\xdc\x82"
    "\xc5\x82\xa8\x96\xe2\x82\xa2\x8d\x87\x82\xed\x82\xb9\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81" "B";
// The literal is broken after \x83 because C is a hex digit: joined up, the escape would read on
// and swallow it. The same holds for the B and e pieces elsewhere.
const char T104010[] =
    "[%s]\x83t\x83@\x83" "C\x83\x8b\x82\xf0\n\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82"
    "\xc5\x82\xb5\x82\xbd\x81" "B";
const char T100010[] = "\x83\x81\x83\x82\x83\x8a\x95s\x91\xab\x82\xc5\x82\xb7\x81" "B";
const char TAISHO[] = "[\x91\xce\x8f\xdb\x83t\x83@\x83" "C\x83\x8b]";  // [対象ファイル]
const char BASHO[] = "[\x8f\xea\x8f\x8a]";                                 // [場所]
const char GYOME[] = " \x8ds\x96\xda";                                     // " 行目"
const char NAIYO[] = "[\x93\xe0\x97" "e]";                                 // [内容]
const char FILE_WO[] = "\x83t\x83@\x83" "C\x83\x8b\x82\xf0";               // ファイルを
const char YOMI[] = "\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B";

// Null means that no script is running, and located reports then come out without a prefix.
const char* s_hookScript = nullptr;
int32_t s_hookLine = 1;
// Stands in for the position of the running script. On false the outputs stay untouched, so the
// caller must not read them. The name is handed out as a pointer, so the string behind it has to
// live through the report.
bool TestLocation(const char** name, int32_t* line) {
  if (!s_hookScript) return false;
  *name = s_hookScript;
  *line = s_hookLine;
  return true;
}

// One recorded program start. The strings are copied, so the record stays valid after the caller's
// argument array is gone.
struct SpawnCall {
  std::string program;
  std::vector<std::string> argv;
  bool wait;
};
std::vector<SpawnCall> s_spawns;
// Records the request and starts no process. The argument array is walked up to its null entry,
// and a null array counts as empty.
int RecordSpawn(const char* program, const char* const* argv, bool wait) {
  SpawnCall c{program, {}, wait};
  for (const char* const* a = argv; a && *a; a++) c.argv.push_back(*a);
  s_spawns.push_back(c);
  return 1234;
}

// Picks the logged dialogs of one kind, in log order. In these tests kind 1 is the error dialog of
// a report and kind 0 the plain box of Err_ShowBox.
std::vector<PlatDialogRecord> Dialogs(int kind) {
  std::vector<PlatDialogRecord> out;
  for (const PlatDialogRecord& r : Plat_DialogLog())
    if (r.kind == kind) out.push_back(r);
  return out;
}

// Builds a message file image and loads it. A count can be given that disagrees with the number of
// records. A failed ASSERT_TRUE here leaves just this helper; the calling test is marked as failed
// but runs on.
void LoadMessages(const std::vector<ZteRecord>& records, int64_t count = -1) {
  std::vector<uint8_t> image = Zte_BuildImage(records, count);
  ASSERT_TRUE(Err_LoadMessageFile(image.data(), uint32_t(image.size())));
}

// Resets before a test and again after it, so neither a hook nor a quit request leaks into
// whatever runs next in the same process.
class ErrTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // Also called inside loops over cases, since without it the second case would find the one
  // dialog already used up.
  void Reset() {
    Plat_DialogEchoToStderr(false);
    Plat_DialogLogClear();
    Plat_DialogScriptEditPresses(0);
    Plat_SetSpawnHook(nullptr);
    Plat_SetAssociatedProgramOverride(nullptr);
    Err_ResetForTest();
    Err_SetLocationHook(TestLocation);
    s_hookScript = nullptr;
    s_hookLine = 1;
    s_spawns.clear();
    g_quitRequested = 0;
    g_cfgDebugTools = 0;
    strcpy(g_exeFolderReal, "");
  }
};

TEST_F(ErrTest, MessageLookup) {
  // Before the file is read only the built-in codes have texts.
  EXPECT_STREQ(Err_MessageForCode(5), INTERNAL);
  EXPECT_STREQ(Err_MessageForCode(104010), T104010);

  // Code 5 appears twice and 104010 collides with a built-in code, so the order of precedence
  // shows in the lookups below.
  LoadMessages({{104010, "file text for 104010"},
                {5, "first"},
                {6, ""},
                {5, "second"},
                {100010, "file text for 100010"}});
  struct Case {
    uint32_t code;
    const char* text;
  } cases[] = {
      {104010, T104010},  // built-in wins over the file
      {100010, T100010},
      {5, "first"},       // first record wins
      {6, ""},            // an empty text is the file's text
      {7, INTERNAL},      // unknown code
      {0, INTERNAL},      // unused slots never match
  };
  for (const Case& c : cases) EXPECT_STREQ(Err_MessageForCode(c.code), c.text) << c.code;
  // The count is of stored records, so it includes the duplicate 5 and the 104010 that the
  // built-in text hides.
  EXPECT_EQ(g_errCount, 5u);
}

TEST_F(ErrTest, LocationPrefixExactBytes) {
  s_hookScript = "main.txt";
  s_hookLine = 12;
  Err_ReportAtLineFmt(104010, 0, "a.png");
  // The prefix is three headed blocks: the script name, the line number with its suffix, then the
  // heading under which the message itself follows.
  std::string prefix = std::string(TAISHO) + "\nmain.txt\n\n" + BASHO + "\n12" + GYOME + "\n\n" + NAIYO + "\n\n";
  EXPECT_EQ(std::string(g_errorText), prefix + "[a.png]" + FILE_WO + "\n" + YOMI);
  // The template already holds the finished prefix, while the %s of the message is still unfilled.
  EXPECT_EQ(std::string(g_errorTemplate), prefix + T104010);
  EXPECT_STREQ(g_errorScript, "main.txt");
  EXPECT_EQ(g_errorLine, 12);

  // The plain forms never carry the location, even while a task runs.
  Err_ReportFmt(104010, 0, "a.png");
  EXPECT_EQ(std::string(g_errorText), std::string("[a.png]") + FILE_WO + "\n" + YOMI);
  EXPECT_EQ(g_errorScript, nullptr);
  // Without a location the line falls back to 1, although the hook still offers 12.
  EXPECT_EQ(g_errorLine, 1);

  // No task: the located form has no prefix.
  s_hookScript = nullptr;
  Err_ReportAtLine(100010, 0);
  EXPECT_STREQ(g_errorText, T100010);
  EXPECT_EQ(g_errorScript, nullptr);
}

TEST_F(ErrTest, PercentInScriptNameShowsUnchanged) {
  // The prefix stands in front of the message's own %s. If the name were read as format text, its
  // %s would take the "x.png" meant for the message.
  s_hookScript = "50%s_%n%d.txt";
  s_hookLine = 3;
  Err_ReportAtLineFmt(104060, 0, "x.png");
  std::string text = g_errorText;
  EXPECT_NE(text.find("\n50%s_%n%d.txt\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[x.png]"), std::string::npos) << text;
}

TEST_F(ErrTest, FatalFlag) {
  Err_Report(100010, 0);
  EXPECT_EQ(g_quitRequested.load(), 0);
  Err_Report(100010, 1);
  // A later report that is not fatal must leave the quit request standing.
  Err_ReportAtLine(100010, 0);
  EXPECT_EQ(g_quitRequested.load(), 1);
}

TEST_F(ErrTest, DialogShownOnceWithTheFirstText) {
  Err_Report(100010, 0);
  Err_ReportFmt(104010, 0, "later.png");
  auto dialogs = Dialogs(1);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].text, T100010);
  EXPECT_EQ(dialogs[0].caption, "ZANTRA Debug Info.");
  // Two texts are kept: g_errorDialogText stays with the report that opened the dialog, while
  // g_errorText follows the latest report.
  EXPECT_STREQ(g_errorDialogText, T100010);
  // Later reports still record their text.
  EXPECT_NE(std::string(g_errorText).find("[later.png]"), std::string::npos);
}

// Eight threads make 400 reports in total and compete for one dialog, so testing and setting the
// "already shown" state must be a single step.
TEST_F(ErrTest, DialogShownOnceAcrossThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; i++) Err_ReportFmt(104060, 0, t * 100 + i);
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(Dialogs(1).size(), 1u);
}

TEST_F(ErrTest, LibraryNoticesFitWhole) {
  g_errorDialogTitle = "License Information";
  Err_Report(100000, 1);
  auto dialogs = Dialogs(1);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].caption, "License Information");
  // Comparing with the looked-up text shows that nothing was cut on the way to the dialog.
  EXPECT_EQ(dialogs[0].text, Err_MessageForCode(100000));
  for (const char* lib : {"zlib", "libpng", "libjpeg-turbo", "snappy", "libwebp", "libvorbis", "libtheora", "SDL2",
                          "FreeType", "fontconfig", "GTK", "FFmpeg"})
    EXPECT_NE(dialogs[0].text.find(lib), std::string::npos) << lib;
}

TEST_F(ErrTest, DialogEditState) {
  // The debug setting decides whether the Edit button exists; a known script decides whether it
  // can be pressed.
  struct Case {
    uint8_t debugTools;
    const char* script;
    PlatEditState state;
  } cases[] = {
      {0, nullptr, PLAT_EDIT_ABSENT},
      {0, "main.txt", PLAT_EDIT_ABSENT},
      {1, nullptr, PLAT_EDIT_DISABLED},
      {1, "main.txt", PLAT_EDIT_ENABLED},
      {2, "main.txt", PLAT_EDIT_ABSENT},  // only exactly 1 turns the tools on
  };
  for (const Case& c : cases) {
    Reset();
    g_cfgDebugTools = c.debugTools;
    s_hookScript = c.script;
    Err_ReportAtLine(100010, 0);
    auto dialogs = Dialogs(1);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].editState, c.state) << int(c.debugTools) << " " << (c.script ? c.script : "-");
  }
}

TEST_F(ErrTest, EditorArgumentLists) {
  // The expected path joins the program folder and the script name, turns the backslash separator
  // into a slash and converts Shift-JIS to UTF-8.
  const std::string path = "/game/scr/\xe8\xa1\xa8.txt";  // the script "scr\表.txt" in UTF-8
  // The program's file name selects how the line number is passed. For MIW and JmEdit2 path and
  // line form one argument. sakura is recognised with or without .exe, but sakura.exe.bak is not,
  // and an unrecognised program gets the path alone.
  struct Case {
    const char* program;
    std::vector<std::string> args;
  } cases[] = {
      {"/opt/w/EMEDITOR.EXE", {path, "/l", "12"}},
      {"/opt/w/sakura.exe", {path, "-Y=12"}},
      {"/usr/local/bin/sakura", {path, "-Y=12"}},
      {"/opt/w/TeraPad.exe", {"/jl=12", path}},
      {"/opt/w/hidemaru.exe", {"/j12", path}},
      {"/opt/w/jcref.exe", {path, "/r12"}},
      {"/opt/w/MIW.exe", {path + "+12"}},
      {"/opt/w/JmEdit2.exe", {path + "/12"}},
      {"/opt/w/QXW32.exe", {"-J12", path}},
      {"/opt/w/WZEDITOR.exe", {path, "/j12"}},
      {"/usr/bin/gedit", {path}},
      {"/usr/bin/sakura.exe.bak", {path}},
  };
  for (const Case& c : cases) {
    Reset();
    strcpy(g_exeFolderReal, "/game");
    g_cfgDebugTools = 1;
    s_hookScript = "scr\\\x95\x5c.txt";  // trail byte 0x5C is no separator
    s_hookLine = 12;
    Plat_SetSpawnHook(RecordSpawn);
    Plat_SetAssociatedProgramOverride(c.program);
    // The hook, the program and the presses must be in place before the report, because the dialog
    // plays the presses while the report is being made.
    Plat_DialogScriptEditPresses(1);
    Err_ReportAtLine(100010, 0);
    ASSERT_EQ(s_spawns.size(), 1u) << c.program;
    EXPECT_EQ(s_spawns[0].program, c.program);
    // The engine must not wait for the editor to end.
    EXPECT_FALSE(s_spawns[0].wait);
    // By convention the argument list begins with the program itself.
    std::vector<std::string> expected{c.program};
    expected.insert(expected.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(s_spawns[0].argv, expected) << c.program;
  }
}

TEST_F(ErrTest, EditWithoutProgramOrScriptStartsNothing) {
  strcpy(g_exeFolderReal, "/game");
  g_cfgDebugTools = 1;
  Plat_SetSpawnHook(RecordSpawn);
  Plat_DialogScriptEditPresses(2);
  s_hookScript = "main.txt";
  Plat_SetAssociatedProgramOverride("");
  Err_ReportAtLine(100010, 0);
  EXPECT_TRUE(s_spawns.empty());

  // A second press of Edit starts the editor again; the dialog stays open.
  Reset();
  // Reset emptied the program folder again, which does not matter here: just the number of starts
  // is checked.
  g_cfgDebugTools = 1;
  Plat_SetSpawnHook(RecordSpawn);
  Plat_DialogScriptEditPresses(2);
  s_hookScript = "main.txt";
  Plat_SetAssociatedProgramOverride("/usr/bin/gedit");
  Err_ReportAtLine(100010, 0);
  EXPECT_EQ(s_spawns.size(), 2u);
}

TEST_F(ErrTest, CheckedFormatter) {
  // These wrap a value with its type, which is what lets the formatter compare each argument with
  // its conversion. Integers travel as 64 bits and are narrowed by the conversion.
  auto S = [](const char* s) { return Err_Arg(s); };
  auto I = [](int64_t v) { return Err_Arg(v); };
  auto D = [](double v) { return Err_Arg(v); };
  // When ok is false, out is the text unchanged, with nothing filled in. Narrowing follows the
  // conversion: 70000 under %hd gives 70000 - 65536 = 4464, and 0x100000005 under %d keeps its low
  // 32 bits, 5. 2.25 is exact in binary, so %5.1f meets a tie and rounds to the even digit, 2.2.
  struct Case {
    const char* text;
    std::vector<ErrArg> args;
    bool ok;
    const char* out;
  } cases[] = {
      {"[%s] %d%%", {S("a.png"), I(7)}, true, "[a.png] 7%"},
      {"%5.1f|%-4d|%04x", {D(2.25), I(3), I(255)}, true, "  2.2|3   |00ff"},
      {"%x %u", {I(-1), I(-1)}, true, "ffffffff 4294967295"},
      {"%d", {I(0x100000005LL)}, true, "5"},  // read as a 32-bit int
      {"%I64d %lld", {I(0x100000005LL), I(-0x100000005LL)}, true, "4294967301 -4294967301"},
      {"%hd %c %s", {I(70000), I('A'), S(nullptr)}, true, "4464 A (null)"},
      {"only %s", {S("one"), I(2)}, true, "only one"},  // unused arguments are harmless
      {"%s%s%n", {I(5)}, false, "%s%s%n"},
      {"%d", {S("x")}, false, "%d"},
      {"%s %s", {S("x")}, false, "%s %s"},
      {"%s", {}, false, "%s"},
      {"%*d", {I(5), I(6)}, false, "%*d"},
      {"%1$s", {S("x")}, false, "%1$s"},
      {"%ls", {S("x")}, false, "%ls"},
      {"%p", {I(1)}, false, "%p"},
      {"%99999d", {I(1)}, false, "%99999d"},
      {"%", {I(1)}, false, "%"},
      {"%lf", {D(1.0)}, true, "1.000000"},
      {"%#x %.02s", {I(255), S("abc")}, true, "0xff ab"},
      {"%#s", {S("x")}, false, "%#s"},
      {"%05s", {S("x")}, false, "%05s"},
      {"%.3c", {I('A')}, false, "%.3c"},
  };
  for (const Case& c : cases) {
    char out[ERR_TEXT_SIZE];
    // The argument count is passed along, so a text asking for more than it was given is detected
    // before a missing argument is read.
    bool ok = Err_FormatChecked(out, sizeof out, c.text, c.args.data(), int(c.args.size()));
    EXPECT_EQ(ok, c.ok) << c.text;
    EXPECT_STREQ(out, c.out) << c.text;
  }
}

TEST_F(ErrTest, HostileFileTextShowsLiterally) {
  // Texts from the file are data and may hold conversions that do not fit the arguments the engine
  // passes.
  LoadMessages({{700, "%s%s%n"}, {701, "v=%d"}});
  Err_ReportFmt(700, 0, 5);
  EXPECT_STREQ(g_errorText, "%s%s%n");
  Err_ReportFmt(701, 0, 5);
  EXPECT_STREQ(g_errorText, "v=5");
  // The same text that took 5 above is shown raw when the argument has the wrong type.
  Err_ReportFmt(701, 0, "not an int");
  EXPECT_STREQ(g_errorText, "v=%d");
}

TEST_F(ErrTest, LongTextsTruncateAtCharacterBoundary) {
  // "[a" then 600 double-byte characters: byte 1022 is a lead byte whose
  // trail would be byte 1023, so the text ends after 1022 bytes.
  std::string arg = "a";
  for (int i = 0; i < 600; i++) arg += "\x82\xa0";
  Err_ReportFmt(104010, 0, arg.c_str());
  EXPECT_EQ(strlen(g_errorText), 1022u);
  EXPECT_EQ(std::string(g_errorText), ("[" + arg).substr(0, 1022));

  // Single-byte characters can be cut anywhere, so this name fills the buffer to its full 1023
  // bytes. It is longer than the whole template, which therefore ends inside the prefix.
  std::string longName(3000, 'n');
  s_hookScript = longName.c_str();
  Err_ReportAtLine(100010, 0);
  EXPECT_EQ(strlen(g_errorTemplate), 1023u);
  EXPECT_EQ(strlen(g_errorText), 1023u);

  // 'x' then the characters: the last whole one ends at byte 1023.
  std::string boxText = "x" + arg.substr(1);
  Err_ShowBox("", "%s", boxText.c_str());
  // Kind 0 leaves out the error dialog that the first report of this test opened.
  auto boxes = Dialogs(0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, boxText.substr(0, 1023));
  EXPECT_EQ(boxes[0].flags, uint32_t(PLAT_MB_SYSTEMMODAL));
}

TEST_F(ErrTest, MessageFileLoader) {
  auto image = [](const std::vector<ZteRecord>& r, int64_t count) { return Zte_BuildImage(r, count); };
  std::vector<ZteRecord> many;
  for (uint32_t i = 0; i < 300; i++) many.push_back({1000 + i, "m" + std::to_string(i)});

  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    bool ok;
    // The number of records expected in the table afterwards, which may be lower than the count in
    // the header.
    uint32_t used;
  };
  std::vector<Case> cases;
  cases.push_back({"count 0", image({{1, "one"}}, 0), true, 0});
  // The count is an upper bound: the walk also stops where the data ends.
  cases.push_back({"count 1000, 3 records", image({{1, "one"}, {2, "two"}, {3, "three"}}, 1000), true, 3});
  cases.push_back({"300 records", image(many, -1), true, 256});
  std::vector<uint8_t> cutCode = image({{1, "one"}, {2, "two"}}, -1);
  // A record is a 4-byte code and a text with its NUL, so the second one takes 4 + 4 = 8 bytes,
  // and removing 5 leaves 3.
  cutCode.resize(cutCode.size() - 5);  // leaves 3 bytes of the second code
  cases.push_back({"truncated record", cutCode, true, 1});
  std::vector<uint8_t> noNul = image({{1, "one"}, {2, "two"}}, -1);
  noNul.pop_back();
  cases.push_back({"missing NUL", noNul, true, 1});
  cases.push_back({"short header", std::vector<uint8_t>(15, 0), false, 0});
  // A complete header with no records behind it is accepted, unlike the short one above.
  cases.push_back({"count 1, nothing after the header", image({}, 1), true, 0});

  for (const Case& c : cases) {
    Err_ResetForTest();
    // Any earlier table must survive a rejected file.
    LoadMessages({{1, "before"}});
    bool ok = Err_LoadMessageFile(c.data.data(), uint32_t(c.data.size()));
    EXPECT_EQ(ok, c.ok) << c.name;
    if (!ok) {
      EXPECT_STREQ(Err_MessageForCode(1), "before") << c.name;
      // The count is not compared here, as it still describes the "before" table.
      continue;
    }
    // An accepted file replaces the table instead of adding to it: "count 0" must give 0 although
    // "before" was loaded.
    EXPECT_EQ(g_errCount, c.used) << c.name;
  }
  // The walk of 300 records kept the first 256 and dropped the rest.
  Err_ResetForTest();
  LoadMessages(many);
  EXPECT_STREQ(Err_MessageForCode(1000 + 255), "m255");
  EXPECT_STREQ(Err_MessageForCode(1000 + 256), INTERNAL);
  // The text of a record cut off by the end of the file is not used.
  Err_ResetForTest();
  ASSERT_TRUE(Err_LoadMessageFile(noNul.data(), uint32_t(noNul.size())));
  EXPECT_STREQ(Err_MessageForCode(1), "one");
  EXPECT_STREQ(Err_MessageForCode(2), INTERNAL);
}

TEST_F(ErrTest, LoadedTextsOutliveTheCallersBuffer) {
  std::vector<uint8_t> data = Zte_BuildImage({{9, "kept"}});
  ASSERT_TRUE(Err_LoadMessageFile(data.data(), uint32_t(data.size())));
  // Overwriting and then freeing the buffer would expose a table that still pointed into it.
  std::fill(data.begin(), data.end(), 0xff);
  data.clear();
  data.shrink_to_fit();
  EXPECT_STREQ(Err_MessageForCode(9), "kept");
}

}  // namespace
