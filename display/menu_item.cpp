/*
 * Makes and frees the records that menu nodes carry, each owning a caption buffer that is
 * allocated and freed with it.
 */
#include "display/menu_item.h"

#include "core/err.h"
#include "core/mem.h"
#include "core/obj_tree.h"
#include "core/str.h"

MenuItemRecord* Obj_NewMenuPayload(TreeNode* node, const char* caption) {
  if (!node) return nullptr;
  MenuItemRecord* rec = static_cast<MenuItemRecord*>(Mem_AllocZero(sizeof(MenuItemRecord)));
  char* buf = static_cast<char*>(Mem_AllocZero(MENU_CAPTION_SIZE));
  if (!rec || !buf) {
    Mem_Free(rec);
    Mem_Free(buf);
    Err_Report(100010, 1);
    return nullptr;
  }
  if (caption) Str_Copy(buf, MENU_CAPTION_SIZE, caption);
  rec->caption = buf;
  rec->visible = 1;
  rec->enabled = 256;
  // Stored only once both allocations have succeeded. A payload already there would be
  // overwritten, not freed.
  node->payload = rec;
  return rec;
}

void Menu_CreateRoots() {
  g_menuRoot = Obj_NewRoot(sizeof(MenuItemRecord));
  Str_Copy(g_menuBasePath, sizeof g_menuBasePath, "M0");
  Obj_NewMenuPayload(Obj_Create(g_menuRoot, "M0", 1, 0), "M0");
}

void Menu_FreeRecord(MenuItemRecord* rec) {
  if (!rec) return;
  Mem_Free(rec->caption);
  Mem_Free(rec);
}
