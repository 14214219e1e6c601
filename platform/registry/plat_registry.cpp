// The file-backed registry store (see plat_registry.h).
//
// Values file: the line "zt-registry 1", then one line per value:
// "<kind> <name> <data>", name and data in lower-case hexadecimal ("-" for
// empty), so any byte survives. Anything else is a damaged file.
#include "platform/registry/plat_registry.h"
#include "platform/text/plat_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

// Guards the folder override and serialises reads and changes of the values files, so one thread's
// read-modify-write cannot drop another's. Plat_RegFolder takes this lock itself and the mutex is
// not recursive, so the public calls resolve the key with KeyFolder first and lock afterwards; the
// other order would deadlock.
static std::mutex s_lock;
static std::string s_folderOverride;

// Indexed by PlatRegRoot, so the order must follow that enum. The names also serve, unencoded, as
// the top folders of the store: changing one would cut off the keys already saved under it.
static const char* const ROOT_NAMES[PLAT_REG_ROOTS] = {
    "HKEY_CLASSES_ROOT",     "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE", "HKEY_USERS",
    "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA",
};
static const char VALUES_FILE[] = "=values";   // '=' never occurs in an encoded key name
static const char HEADER[] = "zt-registry 1";
// Read limit of 64 MiB (67108864 bytes), checked after each chunk so that an oversized file is
// refused before it is all in memory.
constexpr size_t MAX_VALUES_FILE = 64u << 20;

const char* Plat_RegRootName(int root) { return root >= 0 && root < PLAT_REG_ROOTS ? ROOT_NAMES[root] : nullptr; }

// Tries the test override, then XDG_CONFIG_HOME if it is an absolute path, then HOME. With none of
// them usable the result is empty, which makes KeyFolder fail.
std::string Plat_RegFolder() {
  {
    std::lock_guard<std::mutex> g(s_lock);
    if (!s_folderOverride.empty()) return s_folderOverride;
  }
  const char* cfg = getenv("XDG_CONFIG_HOME");
  std::string base;
  if (cfg && cfg[0] == '/') {
    base = cfg;
  } else {
    const char* home = getenv("HOME");
    if (!home || !home[0]) return std::string();
    base = std::string(home) + "/.config";
  }
  return base + "/zt-engine/registry";
}

// An empty string restores the default just as null does. Files already written under the earlier
// folder stay there.
void Plat_RegSetFolderForTest(const char* realPath) {
  std::lock_guard<std::mutex> g(s_lock);
  s_folderOverride = realPath ? realPath : "";
}

// A key name as a file name: letters folded, everything but [a-z0-9_-]
// written as %XX, so no name can be ".", "..", contain '/' or clash with
// the values file.
static std::string EncodeComponent(const std::string& c) {
  static const char HEX[] = "0123456789abcdef";
  // Folded as names are compared: a trail byte that reads as a letter stays
  // as it is (and is written as %XX below, being no lower-case letter unless
  // it was one).
  std::string lowered = c;
  Plat_SjisLowerAscii(lowered.data(), lowered.size());
  std::string out;
  for (unsigned char b : lowered) {
    char l = char(b);
    // '%' is itself escaped, so two different folded names never give the same file name. "Run
    // Once" becomes "run%20once", and a key called "=values" becomes "%3dvalues", apart from the
    // real values file.
    if ((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9') || l == '_' || l == '-') {
      out += l;
    } else {
      out += '%';
      out += HEX[b >> 4];
      out += HEX[b & 15];
    }
  }
  return out;
}

// Turns root and subkey into a path without touching the disk. Root 1 with "Software\Foo Bar"
// gives the store folder plus "/HKEY_CURRENT_USER/software/foo%20bar". False, with *out unchanged,
// for a bad root or when there is no store folder.
static bool KeyFolder(int root, const char* subkey, std::string* out) {
  if (root < 0 || root >= PLAT_REG_ROOTS) return false;
  std::string folder = Plat_RegFolder();
  if (folder.empty()) return false;
  folder += '/';
  folder += ROOT_NAMES[root];
  std::string comp;
  auto flush = [&] {
    // Skipping empty components makes doubled, leading and trailing separators harmless; a subkey
    // of separators alone names the root's own folder.
    if (!comp.empty()) folder += '/' + EncodeComponent(comp);
    comp.clear();
  };
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(subkey ? subkey : ""); *p; p++) {
    bool lead = (*p >= 0x81 && *p <= 0x9f) || (*p >= 0xe0 && *p <= 0xfc);
    // A lead byte directly before the terminator is taken as a single byte, so the loop cannot
    // step past the end of the string.
    if (lead && p[1]) {   // a trail byte 0x5C is no separator
      comp += char(p[0]);
      comp += char(p[1]);
      p++;
    } else if (*p == '\\') {
      flush();
    } else {
      comp += char(*p);
    }
  }
  flush();
  *out = folder;
  return true;
}

std::string Plat_RegValuesFile(int root, const char* subkey) {
  std::string f;
  return KeyFolder(root, subkey, &f) ? f + '/' + VALUES_FILE : std::string();
}

// One line of a values file, decoded. The name keeps the spelling it was first stored with, and
// both strings may contain zero bytes.
struct RegValue {
  uint32_t kind;
  std::string name;
  std::string data;
};

static int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reverses EncodeHex: "4a" gives 4 * 16 + 10 = 74, the letter J. An empty field or an odd number
// of digits is refused, and on false *out may hold the bytes decoded so far.
static bool DecodeHex(const std::string& s, std::string* out) {
  out->clear();
  if (s == "-") return true;
  if (s.empty() || s.size() % 2) return false;
  for (size_t i = 0; i < s.size(); i += 2) {
    int h = HexVal(s[i]), l = HexVal(s[i + 1]);
    if (h < 0 || l < 0) return false;
    *out += char(h * 16 + l);
  }
  return true;
}

static std::string EncodeHex(const std::string& s) {
  static const char HEX[] = "0123456789abcdef";
  // The marker keeps the field visible between the separating spaces; DecodeHex refuses a field of
  // no length.
  if (s.empty()) return "-";
  std::string out;
  for (unsigned char b : s) {
    out += HEX[b >> 4];
    out += HEX[b & 15];
  }
  return out;
}

static bool NameEquals(const std::string& a, const std::string& b) { return Plat_SjisEqualNoCase(a, b); }

static void Complain(const std::string& file, size_t line, const char* what) {
  fprintf(stderr, "registry: %s: line %zu: %s; the key is not used\n", file.c_str(), line, what);
}

// PLAT_REG_OK with the values, MISSING when the key does not exist, DAMAGED.
static int ReadValues(const std::string& folder, std::vector<RegValue>* values) {
  // On a result other than PLAT_REG_OK the list may already hold some entries, so callers must
  // return without using it.
  values->clear();
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return PLAT_REG_MISSING;
  std::string file = folder + '/' + VALUES_FILE;
  FILE* f = fopen(file.c_str(), "rbe");
  if (!f) return errno == ENOENT ? PLAT_REG_OK : PLAT_REG_IO;   // a key without values
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
    text.append(buf, n);
    if (text.size() > MAX_VALUES_FILE) {
      fclose(f);
      Complain(file, 0, "file too large");
      return PLAT_REG_DAMAGED;
    }
  }
  bool readError = ferror(f) != 0;
  fclose(f);
  if (readError) return PLAT_REG_IO;
  size_t pos = 0, lineNo = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // WriteValues ends each line with a line feed, so a last line without one means the file was
    // cut short.
    if (end == std::string::npos) {
      Complain(file, lineNo + 1, "last line has no line end");
      return PLAT_REG_DAMAGED;
    }
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    lineNo++;
    if (lineNo == 1) {
      if (line != HEADER) {
        Complain(file, lineNo, "not a registry values file");
        return PLAT_REG_DAMAGED;
      }
      continue;
    }
    // A missing first space leaves s2 at npos too, so one test catches both missing separators; a
    // third space is refused as well. In "1 - 6162" the spaces are at 1 and 3: kind 1, the empty
    // default name, data "ab".
    size_t s1 = line.find(' '), s2 = s1 == std::string::npos ? s1 : line.find(' ', s1 + 1);
    if (s2 == std::string::npos || line.find(' ', s2 + 1) != std::string::npos) {
      Complain(file, lineNo, "expected: kind name data");
      return PLAT_REG_DAMAGED;
    }
    std::string kindText = line.substr(0, s1);
    if (kindText.empty() || kindText.size() > 9 || kindText.find_first_not_of("0123456789") != std::string::npos) {
      Complain(file, lineNo, "bad value kind");
      return PLAT_REG_DAMAGED;
    }
    RegValue v;
    v.kind = uint32_t(strtoul(kindText.c_str(), nullptr, 10));
    if (!DecodeHex(line.substr(s1 + 1, s2 - s1 - 1), &v.name) || !DecodeHex(line.substr(s2 + 1), &v.data)) {
      Complain(file, lineNo, "bad hexadecimal text");
      return PLAT_REG_DAMAGED;
    }
    values->push_back(std::move(v));
  }
  if (lineNo == 0) {
    Complain(file, 0, "empty file");
    return PLAT_REG_DAMAGED;
  }
  return PLAT_REG_OK;
}

// Flushing the folder makes the rename itself last through a crash. It is best effort: the new
// values are already in place, so a failure is not reported.
static void SyncFolder(const std::string& folder) {
  int d = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    fsync(d);
    close(d);
  }
}

// Temporary file, flush to disk, rename over the old file.
static int WriteValues(const std::string& folder, const std::vector<RegValue>& values) {
  std::string text = std::string(HEADER) + "\n";
  for (const RegValue& v : values)
    text += std::to_string(v.kind) + ' ' + EncodeHex(v.name) + ' ' + EncodeHex(v.data) + '\n';
  std::string file = folder + '/' + VALUES_FILE;
  // The temporary file lies in the key's own folder, since rename replaces a file in one step only
  // within the same file system.
  std::string tmp = file + ".XXXXXX";
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return PLAT_REG_IO;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t w = write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += size_t(w);
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file. close stands first in its condition so that the descriptor is closed even
  // after a failed write.
  bool ok = done == text.size() && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(tmp.c_str(), file.c_str()) != 0) {
    unlink(tmp.c_str());
    return PLAT_REG_IO;
  }
  SyncFolder(folder);
  return PLAT_REG_OK;
}

// Creates each level in turn: "/a/b" makes "/a", then "/a/b". Starting at 1 passes over the
// leading slash. EEXIST is also given for a plain file, hence the check at the end that the path
// is a folder.
static bool MakeFolders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); i++) {
    if (i < path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Names match without regard to case and the first match wins. kind and data may each be null, and
// are written only when the result is PLAT_REG_OK.
int Plat_RegQueryValue(int root, const char* subkey, const char* name, uint32_t* kind, std::string* data) {
  std::string folder;
  if (!KeyFolder(root, subkey, &folder)) return PLAT_REG_MISSING;
  std::lock_guard<std::mutex> g(s_lock);
  std::vector<RegValue> values;
  int r = ReadValues(folder, &values);
  if (r != PLAT_REG_OK) return r;
  std::string want = name ? name : "";
  for (const RegValue& v : values) {
    if (!NameEquals(v.name, want)) continue;
    if (kind) *kind = v.kind;
    if (data) *data = v.data;
    return PLAT_REG_OK;
  }
  return PLAT_REG_MISSING;
}

int Plat_RegSetValue(int root, const char* subkey, const char* name, uint32_t kind, const void* data, size_t size) {
  std::string folder;
  if (!KeyFolder(root, subkey, &folder)) return PLAT_REG_MISSING;
  std::lock_guard<std::mutex> g(s_lock);
  // The folder has to exist before the read: ReadValues reports a key without a folder as missing,
  // but a new empty one as a key with no values.
  if (!MakeFolders(folder)) return PLAT_REG_IO;
  std::vector<RegValue> values;
  int r = ReadValues(folder, &values);
  // A damaged or unreadable file stops the change here, so it is not overwritten with a list
  // lacking its old values.
  if (r != PLAT_REG_OK) return r;
  // Null data stores an empty value whatever size says.
  RegValue nv{kind, name ? name : "", std::string(static_cast<const char*>(data), data ? size : 0)};
  bool replaced = false;
  for (RegValue& v : values) {
    if (NameEquals(v.name, nv.name)) {
      v.kind = nv.kind;
      v.data = nv.data;
      replaced = true;
    }
  }
  if (!replaced) values.push_back(nv);
  return WriteValues(folder, values);
}

int Plat_RegDeleteValue(int root, const char* subkey, const char* name) {
  std::string folder;
  if (!KeyFolder(root, subkey, &folder)) return PLAT_REG_MISSING;
  std::lock_guard<std::mutex> g(s_lock);
  std::vector<RegValue> values;
  int r = ReadValues(folder, &values);
  if (r != PLAT_REG_OK) return r;
  std::string want = name ? name : "";
  size_t before = values.size();
  std::erase_if(values, [&](const RegValue& v) { return NameEquals(v.name, want); });
  // Nothing matched, so the file is left unwritten. Removing the last value still writes a file
  // with just the header, and the key goes on existing.
  if (values.size() == before) return PLAT_REG_MISSING;
  return WriteValues(folder, values);
}

int Plat_RegDeleteKey(int root, const char* subkey) {
  std::string folder;
  if (!KeyFolder(root, subkey, &folder)) return PLAT_REG_MISSING;
  std::string rootFolder;
  KeyFolder(root, "", &rootFolder);
  // Catches a null or empty subkey and one made only of separators, which all resolve to the
  // root's folder.
  if (folder == rootFolder) return PLAT_REG_MISSING;   // a root is never deleted
  std::lock_guard<std::mutex> g(s_lock);
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return PLAT_REG_MISSING;
  // Only the values file may be inside: a subkey keeps the key.
  std::string file = folder + '/' + VALUES_FILE;
  // Succeeds at once for a key that never had a values file; "not empty" leads on to the steps
  // below.
  if (rmdir(folder.c_str()) == 0) return PLAT_REG_OK;
  if (errno != ENOTEMPTY && errno != EEXIST) return PLAT_REG_IO;
  // Move the values aside first, so a key that turns out to hold subkeys
  // gets them back unchanged.
  std::string aside = folder + ".deleting";
  // The values wait beside the key's folder, not in it, so that rmdir can succeed. No key can own
  // that name, because EncodeComponent writes '.' as %2e.
  if (rename(file.c_str(), aside.c_str()) != 0) return PLAT_REG_IO;
  if (rmdir(folder.c_str()) != 0) {
    rename(aside.c_str(), file.c_str());
    return PLAT_REG_MISSING;
  }
  unlink(aside.c_str());
  return PLAT_REG_OK;
}
