// The payload of a menu node: one item of a menu bar, pop-up or tray menu.
#pragma once
#include <cstdint>

struct TreeNode;

constexpr int MENU_CAPTION_SIZE = 261;

struct MenuItemRecord {
  char* caption;       // owned 261-byte Shift-JIS buffer; empty = separator
  uint8_t visible;     // 0: left out of built menus
  uint16_t enabled;    // 0: greyed
  uint8_t checkMark;
  int64_t id;          // command id; the low 16 bits reach the menu
};

// A record with its defaults and a copy of the caption (truncated to 260
// bytes on a character boundary), stored as the node's payload; null (after
// fatal 100010) when memory runs out, or for a null node.
MenuItemRecord* Obj_NewMenuPayload(TreeNode* node, const char* caption);
void Menu_FreeRecord(MenuItemRecord* rec);
// The menu tree's root and its top group M0.
void Menu_CreateRoots();
