// The command table and the handlers that belong to no other module.
#include "script/command_table.h"

#include "core/app.h"
#include "core/err.h"
#include "graphics/cmd_cg.h"
#include "media/movie.h"
#include "media/sound_cmd.h"
#include "resources/save_data.h"
#include "script/args.h"
#include "script/cmd_var.h"
#include "script/tasks.h"

VmHandler g_commandTable[SCR_COMMANDS];

// The handler of every command number. A module that implements a command
// replaces Vm_UnknownCommand on its line with the handler named beside it.
static const VmHandler COMMAND_BINDINGS[SCR_COMMANDS] = {
    Vm_Nop,                //   0
    Cmd_CgCreate,          //   1
    Vm_UnknownCommand,     //   2 Cmd_CgProcess
    Cmd_CgDelete,          //   3
    Vm_UnknownCommand,     //   4 Cmd_CgInfo
    Vm_UnknownCommand,     //   5 Cmd_SetClipboardText
    Vm_UnknownCommand,     //   6 Cmd_GetClipboardText
    Vm_UnknownCommand,     //   7 Cmd_ReadCsv
    Vm_UnknownCommand,     //   8 Cmd_CountCsvFields
    Vm_Nop,                //   9
    Vm_UnknownCommand,     //  10 Cmd_MessageBox
    Vm_UnknownCommand,     //  11 Cmd_BlockElseIf
    Vm_UnknownCommand,     //  12 Cmd_EmoteControl
    Cmd_Exit,              //  13
    Cmd_SetOptionBytes,    //  14
    Cmd_ArgsOnly15,        //  15
    Vm_UnknownCommand,     //  16 (no command)
    Vm_UnknownCommand,     //  17 (no command)
    Vm_UnknownCommand,     //  18 (no command)
    Vm_UnknownCommand,     //  19 (no command)
    Vm_UnknownCommand,     //  20 Cmd_FileUtility
    Vm_UnknownCommand,     //  21 Cmd_FileQuery
    Vm_UnknownCommand,     //  22 Cmd_FlashOpen
    Vm_UnknownCommand,     //  23 Cmd_FlashClose
    Vm_UnknownCommand,     //  24 Cmd_FlashQuery
    Cmd_VarDeclare,        //  25
    Vm_UnknownCommand,     //  26 Cmd_TextStyle
    Vm_UnknownCommand,     //  27 Cmd_TextInfo
    Cmd_FrameRate,         //  28
    Vm_UnknownCommand,     //  29 (no command)
    Vm_UnknownCommand,     //  30 (no command)
    Vm_UnknownCommand,     //  31 (no command)
    Vm_UnknownCommand,     //  32 (no command)
    Vm_UnknownCommand,     //  33 (no command)
    Vm_UnknownCommand,     //  34 (no command)
    Vm_UnknownCommand,     //  35 (no command)
    Vm_UnknownCommand,     //  36 (no command)
    Vm_UnknownCommand,     //  37 (no command)
    Vm_UnknownCommand,     //  38 (no command)
    Vm_UnknownCommand,     //  39 (no command)
    Vm_UnknownCommand,     //  40 (no command)
    Vm_UnknownCommand,     //  41 (no command)
    Vm_UnknownCommand,     //  42 Cmd_Jump
    Vm_UnknownCommand,     //  43 Cmd_Gosub
    Vm_UnknownCommand,     //  44 Cmd_BlockBegin
    Vm_UnknownCommand,     //  45 Cmd_BlockJumpEnd
    Vm_UnknownCommand,     //  46 Cmd_BlockBreak
    Vm_UnknownCommand,     //  47 Cmd_BlockContinue
    Vm_UnknownCommand,     //  48 Cmd_BlockEnd
    Vm_UnknownCommand,     //  49 Cmd_SetRunModes
    Cmd_VarRedefine,       //  50
    Cmd_Nop51,             //  51
    Cmd_LabelExists,       //  52
    Cmd_Let,               //  53
    Cmd_Load,              //  54
    Vm_UnknownCommand,     //  55 Cmd_LoopBegin
    Vm_UnknownCommand,     //  56 Cmd_LoopBreak
    Vm_UnknownCommand,     //  57 Cmd_LoopContinue
    Vm_UnknownCommand,     //  58 Cmd_LoopEnd
    Vm_UnknownCommand,     //  59 (no command)
    Vm_UnknownCommand,     //  60 Cmd_Math
    Vm_UnknownCommand,     //  61 Cmd_Motion
    Vm_UnknownCommand,     //  62 Cmd_MenuItemSet
    Vm_UnknownCommand,     //  63 Cmd_PopupMenu
    Vm_UnknownCommand,     //  64 Cmd_MenuItemDelete
    Vm_UnknownCommand,     //  65 Cmd_MenuItemQuery
    Vm_UnknownCommand,     //  66 Cmd_ArgsOnly66
    Vm_UnknownCommand,     //  67 Cmd_ArgsOnly67
    Vm_UnknownCommand,     //  68 Cmd_ArgsOnly68
    Vm_UnknownCommand,     //  69 Cmd_Cursor
    Cmd_MoviePlay,         //  70 Cmd_MoviePlay
    Cmd_MovieStop,         //  71 Cmd_MovieStop
    Cmd_MovieQuery,        //  72 Cmd_MovieQuery
    Cmd_OgvPlay,           //  73 Cmd_OgvPlay
    Cmd_OgvStop,           //  74 Cmd_OgvStop
    Cmd_OgvQuery,          //  75 Cmd_OgvQuery
    Cmd_FetchArgsOnly,     //  76 Cmd_FetchArgsOnly
    Vm_Nop,                //  77
    Vm_UnknownCommand,     //  78 Cmd_RegRead
    Vm_UnknownCommand,     //  79 Cmd_Return
    Vm_Nop,                //  80
    Vm_UnknownCommand,     //  81 Cmd_End
    Vm_Nop,                //  82
    Vm_Nop,                //  83
    Vm_Nop,                //  84
    Vm_UnknownCommand,     //  85 (no command)
    Cmd_Save,              //  86
    Cmd_FreeSaveRecords,   //  87
    Cmd_ArgsOnly88,        //  88
    Cmd_SoundObject,       //  89
    Cmd_SoundDelete,       //  90
    Cmd_SoundInfo,         //  91
    Vm_UnknownCommand,     //  92 Cmd_VarStringArray
    Vm_UnknownCommand,     //  93 Cmd_ScreenSettings
    Vm_UnknownCommand,     //  94 Cmd_ScriptListInfo
    Vm_UnknownCommand,     //  95 Cmd_TaskStart
    Vm_UnknownCommand,     //  96 Cmd_TaskDelete
    Vm_UnknownCommand,     //  97 Cmd_TaskInfo
    Vm_UnknownCommand,     //  98 Cmd_FileToStringArray
    Cmd_ArgsOnly99,        //  99
    Vm_UnknownCommand,     // 100 Cmd_TrayIcon
    Cmd_ArgsOnly101,       // 101
    Cmd_StringArrayOps,    // 102
    Vm_UnknownCommand,     // 103 Cmd_VarInfo
    Vm_UnknownCommand,     // 104 Cmd_Wait
    Vm_UnknownCommand,     // 105 Cmd_Window
    Vm_UnknownCommand,     // 106 Cmd_WindowHide
    Vm_UnknownCommand,     // 107 Cmd_WindowInfo
    Vm_UnknownCommand,     // 108 Cmd_TextAppendLiteral
    Vm_UnknownCommand,     // 109 Cmd_ImageSetLoad
    Vm_UnknownCommand,     // 110 Cmd_ImageSetFree
    Vm_UnknownCommand,     // 111 Cmd_ImageSetInfo
    Vm_UnknownCommand,     // 112 Cmd_TextAppendValue
    Vm_UnknownCommand,     // 113 (no command)
    Vm_UnknownCommand,     // 114 (no command)
    Vm_UnknownCommand,     // 115 (no command)
    Vm_UnknownCommand,     // 116 Cmd_SystemUtil
    Vm_UnknownCommand,     // 117 (no command)
    Vm_UnknownCommand,     // 118 (no command)
    Vm_UnknownCommand,     // 119 (no command)
    Vm_UnknownCommand,     // 120 (no command)
};

void Vm_InstallCommandTable() {
  for (int c = 0; c < SCR_COMMANDS; c++) g_commandTable[c] = COMMAND_BINDINGS[c];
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
