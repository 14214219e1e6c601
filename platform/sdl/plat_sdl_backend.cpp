// The SDL2 backend: real windows, SDL events turned into the engine's
// messages, a streaming texture per window for present, and GTK dialogs.
// Every SDL video call here runs on the main thread: the shared window code
// hands calls from other threads over to it.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <algorithm>

#include "platform/plat_backend.h"
#include "platform/dialog/plat_chooser.h"
#include "platform/clipboard/plat_clipboard.h"
#include "platform/menu/plat_menu.h"
#include "platform/process/plat_process.h"
#include "platform/text/plat_text.h"
#include "platform/window/plat_window_ext.h"
#include "platform/sdl/plat_gtk_dialog.h"
#include "platform/sdl/plat_gtk_menu.h"
#include "platform/sdl/plat_sdl_edit.h"

struct SdlWindow {
  SDL_Window* window;
  SDL_Renderer* renderer;
  SDL_Texture* texture;   // ARGB8888: B, G, R, A bytes in memory, as the engine draws
  int texWidth, texHeight;
  PlatWindow* plat;
  // State changes the engine asked for itself: their events are not
  // reported back as the desktop's own commands.
  bool selfMaximize, selfMinimize, selfRestore;
  // A window inside another program's window: our own X window, made on a
  // connection of our own (it lives as long as that connection), and
  // whether the desktop has already destroyed it with its parent.
  Display* embedDisplay;
  unsigned long embedWindow;
  unsigned long embedParent;
  bool embedGone;
  // The menu bar: drawn by us in the top `bar` rows of the SDL window, above
  // the client area, which keeps its size (0 rows: no bar).
  int bar = 0;
  PlatMenuTree barMenu;
  std::vector<GtkMenuBarSpan> barSpans;
  SDL_Texture* barTexture = nullptr;
  int barTexWidth = 0;
  int barHot = -1;        // the item whose menu is open
  bool altAlone = false;  // Alt went down and nothing else since
};

// Files of the drop in progress and the window they go to.
static PlatDrop* s_drop = nullptr;
static uint32_t s_dropWindow = 0;

static std::atomic<uint32_t> s_wakeEvent{0};   // 0 until video is up

const PlatClipboardOps* Plat_SdlClipboardOps();
const PlatChooserOps* Plat_GtkChooserOps();
const PlatWindowExtOps* Plat_SdlWindowExtOps();
void SdlWindowExt_Pump();
void SdlWindowExt_Shutdown();

static SdlWindow* Native(PlatWindow* w) { return static_cast<SdlWindow*>(Plat_WindowNative(w)); }

int Sdl_MenuBarHeight(PlatWindow* w) {
  SdlWindow* s = w ? Native(w) : nullptr;
  return s ? s->bar : 0;
}

static int EmbedXError(Display* d, XErrorEvent* e);
static int (*s_previousXErrorHandler)(Display*, XErrorEvent*) = nullptr;
SDL_Window* SdlBackend_WindowOf(PlatWindow* w) {
  SdlWindow* s = w ? Native(w) : nullptr;
  return s ? s->window : nullptr;
}
const PlatInputBackend* Plat_SdlInputBackend();

static const PlatMenuOps* SdlMenuOps();

static bool SdlInit() {
  // Before SDL's own handler, which passes errors on to the one it found and
  // puts that one back when video ends: errors of SDL's connections about
  // windows lent by other programs can arrive as late as that.
  s_previousXErrorHandler = XSetErrorHandler(EmbedXError);
  // Signals belong to the process service; the desktop's quit still arrives
  // as SDL_QUIT. Closing the last window is the engine's business.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A click that activates a window is a click for the game too, as the
  // engine's window messages have it; otherwise a press that arrives just
  // after the focus is dropped.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    fprintf(stderr, "SDL video: %s\n", SDL_GetError());
    return false;
  }
  // Without a desktop SDL falls back to drivers that show nothing; the
  // headless backend serves that case better, unless someone asked for them.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = getenv("SDL_VIDEODRIVER");
  if (driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0) &&
      !(asked && strcmp(asked, driver) == 0)) {
    fprintf(stderr, "SDL video: no display (only the %s driver started)\n", driver);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  uint32_t type = SDL_RegisterEvents(1);
  s_wakeEvent = type == static_cast<uint32_t>(-1) ? 0 : type;
  Plat_SetClipboardOps(Plat_SdlClipboardOps());
  Plat_SetChooserOps(Plat_GtkChooserOps());
  Plat_SetWindowExtOps(Plat_SdlWindowExtOps());
  Plat_SetMenuOps(SdlMenuOps());
  // Typed text is wanted only while the text field has the keyboard.
  SDL_StopTextInput();
  Plat_EditSetBackend(Plat_SdlEditBackend());
  return true;
}

static void SdlShutdown() {
  if (s_drop) Plat_DropFinish(s_drop);
  s_drop = nullptr;
  s_wakeEvent = 0;
  Plat_SetClipboardOps(nullptr);
  Plat_SetChooserOps(nullptr);
  SdlWindowExt_Shutdown();
  Plat_SetWindowExtOps(nullptr);
  Plat_SetMenuOps(nullptr);
  Plat_EditSetBackend(nullptr);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The window flags for an engine style: a pop-up has no frame, a sizing
// border makes the window resizable, a tool window stays off the task bar,
// a topmost window stays above the others.
static uint32_t FlagsForStyle(uint32_t style, uint32_t exStyle) {
  uint32_t flags = SDL_WINDOW_HIDDEN;
  if (style & PLAT_WS_POPUP) flags |= SDL_WINDOW_BORDERLESS;
  if (style & PLAT_WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
  if (exStyle & PLAT_WS_EX_TOOLWINDOW) flags |= SDL_WINDOW_SKIP_TASKBAR;
  if (exStyle & PLAT_WS_EX_TOPMOST) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  return flags;
}

static bool SdlEmbedCreate(PlatWindow* w, const PlatWindowDesc* desc);
// An owned window (the menu-bar window) goes with its owner and stays off
// the task bar, as owned windows do.
static uint32_t FlagsForDesc(const PlatWindowDesc* d) {
  uint32_t flags = FlagsForStyle(d->style, d->exStyle);
  if (d->owner) flags |= SDL_WINDOW_SKIP_TASKBAR;
  return flags;
}

static bool SdlWindowCreate(PlatWindow* w, const PlatWindowDesc* desc) {
  if (desc->foreignParent) return SdlEmbedCreate(w, desc);
  int x = desc->x == PLAT_DEFAULT_POS ? SDL_WINDOWPOS_CENTERED : desc->x;
  int y = desc->y == PLAT_DEFAULT_POS ? SDL_WINDOWPOS_CENTERED : desc->y;
  int width = desc->width > 0 ? desc->width : 1, height = desc->height > 0 ? desc->height : 1;
  SDL_Window* window = SDL_CreateWindow(desc->title, x, y, width, height, FlagsForDesc(desc));
  if (!window) {
    fprintf(stderr, "SDL window: %s\n", SDL_GetError());
    return false;
  }
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) {
    fprintf(stderr, "SDL renderer: %s\n", SDL_GetError());
    SDL_DestroyWindow(window);
    return false;
  }
  SdlWindow* s = new SdlWindow{window, renderer, nullptr, 0, 0, w, false, false, false, nullptr, 0, 0, false};
  SDL_SetWindowData(window, "plat", w);
  Plat_WindowSetNative(w, s);
  return true;
}

// ---- windows inside another program's window ----
// The other program may destroy its window at any moment; X then destroys
// ours with it, and requests in flight meet a window that no longer exists.
// Those errors are expected and ignored; every other error goes on to the
// handler that was there before.
static std::vector<unsigned long> s_embedIds;   // parents and our windows inside them
static int s_embedErrors = 0;
static std::vector<struct SdlWindow*> s_embedded;

static int EmbedXError(Display* d, XErrorEvent* e) {
  if (std::find(s_embedIds.begin(), s_embedIds.end(), e->resourceid) != s_embedIds.end()) {
    s_embedErrors++;
    return 0;
  }
  return s_previousXErrorHandler ? s_previousXErrorHandler(d, e) : 0;
}

static bool XVideo() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && strcmp(driver, "x11") == 0;
}

static bool SdlForeignRect(uint64_t id, PlatRect* out) {
  if (!XVideo() || id == 0 || id > 0xffffffffu) return false;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  s_embedIds.push_back(id);
  XWindowAttributes a{};
  bool ok = XGetWindowAttributes(d, Window(id), &a) != 0;
  if (ok) {
    Window child;
    int x = 0, y = 0;
    XTranslateCoordinates(d, Window(id), a.root, 0, 0, &x, &y, &child);
    *out = PlatRect{x, y, a.width, a.height};
  }
  XSync(d, False);
  s_embedIds.pop_back();   // every error of this connection has come in
  XCloseDisplay(d);
  return ok;
}

static bool SdlEmbedCreate(PlatWindow* w, const PlatWindowDesc* desc) {
  if (!XVideo() || desc->foreignParent > 0xffffffffu) {
    fprintf(stderr, "embedded window: only an X11 desktop can lend a window\n");
    return false;
  }
  Display* own = XOpenDisplay(nullptr);
  if (!own) return false;
  const Window parent = Window(desc->foreignParent);
  s_embedIds.push_back(parent);
  const int errorsBefore = s_embedErrors;
  const int width = desc->width > 0 ? desc->width : 1, height = desc->height > 0 ? desc->height : 1;
  const int screen = DefaultScreen(own);
  Window child = XCreateSimpleWindow(own, parent, desc->x, desc->y, unsigned(width), unsigned(height), 0,
                                     BlackPixel(own, screen), BlackPixel(own, screen));
  XMapWindow(own, child);
  XSync(own, False);
  auto fail = [&](const char* what) {
    fprintf(stderr, "embedded window: %s\n", what);
    if (s_embedErrors == errorsBefore) XDestroyWindow(own, child);
    XSync(own, False);
    XCloseDisplay(own);
    return false;
  };
  s_embedIds.push_back(child);
  if (s_embedErrors != errorsBefore) return fail("the parent window does not exist");
  SDL_Window* window = SDL_CreateWindowFrom(reinterpret_cast<void*>(uintptr_t(child)));
  if (!window) return fail(SDL_GetError());
  // Hear when the desktop destroys our window with its parent, and when it
  // needs painting, on SDL's own connection.
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    Display* sdlDisplay = info.info.x11.display;
    XWindowAttributes a{};
    if (XGetWindowAttributes(sdlDisplay, child, &a))
      XSelectInput(sdlDisplay, child, a.your_event_mask | StructureNotifyMask | ExposureMask);
    XFlush(sdlDisplay);
  }
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  // The software renderer draws into any window; a GL one would need the
  // window made for it.
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) {
    SDL_DestroyWindow(window);
    return fail(SDL_GetError());
  }
  SdlWindow* s = new SdlWindow{window, renderer, nullptr, 0, 0, w, false, false, false, own, child, parent, false};
  s_embedded.push_back(s);
  SDL_SetWindowData(window, "plat", w);
  Plat_WindowSetNative(w, s);
  return true;
}

// The desktop destroyed one of our embedded windows (with its parent): the
// engine's window goes as the desktop's own child windows go.
static void EmbedDestroyed(unsigned long id) {
  for (SdlWindow* s : s_embedded) {
    if (s->embedWindow != id || s->embedGone) continue;
    s->embedGone = true;
    Plat_WindowDestroy(s->plat);
    return;
  }
}

static void SdlWindowDestroy(PlatWindow* w) {
  SdlWindow* s = Native(w);
  if (!s) return;
  if (s->texture) SDL_DestroyTexture(s->texture);
  if (s->barTexture) SDL_DestroyTexture(s->barTexture);
  SDL_DestroyRenderer(s->renderer);
  SDL_DestroyWindow(s->window);
  if (s->embedDisplay) {
    s_embedded.erase(std::remove(s_embedded.begin(), s_embedded.end(), s), s_embedded.end());
    if (!s->embedGone) XDestroyWindow(s->embedDisplay, s->embedWindow);
    XSync(s->embedDisplay, False);
    // The ids stay known: SDL's own connection may still hear of requests
    // it sent to them before they went.
    XCloseDisplay(s->embedDisplay);
  }
  delete s;
  Plat_WindowSetNative(w, nullptr);
}

static void SdlWindowShow(PlatWindow* w, int cmd) {
  SdlWindow* s = Native(w);
  if (!s) return;
  uint32_t flags = SDL_GetWindowFlags(s->window);
  switch (cmd) {
    case PLAT_SW_HIDE: SDL_HideWindow(s->window); break;
    case PLAT_SW_SHOWMINIMIZED:
    case PLAT_SW_MINIMIZE:
      if (!(flags & SDL_WINDOW_MINIMIZED)) s->selfMinimize = true;
      SDL_MinimizeWindow(s->window);
      break;
    case PLAT_SW_SHOWMAXIMIZED:
      SDL_ShowWindow(s->window);
      if (!(flags & SDL_WINDOW_MAXIMIZED)) s->selfMaximize = true;
      SDL_MaximizeWindow(s->window);
      break;
    case PLAT_SW_RESTORE:
      SDL_ShowWindow(s->window);
      if (flags & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED)) s->selfRestore = true;
      SDL_RestoreWindow(s->window);
      break;
    default: SDL_ShowWindow(s->window); break;
  }
}

static void SdlWindowRaise(PlatWindow* w) {
  SdlWindow* s = Native(w);
  if (!s) return;
  // Called only for windows the engine shows (the shared code checks), and
  // never shows one itself: a window kept hidden must stay unmapped.
  if (SDL_GetWindowFlags(s->window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(s->window);
  SDL_RaiseWindow(s->window);
}

static void SdlWindowSetTitle(PlatWindow* w, const char* titleUtf8) {
  if (SdlWindow* s = Native(w)) SDL_SetWindowTitle(s->window, titleUtf8);
}

// The bar's picture for the window's width, with the open item marked.
static void DrawBar(SdlWindow* s) {
  int width = 0, height = 0;
  SDL_GetWindowSize(s->window, &width, &height);
  std::vector<uint8_t> pixels;
  if (!GtkMenu_DrawBar(&s->barMenu, width, s->bar, s->barHot, &pixels, &s->barSpans)) return;
  if (!s->barTexture || s->barTexWidth != width) {
    if (s->barTexture) SDL_DestroyTexture(s->barTexture);
    s->barTexture = SDL_CreateTexture(s->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, s->bar);
    s->barTexWidth = s->barTexture ? width : 0;
    if (!s->barTexture) return;
  }
  SDL_UpdateTexture(s->barTexture, nullptr, pixels.data(), width * 4);
}

// Draws the last frame 1:1 at the client's top left, black around it (the
// engine scales and centres the picture itself), and the bar above it.
static void Redraw(SdlWindow* s) {
  SDL_SetRenderDrawColor(s->renderer, 0, 0, 0, 255);
  SDL_RenderClear(s->renderer);
  if (s->texture) {
    SDL_Rect dst{0, s->bar, s->texWidth, s->texHeight};
    SDL_RenderCopy(s->renderer, s->texture, nullptr, &dst);
  }
  if (s->bar) {
    int width = 0, height = 0;
    SDL_GetWindowSize(s->window, &width, &height);
    if (s->barTexWidth != width) DrawBar(s);
    if (s->barTexture) {
      SDL_Rect dst{0, 0, s->barTexWidth, s->bar};
      SDL_RenderCopy(s->renderer, s->barTexture, nullptr, &dst);
    }
  }
  SDL_RenderPresent(s->renderer);
}

// ---- the menu bar ----

static void SdlSetMenuBar(PlatWindow* w, const PlatMenuTree* tree) {
  SdlWindow* s = Native(w);
  if (!s || s->embedDisplay) return;
  const int old = s->bar;
  s->barMenu = tree ? *tree : PlatMenuTree{};
  s->bar = tree ? PLAT_MENU_BAR_HEIGHT : 0;
  s->barHot = -1;
  s->barSpans.clear();
  if (old != s->bar) {
    // The window grows or shrinks by the bar: the client keeps its size.
    int width = 0, height = 0;
    SDL_GetWindowSize(s->window, &width, &height);
    SDL_SetWindowSize(s->window, width, height - old + s->bar);
  }
  if (s->bar) DrawBar(s);
  Redraw(s);
}

static bool BarItemUsable(const PlatMenuTree& t) {
  return t.type != PLAT_MFT_SEPARATOR && (t.state & PLAT_MFS_GRAYED) != PLAT_MFS_GRAYED;
}

// SDL holds the pointer while a button is down, from the press until it
// has read the release; a menu can only have the pointer once SDL lets it
// go. So the menu waits for the buttons to come up and lets SDL read that
// (the events stay queued for the engine).
static uint32_t TrackMenu(const PlatMenuTree* menu, int x, int y, bool fromKeyboard, int* move) {
  for (int i = 0; i < 500 && !Plat_TerminationSeen(); i++) {
    SDL_PumpEvents();   // SDL's view of the buttons follows its events
    if (SDL_GetGlobalMouseState(nullptr, nullptr) == 0) break;
    SDL_Delay(10);
  }
  return GtkMenu_Track(menu, x, y, fromKeyboard, move);
}

// Opens the bar's item `index` (its menu, or its command when it has
// none); left and right walk along the bar. The command chosen reaches the
// window as WM_COMMAND.
static void OpenBarItem(PlatWindow* w, SdlWindow* s, int index, bool fromKeyboard) {
  const int n = int(s->barMenu.items.size());
  uint32_t id = 0;
  for (int guard = 0; guard < 4 * n + 4; guard++) {
    if (index < 0 || index >= n || index >= int(s->barSpans.size())) break;
    const PlatMenuTree item = s->barMenu.items[size_t(index)];
    if (!BarItemUsable(item)) break;
    if (!item.hasSubmenu) {
      id = item.id;
      break;
    }
    s->barHot = index;
    DrawBar(s);
    Redraw(s);
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(s->window, &wx, &wy);
    int move = 0;
    id = TrackMenu(&item, wx + s->barSpans[size_t(index)].x0, wy + s->bar, fromKeyboard, &move);
    if (!Plat_WindowIsAlive(w) || Native(w) != s) return;
    if (!move) break;
    // The next usable item with a menu, round the bar.
    int next = index;
    for (int k = 0; k < n; k++) {
      next = (next + move + n) % n;
      if (BarItemUsable(s->barMenu.items[size_t(next)]) && s->barMenu.items[size_t(next)].hasSubmenu) break;
    }
    if (next == index) break;
    index = next;
    fromKeyboard = true;
  }
  s->barHot = -1;
  if (s->bar) DrawBar(s);
  Redraw(s);
  if (id) Plat_PostMessage(w, PLAT_WM_COMMAND, id, 0);
}

static int BarItemAt(SdlWindow* s, int x) {
  for (size_t i = 0; i < s->barSpans.size(); i++)
    if (x >= s->barSpans[i].x0 && x < s->barSpans[i].x1) return int(i);
  return -1;
}

static uint32_t SdlTrackPopup(PlatWindow*, const PlatMenuTree* menu, int x, int y) {
  return TrackMenu(menu, x, y, false, nullptr);
}

static const PlatMenuOps s_menuOps = {SdlSetMenuBar, SdlTrackPopup};
static const PlatMenuOps* SdlMenuOps() { return &s_menuOps; }

static bool SdlWindowPresent(PlatWindow* w, const uint8_t* pixels, int width, int height, int stride) {
  SdlWindow* s = Native(w);
  if (!s) return false;
  if (!s->texture || s->texWidth != width || s->texHeight != height) {
    if (s->texture) SDL_DestroyTexture(s->texture);
    s->texture = SDL_CreateTexture(s->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    s->texWidth = s->texture ? width : 0;
    s->texHeight = s->texture ? height : 0;
    if (!s->texture) return false;
    SDL_SetTextureBlendMode(s->texture, SDL_BLENDMODE_NONE);   // alpha is not shown, as on the desktop
  }
  if (SDL_UpdateTexture(s->texture, nullptr, pixels, stride) != 0) return false;
  Redraw(s);
  return true;
}

static PlatWindow* FromId(uint32_t id) {
  SDL_Window* window = SDL_GetWindowFromID(id);
  return window ? static_cast<PlatWindow*>(SDL_GetWindowData(window, "plat")) : nullptr;
}

static intptr_t PackXY(int x, int y) {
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
  if (e.type == s_wakeEvent) return;   // only woke the wait
  if (e.type == SDL_SYSWMEVENT) {
    const SDL_SysWMmsg* m = e.syswm.msg;
    if (m && m->subsystem == SDL_SYSWM_X11 && m->msg.x11.event.type == DestroyNotify)
      EmbedDestroyed(m->msg.x11.event.xdestroywindow.window);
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
          if (SdlWindow* s = Native(w)) Redraw(s);
          Plat_PostMessage(w, PLAT_WM_PAINT, 0, 0);
          break;
        case SDL_WINDOWEVENT_MOVED:
          Plat_PostMessage(w, PLAT_WM_MOVE, 0, PackXY(e.window.data1, e.window.data2));
          Plat_PostMessage(w, PLAT_WM_WINDOWPOSCHANGED, 0, 0);
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
          SdlWindow* s = Native(w);
          const int bar = s ? s->bar : 0;
          if (s && bar) Redraw(s);
          Plat_PostMessage(w, PLAT_WM_SIZE, 0, PackXY(e.window.data1, e.window.data2 - bar));
          Plat_PostMessage(w, PLAT_WM_WINDOWPOSCHANGED, 0, 0);
          break;
        }
        // The desktop maximises, minimises and restores by itself; the
        // engine hears of it as the system command, after the fact, and a
        // command its procedure refuses is taken back.
        case SDL_WINDOWEVENT_MAXIMIZED: {
          SdlWindow* s = Native(w);
          if (s && s->selfMaximize) s->selfMaximize = false;
          else Plat_PostMessage(w, PLAT_WM_SYSCOMMAND, PLAT_SC_MAXIMIZE | PLAT_SC_DONE_BY_DESKTOP, 0);
          Plat_PostMessage(w, PLAT_WM_WINDOWPOSCHANGED, 0, 0);
          break;
        }
        case SDL_WINDOWEVENT_MINIMIZED: {
          SdlWindow* s = Native(w);
          if (s && s->selfMinimize) s->selfMinimize = false;
          else Plat_PostMessage(w, PLAT_WM_SYSCOMMAND, PLAT_SC_MINIMIZE | PLAT_SC_DONE_BY_DESKTOP, 0);
          Plat_PostMessage(w, PLAT_WM_SIZE, 1, 0);
          break;
        }
        case SDL_WINDOWEVENT_RESTORED: {
          SdlWindow* s = Native(w);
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
      if (s_drop) Plat_DropFinish(s_drop);
      s_drop = Plat_DropCreate();
      s_dropWindow = e.drop.windowID;
      return;
    case SDL_DROPFILE:
      if (!s_drop) {
        s_drop = Plat_DropCreate();
        s_dropWindow = e.drop.windowID;
      }
      if (e.drop.file) Plat_DropAdd(s_drop, e.drop.file);
      SDL_free(e.drop.file);
      return;
    case SDL_DROPTEXT:
      SDL_free(e.drop.file);
      return;
    case SDL_DROPCOMPLETE: {
      PlatDrop* d = s_drop;
      s_drop = nullptr;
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
      SdlWindow* s = Native(w);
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
          if (BarItemUsable(s->barMenu.items[i])) {
            OpenBarItem(w, s, int(i), true);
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
        SdlWindow* s = Native(w);
        const int y = e.motion.y - (s ? s->bar : 0);
        if (Plat_EditMouseMove(w, e.motion.x, y)) return;
        Plat_PostMessage(w, PLAT_WM_MOUSEMOVE, MouseKeys(), PackXY(e.motion.x, y));
      }
      return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      PlatWindow* w = FromId(e.button.windowID);
      if (!w) return;
      bool down = e.type == SDL_MOUSEBUTTONDOWN;
      SdlWindow* s = Native(w);
      const int bar = s ? s->bar : 0;
      if (s) s->altAlone = false;
      // The bar's clicks are the bar's: a press there opens an item.
      if (bar && e.button.y < bar) {
        if (down && e.button.button == SDL_BUTTON_LEFT) {
          int item = BarItemAt(s, e.button.x);
          if (item >= 0) OpenBarItem(w, s, item, false);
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
      if (msg) Plat_PostMessage(w, msg, MouseKeys(), PackXY(e.button.x, e.button.y - bar));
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
      if (SdlWindow* s = Native(w)) y -= s->bar;
      uintptr_t wp = (static_cast<uintptr_t>(static_cast<uint16_t>(delta)) << 16) | MouseKeys();
      Plat_PostMessage(w, PLAT_WM_MOUSEWHEEL, wp, PackXY(x, y));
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
  SdlWindow* s = w ? Native(w) : nullptr;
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

static void SdlPump(uint32_t waitMs) {
  SDL_Event e;
  if (waitMs > 0 && SDL_WaitEventTimeout(&e, static_cast<int>(waitMs))) Translate(e);
  while (SDL_PollEvent(&e)) Translate(e);
  SdlWindowExt_Pump();
}

static void SdlWake() {
  uint32_t type = s_wakeEvent;
  if (!type) return;
  SDL_Event e{};
  e.type = type;
  SDL_PushEvent(&e);
}

// A 32-bit desktop is reported by SDL as 24 bits of colour in 4 bytes; the
// desktop and every display mode are counted the same way, so they compare.
static void ModeFromSdl(const SDL_DisplayMode& m, PlatDesktopMode* out) {
  out->width = m.w;
  out->height = m.h;
  out->bitsPerPixel = SDL_BYTESPERPIXEL(m.format) == 4 ? 32 : static_cast<int>(SDL_BITSPERPIXEL(m.format));
  out->refreshHz = m.refresh_rate > 0 ? m.refresh_rate : 60;
}

static void SdlDesktopMode(PlatDesktopMode* out) {
  SDL_DisplayMode m;
  if (SDL_GetDesktopDisplayMode(0, &m) != 0) return;
  ModeFromSdl(m, out);
}

static int SdlDisplayModeCount(int display) {
  int n = SDL_GetNumDisplayModes(display);
  return n > 0 ? n : 0;
}

static bool SdlDisplayModeAt(int display, int index, PlatDesktopMode* out) {
  SDL_DisplayMode m;
  if (SDL_GetDisplayMode(display, index, &m) != 0) return false;
  ModeFromSdl(m, out);
  return true;
}

static bool SdlDisplayName(int display, char* buf, int size) {
  const char* name = SDL_GetDisplayName(display);
  if (!name) return false;
  snprintf(buf, static_cast<size_t>(size), "%s", name);
  return true;
}

// The mode asked for is always the display's current size (the engine
// covers the monitor it is on), so covering the display at its desktop mode
// is the same picture without a mode switch; SDL gives the desktop its mode
// and the window its windowed place and size back when full screen ends.
static bool SdlSetFullScreen(PlatWindow* w, int display, const PlatDesktopMode* mode) {
  SdlWindow* s = Native(w);
  if (!s) return false;
  if (!mode) return SDL_SetWindowFullscreen(s->window, 0) == 0;
  SDL_Rect b;
  if (SDL_GetDisplayBounds(display, &b) != 0) return false;
  SDL_DisplayMode now;
  if (SDL_GetDesktopDisplayMode(display, &now) != 0 || now.w != mode->width || now.h != mode->height) {
    SDL_SetError("only the display's own size is offered");
    return false;
  }
  // The window covers the display by itself first: a desktop without a
  // window manager never carries out the full-screen request, and with one
  // the request only confirms the same place and size.
  SDL_SetWindowBordered(s->window, SDL_FALSE);
  SDL_SetWindowMaximumSize(s->window, 16384, 16384);
  SDL_SetWindowPosition(s->window, b.x, b.y);
  SDL_SetWindowSize(s->window, mode->width, mode->height);
  if (SDL_SetWindowFullscreen(s->window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
    fprintf(stderr, "SDL full screen: %s\n", SDL_GetError());
    return false;
  }
  return true;
}

static bool SdlSetCursorPos(int x, int y) { return SDL_WarpMouseGlobal(x, y) == 0; }

// SDL places and measures the client area itself.
static void SdlSetPlacement(PlatWindow* w, const PlatRect* client) {
  SdlWindow* s = Native(w);
  if (!s) return;
  SDL_SetWindowPosition(s->window, client->x, client->y - s->bar);
  SDL_SetWindowSize(s->window, client->width, client->height + s->bar);
}

static int SdlMessageBox(PlatWindow*, const char* text, const char* caption, uint32_t flags) {
  return GtkDlg_MessageBox(text, caption, flags);
}

// The desktop-wide pointer, also outside our windows (the debug tools watch
// the screen's corners).
static bool SdlCursorPos(int* x, int* y) {
  SDL_GetGlobalMouseState(x, y);
  return true;
}

static bool SdlWorkArea(PlatRect* out) {
  SDL_Rect r;
  if (SDL_GetDisplayUsableBounds(0, &r) != 0) return false;
  *out = {r.x, r.y, r.w, r.h};
  return true;
}

int64_t Plat_DistanceToRect(int x, int y, const PlatRect& r);

static bool SdlMonitorAt(int x, int y, PlatRect* rect, int* index) {
  int n = SDL_GetNumVideoDisplays();
  int best = -1;
  int64_t bestDist = 0;
  for (int i = 0; i < n; i++) {
    SDL_Rect b;
    if (SDL_GetDisplayBounds(i, &b) != 0) continue;
    int64_t d = Plat_DistanceToRect(x, y, PlatRect{b.x, b.y, b.w, b.h});
    if (best < 0 || d < bestDist) {
      best = i;
      bestDist = d;
      *rect = {b.x, b.y, b.w, b.h};
    }
  }
  if (best < 0) return false;
  *index = best;
  return true;
}

// The desktop's decoration is known only for a window that is mapped: the
// first framed window that has one tells.
static void SdlFrameSize(uint32_t, uint32_t, int* width, int* height) {
  *width = *height = 0;
  for (uint32_t id = 1; id < 64; id++) {
    SDL_Window* window = SDL_GetWindowFromID(id);
    if (!window || (SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS)) continue;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) == 0 && (top || left || bottom || right)) {
      *width = left + right;
      *height = top + bottom;
      return;
    }
  }
}

static void SdlWindowSetStyle(PlatWindow* w, uint32_t style) {
  SdlWindow* s = Native(w);
  if (!s) return;
  SDL_SetWindowBordered(s->window, (style & PLAT_WS_POPUP) ? SDL_FALSE : SDL_TRUE);
  SDL_SetWindowResizable(s->window, (style & PLAT_WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
}

static bool SdlClientRect(PlatWindow* w, PlatRect* out) {
  SdlWindow* s = Native(w);
  if (!s) return false;
  SDL_GetWindowPosition(s->window, &out->x, &out->y);
  SDL_GetWindowSize(s->window, &out->width, &out->height);
  out->y += s->bar;
  out->height -= s->bar;
  return true;
}

static void SdlMove(PlatWindow* w, int x, int y) {
  if (SdlWindow* s = Native(w)) SDL_SetWindowPosition(s->window, x, y);
}

static void SdlSetClientSize(PlatWindow* w, int width, int height) {
  if (SdlWindow* s = Native(w)) SDL_SetWindowSize(s->window, width, height + s->bar);
}

static void SdlSizeLimits(PlatWindow* w, int minW, int minH, int maxW, int maxH) {
  SdlWindow* s = Native(w);
  if (!s) return;
  if (minW > 0 && minH > 0) SDL_SetWindowMinimumSize(s->window, minW, minH);
  // No limit: as large as SDL lets a window be.
  SDL_SetWindowMaximumSize(s->window, maxW > 0 ? maxW : 16384, maxH > 0 ? maxH : 16384);
}

static void SdlSetIcon(PlatWindow* w, const uint8_t* pixels, int width, int height) {
  SdlWindow* s = Native(w);
  if (!s) return;
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(pixels), width, height, 32, width * 4,
                                                         SDL_PIXELFORMAT_ARGB8888);
  if (!icon) return;
  SDL_SetWindowIcon(s->window, icon);
  SDL_FreeSurface(icon);
}

// A press on a spot the engine calls draggable moves the window as its
// caption would. The window manager takes that press, so the engine hears of
// it as the left-button press it was.
static SDL_HitTestResult HitTest(SDL_Window* window, const SDL_Point* pt, void*) {
  auto* w = static_cast<PlatWindow*>(SDL_GetWindowData(window, "plat"));
  SdlWindow* s = w ? Native(w) : nullptr;
  const int bar = s ? s->bar : 0;
  if (!w || pt->y < bar || !Plat_WindowDragTest(w, pt->x, pt->y - bar)) return SDL_HITTEST_NORMAL;
  // SDL also asks while the pointer only moves (for the cursor's shape).
  if (SDL_GetGlobalMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK)
    Plat_PostMessage(w, PLAT_WM_LBUTTONDOWN, 0x1, PackXY(pt->x, pt->y - bar));
  return SDL_HITTEST_DRAGGABLE;
}

static void SdlEnableDragTest(PlatWindow* w, bool on) {
  if (SdlWindow* s = Native(w)) SDL_SetWindowHitTest(s->window, on ? HitTest : nullptr, nullptr);
}

static uint32_t SdlSystemMenu(PlatWindow* w, const std::vector<std::pair<uint32_t, std::string>>& items) {
  return GtkDlg_SystemMenu(Plat_SjisToUtf8(Plat_WindowTitle(w)).c_str(), items);
}

static void SdlWindowClientSize(PlatWindow* w, int* width, int* height) {
  if (SdlWindow* s = Native(w)) {
    SDL_GetWindowSize(s->window, width, height);
    *height -= s->bar;
  }
}

static const PlatBackend s_sdl = {
    .name = "sdl",
    .init = SdlInit,
    .shutdown = SdlShutdown,
    .windowCreate = SdlWindowCreate,
    .windowDestroy = SdlWindowDestroy,
    .windowShow = SdlWindowShow,
    .windowRaise = SdlWindowRaise,
    .windowSetTitle = SdlWindowSetTitle,
    .windowPresent = SdlWindowPresent,
    .pumpEvents = SdlPump,
    .desktopMode = SdlDesktopMode,
    .messageBox = SdlMessageBox,
    .errorDialog = GtkDlg_ErrorDialog,
    .wake = SdlWake,
    .cursorPos = SdlCursorPos,
    .workArea = SdlWorkArea,
    .monitorAt = SdlMonitorAt,
    .frameSize = SdlFrameSize,
    .windowSetStyle = SdlWindowSetStyle,
    .windowClientRect = SdlClientRect,
    .windowMove = SdlMove,
    .windowSetClientSize = SdlSetClientSize,
    .windowSetSizeLimits = SdlSizeLimits,
    .windowSetIcon = SdlSetIcon,
    .windowEnableDragTest = SdlEnableDragTest,
    .systemMenu = SdlSystemMenu,
    .windowClientSize = SdlWindowClientSize,
    .foreignWindowRect = SdlForeignRect,
    .displayModeCount = SdlDisplayModeCount,
    .displayModeAt = SdlDisplayModeAt,
    .displayName = SdlDisplayName,
    .windowSetFullScreen = SdlSetFullScreen,
    .setCursorPos = SdlSetCursorPos,
    .windowSetPlacement = SdlSetPlacement,
    .input = Plat_SdlInputBackend(),
};

const PlatBackend* Plat_SdlBackend() { return &s_sdl; }
