// Named mutexes between processes, activation of a running instance, and
// termination requests from signals.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "platform/process/plat_process.h"

// FNV-1a over the name bytes: names are any Shift-JIS text, the file and
// socket names only need to be stable and distinct.
static uint64_t HashName(const char* name) {
  uint64_t h = 1469598103934665603ull;
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(name); *p; p++) {
    h ^= *p;
    h *= 1099511628211ull;
  }
  return h;
}

static bool OwnedPrivateFolder(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
         (st.st_mode & 022) == 0;
}

std::string Plat_RuntimeFolder() {
  const char* x = getenv("XDG_RUNTIME_DIR");
  if (x && x[0] == '/' && OwnedPrivateFolder(x)) return x;
  std::string dir = "/tmp/zt-" + std::to_string(unsigned(getuid()));
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  // A folder someone else made (or a symbolic link) would let that user hold
  // or steal our locks.
  if (!OwnedPrivateFolder(dir)) return std::string();
  return dir;
}

// ---- Named mutexes ---------------------------------------------------------

struct PlatNamedMutex {
  int fd;
};

PlatNamedMutex* Plat_NamedMutexCreate(const char* name, bool* alreadyHeld) {
  if (alreadyHeld) *alreadyHeld = false;
  std::string dir = Plat_RuntimeFolder();
  if (dir.empty() || !name) return nullptr;
  char file[64];
  snprintf(file, sizeof file, "/zt-%016llx.lock", (unsigned long long)HashName(name));
  // Close-on-exec: a program started while the lock is held (a restarted
  // engine) must not keep it alive.
  int fd = open((dir + file).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  // flock belongs to the open file description, so a second open of the same
  // name in this process also finds it held. The lock file is never removed:
  // removing it would let two processes lock two different files.
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK && alreadyHeld) *alreadyHeld = true;
    close(fd);
    return nullptr;
  }
  PlatNamedMutex* m = new PlatNamedMutex{fd};
  return m;
}

void Plat_NamedMutexRelease(PlatNamedMutex* m) {
  if (!m) return;
  close(m->fd);  // drops the lock
  delete m;
}

// ---- Instance activation ---------------------------------------------------

static const char ACTIVATE_REQUEST[] = "zt-activate\n";
static constexpr size_t REQUEST_LEN = sizeof ACTIVATE_REQUEST - 1;
static constexpr size_t MAX_PENDING = 8;

struct PendingPeer {
  int fd;
  size_t got;  // request bytes received so far
};

static std::mutex s_instLock;
static int s_listenFd = -1;
static std::vector<PendingPeer> s_pending;
static int s_activations = 0;

// Abstract socket names vanish with the process, so a crashed instance leaves
// nothing behind. The user id is part of the name: the abstract namespace is
// shared by every user of the machine.
static socklen_t InstanceAddress(const char* name, sockaddr_un* addr) {
  memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  int n = snprintf(addr->sun_path + 1, sizeof addr->sun_path - 1, "zt-instance-%u-%016llx",
                   unsigned(getuid()), (unsigned long long)HashName(name));
  return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(n));
}

bool Plat_InstanceListen(const char* name) {
  if (!name) return false;
  std::lock_guard<std::mutex> g(s_instLock);
  if (s_listenFd >= 0) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_un addr;
  socklen_t len = InstanceAddress(name, &addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return false;
  }
  s_listenFd = fd;
  return true;
}

void Plat_InstanceStopListening() {
  std::lock_guard<std::mutex> g(s_instLock);
  if (s_listenFd >= 0) close(s_listenFd);
  s_listenFd = -1;
  for (const PendingPeer& p : s_pending) close(p.fd);
  s_pending.clear();
  s_activations = 0;
}

int Plat_InstanceConnect(const char* name) {
  if (!name) return -1;
  // Non-blocking: an instance that hangs and never accepts fills its queue,
  // and a blocking connect would then hang this start too.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_un addr;
  socklen_t len = InstanceAddress(name, &addr);
  int r;
  do r = connect(fd, reinterpret_cast<sockaddr*>(&addr), len);
  while (r != 0 && errno == EINTR);
  if (r != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool Plat_InstanceActivate(const char* name) {
  int fd = Plat_InstanceConnect(name);
  if (fd < 0) return false;
  // The request is small enough for the socket buffer: the write completes
  // once the listener has queued the connection, even before it accepts.
  ssize_t n;
  do n = send(fd, ACTIVATE_REQUEST, REQUEST_LEN, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  close(fd);
  return n == ssize_t(REQUEST_LEN);
}

// Reads what has arrived on a pending connection. True when the connection is
// done with (request complete, closed early or garbage).
static bool ServePeer(PendingPeer* p) {
  for (;;) {
    char buf[REQUEST_LEN];
    ssize_t n = recv(p->fd, buf, REQUEST_LEN - p->got, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
    if (n == 0) return true;
    if (memcmp(buf, ACTIVATE_REQUEST + p->got, size_t(n)) != 0) return true;
    p->got += size_t(n);
    if (p->got == REQUEST_LEN) {
      s_activations++;
      return true;
    }
  }
}

bool Plat_InstanceTakeActivation() {
  std::lock_guard<std::mutex> g(s_instLock);
  if (s_listenFd >= 0) {
    for (;;) {
      int fd = accept4(s_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        break;
      }
      // Only this user's processes may raise our window.
      ucred cred;
      socklen_t clen = sizeof cred;
      if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &clen) != 0 || cred.uid != getuid()) {
        close(fd);
        continue;
      }
      // The request is normally there already; only a connection still
      // waiting for it is kept, and the oldest such one is dropped when too
      // many wait (a local process cannot make this list grow).
      PendingPeer peer{fd, 0};
      if (ServePeer(&peer)) {
        close(fd);
        continue;
      }
      if (s_pending.size() >= MAX_PENDING) {
        close(s_pending.front().fd);
        s_pending.erase(s_pending.begin());
      }
      s_pending.push_back(peer);
    }
  }
  for (size_t i = 0; i < s_pending.size();) {
    if (ServePeer(&s_pending[i])) {
      close(s_pending[i].fd);
      s_pending.erase(s_pending.begin() + long(i));
    } else {
      i++;
    }
  }
  if (s_activations == 0) return false;
  s_activations--;
  return true;
}

// ---- Termination requests --------------------------------------------------

// A lock-free atomic is safe to touch from a signal handler.
static std::atomic<int> s_termRequested{0};
static_assert(std::atomic<int>::is_always_lock_free);

static std::atomic<std::atomic<uint8_t>*> s_termFlag{nullptr};
static_assert(std::atomic<uint8_t>::is_always_lock_free);
static_assert(std::atomic<std::atomic<uint8_t>*>::is_always_lock_free);

static std::atomic<int> s_termSeen{0};

static void OnTerminationSignal(int) {
  s_termRequested.store(1);
  s_termSeen.store(1);
  if (std::atomic<uint8_t>* flag = s_termFlag.load()) flag->store(1);
}

void Plat_SetTerminationFlag(std::atomic<uint8_t>* flag) { s_termFlag.store(flag); }

bool Plat_TerminationSeen() { return s_termSeen.load() != 0; }

void Plat_InstallSignalHandlers() {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

bool Plat_TakeTerminationRequest() {
  return s_termRequested.exchange(0) != 0;
}
