// Code page 932 (Shift-JIS) helpers: lead bytes and conversions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline bool Plat_IsSjisLead(uint8_t c) {
  return (c >= 0x81 && c <= 0x9f) || (c >= 0xe0 && c <= 0xfc);
}
// Names of files, packs, windows and libraries come from Windows, where
// letter case does not count. A trail byte of a double-byte character can be
// an ASCII letter (ア is 83 41, ヂ 83 61), so only single-byte letters are
// folded and every double-byte character compares byte for byte. Compares
// like strncmp: at most `limit` bytes, each name ending at its size or at a
// NUL; negative, 0 or positive.
int Plat_SjisCompareNoCase(std::string_view a, std::string_view b, size_t limit = SIZE_MAX);
inline bool Plat_SjisEqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && Plat_SjisCompareNoCase(a, b) == 0;
}
// Lower-cases the single-byte ASCII letters of a Shift-JIS text of `length`
// bytes in place (the rule above, for names kept lower-cased).
void Plat_SjisLowerAscii(char* s, size_t length);

// Conversions never fail as a whole: bytes that do not convert become '?'.
std::string Plat_SjisToUtf8(std::string_view sjis);
std::string Plat_Utf8ToSjis(std::string_view utf8);
// Strict forms: false when any byte does not convert.
bool Plat_SjisToUtf8Strict(std::string_view sjis, std::string* out);
bool Plat_Utf8ToSjisStrict(std::string_view utf8, std::string* out);
