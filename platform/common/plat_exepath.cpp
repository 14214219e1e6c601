/*
 * Gives the path of the running program from the /proc/self/exe link, unless a non-empty override
 * is set; an empty string means the link could not be read.
 */
#include <climits>
#include <mutex>
#include <string>
#include <unistd.h>

#include "platform/plat_process.h"

static std::mutex s_lock;
static std::string s_override;

std::string Plat_ExecutablePath() {
  {
    std::lock_guard<std::mutex> g(s_lock);
    if (!s_override.empty()) return s_override;
  }
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  return std::string(buf, size_t(n));
}

void Plat_SetExecutablePathOverride(const char* realPath) {
  std::lock_guard<std::mutex> g(s_lock);
  s_override = realPath ? realPath : "";
}
