// Building and running command plans.
#include "script/cmd_plan.h"

#include <cstdint>
#include <new>
#include <vector>

#include "core/app.h"
#include "core/err.h"
#include "script/args.h"
#include "script/cmd_var.h"
#include "script/control_flow.h"
#include "script/eval.h"
#include "script/eval_compiled.h"
#include "script/eval_compiled_internal.h"
#include "script/task_record.h"
#include "script/var.h"
#include "script/vm.h"

// A new block's depth may reach 63: the tables hold 64 frames.
constexpr int PLAN_MAX_DEPTH = VM_FRAME_DEPTH - 1;
constexpr uint32_t PLAN_LET_OPS = 9;

// Descriptor n (0-based) of command pc when it has one whose expression lies
// in the section.
static const ArgDescriptor* Arg(const ScriptCode* code, uint32_t pc, uint32_t n) {
  if (n >= code->argCounts[pc]) return nullptr;
  const ArgDescriptor* d = code->firstArg[pc] + n;
  return Scr_ExprInSection(code, d) ? d : nullptr;
}

// The decoded program of an integer expression of descriptor d: one whose
// typed entry point runs the integer stack, with an integer form that fits a
// plan's stack.
static const ExprProgram* IntProgram(const ScriptCode* code, const ArgDescriptor* d) {
  if (!d || d->type >= EXPR_TYPES || g_evalNumeric[d->type] != Expr_EvalInt) return nullptr;
  const ExprProgram* p = Expr_ProgramOf(code, d);
  return p && p->intForm && p->height <= EXPR_LOCAL_STACK ? p : nullptr;
}

static bool BuildLet(const ScriptCode* code, uint32_t pc, CmdPlan* plan) {
  const ArgDescriptor* target = Arg(code, pc, 0);
  const ArgDescriptor* value = Arg(code, pc, 1);
  if (!target || !value || target->op >= PLAN_LET_OPS || target->type >= EXPR_TYPES || !g_evalNumeric[target->type])
    return false;
  const ExprProgram* targetProgram = Expr_ProgramOf(code, target);
  const ExprProgram* valueProgram = IntProgram(code, value);
  if (!targetProgram || !valueProgram) return false;
  plan->op = target->op;
  plan->value = valueProgram;
  if (targetProgram->userTarget && targetProgram->targetKind == 0) {
    plan->kind = CMD_PLAN_LET_VAR;
    plan->id = targetProgram->targetId;
    plan->first = targetProgram;   // its variable check is the target's type check
    return true;
  }
  // An element target evaluates as an integer (its float-typed forms read
  // the element as the float stack would).
  if ((target->type == 1 || target->type == 3) && targetProgram->intForm && targetProgram->elementTarget &&
      targetProgram->height <= EXPR_LOCAL_STACK) {
    plan->kind = CMD_PLAN_LET_ELEMENT;
    plan->first = targetProgram;
    // The list that closes last names the variable.
    plan->id = targetProgram->fast[targetProgram->fast.size() - 2].id;
    return true;
  }
  return false;
}

static bool BuildBlockBegin(const ScriptCode* code, uint32_t pc, CmdPlan* plan) {
  if (code->argCounts[pc] < 3) return false;
  const ExprProgram* cond = IntProgram(code, Arg(code, pc, 0));
  if (!cond) return false;
  const ArgDescriptor* next = code->firstArg[pc] + 1;
  const ArgDescriptor* end = code->firstArg[pc] + 2;
  plan->kind = CMD_PLAN_BLOCK_BEGIN;
  plan->first = cond;
  plan->end = end->length;
  plan->next = next->length ? next->length : end->length;
  return true;
}

CmdPlan Vm_BuildPlan(const ScriptCode* code, uint32_t pc) {
  CmdPlan plan{};
  plan.kind = CMD_PLAN_NONE;
  if (!code->plans || !code->programs || !g_exprUseCompiled || pc >= code->commandCount) return plan;
  VmHandler handler = code->handlers[1][pc];
  plan.handler = handler;
  bool planned = false;
  if (handler == Cmd_Let) planned = BuildLet(code, pc, &plan);
  else if (handler == Cmd_BlockBegin) planned = BuildBlockBegin(code, pc, &plan);
  else if (handler == Cmd_BlockEnd) planned = true, plan.kind = CMD_PLAN_BLOCK_END;
  else if (handler == Cmd_LoopEnd) planned = true, plan.kind = CMD_PLAN_LOOP_END;
  if (!planned) {
    plan = CmdPlan{};
    plan.kind = CMD_PLAN_NONE;
    plan.handler = handler;
  }
  return plan;
}

// op= on one element of an integer variable; nothing outside the array (as
// the element operators).
static inline void ApplyInt(VarRecord* r, int64_t index, uint32_t op, int64_t x) {
  if (index < 0 || index >= r->count) return;
  Var_ApplyIntOp(op, &r->ints[index], x);
}

// True when every variable the plan's programs name is an integer user
// variable now (a target of another type takes the float or string
// assignment, a missing one is reported).
static inline bool VarsHold(CmdPlan* plan) {
  if (plan->varEpoch == g_varEpoch) return true;
  if (plan->first && !Expr_IntVarsHold(plan->first)) return false;
  if (plan->value && !Expr_IntVarsHold(plan->value)) return false;
  plan->varEpoch = g_varEpoch;
  return true;
}

// The value of an integer program; false when an index list fails.
static inline bool Value(const ExprProgram* p, int64_t* out) {
  if (!p->acc.empty()) return Expr_RunAcc(p->acc.data(), out);
  int64_t s[EXPR_LOCAL_STACK];
  ExprIntRunEnd end;
  if (Expr_RunIntOn<false>(p, s, &end) != 0) return false;
  *out = s[0];
  return true;
}

// The element number an element target names; false when an index list
// fails.
static inline bool Element(const ExprProgram* p, int64_t* element) {
  if (!p->accTarget.empty()) return Expr_RunAcc(p->accTarget.data(), element);
  int64_t s[EXPR_LOCAL_STACK];
  ExprIntRunEnd end;
  if (Expr_RunIntOn<false>(p, s, &end) != 0) return false;
  *element = end.lastIndex;
  return true;
}

// Runs command pc from its plan; *next is pc + 1 and becomes the command
// that follows it.
[[gnu::always_inline]] static inline int RunOne(TaskRecord* t, CmdPlan* plan, uint32_t pc, uint32_t* next) {
  switch (plan->kind) {
    case CMD_PLAN_LET_VAR: {
      int64_t v;
      if (!VarsHold(plan) || !Value(plan->value, &v)) return CMD_PLAN_NOT_TAKEN;
      ApplyInt(g_vars[plan->id], 0, plan->op, v);
      return 0;
    }
    case CMD_PLAN_LET_ELEMENT: {
      int64_t element, v;
      if (!VarsHold(plan) || !Element(plan->first, &element) || !Value(plan->value, &v)) return CMD_PLAN_NOT_TAKEN;
      // The assignment takes the element as a 32-bit number.
      ApplyInt(g_vars[plan->id], int32_t(uint32_t(uint64_t(element))), plan->op, v);
      return 0;
    }
    case CMD_PLAN_BLOCK_BEGIN: {
      if (t->blockDepth >= PLAN_MAX_DEPTH || t->blockDepth < 0) return CMD_PLAN_NOT_TAKEN;
      BlockFrame* f = t->blockFrames[t->blockDepth];
      int64_t value;
      if (!f || !VarsHold(plan) || !Value(plan->first, &value)) return CMD_PLAN_NOT_TAKEN;
      f->head = pc;
      f->endTarget = plan->end;
      f->loopDepth = uint8_t(t->loopDepth);
      t->blockDepth++;
      if (value == 0) *next = plan->next;
      return 0;
    }
    case CMD_PLAN_BLOCK_END: {
      if (t->blockDepth <= 0) return CMD_PLAN_NOT_TAKEN;
      t->blockDepth--;
      if (BlockFrame* f = t->blockFrames[t->blockDepth]) f->endTarget = 0;
      return 0;
    }
    case CMD_PLAN_LOOP_END: {
      if (t->loopDepth <= 0 || t->loopDepth > VM_FRAME_DEPTH) return CMD_PLAN_NOT_TAKEN;
      LoopFrame* f = t->loopFrames[t->loopDepth - 1];
      if (!f) return CMD_PLAN_NOT_TAKEN;
      if (Vm_LoopPassEnds(t, f)) *next = f->head;
      return 0;
    }
    default: return CMD_PLAN_NOT_TAKEN;
  }
}

// ---- Regions ------------------------------------------------------------------

// A run of planned commands whose expressions all have the accumulator
// form, compiled into one threaded code: each command's expressions, then
// its statement, which commits it. Nothing but statements changes anything,
// and a statement's checks come before its writes, so a command that cannot
// run from the code leaves the way it came in and runs through its handler.
enum : uint8_t {
  XS_SAVE = XA_END + 1,   // the element number of an element target is kept
  XS_LET_VAR,             // id: variable, aux: operator
  XS_LET_ELEMENT,         // id: variable, aux: operator
  XS_BLOCK_BEGIN,         // a: end, b: where a false condition leads, k: its code index or -1
  XS_BLOCK_END,
  XS_LOOP_END,
  XS_EXIT,                // a: the command the run goes on at, outside the region
  XS_OPS,
};

struct CmdRegion {
  uint32_t start, end;                  // commands [start, end)
  std::vector<ExprAccInsn> code;
  std::vector<uint32_t> indexOf;        // code index of command start + n
  std::vector<const ExprProgram*> programs;
  uint64_t varEpoch;
};

void Vm_FreeRegion(CmdRegion* region) { delete region; }

constexpr uint32_t REGION_NO_INDEX = UINT32_MAX;
// Regions shorter than this gain nothing on the plans one by one.
constexpr uint32_t REGION_MIN_COMMANDS = 2;

static bool AppendExpr(CmdRegion* r, const std::vector<ExprAccInsn>& acc, uint32_t pc) {
  if (acc.empty()) return false;
  for (size_t n = 0; n + 1 < acc.size(); n++) {   // without its end
    ExprAccInsn insn = acc[n];
    insn.pc = pc;
    r->code.push_back(insn);
  }
  return true;
}

static ExprAccInsn Statement(uint8_t op, uint32_t pc) {
  ExprAccInsn insn{};
  insn.op = op;
  insn.pc = pc;
  return insn;
}

// The code of command pc from its plan; false when it has none.
static bool AppendCommand(CmdRegion* r, const CmdPlan* plan, uint32_t pc) {
  size_t mark = r->code.size();
  bool ok = false;
  ExprAccInsn s = Statement(0, pc);
  switch (plan->kind) {
    case CMD_PLAN_LET_VAR:
      ok = AppendExpr(r, plan->value->acc, pc);
      s.op = XS_LET_VAR;
      break;
    case CMD_PLAN_LET_ELEMENT:
      ok = AppendExpr(r, plan->first->accTarget, pc);
      if (ok) r->code.push_back(Statement(XS_SAVE, pc));
      ok = ok && AppendExpr(r, plan->value->acc, pc);
      s.op = XS_LET_ELEMENT;
      break;
    case CMD_PLAN_BLOCK_BEGIN:
      ok = AppendExpr(r, plan->first->acc, pc);
      s.op = XS_BLOCK_BEGIN;
      s.a = plan->end;
      s.b = plan->next;
      break;
    case CMD_PLAN_BLOCK_END: ok = true, s.op = XS_BLOCK_END; break;
    case CMD_PLAN_LOOP_END: ok = true, s.op = XS_LOOP_END; break;
    default: break;
  }
  if (!ok) {
    r->code.resize(mark);
    return false;
  }
  s.id = plan->id;
  s.aux = plan->op;
  r->code.push_back(s);
  for (const ExprProgram* p : {plan->first, plan->value})
    if (p) r->programs.push_back(p);
  return true;
}

static CmdRegion* BuildRegion(const ScriptCode* code, uint32_t start) {
  CmdRegion* r = new (std::nothrow) CmdRegion();
  if (!r) return nullptr;
  r->start = start;
  r->varEpoch = 0;
  uint32_t pc = start;
  for (; pc < code->commandCount; pc++) {
    CmdPlan* plan = &code->plans[pc];
    if (plan->kind == CMD_PLAN_UNBUILT) *plan = Vm_BuildPlan(code, pc);
    r->indexOf.push_back(uint32_t(r->code.size()));
    if (!AppendCommand(r, plan, pc)) {
      r->indexOf.pop_back();
      break;
    }
  }
  r->end = pc;
  if (r->end - r->start < REGION_MIN_COMMANDS) {
    delete r;
    return nullptr;
  }
  ExprAccInsn exit = Statement(XS_EXIT, pc);
  exit.a = pc;
  r->code.push_back(exit);
  // Where a false condition leads inside the region.
  for (ExprAccInsn& insn : r->code)
    if (insn.op == XS_BLOCK_BEGIN)
      insn.k = insn.b >= r->start && insn.b < r->end ? int64_t(r->indexOf[insn.b - r->start]) : -1;
  return r;
}

// Element 0 of a variable without elements reads as 0 and takes no writes.
static const int64_t s_noElementRead = 0;
static int64_t s_noElementWrite;

static inline bool ReadsVariable(uint8_t op) {
  return op == XA_LOAD_V || (op < XA_LOAD_K && (op & 3) != XA_FORM_K && (op & 3) != XA_FORM_RK);
}

// Points the region's variable reads and plain assignments at element 0 of
// their variables, which stays where it is until the variable epoch moves.
static void ResolveSlots(CmdRegion* region) {
  for (ExprAccInsn& insn : region->code) {
    const bool write = insn.op == XS_LET_VAR;
    if (!write && !ReadsVariable(insn.op)) continue;
    VarRecord* r = g_vars[insn.id];
    if (r->count > 0) insn.slot = &r->ints[0];
    else insn.slot = write ? &s_noElementWrite : const_cast<int64_t*>(&s_noElementRead);
  }
}

// Runs a region from its first command: as Vm_RunPlan.
static int RunRegion(TaskRecord* t, CmdRegion* region) {
  if (region->varEpoch != g_varEpoch) {
    for (const ExprProgram* p : region->programs)
      if (!Expr_IntVarsHold(p)) return CMD_PLAN_NOT_TAKEN;
    ResolveSlots(region);
    region->varEpoch = g_varEpoch;
  }
  static const void* const code[] = {EXPR_ACC_TABLE,     &&l_end,       &&s_save,      &&s_let_var,
                                     &&s_let_element,    &&s_block_begin, &&s_block_end, &&s_loop_end,
                                     &&s_exit};
  static_assert(sizeof code / sizeof code[0] == XS_OPS);
  const ExprAccInsn* const base = region->code.data();
  const ExprAccInsn* f = base;
  int64_t acc = 0, element = 0;
  uint32_t last = UINT32_MAX;   // the last command that ran
  uint32_t next = 0;            // where the run goes on, when it leaves
#define NEXT           \
  do {                 \
    f++;               \
    goto* code[f->op]; \
  } while (0)
  // Commands the region holds run from its code; others end the run.
#define GO(pc)                                                    \
  do {                                                            \
    uint32_t to_ = (pc);                                          \
    if (to_ < region->start || to_ >= region->end) {              \
      next = to_;                                                 \
      goto leave;                                                 \
    }                                                             \
    f = base + region->indexOf[to_ - region->start];              \
    goto* code[f->op];                                            \
  } while (0)
  goto* code[f->op];
  EXPR_ACC_OPS(NEXT, goto step_aside, *f->slot)
l_end:
  goto step_aside;   // never in a region's code
s_save:
  element = acc;
  NEXT;
s_let_var:
  Var_ApplyIntOp(f->aux, f->slot, acc);
  last = f->pc;
  NEXT;
s_let_element:
  // The assignment takes the element as a 32-bit number.
  ApplyInt(g_vars[f->id], int32_t(uint32_t(uint64_t(element))), f->aux, acc);
  last = f->pc;
  NEXT;
s_block_begin: {
  if (t->blockDepth >= PLAN_MAX_DEPTH || t->blockDepth < 0) goto step_aside;
  BlockFrame* frame = t->blockFrames[t->blockDepth];
  if (!frame) goto step_aside;
  frame->head = f->pc;
  frame->endTarget = f->a;
  frame->loopDepth = uint8_t(t->loopDepth);
  t->blockDepth++;
  last = f->pc;
  if (acc != 0) NEXT;
  if (f->k < 0) {
    next = f->b;
    goto leave;
  }
  f = base + f->k;
  goto* code[f->op];
}
s_block_end: {
  if (t->blockDepth <= 0) goto step_aside;
  t->blockDepth--;
  if (BlockFrame* frame = t->blockFrames[t->blockDepth]) frame->endTarget = 0;
  last = f->pc;
  NEXT;
}
s_loop_end: {
  if (t->loopDepth <= 0 || t->loopDepth > VM_FRAME_DEPTH) goto step_aside;
  LoopFrame* frame = t->loopFrames[t->loopDepth - 1];
  if (!frame) goto step_aside;
  last = f->pc;
  if (!Vm_LoopPassEnds(t, frame)) NEXT;
  // A quit asked for while the loop runs is seen once a pass.
  if (g_quitRequested) {
    next = frame->head;
    goto leave;
  }
  GO(frame->head);
}
s_exit:
  next = f->a;
  goto leave;
#undef GO
#undef NEXT
step_aside:
  // Command f->pc cannot run from the code: its handler runs, unless it is
  // the first, when nothing has run.
  if (last == UINT32_MAX) return CMD_PLAN_NOT_TAKEN;
  t->pc = f->pc + 1;
  t->lastPc = f->pc;
  g_curPc = f->pc;
  return t->code.handlers[1][f->pc]();
leave:
  t->pc = next;
  t->lastPc = last;
  g_curPc = last;
  return 0;
}

int Vm_RunPlan(TaskRecord* t, uint32_t pc) {
  // Nothing a planned command does changes these: they are read once. The
  // integer values step aside while the evaluator is in its load-time table
  // or a declaration's mode; the developer's corner check runs between any
  // two commands.
  if (!g_exprUseCompiled || !g_exprTableFull || g_exprDeclMode) return CMD_PLAN_NOT_TAKEN;
  const bool chain = !g_cfgDebugTools;
  CmdPlan* const plans = t->code.plans;
  const uint32_t count = t->code.commandCount;
  bool first = true;
  // The task's pc, last pc and the running command's pc are written when
  // the run ends: nothing a planned command does reads them.
  for (;;) {
    CmdPlan* plan = &plans[pc];
    if (plan->kind == CMD_PLAN_UNBUILT) *plan = Vm_BuildPlan(&t->code, pc);
    if (first && chain) {
      if (!plan->regionTried) {
        plan->region = BuildRegion(&t->code, pc);
        plan->regionTried = 1;
      }
      if (plan->region) {
        int r = RunRegion(t, plan->region);
        if (r != CMD_PLAN_NOT_TAKEN) return r;
      }
    }
    uint32_t next = pc + 1;
    int r = RunOne(t, plan, pc, &next);
    if (r == CMD_PLAN_NOT_TAKEN) {
      if (first) return r;
      t->pc = pc + 1;
      t->lastPc = pc;
      g_curPc = pc;
      return t->code.handlers[1][pc]();
    }
    // The scheduler's own loop takes over where it has more to do between
    // two commands than to start the next one: a quit, the end of the code.
    if (!chain || g_quitRequested || next >= count) {
      t->pc = next;
      t->lastPc = pc;
      g_curPc = pc;
      return r;
    }
    pc = next;
    first = false;
  }
}
