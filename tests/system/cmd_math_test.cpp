/*
 * Checks the random generator, the text calculator, the math command and the motion formula. The
 * pure functions are called directly with tables of inputs and results, and the commands run as
 * scripts through the shared fixture. The generator keeps global state, so a test seeds it before
 * comparing exact outputs or drawing samples. In most script tests, variables are filled after
 * loading and before running, because the commands write into them and an untouched element must
 * stay recognisable.
 */
#include <climits>
#include <cmath>
#include <set>

#include "system/cmd_math.h"
#include "tests/system/sys_cmd_fixture.h"

namespace {

TEST(Mt19937, ReferenceOutputs) {
  struct Case {
    uint32_t seed;
    std::vector<uint32_t> first;
  } cases[] = {
      {5489u, {3499211612u, 581869302u, 3890346734u}},
      {0u, {2357136044u, 2546248239u}},
  };
  for (const auto& c : cases) {
    Rand_Seed(c.seed);
    for (uint32_t want : c.first) EXPECT_EQ(Rand_Next(), want) << c.seed;
  }
  // The 10000th output of the reference seeded with 5489.
  Rand_Seed(5489u);
  // Seeding again restarts the sequence, so the outputs drawn above do not count towards the
  // 10000.
  uint32_t v = 0;
  for (int i = 0; i < 10000; i++) v = Rand_Next();
  EXPECT_EQ(v, 4123659995u);
}

// Errors never fail the call: the value reached so far is returned, and a zero or missing divisor
// leaves the left operand. "7%-2" shows both: the minus is not read as a sign after %, so 7 stays
// and 2 is then subtracted, giving 5. Arithmetic wraps at 64 bits, and INT64_MIN divided by -1
// must wrap too, although plain signed division would overflow. Of the 1020 blanks and "12345",
// 1023 bytes are read, leaving "123".
TEST(TextCalc, PrecedenceAndErrorsTable) {
  struct Case {
    std::string text;
    int64_t value;
  } cases[] = {
      {"2+3*4", 14},
      {"-(2+3)*2", -10},
      {"-2*3+1", -5},
      {"10/0", 10},
      {"10%0", 10},
      {"7/2", 3},
      {"-7%2", -1},
      {"7%-2", 5},
      {"2 x 3", 2},
      {"(1+2", 3},
      {"5+", 5},
      {"", 0},
      {"\n5", 0},
      {"1+2\n100", 3},
      {"\t 8 -\t3 ", 5},
      {"((((7))))", 7},
      {"+4", 4},
      {"2*", 2},
      {"9223372036854775807+1", INT64_MIN},
      {"9223372036854775808/(0-1)", INT64_MIN},   // the digits wrap, the quotient wraps
      {"9223372036854775808%(0-1)", 0},
      {"18446744073709551616", 0},
      {"3000000000*4000000000", int64_t(uint64_t(3000000000) * 4000000000u)},
      {"\x82\xa0+1", 0},
      {std::string(200, '9'), 0},   // filled in below
      {std::string(2000, '('), 0},
      {std::string(1020, ' ') + "12345", 123},   // only 1023 bytes are read
  };
  // 200 nines wrap like the 64-bit accumulation does.
  uint64_t nines = 0;
  for (int i = 0; i < 200; i++) nines = nines * 10 + 9;
  // The index is the row's position in the table, so a row inserted above the 200 nines means
  // changing it.
  cases[24].value = int64_t(nines);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size() > 40 ? c.text.substr(0, 40) + "..." : c.text);
    EXPECT_EQ(Expr_TextCalc(c.text.c_str()), c.value);
  }
}

// The bounds may come in either order, and a result lies at most 2^32 - 1 above the lower one. For
// 0 to 2^33 the upper half is therefore never reached. The INT64 rows cover spans and bounds where
// signed 64-bit arithmetic could overflow.
TEST(RandRange, BoundsTable) {
  struct Case {
    int64_t x, y, lo, hi;
    bool everyValue;
  } cases[] = {
      {10, 1, 1, 10, true},
      {5, 5, 5, 5, true},
      {-3, 3, -3, 3, true},
      {0, int64_t(1) << 33, 0, (int64_t(1) << 32) - 1, false},
      {INT64_MIN, INT64_MAX, INT64_MIN, INT64_MIN + (int64_t(1) << 32) - 1, false},
      {INT64_MAX - 1, INT64_MAX, INT64_MAX - 1, INT64_MAX, true},
  };
  Rand_Seed(1234);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ".." + std::to_string(c.y));
    std::set<int64_t> seen;
    for (int i = 0; i < 10000; i++) {
      int64_t v = Rand_Range(c.x, c.y);
      ASSERT_GE(v, c.lo);
      ASSERT_LE(v, c.hi);
      seen.insert(v);
    }
    // The fixed seed makes the draws repeatable, so this does not fail by chance. The widest range
    // checked here has ten values for 10000 draws.
    if (c.everyValue) EXPECT_EQ(int64_t(seen.size()), c.hi - c.lo + 1);
  }
}

struct MathCmd : SysCmdTest {};

// The same text can be computed in two ways: 7/2 is 3 in integer arithmetic and 3.5 in float. sin
// and cos force float, while tan follows the operand's type, so it needs x:2 to see 3.5. Into an
// integer, sqrt(2.9) = 1.70 becomes 1.
TEST_F(MathCmd, SelectorsAndOperandsTable) {
  struct Case {
    const char* line;
    uint32_t id;
    double want;
  } cases[] = {
      {"math out=f[0], x=0.5, sin=1, sqrt=1", SV_F, std::sin(0.5)},          // the first selector wins
      {"math out=f[0], x=7/2, sin=1", SV_F, std::sin(3.5)},                  // sin in float arithmetic
      {"math out=f[0], x=7/2, tan=1", SV_F, std::tan(3.0)},                  // tan by type
      {"math out=f[0], x:2=7/2, tan=1", SV_F, std::tan(3.5)},
      {"math out=f[0], x=7/2, cos=1", SV_F, std::cos(3.5)},
      {"math out=f[0], x:2=0.25, asin=1, acos=1", SV_F, std::asin(0.25)},
      {"math out=f[0], x:2=0.25, acos=1", SV_F, std::acos(0.25)},
      {"math out=f[0], x:2=0.25, sinh=1", SV_F, std::sinh(0.25)},
      {"math out=f[0], x:2=0.25, cosh=1", SV_F, std::cosh(0.25)},
      {"math out=f[0], x:2=0.25, tanh=1", SV_F, std::tanh(0.25)},
      {"math out=f[0], x=1, atan=1", SV_F, std::atan(1.0)},
      {"math out=f[0], x=1, y=0, atan2=1", SV_F, std::atan2(1.0, 0.0)},      // X is the ordinate
      {"math out=f[0], x=2, sqrt=1", SV_F, std::sqrt(2.0)},
      {"math out=f[0], x:2=-2.5, abs=1", SV_F, 2.5},
      {"math out=i[0], x=-9, abs=1", SV_I, 9},
      {"math out=f[0], x=1, exp=1", SV_F, std::exp(1.0)},
      {"math out=f[0], x=10, log=1", SV_F, std::log(10.0)},
      {"math out=f[0], x=1000, log10=1", SV_F, 3.0},
      {"math out=f[0], x=2, y=10, pow=1", SV_F, 1024.0},
      {"math out=i[0], x:2=2.9, sqrt=1", SV_I, 1},                          // truncated toward zero
      {"math out=i[0], text=\"123456789\", crc32=1", SV_I, 3421780262.0},   // never negative
      {"math out=i[0], text=\"\", crc32=1", SV_I, 0},
      {"math out=i[0], text=\"2+3*4\", calc=1", SV_I, 14},
      {"math out=i[0], x=5, y=5, random=1", SV_I, 5},
      {"math out=i[0], x=-4, sqrt=1", SV_I, 0},                             // NaN into an integer: 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(Load(c.line));
    // With -77 in place, an expected 0 must really have been written.
    Var_SetNumber(SV_I, 0, -77);
    Var_SetDouble(SV_F, 0, -77);
    EXPECT_EQ(RunAll(), 0);
    if (c.id == SV_F) EXPECT_DOUBLE_EQ(Var_GetFloat(SV_F, 0), c.want);
    else EXPECT_EQ(Var_GetInt(SV_I, 0), int64_t(c.want));
    EXPECT_EQ(Var_ReportCountForTest(), 0u);
  }
}

// The rows lack, in turn, a selector, x, and the y that pow needs. The turn goes on regardless.
TEST_F(MathCmd, NothingGivenOrOperandMissingWritesNothing) {
  for (const char* line : {"math out=i[0], x=3", "math out=i[0], sqrt=1", "math out=i[0], x=1, pow=1"}) {
    SCOPED_TRACE(line);
    ASSERT_TRUE(Load(line));
    Var_SetNumber(SV_I, 0, -77);
    EXPECT_EQ(RunAll(), 0);
    EXPECT_EQ(Var_GetInt(SV_I, 0), -77);
  }
}

TEST_F(MathCmd, StringOutputIsReported) {
  ASSERT_TRUE(Load("math out=s[0], x=1, sqrt=1"));
  EXPECT_EQ(RunAll(), 0);
  EXPECT_EQ(Var_LastReportForTest(), uint32_t(VAR_ERR_WRONG_TYPE));
}

// --- Motion --------------------------------------------------------------

struct MotionArrays {
  std::vector<int64_t> a = std::vector<int64_t>(8, 0);
  std::vector<double> b = std::vector<double>(35, 0.0);
};

void Compute(const MotionArrays& m, double out[4]) {
  // The lambdas capture nothing and get the arrays through the context pointer. An index past the
  // end reads as 0, so short arrays are valid input.
  MotionInput in{[](void* c, int64_t k) {
                   auto* a = &static_cast<const MotionArrays*>(c)->a;
                   return k < int64_t(a->size()) ? (*a)[k] : 0;
                 },
                 [](void* c, int64_t k) {
                   auto* b = &static_cast<const MotionArrays*>(c)->b;
                   return k < int64_t(b->size()) ? (*b)[k] : 0.0;
                 },
                 const_cast<MotionArrays*>(&m)};
  Sys_MotionCompute(in, out);
}

// Entries not listed are zero, so each row isolates a few terms. A depth shift of 100 doubles the
// factor: with B5 = 50 and B30 = 50, B6 goes from 3 to 6 and B16 from 50 to 100.
TEST(Motion, FormulaTable) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int64_t>> a;
    std::vector<std::pair<int, double>> b;
    double r[4];
  } cases[] = {
      {"flat", {{7, 1}}, {{13, 100}, {18, 20}, {16, 50}}, {90, 0, 50, 0}},
      {"depth, only B6", {}, {{6, 10}}, {10, 0, 0, 0}},
      {"B20 and B11", {}, {{20, 100}, {11, 5}}, {5, 0, 0, 0}},
      {"A1 differs from A2 takes B9 back", {{1, 1}, {2, 2}}, {{9, 30}, {6, 10}}, {10, 0, 0, 0}},
      {"half of A5 and A6", {{5, 640}, {6, 480}}, {}, {320, 240, 0, 0}},
      {"depth factor doubles per 100", {}, {{27, 100}, {6, 3}, {16, 50}, {17, 10}}, {6 + 0, 0, 100, 20}},
      {"extended terms with A4", {{1, 1}, {4, 1}}, {{24, -100}, {13, 10}, {20, 100}, {22, 5}}, {0 + 2 * 15, 0, 0, 0}},
      // The depth shift S is B5 + B30: either one moves the factor.
      {"B30 alone shifts the depth", {}, {{30, 100}, {6, 3}, {16, 50}}, {6, 0, 100, 0}},
      {"B5 and B30 add up", {}, {{5, 50}, {30, 50}, {6, 3}, {16, 50}}, {6, 0, 100, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MotionArrays m;
    for (auto [k, v] : c.a) m.a[k] = v;
    for (auto [k, v] : c.b) m.b[k] = v;
    double out[4];
    Compute(m, out);
    for (int k = 0; k < 4; k++) EXPECT_NEAR(out[k], c.r[k], 1e-9) << k;
  }
}

TEST_F(SysCmdTest, MotionWritesOnlyTheElementsBHas) {
  struct Case {
    int count;
    int written;
  } cases[] = {{31, 0}, {32, 1}, {33, 2}, {35, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    std::string vars = ".var fb 1010 float[" + std::to_string(c.count) + "]\n.var ib 1011 int[35]\n";
    ASSERT_TRUE(Load("motion ints=a, floats=fb\nmotion ints=a, floats=ib", vars));
    // The four results go to elements 31 to 34, so those start at -1 to show which were written.
    // The inputs at 16 and 6 give 50 as the third result and 10.5 as the first.
    for (int k = 0; k < c.count; k++) Var_SetDouble(1010, k, k == 16 ? 50.0 : (k >= 31 ? -1.0 : 0.0));
    Var_SetDouble(1010, 6, 10.5);
    Var_SetNumber(1011, 31, 99);
    EXPECT_EQ(RunAll(), 0);
    double want[4] = {10.5 + 0, 0, 50, 0};
    for (int k = 0; k < 4 && 31 + k < c.count; k++)
      EXPECT_DOUBLE_EQ(Var_GetFloat(1010, 31 + k), k < c.written ? want[k] : -1.0) << k;
    // An integer B receives the first result truncated; its B6 reads 0.
    EXPECT_EQ(Var_GetInt(1011, 31), 0);
    EXPECT_EQ(Var_ReportCountForTest(), 0u);
  }
}

TEST_F(SysCmdTest, MotionIntoAStringArrayReportsEachElement) {
  ASSERT_TRUE(Load("motion ints=a, floats=big"));
  EXPECT_EQ(RunAll(), 0);
  // One report for each of the four results; reading the inputs from the string array adds none.
  EXPECT_EQ(Var_ReportCountForTest(), 4u);
  EXPECT_EQ(Var_LastReportForTest(), uint32_t(VAR_ERR_WRONG_TYPE));
}

}  // namespace
