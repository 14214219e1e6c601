// The front of the input devices and the pointer: the desktop backend's
// devices when it has them, else the headless devices tests inject into.
// Everything the engine asked of the pointer is recorded either way.
#include "platform/input/plat_input.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/plat_backend.h"
#include "platform/text/plat_text.h"
#include "platform/thread/plat_thread.h"
#include "platform/window/plat_window.h"

// Answers keyboard, joystick, cursor and text-entry calls from the current backend's input table
// or from state kept here. The choice is made per operation: a missing table or a null member
// falls back to what the Plat_Headless setters and the text script supplied. Window, cursor and
// dialog calls reach the desktop through Plat_RunOnMainThread, passing a pointer to a local that
// holds the arguments and any result. s_lock guards the state kept here, except touch points, and
// is released before a desktop function is called.
static const PlatInputBackend* Desktop() {
  const PlatBackend* b = Plat_CurrentBackend();
  return b ? b->input : nullptr;
}

// ---- key numbers ----

uint32_t Plat_UsbKeyToVirtualKey(uint32_t u, bool jis) {
  // Consecutive runs are mapped by offset: 4 gives 'A' and 29 gives 'A' + 25, which is 'Z'.
  if (u >= 4 && u <= 29) return 'A' + (u - 4);
  // Only 1 to 9 fit the offset; 0 follows 9 on the USB side but precedes 1 in the result, so it
  // has its own case.
  if (u >= 30 && u <= 38) return '1' + (u - 30);
  if (u >= 58 && u <= 69) return 112 + (u - 58);     // F1..F12
  if (u >= 104 && u <= 115) return 124 + (u - 104);  // F13..F24
  if (u >= 89 && u <= 97) return 97 + (u - 89);      // keypad 1..9
  switch (u) {
    case 39: return '0';
    case 40: return 13;
    case 41: return 27;
    case 42: return 8;
    case 43: return 9;
    case 44: return 32;
    // The punctuation keys by position: a JIS keyboard prints other signs
    // on the same places, and its programs know them by other numbers.
    case 45: return 189;
    case 46: return jis ? 222 : 187;
    case 47: return jis ? 192 : 219;
    case 48: return jis ? 219 : 221;
    case 49: return jis ? 221 : 220;
    case 50: return jis ? 221 : 222;
    case 51: return jis ? 187 : 186;
    case 52: return jis ? 186 : 222;
    case 53: return jis ? 243 : 192;
    case 54: return 188;
    case 55: return 190;
    case 56: return 191;
    case 57: return 20;
    case 70: return 44;
    case 71: return 145;
    case 72: return 19;
    case 73: return 45;
    case 74: return 36;
    case 75: return 33;
    case 76: return 46;
    case 77: return 35;
    case 78: return 34;
    case 79: return 39;
    case 80: return 37;
    case 81: return 40;
    case 82: return 38;
    case 83: return 144;
    case 84: return 111;
    case 85: return 106;
    case 86: return 109;
    case 87: return 107;
    // The same result as key 40: the two Enter keys cannot be told apart afterwards.
    case 88: return 13;
    case 98: return 96;
    case 99: return 110;
    case 100: return 226;
    case 101: return 93;
    case 117: return 47;
    case 133: return 108;   // keypad separator
    case 119: return 41;
    case 135: return 226;   // ろ
    case 136: return 242;   // katakana/hiragana
    case 137: return 220;   // yen
    case 138: return 28;    // henkan
    case 139: return 29;    // muhenkan
    case 144: return 21;
    case 145: return 25;
    // Left and right modifiers keep separate numbers: 224 gives 162 and 228 gives 163.
    case 224: return 162;
    case 225: return 160;
    case 226: return 164;
    case 227: return 91;
    case 228: return 163;
    case 229: return 161;
    case 230: return 165;
    case 231: return 92;
  }
  // Zero means that the key has no virtual key number here.
  return 0;
}

// ---- headless devices ----

static std::mutex s_lock;
static uint8_t s_keys[PLAT_KEY_TABLE];
static int s_joyCount = 0;
static PlatJoyState s_joy[PLAT_JOY_MAX];
static bool s_joyReadable[PLAT_JOY_MAX];
static std::vector<PlatWindow*> s_minimized;
// Plat_HeadlessResetCursor repeats these starting values; change both together.
static PlatCursorRecord s_cursor = {true, 0, PLAT_CURSOR_ARROW, 0, 0, 0, 0, nullptr, 0, 0, 0};
static std::vector<std::string> s_textAnswers;
static size_t s_textNext = 0;
static std::vector<PlatTextInputRecord> s_textLog;

void Plat_HeadlessSetKey(int vk, bool down) {
  std::lock_guard<std::mutex> g(s_lock);
  // The high bit marks a key as down, as in the Windows keyboard state. Numbers outside the table
  // are ignored.
  if (vk >= 0 && vk < PLAT_KEY_TABLE) s_keys[vk] = down ? 0x80 : 0;
}
void Plat_HeadlessClearKeys() {
  std::lock_guard<std::mutex> g(s_lock);
  memset(s_keys, 0, sizeof s_keys);
}
void Plat_HeadlessSetJoystickCount(int count) {
  std::lock_guard<std::mutex> g(s_lock);
  s_joyCount = count < 0 ? 0 : count > PLAT_JOY_MAX ? PLAT_JOY_MAX : count;
}
void Plat_HeadlessSetJoystick(int pad, const PlatJoyState& state, bool readable) {
  std::lock_guard<std::mutex> g(s_lock);
  if (pad < 0 || pad >= PLAT_JOY_MAX) return;
  // The state may be set for a pad beyond the current count; Plat_JoyRead refuses it until the
  // count covers it.
  s_joy[pad] = state;
  s_joyReadable[pad] = readable;
}
void Plat_HeadlessSetMinimized(PlatWindow* w, bool minimized) {
  std::lock_guard<std::mutex> g(s_lock);
  // Removing the window first keeps it in the list at most once, so a single false undoes any
  // number of trues.
  std::erase(s_minimized, w);
  if (minimized) s_minimized.push_back(w);
}
PlatCursorRecord Plat_HeadlessCursor() {
  std::lock_guard<std::mutex> g(s_lock);
  return s_cursor;
}
void Plat_HeadlessResetCursor() {
  std::lock_guard<std::mutex> g(s_lock);
  s_cursor = {true, 0, PLAT_CURSOR_ARROW, 0, 0, 0, 0, nullptr, 0, 0, 0};
}

// ---- devices ----

void Plat_GetKeyboardState(uint8_t keys[PLAT_KEY_TABLE]) {
  if (const PlatInputBackend* d = Desktop(); d && d->keyboardState) {
    // Keys the desktop does not write then read as up.
    memset(keys, 0, PLAT_KEY_TABLE);
    d->keyboardState(keys);
    return;
  }
  std::lock_guard<std::mutex> g(s_lock);
  memcpy(keys, s_keys, PLAT_KEY_TABLE);
}

void Plat_ResetKeyboardState() {
  if (const PlatInputBackend* d = Desktop(); d && d->resetKeyboard) {
    d->resetKeyboard();
    return;
  }
  Plat_HeadlessClearKeys();
}

int Plat_JoyCount() {
  if (const PlatInputBackend* d = Desktop(); d && d->joyCount) return d->joyCount();
  std::lock_guard<std::mutex> g(s_lock);
  return s_joyCount;
}

bool Plat_JoyRead(int pad, PlatJoyState* out) {
  // Checked before the paths part, so both the desktop and the arrays below get an index within
  // range.
  if (pad < 0 || pad >= PLAT_JOY_MAX) return false;
  if (const PlatInputBackend* d = Desktop(); d && d->joyRead) return d->joyRead(pad, out);
  std::lock_guard<std::mutex> g(s_lock);
  // On failure the output is left untouched.
  if (pad >= s_joyCount || !s_joyReadable[pad]) return false;
  *out = s_joy[pad];
  return true;
}

bool Plat_WindowIsMinimized(PlatWindow* w) {
  if (!w) return false;
  if (const PlatInputBackend* d = Desktop(); d && d->windowMinimized) {
    struct Call {
      PlatWindow* w;
      bool r;
    } c{w, false};
    Plat_RunOnMainThread(
        [](void* p) {
          auto* c = static_cast<Call*>(p);
          // The window may be destroyed while the call waits for the main thread, so it is tested
          // there, just before use. A window that is gone counts as not minimized.
          c->r = Plat_WindowIsAlive(c->w) && Desktop()->windowMinimized(c->w);
        },
        &c);
    return c.r;
  }
  std::lock_guard<std::mutex> g(s_lock);
  for (PlatWindow* m : s_minimized)
    if (m == w) return true;
  return false;
}

// ---- the pointer ----

void Plat_ShowCursor(bool show) {
  {
    // The inner block ends the lock before the main thread is asked. Holding it while waiting
    // could hang both threads if the main thread wanted s_lock.
    std::lock_guard<std::mutex> g(s_lock);
    s_cursor.shown = show;
    s_cursor.showCalls++;
  }
  if (const PlatInputBackend* d = Desktop(); d && d->showCursor)
    Plat_RunOnMainThread([](void* p) { Desktop()->showCursor(*static_cast<bool*>(p)); }, &show);
}

void Plat_SetSystemCursor(int shape) {
  // Unknown shapes become the arrow. That includes -1, which the record keeps for an image cursor.
  if (shape < PLAT_CURSOR_ARROW || shape > PLAT_CURSOR_HELP) shape = PLAT_CURSOR_ARROW;
  {
    std::lock_guard<std::mutex> g(s_lock);
    s_cursor.shape = shape;
  }
  if (const PlatInputBackend* d = Desktop(); d && d->systemCursor)
    Plat_RunOnMainThread([](void* p) { Desktop()->systemCursor(*static_cast<int*>(p)); }, &shape);
}

bool Plat_SetImageCursor(const uint8_t* bgra, int width, int height, int hotX, int hotY) {
  if (!bgra || width <= 0 || height <= 0) return false;
  // A hot spot outside the picture would be refused by the desktop.
  hotX = hotX < 0 ? 0 : hotX >= width ? width - 1 : hotX;
  // With a height of 32, a hot spot at 40 becomes 31 and one at -3 becomes 0.
  hotY = hotY < 0 ? 0 : hotY >= height ? height - 1 : hotY;
  // Stays true when the desktop has no such function, so any picture that passed the checks above
  // is accepted.
  bool made = true;
  if (const PlatInputBackend* d = Desktop(); d && d->imageCursor) {
    struct Call {
      const uint8_t* px;
      int w, h, x, y;
      bool r;
    } c{bgra, width, height, hotX, hotY, false};
    Plat_RunOnMainThread(
        [](void* p) {
          auto* c = static_cast<Call*>(p);
          c->r = Desktop()->imageCursor(c->px, c->w, c->h, c->x, c->y);
        },
        &c);
    made = c.r;
  }
  // Recorded only after success, unlike the other pointer calls: a refused picture leaves the
  // previous cursor in the record.
  if (made) {
    std::lock_guard<std::mutex> g(s_lock);
    s_cursor.shape = -1;
    s_cursor.imageWidth = width;
    s_cursor.imageHeight = height;
    s_cursor.hotX = hotX;
    s_cursor.hotY = hotY;
  }
  return made;
}

void Plat_WarpPointer(PlatWindow* w, int clientX, int clientY) {
  if (!w) return;
  {
    std::lock_guard<std::mutex> g(s_lock);
    // The request is recorded as asked; the test for a living window below decides only whether
    // the desktop moves the pointer.
    s_cursor.warpWindow = w;
    s_cursor.warpX = clientX;
    s_cursor.warpY = clientY;
    s_cursor.warps++;
  }
  if (const PlatInputBackend* d = Desktop(); d && d->warpPointer) {
    struct Call {
      PlatWindow* w;
      int x, y;
    } c{w, clientX, clientY};
    Plat_RunOnMainThread(
        [](void* p) {
          auto* c = static_cast<Call*>(p);
          if (Plat_WindowIsAlive(c->w)) Desktop()->warpPointer(c->w, c->x, c->y);
        },
        &c);
  }
}

// ---- touch ----

static std::mutex s_touchLock;
static PlatWindow* s_touchWindow = nullptr;
static std::vector<PlatTouchPoint> s_touch;

void Plat_TouchSet(PlatWindow* w, const PlatTouchPoint* points, int count) {
  std::lock_guard<std::mutex> g(s_touchLock);
  // One window has touch points at a time: each call replaces both the window and the whole list.
  s_touchWindow = w;
  s_touch.assign(points, points + (count < 0 ? 0 : count > PLAT_TOUCH_MAX ? PLAT_TOUCH_MAX : count));
}

int Plat_TouchGet(PlatWindow* w, PlatTouchPoint out[PLAT_TOUCH_MAX]) {
  std::lock_guard<std::mutex> g(s_touchLock);
  if (w != s_touchWindow) return 0;
  // The caller's array is large enough because Plat_TouchSet stores at most PLAT_TOUCH_MAX points.
  for (size_t i = 0; i < s_touch.size(); i++) out[i] = s_touch[i];
  return int(s_touch.size());
}

// ---- text input ----

std::string Plat_SjisCut(const std::string& sjis, size_t maxBytes) {
  size_t i = 0;
  while (i < sjis.size()) {
    // A lead byte at the very end has no second byte and counts as one.
    size_t step = (Plat_IsSjisLead(uint8_t(sjis[i])) && i + 1 < sjis.size()) ? 2 : 1;
    // Stops before a character that would be split: three two-byte characters with a limit of 5
    // are cut to 4 bytes.
    if (i + step > maxBytes) break;
    i += step;
  }
  return sjis.substr(0, i);
}

void Plat_TextInputScript(const std::vector<std::string>& answersSjis) {
  std::lock_guard<std::mutex> g(s_lock);
  s_textAnswers = answersSjis;
  // A new script starts at its first answer, even if the old one was not used up.
  s_textNext = 0;
}
std::vector<PlatTextInputRecord> Plat_TextInputLog() {
  std::lock_guard<std::mutex> g(s_lock);
  return s_textLog;
}
void Plat_TextInputLogClear() {
  std::lock_guard<std::mutex> g(s_lock);
  s_textLog.clear();
}

// Building a std::string from a null pointer is undefined, so null becomes an empty string.
static std::string Str(const char* s) { return s ? s : ""; }

int Plat_TextInputDialog(const PlatTextInput* d, std::string* answerSjis) {
  const PlatInputBackend* desk = Desktop();
  bool shows = desk && desk->textInput;
  // Off the main thread the whole function runs again on it. Returning here keeps the request from
  // being logged twice or taking two scripted answers.
  if (shows && !Plat_IsMainThread()) {
    struct Call {
      const PlatTextInput* d;
      std::string* a;
      int r;
    } c{d, answerSjis, -1};
    Plat_RunOnMainThread(
        [](void* p) {
          auto* c = static_cast<Call*>(p);
          c->r = Plat_TextInputDialog(c->d, c->a);
        },
        &c);
    return c.r;
  }
  bool scripted;
  // With neither a scripted answer nor a desktop dialog, the initial text is returned as if
  // accepted unchanged.
  std::string answer = Str(d->text);
  {
    std::lock_guard<std::mutex> g(s_lock);
    s_textLog.push_back({Str(d->title), Str(d->prompt), Str(d->text), d->limitBytes});
    // Testing and advancing under one lock keeps two threads from taking the same answer.
    scripted = s_textNext < s_textAnswers.size();
    if (scripted) {
      // Typed text: the edit field would not have taken more.
      answer = s_textAnswers[s_textNext++];
      // A limit of zero or less means no limit.
      if (d->limitBytes > 0) answer = Plat_SjisCut(answer, size_t(d->limitBytes));
    }
  }
  // A scripted answer wins over the desktop's dialog, which then does not open.
  if (!scripted && shows) {
    // These strings must outlive the call below, since the UTF-8 request only points into them.
    std::string title = Plat_SjisToUtf8(Str(d->title)), prompt = Plat_SjisToUtf8(Str(d->prompt)),
                text = Plat_SjisToUtf8(Str(d->text));
    PlatTextInput u{d->owner, title.c_str(), prompt.c_str(), text.c_str(), d->limitBytes};
    std::string typed;
    // A negative result leaves the caller's answer untouched, though the request is already in the
    // log.
    if (desk->textInput(&u, &typed) < 0) return -1;
    answer = Plat_Utf8ToSjis(typed);
  }
  *answerSjis = answer;
  return 1;
}
