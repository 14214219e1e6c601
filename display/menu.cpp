// No menus exist yet.
#include "display/menu.h"

uint8_t g_popupMenuSet = 0;
void Menu_AutoShowFullScreenBar() {}
void Menu_ShowPendingPopup() { g_popupMenuSet = 0; }
void Menu_DestroyAll() {}
