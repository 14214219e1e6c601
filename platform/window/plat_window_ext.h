// What the window commands ask of a window beyond creating, showing and
// placing it: see-through level, stacking, flashing, the input focus, the
// frame's rectangle, a shape cut from a picture, and the notification-area
// icon. The desktop backend reaches the real desktop (on the main thread: a
// caller on another thread waits for it); without one (the headless backend,
// tests) every request is recorded so tests can read it back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/plat_window.h"

// Stacking requests.
enum : int {
  PLAT_Z_TOP = 0,        // above the other windows that are not kept on top
  PLAT_Z_TOPMOST = 1,    // kept above all windows that are not kept on top
  PLAT_Z_BOTTOM = 2,     // below the other windows
  PLAT_Z_AFTER = 3,      // right below the window given
  PLAT_Z_NOT_TOPMOST = 4,  // no longer kept on top, the place otherwise kept
};

// 0 (invisible) to 256 (opaque).
void Plat_WindowSetOpacity(PlatWindow* w, int alpha);
// Kept-on-top is cleared first for every request but PLAT_Z_TOPMOST. `after`
// is the window of PLAT_Z_AFTER.
void Plat_WindowSetZOrder(PlatWindow* w, int order, PlatWindow* after);
// Draws the player's attention `count` times (0: until the window is
// activated), `timeoutMs` apart (0: the desktop's own rate).
void Plat_WindowFlash(PlatWindow* w, uint32_t count, uint32_t timeoutMs);
// Asks for the input focus and brings the window forward. (Whether a window
// is minimised is asked through plat_input.h.)
void Plat_WindowSetForeground(PlatWindow* w);
// The window's outer rectangle, frame included (screen coordinates).
bool Plat_WindowFrameRect(PlatWindow* w, PlatRect* out);

// The window's visible area as rectangles in client pixels. Null rects
// removes the shape; rects with count 0 makes the window wholly see-through.
// False where the desktop cannot shape windows (the window stays as it was).
bool Plat_WindowSetShape(PlatWindow* w, const PlatRect* rects, int count);

// The notification-area icon: one per id. The icon is 32-bit BGRA, top row
// first; a click posts `message` to `owner` with wParam = id and lParam the
// mouse message (PLAT_WM_LBUTTONDOWN, 0x0203 for a double click,
// PLAT_WM_RBUTTONUP). Adding an icon that exists updates it. False where the
// desktop has no notification area (nothing is shown then).
bool Plat_TrayShow(PlatWindow* owner, uint32_t id, uint32_t message, const uint8_t* bgra, int width, int height,
                   const char* tipSjis);
void Plat_TrayRemove(uint32_t id);

// Backend entries (texts UTF-8). Null ops, or a null entry, use the recorder.
struct PlatWindowExtOps {
  void (*setOpacity)(PlatWindow* w, int alpha);
  void (*setZOrder)(PlatWindow* w, int order, PlatWindow* after);
  void (*flash)(PlatWindow* w, uint32_t count, uint32_t timeoutMs);
  void (*setForeground)(PlatWindow* w);
  bool (*frameRect)(PlatWindow* w, PlatRect* out);
  bool (*setShape)(PlatWindow* w, const PlatRect* rects, int count);
  bool (*trayShow)(PlatWindow* owner, uint32_t id, uint32_t message, const uint8_t* bgra, int width, int height,
                   const char* tipUtf8);
  void (*trayRemove)(uint32_t id);
};
void Plat_SetWindowExtOps(const PlatWindowExtOps* ops);

// The recorder (headless desktop, tests).
struct PlatWindowExtRecord {
  int alpha = 256;
  int zOrder = -1;             // last request, -1 none
  int flashes = 0;             // flash requests
  uint32_t flashCount = 0, flashTimeout = 0;
  int foregrounds = 0;         // focus requests
  bool shaped = false;
  std::vector<PlatRect> shape;
};
struct PlatTrayRecord {
  bool shown = false;
  int adds = 0, updates = 0;
  PlatWindow* owner = nullptr;
  uint32_t message = 0;
  int iconWidth = 0, iconHeight = 0;
  std::vector<uint8_t> icon;
  std::string tip;             // Shift-JIS
};
PlatWindowExtRecord Plat_HeadlessWindowExt(PlatWindow* w);
PlatTrayRecord Plat_HeadlessTray(uint32_t id);
// Makes the recorder's desktop have no notification area (or have one again).
void Plat_HeadlessSetTrayAvailable(bool available);
void Plat_HeadlessWindowExtReset();
