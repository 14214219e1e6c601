// Menus as start-up, the frame loop, shutdown and the window commands see them.
#pragma once
#include <cstdint>

struct TreeNode;
struct PlatWindow;
struct PlatMenu;

constexpr int MENU_SET_COUNT = 3;     // 0 the menu bar, 1 the pop-up, 2 the tray menu
constexpr int MENU_SET_BAR = 0;
constexpr int MENU_SET_POPUP = 1;
constexpr int MENU_SET_TRAY = 2;
constexpr int MENU_HANDLES_PER_SET = 128;

extern uint8_t g_popupMenuSet;        // 0: none; else the set the frame tick opens
extern int32_t g_popupMenuPos[2];     // x, y: the cursor on the desktop minus the output offset
// The three sets: handle 0 is the menu shown, the others its submenus.
extern PlatMenu* g_menuHandles[MENU_SET_COUNT][MENU_HANDLES_PER_SET];
extern int32_t g_menuHandleCount;     // menus used in the set being built

// Builds set 0 from the menu object `name` (looked up under the menu root) and
// attaches it to `window`; an empty name detaches and destroys the bar.
// 0, or -1 after an error report.
int Menu_BuildMenuBar(const char* name, PlatWindow* window);
// Rebuilds set 1 or 2 as a "MENUSET" root whose submenu holds `node`'s items.
// 0 or -1.
int Menu_BuildPopupSet(int set, TreeNode* node);
void Menu_DestroySet(int set);
// Asks the frame tick to open `set` where the pointer is now (in output
// coordinates: the desktop position less the picture's offset).
void Menu_QueuePopup(int set);
// Fills menu g_menuHandleCount of the set from the node's children, with a
// new menu of the set for every child group that has children. 0, or -1 when
// the set would need more than 127 menus.
int Menu_InsertItems(int set, TreeNode* node);
// Handle `index` of a set (null when out of range or unused).
PlatMenu* Menu_SetHandle(int set, int index);
void Menu_AutoShowFullScreenBar();
void Menu_ShowPendingPopup();
void Menu_DestroyAll();

// Menu nodes: a node alone (unlinked, its record and the node freed), a
// node's children depth-first, or both.
void Menu_FreeNode(TreeNode* node);
void Menu_DeleteChildren(TreeNode* node);
void Menu_DeleteTree(TreeNode* node);

// Commands 62 to 68.
int Cmd_MenuItemSet();
int Cmd_PopupMenu();
int Cmd_MenuItemDelete();
int Cmd_MenuItemQuery();
int Cmd_ArgsOnly66();
int Cmd_ArgsOnly67();
int Cmd_ArgsOnly68();
