/*
 * Checks the script assembler from single expressions up to a compiled set on disk. Expressions
 * are compared as bytecode and then run through the evaluator, so both the encoding and its
 * meaning are covered. Faulty sources and command tables must fail with a telling message. The
 * last two tests pass compiled files to the engine's own loaders, which keep what they load in
 * globals, hence the Harness_Reset calls around them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/err.h"
#include "display/window.h"
#include "script/project_config.h"
#include "script/eval.h"
#include "script/script_files.h"
#include "script/var.h"
#include "tests/support/script_harness.h"
#include "tools/lib/script_asm.h"

namespace {

// The default program knows no variable names, so expressions with variables need p. A compile
// error is recorded against the test but does not stop it, and the caller then compares whatever
// out holds.
std::vector<uint8_t> Compile(const std::string& text, const AsmProgram& p = AsmProgram{}) {
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(Asm_CompileExpression(text, p, &out, &error)) << text << ": " << error;
  return out;
}

// Each element is an opcode, a two-byte length with the low byte first, and that many bytes of
// data; operators follow their operands with length 0. So 1+2 is 42 01 00 01, 42 01 00 02, 2B 00
// 00. Variable 1000 is 0x03E8, stored as E8 03 after a prefix byte, and -300 is the literal 300
// followed by a negation.
TEST(ScriptAsm, ExpressionBytecode) {
  AsmProgram p;
  p.names = {{"v", 1000}, {"a", 1001}};
  struct Case {
    const char* text;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"1+2", {0x42, 1, 0, 1, 0x42, 1, 0, 2, 0x2B, 0, 0}},
      {"\"abc\"", {0x4D, 5, 0, 0x22, 'a', 'b', 'c', 0x22}},
      {"v", {0x48, 3, 0, 0, 0xE8, 3}},
      {"a[2]", {0x56, 3, 0, 0, 0xE9, 3, 0x42, 1, 0, 2, 0x29, 0, 0}},
      {"`v", {0x48, 3, 0, 0x60, 0xE8, 3}},
      {"$v", {0x76, 3, 0, 0, 0xE8, 3}},
      {"-300", {0x57, 2, 0, 0x2C, 1, 0x52, 0, 0}},
      {"\"a\\\"b\"", {0x4D, 5, 0, '\'', 'a', '"', 'b', '\''}},  // a quote inside picks another delimiter
  };
  for (const Case& c : cases) EXPECT_EQ(Compile(c.text, p), c.bytes) << c.text;
}

// The values are chosen so that wrong grouping shows: 7-2-1 would be 6 and 8/2/2 would be 8 if
// grouped from the right, and 6&3|8 would be 2 if | bound tighter than &.
TEST(ScriptAsm, PrecedenceAndAssociativity) {
  Expr_BuildTables();
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {
      {"1+2*3", 7},       {"(1+2)*3", 9},   {"7-2-1", 4},        {"-2*3", -6},       {"17%5", 2},
      {"6&3|8", 10},      {"6^3", 5},       {"1<2 && 3==3", 1},  {"1>2 || 0", 0},    {"2<=2", 1},
      {"3>=4", 0},        {"1!=1", 0},      {"num(\"12\")+1", 13}, {"0x10", 16},    {"8/2/2", 2},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> code = Compile(c.text);
    EXPECT_EQ(Expr_EvalInt(code.data(), uint32_t(code.size())), c.value) << c.text;
  }
  std::vector<uint8_t> code = Compile("\"n\" + str(4)");
  // Expr_EvalString is given no buffer size, so the buffer must have the full EXPR_STRING_SIZE.
  char out[EXPR_STRING_SIZE];
  Expr_EvalString(out, code.data(), uint32_t(code.size()));
  EXPECT_STREQ(out, "n4");
}

// Messages are matched as substrings, so text around the expected part does not matter, but the
// line number does. Lines count from 1, and a missing label is reported at the command that uses
// it.
TEST(ScriptAsm, ErrorsNameTheLineAndTheProblem) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {".script 0 \"a\"\nfly x=1", "line 2: unknown command fly"},
      {".script 0 \"a\"\nwait speed=1", "line 2: command wait has no parameter speed"},
      {".script 0 \"a\"\nwait frames=nothing", "line 2: unknown variable nothing"},
      {".script 0 \"a\"\nwait frames=(1", "line 2: missing )"},
      {".script 0 \"a\"\nblock_begin cond=1, next=#0, end=@nowhere", "line 2: no label nowhere in script 0"},
      {".script 0 \"a\"\nx:\nx:", "line 3: label defined twice: x"},
      {".var t 1000 int local", "line 1: a local variable needs a .script"},
      {"wait frames=1", "line 1: a command needs a .script"},
      {".bogus", "line 1: unknown directive .bogus"},
  };
  for (const Case& c : cases) {
    AsmProgram p;
    std::string error;
    EXPECT_FALSE(Asm_Assemble(c.text, Harness_CommandTable(), &p, &error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(ScriptAsm, CommandTableErrors) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"121 big", "expected <number> <name>"},
      {"1 a\n1 b", "command described twice"},
      {"1 a x:q", "bad kind"},
      {"1 a x:i:29", "bad check"},
      {"1 a x{3..1}", "bad range"},
  };
  for (const Case& c : cases) {
    AsmCommandTable t;
    std::string error;
    EXPECT_FALSE(Asm_ParseCommandTable(c.text, &t, &error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// Each label is followed by exactly one nop, so label i must point at command i. The block depth i
// % 7 gives neighbouring labels different values, which would expose mixed-up entries.
TEST(ScriptAsm, ManyLabelsAreAllFoundThroughTheirBuckets) {
  Harness_Reset();
  std::string text = ".script 0 \"a\"\n";
  for (int i = 0; i < 600; i++) text += "L" + std::to_string(i) + ": block=" + std::to_string(i % 7) + "\nnop\n";
  AsmFiles files = Harness_Files(text);
  ASSERT_EQ(Harness_Install(files), 0);
  ASSERT_EQ(g_labelCount, 600u);
  for (int i = 0; i < 600; i++) {
    std::string name = "L" + std::to_string(i);
    int32_t index = Scr_FindLabel(name.data(), uint32_t(name.size()));
    // A negative index means the label was not found, so the test stops here instead of reading
    // g_labels with it.
    ASSERT_GE(index, 0) << name;
    EXPECT_EQ(g_labels[index].command, uint32_t(i));
    EXPECT_EQ(g_labels[index].blockDepth, i % 7);
    // The bucket's start is at or before the label, and no earlier label
    // belongs to a later bucket.
    uint32_t bucket = g_labels[index].hash >> 24;
    EXPECT_LE(g_labelBuckets[bucket], uint32_t(index));
    // The 600 names lead to 600 different entries, so every neighbouring pair gets compared and
    // the whole table is shown to be ordered by bucket.
    if (index > 0) EXPECT_LE(g_labels[index - 1].hash >> 24, bucket);
  }
  Harness_Reset();
}

TEST(ScriptAsm, TheToolWritesASetTheLoadersAccept) {
  Harness_Reset();
  HarnessGameFolder folder;
  FILE* f = fopen("game.zts", "w");
  ASSERT_NE(f, nullptr);
  fputs(".project width=320 height=240 title=\"T\"\n.script 0 \"a.txt\"\nSYSTEM_START:\n  wait frames=2\n", f);
  fclose(f);
  // The source root is what precedes the last /tests/ in the test data path; the real command
  // table is taken from there.
  std::string commands = std::string(ZT_TEST_DATA).substr(0, std::string(ZT_TEST_DATA).rfind("/tests/")) + "/tools/commands.txt";
  std::string cmd = std::string(ZT_BUILD_DIR) + "/zt_asm --commands " + commands + " game.zts out";
  ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
  // The loaders are given no path and read from the working directory, so the test moves into the
  // tool's output folder first.
  ASSERT_EQ(chdir("out"), 0);
  EXPECT_EQ(Scr_LoadErrorMessages(), 0);
  EXPECT_EQ(Scr_LoadCommandTable(), 0);
  EXPECT_EQ(Scr_LoadVarTable(), 0);
  EXPECT_EQ(Scr_LoadScriptList(), 0);
  EXPECT_EQ(Scr_LoadVarDefs(), 0);
  EXPECT_EQ(Scr_LoadLabels(), 0);
  EXPECT_EQ(Scr_LoadProjectConfig(), 0);
  EXPECT_EQ(Scr_LoadScript(0), 1);
  EXPECT_EQ(Scr_FindLabel("SYSTEM_START", 12), 0);
  EXPECT_STREQ(g_windowTitle, "T");
  // A source with an error writes nothing and fails.
  f = fopen("../bad.zts", "w");
  ASSERT_NE(f, nullptr);
  fputs(".script 0 \"a\"\nfly\n", f);
  fclose(f);
  cmd = std::string(ZT_BUILD_DIR) + "/zt_asm --commands " + commands + " ../bad.zts ../out2 2>/dev/null";
  EXPECT_NE(system(cmd.c_str()), 0);
  EXPECT_NE(access("../out2", F_OK), 0);
  // Leaves out again before the folder object is destroyed at the end of the test.
  EXPECT_EQ(chdir(".."), 0);
  Harness_Reset();
}

}  // namespace
