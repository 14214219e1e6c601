// A script's sub-window on the real desktop: a game creates one with a
// Japanese title and cuts the main window to a layer's shape; the virtual
// display shows both as the window manager would see them.
#include "tests/app/engine_process.h"
#include "tests/app/engine_windows.h"

#include <string>
#include <vector>

#ifdef ZT_TEST_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#endif
#include "tests/support/x_display_turn.h"
#include "tests/support/event_wait.h"

namespace {

// "サブ窓" in the script's UTF-8 source; the engine keeps it in Shift-JIS and
// hands the desktop UTF-8 again.
const char SUB_TITLE[] = "\xe3\x82\xb5\xe3\x83\x96\xe7\xaa\x93";

// 40 x 30 pixels, 24-bit, black with a white 20 x 20 square at (10, 5).
std::vector<uint8_t> ShapeBmp() {
  const int w = 40, h = 30, stride = w * 3;
  std::vector<uint8_t> b(54 + size_t(stride) * h, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, uint32_t(b.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  b[26] = 1;
  b[28] = 24;
  put32(34, uint32_t(stride * h));
  for (int y = 5; y < 25; y++)
    for (int x = 10; x < 30; x++) {
      size_t row = size_t(h - 1 - y);   // bottom row first
      for (int c = 0; c < 3; c++) b[54 + row * stride + size_t(x) * 3 + size_t(c)] = 255;
    }
  return b;
}

const char GAME[] =
    ".project width=320 height=240 framethread=0\n"
    ".script 0 \"main.zts\"\n"
    "SYSTEM_START:\n"
    "  cg_create name=\"shape\", file=\"cg/shape\", visible=0, z=1\n"
    "  window index=1, title=\"\xe3\x82\xb5\xe3\x83\x96\xe7\xaa\x93\", width=200, height=100\n"
    "  wait frames=3\n"
    "  window index=0, shape=\"shape\"\n"
    "loop:\n"
    "  wait frames=1\n"
    "  jump label=\"loop\"\n";

}  // namespace

#ifdef ZT_TEST_X11

// The UTF-8 title the desktop shows for a window, or "".
static std::string NetTitle(Display* d, Window w) {
  Atom name = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* prop = nullptr;
  std::string out;
  if (XGetWindowProperty(d, w, name, 0, 256, False, utf8, &type, &format, &items, &after, &prop) == Success && prop)
    out.assign(reinterpret_cast<char*>(prop), items);
  if (prop) XFree(prop);
  return out;
}

#endif

TEST(WindowProcess, SubWindowShowsItsTitleAndTheMainWindowItsShape) {
#if !defined(ZT_TEST_ENGINE_WINDOW) || !defined(ZT_TEST_X11)
  GTEST_SKIP() << "this build's engine has no desktop backend";
#else
  XDisplayTurn turn;
  const char* display = getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs a display (run under Xvfb)";
  EngineWindows x;
  if (!x.display) GTEST_SKIP() << "the display cannot be opened";
  GameFolder game;
  std::string exe = game.CopyEngine();
  AsmFiles files = Harness_Files(GAME);
  files.push_back({"cg/shape.bmp", ShapeBmp()});
  std::vector<PackWriterEntry> entries;
  for (auto& f : files) {
    PackWriterEntry e;
    e.name = f.first;
    e.data = f.second;
    e.compression = PACK_WRITE_AUTO;
    entries.push_back(e);
  }
  std::vector<uint8_t> pack;
  std::string err;
  ASSERT_TRUE(PackWriter_Build(entries, PackWriterOptions{}, &pack, nullptr, &err)) << err;
  ASSERT_TRUE(PackWriter_WriteFile((game.path + "/game.zpf").c_str(), pack, &err)) << err;

  Running r = Start(exe, {}, game.path + "/stderr.txt", Backend::Window);
  Reaper reaper{r.pid};
  Window sub = 0, main = 0;
  int shapeRects = -1;
  std::vector<XRectangle> rects;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(EVENT_CEILING_MS);
  while (std::chrono::steady_clock::now() < until && StillRunning(r) && (!sub || shapeRects < 0)) {
    // The process shows two windows: the first one found, and the other.
    Window first = x.ShownWindowOf(r.pid);
    Window second = first ? x.ShownWindowOf(r.pid, first) : 0;
    for (Window w : {first, second}) {
      if (!w) continue;
      if (NetTitle(x.display, w) == SUB_TITLE) {
        sub = w;
        continue;
      }
      main = w;
      int ordering = 0, count = 0;
      int bShaped = 0, cShaped = 0, xb, yb, xc, yc;
      unsigned wb, hb, wc, hc;
      if (XShapeQueryExtents(x.display, w, &bShaped, &xb, &yb, &wb, &hb, &cShaped, &xc, &yc, &wc, &hc) && bShaped) {
        XRectangle* got = XShapeGetRectangles(x.display, w, ShapeBounding, &count, &ordering);
        if (got) {
          rects.assign(got, got + count);
          shapeRects = count;
          XFree(got);
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(sub, 0u) << "no sub-window titled as the script said: " << game.Read("stderr.txt");
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(x.display, sub, &a));
  EXPECT_EQ(a.width, 200);
  EXPECT_EQ(a.height, 100);
  ASSERT_NE(main, 0u) << game.Read("stderr.txt");
  // One rectangle per row of the white square, or the server's merge of them.
  ASSERT_GT(shapeRects, 0) << "window 0 was not shaped: " << game.Read("stderr.txt");
  int left = 1 << 30, top = 1 << 30, right = 0, bottom = 0;
  long area = 0;
  for (const XRectangle& rc : rects) {
    left = std::min(left, int(rc.x));
    top = std::min(top, int(rc.y));
    right = std::max(right, rc.x + int(rc.width));
    bottom = std::max(bottom, rc.y + int(rc.height));
    area += long(rc.width) * rc.height;
  }
  EXPECT_EQ(left, 10);
  EXPECT_EQ(top, 5);
  EXPECT_EQ(right, 30);
  EXPECT_EQ(bottom, 25);
  EXPECT_EQ(area, 400);
  kill(r.pid, SIGTERM);
  EXPECT_EQ(Wait(r, EVENT_CEILING_MS), 0) << game.Read("stderr.txt");
#endif
}
