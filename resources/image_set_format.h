// The image-set file layout and the byte pattern its entries are scrambled
// with, shared by the engine and the writer in tools/.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t IMGSET_HEADER_SIZE = 32;
constexpr uint32_t IMGSET_OFF_COUNT = 8;
constexpr uint32_t IMGSET_OFF_ALPHA_MODE = 12;
constexpr uint32_t IMGSET_OFF_VALUE_A = 16;
constexpr uint32_t IMGSET_OFF_VALUE_B = 20;
constexpr uint32_t IMGSET_OFF_VALUE_C = 24;

// Each colour and alpha run is XORed with this pattern from its first byte:
// byte i of a run with IMGSET_PATTERN[i % size] plus a step that changes
// every pass over the table, so no short period shows in the data.
inline constexpr uint8_t IMGSET_PATTERN[29] = {
    0x5a, 0xc3, 0x17, 0x9e, 0x42, 0xe8, 0x3d, 0x71, 0xb6, 0x0f, 0x84, 0xd9, 0x26, 0x6b, 0xf0,
    0x35, 0xaa, 0x1c, 0x97, 0x4e, 0xe3, 0x58, 0xcd, 0x02, 0x7f, 0xb4, 0x29, 0x96, 0x6d,
};
constexpr uint8_t ImgSet_PatternByte(size_t i) {
  return uint8_t(IMGSET_PATTERN[i % sizeof IMGSET_PATTERN] + uint8_t(i / sizeof IMGSET_PATTERN) * 0x3b);
}
// Scrambling and unscrambling are the same XOR.
inline void ImgSet_Scramble(uint8_t* run, size_t length) {
  for (size_t i = 0; i < length; i++) run[i] ^= ImgSet_PatternByte(i);
}
