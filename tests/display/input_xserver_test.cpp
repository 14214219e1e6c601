// Input from a real X server: keys, a click and a wheel notch sent with the
// X test extension to an engine window reach the key table through the SDL
// backend. Runs under a virtual X display; skips without one.
#ifdef ZT_HAVE_SDL
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "core/app.h"
#include "app/app.h"
#include "display/cursor.h"
#include "display/input.h"
#include "display/present.h"
#include "display/window.h"
#include "platform/plat_backend.h"
#include "platform/thread/plat_thread.h"
#include "platform/window/plat_window.h"
#include "script/control_flow.h"

// Xlib's macros (None, Bool, Status) come last, after every other header.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include "tests/support/x_display_turn.h"
#include "tests/support/event_wait.h"

SDL_Window* SdlBackend_WindowOf(PlatWindow* w);

namespace {

// The Xlib and XTest calls, taken from the libraries at run time.
struct XTest {
  void *x11 = nullptr, *xtst = nullptr;
  Display* dpy = nullptr;
  decltype(&XOpenDisplay) open = nullptr;
  decltype(&XCloseDisplay) close = nullptr;
  decltype(&XSync) sync = nullptr;
  decltype(&XKeysymToKeycode) keycode = nullptr;
  decltype(&XSetInputFocus) focus = nullptr;
  int (*fakeKey)(Display*, unsigned, int, unsigned long) = nullptr;
  int (*fakeButton)(Display*, unsigned, int, unsigned long) = nullptr;
  int (*fakeMotion)(Display*, int, int, int, unsigned long) = nullptr;
  decltype(&XWarpPointer) warp = nullptr;
  decltype(&XDefaultRootWindow) rootOf = nullptr;
  bool Load() {
    const char* d = getenv("DISPLAY");
    if (!d || !*d || !(x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL)) ||
        !(xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL)))
      return false;
    open = reinterpret_cast<decltype(open)>(dlsym(x11, "XOpenDisplay"));
    close = reinterpret_cast<decltype(close)>(dlsym(x11, "XCloseDisplay"));
    sync = reinterpret_cast<decltype(sync)>(dlsym(x11, "XSync"));
    keycode = reinterpret_cast<decltype(keycode)>(dlsym(x11, "XKeysymToKeycode"));
    focus = reinterpret_cast<decltype(focus)>(dlsym(x11, "XSetInputFocus"));
    fakeKey = reinterpret_cast<decltype(fakeKey)>(dlsym(xtst, "XTestFakeKeyEvent"));
    fakeButton = reinterpret_cast<decltype(fakeButton)>(dlsym(xtst, "XTestFakeButtonEvent"));
    fakeMotion = reinterpret_cast<decltype(fakeMotion)>(dlsym(xtst, "XTestFakeMotionEvent"));
    warp = reinterpret_cast<decltype(warp)>(dlsym(x11, "XWarpPointer"));
    rootOf = reinterpret_cast<decltype(rootOf)>(dlsym(x11, "XDefaultRootWindow"));
    return open && close && sync && keycode && focus && fakeKey && fakeButton && fakeMotion && warp && rootOf &&
           (dpy = open(nullptr)) != nullptr;
  }
  ~XTest() {
    if (dpy) close(dpy);
    if (xtst) dlclose(xtst);
    if (x11) dlclose(x11);
  }
  void Key(KeySym k, bool down) {
    fakeKey(dpy, keycode(dpy, k), down, 0);
    sync(dpy, False);
  }
  void Button(unsigned b, bool down) {
    fakeButton(dpy, b, down, 0);
    sync(dpy, False);
  }
  void MoveTo(int x, int y) {
    fakeMotion(dpy, -1, x, y, 0);
    sync(dpy, False);
  }
  // Another program puts the pointer somewhere: no device moved.
  void Warp(int x, int y) {
    warp(dpy, None, rootOf(dpy), 0, 0, 0, 0, x, y);
    sync(dpy, False);
  }
};

class InputXTest : public ::testing::Test {
 protected:
  // Taken before the window is made and focused, held to the end.
  XDisplayTurn turn;
  void SetUp() override {
    if (!x.Load()) GTEST_SKIP() << "needs a display with the X test extension (run under Xvfb)";
    if (!Plat_UseBackend(Plat_SdlBackend())) GTEST_SKIP() << "the SDL backend does not start";
    Plat_SetMainThread();
    App_ResetForTest();
    App_InitLocks();
    App_CreateWindowRecords();
    In_ResetForTest();
    Cur_ResetForTest();
    g_cfgKeysOn = g_cfgMouseKeysOn = 1;
    g_outputSize = {0, 0};
    g_outputOffset = {0, 0};
    g_windows[0].logicalWidth = 320;
    g_windows[0].logicalHeight = 240;
    App_InitMainWindowRecord(&g_windows[0], "input");
    g_windowExists[0] = 1;
    ASSERT_EQ(Wnd_Create(&g_windows[0], 0, "zt-input-x", "input"), 1);
    Plat_WindowShow(g_mainWindow, PLAT_SW_SHOW);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(SdlBackend_WindowOf(g_mainWindow), &info));
    xwin = info.info.x11.window;
    // Without a window manager the focus is given, as a click would.
    ASSERT_TRUE(PumpUntil([&] {
      x.focus(x.dpy, xwin, RevertToParent, CurrentTime);
      x.sync(x.dpy, False);
      return g_windows[0].active != 0;
    })) << "the window never became active";
    ASSERT_TRUE(Plat_WindowClientRect(g_mainWindow, &client));
  }
  void TearDown() override {
    if (!x.dpy) return;
    Wnd_DestroyAll();
    PlatMsg m;
    while (Plat_PeekMessage(&m, true)) {
    }
    In_ResetForTest();
    Cur_ResetForTest();
    App_DeleteLocks();
    App_ResetForTest();
    Plat_UseBackend(Plat_HeadlessBackend());
  }
  // Pumps the messages and runs passes and frames until done().
  bool PumpUntil(const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(EVENT_CEILING_MS);
    while (std::chrono::steady_clock::now() < until) {
      Frame();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void Frame() {
    PlatMsg m;
    while (Plat_PeekMessage(&m, true))
      if (m.message != PLAT_WM_QUIT) Plat_DispatchMessage(&m);
    In_PollKeyboardMouse();
    In_UpdateFrameInput();
  }
  XTest x;
  Window xwin = 0;
  PlatRect client{};
};

TEST_F(InputXTest, KeysReachTheKeyTable) {
  struct Case {
    KeySym sym;
    int key;
  } cases[] = {{XK_a, 'A'}, {XK_Return, 13}, {XK_Shift_R, 161}, {XK_Shift_R, 16}, {XK_F5, 116}, {XK_Left, 37}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    int64_t presses = In_KeyPressCount(c.key);
    x.Key(c.sym, true);
    EXPECT_TRUE(PumpUntil([&] { return In_KeyCounter(c.key) > 0; }));
    EXPECT_EQ(In_KeyPressCount(c.key), presses + 1);
    EXPECT_GT(In_KeyCounter(0), 0);   // any watched key
    x.Key(c.sym, false);
    EXPECT_TRUE(PumpUntil([&] { return In_KeyCounter(c.key) < 0; }));
  }
}

TEST_F(InputXTest, AClickAndAWheelNotch) {
  x.MoveTo(client.x + 40, client.y + 30);
  ASSERT_TRUE(PumpUntil([&] { return In_CursorX(0) == 40 && In_CursorY(0) == 30; }))
      << In_CursorX(0) << "," << In_CursorY(0);
  EXPECT_EQ(In_CursorOutside(0), 0);
  EXPECT_GT(In_KeyPressCount(IN_KEY_MOVED), 0);
  x.Button(1, true);
  EXPECT_TRUE(PumpUntil([&] { return In_KeyCounter(1) > 0; }));
  EXPECT_EQ(g_lastMouseButton, 1u);
  x.Button(1, false);
  EXPECT_TRUE(PumpUntil([&] { return In_KeyCounter(1) < 0; }));
  EXPECT_EQ(In_KeyPressCount(1), 1);
  // Button 4 is a notch up, 5 a notch down.
  x.Button(4, true);
  x.Button(4, false);
  EXPECT_TRUE(PumpUntil([&] { return In_KeyPressCount(IN_KEY_WHEEL_UP) == 1; }));
  x.Button(5, true);
  x.Button(5, false);
  EXPECT_TRUE(PumpUntil([&] { return In_KeyPressCount(IN_KEY_WHEEL_DOWN) == 1; }));
  // Beyond the window: the cursor reads outside.
  x.MoveTo(client.x + client.width + 50, client.y + 10);
  EXPECT_TRUE(PumpUntil([&] { return In_CursorFarOutside(0) == 1; }));
}

// A pointer another program warps is where the cursor variables read it,
// inside the window or beyond it, every pass.
TEST_F(InputXTest, APointerWarpedByAnotherProgramIsFollowed) {
  x.MoveTo(client.x + 40, client.y + 30);
  ASSERT_TRUE(PumpUntil([&] { return In_CursorX(0) == 40 && In_CursorY(0) == 30; }));
  struct {
    int dx, dy;
  } cases[] = {{client.width + 80, 5}, {-30, 12}, {70, 60}, {client.width + 20, client.height + 9}};
  for (auto& c : cases) {
    x.Warp(client.x + c.dx, client.y + c.dy);
    EXPECT_TRUE(PumpUntil([&] { return In_CursorX(0) == c.dx && In_CursorY(0) == c.dy; }))
        << c.dx << "," << c.dy << " read " << In_CursorX(0) << "," << In_CursorY(0);
  }
}

}  // namespace
#endif  // ZT_HAVE_SDL
