// Settings files: any 0..n bytes decode to words, and any words apply.
#include <cstddef>
#include <cstdint>

#include "core/app.h"
#include "core/settings.h"
#include "core/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SettingsFile file;
  SettingsFile_Decode(data, size, &file);
  Cfg_SetDefaults();
  Cfg_ApplySettings(file);
  if (g_cfgFullScreenScale > 3 || g_cfgDrawMode > 3 || g_workerMax < 1 || g_workerMax > 4)
    __builtin_trap();
  return 0;
}
