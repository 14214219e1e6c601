#include "display/window.h"

WindowRecord g_windows[WND_COUNT];
uint8_t g_windowExists[WND_COUNT];
char g_windowTitle[256];
PlatWindow* g_mainWindow = nullptr;
