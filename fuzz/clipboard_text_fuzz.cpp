// Clipboard text from outside (any bytes another program put there) as
// command 6 stores it: no control bytes, at most the limit, never a
// double-byte character cut in two; and text that is already clean comes
// back as it was.
#include <cstdint>
#include <string>

#include "platform/clipboard/plat_clipboard.h"
#include "platform/text/plat_text.h"
#include "system/cmd_sys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  // The desktop hands over text up to its first NUL.
  std::string text = in.substr(0, in.find('\0'));
  if (!Plat_SetClipboardText(text.c_str())) return 0;
  std::string got;
  if (!Plat_GetClipboardText(&got)) return 0;
  std::string clean = Clip_CleanText(got);
  if (clean.size() > CLIP_TEXT_LIMIT - 1) __builtin_trap();
  size_t i = 0;
  while (i < clean.size()) {
    uint8_t c = uint8_t(clean[i]);
    if (Plat_IsSjisLead(c)) {
      if (i + 1 >= clean.size()) __builtin_trap();   // a lead byte without its trail
      i += 2;
      continue;
    }
    if (c < 0x20) __builtin_trap();
    i++;
  }
  if (Clip_CleanText(clean) != clean) __builtin_trap();
  return 0;
}
