// The engine program itself, started as a player would start it, in
// temporary game folders on the headless backend.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/settings.h"
#include "platform/plat_process.h"
#include "tools/lib/exeres_writer.h"
#include "tests/support/script_harness.h"
#include "tools/lib/script_asm.h"

extern char** environ;

namespace {

const std::string ENGINE = std::string(ZT_BUILD_DIR) + "/engine";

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

struct Running {
  pid_t pid = -1;
  std::string errPath;
};

// Starts the engine with standard error going to a file; the working folder
// is somewhere else, as when a player starts it from a launcher.
Running Start(const std::string& exe, const std::vector<std::string>& args, const std::string& errPath) {
  Running r;
  r.errPath = errPath;
  std::vector<std::string> words = {exe};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // The environment as the test has it (with the game's runtime folder), but
  // always headless.
  std::vector<std::string> env = {"ZT_BACKEND=headless"};
  for (char** e = environ; *e; e++)
    if (strncmp(*e, "ZT_BACKEND=", 11) != 0 && strncmp(*e, "DISPLAY=", 8) != 0 &&
        strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0)
      env.push_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  EXPECT_EQ(posix_spawn(&r.pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  return r;
}

// Exit code, or -1 when the process did not end in time (it is then killed).
int Wait(const Running& r, int timeoutMs) {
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

bool StillRunning(const Running& r) { return waitpid(r.pid, nullptr, WNOHANG) == 0; }

// Appends a block that makes the engine file a packed game: it then needs
// neither the compiler nor a pack to start, and runs its frame loop.
void MakePackedGame(const std::string& exe) {
  FILE* f = fopen(exe.c_str(), "ab");
  ASSERT_NE(f, nullptr);
  fseek(f, 0, SEEK_END);
  long offset = ftell(f);
  const uint8_t block[16] = {'Z', 'T', 'E', 'R', 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  fwrite(block, 1, sizeof block, f);
  fclose(f);
  std::string err;
  ASSERT_TRUE(ExeRes_PatchFile(exe.c_str(), false, uint32_t(offset), &err)) << err;
  // A compiled game whose SYSTEM task waits a frame at a time for ever,
  // loose beside the engine until packs are read.
  std::string folder = exe.substr(0, exe.rfind('/'));
  AsmFiles files = Harness_Files(".script 0 \"main.txt\"\nSYSTEM_START:\n  wait frames=1\n  jump label=\"SYSTEM_START\"\n");
  ASSERT_FALSE(files.empty());
  ASSERT_TRUE(Asm_WriteFiles(files, folder, &err)) << err;
}

TEST(EngineProcess, EmptyFolderEndsWithAMessage) {
  GameFolder game;
  std::string exe = game.CopyEngine();
  Running r = Start(exe, {}, game.path + "/stderr.txt");
  EXPECT_EQ(Wait(r, 10000), 0);
  std::string err = game.Read("stderr.txt");
  EXPECT_NE(err.find("License Information"), std::string::npos) << err;
}

TEST(EngineProcess, InfoOptionShowsTheNotices) {
  GameFolder game;
  std::string exe = game.CopyEngine();
  Running r = Start(exe, {"/info"}, game.path + "/stderr.txt");
  EXPECT_EQ(Wait(r, 10000), 0);
  EXPECT_NE(game.Read("stderr.txt").find("License Information"), std::string::npos);
}

TEST(EngineProcess, ConfigOptionStartsTheToolInAnyCase) {
  for (const char* option : {"/ztcfg", "/ZTCFG", "/ZtCfg"}) {
    SCOPED_TRACE(option);
    GameFolder game;
    std::string exe = game.CopyEngine();
    // A stand-in tool that writes down its arguments.
    std::string tool = game.path + "/cfgtool";
    FILE* f = fopen(tool.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, "#!/bin/sh\necho \"$@\" > '%s/tool-ran.txt'\n", game.path.c_str());
    fclose(f);
    chmod(tool.c_str(), 0755);
    Running r = Start(exe, {option, "second-is-ignored"}, game.path + "/stderr.txt");
    EXPECT_EQ(Wait(r, 10000), 0);
    std::string ran;
    for (int i = 0; i < 200 && ran.empty(); i++) {
      ran = game.Read("tool-ran.txt");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(ran, "/ztcfg\n");
    EXPECT_EQ(game.Read("stderr.txt").find("License Information"), std::string::npos);
  }
}

TEST(EngineProcess, StartupMutexHeldEndsSilently) {
  GameFolder game;
  std::string exe = game.CopyEngine();
  bool held = false;
  PlatNamedMutex* m = Plat_NamedMutexCreate("zantra1", &held);
  ASSERT_NE(m, nullptr);
  Running r = Start(exe, {}, game.path + "/stderr.txt");
  EXPECT_EQ(Wait(r, 10000), 0);
  Plat_NamedMutexRelease(m);
  EXPECT_EQ(game.Read("stderr.txt"), "");
}

TEST(EngineProcess, FolderMutexHeldByAnotherProgramEndsSilently) {
  GameFolder game;
  std::string exe = game.CopyEngine();
  // The configuration tool holds the folder's mutex while it runs; this test
  // process stands in for it.
  Plat_SetExecutablePathOverride(exe.c_str());
  App_InitPaths();
  Plat_SetExecutablePathOverride(nullptr);
  bool held = false;
  PlatNamedMutex* m = Plat_NamedMutexCreate(g_folderInstanceName, &held);
  ASSERT_NE(m, nullptr);
  Running r = Start(exe, {}, game.path + "/stderr.txt");
  EXPECT_EQ(Wait(r, 10000), 0);
  Plat_NamedMutexRelease(m);
  EXPECT_EQ(game.Read("stderr.txt").find("License Information"), std::string::npos)
      << "the engine stopped before looking for the compiler";
}

TEST(EngineProcess, PackedGameRunsUntilTerminated) {
  GameFolder game;
  std::string exe = game.CopyEngine();
  MakePackedGame(exe);
  Running first = Start(exe, {}, game.path + "/first.txt");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(StillRunning(first)) << game.Read("first.txt");

  // A second start of the same engine file finds the instance mutex held and
  // ends at once, leaving the first running.
  Running second = Start(exe, {}, game.path + "/second.txt");
  EXPECT_EQ(Wait(second, 10000), 0);
  EXPECT_TRUE(StillRunning(first));

  // A termination request goes through the engine's own quit and shutdown.
  kill(first.pid, SIGTERM);
  EXPECT_EQ(Wait(first, 10000), 0) << game.Read("first.txt");
}

}  // namespace
