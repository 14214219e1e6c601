// The task scheduler: the running task, the passes over the task tree,
// waits, the pause pre-step, the task commands and the resume-state text.
#pragma once
#include <cstddef>
#include <cstdint>

#include "script/task_record.h"

struct TreeNode;

enum : uint32_t {
  VM_ERR_TASK_IS_GROUP = 101293,   // command, resolved name
  VM_ERR_NO_TASK = 101400,         // command, name
  VM_ERR_SYSTEM_TASK = 101420,     // command
  VM_ERR_NO_LABEL = 108180,        // label name
  VM_ERR_RESUME_MARKER = 900000,   // not located
  VM_ERR_RESUME_SCRIPT = 102130,   // command, name
  VM_ERR_BAD_PC = 105000,          // a task left its script's commands (file name)
};

// Largest resume-state text: three full frame tables and a 262-byte name.
constexpr size_t VM_RESUME_MAX = 8 + 2 + 63 * 18 + 2 + 63 * 20 + 2 + 63 * 34 + 24 + 262;
constexpr uint32_t VM_RESUME_NAME_MAX = 262;

extern TaskRecord* g_curTask;
extern TreeNode* g_curTaskNode;
extern uint8_t g_lastResult;
extern int64_t g_resumeStamp;
extern uint8_t g_enginePaused;
extern uint8_t g_runWhileInactive;
extern uint32_t g_pauseStart;
// 1 while the main window has the input focus (the window module keeps it).
extern uint8_t g_mainWindowActive;
// 1 while a timer group runs (stopped groups keep their start time).
extern uint8_t g_timerGroupRunning[4];
extern int64_t g_debugStepCount;
extern uint8_t g_debugCorners;
// Where the debug tools read the cursor in screen coordinates: the
// platform's desktop pointer (tests may put another source; null samples
// nothing).
extern bool (*g_vmCursorSource)(int* x, int* y);

// Vm_SystemStart and Vm_RunTasks are declared in script/vm.h.

// Resets the text record when the task's end-of-message asked for it.
void Vm_TakeTaskPending(TaskRecord* task);

// The pause pre-step of every compiled command and the inactive pause.
int Wnd_PumpWhilePaused();
void Wnd_UpdateInactivePause();
void Wnd_BeginInactivePause();
void Wnd_EndInactivePause();

// Commands 95, 96, 97 and 104.
int Cmd_TaskStart();
int Cmd_TaskDelete();
int Cmd_TaskInfo();
int Cmd_Wait();

// Removes a task node with its subtree from the tree at once; the records
// stay valid (marked deleted) until the current pass ends.
void Vm_DeleteTaskNode(TreeNode* node);
// Frees the nodes deleted so far (the scheduler does it after each pass;
// tests and shutdown call it).
void Vm_FreeDeletedTasks();
// True when the running task was deleted in this turn.
bool Vm_CurrentTaskDeleted();

// Binds the scheduler's and the control flow's commands into g_commandTable.
void Vm_RegisterTaskCommands();
void Vm_RegisterControlFlowCommands();

// Writes the task's resume-state text into buffer (VM_RESUME_MAX bytes);
// returns its length.
size_t Vm_EncodeResumeState(char* buffer, const TaskRecord* task);
// Reads a resume-state text of length bytes into the task. Every depth,
// letter, index and the name are checked first; a bad text is reported and
// changes nothing. Returns 0 after a report, else the number of bytes read.
size_t Vm_DecodeResumeState(const char* text, size_t length, TaskRecord* task);

// Points the scheduler at a task (tests): g_curTask, g_curTaskNode and the
// running code.
void Vm_SelectTask(TreeNode* node);
// Forgets the scheduler state (tests).
void Vm_ResetTasksForTest();
