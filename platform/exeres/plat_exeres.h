// Resources of the executable. A Linux program has no resource section, so the
// engine carries a small record of its own, found by a marker and patched in
// the file after linking (tools/zt_exeres, also used when a pack is appended).
#pragma once
#include <cstdint>

constexpr char PLAT_EXERES_MARKER[16] = {'Z','T','-','E','X','E','R','E','S','-','R','E','C','O','R','D'};

// File layout of the record inside the executable (little-endian).
struct PlatExeResRecord {
  char marker[16];
  uint32_t hasRes201;   // ZT_RES 201 present
  uint32_t res201;      // offset of the appended block, or the file's own size
  uint32_t hasBin148;   // ZT_BIN 148 present
  uint32_t bin148Size;  // its size in bytes (4 in a normal build)
  uint8_t bin148[8];
  // sizeof(PlatExeResRecord). Copies of the marker text alone (unoptimised
  // builds keep the constant above in read-only data, debug information
  // names it) are followed by anything but this, which tells them from the
  // record.
  uint32_t recordSize;
};
static_assert(sizeof(PlatExeResRecord) == 44);

// Looks up a resource by type name and id. False when absent.
bool Plat_FindResource(const char* type, int id, const void** data, uint32_t* size);
// Tests set the values directly; null restores the compiled-in record.
void Plat_SetExeResources(const PlatExeResRecord* rec);
