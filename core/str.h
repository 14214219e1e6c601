// Shift-JIS aware string helpers shared by every module. Every walker stops
// at the terminating NUL, also right after a lead byte.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/text/plat_text.h"

inline bool Str_IsLead(uint8_t c) { return Plat_IsSjisLead(c); }
// Lower-cases ASCII letters in place (double-byte characters untouched).
void Str_LowerAscii(char* s);
// Replaces every single-byte `from` by `to` (trail bytes untouched).
void Str_ReplaceChar(char* s, char from, char to);
// Names without regard to ASCII letter case, double-byte characters exactly
// (Plat_SjisCompareNoCase); 0 when equal. The N form compares at most n bytes.
int Str_CompareNoCase(const char* a, const char* b);
int Str_CompareNoCaseN(const char* a, const char* b, size_t n);
// Copies at most size-1 bytes and terminates; never splits a double-byte
// character. Returns the bytes copied.
size_t Str_Copy(char* dst, size_t size, const char* src);
// Appends within the same bound.
size_t Str_Append(char* dst, size_t size, const char* src);
// 1 with the part after the last '\' or '/', or 0 with out empty when the path
// is empty or ends in a separator.
int Str_BaseName(char* out, size_t outSize, const char* path);
// Length of the longest prefix of s (at most n bytes) that ends on a character
// boundary.
size_t Str_CharBoundary(const char* s, size_t n);
