// GTK pop-up menus and the menu bar's picture, for the SDL backend.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/menu/plat_menu.h"

// Opens `menu` at a desktop point and waits: the id chosen, or 0. With
// `move`, left or right on the top menu closes it and sets *move to -1 or 1
// (the id is then 0), so a bar can open its neighbouring menu. From the
// keyboard the first item is selected at once.
uint32_t GtkMenu_Track(const PlatMenuTree* menu, int rootX, int rootY, bool fromKeyboard, int* move);

// Where each bar item lies (x from, x to).
struct GtkMenuBarSpan {
  int x0, x1;
};
// Draws the bar's items into width x height BGRA pixels, item `hot` (-1:
// none) highlighted; the spans give the item under a point.
bool GtkMenu_DrawBar(const PlatMenuTree* bar, int width, int height, int hot, std::vector<uint8_t>* pixels,
                     std::vector<GtkMenuBarSpan>* spans);
