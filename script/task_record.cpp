/*
 * Builds and frees task records along with the frames they own. A frame is allocated the first
 * time its index is requested, so a new record has only frame 0 of each kind and deeper ones
 * appear as they are needed. Freeing takes the whole record down, including the strings in call
 * frames and task slots.
 */
#include "script/task_record.h"

#include "core/err.h"
#include "core/mem.h"
#include "core/obj_tree.h"

template <typename F>
static F* FrameAt(F** table, int i) {
  if (i < 0 || i >= VM_FRAME_DEPTH) return nullptr;
  if (!table[i]) {
    table[i] = static_cast<F*>(Mem_AllocZero(sizeof(F)));
    if (!table[i]) Err_Report(SCR_ERR_ALLOC, 1);
  }
  return table[i];
}

BlockFrame* Vm_BlockFrame(TaskRecord* task, int i) { return FrameAt(task->blockFrames, i); }
LoopFrame* Vm_LoopFrame(TaskRecord* task, int i) { return FrameAt(task->loopFrames, i); }
GosubFrame* Vm_CallFrame(TaskRecord* task, int i) { return FrameAt(task->callFrames, i); }

TaskRecord* Obj_NewTaskPayload(TreeNode* node) {
  if (!node) return nullptr;
  TaskRecord* rec = static_cast<TaskRecord*>(Mem_AllocZero(sizeof(TaskRecord)));
  if (!rec) {
    Err_Report(SCR_ERR_ALLOC, 1);
    return nullptr;
  }
  rec->enable1 = rec->enable2 = 1;
  // The getter has already reported the failed allocation; the partly built record goes before any
  // node points at it.
  if (!Vm_BlockFrame(rec, 0) || !Vm_LoopFrame(rec, 0) || !Vm_CallFrame(rec, 0)) {
    Vm_FreeTaskRecord(rec);
    return nullptr;
  }
  node->payload = rec;
  return rec;
}

void Task_CreateRoots() {
  g_taskRoot = Obj_NewRoot(sizeof(TaskRecord));
  g_taskBasePath[0] = 0;
  Obj_NewTaskPayload(Obj_Create(g_taskRoot, "", 1, 100));
  if (TaskRecord* sys = Obj_NewTaskPayload(Obj_Create(g_taskRoot, "SYSTEM", 0, 100))) sys->isSystem = 1;
}

void Vm_FreeTaskRecord(TaskRecord* task) {
  if (!task) return;
  // All 64 entries are visited whatever the depths say, because restoring a resume state can lower
  // a depth and leave deeper frames allocated.
  for (int i = 0; i < VM_FRAME_DEPTH; i++) {
    Mem_Free(task->blockFrames[i]);
    Mem_Free(task->loopFrames[i]);
    if (GosubFrame* f = task->callFrames[i]) {
      for (int s = 0; s < VM_SLOTS; s++) {
        Mem_Free(f->stringParams[s]);
        Mem_Free(f->stringReturns[s]);
      }
      Mem_Free(f);
    }
  }
  for (char* s : task->stringSlots) Mem_Free(s);
  Mem_Free(task);
}

bool Vm_EnterScript(TaskRecord* task, uint32_t script) {
  const ScriptCode* code = Scr_Code(script);
  if (!code) return false;
  // The task holds its own copy; pc and the depths are the caller's to set.
  task->code = *code;
  task->script = uint16_t(script);
  return true;
}
