// The engine program as a player meets it on a Linux desktop: started through
// a link in the game folder, started twice, watched by the debug tools on a
// real (virtual) X display.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/app/engine_process.h"
#include "tests/support/x_display_turn.h"
#include "tests/support/event_wait.h"

extern char** environ;

namespace {

struct TempRoot {
  std::string path, savedRuntime;
  bool hadRuntime;
  TempRoot() {
    char tmpl[] = "/tmp/zt_desk_XXXXXX";
    path = mkdtemp(tmpl);
    // A runtime folder of its own: the named mutexes of these engines meet
    // no other test's.
    mkdir((path + "/run").c_str(), 0700);
    const char* old = getenv("XDG_RUNTIME_DIR");
    hadRuntime = old != nullptr;
    if (old) savedRuntime = old;
    setenv("XDG_RUNTIME_DIR", (path + "/run").c_str(), 1);
  }
  ~TempRoot() {
    if (hadRuntime) setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
    std::system(("rm -rf '" + path + "'").c_str());
  }
  std::string Read(const std::string& name) const {
    std::string out;
    if (FILE* f = fopen((path + "/" + name).c_str(), "rb")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
      fclose(f);
    }
    return out;
  }
};

void WritePack(const std::string& path, const std::string& script) {
  std::vector<uint8_t> pack = GamePack(script);
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(pack.data(), 1, pack.size(), f);
  fclose(f);
}

struct Launch {
  std::string program;              // what execve gets
  std::string argv0;
  std::string cwd;
  std::vector<std::string> setEnv;  // NAME=value, replacing the test's own
  std::string errPath;
};

pid_t Start(const Launch& l) {
  std::vector<std::string> words = {l.argv0};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = l.setEnv;
  // No sound device on a test machine: the engine would show its no-sound box.
  bool audioSet = getenv("SDL_AUDIODRIVER") != nullptr;
  for (const std::string& s : l.setEnv) audioSet = audioSet || s.rfind("SDL_AUDIODRIVER=", 0) == 0;
  if (!audioSet) env.push_back("SDL_AUDIODRIVER=dummy");
  for (char** e = environ; *e; e++) {
    bool replaced = false;
    for (const std::string& s : l.setEnv)
      if (strncmp(*e, s.c_str(), s.find('=') + 1) == 0) replaced = true;
    if (!replaced) env.push_back(*e);
  }
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, l.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // Not the test's own output: an engine left running must not keep the
  // test runner waiting on the pipe.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  if (!l.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, l.cwd.c_str());
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, l.program.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Exit code, or -1 when the process did not end in time (it is then killed).
int Wait(pid_t pid, int timeoutMs) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < until) {
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

void Kill(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}


// ---- The program folder of a linked engine --------------------------------

// An installed engine with its own (endless) game beside it, and a game
// folder holding a link to it with a game that ends by itself: the linked
// engine must take its game folder from the link.
TEST(DesktopProcess, LinkedEngineRunsTheGameBesideTheLink) {
  TempRoot t;
  const std::string inst = t.path + "/inst", game = t.path + "/game";
  ASSERT_EQ(mkdir(inst.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(game.c_str(), 0755), 0);
  ASSERT_EQ(std::system(("cp '" + ENGINE + "' '" + inst + "/engine'").c_str()), 0);
  WritePack(inst + "/data.zpf", ENDLESS_GAME);
  WritePack(game + "/data.zpf", SHORT_GAME);
  ASSERT_EQ(symlink((inst + "/engine").c_str(), (game + "/play").c_str()), 0);

  struct Case {
    const char* label;
    std::string program, argv0, cwd, path;
  };
  const Case cases[] = {
      {"by the link's full path", game + "/play", game + "/play", "/", "/usr/bin:/bin"},
      {"by a relative path", game + "/play", "../game/play", inst, "/usr/bin:/bin"},
      {"by name along PATH", game + "/play", "play", "/", "/no/such:" + game + ":/usr/bin:/bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Launch l{c.program, c.argv0, c.cwd, {"ZT_BACKEND=headless", "PATH=" + c.path}, t.path + "/err.txt"};
    EXPECT_EQ(Wait(Start(l), EVENT_CEILING_MS), 0) << "the game beside the link did not run: " << t.Read("err.txt");
  }
}

// ---- The real display ------------------------------------------------------

// The few Xlib calls the checks need, taken from the library at run time.
struct X11 {
  void* lib = nullptr;
  Display* dpy = nullptr;
  decltype(&XOpenDisplay) open;
  decltype(&XCloseDisplay) close;
  decltype(&XQueryTree) queryTree;
  decltype(&XFetchName) fetchName;
  decltype(&XGetWindowAttributes) attributes;
  decltype(&XWarpPointer) warp;
  decltype(&XFlush) flush;
  decltype(&XFree) free;
  decltype(&XDefaultRootWindow) root;
  decltype(&XSetErrorHandler) setErrorHandler;
  void* xtst = nullptr;
  // XTestFakeMotionEvent: moves the pointer as a device would (a plain warp
  // is not seen as motion by programs that follow the input devices).
  int (*fakeMotion)(Display*, int, int, int, unsigned long) = nullptr;

  bool Load() {
    const char* d = getenv("DISPLAY");
    if (!d || !*d) return false;
    lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
#define ZT_SYM(field, name) field = reinterpret_cast<decltype(field)>(dlsym(lib, #name))
    ZT_SYM(open, XOpenDisplay);
    ZT_SYM(close, XCloseDisplay);
    ZT_SYM(queryTree, XQueryTree);
    ZT_SYM(fetchName, XFetchName);
    ZT_SYM(attributes, XGetWindowAttributes);
    ZT_SYM(warp, XWarpPointer);
    ZT_SYM(flush, XFlush);
    ZT_SYM(free, XFree);
    ZT_SYM(root, XDefaultRootWindow);
    ZT_SYM(setErrorHandler, XSetErrorHandler);
#undef ZT_SYM
    if (!open || !close || !queryTree || !fetchName || !attributes || !warp || !flush || !free || !root ||
        !setErrorHandler)
      return false;
    // Other tests' windows come and go on the same display while the tree is
    // walked; Xlib's default handler would end this process on the first
    // BadWindow, so a vanished window simply counts as not found.
    setErrorHandler([](Display*, XErrorEvent*) { return 0; });
    xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (xtst) fakeMotion = reinterpret_cast<decltype(fakeMotion)>(dlsym(xtst, "XTestFakeMotionEvent"));
    dpy = open(nullptr);
    return dpy != nullptr;
  }
  ~X11() {
    if (dpy) close(dpy);
    if (lib) dlclose(lib);
    if (xtst) dlclose(xtst);
  }
  // Map state of the first window (anywhere in the tree) with this title:
  // IsUnmapped, IsUnviewable, IsViewable, or -1 when there is none.
  int MapState(Window w, const std::string& title) {
    char* name = nullptr;
    if (fetchName(dpy, w, &name) && name) {
      bool same = title == name;
      free(name);
      if (same) {
        XWindowAttributes a;
        if (attributes(dpy, w, &a)) return a.map_state;
      }
    }
    Window rootOut, parent, *kids = nullptr;
    unsigned n = 0;
    int found = -1;
    if (queryTree(dpy, w, &rootOut, &parent, &kids, &n)) {
      for (unsigned i = 0; i < n && found < 0; i++) found = MapState(kids[i], title);
      if (kids) free(kids);
    }
    return found;
  }
  int MapState(const std::string& title) { return MapState(root(dpy), title); }
  void MovePointer(int x, int y) {
    if (fakeMotion) fakeMotion(dpy, -1, x, y, 0);
    else warp(dpy, None, root(dpy), 0, 0, 0, 0, x, y);
    flush(dpy);
  }
};

std::string ProjectGame(int show, const char* title, int debug, const char* body) {
  return std::string(".project width=320 height=240 show=") + std::to_string(show) + " title=\"" + title +
         "\" debug=" + std::to_string(debug) + "\n.script 0 \"main.zts\"\nSYSTEM_START:\n" + body;
}

// Waits until a window with the title exists; its map state then.
int WaitForWindow(X11& x, const std::string& title, pid_t pid, int timeoutMs) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < until) {
    int s = x.MapState(title);
    if (s >= 0) return s;
    if (waitpid(pid, nullptr, WNOHANG) == pid) return -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

// Polls the window's map state until it is `want` (returned at once) or
// the time is up (the last state seen is returned). Waiting for IsUnmapped
// instead watches the whole time that the window never gets mapped.
int WaitForMapState(X11& x, const std::string& title, int want, int timeoutMs) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int last = -1;
  for (;;) {
    // A walk that loses the window to a race reads -1: not an answer.
    int s = x.MapState(title);
    if (s >= 0) last = s;
    if (want == IsUnmapped ? (s == IsViewable || s == IsUnviewable) : s == want) return s;
    if (std::chrono::steady_clock::now() >= until) return last;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A second start brings the running engine forward, but never shows a main
// window the game keeps hidden.
TEST(DesktopProcess, SecondStartRaisesOnlyWhatIsShown) {
#ifndef ZT_TEST_ENGINE_WINDOW
  GTEST_SKIP() << "this build's engine has no desktop backend";
#endif
  X11 x;
  if (!x.Load()) GTEST_SKIP() << "no X display";
  struct Case {
    int show;
    const char* title;
    int mapState;  // of the first engine's window after the second start
  };
  const Case cases[] = {{0, "ztKeptHidden", IsUnmapped}, {1, "ztShownWindow", IsViewable}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TempRoot t;
    ASSERT_EQ(std::system(("cp '" + ENGINE + "' '" + t.path + "/engine'").c_str()), 0);
    WritePack(t.path + "/data.zpf", ProjectGame(c.show, c.title, 0, "  wait frames=1\n  jump label=\"SYSTEM_START\"\n"));
    Launch first{t.path + "/engine", t.path + "/engine", "/", {"ZT_BACKEND=sdl"}, t.path + "/first.txt"};
    pid_t pid = Start(first);
    int before = WaitForWindow(x, c.title, pid, EVENT_CEILING_MS);
    ASSERT_GE(before, 0) << t.Read("first.txt");
    // Past the first frames, which show what is to be shown: a shown window
    // is waited for (a slow build may take a while to its first frame); a
    // hidden one must stay unmapped all that time.
    EXPECT_EQ(WaitForMapState(x, c.title, c.mapState, c.mapState == IsViewable ? EVENT_CEILING_MS : 1500), c.mapState);

    Launch second = first;
    second.errPath = t.path + "/second.txt";
    EXPECT_EQ(Wait(Start(second), EVENT_CEILING_MS), 0) << t.Read("second.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the first engine ended";
    EXPECT_EQ(x.MapState(c.title), c.mapState);
    Kill(pid);
  }
}

// "マウスによる画面四隅への移動を検出しました。", as the dialog echoes it.
const char CORNER_TEXT_UTF8[] = "マウスによる画面四隅への移動を検出しました。";

// With the debug tools on, a script that never ends is stopped by touching
// the four corners of the screen: the engine reads the desktop pointer (here
// moved by the test on the virtual display) and asks whether to quit.
TEST(DesktopProcess, DebugToolsWatchTheScreenCorners) {
#ifndef ZT_TEST_ENGINE_WINDOW
  GTEST_SKIP() << "this build's engine has no desktop backend";
#endif
  XDisplayTurn turn;
  X11 x;
  if (!x.Load()) GTEST_SKIP() << "no X display";
  if (!x.fakeMotion) GTEST_SKIP() << "no XTest library to move the pointer with";
  XWindowAttributes rootAttr;
  ASSERT_TRUE(x.attributes(x.dpy, x.root(x.dpy), &rootAttr));
  const int w = rootAttr.width, h = rootAttr.height;
  TempRoot t;
  ASSERT_EQ(std::system(("cp '" + ENGINE + "' '" + t.path + "/engine'").c_str()), 0);
  // Many steps each frame, so the pointer is sampled often.
  WritePack(t.path + "/data.zpf", ProjectGame(1, "ztCorners", 1,
                                              "  loop_begin count=600, end=@e\n"
                                              "e:\n"
                                              "  loop_end\n"
                                              "  wait frames=1\n"
                                              "  jump label=\"SYSTEM_START\"\n"));
  x.MovePointer(w / 2, h / 2);
  Launch l{t.path + "/engine", t.path + "/engine", "/", {"ZT_BACKEND=sdl"}, t.path + "/err.txt"};
  pid_t pid = Start(l);
  ASSERT_GE(WaitForWindow(x, "ztCorners", pid, EVENT_CEILING_MS), 0) << t.Read("err.txt");
  // In the middle of the screen nothing is asked.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(t.Read("err.txt").find(CORNER_TEXT_UTF8), std::string::npos);

  const int corners[4][2] = {{0, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}};
  bool asked = WaitForEvent([&] {
    for (const auto& c : corners) {
      x.MovePointer(c[0], c[1]);
      std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }
    return t.Read("err.txt").find(CORNER_TEXT_UTF8) != std::string::npos;
  }, EVENT_CEILING_MS, 0);
  EXPECT_TRUE(asked) << t.Read("err.txt");
  Kill(pid);
  x.MovePointer(w / 2, h / 2);
}

}  // namespace
