// The script system as start-up and the frame loop see it.
#pragma once
#include <cstdint>

struct TreeNode;

// Loads the compiled scripts and starts the SYSTEM task at "SYSTEM_START";
// nonzero when it could not start.
int Vm_SystemStart();
// One script pass over the task tree; nonzero asks the program to end.
int64_t Vm_RunTasks(TreeNode* root);
// Reads the project settings file "ztbin\ztcfg.zbn"; nonzero on failure.
int Scr_LoadProjectConfig();
