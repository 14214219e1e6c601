// The evaluator's run loop, entry points, tables, and the opcodes that read
// variables (plain values, index lists, references, assignment targets).
#include "script/eval.h"

#include <cstdlib>
#include <cstring>

#include "core/app.h"
#include "core/str.h"
#include "script/eval_internal.h"
#include "script/var.h"

// Runs compiled postfix expressions: Expr_Run walks the records, publishes each operand in g_expr
// and calls the handler that g_exprOpTable holds for the opcode byte. Handlers pass values through
// three parallel arrays that share g_exprSp, and note the variable they touched in the g_lastVar
// fields. The typed entry points set g_exprMode and the output buffer before a run and take the
// result from entry 0 or from g_expr.outLength after it. Expr_BuildTables has to come first; until
// then every opcode is reported as invalid. The state is global, so a result must be picked up
// before the next run.
int64_t g_exprInts[EXPR_STACK_SIZE];
double g_exprFloats[EXPR_STACK_SIZE];
uint16_t g_exprStrSlot[EXPR_STACK_SIZE];
uint16_t g_exprSp = 0;
// Buffers are allocated the first time a slot is handed out and then kept for later runs.
char* g_exprStrings[EXPR_STRING_SLOTS];
uint8_t g_exprMode = EXPR_MODE_INT;

uint32_t g_lastVarId = 0;
int64_t g_lastVarIndex = 0;
uint8_t g_lastVarIsTarget = 0;
uint8_t g_lastVarKind = 0;
uint8_t g_exprDeclMode = 0;
uint8_t g_exprNotConst = 0;

ExprOpHandler g_exprOpTable[256];
// A copy of the full table that stays complete while the load-time table is installed; decoded
// programs call their handlers through it.
ExprOpHandler g_exprFullOps[256];
// True while g_exprOpTable is the full table. Decoded programs are used only then, since they
// would bypass the load-time handlers.
bool g_exprTableFull = false;
ExprIntEntry g_evalNumeric[EXPR_TYPES];
ExprDoubleEntry g_evalDouble[EXPR_TYPES];
ExprStringEntry g_evalString[EXPR_TYPES];

ExprState g_expr;

// --- Stack and slots -----------------------------------------------------

int Expr_Fail(uint32_t code) {
  Var_Report(code);
  // The fixed -1 lets a handler report and abort in one return statement.
  return -1;
}

// Fills all three arrays, so an entry can be read as an integer or as a double without knowing how
// it was pushed. Slot 0 marks a number; any other slot marks a string.
static int Push(int64_t i, double f, uint16_t slot) {
  if (g_exprSp >= EXPR_STACK_SIZE) return Expr_Fail(EXPR_ERR_OPCODE);
  g_exprInts[g_exprSp] = i;
  g_exprFloats[g_exprSp] = f;
  g_exprStrSlot[g_exprSp] = slot;
  g_exprSp++;
  return 0;
}

int Expr_PushDouble(double value) { return Push(Var_TruncToInt(value), value, 0); }

// Hands out the next string slot of this run, emptied. Slots are not given back one by one: the
// counter only rises until a run starts again at 1.
int Expr_NewSlot(uint16_t* slot) {
  uint16_t n = g_expr.nextSlot;
  if (n >= EXPR_STRING_SLOTS) return Expr_Fail(EXPR_ERR_OPCODE);
  if (!g_exprStrings[n]) {
    g_exprStrings[n] = (char*)malloc(EXPR_STRING_SIZE);
    if (!g_exprStrings[n]) {
      // Out of memory asks the program to quit instead of reporting an error; the -1 still stops
      // the expression.
      g_quitRequested = 1;
      return -1;
    }
  }
  // The counter moves only once the buffer exists, so a failed allocation uses up no slot.
  g_expr.nextSlot = n + 1;
  g_expr.slotLength[n] = 0;
  g_exprStrings[n][0] = 0;
  *slot = n;
  return 0;
}

int Expr_PushString(const char* bytes, size_t length) {
  // Tested before a slot is taken, so a full stack does not cost a slot as well.
  if (g_exprSp >= EXPR_STACK_SIZE) return Expr_Fail(EXPR_ERR_OPCODE);
  uint16_t slot;
  if (Expr_NewSlot(&slot) != 0) return -1;
  // One byte is kept for the terminator: a text of 5000 bytes is cut to 4095 or fewer, at the
  // position Str_CharBoundary gives.
  if (length > EXPR_STRING_SIZE - 1) length = Str_CharBoundary(bytes, EXPR_STRING_SIZE - 1);
  memcpy(g_exprStrings[slot], bytes, length);
  g_exprStrings[slot][length] = 0;
  g_expr.slotLength[slot] = (uint16_t)length;
  return Push(0, 0.0, slot);
}

// --- Variable opcodes ----------------------------------------------------

static uint8_t KindOf(uint8_t prefix) {
  if (prefix == EXPR_PREFIX_REF) return 1;
  if (prefix == EXPR_PREFIX_REF2) return 2;
  return 0;
}

// Reads the prefix and id of H, V and v and records the last variable.
static int ReadVarOperand(uint32_t* id, uint8_t* kind) {
  // The operand is a prefix byte and a little-endian id: 60 34 12 (hex) gives kind 1 and id
  // 0x1234. Further bytes are ignored.
  if (g_expr.operandLength < 3) return Expr_Fail(EXPR_ERR_OPCODE);
  const uint8_t* p = g_expr.operand;
  *kind = KindOf(p[0]);
  *id = (uint32_t)(p[1] | p[2] << 8);
  g_lastVarId = *id;
  // Element 0 stands for a variable without an index list; Expr_OpIndexEnd replaces it once the
  // list is evaluated.
  g_lastVarIndex = 0;
  g_lastVarKind = *kind;
  return 0;
}

// The record of id, as Var_Record gives it; kept here so the per-operation
// lookup is inlined into the opcodes.
static inline VarRecord* RecordOf(uint32_t id) {
  if (!g_vars || id >= g_varCount) return nullptr;
  return g_vars[id];
}

// Any id without a record is refused: ids come from compiled data.
static int CheckExists(uint32_t id) {
  if (!RecordOf(id)) return Expr_Fail(EXPR_ERR_NO_VAR);
  return 0;
}

// The common read: a plain (not reference) user integer variable. Pushes
// what PushElement would (an element outside the array reads 0) from the
// record already looked up. Returns 1 when the variable is not of that kind
// and PushElement must take it.
static inline int PushUserInt(const VarRecord* r, uint32_t id, uint8_t kind, int64_t element) {
  // 1 means "not handled, nothing pushed", which keeps it apart from the 0 and -1 of a finished
  // push.
  if (kind != 0 || id < VAR_FIRST_USER_ID || r->type != VAR_TYPE_INT) return 1;
  int64_t v = element >= 0 && element < r->count ? r->ints[element] : 0;
  return Expr_PushInt(v);
}

// Pushes one element by id range, reference kind and type. The index is already flat; callers set
// the last-variable fields themselves.
static int PushElement(uint32_t id, uint8_t kind, int64_t index) {
  VarRecord* r = RecordOf(id);
  uint8_t type = r ? r->type : (uint8_t)VAR_TYPE_NONE;
  if (id >= VAR_FIRST_USER_ID) {
    // A reference packs the id above the element: id 2000 with element 7 gives 2000 * 2^32 + 7 =
    // 8589934592007. The sum is unsigned because signed overflow would be undefined.
    // ReferenceElement takes it apart again.
    if (kind != 0) return Expr_PushInt((int64_t)(((uint64_t)id << 32) + (uint64_t)index));
    switch (type) {
      case VAR_TYPE_INT: return Expr_PushInt(Var_GetInt(id, index));
      case VAR_TYPE_FLOAT: return Expr_PushDouble(Var_GetFloat(id, index));
      case VAR_TYPE_STRING: {
        const char* s = Var_ElemGetString(id, index);
        if (!s) s = "";
        return Expr_PushString(s, strlen(s));
      }
      default: return Expr_PushInt(0);
    }
  }
  // System variables have no references; asking for one gives 0.
  if (kind != 0) return Expr_PushInt(0);
  switch (type) {
    case VAR_TYPE_INT: return Expr_PushInt(Var_GetSystemInt(id, index));
    case VAR_TYPE_FLOAT: return Expr_PushDouble(Var_GetSystemFloat(id, index));
    case VAR_TYPE_STRING: {
      if (g_exprSp >= EXPR_STACK_SIZE) return Expr_Fail(EXPR_ERR_OPCODE);
      uint16_t slot;
      if (Expr_NewSlot(&slot) != 0) return -1;
      char* buf = g_exprStrings[slot];
      // The text is written straight into the slot's buffer, which saves a copy; its length is
      // measured and its end fixed afterwards.
      Var_GetSystemString(id, buf, index);
      size_t len = Str_CharBoundary(buf, EXPR_STRING_SIZE - 1);
      buf[len] = 0;
      g_expr.slotLength[slot] = (uint16_t)len;
      return Push(0, 0.0, slot);
    }
    default: return Expr_PushInt(0);
  }
}

static int Expr_OpVarRef() {
  uint32_t id;
  uint8_t kind;
  if (ReadVarOperand(&id, &kind) != 0) return -1;
  return Expr_PushVarValue(id, kind);
}

// Entry for a variable whose operand is already decoded: sets the same last-variable fields as
// ReadVarOperand and then reads the value.
int Expr_PushVar(uint32_t id, uint8_t kind) {
  g_lastVarId = id;
  g_lastVarIndex = 0;
  g_lastVarKind = kind;
  return Expr_PushVarValue(id, kind);
}

int Expr_PushVarValue(uint32_t id, uint8_t kind) {
  // In a declaration the outermost variable may have no record yet, so it is only named, and
  // nothing is pushed. Variables inside its index list have a depth above 0 and are read as usual.
  if (g_exprDeclMode && g_expr.depth == 0) return 0;
  const VarRecord* r = RecordOf(id);
  if (!r) return Expr_Fail(EXPR_ERR_NO_VAR);
  int fast = PushUserInt(r, id, kind, 0);
  if (fast != 1) return fast;
  return PushElement(id, kind, 0);
}

// Opens an index list: saves where it starts and whose it is, so that Expr_OpIndexEnd can find its
// indices. Lists nest, one level for each open list.
static int Expr_OpIndexBegin() {
  uint32_t id;
  uint8_t kind;
  if (ReadVarOperand(&id, &kind) != 0) return -1;
  // The variable being declared is exempt, since its record may not exist yet.
  if (!(g_exprDeclMode && g_expr.depth == 0) && CheckExists(id) != 0) return -1;
  if (g_expr.depth >= EXPR_MAX_DEPTH) return Expr_Fail(EXPR_ERR_OPCODE);
  int level = g_expr.depth;
  g_expr.levelPos[level] = g_exprSp;
  g_expr.levelVar[level] = id;
  g_expr.levelKind[level] = kind;
  // The placeholder holds the entry in which the element's value will end up; the indices are
  // pushed above it.
  if (Expr_PushInt(0) != 0) return -1;
  g_expr.depth++;
  return 0;
}

// For these ids the first index is a packed reference to another variable, not a subscript of
// their own.
static bool TakesReference(uint32_t id) { return id == 50 || id == 51 || id == 52 || id == 70; }

static int CheckIndex(int64_t index, uint32_t size) {
  if (index < 0 || index >= (int64_t)size) return Expr_Fail(EXPR_ERR_INDEX);
  return 0;
}

// Row-major flat index of indices[first..n) over the dims of r; every index
// is checked against its dimension, missing trailing indices count as 0.
static int Flatten(const VarRecord* r, const int64_t* indices, int n, uint64_t* flat) {
  // The bound on dims also keeps the loop inside r->sizes.
  if (r->dims < 0 || r->dims > VAR_MAX_DIMS || n > r->dims) return Expr_Fail(EXPR_ERR_DIMS);
  uint64_t f = 0;
  for (int k = 0; k < r->dims; k++) {
    int64_t index = 0;
    if (k < n) {
      index = indices[k];
      if (CheckIndex(index, r->sizes[k]) != 0) return -1;
    }
    // With sizes 3 and 4, indices (2, 1) give 2, then 2 * 4 + 1 = 9; index (2) alone gives 2 * 4 +
    // 0 = 8. A variable without dimensions gives 0.
    f = f * r->sizes[k] + (uint64_t)index;
  }
  *flat = f;
  return 0;
}

// The first index of the reference-taking system variables is a reference
// (variable id in the high half, element in the low half).
static int ReferenceElement(const int64_t* indices, int n, int64_t* element) {
  if (n == 0) {
    *element = 0;
    return 0;
  }
  int64_t ref = indices[0];
  // A lone reference is passed on whole, with the element it already carries.
  if (n == 1) {
    *element = ref;
    return 0;
  }
  uint32_t refId = (uint32_t)((uint64_t)ref >> 32);
  const VarRecord* target = RecordOf(refId);
  uint64_t flat;
  if (n == 2) {
    if (target && target->dims == 1 && (int32_t)ref < (int64_t)target->sizes[0] &&
        CheckIndex(indices[1], target->sizes[0]) != 0) {
      return -1;
    }
    // The second index replaces the element in the reference and is not added to it: a reference
    // to variable 2000, element 7, with index 3 gives variable 2000, element 3.
    flat = (uint64_t)indices[1];
  } else {
    // With more indices the target's own dimensions are needed to flatten them, so the counts must
    // match exactly.
    if (!target || target->dims != n - 1) return Expr_Fail(EXPR_ERR_DIMS);
    if (Flatten(target, indices + 1, n - 1, &flat) != 0) return -1;
  }
  *element = (int64_t)(((uint64_t)refId << 32) + flat);
  return 0;
}

// Closes the innermost list: takes the indices above the placeholder, turns them into one element
// number and leaves that element's value in the placeholder's entry.
int Expr_OpIndexEnd() {
  if (g_expr.depth == 0) return Expr_Fail(EXPR_ERR_OPCODE);
  g_expr.depth--;
  int level = g_expr.depth;
  int p = g_expr.levelPos[level];
  // Operators inside the list may have consumed the placeholder.
  if (g_exprSp < p + 1) return Expr_Fail(EXPR_ERR_OPCODE);
  // With the placeholder at 4 and g_exprSp at 7, entries 5 and 6 are the indices, so n is 2.
  int n = g_exprSp - 1 - p;
  for (int k = 0; k < n; k++) {
    if (g_exprStrSlot[p + 1 + k] != 0) return Expr_Fail(EXPR_ERR_MIXED);
  }
  // Must come before the copy below, as g_expr.indices has room for EXPR_MAX_INDICES values.
  if (n > EXPR_MAX_INDICES) return Expr_Fail(EXPR_ERR_DIMS);
  uint32_t id = g_expr.levelVar[level];
  uint8_t kind = g_expr.levelKind[level];
  g_lastVarId = id;
  g_lastVarKind = kind;
  // A declaration wants the dimensions themselves: they stay on the stack above the placeholder,
  // and no element is looked up.
  if (g_exprDeclMode && g_expr.depth == 0) return 0;
  g_expr.indexCount = n;
  for (int k = 0; k < n; k++) g_expr.indices[k] = g_exprInts[p + 1 + k];
  int64_t element;
  // Stays null for the reference-taking ids, which sends them past the fast read.
  const VarRecord* r = nullptr;
  if (TakesReference(id)) {
    if (ReferenceElement(g_expr.indices, n, &element) != 0) return -1;
  } else {
    r = RecordOf(id);
    if (!r) return Expr_Fail(EXPR_ERR_NO_VAR);
    uint64_t flat;
    if (Flatten(r, g_expr.indices, n, &flat) != 0) return -1;
    element = (int64_t)flat;
  }
  g_lastVarIndex = element;
  // Drops the indices and the placeholder together; the push that follows reuses entry p.
  g_exprSp = (uint16_t)p;
  if (r) {
    int fast = PushUserInt(r, id, kind, element);
    if (fast != 1) return fast;
  }
  return PushElement(id, kind, element);
}

// Names a whole variable as target without reading it. The 0 fills the entry a value would take,
// and the variable must exist even in a declaration.
static int Expr_OpTargetRef() {
  uint32_t id;
  uint8_t kind;
  if (ReadVarOperand(&id, &kind) != 0) return -1;
  if (CheckExists(id) != 0) return -1;
  g_lastVarIsTarget = 1;
  return Expr_PushInt(0);
}

// Load-time table: a label expression that reads a variable is left for
// run time.
static int Expr_OpNotConstant() {
  // Aborts without a report; the flag tells the caller that this was no error.
  g_exprNotConst = 1;
  return -1;
}

static int Expr_OpInvalid() { return Expr_Fail(EXPR_ERR_OPCODE); }
static int Expr_OpNop() { return 0; }

// --- Tables --------------------------------------------------------------

void Expr_InstallOpcodes(int full) {
  // Filled first, so that a byte missing from the list below is reported instead of called through
  // null.
  for (auto& h : g_exprOpTable) h = Expr_OpInvalid;
  static const struct {
    uint8_t op;
    ExprOpHandler handler;
  } ops[] = {
      {EXPR_OP_STRING, Expr_OpStringLiteral},
      {EXPR_OP_INT8, Expr_OpPushInt8},
      {EXPR_OP_INT16, Expr_OpPushInt16},
      {EXPR_OP_INT32, Expr_OpPushInt32},
      {EXPR_OP_INT64, Expr_OpPushInt64},
      {EXPR_OP_DOUBLE, Expr_OpPushDouble},
      {EXPR_OP_VAR, Expr_OpVarRef},
      {EXPR_OP_INDEX_BEGIN, Expr_OpIndexBegin},
      {EXPR_OP_TARGET, Expr_OpTargetRef},
      {EXPR_OP_INDEX_END, Expr_OpIndexEnd},
      {EXPR_OP_NEGATE, Expr_OpNegate},
      {EXPR_OP_TO_STRING, Expr_OpToString},
      {EXPR_OP_TO_NUMBER, Expr_OpToNumber},
      {EXPR_OP_ADD, Expr_OpAdd},
      {EXPR_OP_SUB, Expr_OpSub},
      {EXPR_OP_MUL, Expr_OpMul},
      {EXPR_OP_DIV, Expr_OpDiv},
      {EXPR_OP_MOD, Expr_OpMod},
      {EXPR_OP_EQ, Expr_OpEqual},
      {EXPR_OP_NE, Expr_OpNotEqual},
      {EXPR_OP_GT, Expr_OpGreater},
      {EXPR_OP_LT, Expr_OpLess},
      {EXPR_OP_GE, Expr_OpGreaterEqual},
      {EXPR_OP_LE, Expr_OpLessEqual},
      {EXPR_OP_BIT_AND, Expr_OpBitAnd},
      {EXPR_OP_BIT_OR, Expr_OpBitOr},
      {EXPR_OP_BIT_XOR, Expr_OpBitXor},
      {EXPR_OP_AND, Expr_OpLogicalAnd},
      {EXPR_OP_OR, Expr_OpLogicalOr},
      {EXPR_OP_NOP, Expr_OpNop},
  };
  for (const auto& o : ops) g_exprOpTable[o.op] = o.handler;
  // Copied before the load-time replacements below, which must not reach this table.
  memcpy(g_exprFullOps, g_exprOpTable, sizeof g_exprFullOps);
  g_exprTableFull = full != 0;
  if (!full) {
    g_exprOpTable[EXPR_OP_VAR] = Expr_OpNotConstant;
    g_exprOpTable[EXPR_OP_INDEX_BEGIN] = Expr_OpNotConstant;
    g_exprOpTable[EXPR_OP_TARGET] = Expr_OpNotConstant;
  }
}

// Types 0, 5 and 10 get no entry in any of the three tables, so the checked dispatchers report
// them.
void Expr_BuildTables() {
  Expr_InstallOpcodes(1);
  for (int t = 0; t < EXPR_TYPES; t++) {
    g_evalNumeric[t] = nullptr;
    g_evalDouble[t] = nullptr;
    g_evalString[t] = nullptr;
  }
  g_evalNumeric[1] = Expr_EvalInt;
  g_evalNumeric[2] = Expr_EvalFloatToInt;
  g_evalNumeric[3] = Expr_EvalInt;
  g_evalNumeric[4] = Expr_EvalFloatToInt;
  // Types 6 and 8 calculate in integers and convert only the final result; the other double types
  // calculate in doubles throughout.
  g_evalDouble[6] = Expr_EvalIntAsDouble;
  g_evalDouble[8] = Expr_EvalIntAsDouble;
  for (int t : {7, 9, 11, 12, 13, 14}) g_evalDouble[t] = Expr_EvalDouble;
  g_evalString[1] = Expr_EvalString;
  g_evalString[2] = Expr_EvalString;
  g_evalString[3] = Expr_EvalString;
  g_evalString[4] = Expr_EvalStringFloat;
  Vm_InstallElemOps();
}

// --- Run loop and entry points -------------------------------------------

int Expr_Run(const uint8_t* code, uint32_t length) {
  // Each start is matched by Expr_RunEnd, which is why failures leave the loop with break and not
  // with return.
  Expr_RunBegin();
  int result = 0;
  const uint8_t* record = code;
  const uint8_t* end = code + length;
  while (record != end) {
    // Each record's header and operand must lie inside the expression.
    if ((size_t)(end - record) < EXPR_RECORD_HEAD) {
      Expr_Fail(EXPR_ERR_OPCODE);
      result = -1;
      break;
    }
    const uint8_t* operand = record + EXPR_RECORD_HEAD;
    uint16_t operandLength = (uint16_t)(record[1] | record[2] << 8);
    // Compared with the bytes left, so no pointer is formed beyond the end and the loop's test for
    // equality is sure to be met.
    if (operandLength > (size_t)(end - operand)) {
      Expr_Fail(EXPR_ERR_OPCODE);
      result = -1;
      break;
    }
    ExprOpHandler handler = g_exprOpTable[record[0]];
    g_expr.operand = operand;
    g_expr.operandLength = operandLength;
    // Null is found here only before the tables are built.
    if (!handler) handler = Expr_OpInvalid;
    if (handler() != 0) {
      result = -1;
      break;
    }
    // The step uses the header's length, whatever part of the operand the handler read.
    record = operand + operandLength;
  }
  Expr_RunEnd();
  return result;
}

// An assignment target only names a variable and its element; its old value
// is not wanted. The common target, one record naming a user variable, is
// decoded here with its run's one check (the id must have a record) and its
// report, and leaves the last-variable fields as that run would; reading the
// value is skipped (a user variable's read has no effect). System variables
// (whose reads are computed), index lists and anything unusual run in full.
int Expr_RunTarget(const uint8_t* code, uint32_t length) {
  // The shape is six bytes: the opcode, length 3 in two bytes, the prefix and the id. The other
  // tests exclude states in which a full run would behave differently.
  if (length != EXPR_RECORD_HEAD + 3 || code[0] != EXPR_OP_VAR || code[1] != 3 || code[2] != 0 ||
      g_exprOpTable[EXPR_OP_VAR] != Expr_OpVarRef || g_exprDeclMode || g_expr.out) {
    return Expr_Run(code, length);
  }
  uint32_t id = (uint32_t)(code[4] | code[5] << 8);
  if (id < VAR_FIRST_USER_ID) return Expr_Run(code, length);
  return Expr_RunUserTarget(id, KindOf(code[3]));
}

// Sets by hand the state that a run of the single record would leave. The id must be a user
// variable's, because system variables are not evaluated here.
int Expr_RunUserTarget(uint32_t id, uint8_t kind) {
  g_expr.nextSlot = 1;
  g_expr.depth = 0;
  g_expr.indexCount = 0;
  g_lastVarId = id;
  g_lastVarIndex = 0;
  g_lastVarKind = kind;
  g_lastVarIsTarget = 0;
  // The entry that stands for the target, as a whole-variable target leaves.
  g_exprSp = 1;
  g_exprStrSlot[0] = 0;
  g_exprInts[0] = 0;
  g_exprFloats[0] = 0.0;
  if (!RecordOf(id)) {
    // No entry is left standing for a variable that does not exist.
    g_exprSp = 0;
    return Expr_Fail(EXPR_ERR_NO_VAR);
  }
  return 0;
}

// Clears the output buffer, so the run has nowhere to deliver a string.
static void RunNumeric(uint8_t mode, const uint8_t* code, uint32_t length) {
  g_exprMode = mode;
  g_expr.out = nullptr;
  g_expr.outLength = 0;
  Expr_Run(code, length);
}

static uint32_t RunString(uint8_t mode, char* out, const uint8_t* code, uint32_t length) {
  g_exprMode = mode;
  g_expr.out = out;
  g_expr.outLength = 0;
  Expr_Run(code, length);
  // Cleared at once: Expr_RunTarget takes a set buffer as a sign that its shortcut does not apply.
  g_expr.out = nullptr;
  return g_expr.outLength;
}

int64_t Expr_EvalInt(const uint8_t* code, uint32_t length) {
  RunNumeric(EXPR_MODE_INT, code, length);
  return g_exprInts[0];
}

// Calculates in doubles and converts once at the end, so fractions count in the intermediate
// steps, unlike in Expr_EvalInt.
int64_t Expr_EvalFloatToInt(const uint8_t* code, uint32_t length) {
  RunNumeric(EXPR_MODE_FLOAT, code, length);
  return Var_TruncToInt(g_exprFloats[0]);
}

double Expr_EvalIntAsDouble(const uint8_t* code, uint32_t length) {
  RunNumeric(EXPR_MODE_INT, code, length);
  return (double)g_exprInts[0];
}

double Expr_EvalDouble(const uint8_t* code, uint32_t length) {
  RunNumeric(EXPR_MODE_FLOAT, code, length);
  return g_exprFloats[0];
}

uint32_t Expr_EvalString(char* out, const uint8_t* code, uint32_t length) {
  return RunString(EXPR_MODE_STRING, out, code, length);
}

uint32_t Expr_EvalStringFloat(char* out, const uint8_t* code, uint32_t length) {
  return RunString(EXPR_MODE_STRING_FLOAT, out, code, length);
}

int64_t Expr_EvalNumericOfType(uint32_t type, const uint8_t* code, uint32_t length) {
  if (type >= EXPR_TYPES || !g_evalNumeric[type]) {
    Expr_Fail(EXPR_ERR_OPCODE);
    return 0;
  }
  return g_evalNumeric[type](code, length);
}

double Expr_EvalDoubleOfType(uint32_t type, const uint8_t* code, uint32_t length) {
  if (type >= EXPR_TYPES || !g_evalDouble[type]) {
    Expr_Fail(EXPR_ERR_OPCODE);
    return 0.0;
  }
  return g_evalDouble[type](code, length);
}

uint32_t Expr_EvalStringOfType(uint32_t type, char* out, const uint8_t* code, uint32_t length) {
  // Emptied before the type is checked, so a refused type still leaves a valid string.
  out[0] = 0;
  if (type >= EXPR_TYPES || !g_evalString[type]) {
    Expr_Fail(EXPR_ERR_OPCODE);
    return 0;
  }
  return g_evalString[type](out, code, length);
}
