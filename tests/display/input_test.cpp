// Input on the headless desktop: keys, buttons, pointer, wheel, joysticks
// and touch injected per pass, and what the key table makes of them.
#include "display/input.h"
#include "script/sysvar_sources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app.h"
#include "app/app.h"
#include "display/cursor.h"
#include "display/present.h"
#include "display/window.h"
#include "platform/plat_backend.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/input/plat_input.h"
#include "platform/library/plat_library.h"
#include "platform/thread/plat_thread.h"
#include "platform/time/plat_time.h"
#include "platform/window/plat_window.h"
#include "script/control_flow.h"

extern PlatLibrary* g_touchLibrary;

namespace {

struct InputFixture : ::testing::Test {
  PlatRect client{};
  void SetUp() override {
    Plat_UseBackend(Plat_HeadlessBackend());
    Plat_SetMainThread();
    App_ResetForTest();
    App_InitLocks();
    App_CreateWindowRecords();
    Plat_DialogEchoToStderr(false);
    In_ResetForTest();
    In_InitJoysticks();
    Cur_ResetForTest();
    Plat_HeadlessClearKeys();
    Plat_HeadlessResetCursor();
    Plat_HeadlessSetJoystickCount(0);
    g_cfgKeysOn = 1;
    g_cfgMouseKeysOn = 1;
    g_cfgJoystickOn = 0;
    g_outputSize = {0, 0};
    g_outputOffset = {0, 0};
    g_mouseMoved = 0;
    g_wheelDelta = 0;
    g_windows[0].logicalWidth = 800;
    g_windows[0].logicalHeight = 600;
    App_InitMainWindowRecord(&g_windows[0], "title");
    g_windowExists[0] = 1;
    ASSERT_EQ(Wnd_Create(&g_windows[0], 0, "zt-input", "title"), 1);
    ASSERT_TRUE(Plat_WindowClientRect(g_mainWindow, &client));
    Plat_SendMessage(g_mainWindow, PLAT_WM_ACTIVATE, 1, 0);
    Inside();
  }
  void TearDown() override {
    Wnd_DestroyAll();
    Drain();
    Plat_HeadlessSetPointerPath({});
    Plat_HeadlessClearKeys();
    Plat_HeadlessSetJoystickCount(0);
    Plat_DialogEchoToStderr(true);
    Plat_ClockSetManual(false);
    In_ResetForTest();
    Cur_ResetForTest();
    App_DeleteLocks();
    App_ResetForTest();
  }
  static void Drain() {
    PlatMsg m;
    while (Plat_PeekMessage(&m, true))
      if (m.message != PLAT_WM_QUIT) Plat_DispatchMessage(&m);
  }
  // The pointer at a client point of window 0.
  void PointAt(int x, int y) { Plat_HeadlessSetPointerPath({{client.x + x, client.y + y}}); }
  void Inside() { PointAt(10, 10); }
  // One pass of the main loop and one frame.
  void Frame() {
    Drain();
    In_PollKeyboardMouse();
    In_UpdateFrameInput();
  }
};

// ---- slot operations ----

TEST_F(InputFixture, SlotOperationsByPhaseAndKey) {
  struct Case {
    int8_t phase;
    uint8_t key;
    int64_t counter;
    int64_t wantCounter;
    int8_t wantPhase;
    int64_t wantPresses;
  } cases[] = {
      {0, 0x00, -4, -5, 0, 0},   // up, still up: one more frame since release
      {0, 0x80, -4, 1, 2, 1},    // pressed: counts from 1, one press
      {2, 0x00, 7, -1, 0, 0},    // released
      {2, 0x80, 7, 8, 2, 0},     // held
      {2, 0x81, 7, 8, 2, 0},     // a toggle bit does not count as a press
      {0, 0x01, -1, -2, 0, 0},
  };
  const int key = 65;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.phase) << " " << int(c.key));
    g_keyPhase[key] = c.phase;
    g_keyCounter[key] = c.counter;
    g_keyPressCount[key] = 0;
    g_slotOps[(c.phase & 2) | (c.key >> 7)](key);
    EXPECT_EQ(g_keyCounter[key], c.wantCounter);
    EXPECT_EQ(g_keyPhase[key], c.wantPhase);
    EXPECT_EQ(g_keyPressCount[key], c.wantPresses);
  }
}

// ---- sequences over frames ----

TEST_F(InputFixture, CountersOverFrames) {
  struct Case {
    const char* label;
    int vk;                   // the key injected
    int watch;                // the key number read
    std::vector<bool> down;   // per frame
    std::vector<int64_t> counters;
    int64_t presses;
  } cases[] = {
      {"held three frames", 'A', 'A', {1, 1, 1, 0, 0}, {1, 2, 3, -1, -2}, 1},
      {"never pressed", 'B', 'B', {0, 0, 0}, {-1, -2, -3}, 0},
      {"two taps", 13, 13, {1, 0, 1, 0}, {1, -1, 1, -1}, 2},
      {"any key follows a watched key", 'C', 0, {1, 1, 0}, {1, 2, -1}, 1},
      {"right shift", 161, 161, {1, 0}, {1, -1}, 1},
      {"the OEM key of JIS keyboards", 226, 226, {1, 1}, {1, 2}, 1},
      {"left button", 1, 1, {1, 1, 0}, {1, 2, -1}, 1},
      {"a key nobody watches keeps no counter", 10, 10, {1, 1}, {0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    In_ResetForTest();
    Plat_HeadlessClearKeys();
    for (size_t f = 0; f < c.down.size(); f++) {
      Plat_HeadlessSetKey(c.vk, c.down[f]);
      Frame();
      EXPECT_EQ(In_KeyCounter(c.watch), c.counters[f]) << "frame " << f;
    }
    EXPECT_EQ(In_KeyPressCount(c.watch), c.presses);
  }
}

TEST_F(InputFixture, SwitchedOffKeysStandStill) {
  g_cfgKeysOn = 0;
  Plat_HeadlessSetKey('A', true);
  Frame();
  Frame();
  EXPECT_EQ(In_KeyCounter('A'), 0);
  EXPECT_EQ(In_KeyState('A'), 0x80);   // the snapshot still holds it
  g_cfgKeysOn = 1;
  g_cfgMouseKeysOn = 0;
  int64_t before = In_KeyCounter(1);
  Plat_HeadlessSetKey(1, true);
  Frame();
  EXPECT_EQ(In_KeyCounter(1), before);
  EXPECT_EQ(In_KeyPressCount(1), 0);
  EXPECT_EQ(In_KeyCounter('A'), 1);
}

TEST_F(InputFixture, WheelAndMovementAreKeysForOneFrame) {
  struct Case {
    const char* label;
    uint32_t message;
    int16_t delta;
    int key;
  } cases[] = {
      {"a notch up", PLAT_WM_MOUSEWHEEL, 120, IN_KEY_WHEEL_UP},
      {"a notch down", PLAT_WM_MOUSEWHEEL, -120, IN_KEY_WHEEL_DOWN},
      {"a move", PLAT_WM_MOUSEMOVE, 0, IN_KEY_MOVED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    In_ResetForTest();
    Frame();
    uintptr_t wp = uintptr_t(uint16_t(c.delta)) << 16;
    Plat_PostMessage(g_mainWindow, c.message, wp, 0);
    Frame();
    EXPECT_EQ(In_KeyCounter(c.key), 1);
    EXPECT_EQ(In_KeyPressCount(c.key), 1);
    Frame();
    EXPECT_EQ(In_KeyCounter(c.key), -1);
    for (int other : {IN_KEY_WHEEL_UP, IN_KEY_WHEEL_DOWN, IN_KEY_MOVED})
      if (other != c.key) EXPECT_EQ(In_KeyPressCount(other), 0) << other;
  }
}

// Window 0 shows 800 x 600 at 1024 x 768 from (128, 0): the black margins
// around the picture still count as the window, beyond them not.
TEST_F(InputFixture, ClientPointsToLogicalPoints) {
  g_outputSize = {1024, 768};
  g_outputOffset = {128, 0};
  struct Case {
    int cx, cy;
    int32_t x, y;
    uint8_t outside, farOutside;
  } cases[] = {
      {128, 0, 0, 0, 0, 0},          {1151, 767, 799, 599, 0, 0},   {640, 384, 400, 300, 0, 0},
      {1152, 0, 800, 0, 1, 0},       {127, 0, 0, 0, 0, 0},         // truncation toward zero
      {0, 0, -100, 0, 1, 0},          {-1, 0, -100, 0, 1, 0},       {1279, 10, 899, 7, 1, 0},
      {1280, 10, 900, 7, 1, 1},      {-130, 0, -201, 0, 1, 1},     {500, 768, 290, 600, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cx << "," << c.cy);
    InPoint p = In_ClientToLogical(0, c.cx, c.cy);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
    EXPECT_EQ(p.outside, c.outside);
    EXPECT_EQ(p.farOutside, c.farOutside);
  }
  // The same through the pointer of the desktop.
  PointAt(1151, 767);
  Frame();
  EXPECT_EQ(In_CursorX(0), 799);
  EXPECT_EQ(In_CursorY(0), 599);
  EXPECT_EQ(g_windows[0].cursorX, 799);
  EXPECT_EQ(In_CursorOutside(0), 0);
  // A window that does not exist has its cursor at (0, 0), outside.
  EXPECT_EQ(In_CursorX(1), 0);
  EXPECT_EQ(In_CursorFarOutside(1), 1);
}

TEST_F(InputFixture, PressesBeyondTheWindowAreIgnoredButDragsOutStayHeld) {
  g_outputSize = {800, 600};
  // Pressed far outside: never reaches the scripts.
  PointAt(-50, 10);
  Plat_HeadlessSetKey(1, true);
  Frame();
  Frame();
  EXPECT_EQ(In_KeyPressCount(1), 0);
  EXPECT_LT(In_KeyCounter(1), 0);
  Plat_HeadlessSetKey(1, false);
  Frame();
  // Pressed inside, dragged out: held until released.
  Inside();
  Plat_HeadlessSetKey(1, true);
  Frame();
  PointAt(-50, 10);
  Frame();
  Frame();
  EXPECT_EQ(In_KeyCounter(1), 3);
  EXPECT_EQ(In_KeyPressCount(1), 1);
  Plat_HeadlessSetKey(1, false);
  Frame();
  EXPECT_EQ(In_KeyCounter(1), -1);
  // A wheel turned beyond the window is not a key either.
  Plat_PostMessage(g_mainWindow, PLAT_WM_MOUSEWHEEL, uintptr_t(120) << 16, 0);
  Frame();
  EXPECT_EQ(In_KeyPressCount(IN_KEY_WHEEL_UP), 0);
}

TEST_F(InputFixture, FocusLossReleasesEveryKey) {
  Plat_HeadlessSetKey('A', true);
  Plat_HeadlessSetKey(1, true);
  Frame();
  EXPECT_EQ(g_activeWindow.load(), 0);
  EXPECT_EQ(In_KeyCounter('A'), 1);
  Plat_SendMessage(g_mainWindow, PLAT_WM_ACTIVATE, 0, 0);
  Frame();
  EXPECT_EQ(g_activeWindow.load(), -1);
  EXPECT_EQ(In_KeyState('A'), 0);
  EXPECT_EQ(In_KeyCounter('A'), -1);
  EXPECT_EQ(In_KeyCounter(1), -1);
  // The desktop's own record of held keys is cleared too.
  uint8_t keys[PLAT_KEY_TABLE];
  Plat_GetKeyboardState(keys);
  EXPECT_EQ(keys['A'], 0);
  // Back in front: the keys count again.
  Plat_SendMessage(g_mainWindow, PLAT_WM_ACTIVATE, 1, 0);
  Plat_HeadlessSetKey('A', true);
  Frame();
  EXPECT_EQ(In_KeyCounter('A'), 1);
}

TEST_F(InputFixture, AMinimisedWindowIsNotActive) {
  Plat_HeadlessSetMinimized(g_mainWindow, true);
  Plat_HeadlessSetKey('A', true);
  Frame();
  EXPECT_EQ(g_windows[0].active, 0);
  EXPECT_EQ(g_activeWindow.load(), -1);
  EXPECT_EQ(In_KeyCounter('A'), -1);
  Plat_HeadlessSetMinimized(g_mainWindow, false);
}

TEST_F(InputFixture, JoystickAxesAndButtons) {
  struct Case {
    uint32_t x, y, buttons;
    bool up, down, left, right;
  } cases[] = {
      {32767, 32767, 0, false, false, false, false},   // the exact centre only
      {32766, 32766, 0, true, false, true, false},
      {32768, 32768, 0, false, true, false, true},
      {0, 65535, 0, false, true, true, false},
      {65535, 0, 0x80000001u, true, false, false, true},
  };
  Plat_HeadlessSetJoystickCount(2);
  ASSERT_EQ(In_InitJoysticks(), 1);
  g_joyEnabled = 1;
  g_cfgJoystickOn = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    Plat_HeadlessSetJoystick(1, {c.x, c.y, c.buttons}, true);
    Frame();
    EXPECT_EQ(g_joyConnected[1], 1);
    bool want[4] = {c.up, c.down, c.left, c.right};
    for (int d = 0; d < 4; d++) EXPECT_EQ(In_KeyState(In_JoyDirectionKey(1, d)), want[d] ? 0x80 : 0) << d;
    for (int b : {0, 1, 31}) EXPECT_EQ(In_KeyState(In_JoyButtonKey(1, b)), (c.buttons >> b & 1) ? 0x80 : 0) << b;
  }
  // Button 31 of pad 1 is key 384 + 36 + 4 + 31 and counted.
  EXPECT_EQ(In_JoyButtonKey(1, 31), 455);
  EXPECT_EQ(In_KeyCounter(455), 1);
  // A pad that cannot be read keeps its last state and reads unplugged.
  Plat_HeadlessSetJoystick(1, {0, 0, 0}, false);
  Frame();
  EXPECT_EQ(g_joyConnected[1], 0);
  EXPECT_EQ(In_KeyCounter(455), 2);
  // Pad 0 was never read: it stands at its centre.
  for (int d = 0; d < 4; d++) EXPECT_EQ(In_KeyState(In_JoyDirectionKey(0, d)), 0) << d;
}

// A touch is decoded by the touch library and reaches the scripts as a left
// click held in the second pass after it, for one frame.
TEST_F(InputFixture, TouchIsALeftClickOnePassLater) {
  static int calls = 0;
  static const PlatExport exports[] = {
      {"VAZAR_TouchInfo", 0,
       reinterpret_cast<void*>(+[](uintptr_t, intptr_t, PlatWindow*, int32_t* points) {
         calls++;
         points[0] = 11;
         points[1] = 22;
         points[2] = 33;
         return 1;
       })},
  };
  calls = 0;
  Plat_RegisterLibrary("vazar.dll", exports, 1);
  g_touchLibrary = Plat_LoadLibrary("vazar.dll");
  ASSERT_NE(g_touchLibrary, nullptr);
  Frame();
  Plat_PostMessage(g_mainWindow, PLAT_WM_TOUCH, 1, 0);
  std::vector<int64_t> counters;
  for (int f = 0; f < 4; f++) {
    Frame();
    counters.push_back(In_KeyCounter(1));
  }
  EXPECT_EQ(counters, (std::vector<int64_t>{-2, 1, -1, -2}));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(In_TouchWord(0, 1), 22);
  EXPECT_EQ(g_lastMouseButton, 1u);
  Plat_FreeLibrary(g_touchLibrary);
  g_touchLibrary = nullptr;
  Plat_ResetLibraries();
}

// ---- cursor auto-hide ----

// Without input the cursor hides once the delay has passed since arming;
// the kinds of input the window wakes on show it again.
// In full screen the picture has black margins beside it: a press there is
// outside the picture but still the game's; only beyond the margins is it
// ignored.
TEST_F(InputFixture, PressesInTheMarginsCountFarOutsideNot) {
  g_outputSize = {1024, 768};
  g_outputOffset = {128, 0};
  struct Case {
    int cx, cy;
    int presses;
  } cases[] = {{5, 10, 1}, {1279, 10, 1}, {640, 384, 1}, {1280, 10, 0}, {-130, 10, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cx << "," << c.cy);
    const int64_t before = In_KeyPressCount(1);
    PointAt(c.cx, c.cy);
    Plat_HeadlessSetKey(1, true);
    Frame();
    Plat_HeadlessSetKey(1, false);
    Frame();
    EXPECT_EQ(In_KeyPressCount(1) - before, c.presses);
  }
}

TEST_F(InputFixture, CursorHidesAfterTheDelayAndShowsOnInput) {
  struct Case {
    const char* label;
    uint8_t onMove, onWheel;
    uint32_t wake;   // message that follows the hide, 0 none
    bool shownAfter;
  } cases[] = {
      {"a move wakes it", 1, 1, PLAT_WM_MOUSEMOVE, true},
      {"a move does not when switched off", 0, 1, PLAT_WM_MOUSEMOVE, false},
      {"the wheel wakes it", 0, 1, PLAT_WM_MOUSEWHEEL, true},
      {"the wheel does not when switched off", 1, 0, PLAT_WM_MOUSEWHEEL, false},
      {"nothing happens", 1, 1, 0, false},
  };
  Plat_ClockSetManual(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    In_ResetForTest();
    Cur_ResetForTest();
    Plat_HeadlessResetCursor();
    g_windows[0].showCursorOnMove = c.onMove;
    g_windows[0].showCursorOnWheel = c.onWheel;
    Plat_ClockSet(1000);
    g_paceNow = 1000;
    Frame();   // arms
    EXPECT_EQ(g_windows[0].autoHideArmed, 1);
    g_paceNow = 3500;   // exactly the delay: not yet
    Frame();
    EXPECT_EQ(g_cursorShown.load(), 1);
    g_paceNow = 3501;
    Frame();
    EXPECT_EQ(g_cursorShown.load(), 0);
    EXPECT_FALSE(Plat_HeadlessCursor().shown);
    EXPECT_EQ(Plat_HeadlessCursor().showCalls, 1);
    Plat_ClockSet(3501);   // a new arming counts from now
    // A wheel notch up.
    if (c.wake) Plat_PostMessage(g_mainWindow, c.wake, c.wake == PLAT_WM_MOUSEWHEEL ? uintptr_t(120) << 16 : 0, 0);
    Frame();
    Frame();
    EXPECT_EQ(Plat_HeadlessCursor().shown, c.shownAfter);
    // Every show follows one hide.
    EXPECT_EQ(Plat_HeadlessCursor().showCalls, c.shownAfter ? 2 : 1);
  }
}

// The built-in touch library hands on the fingers the desktop reported for
// the window touched: id, x, y per finger, -1 for the points without one.
TEST_F(InputFixture, TheTouchLibraryReadsTheFingers) {
  g_touchLibrary = Plat_LoadLibrary("vazar.dll");
  ASSERT_NE(g_touchLibrary, nullptr);
  const PlatTouchPoint fingers[] = {{7, 100, 200}, {9, 5, 6}};
  Plat_TouchSet(g_mainWindow, fingers, 2);
  Plat_PostMessage(g_mainWindow, PLAT_WM_TOUCH, 2, 0);
  Frame();
  EXPECT_EQ(In_TouchWord(0, 0), 7);
  EXPECT_EQ(In_TouchWord(0, 1), 100);
  EXPECT_EQ(In_TouchWord(0, 2), 200);
  EXPECT_EQ(In_TouchWord(1, 0), 9);
  for (int p = 2; p < IN_TOUCH_POINTS; p++) EXPECT_EQ(In_TouchWord(p, 1), -1) << p;
  // Fingers on another window are not this window's.
  Plat_TouchSet(nullptr, fingers, 2);
  Plat_PostMessage(g_mainWindow, PLAT_WM_TOUCH, 0, 0);
  Frame();
  EXPECT_EQ(In_TouchWord(0, 0), -1);
  Plat_TouchSet(nullptr, nullptr, 0);
  Plat_FreeLibrary(g_touchLibrary);
  g_touchLibrary = nullptr;
}

// ---- what the system variables see ----

TEST_F(InputFixture, OutOfTableNumbersReadZeroAndTakeNoWrite) {
  g_keyCounter[1023] = 5;
  for (int64_t k : {int64_t(-1), int64_t(1024), int64_t(1) << 40}) {
    EXPECT_EQ(In_KeyCounter(k), 0);
    EXPECT_EQ(In_KeyPressCount(k), 0);
    EXPECT_EQ(In_KeyState(k), 0);
    In_StoreKeyCounter(k, 9);
    In_StoreKeyPressCount(k, 9);
  }
  EXPECT_EQ(In_KeyCounter(1023), 5);
  EXPECT_EQ(In_JoyDirectionKey(16, 0), -1);
  EXPECT_EQ(In_JoyButtonKey(0, 32), -1);
  EXPECT_EQ(In_JoyDirectionKey(15, 3), 384 + 36 * 15 + 3);
  EXPECT_EQ(In_TouchWord(10, 0), 0);
  EXPECT_EQ(In_TouchWord(0, 3), 0);
  EXPECT_EQ(In_CursorX(4), 0);
}

TEST_F(InputFixture, StoredCountersFollowThePhase) {
  struct Case {
    int8_t phase;
    int64_t value, want;
  } cases[] = {{0, 5, 0}, {0, -5, -5}, {2, 5, 5}, {2, -5, 0}, {0, 0, 0}};
  for (const Case& c : cases) {
    g_keyPhase[40] = c.phase;
    g_keyCounter[40] = 99;
    In_StoreKeyCounter(40, c.value);
    EXPECT_EQ(g_keyCounter[40], c.want) << int(c.phase) << " " << c.value;
  }
}

// ---- key numbers of the keyboard ----

TEST(InputKeys, UsbKeysToVirtualKeys) {
  struct Case {
    uint32_t usage;
    uint32_t us, jis;
  } cases[] = {
      {4, 'A', 'A'},     {29, 'Z', 'Z'},    {30, '1', '1'},    {39, '0', '0'},    {40, 13, 13},
      {41, 27, 27},      {44, 32, 32},      {58, 112, 112},    {69, 123, 123},    {104, 124, 124},
      {115, 135, 135},   {98, 96, 96},      {89, 97, 97},      {88, 13, 13},      {80, 37, 37},
      {82, 38, 38},      {225, 160, 160},   {229, 161, 161},   {224, 162, 162},   {230, 165, 165},
      {45, 189, 189},    {46, 187, 222},    {47, 219, 192},    {48, 221, 219},    {49, 220, 221},
      {51, 186, 187},    {52, 222, 186},    {54, 188, 188},    {56, 191, 191},    {100, 226, 226},
      {135, 226, 226},   {137, 220, 220},   {72, 19, 19},      {83, 144, 144},    {0, 0, 0},
      {300, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Plat_UsbKeyToVirtualKey(c.usage, false), c.us) << c.usage;
    EXPECT_EQ(Plat_UsbKeyToVirtualKey(c.usage, true), c.jis) << c.usage;
  }
  // Every watched key has a key of its own (the side-less modifiers are made
  // from the sided ones).
  std::vector<bool> reached(256);
  for (uint32_t u = 0; u < 256; u++) reached[Plat_UsbKeyToVirtualKey(u, false)] = true;
  for (uint8_t k : g_watchedKeys)
    if (k != 16 && k != 17 && k != 18) EXPECT_TRUE(reached[k]) << int(k);
}

}  // namespace

// Start-up points the system variables at this module: what scripts read is
// the key table, and what they write lands in it.
TEST_F(InputFixture, SystemVariablesUseTheKeyTable) {
  In_InstallSysVarSources();
  In_ResetForTest();
  Plat_HeadlessClearKeys();
  Plat_HeadlessSetKey('A', true);
  Frame();
  Frame();
  EXPECT_EQ(g_sysVarSources.keyCounter('A'), 2);
  EXPECT_EQ(g_sysVarSources.keyPressCount('A'), 1);
  EXPECT_EQ(g_sysVarSources.keyPhase('A'), 2);
  g_sysVarSources.setKeyCounter('A', 40);
  EXPECT_EQ(In_KeyCounter('A'), 40);
  g_sysVarSources.setKeyPressCount('A', 7);
  EXPECT_EQ(In_KeyPressCount('A'), 7);
  SysVar_SetSources(nullptr);
  EXPECT_EQ(g_sysVarSources.keyCounter('A'), 0);
}
