// The SDL2 backend: real windows, SDL events turned into the engine's
// messages, and GTK dialogs.
#include "platform/plat_backend.h"

// Filled by the platform work; until then the SDL build runs headless.
const PlatBackend* Plat_SdlBackend() { return Plat_HeadlessBackend(); }
