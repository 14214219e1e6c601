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
#include "tools/lib/pack_writer.h"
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

// A compiled game packed as the build packs the demo.
std::vector<uint8_t> GamePack(const std::string& script) {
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
const char ENDLESS_GAME[] =
    ".script 0 \"main.zts\"\n"
    "SYSTEM_START:\n"
    "  wait frames=1\n"
    "  jump label=\"SYSTEM_START\"\n";
// Thirty frames, then the end command.
const char SHORT_GAME[] =
    ".script 0 \"main.zts\"\n"
    "SYSTEM_START:\n"
    "  loop_begin count=30, end=@e\n"
    "  wait frames=1\n"
    "e:\n"
    "  loop_end\n"
    "  exit\n";

// Writes the engine file with the game's pack appended to it.
void MakeAppendedGame(const std::string& exe, const char* script) {
  std::string err;
  uint32_t offset = 0;
  ASSERT_TRUE(PackWriter_AppendToEngine(ENGINE.c_str(), GamePack(script), exe.c_str(), &offset, &err)) << err;
  ASSERT_EQ(chmod(exe.c_str(), 0755), 0);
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

TEST(EngineProcess, GameFromAPackRunsWithoutTheCompiler) {
  GameFolder game;
  std::string exe = game.CopyEngine();
  std::string err;
  ASSERT_TRUE(PackWriter_WriteFile((game.path + "/Game.ZPF").c_str(), GamePack(SHORT_GAME), &err)) << err;
  Running r = Start(exe, {}, game.path + "/stderr.txt");
  EXPECT_EQ(Wait(r, 20000), 0) << game.Read("stderr.txt");
  EXPECT_EQ(game.Read("stderr.txt"), "") << "no compiler asked for, no error";
}

TEST(EngineProcess, GameAppendedToTheEngineFileRuns) {
  GameFolder game;
  std::string exe = game.path + "/game";
  MakeAppendedGame(exe, SHORT_GAME);
  Running r = Start(exe, {}, game.path + "/stderr.txt");
  EXPECT_EQ(Wait(r, 20000), 0) << game.Read("stderr.txt");
  EXPECT_EQ(game.Read("stderr.txt"), "");
}

// Development mode: no pack holds the project, so the engine runs the
// compiler (the stand-in, handing over an assembled set) and plays what it
// answers; a script error then names the script and line on standard error.
struct CompilerCase {
  const char* label;
  const char* script;
  const char* stderrHas;  // null: nothing on standard error
};

TEST(EngineProcess, GameThroughTheCompilerLink) {
  const CompilerCase cases[] = {
      {"runs and ends", SHORT_GAME, nullptr},
      {"script error",
       ".script 0 \"start.zts\"\n"
       "SYSTEM_START:\n"
       "  wait frames=1\n"
       "  jump label=\"nowhere\", %line=12\n",
       "[\xe5\xaf\xbe\xe8\xb1\xa1\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab]\n"
       "start.zts\n\n[\xe5\xa0\xb4\xe6\x89\x80]\n12 \xe8\xa1\x8c\xe7\x9b\xae"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    GameFolder game;
    std::string exe = game.CopyEngine();
    std::string compiled = game.path + "/compiled";
    std::string err;
    ASSERT_TRUE(Asm_WriteFiles(Harness_Files(c.script), compiled, &err)) << err;
    ASSERT_EQ(std::system(("mkdir -p '" + game.path + "/system/ZURez' && cp '" + std::string(ZT_BUILD_DIR) +
                           "/zt_compiler_stub' '" + game.path + "/system/ZURez/ZURez.exe'")
                              .c_str()),
              0);
    FILE* cfg = fopen((game.path + "/system/ZURez/ZURez.cfg").c_str(), "w");
    ASSERT_NE(cfg, nullptr);
    fprintf(cfg, "files=%s/ztbin\nprefix=ztbin\\\nproject=%s\n", compiled.c_str(), game.path.c_str());
    fclose(cfg);
    Running r = Start(exe, {}, game.path + "/stderr.txt");
    EXPECT_EQ(Wait(r, 20000), 0) << game.Read("stderr.txt");
    std::string out = game.Read("stderr.txt");
    if (c.stderrHas) {
      EXPECT_NE(out.find(c.stderrHas), std::string::npos) << out;
    } else {
      EXPECT_EQ(out, "");
    }
  }
}

TEST(EngineProcess, PackedGameRunsUntilTerminated) {
  GameFolder game;
  std::string exe = game.path + "/engine";
  MakeAppendedGame(exe, ENDLESS_GAME);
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
