// The SDL backend's menu bar: drawn by us in the top rows of the SDL window,
// above the client area, its items opened by the pointer or from the
// keyboard as GTK menus, and pop-up menus.
#include "platform/sdl/plat_sdl_api.h"

#include <vector>

#include "platform/menu/plat_menu.h"
#include "platform/process/plat_process.h"
#include "platform/window/plat_window.h"
#include "platform/sdl/plat_gtk_menu.h"
#include "platform/sdl/plat_sdl_edit.h"
#include "platform/sdl/plat_sdl_internal.h"

int Sdl_MenuBarHeight(PlatWindow* w) {
  SdlWindow* s = w ? SdlI_Native(w) : nullptr;
  return s ? s->bar : 0;
}

// The bar's picture for the window's width, with the open item marked.
void SdlI_DrawBar(SdlWindow* s) {
  int width = 0, height = 0;
  SDL_GetWindowSize(s->window, &width, &height);
  std::vector<uint8_t> pixels;
  if (!SdlI_Renderer(s) || !GtkMenu_DrawBar(&s->barMenu, width, s->bar, s->barHot, &pixels, &s->barSpans)) return;
  if (!s->barTexture || s->barTexWidth != width) {
    if (s->barTexture) SDL_DestroyTexture(s->barTexture);
    s->barTexture = SDL_CreateTexture(s->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, s->bar);
    s->barTexWidth = s->barTexture ? width : 0;
    if (!s->barTexture) return;
  }
  SDL_UpdateTexture(s->barTexture, nullptr, pixels.data(), width * 4);
}

static void SdlSetMenuBar(PlatWindow* w, const PlatMenuTree* tree) {
  SdlWindow* s = SdlI_Native(w);
  if (!s || s->embedDisplay) return;
  const int old = s->bar;
  s->barMenu = tree ? *tree : PlatMenuTree{};
  s->bar = tree ? PLAT_MENU_BAR_HEIGHT : 0;
  s->barHot = -1;
  s->barSpans.clear();
  if (old != s->bar) {
    // The window grows or shrinks by the bar: the client keeps its size.
    int width = 0, height = 0;
    SDL_GetWindowSize(s->window, &width, &height);
    SDL_SetWindowSize(s->window, width, height - old + s->bar);
  }
  if (s->bar) SdlI_DrawBar(s);
  SdlI_Redraw(s);
}

bool SdlI_BarItemUsable(const PlatMenuTree& t) {
  return t.type != PLAT_MFT_SEPARATOR && (t.state & PLAT_MFS_GRAYED) != PLAT_MFS_GRAYED;
}

// SDL holds the pointer while a button is down, from the press until it
// has read the release; a menu can only have the pointer once SDL lets it
// go. So the menu waits for the buttons to come up and lets SDL read that
// (the events stay queued for the engine).
static uint32_t TrackMenu(const PlatMenuTree* menu, int x, int y, bool fromKeyboard, int* move) {
  for (int i = 0; i < 500 && !Plat_TerminationSeen(); i++) {
    SDL_PumpEvents();   // SDL's view of the buttons follows its events
    if (SDL_GetGlobalMouseState(nullptr, nullptr) == 0) break;
    SDL_Delay(10);
  }
  return GtkMenu_Track(menu, x, y, fromKeyboard, move);
}

// Opens the bar's item `index` (its menu, or its command when it has
// none); left and right walk along the bar. The command chosen reaches the
// window as WM_COMMAND.
void SdlI_OpenBarItem(PlatWindow* w, SdlWindow* s, int index, bool fromKeyboard) {
  const int n = int(s->barMenu.items.size());
  uint32_t id = 0;
  for (int guard = 0; guard < 4 * n + 4; guard++) {
    if (index < 0 || index >= n || index >= int(s->barSpans.size())) break;
    const PlatMenuTree item = s->barMenu.items[size_t(index)];
    if (!SdlI_BarItemUsable(item)) break;
    if (!item.hasSubmenu) {
      id = item.id;
      break;
    }
    s->barHot = index;
    SdlI_DrawBar(s);
    SdlI_Redraw(s);
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(s->window, &wx, &wy);
    int move = 0;
    id = TrackMenu(&item, wx + s->barSpans[size_t(index)].x0, wy + s->bar, fromKeyboard, &move);
    if (!Plat_WindowIsAlive(w) || SdlI_Native(w) != s) return;
    if (!move) break;
    // The next usable item with a menu, round the bar.
    int next = index;
    for (int k = 0; k < n; k++) {
      next = (next + move + n) % n;
      if (SdlI_BarItemUsable(s->barMenu.items[size_t(next)]) && s->barMenu.items[size_t(next)].hasSubmenu) break;
    }
    if (next == index) break;
    index = next;
    fromKeyboard = true;
  }
  s->barHot = -1;
  if (s->bar) SdlI_DrawBar(s);
  SdlI_Redraw(s);
  if (id) Plat_PostMessage(w, PLAT_WM_COMMAND, id, 0);
}

int SdlI_BarItemAt(SdlWindow* s, int x) {
  for (size_t i = 0; i < s->barSpans.size(); i++)
    if (x >= s->barSpans[i].x0 && x < s->barSpans[i].x1) return int(i);
  return -1;
}

static uint32_t SdlTrackPopup(PlatWindow*, const PlatMenuTree* menu, int x, int y) {
  return TrackMenu(menu, x, y, false, nullptr);
}

static const PlatMenuOps s_menuOps = {SdlSetMenuBar, SdlTrackPopup};
const PlatMenuOps* SdlI_MenuOps() { return &s_menuOps; }
