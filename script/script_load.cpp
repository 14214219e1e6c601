// Loading one compiled script: the header checks, the descrambling of its four
// sections, the binding of every command to its handler, and the load-time
// resolution of constant jump and call labels.
#include <cstdio>
#include <cstring>
#include <new>

#include "core/err.h"
#include "core/scramble.h"
#include "script/args.h"
#include "script/byte_reader.h"
#include "script/command_table.h"
#include "script/eval.h"
#include "script/script_files.h"
#include "script/var.h"

int Vm_PreStepDirect() {
  const ScriptCode* code = g_curCode;
  if (!code || g_curPc >= code->commandCount) return -1;
  return code->handlers[1][g_curPc]();
}

VmHandler g_vmPreStep = Vm_PreStepDirect;

const ScriptCode* Scr_Code(uint32_t n) {
  if (!g_scripts || n >= g_scriptCount || !g_scripts[n]) return nullptr;
  return g_scripts[n]->state == SCR_SCRIPT_LOADED ? &g_scripts[n]->code : nullptr;
}

static void Descramble(uint8_t* p, uint64_t size) {
  for (uint64_t i = 0; i < size; i++) p[i] ^= g_scriptKey[i & 3];
}

// Evaluates a label-name expression with the load-time opcodes: the label
// index, or -1 when the name reads a variable or names no label.
static int32_t ConstantLabel(const ScriptCode* code, const ArgDescriptor* d) {
  if (!Scr_ExprInSection(code, d)) return -1;
  static char name[EXPR_STRING_SIZE];
  g_exprNotConst = 0;
  uint32_t length = Expr_EvalString(name, code->expr + d->offset, d->length);
  if (g_exprNotConst) return -1;
  if (length >= EXPR_STRING_SIZE) return -1;
  return Scr_FindLabel(name, length);
}

// Returns false when a pre-resolved jump names a label the table lacks.
static bool ResolveLabels(ScriptRecord* rec) {
  ScriptCode* code = &rec->code;
  bool ok = true;
  Expr_InstallOpcodes(0);
  for (uint32_t i = 0; i < code->commandCount; i++) {
    uint8_t number = rec->file[SCR_SCRIPT_HEADER + SCR_COMMAND_SIZE * i];
    uint32_t args = code->argCounts[i];
    ArgDescriptor* d = rec->firstArg[i];
    if (number == SCR_CMD_JUMP && args > 0) {
      if (d->length & SCR_LABEL_RESOLVED_BITS) {
        // Written so by the compiler: the jump trusts the index, so it must
        // name a label that exists.
        if ((d->length & SCR_LABEL_INDEX_MASK) >= g_labelCount) ok = false;
        continue;
      }
      int32_t label = ConstantLabel(code, d);
      if (label >= 0) d->length = uint32_t(label) + SCR_LABEL_RESOLVED;
    } else if (number == SCR_CMD_CALL) {
      for (uint32_t k = 0; k < args; k++) {
        if (d[k].paramId != 0) continue;
        Scr_SetDescLabelIndex(&d[k], 0);
        int32_t label = ConstantLabel(code, &d[k]);
        // 0 means "find by name at run time"; indices past 16 bits are left
        // to run time too.
        if (label > 0 && label <= 0xffff) Scr_SetDescLabelIndex(&d[k], uint16_t(label));
      }
    }
  }
  Expr_InstallOpcodes(1);
  return ok;
}

static int FailScript(ScriptRecord* rec, uint32_t n, bool report) {
  rec->state = SCR_SCRIPT_FAILED;
  rec->code = ScriptCode{};
  rec->code.script = n;
  rec->file.clear();
  rec->handlerTables.clear();
  rec->aux.clear();
  rec->argCounts.clear();
  rec->programs.Reset(0);
  rec->plans.Reset(0);
  rec->descriptors.clear();
  rec->firstArg.clear();
  rec->lines.clear();
  if (report) {
    char name[40];
    snprintf(name, sizeof name, SCR_FILE_SCRIPT_FORMAT, int(n));
    Err_ReportFmt(SCR_ERR_DATA, 1, name);
  }
  return 0;
}

static ScriptRecord* RecordFor(uint32_t n) {
  if (!g_scripts || n >= g_scriptCount) return nullptr;
  if (!g_scripts[n]) {
    ScriptRecord* rec = new (std::nothrow) ScriptRecord();
    if (!rec) {
      Err_Report(SCR_ERR_ALLOC, 1);
      return nullptr;
    }
    rec->code.script = n;
    g_scripts[n] = rec;
  }
  return g_scripts[n];
}

int Scr_InstallScript(uint32_t n, std::vector<uint8_t>&& file) {
  ScriptRecord* rec = RecordFor(n);
  if (!rec) return 0;
  if (rec->state == SCR_SCRIPT_LOADED) return 1;
  rec->file = std::move(file);
  ByteReader r(rec->file.data(), rec->file.size(), 8);
  uint64_t count = r.U32();
  uint64_t cs = r.U32(), as = r.U32(), es = r.U32(), ls = r.U32();
  // Every size must agree with the command count and the sections must lie
  // in the file.
  if (!r.ok || cs != SCR_COMMAND_SIZE * count || ls != 4 * count || as % SCR_DESCRIPTOR_SIZE != 0 ||
      SCR_SCRIPT_HEADER + cs + as + es + ls > rec->file.size())
    return FailScript(rec, n, true);

  uint8_t* base = rec->file.data();
  uint8_t* cmds = base + SCR_SCRIPT_HEADER;
  uint8_t* argSection = cmds + cs;
  uint8_t* expr = argSection + as;
  uint8_t* lineSection = expr + es;
  Descramble(cmds, cs);
  Descramble(argSection, as);
  Descramble(expr, es);
  Descramble(lineSection, ls);

  uint32_t k = uint32_t(count);
  uint64_t totalArgs = 0;
  for (uint32_t i = 0; i < k; i++) {
    uint8_t args = cmds[SCR_COMMAND_SIZE * i + 1];
    if (args > SCR_MAX_ARGS) return FailScript(rec, n, true);
    totalArgs += args;
  }
  if (totalArgs * SCR_DESCRIPTOR_SIZE != as) return FailScript(rec, n, true);

  rec->handlerTables.assign(2 * size_t(k), nullptr);
  rec->aux.resize(k);
  rec->argCounts.resize(k);
  rec->lines.resize(k);
  rec->descriptors.resize(size_t(totalArgs));
  rec->firstArg.resize(k);
  ByteReader dr(argSection, as);
  for (auto& d : rec->descriptors) {
    d.paramId = dr.U8();
    d.unused = dr.U8();
    d.type = dr.U8();
    d.op = dr.U8();
    d.length = dr.U32();
    d.offset = dr.U32();
  }
  ByteReader lr(lineSection, ls);
  size_t first = 0;
  for (uint32_t i = 0; i < k; i++) {
    const uint8_t* c = cmds + SCR_COMMAND_SIZE * i;
    rec->handlerTables[i] = g_vmPreStep;
    rec->handlerTables[k + i] = Vm_HandlerFor(c[0]);
    rec->argCounts[i] = c[1];
    rec->aux[i] = uint16_t(c[2] | c[3] << 8);
    rec->firstArg[i] = rec->descriptors.data() + first;
    first += c[1];
    rec->lines[i] = lr.U32();
  }

  ScriptCode& code = rec->code;
  code.handlers[0] = rec->handlerTables.data();
  code.handlers[1] = rec->handlerTables.data() + k;
  code.aux = rec->aux.data();
  code.argCounts = rec->argCounts.data();
  code.firstArg = rec->firstArg.data();
  code.expr = expr;
  code.lines = rec->lines.data();
  code.commandCount = k;
  code.exprSize = uint32_t(es);
  code.script = n;
  rec->programs.Reset(rec->descriptors.size());
  code.programs = rec->programs.programs.data();
  code.argBase = rec->descriptors.data();
  code.programCount = uint32_t(rec->descriptors.size());
  rec->plans.Reset(k);
  code.plans = rec->plans.plans.data();
  // A label may stand after the last command (the scheduler stops a task
  // whose pc reaches the count), never further.
  for (uint32_t i = 0; i < g_labelCount; i++)
    if (g_labels[i].script == n && g_labels[i].command > k) {
      FailScript(rec, n, false);
      Err_ReportFmt(SCR_ERR_DATA, 1, SCR_FILE_LABELS);
      return 0;
    }
  if (k > 0 && !ResolveLabels(rec)) return FailScript(rec, n, true);
  rec->state = SCR_SCRIPT_LOADED;
  Var_InitFromDefs(int32_t(n));
  return 1;
}

int Scr_LoadScript(uint32_t n) {
  ScriptRecord* rec = RecordFor(n);
  if (!rec) return 0;
  if (rec->state == SCR_SCRIPT_LOADED) return 1;
  if (rec->state == SCR_SCRIPT_FAILED) return 0;
  char name[40];
  snprintf(name, sizeof name, SCR_FILE_SCRIPT_FORMAT, int(n));
  std::vector<uint8_t> file;
  // A missing script is not reported here: the command that enters it is.
  if (!Scr_ReadFile(name, false, &file)) return FailScript(rec, n, false);
  return Scr_InstallScript(n, std::move(file));
}
