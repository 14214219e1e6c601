// The path the program was started by. A game folder may hold a link to an
// installed engine, so the program's folder is the folder of the path it was
// started by (the link's own folder), not the folder of the file the link
// points to. /proc/self/exe resolves every link, so the path is rebuilt from
// argv[0] the way the starting program found it: with a slash, against the
// folder the start happened in; without one, along PATH. Whatever is found must
// be this very program (same file), else /proc/self/exe is taken.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process/plat_process.h"

static std::mutex s_lock;
static std::string s_override;
static std::string s_started;   // from Plat_NoteStartPath

static std::string ProcSelfExe() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  return std::string(buf, size_t(n));
}

// The folder part resolved (links in it, "." and ".."), the last component
// kept as it is: the result names the link itself when the program was started
// through one.
static std::string ResolveFolderOnly(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  std::string name = path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::string();
  char* real = realpath(folder.c_str(), nullptr);
  if (!real) return std::string();
  std::string out = real;
  free(real);
  if (out.empty() || out.back() != '/') out += '/';
  return out + name;
}

static bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string Plat_ResolveStartPath(const char* argv0, const char* startFolder, const char* pathVariable) {
  if (!argv0 || !*argv0) return std::string();
  std::string arg = argv0;
  if (arg.find('/') != std::string::npos) {
    if (arg[0] != '/') {
      if (!startFolder || startFolder[0] != '/') return std::string();
      arg = std::string(startFolder) + "/" + arg;
    }
    return IsExecutableFile(arg) ? ResolveFolderOnly(arg) : std::string();
  }
  // A bare name was looked up along PATH (an empty entry is the start folder),
  // the first executable file winning, as the shell and execvp do.
  std::string list = pathVariable ? pathVariable : "";
  size_t pos = 0;
  for (;;) {
    size_t colon = list.find(':', pos);
    std::string dir = list.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
    if (dir.empty()) dir = startFolder ? startFolder : "";
    if (!dir.empty() && dir[0] == '/') {
      std::string candidate = dir + "/" + arg;
      if (IsExecutableFile(candidate)) return ResolveFolderOnly(candidate);
    }
    if (colon == std::string::npos) break;
    pos = colon + 1;
  }
  return std::string();
}

static bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void Plat_NoteStartPath(const char* argv0) {
  char cwd[PATH_MAX];
  const char* start = getcwd(cwd, sizeof cwd) ? cwd : nullptr;
  std::string found = Plat_ResolveStartPath(argv0, start, getenv("PATH"));
  // argv[0] is whatever the starting program chose; only a path to this very
  // program counts.
  if (!found.empty() && !SameFile(found, "/proc/self/exe")) found.clear();
  std::lock_guard<std::mutex> g(s_lock);
  s_started = found;
}

std::string Plat_ExecutablePath() {
  {
    std::lock_guard<std::mutex> g(s_lock);
    if (!s_override.empty()) return s_override;
    if (!s_started.empty()) return s_started;
  }
  return ProcSelfExe();
}

void Plat_SetExecutablePathOverride(const char* realPath) {
  std::lock_guard<std::mutex> g(s_lock);
  s_override = realPath ? realPath : "";
}
