// The text field's desktop side (see plat_sdl_edit.h). Text input stays off
// while no field has the keyboard, so the input method does not catch keys
// meant for the game.
#include "platform/sdl/plat_sdl_edit.h"

#include "platform/sdl/plat_sdl_api.h"

namespace {

void TextInput(PlatWindow* owner, bool on, const PlatRect* caret) {
  if (!on) {
    if (SDL_IsTextInputActive()) SDL_StopTextInput();
    return;
  }
  if (caret) {
    SDL_Rect r{caret->x, caret->y + Sdl_MenuBarHeight(owner), caret->width, caret->height};
    SDL_SetTextInputRect(&r);
  }
  if (!SDL_IsTextInputActive()) SDL_StartTextInput();
}

const PlatEditBackend SDL_EDIT = {TextInput};

}  // namespace

const PlatEditBackend* Plat_SdlEditBackend() { return &SDL_EDIT; }
