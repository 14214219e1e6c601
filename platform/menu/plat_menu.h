// Menus: a small menu model (menus of items; an item is a text, a separator
// or a submenu), a window's menu bar, and pop-up menus that return the id
// chosen. The desktop's toolkit knows nothing of the engine's windows, so
// the model is ours; a front end shows it. The headless front end answers a
// pop-up with a scripted id and keeps what it was asked to show, for tests.
//
// A menu and its items are plain memory owned by the caller (any thread).
// Attaching a bar or tracking a pop-up copies the menu with its submenus,
// so the caller may destroy or rebuild its menus at any time afterwards.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PlatWindow;
struct PlatMenu;

enum : uint32_t { PLAT_MFT_STRING = 0x0, PLAT_MFT_SEPARATOR = 0x800 };
enum : uint32_t { PLAT_MFS_GRAYED = 0x3, PLAT_MFS_CHECKED = 0x8 };

// The height the front ends give a menu bar, above the client area.
constexpr int PLAT_MENU_BAR_HEIGHT = 20;
// Deepest nesting a copy follows (deeper submenus are left out).
constexpr int PLAT_MENU_MAX_DEPTH = 128;

struct PlatMenuItemInfo {
  uint32_t type;        // PLAT_MFT_*
  uint32_t state;       // PLAT_MFS_* bits
  uint32_t id;          // 16 bits reach the window
  const char* textSjis; // ignored for a separator
  PlatMenu* submenu;    // null: a plain item
};

// A copy of a menu as a front end shows it.
struct PlatMenuTree {
  uint32_t type = PLAT_MFT_STRING;
  uint32_t state = 0;
  uint32_t id = 0;
  std::string textSjis;
  bool hasSubmenu = false;
  std::vector<PlatMenuTree> items;   // the submenu's items (the root: the menu's)
};

PlatMenu* Plat_MenuCreate();
// Inserts before position `pos`; a position past the end appends. False for
// a null menu or item.
bool Plat_MenuInsertItem(PlatMenu* m, int pos, const PlatMenuItemInfo* item);
// Frees the menu alone: its submenus are menus of their own.
void Plat_MenuDestroy(PlatMenu* m);
int Plat_MenuItemCount(const PlatMenu* m);
// Item `pos`; false when there is none. The text stays valid until the menu
// changes.
bool Plat_MenuGetItem(const PlatMenu* m, int pos, PlatMenuItemInfo* out);
// The submenu of item `pos`, or null.
PlatMenu* Plat_MenuSubMenu(const PlatMenu* m, int pos);
void Plat_MenuCopy(const PlatMenu* m, PlatMenuTree* out);

// Shows `menu` (a copy of it) as the window's menu bar; null removes the
// bar. The bar lies above the client area: the client keeps its size. A
// chosen item reaches the window as WM_COMMAND with the item's id.
void Plat_WindowSetMenuBar(PlatWindow* w, const PlatMenu* menu);
// True when the window shows a bar; `out` (may be null) gets its copy.
bool Plat_WindowMenuBar(PlatWindow* w, PlatMenuTree* out);
// Opens `menu` at (x, y) of the window's client area and waits until the
// player chooses or cancels: the id chosen, 0 when nothing was.
uint32_t Plat_MenuTrackPopup(const PlatMenu* menu, PlatWindow* owner, int x, int y);

// Front ends: the desktop's, set by its backend (null: the headless one).
struct PlatMenuOps {
  // The bar changed (null: removed); the front end keeps the tree.
  void (*setBar)(PlatWindow* w, const PlatMenuTree* bar);
  uint32_t (*trackPopup)(PlatWindow* owner, const PlatMenuTree* menu, int x, int y);
};
void Plat_SetMenuOps(const PlatMenuOps* ops);

// Headless (tests): the ids the next pop-ups answer with, in order (then 0,
// as a cancelled pop-up), and the last pop-up shown with its place.
void Plat_HeadlessSetPopupAnswers(const std::vector<uint32_t>& ids);
bool Plat_HeadlessLastPopup(PlatMenuTree* menu, int* x, int* y);
void Plat_HeadlessClearMenus();
