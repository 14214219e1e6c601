/*
 * Walks byte strings a character at a time, taking a Shift-JIS lead byte and its trail byte as one
 * step, so a trail byte equal to '\' is never read as a separator. Bounded copies cut through
 * Str_CharBoundary, and case handling is left to the platform.
 */
#include "core/str.h"

#include <cstring>

void Str_LowerAscii(char* s) { Plat_SjisLowerAscii(s, strlen(s)); }

void Str_ReplaceChar(char* s, char from, char to) {
  for (uint8_t* p = reinterpret_cast<uint8_t*>(s); *p; p++) {
    if (Str_IsLead(*p)) {
      if (!p[1]) break;
      p++;
      continue;
    }
    if (*p == uint8_t(from)) *p = uint8_t(to);
  }
}

int Str_CompareNoCase(const char* a, const char* b) { return Plat_SjisCompareNoCase(a, b); }

int Str_CompareNoCaseN(const char* a, const char* b, size_t n) { return Plat_SjisCompareNoCase(a, b, n); }

size_t Str_CharBoundary(const char* s, size_t n) {
  size_t i = 0;
  while (i < n && s[i]) {
    size_t step = (Str_IsLead(uint8_t(s[i])) && s[i + 1]) ? 2 : 1;
    // A pair that would cross n is left out whole: two double-byte characters with n = 3 give 2.
    if (i + step > n) break;
    i += step;
  }
  return i;
}

size_t Str_Copy(char* dst, size_t size, const char* src) {
  if (size == 0) return 0;
  size_t n = Str_CharBoundary(src, size - 1);
  memmove(dst, src, n);
  dst[n] = 0;
  return n;
}

size_t Str_Append(char* dst, size_t size, const char* src) {
  size_t have = strnlen(dst, size);
  // Without a terminator inside size bytes there is no end to append at, so dst stays as it is.
  if (have >= size) return 0;
  return Str_Copy(dst + have, size - have, src);
}

int Str_BaseName(char* out, size_t outSize, const char* path) {
  const char* start = path;
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(path); *p; p++) {
    if (Str_IsLead(*p)) {
      if (!p[1]) break;
      p++;
      continue;
    }
    if (*p == '\\' || *p == '/') start = reinterpret_cast<const char*>(p + 1);
  }
  if (outSize) out[0] = 0;
  if (!*start) return 0;
  Str_Copy(out, outSize, start);
  return 1;
}
