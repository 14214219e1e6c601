/*
 * Assembles small scripts and checks what a command fetch leaves in the global argument slots, the
 * error text and the quit flag. The fixture's Load turns script lines into installed bytecode; a
 * test then fetches or runs a command by its index and reads the globals. Because that state is
 * shared, the harness is reset before and after each test, and Load has to succeed before a fetch
 * has anything to read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/app.h"
#include "core/err.h"
#include "display/window.h"
#include "script/args.h"
#include "script/command_table.h"
#include "script/script_files.h"
#include "script/var.h"
#include "tests/script/script_test_texts.h"
#include "tests/support/script_harness.h"

namespace {

// Command 99 fetches and does nothing else: give it one parameter per
// check kind (p<k> checks kind k), a string and a raw parameter.
AsmCommandTable CheckTable() {
  AsmCommandTable t = Harness_CommandTable();
  AsmCommandDef& d = t.commands[99];
  d.params.clear();
  // The position in this list is the parameter id: the kinds fill ids 0 to 28, which puts the
  // string at 29 and the raw parameter at 30. A new check kind would shift both and break the
  // tests that read g_argSlot[29] and g_argSlot[30].
  for (int k = 0; k < SCR_CHECK_KINDS; k++) d.params.push_back({"p" + std::to_string(k), 0, uint8_t(k)});
  d.params.push_back({"s29", 1, 0});
  d.params.push_back({"r30", 2, 0});
  return t;
}

struct Fetch : ::testing::Test {
  void SetUp() override {
    Harness_Reset();
    // Kinds 26 and 27 take their upper bounds from this window: a width of 800 makes 799 the last
    // value accepted.
    g_windows[0].logicalWidth = 800;
    g_windows[0].logicalHeight = 600;
  }
  void TearDown() override { Harness_Reset(); }

  // Assembles script 0 from the lines and installs the set.
  bool Load(const std::string& lines) {
    std::string text = std::string(SCRIPT_TEST_ERRORS) +
                       ".var score 1000 int[4] = 7\n.var name 1001 string = \"nm\"\n"
                       ".script 0 \"main.txt\"\n" + lines;
    AsmProgram p;
    std::string error;
    if (!Asm_Assemble(text, CheckTable(), &p, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    AsmFiles files = Asm_BuildFiles(p);
    int step = Harness_Install(files);
    EXPECT_EQ(step, 0);
    g_errorText[0] = 0;
    g_quitRequested = 0;
    return step == 0;
  }
};

// Kinds 1 and 28 compare the whole 64-bit value, while kind 5 looks at the low 32 bits. 4294967296
// has a zero low half but is still above 3 for kind 28, whereas 4294967298 has the low half 2 and
// passes kind 5. Kinds 24 and 25 differ at -1: 24 takes it, 25 refuses it.
TEST_F(Fetch, RangeChecks) {
  struct Case {
    int kind;
    const char* value;
    const char* report;  // "" passes
  } cases[] = {
      {0, "-9999999999", ""},
      {1, "0", ""},
      {1, "-1", "BELOW args99 p1 -1 0"},
      {1, "-4294967296", "BELOW args99 p1 -4294967296 0"},  // compared in 64 bits
      {2, "1", ""},
      {2, "0", "BELOW args99 p2 0 1"},
      {5, "4", "RANGE args99 p5 4 0 3"},
      {5, "4294967298", ""},  // only the low half is compared
      {5, "-1", "RANGE args99 p5 -1 0 3"},
      {24, "-1", ""},
      {24, "0xFFFFFF", ""},
      {24, "0x1000000", "COLOR1 args99 p24 16777216"},
      {24, "-2", "COLOR1 args99 p24 -2"},
      {25, "0", ""},
      {25, "0xFFFFFF", ""},
      {25, "-1", "COLOR2 args99 p25 -1"},
      {25, "0x1000000", "COLOR2 args99 p25 16777216"},
      {26, "799", ""},
      {26, "800", "RANGE args99 p26 800 0 799"},
      {26, "-1", "RANGE args99 p26 -1 0 799"},
      {27, "599", ""},
      {27, "600", "RANGE args99 p27 600 0 599"},
      {28, "0", ""},
      {28, "3", ""},
      {28, "-1", "NEG args99 p28 -1"},
      {28, "4", "ABOVE args99 p28 4 3"},
      {28, "4294967296", "ABOVE args99 p28 4294967296 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " value " << c.value);
    ASSERT_TRUE(Load("args99 p" + std::to_string(c.kind) + "=" + c.value + "\n"));
    int r = Harness_Fetch(0, 0);
    // An empty report marks a value that passes, so its first character decides the expected
    // result and quit flag: a refusal returns -1 and also asks the engine to quit.
    EXPECT_EQ(r, *c.report ? -1 : 0);
    EXPECT_STREQ(g_errorText, c.report);
    EXPECT_EQ(g_quitRequested, *c.report ? 1 : 0);
  }
}

TEST_F(Fetch, EveryRangeKindAcceptsItsBoundsAndRefusesItsNeighbours) {
  struct Range {
    int kind;
    int64_t min, max;
  } ranges[] = {{3, 0, 1},     {4, 0, 2},      {5, 0, 3},      {6, 1, 3},       {7, 0, 4},       {8, 0, 8},
                {9, 1, 8},     {10, 0, 15},    {11, 0, 18},    {12, 0, 256},    {13, 1, 256},    {14, 0, 512},
                {15, 0, 1024}, {16, 1, 1024},  {17, 128, 1024}, {18, 0, 2048},  {19, 1, 2048},   {20, 0, 8192},
                {21, 1, 8192}, {22, 16, 8192}, {23, 128, 8192}};
  for (const Range& r : ranges) {
    for (int64_t v : {r.min, r.max, r.min - 1, r.max + 1}) {
      SCOPED_TRACE(testing::Message() << "kind " << r.kind << " value " << v);
      ASSERT_TRUE(Load("args99 p" + std::to_string(r.kind) + "=" + std::to_string(v) + "\n"));
      bool inside = v >= r.min && v <= r.max;
      EXPECT_EQ(Harness_Fetch(0, 0), inside ? 0 : -1);
      std::string want = inside ? "" : "RANGE args99 p" + std::to_string(r.kind) + " " + std::to_string(v) + " " +
                                            std::to_string(r.min) + " " + std::to_string(r.max);
      EXPECT_EQ(g_errorText, want);
    }
  }
}

// g_argSlot is indexed by parameter id and holds a slot number, counted from 1 in the order the
// script gives the parameters; 0 means not given. The value arrays are indexed by that slot, so
// p0, s29, r30, p1 and p4 occupy slots 1 to 5 here.
TEST_F(Fetch, EvaluationKinds) {
  ASSERT_TRUE(Load("args99 p0=score[2] + 1, s29=\"a\" + str(5) + name, r30=1+2, p1:2=2.75, p4+=$score\n"
                   "args99 s29=\"again\"\n"));
  ASSERT_EQ(Harness_Fetch(0, 0), 0);
  EXPECT_EQ(g_argCount, 5);
  // Integer: the value and the variable it read.
  EXPECT_EQ(g_argSlot[0], 1);
  EXPECT_EQ(g_argInt[1], 8);
  EXPECT_EQ(g_argVarId[1], 1000u);
  EXPECT_EQ(g_argVarIndex[1], 2);
  EXPECT_EQ(g_argIsTarget[1], 0);
  // String, into its own kept buffer.
  EXPECT_EQ(g_argSlot[29], 2);
  ASSERT_NE(g_argStr[2], nullptr);
  EXPECT_STREQ(g_argStr[2], "a5nm");
  EXPECT_EQ(g_argVarId[2], 1001u);
  char* buffer = g_argStr[2];
  // Raw: the bytecode itself, not evaluated.
  EXPECT_EQ(g_argSlot[30], 3);
  ASSERT_NE(g_argRaw[3], nullptr);
  EXPECT_EQ(g_argRaw[3], g_curCode->expr + g_argOffset[3]);
  EXPECT_EQ(g_argLen[3], 11u);  // B 1, B 2, +
  EXPECT_EQ(g_argRaw[3][0], 'B');
  // The descriptor's type chooses the evaluator; its operator is kept.
  EXPECT_EQ(g_argType[4], 2u);
  EXPECT_EQ(g_argInt[4], 2);
  EXPECT_EQ(g_argOp[5], 1u);
  // Kind 4 allows 0 to 2 and score holds 7, yet the fetch returned 0: a parameter written as a
  // target is not refused for the variable's content.
  EXPECT_EQ(g_argIsTarget[5], 1);
  EXPECT_EQ(g_argVarId[5], 1000u);
  EXPECT_EQ(g_argSlot[6], 0);  // not given

  // The next fetch clears the slots and reuses the string buffer.
  ASSERT_EQ(Harness_Fetch(0, 1), 0);
  EXPECT_EQ(g_argCount, 1);
  for (int param = 0; param < SCR_PARAM_IDS; param++) EXPECT_EQ(g_argSlot[param], param == 29 ? 1 : 0) << param;
  // The string now sits in slot 1, while slot 2 still holds the pointer from the first fetch. A
  // non-null g_argStr entry therefore does not show that a parameter was given; g_argSlot does.
  EXPECT_EQ(g_argStr[2], buffer);
  EXPECT_STREQ(g_argStr[1], "again");
}

TEST_F(Fetch, AFailedCheckStopsTheFetch) {
  ASSERT_TRUE(Load("args99 p0=1, p5=9, p1=2\nargs99 p1=1\n"));
  EXPECT_EQ(Harness_Fetch(0, 0), -1);
  // The slot is assigned before the value is checked, and parameters are taken in script order:
  // p0, p5, p1. After -1 the slots are partly filled, the refused parameter among them.
  EXPECT_EQ(g_argSlot[5], 2);
  EXPECT_EQ(g_argSlot[1], 0);  // never reached
  EXPECT_STREQ(g_errorText, "RANGE args99 p5 9 0 3");
  // The next fetch clears what the stopped one had set.
  ASSERT_EQ(Harness_Fetch(0, 1), 0);
  for (int param = 0; param < SCR_PARAM_IDS; param++) EXPECT_EQ(g_argSlot[param], param == 1 ? 1 : 0) << param;
}

TEST_F(Fetch, DescriptorsTheScriptCannotBackAreRefused) {
  struct Case {
    const char* line;
    int result;
    const char* report;
  } cases[] = {
      {"args99 #200=1", -1, "DATA[ztbin\\ztt00000.zbn]"},   // parameter id past the command's list
      {"#17 #0=1", -1, "DATA[ztbin\\ztt00000.zbn]"},        // a command without a description
      {"args99 p0=#5", -1, "DATA[ztbin\\ztt00000.zbn]"},    // expression outside the section
      {"args99 r30=#1000", 0, ""},                         // a raw length is not an expression
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(Load(std::string(c.line) + "\n"));
    Harness_Select(0, 0);
    uint8_t number = std::string(c.line).rfind("#17", 0) == 0 ? 17 : 99;
    EXPECT_EQ(Vm_FetchArgs(number), c.result);
    EXPECT_STREQ(g_errorText, c.report);
  }
  // Holds for the last case of the table: the raw length of 1000 is accepted with result 0, but
  // the pointer is null, so a command must test it before reading. A case added after that one
  // would change what is checked here.
  EXPECT_EQ(g_argRaw[1], nullptr);
  // No command selected at all.
  g_curCode = nullptr;
  EXPECT_EQ(Vm_FetchArgs(99), -1);
}

TEST_F(Fetch, FetchOnlyCommandsReturnTheFetchResult) {
  ASSERT_TRUE(Load("args99 p5=2\nargs99 p5=7\nargs101\nargs15\nnop\n"));
  EXPECT_EQ(Harness_Run(0, 0), 0);
  EXPECT_EQ(Harness_Run(0, 1), -1);
  EXPECT_STREQ(g_errorText, "RANGE args99 p5 7 0 3");
  g_errorText[0] = 0;
  EXPECT_EQ(Harness_Run(0, 2), 0);
  EXPECT_EQ(Harness_Run(0, 3), 0);
  EXPECT_EQ(Harness_Run(0, 4), 0);
  EXPECT_STREQ(g_errorText, "");
}

TEST_F(Fetch, ReportsAreLocatedAtTheSelectedCommand) {
  ASSERT_TRUE(Load("nop\nargs99 p5=9, %line=42\n"));
  // The hook adds the script name to the report text. It is removed after the fetch, since other
  // tests compare g_errorText as a whole.
  Err_SetLocationHook(Vm_CurrentLocation);
  EXPECT_EQ(Harness_Fetch(0, 1), -1);
  Err_SetLocationHook(nullptr);
  EXPECT_STREQ(g_errorScript, "main.txt");
  EXPECT_EQ(g_errorLine, 42);
  EXPECT_NE(strstr(g_errorText, "main.txt"), nullptr);
  EXPECT_NE(strstr(g_errorText, "RANGE args99 p5 9 0 3"), nullptr);
  const char* name = nullptr;
  int32_t line = 0;
  g_curCode = nullptr;
  EXPECT_FALSE(Vm_CurrentLocation(&name, &line));
}

}  // namespace
