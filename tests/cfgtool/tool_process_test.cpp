// The configuration tool as a program beside the engine: the two refuse to
// run side by side, and on a real (virtual) X display its window is pressed
// with a pointer as a player would press it.
#include "tests/app/engine_process.h"

#include <X11/Xlib.h>
#include <dirent.h>
#include <dlfcn.h>
#include <X11/keysym.h>

#include <sstream>

#include <algorithm>
#include <fstream>
#include <map>
#include "tests/support/event_wait.h"
#include "tests/support/x_display_turn.h"
#include "core/settings_file.h"

namespace {

const std::string TOOL = std::string(ZT_BUILD_DIR) + "/cfgtool";

// "ソフトが起動中です。一旦終了させてください。" as the tool writes it on standard error.
const char ENGINE_RUNNING_UTF8[] = "ソフトが起動中です。一旦終了させてください。";
// The first line of the message that the settings file cannot be created.
const char CANNOT_CREATE_UTF8[] = "設定データファイルを新規作成できませんでした。";

// A display to show the tool's window on, and a tool built with its window.
bool HaveDisplay() {
#ifdef ZT_TEST_CFGTOOL_WINDOW
  const char* d = getenv("DISPLAY");
  return d && *d;
#else
  return false;
#endif
}

std::string CopyTool(const GameFolder& game) {
  std::string dst = game.path + "/cfgtool";
  EXPECT_EQ(std::system(("cp '" + TOOL + "' '" + dst + "'").c_str()), 0);
  return dst;
}

void WriteGame(const GameFolder& game, const char* script) {
  std::vector<uint8_t> pack = GamePack(script);
  FILE* f = fopen((game.path + "/data.zpf").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(pack.data(), 1, pack.size(), f);
  fclose(f);
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The folder mutex that the engine and the tool of the game folder share.
std::string FolderMutexName(const GameFolder& game) {
  return SettingsFile_ColonForm(SettingsFile_FolderName(game.path + "/"));
}

// Control id → its rectangle on the screen, as the tool reports it once its
// window is shown; empty when it did not come in time.
struct Rect {
  int x, y, w, h;
};
std::map<int, Rect> WaitForLayout(const std::string& path, const Running& tool) {
  std::map<int, Rect> out;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(EVENT_CEILING_MS);
  while (out.empty() && StillRunning(tool) && std::chrono::steady_clock::now() < until) {
    std::ifstream in(path);
    int id;
    Rect r;
    while (in >> id >> r.x >> r.y >> r.w >> r.h) out[id] = r;
    if (out.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return out;
}

// Starts the tool on the display with its layout report switched on.
Running StartToolWindow(const GameFolder& game, const std::string& tool, const std::string& layout) {
  setenv("ZT_CFGTOOL_LAYOUT", layout.c_str(), 1);
  Running r = Start(tool, {"/ztcfg"}, game.path + "/tool.txt", Backend::Window);
  unsetenv("ZT_CFGTOOL_LAYOUT");
  return r;
}

TEST(ToolProcess, EngineRunningInTheFolderKeepsTheToolOut) {
  GameFolder game;
  std::string engine = game.CopyEngine();
  std::string tool = CopyTool(game);
  WriteGame(game, ENDLESS_GAME);
  MutexWatch folderMutex(FolderMutexName(game));
  Running e = Start(engine, {}, game.path + "/engine.txt");
  Reaper reapEngine{e.pid};
  ASSERT_TRUE(folderMutex.WaitHeldBy(e)) << game.Read("engine.txt");

  Running t = Start(tool, {"/ztcfg"}, game.path + "/tool.txt");
  EXPECT_EQ(Wait(t, EVENT_CEILING_MS), 0);
  EXPECT_NE(game.Read("tool.txt").find(ENGINE_RUNNING_UTF8), std::string::npos) << game.Read("tool.txt");
  EXPECT_FALSE(Exists(game.path + "/ztcfg.dat")) << "the tool stopped before reading its file";

  kill(e.pid, SIGTERM);
  EXPECT_EQ(Wait(e, EVENT_CEILING_MS), 0);
  // With the engine gone the tool starts (headless it has no dialog to show,
  // but it gets as far as creating its file).
  t = Start(tool, {"/ztcfg"}, game.path + "/tool.txt");
  EXPECT_EQ(Wait(t, EVENT_CEILING_MS), 0);
  EXPECT_TRUE(Exists(game.path + "/ztcfg.dat"));
}

// The engine's configuration option starts the tool of its own folder, not
// one of the working folder (the test runs in the build folder, which has a
// tool of its own).
TEST(ToolProcess, EngineOptionStartsTheToolBesideIt) {
  GameFolder game;
  std::string engine = game.CopyEngine();
  CopyTool(game);
  Running e = Start(engine, {"/ztcfg"}, game.path + "/engine.txt");
  EXPECT_EQ(Wait(e, EVENT_CEILING_MS), 0);
  // The engine does not wait for the tool it starts: wait for the file.
  std::string file;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(EVENT_CEILING_MS);
  while (file.size() < 128 && std::chrono::steady_clock::now() < until) {
    file = game.Read("ztcfg.dat");
    if (file.size() < 128) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const uint32_t words[] = {1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 2, 2, 1};
  std::string golden(128, '\0');
  for (size_t i = 0; i < sizeof words / sizeof words[0]; i++) golden[4 * i] = char(words[i]);
  EXPECT_EQ(file, golden) << "the tool created its file with the defaults";
}

TEST(ToolProcess, ToolStartingElsewhereMakesASecondToolEndSilently) {
  GameFolder game;
  std::string tool = CopyTool(game);
  bool held = false;
  PlatNamedMutex* starting = Plat_NamedMutexCreate("ZANTRA Config", &held);
  ASSERT_NE(starting, nullptr);
  Running t = Start(tool, {}, game.path + "/tool.txt");
  EXPECT_EQ(Wait(t, EVENT_CEILING_MS), 0);
  Plat_NamedMutexRelease(starting);
  EXPECT_EQ(game.Read("tool.txt"), "");
  EXPECT_FALSE(Exists(game.path + "/ztcfg.dat"));
}

TEST(ToolProcess, ToolShowingItsDialogKeepsTheEngineAndASecondToolOut) {
  if (!HaveDisplay()) GTEST_SKIP() << "needs a display (run under Xvfb) and a tool built with its window";
  GameFolder game;
  std::string engine = game.CopyEngine();
  std::string tool = CopyTool(game);
  WriteGame(game, ENDLESS_GAME);
  Running t = StartToolWindow(game, tool, game.path + "/layout.txt");
  ASSERT_FALSE(WaitForLayout(game.path + "/layout.txt", t).empty()) << game.Read("tool.txt");

  // The engine refuses silently: no message, and it never got as far as its game.
  Running e = Start(engine, {}, game.path + "/engine.txt");
  EXPECT_EQ(Wait(e, EVENT_CEILING_MS), 0);
  EXPECT_EQ(game.Read("engine.txt"), "");

  Running second = Start(tool, {}, game.path + "/second.txt");
  EXPECT_EQ(Wait(second, EVENT_CEILING_MS), 0);
  EXPECT_NE(game.Read("second.txt").find(ENGINE_RUNNING_UTF8), std::string::npos) << game.Read("second.txt");

  // A termination request closes the dialog as its close box does.
  ASSERT_TRUE(StillRunning(t));
  kill(t.pid, SIGTERM);
  EXPECT_EQ(Wait(t, EVENT_CEILING_MS), 0);
  std::string file = game.Read("ztcfg.dat");
  ASSERT_EQ(file.size(), 128u);
  EXPECT_EQ(file[4], 1) << "closed without saving: the defaults written at the start";
}

// ---- pressing the window ---------------------------------------------------------

// The few Xlib and XTest calls, taken from the libraries at run time.
struct XInput {
  void* x11 = nullptr;
  void* xtst = nullptr;
  Display* dpy = nullptr;
  decltype(&XOpenDisplay) open = nullptr;
  decltype(&XCloseDisplay) close = nullptr;
  decltype(&XFlush) flush = nullptr;
  decltype(&XQueryTree) queryTree = nullptr;
  decltype(&XFetchName) fetchName = nullptr;
  decltype(&XRaiseWindow) raise = nullptr;
  decltype(&XFree) free = nullptr;
  decltype(&XDefaultRootWindow) root = nullptr;
  decltype(&XSetErrorHandler) setErrorHandler = nullptr;
  decltype(&XInternAtom) internAtom = nullptr;
  decltype(&XGetWindowProperty) getProperty = nullptr;
  decltype(&XKeysymToKeycode) keycodeOf = nullptr;
  decltype(&XSetInputFocus) setFocus = nullptr;
  decltype(&XSync) sync = nullptr;
  decltype(&XGetWindowAttributes) attributes = nullptr;
  int (*fakeKey)(Display*, unsigned, int, unsigned long) = nullptr;
  int (*fakeMotion)(Display*, int, int, int, unsigned long) = nullptr;
  int (*fakeButton)(Display*, unsigned, int, unsigned long) = nullptr;

  bool Load() {
    x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11 || !xtst) return false;
#define ZT_SYM(lib, field, name) field = reinterpret_cast<decltype(field)>(dlsym(lib, #name))
    ZT_SYM(x11, open, XOpenDisplay);
    ZT_SYM(x11, close, XCloseDisplay);
    ZT_SYM(x11, flush, XFlush);
    ZT_SYM(x11, queryTree, XQueryTree);
    ZT_SYM(x11, fetchName, XFetchName);
    ZT_SYM(x11, raise, XRaiseWindow);
    ZT_SYM(x11, free, XFree);
    ZT_SYM(x11, root, XDefaultRootWindow);
    ZT_SYM(x11, setErrorHandler, XSetErrorHandler);
    ZT_SYM(x11, internAtom, XInternAtom);
    ZT_SYM(x11, getProperty, XGetWindowProperty);
    ZT_SYM(x11, keycodeOf, XKeysymToKeycode);
    ZT_SYM(x11, setFocus, XSetInputFocus);
    ZT_SYM(x11, sync, XSync);
    ZT_SYM(x11, attributes, XGetWindowAttributes);
    ZT_SYM(xtst, fakeKey, XTestFakeKeyEvent);
    ZT_SYM(xtst, fakeMotion, XTestFakeMotionEvent);
    ZT_SYM(xtst, fakeButton, XTestFakeButtonEvent);
#undef ZT_SYM
    if (!open || !close || !flush || !queryTree || !fetchName || !raise || !free || !root || !setErrorHandler ||
        !internAtom || !getProperty || !keycodeOf || !setFocus || !sync || !attributes || !fakeKey || !fakeMotion || !fakeButton)
      return false;
    // Other tests' windows come and go on the same display.
    setErrorHandler([](Display*, XErrorEvent*) { return 0; });
    dpy = open(nullptr);
    return dpy != nullptr;
  }
  ~XInput() {
    if (dpy) close(dpy);
    if (xtst) dlclose(xtst);
    if (x11) dlclose(x11);
  }
  // The process that owns a window, as GTK marks its windows; 0 when unmarked.
  long PidOf(Window w) {
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    long pid = 0;
    if (getProperty(dpy, w, internAtom(dpy, "_NET_WM_PID", False), 0, 1, False, AnyPropertyType, &type,
                    &format, &count, &after, &data) == Success &&
        data && count == 1 && format == 32)
      pid = *reinterpret_cast<long*>(data);
    if (data) free(data);
    return pid;
  }
  // Raises the windows of one process: other tests' windows (other tools
  // among them) share the display and may lie over it.
  void RaiseWindowsOf(Window w, long pid) {
    if (PidOf(w) == pid) raise(dpy, w);
    Window r, parent, *kids = nullptr;
    unsigned n = 0;
    if (queryTree(dpy, w, &r, &parent, &kids, &n)) {
      for (unsigned i = 0; i < n; i++) RaiseWindowsOf(kids[i], pid);
      if (kids) free(kids);
    }
  }
  // A property of 32-bit items (atoms, cardinals), as the X server holds it.
  std::vector<long> Property(Window w, const char* name) {
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    std::vector<long> out;
    if (getProperty(dpy, w, internAtom(dpy, name, False), 0, 64, False, AnyPropertyType, &type, &format, &count,
                    &after, &data) == Success &&
        data && format == 32)
      out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
    if (data) free(data);
    return out;
  }
  bool HasAtom(Window w, const char* property, const char* atom) {
    std::vector<long> items = Property(w, property);
    long want = long(internAtom(dpy, atom, False));
    return std::find(items.begin(), items.end(), want) != items.end();
  }
  // The shown window of process `pid` titled `title`; 0 when there is none
  // yet (the toolkit's hidden leader window carries the program's name too).
  Window FindWindow(Window w, long pid, const char* title) {
    char* name = nullptr;
    XWindowAttributes a;
    if (PidOf(w) == pid && fetchName(dpy, w, &name) && name) {
      bool match = strcmp(name, title) == 0;
      free(name);
      if (match && attributes(dpy, w, &a) && a.map_state == IsViewable) return w;
    }
    Window r, parent, *kids = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (queryTree(dpy, w, &r, &parent, &kids, &n)) {
      for (unsigned i = 0; i < n && !found; i++) found = FindWindow(kids[i], pid, title);
      if (kids) free(kids);
    }
    return found;
  }
  // Any window that process `pid` shows on the screen.
  bool ShowsAWindow(Window w, long pid) {
    if (PidOf(w) == pid) return true;
    Window r, parent, *kids = nullptr;
    unsigned n = 0;
    bool found = false;
    if (queryTree(dpy, w, &r, &parent, &kids, &n)) {
      for (unsigned i = 0; i < n && !found; i++) found = ShowsAWindow(kids[i], pid);
      if (kids) free(kids);
    }
    return found;
  }
  // Presses and releases a key in window `w`, as the player would with the
  // window in front.
  void Key(Window w, KeySym sym) {
    RaiseWindowsOf(root(dpy), pid);
    setFocus(dpy, w, RevertToPointerRoot, CurrentTime);
    sync(dpy, False);
    unsigned code = keycodeOf(dpy, sym);
    fakeKey(dpy, code, True, 0);
    fakeKey(dpy, code, False, 0);
    flush(dpy);
  }
  long pid = 0;
  void Click(const Rect& r) {
    RaiseWindowsOf(root(dpy), pid);
    flush(dpy);
    // Left of the control: the box or button of a check box or radio button.
    int x = r.x + (r.w > 40 ? 10 : r.w / 2), y = r.y + r.h / 2;
    fakeMotion(dpy, -1, x, y, 0);
    fakeButton(dpy, 1, True, 0);
    fakeButton(dpy, 1, False, 0);
    flush(dpy);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
};

TEST(ToolProcess, RealWindowSavesWhatWasPressed) {
  XDisplayTurn turn;
  if (!HaveDisplay()) GTEST_SKIP() << "needs a display (run under Xvfb) and a tool built with its window";
  XInput x;
  if (!x.Load()) GTEST_SKIP() << "no X11 or XTest library, or the display cannot be opened";
  GameFolder game;
  std::string tool = CopyTool(game);
  Running t = StartToolWindow(game, tool, game.path + "/layout.txt");
  x.pid = t.pid;
  std::map<int, Rect> layout = WaitForLayout(game.path + "/layout.txt", t);
  ASSERT_FALSE(layout.empty()) << game.Read("tool.txt");
  for (int id : {1, 2, 3, 1032, 1033, 1034, 1035, 1036, 1045, 1049}) ASSERT_TRUE(layout.count(id)) << id;
  EXPECT_FALSE(layout.count(1031)) << "the old SSE box is not in the dialog";

  x.Click(layout[1033]);   // SSE2 off
  x.Click(layout[1045]);   // CPU nearest
  x.Click(layout[1049]);   // always centred
  x.Click(layout[1]);      // OK
  EXPECT_EQ(Wait(t, EVENT_CEILING_MS), 0) << game.Read("tool.txt");

  uint8_t expected[128] = {};
  const uint32_t words[] = {1, 0, 1, 0, 1, 0, 0, 0, 3, 0, 1, 1, 0, 0, 1, 0, 2, 2, 1};
  for (size_t i = 0; i < sizeof words / sizeof words[0]; i++) expected[4 * i] = uint8_t(words[i]);
  EXPECT_EQ(game.Read("ztcfg.dat"), std::string(reinterpret_cast<char*>(expected), 128));
}

// ---- what carries the settings file's name ----------------------------------------

// A pipe named as the settings file: the tool neither waits on it for ever nor
// keeps the folder from the engine; it says the file cannot be made and ends.
TEST(ToolProcess, PipeUnderTheSettingsNameEndsTheToolAndFreesTheFolder) {
  GameFolder game;
  std::string tool = CopyTool(game);
  ASSERT_EQ(mkfifo((game.path + "/ztcfg.dat").c_str(), 0644), 0);
  Running t = Start(tool, {"/ztcfg"}, game.path + "/tool.txt");
  Reaper reap{t.pid};
  EXPECT_EQ(Wait(t, EVENT_CEILING_MS), 0) << game.Read("tool.txt");
  EXPECT_NE(game.Read("tool.txt").find(CANNOT_CREATE_UTF8), std::string::npos) << game.Read("tool.txt");
  struct stat st;
  ASSERT_EQ(lstat((game.path + "/ztcfg.dat").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it was";
  bool held = false;
  PlatNamedMutex* m = Plat_NamedMutexCreate(FolderMutexName(game).c_str(), &held);
  EXPECT_NE(m, nullptr) << "the folder is free for the engine";
  Plat_NamedMutexRelease(m);
}

// On the desktop the same message is a box; a termination request while it is
// up ends the tool and frees the folder.
TEST(ToolProcess, SignalEndsTheToolWhileItsMessageIsUp) {
  XDisplayTurn turn;
  if (!HaveDisplay()) GTEST_SKIP() << "needs a display (run under Xvfb) and a tool built with its window";
  XInput x;
  if (!x.Load()) GTEST_SKIP() << "no X11 or XTest library, or the display cannot be opened";
  GameFolder game;
  std::string tool = CopyTool(game);
  ASSERT_EQ(mkfifo((game.path + "/ztcfg.dat").c_str(), 0644), 0);
  Running t = Start(tool, {"/ztcfg"}, game.path + "/tool.txt", Backend::Window);
  Reaper reap{t.pid};
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(EVENT_CEILING_MS);
  bool shown = false;
  while (!shown && StillRunning(t) && std::chrono::steady_clock::now() < until) {
    shown = x.ShowsAWindow(x.root(x.dpy), t.pid);
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(shown) << "the message box came up: " << game.Read("tool.txt");
  ASSERT_TRUE(WaitUntilCatching(t, SIGTERM, EVENT_CEILING_MS));
  kill(t.pid, SIGTERM);
  EXPECT_EQ(Wait(t, EVENT_CEILING_MS), 0) << game.Read("tool.txt");
  bool held = false;
  PlatNamedMutex* m = Plat_NamedMutexCreate(FolderMutexName(game).c_str(), &held);
  EXPECT_NE(m, nullptr) << "the folder is free for the engine";
  Plat_NamedMutexRelease(m);
}

// ---- the dialog as a dialog ----------------------------------------------------------

// The settings window is a dialog to the window manager (its type and its
// function and decoration hints, read back from the X server): it can be
// moved and closed, not minimised or maximised; Escape is its Cancel.
TEST(ToolProcess, DialogOffersNoMinimiseOrMaximiseAndEscapeCancels) {
  XDisplayTurn turn;
  if (!HaveDisplay()) GTEST_SKIP() << "needs a display (run under Xvfb) and a tool built with its window";
  XInput x;
  if (!x.Load()) GTEST_SKIP() << "no X11 or XTest library, or the display cannot be opened";
  GameFolder game;
  std::string tool = CopyTool(game);
  Running t = StartToolWindow(game, tool, game.path + "/layout.txt");
  Reaper reap{t.pid};
  x.pid = t.pid;
  std::map<int, Rect> layout = WaitForLayout(game.path + "/layout.txt", t);
  ASSERT_FALSE(layout.empty()) << game.Read("tool.txt");
  Window w = x.FindWindow(x.root(x.dpy), t.pid, "cfgtool");
  ASSERT_NE(w, 0u);

  EXPECT_TRUE(x.HasAtom(w, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG"));
  // _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
  const long FLAG_FUNCTIONS = 1, FLAG_DECORATIONS = 2;
  const long FUNC_ALL = 1, FUNC_MINIMIZE = 8, FUNC_MAXIMIZE = 16;
  const long DECOR_ALL = 1, DECOR_MINIMIZE = 32, DECOR_MAXIMIZE = 64;
  std::vector<long> motif = x.Property(w, "_MOTIF_WM_HINTS");
  ASSERT_GE(motif.size(), 3u);
  ASSERT_TRUE(motif[0] & FLAG_FUNCTIONS);
  EXPECT_EQ(motif[1] & (FUNC_ALL | FUNC_MINIMIZE | FUNC_MAXIMIZE), 0) << motif[1];
  ASSERT_TRUE(motif[0] & FLAG_DECORATIONS);
  EXPECT_EQ(motif[2] & (DECOR_ALL | DECOR_MINIMIZE | DECOR_MAXIMIZE), 0) << motif[2];
  // Under a window manager, what it then allows. (Minimising is the window
  // manager's own policy: openbox, for one, keeps it for every dialog without
  // an owner whatever the hints say, and this dialog has no owner.)
  if (!x.Property(x.root(x.dpy), "_NET_SUPPORTING_WM_CHECK").empty()) {
    std::vector<long> allowed;
    auto wmUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(EVENT_CEILING_MS);
    while ((allowed = x.Property(w, "_NET_WM_ALLOWED_ACTIONS")).empty() && std::chrono::steady_clock::now() < wmUntil)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(x.HasAtom(w, "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_CLOSE"));
    for (const char* action : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"})
      EXPECT_FALSE(x.HasAtom(w, "_NET_WM_ALLOWED_ACTIONS", action)) << action;
  }

  x.Click(layout[1033]);   // SSE2 off: Escape must not save it
  x.Key(w, XK_Escape);
  EXPECT_EQ(Wait(t, EVENT_CEILING_MS), 0) << game.Read("tool.txt");
  const uint32_t words[] = {1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 2, 2, 1};
  std::string golden(128, '\0');
  for (size_t i = 0; i < sizeof words / sizeof words[0]; i++) golden[4 * i] = char(words[i]);
  EXPECT_EQ(game.Read("ztcfg.dat"), golden) << "Escape is Cancel: only the defaults of the first start";
}

// The keyboard starts on OK: Return in the fresh window saves and ends.
TEST(ToolProcess, RealWindowStartsWithTheKeyboardOnOk) {
  XDisplayTurn turn;
  if (!HaveDisplay()) GTEST_SKIP() << "needs a display (run under Xvfb) and a tool built with its window";
  XInput x;
  if (!x.Load()) GTEST_SKIP() << "no X11 or XTest library, or the display cannot be opened";
  GameFolder game;
  std::string tool = CopyTool(game);
  // Word 5 set: only a save through OK clears it (cancel leaves the file).
  uint8_t start[128] = {};
  start[20] = 1;
  {
    FILE* f = fopen((game.path + "/ztcfg.dat").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(start, 1, sizeof start, f);
    fclose(f);
  }
  Running t = StartToolWindow(game, tool, game.path + "/layout.txt");
  Reaper reaper{t.pid};
  x.pid = t.pid;
  ASSERT_FALSE(WaitForLayout(game.path + "/layout.txt", t).empty()) << game.Read("tool.txt");
  Window w = x.FindWindow(x.root(x.dpy), t.pid, "cfgtool");
  ASSERT_NE(w, 0u);
  // Return presses the control that has the keyboard: OK. It is pressed
  // again until the tool ends (a press may come before the window takes
  // the keyboard); a check box with the keyboard would only toggle.
  int status = -1;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(EVENT_CEILING_MS);
  while (status < 0 && std::chrono::steady_clock::now() < until) {
    x.Key(w, XK_Return);
    for (int k = 0; k < 50 && status < 0; k++) {
      int raw;
      if (waitpid(t.pid, &raw, WNOHANG) == t.pid) status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (status < 0) {
    kill(t.pid, SIGKILL);
    waitpid(t.pid, nullptr, 0);
  }
  EXPECT_EQ(status, 0) << game.Read("tool.txt");
  std::string file = game.Read("ztcfg.dat");
  ASSERT_EQ(file.size(), 128u);
  EXPECT_EQ(file[20], 0) << "saved through OK";
}

}  // namespace
