/*
 * Reports total and available physical memory with the percentage in use. A status set by the
 * override is returned as it stands; otherwise the figures come from /proc/meminfo, or from
 * sysinfo when that lacks either value. One mutex guards the override, and the system is queried
 * outside it.
 */
#include "platform/memory/plat_memory.h"

#include <sys/sysinfo.h>

#include <cstdio>
#include <cstring>
#include <mutex>

static std::mutex s_lock;
static bool s_fixed = false;
static PlatMemoryStatus s_fixedStatus;

// MemTotal and MemAvailable of /proc/meminfo, in bytes; false when either is
// missing (kernels before 3.14 lack MemAvailable).
static bool ReadMemInfo(uint64_t* total, uint64_t* available) {
  FILE* f = fopen("/proc/meminfo", "r");
  if (!f) return false;
  char line[256];
  bool haveTotal = false, haveAvailable = false;
  while (fgets(line, sizeof line, f)) {
    unsigned long long kb;
    if (sscanf(line, "MemTotal: %llu kB", &kb) == 1) {
      *total = uint64_t(kb) * 1024u;
      haveTotal = true;
    } else if (sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
      *available = uint64_t(kb) * 1024u;
      haveAvailable = true;
    }
  }
  fclose(f);
  return haveTotal && haveAvailable;
}

bool Plat_MemoryStatus(PlatMemoryStatus* out) {
  {
    std::lock_guard<std::mutex> g(s_lock);
    if (s_fixed) {
      *out = s_fixedStatus;
      return true;
    }
  }
  // Cleared first so that a failed query leaves zeros.
  memset(out, 0, sizeof *out);
  uint64_t total = 0, available = 0;
  if (!ReadMemInfo(&total, &available)) {
    struct sysinfo info;
    if (sysinfo(&info) != 0) return false;
    total = uint64_t(info.totalram) * info.mem_unit;
    // Widened before multiplying by the unit size, so 32-bit counts don't overflow. Page cache
    // isn't included, so this fallback tends to read lower than MemAvailable.
    available = (uint64_t(info.freeram) + uint64_t(info.bufferram)) * info.mem_unit;
  }
  // Keeps the unsigned subtraction below from wrapping.
  if (available > total) available = total;
  out->totalBytes = total;
  out->availableBytes = available;
  // Rounds down: total 1000 with 335 available gives 66500 / 1000 = 66.
  out->loadPercent = total ? uint32_t((total - available) * 100u / total) : 0;
  return total != 0;
}

// The status is copied, so the caller's structure needn't outlive the call.
void Plat_MemoryStatusOverride(const PlatMemoryStatus* fixed) {
  std::lock_guard<std::mutex> g(s_lock);
  s_fixed = fixed != nullptr;
  if (fixed) s_fixedStatus = *fixed;
}
