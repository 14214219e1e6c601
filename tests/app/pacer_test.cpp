#include <gtest/gtest.h>

#include <vector>

#include "core/app.h"
#include "app/app.h"
#include "platform/time/plat_time.h"

namespace {

struct ManualClock {
  explicit ManualClock(uint32_t start) {
    Plat_ClockSetManual(true);
    Plat_ClockSet(start);
    g_paceAccumulator = 0;
    g_frameRefTime = 0;
    g_fpsCounters = FpsCounters{};
    g_frameSkipAllowed = 1;
    g_cfgFrameThread = 0;
  }
  ~ManualClock() {
    Plat_ClockSetManual(false);
    g_fps = 60;
  }
};

// Runs ticks that each take no time of their own: the pacer's sleep is the
// whole frame, so the clock steps show the intervals.
std::vector<uint32_t> Intervals(uint32_t fps, int count) {
  ManualClock clock(100000);
  g_fps = fps;
  App_PaceFrame();  // the first tick only sets the reference
  std::vector<uint32_t> out;
  for (int i = 0; i < count; i++) {
    uint32_t before = Plat_TimeMs();
    App_PaceFrame();
    out.push_back(Plat_TimeMs() - before);
  }
  return out;
}

TEST(Pacer, IntervalsCarryTheFraction) {
  // The first interval after the reference absorbs the pacer's own start, so
  // the sequence below starts with the second accumulator step.
  EXPECT_EQ(Intervals(60, 11), (std::vector<uint32_t>{17, 16, 17, 17, 16, 17, 17, 16, 17, 17, 16}));
  EXPECT_EQ(Intervals(30, 6), (std::vector<uint32_t>{33, 33, 34, 33, 33, 34}));
}

TEST(Pacer, SixtyFramesTake999Milliseconds) {
  ManualClock clock(5000);
  g_fps = 60;
  App_PaceFrame();
  uint32_t start = Plat_TimeMs();
  g_paceAccumulator = 0;
  for (int i = 0; i < 60; i++) App_PaceFrame();
  EXPECT_EQ(Plat_TimeMs() - start, 999u) << "60 accumulated steps of 16.666 ms";
}

TEST(Pacer, FirstTickForgivesAndResetsReference) {
  ManualClock clock(123456);
  EXPECT_EQ(App_PaceFrame(), 0);
  EXPECT_EQ(g_frameRefTime, 123456u);
  EXPECT_EQ(Plat_TimeMs(), 123456u) << "no sleep on the first tick";
}

struct LateCase {
  uint32_t lateBeyondInterval;
  uint32_t skipAllowed;
  uint8_t skip;
  uint32_t refAhead;  // reference minus now after the tick
};

TEST(Pacer, LateFrames) {
  const LateCase cases[] = {
      {0, 1, 0, 0},       // exactly on time
      {10, 1, 0, 10},     // late: the next frame's count starts later
      {47, 1, 0, 47},     // below three intervals (3 x 16 = 48)
      {48, 1, 1, 48},     // three intervals beyond: skip the next draw
      {48, 0, 0, 48},     // never skip when skipping is off
      {48, 3, 1, 48},     // only bit 0 of the setting counts
      {48, 2, 0, 48},
      {249, 1, 1, 249},
      {250, 1, 0, 0},     // a stall of 250 ms or more is forgiven
      {60000, 1, 0, 0},
  };
  for (const auto& c : cases) {
    ManualClock clock(200000);
    g_fps = 60;
    g_frameSkipAllowed = c.skipAllowed;
    g_frameRefTime = 200000;
    g_paceAccumulator = 0;  // the next interval is 16 ms
    Plat_ClockSet(200000 + 16 + c.lateBeyondInterval);
    EXPECT_EQ(App_PaceFrame(), c.skip) << c.lateBeyondInterval;
    EXPECT_EQ(g_frameRefTime - Plat_TimeMs(), c.refAhead) << c.lateBeyondInterval;
  }
}

TEST(Pacer, ReferenceInTheFutureWrapsAndResets) {
  ManualClock clock(300000);
  g_fps = 60;
  g_frameRefTime = 300040;  // a late frame left the reference ahead of now
  g_paceAccumulator = 0;
  EXPECT_EQ(App_PaceFrame(), 0);
  EXPECT_EQ(g_frameRefTime, 300000u) << "late wraps to a huge value, counts as 0";
  EXPECT_EQ(Plat_TimeMs(), 300000u) << "no sleep";
}

TEST(Pacer, ClockCrossingTheTop) {
  ManualClock clock(0xfffffff0u);
  g_fps = 60;
  App_PaceFrame();
  for (int i = 0; i < 5; i++) {
    uint32_t before = Plat_TimeMs();
    EXPECT_EQ(App_PaceFrame(), 0);
    uint32_t step = Plat_TimeMs() - before;
    EXPECT_TRUE(step == 16 || step == 17) << step;
  }
  EXPECT_LT(Plat_TimeMs(), 0x100u) << "the clock wrapped";
}

TEST(Pacer, PerSecondCounters) {
  ManualClock clock(10000);
  g_fps = 60;
  App_PaceFrame();
  g_fpsCounters.drawnFrames = 0;
  int ticks = 0;
  while (Plat_TimeMs() < 11000) {
    App_PaceFrame();
    App_CountDrawnFrame();
    ticks++;
  }
  // The tick that crossed into the new second started a new count.
  EXPECT_EQ(g_fpsCounters.ticks, 1u);
  EXPECT_EQ(g_fpsCounters.lastTicks, uint32_t(ticks));
  EXPECT_EQ(g_fpsCounters.lastDrawnFrames, uint32_t(ticks - 1));
  EXPECT_EQ(g_fpsCounters.secondStart / 1000, 11u);
}

}  // namespace
