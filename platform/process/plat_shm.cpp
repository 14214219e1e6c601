// Named shared memory on POSIX shared-memory objects.
#include "platform/process/plat_shm.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Creates, opens and maps shared-memory objects that processes find by name. Create and open both
// turn the name into a full one with the process-wide suffix, check it, and wrap the descriptor in
// a handle. Mapping is a separate step done on demand, and the handle remembers its one view.
// Closing a handle leaves the name in place; only an unlink removes it.
struct PlatShm {
  int fd;
  void* view;
  uint64_t viewSize;
};

uint32_t Plat_UserId() { return uint32_t(geteuid()); }

static std::mutex s_suffixLock;
static std::string s_suffix;

void Plat_ShmSetNameSuffix(const char* suffix) {
  std::lock_guard<std::mutex> g(s_suffixLock);
  s_suffix = suffix ? suffix : "";
}

std::string Plat_ShmFullName(const char* name) {
  std::lock_guard<std::mutex> g(s_suffixLock);
  return "/" + std::string(name ? name : "") + s_suffix;
}

// One path component, not "." or "..", short enough for the file system.
static bool ValidName(const std::string& full) {
  // The size counts the leading slash, so an empty name with no suffix gives "/" (size 1) and is
  // refused.
  if (full.size() < 2 || full.size() > 255) return false;
  if (full.find('/', 1) != std::string::npos) return false;
  return full != "/." && full != "/..";
}

// Takes over the descriptor: it is closed here when the allocation fails, so callers must not
// close it again.
static PlatShm* Wrap(int fd) {
  PlatShm* shm = new (std::nothrow) PlatShm{fd, nullptr, 0};
  if (!shm) close(fd);
  return shm;
}

PlatShm* Plat_ShmCreate(const char* name, uint64_t size, PlatShmError* error) {
  PlatShmError dummy;
  if (!error) error = &dummy;
  *error = PLAT_SHM_FAILED;
  std::string full = Plat_ShmFullName(name);
  // A size above INT64_MAX would turn negative in the cast to off_t.
  if (!ValidName(full) || size == 0 || size > uint64_t(INT64_MAX)) return nullptr;
  int fd = shm_open(full.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) *error = PLAT_SHM_EXISTS;
    return nullptr;
  }
  // The umask may have taken bits away, never added any; make it exact.
  fchmod(fd, 0600);
  // Reserve the pages now: a mapping of a sparse object would fault later
  // when the shared-memory file system runs out of room.
  int r;
  // posix_fallocate returns its error instead of setting errno, and also grows the new, empty
  // object to `size`.
  do r = posix_fallocate(fd, 0, off_t(size));
  while (r == EINTR);
  if (r != 0) {
    close(fd);
    // Without this the name would stay taken, and the next create would report PLAT_SHM_EXISTS.
    shm_unlink(full.c_str());
    *error = (r == ENOSPC || r == EFBIG || r == ENOMEM) ? PLAT_SHM_NO_SPACE : PLAT_SHM_FAILED;
    return nullptr;
  }
  PlatShm* shm = Wrap(fd);
  if (!shm) {
    shm_unlink(full.c_str());
    return nullptr;
  }
  *error = PLAT_SHM_OK;
  return shm;
}

PlatShm* Plat_ShmOpen(const char* name) {
  std::string full = Plat_ShmFullName(name);
  if (!ValidName(full)) return nullptr;
  int fd = shm_open(full.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  struct stat st;
  // Mode 0600 passes; 0640 leaves 040 under the mask and is refused.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    close(fd);
    return nullptr;
  }
  return Wrap(fd);
}

uint64_t Plat_ShmSize(PlatShm* shm) {
  struct stat st;
  if (!shm || fstat(shm->fd, &st) != 0 || st.st_size < 0) return 0;
  return uint64_t(st.st_size);
}

void* Plat_ShmMap(PlatShm* shm) {
  if (!shm) return nullptr;
  if (shm->view) return shm->view;
  uint64_t size = Plat_ShmSize(shm);
  // Size 0 is also what an opener sees before the creator has reserved the pages.
  if (size == 0 || size > uint64_t(SIZE_MAX)) return nullptr;
  void* p = mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, shm->fd, 0);
  if (p == MAP_FAILED) return nullptr;
  shm->view = p;
  shm->viewSize = size;
  return p;
}

// The size when mapped, which munmap needs; Plat_ShmSize asks the object anew.
uint64_t Plat_ShmMappedSize(PlatShm* shm) { return shm && shm->view ? shm->viewSize : 0; }

void Plat_ShmUnmap(PlatShm* shm) {
  if (!shm || !shm->view) return;
  munmap(shm->view, size_t(shm->viewSize));
  shm->view = nullptr;
  shm->viewSize = 0;
}

void Plat_ShmClose(PlatShm* shm) {
  if (!shm) return;
  Plat_ShmUnmap(shm);
  close(shm->fd);
  delete shm;
}

bool Plat_ShmUnlink(const char* name) {
  std::string full = Plat_ShmFullName(name);
  if (!ValidName(full)) return false;
  return shm_unlink(full.c_str()) == 0;
}
