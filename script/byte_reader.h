// A bounded little-endian reader over a file image: every read past the end
// yields 0 (or null) and clears ok, so a lying count cannot walk off the data.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

struct ByteReader {
  const uint8_t* data;
  size_t size;
  size_t pos;
  bool ok;

  ByteReader(const uint8_t* d, size_t n, size_t at = 0) : data(d), size(n), pos(at), ok(at <= n) {}

  size_t Left() const { return pos <= size ? size - pos : 0; }
  bool Has(size_t n) const { return ok && n <= Left(); }
  // Points at the next n bytes and steps over them; null when fewer remain.
  const uint8_t* Take(size_t n) {
    if (!Has(n)) {
      ok = false;
      return nullptr;
    }
    const uint8_t* p = data + pos;
    pos += n;
    return p;
  }
  uint64_t Uint(int n) {
    const uint8_t* p = Take(size_t(n));
    uint64_t v = 0;
    if (p)
      for (int k = 0; k < n; k++) v |= uint64_t(p[k]) << (8 * k);
    return v;
  }
  uint8_t U8() { return uint8_t(Uint(1)); }
  uint16_t U16() { return uint16_t(Uint(2)); }
  uint32_t U32() { return uint32_t(Uint(4)); }
  int32_t I32() { return int32_t(U32()); }
  // A NUL-terminated string inside the data; null (and not ok) without one.
  const char* CStr() {
    if (!ok || pos >= size) {
      ok = false;
      return nullptr;
    }
    const void* end = memchr(data + pos, 0, size - pos);
    if (!end) {
      ok = false;
      return nullptr;
    }
    const char* s = (const char*)(data + pos);
    pos = size_t((const uint8_t*)end - data) + 1;
    return s;
  }
};
