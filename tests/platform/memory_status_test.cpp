// The machine's memory as the platform reports it.
#include <gtest/gtest.h>

#include "platform/memory/plat_memory.h"

namespace {

TEST(MemoryStatus, RealAnswerIsConsistent) {
  PlatMemoryStatus m;
  ASSERT_TRUE(Plat_MemoryStatus(&m));
  EXPECT_GT(m.totalBytes, uint64_t(1) << 20);
  EXPECT_LE(m.availableBytes, m.totalBytes);
  EXPECT_LE(m.loadPercent, 100u);
  uint64_t used = m.totalBytes - m.availableBytes;
  // The load is the used share, rounded down.
  EXPECT_EQ(m.loadPercent, uint32_t(used * 100 / m.totalBytes));
}

TEST(MemoryStatus, OverrideAndRestore) {
  PlatMemoryStatus fixed{1000, 250, 75};
  Plat_MemoryStatusOverride(&fixed);
  PlatMemoryStatus m;
  ASSERT_TRUE(Plat_MemoryStatus(&m));
  EXPECT_EQ(m.totalBytes, 1000u);
  EXPECT_EQ(m.availableBytes, 250u);
  EXPECT_EQ(m.loadPercent, 75u);
  Plat_MemoryStatusOverride(nullptr);
  ASSERT_TRUE(Plat_MemoryStatus(&m));
  EXPECT_NE(m.totalBytes, 1000u);
}

}  // namespace
