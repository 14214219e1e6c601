// The text field's desktop side: SDL's text input and input method.
#pragma once
#include "platform/plat_edit.h"

const PlatEditBackend* Plat_SdlEditBackend();
