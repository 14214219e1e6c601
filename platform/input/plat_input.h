// Input devices and the pointer: the keyboard as a table of virtual keys,
// the mouse buttons, joysticks, the pointer's shape and position, and the
// text-input dialog. The desktop backend reads its devices; the headless
// backend holds what tests inject and records what the engine asked for.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PlatWindow;

constexpr int PLAT_KEY_TABLE = 256;
constexpr int PLAT_JOY_MAX = 16;
constexpr uint32_t PLAT_JOY_CENTRE = 32767;   // axes read 0..65535

// A joystick as the engine polls it: the two main axes and the buttons.
struct PlatJoyState {
  uint32_t x, y;       // 0..65535; 32767 is the centre
  uint32_t buttons;    // bit b: button b down
};

// Shapes of the desktop's own cursors (a shape the desktop lacks shows the
// arrow).
enum : int {
  PLAT_CURSOR_ARROW = 0,
  PLAT_CURSOR_IBEAM = 1,
  PLAT_CURSOR_WAIT = 2,
  PLAT_CURSOR_CROSS = 3,
  PLAT_CURSOR_UPARROW = 4,
  PLAT_CURSOR_SIZENWSE = 5,
  PLAT_CURSOR_SIZENESW = 6,
  PLAT_CURSOR_SIZEWE = 7,
  PLAT_CURSOR_SIZENS = 8,
  PLAT_CURSOR_SIZEALL = 9,
  PLAT_CURSOR_NO = 10,
  PLAT_CURSOR_HAND = 11,
  PLAT_CURSOR_APPSTARTING = 12,
  PLAT_CURSOR_HELP = 13,
};

// The text-input dialog: a title, a prompt, an edit field holding the
// default text and limited to `limitBytes` bytes of Shift-JIS (0: no limit),
// and one OK button.
struct PlatTextInput {
  PlatWindow* owner;
  const char* title;    // Shift-JIS at the front, UTF-8 for a backend
  const char* prompt;
  const char* text;     // default text
  int limitBytes;
};

// What a desktop backend offers (a member of its PlatBackend table; null
// members are not offered).
struct PlatInputBackend {
  // Down keys as 0x80 at their virtual-key number (1 left, 2 right, 4 middle
  // mouse button, 5 and 6 the extra buttons); lock keys that are on get 0x01.
  void (*keyboardState)(uint8_t keys[PLAT_KEY_TABLE]);
  void (*resetKeyboard)();
  int (*joyCount)();
  bool (*joyRead)(int pad, PlatJoyState* out);
  bool (*windowMinimized)(PlatWindow* w);
  void (*showCursor)(bool show);
  void (*systemCursor)(int shape);
  bool (*imageCursor)(const uint8_t* bgra, int width, int height, int hotX, int hotY);
  void (*warpPointer)(PlatWindow* w, int clientX, int clientY);
  // 1 and the typed text (UTF-8) in *answer after OK, -1 when the dialog
  // cannot be shown.
  int (*textInput)(const PlatTextInput* dUtf8, std::string* answerUtf8);
};

// The keyboard and mouse buttons as above, from the current backend.
void Plat_GetKeyboardState(uint8_t keys[PLAT_KEY_TABLE]);
// Forgets every key held (after the focus went elsewhere).
void Plat_ResetKeyboardState();
// Joysticks present (at most PLAT_JOY_MAX) and their state; false when the
// pad cannot be read (*out is left as it was).
int Plat_JoyCount();
bool Plat_JoyRead(int pad, PlatJoyState* out);
bool Plat_WindowIsMinimized(PlatWindow* w);

// The pointer over the engine's windows. Any thread may call; what touches
// the desktop runs on the main thread.
void Plat_ShowCursor(bool show);
void Plat_SetSystemCursor(int shape);
// A cursor from a 32-bit BGRA picture (top row first) with its hot spot;
// false when the desktop cannot make it.
bool Plat_SetImageCursor(const uint8_t* bgra, int width, int height, int hotX, int hotY);
// Puts the pointer at a client position of a window.
void Plat_WarpPointer(PlatWindow* w, int clientX, int clientY);

// The text-input dialog (texts Shift-JIS). 1 and the text in Shift-JIS,
// -1 when no dialog could be shown. Scripted answers come first, as for the
// message boxes.
int Plat_TextInputDialog(const PlatTextInput* d, std::string* answerSjis);
// Headless and tests: the texts the next dialogs answer with (Shift-JIS).
void Plat_TextInputScript(const std::vector<std::string>& answersSjis);
// Each dialog shown: title, prompt, default text (Shift-JIS) and limit.
struct PlatTextInputRecord {
  std::string title, prompt, text;
  int limitBytes;
};
std::vector<PlatTextInputRecord> Plat_TextInputLog();
void Plat_TextInputLogClear();

// Fingers on the touch screen: each down, move and lift is posted to the
// window touched as WM_TOUCH (wParam the number of fingers down), and the
// built-in touch library reads the fingers of that moment from here.
constexpr int PLAT_TOUCH_MAX = 10;
struct PlatTouchPoint {
  int32_t id;     // the finger, as long as it stays down
  int32_t x, y;   // client pixels of the window touched
};
// Replaces the fingers down on a window (backends and tests).
void Plat_TouchSet(PlatWindow* w, const PlatTouchPoint* points, int count);
// The fingers down on the window (at most PLAT_TOUCH_MAX): their count.
int Plat_TouchGet(PlatWindow* w, PlatTouchPoint out[PLAT_TOUCH_MAX]);

// A Shift-JIS text cut to at most maxBytes bytes, never inside a
// double-byte character.
std::string Plat_SjisCut(const std::string& sjis, size_t maxBytes);

// The virtual-key number of a key by its USB usage id (which is also SDL's
// scancode), for a US or a Japanese (JIS) layout: the keys are positional,
// so the punctuation keys are named by where they lie. 0 for keys the
// engine has no number for.
uint32_t Plat_UsbKeyToVirtualKey(uint32_t usage, bool jisLayout);

// Headless devices (tests).
void Plat_HeadlessSetKey(int vk, bool down);
void Plat_HeadlessClearKeys();
void Plat_HeadlessSetJoystickCount(int count);
// A pad's state; `readable` false makes its reads fail.
void Plat_HeadlessSetJoystick(int pad, const PlatJoyState& state, bool readable);
void Plat_HeadlessSetMinimized(PlatWindow* w, bool minimized);
// What the engine last did with the pointer.
struct PlatCursorRecord {
  bool shown;
  int showCalls;          // calls of Plat_ShowCursor
  int shape;              // the last system shape, -1 after an image cursor
  int imageWidth, imageHeight, hotX, hotY;
  PlatWindow* warpWindow;
  int warpX, warpY;
  int warps;
};
PlatCursorRecord Plat_HeadlessCursor();
void Plat_HeadlessResetCursor();
