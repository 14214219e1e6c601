// The payload of a script task.
#pragma once
#include <cstdint>

struct TreeNode;

struct TaskRecord {
  int64_t lastPass;   // g_runPass of the task's last turn
  uint8_t isSystem;   // the SYSTEM task cannot be deleted or ended
};

// A zero-filled record stored as the node's payload; null (after fatal
// 100010) when memory runs out, or for a null node.
TaskRecord* Obj_NewTaskPayload(TreeNode* node);
