// The scripts' message box and text-input dialog in a real engine process
// under the virtual display, answered with keys sent through the X test
// extension; what the script got back shows in the next box it opens.
#include "tests/app/engine_process.h"
#include "tests/app/engine_windows.h"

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

struct Desktop : EngineWindows {
  void Type(Window w, const std::vector<KeySym>& keys) {
    XSetInputFocus(display, w, RevertToParent, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (KeySym k : keys) {
      KeyCode code = XKeysymToKeycode(display, k);
      XTestFakeKeyEvent(display, code, True, CurrentTime);
      XTestFakeKeyEvent(display, code, False, CurrentTime);
      XSync(display, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // Waits until the window is gone.
  bool WaitGone(Window w, int timeoutMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(display, w, &a) || a.map_state != IsViewable) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

// Each box is answered by keys; the script reports what it got in a last
// box, whose text the engine also writes to standard error, then ends.
TEST(EngineDialog, BoxesAnsweredByKeys) {
  XDisplayTurn turn;
  const char* display = getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs a display (run under Xvfb)";
  Desktop desk;
  if (!desk.display) GTEST_SKIP() << "the display cannot be opened";
  struct Case {
    const char* label;
    const char* command;   // fills a and t
    std::vector<KeySym> keys;
    const char* want;
  } cases[] = {
      {"Yes/No/Cancel, Tab to No", "message_box caption=\"Q\", text=\"Go on?\", yesnocancel=1, answer=a",
       {XK_Tab, XK_Return}, "ANSWER 2 "},
      {"OK/Cancel with Cancel the default", "message_box text=\"Go on?\", okcancel=1, default_button=2, answer=a",
       {XK_Return}, "ANSWER 2 "},
      {"Yes/No, Yes", "message_box text=\"Go on?\", yesno=1, answer=a", {XK_Return}, "ANSWER 1 "},
      {"text input with a limit of 4",
       "message_box caption=\"Name\", text=\"Your name?\", input=1, limit=4, default=\"\", answer=a, text_out=t",
       {XK_a, XK_b, XK_c, XK_d, XK_e, XK_f, XK_Return}, "ANSWER 1 abcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GameFolder game;
    std::string exe = game.CopyEngine();
    std::string script = std::string(".project width=320 height=240 show=1\n") +
                         ".var a 1000 int\n"
                         ".var t 1001 string\n"
                         ".script 0 \"main.zts\"\n"
                         "SYSTEM_START:\n"
                         "  wait frames=2\n"
                         "  " + c.command + "\n"
                         "  message_box caption=\"R\", text=\"ANSWER \" + str(a) + \" \" + t\n"
                         "  exit\n";
    MakeAppendedGame(exe, script.c_str());
    Running r = Start(exe, {}, game.path + "/stderr.txt", Backend::Window);
    Reaper reaper{r.pid};
    Window main = desk.WaitForWindow(r, EVENT_CEILING_MS);
    ASSERT_NE(main, 0u) << game.Read("stderr.txt");
    Window box = desk.WaitForWindow(r, EVENT_CEILING_MS, main);
    ASSERT_NE(box, 0u) << "no dialog: " << game.Read("stderr.txt");
    desk.Type(box, c.keys);
    ASSERT_TRUE(desk.WaitGone(box, EVENT_CEILING_MS)) << "the dialog stays open";
    Window report = desk.WaitForWindow(r, EVENT_CEILING_MS, main);
    ASSERT_NE(report, 0u) << "no report box: " << game.Read("stderr.txt");
    desk.Type(report, {XK_Return});
    EXPECT_EQ(Wait(r, EVENT_CEILING_MS), 0) << game.Read("stderr.txt");
    EXPECT_NE(game.Read("stderr.txt").find(std::string("R: ") + c.want), std::string::npos)
        << game.Read("stderr.txt");
  }
}

#endif  // ZT_TEST_X11

}  // namespace
