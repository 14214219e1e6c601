// The script system as start-up and the frame loop see it.
#pragma once
#include <cstdint>

struct TreeNode;

// Loads the error messages and the compiled scripts and starts the SYSTEM
// task at "SYSTEM_START": 0, 1 after a failed load or a missing label, -1
// when the task tree has no SYSTEM task.
int Vm_SystemStart();
// One script pass over the node's children (recursing into groups); returns
// 0 (a fatal report ends the program through g_quitRequested).
int64_t Vm_RunTasks(TreeNode* root);
// Reads the project settings file "ztbin\ztcfg.zbn"; nonzero on failure.
int Scr_LoadProjectConfig();
