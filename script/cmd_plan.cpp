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

// The decoded program of a float expression of descriptor d whose typed
// entry point (entry of type + shift) runs the float stack to a double, or
// to an integer cut from one.
static const ExprProgram* FloatProgram(const ScriptCode* code, const ArgDescriptor* d, uint32_t shift,
                                       bool toInt) {
  if (!d || d->type + shift >= EXPR_TYPES) return nullptr;
  if (toInt ? g_evalNumeric[d->type + shift] != Expr_EvalFloatToInt : g_evalDouble[d->type + shift] != Expr_EvalDouble)
    return nullptr;
  const ExprProgram* p = Expr_ProgramOf(code, d);
  return p && p->floatForm ? p : nullptr;
}

static bool BuildLet(const ScriptCode* code, uint32_t pc, CmdPlan* plan) {
  const ArgDescriptor* target = Arg(code, pc, 0);
  const ArgDescriptor* value = Arg(code, pc, 1);
  if (!target || !value || target->op >= PLAN_LET_OPS || target->type >= EXPR_TYPES || !g_evalNumeric[target->type])
    return false;
  const ExprProgram* targetProgram = Expr_ProgramOf(code, target);
  if (!targetProgram) return false;
  // A float variable takes the value in float arithmetic (the entry ten
  // types on).
  if (targetProgram->userTarget && targetProgram->targetKind == 0) {
    const VarRecord* r = Var_Record(targetProgram->targetId);
    if (r && r->type == VAR_TYPE_FLOAT) {
      const ExprProgram* floatValue = FloatProgram(code, value, 10, false);
      if (!floatValue) return false;
      plan->kind = CMD_PLAN_LET_FLOAT;
      plan->op = target->op;
      plan->id = targetProgram->targetId;
      plan->value = floatValue;
      return true;
    }
  }
  const ExprProgram* valueProgram = IntProgram(code, value);
  if (!valueProgram) return false;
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
  if (!cond) {
    cond = FloatProgram(code, Arg(code, pc, 0), 0, true);
    plan->floatCond = 1;
  }
  if (!cond) return false;
  const ArgDescriptor* next = code->firstArg[pc] + 1;
  const ArgDescriptor* end = code->firstArg[pc] + 2;
  plan->kind = CMD_PLAN_BLOCK_BEGIN;
  plan->first = cond;
  plan->end = end->length;
  plan->next = next->length ? next->length : end->length;
  return true;
}

// ---- Calls and returns ----------------------------------------------------------

static inline bool Value(const ExprProgram* p, int64_t* out);

// What a planned call or return evaluates and where the values go: its
// arguments in order (integer expressions, and for a call the label's name,
// a plain text that evaluating changes nothing), the slot counts of its
// auxiliary word, and per integer slot the argument that fills it.
constexpr uint32_t CALL_MAX_ARGS = 127;

struct CmdCall {
  uint32_t label;          // call: the label index
  uint8_t ints, floats, strings;
  bool fill;               // the slots are filled (not only counted)
  std::vector<const ExprProgram*> values;   // per argument; null for the label
  int8_t slotArg[16];      // integer slot i + 1: the argument giving it, -1 none
};

void Vm_FreeCall(CmdCall* call) { delete call; }

static void CountsOf(uint16_t aux, CmdCall* c) {
  // As the handlers read them: a count above 16 is cut to the frame's slots.
  auto cap = [](unsigned v) { return uint8_t(v > 16 ? 16 : v); };
  c->ints = cap((aux >> 3) & 31);
  c->floats = cap((aux & 7) * 4 + ((aux >> 14) & 3));
  c->strings = cap((aux >> 9) & 31);
}

// True when the decoded program is one text literal.
static bool PlainText(const ExprProgram* p) {
  return p && p->insns.size() == 1 && p->insns[0].op == XI_PUSH_STRING;
}

// The call (firstInt 1) or return (firstInt 0) of command pc, when its
// arguments are all integers fetched without a range check (or, for a call,
// the resolved label).
static CmdCall* BuildCall(const ScriptCode* code, uint32_t pc, uint32_t command, uint32_t firstInt) {
  const uint32_t count = code->argCounts[pc];
  if (command >= SCR_COMMAND_NUMBERS || !g_cmdParamKinds[command] || !g_cmdParamChecks[command]) return nullptr;
  CmdCall* c = new (std::nothrow) CmdCall();
  if (!c) return nullptr;
  CountsOf(code->aux[pc], c);
  for (int8_t& s : c->slotArg) s = -1;
  int labelArg = -1;
  for (uint32_t n = 0; n < count; n++) {
    const ArgDescriptor* d = Arg(code, pc, n);
    const uint32_t param = code->firstArg[pc][n].paramId;
    if (!d || param >= g_cmdParamCount[command]) return delete c, nullptr;
    const uint8_t kind = g_cmdParamKinds[command][param];
    if (firstInt == 1 && param == 0) {
      if (kind != SCR_KIND_STRING || !PlainText(Expr_ProgramOf(code, d))) return delete c, nullptr;
      labelArg = int(n);
      c->values.push_back(nullptr);
      continue;
    }
    const ExprProgram* p = IntProgram(code, d);
    if (kind != SCR_KIND_INT || g_cmdParamChecks[command][param] != 0 || !p || count > CALL_MAX_ARGS)
      return delete c, nullptr;
    c->values.push_back(p);
    if (param >= firstInt && param < firstInt + 16) c->slotArg[param - firstInt] = int8_t(n);
  }
  if (firstInt == 1) {
    if (labelArg < 0) return delete c, nullptr;
    uint32_t label = Scr_DescLabelIndex(code->firstArg[pc] + labelArg);
    if (label == 0 || label >= g_labelCount) return delete c, nullptr;
    c->label = label;
    c->fill = count > 1;
  } else {
    c->fill = count > 0;
  }
  return c;
}

// Evaluates a call's or return's integer arguments; false where one cannot
// run from its plan.
static inline bool CallValues(const CmdCall* c, int64_t* values) {
  const size_t n = c->values.size();
  for (size_t k = 0; k < n; k++) {
    const ExprProgram* p = c->values[k];
    if (p && (!Expr_IntVarsHold(p) || !Value(p, &values[k]))) return false;
  }
  return true;
}

// Fills one direction's slots as the handlers do: integers from their
// arguments, floats and strings not given.
[[gnu::always_inline]] static inline void FillCallSlots(const CmdCall* c, const int64_t* values, int64_t* ints,
                                                      uint8_t* intGiven, double* floats, uint8_t* floatGiven,
                                                      char** strings, uint8_t* stringGiven) {
  for (uint32_t i = 1; i <= c->ints; i++) {
    const int a = c->slotArg[i - 1];
    ints[i] = a >= 0 ? values[a] : 0;
    intGiven[i - 1] = a >= 0;
  }
  for (uint32_t i = 1; i <= c->floats; i++) floatGiven[i - 1] = 0, floats[i] = 0;
  for (uint32_t i = 1; i <= c->strings; i++) {
    stringGiven[i - 1] = 0;
    if (strings[i]) strings[i][0] = 0;
  }
}

// A planned call of command pc with its arguments' values: *next becomes
// the label's command.
[[gnu::always_inline]] static inline int RunGosub(TaskRecord* t, const CmdCall* c, const int64_t* values,
                                                 const ScriptCode* code, uint32_t pc, uint32_t* next) {
  const int depth = t->callDepth;
  if (depth < 0 || depth >= PLAN_MAX_DEPTH) return CMD_PLAN_NOT_TAKEN;
  GosubFrame* caller = t->callFrames[depth];
  GosubFrame* callee = t->callFrames[depth + 1];
  const LabelRecord& l = g_labels[c->label];
  if (!caller || !callee || l.script != t->script) return CMD_PLAN_NOT_TAKEN;
  callee->intParamCount = c->ints;
  callee->floatParamCount = c->floats;
  callee->stringParamCount = c->strings;
  if (c->fill)
    FillCallSlots(c, values, callee->intParams, callee->intParamGiven, callee->floatParams, callee->floatParamGiven,
                  callee->stringParams, callee->stringParamGiven);
  caller->returnPc = pc + 1;
  caller->returnScript = t->script;
  caller->line = code->lines[pc];
  caller->blockDepth = uint8_t(t->blockDepth);
  caller->loopDepth = uint8_t(t->loopDepth);
  t->callDepth++;
  *next = l.command;
  return 0;
}

// A planned return with its arguments' values: *next becomes the caller's
// command after its call.
[[gnu::always_inline]] static inline int RunReturn(TaskRecord* t, const CmdCall* c, const int64_t* values,
                                                  uint32_t* next) {
  const int depth = t->callDepth;
  if (depth <= 0 || depth > VM_FRAME_DEPTH) return CMD_PLAN_NOT_TAKEN;
  GosubFrame* caller = t->callFrames[depth - 1];
  if (!caller || caller->returnScript != t->script) return CMD_PLAN_NOT_TAKEN;
  caller->intReturnCount = c->ints;
  caller->floatReturnCount = c->floats;
  caller->stringReturnCount = c->strings;
  if (c->fill)
    FillCallSlots(c, values, caller->intReturns, caller->intReturnGiven, caller->floatReturns,
                  caller->floatReturnGiven, caller->stringReturns, caller->stringReturnGiven);
  t->callDepth--;
  *next = caller->returnPc;
  return 0;
}

// A jump to the label the loader resolved: its index; -1 when the jump
// names its label otherwise.
static int64_t JumpLabel(const ScriptCode* code, uint32_t pc) {
  if (code->argCounts[pc] < 1) return -1;
  const uint32_t length = code->firstArg[pc]->length;
  if (!(length & SCR_LABEL_RESOLVED_BITS)) return -1;
  return length & SCR_LABEL_INDEX_MASK;
}

// A planned jump: *next becomes the label's command, and the depths those
// the label records, counted from the start of the routine.
static inline int RunJump(TaskRecord* t, uint32_t label, uint32_t* next) {
  if (label >= g_labelCount) return CMD_PLAN_NOT_TAKEN;
  const LabelRecord& l = g_labels[label];
  int blocks = l.blockDepth, loops = l.loopDepth;
  if (t->callDepth > 0) {
    const GosubFrame* f = t->callFrames[t->callDepth - 1];
    if (f) {
      blocks += f->blockDepth;
      loops += f->loopDepth;
    }
  }
  if (blocks >= VM_FRAME_DEPTH || loops >= VM_FRAME_DEPTH || l.script != t->script) return CMD_PLAN_NOT_TAKEN;
  t->blockDepth = int8_t(blocks);
  t->loopDepth = int8_t(loops);
  *next = l.command;
  return 0;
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
  // Without a count (one block), these fetch nothing that could fail.
  else if (handler == Cmd_BlockContinue && code->argCounts[pc] == 0)
    planned = true, plan.kind = CMD_PLAN_BLOCK_CONTINUE;
  else if (handler == Cmd_BlockBreak && code->argCounts[pc] == 0) planned = true, plan.kind = CMD_PLAN_BLOCK_BREAK;
  else if (handler == Cmd_BlockJumpEnd) planned = true, plan.kind = CMD_PLAN_BLOCK_JUMP_END;
  else if (handler == Cmd_Gosub && (plan.call = BuildCall(code, pc, VM_COMMAND_GOSUB, 1)))
    planned = true, plan.kind = CMD_PLAN_GOSUB;
  else if (handler == Cmd_Return && (plan.call = BuildCall(code, pc, VM_COMMAND_RETURN, 0)))
    planned = true, plan.kind = CMD_PLAN_RETURN;
  else if (handler == Cmd_Jump && JumpLabel(code, pc) >= 0)
    planned = true, plan.kind = CMD_PLAN_JUMP, plan.id = uint32_t(JumpLabel(code, pc));
  if (!planned) {
    Vm_FreeCall(plan.call);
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

// A block's condition; false where it cannot run from the plan.
static inline bool Cond(const CmdPlan* plan, int64_t* out) {
  if (!plan->floatCond) return Value(plan->first, out);
  double d;
  if (!Expr_RunFloat(plan->first, &d)) return false;
  *out = Var_TruncToInt(d);
  return true;
}

// The float variable a float assignment writes, while it is one.
static inline VarRecord* FloatTarget(uint32_t id) {
  if (!g_vars || id >= g_varCount || !g_vars[id]) return nullptr;
  VarRecord* r = g_vars[id];
  return r->type == VAR_TYPE_FLOAT ? r : nullptr;
}

// The frame of the innermost open block; null when there is none.
static inline BlockFrame* InnermostBlock(TaskRecord* t) {
  if (t->blockDepth <= 0 || t->blockDepth > VM_FRAME_DEPTH) return nullptr;
  return t->blockFrames[t->blockDepth - 1];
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
      // A float condition checks its own variables.
      if (!f || (!plan->floatCond && !VarsHold(plan)) || !Cond(plan, &value)) return CMD_PLAN_NOT_TAKEN;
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
    case CMD_PLAN_LET_FLOAT: {
      VarRecord* r = FloatTarget(plan->id);
      double v;
      if (!r || !Expr_RunFloat(plan->value, &v)) return CMD_PLAN_NOT_TAKEN;
      if (r->count > 0) Var_ApplyFloatOp(plan->op, &r->floats[0], v);
      return 0;
    }
    case CMD_PLAN_BLOCK_CONTINUE: {
      BlockFrame* f = InnermostBlock(t);
      if (!f) return CMD_PLAN_NOT_TAKEN;
      t->loopDepth = int8_t(f->loopDepth);
      t->blockDepth--;
      *next = f->head;
      return 0;
    }
    case CMD_PLAN_BLOCK_BREAK: {
      BlockFrame* f = InnermostBlock(t);
      if (!f) return CMD_PLAN_NOT_TAKEN;
      t->loopDepth = int8_t(f->loopDepth);
      *next = f->endTarget;
      return 0;
    }
    case CMD_PLAN_BLOCK_JUMP_END: {
      BlockFrame* f = InnermostBlock(t);
      if (!f) return CMD_PLAN_NOT_TAKEN;
      *next = f->endTarget;
      return 0;
    }
    case CMD_PLAN_GOSUB: {
      int64_t values[CALL_MAX_ARGS];
      if (!CallValues(plan->call, values)) return CMD_PLAN_NOT_TAKEN;
      return RunGosub(t, plan->call, values, &t->code, pc, next);
    }
    case CMD_PLAN_RETURN: {
      int64_t values[CALL_MAX_ARGS];
      if (!CallValues(plan->call, values)) return CMD_PLAN_NOT_TAKEN;
      return RunReturn(t, plan->call, values, next);
    }
    case CMD_PLAN_JUMP: return RunJump(t, plan->id, next);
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
  XS_LET_VAR_K,           // id: variable, aux: operator, k: the value (the variable's slot in slot2)
  XS_LET_ELEMENT,         // id: variable, aux: operator
  XS_BLOCK_BEGIN,         // a: end, b: where a false condition leads, k: its code index or -1
  XS_BLOCK_END,
  XS_LOOP_END,
  XS_EXIT,                // a: the command the run goes on at, outside the region
  XS_INT_VALUE,           // program: acc = the value of its integer form
  XS_INT_ELEMENT,         // program: acc = the element number its integer form's last list names
  XS_FLOAT_VALUE,         // program: facc = the value of its float form
  XS_FLOAT_COND,          // program: acc = the value of its float form cut to an integer
  XS_LET_FLOAT,           // id: variable, aux: operator; the value in facc
  XS_BLOCK_CONTINUE,
  XS_BLOCK_BREAK,
  XS_BLOCK_JUMP_END,
  XS_GOSUB,               // call: the call's arguments
  XS_RETURN,              // call: the return's arguments
  XS_JUMP,                // id: the label
  XS_ARG,                 // a: the argument whose value acc is, for the call or return that follows
  XS_CALL_SLOT_E,         // acc = element b of the call-slot variable id (an XA_CALL_SLOT_K whose index held)
  // The float accumulator form: facc op= a constant, a float or an integer
  // variable (read as a double), on either side, or the float spill
  // stack's top on the left. A variable operand's form is settled when the
  // region resolves its variables: F for a float variable, F + 1 for an
  // integer one; aux keeps the F form.
  XF_BINARY,              // 13 operators x 7 forms
  XF_LOAD_K = XF_BINARY + 13 * 7,
  XF_LOAD_F,              // facc = the float variable id (XF_LOAD_F + 1: the integer variable)
  XF_LOAD_I,
  XF_NEGATE,
  XF_PUSH,
  XF_COND,                // acc = facc cut to an integer
  XF_FAIL,                // a variable neither float nor integer now: the command steps aside
  // facc = variable id op variable a, for + - *: forms float-float,
  // float-integer, integer-float, integer-integer (aux keeps the first).
  XF_VV,
  // The assignment operators a counted loop's body is mostly made of, without
  // the choice among the nine: XS_LET_VAR and XS_LET_VAR_K as = and +=.
  XS_LET_VAR_SET = XF_VV + 3 * 4,
  XS_LET_VAR_ADD,
  XS_LET_VAR_K_ADD,
  XS_OPS,
};
enum : uint8_t { XF_FORM_K, XF_FORM_F, XF_FORM_I, XF_FORM_RK, XF_FORM_RF, XF_FORM_RI, XF_FORM_P };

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

// An instruction that runs a whole program's form of its own.
static bool AppendProgram(CmdRegion* r, uint8_t op, const ExprProgram* program, uint32_t pc) {
  ExprAccInsn insn = Statement(op, pc);
  insn.program = program;
  r->code.push_back(insn);
  return true;
}

// An integer value into acc: its accumulator form, else its integer form
// (which every integer program of a plan has).
static bool AppendValue(CmdRegion* r, const ExprProgram* p, uint32_t pc) {
  if (!p->acc.empty()) return AppendExpr(r, p->acc, pc);
  return AppendProgram(r, XS_INT_VALUE, p, pc);
}

static bool AppendElement(CmdRegion* r, const ExprProgram* p, uint32_t pc) {
  if (!p->accTarget.empty()) return AppendExpr(r, p->accTarget, pc);
  return AppendProgram(r, XS_INT_ELEMENT, p, pc);
}

static ExprAccInsn FloatInsn(uint8_t op, uint32_t id, double k, uint32_t pc) {
  ExprAccInsn insn{};
  insn.op = op;
  insn.aux = op;
  insn.id = id;
  insn.fk = k;
  insn.pc = pc;
  return insn;
}

// A float value into facc: the float form of p rewritten as accumulator
// code, each operator taking the result so far and a constant or a
// variable, or the spill stack's top. False when it has no such form.
static bool AppendFloat(CmdRegion* r, const ExprProgram* p, uint32_t pc) {
  if (!p->floatForm) return false;
  using Stack = ExprAccStack<double>;
  Stack stack;
  std::vector<ExprAccInsn> code;
  auto push = [&]() { code.push_back(FloatInsn(XF_PUSH, 0, 0, pc)); };
  auto load = [&](const Stack::Entry& e) {
    code.push_back(FloatInsn(e.kind == EXPR_ACC_CONST ? XF_LOAD_K : XF_LOAD_F, e.id, e.k, pc));
  };
  auto binary = [&](int op, const Stack::Entry& operand, bool reversed) {
    int form = operand.kind == EXPR_ACC_CONST ? XF_FORM_K : XF_FORM_F;
    if (reversed) form += XF_FORM_RK;
    code.push_back(FloatInsn(uint8_t(XF_BINARY + 7 * op + form), operand.id, operand.k, pc));
  };
  std::vector<Stack::Entry>& entries = stack.entries;
  for (const ExprFloatInsn& f : p->floatCode) {
    switch (f.op) {
      case FF_CONST: entries.push_back({EXPR_ACC_CONST, 0, f.k}); break;
      case FF_VAR: entries.push_back({EXPR_ACC_VAR, f.id, 0}); break;
      case FF_NEGATE:
        if (entries.empty() || !stack.LoadTop(push, load)) return false;
        code.push_back(FloatInsn(XF_NEGATE, 0, 0, pc));
        break;
      case FF_END:
        if (entries.size() != 1 || !stack.LoadTop(push, load)) return false;
        for (const ExprAccInsn& insn : code) r->code.push_back(insn);
        return true;
      default: {
        if (f.op < FF_ADD || f.op > FF_OR) return false;
        const int op = f.op - FF_ADD;
        // Both sides variables (the left one just loaded): one instruction
        // reads the two, for + - *.
        const bool pair = entries.size() >= 2 && entries.back().kind == EXPR_ACC_VAR &&
                          entries[entries.size() - 2].kind == EXPR_ACC_VAR && f.op <= FF_MUL;
        Stack::Entry operand{};
        switch (stack.Binary(push, load, &operand)) {
          case Stack::ORDER_POP: code.push_back(FloatInsn(uint8_t(XF_BINARY + 7 * op + XF_FORM_P), 0, 0, pc)); break;
          case Stack::ORDER_RIGHT:
            if (pair) {
              ExprAccInsn& loaded = code.back();
              loaded.op = loaded.aux = uint8_t(XF_VV + 4 * op);
              loaded.a = operand.id;
            } else {
              binary(op, operand, false);
            }
            break;
          case Stack::ORDER_LEFT: binary(op, operand, true); break;
          default: return false;
        }
        break;
      }
    }
  }
  return false;
}

// The code of command pc from its plan; false when it has none.
static bool AppendCommand(CmdRegion* r, const CmdPlan* plan, uint32_t pc) {
  size_t mark = r->code.size();
  bool ok = false;
  ExprAccInsn s = Statement(0, pc);
  switch (plan->kind) {
    case CMD_PLAN_LET_VAR:
      ok = AppendValue(r, plan->value, pc);
      s.op = plan->op == 0 ? XS_LET_VAR_SET : plan->op == 1 ? XS_LET_VAR_ADD : XS_LET_VAR;
      if (ok && r->code.size() == mark + 1 && r->code.back().op == XA_LOAD_K) {
        // A constant value: the statement holds it.
        s.k = r->code.back().k;
        r->code.pop_back();
        s.op = plan->op == 1 ? XS_LET_VAR_K_ADD : XS_LET_VAR_K;
      }
      break;
    case CMD_PLAN_LET_ELEMENT:
      ok = AppendElement(r, plan->first, pc);
      if (ok) r->code.push_back(Statement(XS_SAVE, pc));
      ok = ok && AppendValue(r, plan->value, pc);
      s.op = XS_LET_ELEMENT;
      break;
    case CMD_PLAN_LET_FLOAT:
      ok = AppendFloat(r, plan->value, pc) || AppendProgram(r, XS_FLOAT_VALUE, plan->value, pc);
      s.op = XS_LET_FLOAT;
      break;
    case CMD_PLAN_BLOCK_BEGIN:
      if (!plan->floatCond) ok = AppendValue(r, plan->first, pc);
      else if (AppendFloat(r, plan->first, pc)) ok = true, r->code.push_back(Statement(XF_COND, pc));
      else ok = AppendProgram(r, XS_FLOAT_COND, plan->first, pc);
      s.op = XS_BLOCK_BEGIN;
      s.a = plan->end;
      s.b = plan->next;
      break;
    case CMD_PLAN_BLOCK_END: ok = true, s.op = XS_BLOCK_END; break;
    case CMD_PLAN_LOOP_END: ok = true, s.op = XS_LOOP_END; break;
    case CMD_PLAN_BLOCK_CONTINUE: ok = true, s.op = XS_BLOCK_CONTINUE; break;
    case CMD_PLAN_BLOCK_BREAK: ok = true, s.op = XS_BLOCK_BREAK; break;
    case CMD_PLAN_BLOCK_JUMP_END: ok = true, s.op = XS_BLOCK_JUMP_END; break;
    case CMD_PLAN_GOSUB:
    case CMD_PLAN_RETURN:
      // The arguments' values first, each kept for the statement.
      ok = true;
      for (size_t n = 0; ok && n < plan->call->values.size(); n++) {
        const ExprProgram* p = plan->call->values[n];
        if (!p) continue;
        ok = AppendValue(r, p, pc);
        ExprAccInsn arg = Statement(XS_ARG, pc);
        arg.a = uint32_t(n);
        r->code.push_back(arg);
        r->programs.push_back(p);
      }
      s.op = plan->kind == CMD_PLAN_GOSUB ? XS_GOSUB : XS_RETURN;
      break;
    case CMD_PLAN_JUMP: ok = true, s.op = XS_JUMP; break;
    default: break;
  }
  if (!ok) {
    r->code.resize(mark);
    return false;
  }
  s.id = plan->id;
  s.aux = plan->op;
  if (plan->call) s.call = plan->call;
  r->code.push_back(s);
  // The programs run in integer arithmetic hold while their variables are
  // integers; float code checks its own variables.
  const bool floatFirst = plan->kind == CMD_PLAN_BLOCK_BEGIN && plan->floatCond;
  const bool floatValue = plan->kind == CMD_PLAN_LET_FLOAT;
  if (plan->first && !floatFirst) r->programs.push_back(plan->first);
  if (plan->value && !floatValue) r->programs.push_back(plan->value);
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

static const double s_noFloatElementRead = 0.0;
static double s_noFloatElementWrite;

// The element-0 slot of a variable for float code; false when it is neither
// a float nor an integer variable now.
static bool FloatReadSlot(uint32_t id, double** fslot, int64_t** slot, bool* isInt) {
  const VarRecord* r = g_vars && id < g_varCount ? g_vars[id] : nullptr;
  if (r && r->type == VAR_TYPE_FLOAT) {
    *fslot = r->count > 0 ? &r->floats[0] : const_cast<double*>(&s_noFloatElementRead);
    *isInt = false;
    return true;
  }
  if (r && r->type == VAR_TYPE_INT) {
    *slot = r->count > 0 ? &r->ints[0] : const_cast<int64_t*>(&s_noElementRead);
    *isInt = true;
    return true;
  }
  return false;
}

// The form of a float-code instruction that reads variable insn.id, for the
// variable's type now.
static void ResolveFloatRead(ExprAccInsn* insn) {
  bool isInt;
  if (!FloatReadSlot(insn->id, &insn->fslot, &insn->slot, &isInt)) insn->op = XF_FAIL;
  else insn->op = uint8_t(insn->aux + (isInt ? 1 : 0));
}

// The same for an instruction that reads variables id and a.
static void ResolveFloatPair(ExprAccInsn* insn) {
  bool firstInt, secondInt;
  if (!FloatReadSlot(insn->id, &insn->fslot, &insn->slot, &firstInt) ||
      !FloatReadSlot(insn->a, &insn->fslot2, &insn->slot2, &secondInt)) {
    insn->op = XF_FAIL;
    return;
  }
  insn->op = uint8_t(insn->aux + (firstInt ? 2 : 0) + (secondInt ? 1 : 0));
}

static bool ReadsFloatPair(const ExprAccInsn& insn) {
  return insn.op >= XF_VV && insn.op < XS_LET_VAR_SET;
}

static bool ReadsFloatVariable(const ExprAccInsn& insn) {
  if (insn.op == XF_FAIL || insn.op == XF_LOAD_F || insn.op == XF_LOAD_I) return true;
  if (insn.op < XF_BINARY || insn.op >= XF_LOAD_K) return false;
  const int form = (insn.op - XF_BINARY) % 7;
  return form == XF_FORM_F || form == XF_FORM_I || form == XF_FORM_RF || form == XF_FORM_RI;
}

// Points the region's variable reads and plain assignments at element 0 of
// their variables, which stays where it is until the variable epoch moves,
// gives float code the forms of its variables' types, and settles the
// checks of call slots read at constant indices.
static void ResolveSlots(CmdRegion* region) {
  for (ExprAccInsn& insn : region->code) {
    if (insn.op == XA_INDEX_V || insn.op == XA_FLAT_V) {
      const VarRecord* r = g_vars[insn.a];
      insn.slot2 = r->count > 0 ? &r->ints[0] : const_cast<int64_t*>(&s_noElementRead);
      continue;
    }
    if (insn.op == XS_LET_VAR_K || insn.op == XS_LET_VAR_K_ADD) {
      VarRecord* r = g_vars[insn.id];
      insn.slot2 = r->count > 0 ? &r->ints[0] : &s_noElementWrite;
      continue;
    }
    // A read that failed before is settled again by the form it was built
    // with (aux).
    const bool pair = insn.op == XF_FAIL ? insn.aux >= XF_VV : ReadsFloatPair(insn);
    if (pair) {
      ResolveFloatPair(&insn);
      continue;
    }
    if (ReadsFloatVariable(insn)) {
      ResolveFloatRead(&insn);
      continue;
    }
    if (insn.op == XS_LET_FLOAT) {
      // The float variable it writes; none while the variable is another type.
      VarRecord* r = FloatTarget(insn.id);
      insn.fslot = !r ? nullptr : r->count > 0 ? &r->floats[0] : &s_noFloatElementWrite;
      continue;
    }
    // A call slot at a constant index: the index's check depends on the
    // variable's definition alone.
    if (insn.op == XA_CALL_SLOT_K || insn.op == XS_CALL_SLOT_E) {
      int64_t e = 0;
      const bool holds = Expr_Flat1(g_vars[insn.id], insn.k, &e);
      insn.op = holds ? uint8_t(XS_CALL_SLOT_E) : uint8_t(XA_CALL_SLOT_K);
      insn.b = uint32_t(e);
      continue;
    }
    const bool write = insn.op == XS_LET_VAR || insn.op == XS_LET_VAR_SET || insn.op == XS_LET_VAR_ADD;
    if (!write && !ReadsVariable(insn.op)) continue;
    VarRecord* r = g_vars[insn.id];
    if (r->count > 0) insn.slot = &r->ints[0];
    else insn.slot = write ? &s_noElementWrite : const_cast<int64_t*>(&s_noElementRead);
  }
}

#define XF_BIN7(name) &&xf_##name##_k, &&xf_##name##_f, &&xf_##name##_i, &&xf_##name##_rk, &&xf_##name##_rf, \
                      &&xf_##name##_ri, &&xf_##name##_p
#define XF_BIN(name, expr)                    \
  xf_##name##_k : {                           \
    double a = facc, b = f->fk;               \
    facc = (expr);                            \
    NEXT;                                     \
  }                                           \
  xf_##name##_f : {                           \
    double a = facc, b = *f->fslot;           \
    facc = (expr);                            \
    NEXT;                                     \
  }                                           \
  xf_##name##_i : {                           \
    double a = facc, b = double(*f->slot);    \
    facc = (expr);                            \
    NEXT;                                     \
  }                                           \
  xf_##name##_rk : {                          \
    double a = f->fk, b = facc;               \
    facc = (expr);                            \
    NEXT;                                     \
  }                                           \
  xf_##name##_rf : {                          \
    double a = *f->fslot, b = facc;           \
    facc = (expr);                            \
    NEXT;                                     \
  }                                           \
  xf_##name##_ri : {                          \
    double a = double(*f->slot), b = facc;    \
    facc = (expr);                            \
    NEXT;                                     \
  }                                           \
  xf_##name##_p : {                           \
    double a = *--fspill, b = facc;           \
    facc = (expr);                            \
    NEXT;                                     \
  }

#define XF_VV4(name) &&xv_##name##_ff, &&xv_##name##_fi, &&xv_##name##_if, &&xv_##name##_ii
#define XF_VV(name, expr)                                 \
  xv_##name##_ff : {                                      \
    double a = *f->fslot, b = *f->fslot2;                 \
    facc = (expr);                                        \
    NEXT;                                                 \
  }                                                       \
  xv_##name##_fi : {                                      \
    double a = *f->fslot, b = double(*f->slot2);          \
    facc = (expr);                                        \
    NEXT;                                                 \
  }                                                       \
  xv_##name##_if : {                                      \
    double a = double(*f->slot), b = *f->fslot2;          \
    facc = (expr);                                        \
    NEXT;                                                 \
  }                                                       \
  xv_##name##_ii : {                                      \
    double a = double(*f->slot), b = double(*f->slot2);   \
    facc = (expr);                                        \
    NEXT;                                                 \
  }

// Runs a region from its first command: as Vm_RunPlan.
static int RunRegion(TaskRecord* t, CmdRegion* region) {
  if (region->varEpoch != g_varEpoch) {
    for (const ExprProgram* p : region->programs)
      if (!Expr_IntVarsHold(p)) return CMD_PLAN_NOT_TAKEN;
    ResolveSlots(region);
    region->varEpoch = g_varEpoch;
  }
  static const void* const code[] = {
      EXPR_ACC_TABLE, &&l_end, &&s_save, &&s_let_var, &&s_let_var_k, &&s_let_element, &&s_block_begin,
      &&s_block_end, &&s_loop_end, &&s_exit, &&s_int_value, &&s_int_element, &&s_float_value, &&s_float_cond,
      &&s_let_float, &&s_block_continue, &&s_block_break, &&s_block_jump_end, &&s_gosub, &&s_return, &&s_jump,
      &&s_arg, &&s_call_slot_e, XF_BIN7(add), XF_BIN7(sub), XF_BIN7(mul), XF_BIN7(div), XF_BIN7(keep),
      XF_BIN7(eq), XF_BIN7(ne), XF_BIN7(gt), XF_BIN7(lt), XF_BIN7(ge), XF_BIN7(le), XF_BIN7(and), XF_BIN7(or),
      &&xf_load_k, &&xf_load_f, &&xf_load_i, &&xf_negate, &&xf_push, &&xf_cond, &&xf_fail, XF_VV4(add),
      XF_VV4(sub), XF_VV4(mul), &&s_let_var_set, &&s_let_var_add, &&s_let_var_k_add};
  static_assert(sizeof code / sizeof code[0] == XS_OPS);
  const ExprAccInsn* const base = region->code.data();
  const ExprAccInsn* f = base;
  int64_t acc = 0, element = 0;
  // The spill stacks' tops are used by few instructions: they stay in
  // memory (their record's address escapes), which leaves the registers to
  // the accumulators.
  struct {
    int64_t* spill;
    double* fspill;
    int64_t ints[EXPR_ACC_SPILL];
    double floats[EXPR_ACC_SPILL];
  } spills;
  spills.spill = spills.ints;
  spills.fspill = spills.floats;
  asm volatile("" : : "r"(&spills) : "memory");
#define spill spills.spill
#define fspill spills.fspill
  int64_t args[CALL_MAX_ARGS];   // a call's or return's argument values
  double facc = 0;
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
  EXPR_ACC_OPS(NEXT, goto step_aside, *f->slot, *f->slot2)
l_end:
  goto step_aside;   // never in a region's code
s_save:
  element = acc;
  NEXT;
s_let_var:
  Var_ApplyIntOp(f->aux, f->slot, acc);
  last = f->pc;
  NEXT;
s_let_var_k:
  Var_ApplyIntOp(f->aux, f->slot2, f->k);
  last = f->pc;
  NEXT;
s_let_var_set:
  *f->slot = acc;
  last = f->pc;
  NEXT;
s_let_var_add:
  *f->slot = Var_WrapAdd(*f->slot, acc);
  last = f->pc;
  NEXT;
s_let_var_k_add:
  *f->slot2 = Var_WrapAdd(*f->slot2, f->k);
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
s_int_value: {
  int64_t stack[EXPR_LOCAL_STACK];
  ExprIntRunEnd end;
  if (Expr_RunIntOn<false>(f->program, stack, &end) != 0) goto step_aside;
  acc = stack[0];
  NEXT;
}
s_int_element: {
  int64_t stack[EXPR_LOCAL_STACK];
  ExprIntRunEnd end;
  if (Expr_RunIntOn<false>(f->program, stack, &end) != 0) goto step_aside;
  acc = end.lastIndex;
  NEXT;
}
s_float_value:
  if (!Expr_RunFloat(f->program, &facc)) goto step_aside;
  NEXT;
s_float_cond: {
  double d;
  if (!Expr_RunFloat(f->program, &d)) goto step_aside;
  acc = Var_TruncToInt(d);
  NEXT;
}
s_let_float:
  if (!f->fslot) goto step_aside;
  Var_ApplyFloatOp(f->aux, f->fslot, facc);
  last = f->pc;
  NEXT;
s_block_continue: {
  BlockFrame* frame = InnermostBlock(t);
  if (!frame) goto step_aside;
  t->loopDepth = int8_t(frame->loopDepth);
  t->blockDepth--;
  last = f->pc;
  // A quit asked for while a while loop runs is seen once a pass.
  if (g_quitRequested) {
    next = frame->head;
    goto leave;
  }
  GO(frame->head);
}
s_block_break: {
  BlockFrame* frame = InnermostBlock(t);
  if (!frame) goto step_aside;
  t->loopDepth = int8_t(frame->loopDepth);
  last = f->pc;
  GO(frame->endTarget);
}
s_block_jump_end: {
  BlockFrame* frame = InnermostBlock(t);
  if (!frame) goto step_aside;
  last = f->pc;
  GO(frame->endTarget);
}
s_arg:
  args[f->a] = acc;
  NEXT;
s_call_slot_e:
  acc = Expr_CallSlotRead(f->id, f->b);
  NEXT;
  // The float code: as the float stack computes (Expr_RunFloat).
  XF_BIN(add, a + b)
  XF_BIN(sub, a - b)
  XF_BIN(mul, a * b)
  XF_BIN(div, (b == 0.0 || b != b) ? 0.0 : a / b)
  XF_BIN(keep, ((void)b, a))
  XF_BIN(eq, a == b ? 1.0 : 0.0)
  XF_BIN(ne, a != b ? 1.0 : 0.0)
  XF_BIN(gt, a > b ? 1.0 : 0.0)
  XF_BIN(lt, a < b ? 1.0 : 0.0)
  XF_BIN(ge, a >= b ? 1.0 : 0.0)
  XF_BIN(le, a <= b ? 1.0 : 0.0)
  XF_BIN(and, Expr_FloatTruth(a) && Expr_FloatTruth(b) ? 1.0 : 0.0)
  XF_BIN(or, Expr_FloatTruth(a) || Expr_FloatTruth(b) ? 1.0 : 0.0)
xf_load_k:
  facc = f->fk;
  NEXT;
xf_load_f:
  facc = *f->fslot;
  NEXT;
xf_load_i:
  facc = double(*f->slot);
  NEXT;
xf_negate:
  facc = -facc;
  NEXT;
xf_push:
  *fspill++ = facc;
  NEXT;
xf_cond:
  acc = Var_TruncToInt(facc);
  NEXT;
xf_fail:
  goto step_aside;
  XF_VV(add, a + b)
  XF_VV(sub, a - b)
  XF_VV(mul, a * b)
s_gosub: {
  uint32_t to;
  if (RunGosub(t, f->call, args, &t->code, f->pc, &to) != 0) goto step_aside;
  last = f->pc;
  GO(to);
}
s_return: {
  uint32_t to;
  if (RunReturn(t, f->call, args, &to) != 0) goto step_aside;
  last = f->pc;
  GO(to);
}
s_jump: {
  uint32_t to;
  if (RunJump(t, f->id, &to) != 0) goto step_aside;
  last = f->pc;
  // A quit asked for while a loop of jumps runs is seen at each jump.
  if (g_quitRequested) {
    next = to;
    goto leave;
  }
  GO(to);
}
#undef GO
#undef NEXT
#undef spill
#undef fspill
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
  bool first = true, back = false;
  // The task's pc, last pc and the running command's pc are written when
  // the run ends: nothing a planned command does reads them.
  for (;;) {
    CmdPlan* plan = &plans[pc];
    if (plan->kind == CMD_PLAN_UNBUILT) *plan = Vm_BuildPlan(&t->code, pc);
    // A region is built where a run starts or a jump back leads (the head
    // of a loop, often first reached while a frame was still to be made),
    // and taken wherever the run reaches one.
    if (chain && (first || back || plan->region)) {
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
    back = next <= pc;
    pc = next;
    first = false;
  }
}
