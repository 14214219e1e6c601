// The script system's entry points. Compiled scripts and tasks are not
// loaded yet: the SYSTEM task has nothing to run.
#include "script/vm.h"

int Vm_SystemStart() { return 0; }

int64_t Vm_RunTasks(TreeNode*) { return 0; }

