// Menus as start-up, the frame loop and shutdown see them.
#pragma once
#include <cstdint>

extern uint8_t g_popupMenuSet;
void Menu_AutoShowFullScreenBar();
void Menu_ShowPendingPopup();
void Menu_DestroyAll();
