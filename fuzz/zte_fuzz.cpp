// The error-message file loader on arbitrary bytes, then a lookup of every
// loaded code and a formatted report against each text.
#include <cstddef>
#include <cstdint>

#include "core/err.h"
#include "platform/dialog/plat_dialog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    Plat_DialogEchoToStderr(false);
    return true;
  }();
  (void)once;
  if (size > UINT32_MAX) return 0;
  if (Err_LoadMessageFile(data, uint32_t(size))) {
    for (uint32_t i = 0; i < g_errCount; i++) {
      const char* text = Err_MessageForCode(g_errCodes[i]);
      (void)text;
      Err_ReportFmt(g_errCodes[i], 0, 7, "name", 1.5);
    }
  }
  Plat_DialogLogClear();
  Err_ResetForTest();
  return 0;
}
