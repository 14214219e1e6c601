// How long a test waits for an event it needs (a process ending, a window
// appearing, a file being written). The machine may be shared and loaded, so
// the wait is for the event itself, with a ceiling of minutes that only a
// hung program reaches.
#pragma once

#include <chrono>
#include <thread>

constexpr int EVENT_CEILING_MS = 5 * 60 * 1000;

// Polls `happened` until it is true or the ceiling passes; whether it came.
template <class F>
bool WaitForEvent(F happened, int ceilingMs = EVENT_CEILING_MS, int pollMs = 10) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ceilingMs);
  for (;;) {
    if (happened()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
  }
}
