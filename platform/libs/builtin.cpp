#include "platform/plat_library.h"

// The adapters register here as they are written.
const PlatBuiltinLibrary* Plat_BuiltinLibraries(int* count) {
  *count = 0;
  return nullptr;
}
