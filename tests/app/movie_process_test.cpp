// A real engine playing a movie over its window under the virtual display
// ends on a termination signal and on the window manager's close.
#include "tests/app/engine_process.h"
#include "tests/app/engine_windows.h"

#include "tools/lib/movie_writer.h"

#ifdef ZT_TEST_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif
#include "tests/support/x_display_turn.h"
#include "tests/support/event_wait.h"

namespace {

#ifdef ZT_TEST_X11

// Plays a ten-second movie and waits; a movie that did not start ends the
// game at once (the test then sees no window and fails).
const char MOVIE_GAME[] =
    ".project width=160 height=120\n"
    ".var playing 1000 int\n"
    ".script 0 \"main.zts\"\n"
    "SYSTEM_START:\n"
    "  movie_play file=\"Movie/Clip.MPG\", mode=1\n"
    "  movie_query playing=1, out=playing\n"
    "  if playing == 0\n"
    "    exit\n"
    "  endif\n"
    "loop:\n"
    "  wait frames=1\n"
    "  jump label=\"loop\"\n";

void PressReturn(Display* d, Window w) {
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  KeyCode code = XKeysymToKeycode(d, XK_Return);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  XSync(d, False);
}

TEST(MovieProcess, RealWindowPlayingAMovieEndsOnSignalAndClose) {
  XDisplayTurn turn;
  const char* env = getenv("DISPLAY");
  if (!env || !*env) GTEST_SKIP() << "needs a display (run under Xvfb)";
  EngineWindows wins;
  Display* d = wins.display;
  if (!d) GTEST_SKIP() << "the display cannot be opened";
  for (bool signal : {true, false}) {
    SCOPED_TRACE(signal ? "SIGTERM" : "close");
    GameFolder game;
    mkdir((game.path + "/Movie").c_str(), 0755);
    MovieSpec s;
    s.width = 64;
    s.height = 48;
    s.sound = true;
    for (int i = 0; i < 250; i++) s.colours.push_back(i % 2 ? 0xff0000u : 0x0000ffu);
    std::string error;
    if (!MovieWriter_Mpeg1(game.path + "/Movie/clip.mpg", s, &error)) GTEST_SKIP() << error;
    std::string exe = game.CopyEngine();
    std::vector<uint8_t> pack = GamePack(MOVIE_GAME);
    FILE* f = fopen((game.path + "/game.zpf").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(pack.data(), 1, pack.size(), f);
    fclose(f);
    Running r = Start(exe, {}, game.path + "/err.txt", Backend::Window);
    Window w = wins.WaitForWindow(r, EVENT_CEILING_MS);
    ASSERT_NE(w, 0u) << "no window (or no movie): " << game.Read("err.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));   // the movie plays
    ASSERT_TRUE(StillRunning(r));
    if (signal) {
      kill(r.pid, SIGTERM);
    } else {
      wins.Close(w);
      Window box = wins.WaitForWindow(r, EVENT_CEILING_MS, w);
      ASSERT_NE(box, 0u) << "no confirmation box";
      PressReturn(d, box);
    }
    EXPECT_EQ(Wait(r, EVENT_CEILING_MS), 0) << game.Read("err.txt");
  }
}

#endif  // ZT_TEST_X11

}  // namespace
