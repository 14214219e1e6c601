// Full screen and window mode of the main window, and the output geometry.
// Full screen makes window 0 a frameless window over the monitor holding it,
// at that monitor's own mode; leaving it gives back the frame, the sizes of
// window mode and the other windows' places. The desktop does the covering
// (the platform's full-screen switch); what the engine keeps is its view of
// the sizes, which present and the geometry handlers read.
#include "display/display_mode.h"

#include <cstdio>
#include <cstring>

#include "core/app.h"
#include "core/err.h"
#include "core/settings.h"
#include "display/gpu.h"
#include "display/menu.h"
#include "display/present.h"
#include "display/window.h"
#include "display/window_geometry.h"
#include "platform/library/plat_library.h"
#include "platform/menu/plat_menu.h"
#include "platform/window/plat_window.h"
#include "platform/window/plat_window_ext.h"
#include "script/project_config.h"

uint8_t g_fullScreen = 0;
uint8_t g_maximized = 0;
Size64 g_savedWindowClientSize;
Size64 g_savedWindowOutputSize;
int32_t g_savedPlacementCount = 0;

// "PC環境が %d x %d 解像度でのフルスクリーンに対応していません。"
static const char MSG_NO_FULL_SCREEN_MODE[] =
    "PC\x8a\xc2\x8b\xab\x82\xaa %d x %d \x89\xf0\x91\x9c\x93x\x82\xc5\x82\xcc\x83t\x83\x8b\x83X\x83N\x83\x8a"
    "\x81[\x83\x93\x82\xc9\x91\xce\x89\x9e\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x81"
    "B";
// The display refused the mode (its text is the game's error file's).
constexpr uint32_t ERR_MODE_REFUSED = 105210;

struct SavedPlacement {
  PlatWindow* window;
  PlatPlacement placement;
};
static SavedPlacement s_placements[DISP_MAX_SAVED_PLACEMENTS];
// The main window's own place before full screen, kept whatever its title:
// the desktop moves the window for full screen, and an untitled main window
// would otherwise come back at the monitor's corner.
static bool s_mainPlacementSaved = false;
static PlatPlacement s_mainPlacement;

// The styles a frame brings, taken away in full screen.
constexpr uint32_t FRAME_STYLES = PLAT_WS_CAPTION | PLAT_WS_SYSMENU | PLAT_WS_THICKFRAME | PLAT_WS_MINIMIZEBOX;

// ---- output geometry ----

Size64 Disp_ComputeOutputSize(int64_t lw, int64_t lh, int64_t cw, int64_t ch) {
  // Which axis the picture meets the client on, in floating point as the
  // scaling setting was always computed.
  const double fitted = double(lh) * double(cw) / double(lw == 0 ? 1 : lw);
  const bool higher = double(ch) > fitted;
  auto byWidth = [&] { return Size64{cw, lw == 0 ? cw : lh * cw / lw}; };
  auto byHeight = [&] { return Size64{lh == 0 ? ch : lw * ch / lh, ch}; };
  int scale = g_cfgFullScreenScale;
  if (g_maximized && !g_fullScreen) scale = 1;   // a maximised window always fits
  Size64 out;
  switch (scale) {
    case 1: out = higher ? byWidth() : byHeight(); break;
    case 2: out = higher ? byHeight() : byWidth(); break;
    case 3: out = {cw, ch}; break;
    default: out = {lw, lh}; break;
  }
  // Only cover may run past the monitor: it is meant to overflow the client.
  if (scale != 2 && (out.width > g_screenCaps.width || out.height > g_screenCaps.height))
    out = {g_screenCaps.width, g_screenCaps.height};
  return out;
}

int Disp_RecreateScreenBuffer(int64_t lw, int64_t lh, int64_t cw, int64_t ch) {
  const Size64 out = Disp_ComputeOutputSize(lw, lh, cw, ch);
  if (out.width == g_outputSize.width && out.height == g_outputSize.height) return 0;
  g_outputSize = out;
  Pres_FitTransferBuffer(out.width, out.height);
  return 0;
}

// ---- monitors and the other windows ----

int Disp_FindWindowMonitor(PlatWindow* hwnd, char* deviceName) {
  if (deviceName) deviceName[0] = 0;
  if (!hwnd) return 0;
  PlatRect frame{}, mon{};
  int index = 0;
  // The monitor holding the centre of the window's frame.
  if (!Plat_WindowFrameRect(hwnd, &frame)) return 0;
  // Unreadable monitors leave the rectangle as it was.
  if (!Plat_MonitorAt(frame.x + frame.width / 2, frame.y + frame.height / 2, &mon, &index)) return 0;
  g_monitorRect = {mon.x, mon.y, mon.width, mon.height};
  if (deviceName) Plat_DisplayName(index, deviceName, DISP_DEVICE_NAME_SIZE);
  return index;
}

// Visible windows with a title are kept; the desktop lists only this
// program's windows, so none of them can be hung or belong to the shell.
static bool SavePlacement(PlatWindow* w, void*) {
  if (g_savedPlacementCount >= DISP_MAX_SAVED_PLACEMENTS) return true;
  if (!Plat_WindowIsVisible(w)) return true;
  const char* title = Plat_WindowTitle(w);
  if (!title || !title[0]) return true;
  SavedPlacement& s = s_placements[g_savedPlacementCount];
  if (!Plat_WindowGetPlacement(w, &s.placement)) return true;
  s.window = w;
  g_savedPlacementCount++;
  return true;
}

void Disp_SaveOtherWindows() {
  g_savedPlacementCount = 0;
  Plat_EnumWindows(SavePlacement, nullptr);
}

void Disp_RestoreOtherWindows() {
  // A window closed meanwhile is no longer alive and is passed over.
  for (int i = 0; i < g_savedPlacementCount; i++)
    if (Plat_WindowIsAlive(s_placements[i].window))
      Plat_WindowSetPlacement(s_placements[i].window, &s_placements[i].placement);
}

static void CursorToMonitorCentre() {
  Plat_SetCursorPos(g_monitorRect.left + g_monitorRect.width / 2, g_monitorRect.top + g_monitorRect.height / 2);
}

// ---- switching ----

uint32_t Disp_SetFullScreen(int8_t mode) {
  const uint8_t want = mode == 1 ? 1 : 0;
  if (want == g_fullScreen) return 0;
  WindowRecord* w = &g_windows[0];
  if (want) {
    g_fullScreen = 1;
    Disp_ToFullScreen(w);
  } else {
    // A window that was maximised before full screen comes back maximised
    // (its saved placement says so) and stays so for the engine.
    Disp_ToWindowed(w);
    g_fullScreen = 0;
  }
  return 1;
}

void Disp_ToFullScreen(WindowRecord* w) {
  PlatWindow* h = w->handle;
  char device[DISP_DEVICE_NAME_SIZE];
  const int index = Disp_FindWindowMonitor(h, device);
  g_screenCaps.width = g_monitorRect.width;
  g_screenCaps.height = g_monitorRect.height;
  Disp_SaveOtherWindows();
  s_mainPlacementSaved = h && Plat_WindowGetPlacement(h, &s_mainPlacement);
  g_savedWindowClientSize = g_clientSize;
  g_savedWindowOutputSize = g_outputSize;
  if (h) Plat_WindowSetMenuBar(h, nullptr);   // the bar leaves the main window
  g_clientSize = {g_monitorRect.width, g_monitorRect.height};
  Disp_RecreateScreenBuffer(w->logicalWidth, w->logicalHeight, g_clientSize.width, g_clientSize.height);
  if (h) Plat_WindowSetStyle(h, (Plat_WindowStyle(h) | PLAT_WS_POPUP) & ~FRAME_STYLES);
  if (Disp_ToFullScreenNoDx(w, device, index) != 0) return;
  if (h) Plat_WindowMove(h, g_monitorRect.left, g_monitorRect.top);
  CursorToMonitorCentre();
  // Rebuilt on the menu-bar window, which shows when the cursor reaches the top.
  if (w->menuBarName[0]) Menu_BuildMenuBar(w->menuBarName, h);
}

int Disp_ToFullScreenNoDx(WindowRecord* w, const char*, int monitorIndex) {
  if (g_useDirect3D) g_deviceResetRequest = 1;
  // The mode of exactly the client's size at the desktop's depth.
  PlatDesktopMode mode{};
  bool found = false;
  const int count = Plat_DisplayModeCount(monitorIndex);
  for (int i = 0; i < count && !found; i++)
    found = Plat_DisplayModeAt(monitorIndex, i, &mode) && mode.width == g_clientSize.width &&
            mode.height == g_clientSize.height && mode.bitsPerPixel == g_fullScreenBpp;
  const bool taken = found && w->handle && Plat_WindowSetFullScreen(w->handle, monitorIndex, &mode);
  if (taken) return 0;
  const int64_t cw = g_clientSize.width, ch = g_clientSize.height;
  g_fullScreen = 0;
  if (g_useDirect3D) g_deviceResetRequest = 0;
  // Window mode gets its own sizes back, or the window would take the
  // monitor's size in a frame.
  g_clientSize = g_savedWindowClientSize;
  g_outputSize = g_savedWindowOutputSize;
  g_savedWindowClientSize = {0, 0};
  g_savedWindowOutputSize = {0, 0};
  Pres_FitTransferBuffer(g_outputSize.width, g_outputSize.height);
  Disp_ToWindowedNoDx(w);
  if (!found) Err_ShowBox("", MSG_NO_FULL_SCREEN_MODE, int(cw), int(ch));
  else Err_Report(ERR_MODE_REFUSED, 0);
  return -1;
}

int Disp_ToWindowed(WindowRecord* w) {
  if (g_menuWindow) Plat_WindowSetMenuBar(g_menuWindow, nullptr);
  g_outputSize = g_savedWindowOutputSize;
  g_clientSize = g_savedWindowClientSize;
  g_savedWindowOutputSize = {0, 0};
  g_savedWindowClientSize = {0, 0};
  const bool left = Disp_ToWindowedNoDx(w) == 0;
  if (g_useDirect3D) g_deviceResetRequest = 1;
  Pres_FitTransferBuffer(g_outputSize.width, g_outputSize.height);
  // The monitor as a move finds it; the index stays as it was.
  PlatRect frame{}, mon{};
  int index = 0;
  if (w->handle && Plat_WindowFrameRect(w->handle, &frame) &&
      Plat_MonitorAt(frame.x + frame.width / 2, frame.y + frame.height / 2, &mon, &index)) {
    g_monitorRect = {mon.x, mon.y, mon.width, mon.height};
    g_screenCaps.width = mon.width;
    g_screenCaps.height = mon.height;
  }
  CursorToMonitorCentre();
  return left ? 1 : 0;
}

int Disp_ToWindowedNoDx(WindowRecord* w) {
  PlatWindow* h = w->handle;
  // The display's own mode comes back even when the window is already gone.
  const bool left = !h || !Plat_WindowIsAlive(h) || Plat_WindowSetFullScreen(h, 0, nullptr);
  if (h && !g_quitRequested) {
    uint32_t style = (Plat_WindowStyle(h) | FRAME_STYLES) & ~PLAT_WS_POPUP;
    if (!g_cfgResizable) style &= ~PLAT_WS_THICKFRAME;
    Plat_WindowSetStyle(h, style);
  }
  Disp_RestoreOtherWindows();
  if (h && s_mainPlacementSaved && !g_quitRequested) Plat_WindowSetPlacement(h, &s_mainPlacement);
  s_mainPlacementSaved = false;
  if (h && !g_quitRequested) {
    // The bar comes back to the main window.
    if (w->menuBarName[0]) Plat_WindowSetMenuBar(h, Menu_SetHandle(MENU_SET_BAR, 0));
    // The window's size of window mode, as its size handling gives it (a
    // maximised window has the desktop's size).
    if (g_clientSize.width > 0 && g_clientSize.height > 0 && !g_maximized)
      Plat_WindowSetClientSize(h, int(g_clientSize.width), int(g_clientSize.height));
  }
  return left ? 0 : -1;
}

// ---- desktop composition ----

int Disp_DisableComposition() {
  PlatLibrary* lib = Plat_LoadLibrary("dwmapi.dll");   // stays loaded, as the switch must
  if (!lib) return -1;
  using IsEnabledFn = int32_t (*)(int32_t* enabled);
  using EnableFn = int32_t (*)(uint32_t action);
  auto isEnabled = reinterpret_cast<IsEnabledFn>(Plat_GetProcByName(lib, "DwmIsCompositionEnabled"));
  auto enable = reinterpret_cast<EnableFn>(Plat_GetProcByName(lib, "DwmEnableComposition"));
  if (!isEnabled || !enable) return -1;
  int32_t on = 0;
  if (isEnabled(&on) < 0 || !on) return 0;
  return enable(0);   // off
}
