// Full screen and window mode of the main window, and the output geometry:
// how large the scaled picture is inside the client area.
#pragma once
#include <cstdint>

#include "display/present.h"

struct WindowRecord;
struct PlatWindow;

extern uint8_t g_fullScreen;
extern uint8_t g_maximized;
// Client and output size of window mode, kept while in full screen.
extern Size64 g_savedWindowClientSize;
extern Size64 g_savedWindowOutputSize;

// Windows of this program put back when full screen ends.
constexpr int DISP_MAX_SAVED_PLACEMENTS = 1024;
extern int32_t g_savedPlacementCount;

// 1: full screen, any other value: window mode. 0 when already in that mode
// (nothing happens), else 1.
uint32_t Disp_SetFullScreen(int8_t mode);
void Disp_ToFullScreen(WindowRecord* w);
// Nonzero when window mode was given back.
int Disp_ToWindowed(WindowRecord* w);
// 0 when the display took the mode, -1 when full screen failed and window
// mode was restored (after the message or the error report).
int Disp_ToFullScreenNoDx(WindowRecord* w, const char* deviceName, int monitorIndex);
int Disp_ToWindowedNoDx(WindowRecord* w);
// Output size of a logical picture in a client area for the current mode,
// and the transfer buffer for it; 0.
int Disp_RecreateScreenBuffer(int64_t logicalW, int64_t logicalH, int64_t clientW, int64_t clientH);
// The output size alone (fit, cover, stretch or none, and the monitor clamp).
Size64 Disp_ComputeOutputSize(int64_t logicalW, int64_t logicalH, int64_t clientW, int64_t clientH);
// The monitor nearest the window's centre: fills g_monitorRect and the
// display's name (DISP_DEVICE_NAME_SIZE bytes); its index, 0 when unknown.
constexpr int DISP_DEVICE_NAME_SIZE = 32;
int Disp_FindWindowMonitor(PlatWindow* hwnd, char* deviceName);
void Disp_SaveOtherWindows();
void Disp_RestoreOtherWindows();
// -1: the desktop has no composition switch (the library is missing); 0 when
// composition was not on or could not be asked; else the switch's result.
int Disp_DisableComposition();
