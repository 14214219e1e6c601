// Keyboard, mouse, wheel, joystick and touch input as the scripts see it: a
// table of key states with a frame counter and a press count per key.
//
// Key numbers: 0 any watched key; 1..255 virtual keys (1 left, 2 right,
// 4 middle button; 5 wheel up, 6 wheel down, 7 mouse moved this frame);
// 384 + 36 p + k for pad p (k 0 up, 1 down, 2 left, 3 right, 4 + b button b).
//
// The main thread snapshots the devices each pass of its loop; the thread
// that runs the frames advances the counters. The key bytes and the cursor
// positions cross between them as atomics; counters and phases belong to the
// frame thread (and to the scripts that run on it).
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/input/plat_input.h"

struct PlatWindow;

constexpr int IN_KEY_COUNT = 1024;
constexpr int IN_WATCHED_COUNT = 117;
constexpr int IN_PADS = 16;
constexpr int IN_JOY_KEY_BASE = 384;
constexpr int IN_JOY_KEYS_PER_PAD = 36;
constexpr int IN_TOUCH_POINTS = 10;
constexpr int IN_KEY_WHEEL_UP = 5, IN_KEY_WHEEL_DOWN = 6, IN_KEY_MOVED = 7;

extern std::atomic<uint8_t> g_keyState[IN_KEY_COUNT];
extern int8_t g_keyPhase[IN_KEY_COUNT];          // 0 up, 2 down
extern int64_t g_keyCounter[IN_KEY_COUNT];       // > 0 frames held, < 0 frames since release
extern int64_t g_keyPressCount[IN_KEY_COUNT];
extern const uint8_t g_watchedKeys[IN_WATCHED_COUNT];
extern std::atomic<int32_t> g_activeWindow;      // first active window, -1 none

// Operations on one key's counter, chosen by phase + (key byte >> 7).
typedef void (*InSlotOp)(int key);
extern InSlotOp g_slotOps[4];
void App_InstallSlotOps();
void Vm_SlotDecrement(int key);
void Vm_SlotStart(int key);
void Vm_SlotStop(int key);
void Vm_SlotIncrement(int key);

// Joysticks.
extern uint8_t g_joyEnabled;
extern int32_t g_joyCount;
extern PlatJoyState g_joyInfo[IN_PADS];
extern uint8_t g_joyConnected[IN_PADS];
extern uint32_t g_joyButtonMasks[32];

// Touch: ten points of three words, filled by the touch library; a touch
// reaches the scripts as a left click one pass later.
extern int32_t g_touchPoints[IN_TOUCH_POINTS][3];
extern std::atomic<int8_t> g_touchClickCountdown;

void In_PollKeyboardMouse();
void In_UpdateFrameInput();
void In_PollJoysticks();
int In_InitJoysticks();
// A touch message of an engine window: the touch library decodes it into
// the touch points, and it counts as a left click one pass later.
void In_OnTouch(PlatWindow* w, uintptr_t wParam, intptr_t lParam);
// Forgets every key's counters and state (start of a test, a new run).
void In_ResetForTest();

// A client point of window `index` in the coordinates the scripts use
// (window 0: logical picture pixels through the output fit), and whether it
// lies outside the picture, and beyond the margins around it.
struct InPoint {
  int32_t x, y;
  uint8_t outside, farOutside;
};
InPoint In_ClientToLogical(int index, int32_t clientX, int32_t clientY);

// ---- What the system variables read and write (any thread may read) ----
// Out-of-table numbers read 0 and writes to them do nothing.
uint8_t In_KeyState(int64_t key);
int64_t In_KeyCounter(int64_t key);
int64_t In_KeyPressCount(int64_t key);
// A counter written by a script, cut by the key's phase: an up key keeps
// only a negative value, a down key only a positive one (else 0).
void In_StoreKeyCounter(int64_t key, int64_t value);
void In_StoreKeyPressCount(int64_t key, int64_t value);
// Key number of pad `pad`'s direction 0..3, and of button `button` (-1 out
// of table).
int64_t In_JoyDirectionKey(int64_t pad, int direction);
int64_t In_JoyButtonKey(int64_t pad, int64_t button);
// Cursor of window 0..3 in the scripts' coordinates (0 for other indices).
int32_t In_CursorX(int64_t window);
int32_t In_CursorY(int64_t window);
uint8_t In_CursorOutside(int64_t window);
uint8_t In_CursorFarOutside(int64_t window);
// A position the cursor command put the pointer at, read until the next pass
// finds it there.
void In_NoteCursorX(int window, int32_t x);
void In_NoteCursorY(int window, int32_t y);
// Word 0..2 of touch point 0..9 (0 out of table).
int32_t In_TouchWord(int64_t point, int word);
// Makes the system variables read and write keys, touch points and cursor
// positions here (start-up).
void In_InstallSysVarSources();
