// The SDL backend's windows: creation (also inside a window another program
// lends), destruction, showing, raising and the title, the last frame drawn
// 1:1 with the menu bar above it, and the window's place, size, style, icon
// and caption drag.
#include "platform/sdl/plat_sdl_api.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/plat_backend.h"
#include "platform/window/plat_window.h"
#include "platform/sdl/plat_sdl_internal.h"

int (*g_sdlPreviousXErrorHandler)(Display*, XErrorEvent*) = nullptr;

SDL_Window* SdlBackend_WindowOf(PlatWindow* w) {
  SdlWindow* s = w ? SdlI_Native(w) : nullptr;
  return s ? s->window : nullptr;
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
// the task bar, as owned windows do. An owned pop-up is placed by us alone,
// like a menu: a window manager would frame and place it by its own rules,
// and keep it below a full-screen owner, where it could be neither seen nor
// clicked.
static uint32_t FlagsForDesc(const PlatWindowDesc* d) {
  uint32_t flags = FlagsForStyle(d->style, d->exStyle);
  if (d->owner) flags |= SDL_WINDOW_SKIP_TASKBAR;
  if (d->owner && (d->style & PLAT_WS_POPUP)) flags |= SDL_WINDOW_POPUP_MENU;
  return flags;
}

bool SdlWindowCreate(PlatWindow* w, const PlatWindowDesc* desc) {
  if (desc->foreignParent) return SdlEmbedCreate(w, desc);
  int x = desc->x == PLAT_DEFAULT_POS ? SDL_WINDOWPOS_CENTERED : desc->x;
  int y = desc->y == PLAT_DEFAULT_POS ? SDL_WINDOWPOS_CENTERED : desc->y;
  int width = desc->width > 0 ? desc->width : 1, height = desc->height > 0 ? desc->height : 1;
  SDL_Window* window = SDL_CreateWindow(desc->title, x, y, width, height, FlagsForDesc(desc));
  if (!window) {
    fprintf(stderr, "SDL window: %s\n", SDL_GetError());
    return false;
  }
  SdlWindow* s = new SdlWindow{window, nullptr, nullptr, 0, 0, w, false, false, false, nullptr, 0, 0, false};
  // A renderer costs a whole drawing context (with a GL driver, a good part
  // of start-up): an owned window, the full-screen menu bar that stays
  // hidden in most games, gets its own when it is first drawn. Every other
  // window is drawn at once, and a window that cannot be drawn is not made.
  if (!desc->owner && !SdlI_Renderer(s)) {
    delete s;
    SDL_DestroyWindow(window);
    return false;
  }
  SDL_SetWindowData(window, "plat", w);
  Plat_WindowSetNative(w, s);
  return true;
}

SDL_Renderer* SdlI_Renderer(SdlWindow* s) {
  if (s->renderer) return s->renderer;
  s->renderer = SDL_CreateRenderer(s->window, -1, 0);
  if (!s->renderer) s->renderer = SDL_CreateRenderer(s->window, -1, SDL_RENDERER_SOFTWARE);
  if (!s->renderer) fprintf(stderr, "SDL renderer: %s\n", SDL_GetError());
  return s->renderer;
}

// ---- windows inside another program's window ----
// The other program may destroy its window at any moment; X then destroys
// ours with it, and requests in flight meet a window that no longer exists.
// Those errors are expected and ignored; every other error goes on to the
// handler that was there before.
static std::vector<unsigned long> s_embedIds;   // parents and our windows inside them
static int s_embedErrors = 0;
static std::vector<struct SdlWindow*> s_embedded;

int SdlI_EmbedXError(Display* d, XErrorEvent* e) {
  if (std::find(s_embedIds.begin(), s_embedIds.end(), e->resourceid) != s_embedIds.end()) {
    s_embedErrors++;
    return 0;
  }
  return g_sdlPreviousXErrorHandler ? g_sdlPreviousXErrorHandler(d, e) : 0;
}

static bool XVideo() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && strcmp(driver, "x11") == 0;
}

bool SdlForeignRect(uint64_t id, PlatRect* out) {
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
void SdlI_EmbedDestroyed(unsigned long id) {
  for (SdlWindow* s : s_embedded) {
    if (s->embedWindow != id || s->embedGone) continue;
    s->embedGone = true;
    Plat_WindowDestroy(s->plat);
    return;
  }
}

void SdlWindowDestroy(PlatWindow* w) {
  SdlWindow* s = SdlI_Native(w);
  if (!s) return;
  if (s->texture) SDL_DestroyTexture(s->texture);
  if (s->barTexture) SDL_DestroyTexture(s->barTexture);
  if (s->renderer) SDL_DestroyRenderer(s->renderer);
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

void SdlWindowShow(PlatWindow* w, int cmd) {
  SdlWindow* s = SdlI_Native(w);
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
    default:
      SDL_ShowWindow(s->window);
      // A window placed by us alone (the full-screen menu bar) comes up over
      // the others, the full-screen window among them.
      if (flags & SDL_WINDOW_POPUP_MENU) SDL_RaiseWindow(s->window);
      break;
  }
}

void SdlWindowRaise(PlatWindow* w) {
  SdlWindow* s = SdlI_Native(w);
  if (!s) return;
  // Called only for windows the engine shows (the shared code checks), and
  // never shows one itself: a window kept hidden must stay unmapped.
  if (SDL_GetWindowFlags(s->window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(s->window);
  SDL_RaiseWindow(s->window);
}

void SdlWindowSetTitle(PlatWindow* w, const char* titleUtf8) {
  if (SdlWindow* s = SdlI_Native(w)) SDL_SetWindowTitle(s->window, titleUtf8);
}

// Draws the last frame 1:1 at the client's top left, black around it (the
// engine scales and centres the picture itself), and the bar above it.
void SdlI_Redraw(SdlWindow* s) {
  if (!SdlI_Renderer(s)) return;
  SDL_SetRenderDrawColor(s->renderer, 0, 0, 0, 255);
  SDL_RenderClear(s->renderer);
  if (s->texture) {
    SDL_Rect dst{0, s->bar, s->texWidth, s->texHeight};
    SDL_RenderCopy(s->renderer, s->texture, nullptr, &dst);
  }
  if (s->bar) {
    int width = 0, height = 0;
    SDL_GetWindowSize(s->window, &width, &height);
    if (s->barTexWidth != width) SdlI_DrawBar(s);
    if (s->barTexture) {
      SDL_Rect dst{0, 0, s->barTexWidth, s->bar};
      SDL_RenderCopy(s->renderer, s->barTexture, nullptr, &dst);
    }
  }
  SDL_RenderPresent(s->renderer);
}

bool SdlWindowPresent(PlatWindow* w, const uint8_t* pixels, int width, int height, int stride) {
  SdlWindow* s = SdlI_Native(w);
  if (!s) return false;
  if (!SdlI_Renderer(s)) return false;
  if (!s->texture || s->texWidth != width || s->texHeight != height) {
    if (s->texture) SDL_DestroyTexture(s->texture);
    s->texture = SDL_CreateTexture(s->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    s->texWidth = s->texture ? width : 0;
    s->texHeight = s->texture ? height : 0;
    if (!s->texture) return false;
    SDL_SetTextureBlendMode(s->texture, SDL_BLENDMODE_NONE);   // alpha is not shown, as on the desktop
  }
  if (SDL_UpdateTexture(s->texture, nullptr, pixels, stride) != 0) return false;
  SdlI_Redraw(s);
  return true;
}

void SdlWindowSetStyle(PlatWindow* w, uint32_t style) {
  SdlWindow* s = SdlI_Native(w);
  if (!s) return;
  SDL_SetWindowBordered(s->window, (style & PLAT_WS_POPUP) ? SDL_FALSE : SDL_TRUE);
  SDL_SetWindowResizable(s->window, (style & PLAT_WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
  s->limits[0] = s->limits[1] = s->limits[2] = s->limits[3] = -1;   // SDL sets its own with the sizing border
}

// The X connection and window of an SDL window; false on another desktop.
bool SdlI_XWindow(SDL_Window* window, Display** display, Window* xwindow) {
  if (!window) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  *display = info.info.x11.display;
  *xwindow = info.info.x11.window;
  return true;
}

// Where the window is, asked of the X server: SDL's own idea of it follows
// the server's events and lags behind a move just made (or made by another
// program). The bar rows we draw at the top belong to the frame, not to the
// engine's client area.
bool SdlClientRect(PlatWindow* w, PlatRect* out) {
  SdlWindow* s = SdlI_Native(w);
  if (!s) return false;
  Display* d = nullptr;
  Window x = 0;
  XWindowAttributes a{};
  if (SdlI_XWindow(s->window, &d, &x) && XGetWindowAttributes(d, x, &a)) {
    Window child = 0;
    int rx = 0, ry = 0;
    XTranslateCoordinates(d, x, a.root, 0, 0, &rx, &ry, &child);
    *out = PlatRect{rx, ry, a.width, a.height};
  } else {
    SDL_GetWindowPosition(s->window, &out->x, &out->y);
    SDL_GetWindowSize(s->window, &out->width, &out->height);
  }
  out->y += s->bar;
  out->height -= s->bar;
  return true;
}

// The frame as the window manager reports it on our window
// (_NET_FRAME_EXTENTS: left, right, top, bottom), read from the server each
// time: it changes with the style and with full screen. Without a window
// manager there is no frame.
bool SdlFrameExtents(PlatWindow* w, PlatFrameExtents* out) {
  SdlWindow* s = SdlI_Native(w);
  if (!s) return false;
  *out = PlatFrameExtents{0, 0, 0, 0};
  Display* d = nullptr;
  Window x = 0;
  if (SdlI_XWindow(s->window, &d, &x)) {
    Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", True);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* prop = nullptr;
    if (extents != None &&
        XGetWindowProperty(d, x, extents, 0, 4, False, XA_CARDINAL, &type, &format, &items, &after, &prop) ==
            Success &&
        prop && format == 32 && items == 4) {
      const long* v = reinterpret_cast<const long*>(prop);
      *out = PlatFrameExtents{int(v[0]), int(v[2]), int(v[1]), int(v[3])};
    }
    if (prop) XFree(prop);
  } else {
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(s->window, &top, &left, &bottom, &right) == 0)
      *out = PlatFrameExtents{left, top, right, bottom};
  }
  out->top += s->bar;
  return true;
}

bool SdlIsMaximized(PlatWindow* w) {
  SdlWindow* s = SdlI_Native(w);
  return s && (SDL_GetWindowFlags(s->window) & SDL_WINDOW_MAXIMIZED) != 0;
}

// The frame's top left goes to (x, y). A window manager takes a move of a
// top-level window as the place of its frame (the window's gravity is the
// default, north-west) and puts the client inside; without one there is no
// frame and the window itself goes there. SDL converts the client position
// it is given back by the frame it has cached, so handing it the point
// plus that same cached frame asks the server for exactly (x, y), whether
// the cache is right or not, and leaves SDL's own idea of the place in step
// (SDL moves a window that cannot be sized back to that idea whenever its
// size is set).
void SdlMove(PlatWindow* w, int x, int y) {
  SdlWindow* s = SdlI_Native(w);
  if (!s) return;
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(s->window, &top, &left, &bottom, &right) != 0) top = left = 0;
  SDL_SetWindowPosition(s->window, x + left, y + top);
}

void SdlSetClientSize(PlatWindow* w, int width, int height) {
  if (SdlWindow* s = SdlI_Native(w)) SDL_SetWindowSize(s->window, width, height + s->bar);
}

void SdlSizeLimits(PlatWindow* w, int minW, int minH, int maxW, int maxH) {
  SdlWindow* s = SdlI_Native(w);
  if (!s) return;
  // Set again only when they change: each setting raises the window, over
  // the full-screen menu bar among others.
  if (s->limits[0] == minW && s->limits[1] == minH && s->limits[2] == maxW && s->limits[3] == maxH) return;
  s->limits[0] = minW;
  s->limits[1] = minH;
  s->limits[2] = maxW;
  s->limits[3] = maxH;
  if (minW > 0 && minH > 0) SDL_SetWindowMinimumSize(s->window, minW, minH);
  // No limit: as large as SDL lets a window be.
  SDL_SetWindowMaximumSize(s->window, maxW > 0 ? maxW : 16384, maxH > 0 ? maxH : 16384);
}

void SdlSetIcon(PlatWindow* w, const uint8_t* pixels, int width, int height) {
  SdlWindow* s = SdlI_Native(w);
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
  SdlWindow* s = w ? SdlI_Native(w) : nullptr;
  const int bar = s ? s->bar : 0;
  if (!w || pt->y < bar || !Plat_WindowDragTest(w, pt->x, pt->y - bar)) return SDL_HITTEST_NORMAL;
  // SDL also asks while the pointer only moves (for the cursor's shape).
  if (SDL_GetGlobalMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK)
    Plat_PostMessage(w, PLAT_WM_LBUTTONDOWN, 0x1, SdlI_PackXY(pt->x, pt->y - bar));
  return SDL_HITTEST_DRAGGABLE;
}

void SdlEnableDragTest(PlatWindow* w, bool on) {
  if (SdlWindow* s = SdlI_Native(w)) SDL_SetWindowHitTest(s->window, on ? HitTest : nullptr, nullptr);
}

void SdlWindowClientSize(PlatWindow* w, int* width, int* height) {
  if (SdlWindow* s = SdlI_Native(w)) {
    SDL_GetWindowSize(s->window, width, height);
    *height -= s->bar;
  }
}
