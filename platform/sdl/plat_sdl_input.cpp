// Input devices of the SDL backend: the keyboard state by scancode turned
// into virtual keys, the mouse buttons, joysticks, the pointer's shape and
// position, and the text-input dialog (GTK).
#include "platform/sdl/plat_sdl_api.h"

#include <cstring>

#include "platform/plat_backend.h"
#include "platform/input/plat_input.h"
#include "platform/sdl/plat_gtk_dialog.h"

// Answers the engine's input queries through one table of functions, handed out at the end.
// Keyboard, mouse and joystick reads poll the state SDL holds at that moment, so they are as fresh
// as its last event pass. Joysticks are opened at the first count and kept in a list that later
// reads index, so a count has to come before a read. Both ways of changing the pointer's shape end
// in one function that owns the current cursor.
SDL_Window* SdlBackend_WindowOf(PlatWindow* w);

namespace {

SDL_Joystick* s_pads[PLAT_JOY_MAX];
int s_padCount = -1;   // not opened yet
SDL_Cursor* s_cursor = nullptr;

// Writes 0x80 for keys that are down and does not clear the rest, so a table that does not arrive
// zeroed keeps its old keys down.
void KeyboardState(uint8_t keys[PLAT_KEY_TABLE]) {
  int n = 0;
  const Uint8* state = SDL_GetKeyboardState(&n);
  // A JIS keyboard has '@' where a US one has '['.
  bool jis = SDL_GetKeyFromScancode(SDL_SCANCODE_LEFTBRACKET) == SDLK_AT;
  for (int sc = 0; sc < n && sc < 512; sc++)
    if (state[sc])
      if (uint32_t vk = Plat_UsbKeyToVirtualKey(uint32_t(sc), jis)) keys[vk] = 0x80;
  // The side-less modifier numbers read down while either side is.
  keys[16] = keys[160] | keys[161];
  keys[17] = keys[162] | keys[163];
  keys[18] = keys[164] | keys[165];
  // The lock state goes in the low bit beside the down bit: Caps Lock held while it is on reads
  // 0x80 | 0x01 = 0x81.
  SDL_Keymod mod = SDL_GetModState();
  if (mod & KMOD_CAPS) keys[20] |= 0x01;
  if (mod & KMOD_NUM) keys[144] |= 0x01;
  uint32_t b = SDL_GetMouseState(nullptr, nullptr);
  if (b & SDL_BUTTON_LMASK) keys[1] = 0x80;
  if (b & SDL_BUTTON_RMASK) keys[2] = 0x80;
  if (b & SDL_BUTTON_MMASK) keys[4] = 0x80;
  if (b & SDL_BUTTON_X1MASK) keys[5] = 0x80;
  if (b & SDL_BUTTON_X2MASK) keys[6] = 0x80;
}

void ResetKeyboard() { SDL_ResetKeyboard(); }

int JoyCount() {
  if (s_padCount < 0) {
    // Set before SDL is asked, so a failed start counts as no joysticks and is not tried again.
    s_padCount = 0;
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return 0;
    int n = SDL_NumJoysticks();
    // A device that will not open takes no slot: if the second of three fails, the third becomes
    // pad 1.
    for (int i = 0; i < n && s_padCount < PLAT_JOY_MAX; i++)
      if (SDL_Joystick* j = SDL_JoystickOpen(i)) s_pads[s_padCount++] = j;
  }
  return s_padCount;
}

// SDL's axes run -32768..32767 with 0 at rest; the engine's run 0..65535
// with 32767 at rest, so the centre maps to the centre.
uint32_t Axis(Sint16 v) {
  // Rest gives 32767 and full right 65534; -32768 gives -1, which is clamped to 0 before it can
  // wrap as unsigned.
  int32_t a = int32_t(v) + 32767;
  return uint32_t(a < 0 ? 0 : a > 65535 ? 65535 : a);
}

bool JoyRead(int pad, PlatJoyState* out) {
  // Until JoyCount has run the count is -1 and every pad is refused. An unplugged joystick keeps
  // its slot, so the others keep their numbers.
  if (pad < 0 || pad >= s_padCount || !s_pads[pad] || !SDL_JoystickGetAttached(s_pads[pad])) return false;
  SDL_Joystick* j = s_pads[pad];
  out->x = SDL_JoystickNumAxes(j) > 0 ? Axis(SDL_JoystickGetAxis(j, 0)) : PLAT_JOY_CENTRE;
  out->y = SDL_JoystickNumAxes(j) > 1 ? Axis(SDL_JoystickGetAxis(j, 1)) : PLAT_JOY_CENTRE;
  out->buttons = 0;
  int nb = SDL_JoystickNumButtons(j);
  for (int b = 0; b < nb && b < 32; b++)
    if (SDL_JoystickGetButton(j, b)) out->buttons |= 1u << b;
  return true;
}

bool Minimized(PlatWindow* w) {
  SDL_Window* s = SdlBackend_WindowOf(w);
  return s && (SDL_GetWindowFlags(s) & SDL_WINDOW_MINIMIZED);
}

void ShowCursor(bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

// Takes ownership of c. The new cursor is put up before the old one is freed, so the one in use is
// never freed; null leaves the present shape.
void SetCursor(SDL_Cursor* c) {
  if (!c) return;
  SDL_SetCursor(c);
  if (s_cursor) SDL_FreeCursor(s_cursor);
  s_cursor = c;
}

void SystemCursor(int shape) {
  SDL_SystemCursor id = SDL_SYSTEM_CURSOR_ARROW;
  switch (shape) {
    case PLAT_CURSOR_IBEAM: id = SDL_SYSTEM_CURSOR_IBEAM; break;
    case PLAT_CURSOR_WAIT: id = SDL_SYSTEM_CURSOR_WAIT; break;
    case PLAT_CURSOR_CROSS: id = SDL_SYSTEM_CURSOR_CROSSHAIR; break;
    case PLAT_CURSOR_SIZENWSE: id = SDL_SYSTEM_CURSOR_SIZENWSE; break;
    case PLAT_CURSOR_SIZENESW: id = SDL_SYSTEM_CURSOR_SIZENESW; break;
    case PLAT_CURSOR_SIZEWE: id = SDL_SYSTEM_CURSOR_SIZEWE; break;
    case PLAT_CURSOR_SIZENS: id = SDL_SYSTEM_CURSOR_SIZENS; break;
    case PLAT_CURSOR_SIZEALL: id = SDL_SYSTEM_CURSOR_SIZEALL; break;
    case PLAT_CURSOR_NO: id = SDL_SYSTEM_CURSOR_NO; break;
    case PLAT_CURSOR_HAND: id = SDL_SYSTEM_CURSOR_HAND; break;
    case PLAT_CURSOR_APPSTARTING: id = SDL_SYSTEM_CURSOR_WAITARROW; break;
    default: break;   // up arrow and help have no cursor here: the arrow
  }
  SetCursor(SDL_CreateSystemCursor(id));
}

bool ImageCursor(const uint8_t* bgra, int width, int height, int hotX, int hotY) {
  // The surface borrows the caller's pixels, rows packed at width * 4 bytes; the cursor made from
  // it keeps its own copy, so the surface can go at once.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(bgra), width, height, 32, width * 4,
                                                      SDL_PIXELFORMAT_ARGB8888);
  if (!s) return false;
  SDL_Cursor* c = SDL_CreateColorCursor(s, hotX, hotY);
  SDL_FreeSurface(s);
  if (!c) return false;
  SetCursor(c);
  return true;
}

void Warp(PlatWindow* w, int x, int y) {
  if (SDL_Window* s = SdlBackend_WindowOf(w)) SDL_WarpMouseInWindow(s, x, y);
}

int TextInput(const PlatTextInput* d, std::string* answer) { return GtkDlg_TextInput(d, answer); }

const PlatInputBackend s_input = {
    .keyboardState = KeyboardState,
    .resetKeyboard = ResetKeyboard,
    .joyCount = JoyCount,
    .joyRead = JoyRead,
    .windowMinimized = Minimized,
    .showCursor = ShowCursor,
    .systemCursor = SystemCursor,
    .imageCursor = ImageCursor,
    .warpPointer = Warp,
    .textInput = TextInput,
};

}  // namespace

const PlatInputBackend* Plat_SdlInputBackend() { return &s_input; }
