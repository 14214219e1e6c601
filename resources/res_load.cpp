#include "resources/res_load.h"

#include "platform/plat_file.h"

bool Res_LoadWholeFile(const char* gamePath, std::vector<uint8_t>* out) {
  return Plat_ReadWholeFile(gamePath, out);
}
