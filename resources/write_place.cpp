// Where script writes may land (see write_place.h).
#include "resources/write_place.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/err.h"
#include "core/settings.h"
#include "platform/file/plat_file.h"
#include "platform/text/plat_text.h"

// "[%s]\nはゲームフォルダとセーブフォルダの外なので扱えません。"
const char FILE_MSG_OUTSIDE[] =
    "[%s]\n\x82\xcd\x83\x51\x81\x5b\x83\x80\x83\x74\x83\x48\x83\x8b\x83\x5f\x82\xc6\x83\x5a\x81\x5b\x83\x75\x83\x74"
    "\x83\x48\x83\x8b\x83\x5f\x82\xcc\x8a\x4f\x82\xc8\x82\xcc\x82\xc5\x88\xb5\x82\xa6\x82\xdc\x82\xb9\x82\xf1\x81\x42";

ResPlace::~ResPlace() {
  if (folderFd >= 0) close(folderFd);
}

namespace {

bool Inside(const std::string& where, const char* root) {
  size_t n = strlen(root);
  if (n == 1) return true;   // the file-system root holds everything
  return where.compare(0, n, root) == 0 && (where.size() == n || where[n] == '/');
}

bool InsideARoot(const std::string& where) {
  if (where.empty()) return false;
  for (const char* root : g_writeRootsReal)
    if (root[0] && Inside(where, root)) return true;
  return false;
}

bool IsARoot(const std::string& where) {
  for (const char* root : g_writeRootsReal)
    if (root[0] && where == root) return true;
  return false;
}

// Where the system has an open descriptor: what its file-system entry in
// /proc says, absolute with every link resolved. Empty when it cannot tell.
std::string DescriptorPath(int fd) {
  char link[40];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  std::string out(PATH_MAX + 1, '\0');
  ssize_t n = readlink(link, out.data(), out.size());
  if (n <= 0 || size_t(n) >= out.size() || out[0] != '/') return std::string();
  out.resize(size_t(n));
  return out;
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace

bool Res_OpenPlaceReal(const std::string& realPath, ResPlace* place) {
  if (place->folderFd >= 0) close(place->folderFd);
  place->folderFd = -1;
  place->folder.clear();
  place->name.clear();
  place->real = realPath;
  std::string path = realPath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  std::string_view last = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  if (last.empty() || last == "." || last == "..") {
    // A folder named by itself ("." or a path ending in ".."): its own
    // parent and name, as the system resolves it now. The folder opened
    // below is judged all the same, so nothing that changes meanwhile can
    // move the act.
    path = Plat_SystemPath(path.c_str());
    if (path.size() <= 1) return false;   // unknown, or the file-system root, which has no folder
    slash = path.rfind('/');
  }
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  place->name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  place->folder = DescriptorPath(fd);
  if (place->folder.empty()) {
    close(fd);
    errno = ENOENT;
    return false;
  }
  place->folderFd = fd;
  return true;
}

bool Res_OpenPlace(const char* gamePath, ResPlace* place) {
  return Res_OpenPlaceReal(Plat_RealPath(gamePath ? gamePath : ""), place);
}

bool Res_PlaceInside(const ResPlace& place, ResPlaceUse use) {
  if (place.folderFd < 0) return InsideARoot(Plat_SystemPath(place.real.c_str()));
  if (!InsideARoot(place.folder)) return false;
  // The fixed folders are the boundary, not something inside it.
  if (use == RES_PLACE_DELETE && IsARoot(Join(place.folder, place.name))) return false;
  struct stat st;
  if (use != RES_PLACE_REPLACE && fstatat(place.folderFd, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode)) {
    int fd = openat(place.folderFd, place.name.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return false;   // a link that leads nowhere
    bool inside = InsideARoot(DescriptorPath(fd));
    close(fd);
    if (!inside) return false;
  }
  return true;
}

bool Res_WriteRootsFixed() {
  for (const char* root : g_writeRootsReal)
    if (root[0]) return true;
  return false;
}

bool Res_PlaceRemoveFile(const ResPlace& place) {
  if (place.folderFd < 0) {
    errno = EBADF;
    return false;
  }
  return unlinkat(place.folderFd, place.name.c_str(), 0) == 0;
}

bool Res_PlaceRemoveFolder(const ResPlace& place) {
  if (place.folderFd < 0) {
    errno = EBADF;
    return false;
  }
  return unlinkat(place.folderFd, place.name.c_str(), AT_REMOVEDIR) == 0;
}

bool Res_PlaceMakeFolder(const ResPlace& place) {
  if (place.folderFd < 0) {
    errno = EBADF;
    return false;
  }
  if (mkdirat(place.folderFd, place.name.c_str(), 0777) == 0) return true;
  int e = errno;
  struct stat st;
  bool there = e == EEXIST && fstatat(place.folderFd, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISDIR(st.st_mode);
  errno = e;
  return there;
}

// --- Files written whole ------------------------------------------------------

namespace {

// Six letters or digits, as the C library's temporary names have.
std::string RandomTag() {
  static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uint8_t bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
    // Without the kernel's randomness a counter and the clock still make
    // names that a retry can step past.
    static unsigned counter = 0;
    unsigned v = ++counter * 2654435761u ^ unsigned(getpid()) ^ unsigned(time(nullptr));
    for (uint8_t& b : bytes) b = uint8_t(v >>= 5);
  }
  std::string tag;
  for (uint8_t b : bytes) tag += ALPHABET[b % (sizeof ALPHABET - 1)];
  return tag;
}

constexpr int TEMP_FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

bool Res_TempOpen(const ResPlace& place, ResTempFile* t, const char* fixedSuffix) {
  t->f = nullptr;
  t->folderFd = place.folderFd;
  t->name = place.name;
  if (place.folderFd < 0 || place.name.empty()) {
    errno = ENOENT;
    return false;
  }
  // Always a new file: an existing name (a link, or a second name of a file
  // elsewhere) is never written through.
  int fd = -1;
  if (fixedSuffix) {
    t->tempName = place.name + fixedSuffix;
    unlinkat(place.folderFd, t->tempName.c_str(), 0);
    fd = openat(place.folderFd, t->tempName.c_str(), TEMP_FLAGS, 0644);
  } else {
    for (int tries = 0; tries < 100 && fd < 0; tries++) {
      t->tempName = place.name + "." + RandomTag();
      fd = openat(place.folderFd, t->tempName.c_str(), TEMP_FLAGS, 0644);
      if (fd < 0 && errno != EEXIST) break;
    }
  }
  if (fd < 0) return false;
  t->f = fdopen(fd, "wb");
  if (!t->f) {
    int e = errno;
    close(fd);
    unlinkat(place.folderFd, t->tempName.c_str(), 0);
    errno = e;
    return false;
  }
  return true;
}

bool Res_TempFinish(ResTempFile* t, bool ok) {
  if (!t->f) {
    errno = EBADF;
    return false;
  }
  int err = 0;
  auto step = [&err](bool good) {
    if (!good && !err) err = errno ? errno : EIO;
    return good;
  };
  ok = step(fflush(t->f) == 0) && ok;
  ok = ok && step(fsync(fileno(t->f)) == 0);
  ok = step(fclose(t->f) == 0) && ok;
  t->f = nullptr;
  if (ok && step(renameat(t->folderFd, t->tempName.c_str(), t->folderFd, t->name.c_str()) == 0)) {
    // The rename itself must reach the disk, or a crash could bring back
    // the old name (or neither file on some file systems).
    int d = openat(t->folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
      fsync(d);
      close(d);
    }
    return true;
  }
  unlinkat(t->folderFd, t->tempName.c_str(), 0);
  errno = err ? err : EIO;
  return false;
}

// --- The rule for script paths ------------------------------------------------------

// The rule for a game path without acting on it.
static bool PathConfined(const char* gamePath) {
  ResPlace place;
  Res_OpenPlace(gamePath, &place);
  return Res_PlaceInside(place, RES_PLACE_WRITE);
}

bool Res_OpenConfinedPlace(const char* gamePath, ResPlaceUse use, ResPlace* place) {
  Res_OpenPlace(gamePath, place);
  if (Res_PlaceInside(*place, use)) return true;
  Err_ShowBox("", FILE_MSG_OUTSIDE, gamePath ? gamePath : "");
  return false;
}

// The place the player picked in the last save dialog: the real folder it is
// in (system form) and its own name as chosen (Shift-JIS). Held for one write.
static bool s_chosenHeld = false;
static std::string s_chosenFolder, s_chosenName;

// A game path cut before its last component: the text up to it and the
// component. False when the path ends at a separator (it names no file).
static bool SplitLast(const char* gamePath, std::string* prefix, std::string* name) {
  std::string_view p(gamePath ? gamePath : "");
  std::vector<std::string_view> parts = Plat_SplitGamePath(p);
  if (parts.empty() || parts.back().data() + parts.back().size() != p.data() + p.size()) return false;
  prefix->assign(p.substr(0, size_t(parts.back().data() - p.data())));
  name->assign(parts.back());
  return true;
}

void Res_AllowChosenPath(const char* gamePath) {
  std::string prefix;
  s_chosenHeld = SplitLast(gamePath, &prefix, &s_chosenName);
  if (!s_chosenHeld) return;
  s_chosenFolder = Plat_SystemPath(Plat_RealPath(prefix.empty() ? "." : prefix.c_str()).c_str());
  s_chosenHeld = !s_chosenFolder.empty();
}

void Res_ForgetChosenPath() { s_chosenHeld = false; }

bool Res_OpenWritePlace(const char* writePath, const char* chosenForm, ResPlace* place) {
  Res_OpenPlace(writePath, place);
  if (s_chosenHeld) {
    // Whatever it is, the write that follows the dialog uses up the choice.
    s_chosenHeld = false;
    // The folder that will be written in is the one picked (it is open, so
    // it stays the one picked), and the name is the one picked: the
    // commands lower-case the paths they are given, and the name the player
    // typed may not exist yet, so it is matched as the system matches names.
    // The form the script gave and the written path share their folder text.
    std::string formPrefix, formName, writePrefix, writeName;
    if (place->folderFd >= 0 && place->folder == s_chosenFolder &&
        SplitLast(chosenForm ? chosenForm : writePath, &formPrefix, &formName) &&
        SplitLast(writePath, &writePrefix, &writeName) && formPrefix == writePrefix &&
        Plat_SjisEqualNoCase(formName, s_chosenName))
      return true;
  }
  if (Res_PlaceInside(*place, RES_PLACE_WRITE)) return true;
  Err_ShowBox("", FILE_MSG_OUTSIDE, writePath ? writePath : "");
  return false;
}

bool Res_CreateFolders(const char* gamePath) {
  std::string_view p(gamePath ? gamePath : "");
  std::vector<std::string> folders;
  for (std::string_view comp : Plat_SplitGamePath(p)) {
    size_t end = size_t(comp.data() - p.data()) + comp.size();
    if (end < p.size()) folders.emplace_back(p.substr(0, end));   // a separator follows
  }
  // Every folder that would be made is checked before any is made: a path
  // may leave the game folder and come back ("..\out\..\game\x").
  for (const std::string& f : folders)
    if (!Plat_IsDirectory(f.c_str()) && !PathConfined(f.c_str())) return false;
  // Each one is then made in the folder that is judged again as it is
  // opened for the making: something may have changed since.
  for (const std::string& f : folders) {
    if (Plat_IsDirectory(f.c_str())) continue;
    ResPlace place;
    Res_OpenPlace(f.c_str(), &place);
    if (!Res_PlaceInside(place, RES_PLACE_WRITE)) return false;
    Res_PlaceMakeFolder(place);
  }
  return true;
}
