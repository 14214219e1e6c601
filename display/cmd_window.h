// The window, screen and tray commands: screen-wide switches and timer
// groups, creating and configuring the four windows, hiding and reading
// them, and the notification-area icon; the window shape cut from a layer.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/window/plat_window.h"

struct CgRecord;

constexpr uint32_t WND_TRAY_MESSAGE = 1034;   // the icon's clicks, posted to window 0
constexpr uint32_t WND_TRAY_ICON_ID = 123;
constexpr int WND_TRAY_TIP_SIZE = 64;
constexpr int WND_TRAY_ICON_SIDE = 16;        // a layer icon is exactly this square
constexpr int WND_REGION_MAX_RECTS = 2000;    // a shape needing this many row runs is refused

// Commands 93, 100, 105, 106 and 107.
int Cmd_ScreenSettings();
int Cmd_TrayIcon();
int Cmd_Window();
int Cmd_WindowHide();
int Cmd_WindowInfo();

// Takes the icon away when it is shown (also when window 0 goes).
void Wnd_RemoveTrayIcon();
// Shapes the window to the layer's pixels that are not black: 0, or -1 when
// the layer has no picture or its shape needs too many rectangles.
int Wnd_SetShapeFromLayer(PlatWindow* hwnd, const CgRecord* layer);
// The rectangles of every run of non-black pixels (alpha ignored), row by
// row; false when they reach WND_REGION_MAX_RECTS.
bool Wnd_RegionFromBitmap(const uint32_t* pixels, int width, int height, std::vector<PlatRect>* out);
// Frees the copy of the last shape layer (when window 0 goes).
void Wnd_FreeShapeBitmap();
// Whether the icon is shown (tests).
bool Wnd_TrayIconShown();
