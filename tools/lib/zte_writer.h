// Writes error-message files ("ztbin\zte.zbn"): the 8-byte head of compiled
// files, the record count, 4 unused bytes, then each record as a u32 code and
// a NUL-terminated Shift-JIS text. Used by the fixture tools and the tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ZteRecord {
  uint32_t code;
  std::string text;  // Shift-JIS, without the terminating NUL
};

constexpr uint32_t ZTE_HEADER_SIZE = 16;
constexpr uint32_t ZTE_VERSION = 1;  // the head's version word (not checked by the engine)

// The file image. The count field holds records.size() unless countOverride
// is given (tests write files whose count lies).
std::vector<uint8_t> Zte_BuildImage(const std::vector<ZteRecord>& records, int64_t countOverride = -1);
// Writes the image to a real path; false when the file cannot be written.
bool Zte_WriteFile(const char* realPath, const std::vector<ZteRecord>& records);
