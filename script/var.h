// The variable store: one record per variable id, its element arrays, the
// read/write interface every command handler uses, creation from the
// variable-definition file, and the element operators of the assignment
// command.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int VAR_MAX_DIMS = 8;
constexpr int64_t VAR_MAX_ELEMENTS = 4000000;
constexpr uint32_t VAR_FIRST_USER_ID = 1000;   // ids below are system variables
constexpr uint32_t VAR_MAX_TABLE = 65536;      // ids are 16 bits in compiled data
constexpr size_t VAR_SYSTEM_STRING_SIZE = 4096;

enum : uint8_t { VAR_TYPE_NONE = 0, VAR_TYPE_INT = 1, VAR_TYPE_FLOAT = 2, VAR_TYPE_STRING = 3 };
enum : int8_t { VAR_SCOPE_GLOBAL = 1, VAR_SCOPE_LOCAL = 2, VAR_SCOPE_GLOBAL_KEEP = 3 };

// Error codes of the store.
enum : uint32_t {
  VAR_ERR_ALLOC = 100010,
  VAR_ERR_TOO_MANY = 101100,
  VAR_ERR_BAD_COUNT = 101110,
  VAR_ERR_WRONG_TYPE = 101140,
  VAR_ERR_BAD_DEF = 900070,
};

struct VarRecord {
  uint8_t category;          // 1..4, selects re-initialisation by mask
  uint8_t type;              // VAR_TYPE_*
  int8_t dims;               // 0 (scalar) .. 8
  uint32_t sizes[VAR_MAX_DIMS];
  int64_t count;             // elements; 0 only while the record is undefined
  int64_t* ints;
  double* floats;
  char** strings;            // each element its own NUL-terminated buffer
  uint16_t* caps;            // buffer capacities, modulo 65536
};

extern VarRecord** g_vars;
// Changes whenever a record's type, element count or element storage
// changes or the table is re-created: decoded expressions that checked
// their variables' types, or hold where their elements lie, keep the answer
// until it moves.
extern uint64_t g_varEpoch;
extern uint32_t g_varCount;

// The kept variable-definition file image (the loader sets it).
extern const uint8_t* g_varDefs;
extern uint32_t g_varDefsSize;

// 8 raw bytes: the initial value of a definition, or an element operand.
union VarValue {
  int64_t i;
  double f;
};

// Double to 64-bit integer, truncated toward zero. Not-a-number gives 0 and
// values beyond the range saturate, so no conversion is undefined.
inline int64_t Var_TruncToInt(double d) {
  if (d != d) return 0;
  if (d >= 9223372036854775808.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  return (int64_t)d;
}

// --- Table ---------------------------------------------------------------
// Creates count zero-filled records (ids 0..count-1), dropping any previous
// table. count is the highest id of the variable-table file plus one.
// Returns 0, or -1 after a report (100010).
int Var_CreateTable(uint32_t count);
// Frees every record and element (tests, fuzzing, shutdown).
void Var_DestroyTable();
// Keeps a definition-file image (not copied; it must outlive its use).
void Var_SetDefs(const uint8_t* data, uint32_t size);
// The record of id, or null when the id is outside the table.
VarRecord* Var_Record(uint32_t id);

// --- System variables ----------------------------------------------------
// Values of ids below 1000 are computed when read (script/sysvar.h). The
// getters can be replaced (tests, fuzz targets).
struct VarSystemHooks {
  int64_t (*getInt)(uint32_t id, int64_t index);
  double (*getFloat)(uint32_t id, int64_t index);
  // Writes a NUL-terminated string of at most 4095 bytes into buffer (4096).
  void (*getString)(uint32_t id, char* buffer, int64_t index);
};
// Null restores the engine's own getters.
void Var_SetSystemHooks(const VarSystemHooks* hooks);
// True while the integer getter is the engine's own (no hook in front):
// then a read may take the value from where the getter would.
extern bool g_varSystemIntOwn;
int64_t Var_GetSystemInt(uint32_t id, int64_t index);
double Var_GetSystemFloat(uint32_t id, int64_t index);
int Var_GetSystemString(uint32_t id, char* buffer, int64_t index);

// --- Reading -------------------------------------------------------------
int64_t Var_GetInt(uint32_t id, int64_t index);
double Var_GetFloat(uint32_t id, int64_t index);
const char* Var_ElemGetString(uint32_t id, int64_t index);

// --- Writing (elements must exist; nothing here grows an array) ---------
int Var_SetNumber(uint32_t id, int64_t index, int64_t value);
int Var_SetDouble(uint32_t id, int64_t index, double value);
int Var_SetString(uint32_t id, int64_t index, const char* text);
int Var_ElemSetStringChecked(uint32_t id, int64_t index, const char* bytes, size_t length);
int Var_StoreStringElem(uint32_t id, int64_t index, const char* bytes, size_t length);
int64_t Var_StoreStringLengths(uint32_t srcId, int64_t srcIndex, uint32_t dstId, int64_t dstIndex);

// --- Creating and sizing -------------------------------------------------
int Var_UpdateCount(uint32_t id);
int Var_AllocIntArray(uint32_t id, int64_t value);
int Var_AllocFloatArray(uint32_t id, VarValue value);
int Var_AllocStringArray(uint32_t id, const char* text, size_t capacity);
int Var_Resize1D(uint32_t id, int64_t newSize);
// scope -1: every global definition; n: the local definitions of script n.
int Var_InitFromDefs(int32_t scope);
int Var_ReinitByMask(int32_t selector, uint32_t intMask, uint32_t floatMask, uint32_t stringMask);

// --- Element operators and assignment ------------------------------------
// Entries 0..8 work on integer variables with an integer value, 9..17 on
// float variables with a double; operator op of the assignment command is
// entry op (integer target) or 9 + op (float target).
constexpr int VAR_ELEM_OPS = 18;
typedef void (*VarElemOp)(uint32_t id, int64_t index, VarValue value);
extern VarElemOp g_elemOpTable[VAR_ELEM_OPS];
void Vm_InstallElemOps();

int64_t Vm_ApplyAssignOp(uint32_t op, int64_t current, int64_t value);
int64_t Vm_ApplyAssignOpClamped(uint32_t op, int64_t current, int64_t value, int64_t minimum,
                                int64_t maximum);
int64_t Vm_ApplyAssignOpMin(uint32_t op, int64_t current, int64_t value, int64_t minimum);

// Wrapping 64-bit arithmetic, shared with the evaluator: the quotient of the
// most negative value by -1 wraps to itself and its remainder is 0.
inline int64_t Var_WrapAdd(int64_t a, int64_t b) { return (int64_t)((uint64_t)a + (uint64_t)b); }
inline int64_t Var_WrapSub(int64_t a, int64_t b) { return (int64_t)((uint64_t)a - (uint64_t)b); }
inline int64_t Var_WrapMul(int64_t a, int64_t b) { return (int64_t)((uint64_t)a * (uint64_t)b); }
inline int64_t Var_SafeDiv(int64_t a, int64_t b) {
  if (b == -1) return Var_WrapSub(0, a);
  return a / b;   // callers exclude b == 0
}
inline int64_t Var_SafeMod(int64_t a, int64_t b) {
  if (b == -1) return 0;
  return a % b;   // callers exclude b == 0
}

// The integer element operators 0..8 (= += -= *= /= %= &= |= ^=) on one
// element; division and remainder by 0 leave it as it is.
inline void Var_ApplyIntOp(uint32_t op, int64_t* e, int64_t x) {
  switch (op) {
    case 0: *e = x; break;
    case 1: *e = Var_WrapAdd(*e, x); break;
    case 2: *e = Var_WrapSub(*e, x); break;
    case 3: *e = Var_WrapMul(*e, x); break;
    case 4: if (x != 0) *e = Var_SafeDiv(*e, x); break;
    case 5: if (x != 0) *e = Var_SafeMod(*e, x); break;
    case 6: *e &= x; break;
    case 7: *e |= x; break;
    case 8: *e ^= x; break;
    default: break;
  }
}

// The float element operators 0..8 on one element: both sides cut to
// integers for %, &, | and ^; division by 0 or not-a-number and a remainder
// by a divisor whose integer part is 0 leave it as it is.
inline void Var_ApplyFloatOp(uint32_t op, double* e, double x) {
  switch (op) {
    case 0: *e = x; break;
    case 1: *e += x; break;
    case 2: *e -= x; break;
    case 3: *e *= x; break;
    case 4: if (x != 0.0 && x == x) *e /= x; break;
    case 5: {
      int64_t d = Var_TruncToInt(x);
      if (d != 0) *e = (double)Var_SafeMod(Var_TruncToInt(*e), d);
      break;
    }
    case 6: *e = (double)(Var_TruncToInt(*e) & Var_TruncToInt(x)); break;
    case 7: *e = (double)(Var_TruncToInt(*e) | Var_TruncToInt(x)); break;
    case 8: *e = (double)(Var_TruncToInt(*e) ^ Var_TruncToInt(x)); break;
    default: break;
  }
}

// Tests: the code of the last report made by the store or the evaluator
// (0 none) and the number of reports since the last reset.
uint32_t Var_LastReportForTest();
uint32_t Var_ReportCountForTest();
void Var_ResetReportsForTest();
// Located, fatal report through the error module, recorded for tests.
void Var_Report(uint32_t code);
void Var_ReportArg(uint32_t code, int64_t arg);
void Var_ReportUnlocated(uint32_t code);
