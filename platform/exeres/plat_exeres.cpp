#include "platform/exeres/plat_exeres.h"

#include <cstring>
#include <mutex>

// The record the packer patches in the executable file. `used` keeps the
// linker from dropping it; volatile reads keep the compiler from folding the
// values it was built with. ZT_BIN 148 is the 4-byte zero a normal build
// carries.
__attribute__((used, aligned(4))) static volatile PlatExeResRecord s_record = {
    {'Z','T','-','E','X','E','R','E','S','-','R','E','C','O','R','D'},
    0, 0, 1, 4, {0, 0, 0, 0, 0, 0, 0, 0}, sizeof(PlatExeResRecord)};

static std::mutex s_lock;
static bool s_override = false;
static PlatExeResRecord s_overrideRec;

static void Snapshot(PlatExeResRecord* out) {
  std::lock_guard<std::mutex> g(s_lock);
  if (s_override) {
    *out = s_overrideRec;
    return;
  }
  const volatile uint8_t* src = reinterpret_cast<const volatile uint8_t*>(&s_record);
  uint8_t* dst = reinterpret_cast<uint8_t*>(out);
  for (size_t i = 0; i < sizeof *out; i++) dst[i] = src[i];
}

// The data pointer stays valid until the next call on the same thread.
bool Plat_FindResource(const char* type, int id, const void** data, uint32_t* size) {
  static thread_local PlatExeResRecord rec;
  if (!type) return false;
  Snapshot(&rec);
  if (strcmp(type, "ZT_RES") == 0 && id == 201 && rec.hasRes201) {
    *data = &rec.res201;
    *size = 4;
    return true;
  }
  if (strcmp(type, "ZT_BIN") == 0 && id == 148 && rec.hasBin148) {
    // A larger size than the record holds is reported as the largest it can
    // hold, so the caller's "too large" test still fires and no read runs
    // past the record.
    *data = rec.bin148;
    *size = rec.bin148Size <= sizeof rec.bin148 ? rec.bin148Size : uint32_t(sizeof rec.bin148);
    return true;
  }
  return false;
}

void Plat_SetExeResources(const PlatExeResRecord* rec) {
  std::lock_guard<std::mutex> g(s_lock);
  if (rec) s_overrideRec = *rec;
  s_override = rec != nullptr;
}
