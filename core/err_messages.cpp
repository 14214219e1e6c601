// Loading the game's error-message file. Kept apart from the reports so that
// code which only reports errors does not pull in the file loader.
#include <vector>

#include "core/err.h"
#include "resources/res_load.h"

int Scr_LoadErrorMessages() {
  std::vector<uint8_t> file;
  if (!Res_LoadWholeFile("ztbin\\zte.zbn", &file)) return -1;
  if (file.size() > UINT32_MAX) return -1;
  return Err_LoadMessageFile(file.data(), uint32_t(file.size())) ? 0 : -1;
}
