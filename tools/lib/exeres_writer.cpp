/*
 * Finds the single resource record in an engine image and stores an appended-block offset in it.
 * The memory and file variants follow the same path: check the value, search for the record, then
 * patch it. The file variant reads the whole file for the search but writes back only the bytes of
 * the record.
 */
#include "tools/lib/exeres_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/exeres/plat_exeres.h"

static bool RecordShape(const uint8_t* p) {
  PlatExeResRecord r;
  // Copying into a local struct avoids reading through a pointer that may not be aligned for it.
  memcpy(&r, p, sizeof r);
  return r.recordSize == sizeof r && r.hasRes201 <= 1 && r.hasBin148 <= 1 &&
         r.bin148Size <= sizeof r.bin148;
}

int64_t ExeRes_FindRecord(const std::vector<uint8_t>& image, std::string* err) {
  int64_t found = -1;
  const size_t size = image.size();
  // Adding on the left keeps an image smaller than one record from wrapping the unsigned size; the
  // loop then simply doesn't run.
  for (size_t i = 0; i + sizeof(PlatExeResRecord) <= size; i += 4) {
    if (memcmp(&image[i], PLAT_EXERES_MARKER, sizeof PLAT_EXERES_MARKER) != 0) continue;
    if (!RecordShape(&image[i])) continue;
    // The scan goes on to the end after a match, because a second match makes the choice ambiguous
    // and must fail.
    if (found >= 0) {
      *err = "the resource record appears twice";
      return -1;
    }
    found = int64_t(i);
  }
  if (found < 0) *err = "no resource record found";
  return found;
}

// Writes ZT_RES 201 into the record at `at`; returns the record's new bytes.
static PlatExeResRecord PatchAt(std::vector<uint8_t>* image, size_t at, uint32_t res201) {
  PlatExeResRecord rec;
  memcpy(&rec, &(*image)[at], sizeof rec);
  rec.hasRes201 = 1;
  rec.res201 = res201;
  memcpy(&(*image)[at], &rec, sizeof rec);
  return rec;
}

static bool CheckValue(uint32_t res201, std::string* err) {
  if (res201 != 0) return true;
  *err = "the offset of the appended block cannot be 0";
  return false;
}

bool ExeRes_PatchImage(std::vector<uint8_t>* image, uint32_t res201, std::string* err) {
  // Both checks come before the patch, so a failure leaves the image unchanged.
  if (!CheckValue(res201, err)) return false;
  int64_t at = ExeRes_FindRecord(*image, err);
  if (at < 0) return false;
  PatchAt(image, size_t(at), res201);
  return true;
}


bool ExeRes_PatchFile(const char* path, bool plain, uint32_t appendedOffset, std::string* err) {
  // Mode r+ needs an existing file and keeps its contents, which an in-place patch depends on.
  FILE* f = fopen(path, "r+be");
  if (!f) {
    *err = strerror(errno);
    return false;
  }
  std::vector<uint8_t> image;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) image.insert(image.end(), buf, buf + n);
  bool ok = !ferror(f);
  if (!ok) *err = strerror(errno);
  uint32_t value = appendedOffset;
  if (ok && plain) {
    if (image.size() > 0xffffffffu) {
      *err = "the file is too large for a 32-bit offset";
      ok = false;
    }
    // A file of 4096 bytes gets the value 4096. An empty file gives 0, which CheckValue rejects.
    value = uint32_t(image.size());
  }
  ok = ok && CheckValue(value, err);
  int64_t at = ok ? ExeRes_FindRecord(image, err) : -1;
  ok = ok && at >= 0;
  if (ok) {
    PlatExeResRecord rec = PatchAt(&image, size_t(at), value);
    if (fseek(f, long(at), SEEK_SET) != 0 || fwrite(&rec, sizeof rec, 1, f) != 1) {
      *err = strerror(errno);
      ok = false;
    }
  }
  // Closing flushes buffered output, so a write error may first show here. An earlier error keeps
  // its own message.
  if (fclose(f) != 0 && ok) {
    *err = strerror(errno);
    ok = false;
  }
  return ok;
}
