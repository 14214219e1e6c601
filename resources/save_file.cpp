// Save data, the file half: name rules, the save folder, the C-runtime error
// numbers, and writing save files so that none is ever torn.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "core/err.h"
#include "core/settings.h"
#include "core/str.h"
#include "platform/text/plat_text.h"
#include "resources/save_data.h"
#include "resources/save_internal.h"
#include "resources/save_texts.h"
#include "resources/write_place.h"
#include "script/script_files.h"

// --- Names --------------------------------------------------------------------

uint32_t Save_CheckName(const char* name, std::string* out) {
  std::string n = name ? name : "";
  if (n.size() > SAVE_NAME_MAX) return SAVE_ERR_NAME_LONG;
  std::vector<char> buf(n.begin(), n.end());
  buf.push_back(0);
  Str_LowerAscii(buf.data());
  Str_ReplaceChar(buf.data(), '/', '\\');
  // Any separator (a trail byte 0x5C of a double-byte character is no
  // separator and stays).
  for (size_t i = 0; buf[i]; i++) {
    if (Plat_IsSjisLead(uint8_t(buf[i])) && buf[i + 1]) {
      i++;
      continue;
    }
    if (buf[i] == '\\') return SAVE_ERR_SEPARATOR;
  }
  n = buf.data();
  if (n.size() < 3 || n.compare(n.size() - 3, 3, ".sd") != 0) n += ".sd";
  *out = n;
  return 0;
}

std::string Save_RealPath(const std::string& name) {
  return std::string(g_saveFolderReal) + Plat_SjisToUtf8(name);
}

// The temporary file beside a save file: one name, so a writer killed
// mid-save leaves at most one behind, which the next save replaces.
static constexpr char SAVE_TEMP_SUFFIX[] = ".tmp";

std::string Save_TempPath(const std::string& path) { return path + SAVE_TEMP_SUFFIX; }

bool Save_MakeFolder() {
  // Every missing folder of the path, absolute or relative: the folders of
  // the per-user modes are several levels below a folder that exists.
  std::string path = g_saveFolderReal;
  if (path.empty()) return true;
  for (size_t i = 1; i <= path.size(); i++) {
    if (i < path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// --- C-runtime error numbers ------------------------------------------------------

int Save_CrtErrno(int e) {
  // The command table's texts are indexed by the numbers of the Windows C
  // runtime. Linux agrees with it from 1 to ERANGE (34; 15 and 26 are
  // unused there and have its unknown-error text); above, they part.
  switch (e) {
    case EDEADLK: return 36;
    case ENAMETOOLONG: return 38;
    case ENOLCK: return 39;
    case ENOSYS: return 40;
    case ENOTEMPTY: return 41;
    case EILSEQ: return 42;
    case EDQUOT: return 28;   // a full quota is a full disk to the player
    case ELOOP: return 2;     // no such file as far as the name goes
    default: break;
  }
  if (e >= 1 && e <= 34) return e;
  return -1;   // no counterpart: shown with the text for unknown numbers
}

const char* Save_CrtErrorText(int crt) {
  if (crt >= 0 && crt < SCR_CMD_STRINGS && g_cmdStrings[crt]) return g_cmdStrings[crt];
  return "Unknown error";
}

// --- Whole-file replacement --------------------------------------------------------

namespace {

int WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (w == 0) return ENOSPC;
    p += w;
    n -= size_t(w);
  }
  return 0;
}

// Reads a whole file into out (its capacity is kept): 0, ENOENT when
// absent, or another errno. The size is only a hint: the file is read to
// its end.
int ReadFile(const std::string& path, std::vector<uint8_t>* out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  size_t hint = fstat(fd, &st) == 0 && st.st_size > 0 ? size_t(st.st_size) : 0;
  int rc = 0;
  size_t have = 0;
  try {
    out->resize(hint + 1);
    for (;;) {
      if (have == out->size()) out->resize(out->size() * 2);
      ssize_t n = read(fd, out->data() + have, out->size() - have);
      if (n < 0) {
        if (errno == EINTR) continue;
        rc = errno;
        break;
      }
      if (n == 0) break;
      have += size_t(n);
    }
  } catch (const std::bad_alloc&) {
    rc = ENOMEM;
  }
  close(fd);
  out->resize(have);
  return rc;
}

// The old and the new file image. Kept for the run, like the encoder's
// scratch buffer: saving reuses their pages instead of faulting in fresh
// ones each time.
std::vector<uint8_t> s_old, s_out;

}  // namespace

int Save_ReplaceFile(const std::string& path, const uint8_t* bytes, size_t size) {
  // A save file is a script write like any other: once start-up has fixed
  // the folders, it is written only in one of them, through that open
  // folder. The rename replaces whatever the name holds, a link too, and
  // never follows it.
  ResPlace place;
  errno = 0;
  if (!Res_OpenPlaceReal(path, &place)) return errno ? errno : ENOENT;
  if (Res_WriteRootsFixed() && !Res_PlaceInside(place, RES_PLACE_REPLACE)) return EACCES;
  ResTempFile t;
  if (!Res_TempOpen(place, &t, SAVE_TEMP_SUFFIX)) return errno ? errno : EIO;
  int rc = WriteAll(fileno(t.f), bytes, size);
  if (!Res_TempFinish(&t, rc == 0) && rc == 0) rc = errno ? errno : EIO;
  return rc;
}

// --- Writing pending slots into a file ------------------------------------------------

int Save_WritePendingToFile(const std::string& path, const char* fileName, const char* cmd) {
  auto createError = [&](int e) {
    int crt = Save_CrtErrno(e);
    Err_ReportAtLineFmt(SAVE_ERR_CREATE, 1, cmd, fileName, crt, Save_CrtErrorText(crt));
    return -1;
  };
  std::vector<uint8_t>& old = s_old;
  std::vector<uint8_t>& out = s_out;
  out.clear();
  int rc = ReadFile(path, &old);
  if (rc == ENOMEM) {
    Err_ReportAtLine(SAVE_ERR_NO_MEMORY, 1);
    return -1;
  }
  try {
    if (rc == ENOENT) {
      if (!Save_MakeFolder()) return createError(errno ? errno : ENOENT);
      Save_BuildNewImage(&out);
      rc = Save_ReplaceFile(path, out.data(), out.size());
      if (rc) return createError(rc);
      Save_FreeRecordBuffer(-1);
      return 0;
    }
    if (rc) return createError(rc);

    // An existing file: it must be a save file before anything is added.
    if (old.size() < 4 || memcmp(old.data(), "ZTSD", 4) != 0 || old.size() < SAVE_DATA_START) {
      Err_ReportAtLineFmt(SAVE_ERR_MAGIC, 1, cmd, fileName);
      return -1;
    }
    if (Save_ReadBytes32(old.data() + 4) != SAVE_VERSION) {
      Err_ReportAtLineFmt(SAVE_ERR_VERSION, 1, cmd, fileName);
      return -1;
    }
    uint32_t count = Save_ReadBytes32(old.data() + 8);
    uint32_t dir[SAVE_SLOTS];
    for (uint32_t i = 0; i < SAVE_SLOTS; i++) dir[i] = Save_ReadBytes32(old.data() + SAVE_HEADER_SIZE + 4 * i);

    bool collision = false;
    for (uint32_t d = 1; d <= SAVE_SLOTS; d++)
      if (Save_SlotPending(d) && dir[d - 1] != 0) collision = true;

    if (!collision) {
      // Append at the end of the old content.
      out.swap(old);
      for (uint32_t d = 1; d <= SAVE_SLOTS; d++) {
        const std::vector<uint8_t>& s = Save_Slot(d);
        if (s.empty()) continue;
        if (out.size() + 4 + s.size() > UINT32_MAX) throw std::bad_alloc();
        dir[d - 1] = uint32_t(out.size());
        uint8_t b[4];
        Save_PatchBytes32(b, d);
        out.insert(out.end(), b, b + 4);
        out.insert(out.end(), s.begin(), s.end());
        count++;
      }
    } else {
      // Rewrite in file order, each old record replaced by the pending one
      // of its slot. The old records are checked whole first: the file is
      // left as it is when any of them is damaged.
      size_t pos = SAVE_DATA_START;
      while (pos < old.size()) {
        if (old.size() - pos < 4 + SAVE_RECORD_HEADER) {
          Err_ShowBox("", "%s", SAVE_BOX_LOAD_ERROR);
          return -1;
        }
        uint32_t d = Save_ReadBytes32(old.data() + pos);
        if (d == 0 || d > SAVE_SLOTS) {
          Err_ShowBox("", SAVE_BOX_BAD_DNO, int(d));
          return -1;
        }
        uint64_t len = 4 + uint64_t(SAVE_RECORD_HEADER) + Save_ReadBytes32(old.data() + pos + 8);
        if (len > old.size() - pos) {
          Err_ShowBox("", "%s", SAVE_BOX_LOAD_ERROR);
          return -1;
        }
        pos += size_t(len);
      }
      out.assign(old.begin(), old.begin() + SAVE_DATA_START);
      uint32_t newDir[SAVE_SLOTS] = {};
      bool used[SAVE_SLOTS + 1] = {};
      pos = SAVE_DATA_START;
      while (pos < old.size()) {
        uint32_t d = Save_ReadBytes32(old.data() + pos);
        size_t len = 4 + SAVE_RECORD_HEADER + Save_ReadBytes32(old.data() + pos + 8);
        if (out.size() > UINT32_MAX) throw std::bad_alloc();
        if (Save_SlotPending(d)) {
          // A damaged file may hold a slot twice: the new record takes the
          // first place and the other copies go.
          if (!used[d]) {
            const std::vector<uint8_t>& s = Save_Slot(d);
            newDir[d - 1] = uint32_t(out.size());
            out.insert(out.end(), old.begin() + pos, old.begin() + pos + 4);
            out.insert(out.end(), s.begin(), s.end());
            used[d] = true;
          }
        } else {
          newDir[d - 1] = uint32_t(out.size());
          out.insert(out.end(), old.begin() + pos, old.begin() + pos + len);
        }
        pos += len;
      }
      for (uint32_t d = 1; d <= SAVE_SLOTS; d++) {
        if (!Save_SlotPending(d) || used[d]) continue;
        const std::vector<uint8_t>& s = Save_Slot(d);
        if (out.size() + 4 + s.size() > UINT32_MAX) throw std::bad_alloc();
        newDir[d - 1] = uint32_t(out.size());
        uint8_t b[4];
        Save_PatchBytes32(b, d);
        out.insert(out.end(), b, b + 4);
        out.insert(out.end(), s.begin(), s.end());
      }
      memcpy(dir, newDir, sizeof dir);
      // The slots the directory names (the old count plus those appended,
      // for any file that was not damaged).
      count = 0;
      for (uint32_t e : dir) count += e != 0;
    }
    Save_BuildImage(dir, count, out.data());
  } catch (const std::bad_alloc&) {
    Err_ReportAtLine(SAVE_ERR_NO_MEMORY, 1);
    return -1;
  }
  rc = Save_ReplaceFile(path, out.data(), out.size());
  if (rc) return createError(rc);
  Save_FreeRecordBuffer(-1);
  return 0;
}
