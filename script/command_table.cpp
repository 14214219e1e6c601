// The command table, filled from the program's binding table, and the
// handlers that belong to no other module.
#include "script/command_table.h"

#include "core/err.h"
#include "script/args.h"
#include "script/tasks.h"

VmHandler g_commandTable[SCR_COMMANDS];

void Vm_InstallCommandTable() {
  for (int c = 0; c < SCR_COMMANDS; c++) g_commandTable[c] = g_commandBindings[c];
  Vm_RegisterTaskCommands();
  Vm_RegisterControlFlowCommands();
}

VmHandler Vm_HandlerFor(uint32_t number) {
  if (number >= SCR_COMMANDS || !g_commandTable[number]) return Vm_UnknownCommand;
  return g_commandTable[number];
}

int Vm_UnknownCommand() {
  Err_Report(VM_ERR_UNKNOWN_COMMAND, 1);
  return -1;
}

int Vm_Nop() { return 0; }

int Cmd_ArgsOnly15() { return Vm_FetchArgs(15) != 0 ? -1 : 0; }
int Cmd_ArgsOnly99() { return Vm_FetchArgs(99) != 0 ? -1 : 0; }
int Cmd_ArgsOnly101() { return Vm_FetchArgs(101) != 0 ? -1 : 0; }
