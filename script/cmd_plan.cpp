// Building and running command plans.
#include "script/cmd_plan.h"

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
      if (f->repeat != -1 && f->count >= f->repeat) {
        t->loopDepth--;
        f->count = f->repeat = 0;
        f->head = 0;
        return 0;
      }
      f->count++;
      *next = f->head;
      t->blockDepth = int8_t(f->blockDepth);
      return 0;
    }
    default: return CMD_PLAN_NOT_TAKEN;
  }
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
