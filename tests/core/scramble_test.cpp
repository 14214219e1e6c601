/*
 * Checks the pack checksum against known CRC-32 values and the name-length tables, which must be
 * byte permutations that undo each other, with a script key that comes out alike on each build.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/scramble.h"
#include "core/pack_crc.h"

TEST(Crc32, KnownValues) {
  struct Case {
    const char* text;
    uint32_t crc;
  } cases[] = {
      {"", 0x00000000u},
      {"a", 0xe8b7be43u},
      {"123456789", 0xcbf43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414fa339u},
  };
  for (const auto& c : cases) EXPECT_EQ(Pack_Crc32(c.text, strlen(c.text)), c.crc) << c.text;
}

TEST(Scramble, TablesAreInversePermutations) {
  App_BuildUnscrambleTables();
  bool seen[256] = {};
  int moved = 0;
  for (int i = 0; i < 256; i++) {
    // With 256 inputs and no output seen twice, each byte value occurs once, so an inverse table
    // can exist.
    EXPECT_FALSE(seen[g_nameLengthPerm[i]]);
    seen[g_nameLengthPerm[i]] = true;
    EXPECT_EQ(g_nameLengthPermInverse[g_nameLengthPerm[i]], i);
    if (g_nameLengthPerm[i] != i) moved++;
  }
  EXPECT_GT(moved, 200) << "a shuffle, not the identity";
  // Derived from the seed text only: building twice gives the same key.
  uint8_t key[4];
  memcpy(key, g_scriptKey, 4);
  App_BuildUnscrambleTables();
  EXPECT_EQ(memcmp(key, g_scriptKey, 4), 0);
}
