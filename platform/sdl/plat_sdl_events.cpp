// The SDL backend's events: window, keyboard, mouse, touch and drop events
// turned into the engine's queued messages (the menu bar and the text field
// take theirs first), the pump that reads them and the wake that ends its
// wait.
#include "platform/sdl/plat_sdl_api.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/plat_backend.h"
#include "platform/edit/plat_edit.h"
#include "platform/input/plat_input.h"
#include "platform/window/plat_window.h"
#include "platform/sdl/plat_sdl_internal.h"

// Files of the drop in progress and the window they go to.
PlatDrop* g_sdlDrop = nullptr;
static uint32_t s_dropWindow = 0;

std::atomic<uint32_t> g_sdlWakeEvent{0};   // 0 until video is up

void SdlWindowExt_Pump();

static PlatWindow* FromId(uint32_t id) {
  SDL_Window* window = SDL_GetWindowFromID(id);
  return window ? static_cast<PlatWindow*>(SDL_GetWindowData(window, "plat")) : nullptr;
}

intptr_t SdlI_PackXY(int x, int y) {
  return static_cast<intptr_t>((static_cast<uint32_t>(y & 0xffff) << 16) | static_cast<uint32_t>(x & 0xffff));
}

// Virtual-key numbers of the keys the engine's window code looks at; the
// input service maps the whole keyboard itself.
static uint32_t VirtualKey(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return 'A' + (k - SDLK_a);
  if (k >= SDLK_0 && k <= SDLK_9) return '0' + (k - SDLK_0);
  if (k >= SDLK_F1 && k <= SDLK_F12) return 112 + (k - SDLK_F1);
  switch (k) {
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    case SDLK_RETURN: case SDLK_KP_ENTER: return 13;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return 16;
    case SDLK_LCTRL: case SDLK_RCTRL: return 17;
    case SDLK_LALT: case SDLK_RALT: return 18;
    case SDLK_ESCAPE: return 27;
    case SDLK_SPACE: return 32;
    case SDLK_PAGEUP: return 33;
    case SDLK_PAGEDOWN: return 34;
    case SDLK_END: return 35;
    case SDLK_HOME: return 36;
    case SDLK_LEFT: return 37;
    case SDLK_UP: return 38;
    case SDLK_RIGHT: return 39;
    case SDLK_DOWN: return 40;
    case SDLK_INSERT: return 45;
    case SDLK_DELETE: return 46;
    default: return 0;
  }
}

static uintptr_t MouseKeys() {
  uint32_t b = SDL_GetMouseState(nullptr, nullptr);
  SDL_Keymod mod = SDL_GetModState();
  uintptr_t mk = 0;
  if (b & SDL_BUTTON_LMASK) mk |= 0x1;
  if (b & SDL_BUTTON_RMASK) mk |= 0x2;
  if (mod & KMOD_SHIFT) mk |= 0x4;
  if (mod & KMOD_CTRL) mk |= 0x8;
  if (b & SDL_BUTTON_MMASK) mk |= 0x10;
  return mk;
}

static void TranslateFinger(const SDL_TouchFingerEvent& f, uint32_t type);

static void Translate(const SDL_Event& e) {
  if (e.type == SDL_QUIT) {
    Plat_BackendRequestQuit();
    return;
  }
  if (e.type == g_sdlWakeEvent) return;   // only woke the wait
  if (e.type == SDL_SYSWMEVENT) {
    const SDL_SysWMmsg* m = e.syswm.msg;
    if (m && m->subsystem == SDL_SYSWM_X11 && m->msg.x11.event.type == DestroyNotify)
      SdlI_EmbedDestroyed(m->msg.x11.event.xdestroywindow.window);
    return;
  }
  switch (e.type) {
    case SDL_WINDOWEVENT: {
      PlatWindow* w = FromId(e.window.windowID);
      if (!w) return;
      switch (e.window.event) {
        // The close box asks through the system command, so the engine's close
        // modes apply; the default handling turns it into WM_CLOSE.
        case SDL_WINDOWEVENT_CLOSE: Plat_PostMessage(w, PLAT_WM_SYSCOMMAND, PLAT_SC_CLOSE, 0); break;
        case SDL_WINDOWEVENT_EXPOSED:
          if (SdlWindow* s = SdlI_Native(w)) SdlI_Redraw(s);
          // One paint waits at a time, as on the engine's home desktop: an
          // exposure while the engine's own paint is queued adds none.
          Plat_WindowInvalidate(w);
          break;
        case SDL_WINDOWEVENT_MOVED:
          Plat_PostMessage(w, PLAT_WM_MOVE, 0, SdlI_PackXY(e.window.data1, e.window.data2));
          Plat_PostMessage(w, PLAT_WM_WINDOWPOSCHANGED, 0, 0);
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
          SdlWindow* s = SdlI_Native(w);
          const int bar = s ? s->bar : 0;
          if (s && bar) SdlI_Redraw(s);
          Plat_PostMessage(w, PLAT_WM_SIZE, 0, SdlI_PackXY(e.window.data1, e.window.data2 - bar));
          Plat_PostMessage(w, PLAT_WM_WINDOWPOSCHANGED, 0, 0);
          break;
        }
        // The desktop maximises, minimises and restores by itself; the
        // engine hears of it as the system command, after the fact, and a
        // command its procedure refuses is taken back.
        case SDL_WINDOWEVENT_MAXIMIZED: {
          SdlWindow* s = SdlI_Native(w);
          if (s && s->selfMaximize) s->selfMaximize = false;
          else Plat_PostMessage(w, PLAT_WM_SYSCOMMAND, PLAT_SC_MAXIMIZE | PLAT_SC_DONE_BY_DESKTOP, 0);
          Plat_PostMessage(w, PLAT_WM_WINDOWPOSCHANGED, 0, 0);
          break;
        }
        case SDL_WINDOWEVENT_MINIMIZED: {
          SdlWindow* s = SdlI_Native(w);
          if (s && s->selfMinimize) s->selfMinimize = false;
          else Plat_PostMessage(w, PLAT_WM_SYSCOMMAND, PLAT_SC_MINIMIZE | PLAT_SC_DONE_BY_DESKTOP, 0);
          Plat_PostMessage(w, PLAT_WM_SIZE, 1, 0);
          break;
        }
        case SDL_WINDOWEVENT_RESTORED: {
          SdlWindow* s = SdlI_Native(w);
          if (s && s->selfRestore) s->selfRestore = false;
          else Plat_PostMessage(w, PLAT_WM_SYSCOMMAND, PLAT_SC_RESTORE | PLAT_SC_DONE_BY_DESKTOP, 0);
          Plat_PostMessage(w, PLAT_WM_WINDOWPOSCHANGED, 0, 0);
          break;
        }
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          Plat_PostMessage(w, PLAT_WM_ACTIVATE, 1, 0);
          Plat_PostMessage(w, PLAT_WM_ACTIVATEAPP, 1, 0);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          Plat_PostMessage(w, PLAT_WM_ACTIVATE, 0, 0);
          Plat_PostMessage(w, PLAT_WM_ACTIVATEAPP, 0, 0);
          break;
      }
      return;
    }
    case SDL_DISPLAYEVENT:
      if (PlatWindow* w = FromId(SDL_GetWindowID(SDL_GetMouseFocus()))) Plat_PostMessage(w, PLAT_WM_DISPLAYCHANGE, 0, 0);
      return;
    // A drop comes as its files one by one between a begin and a complete;
    // the window gets them together, as one WM_DROPFILES.
    case SDL_DROPBEGIN:
      if (g_sdlDrop) Plat_DropFinish(g_sdlDrop);
      g_sdlDrop = Plat_DropCreate();
      s_dropWindow = e.drop.windowID;
      return;
    case SDL_DROPFILE:
      if (!g_sdlDrop) {
        g_sdlDrop = Plat_DropCreate();
        s_dropWindow = e.drop.windowID;
      }
      if (e.drop.file) Plat_DropAdd(g_sdlDrop, e.drop.file);
      SDL_free(e.drop.file);
      return;
    case SDL_DROPTEXT:
      SDL_free(e.drop.file);
      return;
    case SDL_DROPCOMPLETE: {
      PlatDrop* d = g_sdlDrop;
      g_sdlDrop = nullptr;
      PlatWindow* w = FromId(s_dropWindow ? s_dropWindow : e.drop.windowID);
      if (!d) return;
      if (!w || !Plat_PostMessage(w, PLAT_WM_DROPFILES, reinterpret_cast<uintptr_t>(d), 0)) Plat_DropFinish(d);
      return;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      PlatWindow* w = FromId(e.key.windowID);
      uint32_t vk = VirtualKey(e.key.keysym.sym);
      if (!w || !vk) return;
      bool down = e.type == SDL_KEYDOWN;
      // Keys the text field uses are its own, as a focused child control's are.
      if (down && !(e.key.keysym.mod & KMOD_ALT) &&
          Plat_EditKeyDown(vk, e.key.keysym.mod & KMOD_SHIFT, e.key.keysym.mod & KMOD_CTRL))
        return;
      bool sys = (e.key.keysym.mod & KMOD_ALT) || vk == 18 || vk == 121;
      // F10, or Alt pressed and let go alone, opens the bar from the keyboard.
      SdlWindow* s = SdlI_Native(w);
      bool openBar = false;
      if (s && s->bar) {
        if (down && !e.key.repeat) s->altAlone = vk == 18;
        if (!down && vk == 18 && s->altAlone) openBar = true;
        if (down && vk == 121 && !e.key.repeat) openBar = true;
        if (!down && vk != 18) s->altAlone = false;
      }
      uint32_t msg = sys ? (down ? PLAT_WM_SYSKEYDOWN : PLAT_WM_SYSKEYUP) : (down ? PLAT_WM_KEYDOWN : PLAT_WM_KEYUP);
      uint32_t l = 1 | (static_cast<uint32_t>(e.key.keysym.scancode & 0xff) << 16);
      if (e.key.keysym.mod & KMOD_ALT) l |= 1u << 29;   // Alt held, as the default handling reads it
      if (e.key.repeat) l |= 1u << 30;
      if (!down) l |= 3u << 30;
      Plat_PostMessage(w, msg, vk, static_cast<intptr_t>(l));
      if (openBar) {
        s->altAlone = false;
        for (size_t i = 0; i < s->barMenu.items.size(); i++)
          if (SdlI_BarItemUsable(s->barMenu.items[i])) {
            SdlI_OpenBarItem(w, s, int(i), true);
            break;
          }
      }
      return;
    }
    case SDL_TEXTINPUT:
      Plat_EditTypeUtf8(e.text.text);
      return;
    case SDL_TEXTEDITING:
      Plat_EditCompose(e.edit.text, e.edit.start);
      return;
    case SDL_MOUSEMOTION:
      if (PlatWindow* w = FromId(e.motion.windowID)) {
        SdlWindow* s = SdlI_Native(w);
        const int y = e.motion.y - (s ? s->bar : 0);
        if (Plat_EditMouseMove(w, e.motion.x, y)) return;
        Plat_PostMessage(w, PLAT_WM_MOUSEMOVE, MouseKeys(), SdlI_PackXY(e.motion.x, y));
      }
      return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      PlatWindow* w = FromId(e.button.windowID);
      if (!w) return;
      bool down = e.type == SDL_MOUSEBUTTONDOWN;
      SdlWindow* s = SdlI_Native(w);
      const int bar = s ? s->bar : 0;
      if (s) s->altAlone = false;
      // The bar's clicks are the bar's: a press there opens an item.
      if (bar && e.button.y < bar) {
        if (down && e.button.button == SDL_BUTTON_LEFT) {
          int item = SdlI_BarItemAt(s, e.button.x);
          if (item >= 0) SdlI_OpenBarItem(w, s, item, false);
        }
        return;
      }
      // A press in the text field is the field's, as a child control's is.
      if (e.button.button == SDL_BUTTON_LEFT &&
          (down ? Plat_EditMouseDown(w, e.button.x, e.button.y - bar, SDL_GetModState() & KMOD_SHIFT)
                : Plat_EditMouseUp(w)))
        return;
      uint32_t msg = 0;
      if (e.button.button == SDL_BUTTON_LEFT) msg = down ? PLAT_WM_LBUTTONDOWN : PLAT_WM_LBUTTONUP;
      if (e.button.button == SDL_BUTTON_RIGHT) msg = down ? PLAT_WM_RBUTTONDOWN : PLAT_WM_RBUTTONUP;
      if (e.button.button == SDL_BUTTON_MIDDLE) msg = down ? PLAT_WM_MBUTTONDOWN : PLAT_WM_MBUTTONUP;
      if (msg) Plat_PostMessage(w, msg, MouseKeys(), SdlI_PackXY(e.button.x, e.button.y - bar));
      return;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
      TranslateFinger(e.tfinger, e.type);
      return;
    case SDL_MOUSEWHEEL: {
      PlatWindow* w = FromId(e.wheel.windowID);
      if (!w || !e.wheel.y) return;
      int delta = (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y) * 120;
      int x, y;
      SDL_GetMouseState(&x, &y);
      if (SdlWindow* s = SdlI_Native(w)) y -= s->bar;
      uintptr_t wp = (static_cast<uintptr_t>(static_cast<uint16_t>(delta)) << 16) | MouseKeys();
      Plat_PostMessage(w, PLAT_WM_MOUSEWHEEL, wp, SdlI_PackXY(x, y));
      return;
    }
  }
}

// Fingers down, by window: every down, move and lift reaches the window as a
// touch message, and the touch library reads the fingers from the input
// service.
struct Finger {
  SDL_FingerID id;
  uint32_t window;
  float x, y;
};
static std::vector<Finger> s_fingers;

static void TranslateFinger(const SDL_TouchFingerEvent& f, uint32_t type) {
  std::erase_if(s_fingers, [&](const Finger& g) { return g.id == f.fingerId && type == SDL_FINGERUP; });
  if (type != SDL_FINGERUP) {
    auto it = std::find_if(s_fingers.begin(), s_fingers.end(), [&](const Finger& g) { return g.id == f.fingerId; });
    if (it == s_fingers.end()) s_fingers.push_back({f.fingerId, f.windowID, f.x, f.y});
    else *it = {f.fingerId, f.windowID, f.x, f.y};
  }
  PlatWindow* w = FromId(f.windowID);
  SdlWindow* s = w ? SdlI_Native(w) : nullptr;
  if (!s) return;
  int width = 0, height = 0;
  SDL_GetWindowSize(s->window, &width, &height);
  PlatTouchPoint points[PLAT_TOUCH_MAX];
  int n = 0;
  for (const Finger& g : s_fingers)
    if (g.window == f.windowID && n < PLAT_TOUCH_MAX)
      points[n++] = {int32_t(g.id & 0x7fffffff), int32_t(g.x * float(width)), int32_t(g.y * float(height))};
  Plat_TouchSet(w, points, n);
  Plat_PostMessage(w, PLAT_WM_TOUCH, uintptr_t(n), 0);
}

void SdlPump(uint32_t waitMs) {
  SDL_Event e;
  if (waitMs > 0 && SDL_WaitEventTimeout(&e, static_cast<int>(waitMs))) Translate(e);
  while (SDL_PollEvent(&e)) Translate(e);
  SdlWindowExt_Pump();
}

void SdlWake() {
  uint32_t type = g_sdlWakeEvent;
  if (!type) return;
  SDL_Event e{};
  e.type = type;
  SDL_PushEvent(&e);
}
