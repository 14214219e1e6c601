// Commands on string arrays, the script list, variables and the message
// text: 92, 94, 98, 103, 108 and 112. Script thread only.
#pragma once
#include <cstdint>

enum : uint32_t {
  TXT_ERR_MESSAGE_FULL = 102000,   // the message text would reach its limit
  TXT_ERR_VALUE_LONG = 102030,     // one appended value above 1024 bytes
};

int Cmd_VarStringArray();
int Cmd_ScriptListInfo();
int Cmd_FileToStringArray();
int Cmd_VarInfo();
int Cmd_TextAppendLiteral();
int Cmd_TextAppendValue();
