// The SDL backend's displays: the desktop's mode and the display modes, full
// screen, the pointer on the desktop, the work area and monitors, and the
// frame the desktop puts around a window.
#include "platform/sdl/plat_sdl_api.h"

#include <cstdio>

#include "platform/plat_backend.h"
#include "platform/window/plat_window.h"
#include "platform/sdl/plat_sdl_internal.h"

// A 32-bit desktop is reported by SDL as 24 bits of colour in 4 bytes; the
// desktop and every display mode are counted the same way, so they compare.
static void ModeFromSdl(const SDL_DisplayMode& m, PlatDesktopMode* out) {
  out->width = m.w;
  out->height = m.h;
  out->bitsPerPixel = SDL_BYTESPERPIXEL(m.format) == 4 ? 32 : static_cast<int>(SDL_BITSPERPIXEL(m.format));
  out->refreshHz = m.refresh_rate > 0 ? m.refresh_rate : 60;
}

void SdlDesktopMode(PlatDesktopMode* out) {
  SDL_DisplayMode m;
  if (SDL_GetDesktopDisplayMode(0, &m) != 0) return;
  ModeFromSdl(m, out);
}

int SdlDisplayModeCount(int display) {
  int n = SDL_GetNumDisplayModes(display);
  return n > 0 ? n : 0;
}

bool SdlDisplayModeAt(int display, int index, PlatDesktopMode* out) {
  SDL_DisplayMode m;
  if (SDL_GetDisplayMode(display, index, &m) != 0) return false;
  ModeFromSdl(m, out);
  return true;
}

bool SdlDisplayName(int display, char* buf, int size) {
  const char* name = SDL_GetDisplayName(display);
  if (!name) return false;
  snprintf(buf, static_cast<size_t>(size), "%s", name);
  return true;
}

// The mode asked for is always the display's current size (the engine
// covers the monitor it is on), so covering the display at its desktop mode
// is the same picture without a mode switch; SDL gives the desktop its mode
// and the window its windowed place and size back when full screen ends.
bool SdlSetFullScreen(PlatWindow* w, int display, const PlatDesktopMode* mode) {
  SdlWindow* s = SdlI_Native(w);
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
  // The covering goes to the server directly: SDL would take that place and
  // size for the window's own and give them back when full screen ends,
  // where the window's place before full screen belongs.
  SDL_SetWindowBordered(s->window, SDL_FALSE);
  SDL_SetWindowMaximumSize(s->window, 16384, 16384);
  s->limits[0] = s->limits[1] = s->limits[2] = s->limits[3] = -1;   // no longer what was last given
  Display* d = nullptr;
  Window xw = 0;
  if (SdlI_XWindow(s->window, &d, &xw)) {
    XMoveResizeWindow(d, xw, b.x, b.y, unsigned(mode->width), unsigned(mode->height));
    XFlush(d);
  } else {
    SDL_SetWindowPosition(s->window, b.x, b.y);
    SDL_SetWindowSize(s->window, mode->width, mode->height);
  }
  if (SDL_SetWindowFullscreen(s->window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
    fprintf(stderr, "SDL full screen: %s\n", SDL_GetError());
    return false;
  }
  return true;
}

bool SdlSetCursorPos(int x, int y) { return SDL_WarpMouseGlobal(x, y) == 0; }

// The desktop-wide pointer, also outside our windows (the debug tools watch
// the screen's corners), asked of the X server on every call: SDL keeps the
// position it last heard of, and a pointer another program warps sends it
// nothing.
bool SdlCursorPos(int* x, int* y) {
  for (uint32_t id = 1; id < 64; id++) {
    Display* d = nullptr;
    Window xw = 0;
    if (!SdlI_XWindow(SDL_GetWindowFromID(id), &d, &xw)) continue;
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask)) break;
    *x = rx;
    *y = ry;
    return true;
  }
  SDL_GetGlobalMouseState(x, y);
  return true;
}

bool SdlWorkArea(PlatRect* out) {
  SDL_Rect r;
  if (SDL_GetDisplayUsableBounds(0, &r) != 0) return false;
  *out = {r.x, r.y, r.w, r.h};
  return true;
}

int64_t Plat_DistanceToRect(int x, int y, const PlatRect& r);

bool SdlMonitorAt(int x, int y, PlatRect* rect, int* index) {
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
void SdlFrameSize(uint32_t, uint32_t, int* width, int* height) {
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
