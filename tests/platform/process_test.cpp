#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/dialog/plat_dialog.h"
#include "platform/process/plat_process.h"
#include "platform/time/plat_time.h"
#include "tests/platform/plat_test_util.h"
#include "tests/support/event_wait.h"

// A child process that runs `body` and then waits until the parent closes
// the pipe. The child reports readiness by writing one byte.
struct Child {
  pid_t pid = -1;
  int ready = -1;  // parent reads the child's byte here
  int hold = -1;   // parent closes this to let the child end

  template <class F>
  void Start(F body) {
    int up[2], down[2];
    ASSERT_EQ(pipe(up), 0);
    ASSERT_EQ(pipe(down), 0);
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(up[0]);
      close(down[1]);
      char ok = body() ? 1 : 0;
      (void)!write(up[1], &ok, 1);
      char c;
      (void)!read(down[0], &c, 1);
      _exit(0);
    }
    close(up[1]);
    close(down[0]);
    ready = up[0];
    hold = down[1];
  }
  bool WaitReady() {
    char ok = 0;
    return read(ready, &ok, 1) == 1 && ok == 1;
  }
  int Finish() {
    close(hold);
    close(ready);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

class PlatProcess : public ::testing::Test {
 protected:
  TempDir runtime;
  ScopedEnv env{"XDG_RUNTIME_DIR", nullptr};
  void SetUp() override {
    chmod(runtime.path.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
  }
};

TEST_F(PlatProcess, RuntimeFolderMustBePrivate) {
  EXPECT_EQ(Plat_RuntimeFolder(), runtime.path);
  std::string fallback = "/tmp/zt-" + std::to_string(getuid());
  chmod(runtime.path.c_str(), 0777);  // open to others: not used
  EXPECT_EQ(Plat_RuntimeFolder(), fallback);
  chmod(runtime.path.c_str(), 0700);
  if (getuid() == 0) {  // only root can hand a folder to someone else
    ASSERT_EQ(chown(runtime.path.c_str(), 12345, 12345), 0);
    EXPECT_EQ(Plat_RuntimeFolder(), fallback);
    ASSERT_EQ(chown(runtime.path.c_str(), 0, 0), 0);
  }
  struct stat st;
  ASSERT_EQ(stat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, getuid());
}

TEST_F(PlatProcess, NamedMutexInOneProcess) {
  const char* name = "c::games:\x83\x81\x83\x82:game.exe";
  bool held = true;
  PlatNamedMutex* a = Plat_NamedMutexCreate(name, &held);
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(held);
  EXPECT_EQ(Plat_NamedMutexCreate(name, &held), nullptr);  // a second create here
  EXPECT_TRUE(held);
  PlatNamedMutex* other = Plat_NamedMutexCreate("zantra1", &held);  // names are independent
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(held);
  Plat_NamedMutexRelease(a);
  PlatNamedMutex* again = Plat_NamedMutexCreate(name, &held);
  EXPECT_NE(again, nullptr);
  EXPECT_FALSE(held);
  Plat_NamedMutexRelease(again);
  Plat_NamedMutexRelease(other);
  Plat_NamedMutexRelease(nullptr);
}

TEST_F(PlatProcess, NamedMutexNoRuntimeFolder) {
  setenv("XDG_RUNTIME_DIR", (runtime / "missing").c_str(), 1);
  // Falls back to /tmp/zt-<uid>, which works.
  bool held = true;
  std::string name = "fallback-test-" + std::to_string(getpid());
  PlatNamedMutex* m = Plat_NamedMutexCreate(name.c_str(), &held);
  EXPECT_NE(m, nullptr);
  Plat_NamedMutexRelease(m);
}

TEST_F(PlatProcess, NamedMutexHeldByAnotherProcess) {
  const char* name = "folder-mutex-test";
  for (bool killChild : {false, true}) {
    Child child;
    child.Start([&] { return Plat_NamedMutexCreate(name, nullptr) != nullptr; });
    ASSERT_TRUE(child.WaitReady());
    bool held = false;
    EXPECT_EQ(Plat_NamedMutexCreate(name, &held), nullptr);
    EXPECT_TRUE(held);
    if (killChild) kill(child.pid, SIGKILL);  // a crashed holder frees it too
    child.Finish();
    PlatNamedMutex* m = Plat_NamedMutexCreate(name, &held);
    EXPECT_NE(m, nullptr) << "killed=" << killChild;
    EXPECT_FALSE(held);
    Plat_NamedMutexRelease(m);
  }
}

TEST_F(PlatProcess, NamedMutexIsNotInheritedByStartedPrograms) {
  PlatNamedMutex* m = Plat_NamedMutexCreate("restart-test", nullptr);
  ASSERT_NE(m, nullptr);
  const char* argv[] = {"sleep", "30", nullptr};
  int pid = Plat_Spawn("/bin/sleep", argv, false);
  ASSERT_GT(pid, 0);
  Plat_NamedMutexRelease(m);
  // Had the lock file leaked into the child, the lock would still be held.
  PlatNamedMutex* again = Plat_NamedMutexCreate("restart-test", nullptr);
  EXPECT_NE(again, nullptr);
  Plat_NamedMutexRelease(again);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Polls for an activation, with the ceiling a hung listener only reaches.
static bool WaitForActivation() { return WaitForEvent([] { return Plat_InstanceTakeActivation(); }, EVENT_CEILING_MS, 1); }

TEST_F(PlatProcess, ActivationBetweenProcesses) {
  // Socket names are machine-wide: keep runs in parallel apart.
  std::string unique = "c::games:activation:" + std::to_string(getpid()) + ":game.exe";
  const char* name = unique.c_str();
  EXPECT_FALSE(Plat_InstanceActivate(name));  // nobody listens yet
  ASSERT_TRUE(Plat_InstanceListen(name));
  EXPECT_FALSE(Plat_InstanceTakeActivation());
  Child child;
  child.Start([&] {
    // The name is taken, so a second instance cannot listen; it activates.
    return !Plat_InstanceListen(name) && Plat_InstanceActivate(name);
  });
  ASSERT_TRUE(child.WaitReady());
  EXPECT_TRUE(WaitForActivation());
  EXPECT_FALSE(Plat_InstanceTakeActivation());  // once per request
  EXPECT_EQ(child.Finish(), 0);

  // Several requests, each taken once.
  for (int i = 0; i < 3; i++) EXPECT_TRUE(Plat_InstanceActivate(name));
  EXPECT_TRUE(WaitForActivation());
  EXPECT_TRUE(WaitForActivation());
  EXPECT_TRUE(WaitForActivation());
  EXPECT_FALSE(Plat_InstanceTakeActivation());

  // An instance that does not poll: its queue fills, later requests fail
  // at once instead of hanging, and the queued ones are all taken later.
  int queued = 0;
  for (int i = 0; i < 64; i++) queued += Plat_InstanceActivate(name) ? 1 : 0;
  EXPECT_GT(queued, 0);
  EXPECT_LT(queued, 64);
  int taken = 0;
  while (taken < queued && WaitForActivation()) taken++;
  EXPECT_EQ(taken, queued);
  EXPECT_FALSE(Plat_InstanceTakeActivation());

  EXPECT_FALSE(Plat_InstanceActivate((unique + "x").c_str()));
  Plat_InstanceStopListening();
  EXPECT_FALSE(Plat_InstanceActivate(name));
  EXPECT_FALSE(Plat_InstanceTakeActivation());
  ASSERT_TRUE(Plat_InstanceListen(name));  // free again
  Plat_InstanceStopListening();
}

// What one connection sends the listener, a poll after each piece, and how
// it ends: only a connection whose bytes begin with the whole request is
// taken, once, however the bytes are split.
TEST(PlatInstance, RequestReaderTakesOnlyWholeRequests) {
  enum End { CLOSE, SHUT, OPEN };
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    End end;
    int taken;
  } cases[] = {
      {"whole", {"zt-activate\n"}, CLOSE, 1},
      {"in pieces, left open", {"zt-", "activ", "ate\n"}, OPEN, 1},
      {"byte by byte", {"z", "t", "-", "a", "c", "t", "i", "v", "a", "t", "e", "\n"}, OPEN, 1},
      {"more after it", {"zt-activate\nzt-activate\n"}, CLOSE, 1},
      {"one byte short, closed", {"zt-activate"}, CLOSE, 0},
      {"one byte short, shut", {"zt-", "activate"}, SHUT, 0},
      {"part left waiting", {"zt-acti"}, OPEN, 0},
      {"wrong last byte", {"zt-activate\r"}, CLOSE, 0},
      {"wrong byte after a piece", {"zt-", "Activate\n"}, OPEN, 0},
      {"nothing, closed", {}, CLOSE, 0},
  };
  const std::string name = "c::games:reader:" + std::to_string(getpid());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Plat_InstanceListen(name.c_str()));
    int fd = Plat_InstanceConnect(name.c_str());
    ASSERT_GE(fd, 0);
    int taken = 0;
    for (const std::string& piece : c.pieces) {
      ASSERT_EQ(send(fd, piece.data(), piece.size(), MSG_NOSIGNAL), ssize_t(piece.size()));
      taken += Plat_InstanceTakeActivation() ? 1 : 0;
    }
    if (c.end == CLOSE) close(fd);
    if (c.end == SHUT) shutdown(fd, SHUT_WR);
    // A second start after it: once its request is taken, the listener has
    // read everything the first connection sent.
    ASSERT_TRUE(Plat_InstanceActivate(name.c_str()));
    ASSERT_TRUE(WaitForEvent([&] {
      if (Plat_InstanceTakeActivation()) taken++;
      return taken > c.taken;
    }));
    while (Plat_InstanceTakeActivation()) taken++;
    EXPECT_EQ(taken, c.taken + 1);
    if (c.end != CLOSE) close(fd);
    Plat_InstanceStopListening();
  }
}

TEST(PlatSignals, TerminationSignalsSetTheFlagOnly) {
  Plat_InstallSignalHandlers();
  EXPECT_FALSE(Plat_TakeTerminationRequest());
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    ASSERT_EQ(raise(sig), 0);
    EXPECT_TRUE(Plat_TakeTerminationRequest()) << sig;
    EXPECT_FALSE(Plat_TakeTerminationRequest()) << sig;
  }
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
}

TEST(PlatSpawn, RunsProgramsWithArgumentLists) {
  struct Case {
    const char* program;
    std::vector<const char*> argv;
    int want;
  } cases[] = {
      {"/bin/true", {}, 0},
      {"/bin/false", {"false"}, 1},
      {"/bin/sh", {"sh", "-c", "exit 7"}, 7},
      // An argument with spaces and quotes arrives as one argument.
      {"/bin/sh", {"sh", "-c", "test \"$1\" = 'a \"b\" c'", "sh", "a \"b\" c"}, 0},
      {"/bin/sh", {"sh", "-c", "kill -9 $$"}, -1},  // killed by a signal
      {"/nonexistent/program", {"x"}, -1},
      {"sleep", {"sleep", "0"}, -1},  // no PATH search
  };
  for (Case& c : cases) {
    if (!c.argv.empty()) c.argv.push_back(nullptr);
    EXPECT_EQ(Plat_Spawn(c.program, c.argv.empty() ? nullptr : c.argv.data(), true), c.want)
        << c.program << " " << (c.argv.size() > 2 ? c.argv[2] : "");
  }
}

TEST(PlatSpawn, ChildStartsWithDefaultSignals) {
  // Blocked or ignored here, the child must still die of SIGTERM.
  sigset_t set, old;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, &old);
  auto oldPipe = signal(SIGPIPE, SIG_IGN);
  const char* argv[] = {"sh", "-c", "kill -TERM $$; exit 0", nullptr};
  EXPECT_EQ(Plat_Spawn("/bin/sh", argv, true), -1);
  const char* pipeArgv[] = {"sh", "-c", "kill -PIPE $$; exit 0", nullptr};
  EXPECT_EQ(Plat_Spawn("/bin/sh", pipeArgv, true), -1);
  signal(SIGPIPE, oldPipe);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

TEST(PlatSpawn, NoWaitReturnsThePid) {
  const char* argv[] = {"sh", "-c", "exit 3", nullptr};
  int pid = Plat_Spawn("/bin/sh", argv, false);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

static std::vector<std::string> s_hookCalls;
static int RecordSpawn(const char* program, const char* const* argv, bool wait) {
  std::string line = program;
  for (const char* const* a = argv; a && *a; a++) line += std::string("|") + *a;
  s_hookCalls.push_back(line + (wait ? "|wait" : ""));
  return 42;
}

TEST(PlatSpawn, HookRecordsInsteadOfStarting) {
  s_hookCalls.clear();
  Plat_SetSpawnHook(RecordSpawn);
  const char* argv[] = {"./cfgtool", "/ztcfg", nullptr};
  EXPECT_EQ(Plat_Spawn("./cfgtool", argv, false), 42);
  Plat_SetSpawnHook(nullptr);
  ASSERT_EQ(s_hookCalls.size(), 1u);
  EXPECT_EQ(s_hookCalls[0], "./cfgtool|./cfgtool|/ztcfg");
  EXPECT_EQ(Plat_Spawn("/bin/true", nullptr, true), 0);  // restored
  EXPECT_EQ(s_hookCalls.size(), 1u);
}

TEST(PlatSpawn, AssociatedProgram) {
  TempDir bin;
  WriteFile(bin / "myedit", "#!/bin/sh\n");
  chmod((bin / "myedit").c_str(), 0755);
  WriteFile(bin / "notexec", "");
  ScopedEnv path("PATH", bin.path.c_str());
  const std::string notexecPath = bin / "notexec";
  struct Case {
    const char* visual;
    const char* editor;
    std::string want;
  } cases[] = {
      {"myedit -f", nullptr, bin / "myedit"},  // first word, found in PATH
      {nullptr, "  myedit", bin / "myedit"},
      {"notexec", "myedit", bin / "myedit"},   // not executable: next choice
      {notexecPath.c_str(), "/bin/true", "/bin/true"},
      {"missing", nullptr, ""},                // nothing found in this PATH
  };
  for (const Case& c : cases) {
    ScopedEnv v("VISUAL", c.visual);
    ScopedEnv e("EDITOR", c.editor);
    EXPECT_EQ(Plat_FindAssociatedProgram("/x/readme.txt"), c.want)
        << (c.visual ? c.visual : "-") << " " << (c.editor ? c.editor : "-");
  }
  Plat_SetAssociatedProgramOverride("/opt/editor");
  EXPECT_EQ(Plat_FindAssociatedProgram("/x/readme.txt"), "/opt/editor");
  Plat_SetAssociatedProgramOverride(nullptr);
  ScopedEnv v("VISUAL", "myedit");
  EXPECT_EQ(Plat_FindAssociatedProgram("/x/readme.txt"), bin / "myedit");
}

TEST(PlatExePath, RealPathAndOverride) {
  std::string self = Plat_ExecutablePath();
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(self[0], '/');
  EXPECT_NE(self.find("test_platform"), std::string::npos) << self;
  Plat_SetExecutablePathOverride("/games/My Game/GAME");
  EXPECT_EQ(Plat_ExecutablePath(), "/games/My Game/GAME");
  Plat_SetExecutablePathOverride(nullptr);
  EXPECT_EQ(Plat_ExecutablePath(), self);
}

TEST(PlatSpawn, ChildrenNotWaitedForAreReaped) {
  int pid = Plat_Spawn("/bin/true", nullptr, false);
  ASSERT_GT(pid, 0);
  // Until it is reaped, the ended child stays a zombie of this process.
  for (int i = 0; i < 5000; i++) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE* f = fopen(path, "r");
    ASSERT_NE(f, nullptr);
    char state = 0;
    int got = fscanf(f, "%*d %*s %c", &state);
    fclose(f);
    if (got == 1 && state == 'Z') break;
    usleep(1000);
  }
  EXPECT_EQ(Plat_Spawn("/bin/true", nullptr, true), 0);  // reaps the first
  errno = 0;
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// ---- Command lines and the shell's start of a file ------------------------

TEST(PlatCommandLine, SplitsAsAWindowsProgramDoes) {
  using Args = std::vector<std::string>;
  struct Case {
    const char* text;
    Args args;
  } cases[] = {
      {"", {}},
      {" \t ", {}},
      {"a b  c", {"a", "b", "c"}},
      {"a\tb", {"a", "b"}},
      {"\"a b\" c", {"a b", "c"}},
      {"\"a\tb\"", {"a\tb"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\"", {""}},
      {"a \"\" b", {"a", "", "b"}},
      {"\"abc", {"abc"}},                               // an open quote runs to the end
      {"\\\"a", {"\"a"}},                               // \" is a literal quote
      {"a\\b\\\\c", {"a\\b\\\\c"}},                     // backslashes before no quote stay
      {"a\\\\\"b c\"", {"a\\b c"}},                     // 2n backslashes: n, and the quote opens
      {"a\\\\\\\"b c", {"a\\\"b", "c"}},                // 2n+1: n and a literal quote
      {"\"C:\\dir\\\\\" x", {"C:\\dir\\", "x"}},        // a folder with its last backslash
      {"C:\\Program Files\\x", {"C:\\Program", "Files\\x"}},
      {"\"a\"\"b\"", {"a\"b"}},                         // "" inside quotes: a literal quote
      {"\"a\"\"\"", {"a\""}},
      // Shift-JIS: the trail byte 0x5C of 0x95 0x5C is no backslash.
      {"\x95\x5c\"a b\"", {"\x95\x5c" "a b"}},
      {"\"\x95\x5c\" x", {"\x95\x5c", "x"}},
      {"/ztcfg", {"/ztcfg"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Plat_SplitCommandLine(c.text), c.args) << "[" << c.text << "]";
  EXPECT_TRUE(Plat_SplitCommandLine(nullptr).empty());
}

namespace {
// A program that writes its arguments, one per line in brackets, to `out`.
void WriteArgsProgram(const std::string& path, const std::string& out) {
  WriteFile(path, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + out + "'\n");
  chmod(path.c_str(), 0755);
}

std::string ReadAll(const std::string& path) {
  std::string s;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
  }
  return s;
}
}  // namespace

TEST(PlatShellExecute, StartsProgramsAndOpensDocuments) {
  TempDir dir;
  WriteArgsProgram(dir / "prog", dir / "prog.out");
  // A stand-in opener on a PATH of its own.
  mkdir((dir / "bin").c_str(), 0755);
  WriteArgsProgram(dir / "bin/xdg-open", dir / "open.out");
  WriteArgsProgram(dir / "bin/tool", dir / "tool.out");
  WriteFile(dir / "readme.txt", "hello");
  ScopedEnv path("PATH", (dir / "bin").c_str());
  Plat_DialogLogClear();

  EXPECT_EQ(Plat_ShellExecute(nullptr, (dir / "prog").c_str(), "a \"b c\" \"\" d\\\"e", true), 0);
  EXPECT_EQ(ReadAll(dir / "prog.out"), "[a]\n[b c]\n[]\n[d\"e]\n");
  // A document opens with the opener, which gets the path and no parameters.
  EXPECT_EQ(Plat_ShellExecute(nullptr, (dir / "README.TXT").c_str(), "ignored", true), 0);
  EXPECT_EQ(ReadAll(dir / "open.out"), "[" + (dir / "readme.txt") + "]\n");
  EXPECT_EQ(Plat_ShellExecute(nullptr, "https://example.org/a?b", nullptr, true), 0);
  EXPECT_EQ(ReadAll(dir / "open.out"), "[https://example.org/a?b]\n");
  // A bare name is looked up in PATH.
  EXPECT_EQ(Plat_ShellExecute(nullptr, "tool", "x", true), 0);
  EXPECT_EQ(ReadAll(dir / "tool.out"), "[x]\n");
  EXPECT_TRUE(Plat_DialogLog().empty());
}

TEST(PlatShellExecute, WhatCannotStartIsReported) {
  TempDir dir;
  WriteFile(dir / "notaprogram", "\x7f" "ELF garbage");   // executable bit, but no program
  chmod((dir / "notaprogram").c_str(), 0755);
  WriteFile(dir / "readme.txt", "hello");
  mkdir((dir / "empty").c_str(), 0755);
  const std::string missing = dir / "missing";
  const std::string broken = dir / "notaprogram";
  const std::string document = dir / "readme.txt";
  struct Case {
    const char* name;
    std::string file;
    std::string path;     // PATH while it runs
    std::string reason;   // in the box after the file name
  } cases[] = {
      {"missing program", missing, "/usr/bin:/bin", "No such file or directory"},
      {"missing bare name", "no-such-program-zt", "/usr/bin:/bin", "No such file or directory"},
      {"not a program", broken, "/usr/bin:/bin", broken + ": Exec format error"},
      {"no opener", document, dir / "empty", "xdg-open: No such file or directory"},
      {"empty name", "", "/usr/bin:/bin", "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv path("PATH", c.path.c_str());
    Plat_DialogLogClear();
    EXPECT_EQ(Plat_ShellExecute(nullptr, c.file.c_str(), "a b", false), -1);
    ASSERT_EQ(Plat_DialogLog().size(), 1u);
    const PlatDialogRecord& box = Plat_DialogLog()[0];
    EXPECT_EQ(box.kind, 0);
    EXPECT_EQ(box.flags & 0xf0, uint32_t(PLAT_MB_ICONERROR));
    // "[file]\nを起動できませんでした。\n\nreason"
    EXPECT_EQ(box.text, "[" + c.file + "]\n\x82\xf0\x8b\x4e\x93\xae\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5"
                        "\x82\xbd\x81\x42\n\n" + c.reason);
  }
}
