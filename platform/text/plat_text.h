// Code page 932 (Shift-JIS) helpers: lead bytes and conversions.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

inline bool Plat_IsSjisLead(uint8_t c) {
  return (c >= 0x81 && c <= 0x9f) || (c >= 0xe0 && c <= 0xfc);
}
// Conversions never fail as a whole: bytes that do not convert become '?'.
std::string Plat_SjisToUtf8(std::string_view sjis);
std::string Plat_Utf8ToSjis(std::string_view utf8);
// Strict forms: false when any byte does not convert.
bool Plat_SjisToUtf8Strict(std::string_view sjis, std::string* out);
bool Plat_Utf8ToSjisStrict(std::string_view utf8, std::string* out);
