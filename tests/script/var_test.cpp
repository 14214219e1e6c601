/*
 * Exercises the script variable store: creating, reading, writing and resizing integer, float and
 * string variables, the element operators, values supplied by system hooks, and creation from a
 * binary definitions image. The fixture gives its tests a fresh global table, and its Make helpers
 * write a shape into a record before calling the allocator that fills the elements. Failures show
 * up in return codes and in a shared last report, which is reset where one test provokes several.
 * For definitions, DefsFile appends records to a byte buffer, Use hands it over, and only then can
 * Var_InitFromDefs walk it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/err.h"
#include "script/eval.h"
#include "script/var.h"
#include "tests/support/bytecode_writer.h"

namespace {

// Valid ids run from 0 to 1099, so TABLE itself is the first id outside the table. One bad
// definition further down spells this number out as the bytes 0x4c 0x04.
constexpr uint32_t TABLE = 1100;

struct VarStore : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(Var_CreateTable(TABLE), 0);
    Expr_BuildTables();
    // Hooks, definitions, reports and the quit flag are global state that outlives a test, so they
    // are cleared here; otherwise a test could see what an earlier one left behind.
    Var_SetSystemHooks(nullptr);
    Var_SetDefs(nullptr, 0);
    Var_ResetReportsForTest();
    Err_ResetForTest();
    g_quitRequested = 0;
  }
  void TearDown() override {
    Var_DestroyTable();
    g_quitRequested = 0;
  }

  // Writes only the dimension count and the sizes. The element count and the arrays stay as they
  // were until an allocator or Var_UpdateCount runs. Neither the id nor the number of sizes is
  // checked, so the id must be below TABLE.
  static VarRecord* Shape(uint32_t id, std::vector<uint32_t> sizes) {
    VarRecord* r = g_vars[id];
    r->dims = (int8_t)sizes.size();
    for (size_t k = 0; k < sizes.size(); k++) r->sizes[k] = sizes[k];
    return r;
  }
  // Returns the allocator's result, 0 or -1. An empty size list makes a scalar, which the store
  // treats as an array with one element at index 0.
  static int MakeInt(uint32_t id, std::vector<uint32_t> sizes, int64_t init = 0) {
    Shape(id, sizes);
    return Var_AllocIntArray(id, init);
  }
  static int MakeFloat(uint32_t id, std::vector<uint32_t> sizes, double init = 0) {
    Shape(id, sizes);
    VarValue v;
    v.f = init;
    return Var_AllocFloatArray(id, v);
  }
  // The size passed on includes the terminator, so the default empty string asks for a buffer of
  // one byte per element.
  static int MakeString(uint32_t id, std::vector<uint32_t> sizes, const char* init = "") {
    Shape(id, sizes);
    return Var_AllocStringArray(id, init, strlen(init) + 1);
  }
};

TEST_F(VarStore, EveryTypeAndDimensionCountReadsAndWritesItsLastElement) {
  for (int dims = 0; dims <= VAR_MAX_DIMS; dims++) {
    std::vector<uint32_t> sizes;
    int64_t count = 1;
    for (int k = 0; k < dims; k++) {
      // Sizes alternate between 2 and 3: three dimensions give 2 * 3 * 2 = 12 elements and a last
      // index of 11. With no dimensions the count stays 1.
      sizes.push_back(2 + k % 2);
      count *= sizes.back();
    }
    SCOPED_TRACE(dims);
    ASSERT_EQ(MakeInt(1000, sizes, 7), 0);
    ASSERT_EQ(MakeFloat(1001, sizes, 0.5), 0);
    ASSERT_EQ(MakeString(1002, sizes, "ab"), 0);
    EXPECT_EQ(g_vars[1000]->count, count);
    EXPECT_EQ(Var_GetInt(1000, count - 1), 7);
    EXPECT_EQ(Var_GetFloat(1001, 0), 0.5);
    EXPECT_STREQ(Var_ElemGetString(1002, count - 1), "ab");

    EXPECT_EQ(Var_SetNumber(1000, count - 1, -5), 0);
    EXPECT_EQ(Var_SetDouble(1001, count - 1, 2.25), 0);
    EXPECT_EQ(Var_SetString(1002, count - 1, "xyz"), 0);
    EXPECT_EQ(Var_GetInt(1000, count - 1), -5);
    EXPECT_EQ(Var_GetFloat(1001, count - 1), 2.25);
    EXPECT_STREQ(Var_ElemGetString(1002, count - 1), "xyz");

    // One past the end and negative: reads give nothing, writes fail silently.
    for (int64_t bad : {count, (int64_t)-1, count + ((int64_t)1 << 32)}) {
      // A missing string reads as a null pointer and can be told from an empty one, but a missing
      // number looks the same as a stored zero.
      EXPECT_EQ(Var_GetInt(1000, bad), 0);
      EXPECT_EQ(Var_GetFloat(1001, bad), 0.0);
      EXPECT_EQ(Var_ElemGetString(1002, bad), nullptr);
      EXPECT_EQ(Var_SetNumber(1000, bad, 1), -1);
      EXPECT_EQ(Var_SetDouble(1001, bad, 1), -1);
      EXPECT_EQ(Var_SetString(1002, bad, "q"), -1);
    }
  }
  // Checked once for the whole loop, so neither re-creating the same three ids nor the bad indexes
  // may have raised a report.
  EXPECT_EQ(Var_ReportCountForTest(), 0u);
}

// Storing a double in an integer variable cuts toward zero, so -2.7 becomes -2 and not -3. A plain
// C++ cast is undefined for NaN and for values beyond 64 bits, hence the fixed results: 0 for NaN
// and the nearest limit for the rest.
TEST_F(VarStore, NumbersConvertBetweenIntegerAndFloatVariables) {
  MakeInt(1000, {});
  MakeFloat(1001, {});
  struct Case {
    double in;
    int64_t stored;
  } cases[] = {
      {-2.7, -2}, {2.9, 2}, {NAN, 0}, {INFINITY, INT64_MAX}, {-INFINITY, INT64_MIN}, {1e300, INT64_MAX},
  };
  for (const auto& c : cases) {
    Var_SetDouble(1000, 0, c.in);
    EXPECT_EQ(Var_GetInt(1000, 0), c.stored) << c.in;
  }
  Var_SetNumber(1001, 0, 3);
  EXPECT_EQ(Var_GetFloat(1001, 0), 3.0);
  // Reading with the other type's getter gives 0.
  EXPECT_EQ(Var_GetInt(1001, 0), 0);
  // The integer still holds INT64_MAX from the last case, so 0.0 shows that the getter does not
  // convert.
  EXPECT_EQ(Var_GetFloat(1000, 0), 0.0);
}

// The return code alone does not reveal a type mismatch: a string written to an integer variable
// gives -1, but a number written to a string variable gives 0 and is visible only through the
// report.
TEST_F(VarStore, WritingTheWrongTypeIsReported) {
  MakeInt(1000, {});
  MakeString(1001, {});
  EXPECT_EQ(Var_SetString(1000, 0, "a"), -1);
  EXPECT_EQ(Var_LastReportForTest(), VAR_ERR_WRONG_TYPE);
  // Without this reset the next check could pass on the report left by the previous call.
  Var_ResetReportsForTest();
  EXPECT_EQ(Var_SetNumber(1001, 0, 1), 0);
  EXPECT_EQ(Var_LastReportForTest(), VAR_ERR_WRONG_TYPE);
  Var_ResetReportsForTest();
  EXPECT_EQ(Var_SetDouble(1001, 0, 1), 0);
  EXPECT_EQ(Var_LastReportForTest(), VAR_ERR_WRONG_TYPE);
  EXPECT_EQ(g_quitRequested, 1);
  EXPECT_STREQ(Var_ElemGetString(1001, 0), "");
}

// The limit is 4000000 elements inclusive: 2000 * 2000 passes, while 2001 * 2000 = 4002000 is
// refused. Sizes must be checked one by one and not just by their product, since -2 * -3 would
// give a harmless looking 6, and eight times 65536 is 2^128, which wraps to 0 in 64 bits.
TEST_F(VarStore, ElementCountLimit) {
  // A report of 0 marks a case that must succeed; count is what the record must hold afterwards, 0
  // after a refusal.
  struct Case {
    std::vector<uint32_t> sizes;
    uint32_t report;
    int64_t count;
  } cases[] = {
      {{}, 0, 1},
      {{2000, 2000}, 0, 4000000},
      {{2001, 2000}, VAR_ERR_TOO_MANY, 0},
      {{4000001}, VAR_ERR_TOO_MANY, 0},
      {{0}, VAR_ERR_BAD_COUNT, 0},
      {{5, 0}, VAR_ERR_BAD_COUNT, 0},
      {{(uint32_t)-2, (uint32_t)-3}, VAR_ERR_BAD_COUNT, 0},   // the product would look valid
      {{65536, 65536, 65536, 65536, 65536, 65536, 65536, 65536}, VAR_ERR_TOO_MANY, 0},   // overflows 64 bits
      {{0x7fffffff, 0x7fffffff, 2}, VAR_ERR_TOO_MANY, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sizes.size());
    Var_ResetReportsForTest();
    MakeInt(1000, {3}, 1);   // a previous, valid life
    int rc = MakeInt(1000, c.sizes, 9);
    EXPECT_EQ(rc, c.report ? -1 : 0);
    EXPECT_EQ(Var_LastReportForTest(), c.report);
    EXPECT_EQ(g_vars[1000]->count, c.count);
    if (c.report) {
      // A failed re-creation leaves an undefined variable, never a stale array.
      EXPECT_EQ(g_vars[1000]->type, VAR_TYPE_NONE);
      // The earlier life stored 1 here, so a 0 proves that the old elements can no longer be
      // reached.
      EXPECT_EQ(Var_GetInt(1000, 0), 0);
      EXPECT_EQ(Var_SetNumber(1000, 0, 1), -1);
    } else {
      // Reading the last element shows that the initial value was filled in to the very end, index
      // 3999999 in the largest case.
      EXPECT_EQ(Var_GetInt(1000, c.count - 1), 9);
    }
  }
  // Too many dimensions in a record.
  Var_ResetReportsForTest();
  // Set directly because Shape would also write nine sizes into the record.
  g_vars[1000]->dims = 9;
  EXPECT_EQ(Var_UpdateCount(1000), -1);
  EXPECT_EQ(Var_LastReportForTest(), VAR_ERR_BAD_COUNT);
}

TEST_F(VarStore, RecreatingChangesTypeAndFreesTheOldElements) {
  MakeString(1000, {4}, "abc");
  MakeInt(1000, {2}, 3);
  // The record must drop the pointer of its former type, or later code could follow it to elements
  // that are gone.
  EXPECT_EQ(g_vars[1000]->strings, nullptr);
  EXPECT_EQ(Var_GetInt(1000, 1), 3);
  MakeString(1000, {3}, "z");
  EXPECT_EQ(g_vars[1000]->ints, nullptr);
  EXPECT_STREQ(Var_ElemGetString(1000, 2), "z");
}

TEST_F(VarStore, StringBuffersGrowOnlyWhenTooSmall) {
  Shape(1000, {});
  // Eleven bytes hold ten characters and the terminator, so the first write below fits exactly and
  // the second, one character longer, needs 12.
  ASSERT_EQ(Var_AllocStringArray(1000, "", 11), 0);
  EXPECT_EQ(g_vars[1000]->caps[0], 11);
  // Kept to detect a reallocation: a write that fits must leave the buffer where it is.
  const char* before = g_vars[1000]->strings[0];
  Var_SetString(1000, 0, "0123456789");
  EXPECT_EQ(g_vars[1000]->strings[0], before);
  EXPECT_EQ(g_vars[1000]->caps[0], 11);
  Var_SetString(1000, 0, "0123456789a");
  EXPECT_EQ(g_vars[1000]->caps[0], 12);
  EXPECT_STREQ(Var_ElemGetString(1000, 0), "0123456789a");

  // Exact bytes, also past 65535 (the capacity is kept modulo 65536).
  std::string big(70000, 'x');
  // This call takes the length without the terminator, unlike Var_AllocStringArray. The string
  // needs 70001 bytes, which modulo 65536 leaves 4465, so the kept capacity can no longer be read
  // as the real buffer size.
  EXPECT_EQ(Var_ElemSetStringChecked(1000, 0, big.data(), big.size()), 0);
  EXPECT_EQ(strlen(Var_ElemGetString(1000, 0)), big.size());
  EXPECT_EQ(Var_SetString(1000, 0, "short"), 0);
  EXPECT_STREQ(Var_ElemGetString(1000, 0), "short");
}

// The lengths are written as a list ended by 0, and the result counts the strings before that 0.
// For "ab", "", "c" the target receives 2 and 0, and the result is 1.
TEST_F(VarStore, StoreStringLengthsStopsAfterTheFirstEmptyString) {
  MakeString(1000, {3});
  MakeInt(1001, {5}, -1);
  Var_SetString(1000, 0, "ab");
  Var_SetString(1000, 2, "c");
  EXPECT_EQ(Var_StoreStringLengths(1000, 0, 1001, 0), 1);
  EXPECT_EQ(Var_GetInt(1001, 0), 2);
  EXPECT_EQ(Var_GetInt(1001, 1), 0);
  // Still the -1 from creation: the walk ended at the empty string and never got to "c".
  EXPECT_EQ(Var_GetInt(1001, 2), -1);
  // Running off the end of the source counts as an empty string.
  EXPECT_EQ(Var_StoreStringLengths(1000, 2, 1001, 3), 1);
  EXPECT_EQ(Var_GetInt(1001, 3), 1);
  EXPECT_EQ(Var_GetInt(1001, 4), 0);
  EXPECT_EQ(Var_StoreStringLengths(1000, -5, 1001, 0), 0);
}

TEST_F(VarStore, Resize1DKeepsThePrefix) {
  MakeInt(1000, {3}, 4);
  MakeFloat(1001, {3}, 1.5);
  MakeString(1002, {3}, "s");
  for (uint32_t id : {1000u, 1001u, 1002u}) {
    EXPECT_EQ(Var_Resize1D(id, 5), 0);
    EXPECT_EQ(g_vars[id]->count, 5);
    EXPECT_EQ(g_vars[id]->sizes[0], 5u);
  }
  EXPECT_EQ(Var_GetInt(1000, 2), 4);
  EXPECT_EQ(Var_GetInt(1000, 4), 0);
  EXPECT_EQ(Var_GetFloat(1001, 2), 1.5);
  EXPECT_EQ(Var_GetFloat(1001, 3), 0.0);
  EXPECT_STREQ(Var_ElemGetString(1002, 2), "s");
  EXPECT_STREQ(Var_ElemGetString(1002, 4), "");
  // Elements added by a resize get a real one-byte buffer for the empty string, not a null
  // pointer.
  EXPECT_EQ(g_vars[1002]->caps[4], 1);
  for (uint32_t id : {1000u, 1001u, 1002u}) EXPECT_EQ(Var_Resize1D(id, 1), 0);
  // Index 1 is now out of range, so this 0 comes from the range check and not from the old value
  // 4.
  EXPECT_EQ(Var_GetInt(1000, 1), 0);
  EXPECT_STREQ(Var_ElemGetString(1002, 0), "s");
  EXPECT_EQ(Var_ElemGetString(1002, 1), nullptr);
  EXPECT_EQ(Var_ReportCountForTest(), 0u);

  // Bad sizes are refused before anything is allocated; the variable stays.
  struct Bad {
    int64_t size;
    uint32_t report;
  } bad[] = {{0, VAR_ERR_BAD_COUNT}, {-3, VAR_ERR_BAD_COUNT}, {4000001, VAR_ERR_TOO_MANY},
             {(int64_t)1 << 31, VAR_ERR_TOO_MANY}};
  for (const auto& b : bad) {
    Var_ResetReportsForTest();
    EXPECT_EQ(Var_Resize1D(1000, b.size), -1);
    EXPECT_EQ(Var_LastReportForTest(), b.report);
    // The variable was shrunk to one element above, and a refused resize must leave both count and
    // size at that.
    EXPECT_EQ(g_vars[1000]->count, 1);
    EXPECT_EQ(g_vars[1000]->sizes[0], 1u);
  }
  // Only one-dimensional variables; an undefined one is left alone.
  MakeInt(1003, {2, 2});
  EXPECT_EQ(Var_Resize1D(1003, 8), -1);
  EXPECT_EQ(g_vars[1003]->count, 4);
  // Here 0 means there was nothing to do, not that the variable now has 8 elements; its count
  // stays 0. An id outside the table gets the same answer.
  EXPECT_EQ(Var_Resize1D(1004, 8), 0);
  EXPECT_EQ(g_vars[1004]->count, 0);
}

TEST_F(VarStore, IdsOutsideTheTableAreHarmless) {
  for (uint32_t id : {TABLE, TABLE + 1, 70000u, 0xffffffffu}) {
    EXPECT_EQ(Var_Record(id), nullptr);
    EXPECT_EQ(Var_GetInt(id, 0), 0);
    EXPECT_EQ(Var_GetFloat(id, 0), 0.0);
    EXPECT_EQ(Var_ElemGetString(id, 0), nullptr);
    EXPECT_EQ(Var_SetNumber(id, 0, 1), -1);
    EXPECT_EQ(Var_SetDouble(id, 0, 1), -1);
    EXPECT_EQ(Var_SetString(id, 0, "a"), -1);
    EXPECT_EQ(Var_StoreStringElem(id, 0, "a", 1), -1);
    EXPECT_EQ(Var_UpdateCount(id), -1);
    EXPECT_EQ(Var_AllocIntArray(id, 0), -1);
    EXPECT_EQ(Var_Resize1D(id, 3), 0);
    VarValue v;
    v.i = 1;
    // The operators return nothing to check, so what counts is that each entry comes back without
    // touching a record that does not exist.
    for (auto op : g_elemOpTable) op(id, 0, v);
  }
  // Has to come last, as the failed call leaves g_vars null and the fixture's table is gone.
  // Getters must cope with that, and so must Var_DestroyTable in TearDown.
  EXPECT_EQ(Var_CreateTable(0), -1);
  EXPECT_EQ(Var_LastReportForTest(), VAR_ERR_ALLOC);
  EXPECT_EQ(g_vars, nullptr);
  EXPECT_EQ(Var_GetInt(1000, 0), 0);
}

// --- System variables -----------------------------------------------------

int64_t HookInt(uint32_t id, int64_t index) { return id * 100 + index; }
// Folds id and index into one number, as the integer hook does, so a wrong argument would change
// the result.
double HookFloat(uint32_t id, int64_t index) { return id + index / 10.0; }
// The buffer belongs to the caller and has room for VAR_SYSTEM_STRING_SIZE bytes, terminator
// included; snprintf cuts off whatever does not fit.
void HookString(uint32_t id, char* buffer, int64_t index) {
  snprintf(buffer, VAR_SYSTEM_STRING_SIZE, "sys%u.%lld", id, (long long)index);
}

TEST_F(VarStore, SystemVariablesAreComputedWhenRead) {
  MakeInt(8, {4});
  MakeFloat(6, {});
  MakeString(7, {2});
  // The engine's own getters: these ids have no value.
  EXPECT_EQ(Var_GetInt(8, 3), 0);
  EXPECT_EQ(Var_GetFloat(6, 0), 0.0);
  EXPECT_STREQ(Var_ElemGetString(7, 1), "");

  VarSystemHooks hooks = {HookInt, HookFloat, HookString};
  Var_SetSystemHooks(&hooks);
  // The integer hook gives 8 * 100 + 3 = 803. For index 4 it would give 804, but the range check
  // of the four-element variable comes first and yields 0.
  EXPECT_EQ(Var_GetInt(8, 3), 803);
  EXPECT_EQ(Var_GetInt(8, 4), 0);   // out of the variable's range
  EXPECT_EQ(Var_GetFloat(6, 0), 6.0);
  const char* s = Var_ElemGetString(7, 1);
  EXPECT_STREQ(s, "sys7.1");
  // The value is kept in the variable's own element.
  EXPECT_EQ(s, g_vars[7]->strings[1]);
  Var_SetSystemHooks(nullptr);
  // Back to 0 once the hook is gone: the computed 803 was not stored in the element.
  EXPECT_EQ(Var_GetInt(8, 3), 0);
}

// --- Element operators and assignment --------------------------------------

TEST_F(VarStore, ElementOperators) {
  MakeInt(1000, {2});
  MakeFloat(1001, {2});
  // The float operators 5 to 8 work on the integer parts: 7.9 and 2.5 give 7 % 2 = 1, and 5.5 and
  // 6.9 give 5 & 6 = 4. A divisor that is zero, NaN, or for the remainder becomes zero when cut,
  // as 0.5 does, leaves the element unchanged.
  struct Case {
    int op;   // 0..8; the float entry is 9 + op
    bool isFloat;
    double element;
    double value;
    double expect;
  } cases[] = {
      {0, false, 5, 9, 9},   {1, false, 5, 9, 14},  {2, false, 5, 9, -4},  {3, false, 5, 9, 45},
      {4, false, 9, 2, 4},   {4, false, -9, 2, -4}, {4, false, 9, 0, 9},   {5, false, -7, 2, -1},
      {5, false, 7, 0, 7},   {6, false, 12, 10, 8}, {7, false, 12, 3, 15}, {8, false, 12, 10, 6},
      {0, true, 5, 2.5, 2.5}, {1, true, 5, 2.5, 7.5}, {2, true, 5, 2.5, 2.5}, {3, true, 5, 2.5, 12.5},
      {4, true, 5, 2, 2.5},  {4, true, 5, 0, 5},    {4, true, 5, NAN, 5},  {5, true, 7.9, 2.5, 1},
      {5, true, 7, 0.5, 7},  {6, true, 5.5, 6.9, 4}, {7, true, 5.5, 2.2, 7}, {8, true, 5.5, 6.9, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "op " << c.op << (c.isFloat ? " float" : " int"));
    VarValue v;
    if (c.isFloat) {
      Var_SetDouble(1001, 1, c.element);
      v.f = c.value;
      g_elemOpTable[9 + c.op](1001, 1, v);
      EXPECT_EQ(Var_GetFloat(1001, 1), c.expect);
    } else {
      Var_SetNumber(1000, 1, (int64_t)c.element);
      v.i = (int64_t)c.value;
      g_elemOpTable[c.op](1000, 1, v);
      EXPECT_EQ(Var_GetInt(1000, 1), (int64_t)c.expect);
    }
  }
  // The most negative value by -1: the quotient wraps, the remainder is 0.
  VarValue m;
  // These limits are tested apart from the table because its double fields cannot hold INT64_MAX
  // exactly. In C++ both INT64_MIN / -1 and the matching remainder are undefined, so the operators
  // need a defined answer of their own.
  m.i = -1;
  Var_SetNumber(1000, 0, INT64_MIN);
  g_elemOpTable[4](1000, 0, m);
  EXPECT_EQ(Var_GetInt(1000, 0), INT64_MIN);
  g_elemOpTable[5](1000, 0, m);
  EXPECT_EQ(Var_GetInt(1000, 0), 0);
  Var_SetNumber(1000, 0, INT64_MAX);
  m.i = 1;
  g_elemOpTable[1](1000, 0, m);
  EXPECT_EQ(Var_GetInt(1000, 0), INT64_MIN);
  // Out of range or wrong type: nothing happens.
  m.i = 5;
  g_elemOpTable[0](1000, 2, m);
  g_elemOpTable[0](1001, 0, m);
  g_elemOpTable[9](1000, 0, m);
  EXPECT_EQ(Var_GetInt(1000, 0), INT64_MIN);
  EXPECT_EQ(Var_GetFloat(1001, 0), 0.0);
  // Unlike the setters, the operators do not report a wrong type; they just do nothing.
  EXPECT_EQ(Var_ReportCountForTest(), 0u);
}

// Needs no fixture, since these functions work on plain values and return the result without a
// table.
TEST(VarAssign, AssignmentOperators) {
  // Limits apply per operator, not to each result. With 0..100, plain assignment keeps 500,
  // addition is held at the top (90 + 20 gives 100) but may go below 0 (10 - 20 stays -10), and
  // multiplication is held at both ends. Division by zero and unknown operators return the current
  // value unclamped, so -8 / 0 stays -8 even with minimum 0.
  struct Case {
    int kind;   // 0 plain, 1 clamped to 0..100, 2 with minimum 0
    uint32_t op;
    int64_t current, value, expect;
  } cases[] = {
      {0, 0, 5, 9, 9},        {0, 1, 5, 9, 14},       {0, 2, 5, 9, -4},      {0, 3, 5, 9, 45},
      {0, 4, 9, 2, 4},        {0, 4, 9, 0, 9},        {0, 7, 9, 2, 9},       {0, 4, INT64_MIN, -1, INT64_MIN},
      {0, 1, INT64_MAX, 1, INT64_MIN},
      {1, 0, 5, 500, 500},    {1, 1, 90, 20, 100},    {1, 1, 10, -20, -10},  {1, 2, 5, 20, 0},
      {1, 3, 50, 3, 100},     {1, 3, 50, -3, 0},      {1, 4, 50, 0, 50},     {1, 4, 300, 2, 100},
      {1, 9, 50, 3, 50},
      {2, 0, 5, -9, -9},      {2, 1, 5, -9, -4},      {2, 2, 5, 9, 0},       {2, 3, 5, -2, 0},
      {2, 4, -8, 2, 0},       {2, 4, -8, 0, -8},      {2, 5, 3, 3, 3},
  };
  for (const auto& c : cases) {
    int64_t got = c.kind == 0   ? Vm_ApplyAssignOp(c.op, c.current, c.value)
                  : c.kind == 1 ? Vm_ApplyAssignOpClamped(c.op, c.current, c.value, 0, 100)
                                : Vm_ApplyAssignOpMin(c.op, c.current, c.value, 0);
    EXPECT_EQ(got, c.expect) << c.kind << " op " << c.op << " " << c.current << " " << c.value;
  }
}

// --- Creation from definitions --------------------------------------------

struct DefsFile {
  // Starts with a ten-byte header in which only bytes 8 and 9 are ever filled, with the record
  // count, low byte first.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(10, 0);
  uint16_t records = 0;

  // Appends the low byte first whatever the host's byte order: 1000 in two bytes becomes 0xe8
  // 0x03.
  void Le(uint64_t v, int size) {
    for (int k = 0; k < size; k++) bytes.push_back((uint8_t)(v >> (8 * k)));
  }
  // Writes the part shared by all record types, eight bytes plus four per dimension, and raises
  // the count in the header. The caller must append the initial value straight after it, or the
  // next record would be read from the wrong place.
  void Head(int8_t scope, uint8_t category, uint16_t script, uint16_t id, int8_t type,
            std::vector<uint32_t> sizes) {
    records++;
    bytes[8] = (uint8_t)records;
    bytes[9] = (uint8_t)(records >> 8);
    Le((uint8_t)scope, 1);
    Le(category, 1);
    Le(script, 2);
    Le(id, 2);
    Le((uint8_t)type, 1);
    Le(sizes.size(), 1);
    for (uint32_t s : sizes) Le(s, 4);
  }
  void Int(int8_t scope, uint8_t category, uint16_t script, uint16_t id, std::vector<uint32_t> sizes,
           int64_t init) {
    Head(scope, category, script, id, VAR_TYPE_INT, sizes);
    Le((uint64_t)init, 8);
  }
  void Float(int8_t scope, uint8_t category, uint16_t id, double init) {
    Head(scope, category, 0, id, VAR_TYPE_FLOAT, {});
    uint64_t bits;
    // Copies the bit pattern; a cast to uint64_t would turn 1.25 into 1.
    memcpy(&bits, &init, 8);
    Le(bits, 8);
  }
  // The initial value is an expression in bytecode, preceded by its length in two bytes, so it
  // must stay below 65536 bytes.
  void String(int8_t scope, uint8_t category, uint16_t id, std::vector<uint32_t> sizes,
              const BytecodeWriter& init) {
    Head(scope, category, 0, id, VAR_TYPE_STRING, sizes);
    Le(init.Size(), 2);
    bytes.insert(bytes.end(), init.bytes.begin(), init.bytes.end());
  }
  // Call it after the last record: the size is taken now, and a later append may move the vector's
  // storage. The DefsFile should also outlive the walk.
  void Use() { Var_SetDefs(bytes.data(), (uint32_t)bytes.size()); }
};

TEST_F(VarStore, InitFromDefsCreatesByScope) {
  DefsFile f;
  f.Int(VAR_SCOPE_GLOBAL, 1, 0, 1000, {3}, 7);
  f.Float(VAR_SCOPE_GLOBAL_KEEP, 2, 1001, 1.25);
  BytecodeWriter init;
  // Operands come before the operator, so this joins the two strings. The result must reach all
  // four elements of the 2 by 2 variable, which is why index 3 is read below.
  init.Str("ab").Str("\x83\x41").Op(EXPR_OP_ADD);
  f.String(VAR_SCOPE_GLOBAL, 3, 1002, {2, 2}, init);
  f.Int(VAR_SCOPE_LOCAL, 1, 4, 1003, {}, 9);
  f.Int(VAR_SCOPE_LOCAL, 1, 5, 1004, {}, 10);
  f.Use();

  ASSERT_EQ(Var_InitFromDefs(-1), 0);
  EXPECT_EQ(Var_GetInt(1000, 2), 7);
  EXPECT_EQ(g_vars[1000]->category, 1);
  EXPECT_EQ(Var_GetFloat(1001, 0), 1.25);
  EXPECT_EQ(g_vars[1002]->count, 4);
  EXPECT_STREQ(Var_ElemGetString(1002, 3), "ab\x83\x41");
  EXPECT_EQ(g_vars[1003]->type, VAR_TYPE_NONE);

  // The argument is matched with the script field of local records: 1003 belongs to script 4 and
  // is created, 1004 belongs to 5 and stays undefined.
  ASSERT_EQ(Var_InitFromDefs(4), 0);
  EXPECT_EQ(Var_GetInt(1003, 0), 9);
  EXPECT_EQ(g_vars[1004]->type, VAR_TYPE_NONE);
  EXPECT_EQ(Var_ReportCountForTest(), 0u);
}

TEST_F(VarStore, ReinitByMaskSelectsScopeOneByCategoryAndType) {
  DefsFile f;
  f.Int(VAR_SCOPE_GLOBAL, 1, 0, 1000, {}, 1);
  f.Int(VAR_SCOPE_GLOBAL, 2, 0, 1001, {}, 2);
  f.Float(VAR_SCOPE_GLOBAL, 1, 1002, 3.0);
  f.Int(VAR_SCOPE_GLOBAL_KEEP, 1, 0, 1003, {}, 4);
  f.Int(VAR_SCOPE_GLOBAL, 0, 0, 1004, {}, 5);   // a category outside 1..4
  f.Use();
  ASSERT_EQ(Var_InitFromDefs(-1), 0);
  for (uint32_t id = 1000; id <= 1004; id++) {
    if (id == 1002) Var_SetDouble(id, 0, -1);
    else Var_SetNumber(id, 0, -1);
  }
  // Category n is selected by bit n - 1, separately for each type: integer mask 2 with float mask
  // 1 renews 1001 (category 2) and 1002 (category 1). Category 0 has no bit, so even a full mask
  // skips 1004, and 1003 is skipped for its scope.
  struct Case {
    int32_t selector;
    uint32_t intMask, floatMask;
    bool renewed[5];
  } cases[] = {
      {-1, 0, 0, {false, false, false, false, false}},
      {0, 0xf, 0xf, {false, false, false, false, false}},
      {-1, 1, 0, {true, false, false, false, false}},
      {-1, 2, 1, {false, true, true, false, false}},
      {-1, 0xffffffff, 0xf, {true, true, true, false, false}},
  };
  for (const auto& c : cases) {
    // None of the defined initial values is -1, so any other value after the call means that the
    // variable was created again.
    for (uint32_t id : {1000u, 1001u, 1003u, 1004u}) Var_SetNumber(id, 0, -1);
    Var_SetDouble(1002, 0, -1);
    ASSERT_EQ(Var_ReinitByMask(c.selector, c.intMask, c.floatMask, 0xf), 0);
    for (int k = 0; k < 5; k++) {
      // The float variable needs its own getter: Var_GetInt would return 0 for it and make it look
      // renewed in every case.
      double v = k == 2 ? Var_GetFloat(1002, 0) : (double)Var_GetInt(1000 + k, 0);
      EXPECT_EQ(v != -1, c.renewed[k]) << "case mask " << c.intMask << " var " << k;
    }
  }
}

// The walk creates variables as it goes and undoes nothing, so a bad record costs itself and what
// follows, but not what came before.
TEST_F(VarStore, BadDefinitionsStopTheWalk) {
  struct Case {
    const char* what;
    std::vector<uint8_t> tail;   // appended after one good record
  } cases[] = {
      {"id not in the table", {1, 1, 0, 0, 0x4c, 0x04, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"nine dimensions", {1, 1, 0, 0, 0xe9, 0x03, 1, 9, 1, 0, 0, 0}},
      {"unknown type", {1, 1, 0, 0, 0xe9, 0x03, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"cut short", {1, 1, 0, 0, 0xe9, 0x03, 1, 1, 2, 0, 0, 0, 1, 2}},
      {"string expression past the end", {1, 1, 0, 0, 0xe9, 0x03, 3, 0, 0x40, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new table for each case, so that the 6 read from 1000 below must come from this walk and
    // not from the previous one.
    Var_CreateTable(TABLE);
    Var_ResetReportsForTest();
    DefsFile f;
    f.Int(VAR_SCOPE_GLOBAL, 1, 0, 1000, {}, 6);
    // The tail is appended without Head, so the count is raised by hand; otherwise the walk would
    // end after the good record and never see the bad one.
    f.records++;
    f.bytes[8] = (uint8_t)f.records;
    f.bytes.insert(f.bytes.end(), c.tail.begin(), c.tail.end());
    f.Use();
    EXPECT_EQ(Var_InitFromDefs(-1), -1);
    EXPECT_EQ(Var_LastReportForTest(), VAR_ERR_BAD_DEF);
    EXPECT_EQ(Var_GetInt(1000, 0), 6);   // records before the bad one were created
    EXPECT_EQ(g_vars[1001]->type, VAR_TYPE_NONE);
  }
  // A record count larger than the file is the same fault.
  DefsFile f;
  f.Int(VAR_SCOPE_GLOBAL, 1, 0, 1000, {}, 6);
  f.bytes[8] = 2;
  f.Use();
  EXPECT_EQ(Var_InitFromDefs(-1), -1);
  // A definition whose size is refused ends the walk with the store's report.
  DefsFile g;
  // This record is well formed, but 2001 * 2000 exceeds the element limit, so the report is the
  // allocator's VAR_ERR_TOO_MANY and not VAR_ERR_BAD_DEF.
  g.Int(VAR_SCOPE_GLOBAL, 1, 0, 1000, {2001, 2000}, 0);
  g.Int(VAR_SCOPE_GLOBAL, 1, 0, 1001, {}, 0);
  g.Use();
  Var_ResetReportsForTest();
  EXPECT_EQ(Var_InitFromDefs(-1), -1);
  EXPECT_EQ(Var_LastReportForTest(), VAR_ERR_TOO_MANY);
}

}  // namespace
