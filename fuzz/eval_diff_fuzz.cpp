// The decoded programs against the record-by-record evaluator they stand
// in for: the same input through both must give the same results, stack,
// last-variable fields, reports and variable states.
//
// Input byte 0 picks what runs. Below 0x80, one expression: byte 1 picks the
// entry point (and the declaration mode, and whether a variable changes its
// type between decoding and running), the rest is the expression. From
// 0x80, a small compiled script run through the assignment command and the
// argument fetch: byte 1 gives the number of commands, then 8 bytes per
// command, then the expression section.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/err.h"
#include "platform/dialog/plat_dialog.h"
#include "script/args.h"
#include "script/cmd_plan.h"
#include "script/cmd_var.h"
#include "script/eval.h"
#include "script/eval_compiled.h"
#include "script/eval_compiled_internal.h"
#include "script/eval_internal.h"
#include "script/script_files.h"
#include "script/task_record.h"
#include "script/var.h"

namespace {

int64_t SysInt(uint32_t id, int64_t index) {
  uint32_t ref = uint32_t(uint64_t(index) >> 32);
  return ref ? Var_GetInt(ref, int32_t(index)) : id + index;
}
double SysFloat(uint32_t, int64_t index) { return double(index) / 3; }
void SysString(uint32_t id, char* buffer, int64_t index) {
  const char* s = Var_ElemGetString(uint32_t(uint64_t(index) >> 32), int32_t(index));
  if (!s) s = id & 1 ? "\x82\xa0sys" : "";
  size_t n = strlen(s);
  if (n > VAR_SYSTEM_STRING_SIZE - 1) n = VAR_SYSTEM_STRING_SIZE - 1;
  memcpy(buffer, s, n);
  buffer[n] = 0;
}

void Define(uint32_t id, uint8_t type, int8_t dims, const uint32_t* sizes) {
  VarRecord* r = g_vars[id];
  r->dims = dims;
  for (int k = 0; k < dims; k++) r->sizes[k] = sizes[k];
  VarValue v;
  v.f = 1.5;
  if (type == VAR_TYPE_INT) Var_AllocIntArray(id, 7);
  else if (type == VAR_TYPE_FLOAT) Var_AllocFloatArray(id, v);
  else Var_AllocStringArray(id, "\x83\x41text", 1);
}

// The variables: system ids with read hooks only in expression mode (a
// script's writes to system variables reach engine state this target does
// not set up), but for the call slots' integers, whose writes find no call
// here and change nothing; user ids of each type and shape; 1006 and 1007
// undefined; 1008 a float scalar.
void DefineVariables(bool withSystem) {
  Var_CreateTable(1009);
  const uint32_t s1[] = {3}, s2[] = {2, 3}, s3[] = {2, 2, 2}, s8[] = {1, 2, 1, 2, 1, 2, 1, 2}, s10[] = {10};
  Define(53, VAR_TYPE_INT, 1, s1);
  Define(60, VAR_TYPE_INT, 2, s2);
  if (withSystem) {
    Define(1, VAR_TYPE_INT, 1, s1);
    Define(2, VAR_TYPE_FLOAT, 0, nullptr);
    Define(3, VAR_TYPE_STRING, 1, s1);
    Define(50, VAR_TYPE_INT, 1, s1);
    Define(51, VAR_TYPE_FLOAT, 1, s1);
    Define(52, VAR_TYPE_STRING, 1, s1);
    Define(70, VAR_TYPE_INT, 1, s1);
  }
  Define(1000, VAR_TYPE_INT, 0, nullptr);
  Define(1001, VAR_TYPE_INT, 2, s2);
  Define(1002, VAR_TYPE_FLOAT, 3, s3);
  Define(1003, VAR_TYPE_STRING, 1, s1);
  Define(1004, VAR_TYPE_INT, 8, s8);
  Define(1005, VAR_TYPE_STRING, 2, s2);
  Define(1008, VAR_TYPE_FLOAT, 0, nullptr);
  // Scalars and a list of different values, so reads are told apart.
  Var_SetNumber(1000, 0, 5);
  for (int k = 0; k < 6; k++) Var_SetNumber(1001, k, k * 3 - 4);
  (void)s10;
}

[[noreturn]] void Mismatch(const char* what) {
  fprintf(stderr, "eval_diff_fuzz: the decoded program differs from the evaluator: %s\n", what);
  abort();
}

// What an evaluation leaves behind that anyone may read.
struct ExprOutcome {
  int64_t i = 0;
  uint64_t fBits = 0;
  std::string text;
  uint16_t sp = 0;
  std::vector<int64_t> ints;
  std::vector<uint64_t> floats;
  std::vector<uint16_t> slots;
  std::vector<std::string> strings;
  uint32_t lastId = 0;
  int64_t lastIndex = 0;
  uint8_t lastKind = 0, lastTarget = 0;
  uint16_t nextSlot = 0;
  uint32_t reports = 0, lastReport = 0;
  int result = 0;
};

ExprOutcome Capture(int64_t i, double f, const char* text, uint32_t textLength, int result) {
  ExprOutcome o;
  o.i = i;
  memcpy(&o.fBits, &f, 8);
  if (text) o.text.assign(text, textLength);
  o.sp = g_exprSp;
  for (int k = 0; k < g_exprSp; k++) {
    o.ints.push_back(g_exprInts[k]);
    uint64_t bits;
    memcpy(&bits, &g_exprFloats[k], 8);
    o.floats.push_back(bits);
    uint16_t slot = g_exprStrSlot[k];
    o.slots.push_back(slot);
    o.strings.emplace_back(slot && slot < g_expr.nextSlot ? std::string(g_exprStrings[slot], g_expr.slotLength[slot])
                                                          : std::string());
  }
  o.lastId = g_lastVarId;
  o.lastIndex = g_lastVarIndex;
  o.lastKind = g_lastVarKind;
  o.lastTarget = g_lastVarIsTarget;
  o.nextSlot = g_expr.nextSlot;
  o.reports = Var_ReportCountForTest();
  o.lastReport = Var_LastReportForTest();
  o.result = result;
  return o;
}

void Compare(const ExprOutcome& a, const ExprOutcome& b) {
  if (a.result != b.result) Mismatch("success");
  if (a.i != b.i) Mismatch("integer result");
  if (a.fBits != b.fBits) Mismatch("double result");
  if (a.text != b.text) Mismatch("string result");
  if (a.sp != b.sp) Mismatch("stack height");
  if (a.ints != b.ints) Mismatch("stack integers");
  if (a.floats != b.floats) Mismatch("stack doubles");
  if (a.slots != b.slots || a.strings != b.strings) Mismatch("stack strings");
  if (a.lastId != b.lastId || a.lastIndex != b.lastIndex || a.lastKind != b.lastKind || a.lastTarget != b.lastTarget)
    Mismatch("last variable");
  if (a.nextSlot != b.nextSlot) Mismatch("string slots used");
  if (a.reports != b.reports || a.lastReport != b.lastReport) Mismatch("reports");
}

// Entry families: 0 numeric, 1 double, 2 string, 3 assignment target.
ExprOutcome Evaluate(int family, uint32_t type, const uint8_t* code, uint32_t length, const ExprProgram* program) {
  static char out[EXPR_STRING_SIZE];
  Var_ResetReportsForTest();
  g_quitRequested = 0;
  out[0] = 0;
  switch (family) {
    case 0: {
      int64_t v = program ? Expr_ProgNumericOfType(type, program) : Expr_EvalNumericOfType(type, code, length);
      return Capture(v, 0.0, nullptr, 0, 0);
    }
    case 1: {
      double v = program ? Expr_ProgDoubleOfType(type, program) : Expr_EvalDoubleOfType(type, code, length);
      return Capture(0, v, nullptr, 0, 0);
    }
    case 2: {
      uint32_t n = program ? Expr_ProgStringOfType(type, out, program) : Expr_EvalStringOfType(type, out, code, length);
      return Capture(0, 0.0, out, n, 0);
    }
    default: {
      g_exprMode = type & 1 ? EXPR_MODE_INT : EXPR_MODE_FLOAT;
      int r = program ? Expr_RunProgramTarget(program) : Expr_RunTarget(code, length);
      return Capture(0, 0.0, nullptr, 0, r);
    }
  }
}

void Retype(int how) {
  VarValue v;
  v.f = -2.25;
  if (how == 1) Var_AllocFloatArray(1000, v);
  else if (how == 2) Var_AllocStringArray(1000, "12", 1);
  else if (how == 3) g_vars[1001]->dims = 3;   // a shape that no longer matches its index lists
}

void RunExpression(const uint8_t* data, size_t size) {
  if (size < 1) return;
  uint8_t control = data[0];
  const uint8_t* code = data + 1;
  uint32_t length = uint32_t(size - 1);
  int family = control & 3;
  uint32_t type = (control >> 2) & 15;
  bool decl = (control & 0x40) != 0;
  int retype = control & 0x40 ? 0 : (control >> 6) & 3;

  // Decoded before the variable changes, run after it, as a cached program is.
  ExprProgram* program = Expr_Compile(code, length);
  if (!program) return;
  Retype(retype);
  g_exprDeclMode = decl;
  ExprOutcome reference = Evaluate(family, type, code, length, nullptr);
  ExprOutcome decoded = Evaluate(family, type, code, length, program);
  Compare(reference, decoded);
  // A second run of the same program starts from nothing the first left.
  ExprOutcome again = Evaluate(family, type, code, length, program);
  Compare(reference, again);
  // The float form, where it has one and runs (command plans take it for
  // float assignments and conditions), gives the float stack's result to
  // the bit, with no report where it ran.
  double f;
  if (family <= 1 && !decl && type < EXPR_TYPES && program->floatForm && Expr_RunFloat(program, &f)) {
    const bool toInt = family == 0 && g_evalNumeric[type] == Expr_EvalFloatToInt;
    const bool toDouble = family == 1 && g_evalDouble[type] == Expr_EvalDouble;
    if (toInt && Var_TruncToInt(f) != reference.i) Mismatch("float form cut to an integer");
    uint64_t bits;
    memcpy(&bits, &f, 8);
    if (toDouble && bits != reference.fBits) Mismatch("float form");
    if ((toInt || toDouble) && reference.reports != 0) Mismatch("float form ran where the evaluator reports");
  }
  g_exprDeclMode = 0;
  Expr_FreeProgram(program);
  if (retype) DefineVariables(true);
}

// ---- Scripts ------------------------------------------------------------------

constexpr uint32_t FETCH_COMMAND = SCR_COMMAND_NUMBERS - 1;
constexpr int MOST_COMMANDS = 24;

const char* const FETCH_NAMES[] = {"a", "b", "c", "d", "e", "f"};
const uint8_t FETCH_KINDS[] = {SCR_KIND_INT, SCR_KIND_STRING, SCR_KIND_INT, SCR_KIND_RAW, SCR_KIND_INT, SCR_KIND_STRING};
const uint8_t FETCH_CHECKS[] = {0, 0, 2, 0, 24, 0};

void InstallFetchCommand() {
  g_cmdNames[FETCH_COMMAND] = "fetch";
  g_cmdParamCount[FETCH_COMMAND] = 6;
  g_cmdParamNames[FETCH_COMMAND] = FETCH_NAMES;
  g_cmdParamKinds[FETCH_COMMAND] = FETCH_KINDS;
  g_cmdParamChecks[FETCH_COMMAND] = FETCH_CHECKS;
}

struct ScriptOutcome {
  std::vector<int64_t> ints;
  std::vector<uint64_t> floats;
  std::vector<std::string> strings;
  std::vector<int> results;
  std::vector<int64_t> args;
  std::vector<std::string> argStrings;
  uint32_t reports = 0, lastReport = 0;
  std::string error;
};

int FetchCommand() { return Vm_FetchArgs(FETCH_COMMAND); }

// Runs the commands in order, each whatever the one before returned. With
// plans, through the scheduler's plan runner as a task would run them: a run
// of planned commands goes on until one steps aside, whose handler runs.
ScriptOutcome RunScript(ScriptCode& code, uint32_t commands, const uint8_t* kinds, bool planned = false) {
  DefineVariables(false);
  Var_ResetReportsForTest();
  Err_ResetForTest();
  g_quitRequested = 0;
  ScriptOutcome o;
  g_curCode = &code;
  static TaskRecord task;
  for (uint32_t pc = 0; pc < commands;) {
    g_curPc = pc;
    uint32_t last = pc;
    int r = CMD_PLAN_NOT_TAKEN;
    if (planned) {
      task = TaskRecord{};
      task.code = code;
      task.pc = pc + 1;
      task.lastPc = pc;
      r = Vm_RunPlan(&task, pc);
      if (r != CMD_PLAN_NOT_TAKEN) {
        // Every command before the last one ran from its plan, and
        // planned commands answer 0.
        last = task.lastPc;
        for (uint32_t k = pc; k < last; k++) o.results.push_back(0);
      }
    }
    if (r == CMD_PLAN_NOT_TAKEN) r = kinds[pc] & 1 ? FetchCommand() : Cmd_Let();
    o.results.push_back(r);
    pc = last + 1;
    if (kinds[last] & 1 && r == 0) {
      for (uint32_t n = 1; n <= g_argCount; n++) {
        // Only integer parameters fill the integer table: the entries of
        // the others hold what an earlier fetch left.
        if (FETCH_KINDS[g_argParamId[n]] == SCR_KIND_INT) o.args.push_back(g_argInt[n]);
        o.args.push_back(g_argVarId[n]);
        o.args.push_back(g_argVarIndex[n]);
        o.args.push_back(g_argIsTarget[n]);
        if (FETCH_KINDS[g_argParamId[n]] == SCR_KIND_STRING) o.argStrings.emplace_back(g_argStr[n]);
      }
    }
  }
  g_curCode = nullptr;
  for (uint32_t id = 1000; id < 1009; id++) {
    const VarRecord* r = g_vars[id];
    for (int64_t e = 0; e < r->count; e++) {
      if (r->type == VAR_TYPE_INT) o.ints.push_back(r->ints[e]);
      if (r->type == VAR_TYPE_FLOAT) {
        uint64_t bits;
        memcpy(&bits, &r->floats[e], 8);
        o.floats.push_back(bits);
      }
      if (r->type == VAR_TYPE_STRING) o.strings.emplace_back(r->strings[e] ? r->strings[e] : "(none)");
    }
    o.ints.push_back(r->type);
    o.ints.push_back(r->count);
  }
  o.reports = Var_ReportCountForTest();
  o.lastReport = Var_LastReportForTest();
  o.error = g_errorText;
  return o;
}

void Compare(const ScriptOutcome& a, const ScriptOutcome& b) {
  if (a.results != b.results) Mismatch("command results");
  if (a.args != b.args || a.argStrings != b.argStrings) {
    for (size_t k = 0; k < a.args.size() || k < b.args.size(); k++)
      fprintf(stderr, "argument word %zu: %lld %lld\n", k, k < a.args.size() ? (long long)a.args[k] : -1LL,
              k < b.args.size() ? (long long)b.args[k] : -1LL);
    for (size_t k = 0; k < a.argStrings.size() && k < b.argStrings.size(); k++)
      fprintf(stderr, "string %zu: '%s' '%s'\n", k, a.argStrings[k].c_str(), b.argStrings[k].c_str());
    Mismatch("fetched arguments");
  }
  if (a.ints != b.ints || a.floats != b.floats || a.strings != b.strings) Mismatch("variable states");
  if (a.reports != b.reports || a.lastReport != b.lastReport || a.error != b.error) Mismatch("reports");
}

void RunScriptInput(const uint8_t* data, size_t size) {
  if (size < 1) return;
  uint32_t commands = data[0] % (MOST_COMMANDS + 1);
  data++;
  size--;
  if (size < size_t(commands) * 8) return;
  const uint8_t* table = data;
  const uint8_t* expr = data + commands * 8;
  uint32_t exprSize = uint32_t(size - commands * 8);

  // Each command: kind, argument count, then two descriptors drawn from
  // three bytes each (the let's target and value, or fetched arguments
  // whose parameter ids follow their order).
  uint8_t kinds[MOST_COMMANDS];
  uint8_t argCounts[MOST_COMMANDS];
  std::vector<ArgDescriptor> descriptors;
  std::vector<uint32_t> first(commands);
  for (uint32_t c = 0; c < commands; c++) {
    const uint8_t* t = table + 8 * c;
    kinds[c] = t[0];
    uint32_t count = kinds[c] & 1 ? 1 + t[1] % 6 : 2 + t[1] % 2;
    argCounts[c] = uint8_t(count);
    first[c] = uint32_t(descriptors.size());
    for (uint32_t n = 0; n < count; n++) {
      const uint8_t* b = t + 2 + 3 * (n % 2);
      ArgDescriptor d{};
      d.paramId = uint8_t(kinds[c] & 1 ? (n + (t[0] >> 1)) % 7 : n);
      d.type = uint8_t(1 + (b[0] + n) % 4);
      d.op = uint8_t((b[0] >> 2) % 10);
      // Offsets and lengths are mostly inside the section, now and then not.
      uint32_t span = exprSize + 1;
      d.offset = (b[1] * 7u + n * 13u) % (span + (b[0] >> 7));
      d.length = (b[2] + n * 5u) % (span + 1);
      if (d.offset > exprSize) d.offset = exprSize + 1;
      descriptors.push_back(d);
    }
  }
  std::vector<ArgDescriptor*> firstArg(commands);
  for (uint32_t c = 0; c < commands; c++) firstArg[c] = descriptors.data() + first[c];
  std::vector<uint32_t> lines(commands, 1);

  ScriptCode code{};
  code.argCounts = argCounts;
  code.firstArg = firstArg.data();
  code.expr = expr;
  code.lines = lines.data();
  code.commandCount = commands;
  code.exprSize = exprSize;
  code.script = 0;
  ScriptOutcome reference = RunScript(code, commands, kinds);

  ExprProgramCache cache;
  cache.Reset(descriptors.size());
  code.programs = cache.programs.data();
  code.argBase = descriptors.data();
  code.programCount = uint32_t(descriptors.size());
  ScriptOutcome decoded = RunScript(code, commands, kinds);
  Compare(reference, decoded);
  // The second run takes the programs the first one decoded.
  ScriptOutcome cached = RunScript(code, commands, kinds);
  Compare(reference, cached);

  // Through plans, from fresh programs.
  ExprProgramCache planCache;
  planCache.Reset(descriptors.size());
  code.programs = planCache.programs.data();
  CmdPlanCache plans;
  plans.Reset(commands);
  std::vector<VmHandler> handlers(2 * size_t(commands));
  for (uint32_t c = 0; c < commands; c++)
    handlers[c] = handlers[commands + c] = kinds[c] & 1 ? FetchCommand : Cmd_Let;
  code.handlers[0] = handlers.data();
  code.handlers[1] = handlers.data() + commands;
  code.plans = plans.plans.data();
  ScriptOutcome planned = RunScript(code, commands, kinds, true);
  Compare(reference, planned);
  // Again, with the plans built.
  ScriptOutcome replanned = RunScript(code, commands, kinds, true);
  Compare(reference, replanned);
}

void Setup() {
  Expr_BuildTables();
  static const VarSystemHooks hooks = {SysInt, SysFloat, SysString};
  Var_SetSystemHooks(&hooks);
  InstallFetchCommand();
  DefineVariables(true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  if (size < 1) return 0;
  if (data[0] & 0x80) {
    RunScriptInput(data + 1, size - 1);
    DefineVariables(true);
  } else {
    RunExpression(data + 1, size - 1);
  }
  g_quitRequested = 0;
  // Reports go to the headless backend's dialog log: kept from growing.
  Plat_DialogLogClear();
  return 0;
}
