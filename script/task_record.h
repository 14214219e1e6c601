// The payload of a script task: where it stands in a compiled script, its
// waits and switches, its block, loop and call frames and its parameter
// slots.
#pragma once
#include <cstdint>

#include "script/script_files.h"

struct TreeNode;

constexpr int VM_FRAME_DEPTH = 64;   // entries of each frame table
constexpr int VM_SLOTS = 17;         // parameter and return slots 1..16 (0 unused)
constexpr int VM_TASK_STRING_SLOTS = 18;

// One open block; the frame of the block at depth d is blockFrames[d - 1].
struct BlockFrame {
  uint8_t loopDepth;    // the task's loop depth when the block opened
  uint32_t head;        // index of the block's opening command
  uint32_t endTarget;   // index of the block's closing command; 0 once closed
};

// One open counted loop; the frame of the loop at depth d is loopFrames[d - 1].
struct LoopFrame {
  uint8_t blockDepth;   // the task's block depth when the loop opened
  uint32_t head;        // first command of the body
  uint32_t endTarget;   // the loop's closing command
  int64_t count;        // the current pass, 1 for the first
  int64_t repeat;       // passes; -1 endless
};

// Call level d: callFrames[0] is the task's top level. A call made from
// level d keeps its return information in frame d and passes its parameters
// in frame d + 1; the callee's return values come back into frame d.
struct GosubFrame {
  uint8_t blockDepth;
  uint8_t loopDepth;
  uint32_t returnPc;
  uint16_t returnScript;
  uint32_t line;
  int64_t intParams[VM_SLOTS];
  double floatParams[VM_SLOTS];
  char* stringParams[VM_SLOTS];
  int64_t intReturns[VM_SLOTS];
  double floatReturns[VM_SLOTS];
  char* stringReturns[VM_SLOTS];
  uint8_t intParamCount, intParamGiven[16];
  uint8_t floatParamCount, floatParamGiven[16];
  uint8_t stringParamCount, stringParamGiven[16];
  uint8_t intReturnCount, intReturnGiven[16];
  uint8_t floatReturnCount, floatReturnGiven[16];
  uint8_t stringReturnCount, stringReturnGiven[16];
};

struct TaskRecord {
  int64_t lastPass;            // g_runPass of the task's last turn
  uint8_t isSystem;            // the SYSTEM task cannot be deleted or ended
  uint8_t textResetPending;    // reset the text record at the next turn
  uint32_t messageMark[2];     // the end-of-message command's mark words
  uint8_t enable1, enable2;    // runs only while enable1 & enable2 is nonzero
  int32_t frameWait;           // passes still to wait
  uint32_t deadline;           // Plat_TimeMs value to wait for; 0 none
  uint32_t pc;                 // index of the next command
  ScriptCode code;             // the six script pointers of the task's script
  uint16_t script;
  int8_t blockDepth;
  BlockFrame* blockFrames[VM_FRAME_DEPTH];
  int8_t callDepth;
  GosubFrame* callFrames[VM_FRAME_DEPTH];
  int8_t loopDepth;
  LoopFrame* loopFrames[VM_FRAME_DEPTH];
  int64_t intSlots[VM_SLOTS];
  double floatSlots[VM_SLOTS];
  char* stringSlots[VM_TASK_STRING_SLOTS];

  // Scheduler bookkeeping.
  uint32_t lastPc;             // index of the last command the task ran
  uint8_t deleted;             // detached; freed when the pass ends
};

// A zero-filled record with both enable bytes 1 and frame 0 of each kind,
// stored as the node's payload; null (after fatal 100010) when memory runs
// out, or for a null node.
TaskRecord* Obj_NewTaskPayload(TreeNode* node);
// Frees the record, its frames and every string buffer they hold.
void Vm_FreeTaskRecord(TaskRecord* task);
// The task tree's root, the unnamed top group and the SYSTEM task.
void Task_CreateRoots();

// Frame i of a table, allocated zero-filled when missing; null after fatal
// 100010, or when i is outside the table (no report).
BlockFrame* Vm_BlockFrame(TaskRecord* task, int i);
LoopFrame* Vm_LoopFrame(TaskRecord* task, int i);
GosubFrame* Vm_CallFrame(TaskRecord* task, int i);

// Copies the code of a loaded script into the task (its script and six
// pointers). False when the script is not loaded.
bool Vm_EnterScript(TaskRecord* task, uint32_t script);
