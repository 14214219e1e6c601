// Main window geometry: the client area keeps the picture's aspect while the
// player sizes, maximises, restores and moves the main window.
#pragma once
#include <cstdint>

#include "display/present.h"

struct WindowRecord;
struct PlatWindow;

// A window rectangle as the sizing messages carry it.
struct WndRect { int left, top, right, bottom; };
// Track sizes (whole window, frame included).
struct WndMinMaxInfo { int minWidth, minHeight, maxWidth, maxHeight; };

// Edges of a sizing drag (wParam of WM_SIZING).
enum : uint32_t { WND_EDGE_LEFT = 1, WND_EDGE_RIGHT = 2, WND_EDGE_TOP = 3, WND_EDGE_TOPLEFT = 4,
                  WND_EDGE_TOPRIGHT = 5, WND_EDGE_BOTTOM = 6, WND_EDGE_BOTTOMLEFT = 7,
                  WND_EDGE_BOTTOMRIGHT = 8 };

extern Size64 g_savedClientSize;
extern Size64 g_savedOutputSize;
extern uint8_t g_restorePending;
extern uint8_t g_frameChangePending;
extern int g_oldFrameWidth, g_oldFrameHeight;
struct WndMonitor { int left, top, width, height; };
extern WndMonitor g_monitorRect;
extern int g_monitorIndex;

// The picture's aspect: logical width / height, 1.0 when that is not usable.
double Wnd_Aspect(const WindowRecord* w);
// The frame size of the window's current style is noted before it changes.
void Wnd_NoteFrameChange(PlatWindow* hwnd);

void Wnd_OnSizing(WindowRecord* w, uint32_t edge, WndRect* rect);
// False when nothing was filled (not window 0, full screen, maximised, no
// output yet, or no frame size).
bool Wnd_OnGetMinMaxInfo(WindowRecord* w, WndMinMaxInfo* info);
void Wnd_OnSize(WindowRecord* w, uint32_t kind);
void Wnd_OnPosChanged(WindowRecord* w);
void Wnd_OnMove(WindowRecord* w);
