// The system variables: ids below 1000 whose values are computed from
// engine state when read (the three getters the variable store calls), the
// writes the assignment command makes to the writable ones, and the state
// this module owns (the timer groups' stop times, the DirectX version).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/time/plat_time.h"
#include "script/task_record.h"
#include "script/tasks.h"

constexpr uint32_t SYSVAR_LAST_INT_ID = 550;
constexpr uint32_t SYSVAR_FIRST_STRING_ID = 12;
constexpr uint32_t SYSVAR_LAST_STRING_ID = 131;
constexpr int64_t SYSVAR_SCRIPT_DATA_VERSION = 555;
// The DirectX major version the scripts see. There is no DirectX here; a
// game that checks for a minimum version gets the last version such games
// were written for.
constexpr int32_t SYSVAR_DIRECTX_VERSION = 9;

// The local time taken once at start-up.
extern PlatLocalTime g_startLocalTime;
// When each of the four timer groups was stopped (read while it is).
extern uint32_t g_timerGroupStopTime[4];

// The getters (any id, any index; ids without a value give 0, 0.0 or "").
int64_t SysVar_GetInt(uint32_t id, int64_t index);
double SysVar_GetFloat(uint32_t id, int64_t index);
// buffer holds 4096 bytes and receives a NUL-terminated string.
void SysVar_GetString(uint32_t id, char* buffer, int64_t index);

// The call frame of the running task at its current call level; null when
// there is none.
inline GosubFrame* SysVar_CurrentFrame() {
  const TaskRecord* t = g_curTask;
  if (!t || t->callDepth < 0 || t->callDepth >= VM_FRAME_DEPTH) return nullptr;
  return t->callFrames[t->callDepth];
}

// A slot index the frame holds: not above the kind's count, and inside the
// frame's 16 slots whatever count the compiled call announced.
inline bool SysVar_InSlots(int64_t index, uint8_t count) { return index >= 0 && index <= count && index < VM_SLOTS; }

// Element index of the integer call slots, 53 (parameters) or 60 (results),
// of the running task's current frame: 0 outside its slots or without one.
inline int64_t SysVar_CallSlotInt(uint32_t id, int64_t index) {
  const GosubFrame* f = SysVar_CurrentFrame();
  if (!f) return 0;
  if (id == 53) return SysVar_InSlots(index, f->intParamCount) ? f->intParams[index] : 0;
  return SysVar_InSlots(index, f->intReturnCount) ? f->intReturns[index] : 0;
}

// Milliseconds timer group g (0..3) has run: up to now while it runs, up to
// its stop time while it is stopped; an unsigned 32-bit difference.
uint32_t SysVar_TimerElapsed(uint32_t group);
// The DirectX version start-up keeps in g_directXVersion.
int32_t Disp_GetDirectXVersion();

// --- Writes (the assignment command) -------------------------------------
// Each returns 0, or -1 after a report. element is the target's element
// index (a reference for 50, 51 and 52), op the assignment operator 0..8.
enum : uint32_t {
  SYSVAR_ERR_NOT_WRITABLE = 101150,
  SYSVAR_ERR_REF_TYPE = 108230,
  SYSVAR_ERR_WRONG_OP = 101140,
};
int SysVar_SetInt(uint32_t id, int64_t element, uint32_t op, int64_t value);
int SysVar_SetFloat(uint32_t id, int64_t element, uint32_t op, double value);
int SysVar_SetString(uint32_t id, int64_t element, const char* text, uint32_t length);

// Writes the key counter of key under the sign rule of its phase: a key
// that is up keeps only negative values, a key that is down only positive
// ones; anything else stores 0. Keys outside the key table change nothing.
void Cmd_LetStoreSlot(uint32_t key, int64_t value);

// --- The call frame (parameters and results of a call) -------------------
// Ids 53 to 66 read the running task's frame at its current call level:
// its parameters are those of the call that entered it, its results those
// of the last call made from it. False for an id not served here.
bool SysVar_CallInt(uint32_t id, int64_t index, int64_t* out);
bool SysVar_CallFloat(uint32_t id, int64_t index, double* out);
bool SysVar_CallString(uint32_t id, int64_t index, char* buffer);
// Writes integer (53) or float (54) parameter slot index of the current
// frame with an assignment operator; nothing outside the frame's slots.
void SysVar_SetCallInt(int64_t index, uint32_t op, int64_t value);
void SysVar_SetCallFloat(int64_t index, uint32_t op, double value);

// --- The text record's two buffers (ids 122 and 123) ---------------------
// Installed by the text module; until then they read "" and writes change
// nothing. which is 0 or 1.
struct SysVarTextBuffers {
  const char* (*read)(int which);
  void (*write)(int which, const char* text, uint32_t length);
};
void SysVar_SetTextBuffers(const SysVarTextBuffers* buffers);
void SysVar_WriteTextBuffer(int which, const char* text, uint32_t length);
