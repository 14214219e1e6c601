// The window, screen and tray commands through compiled scripts on the
// headless desktop: which parameters take effect and in what order, every
// refusal, the read-back selectors, the timer groups, window shapes and the
// notification-area icon.
#include <gtest/gtest.h>

#include <string>

#include "core/settings.h"
#include "display/cmd_window.h"
#include "display/display_mode.h"
#include "display/menu.h"
#include "display/present.h"
#include "display/window_geometry.h"
#include "graphics/compose.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/plat_backend.h"
#include "platform/input/plat_input.h"
#include "platform/thread/plat_thread.h"
#include "platform/time/plat_time.h"
#include "platform/window/plat_window.h"
#include "platform/window/plat_window_ext.h"
#include "script/project_config.h"
#include "script/sysvar.h"
#include "script/tasks.h"
#include "script/var.h"
#include "tests/graphics/graphics_tree.h"
#include "tests/script/script_test_texts.h"
#include "tests/support/script_harness.h"

namespace {

// These ids must match the .var lines of TEXT, because the tests read and write script variables
// through them: i[0] is I, f[0] is F and s[0] is S.
enum : uint32_t { I = 1000, F = 1001, S = 1002 };

// Each error text here prints its arguments as they come, so a test can check which command,
// parameter and value were reported, as in "HIDEMAIN window_hide index 0". The text ends on the
// label of script 0, so the lines that Load appends become its first commands and count from
// position 0.
const char TEXT[] = R"(
.error 101140 "WRONGTYPE"
.error 101250 "NOOBJECT %s %s"
.error 101310 "NOTMAIN %s %s"
.error 101320 "NOTITLE"
.error 101330 "HIDEMAIN %s %s %lld"
.vartable max=1100
.var i 1000 int[1]
.var f 1001 float[1]
.var s 1002 string[1]
.script 0 "main.txt"
start:
)";

class WindowCommands : public GraphicsTree {
 protected:
  // The headless backend is chosen before any window call, and the records are initialised before
  // Wnd_Create works on one. Only window 0 becomes a real window. The frame starts at 0 by 0, and
  // a test that cares about the border sets its own.
  void SetUp() override {
    GraphicsTree::SetUp();
    Plat_UseBackend(Plat_HeadlessBackend());
    Plat_SetMainThread();
    Plat_HeadlessWindowExtReset();
    Plat_HeadlessSetFrameSize(0, 0);
    Harness_Reset();
    Var_ResetReportsForTest();
    strcpy(g_instanceName, "zt:game");
    // Every slot goes back to the default size and to -1, the mark of a window that does not
    // exist, so nothing carries over from an earlier test. Window 0 then gets its root, its 640 by
    // 480 size and its mark of 1 below.
    for (int i = 0; i < WND_COUNT; i++) {
      App_InitWindowRecord(&g_windows[i], i);
      g_windows[i].logicalWidth = g_windows[i].logicalHeight = WND_SUB_DEFAULT_SIZE;
      g_windowExists[i] = -1;
    }
    g_windows[0].root = w0;
    g_windows[0].logicalWidth = 640;
    g_windows[0].logicalHeight = 480;
    App_InitMainWindowRecord(&g_windows[0], "main");
    // A failed creation ends SetUp here, and gtest then skips the test body, so the tests can use
    // window 0's handle without checking it.
    ASSERT_EQ(Wnd_Create(&g_windows[0], 0, "zt:game", "main"), 1);
    g_windowExists[0] = 1;
    g_fullScreen = 0;
    g_maximized = 0;
    g_cfgResizable = 0;
    g_clientSize = {640, 480};
    g_outputSize = {640, 480};
    Wnd_FreeShapeBitmap();
  }
  void TearDown() override {
    Wnd_RemoveTrayIcon();
    // The count runs down so that window 0 goes after its sub-windows. The close mode has to be
    // set before the destroy call, since it decides what losing the window does to the program.
    for (int i = WND_COUNT - 1; i >= 0; i--) {
      g_windows[i].closeMode = 3;   // goes without ending the program
      if (g_windows[i].handle) Plat_WindowDestroy(g_windows[i].handle);
      g_windowExists[i] = -1;
      Cg_FreeWindowScreen(i);   // the destroy messages are dropped below, not handled
    }
    PlatMsg m;
    while (Plat_PeekMessage(&m, true)) {
    }
    g_dragLayerOn = 0;
    g_dragLayerNode = nullptr;
    g_fullScreen = g_maximized = 0;
    g_cfgResizable = 0;
    Plat_HeadlessWindowExtReset();
    Harness_Reset();
    GraphicsTree::TearDown();
  }
  // Assembles the shared texts plus the given lines and installs the result without running it.
  // Lines are separated by "\n", and the command on line n is then run with Harness_Run(0, n),
  // counting from 0. False means that the script did not assemble; a failed install is recorded as
  // a test failure but still gives true.
  bool Load(const std::string& lines) {
    Err_ResetForTest();   // before the game's error texts are installed
    AsmProgram p;
    std::string error;
    if (!Asm_Assemble(std::string(SCRIPT_TEST_ERRORS) + TEXT + lines + "\n", Harness_CommandTable(), &p, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    AsmFiles files = Asm_BuildFiles(p);
    EXPECT_EQ(Harness_Install(files), 0);
    return true;
  }
  // Gives the command's own result: the tests here expect 0 when it is done, -1 when it is refused
  // or ends the program, and 1 when it stops early without a report. The -99 for a script that did
  // not load is none of these, so it cannot pass for an expected answer. Window state lives in
  // globals and carries over from one Run to the next within a test.
  int Run(const std::string& line) { return Load(line) ? Again() : -99; }
  // Runs the loaded command again (variables set after loading stay).
  int Again() {
    // The quit flag and the dialog log are cleared before each run, so Reported, Box and
    // g_quitRequested describe the latest command alone. A test that calls Harness_Run directly
    // has to clear the log itself.
    g_quitRequested = 0;
    Plat_DialogLogClear();
    return Harness_Run(0, 0);
  }
  // The text of the last error report, or "".
  static std::string Reported() {
    std::string t;
    for (const auto& d : Plat_DialogLog())
      if (d.kind == 1) t = d.text;
    return t;
  }
  // Works like Reported but picks the entries of kind 0, the plain boxes. A later entry overwrites
  // an earlier one, and with no box the result is "".
  static std::string Box() {
    std::string t;
    for (const auto& d : Plat_DialogLog())
      if (d.kind == 0) t = d.text;
    return t;
  }
  // A layer below W0 with every pixel of the given colour.
  TreeNode* Picture(const std::string& name, uint32_t w, uint32_t h, uint32_t colour) {
    TreeNode* n = Add(name, false, 0, 0, w, h);
    // EXPECT is used because gtest's ASSERT macros return without a value and so do not compile in
    // a function that returns one. The buffer has to be attached before the loop below writes
    // through the record's pixels pointer.
    EXPECT_EQ(Cg_SetPixelBuffer(Rec(n), Cg_AllocPixels(w, h, name.c_str()), w, h), 0);
    for (size_t i = 0; i < size_t(w) * h; i++) Rec(n)->pixels[i] = colour;
    return n;
  }
};

// ---- refusals ----

TEST_F(WindowCommands, RefusalsReportAndStop) {
  // The index 4294967297 is 2^32 + 1, which would turn into window 1 if it were cut to 32 bits, so
  // the range check has to see the full 64-bit value. Window 2 does not exist yet, which is why
  // its line without a title is refused, while the lines for window 0 need none.
  struct Case {
    const char* line;
    const char* report;   // start of the error text
  } cases[] = {
      {"window index=2", "NOTITLE"},
      {"window index=0, z=3", "NOTMAIN window z"},
      {"window index=0, close_mode=3", "NOTMAIN window close_mode"},
      {"window index=0, close_mode=-1", "NOTMAIN window close_mode"},
      {"window_hide index=0", "HIDEMAIN window_hide index 0"},
      {"window index=4, title=\"t\"", "ABOVE window index 4"},
      {"window index=-1, title=\"t\"", "NEG window index -1"},
      {"window index=4294967297, title=\"t\"", "ABOVE window index 4294967297"},
      {"window_hide index=7", "ABOVE window_hide index 7"},
      {"window_info index=5, out=i[0], exists=1", "ABOVE window_info index 5"},
      {"window index=1, title=\"t\", width=0", "BELOW window width 0"},
      {"window index=0, client_height=-5", "BELOW window client_height -5"},
      {"window index=0, layers=\"none\"", "NOOBJECT window W0/none"},
      {"window index=0, shape=\"none\"", "NOOBJECT window W0/none"},
      {"window index=0, drag_layer=\"none\"", "NOOBJECT window W0/none"},
      {"window_info index=0, out=s[0], exists=1", "WRONGTYPE"},
      {"window_info index=0, out=s[0], minimized=1", "WRONGTYPE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Run(c.line), -1);
    EXPECT_NE(Reported().find(c.report), std::string::npos) << Reported();
  }
  // Nothing was created or changed by them.
  EXPECT_EQ(g_windowExists[2], -1);
  // SetUp leaves window 0 with close mode 1, so this shows that the refused values 3 and -1 were
  // not stored before the check.
  EXPECT_EQ(g_windows[0].closeMode, 1);
  EXPECT_EQ(g_dragLayerOn, 0);
}

// The same value 3 that is refused for window 0 above is stored for window 1, so the limit depends
// on the index. Window 0 still accepts 2.
TEST_F(WindowCommands, CloseModeThreeIsForSubWindows) {
  EXPECT_EQ(Run("window index=1, title=\"sub\", close_mode=3"), 0);
  EXPECT_EQ(g_windows[1].closeMode, 3);
  EXPECT_EQ(Run("window index=0, close_mode=2"), 0);
  EXPECT_EQ(g_windows[0].closeMode, 2);
}

// ---- creation and configuration ----

TEST_F(WindowCommands, CreatesASubWindow) {
  EXPECT_EQ(Run("window index=2, title=\"sub\""), 0);
  WindowRecord& w = g_windows[2];
  EXPECT_EQ(g_windowExists[2], 1);
  ASSERT_NE(w.handle, nullptr);
  // The class name of a sub-window is built from the instance name set in SetUp and the window's
  // index: "zt:game" and 2 give "zt:game_sub_2".
  EXPECT_EQ(Plat_FindWindowByClass("zt:game_sub_2"), w.handle);
  EXPECT_STREQ(Plat_WindowTitle(w.handle), "sub");
  EXPECT_TRUE(Plat_WindowIsVisible(w.handle));
  EXPECT_EQ(w.shown, 1);
  EXPECT_EQ(w.logicalWidth, WND_SUB_DEFAULT_SIZE);
  EXPECT_EQ(w.logicalHeight, WND_SUB_DEFAULT_SIZE);
  EXPECT_EQ(w.viewport[2], WND_SUB_DEFAULT_SIZE);

  // Each side has its own default: with only the width given, the height stays at
  // WND_SUB_DEFAULT_SIZE.
  EXPECT_EQ(Run("window index=3, title=\"wide\", width=320"), 0);
  int cw = 0, ch = 0;
  Plat_WindowClientSize(g_windows[3].handle, &cw, &ch);
  EXPECT_EQ(cw, 320);
  EXPECT_EQ(ch, WND_SUB_DEFAULT_SIZE);
}

TEST_F(WindowCommands, TitlesAreCutOnACharacterBoundary) {
  // An empty title is accepted and becomes one space; only a missing title is refused for a new
  // window. In the third case WND_TITLE_SIZE - 2 letters plus a two-byte character would fill the
  // buffer and leave no room for the terminator. The character is dropped, and the copy ends
  // there: the "b" after it is not moved up into the free byte.
  struct Case {
    std::string title, kept;
  } cases[] = {
      {"", " "},
      {std::string(300, 'a'), std::string(WND_TITLE_SIZE - 1, 'a')},
      // A double-byte character that would end past the buffer is left out whole.
      {std::string(WND_TITLE_SIZE - 2, 'a') + "\xe3\x81\x82" + "b", std::string(WND_TITLE_SIZE - 2, 'a')},
      {"\xe3\x81\x82", "\x82\xa0"},   // UTF-8 source, Shift-JIS title
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.size());
    ASSERT_EQ(Run("window index=1, title=\"" + c.title + "\""), 0);
    EXPECT_EQ(std::string(g_windows[1].title), c.kept);
    EXPECT_EQ(std::string(Plat_WindowTitle(g_windows[1].handle)), c.kept);
  }
}

TEST_F(WindowCommands, ParametersTakeEffect) {
  // A frame that is not zero makes the client area differ from the outer window, so the size cases
  // below would fail if the command mixed up the two.
  Plat_HeadlessSetFrameSize(16, 39);
  ASSERT_EQ(Run("window index=1, title=\"sub\""), 0);
  PlatWindow* h = g_windows[1].handle;
  ASSERT_NE(h, nullptr);
  // The cases run in order on one window and build on each other, so they cannot be reordered
  // freely. After width=300, height=200, a client width of 150 gives a height of 150 * 200 / 300 =
  // 100, and a client height of 50 gives a width of 50 * 300 / 200 = 75. The check of the shown
  // byte after the loop also relies on the earlier shown=1.
  struct Case {
    const char* params;
    void (*check)(PlatWindow* h);
  } cases[] = {
      {"alpha=128", [](PlatWindow* h) {
         EXPECT_EQ(g_windows[1].alpha, 128u);
         EXPECT_EQ(Plat_HeadlessWindowExt(h).alpha, 128);
       }},
      {"shown=0", [](PlatWindow* h) {
         EXPECT_FALSE(Plat_WindowIsVisible(h));
         EXPECT_EQ(g_windows[1].shown, 0);
       }},
      {"shown=1", [](PlatWindow* h) { EXPECT_TRUE(Plat_WindowIsVisible(h)); }},
      {"x=100, y=50", [](PlatWindow* h) {
         PlatRect r{};
         ASSERT_TRUE(Plat_WindowFrameRect(h, &r));
         EXPECT_EQ(r.x, 100);
         EXPECT_EQ(r.y, 50);
       }},
      {"z=1", [](PlatWindow* h) { EXPECT_EQ(Plat_HeadlessWindowExt(h).zOrder, PLAT_Z_TOPMOST); }},
      {"z=2", [](PlatWindow* h) { EXPECT_EQ(Plat_HeadlessWindowExt(h).zOrder, PLAT_Z_BOTTOM); }},
      {"z=3", [](PlatWindow* h) { EXPECT_EQ(Plat_HeadlessWindowExt(h).zOrder, PLAT_Z_AFTER); }},
      {"z=7", [](PlatWindow* h) { EXPECT_EQ(Plat_HeadlessWindowExt(h).zOrder, PLAT_Z_NOT_TOPMOST); }},
      {"flash=3, flash_timeout=250", [](PlatWindow* h) {
         EXPECT_EQ(Plat_HeadlessWindowExt(h).flashCount, 3u);
         EXPECT_EQ(Plat_HeadlessWindowExt(h).flashTimeout, 250u);
       }},
      {"foreground=1", [](PlatWindow* h) { EXPECT_EQ(Plat_HeadlessWindowExt(h).foregrounds, 1); }},
      {"maximize_box=0", [](PlatWindow* h) { EXPECT_EQ(Plat_WindowStyle(h) & PLAT_WS_MAXIMIZEBOX, 0u); }},
      {"maximize_box=1", [](PlatWindow* h) { EXPECT_NE(Plat_WindowStyle(h) & PLAT_WS_MAXIMIZEBOX, 0u); }},
      // Only 1 adds the box; any other value takes it away.
      {"maximize_box=2", [](PlatWindow* h) { EXPECT_EQ(Plat_WindowStyle(h) & PLAT_WS_MAXIMIZEBOX, 0u); }},
      {"resizable=1", [](PlatWindow* h) {
         EXPECT_EQ(g_cfgResizable, 1);
         EXPECT_NE(Plat_WindowStyle(h) & PLAT_WS_THICKFRAME, 0u);
       }},
      {"maximize_mode=1, minimize_mode=0", [](PlatWindow*) {
         EXPECT_EQ(g_windows[1].maximizeMode, 1);
         EXPECT_EQ(g_windows[1].minimizeMode, 0);
       }},
      {"width=300, height=200", [](PlatWindow* h) {
         int cw = 0, ch = 0;
         Plat_WindowClientSize(h, &cw, &ch);
         EXPECT_EQ(cw, 300);
         EXPECT_EQ(ch, 200);
         EXPECT_EQ(g_windows[1].viewport[3], 200);
       }},
      // The other side follows the picture's 300:200 aspect.
      {"client_width=150", [](PlatWindow* h) {
         int cw = 0, ch = 0;
         Plat_WindowClientSize(h, &cw, &ch);
         EXPECT_EQ(cw, 150);
         EXPECT_EQ(ch, 100);
       }},
      {"client_height=50", [](PlatWindow* h) {
         int cw = 0, ch = 0;
         Plat_WindowClientSize(h, &cw, &ch);
         EXPECT_EQ(cw, 75);
         EXPECT_EQ(ch, 50);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    ASSERT_EQ(Run(std::string("window index=1, ") + c.params), 0);
    c.check(h);
  }
  // Hiding a sub-window leaves its shown byte as it was.
  EXPECT_EQ(Run("window_hide index=1"), 0);
  EXPECT_FALSE(Plat_WindowIsVisible(h));
  EXPECT_EQ(g_windows[1].shown, 1);
}

TEST_F(WindowCommands, LogicalSizeWaitsWhileMaximisedOrFullScreen) {
  for (int state = 0; state < 2; state++) {
    // The first pass is maximised only and the second full screen only, so each state is shown to
    // hold the size back by itself. The command still answers 0: the size is passed over, not
    // refused.
    g_maximized = state == 0;
    g_fullScreen = state == 1;
    ASSERT_EQ(Run("window index=0, width=320, height=240, client_width=100"), 0);
    EXPECT_EQ(g_windows[0].logicalWidth, 640);
    EXPECT_EQ(g_windows[0].logicalHeight, 480);
  }
  g_maximized = g_fullScreen = 0;
  ASSERT_EQ(Run("window index=0, width=320, height=240"), 0);
  EXPECT_EQ(g_windows[0].logicalWidth, 320);
  EXPECT_EQ(g_outputSize.width, 320);
  EXPECT_EQ(g_outputSize.height, 240);
  // The transfer buffer needs four bytes a pixel, here 4 * 320 * 240 = 307200. It may be larger,
  // so only the lower bound is checked.
  EXPECT_GE(g_transferBufferSize, 4 * 320 * 240);
}

TEST_F(WindowCommands, LayerSetBecomesTheWindowsPicture) {
  TreeNode* set = Add("set", true, 0, 0, 200, 100);
  ASSERT_EQ(Run("window index=1, title=\"sub\", layers=\"set\""), 0);
  EXPECT_EQ(g_windows[1].root, set);
  EXPECT_EQ(Rec(set)->isWindowRoot, 1);
  EXPECT_EQ(Rec(set)->needsRedraw, 1);
  // The dirty rectangle holds its last column and row inclusively, so a set of 200 by 100 that is
  // wholly dirty ends at 199 and 99.
  EXPECT_EQ(Rec(set)->dirtyRect[2], 199);
  EXPECT_EQ(Rec(set)->dirtyRect[3], 99);
  // Another set takes the mark over.
  TreeNode* other = Add("other", true, 0, 0, 10, 10);
  ASSERT_EQ(Run("window index=1, layers=\"other\""), 0);
  EXPECT_EQ(Rec(set)->isWindowRoot, 0);
  EXPECT_EQ(Rec(other)->isWindowRoot, 1);
  // An empty one ends the program after its box.
  Add("empty", true, 0, 0, 0, 10);
  // Here -1 comes with a quit request and a plain box, unlike the refusals above, which are error
  // reports. Run cleared the quit flag beforehand, so the 1 checked below comes from this command.
  EXPECT_EQ(Run("window index=1, layers=\"empty\""), -1);
  EXPECT_EQ(g_windows[1].root, nullptr);
  EXPECT_EQ(g_quitRequested.load(), 1);
  EXPECT_NE(Box().find(" 0x0 "), std::string::npos);
}

TEST_F(WindowCommands, MenuBarAndDragLayer) {
  // The resolved name goes to the menu module, whose failure the command
  // passes on (asked again with the same name and window).
  int r = Run("window index=0, menu_bar=\"bar\"");
  EXPECT_NE(std::string(g_windows[0].menuBarName).find("bar"), std::string::npos);
  EXPECT_EQ(r, Menu_BuildMenuBar(g_windows[0].menuBarName, g_windows[0].handle) == 0 ? 0 : -1);
  TreeNode* drag = Add("drag", false, 0, 0, 8, 8);
  ASSERT_EQ(Run("window index=0, drag_layer=\"drag\""), 0);
  EXPECT_EQ(g_dragLayerNode, drag);
  EXPECT_EQ(g_dragLayerOn, 1);
}

TEST_F(WindowCommands, ShowStateAndMaximiseToggle) {
  // Both flags are set by hand first, so the zeros below prove that show_state=0 cleared them.
  g_maximized = 1;
  g_restorePending = 1;
  ASSERT_EQ(Run("window index=0, show_state=0"), 0);
  EXPECT_EQ(g_maximized, 0);
  EXPECT_EQ(g_restorePending, 0);
  EXPECT_EQ(g_deviceResetRequest, 1);
  PlatMsg m;
  // The queue is emptied so that the search below sees only what maximize=1 posts. That parameter
  // sends the window a system command through the queue, so the message can be found there once
  // the script has returned.
  while (Plat_PeekMessage(&m, true)) {
  }
  ASSERT_EQ(Run("window index=0, maximize=1"), 0);
  bool posted = false;
  while (Plat_PeekMessage(&m, true))
    posted |= m.message == PLAT_WM_SYSCOMMAND && m.wParam == PLAT_SC_MAXIMIZE && m.window == g_windows[0].handle;
  EXPECT_TRUE(posted);
}

// ---- command 107 ----

TEST_F(WindowCommands, InfoSelectors) {
  // With a frame present, the width and height selectors still answer 300 and 200, the size of the
  // picture and not of the outer window.
  Plat_HeadlessSetFrameSize(16, 39);
  ASSERT_EQ(Run("window index=1, title=\"info\", alpha=200, x=30, y=40, width=300, height=200"), 0);
  g_windows[1].active = 1;
  g_monitorIndex = 2;
  g_maximized = 1;
  // The last row asks for minimized first and monitor second and gets monitor's 2, not minimized's
  // 0: the order in which the script writes the selectors does not count. The values for maximized
  // and monitor come from globals, though window 1 is the one asked about.
  struct Case {
    const char* selector;
    int64_t want;
  } cases[] = {
      {"exists=1", 1},          {"alpha=1", 200},      {"shown=1", 1},        {"active=1", 1},
      {"x=1", 30},              {"y=1", 40},           {"width=1", 300},      {"height=1", 200},
      {"client_width=1", 300},  {"client_height=1", 200}, {"full_screen=1", 0}, {"maximized=1", 1},
      {"monitor=1", 2},         {"minimized=1", 0},
      // The first selector of the table's order decides.
      {"height=1, alpha=1", 200}, {"minimized=1, monitor=1", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    ASSERT_TRUE(Load(std::string("window_info index=1, out=i[0], ") + c.selector));
    // The target is filled after loading with a value that no case wants, so a command that
    // returns 0 without writing its answer is caught.
    Var_SetNumber(I, 0, -99);
    ASSERT_EQ(Again(), 0);
    EXPECT_EQ(Var_GetInt(I, 0), c.want);
  }
  Plat_HeadlessSetMinimized(g_windows[1].handle, true);
  ASSERT_EQ(Run("window_info index=1, out=f[0], minimized=1"), 0);
  EXPECT_EQ(Var_GetFloat(F, 0), 1.0);
  Plat_HeadlessSetMinimized(g_windows[1].handle, false);
  ASSERT_EQ(Run("window_info index=1, out=s[0], title=1"), 0);
  EXPECT_STREQ(Var_ElemGetString(S, 0), "info");
  // A number target gets nothing from the title.
  ASSERT_TRUE(Load("window_info index=1, out=i[0], title=1"));
  // The 5 must survive: a title sent to a number variable is neither an error nor a zero.
  Var_SetNumber(I, 0, 5);
  ASSERT_EQ(Again(), 0);
  EXPECT_EQ(Var_GetInt(I, 0), 5);
  g_monitorIndex = 0;
  g_maximized = 0;
}

TEST_F(WindowCommands, InfoOfAClosedWindowIsEmpty) {
  // Close mode 3 lets the close message remove the window while the program goes on, which the two
  // checks after it confirm.
  ASSERT_EQ(Run("window index=3, title=\"gone\", close_mode=3"), 0);
  Plat_SendMessage(g_windows[3].handle, PLAT_WM_CLOSE, 0, 0);
  ASSERT_EQ(g_windowExists[3], -1);
  EXPECT_EQ(g_quitRequested.load(), 0);
  // An index in range whose window is gone is not refused. Each target, filled beforehand with 7,
  // 7.5 or "old", is overwritten with the empty value of its type, and no error is reported.
  ASSERT_TRUE(Load("window_info index=3, out=i[0], exists=1\nwindow_info index=3, out=f[0], alpha=1\n"
                   "window_info index=3, out=s[0], title=1"));
  Var_SetNumber(I, 0, 7);
  Var_SetDouble(F, 0, 7.5);
  Var_SetString(S, 0, "old");
  Plat_DialogLogClear();
  for (uint32_t pc = 0; pc < 3; pc++) ASSERT_EQ(Harness_Run(0, pc), 0);
  EXPECT_EQ(Var_GetInt(I, 0), 0);
  EXPECT_EQ(Var_GetFloat(F, 0), 0.0);
  EXPECT_STREQ(Var_ElemGetString(S, 0), "");
  EXPECT_EQ(Reported(), "");
}

// ---- command 93 ----

TEST_F(WindowCommands, TimerGroupStopsAndRestartsAlone) {
  // With the clock at 10000 and a start of 1000, each group has run 9000. Group 2 stops there and
  // keeps 9000 while the clock goes on to 16000. Restarting moves its start to 16000 - 9000 =
  // 7000, so it continues from 9000 as if the pause had not happened.
  Plat_ClockSetManual(true);
  Plat_ClockSet(10000);
  for (int g = 0; g < 4; g++) {
    g_timerGroupStart[g] = 1000;
    g_timerGroupRunning[g] = 1;
  }
  ASSERT_EQ(Run("screen_settings timer2=0"), 0);
  EXPECT_EQ(g_timerGroupRunning[2], 0);
  Plat_ClockAdvance(5000);
  EXPECT_EQ(SysVar_TimerElapsed(2), 9000u);    // frozen while stopped
  EXPECT_EQ(SysVar_TimerElapsed(1), 14000u);
  // Stopping again and restarting a running group change nothing.
  ASSERT_EQ(Run("screen_settings timer2=0, timer1=1, timer3=5"), 0);
  Plat_ClockAdvance(1000);
  ASSERT_EQ(Run("screen_settings timer2=1"), 0);
  EXPECT_EQ(g_timerGroupRunning[2], 1);
  EXPECT_EQ(g_timerGroupStart[2], 7000u);
  for (int g : {0, 1, 3}) EXPECT_EQ(g_timerGroupStart[g], 1000u) << g;
  EXPECT_EQ(SysVar_TimerElapsed(2), 9000u);
  Plat_ClockSetManual(false);
}

TEST_F(WindowCommands, LogicalScreenSize) {
  struct Case {
    const char* params;
    int64_t width, height;   // logical size after
  } cases[] = {
      {"width=800, height=600", 800, 600},
      {"width=1024", 640, 480},          // both or nothing
      {"width=0, height=600", 640, 480},
      {"width=800, height=-1", 640, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    // The sizes are put back before each case, so a line that is passed over shows as 640 by 480
    // and not as the 800 by 600 of the first case.
    g_windows[0].logicalWidth = 640;
    g_windows[0].logicalHeight = 480;
    g_clientSize = g_outputSize = {640, 480};
    ASSERT_EQ(Run(std::string("screen_settings ") + c.params), 0);
    EXPECT_EQ(g_windows[0].logicalWidth, c.width);
    EXPECT_EQ(g_windows[0].logicalHeight, c.height);
    // In window mode client and output follow, and the transfer buffer
    // holds the output.
    EXPECT_EQ(g_outputSize.width, c.width);
    EXPECT_EQ(g_clientSize.height, c.height);
  }
  EXPECT_GE(g_transferBufferSize, 4 * 800 * 600);
  g_windows[0].active = 1;
  ASSERT_EQ(Run("screen_settings block_saver=0, run_inactive=1"), 0);
  EXPECT_EQ(g_blockScreenSaver, 0);
  EXPECT_EQ(g_runWhileInactive, 1);
  g_windows[0].active = 0;
  ASSERT_EQ(Run("screen_settings block_saver=1, run_inactive=0"), 0);
  EXPECT_EQ(g_runWhileInactive, 1);   // taken only while window 0 is active
  g_runWhileInactive = 0;
}

// ---- shapes ----

TEST(WindowRegion, RowRuns) {
  const uint32_t K = 0xff000000u, W = 0xffffffffu, R = 0x00ff0000u;
  // In the first case the run at x 1 is two pixels long, and the red pixel at x 4 counts although
  // its alpha is 0. In the second, the pixel at x 1 is set in both rows but gives separate
  // rectangles, since runs are not joined across rows. The last case has no runs and still
  // succeeds with an empty list.
  struct Case {
    std::vector<uint32_t> pixels;
    int width;
    std::vector<PlatRect> want;
  } cases[] = {
      {{K, W, W, K, R, 0}, 6, {{1, 0, 2, 1}, {4, 0, 1, 1}}},
      {{W, W, K, W}, 2, {{0, 0, 2, 1}, {1, 1, 1, 1}}},
      {{K, K, 0, 0x80000000u}, 2, {}},   // black at any alpha is outside
  };
  for (const Case& c : cases) {
    std::vector<PlatRect> got;
    ASSERT_TRUE(Wnd_RegionFromBitmap(c.pixels.data(), c.width, int(c.pixels.size()) / c.width, &got));
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].x, c.want[i].x);
      EXPECT_EQ(got[i].y, c.want[i].y);
      EXPECT_EQ(got[i].width, c.want[i].width);
      EXPECT_EQ(got[i].height, c.want[i].height);
    }
  }
  // One run per row: 1999 rows are a shape, 2000 are refused.
  for (int rows : {1999, 2000}) {
    std::vector<uint32_t> column(size_t(rows), W);
    std::vector<PlatRect> got;
    // The limit itself is already too many, and a refusal leaves the list empty, not partly
    // filled.
    EXPECT_EQ(Wnd_RegionFromBitmap(column.data(), 1, rows, &got), rows < WND_REGION_MAX_RECTS) << rows;
    EXPECT_EQ(got.size(), rows < WND_REGION_MAX_RECTS ? size_t(rows) : 0u);
  }
}

TEST_F(WindowCommands, ShapeFromALayer) {
  TreeNode* n = Picture("shape", 4, 2, 0);
  // The picture is 4 pixels wide, so index 1 is x 1 in row 0, and index 6 is x 2 in row 1 (4 + 2).
  // These are the positions checked in the shape below.
  Rec(n)->pixels[1] = 0x00123456;   // a colour without alpha still counts
  Rec(n)->pixels[6] = 0xffffffff;
  ASSERT_EQ(Run("window index=0, shape=\"shape\""), 0);
  PlatWindowExtRecord r = Plat_HeadlessWindowExt(g_windows[0].handle);
  ASSERT_TRUE(r.shaped);
  ASSERT_EQ(r.shape.size(), 2u);
  EXPECT_EQ(r.shape[0].x, 1);
  EXPECT_EQ(r.shape[1].y, 1);
  EXPECT_EQ(r.shape[1].x, 2);
}

TEST_F(WindowCommands, ShapeNeedingTooManyRunsLeavesTheWindowWhole) {
  // Alternate pixels: 1000 runs a row, so two rows reach the limit.
  TreeNode* n = Picture("stripes", 2000, 2, 0);
  for (size_t i = 0; i < 4000; i += 2) Rec(n)->pixels[i] = 0xffffffff;
  TreeNode* drag = Add("drag", false, 0, 0, 8, 8);
  (void)drag;
  // The result is 1 and not -1, because this is no refusal and nothing is reported. The drag layer
  // exists, so its parameter would have worked if it had been reached; that it stays off shows
  // that the command stopped at the shape.
  EXPECT_EQ(Run("window index=0, shape=\"stripes\", drag_layer=\"drag\""), 1);
  EXPECT_FALSE(Plat_HeadlessWindowExt(g_windows[0].handle).shaped);
  EXPECT_EQ(g_dragLayerOn, 0);   // the later parameters did not run
  // A layer without a picture is no shape either.
  Add("blank", false, 0, 0, 4, 4);
  EXPECT_EQ(Run("window index=0, shape=\"blank\""), 1);
  EXPECT_EQ(Reported(), "");
}

// ---- command 100 ----

TEST_F(WindowCommands, TrayIcon) {
  Picture("icon", 16, 16, 0x00204080);
  ASSERT_EQ(Run("tray_icon show=1, tip=\"game\", icon=\"icon\""), 0);
  PlatTrayRecord t = Plat_HeadlessTray(WND_TRAY_ICON_ID);
  EXPECT_TRUE(t.shown);
  EXPECT_TRUE(Wnd_TrayIconShown());
  EXPECT_EQ(t.owner, g_windows[0].handle);
  EXPECT_EQ(t.message, WND_TRAY_MESSAGE);
  EXPECT_EQ(t.tip, "game");
  ASSERT_EQ(t.iconWidth, 16);
  // The icon bytes run from the lowest byte of the pixel upwards: 0x00204080 starts with 0x80, and
  // the alpha comes fourth.
  EXPECT_EQ(t.icon[0], 0x80);
  EXPECT_EQ(t.icon[3], 0xff);   // a picture without alpha is opaque
  EXPECT_EQ(Box(), "");
  // A layer of another size: its box, and the program's icon.
  Picture("big", 32, 32, 0x00ffffff);
  ASSERT_EQ(Run("tray_icon show=1, icon=\"big\""), 0);
  // The literal is split after some escapes because C and B are hexadecimal digits: "\x83C" in one
  // piece would be read as a single, longer escape.
  EXPECT_EQ(Box(), "ICON ERR.\r\n\x83\x8c\x83" "C\x83\x84\x83T\x83" "C\x83Y\x82\xaa 16x16 \x82\xc5\x82\xcd\x82\xa0"
                   "\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81" "B");
  t = Plat_HeadlessTray(WND_TRAY_ICON_ID);
  EXPECT_EQ(t.iconWidth, WND_ICON_SIZE);
  // The second show=1 changed the icon already in place and did not add another, hence one update.
  EXPECT_EQ(t.updates, 1);
  EXPECT_EQ(t.tip, "game");   // the tip stays until a new one is given
  // A missing layer ends the command before anything else.
  ASSERT_EQ(Run("tray_icon show=0, icon=\"none\""), 0);
  EXPECT_TRUE(Plat_HeadlessTray(WND_TRAY_ICON_ID).shown);
  ASSERT_EQ(Run("tray_icon show=0"), 0);
  EXPECT_FALSE(Plat_HeadlessTray(WND_TRAY_ICON_ID).shown);
  EXPECT_FALSE(Wnd_TrayIconShown());
}

TEST_F(WindowCommands, TrayTipIsCutAndTheIconGoesWithWindowZero) {
  // The two-byte character would take bytes 63 and 64 of the tip. It is dropped whole, and the 62
  // letters before it remain.
  ASSERT_EQ(Run("tray_icon show=1, tip=\"" + std::string(62, 'a') + "\xe3\x81\x82\""), 0);
  EXPECT_EQ(Plat_HeadlessTray(WND_TRAY_ICON_ID).tip, std::string(62, 'a'));
  // A desktop without a notification area: the command answers all the same.
  Plat_HeadlessSetTrayAvailable(false);
  ASSERT_EQ(Run("tray_icon show=1, tip=\"x\""), 0);
  EXPECT_TRUE(Wnd_TrayIconShown());
  Plat_HeadlessSetTrayAvailable(true);
  // The icon is shown again now that the notification area is back, so that there is a real one
  // for the destroy call to remove. Close mode 3 keeps the loss of window 0 from ending the
  // program.
  ASSERT_EQ(Run("tray_icon show=1"), 0);
  g_windows[0].closeMode = 3;
  Plat_WindowDestroy(g_windows[0].handle);
  EXPECT_FALSE(Wnd_TrayIconShown());
  EXPECT_FALSE(Plat_HeadlessTray(WND_TRAY_ICON_ID).shown);
}

TEST_F(WindowCommands, TrayClickOpensTheTrayMenu) {
  // The menu opens where the pointer is, in the same coordinates as a
  // script's pop-up: the desktop position less the picture's offset.
  g_popupMenuSet = 0;
  // The position starts at -1, so the checks below cannot pass on values left by an earlier menu.
  g_popupMenuPos[0] = g_popupMenuPos[1] = -1;
  const Size64 savedOffset = g_outputOffset;
  g_outputOffset = {10, 20};
  ASSERT_TRUE(Plat_SetCursorPos(300, 200));
  // The icon's message carries its id first and the mouse event second, and releasing the right
  // button opens the menu. With the pointer at 300, 200 and an offset of 10, 20, the menu lands at
  // 290, 180.
  Plat_SendMessage(g_windows[0].handle, WND_TRAY_MESSAGE, WND_TRAY_ICON_ID, PLAT_WM_RBUTTONUP);
  EXPECT_EQ(g_popupMenuSet, MENU_SET_TRAY);
  EXPECT_EQ(g_popupMenuPos[0], 290);
  EXPECT_EQ(g_popupMenuPos[1], 180);
  g_outputOffset = savedOffset;
  g_popupMenuSet = 0;
}

}  // namespace
