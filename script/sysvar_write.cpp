// The write side of the system variables: what an assignment to a writable
// system variable changes. Keys and pads are bounded by the key table,
// whatever index the variable's definition allows.
#include <cstdlib>

#include "core/app.h"
#include "core/obj_tree.h"
#include "core/str.h"
#include "core/window_state.h"
#include "script/script_files.h"
#include "script/sysvar.h"
#include "script/sysvar_sources.h"
#include "script/var.h"

constexpr uint32_t ELEM_OPS = 9;   // = += -= *= /= %= &= |= ^=

void Cmd_LetStoreSlot(uint32_t key, int64_t value) {
  if (key >= SYSVAR_KEYS) return;
  const SysVarSources& in = g_sysVarSources;
  if (in.keyPhase(key) == 0) in.setKeyCounter(key, value < 0 ? value : 0);
  else in.setKeyCounter(key, value > 0 ? value : 0);
}

static void StoreSlot(int64_t key, int64_t value) {
  if (key >= 0 && key < SYSVAR_KEYS) Cmd_LetStoreSlot(uint32_t(key), value);
}

static void SetPresses(int64_t key, int64_t value) {
  if (key >= 0 && key < SYSVAR_KEYS) g_sysVarSources.setKeyPressCount(uint32_t(key), value);
}

static int64_t PadDirectionKey(int64_t pad, uint32_t direction) {
  if (pad < 0 || pad >= SYSVAR_PADS) return -1;
  return SYSVAR_PAD_FIRST_KEY + SYSVAR_PAD_KEYS * pad + direction;
}
static int64_t PadButtonKey(int64_t e) {
  if (e < 0 || e >= int64_t(SYSVAR_PADS * SYSVAR_PAD_BUTTONS)) return -1;
  return SYSVAR_PAD_FIRST_KEY + 4 + SYSVAR_PAD_KEYS * (e / SYSVAR_PAD_BUTTONS) + e % SYSVAR_PAD_BUTTONS;
}

// A reference names a user variable of the table and its element.
static uint32_t RefId(int64_t ref) { return uint32_t(uint64_t(ref) >> 32); }
static int64_t RefElement(int64_t ref) { return int64_t(uint32_t(uint64_t(ref))); }
static uint8_t RefType(int64_t ref) {
  const VarRecord* r = RefId(ref) >= VAR_FIRST_USER_ID ? Var_Record(RefId(ref)) : nullptr;
  return r ? r->type : uint8_t(VAR_TYPE_NONE);
}

static int Fail(uint32_t code) {
  Var_Report(code);
  return -1;
}

// The scripts may only shorten the dropped-file list: the entries past the
// new count are freed at once, so the next drop, which frees the list by its
// count, neither leaks them nor frees entries that are not there.
static void SetDroppedFileCount(int64_t value) {
  int64_t wanted = int32_t(uint32_t(uint64_t(value)));
  AppLockGuard lock(LOCK_STATE);
  if (wanted < 0 || wanted >= int64_t(g_droppedFileCount)) return;
  for (uint32_t i = uint32_t(wanted); i < g_droppedFileCount; i++) {
    free(g_droppedFiles[i]);
    g_droppedFiles[i] = nullptr;
  }
  g_droppedFileCount = uint32_t(wanted);
}

int SysVar_SetInt(uint32_t id, int64_t e, uint32_t op, int64_t v) {
  if (id >= 150 && id <= 278) {
    Cmd_LetStoreSlot(g_cmdBytes[id - 150], v);
    return 0;
  }
  if (id >= 279 && id <= 282) {
    StoreSlot(PadDirectionKey(e, id - 279), v);
    return 0;
  }
  if (id >= 284 && id <= 412) {
    SetPresses(g_cmdBytes[id - 284], v);
    return 0;
  }
  if (id >= 413 && id <= 416) {
    SetPresses(PadDirectionKey(e, id - 413), v);
    return 0;
  }
  switch (id) {
    case 15: SetDroppedFileCount(v); return 0;
    case 50: {
      if (RefType(e) != VAR_TYPE_INT) return Fail(SYSVAR_ERR_REF_TYPE);
      if (op >= ELEM_OPS) return Fail(SYSVAR_ERR_WRONG_OP);
      VarValue value;
      value.i = v;
      g_elemOpTable[op](RefId(e), RefElement(e), value);
      return 0;
    }
    case 53: SysVar_SetCallInt(e, op, v); return 0;
    case 117: g_maximizeRequest = uint8_t(v); return 0;
    case 118: g_minimizeRequest = uint8_t(v); return 0;
    case 119: g_closeRequested = uint8_t(v); return 0;
    case 120: g_titleDoubleClick = uint8_t(v); return 0;
    case 132: g_menuCommand = v; return 0;
    case 144:
      if (e > 0) StoreSlot(e, v);
      return 0;
    case 145: g_sysVarSources.setLastKeyDown(uint32_t(uint64_t(v))); return 0;
    case 146: g_sysVarSources.setLastMouseButton(uint32_t(uint64_t(v))); return 0;
    case 283: StoreSlot(PadButtonKey(e), v); return 0;
    case 417: SetPresses(PadButtonKey(e), v); return 0;
    default: return Fail(SYSVAR_ERR_NOT_WRITABLE);
  }
}

int SysVar_SetFloat(uint32_t id, int64_t e, uint32_t op, double v) {
  if (id == 51) {
    if (RefType(e) != VAR_TYPE_FLOAT) return Fail(SYSVAR_ERR_REF_TYPE);
    Var_SetDouble(RefId(e), RefElement(e), v);
    return 0;
  }
  if (id == 54) SysVar_SetCallFloat(e, op, v);
  return 0;   // the other float system variables ignore writes
}

int SysVar_SetString(uint32_t id, int64_t e, const char* text, uint32_t length) {
  switch (id) {
    case 128: Str_Copy(g_cgNameBase, OBJ_PATH_SIZE, text); return 0;
    case 131: Str_Copy(g_menuBasePath, OBJ_PATH_SIZE, text); return 0;
    case 122:
    case 123: SysVar_WriteTextBuffer(id - 122, text, length); return 0;
    case 52:
      if (RefType(e) != VAR_TYPE_STRING) return Fail(SYSVAR_ERR_REF_TYPE);
      Var_SetString(RefId(e), RefElement(e), text);
      return 0;
    default: return Fail(SYSVAR_ERR_NOT_WRITABLE);
  }
}
