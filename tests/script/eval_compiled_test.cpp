// Decoded programs against the record-by-record evaluator: the same
// expressions in every mode must leave the same results, stack, last
// variable and reports; scripts must run and report alike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/err.h"
#include "script/cmd_var.h"
#include "script/eval.h"
#include "script/eval_compiled.h"
#include "script/eval_compiled_internal.h"
#include "script/eval_internal.h"
#include "script/sysvar.h"
#include "script/var.h"
#include "tests/script/task_test_util.h"
#include "tests/support/bytecode_writer.h"

namespace {

using W = BytecodeWriter;

// The test data is chosen so that a wrong id or element shows in the value: V_INT holds 100 to
// 111, V_LIST holds 0, 10, 20, 30 and 40, and V_SCALAR holds 42. Worked results in the tests
// depend on these numbers, so changing one means checking the expectations again.
constexpr uint16_t V_INT = 1000;      // integer 3 x 4, element k holds 100 + k
constexpr uint16_t V_FLOAT = 1001;    // float scalar 2.5
constexpr uint16_t V_STR = 1002;      // string [2]: "ab", "cd"
// This id lies inside the table, but SetUp leaves it without a definition, so it exercises a
// different case from an id that is too large.
constexpr uint16_t V_UNDEF = 1003;    // no definition
constexpr uint16_t V_SCALAR = 1004;   // integer scalar 42
constexpr uint16_t V_LIST = 1005;     // integer [5], element k holds k * 10
constexpr uint16_t S_INT = 5;         // system integer [10]
constexpr uint16_t S_STR = 7;         // system string [4]
constexpr uint16_t S_REF_INT = 50;    // reference-taking system integer [1]
// The number of ids the table is created with. Valid ids end at 1009, so TABLE itself serves as
// the first id beyond the table in the failure cases.
constexpr uint32_t TABLE = 1010;

// Encodes both arguments in the result, so a hook called with the wrong id or index gives a
// different number: id 5 at index 3 reads 5003. The reference-taking id returns its index
// unchanged, which exposes exactly what the evaluator passed for the reference.
int64_t SysInt(uint32_t id, int64_t index) { return id == S_REF_INT ? index : id * 1000 + index; }
double SysFloat(uint32_t, int64_t index) { return 0.5 + double(index); }
// The text carries the index, so element 2 reads "sys2". The write is bounded by the buffer size
// of the hook's contract, and the cast makes the argument match %lld where int64_t is another
// type.
void SysString(uint32_t, char* buffer, int64_t index) {
  snprintf(buffer, VAR_SYSTEM_STRING_SIZE, "sys%lld", (long long)index);
}

// Everything an evaluation leaves that a caller may read.
struct Outcome {
  // Stays 0 except for assignment targets, the one family whose call returns a status that is kept
  // here.
  int result = 0;
  std::vector<int64_t> ints;
  // Doubles are kept as raw bits because comparing them as doubles would call a not-a-number
  // different from itself and -0.0 equal to 0.0. Compared as integers, two outcomes match only
  // when the results are identical to the bit.
  std::vector<uint64_t> floats;
  std::vector<std::string> strings;   // "" for a number
  uint32_t lastId = 0;
  int64_t lastIndex = 0;
  int lastKind = 0, lastTarget = 0;
  std::string out;
  uint32_t reports = 0, lastReport = 0;

  // Compares every field, and EXPECT_EQ relies on it. A field added to Outcome must be added here
  // too, or a difference in it passes unnoticed.
  bool operator==(const Outcome& o) const {
    return result == o.result && ints == o.ints && floats == o.floats && strings == o.strings &&
           lastId == o.lastId && lastIndex == o.lastIndex && lastKind == o.lastKind && lastTarget == o.lastTarget &&
           out == o.out && reports == o.reports && lastReport == o.lastReport;
  }
};

// Lets the test library print both outcomes when they differ. The loop indexes floats and strings
// by the size of ints, which holds because Capture appends one element to all three for each stack
// entry.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  os << "result " << o.result << ", stack";
  for (size_t k = 0; k < o.ints.size(); k++) {
    double f;
    // Copies the stored bits back into a double so that the message shows a readable number.
    memcpy(&f, &o.floats[k], 8);
    os << " [" << o.ints[k] << " " << f << " '" << o.strings[k] << "']";
  }
  return os << ", last " << o.lastId << "/" << o.lastIndex << "/" << o.lastKind << "/" << o.lastTarget << ", out '"
            << o.out << "', reports " << o.reports << " last " << o.lastReport;
}

struct EvalCompiled : ::testing::Test {
  // Builds the same variables for each test. The table must exist before Define, which writes into
  // the records in g_vars, and each variable must be defined before its elements are set.
  void SetUp() override {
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
    Define(V_LIST, VAR_TYPE_INT, {5});
    for (int k = 0; k < 5; k++) Var_SetNumber(V_LIST, k, k * 10);
    Define(S_INT, VAR_TYPE_INT, {10});
    Define(S_STR, VAR_TYPE_STRING, {4});
    Define(S_REF_INT, VAR_TYPE_INT, {1});
    // Static, so that the pointer handed over here still points at a live object after SetUp has
    // returned.
    static const VarSystemHooks hooks = {SysInt, SysFloat, SysString};
    Var_SetSystemHooks(&hooks);
    g_exprDeclMode = 0;
  }
  // Undoes the global state a test leaves behind. Many tests end in reports on purpose, so the
  // error state and the quit request are cleared here to keep them from reaching the next test.
  void TearDown() override {
    Var_SetSystemHooks(nullptr);
    Var_DestroyTable();
    Err_ResetForTest();
    g_quitRequested = 0;
  }
  // Gives a variable its shape and storage. The allocators receive just the id and an initial
  // value, so dims and sizes have to be in the record before they are called. An empty size list
  // gives dims 0, a scalar, and a type other than integer or float is allocated as a string.
  static void Define(uint32_t id, uint8_t type, std::vector<uint32_t> sizes) {
    VarRecord* r = g_vars[id];
    r->dims = int8_t(sizes.size());
    for (size_t k = 0; k < sizes.size(); k++) r->sizes[k] = sizes[k];
    VarValue zero;
    zero.i = 0;
    if (type == VAR_TYPE_INT) Var_AllocIntArray(id, 0);
    else if (type == VAR_TYPE_FLOAT) Var_AllocFloatArray(id, zero);
    else Var_AllocStringArray(id, "", 1);
  }

  // Copies what an evaluation left in the globals into an Outcome of its own. It has to run before
  // the next Clear or evaluation, since those overwrite the same globals. The copy owns its
  // strings, so it stays valid when the string slots are used again.
  static Outcome Capture(int result, const char* out) {
    Outcome o;
    o.result = result;
    for (int k = 0; k < g_exprSp; k++) {
      o.ints.push_back(g_exprInts[k]);
      uint64_t bits;
      memcpy(&bits, &g_exprFloats[k], 8);
      o.floats.push_back(bits);
      // Slot 0 marks an entry without a string. For other slots the text is taken by its recorded
      // length and not up to a terminator, so bytes after an early zero are compared as well.
      uint16_t slot = g_exprStrSlot[k];
      o.strings.emplace_back(slot ? std::string(g_exprStrings[slot], g_expr.slotLength[slot]) : std::string());
    }
    o.lastId = g_lastVarId;
    o.lastIndex = g_lastVarIndex;
    o.lastKind = g_lastVarKind;
    o.lastTarget = g_lastVarIsTarget;
    // Families that write no string pass null, which leaves out empty on both sides of the
    // comparison.
    if (out) o.out = out;
    o.reports = Var_ReportCountForTest();
    o.lastReport = Var_LastReportForTest();
    return o;
  }
  // Resets the report counter, the error state and the quit request, so that what Capture reads
  // afterwards comes from one evaluation. It leaves the variables and the expression stack alone.
  static void Clear() {
    Var_ResetReportsForTest();
    Err_ResetForTest();
    g_quitRequested = 0;
  }

  // Evaluates w by expression type through the reference (program null) or
  // the program; family 0 numeric, 1 double, 2 string, 3 assignment target.
  Outcome Run(int family, uint32_t type, const W& w, const ExprProgram* program) {
    // The buffer is filled with a marker before each run. An evaluation that fails without writing
    // leaves "untouched", so writing an empty string and writing nothing give different outcomes.
    static char out[EXPR_STRING_SIZE];
    strcpy(out, "untouched");
    Clear();
    int result = 0;
    switch (family) {
      case 0:
        if (program) Expr_ProgNumericOfType(type, program);
        else Expr_EvalNumericOfType(type, w.Data(), w.Size());
        return Capture(0, nullptr);
      case 1:
        if (program) Expr_ProgDoubleOfType(type, program);
        else Expr_EvalDoubleOfType(type, w.Data(), w.Size());
        return Capture(0, nullptr);
      case 2:
        if (program) Expr_ProgStringOfType(type, out, program);
        else Expr_EvalStringOfType(type, out, w.Data(), w.Size());
        return Capture(0, out);
      default:
        // The target entry points take no type, so the mode they work in is set by hand: type 1
        // selects integers and any other type selects floats. It must be set before the call.
        g_exprMode = type == 1 ? EXPR_MODE_INT : EXPR_MODE_FLOAT;
        // Here the call's own return value goes into the outcome. The other families pass 0 to
        // Capture and are compared by the globals and, for strings, by the buffer.
        result = program ? Expr_RunProgramTarget(program) : Expr_RunTarget(w.Data(), w.Size());
        return Capture(result, nullptr);
    }
  }

  // Every entry point of every family, reference against program.
  void ExpectSameEverywhere(const W& w) {
    // Malformed bytes must yield a program too, because the failure cases also pass through here
    // and expect the error to appear when the program runs. The one program then serves all ten
    // entries in turn, so a run has to leave it usable for the next.
    ExprProgram* program = Expr_Compile(w.Data(), w.Size());
    ASSERT_NE(program, nullptr);
    const struct {
      int family;
      uint32_t type;
    } entries[] = {{0, 1}, {0, 2}, {1, 6}, {1, 7}, {2, 3}, {2, 4}, {3, 1}, {3, 2}, {0, 5}, {2, 0}};
    for (const auto& e : entries) {
      SCOPED_TRACE(testing::Message() << "family " << e.family << " type " << e.type);
      // The reference runs first and its outcome is copied out before the second run overwrites
      // the globals. Both runs get the same bytes and variables and start from a cleared report
      // state, so a difference comes from the way of evaluating.
      Outcome reference = Run(e.family, e.type, w, nullptr);
      // An EXPECT and not an ASSERT, so that the remaining entries are still tried and the program
      // is still freed after a mismatch.
      EXPECT_EQ(Run(e.family, e.type, w, program), reference);
    }
    Expr_FreeProgram(program);
  }
};

// One case: a label for the failure message and a function that appends the expression's records
// to an empty writer.
struct Shape {
  const char* what;
  std::function<void(W&)> build;
};

// Results, stack and last variable of every kind of record, in and out of
// the integer form.
TEST_F(EvalCompiled, ResultsMatchTheEvaluator) {
  // Operands come before their operator. "x + i * 3" pushes 42, 42 and 3, then multiplies to 126
  // and adds to 168. An index list is closed by IndexEnd, and the element takes its place on the
  // stack: in the nested case V_LIST[1] is 10, divided by 10 gives 1, and V_LIST[1] is read again
  // as 10. No expected values are written down, as the reference evaluator supplies them.
  const Shape shapes[] = {
      {"empty", [](W&) {}},
      {"literals of every width", [](W& w) { w.PushInt(-100).Int16(-300).Op('+').Int32(70000).Op('+').Int64(1LL << 40).Op('+'); }},
      {"x + i * 3", [](W& w) { w.Var(V_SCALAR).Var(V_SCALAR).PushInt(3).Op('*').Op('+'); }},
      {"x % 7 == 3", [](W& w) { w.Var(V_SCALAR).PushInt(7).Op('%').PushInt(3).Op('='); }},
      {"every integer operator", [](W& w) {
         // Each result becomes the left operand of the next operator, so one expression covers the
         // whole set. Starting from 42 with 5 on the right, the first steps give 47, 42, 210, 42
         // and 2. The order of the characters matters, since it decides which left operand an
         // operator sees.
         w.Var(V_SCALAR);
         for (char op : std::string("+-*/%=!><ZSAO^&|")) w.PushInt(5).Op(uint8_t(op));
       }},
      {"every operator on variables", [](W& w) {
         // The same chain with V_LIST[2], which is 20, on the right: 62, 42, 840, 42 and 2.
         // Reading the right operand from a variable keeps it unknown at decoding time, so a
         // shortcut for constants cannot be taken.
         w.Var(V_SCALAR);
         for (char op : std::string("+-*/%=!><ZSAO^&|")) w.PushVar(V_LIST, {2}).Op(uint8_t(op));
       }},
      {"division and remainder by 0 and -1", [](W& w) {
         // INT64_MIN divided by -1 does not fit in 64 bits, and C++ leaves both that quotient and
         // its remainder undefined, as it does division by 0. The evaluators have to give these
         // cases a result of their own, and it must be the same one in both.
         w.Int64(INT64_MIN).PushInt(-1).Op('/').Int64(INT64_MIN).PushInt(-1).Op('%').Op('+').PushInt(0).Op('/');
         w.PushInt(7).PushInt(0).Op('%').Op('+');
       }},
      {"wrapping", [](W& w) { w.Int64(INT64_MAX).PushInt(1).Op('+').Int64(INT64_MAX).PushInt(2).Op('*').Op('-').Op('R'); }},
      {"element reads", [](W& w) { w.PushVar(V_INT, {2, 3}).PushVar(V_LIST, {4}).Op('+').PushVar(V_INT, {1}).Op('+'); }},
      {"nested index lists", [](W& w) { w.IndexBegin(V_LIST).IndexBegin(V_LIST).PushInt(1).IndexEnd().PushInt(10).Op('/').IndexEnd(); }},
      {"a read beyond the count", [](W& w) { w.PushVar(V_INT, {2, 3}); }},
      {"several entries left", [](W& w) { w.PushInt(3).Var(V_SCALAR).PushInt(4); }},
      {"nops", [](W& w) { w.PushInt(3).Op(',').PushInt(4).Op(',').Op('-'); }},
      {"a double", [](W& w) { w.Double(2.9).Var(V_SCALAR).Op('+'); }},
      {"a float variable", [](W& w) { w.Var(V_FLOAT).PushInt(2).Op('*'); }},
      {"an empty string", [](W& w) { w.Str("").Str("").Op('+'); }},
      {"strings", [](W& w) { w.Str("x\\ty").PushVar(V_STR, {1}).Op('+').Var(V_SCALAR).Op('s').Op('+'); }},
      {"string to number", [](W& w) { w.Str("-12").Op('i').PushInt(5).Op('+').Str("0x1F").Op('i').Op('+'); }},
      {"system variables", [](W& w) { w.PushVar(S_INT, {3}).PushVar(S_STR, {2}).Op('s'); }},
      {"references", [](W& w) { w.IndexBegin(S_REF_INT).Ref(V_LIST).PushInt(2).IndexEnd().Ref(V_SCALAR); }},
      {"a whole-variable target", [](W& w) { w.Target(V_LIST); }},
      {"a one-variable target", [](W& w) { w.Var(V_SCALAR); }},
      {"an undefined variable", [](W& w) { w.Var(V_UNDEF).PushInt(1).Op('+'); }},
  };
  // Each shape starts with a fresh writer, so its records do not follow those of the shape before.
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.what);
    W w;
    s.build(w);
    ExpectSameEverywhere(w);
  }
}

// Failures stop at the same record with the same report and the same
// stack, whether the decoding or the run finds them.
TEST_F(EvalCompiled, FailuresMatchTheEvaluator) {
  // Several cases put valid records before the bad one, so that the entries left on the stack show
  // where evaluation stopped. The bounds come from the fixture: V_INT is 3 by 4, so {0, 4} has its
  // second index exactly at the size, and V_LIST has five elements, so 7 is outside. The last two
  // loops use <= to go one step past the limit.
  const Shape shapes[] = {
      {"index -1 in the integer form", [](W& w) { w.PushInt(9).PushVar(V_INT, {-1, 0}).Op('+'); }},
      {"index at the size after other reads", [](W& w) { w.Var(V_SCALAR).PushVar(V_LIST, {1}).PushVar(V_INT, {0, 4}); }},
      {"more indices than dims", [](W& w) { w.Var(V_SCALAR).PushVar(V_INT, {0, 0, 0}); }},
      {"index on a scalar", [](W& w) { w.PushVar(V_SCALAR, {0}); }},
      {"inner list fails", [](W& w) { w.IndexBegin(V_LIST).PushVar(V_LIST, {7}).IndexEnd(); }},
      {"nine indices", [](W& w) { w.PushVar(V_INT, {0, 0, 0, 0, 0, 0, 0, 0, 0}); }},
      {"an id beyond the table", [](W& w) { w.PushInt(1).Var(5000); }},
      {"a list on an id beyond the table", [](W& w) { w.PushVar(TABLE, {0}); }},
      {"unknown opcode after a push", [](W& w) { w.PushInt(5).Op('?').PushInt(6).Op('+'); }},
      {"record cut short", [](W& w) { w.PushInt(1).PushInt(2); w.bytes.pop_back(); }},
      {"header cut short", [](W& w) { w.PushInt(1).Op('+'); w.bytes.pop_back(); }},
      {"operand too short for W", [](W& w) { w.PushInt(4).Record('W', "1", 1); }},
      {"operand too short for H", [](W& w) { w.Record('H', "\0\xe8", 2); }},
      {"literal without closing quote", [](W& w) { w.Str("a").Record('M', "\"abc", 4); }},
      {"operator on one entry", [](W& w) { w.PushInt(1).Op('*'); }},
      {"close without open", [](W& w) { w.PushInt(1).IndexEnd(); }},
      {"placeholder consumed", [](W& w) { w.PushInt(1).PushInt(2).IndexBegin(V_LIST).Op('+').Op('+').IndexEnd(); }},
      {"string in an index list", [](W& w) { w.IndexBegin(V_LIST).Str("1").IndexEnd(); }},
      {"string plus number", [](W& w) { w.Str("1").PushInt(1).Op('+'); }},
      {"stack overflow", [](W& w) { for (int k = 0; k <= EXPR_STACK_SIZE; k++) w.PushInt(k); }},
      {"128 nested lists", [](W& w) { for (int k = 0; k <= EXPR_MAX_DEPTH; k++) w.IndexBegin(V_LIST); }},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.what);
    W w;
    s.build(w);
    Clear();
    g_exprMode = EXPR_MODE_INT;
    // Makes sure the reference itself rejects the expression. Without this, a case that had become
    // valid would still match in both evaluators and would no longer test a failure.
    ASSERT_EQ(Expr_Run(w.Data(), w.Size()), -1) << "the case must fail";
    ExpectSameEverywhere(w);
  }
}

// Decoding reports nothing: a malformed expression reports when it runs.
TEST_F(EvalCompiled, DecodingDoesNotReport) {
  W w;
  w.PushInt(1).Op('?');
  // Clears the counters just before decoding, so that a report counted afterwards could only have
  // come from Expr_Compile.
  Clear();
  ExprProgram* program = Expr_Compile(w.Data(), w.Size());
  EXPECT_EQ(Var_ReportCountForTest(), 0u);
  EXPECT_FALSE(g_quitRequested);
  // Running the same program must now report the unknown opcode, which shows that decoding kept
  // the failure and did not drop it.
  Expr_ProgNumericOfType(1, program);
  EXPECT_EQ(Var_LastReportForTest(), EXPR_ERR_OPCODE);
  Expr_FreeProgram(program);
}

// A program outlives changes to the variables it names: a variable that
// changed its type or shape after decoding reads as it is now.
TEST_F(EvalCompiled, ProgramsFollowVariablesThatChanged) {
  W sum, element;
  sum.Var(V_SCALAR).PushInt(1).Op('+');
  element.PushVar(V_LIST, {3});
  ExprProgram* sumProgram = Expr_Compile(sum.Data(), sum.Size());
  ExprProgram* elementProgram = Expr_Compile(element.Data(), element.Size());
  // Both programs must have the integer form, because the point of the test is what such a program
  // does when its variables no longer fit that form. A program without it would pass the rest
  // without testing this.
  ASSERT_TRUE(Expr_ProgramHasIntForm(sumProgram));
  ASSERT_TRUE(Expr_ProgramHasIntForm(elementProgram));
  EXPECT_EQ(Expr_ProgNumericOfType(1, sumProgram), 43);
  EXPECT_EQ(Expr_ProgNumericOfType(1, elementProgram), 30);

  VarValue v;
  // The decoded sum still names V_SCALAR, which now holds 6.75. As a double the result is 7.75,
  // and the integer entry point cuts it to 7. A program that had kept the old type or value could
  // not give both.
  v.f = 6.75;
  Var_AllocFloatArray(V_SCALAR, v);
  EXPECT_EQ(Expr_ProgNumericOfType(1, sumProgram), 7);
  EXPECT_EQ(Expr_ProgDoubleOfType(7, sumProgram), 7.75);
  Var_AllocStringArray(V_SCALAR, "", 1);
  // With a string in the variable, the same program adds a string and a number, which is the
  // mixed-operand error.
  Var_SetString(V_SCALAR, 0, "s");
  Clear();
  Expr_ProgNumericOfType(1, sumProgram);
  EXPECT_EQ(Var_LastReportForTest(), EXPR_ERR_MIXED);

  // Changes the recorded size and leaves the storage as it is. Index 3 was valid for five elements
  // and is the first one outside for three, so the program has to check against the current size
  // and not the one it was decoded with.
  g_vars[V_LIST]->sizes[0] = 3;   // the list shrank
  Clear();
  Expr_ProgNumericOfType(1, elementProgram);
  EXPECT_EQ(Var_LastReportForTest(), EXPR_ERR_INDEX);
  // Puts the size back so that the table is destroyed with the shape the variable was allocated
  // with.
  g_vars[V_LIST]->sizes[0] = 5;
  Expr_FreeProgram(sumProgram);
  Expr_FreeProgram(elementProgram);
}

// The integer form is what makes counted loops fast: the shapes such a loop
// is made of must have it, and what it cannot hold must not.
// Remainders by constants are taken by multiplying: the same as % for every
// dividend, at the edges of both ranges and the divisors' multiples.
TEST(ExprModBy, MatchesTheRemainderOperator) {
  // The divisors range from 2 up to the largest 32-bit value and include powers of two. None is 0,
  // and all are positive once widened to int64_t, so the % used as the reference below is defined
  // for every dividend, INT64_MIN included.
  const uint32_t divisors[] = {2, 3, 7, 10, 1000, 641, 65536, 65537, 0x7fffffff, 0x80000000u, 0xfffffffbu, 0xffffffffu};
  for (uint32_t d : divisors) {
    // The pair depends on the divisor alone, so it is computed once and used for all dividends of
    // that divisor.
    uint64_t low, high;
    Expr_ModMultiplier(d, &low, &high);
    std::vector<int64_t> dividends = {0, 1, -1, INT64_MAX, INT64_MIN, INT64_MAX - 1, INT64_MIN + 1};
    // The last factor gives the largest multiple of d that still fits in an int64_t. With the
    // offsets -1, 0 and 1 the dividends fall just before, on and just after a multiple, where the
    // remainder jumps.
    for (int64_t m : {int64_t(1), int64_t(2), int64_t(12345), INT64_MAX / int64_t(d)})
      for (int64_t delta : {-1, 0, 1}) {
        // Wrapping where a multiple lies at the edge of the range.
        uint64_t multiple = uint64_t(m) * d;
        // For d = 7 and m = 12345 the multiple is 86415. This line adds 86414, 86415 and 86416,
        // with remainders 6, 0 and 1. The next adds -86416, -86415 and -86414, with remainders -1,
        // 0 and -6, since % takes the sign of the dividend.
        dividends.push_back(int64_t(multiple + uint64_t(delta)));
        dividends.push_back(int64_t(uint64_t(delta) - multiple));
      }
    // The seed must not be 0, because the shift-and-xor steps below would then yield 0 forever. An
    // odd constant times a non-zero d cannot wrap to 0. The seed is fixed for each divisor, so a
    // failure can be repeated.
    uint64_t x = 0x9e3779b97f4a7c15ull * d;
    for (int k = 0; k < 2000; k++) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      // The growing shift spreads the dividends over all magnitudes: with k % 64 at 0 the full 64
      // bits remain, and at 63 just 0 or -1 is left.
      dividends.push_back(int64_t(x) >> (k % 64));
    }
    for (int64_t a : dividends) ASSERT_EQ(Expr_ModBy(a, d, low, high), a % int64_t(d)) << a << " % " << d;
  }
}

// Checks what decoding decides, without running any program. That is why "a[i % 1000]" may use
// V_LIST and V_SCALAR, though index 42 would be outside the five elements. The integer form needs
// integer constants and ordinary integer variables, with closed index lists and exactly one entry
// left at the end.
TEST_F(EvalCompiled, IntegerFormCoversLoopShapes) {
  const struct {
    const char* what;
    std::function<void(W&)> build;
    bool intForm;
  } cases[] = {
      {"x + i * 3", [](W& w) { w.Var(V_SCALAR).Var(V_SCALAR).PushInt(3).Op('*').Op('+'); }, true},
      {"x % 7 == 3", [](W& w) { w.Var(V_SCALAR).PushInt(7).Op('%').PushInt(3).Op('='); }, true},
      {"a[i % 1000]", [](W& w) { w.IndexBegin(V_LIST).Var(V_SCALAR).Int16(1000).Op('%').IndexEnd(); }, true},
      {"a constant", [](W& w) { w.PushInt(0); }, true},
      {"a string", [](W& w) { w.Str("a"); }, false},
      {"a double", [](W& w) { w.Double(1.0); }, false},
      {"a system variable", [](W& w) { w.Var(S_INT); }, false},
      {"a reference", [](W& w) { w.Ref(V_SCALAR); }, false},
      {"two entries left", [](W& w) { w.PushInt(1).PushInt(2); }, false},
      {"an unclosed list", [](W& w) { w.IndexBegin(V_LIST); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    W w;
    c.build(w);
    ExprProgram* program = Expr_Compile(w.Data(), w.Size());
    EXPECT_EQ(Expr_ProgramHasIntForm(program), c.intForm);
    Expr_FreeProgram(program);
  }
}

// ---- Scripts ----------------------------------------------------------------------

// Scripts with the real assignment command, run with decoded programs and
// with the reference evaluator: the same variables, reports (code, text,
// script and line) and quit.
struct ScriptsCompiled : TaskRun {
  struct Result {
    // Nine values in a fixed order: x, i, hits, the four elements of a, then the bits of f and g.
    // The string variable s is not read here, so a case that uses it has to carry its value into
    // another variable.
    std::vector<int64_t> values;
    std::string error;
    int quit = 0;
  };

  // A getter in front of the engine's own that moves the integer call
  // slots' values, so a read that bypasses it shows.
  static int64_t MovedCallSlots(uint32_t id, int64_t index) {
    // Asks the engine's getter first and then adds 1000 for the two call slot ids, so a slot
    // holding 5 reads 1005. Code that takes the slot's value directly would see 5 and end with
    // different variables from the reference.
    int64_t v = SysVar_GetInt(id, index);
    return id == 53 || id == 60 ? v + 1000 : v;
  }

  // Runs text (whose variables x, i, a and hits are read afterwards), after
  // edit changes the loaded expression bytes of the value of command pc;
  // with hooked, the call slots read through MovedCallSlots.
  Result RunOnce(const std::string& text, bool compiled, int pc, const std::function<void(uint8_t*, uint32_t)>& edit,
                 bool hooked = false) {
    // The test library sets the fixture up once for the whole test, but each case runs twice.
    // Rebuilding everything here gives each run fresh variables, tasks and error state, so the
    // second does not start from the results of the first.
    TearDown();
    SetUp();
    // Set before Start, so that loading and running the script both see the same mode.
    g_exprUseCompiled = compiled;
    // Lives on this function's stack, so the hooks must be taken away again before the function
    // returns. That happens at its end.
    VarSystemHooks hooks{MovedCallSlots, nullptr, nullptr};
    Var_SetSystemHooks(hooked ? &hooks : nullptr);
    Result r;
    EXPECT_EQ(Start(text), 0);
    ScriptRecord* rec = g_scripts[0];
    uint32_t k = rec->code.commandCount;
    // Looks for assignment commands by the command number in the loaded file, one fixed-size
    // record per command, and puts the real handler in the second group of k slots. With three
    // commands, command 1 has its handler in slot 4.
    for (uint32_t i = 0; i < k; i++)
      if (rec->file[SCR_SCRIPT_HEADER + SCR_COMMAND_SIZE * i] == 53) rec->handlerTables[k + i] = Cmd_Let;
    g_commandTable[53] = Cmd_Let;
    TaskRecord* sys = Task("SYSTEM");
    // The task exists once Start has returned and holds its own handler pointer, so it is pointed
    // at the table that was just changed.
    if (sys) sys->code.handlers[1] = rec->code.handlers[1];
    if (pc >= 0) {
      // The value is the second argument of an assignment, after the target, hence the + 1. The
      // edit must come after Start, which loads the bytes, and before Frames, which runs them. A
      // negative pc means nothing is edited.
      const ArgDescriptor* value = rec->code.firstArg[pc] + 1;
      edit(const_cast<uint8_t*>(rec->code.expr) + value->offset, value->length);
    }
    // Runs the script. Each text ends in a very long wait, so a script that got that far is still
    // parked when the variables are read.
    Frames(2);
    for (uint32_t id : {1000u, 1001u, 1003u}) r.values.push_back(Var_GetInt(id, 0));
    for (int e = 0; e < 4; e++) r.values.push_back(Var_GetInt(1002, e));
    for (uint32_t id : {1004u, 1006u}) {   // floats to the bit
      double f = Var_GetFloat(id, 0);
      int64_t bits;
      memcpy(&bits, &f, 8);
      r.values.push_back(bits);
    }
    // Copied out now because the next run's teardown and setup replace the global state.
    r.error = g_errorText;
    r.quit = g_quitRequested;
    // Restores the decoded mode for whatever runs next, and drops the hooks before the local
    // object they point to goes away.
    g_exprUseCompiled = true;
    Var_SetSystemHooks(nullptr);
    return r;
  }
};

TEST_F(ScriptsCompiled, RunAndReportAsTheEvaluator) {
  // Shared by all cases. The ids must agree with those RunOnce reads, and the .error lines supply
  // the texts that end up in the compared error string. It ends with the label the SYSTEM task
  // starts at, so a body's first command has index 0, which pc counts from.
  const std::string head = R"(
.error 900030 "OPCODE"
.error 107010 "INDEX"
.error 108010 "NOVAR"
.var x 1000 int = 0
.var i 1001 int = 0
.var a 1002 int[4]
.var hits 1003 int = 0
.var f 1004 float = 0
.var s 1005 string
.var g 1006 float = 0
.script 0 "main.txt"
SYSTEM_START:
)";
  // Blocks nested as deep as the frame tables go, and one deeper.
  auto nested = [](int depth) {
    std::string text;
    // x is 0 throughout, so each condition holds and control reaches the innermost assignment. The
    // closing labels are written in reverse, since the innermost block must end first: depth 2
    // opens b0 and b1, then closes b1 and b0. The final i=9 shows whether the script got past all
    // of them.
    for (int k = 0; k < depth; k++) text += "  block_begin cond=x==0, next=#0, end=@b" + std::to_string(k) + "\n";
    text += "  let target=hits, value=hits+1\n";
    for (int k = depth - 1; k >= 0; k--) text += "b" + std::to_string(k) + ":\n  block_end\n";
    return text + "  let target=i, value=9\n";
  };
  auto cut = [](uint8_t* bytes, uint32_t) { bytes[1] = 0xff; };   // the first record claims more than there is
  // The first case can be followed by hand. Over 50 passes x gains i*3 for i from 0 to 49 and ends
  // at 3675, and i ends at 50. x%7 is 3 on the passes where i%7 is 1 or 5, which makes hits 14.
  // The last writes leave a as 3528, 3675, 3243 and 3384. The loop thus covers sums, a condition
  // and a computed element together.
  const struct {
    const char* what;
    // The commands placed after the shared head. A body that defines subs waits before them on its
    // own, because the wait added to every text comes after the subs and would not stop control
    // from running into the first one.
    std::string body;
    // The index of the command whose value is edited, or -1. In "a malformed value never reached"
    // the commands count 0 for x, 1 for block_begin and 2 for the assignment to i, so 2 damages
    // the value that the false condition skips.
    int pc;
    std::function<void(uint8_t*, uint32_t)> edit;
    // Whether the script is expected to end with an error text. It is checked against the
    // reference run, so it states the language's behaviour and not that of the decoded programs.
    bool reports;
    // Has a default, so just the case that needs the other getter has to name it.
    bool hooked = false;
  } cases[] = {
      {"a counted loop",
       "  loop_begin count=50, end=@le\n  let target+=x, value=i*3\n"
       "  block_begin cond=x%7==3, next=#0, end=@be\n  let target=hits, value=hits+1\nbe:\n  block_end\n"
       "  let target=a[i%4], value=x\n  let target=i, value=i+1\nle:\n  loop_end\n",
       -1, nullptr, false},
      // The plain and adding assignments of a counted loop's body: sums
      // that wrap past the largest integer, negative steps, a loop that
      // runs no pass, a loop variable the body changes.
      {"counted loops whose sums wrap",
       "  let target=x, value=9223372036854775800\n  let target=hits, value=-9223372036854775800\n"
       "  loop_begin count=5, end=@le\n  let target+=x, value=i*3\n  let target+=hits, value=-7\n"
       "  let target=a[0], value=x+i*4611686018427387904\n  let target+=i, value=1\nle:\n  loop_end\n"
       "  loop_begin count=3, end=@l2\n  let target=a[1], value=a[1]+9223372036854775807\n"
       "  let target+=a[2], value=-9223372036854775807\nl2:\n  loop_end\n",
       -1, nullptr, false},
      {"counted loops with negative steps",
       "  let target=i, value=10\n  loop_begin count=7, end=@le\n  let target+=x, value=i*-3\n"
       "  let target+=i, value=-2\n  let target=hits, value=hits-i\n  let target=a[(i%4+4)%4], value=x\nle:\n  loop_end\n",
       -1, nullptr, false},
      {"a counted loop that runs no pass",
       "  let target=hits, value=0\n  loop_begin count=hits, end=@le\n  let target+=x, value=5\n  let target=i, value=7\n"
       "  let target+=a[0], value=1\nle:\n  loop_end\n  let target+=hits, value=1\n",
       -1, nullptr, false},
      {"a counted loop whose variable the body changes",
       "  loop_begin count=6, end=@le\n  let target+=i, value=1\n  let target+=x, value=i\n"
       "  let target=i, value=i*2\n  let target+=i, value=hits\n  let target=hits, value=i-x\n"
       "  let target=a[i%4], value=x\nle:\n  loop_end\n",
       -1, nullptr, false},
      {"an element outside the array", "  let target=x, value=3\n  let target=i, value=a[x+1]\n  let target=hits, value=1\n", -1,
       nullptr, true},
      {"a target outside the array", "  let target=a[4], value=1\n  let target=hits, value=1\n", -1, nullptr, true},
      {"a variable index outside the array",
       "  loop_begin count=6, end=@le\n  let target+=a[x], value=x\n  let target+=hits, value=a[x]\n  let target+=x, value=1\n"
       "le:\n  loop_end\n",
       -1, nullptr, true},
      {"a variable target index outside the array",
       "  let target=x, value=-1\n  let target=i, value=a[0]\n  let target=a[x], value=1\n  let target=hits, value=1\n",
       -1, nullptr, true},
      {"a malformed value never reached",
       "  let target=x, value=7\n  block_begin cond=x==0, next=#0, end=@be\n  let target=i, value=5\nbe:\n  block_end\n"
       "  let target=hits, value=2\n",
       2, cut, false},
      {"a malformed value reached", "  let target=x, value=7\n  let target=i, value=5\n  let target=hits, value=2\n", 1, cut,
       true},
      // Integer expressions whose variables are not all integers, and
      // targets of other types, take the general assignment.
      {"float and string variables",
       "  let target=i, value=4\n  let target=f, value=i+2\n  let target*=f, value=i\n  let target=x, value=f\n"
       "  let target=s, value=i\n  let target=hits, value=s\n  let target=a[1], value=f%5\n",
       -1, nullptr, false},
      {"loops and blocks nested, left early",
       "  loop_begin count=6, end=@lo\n  loop_begin count=4, end=@li\n  let target+=i, value=1\n"
       "  block_begin cond=i%3==0, next=@n1, end=@be\n  loop_continue\n"
       "n1:\n  block_else_if cond=i%5==0, next=#0\n  loop_break n=1\nbe:\n  block_end\n"
       "  let target=a[i%4], value=a[i%4]+i\n  let target-=x, value=i*i\nli:\n  loop_end\n"
       "  block_begin cond=i>12, next=#0, end=@bx\n  loop_break\nbx:\n  block_end\n"
       "  let target^=hits, value=i*4\nlo:\n  loop_end\n",
       -1, nullptr, false},
      // The result so far on the right of constants and variables, and
      // operators whose operands are both computed.
      {"operands on either side",
       "  loop_begin count=9, end=@le\n  let target=a[i%4], value=100-i%7\n  let target+=x, value=50/(i%4+1)\n"
       "  let target+=x, value=7%(i+2)\n  let target+=hits, value=3<i*2\n  let target-=x, value=hits-a[(i+1)%4]\n"
       "  let target+=x, value=(i+1)*(i+2)\n  let target=a[3-i%4], value=-(x%5)\n  let target+=i, value=1\nle:\n  loop_end\n",
       -1, nullptr, false},
      // Each pass's end closes the blocks the pass left open.
      {"a block left open at the end of each pass",
       "  loop_begin count=70, end=@le\n  let target+=i, value=1\n  block_begin cond=i>0, next=#0, end=@be\n"
       "  let target+=x, value=i\nle:\n  loop_end\n  let target=hits, value=i\n  jump label=\"DONE\"\n"
       "be:\n  block_end\nDONE:\n",
       -1, nullptr, false},
      // Variables whose elements move between two runs of the same loop.
      {"an array resized each pass",
       "  loop_begin count=20, end=@le\n  string_array_ops src=a[0], resize+=1\n"
       "  let target+=i, value=1\n  let target=a, value=a+i\n  let target+=hits, value=a+x\nle:\n  loop_end\n",
       -1, nullptr, false},
      {"a variable redefined each pass",
       "  loop_begin count=20, end=@le\n  var_redefine var=x, value=i*10\n"
       "  let target+=i, value=1\n  let target=x, value=x+i\n  let target+=hits, value=a+x\nle:\n  loop_end\n",
       -1, nullptr, false},
      // Integer expressions that read the call slots.
      {"call slots read in integer expressions",
       "  loop_begin count=12, end=@le\n  call f(i, 3) -> x, hits\n  let target+=i, value=1\n"
       "  let target=a[i%4], value=x+result_int[1]\nle:\n  loop_end\n  wait frames=100000\n"
       "sub f(v, w) : int, int\n  block_begin cond=param_int[1]==3, next=#0, end=@fe\n  let target+=x, value=v\nfe:\n"
       "  block_end\n  return v*w+param_int[1]%5, result_int[0]+v-x\nendsub\n",
       -1, nullptr, false},
      // Float assignments and conditions: every operator of the float
      // stack, integer variables read as doubles, division by zero and
      // not-a-number, the operators that keep their left operand, and the
      // assignment operators on a float.
      {"float arithmetic in a while loop",
       "  let target=f, value=0.5\n  let target=g, value=1\n"
       "w:\n  block_begin cond=g<40.0&&i<30, next=#0, end=@we\n  let target=g, value=g*1.5+f-i/4.0\n"
       "  let target+=f, value=-(g/3)%2\n  let target*=f, value=1.0000001\n  let target-=g, value=i^3|1\n"
       "  let target/=g, value=i-i\n  let target %= f, value=i+7\n  let target&=g, value=f+255\n"
       "  let target|=f, value=2\n  let target^=g, value=i\n  let target/=f, value=f>=g||i==3\n"
       "  let target+=i, value=1\n  block_continue\nwe:\n  block_end\n  let target=x, value=g\n",
       -1, nullptr, false},
      {"float conditions of every comparison",
       "  loop_begin count=12, end=@le\n  let target+=i, value=1\n  let target=f, value=i*0.75-3\n"
       "  block_begin cond=f>0.0&&f<=6|f==-2.25, next=#0, end=@b1\n  let target+=hits, value=1\nb1:\n  block_end\n"
       "  block_begin cond=f!=f*1.0||f<-1, next=#0, end=@b2\n  let target+=x, value=i\nb2:\n  block_end\n"
       "  block_begin cond=f/0.0+f%3, next=#0, end=@b3\n  let target+=x, value=100\nb3:\n  block_end\n"
       "le:\n  loop_end\n",
       -1, nullptr, false},
      {"a float variable that becomes an integer",
       "  loop_begin count=6, end=@le\n  let target+=f, value=1.5\n  let target+=g, value=f*2\n"
       "  block_begin cond=f>3, next=#0, end=@be\n  var_redefine var=f, value=7\nbe:\n  block_end\n"
       "  let target+=x, value=f\nle:\n  loop_end\n",
       -1, nullptr, false},
      // While loops left by break and continue, branches ended early, and
      // swaps of elements at computed indices.
      {"while loops with break, continue and swaps",
       "  let target=a[0], value=9\n  let target=a[1], value=4\n  let target=a[2], value=7\n  let target=a[3], value=1\n"
       "  let target=i, value=3\nwo:\n  block_begin cond=i>0, next=#0, end=@woe\n  let target=x, value=0\n"
       "wi:\n  block_begin cond=x<i, next=#0, end=@wie\n"
       "  block_begin cond=a[x]>a[x+1], next=#0, end=@sw\n  let target=hits, value=a[x]\n"
       "  let target=a[x], value=a[x+1]\n  let target=a[x+1], value=hits\nsw:\n  block_end\n"
       "  let target+=x, value=1\n  block_continue\nwie:\n  block_end\n  let target-=i, value=1\n  block_continue\n"
       "woe:\n  block_end\n"
       "  let target=i, value=0\nw2:\n  block_begin cond=1, next=#0, end=@w2e\n  let target+=i, value=1\n"
       "  block_begin cond=i%2==0, next=@odd, end=@ie\n  block_continue n=2\nodd:\n  block_else_if\n"
       "  block_begin cond=i>8, next=#0, end=@be\n  block_break n=3\nbe:\n  block_end\n  block_jump_end\nie:\n"
       "  block_end\n  let target+=hits, value=i\n  block_continue\nw2e:\n  block_end\n"
       "  block_begin cond=1, next=#0, end=@w3e\n  let target+=x, value=2\n  block_break\n  let target=x, value=-1\n"
       "w3e:\n  block_end\n",
       -1, nullptr, false},
      {"a continue outside any block", "  let target=x, value=1\n  block_continue\n  let target=i, value=2\n", -1,
       nullptr, true},
      // Calls and returns with integers: recursion, absent parameters and
      // results, calls with float and string parameters beside them.
      {"recursive calls and their results",
       "  call fib(12, 0) -> x\n  call two(4) -> i, hits\n  let target=a[0], value=result_int[2]\n"
       "  call mixed(2.5, \"t\", 9) -> a[1]\n  gosub label=\"two\", int2=6\n  let target=a[2], value=result_int[1]\n"
       "  let target=a[3], value=param_int[1]\n  wait frames=100000\n"
       "sub fib(k, acc) : int\n  if k < 2\n    return acc + k\n  endif\n  call fib(k - 1, acc) -> i\n"
       "  call fib(k - 2, i) -> i\n  return i\nendsub\n"
       "sub two(v) : int, int\n  return v * 2 + param_int[2], param_int[1] + param_int[0]\nendsub\n"
       "sub mixed(float q, string t, int n) : int\n  return n + param_int[1] * 100\nendsub\n",
       -1, nullptr, false},
      {"calls nested too deep",
       "  call deep(70) -> x\n  wait frames=100000\n"
       "sub deep(k) : int\n  if k == 0\n    return 0\n  endif\n  call deep(k - 1) -> i\n  return i + 1\nendsub\n",
       -1, nullptr, true},
      // Call slots read at constant and computed indices, absent
      // parameters, slots read outside any call, with the engine's getter
      // and with another in front of it.
      {"call slots at constant and computed indices",
       "  call p3(5, 7, 9) -> x\n  call p3(-1, 2, 3) -> i\n  gosub label=\"p3\", int1=4\n"
       "  let target=hits, value=result_int[1]\n  let target=a[0], value=param_int[1] + param_int[2] * 3\n"
       "  let target=a[3], value=i\n  let target=i, value=0\n  loop_begin count=6, end=@le\n  call idx(i) -> a[1]\n  let target+=a[2], value=result_int[1] - result_int[0]\n"
       "  let target+=i, value=1\nle:\n  loop_end\n  wait frames=100000\n"
       "sub p3(u, v, w) : int\n  return param_int[1] * param_int[3] - param_int[2] + param_int[u % 3 + 1]\nendsub\n"
       "sub idx(k) : int\n  return param_int[k % 5] * 10 + param_int[16] + param_int[0] * 100 - result_int[1]\nendsub\n",
       -1, nullptr, false},
      {"call slots read through another getter",
       "  call p3(5, 7, 9) -> x\n  call p3(-1, 2, 3) -> i\n  let target=a[0], value=param_int[1] + result_int[1]\n"
       "  wait frames=100000\n"
       "sub p3(u, v, w) : int\n  return param_int[1] * param_int[3] - param_int[2] + param_int[u % 3 + 1]\nendsub\n",
       -1, nullptr, false, true},
      {"a call slot index outside its variable",
       "  call p(3) -> x\n  call p(20) -> i\n  let target=hits, value=1\n  wait frames=100000\n"
       "sub p(k) : int\n  return param_int[k - 2] + 1\nendsub\n",
       -1, nullptr, true},
      {"a constant call slot index outside its variable",
       "  loop_begin count=3, end=@le\n  let target+=x, value=1\n  let target+=i, value=x+result_int[17]\n"
       "le:\n  loop_end\n",
       -1, nullptr, true},
      // Operators whose two sides are both computed: the left one waits
      // while the right one is computed, as deep as the wait goes and
      // deeper; division and remainder by zero, wrapping products.
      {"two computed sides",
       "  let target=a[0], value=5\n  let target=a[1], value=-3\n  let target=a[2], value=9\n  let target=a[3], value=2\n"
       "  loop_begin count=8, end=@le\n  let target+=i, value=1\n"
       "  block_begin cond=a[i%4] > a[(i+1)%4], next=#0, end=@be\n  let target+=hits, value=a[i%4]-a[(i+1)%4]\nbe:\n"
       "  block_end\n  let target+=x, value=(x+1)*(i-2) - (hits/(i-3)) + (x%(i-i)) + (i*3 < x-i)\n"
       "  let target=a[i%4], value=(x*1000000007)*(x*998244353) ^ (a[0]|a[1]&a[2])\n"
       "  let target-=x, value=(i+1)*((i+2)*((i+3)*((i+4)*((i+5)*((i+6)*((i+7)*((i+8)*((i+9)*(i+10)))))))))\n"
       "  let target=a[(x-x)+(i%2)], value=(a[0]&&a[1]) + (a[2]||(i-i)) + -(a[3]-a[0])\nle:\n  loop_end\n",
       -1, nullptr, false},
      {"a computed side that fails its index",
       "  let target=i, value=2\n  let target=x, value=(i+1)*(a[i+2]-1)\n  let target=hits, value=1\n", -1, nullptr, true},
      // Jumps planned: a loop of jumps and a return from inside blocks.
      {"a loop of jumps",
       "top:\n  let target+=i, value=1\n  block_begin cond=i<30, next=#0, end=@be\n  let target+=x, value=i*i\n"
       "  jump label=\"top\"\nbe:\n  block_end\n  let target=hits, value=x\n",
       -1, nullptr, false},
      // Float values and conditions: integer and float variables mixed,
      // not-a-number and infinities, division by zero, the operators that
      // keep their left side, two computed sides.
      {"float code over integers and floats",
       "  g = 0.1\n  repeat 10\n    i += 1\n"
       "    f = (g*i + 0.5) * (g - i/3.0) - (f/(i-i)) + (i%3) + (g*g)*(f+1.0)\n"
       "    g += (f - g) / (i*1.0 - 4.0) + -(g*3)\n"
       "    if float f*g > (g+i)*0.5 && i < 8 || f != f\n      hits += i\n    endif\n"
       "    x += float g * 1000 + f\n    g = g + (i*x - x*g) / 1000.0 + (x+i) * 0.001 - (f-f)\n  endrepeat\n"
       "  f = 1.0e308 * 10.0\n  g = f - f\n"
       "  if float g == g\n    a[0] = 7\n  endif\n"
       "  if float g != g && f > 0.0\n    a[1] = 8\n  endif\n"
       "  a[2] = float (g + 1.0) * (f - 1.0)\n  a[3] = float -0.0 * f + 1.0 / -f\n",
       -1, nullptr, false},
      {"a float value whose variable becomes a string",
       "  loop_begin count=4, end=@le\n  let target+=i, value=1\n  let target+=f, value=x*0.5 + i\n"
       "  block_begin cond=i==2, next=#0, end=@be\n  var_redefine var=x, value=\"s\"\nbe:\n  block_end\n"
       "  let target+=g, value=f + 1.0\nle:\n  loop_end\n",
       -1, nullptr, false},
      {"blocks as deep as they go", nested(63), -1, nullptr, false},
      {"a block too deep", nested(64), -1, nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = head + c.body + "  wait frames=100000\n";
    // Both runs use the same text, edit and hooks, and differ in the evaluator alone. Each call
    // rebuilds the engine, so their order does not affect the results.
    Result reference = RunOnce(text, false, c.pc, c.edit, c.hooked);
    Result decoded = RunOnce(text, true, c.pc, c.edit, c.hooked);
    EXPECT_EQ(decoded.values, reference.values);
    EXPECT_EQ(decoded.error, reference.error);
    EXPECT_EQ(decoded.quit, reference.quit);
    // Equal results are not enough, since two runs that both stop too early would agree as well.
    // This checks that the reference reported an error exactly where the case says so, and prints
    // the text when it did not.
    EXPECT_EQ(!reference.error.empty(), c.reports) << reference.error;
  }
}

}  // namespace
