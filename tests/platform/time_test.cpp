/*
 * Checks the manual clock, real sleeping and the local-time override. Clock mode and override are
 * state shared between the tests, so a test that changes one puts the real source back before it
 * ends.
 */
#include <gtest/gtest.h>

#include "platform/time/plat_time.h"

TEST(PlatTime, ManualClock) {
  uint32_t before = Plat_TimeMs();
  Plat_ClockSetManual(true);
  EXPECT_TRUE(Plat_ClockIsManual());
  // The manual clock starts where the real one was, so waits in progress
  // do not jump.
  EXPECT_LT(uint32_t(Plat_TimeMs() - before), 1000u);
  struct Step {
    enum { SET, SLEEP, ADVANCE } op;
    uint32_t arg;
    uint32_t want;
  } steps[] = {
      {Step::SET, 1000, 1000},
      {Step::SLEEP, 16, 1016},
      {Step::SLEEP, 0, 1016},  // a yield only
      {Step::ADVANCE, 4, 1020},
      {Step::SET, 0xfffffff0u, 0xfffffff0u},
      {Step::SLEEP, 0x20, 0x10},  // wraps like the 32-bit counter
      {Step::ADVANCE, 0xffffffffu, 0x0f},
  };
  // Each step starts from the value the last one left. 0xfffffff0 + 0x20 wraps to 0x10, and
  // advancing by 0xffffffff is the same as going back one, to 0x0f.
  for (const Step& s : steps) {
    if (s.op == Step::SET) Plat_ClockSet(s.arg);
    if (s.op == Step::SLEEP) Plat_SleepMs(s.arg);
    if (s.op == Step::ADVANCE) Plat_ClockAdvance(s.arg);
    EXPECT_EQ(Plat_TimeMs(), s.want);
  }
  Plat_ClockSetManual(true);  // again: keeps the value
  EXPECT_EQ(Plat_TimeMs(), 0x0fu);
  Plat_ClockSetManual(false);
  EXPECT_FALSE(Plat_ClockIsManual());
}

TEST(PlatTime, RealSleepWaitsAtLeastTheTime) {
  uint32_t t0 = Plat_TimeMs();
  Plat_SleepMs(20);
  uint32_t t1 = Plat_TimeMs();
  // Unsigned subtraction stays right across a wrap: from 0xfffffff8 to 0x0c gives 20.
  EXPECT_GE(uint32_t(t1 - t0), 20u);
}

TEST(PlatTime, LocalTime) {
  PlatLocalTime fixed{2026, 12, 17, 4, 5, 6, 7, 890};
  Plat_LocalTimeOverride(&fixed);
  PlatLocalTime t{};
  Plat_LocalTime(&t);
  EXPECT_EQ(t.year, 2026);
  EXPECT_EQ(t.weekday, 4);
  EXPECT_EQ(t.millisecond, 890);
  Plat_LocalTimeOverride(nullptr);
  Plat_LocalTime(&t);
  EXPECT_GE(t.year, 2024);
  EXPECT_TRUE(t.month >= 1 && t.month <= 12);
  EXPECT_TRUE(t.day >= 1 && t.day <= 31);
  EXPECT_TRUE(t.weekday >= 0 && t.weekday <= 6);
  EXPECT_TRUE(t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59);
  // Second 60 is allowed for a leap second.
  EXPECT_TRUE(t.second >= 0 && t.second <= 60 && t.millisecond >= 0 && t.millisecond <= 999);
}
