// The backend table. Shared services (queue, files, threads) are plain code;
// what differs between a real desktop and a test run is filled into one table
// of function pointers at start-up. The table serves every service folder
// (windows, dialogs, input, sound), so it sits at the platform's root beside
// them, and the backends (sdl/, headless/) fill it in.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The records of the services (window/, dialog/, input/) pass through the
// table only by pointer, so it names them without their headers: those
// services include this table to call the backend, and an include back
// would close a circle.
struct PlatDesktopMode;
struct PlatErrorDialog;
struct PlatFrameExtents;
struct PlatInputBackend;
struct PlatRect;
struct PlatWindow;
struct PlatWindowDesc;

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
  // Dialogs take UTF-8 texts. messageBox returns -1 when it could not show
  // the box (the caller then takes the box's default answer).
  int (*messageBox)(PlatWindow* owner, const char* textUtf8, const char* captionUtf8, uint32_t flags);
  void (*errorDialog)(const PlatErrorDialog* dUtf8);
  // Wakes a pumpEvents that waits (called from any thread after a post). A
  // backend without it never waits in pumpEvents; the queue waits instead.
  void (*wake)();
  // The pointer's position on the desktop (screen coordinates); false when
  // the backend cannot tell.
  bool (*cursorPos)(int* x, int* y);
  // Window geometry, style, icon and caption drag (null: not offered).
  bool (*workArea)(PlatRect* out);
  bool (*monitorAt)(int x, int y, PlatRect* rect, int* index);
  void (*frameSize)(uint32_t style, uint32_t exStyle, int* width, int* height);
  void (*windowSetStyle)(PlatWindow* w, uint32_t style);
  bool (*windowClientRect)(PlatWindow* w, PlatRect* out);
  void (*windowMove)(PlatWindow* w, int x, int y);
  void (*windowSetClientSize)(PlatWindow* w, int width, int height);
  void (*windowSetSizeLimits)(PlatWindow* w, int minW, int minH, int maxW, int maxH);
  void (*windowSetIcon)(PlatWindow* w, const uint8_t* pixels, int width, int height);
  void (*windowEnableDragTest)(PlatWindow* w, bool on);
  // Shows the system menu's items (UTF-8); the id chosen or 0.
  uint32_t (*systemMenu)(PlatWindow* w, const std::vector<std::pair<uint32_t, std::string>>& itemsUtf8);
  // The real client size of a window; null where the shared record's size
  // is the only one (headless).
  void (*windowClientSize)(PlatWindow* w, int* width, int* height);
  // Another program's window by id (null: none can be seen); windowCreate
  // places a window with a foreign parent inside it or fails.
  bool (*foreignWindowRect)(uint64_t id, PlatRect* out);
  // Display modes and full screen (null: the desktop's mode only, no full
  // screen); the pointer put somewhere on the desktop.
  int (*displayModeCount)(int display);
  bool (*displayModeAt)(int display, int index, PlatDesktopMode* out);
  bool (*displayName)(int display, char* buf, int size);
  bool (*windowSetFullScreen)(PlatWindow* w, int display, const PlatDesktopMode* mode);
  bool (*setCursorPos)(int x, int y);
  // Puts the client area at a place and size (null: the frame's top left is
  // moved and the client sized).
  void (*windowSetPlacement)(PlatWindow* w, const PlatRect* client);
  // Keyboard, mouse, joysticks, the pointer and the text-input dialog (null:
  // the headless devices).
  const PlatInputBackend* input;
  // The frame around a window as the desktop has it (null: the frame of the
  // window's style, the caption on top and equal borders elsewhere).
  bool (*windowFrameExtents)(PlatWindow* w, PlatFrameExtents* out);
  // Whether the desktop shows the window maximised (null: never).
  bool (*windowIsMaximized)(PlatWindow* w);
};

const PlatBackend* Plat_HeadlessBackend();
const PlatBackend* Plat_SdlBackend();   // defined only where the SDL backend is linked
// Loads the desktop backend's dialog and menu libraries (GTK); false when they
// cannot be loaded. Defined only where the SDL backend is linked.
bool Plat_SdlLoadDesktopLibraries();
// Selects and initialises a backend; false when its init fails.
bool Plat_UseBackend(const PlatBackend* backend);
const PlatBackend* Plat_CurrentBackend();
void Plat_ShutdownBackend();
// Makes the next window creation fail (tests of the failure paths).
void Plat_FailNextWindowCreate();
// Picks the backend from the environment and initialises it: ZT_BACKEND=
// headless or sdl; without it the desktop backend `sdl` (null where the
// program has none) when a display is named (DISPLAY or WAYLAND_DISPLAY) and
// its video starts, else headless.
const PlatBackend* Plat_ChooseBackend(const PlatBackend* sdl);

// For backends without a desktop that frames windows: the frame a window of
// this style has (the caption and the rest of the frame's height on top, the
// side frames split evenly; none for a pop-up).
PlatFrameExtents Plat_FrameExtentsOfStyle(uint32_t style);
// For backends: the handle kept in each window, and the desktop's quit
// request (served by the pump like a termination signal).
void Plat_WindowSetNative(PlatWindow* w, void* native);
void* Plat_WindowNative(PlatWindow* w);
void Plat_BackendRequestQuit();

// A button label with a Windows mnemonic ("&E", "&&" for a literal '&') in
// GTK's form ("_E", "__" for a literal '_').
std::string Plat_MnemonicToGtk(const char* label);

// Headless desktop (tests): the mode Plat_GetDesktopMode reports.
void Plat_HeadlessSetDesktopMode(const PlatDesktopMode* mode);
// Headless desktop (tests): the work area and the frame a framed window gets
// (null: the whole desktop, no frame).
void Plat_HeadlessSetWorkArea(const PlatRect* area);
void Plat_HeadlessSetFrameSize(int width, int height);
// Headless monitors (tests); empty: one monitor of the desktop mode's size.
void Plat_HeadlessSetMonitors(const std::vector<PlatRect>& monitors);
// Headless pointer (tests): each read of the position takes the next point,
// starting over after the last; without points the position is unknown.
// Headless client size (tests): what a user's resize would leave.
void Plat_HeadlessSetClientSize(PlatWindow* w, int width, int height);
// Headless windows of other programs (tests): a window id and its size
// (width 0 removes it).
void Plat_HeadlessSetForeignWindow(uint64_t id, int width, int height);
void Plat_HeadlessSetPointerPath(const std::vector<std::pair<int, int>>& points);
