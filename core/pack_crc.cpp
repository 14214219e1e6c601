/*
 * Folds the input into the CRC one byte at a time through a table built at compile time, so no
 * set-up call is needed.
 */
#include "core/pack_crc.h"

#include <array>

static constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}
static constexpr std::array<uint32_t, 256> CRC_TABLE = MakeTable();

uint32_t Pack_Crc32(const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t c = 0xffffffffu;
  for (size_t i = 0; i < length; i++) c = CRC_TABLE[(c ^ p[i]) & 0xff] ^ (c >> 8);
  // Empty input gives 0.
  return ~c;
}
