// The desktop clipboard through SDL (video must be up; the front calls these
// on the main thread).
#include <SDL.h>

#include "platform/clipboard/plat_clipboard.h"

static bool SdlClipSet(const char* utf8) { return SDL_SetClipboardText(utf8) == 0; }

static bool SdlClipGet(std::string* utf8) {
  if (!SDL_HasClipboardText()) return false;
  char* t = SDL_GetClipboardText();
  if (!t) return false;
  bool ok = t[0] != 0;   // SDL answers "" when it holds no text
  if (ok) *utf8 = t;
  SDL_free(t);
  return ok;
}

static const PlatClipboardOps SDL_CLIPBOARD = {SdlClipSet, SdlClipGet};

const PlatClipboardOps* Plat_SdlClipboardOps() { return &SDL_CLIPBOARD; }
