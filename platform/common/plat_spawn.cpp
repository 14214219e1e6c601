// Starting programs with argument lists (never a shell string) and finding
// the program the desktop associates with a file.
#include <atomic>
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

int Plat_Spawn(const char* program, const char* const* argv, bool wait) {
  if (PlatSpawnHook hook = s_spawnHook.load()) return hook(program, argv, wait);
  std::vector<char*> args;
  if (argv) {
    for (const char* const* a = argv; *a; a++) args.push_back(const_cast<char*>(*a));
  } else {
    args.push_back(const_cast<char*>(program));
  }
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, program, nullptr, nullptr, args.data(), environ) != 0) return -1;
  if (!wait) return int(pid);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Looks a program name up in PATH (a name with a slash is taken as it is).
static std::string FindInPath(const std::string& name) {
  if (name.empty()) return name;
  if (name.find('/') != std::string::npos) return name;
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
