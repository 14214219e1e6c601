// Command 53: assignment to user variables (an element with an operator, or
// a whole variable) and to the writable system variables (script/sysvar.h
// says what each write changes).
#include <cstdio>
#include <cstring>

#include "core/err.h"
#include "script/args.h"
#include "script/cmd_var.h"
#include "script/eval.h"
#include "script/eval_compiled.h"
#include "script/script_files.h"
#include "script/sysvar.h"
#include "script/var.h"

// Element operators 0..8: = += -= *= /= %= &= |= ^=.
constexpr uint32_t LET_OPS = 9;
constexpr int LET_STRING_SIZE = 4096;

// Working buffers of the string assignments (element, whole variable,
// system variable), kept for the run.
static char s_elemText[LET_STRING_SIZE];
static char s_wholeText[LET_STRING_SIZE];
static char s_systemText[LET_STRING_SIZE];

static int Fail(uint32_t code) {
  Var_Report(code);
  return -1;
}

// The value expression: its decoded program, or its bytes when the code has
// no programs.
struct LetValue {
  const ExprProgram* program;
  const uint8_t* code;
  uint32_t length;
};

static int64_t NumberOf(uint32_t type, const LetValue& v) {
  return v.program ? Expr_ProgNumericOfType(type, v.program) : Expr_EvalNumericOfType(type, v.code, v.length);
}
static double DoubleOf(uint32_t type, const LetValue& v) {
  return v.program ? Expr_ProgDoubleOfType(type, v.program) : Expr_EvalDoubleOfType(type, v.code, v.length);
}
static uint32_t StringOf(uint32_t type, char* out, const LetValue& v) {
  return v.program ? Expr_ProgStringOfType(type, out, v.program) : Expr_EvalStringOfType(type, out, v.code, v.length);
}

// The whole variable is re-created with its present dimensions, every
// element holding the value; the operator does not apply.
static int LetWholeVariable(uint32_t id, uint8_t varType, uint32_t type, const LetValue& value) {
  switch (varType) {
    case VAR_TYPE_INT: return Var_AllocIntArray(id, NumberOf(type, value)) != 0 ? -1 : 0;
    case VAR_TYPE_FLOAT: {
      VarValue v;
      v.f = DoubleOf(type + 5, value);
      return Var_AllocFloatArray(id, v) != 0 ? -1 : 0;
    }
    case VAR_TYPE_STRING: {
      uint32_t n = StringOf(type, s_wholeText, value);
      return Var_AllocStringArray(id, s_wholeText, n) != 0 ? -1 : 0;
    }
    default: return Fail(CMD_VAR_ERR_WRONG_TYPE);
  }
}

static int LetElement(uint32_t id, int64_t e, uint8_t varType, uint32_t op, uint32_t type, const LetValue& value) {
  switch (varType) {
    case VAR_TYPE_INT:
    case VAR_TYPE_FLOAT: {
      if (op >= LET_OPS) return Fail(CMD_VAR_ERR_WRONG_TYPE);
      VarValue v;
      if (varType == VAR_TYPE_INT) {
        v.i = NumberOf(type, value);
        g_elemOpTable[op](id, e, v);
      } else {
        v.f = DoubleOf(type + 10, value);
        g_elemOpTable[9 + op](id, e, v);
      }
      return 0;
    }
    case VAR_TYPE_STRING: {
      if (op > 1) return Fail(CMD_VAR_ERR_WRONG_TYPE);
      uint32_t n = StringOf(type, s_elemText, value);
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
  // Both expressions decoded before (so both lie in the section): the
  // integer case runs in one step.
  if (code->programs && g_exprUseCompiled) {
    size_t at = size_t(target - code->argBase);
    const ExprProgram* targetProgram = at + 1 < code->programCount ? code->programs[at] : nullptr;
    const ExprProgram* valueProgram = targetProgram ? code->programs[at + 1] : nullptr;
    if (valueProgram) {
      int r = Expr_LetInt(targetProgram, target->type, valueProgram, value->type, target->op);
      if (r != 1) return r;
    }
  }
  if (!Scr_ExprInSection(code, target) || !Scr_ExprInSection(code, value)) return BadLet();
  const LetValue valueExpr = {Expr_ProgramOf(code, value), code->expr + value->offset, value->length};
  const ExprProgram* targetProgram = Expr_ProgramOf(code, target);
  uint32_t op = target->op;

  // The target expression names the variable, its element and whether it
  // stands for the whole variable; the value's evaluation overwrites them.
  // It runs as its numeric entry would, but a target whose evaluation
  // failed (an index outside the array, after the evaluator's report) must
  // not fall back to element 0.
  if (target->type >= EXPR_TYPES || !g_evalNumeric[target->type]) return Fail(EXPR_ERR_OPCODE);
  g_exprMode = target->type == 2 || target->type == 4 ? EXPR_MODE_FLOAT : EXPR_MODE_INT;
  int ran = targetProgram ? Expr_RunProgramTarget(targetProgram)
                          : Expr_RunTarget(code->expr + target->offset, target->length);
  if (ran != 0) return -1;
  uint32_t id = g_lastVarId;
  int64_t e = g_lastVarIndex;
  bool whole = g_lastVarIsTarget != 0;
  const VarRecord* r = Var_Record(id);
  uint8_t varType = r ? r->type : uint8_t(VAR_TYPE_NONE);

  if (id >= VAR_FIRST_USER_ID) {
    if (whole) return LetWholeVariable(id, varType, value->type, valueExpr);
    return LetElement(id, int32_t(uint32_t(uint64_t(e))), varType, op, value->type, valueExpr);
  }
  if (whole) return 0;
  switch (varType) {
    case VAR_TYPE_STRING: {
      uint32_t n = StringOf(value->type, s_systemText, valueExpr);
      return SysVar_SetString(id, e, s_systemText, n);
    }
    case VAR_TYPE_FLOAT:
      return SysVar_SetFloat(id, e, op, DoubleOf(value->type + 5, valueExpr));
    case VAR_TYPE_INT:
      return SysVar_SetInt(id, e, op, NumberOf(value->type, valueExpr));
    default: return 0;
  }
}
