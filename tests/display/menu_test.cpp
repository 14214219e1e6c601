// Menu items made by the scripts' menu commands, built into the platform's
// menus and shown as the main window's bar or as a pop-up on the headless
// desktop.
#include "display/menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app.h"
#include "app/app.h"
#include "core/err.h"
#include "core/mem.h"
#include "core/obj_tree.h"
#include "display/display_mode.h"
#include "display/menu_item.h"
#include "display/present.h"
#include "display/window.h"
#include "platform/plat_backend.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/menu/plat_menu.h"
#include "platform/thread/plat_thread.h"
#include "platform/window/plat_window.h"
#include "script/args.h"
#include "script/var.h"
#include "tests/support/script_harness.h"

namespace {

// These ids must match the .var lines in TEXT: the scripts write i, f and s by name, and the tests
// read the same variables back by number.
enum : uint32_t { I = 1000, F = 1001, S = 1002 };

// Each error template starts with a plain word such as NOKEY, so a test can search the dialog text
// for that word. The text ends at the start label because Load appends the lines under test there,
// which makes them the body of script 0.
const char TEXT[] = R"(
.error 100010 "MEMORY"
.error 100240 "NOKEY %s %s"
.error 100260 "NOCAPTION %s %s"
.error 101140 "WRONGTYPE"
.error 101250 "NOOBJECT %s %s"
.vartable max=1100
.var i 1000 int[1]
.var f 1001 float[1]
.var s 1002 string[1]
.script 0 "main.txt"
start:
)";

// One line per item: separators as "-", then the caption, ":id", "g" for
// greyed, "c" for checked, and a submenu's items in braces.
std::string Describe(const std::vector<PlatMenuTree>& items) {
  std::string out;
  for (const PlatMenuTree& t : items) {
    // The space goes in before the item's own text, so the flags and braces added below stay
    // attached to it, as in "-g Exit:99".
    if (!out.empty()) out += ' ';
    if (t.type == PLAT_MFT_SEPARATOR) out += "-";
    else out += t.textSjis + ":" + std::to_string(t.id);
    if (t.state & PLAT_MFS_GRAYED) out += "g";
    if (t.state & PLAT_MFS_CHECKED) out += "c";
    // The recursion describes a submenu as its own list, so nesting reads as nested braces:
    // "F:0{a:1 S:0{b:2}}". A submenu without items would still show as "{}".
    if (t.hasSubmenu) out += "{" + Describe(t.items) + "}";
  }
  return out;
}

// Runs real menu commands as small assembled scripts against one window on the headless backend.
// The menu tree lives in globals and outlasts each Run, so a test can create items with one
// script, then query, build or delete them with the next.
class MenuFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Plat_UseBackend(Plat_HeadlessBackend());
    Plat_SetMainThread();
    App_ResetForTest();
    App_InitLocks();
    App_CreateWindowRecords();
    Harness_Reset();
    Obj_BuildPathTable();
    Plat_DialogLogClear();
    Plat_DialogEchoToStderr(false);
    Plat_HeadlessClearMenus();
    g_fullScreen = 0;
    // No test uses 77 as an item id, so a later 0 or id shows that an answer was really written.
    g_menuCommand = 77;
    g_popupMenuSet = 0;
    g_outputOffset = {0, 0};
    // The tests own the tree root. It starts zeroed, with no children, and TearDown frees it.
    g_menuRoot = static_cast<TreeNode*>(Mem_AllocZero(sizeof(TreeNode)));
    // Names in the scripts are resolved below this path: the item a script calls "bar/A" is the
    // node "M0/bar/A", which is the form the direct calls to Menu_BuildMenuBar and Obj_FindByPath
    // need.
    strcpy(g_menuBasePath, "M0");
    // M0 is made by hand as a group, because the menu commands only create nodes beneath it.
    Obj_NewMenuPayload(Obj_Create(g_menuRoot, "M0", 1, 0), "M0");
    g_windows[0].logicalWidth = 320;
    g_windows[0].logicalHeight = 240;
    App_InitMainWindowRecord(&g_windows[0], "menus");
    g_windowExists[0] = 1;
    ASSERT_EQ(Wnd_Create(&g_windows[0], 0, "zt-menu-test", "menus"), 1);
    g_quitRequested = 0;
    // The menu objects the tests fill (ItemsBuildTheBar makes its own bar).
    for (const char* g : {"pop", "tray"})
      ASSERT_EQ(Run(std::string("menu_item_set name=\"") + g + "/\", caption=\"" + g + "\", order=1"), 0) << LastError();
  }
  void TearDown() override {
    // The built menus go first, then the item tree they were made from, then the root. The loop
    // over the root's children ends only because Menu_DeleteTree unlinks the node it deletes.
    Menu_DestroyAll();
    while (g_menuRoot->firstChild) Menu_DeleteTree(g_menuRoot->firstChild);
    Obj_FreeNode(g_menuRoot);
    g_menuRoot = nullptr;
    Wnd_DestroyAll();
    // The queue is emptied after the windows are gone, so messages left from this test do not
    // reach the next one.
    Drain();
    Plat_HeadlessClearMenus();
    Plat_HeadlessSetPointerPath({});
    Plat_DialogEchoToStderr(true);
    g_outputOffset = {0, 0};
    App_DeleteLocks();
    App_ResetForTest();
    Harness_Reset();
  }
  // Empties the queue and dispatches what it finds, except the quit message, which is taken off
  // and dropped. The pop-up tests call this before they read g_menuCommand.
  static void Drain() {
    PlatMsg m;
    while (Plat_PeekMessage(&m, true))
      if (m.message != PLAT_WM_QUIT) Plat_DispatchMessage(&m);
  }
  // Assembles and installs a script without running it, so a test can give the variables known
  // values before Harness_Run. A script that does not assemble fails the test with the assembler's
  // message and returns false.
  bool Load(const std::string& lines) {
    AsmProgram p;
    std::string error;
    if (!Asm_Assemble(std::string(TEXT) + lines + "\n", Harness_CommandTable(), &p, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    AsmFiles files = Asm_BuildFiles(p);
    EXPECT_EQ(Harness_Install(files), 0);
    // A quit request left by an earlier script must not carry over into this one.
    g_quitRequested = 0;
    return true;
  }
  // -99 stands for a script that did not assemble. It differs from the 0 and -1 the tests expect
  // from commands.
  int Run(const std::string& lines) { return Load(lines) ? Harness_Run(0, 0) : -99; }
  // Runs each line as its own command; the results in order.
  std::vector<int> RunEach(const std::vector<std::string>& lines) {
    // A failing line does not stop the ones after it, so the caller gets one result per line and
    // can check each.
    std::vector<int> r;
    for (const std::string& l : lines) r.push_back(Run(l));
    return r;
  }
  // A missing bar gives a fixed text, which keeps it apart from a bar without items, described as
  // an empty string.
  std::string Bar() {
    PlatMenuTree t;
    if (!Plat_WindowMenuBar(g_mainWindow, &t)) return "(no bar)";
    return Describe(t.items);
  }
  // The log keeps growing until it is cleared, so this may be the text of an earlier command.
  // Tests that must tie an error to one command clear the log first.
  std::string LastError() {
    return Plat_DialogLog().empty() ? "" : Plat_DialogLog().back().text;
  }
};

// ---- building menus from items ----

TEST_F(MenuFixture, ItemsBuildTheBar) {
  // Some expected values need working out. Adding 15 to a's key of 10 gives 25, which puts a
  // between b at 20 and c at 30. The id 0x12345 keeps its low 16 bits, 0x2345, which is 9029. An
  // enabled value of 256 counts as enabled although its low byte is zero, and a check value of 2
  // does not tick the item.
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    const char* bar;
  } cases[] = {
      {"submenu, greyed separator, item",
       {R"(menu_item_set name="bar/File/", caption="File", order=1)",
        R"(menu_item_set name="bar/File/Open", caption="Open", order=1, id=11)",
        R"(menu_item_set name="bar/File/Save", caption="Save", order=2, id=12)",
        R"(menu_item_set name="bar/sep", caption="", order=2)",
        R"(menu_item_set name="bar/Exit", caption="Exit", order=3, id=99)"},
       "File:0{Open:11 Save:12} -g Exit:99"},
      {"invisible items take no position",
       {R"(menu_item_set name="bar/A", caption="A", order=1, id=1)",
        R"(menu_item_set name="bar/B", caption="B", order=2, id=2, visible=0)",
        R"(menu_item_set name="bar/C", caption="C", order=3, id=3)"},
       "A:1 C:3"},
      {"greyed and checked",
       {R"(menu_item_set name="bar/X", caption="X", order=1, id=5, enabled=0, check=1)",
        R"(menu_item_set name="bar/Y", caption="Y", order=2, id=6, enabled=256, check=2)"},
       "X:5gc Y:6"},
      {"order keys sort, later changes re-sort",
       {R"(menu_item_set name="bar/c", caption="c", order=30)",
        R"(menu_item_set name="bar/a", caption="a", order=10)",
        R"(menu_item_set name="bar/b", caption="b", order=20)",
        R"(menu_item_set name="bar/a", order+=15)"},
       "b:0 a:0 c:0"},
      {"an empty group is a plain item, the id keeps 16 bits",
       {R"(menu_item_set name="bar/G/", caption="G", order=1, id=0x12345)"},
       "G:9029"},
      {"a caption given later replaces the first",
       {R"(menu_item_set name="bar/A", caption="old", order=1)",
        R"(menu_item_set name="bar/A", caption="new")"},
       "new:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with a new, empty bar group and deletes it at the end, so no items pass
    // from one case to the next.
    ASSERT_EQ(Run(R"(menu_item_set name="bar/", caption="bar", order=1)"), 0) << LastError();
    for (int r : RunEach(c.lines)) EXPECT_EQ(r, 0) << LastError();
    ASSERT_EQ(Menu_BuildMenuBar("M0/bar", g_mainWindow), 0) << LastError();
    EXPECT_EQ(Bar(), c.bar);
    // The set itself: positions counted over the items inserted only.
    PlatMenuTree copy;
    // Handle 0 of a set is its top menu. Its copy must match what the window reports.
    Plat_MenuCopy(Menu_SetHandle(MENU_SET_BAR, 0), &copy);
    EXPECT_EQ(Describe(copy.items), c.bar);
    EXPECT_EQ(Run(R"(menu_item_delete name="bar/")"), 0);
  }
}

TEST_F(MenuFixture, BarNamesAndDetaching) {
  ASSERT_EQ(Run(R"(menu_item_set name="bar/", caption="bar", order=1)"), 0);
  ASSERT_EQ(Run(R"(menu_item_set name="bar/A", caption="A", order=1, id=1)"), 0);
  ASSERT_EQ(Menu_BuildMenuBar("M0/bar", g_mainWindow), 0);
  EXPECT_EQ(Bar(), "A:1");
  // An empty name takes the bar off the window and also releases the set, so handle 0 is null
  // afterwards.
  EXPECT_EQ(Menu_BuildMenuBar("", g_mainWindow), 0);
  EXPECT_EQ(Bar(), "(no bar)");
  EXPECT_EQ(Menu_SetHandle(MENU_SET_BAR, 0), nullptr);
  // An unknown path fails with -1, and the report names the full path that was looked up.
  EXPECT_EQ(Menu_BuildMenuBar("M0/none", g_mainWindow), -1);
  EXPECT_NE(LastError().find("NOOBJECT"), std::string::npos);
  EXPECT_NE(LastError().find("M0/none"), std::string::npos);
  // In full screen the bar goes to the menu-bar window.
  App_CreateMenuBarWindow();
  ASSERT_NE(g_menuWindow, nullptr);
  g_fullScreen = 1;
  ASSERT_EQ(Menu_BuildMenuBar("M0/bar", g_mainWindow), 0);
  EXPECT_EQ(Bar(), "(no bar)");
  // The tree pointer may be null when only the presence of a bar matters.
  EXPECT_TRUE(Plat_WindowMenuBar(g_menuWindow, nullptr));
  g_fullScreen = 0;
}

// A chain of `depth` groups below `top`, each the only child of the one
// above, ending in a plain item: `depth` submenus below the menu of `top`.
// Made by hand: the names of so deep a chain do not fit a script's path.
std::vector<TreeNode*> Chain(TreeNode* top, int depth) {
  // The loop runs depth + 1 times: with depth 2 it makes two groups and then one plain item. The
  // top node's child links are overwritten, so a caller whose node already has children must save
  // them. The caller also owns the returned nodes and frees each payload and node.
  std::vector<TreeNode*> made;
  TreeNode* parent = top;
  for (int i = 0; i <= depth; i++) {
    auto* n = static_cast<TreeNode*>(Mem_AllocZero(sizeof(TreeNode)));
    n->group = i < depth;
    n->parent = parent;
    parent->firstChild = parent->lastChild = n;
    Obj_NewMenuPayload(n, "m");
    made.push_back(n);
    parent = n;
  }
  return made;
}

// The top menu takes handle 0 and each nested submenu the next one. Depth 126 therefore ends at
// handle 126, with 127 menus in all, and still fits; depth 127 needs one more and fails with -1.
TEST_F(MenuFixture, NestingLimit) {
  struct Case {
    int depth;
    int result;
  } cases[] = {{1, 0}, {126, 0}, {127, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    // The top node is on the stack and is not part of the returned chain, so the clean-up loop
    // must not free it.
    TreeNode top{};
    top.group = 1;
    std::vector<TreeNode*> chain = Chain(&top, c.depth);
    // Menu_InsertItems is called directly here, so its starting state is set by hand: a zero
    // count, an emptied set and a fresh top menu in slot 0.
    g_menuHandleCount = 0;
    Menu_DestroySet(MENU_SET_BAR);
    g_menuHandles[MENU_SET_BAR][0] = Plat_MenuCreate();
    EXPECT_EQ(Menu_InsertItems(MENU_SET_BAR, &top), c.result);
    if (c.result == 0) EXPECT_NE(Menu_SetHandle(MENU_SET_BAR, c.depth), nullptr);
    Menu_DestroySet(MENU_SET_BAR);
    for (TreeNode* n : chain) {
      // The payload is reached through the node, so it has to be freed before the node is.
      Menu_FreeRecord(static_cast<MenuItemRecord*>(n->payload));
      Mem_Free(n);
    }
  }
}

TEST_F(MenuFixture, TooDeepABarIsNotAttached) {
  ASSERT_EQ(Run(R"(menu_item_set name="bar/", caption="bar", order=1)"), 0);
  ASSERT_EQ(Run(R"(menu_item_set name="bar/A", caption="A", order=1, id=1)"), 0);
  // A good bar is attached first, so the later "(no bar)" shows that a failed build also removes
  // the bar that was there.
  ASSERT_EQ(Menu_BuildMenuBar("M0/bar", g_mainWindow), 0);
  TreeNode* bar = Obj_FindByPath(g_menuRoot, "M0/bar", 1);
  ASSERT_NE(bar, nullptr);
  TreeNode* first = bar->firstChild;
  // This copy keeps the child links that Chain is about to overwrite.
  TreeNode saved = *bar;
  // Swap the bar's items for a chain one level too deep.
  std::vector<TreeNode*> chain = Chain(bar, 127);
  EXPECT_EQ(Menu_BuildMenuBar("M0/bar", g_mainWindow), -1);
  EXPECT_EQ(Bar(), "(no bar)");
  // The real items are linked back before the chain is freed. Otherwise TearDown would walk into
  // freed nodes and the item A would be lost.
  bar->firstChild = saved.firstChild;
  bar->lastChild = saved.lastChild;
  EXPECT_EQ(bar->firstChild, first);
  for (TreeNode* n : chain) {
    Menu_FreeRecord(static_cast<MenuItemRecord*>(n->payload));
    Mem_Free(n);
  }
}

// ---- command 62's order key and errors ----

TEST_F(MenuFixture, OrderKeyArithmetic) {
  // Arithmetic results do not go below 1: 10 - 20 and 10 * -3 both end as 1, and a new item's 1 -
  // 5 does too. A plain order=0 is not raised. Division drops the remainder, so 10 / 3 gives 3,
  // and dividing by 0 leaves the key at 10.
  struct Case {
    const char* first;   // null: the item is new
    const char* change;
    int64_t key;
  } cases[] = {
      {nullptr, "order-=5", 1},   // a new item starts from 1
      {nullptr, "order+=5", 6},
      {nullptr, "order=0", 0},    // set as given
      {"order=10", "order+=5", 15},
      {"order=10", "order-=20", 1},
      {"order=10", "order*=3", 30},
      {"order=10", "order*=-3", 1},
      {"order=10", "order/=3", 3},
      {"order=10", "order/=0", 10},
      {"order=10", "order=4", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first ? c.first : "new") + " then " + c.change);
    if (c.first) ASSERT_EQ(Run(std::string(R"(menu_item_set name="k", caption="k", )") + c.first), 0);
    ASSERT_EQ(Run(std::string(R"(menu_item_set name="k", caption="k", )") + c.change), 0) << LastError();
    ASSERT_TRUE(Load(R"(menu_item_query name="k", order=1, out=i[0])"));
    // If the query wrote nothing, this -99 would still be there and no case would match it.
    Var_SetNumber(I, 0, -99);
    ASSERT_EQ(Harness_Run(0, 0), 0);
    EXPECT_EQ(Var_GetInt(I, 0), c.key);
    // The item must be gone before the next case, or the cases marked as new would change an
    // existing key.
    ASSERT_EQ(Run(R"(menu_item_delete name="k")"), 0);
  }
}

TEST_F(MenuFixture, NewItemNeedsCaptionAndKey) {
  struct Case {
    const char* line;
    const char* error;
  } cases[] = {
      {R"(menu_item_set name="n", order=1)", "NOCAPTION menu_item_set"},
      {R"(menu_item_set name="n", caption="n")", "NOKEY menu_item_set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Plat_DialogLogClear();
    g_errorDialogShown = 0;   // each case's report is shown afresh
    EXPECT_EQ(Run(c.line), -1);
    EXPECT_NE(LastError().find(c.error), std::string::npos) << LastError(); 
    // A refused command must leave no half-made item in the tree.
    EXPECT_EQ(Obj_FindByPath(g_menuRoot, "M0/n", 2), nullptr);
  }
}

TEST_F(MenuFixture, LongCaptionsAreCut) {
  std::string longText(400, 'x');
  ASSERT_EQ(Run(R"(menu_item_set name="a", order=1, caption=")" + longText + "\""), 0);
  TreeNode* n = Obj_FindByPath(g_menuRoot, "M0/a", 0);
  ASSERT_NE(n, nullptr);
  // The last byte of the caption buffer is kept for the terminator, so the 400 characters are cut
  // to one less than its size.
  EXPECT_EQ(strlen(static_cast<MenuItemRecord*>(n->payload)->caption), size_t(MENU_CAPTION_SIZE - 1));
  // Changing the caption of an existing item cuts it the same way.
  ASSERT_EQ(Run(R"(menu_item_set name="a", caption=")" + longText + "y\""), 0);
  EXPECT_EQ(strlen(static_cast<MenuItemRecord*>(n->payload)->caption), size_t(MENU_CAPTION_SIZE - 1));
}

// ---- command 65 ----

TEST_F(MenuFixture, QuerySelectors) {
  // The id needs more than 32 bits, which shows that the item record keeps it whole; only the
  // built menu shortens it to 16 bits.
  ASSERT_EQ(Run(R"(menu_item_set name="q", caption="Cap", order=40, visible=0, enabled=7, check=1, id=0x123456789)"),
            0);
  struct Case {
    const char* params;
    const char* out;
    int64_t number;
    const char* text;
  } cases[] = {
      {"exists=1", "i[0]", 1, nullptr},
      {"visible=1", "i[0]", 0, nullptr},
      {"enabled=1", "i[0]", 7, nullptr},
      {"order=1", "i[0]", 40, nullptr},
      {"check=1", "i[0]", 1, nullptr},
      {"id=1", "i[0]", 0x123456789, nullptr},
      {"caption=1", "s[0]", 0, "Cap"},
      {"visible=1, exists=1", "i[0]", 1, nullptr},   // exists comes first
      {"id=1, order=1", "i[0]", 40, nullptr},        // then visible, enabled, order, check, id
      {"caption=1, check=1", "i[0]", 1, nullptr},    // the caption last
      {"caption=1", "i[0]", -5, nullptr},            // a caption never goes to a number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    ASSERT_TRUE(Load(std::string(R"(menu_item_query name="q", )") + c.params + ", out=" + c.out));
    // The -5 and "old" are marks for an untouched target. The last case expects -5 because a
    // caption sent to a number variable writes nothing.
    Var_SetNumber(I, 0, -5);
    Var_SetString(S, 0, "old");
    ASSERT_EQ(Harness_Run(0, 0), 0);
    if (c.text) EXPECT_STREQ(Var_ElemGetString(S, 0), c.text);
    else EXPECT_EQ(Var_GetInt(I, 0), c.number);
  }
  ASSERT_TRUE(Load(R"(menu_item_query name="q", exists=1, out=f[0])"));
  ASSERT_EQ(Harness_Run(0, 0), 0);
  EXPECT_EQ(Var_GetFloat(F, 0), 1.0);
  // Clearing the log ensures that the WRONGTYPE found below comes from this query, which sends a
  // number to a string variable.
  Plat_DialogLogClear();
  ASSERT_TRUE(Load(R"(menu_item_query name="q", exists=1, out=s[0])"));
  Harness_Run(0, 0);
  EXPECT_NE(LastError().find("WRONGTYPE"), std::string::npos);
}

TEST_F(MenuFixture, QueryOfAMissingItemClearsTheTarget) {
  struct Case {
    const char* out;
  } cases[] = {{"i[0]"}, {"f[0]"}, {"s[0]"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    ASSERT_TRUE(Load(std::string(R"(menu_item_query name="none", exists=1, out=)") + c.out));
    Var_SetNumber(I, 0, 5);
    Var_SetDouble(F, 0, 5.0);
    Var_SetString(S, 0, "x");
    ASSERT_EQ(Harness_Run(0, 0), 0);
    // The first letter of the target picks the variable that must be cleared to 0 or an empty
    // string. The other two have to keep the values set above.
    EXPECT_EQ(Var_GetInt(I, 0), c.out[0] == 'i' ? 0 : 5);
    EXPECT_EQ(Var_GetFloat(F, 0), c.out[0] == 'f' ? 0.0 : 5.0);
    EXPECT_STREQ(Var_ElemGetString(S, 0), c.out[0] == 's' ? "" : "x");
  }
}

// ---- command 64 ----

TEST_F(MenuFixture, DeleteGroupOrItem) {
  for (int r : RunEach({R"(menu_item_set name="bar/", caption="bar", order=1)",
                        R"(menu_item_set name="bar/F/", caption="F", order=1)",
                        R"(menu_item_set name="bar/F/a", caption="a", order=1, id=1)",
                        R"(menu_item_set name="bar/F/S/", caption="S", order=2)",
                        R"(menu_item_set name="bar/F/S/b", caption="b", order=1, id=2)",
                        R"(menu_item_set name="bar/x", caption="x", order=2, id=3)",
                        R"(menu_item_set name="bar/y", caption="y", order=3, id=4)"}))
    ASSERT_EQ(r, 0) << LastError();
  ASSERT_EQ(Menu_BuildMenuBar("M0/bar", g_mainWindow), 0);
  EXPECT_EQ(Bar(), "F:0{a:1 S:0{b:2}} x:3 y:4");
  EXPECT_EQ(Run(R"(menu_item_delete name="bar/F/")"), 0);   // the group with everything in it
  EXPECT_EQ(Obj_FindByPath(g_menuRoot, "M0/bar/F", 1), nullptr);
  EXPECT_EQ(Run(R"(menu_item_delete name="bar/x")"), 0);
  // Deleting a name that does not exist counts as success, so scripts need not check for it first.
  EXPECT_EQ(Run(R"(menu_item_delete name="bar/none")"), 0);   // nothing to delete
  ASSERT_EQ(Menu_BuildMenuBar("M0/bar", g_mainWindow), 0);
  EXPECT_EQ(Bar(), "y:4");
}

// ---- pop-up and tray menus ----

TEST_F(MenuFixture, PopupAnswersReachTheScripts) {
  // The second id is 0x10016, whose low 16 bits are 0x16, so the menu shows it and answers with it
  // as 22.
  for (int r : RunEach({R"(menu_item_set name="pop/a", caption="a", order=1, id=21)",
                        R"(menu_item_set name="pop/b", caption="b", order=2, id=0x10016)"}))
    ASSERT_EQ(r, 0);
  Plat_HeadlessSetPointerPath({{300, 200}});
  // The pop-up position is the pointer less this offset: 300 - 40 = 260 and 200 - 10 = 190.
  g_outputOffset = {40, 10};
  struct Case {
    std::vector<uint32_t> answers;   // empty: cancelled
    int64_t command;
  } cases[] = {{{21}, 21}, {{}, 0}, {{22}, 22}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // The mark is set again for each case, so that the 0 of a cancelled menu is seen to be written
    // and not left over from before.
    g_menuCommand = 77;
    // The command only builds the set and notes it as pending with its position. Nothing is shown
    // until Menu_ShowPendingPopup, which also clears the note so that one request shows one menu.
    ASSERT_EQ(Run(R"(popup_menu name="pop/", show=1)"), 0);
    ASSERT_EQ(g_popupMenuSet, MENU_SET_POPUP);
    EXPECT_EQ(g_popupMenuPos[0], 260);
    EXPECT_EQ(g_popupMenuPos[1], 190);
    // The set: a wrapper item whose submenu is the menu shown.
    PlatMenuTree set;
    Plat_MenuCopy(Menu_SetHandle(MENU_SET_POPUP, 0), &set);
    EXPECT_EQ(Describe(set.items), "MENUSET:1{a:21 b:22}");
    Plat_HeadlessSetPopupAnswers(c.answers);
    Menu_ShowPendingPopup();
    EXPECT_EQ(g_popupMenuSet, 0);
    Drain();
    EXPECT_EQ(g_menuCommand, c.command);
    PlatMenuTree shown;
    int x = 0, y = 0;
    ASSERT_TRUE(Plat_HeadlessLastPopup(&shown, &x, &y));
    // The user sees the wrapper's submenu, not the wrapper, so "MENUSET" does not appear here.
    EXPECT_EQ(Describe(shown.items), "a:21 b:22");
    EXPECT_EQ(x, 260);
    EXPECT_EQ(y, 190);
  }
}

TEST_F(MenuFixture, PopupOnlyWhenAsked) {
  ASSERT_EQ(Run(R"(menu_item_set name="pop/a", caption="a", order=1, id=21)"), 0);
  // No show parameter, show=0 and an unknown name each succeed quietly and leave nothing pending.
  for (const char* line : {R"(popup_menu name="pop/")", R"(popup_menu name="pop", show=0)",
                           R"(popup_menu name="none", show=1)"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(Run(line), 0);
    EXPECT_EQ(g_popupMenuSet, 0);
  }
}

TEST_F(MenuFixture, TrayMenuWithoutABar) {
  ASSERT_EQ(Run(R"(menu_item_set name="tray/q", caption="Quit", order=1, id=31)"), 0);
  ASSERT_EQ(Menu_BuildPopupSet(MENU_SET_TRAY, Obj_FindByPath(g_menuRoot, "M0/tray", 1)), 0);
  EXPECT_EQ(Bar(), "(no bar)");
  // The tray's click, as the window procedure hears it.
  Plat_SendMessage(g_mainWindow, PLAT_WM_USER + 10, 123, PLAT_WM_RBUTTONUP);
  // The right-button release only marks the tray set as pending; the menu then takes the same path
  // as a script's pop-up.
  ASSERT_EQ(g_popupMenuSet, MENU_SET_TRAY);
  Plat_HeadlessSetPopupAnswers({31});
  Menu_ShowPendingPopup();
  Drain();
  EXPECT_EQ(g_menuCommand, 31);
  // The pop-up set is not the tray's: rebuilding one leaves the other.
  EXPECT_NE(Menu_SetHandle(MENU_SET_TRAY, 1), nullptr);
  EXPECT_EQ(Menu_SetHandle(MENU_SET_POPUP, 0), nullptr);
}

TEST_F(MenuFixture, AnEmptySetAnswersZero) {
  // The pending set is named by hand without being built, so it has no menu to show. The scripts
  // must still get an answer, 0 as for a cancelled menu, instead of waiting on the old value.
  g_popupMenuSet = MENU_SET_TRAY;   // no tray menu was ever built
  Menu_ShowPendingPopup();
  Drain();
  EXPECT_EQ(g_menuCommand, 0);
  EXPECT_FALSE(Plat_HeadlessLastPopup(nullptr, nullptr, nullptr));
}

}  // namespace
