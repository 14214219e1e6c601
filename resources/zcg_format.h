// The engine's own image format: a 56-byte header of little-endian u32 words,
// then the pixel rows (blue, green, red, alpha) in two consecutive parts that
// are compressed independently, part 0 the upper rows, part 1 the rest.
// Shared by the decoder and the writer.
#pragma once
#include <cstdint>
#include <cstring>

constexpr uint32_t ZCG_HEADER_SIZE = 56;
constexpr uint8_t ZCG_MAGIC[4] = {'Z', 'C', 'G', 0};

// Byte offsets of the fields the engine reads; the other words are zero.
enum : uint32_t {
  ZCG_OFF_MAGIC = 0,
  ZCG_OFF_WIDTH = 4,
  ZCG_OFF_HEIGHT = 8,
  ZCG_OFF_KIND = 16,
  ZCG_OFF_RAW0 = 32,
  ZCG_OFF_STORED0 = 36,
  ZCG_OFF_RAW1 = 48,
  ZCG_OFF_STORED1 = 52,
};

// Compression kinds. With WebP each part is a complete WebP file of its band.
enum : uint32_t { ZCG_KIND_NONE = 0, ZCG_KIND_ZLIB = 1, ZCG_KIND_SNAPPY = 2, ZCG_KIND_WEBP = 3 };

struct ZcgHeader {
  bool magicOk;
  uint32_t width, height, kind;
  uint32_t raw[2];      // pixel bytes each part yields
  uint32_t stored[2];   // bytes each part occupies in the file
};

inline uint32_t Zcg_GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void Zcg_PutU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}

// False when the data is shorter than the header.
inline bool Zcg_ReadHeader(const uint8_t* data, uint32_t size, ZcgHeader* h) {
  if (!data || size < ZCG_HEADER_SIZE) return false;
  h->magicOk = memcmp(data, ZCG_MAGIC, 4) == 0;
  h->width = Zcg_GetU32(data + ZCG_OFF_WIDTH);
  h->height = Zcg_GetU32(data + ZCG_OFF_HEIGHT);
  h->kind = Zcg_GetU32(data + ZCG_OFF_KIND);
  h->raw[0] = Zcg_GetU32(data + ZCG_OFF_RAW0);
  h->stored[0] = Zcg_GetU32(data + ZCG_OFF_STORED0);
  h->raw[1] = Zcg_GetU32(data + ZCG_OFF_RAW1);
  h->stored[1] = Zcg_GetU32(data + ZCG_OFF_STORED1);
  return true;
}

inline void Zcg_WriteHeader(uint8_t out[ZCG_HEADER_SIZE], const ZcgHeader& h) {
  memset(out, 0, ZCG_HEADER_SIZE);
  memcpy(out, ZCG_MAGIC, 4);
  Zcg_PutU32(out + ZCG_OFF_WIDTH, h.width);
  Zcg_PutU32(out + ZCG_OFF_HEIGHT, h.height);
  Zcg_PutU32(out + ZCG_OFF_KIND, h.kind);
  Zcg_PutU32(out + ZCG_OFF_RAW0, h.raw[0]);
  Zcg_PutU32(out + ZCG_OFF_STORED0, h.stored[0]);
  Zcg_PutU32(out + ZCG_OFF_RAW1, h.raw[1]);
  Zcg_PutU32(out + ZCG_OFF_STORED1, h.stored[1]);
}
