// Game paths to real paths, and the file operations over them.
#include "platform/file/plat_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text/plat_text.h"

static bool IsSep(char c) { return c == '\\' || c == '/'; }

std::vector<std::string_view> Plat_SplitGamePath(std::string_view p) {
  std::vector<std::string_view> parts;
  size_t start = 0, i = 0;
  while (i < p.size()) {
    uint8_t c = uint8_t(p[i]);
    if (Plat_IsSjisLead(c) && i + 1 < p.size()) {
      i += 2;
      continue;
    }
    if (IsSep(char(c))) {
      if (i > start) parts.push_back(p.substr(start, i - start));
      start = ++i;
      continue;
    }
    i++;
  }
  if (i > start) parts.push_back(p.substr(start, i - start));
  return parts;
}

static char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// A Shift-JIS name against a name on disk stored with the same bytes: ASCII
// letters compare without case, double-byte characters (whose trail byte can
// be a letter) exactly.
static bool EqualNoCaseSjis(std::string_view sjis, std::string_view disk) { return Plat_SjisEqualNoCase(sjis, disk); }

// In UTF-8 every byte of a multi-byte character is 0x80 or above, so folding
// the ASCII bytes alone is safe.
static bool EqualNoCaseUtf8(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

static std::string Join(const std::string& dir, std::string_view name) {
  std::string r = dir;
  if (!r.empty() && r.back() != '/') r.push_back('/');
  r.append(name);
  return r;
}

static bool EntryExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The name on disk in `dir` for one game component, or its own spelling in
// UTF-8 when nothing matches. An exact spelling is tried first (it is also the
// preferred match), then the folder is searched without case.
static std::string ResolveComponent(const std::string& dir, std::string_view sjis) {
  std::string utf8;
  bool utf8Valid = Plat_SjisToUtf8Strict(sjis, &utf8);
  if (!utf8Valid) utf8 = Plat_SjisToUtf8(sjis);
  if (EntryExists(Join(dir, utf8))) return utf8;
  if (utf8 != sjis && EntryExists(Join(dir, sjis))) return std::string(sjis);
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return utf8;
  std::string best;
  bool found = false;
  while (dirent* e = readdir(d)) {
    std::string_view name(e->d_name);
    bool match = (utf8Valid && EqualNoCaseUtf8(utf8, name)) || EqualNoCaseSjis(sjis, name);
    if (match && (!found || name < std::string_view(best))) {
      best.assign(name);
      found = true;
    }
  }
  closedir(d);
  return found ? best : utf8;
}

std::string Plat_RealPath(const char* gamePath) {
  std::string_view p = gamePath ? gamePath : "";
  if (p.empty()) return std::string();
  bool absolute = IsSep(p[0]);
  std::vector<std::string> parts;  // real names; ".." only at the front of a relative path
  for (std::string_view comp : Plat_SplitGamePath(p)) {
    if (comp == ".") continue;
    if (comp == "..") {
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!absolute)
        parts.push_back("..");
      continue;
    }
    std::string dir = absolute ? "/" : "";
    for (const std::string& s : parts) dir = Join(dir, s);
    parts.push_back(ResolveComponent(dir, comp));
  }
  std::string out = absolute ? "/" : "";
  for (const std::string& s : parts) out = Join(out, s);
  if (out.empty()) out = ".";
  return out;
}

FILE* Plat_FOpen(const char* gamePath, const char* mode) {
  std::string real = Plat_RealPath(gamePath);
  if (real.empty() || !mode) return nullptr;
  // Close-on-exec, so a program started later does not inherit the file.
  std::string m = std::string(mode) + "e";
  return fopen(real.c_str(), m.c_str());
}

bool Plat_FileExists(const char* gamePath) {
  std::string real = Plat_RealPath(gamePath);
  struct stat st;
  return !real.empty() && stat(real.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool Plat_IsDirectory(const char* gamePath) {
  std::string real = Plat_RealPath(gamePath);
  struct stat st;
  return !real.empty() && stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Plat_RemoveFile(const char* gamePath) {
  std::string real = Plat_RealPath(gamePath);
  return !real.empty() && unlink(real.c_str()) == 0;
}

bool Plat_MakeDirectory(const char* gamePath) {
  std::string real = Plat_RealPath(gamePath);
  if (real.empty()) return false;
  if (mkdir(real.c_str(), 0777) == 0) return true;
  struct stat st;
  return errno == EEXIST && stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Plat_MakeDirectoryTree(const char* gamePath) {
  std::string real = Plat_RealPath(gamePath);
  if (real.empty()) return false;
  // Every existing component is already in its real spelling, so creating
  // each prefix in turn creates only what is missing.
  for (size_t i = 1; i <= real.size(); i++) {
    if (i < real.size() && real[i] != '/') continue;
    std::string prefix = real.substr(0, i);
    if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Plat_ChangeDirectory(const char* realPath) { return realPath && chdir(realPath) == 0; }

std::string Plat_SystemPath(const char* realPath) {
  std::string_view p = realPath ? realPath : "";
  if (p.empty()) return std::string();
  std::string done = "/";
  if (p[0] != '/') {
    char* cwd = realpath(".", nullptr);
    if (!cwd) return std::string();
    done = cwd;
    free(cwd);
  }
  // Component by component, as the system walks it: a ".." after a link
  // leaves the link's target, not the folder the link sits in.
  bool missing = false;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view comp = p.substr(i, j - i);
    i = j + 1;
    if (comp.empty()) continue;
    if (comp == "." || comp == "..") {
      if (missing) return std::string();
      if (comp == "..") {
        size_t k = done.rfind('/');
        done.resize(k == 0 ? 1 : k);
      }
      continue;
    }
    std::string next = Join(done, comp);
    if (!missing) {
      struct stat st;
      if (lstat(next.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) return std::string();
        missing = true;
      } else {
        char* resolved = realpath(next.c_str(), nullptr);
        if (!resolved) return std::string();
        next = resolved;
        free(resolved);
      }
    }
    done = std::move(next);
  }
  return done;
}

bool Plat_ReadWholeFile(const char* gamePath, std::vector<uint8_t>* out) {
  out->clear();
  std::string real = Plat_RealPath(gamePath);
  if (real.empty()) return false;
  // Non-blocking open: opening a FIFO for reading would wait for a writer.
  int fd = open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > PLAT_MAX_WHOLE_FILE ||
      fcntl(fd, F_SETFL, 0) != 0) {
    close(fd);
    return false;
  }
  // The size is a hint only: the file may grow or shrink while it is read.
  std::vector<uint8_t> data;
  data.reserve(size_t(st.st_size));
  uint8_t buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || data.size() + size_t(n) > PLAT_MAX_WHOLE_FILE) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    data.insert(data.end(), buf, buf + n);
  }
  close(fd);
  *out = std::move(data);
  return true;
}

bool Plat_ListDirectory(const char* gamePath, std::vector<std::string>* names) {
  names->clear();
  std::string real = Plat_RealPath(gamePath);
  if (real.empty()) return false;
  DIR* d = opendir(real.c_str());
  if (!d) return false;
  while (dirent* e = readdir(d)) {
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    std::string sjis;
    if (Plat_Utf8ToSjisStrict(name, &sjis))
      names->push_back(std::move(sjis));
    else
      names->emplace_back(name);
  }
  closedir(d);
  std::sort(names->begin(), names->end());
  return true;
}
