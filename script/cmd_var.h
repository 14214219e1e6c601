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

// --- Writable system variables -------------------------------------------
// The key tables of the input module, written through system variables
// 144 and 150..417. Until the input module points them at its tables
// (count 0) those writes change nothing.
struct LetKeyTables {
  uint8_t* phase;        // 0 up, 2 down
  int64_t* counter;      // frames held (> 0) or frames since release (< 0)
  int64_t* pressCount;
  uint32_t count;        // keys in each table
};
extern LetKeyTables g_letKeyTables;

// Writes the key counter of key under the sign rule of its phase: a key
// that is up keeps only negative values, a key that is down only positive
// ones; anything else stores 0. Keys outside the tables change nothing.
void Cmd_LetStoreSlot(uint32_t key, int64_t value);

// Writers for system variables whose state belongs to other modules: the
// dropped-file count (15), the call parameters (53, 54), the window
// requests (117..120), the menu command (132), the last key and mouse
// button (145, 146) and the text buffers (122, 123). A module installs its
// writer; until then such writes change nothing. Each returns 0, or -1
// after a report.
struct LetSystemWriters {
  int (*writeInt)(uint32_t id, int64_t element, uint32_t op, int64_t value);
  int (*writeFloat)(uint32_t id, int64_t element, uint32_t op, double value);
  int (*writeText)(uint32_t id, const char* text, uint32_t length);
};
// Null restores the empty writers.
void Cmd_LetSetSystemWriters(const LetSystemWriters* writers);
