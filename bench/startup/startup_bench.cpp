// Start-up benchmark: how long the engine takes from its start to the end of
// an empty game's first frame, against a bare SDL program that opens a
// window of the same size and presents one frame (zt_bare_window).
//
//   zt_startup_bench [--pairs N] [--mode headless|x|both] [--engine PATH]
//                    [--bare PATH]
//
// The game is written into a temporary folder beside a copy of the engine:
// its SYSTEM task waits one frame, so the first frame is drawn, shown and
// presented, then makes the folder "ran" and ends. The bare program makes the
// same folder right after its one present. Each pair runs the engine and the
// bare program once, in alternating order; a run's first-frame time is from
// its spawn to the folder's creation (seen through inotify), its exit time
// from the spawn to its end. A run counts only when it ended as it should:
// exit code 0, the folder made, and under X a top-level window of the
// game's size mapped (seen on the root window; run it on a display without
// a window manager, as xvfb-run gives, since a manager maps its own frame
// instead). Headless, the engine runs on its headless backend and the bare
// program on SDL's dummy video driver. Prints min/median/max of each side's
// times and of the engine/bare ratios, and how many shared libraries each
// program had loaded by its end.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/lib/pack_writer.h"
#include "tools/lib/script_asm.h"

extern char** environ;

namespace {

constexpr int WIDTH = 800, HEIGHT = 600;

const char GAME[] =
    ".project width=800 height=600\n"
    ".script 0 \"main.zts\"\n"
    "SYSTEM_START:\n"
    "  wait frames=1\n"
    "  file_utility folder=\"ran\", make_folders=1\n"
    "  exit\n";

bool Fail(const std::string& why) {
  fprintf(stderr, "zt_startup_bench: %s\n", why.c_str());
  return false;
}

// The game folder: a copy of the engine and the game's pack beside it.
bool MakeGame(const std::string& engine, const std::string& folder) {
  std::string err;
  AsmCommandTable table;
  if (!Asm_ReadCommandTable(ZT_SOURCE_DIR "/tools/commands.txt", &table, &err)) return Fail(err);
  AsmProgram program;
  if (!Asm_Assemble(GAME, table, &program, &err)) return Fail(err);
  std::vector<PackWriterEntry> entries;
  for (auto& f : Asm_BuildFiles(program)) {
    PackWriterEntry e;
    e.name = f.first;
    e.data = f.second;
    entries.push_back(e);
  }
  std::vector<uint8_t> pack;
  if (!PackWriter_Build(entries, PackWriterOptions{}, &pack, nullptr, &err)) return Fail(err);
  if (!PackWriter_WriteFile((folder + "/game.zpf").c_str(), pack, &err)) return Fail(err);
  std::vector<uint8_t> exe;
  if (!PackWriter_ReadFile(engine.c_str(), &exe, &err)) return Fail(err);
  if (!PackWriter_WriteFile((folder + "/engine").c_str(), exe, &err)) return Fail(err);
  return chmod((folder + "/engine").c_str(), 0755) == 0 || Fail("cannot make the engine copy executable");
}

// The environment of a run: the benchmark's own, with the backend chosen and
// the game's runtime folder (its named mutexes) inside the game folder.
std::vector<std::string> Environment(bool x, const std::string& folder, bool engine) {
  std::vector<std::string> env;
  for (char** e = environ; *e; e++) {
    std::string s = *e;
    bool display = s.rfind("DISPLAY=", 0) == 0 || s.rfind("WAYLAND_DISPLAY=", 0) == 0;
    if (s.rfind("ZT_BACKEND=", 0) == 0 || s.rfind("SDL_VIDEODRIVER=", 0) == 0 ||
        s.rfind("XDG_RUNTIME_DIR=", 0) == 0 || s.rfind("LD_DEBUG", 0) == 0 || (display && !x))
      continue;
    env.push_back(s);
  }
  env.push_back("XDG_RUNTIME_DIR=" + folder + "/run");
  if (engine) env.push_back(x ? "ZT_BACKEND=sdl" : "ZT_BACKEND=headless");
  else if (!x) env.push_back("SDL_VIDEODRIVER=dummy");
  // No machine's sound device: SDL's silent one where the engine plays
  // through SDL (the bare program opens none).
  if (x && !getenv("SDL_AUDIODRIVER")) env.push_back("SDL_AUDIODRIVER=dummy");
  return env;
}

struct Run {
  bool ok = false;
  double frameMs = 0;   // to the mark made after the first frame
  double exitMs = 0;
};

// Windows of the game's size mapped on the root window since the last call.
struct MapWatch {
  Display* d = nullptr;
  std::set<Window> sized;
  bool mapped = false;
  bool Open() {
    d = XOpenDisplay(nullptr);
    if (!d) return false;
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);
    return true;
  }
  void Forget() {
    XSync(d, False);
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
    }
    sized.clear();
    mapped = false;
  }
  void Take() {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == CreateNotify && e.xcreatewindow.width == WIDTH && e.xcreatewindow.height == HEIGHT)
        sized.insert(e.xcreatewindow.window);
      else if (e.type == ConfigureNotify && e.xconfigure.width == WIDTH && e.xconfigure.height == HEIGHT)
        sized.insert(e.xconfigure.window);
      else if (e.type == MapNotify && sized.count(e.xmap.window))
        mapped = true;
    }
  }
  bool SawMap() {
    // The map came long before the program ended; a round trip collects
    // every event the server has sent since.
    for (int tries = 0; tries < 100 && !mapped; tries++) {
      XSync(d, False);
      Take();
      if (!mapped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return mapped;
  }
};

double MsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Starts a program with its input and output on /dev/null and its error
// output in `errPath`; -1 when it cannot be started.
pid_t Spawn(std::vector<std::string> args, std::vector<std::string> env, const std::string& errPath) {
  std::vector<char*> argv, envp;
  for (auto& w : args) argv.push_back(w.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// Spawns, waits and checks one run. stderr goes to `errPath`; the run marks
// its first frame by making `folder`/ran.
Run RunOnce(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& errPath,
            const std::string& folder, MapWatch* watch) {
  Run r;
  const std::string ran = folder + "/ran";
  rmdir(ran.c_str());
  if (watch) watch->Forget();
  int marks = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (marks < 0 || inotify_add_watch(marks, folder.c_str(), IN_CREATE) < 0) {
    Fail("inotify: " + std::string(strerror(errno)));
    return r;
  }
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = Spawn(args, env, errPath);
  if (pid < 0) {
    close(marks);
    Fail("cannot start " + args[0]);
    return r;
  }
  // The process's end, the mark and the window's events wake the wait.
  int ended = int(syscall(SYS_pidfd_open, pid, 0));
  double frameMs = -1;
  int status = 0;
  for (;;) {
    pollfd fds[3] = {{marks, POLLIN, 0}, {ended, POLLIN, 0}, {watch ? ConnectionNumber(watch->d) : -1, POLLIN, 0}};
    poll(fds, 3, ended < 0 ? 1 : 1000);
    alignas(inotify_event) char buf[4096];
    ssize_t n;
    while ((n = read(marks, buf, sizeof buf)) > 0)
      for (char* p = buf; p < buf + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        if ((e->mask & IN_ISDIR) && e->len && strcmp(e->name, "ran") == 0 && frameMs < 0) frameMs = MsSince(start);
        p += sizeof(inotify_event) + e->len;
      }
    if (watch) watch->Take();
    if (waitpid(pid, &status, WNOHANG) == pid) break;
  }
  r.exitMs = MsSince(start);
  r.frameMs = frameMs;
  if (ended >= 0) close(ended);
  close(marks);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    Fail(args[0] + " ended with status " + std::to_string(status) + " (see " + errPath + ")");
  } else if (frameMs < 0) {
    Fail(args[0] + ": the first frame was not marked (see " + errPath + ")");
  } else if (watch && !watch->SawMap()) {
    Fail(args[0] + ": no window of " + std::to_string(WIDTH) + "x" + std::to_string(HEIGHT) + " was shown");
  } else {
    r.ok = true;
  }
  return r;
}

// The shared objects a run loaded, as the dynamic loader reports them.
int LibraryCount(const std::string& exe, std::vector<std::string> env, const std::string& errPath) {
  env.push_back("LD_DEBUG=libs");
  pid_t pid = Spawn({exe}, env, errPath);
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(errPath);
  std::string line;
  std::set<std::string> objects;
  while (std::getline(in, line)) {
    size_t at = line.find("calling init: ");
    if (at != std::string::npos) objects.insert(line.substr(at + 14));
  }
  return int(objects.size());
}

struct Stats {
  double min, median, max;
};
Stats Summary(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {v.front(), median, v.back()};
}

void Print(const char* what, const std::vector<double>& e, const std::vector<double>& b) {
  std::vector<double> ratio;
  for (size_t i = 0; i < e.size(); i++) ratio.push_back(e[i] / b[i]);
  Stats se = Summary(e), sb = Summary(b), sr = Summary(ratio);
  printf("  %s:\n", what);
  printf("    engine        min %7.1f  median %7.1f  max %7.1f ms\n", se.min, se.median, se.max);
  printf("    bare SDL      min %7.1f  median %7.1f  max %7.1f ms\n", sb.min, sb.median, sb.max);
  printf("    engine/bare   min %7.2f  median %7.2f  max %7.2f\n", sr.min, sr.median, sr.max);
}

bool Measure(bool x, int pairs, const std::string& folder, const std::string& bareExe) {
  MapWatch watch;
  if (x && !watch.Open()) return Fail("no X display to measure on (run under xvfb-run)");
  MapWatch* w = x ? &watch : nullptr;
  const std::vector<std::string> engine = {folder + "/engine"};
  const std::vector<std::string> bare = {bareExe, std::to_string(WIDTH), std::to_string(HEIGHT), folder + "/ran"};
  const std::vector<std::string> engineEnv = Environment(x, folder, true), bareEnv = Environment(x, folder, false);
  const std::string err = folder + "/stderr.txt";
  // One untimed run of each first: the files come from the page cache in
  // every timed run alike.
  if (!RunOnce(engine, engineEnv, err, folder, w).ok || !RunOnce(bare, bareEnv, err, folder, w).ok) return false;
  std::vector<double> ef, bf, ee, be;
  for (int i = 0; i < pairs; i++) {
    Run re, rb;
    if (i % 2 == 0) {
      re = RunOnce(engine, engineEnv, err, folder, w);
      rb = RunOnce(bare, bareEnv, err, folder, w);
    } else {
      rb = RunOnce(bare, bareEnv, err, folder, w);
      re = RunOnce(engine, engineEnv, err, folder, w);
    }
    if (!re.ok || !rb.ok) return false;
    ef.push_back(re.frameMs);
    bf.push_back(rb.frameMs);
    ee.push_back(re.exitMs);
    be.push_back(rb.exitMs);
  }
  if (x) XCloseDisplay(watch.d);
  printf("%s, %d interleaved pairs:\n", x ? "X (SDL backend)" : "headless", pairs);
  Print("start to the end of the first frame", ef, bf);
  Print("start to exit", ee, be);
  printf("  shared libraries loaded by the end: engine %d, bare SDL %d\n", LibraryCount(engine[0], engineEnv, err),
         LibraryCount(bareExe, bareEnv, err));
  fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int pairs = 21;
  std::string mode = "both";
  std::string engine = ZT_BUILD_DIR "/engine", bare = ZT_BUILD_DIR "/zt_bare_window";
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (i + 1 < argc && a == "--pairs") pairs = atoi(argv[++i]);
    else if (i + 1 < argc && a == "--mode") mode = argv[++i];
    else if (i + 1 < argc && a == "--engine") engine = argv[++i];
    else if (i + 1 < argc && a == "--bare") bare = argv[++i];
    else {
      fprintf(stderr,
              "usage: zt_startup_bench [--pairs N] [--mode headless|x|both] [--engine PATH] [--bare PATH]\n");
      return 2;
    }
  }
  if (pairs < 1 || (mode != "headless" && mode != "x" && mode != "both")) {
    fprintf(stderr, "zt_startup_bench: bad --pairs or --mode\n");
    return 2;
  }
  char tmpl[] = "/tmp/zt_startup_XXXXXX";
  if (!mkdtemp(tmpl)) return Fail("cannot make a temporary folder"), 1;
  const std::string folder = tmpl;
  mkdir((folder + "/run").c_str(), 0700);
  bool ok = MakeGame(engine, folder);
  if (ok && mode != "x") ok = Measure(false, pairs, folder, bare);
  if (ok && mode != "headless") ok = Measure(true, pairs, folder, bare);
  std::system(("rm -rf '" + folder + "'").c_str());
  return ok ? 0 : 1;
}
