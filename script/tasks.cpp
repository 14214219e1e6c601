// The task scheduler: passes over the task tree, waits, the pause pre-step,
// the SYSTEM task's start and the task commands.
#include "script/tasks.h"

#include <cstring>
#include <vector>

#include "core/app.h"
#include "core/err.h"
#include "core/mem.h"
#include "core/obj_tree.h"
#include "core/window_state.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/time/plat_time.h"
#include "platform/window/plat_window.h"
#include "script/args.h"
#include "script/cmd_plan.h"
#include "script/command_table.h"
#include "script/control_flow.h"
#include "script/script_files.h"
#include "script/var.h"
#include "script/vm.h"

TaskRecord* g_curTask = nullptr;
TreeNode* g_curTaskNode = nullptr;
uint8_t g_lastResult = 0;
// While this is nonzero and no rerun is requested, the walk in Vm_RunTasks skips nodes whose key
// lies above it.
int64_t g_resumeStamp = 0;
uint8_t g_enginePaused = 0;
uint8_t g_runWhileInactive = 1;
uint32_t g_pauseStart = 0;
uint8_t g_mainWindowActive = 1;
uint8_t g_timerGroupRunning[4] = {1, 1, 1, 1};
int64_t g_debugStepCount = 0;
// One bit per corner already touched: 1 top left, 2 bottom left, 4 top right, 8 bottom right; 15
// means all four.
uint8_t g_debugCorners = 0;
// Can be replaced; null switches the corner check off.
bool (*g_vmCursorSource)(int* x, int* y) = Plat_GetCursorPos;

// Nodes removed during a pass: their records may still be in use by the
// running handler or the walk, so they are freed once the pass is over.
static std::vector<TreeNode*> s_deadNodes;
// Nesting level of Vm_RunTasks, which calls itself for groups. Removed nodes may be freed only at
// 0.
static int s_passDepth = 0;
// Counts changes of the task tree's order (creation, re-ordering, removal):
// the walk re-finds its place when one happened during a turn.
static uint64_t s_treeChanges = 0;

static TaskRecord* TaskOf(TreeNode* node) { return node ? static_cast<TaskRecord*>(node->payload) : nullptr; }

static const char* CommandName(uint32_t c) {
  const char* n = c < SCR_COMMAND_NUMBERS ? g_cmdNames[c] : nullptr;
  return n ? n : "";
}

// Sets the three "current" globals together. A task that has entered no script has commandCount 0
// and leaves g_curCode null.
void Vm_SelectTask(TreeNode* node) {
  g_curTaskNode = node;
  g_curTask = TaskOf(node);
  g_curCode = g_curTask && g_curTask->code.commandCount ? &g_curTask->code : nullptr;
}

// ---- Removal ----------------------------------------------------------------

static void MarkDeleted(TreeNode* node) {
  // The whole subtree gets the flag, so a walk already inside a removed group runs none of the
  // remaining tasks there.
  if (TaskRecord* t = TaskOf(node)) t->deleted = 1;
  for (TreeNode* c = node->firstChild; c; c = c->next) MarkDeleted(c);
}

// The root has no parent and is refused. A node inside a removed group still has its parent, so
// the deleted flag is what keeps it from being queued a second time and freed twice.
void Vm_DeleteTaskNode(TreeNode* node) {
  if (!node || !node->parent) return;
  if (TaskRecord* t = TaskOf(node); t && t->deleted) return;
  Obj_Detach(node);
  MarkDeleted(node);
  // Tells ChildAt that its remembered neighbour may no longer hold.
  s_treeChanges++;
  s_deadNodes.push_back(node);
}

static void FreeSubtree(TreeNode* node) {
  TreeNode* c = node->firstChild;
  while (c) {
    // Read the sibling first: c is gone after the recursive call.
    TreeNode* next = c->next;
    FreeSubtree(c);
    c = next;
  }
  Vm_FreeTaskRecord(TaskOf(node));
  node->payload = nullptr;
  Obj_FreeNode(node);
}

// Does nothing while a pass is running; the outermost Vm_RunTasks calls it again at its end.
void Vm_FreeDeletedTasks() {
  if (s_passDepth > 0) return;
  for (TreeNode* n : s_deadNodes) {
    // The second test covers a current task that sits inside a removed group rather than at its
    // top. It is made before the first subtree is freed, while the flag can still be read.
    if (g_curTaskNode == n || (g_curTask && g_curTask->deleted)) {
      g_curTask = nullptr;
      g_curTaskNode = nullptr;
      g_curCode = nullptr;
    }
    FreeSubtree(n);
  }
  s_deadNodes.clear();
}

bool Vm_CurrentTaskDeleted() { return g_curTask && g_curTask->deleted; }

// ---- The pass ---------------------------------------------------------------

void Vm_TakeTaskPending(TaskRecord* task) {
  if (!task->textResetPending) return;
  // Cleared before the hook runs, so one request gives one reset.
  task->textResetPending = 0;
  if (g_vmTextReset) g_vmTextReset();
}

// "マウスによる画面四隅への移動を検出しました。\n\n強制的に終了します。よろしいですか？"
static const char CORNER_TEXT[] =
    "\x83\x7d\x83\x45\x83\x58\x82\xc9\x82\xe6\x82\xe9\x89\xe6\x96\xca\x8e\x6c\x8b\xf7\x82\xd6\x82\xcc"
    "\x88\xda\x93\xae\x82\xf0\x8c\x9f\x8f\x6f\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42\n\n"
    "\x8b\xad\x90\xa7\x93\x49\x82\xc9\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x81\x42"
    "\x82\xe6\x82\xeb\x82\xb5\x82\xa2\x82\xc5\x82\xb7\x82\xa9\x81\x48";
// "[デバッグ機能]"
static const char CORNER_CAPTION[] = "[\x83\x66\x83\x6f\x83\x62\x83\x4f\x8b\x40\x94\x5c]";

// A developer stops a script that never yields by touching the four screen
// corners with the mouse.
static void DebugStep() {
  g_debugStepCount++;
  // The cursor is sampled at every 1024th command only. Corners add up over the samples, so they
  // can be touched in any order and at any speed that a sample catches.
  if (g_debugStepCount % 1024 != 0 || !g_vmCursorSource) return;
  int x = 0, y = 0;
  if (!g_vmCursorSource(&x, &y)) return;
  PlatDesktopMode mode{};
  Plat_GetDesktopMode(&mode);
  // Each edge zone is nine pixels deep: on a 1920 pixel wide desktop, left is x 0 to 8 and right
  // is x 1911 and up.
  bool left = x <= 8, top = y <= 8;
  bool right = x >= mode.width - 9, bottom = y >= mode.height - 9;
  if (left && top) g_debugCorners |= 1;
  if (left && bottom) g_debugCorners |= 2;
  if (right && top) g_debugCorners |= 4;
  if (right && bottom) g_debugCorners |= 8;
  if (g_debugCorners != 15) return;
  // Cleared before the question, so after a "no" all four corners must be touched again.
  g_debugCorners = 0;
  int answer = Plat_MessageBox(g_windows[0].handle, CORNER_TEXT, CORNER_CAPTION,
                               PLAT_MB_YESNO | PLAT_MB_ICONINFORMATION | PLAT_MB_SYSTEMMODAL);
  if (answer == PLAT_IDYES) g_quitRequested = 1;
}

static void ReportBadPc(const TaskRecord* task) {
  char name[40];
  snprintf(name, sizeof name, SCR_FILE_SCRIPT_FORMAT, int(task->script));
  Err_ReportFmt(VM_ERR_BAD_PC, 1, name);
}

// Gives one task its turn: it counts down the waits, then runs commands until one returns nonzero,
// the program is quitting, the pc leaves the script or the task is deleted.
static void RunTurn(TreeNode* node, TaskRecord* t) {
  Vm_SelectTask(node);
  t->lastPass = g_runPass;
  Vm_TakeTaskPending(t);
  // Counted down before the test below, so a wait of 1 resumes on the next turn and a wait of 3
  // sits out two turns and runs in the third.
  if (t->frameWait) t->frameWait--;
  // The clock wraps: a deadline counts as reached once it is not ahead.
  if (t->deadline && int32_t(t->deadline - Plat_TimeMs()) <= 0) t->deadline = 0;
  // Both waits must be over. Until then pc stays where it is and the turn ends without running a
  // command.
  if (t->frameWait || t->deadline) return;
  g_lastResult = 0;
  while (!g_quitRequested && g_lastResult == 0) {
    // The pc comes from targets, labels and resume states: a task that left
    // its script stops with a report instead of running off the tables.
    if (t->pc >= t->code.commandCount) {
      g_curCode = nullptr;
      ReportBadPc(t);
      g_lastResult = 1;
      break;
    }
    // pc moves on before the command runs, so a handler that jumps simply overwrites it. The
    // running command's own index stays in g_curPc and lastPc.
    uint32_t pc = t->pc++;
    g_curCode = &t->code;
    g_curPc = pc;
    t->lastPc = pc;
    // Handler table 0 serves while the engine is paused, table 1 otherwise.
    int table = (g_enginePaused && !g_runWhileInactive) ? 0 : 1;
    int r = CMD_PLAN_NOT_TAKEN;
    // A plan is tried first, and only with table 1; CMD_PLAN_NOT_TAKEN sends the command to its
    // ordinary handler.
    if (table == 1 && t->code.plans) r = Vm_RunPlan(t, pc);
    if (r == CMD_PLAN_NOT_TAKEN) r = t->code.handlers[table][pc]();
    // Any nonzero result ends the turn, so handlers return -1 to yield and 0 to let the next
    // command follow.
    g_lastResult = r != 0;
    // The record is still readable here because freeing waits for the end of the pass, but no
    // further command may run on it.
    if (t->deleted) break;
    if (g_cfgDebugTools) DebugStep();
  }
}

// The i-th child (1-based) of a node, or null past the last. The walk asks
// for i, i - 1, ... in turn, so the previous answer's neighbour serves unless
// the task tree changed in between.
struct ChildCursor {
  TreeNode* node = nullptr;
  int32_t index = 0;
  // The value of s_treeChanges when node was found; a different count makes the cursor useless.
  uint64_t changes = 0;
};

static TreeNode* ChildAt(TreeNode* parent, int32_t i, ChildCursor* cur) {
  TreeNode* c = nullptr;
  // A null node, left by a position without a child, also forces a fresh search.
  if (cur->node && cur->changes == s_treeChanges && cur->index == i + 1) {
    c = cur->node->prev;
  } else if (i >= 1 && i <= parent->childCount) {
    // Counts from the nearer end. With 10 children, position 8 is two steps back from the last and
    // position 3 two steps on from the first.
    if (i > parent->childCount / 2) {
      c = parent->lastChild;
      for (int32_t k = parent->childCount; c && k > i; k--) c = c->prev;
    } else {
      c = parent->firstChild;
      for (int32_t k = 1; c && k < i; k++) c = c->next;
    }
  }
  *cur = {c, i, s_treeChanges};
  return c;
}

// Runs one pass over the children of a node and descends into groups. The outermost call also
// clears the current task and frees what was removed on the way.
int64_t Vm_RunTasks(TreeNode* node) {
  if (!node) return 0;
  s_passDepth++;
  // Children are ordered by key ascending: the walk goes by position from
  // the last to the first, over as many positions as there were children when
  // it began. A task that changes the list moves the others under the walk: a
  // task created below the running one's key is reached in this same pass,
  // and the positions left over after a removal find no child.
  ChildCursor cursor;
  for (int32_t i = node->childCount; i >= 1; i--) {
    TreeNode* c = ChildAt(node, i, &cursor);
    TaskRecord* t = TaskOf(c);
    // Nodes inside a group removed during this pass stay linked to it until
    // the pass ends; they no longer run.
    if (!t || t->deleted) continue;
    // With a stamp of 50, nodes with keys 90 and 60 are skipped; the first one at 50 or below
    // clears the stamp, and the walk goes on normally from there. This comes before the enable
    // test, so a disabled node clears the stamp too.
    if (g_rerunRequested == 0 && g_resumeStamp != 0) {
      if (c->z > g_resumeStamp) continue;
      g_resumeStamp = 0;
    }
    // A bitwise test: the values 1 and 2 have no bit in common and stop the task although both are
    // nonzero. A disabled group keeps its whole subtree from running.
    if ((t->enable1 & t->enable2) == 0) continue;
    if (c->group) Vm_RunTasks(c);
    else RunTurn(c, t);
  }
  // Only the outermost call gets here with 0. The globals are cleared first so that none points at
  // a record about to be freed.
  if (--s_passDepth == 0) {
    g_curTask = nullptr;
    g_curTaskNode = nullptr;
    g_curCode = nullptr;
    Vm_FreeDeletedTasks();
  }
  return 0;
}

// ---- Start ------------------------------------------------------------------

static int LoadCompiledFiles() {
  // Each step runs only if the ones before it returned 0.
  if (Scr_LoadErrorMessages() != 0) return 1;
  if (Scr_LoadCommandTable() != 0) return 1;
  if (Scr_LoadVarTable() != 0) return 1;
  if (Scr_LoadScriptList() != 0) return 1;
  if (Scr_LoadVarDefs() != 0) return 1;
  if (Var_InitFromDefs(-1) != 0) return 1;
  if (Scr_LoadLabels() != 0) return 1;
  return 0;
}

static void ReportNoLabel(const char* name) { Err_ReportAtLineFmt(VM_ERR_NO_LABEL, 1, name); }

// Loads the compiled files and points the SYSTEM task at its start label without running anything.
// Task_CreateRoots must have built the tree before. Returns 0 when ready, 1 when a file, the label
// or the script fails, and -1 when the tree has no SYSTEM record.
int Vm_SystemStart() {
  Err_SetLocationHook(Vm_CurrentLocation);
  g_vmPreStep = Wnd_PumpWhilePaused;
  if (LoadCompiledFiles() != 0) return 1;
  // 12 is the length of the label name.
  int32_t label = Scr_FindLabel("SYSTEM_START", 12);
  if (label < 0) {
    ReportNoLabel("SYSTEM_START");
    return 1;
  }
  TreeNode* node = Obj_FindByPath(g_taskRoot, "SYSTEM", 0);
  TaskRecord* sys = TaskOf(node);
  if (!sys) return -1;
  const LabelRecord& l = g_labels[label];
  if (!Scr_LoadScript(l.script) || !Vm_EnterScript(sys, l.script)) {
    Vm_ReportScriptUnusable(l.script);
    return 1;
  }
  sys->pc = l.command;
  // Depths are held to 63, the last index of the frame tables: a label at depth 70 would start at
  // 63. This also keeps the value within int8_t.
  sys->blockDepth = int8_t(l.blockDepth < VM_FRAME_DEPTH ? l.blockDepth : VM_FRAME_DEPTH - 1);
  sys->loopDepth = int8_t(l.loopDepth < VM_FRAME_DEPTH ? l.loopDepth : VM_FRAME_DEPTH - 1);
  return 0;
}

// ---- Pause ------------------------------------------------------------------

void Wnd_BeginInactivePause() {
  AppLockGuard lock(LOCK_STATE);
  g_enginePaused = 1;
  g_pauseStart = Plat_TimeMs();
}

void Wnd_EndInactivePause() {
  AppLockGuard lock(LOCK_STATE);
  g_enginePaused = 0;
  // Unsigned subtraction gives the right span even when the clock wrapped during the pause.
  uint32_t paused = Plat_TimeMs() - g_pauseStart;
  // Moving the start forward hides the pause from the elapsed time: a group started at 1000 and
  // paused from 5000 to 8000 gets start 4000. Groups that are not running keep their start.
  for (int g = 0; g < 4; g++)
    if (g_timerGroupRunning[g]) g_timerGroupStart[g] += paused;
  g_pauseStart = 0;
}

void Wnd_UpdateInactivePause() {
  if (g_runWhileInactive) {
    // Runs every frame: the sound thread reads the byte under the lock.
    if (g_enginePaused) {
      AppLockGuard lock(LOCK_STATE);
      g_enginePaused = 0;
    }
    return;
  }
  // Acts only when the window state and the pause flag disagree, so calling this repeatedly
  // neither restarts the pause clock nor shifts the timers twice.
  if (!g_mainWindowActive && !g_enginePaused) Wnd_BeginInactivePause();
  else if (g_mainWindowActive && g_enginePaused) Wnd_EndInactivePause();
}

static bool AllThreadsWaiting() {
  for (auto& w : g_threadWaiting)
    if (!w.load()) return false;
  return true;
}

// Holds the current command while the engine is paused, keeping window messages moving, then runs
// that command and hands back its result. Returns 1 when the program is quitting and -1 when there
// is no command to run.
int Wnd_PumpWhilePaused() {
  while (g_enginePaused == 1) {
    Wnd_UpdateInactivePause();
    PlatMsg msg;
    if (Plat_PeekMessage(&msg, false)) {
      // With the frame thread on, messages are handled only while every entry of g_threadWaiting
      // is set; the condition is checked again before each message.
      while ((!g_cfgFrameThread || AllThreadsWaiting()) && Plat_PeekMessage(&msg, false)) {
        if (!Plat_GetMessage(&msg)) {
          g_quitRequested = 1;   // shutdown's threads end only on the flag
          g_running = 0;
          return 1;
        }
        Plat_DispatchMessage(&msg);
      }
      if (!g_running || g_quitRequested) return 1;
    }
    if (g_quitRequested) return 1;
    // The update or a dispatched message may have ended the pause; leave without the extra sleep.
    if (g_enginePaused != 1) break;
    Plat_SleepMs(10);
  }
  // The pause is over: the command's own handler runs.
  const ScriptCode* code = g_curCode;
  // g_curPc still names the held command, whose handler is taken from table 1.
  if (!code || g_curPc >= code->commandCount || !code->handlers[1][g_curPc]) return -1;
  return code->handlers[1][g_curPc]();
}

// ---- Command 104 ------------------------------------------------------------

enum { CMD_TASK_START = 95, CMD_TASK_DELETE = 96, CMD_TASK_INFO = 97, CMD_WAIT = 104 };

// Slot 0 stands for a parameter that was not given.
static bool Given(int param) { return g_argSlot[param] != 0; }
// Meaningful only after Given: a missing parameter would read slot 0.
static int64_t IntArg(int param) { return g_argInt[g_argSlot[param]]; }
static const char* StrArg(int param) {
  const char* s = g_argStr[g_argSlot[param]];
  return s ? s : "";
}

// Parameter 0 waits a number of passes, parameter 1 a number of milliseconds; a nonzero pass count
// wins when both are given. With neither, or with zeros, it returns 0 and the turn goes on.
int Cmd_Wait() {
  if (Vm_FetchArgs(CMD_WAIT) != 0) return -1;
  if (!g_curTask) return -1;
  if (Given(0) && IntArg(0) != 0) {
    g_curTask->frameWait = int32_t(uint32_t(uint64_t(IntArg(0))));
    return -1;
  }
  if (Given(1) && IntArg(1) != 0) {
    // The sum may wrap. RunTurn compares by signed difference, so a span has to stay within
    // 2147483647 ms to count as ahead.
    uint32_t deadline = Plat_TimeMs() + uint32_t(uint64_t(IntArg(1)));
    // 0 means "no deadline": a sum that wraps to 0 waits one more ms.
    g_curTask->deadline = deadline ? deadline : 1;
    return -1;
  }
  return 0;
}

// ---- Command 95 -------------------------------------------------------------

static int64_t ApplyKeyOp(uint32_t op, int64_t key, int64_t value) {
  // Operation 0 sets the key, 1 adds, 2 subtracts, 3 multiplies and 4 divides; others leave it
  // alone. Results of 2 to 4 are raised to at least 1: key 5 minus 8 gives 1. Dividing by 0 starts
  // from the unchanged key.
  int64_t r;
  switch (op) {
    case 0: return value;
    case 1: return Var_WrapAdd(key, value);
    case 2: r = Var_WrapSub(key, value); break;
    case 3: r = Var_WrapMul(key, value); break;
    case 4: r = value ? Var_SafeDiv(key, value) : key; break;
    default: return key;
  }
  return r < 1 ? 1 : r;
}

static void ClearTaskSlots(TaskRecord* t) {
  for (int i = 1; i < VM_SLOTS; i++) {
    t->intSlots[i] = 0;
    t->floatSlots[i] = 0;
  }
  // Strings are emptied in place and their buffers stay with the task.
  for (char* s : t->stringSlots)
    if (s) s[0] = 0;
}

// Changes a task or creates it, in a fixed order: find the node, set its key, enter a label's
// script, fill the slots, set the enable bytes, then apply a resume state. An error returns -1 and
// leaves the steps already done in place.
int Cmd_TaskStart() {
  if (Vm_FetchArgs(CMD_TASK_START) != 0) return -1;
  const char* cname = CommandName(CMD_TASK_START);
  TreeNode* node = nullptr;
  char path[OBJ_PATH_SIZE] = "";
  // Without a name the command works on the running task.
  bool named = Given(0) && StrArg(0)[0] != 0;
  if (named) {
    int32_t kind = Obj_ResolvePath(path, sizeof path, StrArg(0), g_taskBasePath, 0);
    if (kind < 0) return -1;
    if (kind == 1) {
      Err_ReportAtLineFmt(VM_ERR_TASK_IS_GROUP, 1, cname, path);
      return -1;
    }
    node = Obj_FindByPath(g_taskRoot, path, 0);
  } else {
    node = g_curTaskNode;
  }
  TaskRecord* task = TaskOf(node);
  if (task && task->deleted) {
    node = nullptr;
    task = nullptr;
  }
  if (node && !task) {
    // A node of this tree always carries a record; one without cannot run.
    Err_ReportAtLineFmt(VM_ERR_NO_TASK, 1, cname, named ? path : "");
    return -1;
  }

  int64_t key = 1;
  // Together with parameter 37, parameter 3 is the resume stamp set further down, not a key.
  bool keyGiven = Given(3) && !Given(37);
  if (keyGiven) {
    // A task still to be created counts from key 1, so adding 10 gives it key 11.
    int64_t current = node ? node->z : 1;
    key = ApplyKeyOp(g_argOp[g_argSlot[3]], current, IntArg(3));
    if (node && node->z != key) {
      Obj_SetZ(node, key);
      s_treeChanges++;
    }
  }
  // Creating a task needs both a name and a label to start at; an existing one can be changed
  // without a label.
  if (!node && (!Given(34) || !named)) {
    Err_ReportAtLineFmt(VM_ERR_NO_TASK, 1, cname, named ? path : "");
    return -1;
  }

  if (Given(34)) {
    const char* name = StrArg(34);
    int32_t label = Scr_FindLabel(name, uint32_t(strlen(name)));
    if (label < 0) {
      ReportNoLabel(name);
      return -1;
    }
    const LabelRecord& l = g_labels[label];
    // Checked before the node is created, so an unusable script leaves no new task behind and
    // Vm_EnterScript below finds its code.
    if (!Scr_LoadScript(l.script) || !Scr_Code(l.script)) {
      Vm_ReportScriptUnusable(l.script);
      return -1;
    }
    if (!node) {
      node = Obj_Create(g_taskRoot, path, 0, key);
      if (!node) return -1;
      task = Obj_NewTaskPayload(node);
      if (!task) {
        // A node without a record must not stay in the tree, since the commands expect one on
        // every task.
        Obj_Detach(node);
        Obj_FreeNode(node);
        s_treeChanges++;
        return -1;
      }
      s_treeChanges++;
    }
    Vm_EnterScript(task, l.script);
    task->pc = l.command;
    ClearTaskSlots(task);
    // Parameters 4 to 13 fill integer slots 1 to 10, and 14 to 23 fill float slots 1 to 10. Those
    // not given keep the 0 just written.
    for (int i = 1; i <= 10; i++) {
      if (Given(3 + i)) task->intSlots[i] = IntArg(3 + i);
      if (Given(13 + i)) task->floatSlots[i] = double(IntArg(13 + i));
    }
  }
  // Only the low byte is kept, so 256 stores 0 and disables the task.
  if (Given(1)) task->enable1 = uint8_t(IntArg(1));
  if (Given(2)) task->enable2 = uint8_t(IntArg(2));
  // Comes after the label, so the script and pc in the text replace the label's.
  if (Given(35)) {
    const char* text = StrArg(35);
    if (Vm_DecodeResumeState(text, strlen(text), task) == 0) return -1;
  }
  if (Given(37)) {
    // The walk ignores the stamp for as long as this flag is set.
    g_rerunRequested = 1;
    if (Given(3)) g_resumeStamp = IntArg(3);
  }
  // The running task re-pointed at another script keeps running there.
  if (task == g_curTask) g_curCode = &task->code;
  return 0;
}

// ---- Command 96 -------------------------------------------------------------

static bool InSubtree(TreeNode* node, TreeNode* root) {
  // A node counts as part of its own subtree.
  for (TreeNode* n = node; n; n = n->parent)
    if (n == root) return true;
  return false;
}

// Without a name it removes the running task and ends the turn; with one it removes that task or
// group. The SYSTEM task is refused on every path.
int Cmd_TaskDelete() {
  if (Vm_FetchArgs(CMD_TASK_DELETE) != 0) return -1;
  const char* cname = CommandName(CMD_TASK_DELETE);
  if (!Given(0)) {
    if (!g_curTask || g_curTask->isSystem) {
      Err_ReportAtLineFmt(VM_ERR_SYSTEM_TASK, 1, cname);
      return -1;
    }
    Vm_DeleteTaskNode(g_curTaskNode);
    return -1;
  }
  char path[OBJ_PATH_SIZE];
  int32_t kind = Obj_ResolvePath(path, sizeof path, StrArg(0), g_taskBasePath, 0);
  if (kind < 0) return -1;
  // Compares the resolved path, so a name given relative to the base path is caught as well.
  if (strcmp(path, "SYSTEM") == 0) {
    Err_ReportAtLineFmt(VM_ERR_SYSTEM_TASK, 1, cname);
    return -1;
  }
  TreeNode* node = Obj_FindByPath(g_taskRoot, path, kind == 1 ? 1 : 0);
  TaskRecord* task = TaskOf(node);
  if (!node || (task && task->deleted)) {
    Err_ReportAtLineFmt(VM_ERR_NO_TASK, 1, cname, path);
    return -1;
  }
  // A group holding the SYSTEM task goes with it otherwise.
  TreeNode* sys = Obj_FindByPath(g_taskRoot, "SYSTEM", 0);
  if (sys && InSubtree(sys, node)) {
    Err_ReportAtLineFmt(VM_ERR_SYSTEM_TASK, 1, cname);
    return -1;
  }
  // True for the running task itself and for a group above it; the -1 then ends its turn.
  bool self = g_curTaskNode && InSubtree(g_curTaskNode, node);
  Vm_DeleteTaskNode(node);
  return self ? -1 : 0;
}

// ---- Command 97 -------------------------------------------------------------

static const char* ScriptNameOf(uint32_t script) {
  return g_scriptNames && script < g_scriptCount ? g_scriptNames[script] : "";
}

static int32_t LineOf(uint32_t script, uint32_t pc) {
  const ScriptCode* code = Scr_Code(script);
  // 0 stands for an unknown line: the script has no code loaded or pc is past its end.
  return code && pc < code->commandCount ? int32_t(code->lines[pc]) : 0;
}

// The selectors in the order they are looked for: the first one given is
// served.
static const uint8_t TASK_INFO_ORDER[] = {2, 3, 4, 5, 6, 9, 8, 11, 12, 13, 16, 17, 18, 7, 10, 19};

// Writes "nothing" into the output in its own type: 0, 0.0 or "".
static void WriteEmpty(uint32_t id, int64_t index) {
  // An unknown variable id leaves r null and goes to Var_SetNumber like a numeric one.
  const VarRecord* r = id < g_varCount && g_vars ? g_vars[id] : nullptr;
  if (r && r->type == VAR_TYPE_STRING) Var_SetString(id, index, "");
  else if (r && r->type == VAR_TYPE_FLOAT) Var_SetDouble(id, index, 0.0);
  else Var_SetNumber(id, index, 0);
}

// Writes one fact about a task into the variable given as parameter 1. The task is the running one
// unless parameter 0 names another. A missing task is no error: the output is emptied and the
// script goes on.
int Cmd_TaskInfo() {
  if (Vm_FetchArgs(CMD_TASK_INFO) != 0) return -1;
  TreeNode* node = g_curTaskNode;
  if (Given(0)) {
    char path[OBJ_PATH_SIZE];
    int32_t kind = Obj_ResolvePath(path, sizeof path, StrArg(0), g_taskBasePath, 0);
    if (kind < 0) return -1;
    node = Obj_FindByPath(g_taskRoot, path, 2);
  }
  TaskRecord* t = TaskOf(node);
  if (t && t->deleted) t = nullptr;
  if (!Given(1)) return 0;
  uint8_t out = g_argSlot[1];
  uint32_t id = g_argVarId[out];
  int64_t index = g_argVarIndex[out];
  bool isString = id < g_varCount && g_vars && g_vars[id] && g_vars[id]->type == VAR_TYPE_STRING;
  if (!t) {
    WriteEmpty(id, index);
    return 0;
  }

  int selector = -1;
  // With both 6 and 8 given, 6 is served because it stands earlier in the list.
  for (uint8_t p : TASK_INFO_ORDER)
    if (Given(p)) {
      selector = p;
      break;
    }
  if (selector < 0) return 0;
  // Frame 0 keeps the return information of the call made from the top level, so this is the
  // outermost call site; null when the task is in no call.
  const GosubFrame* outer = t->callDepth > 0 ? t->callFrames[0] : nullptr;
  bool running = t == g_curTask;
  // pc already points past the command being run, so the line comes from g_curPc for the running
  // task and from lastPc for the others.
  int32_t line = running ? LineOf(t->script, g_curPc) : LineOf(t->script, t->lastPc);
  int64_t value = 0;
  switch (selector) {
    // Answers whether the task exists; a missing one was given the empty value above.
    case 2: value = 1; break;
    case 3: value = t->enable1; break;
    case 4: value = t->enable2; break;
    case 5: value = node->z; break;
    case 7: value = t->script; break;
    case 8: value = line; break;
    case 10:
      if (!outer) {
        value = t->script;
        break;
      }
      // Inside a call the script of the call site is written, and the resume
      // state too when it was asked for.
      Var_SetNumber(id, index, outer->returnScript);
      if (!Given(19)) return 0;
      selector = 19;
      break;
    case 11: value = outer ? int64_t(outer->line) : line; break;
    case 12: value = t->messageMark[0]; break;
    case 13: value = t->messageMark[1]; break;
    case 16: value = t->blockDepth; break;
    case 17: value = t->callDepth; break;
    case 18: value = t->loopDepth; break;
    case 6:
      // An output variable that is not a string is left untouched.
      if (isString) Var_SetString(id, index, ScriptNameOf(t->script));
      return 0;
    case 9:
      if (isString) Var_SetString(id, index, ScriptNameOf(outer ? outer->returnScript : t->script));
      return 0;
    default: break;
  }
  if (selector == 19) {
    if (!isString) return 0;
    static char text[VM_RESUME_MAX];
    // The encoder writes no closing zero, so the length has to go along with the text.
    size_t length = Vm_EncodeResumeState(text, t);
    Var_ElemSetStringChecked(id, index, text, length);
    return 0;
  }
  Var_SetNumber(id, index, value);
  return 0;
}

// ---- Resume-state text ------------------------------------------------------

static const uint8_t RESUME_MARKER[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// Writes four bits per letter, highest first, 'a' for 0 to 'p' for 15: 0x2F in two letters is
// "cp". Bits above the given width are dropped.
static char* PutLetters(char* p, uint32_t value, int letters) {
  for (int i = letters - 1; i >= 0; i--) *p++ = char('a' + ((value >> (4 * i)) & 15));
  return p;
}

// Writes the marker, the block, call and loop tables each led by its depth, then mark, pc, name
// length and script name. Vm_DecodeResumeState reads the same fields in the same order and widths,
// so the two must change together.
size_t Vm_EncodeResumeState(char* buffer, const TaskRecord* task) {
  char* p = buffer;
  memcpy(p, RESUME_MARKER, 8);
  p += 8;
  // The frame tables hold 64 entries; depths never exceed 63.
  int blocks = task->blockDepth < 0 ? 0 : task->blockDepth;
  int calls = task->callDepth < 0 ? 0 : task->callDepth;
  int loops = task->loopDepth < 0 ? 0 : task->loopDepth;
  p = PutLetters(p, uint32_t(blocks), 2);
  for (int i = 0; i < blocks; i++) {
    // A missing frame is written as zeros, which keeps the record width: 18 letters for a block,
    // 20 for a call, 34 for a loop.
    const BlockFrame* f = task->blockFrames[i];
    p = PutLetters(p, f ? f->loopDepth : 0, 2);
    p = PutLetters(p, f ? f->head : 0, 8);
    p = PutLetters(p, f ? f->endTarget : 0, 8);
  }
  p = PutLetters(p, uint32_t(calls), 2);
  for (int i = 0; i < calls; i++) {
    // Only the return information is stored; a call's line, parameters and return values are not
    // part of the text.
    const GosubFrame* f = task->callFrames[i];
    p = PutLetters(p, f ? f->blockDepth : 0, 2);
    p = PutLetters(p, f ? f->loopDepth : 0, 2);
    p = PutLetters(p, f ? f->returnPc : 0, 8);
    p = PutLetters(p, f ? f->returnScript : 0, 8);
  }
  p = PutLetters(p, uint32_t(loops), 2);
  for (int i = 0; i < loops; i++) {
    const LoopFrame* f = task->loopFrames[i];
    p = PutLetters(p, f ? f->blockDepth : 0, 2);
    p = PutLetters(p, f ? f->head : 0, 8);
    p = PutLetters(p, f ? f->endTarget : 0, 8);
    // The low 32 bits are kept and the decoder extends the sign, so an endless repeat of -1
    // becomes "pppppppp" and reads back as -1.
    p = PutLetters(p, f ? uint32_t(uint64_t(f->count)) : 0, 8);
    p = PutLetters(p, f ? uint32_t(uint64_t(f->repeat)) : 0, 8);
  }
  p = PutLetters(p, task->messageMark[0], 8);
  // When a running task saves itself, this is already the command after the current one.
  p = PutLetters(p, task->pc, 8);
  const char* name = ScriptNameOf(task->script);
  uint32_t length = uint32_t(strlen(name));
  if (length > VM_RESUME_NAME_MAX) length = VM_RESUME_NAME_MAX;
  p = PutLetters(p, length, 8);
  memcpy(p, name, length);
  p += length;
  return size_t(p - buffer);
}

// The text is read into this first and checked whole; only a good text
// reaches the task.
struct ResumeState {
  uint8_t blockDepth, callDepth, loopDepth;
  BlockFrame blocks[VM_FRAME_DEPTH];
  struct {
    uint8_t blockDepth, loopDepth;
    uint32_t returnPc, returnScript;
  } calls[VM_FRAME_DEPTH];
  LoopFrame loops[VM_FRAME_DEPTH];
  uint32_t mark, pc;
  uint32_t script;
};

struct ResumeReader {
  const char* p;
  const char* end;
  // Once false it stays false: Take then returns 0 and no longer moves p. The caller can read on
  // and test it once, but loops must check it.
  bool ok = true;
  uint32_t Take(int letters) {
    if (!ok || end - p < letters) {
      ok = false;
      return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < letters; i++) {
      unsigned char c = uint8_t(*p++);
      if (c < 'a' || c > 'p') ok = false;
      // Reverses PutLetters: "cp" gives 2, then 0x2F. The mask keeps a bad letter from spilling
      // into the other digits.
      v = v << 4 | ((c - 'a') & 15);
    }
    return v;
  }
  uint8_t Depth() {
    uint32_t d = Take(2);
    // "dp" is 63 and passes; "ea" is 64 and is refused, so no depth can index past the 64-entry
    // tables.
    if (d >= VM_FRAME_DEPTH) ok = false;
    return uint8_t(d);
  }
};

// Restores a task from such a text and returns the number of characters read, or 0 on failure. A
// failure leaves the task's position, depths and frame contents as they were, though empty frames
// may have been added.
size_t Vm_DecodeResumeState(const char* text, size_t length, TaskRecord* task) {
  const char* cname = CommandName(CMD_TASK_START);
  if (!text || length < 8 || memcmp(text, RESUME_MARKER, 8) != 0) {
    Err_Report(VM_ERR_RESUME_MARKER, 1);
    return 0;
  }
  // Static, so the three tables stay off the stack; it must therefore be cleared on each call, and
  // two calls must not overlap.
  static ResumeState s;
  memset(&s, 0, sizeof s);
  ResumeReader r{text + 8, text + length};
  s.blockDepth = r.Depth();
  for (int i = 0; r.ok && i < s.blockDepth; i++) {
    s.blocks[i].loopDepth = r.Depth();
    s.blocks[i].head = r.Take(8);
    s.blocks[i].endTarget = r.Take(8);
  }
  s.callDepth = r.Depth();
  for (int i = 0; r.ok && i < s.callDepth; i++) {
    s.calls[i].blockDepth = r.Depth();
    s.calls[i].loopDepth = r.Depth();
    s.calls[i].returnPc = r.Take(8);
    s.calls[i].returnScript = r.Take(8);
    // Only the range is checked here; the script of a call site is not loaded.
    if (s.calls[i].returnScript >= g_scriptCount) r.ok = false;
  }
  s.loopDepth = r.Depth();
  for (int i = 0; r.ok && i < s.loopDepth; i++) {
    s.loops[i].blockDepth = r.Depth();
    s.loops[i].head = r.Take(8);
    s.loops[i].endTarget = r.Take(8);
    s.loops[i].count = int32_t(r.Take(8));
    s.loops[i].repeat = int32_t(r.Take(8));
  }
  s.mark = r.Take(8);
  s.pc = r.Take(8);
  uint32_t nameLength = r.Take(8);
  // The length comes from the text, so it is held against both the name buffer and what is left to
  // read before the copy.
  if (nameLength > VM_RESUME_NAME_MAX || size_t(r.end - r.p) < nameLength) r.ok = false;
  if (!r.ok) {
    // Cut short, a letter outside 'a'..'p', or a depth the frame tables
    // cannot hold: a damaged or edited text.
    Err_Report(VM_ERR_RESUME_MARKER, 1);
    return 0;
  }
  char name[VM_RESUME_NAME_MAX + 1];
  memcpy(name, r.p, nameLength);
  name[nameLength] = 0;
  r.p += nameLength;
  // g_scriptCount stands for "not found".
  s.script = g_scriptCount;
  // The script is looked up by name, not number. Equal length is required, so a name that only
  // begins the same does not match.
  for (uint32_t i = 0; i < g_scriptCount; i++)
    if (strlen(g_scriptNames[i]) == nameLength && memcmp(g_scriptNames[i], name, nameLength) == 0) {
      s.script = i;
      break;
    }
  if (s.script >= g_scriptCount) {
    Err_ReportFmt(VM_ERR_RESUME_SCRIPT, 1, cname, name);
    return 0;
  }
  if (!Scr_LoadScript(s.script) || !Scr_Code(s.script)) {
    Vm_ReportScriptUnusable(s.script);
    return 0;
  }
  // The pc must name an existing command, which can be checked only once the script is loaded.
  if (s.pc >= Scr_Code(s.script)->commandCount) {
    Err_Report(VM_ERR_RESUME_MARKER, 1);
    return 0;
  }
  // Every frame the state needs exists before anything changes.
  for (int i = 0; i < s.blockDepth; i++)
    if (!Vm_BlockFrame(task, i)) return 0;
  for (int i = 0; i < s.callDepth; i++)
    if (!Vm_CallFrame(task, i)) return 0;
  for (int i = 0; i < s.loopDepth; i++)
    if (!Vm_LoopFrame(task, i)) return 0;

  // From here on nothing can fail: frames and script code are already in place.
  task->blockDepth = int8_t(s.blockDepth);
  for (int i = 0; i < s.blockDepth; i++) *task->blockFrames[i] = s.blocks[i];
  task->callDepth = int8_t(s.callDepth);
  for (int i = 0; i < s.callDepth; i++) {
    // Fields the text does not carry, such as parameters and return values, keep what the frame
    // held.
    GosubFrame* f = task->callFrames[i];
    f->blockDepth = s.calls[i].blockDepth;
    f->loopDepth = s.calls[i].loopDepth;
    f->returnPc = s.calls[i].returnPc;
    f->returnScript = uint16_t(s.calls[i].returnScript);
  }
  task->loopDepth = int8_t(s.loopDepth);
  for (int i = 0; i < s.loopDepth; i++) *task->loopFrames[i] = s.loops[i];
  task->messageMark[0] = s.mark;
  task->pc = s.pc;
  Vm_EnterScript(task, s.script);
  // Counts marker, letters and name: 38 characters plus the name when no block, call or loop is
  // open.
  return size_t(r.p - text);
}

// ---- Binding and tests ------------------------------------------------------

void Vm_RegisterTaskCommands() {
  g_commandTable[CMD_TASK_START] = Cmd_TaskStart;
  g_commandTable[CMD_TASK_DELETE] = Cmd_TaskDelete;
  g_commandTable[CMD_TASK_INFO] = Cmd_TaskInfo;
  g_commandTable[CMD_WAIT] = Cmd_Wait;
}

void Vm_ResetTasksForTest() {
  // Set to 0 first, or Vm_FreeDeletedTasks would return without freeing anything.
  s_passDepth = 0;
  Vm_FreeDeletedTasks();
  g_curTask = nullptr;
  g_curTaskNode = nullptr;
  g_curCode = nullptr;
  g_lastResult = 0;
  g_resumeStamp = 0;
  g_rerunRequested = 0;
  g_enginePaused = 0;
  g_runWhileInactive = 1;
  g_pauseStart = 0;
  g_mainWindowActive = 1;
  g_debugStepCount = 0;
  g_debugCorners = 0;
  g_vmCursorSource = Plat_GetCursorPos;
}
