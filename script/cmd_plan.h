// Commands run from plans. The commands that counted loops and integer
// arithmetic are made of (assignment, block begin and end, loop end) are
// decoded the first time they run into a plan that runs them again with no
// argument fetch, no descriptor checks and none of the evaluator's state.
//
// A plan covers only the case in which its command cannot fail: integer
// expressions over integer user variables, float expressions over integer
// and float user variables assigned to a float variable or taken as a
// condition, frames already allocated, the
// evaluator in its normal table and mode. Anything else (an index outside
// its array, a variable that changed its type, a depth at its limit) makes
// the plan step aside before it has changed anything, and the command's own
// handler runs as it always did, with its reports. A planned command leaves
// the variables, the task's pc, depths and frames as its handler would; it
// does not leave the evaluator's stack and last-variable fields, which only
// the command that evaluates reads.
#pragma once
#include <cstdint>

#include "script/script_files.h"

struct TaskRecord;

enum : uint8_t {
  CMD_PLAN_UNBUILT = 0,
  CMD_PLAN_NONE,           // the handler always runs
  CMD_PLAN_LET_VAR,        // integer user variable (element 0) op= integer expression
  CMD_PLAN_LET_ELEMENT,    // element of an integer user variable op= integer expression
  CMD_PLAN_BLOCK_BEGIN,
  CMD_PLAN_BLOCK_END,
  CMD_PLAN_LOOP_END,
  CMD_PLAN_LET_FLOAT,      // float user variable (element 0) op= float expression
  CMD_PLAN_BLOCK_CONTINUE, // the innermost block again (continue without a count)
  CMD_PLAN_BLOCK_BREAK,    // out of the innermost block (break without a count)
  CMD_PLAN_BLOCK_JUMP_END, // to the end of the innermost block (end of a branch)
  CMD_PLAN_GOSUB,          // a call to a resolved label in the same script with integer parameters
  CMD_PLAN_RETURN,         // a return to the same script with integer results
  CMD_PLAN_JUMP,           // a jump to a resolved label in the same script
};

// What Vm_RunPlan answers when the command's handler must run instead.
constexpr int CMD_PLAN_NOT_TAKEN = 2;

// Runs command pc of task t's code from its plan, building the plan on the
// command's first run, then the commands after it for as long as the
// scheduler would run them with nothing else to do in between: each planned
// one from its plan, the first that steps aside through its handler, which
// ends the run. Answers the last command's result (that of its handler when
// it ran), or CMD_PLAN_NOT_TAKEN with nothing changed when command pc steps
// aside. The caller has set g_curCode and g_curPc, and advanced t->pc past
// pc, as for the handler, and its table of handlers is the running one.
int Vm_RunPlan(TaskRecord* t, uint32_t pc);

// The plan command pc of code would get (tests look at what is planned).
CmdPlan Vm_BuildPlan(const ScriptCode* code, uint32_t pc);
