// Menus: menu objects of the menu tree built into the platform's menus (the
// menu bar, the pop-up and the tray menu sets), the pop-up the frame tick
// opens, and the menu item commands.
#include "display/menu.h"

#include <cstring>

#include "core/app.h"
#include "core/err.h"
#include "core/obj_tree.h"
#include "core/str.h"
#include "display/display_mode.h"
#include "display/menu_item.h"
#include "display/present.h"
#include "display/window.h"
#include "graphics/cg_record.h"
#include "platform/menu/plat_menu.h"
#include "platform/window/plat_window.h"
#include "script/args.h"
#include "script/script_files.h"
#include "script/var.h"

// Script commands edit a tree of nodes whose payloads are menu item records, and the builders turn
// a subtree into platform menus kept per set in g_menuHandles. Editing the tree does not rebuild a
// menu. A build destroys the old set, resets g_menuHandleCount, makes the first menu and lets
// Menu_InsertItems recurse, with the count telling it which handle to fill. The pop-up has one
// more stage: Cmd_PopupMenu builds and queues it, and Menu_ShowPendingPopup later opens it and
// posts the chosen id.
uint8_t g_popupMenuSet = 0;
int32_t g_popupMenuPos[2] = {0, 0};
PlatMenu* g_menuHandles[MENU_SET_COUNT][MENU_HANDLES_PER_SET];
int32_t g_menuHandleCount = 0;

namespace {

constexpr uint32_t CMD_MENU_ITEM_SET = 62;
constexpr uint32_t CMD_POPUP_MENU = 63;
constexpr uint32_t CMD_MENU_ITEM_DELETE = 64;
constexpr uint32_t CMD_MENU_ITEM_QUERY = 65;
constexpr uint32_t CMD_WINDOW = 105;
constexpr uint32_t ERR_NO_OBJECT = 101250;
constexpr uint32_t ERR_NO_ORDER_KEY = 100240;
constexpr uint32_t ERR_NO_CAPTION = 100260;
// The wrapper item of the pop-up and tray sets: the menu shown is its submenu.
constexpr char POPUP_WRAPPER_TEXT[] = "MENUSET";

bool Given(int p) { return g_argSlot[p] != 0; }
int64_t IntArg(int p) { return g_argInt[g_argSlot[p]]; }
const char* StrArg(int p) {
  const char* s = g_argStr[g_argSlot[p]];
  return s ? s : "";
}
const char* CommandName(uint32_t c) {
  const char* n = c < SCR_COMMAND_NUMBERS ? g_cmdNames[c] : nullptr;
  return n ? n : "";
}

MenuItemRecord* ItemOf(TreeNode* n) { return n ? static_cast<MenuItemRecord*>(n->payload) : nullptr; }

// Parameter 0 resolved against the menu base path and looked up: 1 found,
// 0 missing, -1 after a report of a bad name. `kind` gets 1 for a group name.
int FindItem(int param, char* path, size_t size, int32_t* kind, TreeNode** node) {
  *node = nullptr;
  *kind = Obj_ResolvePath(path, size, StrArg(param), g_menuBasePath, 0);
  if (*kind < 0) return -1;
  *node = g_menuRoot ? Obj_FindByPath(g_menuRoot, path, *kind == 1 ? 1 : 0) : nullptr;
  return *node ? 1 : 0;
}

// The order key after the argument's assignment operator; like every key
// kept by the scripts, never below 1 after arithmetic.
int64_t ApplyKeyOp(uint32_t op, int64_t key, int64_t value) {
  // Plain assignment keeps the value as given, even below 1, while arithmetic results are raised
  // to 1: key 5 minus 9 gives -4 and so 1. Dividing by zero keeps the old key.
  int64_t r;
  switch (op) {
    case 0: return value;
    case 1: r = Var_WrapAdd(key, value); break;
    case 2: r = Var_WrapSub(key, value); break;
    case 3: r = Var_WrapMul(key, value); break;
    case 4: r = value ? Var_SafeDiv(key, value) : key; break;
    default: return key;
  }
  return r < 1 ? 1 : r;
}

// In full screen the bar goes on the separate g_menuWindow, when there is one, and the window
// passed in is ignored.
void SetMenuBar(PlatWindow* window, PlatMenu* menu) {
  if (g_fullScreen && g_menuWindow) Plat_WindowSetMenuBar(g_menuWindow, menu);
  else Plat_WindowSetMenuBar(window, menu);
}

// A new menu at index g_menuHandleCount of the set; null when the set is full.
PlatMenu* NewSetMenu(int set) {
  // The count is not advanced here. Menu_InsertItems does that when it takes the menu over;
  // without that step the next call would overwrite this handle.
  if (g_menuHandleCount >= MENU_HANDLES_PER_SET) return nullptr;
  PlatMenu* m = Plat_MenuCreate();
  g_menuHandles[set][g_menuHandleCount] = m;
  return m;
}

void DestroyChildren(TreeNode* node);

}  // namespace

// Handles are numbered in the order the recursion enters the groups. For a bar with groups A and
// B, where A holds a further group C and all have children, the bar is 0, A is 1, C is 2 and B is
// 3.
int Menu_InsertItems(int set, TreeNode* node) {
  if (set < 0 || set >= MENU_SET_COUNT || !node) return -1;
  const int m = g_menuHandleCount;
  g_menuHandleCount++;
  // m = 126 raises the count to 127 and passes; m = 127 raises it to 128 and fails. Menus made
  // before a failure stay in the table for Menu_DestroySet.
  if (g_menuHandleCount > MENU_HANDLES_PER_SET - 1) return -1;
  PlatMenu* menu = g_menuHandles[set][m];
  int pos = 0;
  for (TreeNode* c = node->firstChild; c; c = c->next) {
    MenuItemRecord* rec = ItemOf(c);
    if (!rec || rec->visible == 0) continue;
    PlatMenuItemInfo info{};
    info.id = uint32_t(uint64_t(rec->id) & 0xffff);
    if (rec->enabled == 0) info.state |= PLAT_MFS_GRAYED;
    if (rec->checkMark == 1) info.state |= PLAT_MFS_CHECKED;
    const bool separator = !rec->caption || rec->caption[0] == 0;
    // A group without a caption is a separator and its children are left out; a group without
    // children becomes an ordinary item. Hidden children still count here, so a group with nothing
    // visible gets an empty submenu.
    const bool submenu = !separator && c->group && c->firstChild;
    if (separator) {
      info.type = PLAT_MFT_SEPARATOR;
      info.state |= PLAT_MFS_GRAYED;
    } else {
      info.type = PLAT_MFT_STRING;
      info.textSjis = rec->caption;
      if (submenu) {
        info.submenu = NewSetMenu(set);
        if (!info.submenu) return -1;
      }
    }
    Plat_MenuInsertItem(menu, pos, &info);
    pos++;
    // The recursion finds its menu through g_menuHandleCount, so no other menu may be made between
    // NewSetMenu above and this call.
    if (submenu && Menu_InsertItems(set, c) != 0) return -1;
  }
  return 0;
}

void Menu_DestroySet(int set) {
  if (set < 0 || set >= MENU_SET_COUNT) return;
  for (PlatMenu*& m : g_menuHandles[set]) {
    if (m) Plat_MenuDestroy(m);
    m = nullptr;
  }
}

int Menu_BuildMenuBar(const char* name, PlatWindow* window) {
  if (name && name[0]) {
    // The lookup comes before the old set is destroyed, so an unknown name leaves the present bar
    // in place.
    TreeNode* node = g_menuRoot ? Obj_FindByPath(g_menuRoot, name, 2) : nullptr;
    if (!node) {
      Err_ReportAtLineFmt(ERR_NO_OBJECT, 1, CommandName(CMD_WINDOW), name);
      return -1;
    }
    Menu_DestroySet(MENU_SET_BAR);
    g_menuHandleCount = 0;
    if (!NewSetMenu(MENU_SET_BAR)) return -1;
    if (Menu_InsertItems(MENU_SET_BAR, node) != 0) {
      // The bar shown was made from the set just given up.
      SetMenuBar(window, nullptr);
      return -1;
    }
    SetMenuBar(window, g_menuHandles[MENU_SET_BAR][0]);
    return 0;
  }
  Menu_DestroySet(MENU_SET_BAR);
  SetMenuBar(window, nullptr);
  return 0;
}

// Handle 0 holds only the wrapper item and handle 1 the real items. The count is set to 1 by hand
// because handle 0 does not go through Menu_InsertItems, and it is still 1 when that call starts,
// which makes it fill the inner menu.
int Menu_BuildPopupSet(int set, TreeNode* node) {
  if (set != MENU_SET_POPUP && set != MENU_SET_TRAY) return -1;
  Menu_DestroySet(set);
  g_menuHandleCount = 0;
  PlatMenu* root = NewSetMenu(set);
  g_menuHandleCount = 1;
  PlatMenu* inner = NewSetMenu(set);
  PlatMenuItemInfo wrapper{PLAT_MFT_STRING, 0, 1, POPUP_WRAPPER_TEXT, inner};
  Plat_MenuInsertItem(root, 0, &wrapper);
  return Menu_InsertItems(set, node);
}

PlatMenu* Menu_SetHandle(int set, int index) {
  if (set < 0 || set >= MENU_SET_COUNT || index < 0 || index >= MENU_HANDLES_PER_SET) return nullptr;
  return g_menuHandles[set][index];
}

void Menu_ShowPendingPopup() {
  const int set = g_popupMenuSet;
  // Cleared before the menu opens, so one request opens one menu and a request made while it is up
  // waits for the next call.
  g_popupMenuSet = 0;
  if (set <= 0 || set >= MENU_SET_COUNT) return;
  PlatMenu* menu = Plat_MenuSubMenu(g_menuHandles[set][0], 0);
  // Nothing to show counts as nothing chosen: the scripts hear 0 either way.
  uint32_t id = menu ? Plat_MenuTrackPopup(menu, g_mainWindow, g_popupMenuPos[0], g_popupMenuPos[1]) : 0;
  if (g_mainWindow) Plat_PostMessage(g_mainWindow, PLAT_WM_COMMAND, id, 0);
}

// Shows the bar's window while the pointer is in the top g_menuBarHeight rows of the client area.
// With a height of 20, row 5 shows it; a desktop row of 130 with the client at 100 gives row 30
// and hides it.
void Menu_AutoShowFullScreenBar() {
  if (!g_menuWindow) return;
  if (!g_fullScreen) {
    if (g_menuBarShown) {
      g_menuBarShown = 0;
      Plat_WindowShow(g_menuWindow, PLAT_SW_HIDE);
    }
    return;
  }
  int64_t y = g_windows[0].cursorY;
  if (y < g_menuBarHeight) {
    if (!g_menuBarShown && g_menuHandles[MENU_SET_BAR][0]) {
      Plat_WindowShow(g_menuWindow, PLAT_SW_SHOW);
      g_menuBarShown = 1;
    }
    int sx = 0, sy = 0;
    PlatRect client{};
    if (Plat_GetCursorPos(&sx, &sy) && g_mainWindow && Plat_WindowClientRect(g_mainWindow, &client))
      y = sy - client.y;
  }
  if (y >= g_menuBarHeight && g_menuBarShown) {
    g_menuBarShown = 0;
    Plat_WindowShow(g_menuWindow, PLAT_SW_HIDE);
    // The bar covered part of the picture, so all of it is marked for drawing again. The rectangle
    // is inclusive: a width of 640 ends at 639.
    if (g_windows[0].root && g_windows[0].root->payload) {
      auto* rec = static_cast<CgRecord*>(g_windows[0].root->payload);
      rec->needsRedraw = 1;
      rec->hasDirty = 1;
      rec->dirtyRect[0] = rec->dirtyRect[1] = 0;
      rec->dirtyRect[2] = int64_t(rec->width) - 1;
      rec->dirtyRect[3] = int64_t(rec->height) - 1;
    }
  }
}

void Menu_DestroyAll() {
  for (int s = 0; s < MENU_SET_COUNT; s++) Menu_DestroySet(s);
}

// ---- the menu tree ----

void Menu_FreeNode(TreeNode* node) {
  // Children are not freed here, so a caller that wants them gone removes them first. The payload
  // is cleared so that Obj_FreeNode does not meet a freed pointer.
  if (!node) return;
  Obj_Detach(node);
  Menu_FreeRecord(ItemOf(node));
  node->payload = nullptr;
  Obj_FreeNode(node);
}

namespace {
void DestroyChildren(TreeNode* node) {
  // Taking the first child each time works because Menu_FreeNode unlinks it; no sibling pointer is
  // read from a freed node.
  while (TreeNode* c = node->firstChild) {
    DestroyChildren(c);
    Menu_FreeNode(c);
  }
}
}  // namespace

void Menu_DeleteChildren(TreeNode* node) {
  if (node) DestroyChildren(node);
}

void Menu_DeleteTree(TreeNode* node) {
  if (!node) return;
  DestroyChildren(node);
  Menu_FreeNode(node);
}

// ---- commands ----

int Cmd_MenuItemSet() {
  if (Vm_FetchArgs(CMD_MENU_ITEM_SET) != 0) return -1;
  char path[OBJ_PATH_SIZE];
  int32_t kind = 0;
  TreeNode* node = nullptr;
  if (FindItem(0, path, sizeof path, &kind, &node) < 0) return -1;
  // A new item's key starts at 1, so adding 4 gives 5; an existing item's arithmetic starts from
  // its own key.
  int64_t key = node ? node->z : 1;
  if (Given(2)) key = ApplyKeyOp(g_argOp[g_argSlot[2]], key, IntArg(2));
  MenuItemRecord* rec = ItemOf(node);
  if (!node) {
    if (!Given(1)) {
      Err_ReportAtLineFmt(ERR_NO_CAPTION, 1, CommandName(CMD_MENU_ITEM_SET), path);
      return -1;
    }
    if (!Given(2)) {
      Err_ReportAtLineFmt(ERR_NO_ORDER_KEY, 1, CommandName(CMD_MENU_ITEM_SET), path);
      return -1;
    }
    node = Obj_Create(g_menuRoot, path, uint8_t(kind == 1), key);
    if (!node) return -1;
    rec = Obj_NewMenuPayload(node, StrArg(1));
    if (!rec) {
      Menu_FreeNode(node);
      return -1;
    }
  } else {
    if (Given(2) && node->z != key) Obj_SetZ(node, key);
    if (!rec) {
      // A node without a record (the root's own groups) gets one now.
      rec = Obj_NewMenuPayload(node, "");
      if (!rec) return -1;
    }
    if (Given(1)) Str_Copy(rec->caption, MENU_CAPTION_SIZE, StrArg(1));
  }
  // The casts keep only the low bits: 256 given for visible becomes 0 and hides the item, while
  // enabled has 16 bits and keeps 256.
  if (Given(3)) rec->visible = uint8_t(IntArg(3));
  if (Given(4)) rec->enabled = uint16_t(IntArg(4));
  if (Given(5)) rec->checkMark = uint8_t(IntArg(5));
  if (Given(6)) rec->id = IntArg(6);
  return 0;
}

// There is one pending request, so a later call before the tick replaces the earlier one. The
// position is taken now, not when the menu opens: pointer x 900 with an offset of 160 gives 740.
void Menu_QueuePopup(int set) {
  g_popupMenuSet = uint8_t(set);
  int x = 0, y = 0;
  Plat_GetCursorPos(&x, &y);
  g_popupMenuPos[0] = int32_t(x - g_outputOffset.width);
  g_popupMenuPos[1] = int32_t(y - g_outputOffset.height);
}

int Cmd_PopupMenu() {
  if (Vm_FetchArgs(CMD_POPUP_MENU) != 0) return -1;
  char path[OBJ_PATH_SIZE];
  int32_t kind = 0;
  TreeNode* node = nullptr;
  int found = FindItem(0, path, sizeof path, &kind, &node);
  if (found < 0) return -1;
  if (found == 0 || !Given(1) || IntArg(1) != 1) return 0;
  if (Menu_BuildPopupSet(MENU_SET_POPUP, node) != 0) return 0;
  Menu_QueuePopup(MENU_SET_POPUP);
  return 0;
}

int Cmd_MenuItemDelete() {
  if (Vm_FetchArgs(CMD_MENU_ITEM_DELETE) != 0) return -1;
  char path[OBJ_PATH_SIZE];
  int32_t kind = 0;
  TreeNode* node = nullptr;
  int found = FindItem(0, path, sizeof path, &kind, &node);
  // Deleting a missing item is no error: 0 goes back as success, -1 for a bad name.
  if (found <= 0) return found;
  if (kind == 1) Menu_DeleteTree(node);
  else Menu_FreeNode(node);
  return 0;
}

int Cmd_MenuItemQuery() {
  if (Vm_FetchArgs(CMD_MENU_ITEM_QUERY) != 0) return -1;
  if (!Given(0)) return 0;
  const uint32_t out = g_argSlot[0];
  const uint32_t id = g_argVarId[out];
  const int64_t index = g_argVarIndex[out];
  VarRecord* var = Var_Record(id);
  const uint8_t type = var ? var->type : uint8_t(VAR_TYPE_NONE);
  char path[OBJ_PATH_SIZE];
  int32_t kind = 0;
  TreeNode* node = nullptr;
  int found = FindItem(1, path, sizeof path, &kind, &node);
  if (found < 0) return -1;
  MenuItemRecord* rec = ItemOf(node);
  if (!found || !rec) {
    // For a missing item the variable is still set, to the zero of its type, so a script that asks
    // for existence reads 0 here and 1 below.
    if (type == VAR_TYPE_INT) Var_SetNumber(id, index, 0);
    else if (type == VAR_TYPE_FLOAT) Var_SetDouble(id, index, 0.0);
    else if (type == VAR_TYPE_STRING) Var_SetString(id, index, "");
    return 0;
  }
  // Parameters 2 to 8 are switches: being given is enough and their values are not read. One
  // answer is stored, the first in this order, so 3 wins over 5 when both are given.
  if (Given(3)) {
    if (type == VAR_TYPE_INT) Var_SetNumber(id, index, 1);
    else if (type == VAR_TYPE_FLOAT) Var_SetDouble(id, index, 1.0);
    else Err_Report(VAR_ERR_WRONG_TYPE, 1);
  } else if (Given(5)) {
    Var_SetNumber(id, index, rec->visible);
  } else if (Given(6)) {
    Var_SetNumber(id, index, rec->enabled);
  } else if (Given(4)) {
    Var_SetNumber(id, index, node->z);
  } else if (Given(7)) {
    Var_SetNumber(id, index, rec->checkMark);
  } else if (Given(8)) {
    Var_SetNumber(id, index, rec->id);
  } else if (Given(2)) {
    if (type == VAR_TYPE_STRING) Var_SetString(id, index, rec->caption);
  }
  return 0;
}

static int ArgsOnly(uint32_t command) { return Vm_FetchArgs(command) != 0 ? -1 : 0; }
int Cmd_ArgsOnly66() { return ArgsOnly(66); }
int Cmd_ArgsOnly67() { return ArgsOnly(67); }
int Cmd_ArgsOnly68() { return ArgsOnly(68); }
