// Argument fetch: evaluates the arguments of the running command into the
// argument tables, checks their ranges, and the state that says which
// command runs.
//
// A handler calls Vm_FetchArgs with its own command number and returns -1 at
// once when it fails; it then reads parameter p as argument n = g_argSlot[p]
// (0: not given) in g_argInt[n], g_argStr[n] or g_argRaw[n]. An output
// parameter's variable element is g_argVarId[n], g_argVarIndex[n].
// The tables are valid until the next fetch.
#pragma once
#include <cstdint>

#include "script/script_files.h"

constexpr int VM_ARG_STRING_SIZE = 4096;

// The running command: the scheduler points g_curCode at the running task's
// copy of its script's code and sets g_curPc to the index of the command it
// calls (tests set both directly).
extern const ScriptCode* g_curCode;
extern uint32_t g_curPc;

// The location of the running command for error reports (a hook for
// Err_SetLocationHook): the source name of g_curCode's script and the line
// of command g_curPc; false while no command is selected.
bool Vm_CurrentLocation(const char** scriptName, int32_t* line);

// Per parameter id.
extern uint8_t g_argSlot[SCR_PARAM_IDS];
// Per argument number 1..99 (entry 0 unused).
extern uint8_t g_argCount;
extern uint32_t g_argParamId[SCR_MAX_ARGS + 1];
extern uint32_t g_argType[SCR_MAX_ARGS + 1];
extern uint32_t g_argOp[SCR_MAX_ARGS + 1];
extern uint32_t g_argLen[SCR_MAX_ARGS + 1];
extern uint32_t g_argOffset[SCR_MAX_ARGS + 1];
extern int64_t g_argInt[SCR_MAX_ARGS + 1];
extern char* g_argStr[SCR_MAX_ARGS + 1];             // VM_ARG_STRING_SIZE bytes, kept for the run
// The unevaluated bytecode of a raw argument (g_argLen bytes), or null when
// the descriptor's offset and length do not lie in the expression section
// (commands that keep a jump target in the length field).
extern const uint8_t* g_argRaw[SCR_MAX_ARGS + 1];
extern uint32_t g_argVarId[SCR_MAX_ARGS + 1];
extern int64_t g_argVarIndex[SCR_MAX_ARGS + 1];
extern uint8_t g_argIsTarget[SCR_MAX_ARGS + 1];

// Range-check reports.
enum : uint32_t {
  VM_ERR_RANGE = 101000,      // command, parameter, value, minimum, maximum
  VM_ERR_BELOW = 101010,      // command, parameter, value, minimum
  VM_ERR_COLOR_OR_NONE = 101020,
  VM_ERR_COLOR = 101030,
  VM_ERR_ABOVE_3 = 101210,    // command, parameter, value, 3
  VM_ERR_NEGATIVE = 101220,
};

// Minimum and maximum of each check kind (kinds 26 and 27 take their
// maximum from window 0's logical size when they check).
extern const int64_t g_argCheckMin[SCR_CHECK_KINDS];
extern const int64_t g_argCheckMax[SCR_CHECK_KINDS];

// 0, or -1 after a report: a failed range check (the arguments after it are
// not fetched), or a descriptor the script file cannot back (a parameter id
// the command does not have, an expression outside the section: 105000).
int Vm_FetchArgs(uint32_t command);
// The same, with string arguments evaluated as type-3 strings whatever their
// descriptor's type byte says (a call's label descriptor keeps a label index
// there).
int Vm_FetchArgsAs(uint32_t command, bool stringsAsType3);

// The number argument n's expression gives, for a parameter whose handler
// evaluates it when its operation runs: a raw argument (the fetch left it
// unevaluated) is evaluated now by its expression type; one the fetch
// evaluated gives that value. False after the bad-data report when a raw
// argument's expression does not lie in the script.
bool Vm_ArgNumber(uint32_t n, int64_t* out);

// Checks value against kind for parameter param of command; 0 or -1 after
// the report.
int Vm_CheckArg(uint32_t command, uint32_t param, uint32_t kind, int64_t value);

// Frees the string buffers (tests, fuzzing).
void Vm_ResetArgsForTest();
