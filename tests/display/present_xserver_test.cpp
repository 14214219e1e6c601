// The same frame presented on the headless backend and in a real window: the
// pixels the X server holds for the window equal the headless framebuffer
// (alpha is never shown). Runs under a virtual X display; skips without one.
#ifdef ZT_HAVE_SDL
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/app.h"
#include "core/settings.h"
#include "display/display_mode.h"
#include "display/present.h"
#include "display/window.h"
#include "graphics/cg_record.h"
#include "platform/plat_backend.h"
#include "platform/window/plat_window.h"
#include "tests/graphics/graphics_tree.h"

// Xlib's macros (None, Bool, Status) come last, after every other header.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include "tests/support/x_display_turn.h"
#include "tests/support/event_wait.h"

namespace {

typedef std::vector<uint8_t> Bytes;
constexpr int PW = 40, PH = 30, OW = 64, OH = 48;

// The Xlib calls the check needs, taken from the library at run time.
struct Xlib {
  void* lib = nullptr;
  Display* dpy = nullptr;
  decltype(&XOpenDisplay) open = nullptr;
  decltype(&XCloseDisplay) close = nullptr;
  decltype(&XGetImage) getImage = nullptr;
  decltype(&XSync) sync = nullptr;
  bool Load() {
    const char* d = getenv("DISPLAY");
    if (!d || !*d || !(lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL))) return false;
    open = reinterpret_cast<decltype(open)>(dlsym(lib, "XOpenDisplay"));
    close = reinterpret_cast<decltype(close)>(dlsym(lib, "XCloseDisplay"));
    getImage = reinterpret_cast<decltype(getImage)>(dlsym(lib, "XGetImage"));
    sync = reinterpret_cast<decltype(sync)>(dlsym(lib, "XSync"));
    return open && close && getImage && sync && (dpy = open(nullptr)) != nullptr;
  }
  ~Xlib() {
    if (dpy) close(dpy);
    if (lib) dlclose(lib);
  }
  // The window's pixels as B, G, R bytes, or empty when they cannot be read.
  Bytes Read(Window w, int width, int height) {
    sync(dpy, False);
    XImage* img = getImage(dpy, w, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!img) return {};
    Bytes out(size_t(width) * height * 3);
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) {
        unsigned long p = img->f.get_pixel(img, x, y);
        uint8_t* o = &out[(size_t(y) * width + x) * 3];
        o[0] = uint8_t(p & img->blue_mask);
        o[1] = uint8_t((p & img->green_mask) >> 8);
        o[2] = uint8_t((p & img->red_mask) >> 16);
      }
    img->f.destroy_image(img);
    return out;
  }
};

Bytes WithoutAlpha(const uint8_t* bgra, int width, int height) {
  Bytes out(size_t(width) * height * 3);
  for (size_t i = 0; i < size_t(width) * height; i++) memcpy(&out[i * 3], bgra + i * 4, 3);
  return out;
}

class PresentXTest : public GraphicsTree {
 protected:
  void SetUp() override {
    GraphicsTree::SetUp();
    savedSmooth = g_cfgSmooth;
    g_cfgSmooth = 1;
    g_fullScreen = 0;
    g_maximized = 0;
    ASSERT_EQ(Cg_SetPixelBuffer(w0Rec, Cg_AllocPixels(PW, PH, nullptr), PW, PH), 0);
    auto* p = reinterpret_cast<uint8_t*>(w0Rec->pixels);
    for (int y = 0; y < PH; y++)
      for (int x = 0; x < PW; x++) {
        uint8_t* q = p + (y * PW + x) * 4;
        q[0] = uint8_t(x * 6);
        q[1] = uint8_t(y * 8);
        q[2] = uint8_t((x ^ y) * 16);
        q[3] = uint8_t(x * 3);   // never shown
      }
    w0Rec->visible = 1;
    g_windows[0].shown = 1;
    g_windows[0].logicalWidth = PW;
    g_windows[0].logicalHeight = PH;
    g_clientSize = {OW, OH};
    g_outputSize = {OW, OH};
  }
  void TearDown() override {
    Plat_ShutdownBackend();
    g_cfgSmooth = savedSmooth;
    GraphicsTree::TearDown();
  }
  PlatWindow* Make(const char* title) {
    PlatWindowDesc d{};
    d.className = "present";
    d.title = title;
    d.width = OW;
    d.height = OH;
    PlatWindow* w = Plat_WindowCreate(&d);
    g_windows[0].handle = w;
    return w;
  }
  uint8_t savedSmooth = 1;
};

TEST_F(PresentXTest, RealWindowShowsTheHeadlessFrame) {
  XDisplayTurn turn;
  // The frame on the headless backend.
  ASSERT_TRUE(Plat_UseBackend(Plat_HeadlessBackend()));
  ASSERT_NE(Make("present"), nullptr);
  Pres_RepaintWindow(&g_windows[0]);
  int fw = 0, fh = 0;
  const uint8_t* fb = Plat_WindowFramebuffer(g_windows[0].handle, &fw, &fh);
  ASSERT_NE(fb, nullptr);
  ASSERT_EQ(fw, OW);
  ASSERT_EQ(fh, OH);
  const Bytes want = WithoutAlpha(fb, fw, fh);
  Plat_ShutdownBackend();

  Xlib x;
  if (!x.Load()) GTEST_SKIP() << "no X display";
  if (!Plat_UseBackend(Plat_SdlBackend())) GTEST_SKIP() << "SDL video does not start";
  PlatWindow* w = Make("present check");
  ASSERT_NE(w, nullptr);
  SDL_Window* sw = *static_cast<SDL_Window**>(Plat_WindowNative(w));
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(sw, &info));
  ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
  Plat_WindowShow(w, PLAT_SW_SHOW);
  // The window must be mapped and drawn before the server holds its
  // pixels: present and read until they agree, for a while at most.
  Bytes got;
  PlatMsg m;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(EVENT_CEILING_MS);
  while (std::chrono::steady_clock::now() < until) {
    while (Plat_PeekMessage(&m, true)) Plat_DispatchMessage(&m);
    Pres_RepaintWindow(&g_windows[0]);
    got = x.Read(info.info.x11.window, OW, OH);
    if (got == want) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(got.size(), want.size());
  size_t differ = 0;
  for (size_t i = 0; i < want.size(); i++) differ += got[i] != want[i];
  EXPECT_EQ(differ, 0u) << "bytes that differ between the X server and the headless frame";
}

}  // namespace
#endif
