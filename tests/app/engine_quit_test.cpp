// The engine ends when asked, as a real process: the window manager's close
// and a termination signal on a real window under the virtual display, with
// and without the frame thread; a fatal report anywhere in start-up; a game
// without its error messages.
#include "tests/app/engine_process.h"
#include "tests/app/engine_windows.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "resources/pack.h"
#include "tools/lib/bytecode_writer.h"

#ifdef ZT_TEST_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif
#include "tests/support/x_display_turn.h"
#include "tests/support/event_wait.h"

namespace {

// A game of a project line and an endless SYSTEM task.
std::string EndlessGame(int frameThread) {
  return ".project width=320 height=240 framethread=" + std::to_string(frameThread) + "\n" + ENDLESS_GAME;
}

// Packs the set into the game folder. With `hideLast`, the pack's count
// leaves out the last entry of the index, which is still in the file.
void WritePackedGame(const GameFolder& game, const AsmFiles& files, bool hideLast = false) {
  std::vector<PackWriterEntry> entries;
  for (auto& f : files) {
    PackWriterEntry e;
    e.name = f.first;
    e.data = f.second;
    e.compression = PACK_WRITE_AUTO;
    entries.push_back(e);
  }
  std::vector<uint8_t> pack;
  PackLayout layout;
  std::string err;
  ASSERT_TRUE(PackWriter_Build(entries, PackWriterOptions{}, &pack, &layout, &err)) << err;
  if (hideLast) {
    ASSERT_EQ(layout.entries.size(), entries.size());
    for (const auto& e : layout.entries) ASSERT_LE(e.indexEntry, layout.entries.back().indexEntry);
    uint32_t count = uint32_t(entries.size() - 1);
    memcpy(&pack[PACK_HDR_COUNT], &count, 4);
  }
  ASSERT_TRUE(PackWriter_WriteFile((game.path + "/game.zpf").c_str(), pack, &err)) << err;
}

#ifdef ZT_TEST_X11

// What a window manager does with the windows of a process.
struct WindowManager : EngineWindows {
  // Presses keys in a window as the player would (the keys go where the
  // input focus is, so the window gets it first).
  void Press(Window w, std::initializer_list<KeySym> keys) {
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
  // A key pressed with Alt held.
  void PressWithAlt(Window w, KeySym key) {
    XSetInputFocus(display, w, RevertToParent, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    KeyCode alt = XKeysymToKeycode(display, XK_Alt_L), code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, alt, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XTestFakeKeyEvent(display, alt, False, CurrentTime);
    XSync(display, False);
  }
};

// A game keeps its default close mode: the close box asks "終了します。
// よろしいですか？", and its Yes (the box's default button) ends the game.
void CloseAndConfirm(WindowManager& wm, const Running& r, Window w) {
  wm.Close(w);
  Window box = wm.WaitForWindow(r, EVENT_CEILING_MS, w);
  ASSERT_NE(box, 0u) << "no confirmation box";
  wm.Press(box, {XK_Return});
}

struct QuitCase {
  const char* label;
  int frameThread;
  bool signal;   // SIGTERM instead of the window manager's close
};

// The window goes, and with it the process: exit 0. The instance
// and folder mutexes are free again, so the next start of the same game runs.
TEST(EngineQuit, RealWindowEndsOnCloseAndSignal) {
  XDisplayTurn turn;
  const char* display = getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs a display (run under Xvfb)";
  WindowManager wm;
  if (!wm.display) GTEST_SKIP() << "the display cannot be opened";
  const QuitCase cases[] = {
      {"close", 0, false},
      {"close with the frame thread", 1, false},
      {"SIGTERM", 0, true},
      {"SIGTERM with the frame thread", 1, true},
  };
  for (const QuitCase& c : cases) {
    SCOPED_TRACE(c.label);
    GameFolder game;
    std::string exe = game.CopyEngine();
    WritePackedGame(game, Harness_Files(EndlessGame(c.frameThread)));
    Running first = Start(exe, {}, game.path + "/first.txt", Backend::Window);
    Window w = wm.WaitForWindow(first, EVENT_CEILING_MS);
    ASSERT_NE(w, 0u) << "no window shown: " << game.Read("first.txt");
    if (c.signal) kill(first.pid, SIGTERM);
    else CloseAndConfirm(wm, first, w);
    EXPECT_EQ(Wait(first, EVENT_CEILING_MS), 0) << game.Read("first.txt");

    Running second = Start(exe, {}, game.path + "/second.txt", Backend::Window);
    Window w2 = wm.WaitForWindow(second, EVENT_CEILING_MS);
    EXPECT_NE(w2, 0u) << "the second start did not run: " << game.Read("second.txt");
    if (w2) CloseAndConfirm(wm, second, w2);
    EXPECT_EQ(Wait(second, EVENT_CEILING_MS), 0) << game.Read("second.txt");
  }
}

// The system menu opens and closes; the confirmation's No keeps the game
// running; a signal ends the game while the confirmation is open.
TEST(EngineQuit, CloseAnsweredNoKeepsTheGame) {
  XDisplayTurn turn;
  const char* display = getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs a display (run under Xvfb)";
  WindowManager wm;
  if (!wm.display) GTEST_SKIP() << "the display cannot be opened";
  GameFolder game;
  std::string exe = game.CopyEngine();
  WritePackedGame(game, Harness_Files(EndlessGame(0)));
  Running r = Start(exe, {}, game.path + "/stderr.txt", Backend::Window);
  Reaper reaper{r.pid};
  Window w = wm.WaitForWindow(r, EVENT_CEILING_MS);
  ASSERT_NE(w, 0u) << game.Read("stderr.txt");
  // Alt+Space offers the system menu in a box of its own; Escape closes it
  // with nothing chosen and the game goes on. A loaded machine may not have
  // the window ready for keys at once, so the keys are tried again.
  Window menu = 0;
  WaitForEvent([&] {
    if (!StillRunning(r)) return true;
    wm.PressWithAlt(w, XK_space);
    menu = wm.WaitForWindow(r, 5000, w);
    return menu != 0;
  }, EVENT_CEILING_MS, 0);
  ASSERT_NE(menu, 0u) << "no system menu";
  wm.Press(menu, {XK_Escape});
  EXPECT_TRUE(WaitForEvent([&] { return wm.ShownWindowOf(r.pid, w) == 0 || !StillRunning(r); }))
      << "the system menu is still open";
  ASSERT_TRUE(StillRunning(r));
  wm.Close(w);
  Window box = wm.WaitForWindow(r, EVENT_CEILING_MS, w);
  ASSERT_NE(box, 0u) << "no confirmation box";
  wm.Press(box, {XK_Tab, XK_Return});   // from Yes to No
  EXPECT_TRUE(WaitForEvent([&] { return wm.ShownWindowOf(r.pid, w) == 0 || !StillRunning(r); }))
      << "the box is still open";
  EXPECT_TRUE(StillRunning(r)) << "No ended the game";
  // Asked again and left open: a signal still ends the game.
  wm.Close(w);
  ASSERT_NE(wm.WaitForWindow(r, EVENT_CEILING_MS, w), 0u) << "no confirmation box the second time";
  kill(r.pid, SIGTERM);
  EXPECT_EQ(Wait(r, EVENT_CEILING_MS), 0) << game.Read("stderr.txt");
}

// A modal dialog holds the main thread; a termination signal still ends the
// process (the dialog answers as its close would).
TEST(EngineQuit, SignalEndsTheProcessWhileADialogIsOpen) {
  const char* display = getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs a display (run under Xvfb)";
  WindowManager wm;
  if (!wm.display) GTEST_SKIP() << "the display cannot be opened";
  GameFolder game;
  std::string exe = game.CopyEngine();
  // A report in the first frame opens the error dialog (the main window is
  // shown only at the end of the first frame, so the dialog is the only
  // window).
  WritePackedGame(game, Harness_Files(".script 0 \"main.zts\"\n"
                                      "SYSTEM_START:\n"
                                      "  jump label=\"nowhere\"\n"));
  Running r = Start(exe, {}, game.path + "/stderr.txt", Backend::Window);
  Reaper reaper{r.pid};
  ASSERT_NE(wm.WaitForWindow(r, EVENT_CEILING_MS), 0u) << "no dialog shown: " << game.Read("stderr.txt");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(StillRunning(r)) << "the dialog did not wait";
  kill(r.pid, SIGTERM);
  EXPECT_EQ(Wait(r, EVENT_CEILING_MS), 0) << game.Read("stderr.txt");
}

#endif  // ZT_TEST_X11

// Start-up waits for the compiler of a game in development; a termination
// signal ends that wait and the process.
TEST(EngineQuit, SignalEndsTheWaitForTheCompiler) {
  CompilerLinkTurn turn;
  GameFolder game;
  std::string exe = game.CopyEngine();
  std::string folder = game.path + "/system/ZURez";
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  // A compiler that never answers.
  std::string compiler = folder + "/ZURez.exe";
  FILE* f = fopen(compiler.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fprintf(f, "#!/bin/sh\necho started > '%s/compiler-ran.txt'\nexec sleep 60\n", game.path.c_str());
  fclose(f);
  chmod(compiler.c_str(), 0755);
  Running r = Start(exe, {}, game.path + "/stderr.txt");
  WaitForEvent([&] { return !game.Read("compiler-ran.txt").empty() || !StillRunning(r); });
  ASSERT_FALSE(game.Read("compiler-ran.txt").empty()) << game.Read("stderr.txt");
  kill(r.pid, SIGTERM);
  // Ends promptly; the bound leaves room for a sanitizer build on a busy machine.
  EXPECT_EQ(Wait(r, EVENT_CEILING_MS), 0) << game.Read("stderr.txt");
}

// Processor time the process has used, in clock ticks.
long CpuTicks(const Running& r) {
  std::ifstream in("/proc/" + std::to_string(r.pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int n = 3; n <= 15 && fields >> field; n++) {
    if (n == 14) utime = atol(field.c_str());
    if (n == 15) stime = atol(field.c_str());
  }
  return utime + stime;
}

// A loop for ever on assignments alone, which never gives its turn back;
// `before` runs first.
std::string SpinningGame(const std::string& before) {
  return ".var x 1000 int = 0\n"
         ".var i 1001 int = 0\n"
         ".script 0 \"main.zts\"\n"
         "SYSTEM_START:\n" +
         before +
         "  loop_begin count=-1, end=@e\n"
         "  let target+=x, value=i%7\n"
         "  let target+=i, value=1\n"
         "e:\n"
         "  loop_end\n";
}

// Once the process has used a second of processor time (it spins in the
// loop), a termination signal ends it within 5 s.
void SignalWhileSpinning(const Running& r, const GameFolder& game) {
  long ticks = sysconf(_SC_CLK_TCK);
  WaitForEvent([&] { return !StillRunning(r) || CpuTicks(r) >= ticks; });
  EXPECT_GE(CpuTicks(r), ticks) << game.Read("stderr.txt");
  kill(r.pid, SIGTERM);
  EXPECT_EQ(Wait(r, EVENT_CEILING_MS), 0) << game.Read("stderr.txt");
}

// A script that never gives its turn back; a termination signal still ends
// the process.
TEST(EngineQuit, SignalEndsAScriptThatNeverYields) {
  GameFolder game;
  std::string exe = game.path + "/game";
  MakeAppendedGame(exe, SpinningGame("").c_str());
  Running r = Start(exe, {}, game.path + "/stderr.txt");
  ASSERT_TRUE(WaitUntilCatching(r, SIGTERM, EVENT_CEILING_MS)) << game.Read("stderr.txt");
  SignalWhileSpinning(r, game);
}

#ifdef ZT_TEST_X11
// The same in a real window, shown by a first frame before the script starts
// spinning, with and without the frame thread. (Window messages wait while a
// frame's scripts run, so a script that never yields leaves the close box
// unanswered; the signal is what ends it.)
TEST(EngineQuit, RealWindowEndsOnSignalWhileAScriptSpins) {
  XDisplayTurn turn;
  const char* display = getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs a display (run under Xvfb)";
  WindowManager wm;
  if (!wm.display) GTEST_SKIP() << "the display cannot be opened";
  for (int frameThread : {0, 1}) {
    SCOPED_TRACE(frameThread ? "with the frame thread" : "without the frame thread");
    GameFolder game;
    std::string exe = game.CopyEngine();
    WritePackedGame(game, Harness_Files(".project width=320 height=240 framethread=" + std::to_string(frameThread) +
                                        "\n" + SpinningGame("  wait frames=1\n")));
    Running r = Start(exe, {}, game.path + "/stderr.txt", Backend::Window);
    Reaper reaper{r.pid};
    ASSERT_NE(wm.WaitForWindow(r, EVENT_CEILING_MS), 0u) << "no window shown: " << game.Read("stderr.txt");
    SignalWhileSpinning(r, game);
  }
}
#endif  // ZT_TEST_X11

// A game whose compiled files are changed after assembly, so that start-up
// meets a fatal report in the middle of its steps.
struct FatalCase {
  const char* label;
  void (*spoil)(AsmProgram* p);
  const char* stderrHas;
};

std::vector<uint8_t> Malformed() {
  // A record that claims more bytes than the expression holds.
  BytecodeWriter w;
  w.Header(EXPR_OP_STRING, 200);
  return w.bytes;
}
std::vector<uint8_t> StringPlusNumber() {
  BytecodeWriter w;
  w.Str("a").PushInt(1).Op(EXPR_OP_ADD);
  return w.bytes;
}

AsmArg* FirstArgOf(AsmProgram* p, const char* command) {
  int number = -1;
  for (size_t i = 0; i < p->table.commands.size(); i++)
    if (p->table.commands[i].name == command) number = int(i);
  for (auto& s : p->scripts)
    for (auto& c : s.commands)
      if (c.number == number && !c.args.empty()) return &c.args[0];
  return nullptr;
}

TEST(EngineQuit, FatalReportDuringStartupEndsTheProcess) {
  const FatalCase cases[] = {
      {"string initial value malformed", [](AsmProgram* p) { p->vars[0].initCode = Malformed(); }, "E900030"},
      {"string initial value of mixed types", [](AsmProgram* p) { p->vars[0].initCode = StringPlusNumber(); },
       "E160010"},
      {"jump label malformed", [](AsmProgram* p) { FirstArgOf(p, "jump")->code = Malformed(); }, "E900030"},
      {"call label malformed", [](AsmProgram* p) { FirstArgOf(p, "gosub")->code = Malformed(); }, "E900030"},
  };
  const char* text =
      ".error 900030 \"E900030\"\n"
      ".error 160010 \"E160010\"\n"
      ".var s 1000 string global = \"x\"\n"
      ".script 0 \"main.zts\"\n"
      "SYSTEM_START:\n"
      "  wait frames=1\n"
      "  gosub label=\"sub\"\n"
      "  jump label=\"SYSTEM_START\"\n"
      "sub:\n"
      "  return\n";
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.label);
    AsmProgram p;
    ASSERT_TRUE(Harness_Assemble(text, &p));
    ASSERT_FALSE(p.vars.empty());
    ASSERT_NE(FirstArgOf(&p, "jump"), nullptr);
    ASSERT_NE(FirstArgOf(&p, "gosub"), nullptr);
    c.spoil(&p);
    GameFolder game;
    std::string exe = game.CopyEngine();
    WritePackedGame(game, Asm_BuildFiles(p));
    Running r = Start(exe, {}, game.path + "/stderr.txt");
    EXPECT_EQ(Wait(r, EVENT_CEILING_MS), 0) << game.Read("stderr.txt");
    std::string err = game.Read("stderr.txt");
    EXPECT_NE(err.find(c.stderrHas), std::string::npos) << err;
  }
}

// Without its error messages a game cannot explain its own errors; the
// failed load is reported with the built-in text and the start-up ends.
TEST(EngineQuit, MissingErrorMessagesAreReported) {
  // "[ztbin\\zte.zbn]ファイルが\n存在しません。"
  const std::string missing = "[ztbin\\zte.zbn]\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xe3\x81\x8c";
  for (bool hiddenByCount : {false, true}) {
    SCOPED_TRACE(hiddenByCount ? "hidden by the pack's count" : "not in the pack");
    AsmFiles files = Harness_Files(ENDLESS_GAME);
    auto zte = std::find_if(files.begin(), files.end(), [](const auto& f) { return f.first == "ztbin\\zte.zbn"; });
    ASSERT_NE(zte, files.end());
    auto kept = *zte;
    files.erase(zte);
    if (hiddenByCount) files.push_back(kept);   // last, where the count can hide it
    GameFolder game;
    std::string exe = game.CopyEngine();
    WritePackedGame(game, files, hiddenByCount);
    Running r = Start(exe, {}, game.path + "/stderr.txt");
    EXPECT_EQ(Wait(r, EVENT_CEILING_MS), 0) << game.Read("stderr.txt");
    std::string err = game.Read("stderr.txt");
    EXPECT_NE(err.find(missing), std::string::npos) << err;
  }
}

}  // namespace
