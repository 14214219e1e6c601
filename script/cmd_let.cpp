// Command 53: assignment to user variables (an element with an operator, or
// a whole variable) and to the writable system variables.
#include <cstdio>
#include <cstring>

#include "core/err.h"
#include "core/obj_tree.h"
#include "core/str.h"
#include "script/args.h"
#include "script/cmd_var.h"
#include "script/eval.h"
#include "script/script_files.h"
#include "script/var.h"

LetKeyTables g_letKeyTables = {nullptr, nullptr, nullptr, 0};

static const LetSystemWriters NO_WRITERS = {nullptr, nullptr, nullptr};
static LetSystemWriters s_writers = NO_WRITERS;

void Cmd_LetSetSystemWriters(const LetSystemWriters* writers) { s_writers = writers ? *writers : NO_WRITERS; }

// Element operators 0..8: = += -= *= /= %= &= |= ^=.
constexpr uint32_t LET_OPS = 9;
constexpr int LET_STRING_SIZE = 4096;

// Joystick keys: 36 per pad from 384 (Y up, Y down, X left, X right, then
// buttons 0..31), 16 pads.
constexpr int64_t LET_PAD_FIRST_KEY = 384;
constexpr int64_t LET_PAD_KEYS = 36;
constexpr int64_t LET_PADS = 16;

// Working buffers of the string assignments (element, whole variable,
// system variable), kept for the run.
static char s_elemText[LET_STRING_SIZE];
static char s_wholeText[LET_STRING_SIZE];
static char s_systemText[LET_STRING_SIZE];

void Cmd_LetStoreSlot(uint32_t key, int64_t value) {
  const LetKeyTables& t = g_letKeyTables;
  if (key >= t.count || !t.phase || !t.counter) return;
  if (t.phase[key] == 0) t.counter[key] = value < 0 ? value : 0;
  else t.counter[key] = value > 0 ? value : 0;
}

static void SetPressCount(int64_t key, int64_t value) {
  const LetKeyTables& t = g_letKeyTables;
  if (key < 0 || key >= int64_t(t.count) || !t.pressCount) return;
  t.pressCount[key] = value;
}

static void StoreSlot(int64_t key, int64_t value) {
  if (key >= 0 && key <= INT64_C(0xFFFFFFFF)) Cmd_LetStoreSlot(uint32_t(key), value);
}

// Key number of a pad's direction (E = pad) or button (E = pad * 32 +
// button); -1 for an element outside the pads.
static int64_t PadDirectionKey(int64_t pad, uint32_t direction) {
  if (pad < 0 || pad >= LET_PADS) return -1;
  return LET_PAD_FIRST_KEY + LET_PAD_KEYS * pad + direction;
}
static int64_t PadButtonKey(int64_t e) {
  if (e < 0 || e >= LET_PADS * 32) return -1;
  return LET_PAD_FIRST_KEY + 4 + LET_PAD_KEYS * (e / 32) + e % 32;
}

// A reference: variable id in the high half, element in the low half. Only
// user variables can be referenced.
static uint32_t RefId(int64_t ref) { return uint32_t(uint64_t(ref) >> 32); }
static int64_t RefElement(int64_t ref) { return int32_t(uint32_t(uint64_t(ref))); }
static uint8_t RefType(int64_t ref) {
  const VarRecord* r = RefId(ref) >= VAR_FIRST_USER_ID ? Var_Record(RefId(ref)) : nullptr;
  return r ? r->type : uint8_t(VAR_TYPE_NONE);
}

static int Fail(uint32_t code) {
  Var_Report(code);
  return -1;
}

static int LetSystemString(uint32_t id, int64_t e, uint32_t type, const uint8_t* code, uint32_t length) {
  uint32_t n = Expr_EvalStringOfType(type, s_systemText, code, length);
  switch (id) {
    case 128: Str_Copy(g_cgNameBase, OBJ_PATH_SIZE, s_systemText); return 0;
    case 131: Str_Copy(g_menuBasePath, OBJ_PATH_SIZE, s_systemText); return 0;
    case 122:
    case 123: return s_writers.writeText ? s_writers.writeText(id, s_systemText, n) : 0;
    case 52:
      if (RefType(e) != VAR_TYPE_STRING) return Fail(CMD_VAR_ERR_REF_TYPE);
      Var_SetString(RefId(e), RefElement(e), s_systemText);
      return 0;
    default: return Fail(CMD_VAR_ERR_NOT_WRITABLE);
  }
}

static int LetSystemFloat(uint32_t id, int64_t e, uint32_t op, uint32_t type, const uint8_t* code,
                          uint32_t length) {
  double v = Expr_EvalDoubleOfType(type + 5, code, length);
  if (id == 51) {
    if (RefType(e) != VAR_TYPE_FLOAT) return Fail(CMD_VAR_ERR_REF_TYPE);
    Var_SetDouble(RefId(e), RefElement(e), v);
    return 0;
  }
  if (id == 54) return s_writers.writeFloat ? s_writers.writeFloat(id, e, op, v) : 0;
  return 0;   // the other float system variables ignore writes
}

static int LetSystemInt(uint32_t id, int64_t e, uint32_t op, uint32_t type, const uint8_t* code,
                        uint32_t length) {
  int64_t v = Expr_EvalNumericOfType(type, code, length);
  if (id == 50) {
    if (RefType(e) != VAR_TYPE_INT) return Fail(CMD_VAR_ERR_REF_TYPE);
    if (op >= LET_OPS) return Fail(CMD_VAR_ERR_WRONG_TYPE);
    VarValue value;
    value.i = v;
    g_elemOpTable[op](RefId(e), RefElement(e), value);
    return 0;
  }
  if (id == 144) {
    if (e > 0) StoreSlot(e, v);
    return 0;
  }
  if (id >= 150 && id <= 278) {
    Cmd_LetStoreSlot(g_cmdBytes[id - 150], v);
    return 0;
  }
  if (id >= 279 && id <= 282) {
    StoreSlot(PadDirectionKey(e, id - 279), v);
    return 0;
  }
  if (id == 283) {
    StoreSlot(PadButtonKey(e), v);
    return 0;
  }
  if (id >= 284 && id <= 412) {
    SetPressCount(g_cmdBytes[id - 284], v);
    return 0;
  }
  if (id >= 413 && id <= 416) {
    SetPressCount(PadDirectionKey(e, id - 413), v);
    return 0;
  }
  if (id == 417) {
    SetPressCount(PadButtonKey(e), v);
    return 0;
  }
  switch (id) {
    case 15:
    case 53:
    case 117:
    case 118:
    case 119:
    case 120:
    case 132:
    case 145:
    case 146: return s_writers.writeInt ? s_writers.writeInt(id, e, op, v) : 0;
    default: return Fail(CMD_VAR_ERR_NOT_WRITABLE);
  }
}

// The whole variable is re-created with its present dimensions, every
// element holding the value; the operator does not apply.
static int LetWholeVariable(uint32_t id, uint8_t varType, uint32_t type, const uint8_t* code, uint32_t length) {
  switch (varType) {
    case VAR_TYPE_INT: return Var_AllocIntArray(id, Expr_EvalNumericOfType(type, code, length)) != 0 ? -1 : 0;
    case VAR_TYPE_FLOAT: {
      VarValue v;
      v.f = Expr_EvalDoubleOfType(type + 5, code, length);
      return Var_AllocFloatArray(id, v) != 0 ? -1 : 0;
    }
    case VAR_TYPE_STRING: {
      uint32_t n = Expr_EvalStringOfType(type, s_wholeText, code, length);
      return Var_AllocStringArray(id, s_wholeText, n) != 0 ? -1 : 0;
    }
    default: return Fail(CMD_VAR_ERR_WRONG_TYPE);
  }
}

static int LetElement(uint32_t id, int64_t e, uint8_t varType, uint32_t op, uint32_t type, const uint8_t* code,
                      uint32_t length) {
  switch (varType) {
    case VAR_TYPE_INT:
    case VAR_TYPE_FLOAT: {
      if (op >= LET_OPS) return Fail(CMD_VAR_ERR_WRONG_TYPE);
      VarValue v;
      if (varType == VAR_TYPE_INT) {
        v.i = Expr_EvalNumericOfType(type, code, length);
        g_elemOpTable[op](id, e, v);
      } else {
        v.f = Expr_EvalDoubleOfType(type + 10, code, length);
        g_elemOpTable[9 + op](id, e, v);
      }
      return 0;
    }
    case VAR_TYPE_STRING: {
      if (op > 1) return Fail(CMD_VAR_ERR_WRONG_TYPE);
      uint32_t n = Expr_EvalStringOfType(type, s_elemText, code, length);
      if (op == 0) {
        Var_ElemSetStringChecked(id, e, s_elemText, n);
        return 0;
      }
      // Appending: the joined text must fit the working size, else the
      // element stays as it is.
      const char* current = Var_ElemGetString(id, e);
      if (!current) return 0;
      size_t have = strlen(current);
      if (have + n >= LET_STRING_SIZE) return 0;
      static char joined[LET_STRING_SIZE];
      memcpy(joined, current, have);
      memcpy(joined + have, s_elemText, n);
      Var_ElemSetStringChecked(id, e, joined, have + n);
      return 0;
    }
    default: return Fail(CMD_VAR_ERR_WRONG_TYPE);
  }
}

static int BadLet() {
  char name[40];
  snprintf(name, sizeof name, SCR_FILE_SCRIPT_FORMAT, int(g_curCode ? g_curCode->script : 0));
  Err_ReportAtLineFmt(SCR_ERR_DATA, 1, name);
  return -1;
}

int Cmd_Let() {
  const ScriptCode* code = g_curCode;
  if (!code || g_curPc >= code->commandCount || code->argCounts[g_curPc] < 2) return BadLet();
  const ArgDescriptor* target = code->firstArg[g_curPc];
  const ArgDescriptor* value = target + 1;
  if (!Scr_ExprInSection(code, target) || !Scr_ExprInSection(code, value)) return BadLet();
  const uint8_t* valueCode = code->expr + value->offset;
  uint32_t op = target->op;

  // The target expression names the variable, its element and whether it
  // stands for the whole variable; the value's evaluation overwrites them.
  // It runs as its numeric entry would, but a target whose evaluation
  // failed (an index outside the array, after the evaluator's report) must
  // not fall back to element 0.
  if (target->type >= EXPR_TYPES || !g_evalNumeric[target->type]) return Fail(EXPR_ERR_OPCODE);
  g_exprMode = target->type == 2 || target->type == 4 ? EXPR_MODE_FLOAT : EXPR_MODE_INT;
  if (Expr_RunTarget(code->expr + target->offset, target->length) != 0) return -1;
  uint32_t id = g_lastVarId;
  int64_t e = g_lastVarIndex;
  bool whole = g_lastVarIsTarget != 0;
  const VarRecord* r = Var_Record(id);
  uint8_t varType = r ? r->type : uint8_t(VAR_TYPE_NONE);

  if (id >= VAR_FIRST_USER_ID) {
    if (whole) return LetWholeVariable(id, varType, value->type, valueCode, value->length);
    return LetElement(id, int32_t(uint32_t(uint64_t(e))), varType, op, value->type, valueCode, value->length);
  }
  if (whole) return 0;
  switch (varType) {
    case VAR_TYPE_STRING: return LetSystemString(id, e, value->type, valueCode, value->length);
    case VAR_TYPE_FLOAT: return LetSystemFloat(id, e, op, value->type, valueCode, value->length);
    case VAR_TYPE_INT: return LetSystemInt(id, e, op, value->type, valueCode, value->length);
    default: return 0;
  }
}
