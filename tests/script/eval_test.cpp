/*
 * Builds small postfix bytecode programs with BytecodeWriter, runs them through the expression
 * evaluator and compares the results in integer, float and string modes. The evaluator reports
 * through globals as well as return values, so the tests also read the stack pointer, the stack
 * entries, the last variable touched, the report count and the quit flag. The fixture creates a
 * fresh variable table, fills it and installs stand-alone system getters before a test body runs,
 * then takes both down again. Tests that loop over cases clear the reports between them, because a
 * report left by one case would be counted in the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/err.h"
#include "script/eval.h"
#include "script/var.h"
#include "tests/support/bytecode_writer.h"

namespace {

using W = BytecodeWriter;

// Variables of the fixture.
constexpr uint16_t V_INT = 1000;      // integer, 3 x 4, element k holds 100 + k
constexpr uint16_t V_FLOAT = 1001;    // float scalar 2.5
constexpr uint16_t V_STR = 1002;      // string [2]: "ab", "cd"
constexpr uint16_t V_UNDEF = 1003;    // record without a definition
constexpr uint16_t V_SCALAR = 1004;   // integer scalar 42
constexpr uint16_t V_REF1 = 1005;     // integer [5], element k holds k * 10
constexpr uint16_t S_INT = 5;         // system integer [10]
constexpr uint16_t S_FLOAT = 6;       // system float scalar
constexpr uint16_t S_STR = 7;         // system string [4]
constexpr uint16_t S_REF_INT = 50;    // reference-taking system integer [1]
// Passed to Var_CreateTable as the table size. The tests use id 1009 as one inside the table that
// has no definition, and TABLE itself as an id beyond it.
constexpr uint32_t TABLE = 1010;

// Packs id and index into one number so that a single comparison proves both arrived: id 5 with
// index 9 gives 5009.
int64_t SysInt(uint32_t id, int64_t index) {
  if (id == S_REF_INT) return index;   // shows the element index the evaluator passed
  return id * 1000 + index;
}
// The half shows which stack was used: element 0 reads 0.5 on the float stack and 0 after
// truncation on the integer stack.
double SysFloat(uint32_t, int64_t index) { return 0.5 + index; }
void SysString(uint32_t, char* buffer, int64_t index) {
  // Index 3 is the last valid element of S_STR, so the request passes the index check and reaches
  // this branch.
  if (index == 3) {
    memset(buffer, 'z', VAR_SYSTEM_STRING_SIZE);   // a getter that leaves no terminator
    return;
  }
  snprintf(buffer, VAR_SYSTEM_STRING_SIZE, "sys%lld", (long long)index);
}

struct Eval : ::testing::Test {
  // Shared by the string tests. Str refills it before a run, while tests that call an evaluator
  // entry directly see whatever the previous run left.
  char out[EXPR_STRING_SIZE];

  // The order matters: Define writes through g_vars, so the table has to exist first, and the
  // values can be set only once Define has allocated the elements.
  void SetUp() override {
    // A fatal failure here leaves SetUp, and GoogleTest then skips the test body, so no test runs
    // against a missing table. TearDown still runs.
    ASSERT_EQ(Var_CreateTable(TABLE), 0);
    Expr_BuildTables();
    Define(V_INT, VAR_TYPE_INT, {3, 4});
    for (int k = 0; k < 12; k++) Var_SetNumber(V_INT, k, 100 + k);
    Define(V_FLOAT, VAR_TYPE_FLOAT, {});
    Var_SetDouble(V_FLOAT, 0, 2.5);
    Define(V_STR, VAR_TYPE_STRING, {2});
    Var_SetString(V_STR, 0, "ab");
    Var_SetString(V_STR, 1, "cd");
    Define(V_SCALAR, VAR_TYPE_INT, {});
    Var_SetNumber(V_SCALAR, 0, 42);
    Define(V_REF1, VAR_TYPE_INT, {5});
    for (int k = 0; k < 5; k++) Var_SetNumber(V_REF1, k, k * 10);
    Define(S_INT, VAR_TYPE_INT, {10});
    Define(S_FLOAT, VAR_TYPE_FLOAT, {});
    Define(S_STR, VAR_TYPE_STRING, {4});
    Define(S_REF_INT, VAR_TYPE_INT, {1});
    // Static storage keeps this table alive after SetUp returns, while the test body triggers the
    // getters through the pointer handed over below.
    static const VarSystemHooks hooks = {SysInt, SysFloat, SysString};
    Var_SetSystemHooks(&hooks);
    // Both flags are globals that some tests change, so they start from 0 here even if an earlier
    // test stopped halfway.
    g_exprDeclMode = 0;
    g_exprNotConst = 0;
    // Comes last so that a report raised while the variables were being defined cannot count
    // against the test.
    Reset();
  }
  void TearDown() override {
    Var_SetSystemHooks(nullptr);
    Var_DestroyTable();
    // Many cases abort on purpose and raise this flag; clearing it keeps the request from reaching
    // later tests in the same process.
    g_quitRequested = 0;
  }
  // Call this before a run whose reports are counted. The error cases expect exactly one report,
  // which holds only if the counter starts at 0.
  static void Reset() {
    Var_ResetReportsForTest();
    Err_ResetForTest();
    g_quitRequested = 0;
  }
  // The number of sizes becomes the number of dimensions, so an empty list makes a scalar. The id
  // must lie inside the table and the list must fit the record's sizes array; neither is checked
  // here.
  static void Define(uint32_t id, uint8_t type, std::vector<uint32_t> sizes) {
    VarRecord* r = g_vars[id];
    r->dims = (int8_t)sizes.size();
    for (size_t k = 0; k < sizes.size(); k++) r->sizes[k] = sizes[k];
    VarValue zero;
    zero.i = 0;
    // The allocation calls receive no sizes, so dims and sizes must already be in the record. A
    // type other than integer or float is allocated as a string.
    if (type == VAR_TYPE_INT) Var_AllocIntArray(id, 0);
    else if (type == VAR_TYPE_FLOAT) Var_AllocFloatArray(id, zero);
    else Var_AllocStringArray(id, "", 1);
  }
  // Returns a value for an aborted run too, so callers that expect an error look at the reports
  // and the stack, not just at this number.
  int64_t Int(const W& w) { return Expr_EvalInt(w.Data(), w.Size()); }
  double Dbl(const W& w) { return Expr_EvalDouble(w.Data(), w.Size()); }
  // Modes other than EXPR_MODE_STRING go to the float variant. The text returned is whatever the
  // buffer holds after the run, including the marker if nothing was written.
  std::string Str(const W& w, uint8_t mode = EXPR_MODE_STRING) {
    // The marker separates a run that wrote an empty string from one that never touched the
    // buffer.
    strcpy(out, "untouched");
    uint32_t n = mode == EXPR_MODE_STRING ? Expr_EvalString(out, w.Data(), w.Size())
                                          : Expr_EvalStringFloat(out, w.Data(), w.Size());
    if (n != 0) {   // 0 also when the buffer was left alone
      EXPECT_EQ(n, strlen(out));
    }
    return std::string(out);
  }
};

// --- Numbers ---------------------------------------------------------------

struct NumberCase {
  // One program with two expectations, because the same bytecode may give different values on the
  // integer and float stacks. A NaN in floatResult means that any NaN is accepted.
  const char* what;
  std::function<void(W&)> build;
  int64_t intResult;     // mode 1
  double floatResult;    // mode 2
};

TEST_F(Eval, ArithmeticInBothModes) {
  const double nan = NAN;
  // Integer division truncates toward zero, so -7 / 2 is -3 and -7 % 2 is -1, and a zero divisor
  // gives 0. On the float stack %, A, O and ^ leave the left operand: 12 ^ 10 is 6 as integers but
  // stays 12.0. Integer overflow wraps, so max * 2 is -2, whereas a double out of range clamps
  // when it becomes an integer: 1e300 turns into INT64_MAX.
  NumberCase cases[] = {
      {"1 2 3 * +", [](W& w) { w.PushInt(1).PushInt(2).PushInt(3).Op('*').Op('+'); }, 7, 7.0},
      {"(1 + 2) * 3", [](W& w) { w.PushInt(1).PushInt(2).Op('+').PushInt(3).Op('*'); }, 9, 9.0},
      {"7 - 10", [](W& w) { w.PushInt(7).PushInt(10).Op('-'); }, -3, -3.0},
      {"sign of each literal width", [](W& w) { w.PushInt(-100).PushInt(-300).Op('+').PushInt(-70000).Op('+').PushInt(40000).Op('+'); },
       -30400, -30400.0},
      {"7 / 2", [](W& w) { w.PushInt(7).PushInt(2).Op('/'); }, 3, 3.5},
      {"-7 / 2", [](W& w) { w.PushInt(-7).PushInt(2).Op('/'); }, -3, -3.5},
      {"7 / 0", [](W& w) { w.PushInt(7).PushInt(0).Op('/'); }, 0, 0.0},
      {"7 / nan", [nan](W& w) { w.PushInt(7).Double(nan).Op('/'); }, 0, 0.0},
      {"-7 % 2", [](W& w) { w.PushInt(-7).PushInt(2).Op('%'); }, -1, -7.0},
      {"7 % 0", [](W& w) { w.PushInt(7).PushInt(0).Op('%'); }, 0, 7.0},
      {"min / -1", [](W& w) { w.Int64(INT64_MIN).PushInt(-1).Op('/'); }, INT64_MIN, 9223372036854775808.0},
      {"min % -1", [](W& w) { w.Int64(INT64_MIN).PushInt(-1).Op('%'); }, 0, (double)INT64_MIN},
      {"max + 1 wraps", [](W& w) { w.Int64(INT64_MAX).PushInt(1).Op('+'); }, INT64_MIN, 9223372036854775808.0},
      {"max * 2 wraps", [](W& w) { w.Int64(INT64_MAX).PushInt(2).Op('*'); }, -2, 18446744073709551614.0},
      {"F 2.9", [](W& w) { w.Double(2.9); }, 2, 2.9},
      {"F 2.9 R", [](W& w) { w.Double(2.9).Op('R'); }, -2, -2.9},
      {"R min", [](W& w) { w.Int64(INT64_MIN).Op('R'); }, INT64_MIN, 9223372036854775808.0},
      {"F nan", [nan](W& w) { w.Double(nan).PushInt(0).Op('+'); }, 0, nan},
      {"F 1e300", [](W& w) { w.Double(1e300); }, INT64_MAX, 1e300},
      {"F -inf", [](W& w) { w.Double(-INFINITY); }, INT64_MIN, -INFINITY},
      {"W I L", [](W& w) { w.Int16(-300).Int32(70000).Op('+').Int64(1LL << 40).Op('+'); },
       (1LL << 40) + 69700, (double)((1LL << 40) + 69700)},
      {"12 A 10", [](W& w) { w.PushInt(12).PushInt(10).Op('A'); }, 8, 12.0},
      {"12 O 3", [](W& w) { w.PushInt(12).PushInt(3).Op('O'); }, 15, 12.0},
      {"12 ^ 10", [](W& w) { w.PushInt(12).PushInt(10).Op('^'); }, 6, 12.0},
      {"2 & 3", [](W& w) { w.PushInt(2).PushInt(3).Op('&'); }, 1, 1.0},
      {"2 & 0", [](W& w) { w.PushInt(2).PushInt(0).Op('&'); }, 0, 0.0},
      {"0 | 0", [](W& w) { w.PushInt(0).PushInt(0).Op('|'); }, 0, 0.0},
      {"0 | 5", [](W& w) { w.PushInt(0).PushInt(5).Op('|'); }, 1, 1.0},
      {"nan | 0", [nan](W& w) { w.Double(nan).PushInt(0).Op('|'); }, 0, 0.0},
      {"0.5 & 1", [](W& w) { w.Double(0.5).PushInt(1).Op('&'); }, 0, 1.0},
      {"3 , 4 ,", [](W& w) { w.PushInt(3).Op(',').PushInt(4).Op(',').Op('-'); }, -1, -1.0},
      {"empty", [](W&) {}, 0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    W w;
    c.build(w);
    Reset();
    EXPECT_EQ(Int(w), c.intResult);
    double d = Dbl(w);
    // NaN is unequal to itself, so an equality check would fail even on the right result.
    if (std::isnan(c.floatResult)) {
      EXPECT_TRUE(std::isnan(d));
    } else {
      EXPECT_EQ(d, c.floatResult);
    }
    // Converts after the float run, not before it: 0.5 & 1 is 1.0 on the float stack and gives 1
    // here, while the integer run truncates 0.5 first and gives 0.
    EXPECT_EQ(Expr_EvalFloatToInt(w.Data(), w.Size()), Var_TruncToInt(c.floatResult));
    // The reverse path: the program runs on integers and the result is widened, so 7 / 2 gives 3.0
    // and not 3.5.
    EXPECT_EQ(Expr_EvalIntAsDouble(w.Data(), w.Size()), (double)c.intResult);
    // Covers all four runs of the case: division by zero, overflow and NaN produce values, not
    // errors.
    EXPECT_EQ(Var_ReportCountForTest(), 0u);
  }
}

// Z holds for 3, 3 and fails for 2, 3, like >=; S holds for 3, 3 and fails for 4, 3, like <=. The
// INT64_MIN > INT64_MAX case guards against comparing by subtraction: the difference wraps to 1,
// which would look positive.
TEST_F(Eval, Comparisons) {
  struct Case {
    uint8_t op;
    int64_t a, b;
    int expect;
  } cases[] = {
      {'=', 3, 3, 1}, {'=', 3, 4, 0}, {'!', 3, 4, 1}, {'!', 3, 3, 0}, {'>', 4, 3, 1},
      {'>', 3, 3, 0}, {'<', -5, 3, 1}, {'<', 3, -5, 0}, {'Z', 3, 3, 1}, {'Z', 2, 3, 0},
      {'S', 3, 3, 1}, {'S', 4, 3, 0}, {'>', INT64_MIN, INT64_MAX, 0},
  };
  for (const auto& c : cases) {
    W w;
    w.PushInt(c.a).PushInt(c.b).Op(c.op);
    EXPECT_EQ(Int(w), c.expect) << c.a << " " << c.op << " " << c.b;
    EXPECT_EQ(Dbl(w), (double)c.expect) << c.a << " " << c.op << " " << c.b;
  }
  // Doubles are compared as doubles on the float stack.
  W w;
  w.Double(0.25).Double(0.5).Op('<');
  EXPECT_EQ(Dbl(w), 1.0);
  EXPECT_EQ(Int(w), 0);   // both truncate to 0 on the integer stack
}

// --- Strings ---------------------------------------------------------------

TEST_F(Eval, StringLiteralsAndConcatenation) {
  // A backslash escape is resolved while the literal is copied, and a backslash before an unknown
  // character or at the end is dropped. The closing quote is found without regard to backslashes,
  // so the raw M record holding a, backslash, quote, b yields just "a". Double-byte characters are
  // copied as a pair, because their second byte may equal a backslash (0x5c) or a quote (0x22).
  struct Case {
    const char* what;
    std::function<void(W&)> build;
    std::string expect;
  } cases[] = {
      {"plain", [](W& w) { w.Str("abc"); }, "abc"},
      {"other quote", [](W& w) { w.Str("a\"b", '\''); }, "a\"b"},
      {"escapes", [](W& w) { w.Str("a\\\\b\\nc\\td"); }, "a\\b\nc\td"},
      {"dropped backslash", [](W& w) { w.Str("\\q\\"); }, "q"},
      {"backslash cannot hide the quote", [](W& w) { w.Record('M', "\"a\\\"b\"", 6); }, "a"},
      {"double-byte character with a backslash trail byte", [](W& w) { w.Str("\x95\x5c" "x"); },
       "\x95\x5c" "x"},
      {"double-byte character with a quote trail byte", [](W& w) { w.Str("\x81\x22" "y"); },
       "\x81\x22" "y"},
      {"concatenation", [](W& w) { w.Str("ab").Str("cd").Op('+').Str("e").Op('+'); }, "abcde"},
      {"empty", [](W& w) { w.Str(""); }, ""},
      {"s of an integer", [](W& w) { w.PushInt(-42).Op('s'); }, "-42"},
      {"s of a double in integer arithmetic", [](W& w) { w.Double(1.5).Op('s'); }, "1"},
      {"number then string then string", [](W& w) { w.PushInt(1).Op('s').Str("x").Op('+'); }, "1x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    W w;
    c.build(w);
    Reset();
    EXPECT_EQ(Str(w), c.expect);
    EXPECT_EQ(Var_ReportCountForTest(), 0u);
  }
}

TEST_F(Eval, FloatModeFormatsWithSixDecimals) {
  W w;
  w.Double(1.5).Op('s');
  EXPECT_EQ(Str(w, EXPR_MODE_STRING_FLOAT), "1.500000");
  // The mode comes from the entry point, not from the literal, so an integer literal gets decimals
  // as well.
  W i;
  i.PushInt(2).Op('s');
  EXPECT_EQ(Str(i, EXPR_MODE_STRING_FLOAT), "2.000000");
}

TEST_F(Eval, ConcatenationThatWouldOverflowLeavesTheLeftString) {
  // 2048 + 2047 = 4095 characters still fit beside the terminator, while 2048 + 2048 = 4096 do
  // not. In the second case the whole right string is dropped instead of being cut to fit.
  std::string a(2048, 'a'), b(2047, 'b'), c(2048, 'c');
  W ok;
  ok.Str(a).Str(b).Op('+');
  EXPECT_EQ(Str(ok), a + b);
  W full;
  full.Str(a).Str(c).Op('+');
  EXPECT_EQ(Str(full), a);
}

TEST_F(Eval, LongValuesAreCutAtACharacterBoundary) {
  // 4094 single bytes then a double-byte character: the character does not fit.
  std::string text(4094, 'a');
  // The total is 4096 bytes, one more than fits. Cutting at byte 4095 would keep the lead byte
  // 0x82 without its partner, so the expected text ends at 4094.
  text += "\x82\xa0";
  W lit;
  lit.Str(text);
  EXPECT_EQ(Str(lit), std::string(4094, 'a'));
  // The same through a string variable longer than a slot.
  Var_SetString(V_STR, 1, (text + "tail").c_str());
  W var;
  var.PushVar(V_STR, {1});
  EXPECT_EQ(Str(var), std::string(4094, 'a'));
  // A system string getter that wrote past the bound.
  W sys;
  sys.PushVar(S_STR, {3});
  // The getter filled its buffer without a terminator, so this length shows that the evaluator
  // sets the bound itself and keeps one byte for the terminator.
  EXPECT_EQ(Str(sys).size(), (size_t)EXPR_STRING_SIZE - 1);
}

TEST_F(Eval, StringEquality) {
  struct Case {
    const char* a;
    const char* b;
    int equal;
  } cases[] = {{"ab", "ab", 1}, {"ab", "abc", 0}, {"", "", 1}, {"ab", "aB", 0}};
  for (const auto& c : cases) {
    W eq, ne;
    eq.Str(c.a).Str(c.b).Op('=');
    ne.Str(c.a).Str(c.b).Op('!');
    EXPECT_EQ(Int(eq), c.equal) << c.a << " = " << c.b;
    EXPECT_EQ(Int(ne), !c.equal) << c.a << " ! " << c.b;
    // The result is a number, also in the string modes and on the float stack.
    EXPECT_EQ(Str(eq, EXPR_MODE_STRING_FLOAT), "untouched");
    // Reads what the Str call just above left on the float stack, so no other evaluation may come
    // between the two.
    EXPECT_EQ(g_exprFloats[0], (double)c.equal);
  }
}

TEST_F(Eval, NumericResultInAStringModeLeavesTheBuffer) {
  W w;
  w.PushInt(5);
  EXPECT_EQ(Str(w), "untouched");
  // Str skips its length check when the count is 0, so the returned count is checked directly
  // here.
  EXPECT_EQ(Expr_EvalString(out, w.Data(), w.Size()), 0u);
}

TEST_F(Eval, StringsToNumbers) {
  struct Case {
    const char* text;
    int64_t intResult;
    double floatResult;
    uint32_t report;
    // Kept apart from the report code because a malformed hex number, such as a bare 0x, stops the
    // run without reporting anything.
    bool aborted;
  } cases[] = {
      {"-12", -12, -12.0, 0, false},
      {"1.25", 1, 1.25, 0, false},
      {"0x10", 16, 16.0, 0, false},
      {"0xfF", 255, 255.0, 0, false},
      {"0xffffffffffffffff", -1, -1.0, 0, false},
      {"0x10zz", 16, 16.0, 0, false},
      {"0x", 0, 0, 0, true},
      {"0x10000000000000000", 0, 0, 0, true},
      {"12a", 0, 0, EXPR_ERR_NOT_NUMBER, true},
      {"\x82\xa0", 0, 0, EXPR_ERR_NOT_NUMBER, true},
      {"1-2", 1, 1.0, 0, false},
      {"", 0, 0.0, 0, false},
      {"99999999999999999999", INT64_MAX, 9223372036854775807.0, 0, false},
      {"-99999999999999999999", INT64_MIN, -9223372036854775808.0, 0, false},
      {"-9223372036854775808", INT64_MIN, -9223372036854775808.0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    W w;
    // The trailing 0 + makes an abort visible. In a normal run the addition replaces the string
    // with a number; in an aborted one the addition is never reached. Decimal text stops at a
    // later minus sign, so 1-2 reads as 1, but a letter as in 12a is an error. Hex stops at a
    // foreign character, so 0x10zz is 16, and 0xffffffffffffffff fills 64 bits and reads as -1.
    w.Str(c.text).Op('i').PushInt(0).Op('+');
    Reset();
    int64_t i = Int(w);
    // Checked before the float run, which would raise its own report for the same text.
    EXPECT_EQ(Var_LastReportForTest(), c.report);
    double f = Dbl(w);
    if (!c.aborted) {
      EXPECT_EQ(i, c.intResult);
      EXPECT_EQ(f, c.floatResult);
    }
    // An aborted run stops before the addition: entry 0 stays the string.
    EXPECT_EQ(g_exprSp, 1);
    EXPECT_EQ(g_exprStrSlot[0] != 0, c.aborted);
  }
  // i on a number leaves it.
  W n;
  n.PushInt(7).Op('i');
  EXPECT_EQ(Int(n), 7);
}

TEST_F(Eval, StringsMixedWithNumbers) {
  // Plus, = and ! need two strings or two numbers, whichever side the string is on, and a string
  // is refused as an index too.
  std::function<void(W&)> cases[] = {
      [](W& w) { w.Str("a").PushInt(1).Op('+'); },
      [](W& w) { w.PushInt(1).Str("a").Op('+'); },
      [](W& w) { w.Str("a").PushInt(1).Op('='); },
      [](W& w) { w.PushInt(1).Str("a").Op('!'); },
      [](W& w) { w.IndexBegin(V_INT).Str("1").IndexEnd(); },
  };
  for (auto& build : cases) {
    W w;
    build(w);
    Reset();
    Int(w);
    EXPECT_EQ(Var_LastReportForTest(), EXPR_ERR_MIXED);
    EXPECT_EQ(g_quitRequested, 1);
  }
  // Other operators use the string's numeric part (0) and keep its slot.
  W sub;
  sub.Str("ab").PushInt(3).Op('-');
  Reset();
  EXPECT_EQ(Str(sub), "ab");
  // The string counts as 0, so the entry holds 0 - 3 = -3 next to its text.
  EXPECT_EQ(g_exprInts[0], -3);
  EXPECT_EQ(Var_ReportCountForTest(), 0u);
}

// --- Variables -------------------------------------------------------------

TEST_F(Eval, VariableReads) {
  // Elements are numbered row by row: {2, 3} in the 3 x 4 variable is 2 * 4 + 3 = 11, which holds
  // 111. The nested case computes 42 - 41 = 1 and 10 - 7 = 3, hence element 7. A reference packs
  // the id above bit 32 and the element number below it. S_REF_INT folds further indices into that
  // packed value: V_INT with 2 and 1 gives element 2 * 4 + 1 = 9.
  struct Case {
    const char* what;
    std::function<void(W&)> build;
    int64_t intResult;
    double floatResult;
    uint32_t lastId;
    int64_t lastIndex;
  } cases[] = {
      {"plain integer element 0", [](W& w) { w.Var(V_INT); }, 100, 100.0, V_INT, 0},
      {"2-D element", [](W& w) { w.PushVar(V_INT, {2, 3}); }, 111, 111.0, V_INT, 11},
      {"index expressions in integers", [](W& w) { w.IndexBegin(V_INT).Double(1.9).PushInt(1).Op('+').PushInt(1).IndexEnd(); },
       109, 109.0, V_INT, 9},
      {"missing trailing index counts as 0", [](W& w) { w.PushVar(V_INT, {1}); }, 104, 104.0, V_INT, 4},
      {"nested index", [](W& w) { w.IndexBegin(V_INT).PushVar(V_SCALAR, {}).PushInt(41).Op('-').PushVar(V_REF1, {1}).PushInt(7).Op('-').IndexEnd(); },
       107, 107.0, V_INT, 7},
      {"float variable", [](W& w) { w.Var(V_FLOAT); }, 2, 2.5, V_FLOAT, 0},
      {"undefined variable", [](W& w) { w.Var(V_UNDEF); }, 0, 0.0, V_UNDEF, 0},
      {"scalar plus one", [](W& w) { w.Var(V_SCALAR).PushInt(1).Op('+'); }, 43, 43.0, V_SCALAR, 0},
      {"reference", [](W& w) { w.Ref(V_INT); }, (int64_t)V_INT << 32, (double)((int64_t)V_INT << 32), V_INT, 0},
      {"reference to an element", [](W& w) { w.PushVar(V_INT, {1, 1}, '#'); },
       ((int64_t)V_INT << 32) + 5, (double)(((int64_t)V_INT << 32) + 5), V_INT, 5},
      {"system integer", [](W& w) { w.PushVar(S_INT, {9}); }, 5009, 5009.0, S_INT, 9},
      {"system float", [](W& w) { w.Var(S_FLOAT); }, 0, 0.5, S_FLOAT, 0},
      {"system reference gives 0", [](W& w) { w.Ref(S_INT); }, 0, 0.0, S_INT, 0},
      {"reference system variable, one index", [](W& w) { w.IndexBegin(S_REF_INT).PushVar(V_REF1, {3}, '`').IndexEnd(); },
       ((int64_t)V_REF1 << 32) + 3, (double)(((int64_t)V_REF1 << 32) + 3), S_REF_INT, ((int64_t)V_REF1 << 32) + 3},
      {"reference system variable, two indices", [](W& w) { w.IndexBegin(S_REF_INT).Ref(V_REF1).PushInt(4).IndexEnd(); },
       ((int64_t)V_REF1 << 32) + 4, (double)(((int64_t)V_REF1 << 32) + 4), S_REF_INT, ((int64_t)V_REF1 << 32) + 4},
      {"reference system variable, three indices", [](W& w) { w.IndexBegin(S_REF_INT).Ref(V_INT).PushInt(2).PushInt(1).IndexEnd(); },
       ((int64_t)V_INT << 32) + 9, (double)(((int64_t)V_INT << 32) + 9), S_REF_INT, ((int64_t)V_INT << 32) + 9},
      {"target", [](W& w) { w.Target(V_SCALAR); }, 0, 0.0, V_SCALAR, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    W w;
    c.build(w);
    Reset();
    EXPECT_EQ(Int(w), c.intResult);
    // For nested reads this is the outer variable, since it is read after the variables inside its
    // index list.
    EXPECT_EQ(g_lastVarId, c.lastId);
    EXPECT_EQ(g_lastVarIndex, c.lastIndex);
    // Packed references compare exactly as doubles: ids near 1000 shifted by 32 need about 42
    // bits, and a double holds 53.
    EXPECT_EQ(Dbl(w), c.floatResult);
    EXPECT_EQ(Var_ReportCountForTest(), 0u);
  }
}

TEST_F(Eval, LastVariableKindAndTarget) {
  W t;
  t.Target(V_SCALAR, '#');
  // Only the globals left by the run matter, so the result is dropped; the checks must come before
  // the next run overwrites them.
  Int(t);
  EXPECT_EQ(g_lastVarIsTarget, 1);
  EXPECT_EQ(g_lastVarKind, 2);
  W r;
  r.Ref(V_SCALAR);
  Int(r);
  EXPECT_EQ(g_lastVarIsTarget, 0);
  EXPECT_EQ(g_lastVarKind, 1);
}

TEST_F(Eval, StringVariables) {
  W a;
  // Without an index list the second read takes element 0, so the result is "cd" followed by "ab".
  a.PushVar(V_STR, {1}).Var(V_STR).Op('+');
  EXPECT_EQ(Str(a), "cdab");
  EXPECT_EQ(g_lastVarId, V_STR);
  W s;
  s.PushVar(S_STR, {2});
  EXPECT_EQ(Str(s), "sys2");
}

TEST_F(Eval, DeclarationModeLeavesTheDimensions) {
  g_exprDeclMode = 1;
  W w;
  w.IndexBegin(1009).PushInt(10).PushInt(20).IndexEnd();   // 1009 has no definition yet
  Expr_EvalInt(w.Data(), w.Size());
  // Cleared before the assertion below, which leaves the test at once when it fails and would skip
  // a later reset.
  g_exprDeclMode = 0;
  // In this mode closing the list does not fold it into one element: the placeholder stays at the
  // bottom with value 0 and the two sizes lie above it. The entries are read only if all three are
  // there.
  ASSERT_EQ(g_exprSp, 3);
  EXPECT_EQ(g_exprInts[0], 0);
  EXPECT_EQ(g_exprInts[1], 10);
  EXPECT_EQ(g_exprInts[2], 20);
  EXPECT_EQ(g_lastVarId, 1009u);
  EXPECT_EQ(Var_ReportCountForTest(), 0u);
}

TEST_F(Eval, LoadTimeTableRefusesVariables) {
  Expr_InstallOpcodes(0);
  // The unary plus turns each captureless lambda into a plain function pointer; the braced list
  // needs one common type, and every lambda has its own.
  for (auto build : {+[](W& w) { w.Str("x").Var(V_INT).Op('+'); }, +[](W& w) { w.PushVar(V_INT, {0}); },
                     +[](W& w) { w.Target(V_INT); }}) {
    W w;
    build(w);
    g_exprNotConst = 0;
    EXPECT_EQ(Expr_Run(w.Data(), w.Size()), -1);
    // Refusal is signalled by this flag and the -1 return, without a report, so a caller can tell
    // a non-constant expression from a broken one.
    EXPECT_EQ(g_exprNotConst, 1);
  }
  W c;
  c.Str("label").Str("1").Op('+');
  g_exprNotConst = 0;
  EXPECT_EQ(Str(c), "label1");
  EXPECT_EQ(g_exprNotConst, 0);
  EXPECT_EQ(Var_ReportCountForTest(), 0u);
  // The installed opcode table is shared by all evaluations, so the one that can read variables
  // goes back in before the test ends.
  Expr_InstallOpcodes(1);
}

// --- Errors ----------------------------------------------------------------

TEST_F(Eval, ErrorsAbortWithTheirCode) {
  // Indices are checked per dimension and at full width. {0, 4} would land on element 4, which
  // exists, but 4 exceeds the second size; (1 << 32) + 1 would look like 1 if cut to 32 bits. The
  // string slot case joins after each push, so the stack never holds more than two entries and the
  // slots run out first.
  struct Case {
    const char* what;
    std::function<void(W&)> build;
    uint32_t code;
  } cases[] = {
      {"index -1", [](W& w) { w.PushVar(V_INT, {-1, 0}); }, EXPR_ERR_INDEX},
      {"index at the size", [](W& w) { w.PushVar(V_INT, {0, 4}); }, EXPR_ERR_INDEX},
      {"index above 32 bits", [](W& w) { w.PushVar(V_INT, {(1LL << 32) + 1}); }, EXPR_ERR_INDEX},
      {"more indices than dims", [](W& w) { w.PushVar(V_INT, {0, 0, 0}); }, EXPR_ERR_DIMS},
      {"index on a scalar", [](W& w) { w.PushVar(V_SCALAR, {0}); }, EXPR_ERR_DIMS},
      {"nine indices", [](W& w) { w.PushVar(S_REF_INT, {0, 0, 0, 0, 0, 0, 0, 0, 0}); }, EXPR_ERR_DIMS},
      {"reference with wrong dims", [](W& w) { w.IndexBegin(S_REF_INT).Ref(V_REF1).PushInt(1).PushInt(1).IndexEnd(); }, EXPR_ERR_DIMS},
      {"reference to a missing variable", [](W& w) { w.IndexBegin(S_REF_INT).Int64(5000LL << 32).PushInt(1).PushInt(1).IndexEnd(); }, EXPR_ERR_DIMS},
      {"reference index checked", [](W& w) { w.IndexBegin(S_REF_INT).Ref(V_REF1).PushInt(5).IndexEnd(); }, EXPR_ERR_INDEX},
      {"reference inner index checked", [](W& w) { w.IndexBegin(S_REF_INT).Ref(V_INT).PushInt(0).PushInt(4).IndexEnd(); }, EXPR_ERR_INDEX},
      {"H on an id beyond the table", [](W& w) { w.Var(5000); }, EXPR_ERR_NO_VAR},
      {"V on an id beyond the table", [](W& w) { w.PushVar(TABLE, {0}); }, EXPR_ERR_NO_VAR},
      {"v on an id beyond the table", [](W& w) { w.Target(0xffff); }, EXPR_ERR_NO_VAR},
      {"unknown opcode", [](W& w) { w.PushInt(1).Op('?'); }, EXPR_ERR_OPCODE},
      {"record cut short", [](W& w) { w.PushInt(1); w.bytes.pop_back(); }, EXPR_ERR_OPCODE},
      {"header cut short", [](W& w) { w.PushInt(1).Op('+'); w.bytes.pop_back(); }, EXPR_ERR_OPCODE},
      {"operand too short for B", [](W& w) { w.Record('B', "", 0); }, EXPR_ERR_OPCODE},
      {"operand too short for W", [](W& w) { w.Record('W', "1", 1); }, EXPR_ERR_OPCODE},
      {"operand too short for I", [](W& w) { w.Record('I', "123", 3); }, EXPR_ERR_OPCODE},
      {"operand too short for L", [](W& w) { w.Record('L', "1234567", 7); }, EXPR_ERR_OPCODE},
      {"operand too short for F", [](W& w) { w.Record('F', "1234", 4); }, EXPR_ERR_OPCODE},
      {"operand too short for H", [](W& w) { w.Record('H', "\0\xe8", 2); }, EXPR_ERR_OPCODE},
      {"empty literal operand", [](W& w) { w.Record('M', "", 0); }, EXPR_ERR_OPCODE},
      {"literal without closing quote", [](W& w) { w.Record('M', "\"abc", 4); }, EXPR_ERR_OPCODE},
      {"literal ending in a lead byte", [](W& w) { w.Record('M', "\"a\x82", 3); }, EXPR_ERR_OPCODE},
      {"operator on one entry", [](W& w) { w.PushInt(1).Op('*'); }, EXPR_ERR_OPCODE},
      {"operator on an empty stack", [](W& w) { w.Op('R'); }, EXPR_ERR_OPCODE},
      {"s on an empty stack", [](W& w) { w.Op('s'); }, EXPR_ERR_OPCODE},
      {"close without open", [](W& w) { w.PushInt(1).IndexEnd(); }, EXPR_ERR_OPCODE},
      {"placeholder consumed", [](W& w) { w.PushInt(1).PushInt(2).IndexBegin(V_INT).Op('+').Op('+').IndexEnd(); }, EXPR_ERR_OPCODE},
      {"stack overflow", [](W& w) { for (int k = 0; k <= EXPR_STACK_SIZE; k++) w.PushInt(k); }, EXPR_ERR_OPCODE},
      {"stack overflow on a variable read", [](W& w) { for (int k = 0; k < EXPR_STACK_SIZE; k++) w.PushInt(k); w.Var(V_SCALAR); }, EXPR_ERR_OPCODE},
      {"string slots exhausted", [](W& w) { w.Str("a"); for (int k = 0; k < EXPR_STRING_SLOTS; k++) w.Str("b").Op('+'); }, EXPR_ERR_OPCODE},
      {"128 nested lists", [](W& w) { for (int k = 0; k <= EXPR_MAX_DEPTH; k++) w.IndexBegin(V_INT); }, EXPR_ERR_OPCODE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    W w;
    c.build(w);
    Reset();
    // Expr_Run is called without an entry function that would choose the mode, so it is set by
    // hand.
    g_exprMode = EXPR_MODE_INT;
    EXPECT_EQ(Expr_Run(w.Data(), w.Size()), -1);
    EXPECT_EQ(Var_LastReportForTest(), c.code);
    // Exactly one: leaving a nested evaluation must not report the same error again.
    EXPECT_EQ(Var_ReportCountForTest(), 1u);
    EXPECT_EQ(g_quitRequested, 1);
  }
}

TEST_F(Eval, ARecordWithTooManyDimensionsIsNotWalked) {
  g_vars[V_SCALAR]->dims = 9;   // as a damaged record would say
  W w;
  w.PushVar(V_SCALAR, {0});
  Int(w);
  EXPECT_EQ(Var_LastReportForTest(), EXPR_ERR_DIMS);
  // Restored so that TearDown destroys the table with the record as it was allocated.
  g_vars[V_SCALAR]->dims = 0;
}

// A record whose element count falls short of its dimensions (as a damaged
// record would say) reads 0 beyond the count, indexed or not, without a report.
TEST_F(Eval, ElementsBeyondTheCountReadZero) {
  W indexed, inside, scalar;
  indexed.PushVar(V_INT, {2, 3});
  inside.PushVar(V_INT, {1, 0});
  scalar.Var(V_SCALAR);
  // With 5 elements counted, element 11 lies outside and reads 0, while {1, 0} is element 4 and
  // still reads 104. The position is computed from the sizes, so g_lastVarIndex stays 11.
  g_vars[V_INT]->count = 5;
  g_vars[V_SCALAR]->count = 0;
  EXPECT_EQ(Int(indexed), 0);
  EXPECT_EQ(g_lastVarIndex, 11);
  EXPECT_EQ(Int(inside), 104);
  EXPECT_EQ(Int(scalar), 0);
  EXPECT_EQ(Var_ReportCountForTest(), 0u);
  // The true counts go back before TearDown releases the elements.
  g_vars[V_INT]->count = 12;
  g_vars[V_SCALAR]->count = 1;
}

TEST_F(Eval, AbortStopsTheRemainingRecords) {
  W w;
  w.PushInt(5).Op('?').PushInt(6).Op('+');
  // The 5 is the entry left when the unknown opcode stopped the run; 11 would mean that the later
  // push and addition had still been executed.
  EXPECT_EQ(Int(w), 5);
  EXPECT_EQ(g_exprSp, 1);
}

TEST_F(Eval, EntryTablesByExpressionType) {
  W w;
  // Two versions of 7 / 2 are needed: the string entries want a string on top, since a number
  // would leave the buffer alone, and the numeric entries want the bare number.
  w.PushInt(7).PushInt(2).Op('/').Op('s');
  W n;
  n.PushInt(7).PushInt(2).Op('/');
  // The has flags tell which of the three entry families accept the type; a family that does not
  // must report EXPR_ERR_OPCODE. Types 6 and 8 divide as integers and widen 3 to 3.0, while 7, 9,
  // 11 and 14 give 3.5. Type 4 formats its string from the float stack yet still yields 3 as a
  // number.
  struct Case {
    uint32_t type;
    bool hasNumeric, hasDouble, hasString;
    int64_t numeric;
    double dbl;
    const char* str;
  } cases[] = {
      {1, true, false, true, 3, 0, "3"},        {2, true, false, true, 3, 0, "3"},
      {3, true, false, true, 3, 0, "3"},        {4, true, false, true, 3, 0, "3.500000"},
      {5, false, false, false, 0, 0, ""},       {6, false, true, false, 0, 3.0, ""},
      {7, false, true, false, 0, 3.5, ""},      {8, false, true, false, 0, 3.0, ""},
      {9, false, true, false, 0, 3.5, ""},      {10, false, false, false, 0, 0, ""},
      {11, false, true, false, 0, 3.5, ""},     {14, false, true, false, 0, 3.5, ""},
      {15, false, false, false, 0, 0, ""},      {0xffffffff, false, false, false, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Reset();
    int64_t i = Expr_EvalNumericOfType(c.type, n.Data(), n.Size());
    EXPECT_EQ(Var_LastReportForTest(), c.hasNumeric ? 0u : EXPR_ERR_OPCODE);
    // The value returned for a refused type is left open, so it is compared only when the type is
    // accepted.
    if (c.hasNumeric) {
      EXPECT_EQ(i, c.numeric);
    }
    Reset();
    double d = Expr_EvalDoubleOfType(c.type, n.Data(), n.Size());
    EXPECT_EQ(Var_LastReportForTest(), c.hasDouble ? 0u : EXPR_ERR_OPCODE);
    if (c.hasDouble) {
      EXPECT_EQ(d, c.dbl);
    }
    Reset();
    uint32_t len = Expr_EvalStringOfType(c.type, out, w.Data(), w.Size());
    EXPECT_EQ(Var_LastReportForTest(), c.hasString ? 0u : EXPR_ERR_OPCODE);
    // Built from the returned length, so a refused type must return 0 and old text in the shared
    // buffer cannot affect the comparison.
    EXPECT_EQ(std::string(out, len), c.str);
  }
}

}  // namespace
