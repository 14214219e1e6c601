/*
 * Lays out an error-message file in one zero-filled buffer, sized in a first pass over the records
 * and filled in a second, and the file writer saves that finished image.
 */
#include "tools/lib/zte_writer.h"

#include <cstdio>
#include <cstring>

static void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

std::vector<uint8_t> Zte_BuildImage(const std::vector<ZteRecord>& records, int64_t countOverride) {
  size_t size = ZTE_HEADER_SIZE;
  for (const ZteRecord& r : records) size += 4 + r.text.size() + 1;
  std::vector<uint8_t> out(size, 0);
  // Four bytes copy the literal's NUL too; the records' NULs and the 4 unused head bytes come from
  // the zero fill.
  memcpy(out.data(), "ZTE", 4);
  PutU32(&out[4], ZTE_VERSION);
  PutU32(&out[8], countOverride >= 0 ? uint32_t(countOverride) : uint32_t(records.size()));
  size_t pos = ZTE_HEADER_SIZE;
  for (const ZteRecord& r : records) {
    PutU32(&out[pos], r.code);
    memcpy(&out[pos + 4], r.text.data(), r.text.size());
    pos += 4 + r.text.size() + 1;  // the NUL is already there
  }
  return out;
}

bool Zte_WriteFile(const char* realPath, const std::vector<ZteRecord>& records) {
  std::vector<uint8_t> image = Zte_BuildImage(records);
  FILE* f = fopen(realPath, "wb");
  if (!f) return false;
  bool ok = fwrite(image.data(), 1, image.size(), f) == image.size();
  if (fclose(f) != 0) ok = false;
  return ok;
}
