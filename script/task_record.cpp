#include "script/task_record.h"

#include "core/err.h"
#include "core/mem.h"
#include "core/obj_tree.h"

TaskRecord* Obj_NewTaskPayload(TreeNode* node) {
  if (!node) return nullptr;
  TaskRecord* rec = static_cast<TaskRecord*>(Mem_AllocZero(sizeof(TaskRecord)));
  if (!rec) {
    Err_Report(100010, 1);
    return nullptr;
  }
  node->payload = rec;
  return rec;
}
