// Random expression bytecode against a small variable table, decoded and
// run as scripts run it: every record, index and reference must be
// checked, never trusted.
#include <cstdint>
#include <cstring>

#include "core/app.h"
#include "script/eval.h"
#include "script/eval_compiled.h"
#include "script/var.h"

static int64_t SysInt(uint32_t id, int64_t index) {
  // Like the reference-taking system variables: read through the checked interface.
  uint32_t ref = (uint32_t)((uint64_t)index >> 32);
  return ref ? Var_GetInt(ref, (int32_t)index) : id + index;
}
static double SysFloat(uint32_t, int64_t index) { return (double)index / 3; }
static void SysString(uint32_t id, char* buffer, int64_t index) {
  const char* s = Var_ElemGetString((uint32_t)((uint64_t)index >> 32), (int32_t)index);
  if (!s) s = id & 1 ? "\x82\xa0sys" : "";
  size_t n = strlen(s);
  if (n > VAR_SYSTEM_STRING_SIZE - 1) n = VAR_SYSTEM_STRING_SIZE - 1;
  memcpy(buffer, s, n);
  buffer[n] = 0;
}

static void Define(uint32_t id, uint8_t type, int8_t dims, const uint32_t* sizes) {
  VarRecord* r = g_vars[id];
  r->dims = dims;
  for (int k = 0; k < dims; k++) r->sizes[k] = sizes[k];
  VarValue v;
  v.f = 1.5;
  if (type == VAR_TYPE_INT) Var_AllocIntArray(id, 7);
  else if (type == VAR_TYPE_FLOAT) Var_AllocFloatArray(id, v);
  else Var_AllocStringArray(id, "\x83\x41text", 1);
}

static void Setup() {
  Var_CreateTable(1008);
  Expr_BuildTables();
  static const VarSystemHooks hooks = {SysInt, SysFloat, SysString};
  Var_SetSystemHooks(&hooks);
  const uint32_t s1[] = {3}, s2[] = {2, 3}, s3[] = {2, 2, 2}, s8[] = {1, 2, 1, 2, 1, 2, 1, 2};
  Define(1, VAR_TYPE_INT, 1, s1);
  Define(2, VAR_TYPE_FLOAT, 0, nullptr);
  Define(3, VAR_TYPE_STRING, 1, s1);
  Define(50, VAR_TYPE_INT, 1, s1);
  Define(51, VAR_TYPE_FLOAT, 1, s1);
  Define(52, VAR_TYPE_STRING, 1, s1);
  Define(70, VAR_TYPE_INT, 1, s1);
  Define(1000, VAR_TYPE_INT, 0, nullptr);
  Define(1001, VAR_TYPE_INT, 2, s2);
  Define(1002, VAR_TYPE_FLOAT, 3, s3);
  Define(1003, VAR_TYPE_STRING, 1, s1);
  Define(1004, VAR_TYPE_INT, 8, s8);
  Define(1005, VAR_TYPE_STRING, 2, s2);
  // 1006 and 1007 stay undefined.
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  if (size < 1) return 0;
  // The first byte chooses the entry point and the declaration mode.
  uint8_t control = data[0];
  const uint8_t* code = data + 1;
  uint32_t length = (uint32_t)(size - 1);
  g_exprDeclMode = (control >> 3) & 1;
  static char out[EXPR_STRING_SIZE];
  // Scripts run their expressions as decoded programs: decoded here, run
  // through the entry point of each evaluation mode.
  ExprProgram* program = Expr_Compile(code, length);
  if (!program) return 0;
  switch (control & 7) {
    case 0: Expr_ProgNumericOfType(1, program); break;
    case 1: Expr_ProgNumericOfType(2, program); break;
    case 2: Expr_ProgDoubleOfType(6, program); break;
    case 3: Expr_ProgDoubleOfType(7, program); break;
    case 4: Expr_ProgStringOfType(1, out, program); break;
    case 5: Expr_ProgStringOfType(4, out, program); break;
    case 6: Expr_ProgNumericOfType(control >> 4, program); break;
    default: Expr_ProgStringOfType(control >> 4, out, program); break;
  }
  Expr_FreeProgram(program);
  if (control & 0x80) Expr_InstallOpcodes((control >> 6) & 1);
  g_exprDeclMode = 0;
  // A result written back through the store: the last variable may be any element.
  if ((control & 0x30) == 0x30) {
    Var_SetNumber(g_lastVarId, g_lastVarIndex, g_exprInts[0]);
    Var_SetString(g_lastVarId, g_lastVarIndex, out);
  }
  g_quitRequested = 0;
  return 0;
}
