/*
 * Derives the script key, the name constant and both length permutations from one CRC; they are
 * all zero until App_BuildUnscrambleTables runs.
 */
#include "core/scramble.h"

#include <cstring>

#include "core/pack_crc.h"

const char SCRAMBLE_SEED_TEXT[] = "zantra engine: pack names and script sections";
uint8_t g_nameLengthPerm[256];
uint8_t g_nameLengthPermInverse[256];
uint8_t g_nameConstant;
uint8_t g_scriptKey[4];

int App_BuildUnscrambleTables() {
  uint32_t h = Pack_Crc32(SCRAMBLE_SEED_TEXT, strlen(SCRAMBLE_SEED_TEXT));
  for (int i = 0; i < 4; i++) g_scriptKey[i] = uint8_t(h >> (8 * i));
  g_nameConstant = uint8_t((h >> 24) ^ (h >> 8));
  // Fisher-Yates shuffle of the identity, driven by xorshift32 from the hash.
  uint32_t x = h ? h : 0x9e3779b9u;
  for (int i = 0; i < 256; i++) g_nameLengthPermInverse[i] = uint8_t(i);
  for (int i = 255; i > 0; i--) {
    // A zero state would stay zero through all three shifts, hence the fallback seed.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    int j = int(x % uint32_t(i + 1));
    uint8_t t = g_nameLengthPermInverse[i];
    g_nameLengthPermInverse[i] = g_nameLengthPermInverse[j];
    g_nameLengthPermInverse[j] = t;
  }
  // Inverts the shuffle: if length 5 is stored as 200, entry 200 becomes 5.
  for (int len = 0; len < 256; len++) g_nameLengthPerm[g_nameLengthPermInverse[len]] = uint8_t(len);
  return 0;
}
