/*
 * Runs script commands that assign, declare, convert and resize script variables, and checks what
 * they leave behind. A test hands a few command lines to the fixture, which assembles them as
 * script 0 on top of a shared variable table and installs the result. The test then seeds elements
 * directly, runs the commands in order and reads back the elements, the last report code and, for
 * array operations, the message box log. Variables, reports, the dialog log and the input sources
 * are global state, so loading has to come before seeding and the fixture resets around each test.
 * Many tests loop over a table of cases and load the script afresh for every row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/err.h"
#include "core/obj_tree.h"
#include "core/tables.h"
#include "display/window.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/text/plat_text.h"
#include "script/args.h"
#include "script/cmd_var.h"
#include "script/script_files.h"
#include "script/sysvar.h"
#include "script/var.h"
#include "tests/script/fake_input_sources.h"
#include "tests/script/script_test_texts.h"
#include "tests/support/script_harness.h"

namespace {

// The numbers repeat the ids declared in VARS, so that a test can reach through Var_ calls the
// same variable a script line names. Change both together.
enum : uint32_t { I = 1000, F = 1001, S = 1002, M = 1003, D = 1004, G = 1005, U = 1010 };

// The limit of 1100 puts far, id 1200, beyond the table, while u lies inside it but gets a name
// and no type; the error cases depend on both. The starting value 9 and category 1 of g are what
// the reinitialise test looks for.
const char VARS[] = R"(
.vartable max=1100
.var i 1000 int[3]
.var f 1001 float[3]
.var s 1002 string[3]
.var m 1003 int[2,2]
.var d 1004 string[1]
.var g 1005 int global cat=1 = 9
.name u 1010
.name far 1200
.var sysint 5 int[1]
.var ri 50 int[1]
.var rf 51 float[1]
.var rs 52 string[1]
.var pi 10 float
.var cgbase 128 string
.var menubase 131 string
.var folder 103 string
.var callint 53 int[17]
.var callfloat 54 float[17]
.var text1 122 string
.var keyc 144 int[1024]
.var slot5 155 int
.var pad 279 int[16]
.var padbtn 283 int[512]
.var press5 289 int
.var padpress 413 int[16]
.var sysmenu 132 int
)";

struct VarCmds : ::testing::Test {
  void SetUp() override {
    Harness_Reset();
    Plat_DialogLogClear();
  }
  void TearDown() override {
    // Detaches input sources a test may have left in place, so that the next test does not read
    // them.
    SysVar_SetSources(nullptr);
    Harness_Reset();
  }

  // Assembles script 0 from lines (one command each) with the variables
  // above and installs it; variables start at 0, 0.0 and "".
  bool Load(const std::string& lines, const AsmCommandTable* table = nullptr) {
    // The label start comes before the first command, which gives the label test a name that
    // exists.
    std::string text = std::string(SCRIPT_TEST_ERRORS) + VARS + ".script 0 \"main.txt\"\nstart:\n" + lines + "\n";
    AsmProgram p;
    std::string error;
    // The table goes to the assembler alone. A changed check or parameter kind therefore reaches
    // the run through the files built from p.
    if (!Asm_Assemble(text, table ? *table : Harness_CommandTable(), &p, &error)) {
      // ADD_FAILURE does not end the test, so callers have to look at the returned false before
      // they run anything.
      ADD_FAILURE() << error;
      return false;
    }
    AsmFiles files = Asm_BuildFiles(p);
    int step = Harness_Install(files);
    EXPECT_EQ(step, 0);
    // Clears the reports after the install, so that counts and codes read later belong to the run
    // and not to an earlier row of the same test.
    Var_ResetReportsForTest();
    g_quitRequested = 0;
    return step == 0;
  }
  // Runs every command of the loaded script in order; the last result.
  int RunAll() {
    int result = 0;
    // A failing command does not stop the loop, and its result is overwritten by the next one.
    // With several lines the return value speaks for the last line only; earlier failures have to
    // be looked for in the reports or the variables.
    for (uint32_t pc = 0; pc < Scr_Code(0)->commandCount; pc++) result = Harness_Run(0, pc);
    return result;
  }
  // -99 differs from the 0 and -1 the tests expect, so a script that failed to load cannot pass
  // for a command result.
  int Run(const std::string& lines) { return Load(lines) ? RunAll() : -99; }
  static std::string Str(uint32_t id, int64_t e) {
    const char* t = Var_ElemGetString(id, e);
    // Building a std::string from a null pointer is undefined, so a missing string becomes a
    // visible marker that fails the comparison instead.
    return t ? t : "<null>";
  }
  static std::vector<int64_t> Ints(uint32_t id) {
    std::vector<int64_t> v;
    // Walks the flat element index, so a two-dimensional array comes out as one list: m[2,2] gives
    // four values.
    for (int64_t k = 0; k < Var_Record(id)->count; k++) v.push_back(Var_GetInt(id, k));
    return v;
  }
};

// --- Command 53: elements -------------------------------------------------

TEST_F(VarCmds, LetOperatorsOnIntegerAndFloatElements) {
  // Division and remainder by 0 leave the element as it was. The remainder and bit operators drop
  // the fraction of a float first: 5.5 %= 4 works on 5 and gives 1.0, not 1.5, and 5.5 ^= 5 gives
  // 0.0. Subtracting -9 from 7 gives 16.
  struct Case {
    const char* op;
    const char* value;
    int64_t intAfter;      // element 1 of i, which holds 7
    double floatAfter;     // element 1 of f, which holds 5.5
  } cases[] = {
      {"=", "5", 5, 5.0},        {"+=", "5", 12, 10.5},    {"-=", "5", 2, 0.5},
      {"*=", "3", 21, 16.5},     {"/=", "2", 3, 2.75},     {"/=", "0", 7, 5.5},
      {"%=", "4", 3, 1.0},       {"%=", "0", 7, 5.5},      {"&=", "6", 6, 4.0},
      {"|=", "8", 15, 13.0},     {"^=", "5", 2, 0.0},      {"-=", "-9", 16, 14.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.op) + c.value);
    // A space keeps "%" out of the parameter name.
    ASSERT_TRUE(Load(std::string("let target ") + c.op + "i[1], value=" + c.value + "\nlet target " + c.op +
                     "f[1], value:2=" + c.value));
    // Seeding has to follow Load, which installs the variables anew with their starting values.
    Var_SetNumber(I, 1, 7);
    Var_SetDouble(F, 1, 5.5);
    EXPECT_EQ(RunAll(), 0);
    EXPECT_EQ(Var_GetInt(I, 1), c.intAfter);
    EXPECT_DOUBLE_EQ(Var_GetFloat(F, 1), c.floatAfter);
    EXPECT_EQ(Var_GetInt(I, 0), 0);   // neighbours untouched
    EXPECT_EQ(Var_GetInt(I, 2), 0);
    // Holds for the zero divisors too: they are passed over without a report.
    EXPECT_EQ(Var_ReportCountForTest(), 0u);
  }
}

TEST_F(VarCmds, LetFloatValueKeepsItsFraction) {
  // Element [1,1] of a 2 by 2 array is flat index 3 whichever index varies faster, so the expected
  // list does not depend on the storage order.
  ASSERT_EQ(Run("let target=f[2], value:2=1.25\nlet target+=m[1,1], value=4"), 0);
  EXPECT_DOUBLE_EQ(Var_GetFloat(F, 2), 1.25);
  EXPECT_EQ(Ints(M), (std::vector<int64_t>{0, 0, 0, 4}));
}

TEST_F(VarCmds, LetStringElementAssignAndAppend) {
  ASSERT_EQ(Run("let target=s[0], value=\"ab\"\nlet target+=s[0], value=\"cd\"\nlet target=s[2], value=str(12)"), 0);
  EXPECT_EQ(Str(S, 0), "abcd");
  EXPECT_EQ(Str(S, 2), "12");
  EXPECT_EQ(Str(S, 1), "");
}

TEST_F(VarCmds, LetStringAppendStaysWithin4095Bytes) {
  // 4000 + 95 is exactly 4095 and fits. 4000 + 96 is one byte too many, and then the whole append
  // is dropped rather than cut, so the length stays 4000.
  struct Case {
    size_t valueLength;
    size_t after;
  } cases[] = {{95, 4095}, {96, 4000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.valueLength);
    ASSERT_TRUE(Load("let target+=s[1], value=\"" + std::string(c.valueLength, 'b') + "\""));
    Var_SetString(S, 1, std::string(4000, 'a').c_str());
    EXPECT_EQ(RunAll(), 0);
    EXPECT_EQ(Str(S, 1).size(), c.after);
  }
}

TEST_F(VarCmds, LetErrors) {
  // The literal 0x4B000000000 is 1200 shifted left by 32 bits: a reference carries the variable id
  // in its high half. Written out as a number, it reaches the check for ids beyond the table
  // without naming a variable.
  struct Case {
    const char* line;
    uint32_t code;
  } cases[] = {
      {"let target-=s[0], value=\"x\"", 101140},    // strings take = and += only
      {"let target=u, value=1", 101140},            // a variable without a type
      {"let target=far, value=1", 108010},          // an id beyond the table
      {"let target=`far, value=1", 108010},
      {"let target=sysint[0], value=1", 101150},    // a system variable that cannot be written
      {"let target=folder, value=\"x\"", 101150},
      {"let target=ri[`sysint[0]], value=1", 108230},   // references that name no user variable
      {"let target=rf[`sysint[0]], value:2=1.5", 108230},
      {"let target=rs[0x4B000000000], value=\"x\"", 108230},   // id 1200: beyond the table
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(Load(c.line));
    EXPECT_EQ(RunAll(), -1);
    EXPECT_EQ(Var_LastReportForTest(), c.code);
    EXPECT_EQ(Var_GetInt(I, 0), 0);
    EXPECT_EQ(Var_GetFloat(F, 0), 0.0);
  }
}

TEST_F(VarCmds, LetTargetOutsideTheArrayWritesNothing) {
  // The evaluator refuses the index (107010); element 0 must not take the
  // value instead.
  for (const char* line : {"let target=i[3], value=1", "let target+=s[-1], value=\"x\"", "let target=m[0,2], value=1"}) {
    SCOPED_TRACE(line);
    // Each index is held against its own dimension: m[0,2] is refused for its second index,
    // although m has four elements in all.
    EXPECT_EQ(Run(line), -1);
    EXPECT_EQ(Var_LastReportForTest(), 107010u);
    EXPECT_EQ(Var_GetInt(I, 0), 0);
    EXPECT_EQ(Str(S, 0), "");
    EXPECT_EQ(Var_GetInt(M, 0), 0);
  }
}

// --- Command 53: whole variables -------------------------------------------

TEST_F(VarCmds, LetWholeVariableFillsEveryElementIgnoringTheOperator) {
  // The $ form names the variable as a whole instead of one element, so a single command sets all
  // of them.
  ASSERT_EQ(Run("let target+=$i, value=4\nlet target=$f, value:2=2.5\nlet target=$s, value=\"abc\"\n"
                "let target=$m, value=-1"),
            0);
  EXPECT_EQ(Ints(I), (std::vector<int64_t>{4, 4, 4}));
  for (int k = 0; k < 3; k++) {
    EXPECT_DOUBLE_EQ(Var_GetFloat(F, k), 2.5);
    EXPECT_EQ(Str(S, k), "abc");
  }
  // Filling keeps the shape. The array must still have two dimensions and not turn into a plain
  // list of four.
  EXPECT_EQ(Var_Record(M)->dims, 2);
  EXPECT_EQ(Ints(M), (std::vector<int64_t>{-1, -1, -1, -1}));
}

// --- Command 53: system variables ------------------------------------------

TEST_F(VarCmds, LetBasePathsKeep255Bytes) {
  // 300 bytes is longer than the buffer keeps. Unlike an append to a string element, the text is
  // cut here, and its first 255 bytes are stored.
  std::string longText(300, 'p');
  // The C++ literal hands the script two backslashes, which the assembler reads as one; hence the
  // single backslash expected at the end of the menu path.
  ASSERT_EQ(Run("let target=cgbase, value=\"" + longText + "\"\nlet target=menubase, value=\"menu\\\\\""), 0);
  EXPECT_EQ(std::string(g_cgNameBase), longText.substr(0, 255));
  EXPECT_EQ(std::string(g_menuBasePath), "menu\\");
}

TEST_F(VarCmds, LetThroughReferences) {
  ASSERT_TRUE(Load("let target+=ri[`i[2]], value=5\nlet target=rf[`f[1]], value:2=0.5\n"
                   "let target=rs[`s[2]], value=\"ref\"\nlet target=pi, value:2=1.0\nlet target=$sysint, value=3"));
  // The 10 makes the operator visible through the reference: += 5 must give 15, where a plain
  // store would leave 5.
  Var_SetNumber(I, 2, 10);
  EXPECT_EQ(RunAll(), 0);
  EXPECT_EQ(Var_GetInt(I, 2), 15);
  EXPECT_DOUBLE_EQ(Var_GetFloat(F, 1), 0.5);
  EXPECT_EQ(Str(S, 2), "ref");
  EXPECT_EQ(Var_ReportCountForTest(), 0u);   // float 10 and whole-variable targets ignore writes
}

TEST_F(VarCmds, LetStoreSlotFollowsTheKeyPhase) {
  FakeInput_Install();
  // Key 1 gets phase 2, in which 5 is stored as 5 and -5 becomes 0. Keys 0 and 1023 show the
  // opposite: 5 becomes 0 and negative values are kept.
  g_fakeInput.phase[1] = 2;
  struct Case {
    uint32_t key;
    int64_t value, stored;
  } cases[] = {{0, 5, 0}, {0, -5, -5}, {1, 5, 5}, {1, -5, 0}, {1023, -3, -3}};
  for (const auto& c : cases) {
    // Starts from 99 so that a stored 0 can be told apart from no write at all.
    g_fakeInput.counter[c.key] = 99;
    Cmd_LetStoreSlot(c.key, c.value);
    EXPECT_EQ(g_fakeInput.counter[c.key], c.stored) << c.key << " " << c.value;
  }
  Cmd_LetStoreSlot(1024, 7);   // outside the key table: the source is not asked
  EXPECT_EQ(g_fakeInput.calls, 0);
}

TEST_F(VarCmds, LetKeyCountersAndPressCounts) {
  FakeInput_Install();
  // Puts the keys into the phase in which positive counters are stored as given. Without it the
  // values below would end up as 0.
  memset(g_fakeInput.phase, 2, sizeof g_fakeInput.phase);
  ASSERT_EQ(Run("let target=pad[1], value=10\nlet target=padbtn[33], value=6\nlet target=keyc[7], value=3\n"
                "let target=keyc[0], value=4\nlet target=slot5, value=8\nlet target=press5, value=11\n"
                "let target=padpress[15], value=12"),
            0);
  // A pad takes 36 keys from 384 on, so pad 1 starts at 384 + 36 = 420.
  EXPECT_EQ(g_fakeInput.counter[420], 10);   // pad 1's up key
  // padbtn holds 32 buttons for each of 16 pads, so index 33 is pad 1, button 1. The buttons
  // follow four direction keys: 420 + 4 + 1 = 425.
  EXPECT_EQ(g_fakeInput.counter[425], 6);    // button 1 of pad 1
  EXPECT_EQ(g_fakeInput.counter[7], 3);
  EXPECT_EQ(g_fakeInput.counter[0], 0);      // key 0 is never written through 144
  EXPECT_EQ(g_fakeInput.counter[g_cmdBytes[5]], 8);
  EXPECT_EQ(g_fakeInput.press[g_cmdBytes[5]], 11);
  EXPECT_EQ(g_fakeInput.press[384 + 36 * 15], 12);
  int64_t written = 0;
  for (int64_t v : g_fakeInput.counter) written += v != 0;
  // Counts the non-zero counters to catch stray writes: keys 420, 425, 7 and the one in
  // g_cmdBytes[5]. Key 0 stays 0, and the press counts live in another array.
  EXPECT_EQ(written, 4);
  EXPECT_EQ(g_fakeInput.calls, 0);
}

TEST_F(VarCmds, LetCallParameterSlotsWithoutACallChangeNothing) {
  // At the top level of no task there is no frame: nothing to write, nothing
  // reported; the text buffers have no owner yet either.
  ASSERT_EQ(Run("let target/=callint[3], value=2\nlet target+=callfloat[2], value:2=1.5\n"
                "let target=text1, value=\"hello\"\nlet target=sysmenu, value=77"),
            0);
  EXPECT_EQ(Var_ReportCountForTest(), 0u);
  EXPECT_EQ(g_menuCommand, 77);
  char text[4096];
  Var_GetSystemString(122, text, 0);
  EXPECT_STREQ(text, "");
  // g_menuCommand is a global, put back here so that the 77 does not reach a later test.
  g_menuCommand = 0;
}

// --- Commands 25 and 50 --------------------------------------------------------

TEST_F(VarCmds, Declarations) {
  // The new type comes from the value, not from the old declaration: d was a string and turns into
  // a float array through 1.5. Without brackets, i shrinks from three elements to a single one.
  ASSERT_EQ(Run("var_declare var=d[3,4], value:2=1.5\nvar_redefine var=i, value=6"), 0);
  const VarRecord* d = Var_Record(D);
  EXPECT_EQ(d->type, VAR_TYPE_FLOAT);
  EXPECT_EQ(d->dims, 2);
  EXPECT_EQ(d->sizes[0], 3u);
  EXPECT_EQ(d->sizes[1], 4u);
  // An ASSERT, because the loop below reads twelve elements and makes sense only if they exist.
  ASSERT_EQ(d->count, 12);
  for (int k = 0; k < 12; k++) EXPECT_DOUBLE_EQ(Var_GetFloat(D, k), 1.5);
  const VarRecord* i = Var_Record(I);
  EXPECT_EQ(i->type, VAR_TYPE_INT);
  // A variable declared without sizes has no dimensions but still one element.
  EXPECT_EQ(i->dims, 0);
  EXPECT_EQ(i->count, 1);
  EXPECT_EQ(Var_GetInt(I, 0), 6);
}

TEST_F(VarCmds, DeclarationWhateverKindTheTableGivesTheValue) {
  // A copy, so the changed kind does not leak into tests that ask the harness for its table again.
  AsmCommandTable table = Harness_CommandTable();
  table.commands[50].params[1].kind = 0;   // evaluated by the fetch as well
  ASSERT_TRUE(Load("var_redefine var=d[2], value=7", &table));
  EXPECT_EQ(RunAll(), 0);
  EXPECT_EQ(Ints(D), (std::vector<int64_t>{7, 7}));
}

TEST_F(VarCmds, DeclarationErrors) {
  // 2001 * 2000 is 4,002,000 elements and too many. Sizes of 0 or below have a code of their own,
  // and so does a ninth dimension.
  struct Case {
    const char* line;
    uint32_t code;
  } cases[] = {
      {"var_redefine var=i[2001, 2000], value=0", 101100},
      {"var_redefine var=i[0], value=0", 101110},
      {"var_declare var=i[-1], value=0", 101110},
      {"var_redefine var=i[1,1,1,1,1,1,1,1,1], value=0", 107020},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Run(c.line), -1);
    EXPECT_EQ(Var_LastReportForTest(), c.code);
  }
  // 2000 * 2000 is exactly 4,000,000 and still accepted, so the limit includes that number.
  EXPECT_EQ(Run("var_redefine var=i[2000, 2000], value=0"), 0);
  EXPECT_EQ(Var_Record(I)->count, 4000000);
}

// --- Commands 14, 28, 51, 52 ---------------------------------------------------

TEST_F(VarCmds, OptionBytesTakeTheLowByte) {
  memset(g_optionBytes, 1, sizeof g_optionBytes);
  // 258 is 0x102, whose low byte is 2. The option number lies two above its index: opt3 is byte 1
  // and opt123 is byte 121.
  ASSERT_EQ(Run("set_option_bytes opt3=258, opt123=7"), 0);
  EXPECT_EQ(g_optionBytes[1], 2);
  EXPECT_EQ(g_optionBytes[121], 7);
  // An option the command does not mention keeps its byte, here the 1 from the fill.
  EXPECT_EQ(g_optionBytes[2], 1);
}

TEST_F(VarCmds, FrameRateStaysAtOneOrMore) {
  // Without the command table's check, as a game's own table may have it.
  AsmCommandTable unchecked = Harness_CommandTable();
  unchecked.commands[28].params[0].check = 0;
  // The check sees the whole 64-bit value, but the low 32 bits are what gets stored. 4294967296
  // passes as positive, its low half is 0, and that is raised to 1; 4294967297 gives 1 directly. A
  // refused value or a missing fps leaves the 60 set before the run.
  struct Case {
    const char* line;
    bool checked;
    int result;
    uint32_t fps;
  } cases[] = {
      {"frame_rate fps=30", true, 0, 30},
      {"frame_rate fps=0", true, -1, 60},           // the table's check refuses it
      {"frame_rate fps=0", false, 0, 1},
      {"frame_rate fps=-5", false, 0, 1},
      {"frame_rate fps=4294967296", true, 0, 1},    // passes the check, low half 0
      {"frame_rate fps=4294967297", true, 0, 1},
      {"frame_rate skip=1", true, 0, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(Load(c.line, c.checked ? nullptr : &unchecked));
    g_fps = 60;
    g_fpsCounters = FpsCounters{0, 5, 4, 0, 0};
    EXPECT_EQ(RunAll(), c.result);
    EXPECT_EQ(g_fps, c.fps);
    // Setting a rate must leave the running counts at 0 and keep 5 and 4 as the last ones. Rows
    // that stay at 60 set no rate and are left out.
    if (c.fps != 60) {
      EXPECT_EQ(g_fpsCounters.lastTicks, 5u);
      EXPECT_EQ(g_fpsCounters.lastDrawnFrames, 4u);
      EXPECT_EQ(g_fpsCounters.ticks, 0u);
      EXPECT_EQ(g_fpsCounters.drawnFrames, 0u);
    }
  }
  ASSERT_TRUE(Load("frame_rate skip=3"));
  g_frameSkipAllowed = 0;
  EXPECT_EQ(RunAll(), 0);
  // The number is stored as given and not reduced to 0 or 1.
  EXPECT_EQ(g_frameSkipAllowed, 3u);
}

TEST_F(VarCmds, LabelExists) {
  // The presence of query decides, not its value: query=0 still writes the answer. Without the
  // parameter the output keeps the 9 it was seeded with.
  struct Case {
    const char* line;
    int64_t intAfter;
    double floatAfter;
  } cases[] = {
      {"label_exists name=\"start\", out=i[1], query=0\nlabel_exists name=\"start\", out=f[1], query=1", 1, 1.0},
      {"label_exists name=\"nope\", out=i[1], query=1\nlabel_exists name=\"nope\", out=f[1], query=1", 0, 0.0},
      {"label_exists name=\"start\", out=i[1]\nlabel_exists name=\"start\", out=f[1]", 9, 9.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(Load(c.line));
    Var_SetNumber(I, 1, 9);
    Var_SetDouble(F, 1, 9.0);
    EXPECT_EQ(RunAll(), 0);
    EXPECT_EQ(Var_GetInt(I, 1), c.intAfter);
    EXPECT_EQ(Var_GetFloat(F, 1), c.floatAfter);
  }
  // A string cannot take the answer. The command still returns 0, so the report is the one sign of
  // the refusal.
  EXPECT_EQ(Run("label_exists name=\"start\", out=s[0], query=1"), 0);
  EXPECT_EQ(Var_LastReportForTest(), 101140u);
  EXPECT_EQ(Run("nop51"), 0);
}

// --- Command 102 ----------------------------------------------------------------

TEST_F(VarCmds, ExtractAndRemove) {
  // Positions count from 1, and a start of 0 is taken as 1. Without a count nothing is extracted.
  // From "abcde", start 4 with count 3 would need a sixth character and is refused; start 6 is
  // already past the end and has a separate code. Removing uses its own pair of codes.
  struct Case {
    const char* args;
    const char* source;
    const char* result;   // in s[1]
    uint32_t code;        // 0: no report
  } cases[] = {
      {"extract=1, start=2, count=3", "abcde", "bcd", 0},
      {"extract=1, start=0, count=1", "abcde", "a", 0},
      {"extract=1, start=1, count=2", "abcde", "ab", 0},
      {"extract=1, start=3", "abcde", "", 0},
      {"extract=1, start=5, count=1", "abcde", "e", 0},
      {"extract=1, start=6", "abcde", "old", 120010},
      {"extract=1, start=4, count=3", "abcde", "old", 120020},
      {"extract=1, start=2, count=1", "\x82\xa0\x82\xa2\x82\xa4", "\x82\xa2", 0},   // characters, not bytes
      {"extract=1, start=2, count=2", "a\x82\xa0" "b", "\x82\xa0" "b", 0},
      {"remove=1, start=2, count=3", "abcde", "ae", 0},
      {"remove=1, start=1, count=5", "abcde", "", 0},
      {"remove=1, start=6, count=1", "abcde", "old", 120110},
      {"remove=1, start=4, count=3", "abcde", "old", 120120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_TRUE(Load(std::string("string_array_ops src=s[0], dst=s[1], ") + c.args));
    Var_SetString(S, 0, c.source);
    // The old text shows that a refused operation leaves the destination alone, where a success
    // may well store an empty string.
    Var_SetString(S, 1, "old");
    EXPECT_EQ(RunAll(), c.code ? -1 : 0);
    EXPECT_EQ(Var_LastReportForTest(), c.code);
    EXPECT_EQ(Str(S, 1), c.result);
    EXPECT_EQ(Str(S, 0), c.source);
  }
}

TEST_F(VarCmds, CaseConversion) {
  // "\x83\x61" has the trail byte 'a'; "\x82\x60"/"\x82\x81" are the
  // full-width A and a, "\x83\x9f"/"\x83\xbf" Greek alpha.
  const char* source = "abC\x83\x61z\x82\x60\x82\x81\x83\x9f\x83\xbf";
  // The ASCII operations leave the full-width and Greek letters alone, while upper and lower
  // change those too. The pair \x83\x61 must survive all four: treating its second byte as a
  // letter would turn it into another character, so the conversion has to step by characters.
  struct Case {
    const char* op;
    const char* result;
  } cases[] = {
      {"upper_ascii", "ABC\x83\x61Z\x82\x60\x82\x81\x83\x9f\x83\xbf"},
      {"lower_ascii", "abc\x83\x61z\x82\x60\x82\x81\x83\x9f\x83\xbf"},
      {"upper", "ABC\x83\x61Z\x82\x60\x82\x60\x83\x9f\x83\x9f"},
      {"lower", "abc\x83\x61z\x82\x81\x82\x81\x83\xbf\x83\xbf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    // Without a destination the source element changes in place.
    ASSERT_TRUE(Load(std::string("string_array_ops src=s[0], dst=s[1], ") + c.op + "=1\nstring_array_ops src=s[2], " +
                     c.op + "=1"));
    Var_SetString(S, 0, source);
    Var_SetString(S, 2, source);
    EXPECT_EQ(RunAll(), 0);
    EXPECT_EQ(Str(S, 1), c.result);
    EXPECT_EQ(Str(S, 2), c.result);
    // With a destination given, the source must stay unchanged.
    EXPECT_EQ(Str(S, 0), source);
  }
}

TEST_F(VarCmds, WidthConversionFollowsTheCodePage) {
  // Every printable ASCII character and half-width katakana, against the
  // code page's own full-width forms (straight quotes take the closing
  // quotation marks, which JIS X 0208 has).
  std::string half;
  // 95 ASCII characters and 63 katakana make 158 bytes. Each becomes one two-byte character, so
  // the full-width text has 316 bytes.
  for (int c = 0x20; c <= 0x7e; c++) half.push_back(char(c));
  for (int c = 0xa1; c <= 0xdf; c++) half.push_back(char(c));
  std::string full = Plat_Utf8ToSjis(
      "\u3000\uff01\u201d\uff03\uff04\uff05\uff06\u2019\uff08\uff09\uff0a\uff0b\uff0c\uff0d\uff0e\uff0f"
      "\uff10\uff11\uff12\uff13\uff14\uff15\uff16\uff17\uff18\uff19\uff1a\uff1b\uff1c\uff1d\uff1e\uff1f"
      "\uff20\uff21\uff22\uff23\uff24\uff25\uff26\uff27\uff28\uff29\uff2a\uff2b\uff2c\uff2d\uff2e\uff2f"
      "\uff30\uff31\uff32\uff33\uff34\uff35\uff36\uff37\uff38\uff39\uff3a\uff3b\uff3c\uff3d\uff3e\uff3f"
      "\uff40\uff41\uff42\uff43\uff44\uff45\uff46\uff47\uff48\uff49\uff4a\uff4b\uff4c\uff4d\uff4e\uff4f"
      "\uff50\uff51\uff52\uff53\uff54\uff55\uff56\uff57\uff58\uff59\uff5a\uff5b\uff5c\uff5d\uff5e"
      "。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン゛゜");
  // Guards the hand-written list above: a character too many or too few would shift every later
  // pair.
  ASSERT_EQ(full.size(), 2 * half.size());
  std::string kanji = "\x8a\xbf";   // stays as it is both ways
  // The second command reads what the first one wrote, which checks the way back on the same text.
  ASSERT_TRUE(Load("string_array_ops src=s[0], dst=s[1], to_full=1\nstring_array_ops src=s[1], dst=s[2], to_half=1"));
  Var_SetString(S, 0, (half + kanji).c_str());
  EXPECT_EQ(RunAll(), 0);
  EXPECT_EQ(Str(S, 1), full + kanji);
  EXPECT_EQ(Str(S, 2), half + kanji);
}

TEST_F(VarCmds, WidthConversionEndsAtACharacterWithin4095Bytes) {
  ASSERT_TRUE(Load("string_array_ops src=s[0], dst=s[1], to_full=1"));
  // 3000 letters would need 6000 bytes. 2047 two-byte characters fill 4094 of the 4095 allowed,
  // and the last byte stays unused because half a character must not be written.
  Var_SetString(S, 0, std::string(3000, 'a').c_str());
  EXPECT_EQ(RunAll(), 0);
  std::string out = Str(S, 1);
  EXPECT_EQ(out.size(), 4094u);
  EXPECT_EQ(out.substr(4092), "\x82\x81");
}

TEST_F(VarCmds, Conversion) {
  // Conversion works only between a string and a number; other pairs, or a missing destination,
  // give 108200. Reading stops without an error at a minus sign after digits, so "1-2" gives 1,
  // but a letter as in "12a" is refused. An empty string counts as 0. An intAfter of 5 means that
  // i[1] was not written.
  struct Case {
    const char* line;
    const char* source;   // s[0] when the source is a string
    int result;
    uint32_t code;
    const char* text;     // s[1] after, or null
    int64_t intAfter;     // i[1]
    double floatAfter;    // f[1]
  } cases[] = {
      {"src=i[0], dst=s[1]", "", 0, 0, "-42", 5, 0.0},
      {"src=f[0], dst=s[1]", "", 0, 0, "2.500000", 5, 0.0},
      {"src=s[0], dst=i[1]", "12.5", 0, 0, nullptr, 12, 0.0},
      {"src=s[0], dst=f[1]", "12.5", 0, 0, nullptr, 5, 12.5},
      {"src=s[0], dst=i[1]", "1-2", 0, 0, nullptr, 1, 0.0},
      {"src=s[0], dst=i[1]", "-17", 0, 0, nullptr, -17, 0.0},
      {"src=s[0], dst=i[1]", "0x1F", 0, 0, nullptr, 31, 0.0},
      {"src=s[0], dst=f[1]", "0x10", 0, 0, nullptr, 5, 16.0},
      {"src=s[0], dst=i[1]", "", 0, 0, nullptr, 0, 0.0},
      {"src=s[0], dst=i[1]", "12a", -1, 108210, nullptr, 5, 0.0},
      {"src=s[0], dst=i[1]", "0xg", -1, 0, nullptr, 5, 0.0},     // unreadable hexadecimal: no report
      {"src=i[0], dst=f[1]", "", -1, 108200, nullptr, 5, 0.0},
      {"src=s[0], dst=s[1]", "1", -1, 108200, "old", 5, 0.0},
      {"src=i[0]", "", -1, 108200, nullptr, 5, 0.0},             // the destination is the source
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " " + c.source);
    ASSERT_TRUE(Load(std::string("string_array_ops ") + c.line + ", convert=1"));
    Var_SetNumber(I, 0, -42);
    Var_SetNumber(I, 1, 5);
    Var_SetDouble(F, 0, 2.5);
    Var_SetString(S, 0, c.source);
    Var_SetString(S, 1, "old");
    EXPECT_EQ(RunAll(), c.result);
    EXPECT_EQ(Var_LastReportForTest(), c.code);
    // Rows with a null text have a number as destination or fail before s[1] matters, so the
    // string is not compared.
    if (c.text) {
      EXPECT_EQ(Str(S, 1), c.text);
    }
    EXPECT_EQ(Var_GetInt(I, 1), c.intAfter);
    EXPECT_DOUBLE_EQ(Var_GetFloat(F, 1), c.floatAfter);
  }
}

TEST_F(VarCmds, StringOperationsNeedStringVariables) {
  // One side that is not a string is enough for the refusal, whether it is the source or the
  // destination.
  for (const char* line : {"src=i[0], extract=1", "src=s[0], dst=i[1], remove=1", "src=f[0], upper=1",
                           "src=s[0], dst=f[1], to_full=1"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(Run(std::string("string_array_ops ") + line), -1);
    EXPECT_EQ(Var_LastReportForTest(), 108220u);
  }
}

TEST_F(VarCmds, ArrayResizeInsertDelete) {
  // Insert and delete keep the element count: inserting at 1 turns 1, 2, 3 into 1, 0, 2 and loses
  // the 3, and deleting fills the end with 0. An insert position past the end is taken as the last
  // element, while such a delete does nothing. resize-=3 would leave no elements and is refused.
  // In the last row, deleting first would give 1, 0, 3.
  struct Case {
    const char* args;
    int result;
    std::vector<int64_t> after;
    const char* box;   // the message box, or null
  } cases[] = {
      {"resize+=2", 0, {1, 2, 3, 0, 0}, nullptr},
      {"resize=2", 0, {1, 2}, nullptr},
      {"resize*=1", 0, {1, 2, 3}, nullptr},
      {"resize-=3", -1, {1, 2, 3}, "\x95\xcf\x8d\x58\x8c\xe3\x82\xcc\x94\x7a\x97\xf1\x83\x54\x83\x43\x83\x59\x82\xaa\x95\x73\x90\xb3\x82\xc5\x82\xb7\x81\x42"},
      {"insert=1", 0, {1, 0, 2}, nullptr},
      {"insert=0", 0, {0, 1, 2}, nullptr},
      {"insert=2", 0, {1, 2, 0}, nullptr},
      {"insert=5", 0, {1, 2, 0}, nullptr},
      {"insert=-1", 0, {1, 2, 3}, nullptr},
      {"delete=1", 0, {1, 3, 0}, nullptr},
      {"delete=0", 0, {2, 3, 0}, nullptr},
      {"delete=2", 0, {1, 2, 0}, nullptr},
      {"delete=5", 0, {1, 2, 3}, nullptr},
      {"delete=-1", 0, {1, 2, 3}, nullptr},
      {"delete=4294967297", 0, {1, 3, 0}, nullptr},   // the low half
      {"insert=1, delete=1", 0, {1, 2, 0}, nullptr},   // insert runs first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_TRUE(Load(std::string("string_array_ops src=i[0], ") + c.args));
    for (int k = 0; k < 3; k++) Var_SetNumber(I, k, k + 1);
    // The log grows from row to row unless it is cleared, and the check below expects exactly one
    // box.
    Plat_DialogLogClear();
    EXPECT_EQ(RunAll(), c.result);
    EXPECT_EQ(Ints(I), c.after);
    if (c.box) {
      ASSERT_EQ(Plat_DialogLog().size(), 1u);
      EXPECT_EQ(Plat_DialogLog()[0].text, c.box);
      EXPECT_EQ(Plat_DialogLog()[0].caption, "");
      EXPECT_EQ(Var_ReportCountForTest(), 0u);   // a box, not an error
    } else {
      EXPECT_TRUE(Plat_DialogLog().empty());
    }
  }
}

TEST_F(VarCmds, ArrayOperationsOnStringsAndOnTwoDimensions) {
  // The order matters: the insert pushes "c" out of the three elements, and the resize then adds
  // an empty fourth one, which does not bring it back.
  ASSERT_TRUE(Load("string_array_ops src=s[0], insert=0\nstring_array_ops src=s[0], resize+=1"));
  Var_SetString(S, 0, "a");
  Var_SetString(S, 1, "b");
  Var_SetString(S, 2, "c");
  EXPECT_EQ(RunAll(), 0);
  ASSERT_EQ(Var_Record(S)->count, 4);
  EXPECT_EQ(Str(S, 0), "");
  EXPECT_EQ(Str(S, 1), "a");
  EXPECT_EQ(Str(S, 2), "b");
  EXPECT_EQ(Str(S, 3), "");

  const char* const boxes[] = {
      "\x94\x7a\x97\xf1\x83\x54\x83\x43\x83\x59\x82\xf0\x95\xcf\x8d\x58",   // resize
      "\x94\x7a\x97\xf1\x91\x7d\x93\xfc\x8f\x88\x97\x9d",                   // insert
      "\x94\x7a\x97\xf1\x8d\xed\x8f\x9c\x8f\x88\x97\x9d",                   // delete
  };
  // Paired by position with the boxes above, so both lists have to keep the same order.
  const char* const ops[] = {"resize=5", "insert=0", "delete=0"};
  for (int k = 0; k < 3; k++) {
    SCOPED_TRACE(ops[k]);
    ASSERT_TRUE(Load(std::string("string_array_ops src=m[0,0], ") + ops[k]));
    Var_SetNumber(M, 0, 8);
    Plat_DialogLogClear();
    EXPECT_EQ(RunAll(), -1);
    ASSERT_EQ(Plat_DialogLog().size(), 1u);
    // Finding the text at position 0 means the message starts with it; whatever follows is not
    // checked.
    EXPECT_EQ(Plat_DialogLog()[0].text.rfind(boxes[k], 0), 0u);
    // A refused operation must leave the elements as they were, the seeded 8 included.
    EXPECT_EQ(Ints(M), (std::vector<int64_t>{8, 0, 0, 0}));
  }
}

TEST_F(VarCmds, ReinitialiseByCategory) {
  // g starts at 9, belongs to category 1 and is seeded with 3, so a 9 afterwards means it was set
  // back. That takes both reinit and the flag for its own type and category: flags for other types
  // or for category 2 leave the 3, and int1 without reinit does nothing.
  struct Case {
    const char* args;
    int64_t after;
  } cases[] = {{"reinit=1, int1=1", 9}, {"reinit=1, float1=1, string1=1", 3}, {"reinit=1, int2=1", 3}, {"int1=1", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_TRUE(Load(std::string("string_array_ops src=i[0], ") + c.args));
    Var_SetNumber(G, 0, 3);
    EXPECT_EQ(RunAll(), 0);
    EXPECT_EQ(Var_GetInt(G, 0), c.after);
  }
}

}  // namespace
