// Argument fetch and range checks.
#include "script/args.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/err.h"
#include "core/window_state.h"
#include "script/eval.h"
#include "script/eval_compiled.h"

// Evaluates the arguments of the script command at g_curPc in g_curCode and leaves them in shared
// tables for the command to read. A fetch clears the previous slots, walks the command's
// descriptors, evaluates each according to its parameter's kind and range-checks integers as it
// goes. Raw arguments are only located then; Vm_ArgNumber evaluates them when asked. The tables
// hold one command at a time, so the next fetch overwrites them. Failures are reported with
// Err_ReportAtLine or its formatted form and returned as -1, or as false from Vm_ArgNumber.
const ScriptCode* g_curCode = nullptr;
uint32_t g_curPc = 0;

// On false both outputs are left untouched, so the caller must not read them.
bool Vm_CurrentLocation(const char** scriptName, int32_t* line) {
  const ScriptCode* code = g_curCode;
  if (!code || g_curPc >= code->commandCount || !g_scriptNames || code->script >= g_scriptCount) return false;
  *scriptName = g_scriptNames[code->script];
  *line = int32_t(code->lines[g_curPc]);
  return true;
}

// Maps a parameter id to its argument's position. Positions start at 1, so 0 means the parameter
// was not given; the tables below are indexed by position and leave entry 0 unused.
uint8_t g_argSlot[SCR_PARAM_IDS];
uint8_t g_argCount = 0;
uint32_t g_argParamId[SCR_MAX_ARGS + 1];
uint32_t g_argType[SCR_MAX_ARGS + 1];
uint32_t g_argOp[SCR_MAX_ARGS + 1];
uint32_t g_argLen[SCR_MAX_ARGS + 1];
uint32_t g_argOffset[SCR_MAX_ARGS + 1];
int64_t g_argInt[SCR_MAX_ARGS + 1];
// Buffers are allocated on first use and kept for later fetches, so a string stays valid only
// until a fetch writes the same position again.
char* g_argStr[SCR_MAX_ARGS + 1];
const uint8_t* g_argRaw[SCR_MAX_ARGS + 1];
uint32_t g_argVarId[SCR_MAX_ARGS + 1];
int64_t g_argVarIndex[SCR_MAX_ARGS + 1];
uint8_t g_argIsTarget[SCR_MAX_ARGS + 1];

// Kind:                            0  1  2  3  4  5  6  7  8  9 10  11  12  13  14    15    16   17    18    19    20    21  22   23         24        25 26 27 28
const int64_t g_argCheckMin[SCR_CHECK_KINDS] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0,  0,  1,  0,    0,    1,  128,  0,    1,    0,    1,  16,  128,       -1,        0, 0, 0, 0};
// Not every entry is a limit: kinds 1 and 2 test only the minimum, and kinds 26 and 27 take their
// maximum from the window.
const int64_t g_argCheckMax[SCR_CHECK_KINDS] = {0, 0, 0, 1, 2, 3, 3, 4, 8, 8, 15, 18, 256, 256, 512, 1024, 1024, 1024, 2048, 2048, 8192, 8192, 8192, 8192, 0xFFFFFF, 0xFFFFFF, 0, 0, 3};

enum : uint32_t {
  CHECK_NON_NEGATIVE = 1,
  CHECK_POSITIVE = 2,
  CHECK_COLOR_OR_NONE = 24,
  CHECK_COLOR = 25,
  CHECK_WIDTH = 26,
  CHECK_HEIGHT = 27,
  CHECK_QUADRANT = 28,
};

static const char* ParamName(uint32_t command, uint32_t param) {
  if (command >= SCR_COMMAND_NUMBERS || param >= g_cmdParamCount[command] || !g_cmdParamNames[command])
    return "";
  return g_cmdParamNames[command][param];
}

static const char* CommandName(uint32_t command) {
  return command < SCR_COMMAND_NUMBERS && g_cmdNames[command] ? g_cmdNames[command] : "";
}

// Returns 0 when the value passes and -1 once the error is reported. Kind 0 and kinds beyond the
// table pass unchecked.
int Vm_CheckArg(uint32_t command, uint32_t param, uint32_t kind, int64_t value) {
  if (kind == 0 || kind >= SCR_CHECK_KINDS) return 0;
  const char* cname = CommandName(command);
  const char* pname = ParamName(command, param);
  int64_t minimum = g_argCheckMin[kind];
  int64_t maximum = g_argCheckMax[kind];
  uint32_t low = uint32_t(uint64_t(value));
  switch (kind) {
    case CHECK_NON_NEGATIVE:
    case CHECK_POSITIVE:
      if (value >= minimum) return 0;
      Err_ReportAtLineFmt(VM_ERR_BELOW, 1, cname, pname, value, minimum);
      return -1;
    case CHECK_COLOR_OR_NONE:
      // Adding one wraps -1 to 0, so a single unsigned comparison takes -1 and 0 to 0xFFFFFF;
      // 0x1000000 becomes 0x1000001 and fails.
      if (uint32_t(low + 1) <= 0x1000000u) return 0;
      Err_ReportAtLineFmt(VM_ERR_COLOR_OR_NONE, 1, cname, pname, value);
      return -1;
    case CHECK_COLOR:
      if (low <= 0xFFFFFFu) return 0;
      Err_ReportAtLineFmt(VM_ERR_COLOR, 1, cname, pname, value);
      return -1;
    case CHECK_QUADRANT:
      // Here the full 64-bit value is compared, not just its low half.
      if (value < 0) {
        Err_ReportAtLineFmt(VM_ERR_NEGATIVE, 1, cname, pname, value);
        return -1;
      }
      if (value > 3) {
        Err_ReportAtLineFmt(VM_ERR_ABOVE_3, 1, cname, pname, value, 3);
        return -1;
      }
      return 0;
    case CHECK_WIDTH:
    case CHECK_HEIGHT:
      // The window's size minus one, as the compared unsigned low half.
      maximum = (kind == CHECK_WIDTH ? g_windows[0].logicalWidth : g_windows[0].logicalHeight) - 1;
      // A maximum of -1 would turn into 0xFFFFFFFF as unsigned and let every value through, hence
      // the second test.
      if (uint64_t(low) <= uint64_t(uint32_t(maximum)) && maximum >= 0) return 0;
      break;
    default:
      // Only the low 32 bits are compared: a value whose low half lies in
      // the range passes.
      if (uint32_t(low - uint32_t(minimum)) <= uint32_t(maximum - minimum)) return 0;
      break;
  }
  Err_ReportAtLineFmt(VM_ERR_RANGE, 1, cname, pname, value, minimum, maximum);
  return -1;
}

// The command whose arguments the tables hold.
static uint32_t s_fetchCommand = SCR_COMMAND_NUMBERS;

static int BadDescriptor() {
  char name[40];
  uint32_t script = g_curCode ? g_curCode->script : 0;
  snprintf(name, sizeof name, SCR_FILE_SCRIPT_FORMAT, int(script));
  Err_ReportAtLineFmt(SCR_ERR_DATA, 1, name);
  return -1;
}

int Vm_FetchArgs(uint32_t command) { return Vm_FetchArgsAs(command, false); }

int Vm_FetchArgsAs(uint32_t command, bool stringsAsType3) {
  s_fetchCommand = command;
  // Only the last fetch's arguments hold slots (each slot is set after its
  // parameter id is noted, and the count is set first).
  for (uint32_t n = 1; n <= g_argCount; n++) g_argSlot[g_argParamId[n] % SCR_PARAM_IDS] = 0;
  g_argCount = 0;
  const ScriptCode* code = g_curCode;
  if (!code || g_curPc >= code->commandCount) return BadDescriptor();
  uint32_t count = code->argCounts[g_curPc];
  // Checked before the loop, because the tables have room for positions up to SCR_MAX_ARGS only.
  if (count > SCR_MAX_ARGS) return BadDescriptor();
  g_argCount = uint8_t(count);
  const ArgDescriptor* d = code->firstArg[g_curPc];
  // An unknown command gets 0 parameters, so its first descriptor is refused before the
  // per-command tables are indexed with it.
  uint32_t params = command < SCR_COMMAND_NUMBERS ? g_cmdParamCount[command] : 0;
  for (uint32_t n = 1; n <= count; n++, d++) {
    uint32_t param = d->paramId;
    // A parameter the command does not describe has no kind to evaluate by.
    if (param >= params) return BadDescriptor();
    g_argParamId[n] = param;
    g_argType[n] = d->type;
    g_argOp[n] = d->op;
    g_argLen[n] = d->length;
    g_argOffset[n] = d->offset;
    g_argSlot[param] = uint8_t(n);
    g_argVarId[n] = 0;
    g_argVarIndex[n] = 0;
    g_argIsTarget[n] = 0;
    uint8_t kind = g_cmdParamKinds[command][param];
    bool inSection = Scr_ExprInSection(code, d);
    const uint8_t* bytes = inSection ? code->expr + d->offset : nullptr;
    // A raw argument outside the section does not fail the fetch; its null pointer is reported
    // when Vm_ArgNumber needs the value.
    g_argRaw[n] = kind == SCR_KIND_RAW ? bytes : nullptr;
    if (kind == SCR_KIND_RAW) continue;
    if (!inSection) return BadDescriptor();
    const ExprProgram* program = Expr_ProgramOf(code, d);
    if (kind == SCR_KIND_STRING) {
      if (!g_argStr[n]) {
        g_argStr[n] = (char*)calloc(1, VM_ARG_STRING_SIZE);
        if (!g_argStr[n]) {
          Err_ReportAtLine(SCR_ERR_ALLOC, 1);
          return -1;
        }
      }
      uint32_t type = stringsAsType3 ? uint32_t(EXPR_MODE_STRING) : d->type;
      if (program) Expr_ProgStringOfType(type, g_argStr[n], program);
      else Expr_EvalStringOfType(type, g_argStr[n], bytes, d->length);
    } else {
      g_argInt[n] = program ? Expr_ProgNumericOfType(d->type, program) : Expr_EvalNumericOfType(d->type, bytes, d->length);
    }
    // The g_lastVar values are shared by successive evaluations, so they are copied before the
    // next argument is evaluated.
    g_argVarId[n] = g_lastVarId;
    g_argVarIndex[n] = g_lastVarIndex;
    g_argIsTarget[n] = g_lastVarIsTarget;
    if (kind == SCR_KIND_INT && Vm_CheckArg(command, param, g_cmdParamChecks[command][param], g_argInt[n]) != 0)
      return -1;
  }
  return 0;
}

// An argument that was not given yields 0 and true; false means a raw argument has no bytes to
// evaluate.
bool Vm_ArgNumber(uint32_t n, int64_t* out) {
  *out = 0;
  if (n < 1 || n > g_argCount) return true;
  const uint32_t param = g_argParamId[n];
  const bool raw = s_fetchCommand < SCR_COMMAND_NUMBERS && g_cmdParamKinds[s_fetchCommand] &&
                   param < g_cmdParamCount[s_fetchCommand] &&
                   g_cmdParamKinds[s_fetchCommand][param] == SCR_KIND_RAW;
  if (!raw) {
    *out = g_argInt[n];
    return true;
  }
  if (!g_argRaw[n]) return BadDescriptor(), false;
  *out = Expr_EvalNumericOfType(g_argType[n], g_argRaw[n], g_argLen[n]);
  return true;
}

void Vm_ResetArgsForTest() {
  // The pointers must be nulled as well as freed, since the next fetch allocates only where it
  // finds null.
  for (auto& s : g_argStr) {
    free(s);
    s = nullptr;
  }
  memset(g_argSlot, 0, sizeof g_argSlot);
  g_argCount = 0;
  g_curCode = nullptr;
  g_curPc = 0;
}
