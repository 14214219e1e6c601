// What the SDL backend's files share: the record kept in each window, the
// state more than one of them reads, and the entries of the backend table
// (laid out in plat_sdl_backend.cpp) that the other files define. Helpers
// shared between the files are named SdlI_; the table's entries keep the
// names of their slots.
#pragma once
#include "platform/sdl/plat_sdl_api.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/plat_backend.h"
#include "platform/menu/plat_menu.h"
#include "platform/window/plat_window.h"
#include "platform/sdl/plat_gtk_menu.h"

struct SdlWindow {
  SDL_Window* window;
  SDL_Renderer* renderer;   // null until first needed (SdlI_Renderer)
  SDL_Texture* texture;   // ARGB8888: B, G, R, A bytes in memory, as the engine draws
  int texWidth, texHeight;
  PlatWindow* plat;
  // State changes the engine asked for itself: their events are not
  // reported back as the desktop's own commands.
  bool selfMaximize, selfMinimize, selfRestore;
  // A window inside another program's window: our own X window, made on a
  // connection of our own (it lives as long as that connection), and
  // whether the desktop has already destroyed it with its parent.
  Display* embedDisplay;
  unsigned long embedWindow;
  unsigned long embedParent;
  bool embedGone;
  // The menu bar: drawn by us in the top `bar` rows of the SDL window, above
  // the client area, which keeps its size (0 rows: no bar).
  int bar = 0;
  PlatMenuTree barMenu;
  std::vector<GtkMenuBarSpan> barSpans;
  SDL_Texture* barTexture = nullptr;
  int barTexWidth = 0;
  int barHot = -1;        // the item whose menu is open
  bool altAlone = false;  // Alt went down and nothing else since
  // The size limits last given to the desktop (SDL raises a window that
  // cannot be sized above every other each time they are set).
  int limits[4] = {-1, -1, -1, -1};
};

inline SdlWindow* SdlI_Native(PlatWindow* w) { return static_cast<SdlWindow*>(Plat_WindowNative(w)); }

// Files of the drop in progress (plat_sdl_events.cpp); the shutdown finishes
// one left open.
extern PlatDrop* g_sdlDrop;
// The event type that only wakes a waiting pump (plat_sdl_events.cpp): 0
// until video is up.
extern std::atomic<uint32_t> g_sdlWakeEvent;
// The X error handler that was there before ours (plat_sdl_window.cpp), set
// at init: it gets every error that is not about a lent window.
extern int (*g_sdlPreviousXErrorHandler)(Display*, XErrorEvent*);

// plat_sdl_window.cpp: windows (also inside another program's window), their
// place, size and style, and the picture presented in them.
int SdlI_EmbedXError(Display* d, XErrorEvent* e);
void SdlI_EmbedDestroyed(unsigned long id);
void SdlI_Redraw(SdlWindow* s);
// The window's renderer, made at the first call (null when none can be made).
SDL_Renderer* SdlI_Renderer(SdlWindow* s);
bool SdlWindowCreate(PlatWindow* w, const PlatWindowDesc* desc);
bool SdlForeignRect(uint64_t id, PlatRect* out);
void SdlWindowDestroy(PlatWindow* w);
void SdlWindowShow(PlatWindow* w, int cmd);
void SdlWindowRaise(PlatWindow* w);
void SdlWindowSetTitle(PlatWindow* w, const char* titleUtf8);
bool SdlWindowPresent(PlatWindow* w, const uint8_t* pixels, int width, int height, int stride);
void SdlWindowSetStyle(PlatWindow* w, uint32_t style);
bool SdlClientRect(PlatWindow* w, PlatRect* out);
bool SdlFrameExtents(PlatWindow* w, PlatFrameExtents* out);
bool SdlIsMaximized(PlatWindow* w);
bool SdlI_XWindow(SDL_Window* window, Display** display, Window* xwindow);
void SdlMove(PlatWindow* w, int x, int y);
void SdlSetClientSize(PlatWindow* w, int width, int height);
void SdlSizeLimits(PlatWindow* w, int minW, int minH, int maxW, int maxH);
void SdlSetIcon(PlatWindow* w, const uint8_t* pixels, int width, int height);
void SdlEnableDragTest(PlatWindow* w, bool on);
void SdlWindowClientSize(PlatWindow* w, int* width, int* height);

// plat_sdl_menubar.cpp: the menu bar drawn above the client area, and
// pop-up menus.
void SdlI_DrawBar(SdlWindow* s);
bool SdlI_BarItemUsable(const PlatMenuTree& t);
void SdlI_OpenBarItem(PlatWindow* w, SdlWindow* s, int index, bool fromKeyboard);
int SdlI_BarItemAt(SdlWindow* s, int x);
const PlatMenuOps* SdlI_MenuOps();

// plat_sdl_events.cpp: SDL events turned into the engine's messages.
intptr_t SdlI_PackXY(int x, int y);
void SdlPump(uint32_t waitMs);
void SdlWake();

// plat_sdl_display.cpp: the desktop's displays and modes, full screen, the
// monitors, the frame and the pointer on the desktop.
void SdlDesktopMode(PlatDesktopMode* out);
int SdlDisplayModeCount(int display);
bool SdlDisplayModeAt(int display, int index, PlatDesktopMode* out);
bool SdlDisplayName(int display, char* buf, int size);
bool SdlSetFullScreen(PlatWindow* w, int display, const PlatDesktopMode* mode);
bool SdlSetCursorPos(int x, int y);
bool SdlCursorPos(int* x, int* y);
bool SdlWorkArea(PlatRect* out);
bool SdlMonitorAt(int x, int y, PlatRect* rect, int* index);
void SdlFrameSize(uint32_t style, uint32_t exStyle, int* width, int* height);

// plat_sdl_dialog.cpp: the GTK dialogs in the table's shapes.
int SdlMessageBox(PlatWindow* owner, const char* text, const char* caption, uint32_t flags);
uint32_t SdlSystemMenu(PlatWindow* w, const std::vector<std::pair<uint32_t, std::string>>& items);
