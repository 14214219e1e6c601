// No menus exist yet.
#include "display/menu.h"

uint8_t g_popupMenuSet = 0;
int32_t g_popupMenuPos[2] = {0, 0};
int Menu_BuildMenuBar(const char*, PlatWindow*) { return -1; }
int Menu_BuildPopupSet(int, TreeNode*) { return -1; }
void Menu_DestroySet(int) {}
void Menu_AutoShowFullScreenBar() {}
void Menu_ShowPendingPopup() { g_popupMenuSet = 0; }
void Menu_DestroyAll() {}
