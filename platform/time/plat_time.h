// Time: a millisecond clock that wraps like a 32-bit counter, sleeping, and the
// local time. The headless backend can switch to a settable clock, so pacing
// and waits are tested deterministically: a sleep then advances the clock
// instead of waiting.
#pragma once
#include <cstdint>

struct PlatLocalTime {
  int year;    // e.g. 2026
  int month;   // 1..12
  int day;     // 1..31
  int weekday; // 0 Sunday .. 6
  int hour, minute, second, millisecond;
};

uint32_t Plat_TimeMs();                // milliseconds, wraps at 2^32
void Plat_SleepMs(uint32_t ms);        // 0 yields the processor
void Plat_LocalTime(PlatLocalTime* out);

// Settable clock (tests). While manual, Plat_TimeMs returns the set value and
// Plat_SleepMs(n) advances it by n without waiting.
void Plat_ClockSetManual(bool manual);
bool Plat_ClockIsManual();
void Plat_ClockSet(uint32_t ms);
void Plat_ClockAdvance(uint32_t ms);
// Fixed local time (tests); null restores the real one.
void Plat_LocalTimeOverride(const PlatLocalTime* fixed);
