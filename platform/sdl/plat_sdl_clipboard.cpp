// The desktop clipboard through SDL (video must be up; the front calls these
// on the main thread).
#include "platform/sdl/plat_sdl_api.h"

#include "platform/clipboard/plat_clipboard.h"

static bool SdlClipSet(const char* utf8) { return SDL_SetClipboardText(utf8) == 0; }

// SDL answers an empty clipboard text and no text at all alike (no text, or
// ""): both read as the empty text, which is what an empty text is anywhere
// else too.
static bool SdlClipGet(std::string* utf8) {
  utf8->clear();
  if (!SDL_HasClipboardText()) return true;
  if (char* t = SDL_GetClipboardText()) {
    *utf8 = t;
    SDL_free(t);
  }
  return true;
}

static const PlatClipboardOps SDL_CLIPBOARD = {SdlClipSet, SdlClipGet};

const PlatClipboardOps* Plat_SdlClipboardOps() { return &SDL_CLIPBOARD; }
