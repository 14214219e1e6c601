// Commands 5 and 6: text to and from the desktop clipboard.
#include <cstring>

#include "system/cmd_sys.h"
#include "platform/clipboard/plat_clipboard.h"
#include "platform/text/plat_text.h"
#include "script/args.h"
#include "script/var.h"

int Cmd_SetClipboardText() {
  if (Vm_FetchArgs(5) != 0) return -1;
  uint8_t given = g_argSlot[0], text = g_argSlot[1];
  if (given && text) Plat_SetClipboardText(g_argStr[text]);
  return 0;
}

std::string Clip_CleanText(const std::string& sjis) {
  std::string out;
  const size_t limit = CLIP_TEXT_LIMIT - 1;
  for (size_t i = 0; i < sjis.size();) {
    uint8_t c = uint8_t(sjis[i]);
    if (c == 0) break;   // the text ends at its NUL, as the clipboard's text does
    if (Plat_IsSjisLead(c)) {
      // A lead byte without its trail byte is dropped, never read past.
      if (i + 1 >= sjis.size() || sjis[i + 1] == 0) break;
      if (out.size() + 2 > limit) break;
      out += sjis[i];
      out += sjis[i + 1];
      i += 2;
      continue;
    }
    if (c >= 0x20) {
      if (out.size() + 1 > limit) break;
      out += char(c);
    }
    i++;
  }
  return out;
}

int Cmd_GetClipboardText() {
  if (Vm_FetchArgs(6) != 0) return -1;
  uint8_t out = g_argSlot[0];
  if (!out) return 0;
  std::string text;
  if (!Plat_GetClipboardText(&text)) return -1;   // no text: the variable keeps its value
  Var_SetString(g_argVarId[out], g_argVarIndex[out], Clip_CleanText(text).c_str());
  return 0;
}
