// The binding of every command number to its handler. Most handlers live in
// the folders of the subsystems whose objects they work on, above the
// interpreter; the program, which sees every folder, binds them here, and
// the interpreter copies this table when it installs its command table.
#include "script/command_table.h"

#include "display/cmd_window.h"
#include "display/cursor.h"
#include "display/dialogs.h"
#include "display/menu.h"
#include "graphics/cmd_cg.h"
#include "graphics/cmd_cg_info.h"
#include "graphics/cmd_cg_process.h"
#include "graphics/text_style.h"
#include "media/emote_player.h"
#include "media/flash.h"
#include "media/movie.h"
#include "media/sound_cmd.h"
#include "resources/file_cmd.h"
#include "resources/image_set.h"
#include "resources/save_data.h"
#include "script/cmd_text.h"
#include "script/cmd_var.h"
#include "system/cmd_math.h"
#include "system/cmd_sys.h"
#include "system/cmd_sysutil.h"

// The handler of every command number, and beside it the file that defines
// it. Lines that hold Vm_UnknownCommand name the handler that the task or
// control-flow module puts there when the table is installed.
const VmHandler g_commandBindings[SCR_COMMANDS] = {
    Vm_Nop,                //   0 script/command_table.cpp
    Cmd_CgCreate,          //   1 graphics/cmd_cg.cpp
    Cmd_CgProcess,         //   2 graphics/cmd_cg_process.cpp
    Cmd_CgDelete,          //   3 graphics/cmd_cg.cpp
    Cmd_CgInfo,            //   4 graphics/cmd_cg_info.cpp
    Cmd_SetClipboardText,  //   5 system/cmd_clipboard.cpp
    Cmd_GetClipboardText,  //   6 system/cmd_clipboard.cpp
    Cmd_ReadCsv,           //   7 system/cmd_csv.cpp
    Cmd_CountCsvFields,    //   8 system/cmd_csv.cpp
    Vm_Nop,                //   9 script/command_table.cpp
    Cmd_MessageBox,        //  10 display/dialogs.cpp
    Vm_UnknownCommand,     //  11 Cmd_BlockElseIf in script/control_flow.cpp
    Cmd_EmoteControl,      //  12 media/cmd_emote.cpp
    Cmd_Exit,              //  13 system/cmd_exit.cpp
    Cmd_SetOptionBytes,    //  14 script/cmd_var.cpp
    Cmd_ArgsOnly15,        //  15 script/command_table.cpp
    Vm_UnknownCommand,     //  16 (no command)
    Vm_UnknownCommand,     //  17 (no command)
    Vm_UnknownCommand,     //  18 (no command)
    Vm_UnknownCommand,     //  19 (no command)
    Cmd_FileUtility,       //  20 resources/file_cmd.cpp
    Cmd_FileQuery,         //  21 resources/file_cmd.cpp
    Cmd_FlashOpen,         //  22 media/flash.cpp
    Cmd_FlashClose,        //  23 media/flash.cpp
    Cmd_FlashQuery,        //  24 media/flash.cpp
    Cmd_VarDeclare,        //  25 script/cmd_var.cpp
    Cmd_TextStyle,         //  26 graphics/text_style.cpp
    Cmd_TextInfo,          //  27 graphics/text_style.cpp
    Cmd_FrameRate,         //  28 script/cmd_var.cpp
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
    Vm_UnknownCommand,     //  42 Cmd_Jump in script/control_flow.cpp
    Vm_UnknownCommand,     //  43 Cmd_Gosub in script/control_flow.cpp
    Vm_UnknownCommand,     //  44 Cmd_BlockBegin in script/control_flow.cpp
    Vm_UnknownCommand,     //  45 Cmd_BlockJumpEnd in script/control_flow.cpp
    Vm_UnknownCommand,     //  46 Cmd_BlockBreak in script/control_flow.cpp
    Vm_UnknownCommand,     //  47 Cmd_BlockContinue in script/control_flow.cpp
    Vm_UnknownCommand,     //  48 Cmd_BlockEnd in script/control_flow.cpp
    Vm_UnknownCommand,     //  49 Cmd_SetRunModes in script/control_flow.cpp
    Cmd_VarRedefine,       //  50 script/cmd_var.cpp
    Cmd_Nop51,             //  51 script/cmd_var.cpp
    Cmd_LabelExists,       //  52 script/cmd_var.cpp
    Cmd_Let,               //  53 script/cmd_let.cpp
    Cmd_Load,              //  54 resources/save_load.cpp
    Vm_UnknownCommand,     //  55 Cmd_LoopBegin in script/control_flow.cpp
    Vm_UnknownCommand,     //  56 Cmd_LoopBreak in script/control_flow.cpp
    Vm_UnknownCommand,     //  57 Cmd_LoopContinue in script/control_flow.cpp
    Vm_UnknownCommand,     //  58 Cmd_LoopEnd in script/control_flow.cpp
    Vm_UnknownCommand,     //  59 (no command)
    Cmd_Math,              //  60 system/cmd_math.cpp
    Cmd_Motion,            //  61 system/cmd_motion.cpp
    Cmd_MenuItemSet,       //  62 display/menu.cpp
    Cmd_PopupMenu,         //  63 display/menu.cpp
    Cmd_MenuItemDelete,    //  64 display/menu.cpp
    Cmd_MenuItemQuery,     //  65 display/menu.cpp
    Cmd_ArgsOnly66,        //  66 display/menu.cpp
    Cmd_ArgsOnly67,        //  67 display/menu.cpp
    Cmd_ArgsOnly68,        //  68 display/menu.cpp
    Cmd_Cursor,            //  69 display/cursor.cpp
    Cmd_MoviePlay,         //  70 media/movie.cpp
    Cmd_MovieStop,         //  71 media/movie.cpp
    Cmd_MovieQuery,        //  72 media/movie.cpp
    Cmd_OgvPlay,           //  73 media/theora.cpp
    Cmd_OgvStop,           //  74 media/theora.cpp
    Cmd_OgvQuery,          //  75 media/theora.cpp
    Cmd_FetchArgsOnly,     //  76 media/theora.cpp
    Vm_Nop,                //  77 script/command_table.cpp
    Cmd_RegRead,           //  78 system/cmd_registry.cpp
    Vm_UnknownCommand,     //  79 Cmd_Return in script/control_flow.cpp
    Vm_Nop,                //  80 script/command_table.cpp
    Vm_UnknownCommand,     //  81 Cmd_End in script/control_flow.cpp
    Vm_Nop,                //  82 script/command_table.cpp
    Vm_Nop,                //  83 script/command_table.cpp
    Vm_Nop,                //  84 script/command_table.cpp
    Vm_UnknownCommand,     //  85 (no command)
    Cmd_Save,              //  86 resources/save_data.cpp
    Cmd_FreeSaveRecords,   //  87 resources/save_data.cpp
    Cmd_ArgsOnly88,        //  88 resources/save_data.cpp
    Cmd_SoundObject,       //  89 media/sound_cmd.cpp
    Cmd_SoundDelete,       //  90 media/sound_cmd.cpp
    Cmd_SoundInfo,         //  91 media/sound_cmd.cpp
    Cmd_VarStringArray,    //  92 script/cmd_text.cpp
    Cmd_ScreenSettings,    //  93 display/cmd_window.cpp
    Cmd_ScriptListInfo,    //  94 script/cmd_text.cpp
    Vm_UnknownCommand,     //  95 Cmd_TaskStart in script/tasks.cpp
    Vm_UnknownCommand,     //  96 Cmd_TaskDelete in script/tasks.cpp
    Vm_UnknownCommand,     //  97 Cmd_TaskInfo in script/tasks.cpp
    Cmd_FileToStringArray, //  98 script/cmd_text.cpp
    Cmd_ArgsOnly99,        //  99 script/command_table.cpp
    Cmd_TrayIcon,          // 100 display/cmd_window.cpp
    Cmd_ArgsOnly101,       // 101 script/command_table.cpp
    Cmd_StringArrayOps,    // 102 script/cmd_string_array.cpp
    Cmd_VarInfo,           // 103 script/cmd_text.cpp
    Vm_UnknownCommand,     // 104 Cmd_Wait in script/tasks.cpp
    Cmd_Window,            // 105 display/cmd_window.cpp
    Cmd_WindowHide,        // 106 display/cmd_window.cpp
    Cmd_WindowInfo,        // 107 display/cmd_window.cpp
    Cmd_TextAppendLiteral, // 108 script/cmd_text.cpp
    Cmd_ImageSetLoad,      // 109 resources/image_set.cpp
    Cmd_ImageSetFree,      // 110 resources/image_set.cpp
    Cmd_ImageSetInfo,      // 111 resources/image_set.cpp
    Cmd_TextAppendValue,   // 112 script/cmd_text.cpp
    Vm_UnknownCommand,     // 113 (no command)
    Vm_UnknownCommand,     // 114 (no command)
    Vm_UnknownCommand,     // 115 (no command)
    Cmd_SystemUtil,        // 116 system/cmd_sysutil.cpp
    Vm_UnknownCommand,     // 117 (no command)
    Vm_UnknownCommand,     // 118 (no command)
    Vm_UnknownCommand,     // 119 (no command)
    Vm_UnknownCommand,     // 120 (no command)
};
