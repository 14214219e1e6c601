/*
 * Gives time from the system clocks or from values the program sets. One atomic flag decides for
 * both clock reads and sleeps, so a manual sleep moves the reading forward at once. A fixed local
 * time is independent of that flag and has its own lock.
 */
#include "platform/time/plat_time.h"

#include "platform/thread/plat_thread.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <sched.h>

static std::atomic<bool> s_manual{false};
static std::atomic<uint32_t> s_manualNow{0};
static std::mutex s_localLock;
static bool s_localFixed = false;
static PlatLocalTime s_localTime;

uint32_t Plat_TimeMs() {
  if (s_manual.load()) return s_manualNow.load();
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
  // Keeps the low 32 bits, so 4294967301 ms reads as 5; unsigned subtraction still gives the right
  // elapsed time across the wrap.
  return uint32_t(ms);
}

void Plat_SleepMs(uint32_t ms) {
  if (s_manual.load()) {
    s_manualNow.fetch_add(ms);
    if (ms == 0) sched_yield();
    return;
  }
  if (Plat_IsMainThread()) {
    // The main thread's pauses (the pacer, the quit and shutdown loops) still
    // run what other threads hand to it, such as their dialogs.
    if (ms == 0) {
      if (Plat_MainThreadCallsWaiting()) Plat_ServeMainThreadCalls();
      sched_yield();
    } else {
      Plat_SleepServingCalls(ms);
    }
    return;
  }
  if (ms == 0) {
    sched_yield();
    return;
  }
  // 1500 ms becomes 1 s and 500000000 ns; a signal leaves the unslept remainder in ts for the next
  // round.
  timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void Plat_LocalTime(PlatLocalTime* out) {
  {
    std::lock_guard<std::mutex> g(s_localLock);
    if (s_localFixed) {
      *out = s_localTime;
      return;
    }
  }
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t;
  localtime_r(&ts.tv_sec, &t);
  out->year = t.tm_year + 1900;
  out->month = t.tm_mon + 1;
  out->day = t.tm_mday;
  out->weekday = t.tm_wday;
  out->hour = t.tm_hour;
  out->minute = t.tm_min;
  out->second = t.tm_sec;
  out->millisecond = int(ts.tv_nsec / 1000000);
}

void Plat_ClockSetManual(bool manual) {
  // Entering manual mode starts from the real reading; repeating the call keeps the value already
  // set.
  if (manual && !s_manual.load()) {
    s_manual.store(false);
    s_manualNow.store(Plat_TimeMs());
  }
  s_manual.store(manual);
}
bool Plat_ClockIsManual() { return s_manual.load(); }
void Plat_ClockSet(uint32_t ms) { s_manualNow.store(ms); }
void Plat_ClockAdvance(uint32_t ms) { s_manualNow.fetch_add(ms); }

void Plat_LocalTimeOverride(const PlatLocalTime* fixed) {
  std::lock_guard<std::mutex> g(s_localLock);
  s_localFixed = fixed != nullptr;
  // Copied under the lock, so the caller's struct need not outlive the call.
  if (fixed) s_localTime = *fixed;
}
