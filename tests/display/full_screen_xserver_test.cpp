// Full screen in a real window on the X server: the window covers the screen
// and shows the picture centred with black around it, and comes back to its
// windowed place and size; an engine process in full screen ends on a
// termination signal and on its window being closed. Runs under a virtual X
// display; skips without one.
#ifdef ZT_HAVE_SDL
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "core/app.h"
#include "core/settings.h"
#include "display/display_mode.h"
#include "display/present.h"
#include "display/window.h"
#include "graphics/cg_record.h"
#include "platform/plat_backend.h"
#include "platform/process/plat_process.h"
#include "platform/thread/plat_thread.h"
#include "platform/window/plat_window.h"
#include "script/project_config.h"
#include "tests/app/engine_process.h"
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

// The Xlib calls the checks need, taken from the library at run time.
struct Xlib {
  void* lib = nullptr;
  Display* dpy = nullptr;
  decltype(&XOpenDisplay) open = nullptr;
  decltype(&XCloseDisplay) close = nullptr;
  decltype(&XGetImage) getImage = nullptr;
  decltype(&XSync) sync = nullptr;
  decltype(&XGetWindowAttributes) attributes = nullptr;
  decltype(&XTranslateCoordinates) translate = nullptr;
  decltype(&XInternAtom) atom = nullptr;
  decltype(&XSendEvent) send = nullptr;
  bool Load() {
    const char* d = getenv("DISPLAY");
    if (!d || !*d || !(lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL))) return false;
    open = reinterpret_cast<decltype(open)>(dlsym(lib, "XOpenDisplay"));
    close = reinterpret_cast<decltype(close)>(dlsym(lib, "XCloseDisplay"));
    getImage = reinterpret_cast<decltype(getImage)>(dlsym(lib, "XGetImage"));
    sync = reinterpret_cast<decltype(sync)>(dlsym(lib, "XSync"));
    attributes = reinterpret_cast<decltype(attributes)>(dlsym(lib, "XGetWindowAttributes"));
    translate = reinterpret_cast<decltype(translate)>(dlsym(lib, "XTranslateCoordinates"));
    atom = reinterpret_cast<decltype(atom)>(dlsym(lib, "XInternAtom"));
    send = reinterpret_cast<decltype(send)>(dlsym(lib, "XSendEvent"));
    return open && close && getImage && sync && attributes && translate && atom && send &&
           (dpy = open(nullptr)) != nullptr;
  }
  ~Xlib() {
    if (dpy) close(dpy);
    if (lib) dlclose(lib);
  }
  // Where the window is on the screen and how large; false when unknown.
  bool Geometry(Window w, int* x, int* y, int* width, int* height) {
    sync(dpy, False);
    XWindowAttributes a;
    if (!attributes(dpy, w, &a)) return false;
    Window child;
    if (!translate(dpy, w, a.root, 0, 0, x, y, &child)) return false;
    *width = a.width;
    *height = a.height;
    return true;
  }
  // One pixel of the window as 0xRRGGBB, or -1.
  long Pixel(Window w, int x, int y) {
    sync(dpy, False);
    XImage* img = getImage(dpy, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return -1;
    long p = long(img->f.get_pixel(img, 0, 0) & 0xffffff);
    img->f.destroy_image(img);
    return p;
  }
  // What a window manager sends when the player closes the window.
  void Close(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = atom(dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(atom(dpy, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    send(dpy, w, False, NoEventMask, &e);
    sync(dpy, False);
  }
};

Window XWindowOf(PlatWindow* w) {
  SDL_Window* sw = *static_cast<SDL_Window**>(Plat_WindowNative(w));
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!sw || !SDL_GetWindowWMInfo(sw, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

// Runs the queue and the condition until it holds, for a while at most.
template <class F>
bool PumpUntil(F done, int ms = EVENT_CEILING_MS) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    PlatMsg m;
    while (Plat_PeekMessage(&m, true))
      if (m.message != PLAT_WM_QUIT) Plat_DispatchMessage(&m);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

constexpr int LW = 400, LH = 200;
constexpr uint32_t COLOUR = 0x3264c8;   // R 0x32, G 0x64, B 0xc8

class FullScreenX : public GraphicsTree {
 protected:
  void TearDown() override {
    Wnd_DestroyAll();
    Plat_ShutdownBackend();
    g_fullScreen = g_maximized = 0;
    g_cfgFullScreenScale = 1;
    GraphicsTree::TearDown();
  }
};

TEST_F(FullScreenX, RealWindowEntersAndLeaves) {
  XDisplayTurn turn;
  Xlib x;
  if (!x.Load()) GTEST_SKIP() << "no X display";
  if (!Plat_UseBackend(Plat_SdlBackend())) GTEST_SKIP() << "SDL video does not start";
  PlatDesktopMode desk{};
  Plat_GetDesktopMode(&desk);
  g_screenCaps = {desk.width, desk.height, desk.bitsPerPixel, desk.refreshHz};
  g_fullScreenBpp = desk.bitsPerPixel;
  g_cfgFullScreenScale = 1;
  g_cfgFramed = 1;
  g_cfgResizable = 0;
  // A one-colour picture, so every scaled pixel has that colour.
  ASSERT_EQ(Cg_SetPixelBuffer(w0Rec, Cg_AllocPixels(LW, LH, nullptr), LW, LH), 0);
  for (int i = 0; i < LW * LH; i++) w0Rec->pixels[i] = 0xff000000u | COLOUR;
  w0Rec->visible = 1;
  WindowRecord* w = &g_windows[0];
  w->logicalWidth = LW;
  w->logicalHeight = LH;
  App_InitMainWindowRecord(w, "full screen check");
  g_windowExists[0] = 1;
  ASSERT_EQ(Wnd_Create(w, 0, "zt-full-screen", "full screen check"), 1);
  g_clientSize = g_outputSize = {LW, LH};
  Plat_WindowShow(w->handle, PLAT_SW_SHOW);
  const Window xw = XWindowOf(w->handle);
  ASSERT_NE(xw, 0u);
  int wx = 0, wy = 0, ww = 0, wh = 0;
  ASSERT_TRUE(PumpUntil([&] { return x.Geometry(xw, &wx, &wy, &ww, &wh) && ww == LW && wh == LH; }));
  const int homeX = wx, homeY = wy;

  ASSERT_EQ(Disp_SetFullScreen(1), 1u);
  EXPECT_EQ(g_fullScreen, 1);
  EXPECT_TRUE(Plat_WindowIsFullScreen(w->handle));
  // The pixels are read only from a window that covers the screen.
  ASSERT_TRUE(PumpUntil(
      [&] { return x.Geometry(xw, &wx, &wy, &ww, &wh) && wx == 0 && wy == 0 && ww == desk.width && wh == desk.height; }))
      << wx << "," << wy << " " << ww << "x" << wh;
  // Fit: the picture meets the screen's width and is centred in height.
  const int64_t oh = int64_t(LH) * desk.width / LW;
  EXPECT_EQ(g_outputSize.width, desk.width);
  EXPECT_EQ(g_outputSize.height, oh);
  const int top = int((desk.height - oh) / 2);
  ASSERT_GT(top, 2);
  bool shown = PumpUntil([&] {
    Pres_RepaintWindow(w);
    return x.Pixel(xw, desk.width / 2, desk.height / 2) == long(COLOUR) && x.Pixel(xw, desk.width / 2, top - 2) == 0 &&
           x.Pixel(xw, 3, desk.height - 2) == 0;
  });
  EXPECT_TRUE(shown) << std::hex << x.Pixel(xw, desk.width / 2, desk.height / 2) << " "
                     << x.Pixel(xw, desk.width / 2, top - 2);

  ASSERT_EQ(Disp_SetFullScreen(0), 1u);
  EXPECT_EQ(g_fullScreen, 0);
  EXPECT_FALSE(Plat_WindowIsFullScreen(w->handle));
  EXPECT_TRUE(PumpUntil(
      [&] { return x.Geometry(xw, &wx, &wy, &ww, &wh) && ww == LW && wh == LH && wx == homeX && wy == homeY; }))
      << wx << "," << wy << " " << ww << "x" << wh << " home " << homeX << "," << homeY;
  EXPECT_EQ(g_clientSize.width, LW);
  EXPECT_EQ(g_outputSize.height, LH);
  EXPECT_EQ(Plat_WindowStyle(w->handle) & PLAT_WS_POPUP, 0u);
}

// ---- an engine process in full screen ----

// The engine's own start-up and message loop, in a copy of this test
// program that carries a game. A second thread stands in for the script
// command that switches to full screen: once the main window has shown a
// frame, it asks the main thread to switch, and writes to the report what
// came of it; the report's last line says whether the engine ended in
// window mode.
TEST(FullScreenChild, Run) {
  const char* report = getenv("ZT_FULL_SCREEN_REPORT");
  if (!report) GTEST_SKIP() << "only run by the full-screen process tests";
  Plat_ChooseBackend(Plat_SdlBackend());
  static std::string s_report = report;
  std::thread([] {
    bool asked = false, told = false;
    while (!told) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      struct Step {
        bool* asked;
        bool* told;
      } step{&asked, &told};
      Plat_RunOnMainThread(
          [](void* p) {
            auto* s = static_cast<Step*>(p);
            WindowRecord* w = &g_windows[0];
            if (!g_mainWindow || !Plat_WindowIsVisible(g_mainWindow)) return;
            if (!*s->asked) {
              *s->asked = true;
              w->closeMode = 2;   // a close needs no answer
              Disp_SetFullScreen(1);
              return;
            }
            PlatRect r{};
            Plat_WindowClientRect(g_mainWindow, &r);
            FILE* f = fopen(s_report.c_str(), "a");
            if (!f) return;
            fprintf(f, "full %d %lu %d %d\n", int(g_fullScreen), static_cast<unsigned long>(XWindowOf(g_mainWindow)),
                    int(g_clientSize.width), int(g_clientSize.height));
            fclose(f);
            *s->told = true;
          },
          &step);
    }
  }).detach();
  std::string exe = Plat_ExecutablePath();
  char* argv[] = {exe.data(), nullptr};
  int code = App_Main(1, argv);
  if (FILE* f = fopen(report, "a")) {
    fprintf(f, "end %d\n", int(g_fullScreen));
    fclose(f);
  }
  Plat_ShutdownBackend();
  fflush(nullptr);
  _exit(code);
}

enum class Ending { Signal, Close };

struct ProcessCase {
  const char* label;
  Ending ending;
};

class FullScreenXProcess : public ::testing::TestWithParam<ProcessCase> {};

TEST_P(FullScreenXProcess, EngineEndsFromFullScreen) {
  XDisplayTurn turn;
  Xlib x;
  if (!x.Load()) GTEST_SKIP() << "no X display";
  GameFolder game;
  const std::string exe = game.path + "/engine";
  std::string err;
  uint32_t offset = 0;
  ASSERT_TRUE(PackWriter_AppendToEngine("/proc/self/exe", GamePack(ENDLESS_GAME), exe.c_str(), &offset, &err)) << err;
  ASSERT_EQ(chmod(exe.c_str(), 0755), 0);
  const std::string report = game.path + "/report.txt";
  setenv("ZT_FULL_SCREEN_REPORT", report.c_str(), 1);
  Running r = Start(exe, {"--gtest_filter=FullScreenChild.Run"}, game.path + "/stderr.txt", Backend::Window);
  unsetenv("ZT_FULL_SCREEN_REPORT");
  Reaper reaper{r.pid};
  // Wait for the engine to say it is in full screen.
  unsigned long xw = 0;
  int on = 0, cw = 0, ch = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(EVENT_CEILING_MS);
  while (std::chrono::steady_clock::now() < until && !xw && StillRunning(r)) {
    std::istringstream in(game.Read("report.txt"));
    std::string word;
    while (in >> word)
      if (word == "full") in >> on >> xw >> cw >> ch;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(xw, 0u) << game.Read("stderr.txt");
  EXPECT_EQ(on, 1);
  int wx = -1, wy = -1, ww = 0, wh = 0;
  auto covered = [&] { return x.Geometry(Window(xw), &wx, &wy, &ww, &wh) && wx == 0 && wy == 0 && ww == cw && wh == ch; };
  until = std::chrono::steady_clock::now() + std::chrono::milliseconds(EVENT_CEILING_MS);
  while (!covered() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(covered()) << wx << "," << wy << " " << ww << "x" << wh << " for " << cw << "x" << ch;
  if (GetParam().ending == Ending::Signal) kill(r.pid, SIGTERM);
  else x.Close(Window(xw));
  EXPECT_EQ(Wait(r, EVENT_CEILING_MS), 0) << game.Read("stderr.txt");
  EXPECT_NE(game.Read("report.txt").find("end 0"), std::string::npos) << game.Read("report.txt");
}

INSTANTIATE_TEST_SUITE_P(FullScreenXEndings, FullScreenXProcess,
                         ::testing::Values(ProcessCase{"signal", Ending::Signal}, ProcessCase{"close", Ending::Close}),
                         [](const ::testing::TestParamInfo<ProcessCase>& i) { return std::string(i.param.label); });

}  // namespace
#endif
