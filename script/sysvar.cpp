// The read side of the system variables: one switch per element type over
// engine state. Every index is bounded by the table it reads, whatever the
// variable's definition allows, and anything outside gives 0, 0.0 or "".
#include "script/sysvar.h"

#include <cstring>

#include "core/app.h"
#include "core/err.h"
#include "core/obj_tree.h"
#include "core/settings.h"
#include "core/str.h"
#include "core/tables.h"
#include "core/window_state.h"
#include "platform/memory/plat_memory.h"
#include "script/eval.h"
#include "script/project_config.h"
#include "script/script_files.h"
#include "script/sysvar_sources.h"
#include "script/task_record.h"
#include "script/tasks.h"
#include "script/var.h"

// Holds a clock reading, not a duration: SysVar_TimerElapsed subtracts the group's start time from
// it while the group is not running.
uint32_t g_timerGroupStopTime[4];

int32_t Disp_GetDirectXVersion() { return SYSVAR_DIRECTX_VERSION; }

uint32_t SysVar_TimerElapsed(uint32_t group) {
  if (group >= 4) return 0;
  uint32_t now = g_timerGroupRunning[group] ? Plat_TimeMs() : g_timerGroupStopTime[group];
  // The difference is taken modulo 2^32, so a span across the wrap of the millisecond clock still
  // comes out right: start 0xFFFFFFF0 and now 0x10 give 0x20, which is 32 ms.
  return now - g_timerGroupStart[group];
}

namespace {

constexpr size_t TEXT_SIZE = VAR_SYSTEM_STRING_SIZE;

// The eight fields in the order scripts number them: year, month, day of
// week, day, hour, minute, second, milliseconds.
int64_t TimeField(const PlatLocalTime& t, int64_t field) {
  switch (field) {
    case 0: return t.year;
    case 1: return t.month;
    case 2: return t.weekday;
    case 3: return t.day;
    case 4: return t.hour;
    case 5: return t.minute;
    case 6: return t.second;
    case 7: return t.millisecond;
    default: return 0;
  }
}

// Indices 0 to 7 read the clock now, 8 to 15 the same fields of the start-up time: index 10 is
// field 2, the weekday at start-up. Each read of a current field takes a new clock reading, so two
// fields read one after the other may belong to different seconds.
int64_t LocalTime(int64_t index) {
  if (index >= 0 && index < 8) {
    PlatLocalTime now;
    Plat_LocalTime(&now);
    return TimeField(now, index);
  }
  if (index >= 8 && index < 16) return TimeField(g_startLocalTime, index - 8);
  return 0;
}

// Memory sizes in the 32-bit fields scripts were written for.
int64_t Memory(uint32_t id) {
  PlatMemoryStatus m;
  if (!Plat_MemoryStatus(&m)) return 0;
  // Sizes past 32 bits stick at 4294967295. Plain truncation would turn 8 GB into 0.
  auto clamp = [](uint64_t v) { return int64_t(v > 0xFFFFFFFFu ? 0xFFFFFFFFu : v); };
  switch (id) {
    case 5: return clamp(m.totalBytes);
    case 6: return m.loadPercent;
    default: return clamp(m.availableBytes);
  }
}

int64_t LoopCount() {
  const TaskRecord* t = g_curTask;
  // loopDepth counts from 1 and 0 means no loop, so the innermost loop at depth 3 is
  // loopFrames[2]. The upper bound keeps that index inside the frame table.
  if (!t || t->loopDepth < 1 || t->loopDepth > VM_FRAME_DEPTH) return 0;
  const LoopFrame* f = t->loopFrames[t->loopDepth - 1];
  return f ? f->count : 0;
}

// A reference: variable id in the high half, element in the low half. Only
// variables of the table with an id of 1000 or more can be referenced.
uint32_t RefId(int64_t ref) { return uint32_t(uint64_t(ref) >> 32); }
// The low half is unsigned, so an element is never negative: 0x000003E800000005 is element 5 of
// variable 1000, and a low half of 0xFFFFFFFF is element 4294967295, not -1.
int64_t RefElement(int64_t ref) { return int64_t(uint32_t(uint64_t(ref))); }
const VarRecord* RefRecord(int64_t ref) {
  uint32_t id = RefId(ref);
  return id >= VAR_FIRST_USER_ID ? Var_Record(id) : nullptr;
}
// The referenced element becomes the evaluator's last variable, so an
// output argument written as such a read names that element.
void PointAt(int64_t ref) {
  g_lastVarId = RefId(ref);
  g_lastVarIndex = RefElement(ref);
}

// Key tables: every key number and pad bounded before the source is asked.
int64_t Counter(int64_t key) {
  // The pad helpers below return -1 for a bad pad or button. That fails this test, so their result
  // can be passed in unchecked and reads as 0.
  return key >= 0 && key < SYSVAR_KEYS ? g_sysVarSources.keyCounter(uint32_t(key)) : 0;
}
int64_t Presses(int64_t key) {
  return key >= 0 && key < SYSVAR_KEYS ? g_sysVarSources.keyPressCount(uint32_t(key)) : 0;
}
bool PadIndex(int64_t pad) { return pad >= 0 && pad < SYSVAR_PADS; }
bool PadButtonIndex(int64_t e) { return e >= 0 && e < int64_t(SYSVAR_PADS * SYSVAR_PAD_BUTTONS); }

}  // namespace

// Key number of pad p's direction d (0 up, 1 down, 2 left, 3 right), or -1.
static int64_t PadDirectionKey(int64_t pad, uint32_t direction) {
  if (!PadIndex(pad) || direction > 3) return -1;
  // Pad 1, direction 2 (left) is key 384 + 36 * 1 + 2 = 422.
  return SYSVAR_PAD_FIRST_KEY + SYSVAR_PAD_KEYS * pad + direction;
}
// Key number of button e mod 32 of pad e div 32, or -1.
static int64_t PadButtonKey(int64_t e) {
  if (!PadButtonIndex(e)) return -1;
  // The 4 skips the pad's direction keys. Element 37 is button 5 of pad 1: 384 + 4 + 36 + 5 = 429.
  // The largest element, 511, gives key 959, still inside the key table.
  return SYSVAR_PAD_FIRST_KEY + 4 + SYSVAR_PAD_KEYS * (e / SYSVAR_PAD_BUTTONS) + e % SYSVAR_PAD_BUTTONS;
}

int64_t SysVar_GetInt(uint32_t id, int64_t index) {
  int64_t v = 0;
  // The call-frame ids are tried first; an id declined there goes on to the id ranges and then to
  // the switch, where an unknown one ends as 0.
  if (SysVar_CallInt(id, index, &v)) return v;
  const SysVarSources& in = g_sysVarSources;
  // The id selects an entry of g_cmdBytes and that entry is the key number, so index plays no
  // part: id 152 reads the counter of key g_cmdBytes[2].
  if (id >= 150 && id <= 278) return Counter(g_cmdBytes[id - 150]);
  if (id >= 279 && id <= 282) return Counter(PadDirectionKey(index, id - 279));
  if (id >= 284 && id <= 411) return Presses(g_cmdBytes[id - 284]);
  if (id >= 413 && id <= 416) return Presses(PadDirectionKey(index, id - 413));
  // Gives the key number itself instead of the key's state; a script can use it as the index of
  // variable 144.
  if (id >= 418 && id <= 545) return g_cmdBytes[id - 418];
  // The pad is tested here because the helper's -1 would otherwise reach the script as a key
  // number. Id 550 does the same for buttons.
  if (id >= 546 && id <= 549) return PadIndex(index) ? PadDirectionKey(index, id - 546) : 0;
  // The window comes from the id, not from index: 136 is window 2.
  if (id >= 134 && id <= 137) return in.cursorX(id - 134);
  if (id >= 139 && id <= 142) return in.cursorY(id - 139);
  switch (id) {
    case 0: return LocalTime(index);
    case 1:
      if (index == 0) return Plat_TimeMs();
      if (index >= 1 && index <= 4) return SysVar_TimerElapsed(uint32_t(index - 1));
      return 0;
    case 2: return g_osVersion;
    case 3: return g_directXVersion;
    case 4: return g_cfgSoundOn > 0 ? 1 : 0;
    case 5:
    case 6:
    case 7: return Memory(id);
    case 9: return g_folderNotWritable;
    case 11: return g_cfgDebugTools;
    case 13: return g_argLast;
    case 15: return g_droppedFileCount;
    case 48: return LoopCount();
    case 49: return 999;
    case 50: {
      const VarRecord* r = RefRecord(index);
      if (!r) return 0;
      // Done only once the record is found, so a bad reference leaves the evaluator's last
      // variable as it was.
      PointAt(index);
      if (r->type == VAR_TYPE_FLOAT) return Var_TruncToInt(Var_GetFloat(RefId(index), RefElement(index)));
      return Var_GetInt(RefId(index), RefElement(index));
    }
    case 67: {
      const TaskRecord* t = g_curTask;
      return t && index >= 0 && index < VM_SLOTS ? t->intSlots[index] : 0;
    }
    case 70: {
      const VarRecord* r = RefRecord(index);
      return r ? r->type : 0;
    }
    case 108: return SYSVAR_SCRIPT_DATA_VERSION;
    // The relaxed load gives a whole count but orders nothing else, so other engine state read
    // beside it may belong to another frame.
    case 109: return g_frameCount.load(std::memory_order_relaxed);
    case 110: return g_runPass;
    case 111: return SysVar_TimerElapsed(0);
    case 112: return g_saveFolderMode;
    case 113: return g_useDirect3D ? 1 : 0;
    case 114: return g_screenCaps.bitsPerPixel;
    case 115: return g_screenCaps.width;
    case 116: return g_screenCaps.height;
    case 117: return g_maximizeRequest;
    case 118: return g_minimizeRequest;
    case 119: return g_closeRequested;
    case 120: return g_titleDoubleClick;
    case 121: return g_cfgStartWindow;
    case 124: return g_varTableValue;
    case 126: return g_taskRoot ? g_taskRoot->childCount : 0;
    case 132: return g_menuCommand;
    case 133: return in.cursorX(0);
    case 138: return in.cursorY(0);
    // Key 0 reads as 0 here although Counter would accept it; the write side leaves it out in the
    // same way.
    case 144: return index > 0 ? Counter(index) : 0;
    case 145: return in.lastKeyDown();
    case 146: return in.lastMouseButton();
    case 147:
    case 148:
    case 149:
      // index is the touch point and the id picks its word, 0 to 2. A point outside the table
      // gives 0, not the -1 that means no finger.
      return index >= 0 && index < SYSVAR_TOUCH_POINTS ? in.touchWord(uint32_t(index), id - 147) : 0;
    case 283: return Counter(PadButtonKey(index));
    case 417: return Presses(PadButtonKey(index));
    case 550: return PadButtonIndex(index) ? PadButtonKey(index) : 0;
    default: return 0;
  }
}

double SysVar_GetFloat(uint32_t id, int64_t index) {
  double v = 0.0;
  if (SysVar_CallFloat(id, index, &v)) return v;
  switch (id) {
    case 10: return 3.141592653589793;
    case 51: {
      const VarRecord* r = RefRecord(index);
      if (!r) return 0.0;
      PointAt(index);
      // A double holds integers exactly only up to 2^53; larger values may be rounded.
      if (r->type == VAR_TYPE_INT) return double(Var_GetInt(RefId(index), RefElement(index)));
      return Var_GetFloat(RefId(index), RefElement(index));
    }
    case 68: {
      const TaskRecord* t = g_curTask;
      return t && index >= 0 && index < VM_SLOTS ? t->floatSlots[index] : 0.0;
    }
    default: return 0.0;
  }
}

// The text record's buffers, until the text module installs its own.
static const char* NoText(int) { return ""; }
static void DropText(int, const char*, uint32_t) {}
static SysVarTextBuffers s_textBuffers = {NoText, DropText};

// The pointers are copied, so b need not outlive the call. A null b or a null entry puts the stub
// back, which lets the callers use both pointers without a null test.
void SysVar_SetTextBuffers(const SysVarTextBuffers* b) {
  s_textBuffers.read = b && b->read ? b->read : NoText;
  s_textBuffers.write = b && b->write ? b->write : DropText;
}

void SysVar_WriteTextBuffer(int which, const char* text, uint32_t length) {
  s_textBuffers.write(which, text, length);
}

// Copies text, cut to at most 4095 bytes without splitting a double-byte
// character.
static void Put(char* buffer, const char* text) {
  if (!text) {
    buffer[0] = 0;
    return;
  }
  size_t n = strnlen(text, TEXT_SIZE);
  // n reaches TEXT_SIZE only when no terminator was found in that many bytes. A text of 4095 bytes
  // is therefore copied whole, and a longer one is cut so that the NUL still fits.
  if (n > TEXT_SIZE - 1) n = Str_CharBoundary(text, TEXT_SIZE - 1);
  memcpy(buffer, text, n);
  buffer[n] = 0;
}

static void DroppedFile(char* buffer, int64_t index) {
  {
    // SetDroppedFileCount frees entries under this same lock, so the name must be copied before
    // the lock is released. The inner block ends before Var_Report, so this lock is not held while
    // reporting.
    AppLockGuard lock(LOCK_STATE);
    if (index >= 0 && index < int64_t(g_droppedFileCount) && g_droppedFiles) {
      Put(buffer, g_droppedFiles[index]);
      return;
    }
  }
  buffer[0] = 0;
  Var_Report(EXPR_ERR_INDEX);
}

void SysVar_GetString(uint32_t id, char* buffer, int64_t index) {
  // Set before any test, so each early return below leaves an empty string.
  buffer[0] = 0;
  if (id < SYSVAR_FIRST_STRING_ID || id > SYSVAR_LAST_STRING_ID) return;
  if (SysVar_CallString(id, index, buffer)) return;
  switch (id) {
    case 12: Put(buffer, index >= 0 && index < APP_MAX_ARGS ? g_args[index] : ""); return;
    case 14: DroppedFile(buffer, index); return;
    case 52: {
      const VarRecord* r = RefRecord(index);
      if (!r) return;
      PointAt(index);
      Put(buffer, Var_ElemGetString(RefId(index), RefElement(index)));
      return;
    }
    case 69: {
      const TaskRecord* t = g_curTask;
      // A bad index and a missing task pass null, which Put turns into an empty string, just as it
      // does for an empty slot.
      Put(buffer, t && index >= 0 && index < VM_TASK_STRING_SLOTS ? t->stringSlots[index] : nullptr);
      return;
    }
    case 103: Put(buffer, g_exeFolder); return;
    case 104: Put(buffer, g_projectFolder); return;
    case 105: Put(buffer, g_saveFolder); return;
    case 106: Put(buffer, g_appDataFolder); return;
    case 107: Put(buffer, g_documentsFolder); return;
    case 122: Put(buffer, s_textBuffers.read(0)); return;
    case 123: Put(buffer, s_textBuffers.read(1)); return;
    case 125: {
      const TreeNode* n = g_curTaskNode;
      Put(buffer, n && n->name ? n->name : "");
      return;
    }
    case 127:
      // Only the low 8 bits count: 65 and 321 both give "A", and 0 gives an empty string.
      buffer[0] = char(uint8_t(uint64_t(index)));
      buffer[1] = 0;
      return;
    case 128: Put(buffer, g_cgNameBase); return;
    case 129: Put(buffer, g_soundNameBase); return;
    case 130: Put(buffer, g_taskBasePath); return;
    case 131: Put(buffer, g_menuBasePath); return;
    default: return;
  }
}
