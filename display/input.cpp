// Input: the main thread snapshots the devices into the key table each pass
// of its loop; each frame turns wheel, movement and the joysticks into keys
// and advances every key's counter through the four slot operations.
#include "display/input.h"

#include <cstring>

#include "core/app.h"
#include "display/cursor.h"
#include "display/present.h"
#include "display/window.h"
#include "platform/library/plat_library.h"
#include "platform/time/plat_time.h"
#include "platform/window/plat_window.h"
#include "script/control_flow.h"
#include "script/tasks.h"
#include "script/sysvar_sources.h"

std::atomic<uint8_t> g_keyState[IN_KEY_COUNT];
int8_t g_keyPhase[IN_KEY_COUNT];
int64_t g_keyCounter[IN_KEY_COUNT];
int64_t g_keyPressCount[IN_KEY_COUNT];
std::atomic<int32_t> g_activeWindow{-1};

// Backspace, tab, enter, shift, control, alt, pause, escape, space to the
// arrows, print screen to the digits, the letters, the numeric pad and F1
// to F24, the locks, the left and right modifiers and the OEM keys.
const uint8_t g_watchedKeys[IN_WATCHED_COUNT] = {
    8, 9, 13, 16, 17, 18, 19, 27, 32, 33, 34, 35, 36, 37, 38, 39,
    40, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 65,
    66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81,
    82, 83, 84, 85, 86, 87, 88, 89, 90, 96, 97, 98, 99, 100, 101, 102,
    103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118,
    119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134,
    135, 144, 145, 160, 161, 162, 163, 164, 165, 186, 187, 188, 189, 190, 191, 192,
    219, 220, 221, 222, 226,
};

uint8_t g_joyEnabled = 0;
int32_t g_joyCount = 0;
PlatJoyState g_joyInfo[IN_PADS];
uint8_t g_joyConnected[IN_PADS];
uint32_t g_joyButtonMasks[32];

int32_t g_touchPoints[IN_TOUCH_POINTS][3];
std::atomic<int8_t> g_touchClickCountdown{0};

// Where each window's cursor was found by the last pass (the window records
// hold a copy for the window procedure, on the main thread).
struct CursorSlot {
  std::atomic<int32_t> x{0}, y{0};
  std::atomic<uint8_t> outside{1}, farOutside{1};
};
static CursorSlot s_cursor[WND_COUNT];

// ---- slot operations ----

void Vm_SlotDecrement(int key) { g_keyCounter[key] -= 1; }
void Vm_SlotStart(int key) {
  g_keyCounter[key] = 1;
  g_keyPhase[key] = 2;
  g_keyPressCount[key] += 1;
}
void Vm_SlotStop(int key) {
  g_keyCounter[key] = -1;
  g_keyPhase[key] = 0;
}
void Vm_SlotIncrement(int key) { g_keyCounter[key] += 1; }

InSlotOp g_slotOps[4] = {Vm_SlotDecrement, Vm_SlotStart, Vm_SlotStop, Vm_SlotIncrement};

void App_InstallSlotOps() {
  g_slotOps[0] = Vm_SlotDecrement;
  g_slotOps[1] = Vm_SlotStart;
  g_slotOps[2] = Vm_SlotStop;
  g_slotOps[3] = Vm_SlotIncrement;
}

static inline void RunSlot(int key, uint8_t down) { g_slotOps[(g_keyPhase[key] & 2) | (down >> 7)](key); }
static inline void RunSlot(int key) { RunSlot(key, g_keyState[key].load(std::memory_order_relaxed)); }

void In_ResetForTest() {
  for (auto& k : g_keyState) k.store(0, std::memory_order_relaxed);
  memset(g_keyPhase, 0, sizeof g_keyPhase);
  memset(g_keyCounter, 0, sizeof g_keyCounter);
  memset(g_keyPressCount, 0, sizeof g_keyPressCount);
  g_activeWindow = -1;
  g_touchClickCountdown = 0;
  for (auto& c : s_cursor) {
    c.x = 0;
    c.y = 0;
    c.outside = 1;
    c.farOutside = 1;
  }
  memset(g_joyConnected, 0, sizeof g_joyConnected);
  for (auto& j : g_joyInfo) j = {PLAT_JOY_CENTRE, PLAT_JOY_CENTRE, 0};
}

// ---- coordinates ----

InPoint In_ClientToLogical(int index, int32_t cx, int32_t cy) {
  const WindowRecord& w = g_windows[index];
  int64_t lw = w.logicalWidth, lh = w.logicalHeight;
  int64_t ow = g_outputSize.width, oh = g_outputSize.height;
  int64_t ox = g_outputOffset.width, oy = g_outputOffset.height;
  int64_t x = cx, y = cy;
  if (index == 0) {
    if (ow != 0) x = (x - ox) * lw / ow;
    if (oh != 0) y = (y - oy) * lh / oh;
  }
  InPoint p{int32_t(x), int32_t(y), 0, 0};
  if (x < 0 || y < 0 || x >= lw || y >= lh) {
    p.outside = 1;
    // The black margins around a fitted picture still count as the window.
    int64_t mx = ow != 0 ? ox * lw / ow : ox;
    int64_t my = oh != 0 ? oy * lh / oh : oy;
    if (x < -mx || y < -my || x >= mx + lw || y >= my + lh) p.farOutside = 1;
  }
  return p;
}

// ---- per pass of the main loop ----

void In_PollKeyboardMouse() {
  // A minimised window is not the one the player uses. Checked here, on the
  // main thread that also writes the active bytes.
  for (auto& w : g_windows)
    if (w.handle && w.active && Plat_WindowIsMinimized(w.handle)) {
      w.active = 0;
      if (w.index == 0) g_mainWindowActive = 0;
    }
  int active = -1;
  for (int i = 0; i < WND_COUNT && active < 0; i++)
    if (g_windows[i].active) active = i;
  uint8_t keys[PLAT_KEY_TABLE];
  Plat_GetKeyboardState(keys);
  int8_t countdown = g_touchClickCountdown.load();
  if (countdown > 0) {
    if (countdown == 1) keys[1] = 0x80;
    g_touchClickCountdown = int8_t(countdown - 1);
  }
  if (active < 0) {
    g_activeWindow = -1;
    for (auto& k : g_keyState) k.store(0, std::memory_order_relaxed);
    Plat_ResetKeyboardState();
    return;
  }
  g_activeWindow = active;
  for (int k = 0; k < PLAT_KEY_TABLE; k++) g_keyState[k].store(keys[k], std::memory_order_relaxed);

  int sx, sy;
  // Without a position the last one stands.
  if (!Plat_GetCursorPos(&sx, &sy)) return;
  for (int i = 0; i < WND_COUNT; i++) {
    WindowRecord& w = g_windows[i];
    InPoint p{0, 0, 1, 1};
    PlatRect r;
    if (w.handle && Plat_WindowClientRect(w.handle, &r)) p = In_ClientToLogical(i, sx - r.x, sy - r.y);
    s_cursor[i].x = p.x;
    s_cursor[i].y = p.y;
    s_cursor[i].outside = p.outside;
    s_cursor[i].farOutside = p.farOutside;
    w.cursorX = p.x;
    w.cursorY = p.y;
    w.outside = p.outside;
    w.farOutside = p.farOutside;
  }
}

// ---- per frame ----

void In_PollJoysticks() {
  if (!g_joyEnabled) return;
  memset(g_joyConnected, 0, sizeof g_joyConnected);
  for (int p = 0; p < g_joyCount && p < IN_PADS; p++) {
    if (Plat_JoyRead(p, &g_joyInfo[p])) g_joyConnected[p] = 1;
    // No dead zone: only the exact centre is neither way.
    const PlatJoyState& j = g_joyInfo[p];
    int base = IN_JOY_KEY_BASE + IN_JOY_KEYS_PER_PAD * p;
    auto set = [&](int k, bool down) { g_keyState[base + k].store(down ? 0x80 : 0, std::memory_order_relaxed); };
    set(0, j.y < 32767);
    set(1, j.y >= 32768);
    set(2, j.x < 32767);
    set(3, j.x >= 32768);
    for (int b = 0; b < 32; b++) set(4 + b, (j.buttons & g_joyButtonMasks[b]) != 0);
    for (int k = 0; k < IN_JOY_KEYS_PER_PAD; k++) RunSlot(base + k);
  }
}

int In_InitJoysticks() {
  for (int b = 0; b < 32; b++) g_joyButtonMasks[b] = 1u << b;
  // A pad never read holds its centre, not a direction.
  for (auto& j : g_joyInfo) j = {PLAT_JOY_CENTRE, PLAT_JOY_CENTRE, 0};
  int n = Plat_JoyCount();
  g_joyCount = n < 0 ? 0 : n > IN_PADS ? IN_PADS : n;
  return g_joyCount >= 1 ? 1 : 0;
}

void In_UpdateFrameInput() {
  int active = g_activeWindow;
  if (g_cfgMouseKeysOn) {
    if (active >= 0 && !s_cursor[active].farOutside) {
      if (g_wheelDelta > 0) g_keyState[IN_KEY_WHEEL_UP] = 0x80;
      else if (g_wheelDelta < 0) g_keyState[IN_KEY_WHEEL_DOWN] = 0x80;
      g_keyState[IN_KEY_MOVED] = g_mouseMoved;
    } else if (active >= 0) {
      // A press beyond the window is not for us; a button held since a
      // press inside stays held.
      for (int k : {1, 2, 4, 5, 6, 7})
        if (g_keyCounter[k] <= 0) g_keyState[k].store(0, std::memory_order_relaxed);
    }
    for (int k = 1; k <= 7; k++) RunSlot(k);
  }
  g_mouseMoved = 0;
  g_wheelDelta = 0;
  if (g_cfgKeysOn) {
    uint8_t any = 0;
    for (uint8_t k : g_watchedKeys) {
      uint8_t s = g_keyState[k].load(std::memory_order_relaxed);
      RunSlot(k, s);
      any |= s & 0x80;
    }
    RunSlot(0, any);
  }
  if (g_cfgJoystickOn) In_PollJoysticks();
  Cur_FrameAutoHide();
  Wnd_UpdateInactivePause();
  if (uint8_t hit = g_dragHitWindow) {
    g_dragHitWindow = 0;
    if (hit <= WND_COUNT)
      if (PlatWindow* h = g_windows[hit - 1].handle) {
        intptr_t pos = intptr_t((uint32_t(g_dragClickY & 0xffff) << 16) | uint32_t(g_dragClickX & 0xffff));
        Plat_PostMessage(h, PLAT_WM_NCLBUTTONDOWN, PLAT_HTCAPTION, pos);
      }
  }
}

// ---- what the system variables read ----

static bool InTable(int64_t key) { return key >= 0 && key < IN_KEY_COUNT; }

uint8_t In_KeyState(int64_t key) { return InTable(key) ? g_keyState[key].load(std::memory_order_relaxed) : 0; }
int64_t In_KeyCounter(int64_t key) { return InTable(key) ? g_keyCounter[key] : 0; }
int64_t In_KeyPressCount(int64_t key) { return InTable(key) ? g_keyPressCount[key] : 0; }

void In_StoreKeyCounter(int64_t key, int64_t value) {
  if (!InTable(key)) return;
  if (g_keyPhase[key] == 0) g_keyCounter[key] = value < 0 ? value : 0;
  else g_keyCounter[key] = value > 0 ? value : 0;
}

void In_StoreKeyPressCount(int64_t key, int64_t value) {
  if (InTable(key)) g_keyPressCount[key] = value;
}

int64_t In_JoyDirectionKey(int64_t pad, int direction) {
  if (pad < 0 || pad >= IN_PADS || direction < 0 || direction > 3) return -1;
  return IN_JOY_KEY_BASE + IN_JOY_KEYS_PER_PAD * pad + direction;
}

int64_t In_JoyButtonKey(int64_t pad, int64_t button) {
  if (pad < 0 || pad >= IN_PADS || button < 0 || button >= 32) return -1;
  return IN_JOY_KEY_BASE + 4 + IN_JOY_KEYS_PER_PAD * pad + button;
}

static bool WindowIndex(int64_t w) { return w >= 0 && w < WND_COUNT; }
int32_t In_CursorX(int64_t w) { return WindowIndex(w) ? s_cursor[w].x.load() : 0; }
int32_t In_CursorY(int64_t w) { return WindowIndex(w) ? s_cursor[w].y.load() : 0; }
uint8_t In_CursorOutside(int64_t w) { return WindowIndex(w) ? s_cursor[w].outside.load() : 0; }
uint8_t In_CursorFarOutside(int64_t w) { return WindowIndex(w) ? s_cursor[w].farOutside.load() : 0; }

int32_t In_TouchWord(int64_t point, int word) {
  if (point < 0 || point >= IN_TOUCH_POINTS || word < 0 || word > 2) return 0;
  return g_touchPoints[point][word];
}

void In_NoteCursorX(int w, int32_t x) {
  if (WindowIndex(w)) s_cursor[w].x = x;
}
void In_NoteCursorY(int w, int32_t y) {
  if (WindowIndex(w)) s_cursor[w].y = y;
}

// ---- touch ----

extern PlatLibrary* g_touchLibrary;
typedef int (*VazarTouchInfo)(uintptr_t wParam, intptr_t lParam, PlatWindow* w, int32_t* points);

void In_OnTouch(PlatWindow* w, uintptr_t wParam, intptr_t lParam) {
  if (g_touchLibrary)
    if (auto info = reinterpret_cast<VazarTouchInfo>(Plat_GetProcByName(g_touchLibrary, "VAZAR_TouchInfo")))
      info(wParam, lParam, w, &g_touchPoints[0][0]);
  g_lastMouseButton = 1;
  g_touchClickCountdown = 2;
}

// ---- the system variables' view of input ----

static int64_t SvKeyCounter(uint32_t key) { return In_KeyCounter(key); }
static int64_t SvKeyPressCount(uint32_t key) { return In_KeyPressCount(key); }
static uint8_t SvKeyPhase(uint32_t key) { return key < IN_KEY_COUNT ? uint8_t(g_keyPhase[key]) : 0; }
static void SvSetKeyCounter(uint32_t key, int64_t value) { In_StoreKeyCounter(key, value); }
static void SvSetKeyPressCount(uint32_t key, int64_t value) { In_StoreKeyPressCount(key, value); }
static int32_t SvTouchWord(uint32_t point, uint32_t word) { return In_TouchWord(point, int(word)); }
static int32_t SvCursorX(uint32_t window) { return In_CursorX(window); }
static int32_t SvCursorY(uint32_t window) { return In_CursorY(window); }

void In_InstallSysVarSources() {
  SysVarSources s{};
  s.keyCounter = SvKeyCounter;
  s.keyPressCount = SvKeyPressCount;
  s.keyPhase = SvKeyPhase;
  s.setKeyCounter = SvSetKeyCounter;
  s.setKeyPressCount = SvSetKeyPressCount;
  s.touchWord = SvTouchWord;
  s.cursorX = SvCursorX;
  s.cursorY = SvCursorY;
  // The last key and button stay the window procedure's (the defaults).
  SysVar_SetSources(&s);
}
