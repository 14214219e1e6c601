// The text field's desktop side: SDL's text input and input method.
#pragma once
#include "platform/edit/plat_edit.h"

const PlatEditBackend* Plat_SdlEditBackend();
// Rows the engine's menu bar takes above a window's client area (0 without
// one): the input method places its box in window coordinates.
int Sdl_MenuBarHeight(PlatWindow* w);
