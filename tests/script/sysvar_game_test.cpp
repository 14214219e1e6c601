// Whole compiled games that read the system variables the way games do:
// started from their files, run pass by pass through the real handlers, and
// judged by the variables they set.
#include "script/sysvar.h"
#include "tests/script/task_test_util.h"

namespace {

struct SysVarGame : TaskRun {
  // Starts the game with the engine's own assignment command.
  int StartGame(const std::string& text) {
    AsmFiles files = Harness_Files(std::string(SCRIPT_TEST_ERRORS) + TASK_TEST_ERRORS + text);
    EXPECT_FALSE(files.empty());
    folder = std::make_unique<HarnessGameFolder>();
    if (!folder->Write(files)) return 99;
    return Vm_SystemStart();
  }
  static std::vector<int64_t> Ints(uint32_t id) {
    std::vector<int64_t> v;
    const VarRecord* r = Var_Record(id);
    for (int64_t k = 0; r && k < r->count; k++) v.push_back(Var_GetInt(id, k));
    return v;
  }
};

TEST_F(SysVarGame, CallParametersAndResults) {
  ASSERT_EQ(StartGame(R"(
.var out 1000 int[12]
.var fout 1001 float
.var sout 1002 string
.var r 1003 int
.var f 1004 float
.var s 1005 string
.var given 56 int[17]
.var igiven 57 int[17]
.var fgiven 58 int[17]
.var sgiven 59 int[17]
.var rgiven 63 int[17]
.var rigiven 64 int[17]
.var rfgiven 65 int[17]
.var rsgiven 66 int[17]
.var top 1006 int[3]
.script 0 "main.zts"
SYSTEM_START:
  top[0] = igiven[0]
  call probe(40, 2.5, "abc") -> r, f, s
  out[6] = rigiven[1]
  out[7] = rfgiven[1]
  out[8] = rsgiven[1]
  out[9] = rgiven[1]
  out[10] = rgiven[2]
  out[11] = result_int[1] + 1
  fout = result_float[1]
  sout = result_str[1]
  top[1] = rigiven[0]
  ; a call that gives its first integer slot only, of two
  gosub label="second", int1=5, %aux=16
  wait frames=100000

sub probe(a, float b, string c) : int, float, string
  out[0] = param_int[1]
  out[1] = igiven[0]
  out[2] = given[1]
  out[3] = fgiven[1] + sgiven[1] * 10
  out[4] = igiven[2]
  out[5] = sgiven[0]
  return a * 2, b * 2, c + "!"
endsub

second:
  top[2] = igiven[1] * 10 + igiven[2] + param_int[1] * 100
  return
)"),
            0)
      << g_errorText;
  Frames(2);
  EXPECT_EQ(g_errorText[0], 0) << g_errorText;
  EXPECT_EQ(Ints(1000), (std::vector<int64_t>{40, 1, 1, 11, 0, 1, 1, 1, 1, 1, 0, 81}));
  EXPECT_DOUBLE_EQ(Var_GetFloat(1001, 0), 5.0);
  EXPECT_STREQ(Var_ElemGetString(1002, 0), "abc!");
  EXPECT_EQ(Var_GetInt(1003, 0), 80);
  EXPECT_DOUBLE_EQ(Var_GetFloat(1004, 0), 5.0);
  EXPECT_STREQ(Var_ElemGetString(1005, 0), "abc!");
  // At the top level nothing was passed; slot 2 of the second call is
  // announced but not given.
  EXPECT_EQ(Ints(1006), (std::vector<int64_t>{0, 1, 510}));
}

TEST_F(SysVarGame, LoopCountsAndConstants) {
  ASSERT_EQ(StartGame(R"(
.vartable max=1100 value=424242
.var counts 1000 int[10]
.var k 1001 int
.var consts 1002 int[4]
.var loopcount 48 int
.var k999 49 int
.var version 108 int
.var vtvalue 124 int
.script 0 "main.zts"
SYSTEM_START:
  consts[0] = loopcount
  consts[1] = k999
  consts[2] = version
  consts[3] = vtvalue
  k = 0
  repeat 3
    counts[k] = loopcount
    k += 1
    repeat 2
      counts[k] = loopcount * 10
      k += 1
    endrepeat
  endrepeat
  counts[9] = 7
  counts[9] = loopcount
  wait frames=100000
)"),
            0)
      << g_errorText;
  Frames(1);
  EXPECT_EQ(g_errorText[0], 0) << g_errorText;
  EXPECT_EQ(Ints(1002), (std::vector<int64_t>{0, 999, 555, 424242}));
  // The innermost loop's pass, and 0 again after the loops.
  EXPECT_EQ(Ints(1000), (std::vector<int64_t>{1, 10, 20, 2, 10, 20, 3, 10, 20, 0}));
}

}  // namespace
