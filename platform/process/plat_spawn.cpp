// Starting programs with argument lists (never a shell string) and finding
// the program the desktop associates with a file.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/dialog/plat_dialog.h"
#include "platform/file/plat_file.h"
#include "platform/process/plat_process.h"
#include "platform/text/plat_text.h"
#include <sys/stat.h>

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

// Starts the program; *spawnError (may be null) gets the reason it could not
// start, 0 when it did.
static int Spawn(const char* program, const char* const* argv, bool wait, int* spawnError) {
  if (spawnError) *spawnError = 0;
  if (PlatSpawnHook hook = s_spawnHook.load()) {
    int r = hook(program, argv, wait);
    if (r == -1 && spawnError) *spawnError = ENOENT;
    return r;
  }
  if (!program || !program[0]) {
    if (spawnError) *spawnError = ENOENT;
    return -1;
  }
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
  if (err != 0) {
    if (spawnError) *spawnError = err;
    return -1;
  }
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

int Plat_Spawn(const char* program, const char* const* argv, bool wait) { return Spawn(program, argv, wait, nullptr); }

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

// ---- Command lines and the shell's start of a file -------------------------

std::vector<std::string> Plat_SplitCommandLine(const char* parameters) {
  std::vector<std::string> args;
  const char* p = parameters ? parameters : "";
  for (;;) {
    while (*p == ' ' || *p == '\t') p++;
    if (!*p) break;
    std::string arg;
    bool quoted = false;
    for (;;) {
      bool copy = true;
      size_t slashes = 0;
      while (*p == '\\') {
        p++;
        slashes++;
      }
      if (*p == '"') {
        if (slashes % 2 == 0) {
          if (quoted && p[1] == '"') {
            p++;   // "" inside quotes: one literal quote, still quoted
          } else {
            copy = false;
            quoted = !quoted;
          }
        }
        slashes /= 2;
      }
      arg.append(slashes, '\\');
      if (!*p || (!quoted && (*p == ' ' || *p == '\t'))) break;
      if (copy) {
        if (Plat_IsSjisLead(uint8_t(*p)) && p[1]) arg.push_back(*p++);
        arg.push_back(*p);
      }
      p++;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

// "を起動できませんでした。"
static const char MSG_CANNOT_START[] =
    "\x82\xf0\x8b\x4e\x93\xae\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42";

static void ReportCannotStart(PlatWindow* owner, const char* fileSjis, const std::string& reason) {
  std::string text = std::string("[") + (fileSjis ? fileSjis : "") + "]\n" + MSG_CANNOT_START;
  if (!reason.empty()) text += "\n\n" + Plat_Utf8ToSjis(reason);
  Plat_MessageBox(owner, text.c_str(), "", PLAT_MB_OK | PLAT_MB_ICONERROR | PLAT_MB_SYSTEMMODAL);
}

// "scheme://..." or "mailto:...": handed to the opener as it stands.
static bool IsUrl(const std::string& s) {
  if (s.rfind("mailto:", 0) == 0) return true;
  size_t colon = s.find("://");
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; i++) {
    char c = s[i];
    bool ok = isalpha(uint8_t(c)) || (i > 0 && (isdigit(uint8_t(c)) || c == '+' || c == '-' || c == '.'));
    if (!ok) return false;
  }
  return true;
}

int Plat_ShellExecute(PlatWindow* owner, const char* fileSjis, const char* parametersSjis, bool wait) {
  const char* file = fileSjis ? fileSjis : "";
  std::string utf8 = Plat_SjisToUtf8(file);
  std::string program, document;
  struct stat st;
  if (!file[0]) {
    ReportCannotStart(owner, file, strerror(ENOENT));
    return -1;
  }
  if (IsUrl(utf8)) {
    document = utf8;
  } else {
    std::string real = Plat_RealPath(file);
    if (!real.empty() && stat(real.c_str(), &st) == 0) {
      if (S_ISREG(st.st_mode) && access(real.c_str(), X_OK) == 0) program = real;
      else document = real;
    } else if (utf8.find_first_of("/\\") == std::string::npos) {
      // A bare name is a program of the system, as the shell finds one.
      program = FindInPath(utf8);
    }
    if (program.empty() && document.empty()) {
      ReportCannotStart(owner, file, strerror(ENOENT));
      return -1;
    }
  }
  std::vector<std::string> words;
  if (!program.empty()) {
    words.push_back(program);
    for (std::string& a : Plat_SplitCommandLine(parametersSjis)) words.push_back(Plat_SjisToUtf8(a));
  } else {
    // A document takes no parameters: it is opened, not run.
    std::string opener = FindInPath("xdg-open");
    if (opener.empty()) {
      ReportCannotStart(owner, file, "xdg-open: " + std::string(strerror(ENOENT)));
      return -1;
    }
    words = {opener, document};
  }
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  int error = 0;
  int r = Spawn(argv[0], argv.data(), wait, &error);
  if (error != 0) ReportCannotStart(owner, file, argv[0] + std::string(": ") + strerror(error));
  return r;
}
