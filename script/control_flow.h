// The control-flow commands: blocks, counted loops, jumps, calls with
// parameters and return values, the end of a message and the input run
// modes, and the switch of a task to another script.
#pragma once
#include <cstdint>

#include "script/task_record.h"

// The command numbers of a call and a return (their descriptors carry the
// label and the packed slot counts).
enum : uint32_t { VM_COMMAND_GOSUB = 43, VM_COMMAND_RETURN = 79 };

enum : uint32_t {
  VM_ERR_STRUCTURE = 101300,   // command, command, opening command
  VM_ERR_TOO_DEEP = 101600,    // opening command twice, 64
  VM_ERR_LOOP_END = 108120,    // located, no arguments
};

// Input switches set by command 49 (the input module reads them).
extern uint8_t g_cfgKeysOn;
extern uint8_t g_cfgJoystickOn;
extern uint8_t g_cfgMouseKeysOn;

// Hooks of the text record and the cursor; null until those modules bind
// them. g_vmTextEndMessage appends "E" to the text record's second buffer
// and marks it pending; g_vmTextReset resets the record; g_vmCursorRequest
// asks for the cursor hidden (0) or shown (1).
extern void (*g_vmTextEndMessage)();
extern void (*g_vmTextReset)();
extern void (*g_vmCursorRequest)(int show);

// The end of a pass of loop frame f, the task's innermost loop: true when
// another pass follows (it starts at f->head, with the blocks the loop
// began in), false when the loop is left.
inline bool Vm_LoopPassEnds(TaskRecord* t, LoopFrame* f) {
  if (f->repeat != -1 && f->count >= f->repeat) {
    t->loopDepth--;
    f->count = f->repeat = 0;
    f->head = 0;
    return false;
  }
  f->count++;
  t->blockDepth = int8_t(f->blockDepth);
  return true;
}

// Points the task at script n (loading it on first use). 0, or -1 after a
// report when the script cannot run; the task is then unchanged.
int Vm_SwitchScript(TaskRecord* task, uint32_t script);
// The report for a script whose file is missing or bad (105000, file name).
void Vm_ReportScriptUnusable(uint32_t script);

// Vm_FetchArgs, except that string arguments are evaluated as type-3
// strings (a call's label descriptor keeps a label index in its type byte).
int Vm_FetchGosubArgs(uint32_t command);

// Copies text into *buffer, re-allocating it to the text's length + 1 when
// the text is longer than the buffer's current string. False after 100010.
bool Str_AssignGrow(char** buffer, const char* text);

int Cmd_BlockElseIf();
int Cmd_Jump();
int Cmd_Gosub();
int Cmd_BlockBegin();
int Cmd_BlockJumpEnd();
int Cmd_BlockBreak();
int Cmd_BlockContinue();
int Cmd_BlockEnd();
int Cmd_SetRunModes();
int Cmd_LoopBegin();
int Cmd_LoopBreak();
int Cmd_LoopContinue();
int Cmd_LoopEnd();
int Cmd_Return();
int Cmd_End();
