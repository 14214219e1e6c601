// The command table: one handler per command number. Commands whose module
// is not built yet hold Vm_UnknownCommand, which reports 900050 and ends the
// task's turn; a module takes its slot by replacing that one line in the
// binding table, g_commandBindings, which the program defines
// (app/command_table.cpp) as its handlers live in folders above this one.
#pragma once
#include "script/script_files.h"

enum : uint32_t { VM_ERR_UNKNOWN_COMMAND = 900050 };

extern VmHandler g_commandTable[SCR_COMMANDS];
// The handler bound to every command number, as the program links it; the
// task and control-flow modules put their own handlers over some of its
// Vm_UnknownCommand lines when the table is installed.
extern const VmHandler g_commandBindings[SCR_COMMANDS];

// Fills g_commandTable (the command-table loader calls it before any script
// is loaded, so the bindings are in place).
void Vm_InstallCommandTable();
// The handler a compiled command number is bound to: numbers past the table
// get Vm_UnknownCommand.
VmHandler Vm_HandlerFor(uint32_t number);

// 900050, fatal, not located; returns -1.
int Vm_UnknownCommand();
// Returns 0 and fetches nothing.
int Vm_Nop();
// Fetch their arguments and nothing else: -1 when the fetch fails, else 0.
int Cmd_ArgsOnly15();
int Cmd_ArgsOnly99();
int Cmd_ArgsOnly101();
