// Commands 14, 25, 28, 50, 51 and 52: option bytes, array declarations,
// frame rate and the label query.
#include "script/cmd_var.h"

#include <cstdio>
#include <cstring>

#include "core/app.h"
#include "core/err.h"
#include "core/tables.h"
#include "platform/time/plat_time.h"
#include "script/args.h"
#include "script/eval.h"
#include "script/var.h"

// The argument that carries parameter p, or 0.
static inline uint8_t Slot(uint32_t p) { return g_argSlot[p]; }

int Cmd_SetOptionBytes() {
  if (Vm_FetchArgs(14) != 0) return -1;
  for (uint32_t p = 3; p <= 123; p++) {
    uint8_t n = Slot(p);
    if (n) g_optionBytes[p - 2] = uint8_t(g_argInt[n]);
  }
  return 0;
}

// A declaration whose descriptors the script file cannot back.
static int BadDeclaration() {
  char name[40];
  snprintf(name, sizeof name, SCR_FILE_SCRIPT_FORMAT, int(g_curCode ? g_curCode->script : 0));
  Err_ReportAtLineFmt(SCR_ERR_DATA, 1, name);
  return -1;
}

// The bytecode of argument n, or null when the command has no such argument
// or its expression lies outside the script's expression section.
static const uint8_t* ArgBytes(uint32_t n) {
  const ScriptCode* code = g_curCode;
  if (n > g_argCount || !code) return nullptr;
  if (g_argOffset[n] > code->exprSize || g_argLen[n] > code->exprSize - g_argOffset[n]) return nullptr;
  return code->expr + g_argOffset[n];
}

// Commands 25 and 50: argument 1 names the variable and its dimension list,
// argument 2 the value every element receives. The variable takes the
// command's type whatever it was.
static int Declare(uint32_t command, bool asFloat) {
  if (Vm_FetchArgs(command) != 0) return -1;
  // The expressions are taken from the descriptors whatever evaluation kind
  // the game's command table gives the parameters.
  const uint8_t* declaration = ArgBytes(1);
  const uint8_t* value = ArgBytes(2);
  if (!declaration || !value) return BadDeclaration();
  // In declaration mode the evaluator leaves the declared variable in
  // g_lastVarId and its index list on the stack above the list's
  // placeholder (nothing at all for a bare variable: a scalar).
  g_exprDeclMode = 1;
  g_exprMode = EXPR_MODE_INT;
  int evaluated = Expr_Run(declaration, g_argLen[1]);
  g_exprDeclMode = 0;
  if (evaluated != 0) return -1;   // the evaluator reported
  uint32_t id = g_lastVarId;
  int dims = g_exprSp > 0 ? g_exprSp - 1 : 0;
  VarRecord* r = Var_Record(id);
  if (!r) {
    Var_Report(EXPR_ERR_NO_VAR);
    return -1;
  }
  if (dims > VAR_MAX_DIMS) {
    Var_Report(EXPR_ERR_DIMS);
    return -1;
  }
  r->dims = int8_t(dims);
  for (int k = 0; k < VAR_MAX_DIMS; k++) r->sizes[k] = 0;
  for (int k = 0; k < dims; k++) r->sizes[k] = uint32_t(uint64_t(g_exprInts[1 + k]));
  int result;
  if (asFloat) {
    VarValue v;
    v.f = Expr_EvalDoubleOfType(g_argType[2] + 5, value, g_argLen[2]);
    result = Var_AllocFloatArray(id, v);
  } else {
    result = Var_AllocIntArray(id, Expr_EvalNumericOfType(g_argType[2], value, g_argLen[2]));
  }
  return result != 0 ? -1 : 0;
}

int Cmd_VarDeclare() { return Declare(25, true); }
int Cmd_VarRedefine() { return Declare(50, false); }

void Vm_SetFrameRate(uint32_t fps) {
  g_fps = fps ? fps : 1;
  g_fpsCounters.lastTicks = g_fpsCounters.ticks;
  g_fpsCounters.lastDrawnFrames = g_fpsCounters.drawnFrames;
  g_fpsCounters.ticks = 0;
  g_fpsCounters.drawnFrames = 0;
  g_fpsCounters.secondStart = Plat_TimeMs();
}

int Cmd_FrameRate() {
  if (Vm_FetchArgs(28) != 0) return -1;
  if (uint8_t n = Slot(0)) {
    // The command table's check may be missing or pass a value whose low
    // half is 0: the pacer divides by the rate, so it stays at 1 or more.
    int64_t v = g_argInt[n];
    Vm_SetFrameRate(v < 1 ? 1u : uint32_t(uint64_t(v)));
  }
  if (uint8_t n = Slot(1)) g_frameSkipAllowed = uint32_t(uint64_t(g_argInt[n]));
  return 0;
}

int Cmd_Nop51() { return 0; }

int Cmd_LabelExists() {
  if (Vm_FetchArgs(52) != 0) return -1;
  uint8_t query = Slot(2), out = Slot(1), name = Slot(0);
  if (!query || !out) return 0;
  uint32_t id = g_argVarId[out];
  int64_t element = int32_t(uint32_t(uint64_t(g_argVarIndex[out])));
  const VarRecord* r = Var_Record(id);
  if (!r || element < 0 || element >= r->count) return 0;
  // A game's command table may not give the name the string kind.
  const char* text = name && g_argStr[name] && g_cmdParamKinds[52][0] == SCR_KIND_STRING ? g_argStr[name] : "";
  bool found = Scr_FindLabel(text, uint32_t(strlen(text))) >= 0;
  if (r->type == VAR_TYPE_INT) Var_SetNumber(id, element, found ? 1 : 0);
  else if (r->type == VAR_TYPE_FLOAT) Var_SetDouble(id, element, found ? 1.0 : 0.0);
  else Var_Report(CMD_VAR_ERR_WRONG_TYPE);
  return 0;
}
