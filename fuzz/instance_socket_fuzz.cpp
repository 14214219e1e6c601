// The running instance's request reader, driven over real sockets: the
// instance listens under a name of its own, and the input is a list of
// steps that open connections to it as a second start would, send them
// pieces of the request or fuzzed bytes, close or half-close them early,
// leave them waiting, start second instances for real, and poll between the
// pieces as the message pump does.
//
// The steps are listed in instance_socket_fuzz.h.
//
// What must hold at the end of every round: each connection whose bytes
// began with the request was taken once, no other was taken, the reader
// left no descriptor open, and nothing waited (a blocked read shows as a
// libFuzzer timeout). The listener keeps at most KEPT connections waiting;
// a round with more may drop the oldest, so there the takes may only fall
// short, never exceed.
#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/instance_socket_fuzz.h"
#include "platform/process/plat_process.h"

static const std::string REQUEST = "zt-activate\n";
constexpr size_t KEPT = 8;           // connections the listener keeps waiting
constexpr size_t MOST_PER_ROUND = 12;  // a few past that, for the drop rule
constexpr int MOST_TAKES = 64;       // polls in one step of "poll until nothing"

struct Conn {
  int fd;            // -1 once closed
  bool writable;     // not shut for writing
  std::string sent;  // what the reader may have received
};

static std::string s_name;
static std::vector<Conn> s_conns;
static size_t s_made = 0;  // connections this round, also closed ones
static int s_taken = 0;

static int OpenDescriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  if (!d) abort();
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') n++;
  closedir(d);
  return n;
}

static void Listen() {
  if (!Plat_InstanceListen(s_name.c_str())) {
    fprintf(stderr, "instance_socket_fuzz: cannot listen under %s\n", s_name.c_str());
    abort();
  }
}

static void Poll() {
  if (Plat_InstanceTakeActivation()) s_taken++;
}

static void PollUntilNothing() {
  for (int i = 0; i < MOST_TAKES && Plat_InstanceTakeActivation(); i++) s_taken++;
  // More than MOST_TAKES would mean more takes than connections.
  if (Plat_InstanceTakeActivation()) __builtin_trap();
}

static bool BeginsWithRequest(const std::string& s) { return s.compare(0, REQUEST.size(), REQUEST) == 0; }

static void Send(Conn* c, const char* bytes, size_t n) {
  if (c->fd < 0 || !c->writable || n == 0) return;
  ssize_t k = send(c->fd, bytes, n, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (k > 0) c->sent.append(bytes, size_t(k));
}

static void EndRound(int descriptorsBefore) {
  PollUntilNothing();
  for (Conn& c : s_conns)
    if (c.fd >= 0) close(c.fd);
  // Closing sends nothing: no take may follow.
  PollUntilNothing();
  int want = 0;
  for (const Conn& c : s_conns) want += BeginsWithRequest(c.sent) ? 1 : 0;
  // ZT_FUZZ_VERBOSE=1 tells what each round came to (for seeds and findings).
  static const bool verbose = getenv("ZT_FUZZ_VERBOSE") != nullptr;
  if (verbose) fprintf(stderr, "instance_socket_fuzz: round of %zu connections, %d taken\n", s_made, s_taken);
  if (s_made <= KEPT ? s_taken != want : s_taken > want) {
    fprintf(stderr, "instance_socket_fuzz: %d taken, %d requests, %zu connections\n", s_taken, want, s_made);
    __builtin_trap();
  }
  Plat_InstanceStopListening();
  if (OpenDescriptors() != descriptorsBefore) {
    fprintf(stderr, "instance_socket_fuzz: %d descriptors open, %d before\n", OpenDescriptors(), descriptorsBefore);
    __builtin_trap();
  }
  s_conns.clear();
  s_made = 0;
  s_taken = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (s_name.empty()) s_name = "fuzz:instance:" + std::to_string(getpid());
  const int descriptors = OpenDescriptors();
  Listen();
  size_t pos = 0;
  auto next = [&]() -> uint8_t { return pos < size ? data[pos++] : 0; };
  auto pick = [&]() -> Conn* {
    uint8_t b = next();
    return s_conns.empty() ? nullptr : &s_conns[b % s_conns.size()];
  };
  while (pos < size) {
    switch (next() % INST_STEPS) {
      case INST_OPEN:
        if (s_made < MOST_PER_ROUND) {
          int fd = Plat_InstanceConnect(s_name.c_str());
          if (fd >= 0) {
            s_conns.push_back({fd, true, {}});
            s_made++;
          }
        }
        break;
      case INST_REQUEST: {
        Conn* c = pick();
        size_t n = next() % 32;
        if (!c) break;
        size_t at = std::min(c->sent.size(), REQUEST.size());
        Send(c, REQUEST.data() + at, std::min(n, REQUEST.size() - at));
        break;
      }
      case INST_BYTES: {
        Conn* c = pick();
        size_t n = std::min<size_t>(next() % 32, size - pos);
        if (c) Send(c, reinterpret_cast<const char*>(data + pos), n);
        pos += n;
        break;
      }
      case INST_CLOSE:
        if (Conn* c = pick(); c && c->fd >= 0) {
          close(c->fd);
          c->fd = -1;
        }
        break;
      case INST_SHUT:
        if (Conn* c = pick(); c && c->fd >= 0 && c->writable) {
          shutdown(c->fd, SHUT_WR);
          c->writable = false;
        }
        break;
      case INST_POLL:
        Poll();
        break;
      case INST_ACTIVATE:
        // The whole request on a connection closed at once.
        if (s_made < MOST_PER_ROUND && Plat_InstanceActivate(s_name.c_str())) {
          s_conns.push_back({-1, false, REQUEST});
          s_made++;
        }
        break;
      case INST_ROUND:
        EndRound(descriptors);
        Listen();
        break;
    }
  }
  EndRound(descriptors);
  return 0;
}
