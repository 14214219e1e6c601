// The text field of a real engine under the virtual display: keys sent
// through the X test extension reach the field, the script reads the text
// back every few frames and writes it to a file, and the window's close ends
// the game.
#include "tests/app/engine_process.h"
#include "tests/app/engine_windows.h"

#ifdef ZT_TEST_X11
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif
#include "tests/platform/plat_test_util.h"
#include "tests/support/x_display_turn.h"
#include "tests/support/event_wait.h"

namespace {

#ifdef ZT_TEST_X11

const char FIELD_GAME[] =
    ".project width=320 height=240 show=1\n"
    ".var t 1000 string\n"
    ".script 0 \"main.zts\"\n"
    "SYSTEM_START:\n"
    "  system_util sub=10102, text_a=\"go:\", p2=20, p3=20, p4=200, p5=20\n"
    "  system_util sub=20005\n"
    "loop:\n"
    "  wait frames=3\n"
    "  system_util sub=10105, out=t\n"
    "  system_util sub=15, text_a=\"typed.txt\", text_b=t\n"
    "  jump label=\"loop\"\n";

struct Keys : EngineWindows {
  void Press(KeySym k, bool shift = false) {
    KeyCode shiftCode = XKeysymToKeycode(display, XK_Shift_L);
    KeyCode code = XKeysymToKeycode(display, k);
    if (shift) XTestFakeKeyEvent(display, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(display, shiftCode, False, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
};

TEST(EditProcess, TypedKeysReachTheScriptAndTheCloseEndsTheGame) {
  XDisplayTurn turn;
  const char* display = getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs a display (run under Xvfb)";
  Keys keys;
  if (!keys.display) GTEST_SKIP() << "the display cannot be opened";
  GameFolder game;
  ScopedCwd here(game.path);
  std::string exe = game.CopyEngine();
  MakeAppendedGame(exe, FIELD_GAME);
  Running r = Start(exe, {}, game.path + "/stderr.txt", Backend::Window);
  Reaper reaper{r.pid};
  // Generous hang guards: a sanitizer build on a busy machine starts slowly.
  Window main = keys.WaitForWindow(r, EVENT_CEILING_MS);
  ASSERT_NE(main, 0u) << game.Read("stderr.txt");
  // The script's first read shows the field's own text.
  auto waitFor = [&](const std::string& want) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(EVENT_CEILING_MS);
    while (std::chrono::steady_clock::now() < until && game.Read("typed.txt") != want)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return game.Read("typed.txt");
  };
  ASSERT_EQ(waitFor("go:\r\n"), "go:\r\n") << game.Read("stderr.txt");
  XSetInputFocus(keys.display, main, RevertToParent, CurrentTime);
  XSync(keys.display, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // "go:" then "Helo", one step left, "l", the end, Backspace over "o" and
  // "o!" again: typed characters, a capital, moves and a deletion.
  keys.Press(XK_End);
  keys.Press(XK_h, true);
  for (KeySym k : {XK_e, XK_l, XK_o}) keys.Press(k);
  keys.Press(XK_Left);
  keys.Press(XK_l);
  keys.Press(XK_End);
  keys.Press(XK_BackSpace);
  keys.Press(XK_o);
  keys.Press(XK_1, true);
  EXPECT_EQ(waitFor("go:Hello!\r\n"), "go:Hello!\r\n") << game.Read("stderr.txt");
  // The window's close asks first; Return answers yes.
  keys.Close(main);
  Window box = keys.WaitForWindow(r, EVENT_CEILING_MS, main);
  ASSERT_NE(box, 0u) << "no confirmation box: " << game.Read("stderr.txt");
  XSetInputFocus(keys.display, box, RevertToParent, CurrentTime);
  XSync(keys.display, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  keys.Press(XK_Return);
  EXPECT_EQ(Wait(r, EVENT_CEILING_MS), 0) << game.Read("stderr.txt");
}

#endif  // ZT_TEST_X11

}  // namespace
