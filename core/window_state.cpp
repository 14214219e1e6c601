// The engine windows' records, the main window's geometry and the window
// events for the scripts.
#include "core/window_state.h"

WindowRecord g_windows[WND_COUNT];
char g_windowTitle[256];
Size64 g_clientSize;
Size64 g_outputSize;
Size64 g_outputOffset;

uint8_t g_maximizeRequest = 0;
uint8_t g_minimizeRequest = 0;
uint8_t g_closeRequested = 0;
uint8_t g_titleDoubleClick = 0;
uint32_t g_lastKeyDown = 0;
uint32_t g_lastMouseButton = 0;
int64_t g_menuCommand = 0;
uint8_t g_mouseMoved = 0;
int32_t g_wheelDelta = 0;
char** g_droppedFiles = nullptr;
uint32_t g_droppedFileCount = 0;
