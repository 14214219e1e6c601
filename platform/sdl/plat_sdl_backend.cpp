// The SDL2 backend: its table, and its start and end. Real windows with a
// streaming texture each for present are in plat_sdl_window.cpp, SDL events
// turned into the engine's messages in plat_sdl_events.cpp, the drawn menu
// bar in plat_sdl_menubar.cpp, displays and full screen in
// plat_sdl_display.cpp, GTK dialogs in plat_sdl_dialog.cpp.
// Every SDL video call runs on the main thread: the shared window code hands
// calls from other threads over to it.
#include "platform/sdl/plat_sdl_api.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/input/plat_input.h"
#include "platform/plat_backend.h"
#include "platform/dialog/plat_chooser.h"
#include "platform/clipboard/plat_clipboard.h"
#include "platform/menu/plat_menu.h"
#include "platform/window/plat_window.h"
#include "platform/window/plat_window_ext.h"
#include "platform/sdl/plat_gtk_dialog.h"
#include "platform/sdl/plat_sdl_edit.h"
#include "platform/sdl/plat_sdl_internal.h"

const PlatClipboardOps* Plat_SdlClipboardOps();
const PlatChooserOps* Plat_GtkChooserOps();
const PlatWindowExtOps* Plat_SdlWindowExtOps();
void SdlWindowExt_Shutdown();
const PlatInputBackend* Plat_SdlInputBackend();

static bool SdlInit() {
  // SDL and the X libraries are loaded here, when the desktop backend is
  // chosen; without them there is no desktop, as without a display.
  if (!SdlApi_Load()) {
    fprintf(stderr, "SDL video: SDL 2 could not be loaded\n");
    return false;
  }
  // Before SDL's own handler, which passes errors on to the one it found and
  // puts that one back when video ends: errors of SDL's connections about
  // windows lent by other programs can arrive as late as that.
  g_sdlPreviousXErrorHandler = XSetErrorHandler(SdlI_EmbedXError);
  // Signals belong to the process service; the desktop's quit still arrives
  // as SDL_QUIT. Closing the last window is the engine's business.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A click that activates a window is a click for the game too, as the
  // engine's window messages have it; otherwise a press that arrives just
  // after the focus is dropped.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    fprintf(stderr, "SDL video: %s\n", SDL_GetError());
    return false;
  }
  // Without a desktop SDL falls back to drivers that show nothing; the
  // headless backend serves that case better, unless someone asked for them.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = getenv("SDL_VIDEODRIVER");
  if (driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0) &&
      !(asked && strcmp(asked, driver) == 0)) {
    fprintf(stderr, "SDL video: no display (only the %s driver started)\n", driver);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  uint32_t type = SDL_RegisterEvents(1);
  g_sdlWakeEvent = type == static_cast<uint32_t>(-1) ? 0 : type;
  Plat_SetClipboardOps(Plat_SdlClipboardOps());
  Plat_SetChooserOps(Plat_GtkChooserOps());
  Plat_SetWindowExtOps(Plat_SdlWindowExtOps());
  Plat_SetMenuOps(SdlI_MenuOps());
  // Typed text is wanted only while the text field has the keyboard.
  SDL_StopTextInput();
  Plat_EditSetBackend(Plat_SdlEditBackend());
  return true;
}

static void SdlShutdown() {
  if (g_sdlDrop) Plat_DropFinish(g_sdlDrop);
  g_sdlDrop = nullptr;
  g_sdlWakeEvent = 0;
  Plat_SetClipboardOps(nullptr);
  Plat_SetChooserOps(nullptr);
  SdlWindowExt_Shutdown();
  Plat_SetWindowExtOps(nullptr);
  Plat_SetMenuOps(nullptr);
  Plat_EditSetBackend(nullptr);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

static const PlatBackend s_sdl = {
    .name = "sdl",
    .init = SdlInit,
    .shutdown = SdlShutdown,
    .windowCreate = SdlWindowCreate,
    .windowDestroy = SdlWindowDestroy,
    .windowShow = SdlWindowShow,
    .windowRaise = SdlWindowRaise,
    .windowSetTitle = SdlWindowSetTitle,
    .windowPresent = SdlWindowPresent,
    .pumpEvents = SdlPump,
    .desktopMode = SdlDesktopMode,
    .messageBox = SdlMessageBox,
    .errorDialog = GtkDlg_ErrorDialog,
    .wake = SdlWake,
    .cursorPos = SdlCursorPos,
    .workArea = SdlWorkArea,
    .monitorAt = SdlMonitorAt,
    .frameSize = SdlFrameSize,
    .windowSetStyle = SdlWindowSetStyle,
    .windowClientRect = SdlClientRect,
    .windowMove = SdlMove,
    .windowSetClientSize = SdlSetClientSize,
    .windowSetSizeLimits = SdlSizeLimits,
    .windowSetIcon = SdlSetIcon,
    .windowEnableDragTest = SdlEnableDragTest,
    .systemMenu = SdlSystemMenu,
    .windowClientSize = SdlWindowClientSize,
    .foreignWindowRect = SdlForeignRect,
    .displayModeCount = SdlDisplayModeCount,
    .displayModeAt = SdlDisplayModeAt,
    .displayName = SdlDisplayName,
    .windowSetFullScreen = SdlSetFullScreen,
    .setCursorPos = SdlSetCursorPos,
    .windowSetPlacement = nullptr,   // the shared code sizes the client and moves the frame
    .input = Plat_SdlInputBackend(),
    .windowFrameExtents = SdlFrameExtents,
    .windowIsMaximized = SdlIsMaximized,
};

const PlatBackend* Plat_SdlBackend() { return &s_sdl; }
