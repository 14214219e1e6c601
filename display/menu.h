// Menus as start-up, the frame loop, shutdown and the window commands see them.
#pragma once
#include <cstdint>

struct TreeNode;
struct PlatWindow;

constexpr int MENU_SET_COUNT = 3;     // 0 the menu bar, 1 the pop-up, 2 the tray menu
constexpr int MENU_SET_BAR = 0;
constexpr int MENU_SET_POPUP = 1;
constexpr int MENU_SET_TRAY = 2;
constexpr int MENU_HANDLES_PER_SET = 128;

extern uint8_t g_popupMenuSet;        // 0: none; else the set the frame tick opens
extern int32_t g_popupMenuPos[2];     // x, y in output coordinates

// Builds set 0 from the menu object `name` (looked up under the menu root) and
// attaches it to `window`; an empty name detaches and destroys the bar.
// 0, or -1 after an error report.
int Menu_BuildMenuBar(const char* name, PlatWindow* window);
// Rebuilds set 1 or 2 as a "MENUSET" root whose submenu holds `node`'s items.
// 0 or -1.
int Menu_BuildPopupSet(int set, TreeNode* node);
void Menu_DestroySet(int set);
void Menu_AutoShowFullScreenBar();
void Menu_ShowPendingPopup();
void Menu_DestroyAll();
