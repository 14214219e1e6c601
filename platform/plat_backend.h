// The backend table. Shared services (queue, files, threads) are plain code;
// what differs between a real desktop and a test run is filled into one table
// of function pointers at start-up.
#pragma once
#include <cstdint>
#include "platform/plat_dialog.h"
#include "platform/plat_window.h"

struct PlatBackend {
  const char* name;
  bool (*init)();
  void (*shutdown)();
  // Windows; `native` is the backend's own handle kept inside PlatWindow.
  bool (*windowCreate)(PlatWindow* w, const PlatWindowDesc* desc);
  void (*windowDestroy)(PlatWindow* w);
  void (*windowShow)(PlatWindow* w, int showCommand);
  void (*windowRaise)(PlatWindow* w);
  void (*windowSetTitle)(PlatWindow* w, const char* titleUtf8);
  bool (*windowPresent)(PlatWindow* w, const uint8_t* pixels, int width, int height, int stride);
  // Moves backend events into the shared queue; `waitMs` > 0 may block that long.
  void (*pumpEvents)(uint32_t waitMs);
  void (*desktopMode)(PlatDesktopMode* out);
  // Dialogs take UTF-8 texts.
  int (*messageBox)(PlatWindow* owner, const char* textUtf8, const char* captionUtf8, uint32_t flags);
  void (*errorDialog)(const PlatErrorDialog* dUtf8);
};

const PlatBackend* Plat_HeadlessBackend();
const PlatBackend* Plat_SdlBackend();   // defined only where the SDL backend is linked
// Selects and initialises a backend; false when its init fails.
bool Plat_UseBackend(const PlatBackend* backend);
const PlatBackend* Plat_CurrentBackend();
void Plat_ShutdownBackend();
// Makes the next window creation fail (tests of the failure paths).
void Plat_FailNextWindowCreate();
