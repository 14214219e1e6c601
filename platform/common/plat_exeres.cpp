#include "platform/plat_exeres.h"

#include <atomic>
#include <cstring>

// The record the packer patches in the executable file. `used` keeps the
// linker from dropping it; volatile reads keep the compiler from folding the
// values it was built with.
__attribute__((used)) static volatile PlatExeResRecord s_record = {
    {'Z','T','-','E','X','E','R','E','S','-','R','E','C','O','R','D'},
    0, 0, 1, 4, {0, 0, 0, 0, 0, 0, 0, 0}};

static std::atomic<bool> s_override{false};
static PlatExeResRecord s_overrideRec;

static void Snapshot(PlatExeResRecord* out) {
  if (s_override.load()) {
    *out = s_overrideRec;
    return;
  }
  const volatile uint8_t* src = reinterpret_cast<const volatile uint8_t*>(&s_record);
  uint8_t* dst = reinterpret_cast<uint8_t*>(out);
  for (size_t i = 0; i < sizeof *out; i++) dst[i] = src[i];
}

bool Plat_FindResource(const char* type, int id, const void** data, uint32_t* size) {
  static thread_local PlatExeResRecord rec;
  Snapshot(&rec);
  if (strcmp(type, "ZT_RES") == 0 && id == 201 && rec.hasRes201) {
    *data = &rec.res201;
    *size = 4;
    return true;
  }
  if (strcmp(type, "ZT_BIN") == 0 && id == 148 && rec.hasBin148) {
    *data = rec.bin148;
    *size = rec.bin148Size;
    return true;
  }
  return false;
}

void Plat_SetExeResources(const PlatExeResRecord* rec) {
  if (rec) s_overrideRec = *rec;
  s_override.store(rec != nullptr);
}
