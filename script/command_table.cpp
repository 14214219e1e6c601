// The command table and the handlers that belong to no other module.
#include "script/command_table.h"

#include "core/app.h"
#include "core/cmd_math.h"
#include "core/cmd_sys.h"
#include "core/cmd_sysutil.h"
#include "core/err.h"
#include "display/cmd_window.h"
#include "display/cursor.h"
#include "display/dialogs.h"
#include "display/menu.h"
#include "graphics/cmd_cg.h"
#include "media/emote_player.h"
#include "media/flash.h"
#include "graphics/cmd_cg_info.h"
#include "graphics/cmd_cg_process.h"
#include "graphics/text_style.h"
#include "media/movie.h"
#include "media/sound_cmd.h"
#include "resources/file_cmd.h"
#include "resources/image_set.h"
#include "resources/save_data.h"
#include "script/args.h"
#include "script/cmd_text.h"
#include "script/cmd_var.h"
#include "script/tasks.h"

VmHandler g_commandTable[SCR_COMMANDS];

// The handler of every command number. A module that implements a command
// replaces Vm_UnknownCommand on its line with the handler named beside it.
static const VmHandler COMMAND_BINDINGS[SCR_COMMANDS] = {
    Vm_Nop,                //   0
    Cmd_CgCreate,          //   1
    Cmd_CgProcess,         //   2
    Cmd_CgDelete,          //   3
    Cmd_CgInfo,            //   4
    Cmd_SetClipboardText,  //   5
    Cmd_GetClipboardText,  //   6
    Cmd_ReadCsv,           //   7
    Cmd_CountCsvFields,    //   8
    Vm_Nop,                //   9
    Cmd_MessageBox,        //  10
    Vm_UnknownCommand,     //  11 Cmd_BlockElseIf
    Cmd_EmoteControl,      //  12
    Cmd_Exit,              //  13
    Cmd_SetOptionBytes,    //  14
    Cmd_ArgsOnly15,        //  15
    Vm_UnknownCommand,     //  16 (no command)
    Vm_UnknownCommand,     //  17 (no command)
    Vm_UnknownCommand,     //  18 (no command)
    Vm_UnknownCommand,     //  19 (no command)
    Cmd_FileUtility,       //  20
    Cmd_FileQuery,         //  21
    Cmd_FlashOpen,         //  22
    Cmd_FlashClose,        //  23
    Cmd_FlashQuery,        //  24
    Cmd_VarDeclare,        //  25
    Cmd_TextStyle,         //  26
    Cmd_TextInfo,          //  27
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
    Cmd_Math,              //  60
    Cmd_Motion,            //  61
    Cmd_MenuItemSet,       //  62
    Cmd_PopupMenu,         //  63
    Cmd_MenuItemDelete,    //  64
    Cmd_MenuItemQuery,     //  65
    Cmd_ArgsOnly66,        //  66
    Cmd_ArgsOnly67,        //  67
    Cmd_ArgsOnly68,        //  68
    Cmd_Cursor,            //  69
    Cmd_MoviePlay,         //  70 Cmd_MoviePlay
    Cmd_MovieStop,         //  71 Cmd_MovieStop
    Cmd_MovieQuery,        //  72 Cmd_MovieQuery
    Cmd_OgvPlay,           //  73 Cmd_OgvPlay
    Cmd_OgvStop,           //  74 Cmd_OgvStop
    Cmd_OgvQuery,          //  75 Cmd_OgvQuery
    Cmd_FetchArgsOnly,     //  76 Cmd_FetchArgsOnly
    Vm_Nop,                //  77
    Cmd_RegRead,           //  78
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
    Cmd_VarStringArray,    //  92
    Cmd_ScreenSettings,    //  93
    Cmd_ScriptListInfo,    //  94
    Vm_UnknownCommand,     //  95 Cmd_TaskStart
    Vm_UnknownCommand,     //  96 Cmd_TaskDelete
    Vm_UnknownCommand,     //  97 Cmd_TaskInfo
    Cmd_FileToStringArray, //  98
    Cmd_ArgsOnly99,        //  99
    Cmd_TrayIcon,          // 100
    Cmd_ArgsOnly101,       // 101
    Cmd_StringArrayOps,    // 102
    Cmd_VarInfo,           // 103
    Vm_UnknownCommand,     // 104 Cmd_Wait
    Cmd_Window,            // 105
    Cmd_WindowHide,        // 106
    Cmd_WindowInfo,        // 107
    Cmd_TextAppendLiteral, // 108
    Cmd_ImageSetLoad,      // 109
    Cmd_ImageSetFree,      // 110
    Cmd_ImageSetInfo,      // 111
    Cmd_TextAppendValue,   // 112
    Vm_UnknownCommand,     // 113 (no command)
    Vm_UnknownCommand,     // 114 (no command)
    Vm_UnknownCommand,     // 115 (no command)
    Cmd_SystemUtil,        // 116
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
