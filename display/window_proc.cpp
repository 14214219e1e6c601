// The main window and its procedure, as far as start-up, the frame loop and
// shutdown need them: creation, showing, the close request and destruction.
#include <cstring>

#include "core/app.h"
#include "core/str.h"
#include "display/window.h"
#include "platform/plat_window.h"

// Until the project settings are read, the main window has this picture size.
static const int64_t DEFAULT_LOGICAL_WIDTH = 640;
static const int64_t DEFAULT_LOGICAL_HEIGHT = 480;

int App_CreateWindowRecords() {
  for (int i = 0; i < WND_COUNT; i++) {
    g_windows[i] = WindowRecord{};
    g_windowExists[i] = 0;
  }
  g_windows[0].logicalWidth = DEFAULT_LOGICAL_WIDTH;
  g_windows[0].logicalHeight = DEFAULT_LOGICAL_HEIGHT;
  g_windows[0].shown = 1;
  return 0;
}

int App_InitMainWindowRecord(WindowRecord* w, const char* title) {
  w->closeMode = 1;
  if (w != &g_windows[0]) w->shown = 1;
  (void)title;
  return 0;
}

static intptr_t Wnd_MainProc(PlatWindow* hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  WindowRecord* w = static_cast<WindowRecord*>(Plat_WindowUser(hwnd));
  if (!w) return Plat_DefWindowProc(hwnd, msg, wParam, lParam);
  g_inWindowProc = 1;
  intptr_t result = 0;
  switch (msg) {
    case PLAT_WM_SYSCOMMAND:
      // The close box, the window manager's close and Alt+F4. Handing the
      // request to the scripts (mode 0) and asking the player (mode 1) come
      // with the rest of the window's message table; until then mode 1
      // closes as mode 2 does. Whatever ends the program sets the quit flag
      // before the window goes, so that every thread ends with it.
      if ((wParam & 0xfff0) == PLAT_SC_CLOSE && w->closeMode != 3) g_quitRequested = 1;
      result = Plat_DefWindowProc(hwnd, msg, wParam, lParam);
      break;
    case PLAT_WM_CLOSE:
      Plat_WindowDestroy(hwnd);
      break;
    case PLAT_WM_DESTROY:
      // A window without close mode 3 ends the program when it goes.
      if (w->closeMode != 3) {
        g_quitRequested = 1;
        Plat_PostQuitMessage(0);
      }
      if (w == &g_windows[0]) g_mainWindow = nullptr;
      w->handle = nullptr;
      break;
    default:
      result = Plat_DefWindowProc(hwnd, msg, wParam, lParam);
      break;
  }
  g_inWindowProc = 0;
  return result;
}

int Wnd_Create(WindowRecord* w, int, const char* className, const char* title) {
  PlatWindowDesc d{};
  d.className = className;
  d.title = title;
  d.x = PLAT_DEFAULT_POS;
  d.y = PLAT_DEFAULT_POS;
  d.width = int(w->logicalWidth);
  d.height = int(w->logicalHeight);
  d.proc = Wnd_MainProc;
  d.user = w;
  PlatWindow* h = Plat_WindowCreate(&d);
  if (!h) return 0;
  w->handle = h;
  if (w == &g_windows[0]) g_mainWindow = h;
  return 1;
}

void App_CreateMenuBarWindow() {}

int Wnd_SaverHandleCommandLine() { return 0; }

void Wnd_DestroyAll() {
  for (int i = WND_COUNT - 1; i >= 0; i--) {
    if (g_windows[i].handle) Plat_WindowDestroy(g_windows[i].handle);
    g_windows[i].handle = nullptr;
  }
  g_mainWindow = nullptr;
}
