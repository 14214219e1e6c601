// The variable and assignment commands: declarations (25, 50), assignment
// (53), the string and array utility (102), the frame rate (28), the label
// query (52), the option bytes (14) and the empty command 51.
//
// Every handler returns 0 to go on, or -1 after a report or a refused
// operation.
#pragma once
#include <cstdint>

enum : uint32_t {
  CMD_VAR_ERR_WRONG_TYPE = 101140,     // target or output of a type the command cannot write
  CMD_VAR_ERR_NOT_WRITABLE = 101150,   // a system variable that cannot be written
  CMD_VAR_ERR_CONVERT_TYPES = 108200,
  CMD_VAR_ERR_NOT_NUMBER = 108210,
  CMD_VAR_ERR_NOT_STRING = 108220,
  CMD_VAR_ERR_REF_TYPE = 108230,
  CMD_VAR_ERR_EXTRACT_START = 120010,
  CMD_VAR_ERR_EXTRACT_COUNT = 120020,
  CMD_VAR_ERR_REMOVE_START = 120110,
  CMD_VAR_ERR_REMOVE_COUNT = 120120,
};

int Cmd_SetOptionBytes();   // 14
int Cmd_VarDeclare();       // 25
int Cmd_FrameRate();        // 28
int Cmd_VarRedefine();      // 50
int Cmd_Nop51();            // 51
int Cmd_LabelExists();      // 52
int Cmd_Let();              // 53
int Cmd_StringArrayOps();   // 102

// The frame rate (at least 1: the pacer divides by it); restarts this
// second's counts after keeping them as the previous second's.
void Vm_SetFrameRate(uint32_t fps);
