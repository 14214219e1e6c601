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

namespace {

// Waits in the script until the frame stands at (wx, wy) (a window manager
// moves it a moment later), with a ceiling of minutes; the result is in x, y.
std::string SettleAt(const std::string& wx, const std::string& wy) {
  return "  k = 0\n"
         "  while k < 12000\n"
         "    wait frames=1\n"
         "    window_info index=0, out=x, x=1\n"
         "    window_info index=0, out=y, y=1\n"
         "    if x == " + wx + " && y == " + wy + "\n"
         "      break\n"
         "    endif\n"
         "    k += 1\n"
         "  endwhile\n";
}

// The game reports through its title: "DONE", or "FAIL" with what it saw.
std::string FailUnless(const std::string& wx, const std::string& wy, const char* what) {
  return "  if x != " + wx + " || y != " + wy + "\n"
         "    window index=0, title=\"FAIL " + what + " \" + str(x) + \",\" + str(y)\n"
         "    repeat -1\n"
         "      wait frames=1\n"
         "    endrepeat\n"
         "  endif\n";
}

std::string PlacementGame() {
  std::string g =
      ".project width=320 height=240 framethread=0 show=1 resizable=0\n"
      ".var x0 1000 int\n"
      ".var y0 1001 int\n"
      ".var x 1002 int\n"
      ".var y 1003 int\n"
      ".var k 1004 int\n"
      ".script 0 \"main.zts\"\n"
      "SYSTEM_START:\n"
      "  wait frames=5\n"
      "  window index=0, x=100, y=80\n";
  g += SettleAt("100", "80") + FailUnless("100", "80", "move");
  // What the window information reads, written back, leaves the window
  // where it is.
  g += "  x0 = x\n"
       "  y0 = y\n"
       "  repeat 5\n"
       "    window_info index=0, out=x, x=1\n"
       "    window_info index=0, out=y, y=1\n"
       "    window index=0, x=x, y=y\n"
       "    wait frames=10\n"
       "  endrepeat\n";
  g += SettleAt("x0", "y0") + FailUnless("x0", "y0", "read back");
  // Full screen and back puts the window where it was.
  g += "  window index=0, full_screen=1\n"
       "  wait frames=30\n"
       "  window index=0, full_screen=0\n";
  g += SettleAt("x0", "y0") + FailUnless("x0", "y0", "full screen");
  g += "  window index=0, title=\"DONE\"\n"
       "  repeat -1\n"
       "    wait frames=1\n"
       "  endrepeat\n";
  return g;
}

}  // namespace

#ifdef ZT_TEST_X11
// The frame a window manager reports around a window (left, right, top,
// bottom), zero without one.
static void FrameExtents(Display* d, Window w, long out[4]) {
  out[0] = out[1] = out[2] = out[3] = 0;
  Atom a = XInternAtom(d, "_NET_FRAME_EXTENTS", True);
  if (a == None) return;
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* prop = nullptr;
  if (XGetWindowProperty(d, w, a, 0, 4, False, XA_CARDINAL, &type, &format, &items, &after, &prop) == Success &&
      prop && format == 32 && items == 4)
    for (int i = 0; i < 4; i++) out[i] = reinterpret_cast<long*>(prop)[i];
  if (prop) XFree(prop);
}
#endif

// Window commands place the frame, as the window information reads it: a
// place read and written back, and a trip to full screen and back, leave
// the window where it was (bare, and under a window manager, whose frame
// lies around the client).
TEST(WindowProcess, FramePlacedReadBackAndKeptOverFullScreen) {
#if !defined(ZT_TEST_ENGINE_WINDOW) || !defined(ZT_TEST_X11)
  GTEST_SKIP() << "this build's engine has no desktop backend";
#else
  XDisplayTurn turn;
  const char* display = getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs a display (run under Xvfb)";
  EngineWindows x;
  if (!x.display) GTEST_SKIP() << "the display cannot be opened";
  GameFolder game;
  std::string exe = game.path + "/engine";
  MakeAppendedGame(exe, PlacementGame().c_str());
  Running r = Start(exe, {}, game.path + "/stderr.txt", Backend::Window);
  Reaper reaper{r.pid};
  Window main = x.WaitForWindow(r, EVENT_CEILING_MS);
  ASSERT_NE(main, 0u) << game.Read("stderr.txt");
  std::string title;
  auto until = std::chrono::steady_clock::now() + std::chrono::minutes(4);
  while (std::chrono::steady_clock::now() < until && StillRunning(r)) {
    title = NetTitle(x.display, main);
    if (title == "DONE" || title.rfind("FAIL", 0) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(title, "DONE") << game.Read("stderr.txt");
  // The frame stands where the script put it: the client lies inside it by
  // the frame the window manager reports.
  long ext[4];
  FrameExtents(x.display, main, ext);
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(x.display, main, &a));
  Window child;
  int cx = 0, cy = 0;
  XTranslateCoordinates(x.display, main, a.root, 0, 0, &cx, &cy, &child);
  EXPECT_EQ(cx - ext[0], 100) << "frame left " << ext[0];
  EXPECT_EQ(cy - ext[2], 80) << "frame top " << ext[2];
  EXPECT_EQ(a.width, 320);
  EXPECT_EQ(a.height, 240);
  kill(r.pid, SIGTERM);
  EXPECT_EQ(Wait(r, EVENT_CEILING_MS), 0) << game.Read("stderr.txt");
#endif
}

// On the desktop too, the dialog toolkit is loaded only when the game first
// asks for a dialog: the window is up without it, and the game's first box
// brings it in.
TEST(WindowProcess, DialogToolkitLoadedAtTheFirstDialog) {
#if !defined(ZT_TEST_ENGINE_WINDOW)
  GTEST_SKIP() << "this build's engine has no desktop backend";
#else
  XDisplayTurn turn;
  const char* display = getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs a display (run under Xvfb)";
  GameFolder game;
  std::string exe = game.CopyEngine();
  ASSERT_NO_FATAL_FAILURE(WriteGamePack(game,
                                        ".project width=320 height=240\n"
                                        ".var go 1000 int\n"
                                        ".script 0 \"main.zts\"\n"
                                        "SYSTEM_START:\n"
                                        "  wait frames=2\n"
                                        "  file_utility folder=\"ran\", make_folders=1\n"
                                        "  while go == 0\n"
                                        "    wait frames=1\n"
                                        "    file_query folder=\"go\", exists=1, out=go\n"
                                        "  endwhile\n"
                                        "  message_box caption=\"Q\", text=\"Go on?\"\n"
                                        "loop:\n"
                                        "  wait frames=1\n"
                                        "  jump label=\"loop\"\n"));
  Running r = Start(exe, {}, game.path + "/stderr.txt", Backend::Window);
  Reaper reaper{r.pid};
  struct stat st;
  ASSERT_TRUE(WaitForEvent([&] { return stat((game.path + "/ran").c_str(), &st) == 0 || !StillRunning(r); }));
  ASSERT_TRUE(StillRunning(r)) << game.Read("stderr.txt");
  EXPECT_TRUE(MapsLibrary(r.pid, "libSDL2"));
  for (const char* lib : DIALOG_TOOLKIT_LIBRARIES) EXPECT_FALSE(MapsLibrary(r.pid, lib)) << lib;
  ASSERT_EQ(mkdir((game.path + "/go").c_str(), 0755), 0);
  EXPECT_TRUE(WaitForEvent([&] {
    return !StillRunning(r) || (MapsLibrary(r.pid, "libgtk-3.so") && MapsLibrary(r.pid, "libgdk-3.so"));
  }));
  ASSERT_TRUE(StillRunning(r)) << game.Read("stderr.txt");
  // The end of the program answers the open box.
  kill(r.pid, SIGTERM);
  EXPECT_EQ(Wait(r, EVENT_CEILING_MS), 0) << game.Read("stderr.txt");
#endif
}

// Where GTK cannot be loaded, the game's boxes are shown as without a
// display: their text goes to standard error, they answer at once and the
// game goes on.
TEST(WindowProcess, BoxesWithoutAUsableDialogToolkitAnswerAtOnce) {
#if !defined(ZT_TEST_ENGINE_WINDOW)
  GTEST_SKIP() << "this build's engine has no desktop backend";
#else
  XDisplayTurn turn;
  const char* display = getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs a display (run under Xvfb)";
  GameFolder game;
  std::string exe = game.CopyEngine();
  ASSERT_NO_FATAL_FAILURE(WriteGamePack(game,
                                        ".project width=320 height=240\n"
                                        ".var a 1000 int\n"
                                        ".script 0 \"main.zts\"\n"
                                        "SYSTEM_START:\n"
                                        "  wait frames=2\n"
                                        "  message_box caption=\"Q\", text=\"Go on?\", okcancel=1, answer=a\n"
                                        "  message_box text=\"ANSWER \" + str(a)\n"
                                        "  exit\n"));
  // The stand-in comes first on the library path; its name is GTK's.
  const char* old = getenv("LD_LIBRARY_PATH");
  const std::string saved = old ? old : "";
  setenv("LD_LIBRARY_PATH", (std::string(ZT_STUB_GTK_DIR) + (old ? ":" + saved : "")).c_str(), 1);
  Running r = Start(exe, {}, game.path + "/stderr.txt", Backend::Window);
  if (old) setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
  else unsetenv("LD_LIBRARY_PATH");
  Reaper reaper{r.pid};
  EXPECT_EQ(Wait(r, EVENT_CEILING_MS), 0);
  const std::string out = game.Read("stderr.txt");
  EXPECT_NE(out.find("GTK 3 could not be loaded"), std::string::npos) << out;
  EXPECT_NE(out.find("Q: Go on?"), std::string::npos) << out;
  // The box's own answer when none is pressed: OK.
  EXPECT_NE(out.find("ANSWER 1"), std::string::npos) << out;
#endif
}
