// Starting programs with argument lists (never a shell string) and finding
// the program the desktop associates with a file.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/plat_process.h"

extern char** environ;

static std::atomic<PlatSpawnHook> s_spawnHook{nullptr};
static std::mutex s_assocLock;
static bool s_assocOverridden = false;
static std::string s_assocOverride;

void Plat_SetSpawnHook(PlatSpawnHook hook) { s_spawnHook.store(hook); }

// Children started without waiting; reaped at later calls so they do not
// stay zombies for the life of the engine.
static std::mutex s_childLock;
static std::vector<pid_t> s_children;

static void ReapFinishedChildren() {
  std::lock_guard<std::mutex> g(s_childLock);
  for (size_t i = 0; i < s_children.size();) {
    int status;
    pid_t r = waitpid(s_children[i], &status, WNOHANG);
    if (r == 0) {
      i++;
      continue;
    }
    s_children.erase(s_children.begin() + long(i));  // ended, or no longer ours
  }
}

int Plat_Spawn(const char* program, const char* const* argv, bool wait) {
  if (PlatSpawnHook hook = s_spawnHook.load()) return hook(program, argv, wait);
  if (!program || !program[0]) return -1;
  ReapFinishedChildren();
  std::vector<char*> args;
  if (argv && argv[0]) {
    for (const char* const* a = argv; *a; a++) args.push_back(const_cast<char*>(*a));
  } else {
    args.push_back(const_cast<char*>(program));
  }
  args.push_back(nullptr);
  // The child starts with no blocked signals and default actions for the
  // ones this process handles or ignores.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, deflt;
  sigemptyset(&none);
  sigemptyset(&deflt);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&deflt, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &deflt);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  int err = posix_spawn(&pid, program, nullptr, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (err != 0) return -1;
  if (!wait) {
    std::lock_guard<std::mutex> g(s_childLock);
    s_children.push_back(pid);
    return int(pid);
  }
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, 0) == pid) break;
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Looks a program name up in PATH (a name with a slash is taken as it is).
static std::string FindInPath(const std::string& name) {
  if (name.empty()) return name;
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : std::string();
  const char* path = getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string dir = p.substr(start, end - start);
    if (!dir.empty()) {
      std::string full = dir + "/" + name;
      if (access(full.c_str(), X_OK) == 0) return full;
    }
    start = end + 1;
  }
  return std::string();
}

// First word of an editor setting; a setting with arguments is not split
// further, it names the program only.
static std::string FirstWord(const char* s) {
  std::string v = s ? s : "";
  size_t b = v.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  size_t e = v.find_first_of(" \t", b);
  return v.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

std::string Plat_FindAssociatedProgram(const char*) {
  {
    std::lock_guard<std::mutex> g(s_assocLock);
    if (s_assocOverridden) return s_assocOverride;
  }
  for (const char* var : {"VISUAL", "EDITOR"}) {
    std::string found = FindInPath(FirstWord(getenv(var)));
    if (!found.empty()) return found;
  }
  for (const char* editor : {"gedit", "kate", "mousepad", "xed", "gnome-text-editor"}) {
    std::string found = FindInPath(editor);
    if (!found.empty()) return found;
  }
  return std::string();
}

void Plat_SetAssociatedProgramOverride(const char* program) {
  std::lock_guard<std::mutex> g(s_assocLock);
  s_assocOverridden = program != nullptr;
  s_assocOverride = program ? program : "";
}
