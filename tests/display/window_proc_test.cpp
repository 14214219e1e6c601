// The engine windows on the headless desktop: creation and placement, the
// close modes, system commands, keys, drops, the drag layer, activation and
// the caption pause, and the main window's geometry.
#include <gtest/gtest.h>

#include <vector>

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/app.h"
#include "app/app.h"
#include "core/obj_tree.h"
#include "core/settings.h"
#include "display/display_mode.h"
#include "display/gpu.h"
#include "display/window.h"
#include "display/window_geometry.h"
#include "graphics/cg_record.h"
#include "platform/plat_backend.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/thread/plat_thread.h"
#include "platform/time/plat_time.h"
#include "platform/window/plat_window.h"
#include "platform/window/plat_window_ext.h"
#include "script/project_config.h"
#include "script/tasks.h"
#include "tests/graphics/graphics_tree.h"

namespace {

// Drives the engine's windows on the headless backend by handing them messages, then compares the
// global request flags, the window records and the window rectangles with tables of expected
// values. SetUp needs its order: the backend and locks come before the records, and the records
// before a window can be created. TearDown destroys the windows and empties the queue while the
// locks still exist. A sent message has acted by the time the call returns, while a posted one, or
// a quit message, waits for Drain. The drag-layer tests use a second fixture built on the graphics
// tree.
struct WindowFixture : ::testing::Test {
  void SetUp() override {
    Plat_UseBackend(Plat_HeadlessBackend());
    Plat_SetMainThread();
    App_ResetForTest();
    App_InitLocks();
    App_CreateWindowRecords();
    // The close handling remembers when an unread request came, so a request from an earlier test
    // must not count towards this one.
    Wnd_ResetCloseRequestForTest();
    g_cfgFramed = 1;
    g_cfgResizable = 0;
    g_fullScreen = g_maximized = 0;
    g_useDirect3D = 0;
    g_closeRequested = g_maximizeRequest = g_minimizeRequest = g_titleDoubleClick = 0;
    g_menuCommand = 0;
    g_deviceResetRequest = 0;
    g_frameChangePending = g_restorePending = 0;
    Plat_HeadlessSetWorkArea(nullptr);
    // Tests that measure a frame set their own size, such as 16 x 39, before they create the
    // window.
    Plat_HeadlessSetFrameSize(0, 0);
    Plat_DialogLogClear();
    Plat_DialogEchoToStderr(false);
  }
  void TearDown() override {
    Wnd_DestroyAll();
    // Destroying windows can leave a quit message and unhandled drops in the queue; both have to
    // go before the next test starts.
    Drain();
    Wnd_FreeDroppedFiles();
    Plat_DialogScriptAnswers({});
    Plat_DialogEchoToStderr(true);
    Plat_HeadlessSetWorkArea(nullptr);
    Plat_HeadlessSetFrameSize(0, 0);
    Plat_ClockSetManual(false);
    g_cfgFramed = 1;
    g_cfgResizable = 0;
    App_DeleteLocks();
    App_ResetForTest();
  }
  // Runs what is queued; true when the quit message came.
  static bool Drain() {
    PlatMsg m;
    bool quit = false;
    while (Plat_PeekMessage(&m, true)) {
      // The loop goes on after a quit message, so the queue is empty on return. The quit itself is
      // reported and not dispatched.
      if (m.message == PLAT_WM_QUIT) quit = true;
      else Plat_DispatchMessage(&m);
    }
    return quit;
  }
  // The logical size is set before Wnd_Create because the placement is computed from it. The
  // exists flag is set after the record is initialised, since initialising resets it to -1. EXPECT
  // is used because the ASSERT macros cannot stand in a function that returns a value.
  PlatWindow* CreateMain(int64_t w = 800, int64_t h = 600) {
    g_windows[0].logicalWidth = w;
    g_windows[0].logicalHeight = h;
    App_InitMainWindowRecord(&g_windows[0], "title");
    g_windowExists[0] = 1;
    EXPECT_EQ(Wnd_Create(&g_windows[0], 0, "zt-test", "title"), 1);
    return g_mainWindow;
  }
  // Here the window is created first and the record initialised afterwards, the reverse of
  // CreateMain. The handle survives the initialisation, but the modes are reset, so a test must
  // set closeMode and the like after this call.
  PlatWindow* CreateSub(int index) {
    WindowRecord* w = &g_windows[index];
    EXPECT_EQ(Wnd_Create(w, 0, "zt-test_sub", "sub"), 1);
    App_InitMainWindowRecord(w, "sub");
    g_windowExists[index] = 1;
    return w->handle;
  }
};

// ---- creation ----

TEST_F(WindowFixture, RecordDefaults) {
  App_InitMainWindowRecord(&g_windows[0], "title");
  App_InitMainWindowRecord(&g_windows[2], "two");
  // The main window and a sub-window share these defaults except for maximising: window 0 carries
  // it out, while window 2 only reports the request.
  for (int i : {0, 2}) {
    const WindowRecord& w = g_windows[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(w.index, i);
    EXPECT_EQ(w.alpha, 256u);
    EXPECT_EQ(w.closeMode, 1);
    EXPECT_EQ(w.minimizeMode, 1);
    EXPECT_EQ(w.maximizeMode, i == 0 ? 1 : 0);
    // Three flags checked in one line: with each at 1 the sum is 3.
    EXPECT_EQ(w.showCursorOnMove + w.showCursorOnButton + w.showCursorOnWheel, 3);
    EXPECT_EQ(w.bitmapInfo.size, 40u);
    EXPECT_EQ(w.bitmapInfo.width, int32_t(w.logicalWidth));
    // In a bitmap header a negative height means rows stored from top to bottom.
    EXPECT_EQ(w.bitmapInfo.height, -int32_t(w.logicalHeight));
    EXPECT_EQ(w.bitmapInfo.bitCount, 32);
    EXPECT_EQ(w.viewport[2], int32_t(w.logicalWidth));
    // An initialised record does not yet stand for a window; -1 holds until the creator sets 1.
    EXPECT_EQ(g_windowExists[i], -1);
  }
  EXPECT_EQ(g_windows[2].logicalWidth, 128);
  EXPECT_EQ(g_windows[2].shown, 1);
  EXPECT_STREQ(g_windows[2].title, "two");
}

// One row sets the game's settings, the logical size and the work area, then gives the outer
// position, size and styles expected from them.
struct PlacementCase {
  const char* label;
  int index;
  uint8_t framed, resizable, saver;
  int64_t lw, lh;
  PlatRect work;
  int x, y, w, h;
  uint32_t style, exStyle;
};

TEST_F(WindowFixture, PlacementAndStyle) {
  const uint32_t FRAMED = PLAT_WS_CLIPCHILDREN | PLAT_WS_CAPTION | PLAT_WS_SYSMENU | PLAT_WS_MINIMIZEBOX |
                          PLAT_WS_MAXIMIZEBOX;
  const PlatRect work{100, 50, 1280, 1024};
  // Centring adds half the free space to the work area's origin: 100 + (1280 - 800) / 2 = 340 and
  // 50 + (1024 - 600) / 2 = 262. A window larger than the work area is cut to it. With the work
  // area at -1280, the sum would be -1040 and x is held at 0. A sub-window of a framed game goes
  // to the origin and gets no sizing border, even when the game is resizable; in a frameless game
  // it is centred and still framed.
  const PlacementCase cases[] = {
      {"800x600 centred", 0, 1, 0, 0, 800, 600, work, 100 + 240, 50 + 212, 800, 600, FRAMED, 0},
      {"odd sizes truncate", 0, 1, 0, 0, 801, 601, {0, 0, 1281, 1025}, 640 - 400, 512 - 300, 801, 601, FRAMED, 0},
      {"resizable", 0, 1, 1, 0, 800, 600, work, 340, 262, 800, 600, FRAMED | PLAT_WS_THICKFRAME, 0},
      {"larger than the work area", 0, 1, 0, 0, 2000, 1500, work, 100, 50, 1280, 1024, FRAMED, 0},
      {"work area left of the origin", 0, 1, 0, 0, 800, 600, {-1280, 0, 1280, 1024}, 0, 212, 800, 600, FRAMED, 0},
      {"pop-up", 0, 0, 1, 0, 800, 600, work, 340, 262, 800, 600, PLAT_WS_POPUP | PLAT_WS_CLIPCHILDREN,
       PLAT_WS_EX_TOOLWINDOW},
      {"saver build", 0, 1, 0, 1, 800, 600, work, 340, 262, 800, 600, FRAMED, PLAT_WS_EX_TOPMOST},
      {"framed sub-window at the origin", 1, 1, 1, 0, 300, 200, work, 0, 0, 300, 200, FRAMED, 0},
      {"sub-window of a frameless game", 1, 0, 0, 0, 300, 200, work, 100 + 490, 50 + 412, 300, 200, FRAMED, 0},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.label);
    g_cfgFramed = c.framed;
    g_cfgResizable = c.resizable;
    g_screenSaver = c.saver;
    Plat_HeadlessSetWorkArea(&c.work);
    g_windows[c.index].logicalWidth = c.lw;
    g_windows[c.index].logicalHeight = c.lh;
    WndPlacement p = Wnd_ComputePlacement(&g_windows[c.index]);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
    EXPECT_EQ(p.width, c.w);
    EXPECT_EQ(p.height, c.h);
    EXPECT_EQ(p.style, c.style);
    EXPECT_EQ(p.exStyle, c.exStyle);
  }
  g_screenSaver = 0;
}

// The created window's client lies inside a 16 x 39 frame placed at the
// computed position; the system menu offers the size reset first.
TEST_F(WindowFixture, CreatedWindowSitsInsideItsFrame) {
  const PlatRect work{0, 0, 1280, 1024};
  Plat_HeadlessSetWorkArea(&work);
  Plat_HeadlessSetFrameSize(16, 39);
  PlatWindow* h = CreateMain();
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(Plat_WindowIsVisible(h)) << "created hidden";
  PlatRect client{};
  ASSERT_TRUE(Plat_WindowClientRect(h, &client));
  // The 16 extra pixels of width split into 8 on each side, and the 39 of height into a bottom
  // border of 8 and 31 above the client. The position before the frame is (1280 - 800) / 2 = 240
  // and (1024 - 600) / 2 = 212.
  EXPECT_EQ(client.x, 240 + 8);
  EXPECT_EQ(client.y, 212 + 31);
  EXPECT_EQ(client.width, 800);
  EXPECT_EQ(client.height, 600);
  Plat_HeadlessSetSystemMenuAnswer(WND_SYSMENU_RESET_SIZE);
  EXPECT_EQ(Plat_WindowRunSystemMenu(h), WND_SYSMENU_RESET_SIZE);
}

// When the sizing border comes or goes, the next size message moves the
// frame by half the frame's change, so the client stays centred where it was.
TEST_F(WindowFixture, FrameChangeMovesTheFrameByHalfTheChange) {
  g_screenCaps.width = 1920;
  g_screenCaps.height = 1080;
  Plat_HeadlessSetFrameSize(8, 30);
  PlatWindow* h = CreateMain();
  ASSERT_NE(h, nullptr);
  // Must come before the new frame size is set, because it notes the frame that is about to go.
  Wnd_NoteFrameChange(h);   // the frame of 8 x 30 goes
  Plat_HeadlessSetFrameSize(16, 40);   // for one of 16 x 40
  PlatRect before{}, after{};
  // Read after the frame size has changed, so the difference measured below is the move made by
  // the size message alone.
  ASSERT_TRUE(Plat_WindowFrameRect(h, &before));
  Plat_SendMessage(h, PLAT_WM_SIZE, 0, 0);
  ASSERT_TRUE(Plat_WindowFrameRect(h, &after));
  // The frame grows from 8 x 30 to 16 x 40, and half of that change is 4 across and 5 down.
  EXPECT_EQ(after.x, before.x - 4);
  EXPECT_EQ(after.y, before.y - 5);
  EXPECT_EQ(g_frameChangePending, 0);
  // The next size message is an ordinary one: nothing moves.
  Plat_SendMessage(h, PLAT_WM_SIZE, 0, 0);
  ASSERT_TRUE(Plat_WindowFrameRect(h, &before));
  EXPECT_EQ(before.x, after.x);
  EXPECT_EQ(before.y, after.y);
}

TEST_F(WindowFixture, FailedCreationReturnsZero) {
  // The failure has to leave no main window behind, since CreateMain and other code take
  // g_mainWindow as the sign that one exists.
  Plat_FailNextWindowCreate();
  EXPECT_EQ(Wnd_Create(&g_windows[0], 0, "zt-test", "title"), 0);
  EXPECT_EQ(g_mainWindow, nullptr);
}

// ---- close modes ----

struct CloseCase {
  const char* label;
  uint8_t mode;
  int answer;          // 0: no box expected
  // Four separate outcomes: the program-wide quit flag, the window being gone, a quit message in
  // the queue, and the request left for the scripts. Mode 3 shows why they are kept apart: it
  // closes the window and sets none of the others.
  bool quitFlag, closed, quitMessage, toScripts;
};

TEST_F(WindowFixture, CloseModeByAnswer) {
  const CloseCase cases[] = {
      {"0: handed to the scripts", 0, 0, false, false, false, true},
      {"1 answered yes", 1, PLAT_IDYES, true, true, true, false},
      {"1 answered no", 1, PLAT_IDNO, false, false, false, false},
      {"2", 2, 0, true, true, true, false},
      {"3: this window only", 3, 0, false, true, false, false},
      {"another value acts as 2", 9, 0, true, true, true, false},
  };
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.label);
    // SetUp runs once for the whole table, so each case rebuilds the records and clears the
    // requests itself; a quit flag left by one case would spoil the next.
    App_ResetForTest();
    App_CreateWindowRecords();
    Wnd_ResetCloseRequestForTest();
    g_closeRequested = 0;
    Plat_DialogLogClear();
    PlatWindow* h = CreateMain();
    g_windows[0].closeMode = c.mode;
    // An answer is scripted only where a box is expected, and the log check below fails if another
    // mode asks.
    if (c.answer) Plat_DialogScriptAnswers({c.answer});
    Plat_SendMessage(h, PLAT_WM_SYSCOMMAND, PLAT_SC_CLOSE, 0);
    bool quitMessage = Drain();
    EXPECT_EQ(g_quitRequested.load(), c.quitFlag ? 1 : 0);
    // The window may be gone by now, so the old handle is used for nothing but the question
    // whether it is alive.
    EXPECT_EQ(Plat_WindowIsAlive(h), !c.closed);
    EXPECT_EQ(g_windowExists[0], c.closed ? -1 : 1);
    EXPECT_EQ(quitMessage, c.quitMessage);
    EXPECT_EQ(g_closeRequested, c.toScripts ? 1 : 0);
    EXPECT_EQ(g_framesSuspended, 0) << "frames run again after the box";
    if (c.answer) {
      ASSERT_EQ(Plat_DialogLog().size(), 1u);
      // "終了します。よろしいですか？" with the game's title as caption.
      EXPECT_EQ(Plat_DialogLog()[0].text,
                "\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x81\x42\x82\xe6\x82\xeb\x82\xb5\x82\xa2\x82\xc5\x82\xb7"
                "\x82\xa9\x81\x48");
      EXPECT_EQ(Plat_DialogLog()[0].caption, std::string(g_windowTitle));
      EXPECT_EQ(Plat_DialogLog()[0].flags, PLAT_MB_YESNO | PLAT_MB_ICONINFORMATION);
    } else {
      EXPECT_TRUE(Plat_DialogLog().empty());
    }
    // After mode 0 or the answer "no" the window is still there and has to go before the next case
    // creates its own.
    Wnd_DestroyAll();
    Drain();
  }
}

// Scripts that never read the close request cannot keep the player in:
// a close three seconds after an unread one ends the program.
TEST_F(WindowFixture, UnreadCloseRequestLetsTheNextCloseEndTheProgram) {
  // With a manual clock the waiting times are exact and the test does not sleep.
  Plat_ClockSetManual(true);
  Plat_ClockSet(10000);
  PlatWindow* h = CreateMain();
  g_windows[0].closeMode = 0;
  Plat_SendMessage(h, PLAT_WM_SYSCOMMAND, PLAT_SC_CLOSE, 0);
  // Two seconds after an unread request is too soon to force the end.
  Plat_ClockSet(12000);
  Plat_SendMessage(h, PLAT_WM_SYSCOMMAND, PLAT_SC_CLOSE, 0);
  EXPECT_TRUE(Plat_WindowIsAlive(h)) << "a second close soon after is still the scripts'";
  // The scripts read and clear it: the next request is theirs again.
  g_closeRequested = 0;
  Plat_ClockSet(20000);
  Plat_SendMessage(h, PLAT_WM_SYSCOMMAND, PLAT_SC_CLOSE, 0);
  EXPECT_TRUE(Plat_WindowIsAlive(h));
  EXPECT_EQ(g_quitRequested.load(), 0);
  // Exactly 3000 ms after the unread request at 20000, which shows that the limit itself already
  // counts.
  Plat_ClockSet(23000);
  Plat_SendMessage(h, PLAT_WM_SYSCOMMAND, PLAT_SC_CLOSE, 0);
  EXPECT_FALSE(Plat_WindowIsAlive(h));
  EXPECT_EQ(g_quitRequested.load(), 1);
  EXPECT_TRUE(Drain());
}

// The main window has to survive with the quit flag untouched, and the sub-window's record must be
// left with no handle and an exists flag of -1.
TEST_F(WindowFixture, SubWindowInModeThreeClosesAlone) {
  PlatWindow* main = CreateMain();
  PlatWindow* sub = CreateSub(1);
  g_windows[1].closeMode = 3;
  Plat_SendMessage(sub, PLAT_WM_SYSCOMMAND, PLAT_SC_CLOSE, 0);
  EXPECT_FALSE(Drain());
  EXPECT_FALSE(Plat_WindowIsAlive(sub));
  EXPECT_EQ(g_windowExists[1], -1);
  EXPECT_EQ(g_windows[1].handle, nullptr);
  EXPECT_TRUE(Plat_WindowIsAlive(main));
  EXPECT_EQ(g_quitRequested.load(), 0);
  // The record outlives its window: it can be created again.
  EXPECT_NE(CreateSub(1), nullptr);
}

// ---- system commands ----

struct SysCase {
  const char* label;
  uint32_t command;
  int index;
  // A mode of 0 means the command is only reported to the scripts, and 1 that it is carried out as
  // well. The loop writes the value to both mode fields, so a row need not say which of them it is
  // about.
  uint8_t mode;         // maximise or minimise mode of the record
  uint8_t fullScreen, resizable, d3d;
  int result;
  // A request holds the window's index plus one, so that 0 can mean no request: window 0 gives 1,
  // window 1 gives 2 and window 2 gives 3.
  uint8_t maximizeRequest, minimizeRequest, maximized, thickFrameAdded, resetRequest;
};

TEST_F(WindowFixture, SystemCommandsByMode) {
  // Only the main window outside full screen really becomes maximised; in full screen and for a
  // sub-window the request is recorded and nothing else changes. A fixed frame gains the sizing
  // border, while a resizable game's case adds none. With Direct3D on, a size reset or a maximise
  // also asks for a device reset.
  const SysCase cases[] = {
      {"size reset item", WND_SYSMENU_RESET_SIZE, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"size reset item with Direct3D", WND_SYSMENU_RESET_SIZE, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1},
      {"minimise", PLAT_SC_MINIMIZE, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0},
      {"minimise only reported", PLAT_SC_MINIMIZE, 2, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0},
      {"maximise only reported", PLAT_SC_MAXIMIZE, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
      {"maximise, fixed frame", PLAT_SC_MAXIMIZE, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 0},
      {"maximise, sizing border", PLAT_SC_MAXIMIZE, 0, 1, 0, 1, 0, 1, 1, 0, 1, 0, 0},
      {"maximise with Direct3D", PLAT_SC_MAXIMIZE, 0, 1, 0, 1, 1, 1, 1, 0, 1, 0, 1},
      {"maximise in full screen", PLAT_SC_MAXIMIZE, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0},
      {"maximise a sub-window", PLAT_SC_MAXIMIZE, 1, 1, 0, 0, 0, 1, 2, 0, 0, 0, 0},
      {"low bits ignored", PLAT_SC_MINIMIZE | 0x2, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0},
  };
  for (const SysCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The windows live on from case to case, so all the flags a command may set are cleared by
    // hand.
    g_maximizeRequest = g_minimizeRequest = 0;
    g_maximized = 0;
    g_menuCommand = 0;
    g_deviceResetRequest = 0;
    g_frameChangePending = 0;
    g_fullScreen = c.fullScreen;
    g_cfgResizable = c.resizable;
    g_useDirect3D = c.d3d;
    // The main window is created by the first case and reused; a sub-window is made when a row
    // first needs it.
    if (!g_mainWindow) CreateMain();
    PlatWindow* h = c.index == 0 ? g_mainWindow : (g_windows[c.index].handle ? g_windows[c.index].handle
                                                                              : CreateSub(c.index));
    WindowRecord* w = &g_windows[c.index];
    w->maximizeMode = w->minimizeMode = c.mode;
    // An earlier maximise may have added the sizing border, and then thickFrameAdded would report
    // an old change.
    Plat_WindowSetStyle(h, Plat_WindowStyle(h) & ~PLAT_WS_THICKFRAME);
    // Maximising saves these sizes for a later restore, and they are checked below.
    g_clientSize = {800, 600};
    g_outputSize = {800, 600};
    EXPECT_EQ(Wnd_OnSysCommand(w, h, c.command), c.result);
    EXPECT_EQ(g_maximizeRequest, c.maximizeRequest);
    EXPECT_EQ(g_minimizeRequest, c.minimizeRequest);
    EXPECT_EQ(g_maximized, c.maximized);
    EXPECT_EQ((Plat_WindowStyle(h) & PLAT_WS_THICKFRAME) != 0, c.thickFrameAdded == 1);
    // The size message that follows a new frame has already taken the
    // frame change.
    EXPECT_EQ(g_frameChangePending, 0);
    EXPECT_EQ(g_deviceResetRequest, c.resetRequest);
    if (c.command == WND_SYSMENU_RESET_SIZE) EXPECT_EQ(g_menuCommand, int64_t(WND_SYSMENU_RESET_SIZE));
    if (c.maximized) {
      EXPECT_EQ(g_savedClientSize.width, 800);
      EXPECT_EQ(g_savedOutputSize.height, 600);
    }
  }
  g_useDirect3D = 0;
}

TEST_F(WindowFixture, ScreenSaverRefusedUnlessUnblockedOrASaver) {
  PlatWindow* h = CreateMain();
  struct {
    uint8_t block, saver;
    // Result 0 refuses the system's screen saver. That takes the block setting and a program that
    // is not a saver itself: block 1 with saver 1 still gives 1.
    int result;
  } cases[] = {{1, 0, 0}, {0, 0, 1}, {1, 1, 1}};
  for (auto& c : cases) {
    g_blockScreenSaver = c.block;
    g_screenSaver = c.saver;
    EXPECT_EQ(Wnd_OnSysCommand(&g_windows[0], h, PLAT_SC_SCREENSAVE), c.result);
  }
  g_blockScreenSaver = 1;
  g_screenSaver = 0;
}

// A maximise the desktop did by itself is taken back when the record only
// reports it; restore after maximise brings the saved sizes back.
TEST_F(WindowFixture, DesktopMaximiseRefusedOrFollowedAndRestored) {
  PlatWindow* h = CreateMain();
  Plat_WindowShow(h, PLAT_SW_SHOW);
  g_clientSize = {800, 600};
  g_outputSize = {800, 600};
  // Mode 0 refuses the maximise although the desktop has already done it, but the scripts still
  // get the request.
  g_windows[0].maximizeMode = 0;
  Plat_SendMessage(h, PLAT_WM_SYSCOMMAND, PLAT_SC_MAXIMIZE | PLAT_SC_DONE_BY_DESKTOP, 0);
  EXPECT_EQ(g_maximized, 0);
  EXPECT_EQ(g_maximizeRequest, 1);
  g_windows[0].maximizeMode = 1;
  g_cfgResizable = 1;
  Plat_SendMessage(h, PLAT_WM_SYSCOMMAND, PLAT_SC_MAXIMIZE | PLAT_SC_DONE_BY_DESKTOP, 0);
  EXPECT_EQ(g_maximized, 1);
  // Stands for the sizes a maximised window would have: a full-screen client with a 4:3 picture of
  // 1440 x 1080 in it. The restore has to replace both with the sizes saved before.
  g_clientSize = {1920, 1080};
  g_outputSize = {1440, 1080};
  // The restore is only marked as pending here. The saved sizes come back with the position
  // message that follows, once the desktop has placed the window.
  Plat_SendMessage(h, PLAT_WM_SYSCOMMAND, PLAT_SC_RESTORE | PLAT_SC_DONE_BY_DESKTOP, 0);
  EXPECT_EQ(g_restorePending, 1);
  Plat_SendMessage(h, PLAT_WM_WINDOWPOSCHANGED, 0, 0);
  EXPECT_EQ(g_maximized, 0);
  EXPECT_EQ(g_restorePending, 0);
  EXPECT_EQ(g_clientSize.width, 800);
  EXPECT_EQ(g_outputSize.height, 600);
}

// ---- keys ----

TEST_F(WindowFixture, MenuKeysNeverOpenTheSystemMenuAltF4Closes) {
  PlatWindow* h = CreateMain();
  // Mode 2 closes without a question box, so the last key can end the window directly.
  g_windows[0].closeMode = 2;
  g_lastKeyDown = 0;   // an earlier test in the same process may have left a key
  // Bit 29 of a key message's second parameter says that Alt is held.
  const intptr_t ALT = intptr_t(1) << 29;
  EXPECT_EQ(Plat_SendMessage(h, PLAT_WM_SYSKEYDOWN, 121, 0), 0);
  EXPECT_EQ(Plat_SendMessage(h, PLAT_WM_SYSKEYDOWN, 18, ALT), 0);
  EXPECT_FALSE(Drain());
  // The system keys above must not reach the key record; the plain key further down does.
  EXPECT_EQ(g_lastKeyDown, 0u);
  // Alt+Space offers the system menu; its item arrives as the command.
  Plat_HeadlessSetSystemMenuAnswer(WND_SYSMENU_RESET_SIZE);
  Plat_SendMessage(h, PLAT_WM_SYSKEYDOWN, 32, ALT);
  EXPECT_FALSE(Drain());
  EXPECT_EQ(g_menuCommand, int64_t(WND_SYSMENU_RESET_SIZE));
  Plat_SendMessage(h, PLAT_WM_KEYDOWN, 65, 0);
  EXPECT_EQ(g_lastKeyDown, 65u);
  Plat_SendMessage(h, PLAT_WM_SYSKEYDOWN, 115, ALT);
  EXPECT_TRUE(Drain());
  EXPECT_FALSE(Plat_WindowIsAlive(h));
  EXPECT_EQ(g_quitRequested.load(), 1);
}

TEST_F(WindowFixture, MouseMessages) {
  PlatWindow* h = CreateMain();
  struct {
    uint32_t msg;
    uintptr_t wParam;
    uint32_t button;
    int32_t wheel;
  } cases[] = {
      {PLAT_WM_RBUTTONDOWN, 0, 2, 0},
      {PLAT_WM_MBUTTONDOWN, 0, 4, 0},
      {PLAT_WM_LBUTTONDOWN, 0, 1, 0},
      {PLAT_WM_MOUSEWHEEL, uintptr_t(uint16_t(-240)) << 16, 1, -240},
      {PLAT_WM_MOUSEWHEEL, uintptr_t(120) << 16, 1, 120},
  };
  // The order of the rows matters: the wheel rows expect button 1 because the left button was the
  // last one pressed. The wheel value sits in the high word as a signed 16-bit number, hence the
  // cast of -240. A later turn replaces the value: -240 followed by 120 gives 120, not -120.
  for (auto& c : cases) {
    Plat_SendMessage(h, c.msg, c.wParam, 0);
    EXPECT_EQ(g_lastMouseButton, c.button);
    EXPECT_EQ(g_wheelDelta, c.wheel);
  }
  g_mouseMoved = 0;
  Plat_SendMessage(h, PLAT_WM_MOUSEMOVE, 0, 0);
  EXPECT_EQ(g_mouseMoved, 0x80);
}

// ---- activation, caption pause, title double click ----

TEST_F(WindowFixture, ActivationAndCaptionPause) {
  PlatWindow* h = CreateMain();
  Plat_SendMessage(h, PLAT_WM_ACTIVATE, 0, 0);
  EXPECT_EQ(g_windows[0].active, 0);
  EXPECT_EQ(g_mainWindowActive, 0);
  // Both 1 and 2 mean active; only 0 takes the activation away.
  Plat_SendMessage(h, PLAT_WM_ACTIVATE, 2, 0);   // activated by a click
  EXPECT_EQ(g_windows[0].active, 1);
  EXPECT_EQ(g_mainWindowActive, 1);

  g_enginePaused = 0;
  g_pauseOnCaptionDrag = 0;
  Plat_SendMessage(h, PLAT_WM_NCLBUTTONDOWN, PLAT_HTCAPTION, 0);
  EXPECT_EQ(g_enginePaused, 0) << "no pause unless asked for";
  // The pause needs the setting and a press on the caption itself, so the border press that
  // follows must leave the engine running.
  g_pauseOnCaptionDrag = 1;
  Plat_SendMessage(h, PLAT_WM_NCLBUTTONDOWN, 12 /* top border */, 0);
  EXPECT_EQ(g_enginePaused, 0);
  // The end of a drag can show up as any of these three messages, and each alone has to lift the
  // pause.
  for (uint32_t end : {PLAT_WM_NCLBUTTONUP, PLAT_WM_LBUTTONUP, PLAT_WM_EXITSIZEMOVE}) {
    Plat_SendMessage(h, PLAT_WM_NCLBUTTONDOWN, PLAT_HTCAPTION, 0);
    EXPECT_EQ(g_enginePaused, 1);
    Plat_SendMessage(h, end, 0, 0);
    EXPECT_EQ(g_enginePaused, 0);
  }
  g_pauseOnCaptionDrag = 0;
}

// Activation repaints through the window's paint, and a paint waits behind the
// other queued messages: however the requests come, one paint runs, last.
TEST_F(WindowFixture, ActivationRepaintsJoinOnePaint) {
  PlatWindow* h = CreateMain();
  // Takes out what creating the window queued, so that the recorded order holds only this test's
  // messages.
  Drain();
  for (bool invalidatedFirst : {false, true}) {
    SCOPED_TRACE(invalidatedFirst);
    // Asks for a paint ahead of the posted messages. It still has to come last and merge with the
    // repaints from activation, so the expected list is the same in both rounds.
    if (invalidatedFirst) Plat_WindowInvalidate(h);   // a frame's changed picture
    Plat_PostMessage(h, PLAT_WM_ACTIVATE, 1, 0);
    Plat_PostMessage(h, PLAT_WM_ACTIVATEAPP, 1, 0);
    Plat_PostMessage(h, PLAT_WM_KEYDOWN, 'A', 0);
    std::vector<uint32_t> order;
    PlatMsg m;
    while (Plat_PeekMessage(&m, true)) {
      order.push_back(m.message);
      Plat_DispatchMessage(&m);
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{PLAT_WM_ACTIVATE, PLAT_WM_ACTIVATEAPP, PLAT_WM_KEYDOWN, PLAT_WM_PAINT}));
    EXPECT_EQ(g_windows[0].active, 1);
  }
}

TEST_F(WindowFixture, TitleDoubleClick) {
  PlatWindow* sub = nullptr;
  CreateMain();
  sub = CreateSub(2);
  // The double click is reported as index plus one, so window 2 gives 3, and only with the setting
  // on and the window not maximised.
  struct {
    uint8_t setting, maximized, event;
  } cases[] = {{1, 0, 3}, {1, 1, 0}, {0, 0, 0}};
  for (auto& c : cases) {
    g_cfgTitleDoubleClick = c.setting;
    g_maximized = c.maximized;
    g_titleDoubleClick = 0;
    Plat_SendMessage(sub, PLAT_WM_NCLBUTTONDBLCLK, PLAT_HTCAPTION, 0);
    EXPECT_EQ(g_titleDoubleClick, c.event);
  }
  g_cfgTitleDoubleClick = 0;
  g_maximized = 0;
}

// ---- drops ----

struct TempDir {
  std::string path;
  TempDir() {
    char t[] = "/tmp/zt_drop_XXXXXX";
    path = mkdtemp(t);
  }
  ~TempDir() {
    std::string cmd = "rm -rf '" + path + "'";
    // The result is looked at only so that it is used; a folder that cannot be removed fails no
    // test.
    if (system(cmd.c_str()) != 0) {
    }
  }
  std::string Folder(const std::string& name) {
    std::string p = path + "/" + name;
    mkdir(p.c_str(), 0700);
    return p;
  }
  // A folder whose whole path is `length` bytes (names of at most 200).
  std::string FolderOfLength(size_t length) {
    std::string p = path;
    while (p.size() < length) {
      // Each step adds a slash and a name. From a 19-byte path to 519 the names are 200, 200 and
      // 97 letters: 220, 421, 519. Names of 200 stay within the 255 bytes Linux file systems
      // commonly allow.
      size_t n = std::min<size_t>(200, length - p.size() - 1);
      // With a single byte left there is room for the slash but not for a name. One letter is used
      // anyway and the path ends one byte too long, which is why the caller asserts the size.
      if (n == 0) n = 1;
      p += "/" + std::string(n, 'a');
      mkdir(p.c_str(), 0700);
    }
    return p;
  }
};

// The expected paths stand in the order of the dropped ones; a name that is left out leaves no
// gap.
struct DropCase {
  const char* label;
  std::vector<std::string> names;        // UTF-8 paths
  std::vector<std::string> expected;     // Shift-JIS paths kept
};

TEST_F(WindowFixture, DroppedFiles) {
  TempDir dir;
  const std::string folder = dir.Folder("f");
  // Names that just fit, with and without the folder mark.
  const std::string folder519 = dir.FolderOfLength(519);
  // A folder of 519 bytes plus its mark makes 520 and is kept; this one would make 521 and is left
  // out. The file case has no mark to add, so its name is cut to 521 bytes to be too long by
  // itself.
  const std::string folder520 = folder519 + "b";
  mkdir(folder520.c_str(), 0700);
  ASSERT_EQ(folder519.size(), 519u);
  const std::string file520 = folder519 + "/cd";   // not on disk: a name of 522 bytes
  const DropCase cases[] = {
      {"a file and a folder", {dir.path + "/a.txt", folder}, {dir.path + "/a.txt", folder + "\\"}},
      {"Japanese name converted", {"/tmp/\xe3\x81\x82.txt"}, {"/tmp/\x82\xa0.txt"}},
      {"a name without Shift-JIS form left out", {"/tmp/\xf0\x9f\x98\x80.txt", "/tmp/b"}, {"/tmp/b"}},
      {"broken UTF-8 left out", {"/tmp/\xff\xfe", "/tmp/c"}, {"/tmp/c"}},
      {"folder that fits with its mark", {folder519}, {folder519 + "\\"}},
      {"folder with no room for its mark left out", {folder520, "/tmp/d"}, {"/tmp/d"}},
      {"file too long left out", {file520.substr(0, 521), "/tmp/e"}, {"/tmp/e"}},
      {"no files", {}, {}},
  };
  PlatWindow* h = CreateMain();
  for (const DropCase& c : cases) {
    SCOPED_TRACE(c.label);
    PlatDrop* d = Plat_DropCreate();
    for (auto& n : c.names) Plat_DropAdd(d, n.c_str());
    // The drop travels as a pointer inside the message, and the test neither frees nor touches it
    // after posting.
    ASSERT_TRUE(Plat_PostMessage(h, PLAT_WM_DROPFILES, reinterpret_cast<uintptr_t>(d), 0));
    Drain();
    // Each drop replaces the previous list. The last case, with no files, has to bring the count
    // back to 0.
    ASSERT_EQ(g_droppedFileCount, c.expected.size());
    for (size_t i = 0; i < c.expected.size(); i++) EXPECT_EQ(std::string(g_droppedFiles[i]), c.expected[i]);
  }
}

TEST_F(WindowFixture, DropKeepsAtMost65536Files) {
  PlatWindow* h = CreateMain();
  PlatDrop* d = Plat_DropCreate();
  // One name more than the limit: the extra one is left out and the others are kept.
  for (uint32_t i = 0; i < WND_DROP_MAX_FILES + 1; i++) Plat_DropAdd(d, "/tmp/x");
  Plat_SendMessage(h, PLAT_WM_DROPFILES, reinterpret_cast<uintptr_t>(d), 0);
  EXPECT_EQ(g_droppedFileCount, WND_DROP_MAX_FILES);
}

// A drop posted to a window that goes before it is dispatched is freed
// (the leak checker of the sanitizer build watches this one).
TEST_F(WindowFixture, DropForAWindowThatWentIsFreed) {
  PlatWindow* h = CreateMain();
  PlatDrop* d = Plat_DropCreate();
  Plat_DropAdd(d, "/tmp/x");
  Plat_PostMessage(h, PLAT_WM_DROPFILES, reinterpret_cast<uintptr_t>(d), 0);
  // The drop is still queued when its window goes, so no window procedure will ever receive it.
  Wnd_DestroyAll();
  Drain();
  EXPECT_EQ(g_droppedFileCount, 0u);
}

// ---- drag layer ----

struct DragLayer : GraphicsTree {
  void TearDown() override {
    // The globals point at a node of the tree, so they are cleared before the base class takes the
    // tree down.
    g_dragLayerOn = 0;
    g_dragLayerNode = nullptr;
    GraphicsTree::TearDown();
  }
};

TEST_F(DragLayer, HitOnNonBlackPixelsOnlyAndForgottenWithItsNode) {
  // A 4 x 3 layer at (10, 20) inside a named group at (100, 50).
  Add("grp", true, 100, 50, 640, 480);
  // Group and layer offsets add up, so the layer covers x 110 to 113 and y 70 to 72 in the
  // window's picture.
  TreeNode* layer = Add("grp/drag", false, 10, 20, 4, 3);
  CgRecord* rec = Rec(layer);
  ASSERT_NE(rec, nullptr);
  uint32_t pixels[4 * 3] = {};
  // Column 2 of row 1 lies at (112, 71), and the next pixel, column 3 of row 2, at (113, 72).
  // These two are the only hits in the table.
  pixels[1 * 4 + 2] = 0xff000001;   // blue 1
  pixels[2 * 4 + 3] = 0x00ff0000;   // red, fully transparent: still counts
  pixels[0] = 0xff000000;           // black, opaque: never drags
  // The record borrows a local array, so the pointer is set back to null before the node is
  // deleted.
  rec->pixels = pixels;
  g_dragLayerOn = 1;
  g_dragLayerNode = layer;
  struct {
    int64_t x, y;
    bool hit;
  } cases[] = {{112, 71, true}, {113, 72, true}, {110, 70, false}, {114, 71, false}, {109, 71, false},
               {-1, 71, false}, {112, 73, false}};
  // The misses are the black pixel at (110, 70) and points outside the layer: one past its right
  // edge, one before its left edge, one below it, and a negative x.
  for (auto& c : cases) EXPECT_EQ(Wnd_DragLayerHit(&g_windows[0], c.x, c.y), c.hit) << c.x << "," << c.y;

  Plat_UseBackend(Plat_HeadlessBackend());
  App_InitMainWindowRecord(&g_windows[0], "t");
  ASSERT_EQ(Wnd_Create(&g_windows[0], 0, "zt-drag", "t"), 1);
  // The hit test takes the cursor kept in the record, while the click position comes from the
  // message: 5 in the low word is x and 7 in the high word is y. Different numbers show which
  // source each result uses.
  g_windows[0].cursorX = 112;
  g_windows[0].cursorY = 71;
  g_dragHitWindow = 0;
  Plat_SendMessage(g_mainWindow, PLAT_WM_LBUTTONDOWN, 1, (7 << 16) | 5);
  EXPECT_EQ(g_dragHitWindow, 1);
  EXPECT_EQ(g_dragClickX, 5);
  EXPECT_EQ(g_dragClickY, 7);
  // The desktop's caption test maps the client to the picture (client
  // 640 x 480 = the picture here).
  EXPECT_TRUE(Plat_WindowDragTest(g_mainWindow, 112, 71));
  EXPECT_FALSE(Plat_WindowDragTest(g_mainWindow, 110, 70));
  Wnd_DestroyAll();
  Plat_ShutdownBackend();

  // A layer without pixels is never read.
  rec->pixels = nullptr;
  EXPECT_FALSE(Wnd_DragLayerHit(&g_windows[0], 112, 71));
  // Deleting the node clears the drag layer.
  EXPECT_EQ(Obj_Delete(layer), 0);
  EXPECT_EQ(g_dragLayerNode, nullptr);
  EXPECT_EQ(g_dragLayerOn, 0);
  EXPECT_FALSE(Wnd_DragLayerHit(&g_windows[0], 112, 71));
}

// ---- geometry ----

struct SizingCase {
  // The edge or corner being dragged, the rectangle the desktop proposes, and the rectangle after
  // the aspect has been applied.
  uint32_t edge;
  WndRect in, out;
};

TEST_F(WindowFixture, SizingKeepsTheAspectPerEdge) {
  Plat_HeadlessSetFrameSize(16, 39);
  CreateMain();
  // Proposed window rectangles for a 1000 x 600 client (frame 16 x 39):
  // dh = trunc(1000 / 1.3333 + 0.5) - 600 = 150, dw = trunc(600 * 1.3333 + 0.5) - 1000 = -200.
  const WndRect wide{0, 0, 1016, 639};
  // And a 700 x 600 client: dw = 800 - 700 = 100, dh = 525 - 600 = -75.
  const WndRect tall{0, 0, 716, 639};
  // Dragging a side corrects the other dimension at its right or bottom: the right edge gives 639
  // + 150 = 789, the bottom edge 1016 - 200 = 816. A corner takes the correction that enlarges the
  // window, dh for `wide` and dw for `tall`, and moves the sides next to the dragged corner. So
  // the top-left corner puts the top at -150 for `wide` and the left at -100 for `tall`.
  const SizingCase cases[] = {
      {WND_EDGE_RIGHT, wide, {0, 0, 1016, 789}},
      {WND_EDGE_LEFT, wide, {0, 0, 1016, 789}},
      {WND_EDGE_BOTTOM, wide, {0, 0, 816, 639}},
      {WND_EDGE_TOP, wide, {0, 0, 816, 639}},
      {WND_EDGE_TOPLEFT, wide, {0, -150, 1016, 639}},
      {WND_EDGE_TOPLEFT, tall, {-100, 0, 716, 639}},
      {WND_EDGE_TOPRIGHT, wide, {0, -150, 1016, 639}},
      {WND_EDGE_TOPRIGHT, tall, {0, 0, 816, 639}},
      {WND_EDGE_BOTTOMLEFT, wide, {0, 0, 1016, 789}},
      {WND_EDGE_BOTTOMLEFT, tall, {-100, 0, 716, 639}},
      {WND_EDGE_BOTTOMRIGHT, wide, {0, 0, 1016, 789}},
      {WND_EDGE_BOTTOMRIGHT, tall, {0, 0, 816, 639}},
  };
  for (const SizingCase& c : cases) {
    SCOPED_TRACE(c.edge);
    // The handler changes the rectangle in place, so it works on a copy of the table's entry.
    WndRect r = c.in;
    Wnd_OnSizing(&g_windows[0], c.edge, &r);
    EXPECT_EQ(r.left, c.out.left);
    EXPECT_EQ(r.top, c.out.top);
    EXPECT_EQ(r.right, c.out.right);
    EXPECT_EQ(r.bottom, c.out.bottom);
  }
}

TEST_F(WindowFixture, SizeFollowsTheAspect) {
  // The screen size bounds the result: a client of 3000 x 2000 is brought down to 1440 x 1080, the
  // largest 4:3 picture the screen holds.
  g_screenCaps.width = 1920;
  g_screenCaps.height = 1080;
  PlatWindow* h = CreateMain(800, 600);
  struct {
    int cw, ch, w, h;
  } cases[] = {{1000, 700, 933, 700}, {1000, 900, 1000, 750}, {800, 600, 800, 600}, {3000, 2000, 1440, 1080},
               // Rounded to the nearest pixel: 750.75 and 934.67.
               {1001, 900, 1001, 751}, {1000, 701, 935, 701}};
  // The client shrinks in whichever dimension is too large for 4:3: at 1000 x 700 the height rules
  // and 700 * 4 / 3 gives 933, at 1000 x 900 the width rules and 1000 * 3 / 4 gives 750.
  for (auto& c : cases) {
    Plat_WindowSetClientSize(h, c.cw, c.ch);
    Plat_SendMessage(h, PLAT_WM_SIZE, 0, 0);
    PlatRect client{};
    ASSERT_TRUE(Plat_WindowClientRect(h, &client));
    EXPECT_EQ(client.width, c.w);
    EXPECT_EQ(client.height, c.h);
    EXPECT_EQ(g_clientSize.width, c.w);
    EXPECT_EQ(g_outputSize.width, c.w);
    EXPECT_EQ(g_outputSize.height, c.h);
    // The size it set comes back and changes nothing.
    Plat_SendMessage(h, PLAT_WM_SIZE, 0, 0);
    // A corrected size must be a fixed point; otherwise setting the size and the message that
    // follows from it could go on without end.
    ASSERT_TRUE(Plat_WindowClientRect(h, &client));
    EXPECT_EQ(client.width, c.w);
  }
}

TEST_F(WindowFixture, TrackSizesOfLandscapeAndPortrait) {
  Plat_HeadlessSetFrameSize(16, 39);
  g_screenCaps.width = 1920;
  g_screenCaps.height = 1080;
  g_outputSize = {600, 800};
  // The limits are 150 and m times the aspect for the width, and 150 and m for the height, plus
  // the frame of 16 x 39. For the portrait game the largest width is 810 * 0.75 + 16 = 623.5, cut
  // to 623, and the largest height 810 + 39 = 849.
  struct {
    int64_t lw, lh;
    WndMinMaxInfo want;
  } cases[] = {
      // Portrait: fitted (810, 1080), m = 810: the height is held to 810.
      {600, 800, {int(150 * 0.75 + 16), 150 + 39, int(810 * 0.75 + 16), 810 + 39}},
      // Landscape: fitted (1440, 1080), m = 1080.
      {800, 600, {int(150 * (800.0 / 600) + 16), 150 + 39, int(1080 * (800.0 / 600) + 16), 1080 + 39}},
  };
  CreateMain();
  for (auto& c : cases) {
    g_windows[0].logicalWidth = c.lw;
    g_windows[0].logicalHeight = c.lh;
    WndMinMaxInfo got{};
    ASSERT_TRUE(Wnd_OnGetMinMaxInfo(&g_windows[0], &got));
    EXPECT_EQ(got.minWidth, c.want.minWidth);
    EXPECT_EQ(got.minHeight, c.want.minHeight);
    EXPECT_EQ(got.maxWidth, c.want.maxWidth);
    EXPECT_EQ(got.maxHeight, c.want.maxHeight);
  }
  // A maximised window has no tracking limits of its own: the call returns false.
  g_maximized = 1;
  WndMinMaxInfo none{};
  EXPECT_FALSE(Wnd_OnGetMinMaxInfo(&g_windows[0], &none));
  g_maximized = 0;
}

TEST_F(WindowFixture, MovingToAnotherMonitor) {
  Plat_HeadlessSetMonitors({{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}});
  PlatWindow* h = CreateMain(800, 600);
  g_useDirect3D = 1;
  g_monitorIndex = 0;
  // x = 2000 lies on the second monitor, which starts at 1920. The index, the screen size and the
  // monitor's rectangle must all follow, and with Direct3D on the device has to be reset.
  Plat_WindowMove(h, 2000, 100);
  Plat_SendMessage(h, PLAT_WM_MOVE, 0, 0);
  EXPECT_EQ(g_monitorIndex, 1);
  EXPECT_EQ(g_screenCaps.width, 1280);
  EXPECT_EQ(g_monitorRect.left, 1920);
  EXPECT_EQ(g_deviceResetRequest, 1);
  // Cleared so that the second move, which stays on the same monitor, can show that it asks for no
  // further reset.
  g_deviceResetRequest = 0;
  Plat_WindowMove(h, 2100, 100);
  Plat_SendMessage(h, PLAT_WM_MOVE, 0, 0);
  EXPECT_EQ(g_deviceResetRequest, 0) << "same monitor";
  g_useDirect3D = 0;
  // The monitor list belongs to the backend and SetUp does not set it, so the test gives up its
  // own layout here.
  Plat_HeadlessSetMonitors({});
}

}  // namespace
