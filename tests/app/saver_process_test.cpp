// A game built as a screen saver, started as a screen-saver host starts it:
// the preview inside a window the test makes on the (virtual) X display, the
// version box, the password option and the run.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/engine_process.h"
#include "tests/support/x_display_turn.h"
#include "tests/support/event_wait.h"
#ifdef ZT_TEST_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace {

void Put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) (*b)[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A 24-bit BMP whose pixel (x, y) (top row y = 0) has red 0xc0, green 4y
// and blue 2x.
std::vector<uint8_t> PreviewBitmap(int width, int height) {
  const int stride = (width * 3 + 3) & ~3;
  std::vector<uint8_t> b(size_t(54 + stride * height), 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(&b, 2, uint32_t(b.size()));
  Put32(&b, 10, 54);
  Put32(&b, 14, 40);
  Put32(&b, 18, uint32_t(width));
  Put32(&b, 22, uint32_t(height));
  b[26] = 1;
  b[28] = 24;
  for (int row = 0; row < height; row++) {
    const int y = height - 1 - row;
    for (int x = 0; x < width; x++) {
      uint8_t* p = &b[size_t(54 + row * stride + x * 3)];
      p[0] = uint8_t(2 * x);
      p[1] = uint8_t(4 * y);
      p[2] = 0xc0;
    }
  }
  return b;
}

constexpr int BMP_W = 101, BMP_H = 50;

void MakeSaver(const std::string& exe) {
  std::string err;
  uint32_t offset = 0;
  std::vector<uint8_t> bmp = PreviewBitmap(BMP_W, BMP_H);
  ASSERT_TRUE(PackWriter_AppendToEngine(ENGINE.c_str(), GamePack(ENDLESS_GAME), exe.c_str(), &offset, &err, &bmp))
      << err;
  ASSERT_EQ(chmod(exe.c_str(), 0755), 0);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(SaverProcessHeadless, OptionsWithoutAPreview) {
  GameFolder g;
  std::string exe = g.path + "/saver";
  MakeSaver(exe);
  struct Case {
    std::vector<std::string> args;
    bool versionBox;
  } cases[] = {
      {{}, true},
      {{"/c"}, true},
      {{"-C:1234"}, true},
      {{"/a", "1234"}, false},
  };
  for (auto& c : cases) {
    Running r = Start(exe, c.args, g.path + "/err.txt");
    Reaper reaper{r.pid};
    EXPECT_EQ(Wait(r, EVENT_CEILING_MS), 0);
    std::string err = g.Read("err.txt");
    EXPECT_EQ(Contains(err, "Version 1.00"), c.versionBox) << err;
  }
  // Run mode starts the game (which runs until it is asked to end). The
  // engine's instance lock shows it is past installing its signal handlers.
  ASSERT_EQ(std::system(("rm -rf '" + g.runtime + "'/*").c_str()), 0);
  Running r = Start(exe, {"/s"}, g.path + "/err.txt");
  Reaper reaper{r.pid};
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(EVENT_CEILING_MS);
  while (std::chrono::steady_clock::now() < until && std::filesystem::is_empty(g.runtime))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_TRUE(StillRunning(r));
  kill(r.pid, SIGTERM);
  EXPECT_EQ(Wait(r, EVENT_CEILING_MS), 0);
  // A preview in a window that does not exist ends at once.
  Running p = Start(exe, {"/p", "12345"}, g.path + "/err.txt");
  Reaper preaper{p.pid};
  EXPECT_EQ(Wait(p, EVENT_CEILING_MS), 0);
}

#ifdef ZT_TEST_X11
// The host: a window of the test's own on the display.
struct Host {
  Display* d = nullptr;
  Window w = 0;
  bool Open(int width, int height) {
    d = XOpenDisplay(nullptr);
    if (!d) return false;
    int s = DefaultScreen(d);
    w = XCreateSimpleWindow(d, RootWindow(d, s), 10, 10, unsigned(width), unsigned(height), 0, WhitePixel(d, s),
                            WhitePixel(d, s));
    XSelectInput(d, w, StructureNotifyMask);
    XMapWindow(d, w);
    XSync(d, False);
    // A window manager maps the window only after it has framed it; until
    // then its pixels cannot be read (the server answers BadMatch).
    auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < until) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  ~Host() {
    if (d && w) XDestroyWindow(d, w);
    if (d) XCloseDisplay(d);
  }
  int Children() {
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
    if (kids) XFree(kids);
    return int(n);
  }
  // The colour (0xRRGGBB) at a point of the host's window as it shows.
  unsigned long Pixel(int x, int y) {
    // A window manager may unmap the window for a moment (a desktop switch):
    // a refused read is a miss, not the end of the test.
    auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XImage* img = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
    XSync(d, False);
    XSetErrorHandler(previous);
    if (!img) return 0xdeadbeef;
    unsigned long p = XGetPixel(img, 0, 0) & 0xffffff;
    XDestroyImage(img);
    return p;
  }
};

// Waits until every probe shows its colour; false after the time is up.
struct Probe {
  int x, y;
  unsigned long rgb;
};
bool WaitForPixels(Host& h, const std::vector<Probe>& probes, int timeoutMs, std::string* last) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    bool all = true;
    last->clear();
    for (auto& p : probes) {
      unsigned long got = h.Pixel(p.x, p.y);
      if (got != p.rgb) {
        all = false;
        char buf[96];
        snprintf(buf, sizeof buf, "(%d,%d)=%06lx want %06lx ", p.x, p.y, got, p.rgb);
        *last += buf;
      }
    }
    if (all) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < until);
  return false;
}
#endif

TEST(SaverProcess, PreviewInsideAHostWindowEndsWithIt) {
#if !defined(ZT_TEST_ENGINE_WINDOW) || !defined(ZT_TEST_X11)
  GTEST_SKIP() << "this build's engine has no desktop backend";
#else
  XDisplayTurn turn;
  GameFolder g;
  std::string exe = g.path + "/saver";
  MakeSaver(exe);
  const std::vector<Probe> probes = {
      {0, 0, 0xc00000},                               // top left of the picture
      {100, 0, 0xc000c8},                             // x = 100: blue 200
      {3, 49, 0xc0c406},                              // bottom row: green 196
      {101, 0, 0x000000}, {0, 50, 0x000000},          // black around it
      {239, 179, 0x000000},                           // over the whole host window
  };
  enum How { DESTROY, SIGNAL };
  for (How how : {DESTROY, SIGNAL}) {
    Host h;
    if (!h.Open(240, 180)) GTEST_SKIP() << "no X display";
    Running r = Start(exe, {"/p", std::to_string(h.w)}, g.path + "/err.txt", Backend::Window);
    Reaper reaper{r.pid};
    std::string last;
    EXPECT_TRUE(WaitForPixels(h, probes, EVENT_CEILING_MS, &last)) << last << g.Read("err.txt");
    EXPECT_EQ(h.Children(), 1);
    if (how == DESTROY) {
      XDestroyWindow(h.d, h.w);
      XSync(h.d, False);
      h.w = 0;
    } else {
      kill(r.pid, SIGTERM);
    }
    EXPECT_EQ(Wait(r, EVENT_CEILING_MS), 0) << (how == DESTROY ? "host window destroyed" : "SIGTERM") << g.Read("err.txt");
    // After a signal the preview took its window away again.
    if (how == SIGNAL) {
      EXPECT_EQ(h.Children(), 0);
    }
  }
#endif
}

}  // namespace
