// Running the engine program itself in tests, as a player would start it, in
// temporary game folders.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/settings.h"
#include "platform/process/plat_process.h"
#include "tools/lib/exeres_writer.h"
#include "tools/lib/pack_writer.h"
#include "tests/support/script_harness.h"
#include "tools/lib/script_asm.h"
#include "tests/support/event_wait.h"

extern char** environ;

inline const std::string ENGINE = std::string(ZT_BUILD_DIR) + "/engine";

// Each game folder has its own runtime folder for the named mutexes, so tests
// running side by side never see each other's engines; the test process uses
// the same one when it stands in for another program.
struct GameFolder {
  std::string path;
  std::string runtime;
  std::string savedRuntime;
  bool hadRuntime;
  GameFolder() {
    char tmpl[] = "/tmp/zt_game_XXXXXX";
    path = mkdtemp(tmpl);
    runtime = path + "/run";
    mkdir(runtime.c_str(), 0700);
    const char* old = getenv("XDG_RUNTIME_DIR");
    hadRuntime = old != nullptr;
    if (old) savedRuntime = old;
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  ~GameFolder() {
    if (hadRuntime) setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
    std::system(("rm -rf '" + path + "'").c_str());
  }
  std::string CopyEngine(const std::string& name = "engine") const {
    std::string dst = path + "/" + name;
    std::string cmd = "cp '" + ENGINE + "' '" + dst + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return dst;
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

// The compiler link's shared blocks are named per user, machine-wide, and
// guarded by a lock in the runtime folder; engines of tests running side by
// side have runtime folders of their own, so the tests that start a real
// compiler link take turns through this lock instead.
struct CompilerLinkTurn {
  int fd;
  CompilerLinkTurn() {
    fd = open("/tmp/zt-compiler-link-tests.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) flock(fd, LOCK_EX);
  }
  ~CompilerLinkTurn() {
    if (fd >= 0) close(fd);
  }
  CompilerLinkTurn(const CompilerLinkTurn&) = delete;
  CompilerLinkTurn& operator=(const CompilerLinkTurn&) = delete;
};

struct Running {
  pid_t pid = -1;
  std::string errPath;
};

// Starts the engine with standard error going to a file; the working folder
// is somewhere else, as when a player starts it from a launcher.
// Which backend the engine runs on: headless, or the desktop backend on the
// display the test has (a real window under Xvfb).
enum class Backend { Headless, Window };

inline Running Start(const std::string& exe, const std::vector<std::string>& args, const std::string& errPath,
                     Backend backend = Backend::Headless) {
  Running r;
  r.errPath = errPath;
  std::vector<std::string> words = {exe};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // The environment as the test has it (with the game's runtime folder), with
  // the backend chosen; a headless engine sees no display.
  bool window = backend == Backend::Window;
  std::vector<std::string> env = {window ? "ZT_BACKEND=sdl" : "ZT_BACKEND=headless"};
  for (char** e = environ; *e; e++)
    if (strncmp(*e, "ZT_BACKEND=", 11) != 0 && !(window && strncmp(*e, "ASAN_OPTIONS=", 13) == 0) &&
        (window || (strncmp(*e, "DISPLAY=", 8) != 0 && strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0)))
      env.push_back(*e);
  // The sound device is the test's choice, never the machine's: without one
  // named, the null device (a machine without sound would otherwise show the
  // device's start-up report, which a test answering dialogs takes for the
  // game's).
  if (!getenv("ZT_SOUND")) env.push_back("ZT_SOUND=null");
  // A desktop engine opens a sound device; machines without one (CI) would
  // show the engine's no-sound box, which a test would take for the game's
  // own. A test that wants another driver sets it in its environment.
  if (window && !getenv("SDL_AUDIODRIVER")) env.push_back("SDL_AUDIODRIVER=dummy");
  // The desktop libraries load and unload modules whose allocations the leak
  // checker of a sanitizer build can no longer name.
  if (window) {
    const char* asan = getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0");
  }
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // Not the runner's output: an engine a failed test leaves behind must not
  // keep the test runner waiting on the pipe.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  EXPECT_EQ(posix_spawn(&r.pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  return r;
}

// Exit code, or -1 when the process did not end in time (it is then killed).
inline int Wait(const Running& r, int timeoutMs) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < until) {
    int status;
    pid_t p = waitpid(r.pid, &status, WNOHANG);
    if (p == r.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(r.pid, SIGKILL);
  waitpid(r.pid, nullptr, 0);
  return -1;
}

// Ends the engine when the test leaves its scope early (a failed assertion),
// so no endless game outlives its test.
struct Reaper {
  pid_t pid;
  ~Reaper() {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

inline bool StillRunning(const Running& r) { return waitpid(r.pid, nullptr, WNOHANG) == 0; }

// Waits until a process holds a named mutex, without ever taking it while
// that process starts (which would turn it away). Made before the process
// starts: the mutex is taken once here to learn its lock file (the one in
// the runtime folder that this process then holds); /proc/locks later shows
// who holds that file.
struct MutexWatch {
  std::string inode;   // of the lock file, as /proc/locks ends its device:inode field
  explicit MutexWatch(const std::string& name) {
    bool held = false;
    PlatNamedMutex* m = Plat_NamedMutexCreate(name.c_str(), &held);
    if (!m) return;
    std::string dir = Plat_RuntimeFolder();
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        struct stat st;
        if (strncmp(e->d_name, "zt-", 3) != 0 || stat((dir + "/" + e->d_name).c_str(), &st) != 0) continue;
        std::string ino = std::to_string((unsigned long long)st.st_ino);
        if (HeldBy(getpid(), ino)) inode = ino;
      }
      closedir(d);
    }
    Plat_NamedMutexRelease(m);
  }
  static bool HeldBy(pid_t pid, const std::string& ino) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
      std::istringstream in(line);
      std::string n, kind, mode, access, holder, where;
      in >> n >> kind >> mode >> access >> holder >> where;
      // The device is left aside: a layered file system gives stat another
      // device than the lock list.
      size_t colon = where.rfind(':');
      if (kind == "FLOCK" && holder == std::to_string(pid) && colon != std::string::npos &&
          where.substr(colon + 1) == ino)
        return true;
    }
    return false;
  }
  // Whether `r` came to hold the mutex (false when it ended first).
  bool WaitHeldBy(const Running& r) const {
    if (inode.empty()) return false;
    bool held = false;
    WaitForEvent([&] { return !StillRunning(r) || (held = HeldBy(r.pid, inode)); }, EVENT_CEILING_MS, 20);
    return held;
  }
};

// Waits until the process catches `sig` (its handler installed, as
// /proc/<pid>/status shows), so that a signal a test sends tests the
// engine's handling and not a start-up too slow to have reached it.
// False when the process ended or the time ran out.
inline bool WaitUntilCatching(const Running& r, int sig, int timeoutMs) {
  const std::string path = "/proc/" + std::to_string(r.pid) + "/status";
  for (int waited = 0; waited <= timeoutMs; waited += 10) {
    if (!StillRunning(r)) return false;
    std::ifstream status(path);
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("SigCgt:", 0) == 0) {
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        if (mask & (1ull << (sig - 1))) return true;
      }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Whether a running process has a shared object mapped whose file name starts
// with `prefix` (as /proc/<pid>/maps lists them).
inline bool MapsLibrary(pid_t pid, const char* prefix) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    size_t slash = line.rfind('/');
    if (slash != std::string::npos && line.compare(slash + 1, strlen(prefix), prefix) == 0) return true;
  }
  return false;
}

// The dialog toolkit's own libraries, which the engine loads only when a
// dialog or menu is first wanted.
inline const char* const DIALOG_TOOLKIT_LIBRARIES[] = {"libgtk-3.so", "libgdk-3.so"};

// A compiled game packed as the build packs the demo.
inline std::vector<uint8_t> GamePack(const std::string& script) {
  AsmFiles files = Harness_Files(script);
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
  EXPECT_TRUE(PackWriter_Build(entries, PackWriterOptions{}, &pack, nullptr, &err)) << err;
  return pack;
}

// A SYSTEM task that waits a frame at a time for ever.
inline const char ENDLESS_GAME[] =
    ".script 0 \"main.zts\"\n"
    "SYSTEM_START:\n"
    "  wait frames=1\n"
    "  jump label=\"SYSTEM_START\"\n";
// Thirty frames, then the end command.
inline const char SHORT_GAME[] =
    ".script 0 \"main.zts\"\n"
    "SYSTEM_START:\n"
    "  loop_begin count=30, end=@e\n"
    "  wait frames=1\n"
    "e:\n"
    "  loop_end\n"
    "  exit\n";

// Writes the game's pack beside the engine as "game.zpf".
inline void WriteGamePack(const GameFolder& game, const char* script) {
  std::string err;
  ASSERT_TRUE(PackWriter_WriteFile((game.path + "/game.zpf").c_str(), GamePack(script), &err)) << err;
}

// Writes the engine file with the game's pack appended to it.
inline void MakeAppendedGame(const std::string& exe, const char* script) {
  std::string err;
  uint32_t offset = 0;
  ASSERT_TRUE(PackWriter_AppendToEngine(ENGINE.c_str(), GamePack(script), exe.c_str(), &offset, &err)) << err;
  ASSERT_EQ(chmod(exe.c_str(), 0755), 0);
}

