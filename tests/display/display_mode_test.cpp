// Full screen and window mode on the headless desktop: the output size of
// each scaling, the way in and back out, the failures that leave the window
// in window mode, the other windows' places, the composition switch and the
// menu-bar window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/app.h"
#include "app/app.h"
#include "core/err.h"
#include "core/settings.h"
#include "display/display_mode.h"
#include "display/gpu.h"
#include "display/present.h"
#include "display/window.h"
#include "display/window_geometry.h"
#include "platform/plat_backend.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/library/plat_library.h"
#include "platform/thread/plat_thread.h"
#include "platform/window/plat_window.h"
#include "platform/window/plat_window_ext.h"
#include "script/project_config.h"

namespace {

// Gives each test a fresh engine state on the headless backend. The display code works through
// globals, so SetUp sets the ones it reads and TearDown clears what a test may have changed. Tests
// build window 0 with CreateMain, switch modes, run the queue with Drain, and then compare the
// globals with what the platform window reports.
struct DisplayModeFixture : ::testing::Test {
  void SetUp() override {
    Plat_UseBackend(Plat_HeadlessBackend());
    Plat_SetMainThread();
    App_ResetForTest();
    App_InitLocks();
    App_CreateWindowRecords();
    g_cfgFramed = 1;
    g_cfgResizable = 0;
    // Value 1 is fit, so a test that sets no scaling of its own gets a picture that keeps its
    // shape inside the client.
    g_cfgFullScreenScale = 1;
    g_fullScreen = g_maximized = 0;
    g_useDirect3D = 0;
    g_deviceResetRequest = 0;
    g_frameChangePending = g_restorePending = 0;
    g_screenCaps = {1920, 1080, 32, 60};
    g_fullScreenBpp = 32;
    g_savedWindowClientSize = g_savedWindowOutputSize = {0, 0};
    g_monitorRect = {0, 0, 0, 0};
    Plat_HeadlessSetFrameSize(0, 0);
    Plat_HeadlessSetMonitors({});
    Plat_HeadlessSetDisplayModes(-1, {});
    Plat_HeadlessSetPointerPath({});
    Plat_DialogLogClear();
    // Boxes are expected in several tests; they are still logged, which is what BoxSaid reads, but
    // not echoed.
    Plat_DialogEchoToStderr(false);
    Err_ResetForTest();
  }
  void TearDown() override {
    // Windows go first, while the locks made in SetUp still exist, and Drain then handles whatever
    // messages their destruction left in the queue.
    Wnd_DestroyAll();
    Drain();
    g_quitRequested = 0;   // closing window 0 ends the program
    Plat_DialogEchoToStderr(true);
    Plat_HeadlessSetMonitors({});
    Plat_HeadlessSetDisplayModes(-1, {});
    Plat_HeadlessSetPointerPath({});
    Plat_ResetLibraries();
    g_cfgFullScreenScale = 1;
    g_fullScreen = g_maximized = 0;
    g_quitRequested = 0;
    App_DeleteLocks();
    App_ResetForTest();
  }
  // Empties the queue, including messages that handlers post while it runs. The quit message is
  // taken off but not dispatched, so closing window 0 in one case does not reach the next.
  static void Drain() {
    PlatMsg m;
    while (Plat_PeekMessage(&m, true))
      if (m.message != PLAT_WM_QUIT) Plat_DispatchMessage(&m);
  }
  // Window 0 of an 800 x 600 picture, shown, as start-up leaves it.
  PlatWindow* CreateMain(int64_t w = 800, int64_t h = 600) {
    g_windows[0].logicalWidth = w;
    g_windows[0].logicalHeight = h;
    App_InitMainWindowRecord(&g_windows[0], "title");
    g_windowExists[0] = 1;
    // This is EXPECT and not ASSERT because a gtest ASSERT cannot be used in a function that
    // returns a value; a failed creation is reported and the test goes on.
    EXPECT_EQ(Wnd_Create(&g_windows[0], 0, "zt-test", "title"), 1);
    // Client and output start equal, so the picture begins unscaled, and the transfer buffer is
    // fitted to that same size.
    g_clientSize = g_outputSize = {w, h};
    EXPECT_TRUE(Pres_FitTransferBuffer(w, h));
    Plat_WindowShow(g_mainWindow, PLAT_SW_SHOW);
    return g_mainWindow;
  }
  // The client area in desktop coordinates: on a second monitor that starts at 1920, x is 1920 and
  // not 0. A failed query is reported and gives a zero rectangle.
  static PlatRect Client(PlatWindow* h) {
    PlatRect r{};
    EXPECT_TRUE(Plat_WindowClientRect(h, &r));
    return r;
  }
  // Searches the entries of kind 0, the message boxes. The log keeps growing until it is cleared,
  // so a test looking for the same text in several cases must clear it between them.
  static bool BoxSaid(const char* text) {
    for (const auto& d : Plat_DialogLog())
      if (d.kind == 0 && d.text.find(text) != std::string::npos) return true;
    return false;
  }
};

// ---- output size ----

struct OutputCase {
  const char* label;
  // The scale values are 0 for none, 1 for fit, 2 for cover and 3 for stretch.
  uint8_t scale, maximized, fullScreen;
  // The picture's logical size, then the client size it is scaled into; the monitor size and the
  // expected output follow.
  int64_t lw, lh, cw, ch;
  int capsW, capsH;
  int64_t ow, oh;
};

// Fit takes the smaller of the two side ratios and cover the larger. For 800 x 600 in 1920 x 1080
// the ratios are 2.4 and 1.8, so fit gives 1440 x 1080 and cover gives 1920 x 1440. A logical side
// of zero stays zero in the output and must not cause a failure.
TEST_F(DisplayModeFixture, OutputSizePerScaling) {
  // Apart from cover, an output with either side beyond the monitor becomes the monitor's whole
  // size. 800 x 600 fitted to 1600 x 1300 gives 1600 x 1200; against a 1920 x 1000 monitor the
  // height is too large, so the result is 1920 x 1000, even though the width had been within
  // bounds.
  const OutputCase cases[] = {
      {"fit 800x600 in 1920x1080", 1, 0, 1, 800, 600, 1920, 1080, 1920, 1080, 1440, 1080},
      {"cover 800x600 in 1920x1080", 2, 0, 1, 800, 600, 1920, 1080, 1920, 1080, 1920, 1440},
      {"stretch", 3, 0, 1, 800, 600, 1920, 1080, 1920, 1080, 1920, 1080},
      {"none", 0, 0, 1, 800, 600, 1920, 1080, 1920, 1080, 800, 600},
      {"fit portrait", 1, 0, 1, 600, 800, 1920, 1080, 1920, 1080, 810, 1080},
      {"fit a wide picture meets the width", 1, 0, 1, 1920, 600, 1920, 1080, 1920, 1080, 1920, 600},
      {"cover a portrait picture overflows below", 2, 0, 1, 600, 800, 1920, 1080, 1920, 1080, 1920, 2560},
      {"cover is never clamped", 2, 0, 1, 800, 600, 3000, 2000, 1920, 1080, 3000, 2250},
      {"stretch larger than the monitor is clamped", 3, 0, 1, 800, 600, 2560, 1440, 1920, 1080, 1920, 1080},
      {"none larger than the monitor is clamped", 0, 0, 1, 2000, 1500, 1920, 1080, 1920, 1080, 1920, 1080},
      {"one side too high clamps both", 1, 0, 1, 800, 600, 1600, 1300, 1920, 1000, 1920, 1000},
      {"maximised in a window always fits", 2, 1, 0, 800, 600, 1920, 1080, 1920, 1080, 1440, 1080},
      {"maximised in full screen keeps cover", 2, 1, 1, 800, 600, 1920, 1080, 1920, 1080, 1920, 1440},
      {"no logical width", 1, 0, 1, 0, 600, 1920, 1080, 1920, 1080, 0, 1080},
      {"no logical height", 1, 0, 1, 800, 0, 1920, 1080, 1920, 1080, 1920, 0},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The scaling, the mode flags and the monitor size reach the function through globals; only
    // the picture and client sizes are arguments.
    g_cfgFullScreenScale = c.scale;
    g_maximized = c.maximized;
    g_fullScreen = c.fullScreen;
    g_screenCaps.width = c.capsW;
    g_screenCaps.height = c.capsH;
    Size64 out = Disp_ComputeOutputSize(c.lw, c.lh, c.cw, c.ch);
    EXPECT_EQ(out.width, c.ow);
    EXPECT_EQ(out.height, c.oh);
  }
}

TEST_F(DisplayModeFixture, TransferBufferFollowsTheOutputSize) {
  g_outputSize = {800, 600};
  ASSERT_TRUE(Pres_FitTransferBuffer(800, 600));
  // Kept so that the next step can tell a reused buffer from one that was allocated again.
  uint8_t* before = g_transferBuffer;
  // The same output keeps its buffer.
  g_cfgFullScreenScale = 0;
  // With no scaling the output is 800 x 600 whatever the client size, which is the size already
  // held.
  EXPECT_EQ(Disp_RecreateScreenBuffer(800, 600, 1920, 1080), 0);
  EXPECT_EQ(g_transferBuffer, before);
  // A tall cover output gets a buffer of its own size.
  g_cfgFullScreenScale = 2;
  // The width ratio 1920 / 600 = 3.2 is the larger, so the height becomes 800 * 3.2 = 2560, well
  // past the client's 1080.
  EXPECT_EQ(Disp_RecreateScreenBuffer(600, 800, 1920, 1080), 0);
  EXPECT_EQ(g_outputSize.width, 1920);
  EXPECT_EQ(g_outputSize.height, 2560);
  // Four bytes a pixel, plus one more row and one more pixel: 19660800 + 7680 + 4 = 19668484
  // bytes.
  EXPECT_EQ(g_transferBufferSize, 4 * 1920 * 2560 + 4 * 1920 + 4);
  EXPECT_FALSE(g_quitRequested.load());
}

// Cover may overflow the client: an output wider or higher than a picture
// may be is refused with the size box, and no buffer is asked for (a
// 1 x 8000 picture covering 1024 x 768 would need about 33 GB).
TEST_F(DisplayModeFixture, TooLargeOutputLeavesNoBuffer) {
  // The first case breaks the limit by its width: the ratio is 9000 / 100 = 90, so the height is
  // only 10 * 90 = 900. The second breaks it by its height: 8000 * 1024 = 8192000.
  struct Case {
    int64_t lw, lh, cw, ch;
    const char* box;
  } cases[] = {{100, 10, 9000, 100, "X=9000, Y=900"}, {1, 8000, 1024, 768, "X=1024, Y=8192000"}};
  g_cfgFullScreenScale = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    g_quitRequested = false;
    // A valid buffer is in place first, so the null check below shows that a refusal also drops
    // the old buffer.
    ASSERT_TRUE(Pres_FitTransferBuffer(800, 600));
    // The result is 0 here just as on success. A refusal shows in the null buffer and the quit
    // request, not in the return value.
    EXPECT_EQ(Disp_RecreateScreenBuffer(c.lw, c.lh, c.cw, c.ch), 0);
    EXPECT_EQ(g_transferBuffer, nullptr);
    EXPECT_TRUE(g_quitRequested.load());
    EXPECT_TRUE(BoxSaid(c.box));
  }
}

// ---- the way in and back ----

struct RoundTripCase {
  uint8_t scale;
  // Expected output size, and the offset of the picture in the client, which is half of client
  // minus output. It is negative when cover overflows: (1080 - 1440) / 2 = -180.
  int64_t ow, oh, offX, offY;
};

TEST_F(DisplayModeFixture, EnterAndLeaveRoundTrip) {
  const RoundTripCase cases[] = {
      {1, 1440, 1080, 240, 0}, {2, 1920, 1440, 0, -180}, {3, 1920, 1080, 0, 0}, {0, 800, 600, 560, 240}};
  for (const RoundTripCase& c : cases) {
    // The cast makes the trace print a number; a uint8_t would be printed as a character.
    SCOPED_TRACE(int(c.scale));
    g_cfgFullScreenScale = c.scale;
    PlatWindow* h = CreateMain();
    const PlatRect windowed = Client(h);
    const uint32_t windowedStyle = Plat_WindowStyle(h);

    EXPECT_EQ(Disp_SetFullScreen(1), 1u);
    // Messages queued by the switch are handled before the checks, so the sizes seen are the ones
    // that remain once the window has processed them.
    Drain();
    EXPECT_EQ(g_fullScreen, 1);
    EXPECT_TRUE(Plat_WindowIsFullScreen(h));
    EXPECT_EQ(g_clientSize.width, 1920);
    EXPECT_EQ(g_clientSize.height, 1080);
    EXPECT_EQ(g_outputSize.width, c.ow);
    EXPECT_EQ(g_outputSize.height, c.oh);
    EXPECT_EQ(g_transferBufferSize, 4 * c.ow * c.oh + 4 * c.ow + 4);
    // The windowed sizes are set aside on the way in; leaving restores them and sets the saved
    // ones back to zero.
    EXPECT_EQ(g_savedWindowClientSize.width, 800);
    EXPECT_EQ(g_savedWindowOutputSize.height, 600);
    const PlatRect full = Client(h);
    EXPECT_EQ(full.x, 0);
    EXPECT_EQ(full.y, 0);
    EXPECT_EQ(full.width, 1920);
    EXPECT_EQ(full.height, 1080);
    EXPECT_EQ(Plat_WindowStyle(h) & (PLAT_WS_CAPTION | PLAT_WS_SYSMENU | PLAT_WS_MINIMIZEBOX), 0u);
    EXPECT_NE(Plat_WindowStyle(h) & PLAT_WS_POPUP, 0u);
    // Entering also moves the pointer to the middle of the screen, 1920 / 2 and 1080 / 2.
    int px = 0, py = 0;
    EXPECT_TRUE(Plat_GetCursorPos(&px, &py));
    EXPECT_EQ(px, 960);
    EXPECT_EQ(py, 540);
    // The picture is centred where present puts it.
    const int64_t offX = (g_clientSize.width - g_outputSize.width) / 2;
    const int64_t offY = (g_clientSize.height - g_outputSize.height) / 2;
    EXPECT_EQ(offX, c.offX);
    EXPECT_EQ(offY, c.offY);

    // Asking for the mode it is in changes nothing.
    EXPECT_EQ(Disp_SetFullScreen(1), 0u);
    EXPECT_EQ(g_clientSize.width, 1920);

    EXPECT_EQ(Disp_SetFullScreen(0), 1u);
    Drain();
    EXPECT_EQ(g_fullScreen, 0);
    EXPECT_EQ(g_maximized, 0);
    EXPECT_FALSE(Plat_WindowIsFullScreen(h));
    EXPECT_EQ(g_clientSize.width, 800);
    EXPECT_EQ(g_clientSize.height, 600);
    EXPECT_EQ(g_outputSize.width, 800);
    EXPECT_EQ(g_outputSize.height, 600);
    EXPECT_EQ(g_savedWindowClientSize.width, 0);
    EXPECT_EQ(g_savedWindowOutputSize.width, 0);
    // The buffer shrinks again with the output, so the size of a full-screen picture is not kept
    // in window mode.
    EXPECT_EQ(g_transferBufferSize, 4 * 800 * 600 + 4 * 800 + 4);
    const PlatRect back = Client(h);
    EXPECT_EQ(back.x, windowed.x);
    EXPECT_EQ(back.y, windowed.y);
    EXPECT_EQ(back.width, 800);
    EXPECT_EQ(back.height, 600);
    EXPECT_EQ(Plat_WindowStyle(h), windowedStyle);
    EXPECT_EQ(Disp_SetFullScreen(0), 0u);
    // CreateMain builds window 0 anew for each scaling, so the old one must be gone first.
    Wnd_DestroyAll();
    Drain();
    g_quitRequested = 0;   // closing window 0 ends the program
  }
}

// Leaving gives back the frame styles, the sizing border only to a window
// that may be sized; a quitting program only gets the display back.
TEST_F(DisplayModeFixture, StyleOnLeaving) {
  struct Case {
    uint8_t resizable, quitting;
    bool thick, popup;
  } cases[] = {{0, 0, false, false}, {1, 0, true, false}, {0, 1, false, true}};
  for (const Case& c : cases) {
    // The two flags make one number for the trace: 0, 10 and 1 for the three cases.
    SCOPED_TRACE(int(c.resizable) * 10 + c.quitting);
    g_cfgResizable = c.resizable;
    PlatWindow* h = CreateMain();
    ASSERT_EQ(Disp_SetFullScreen(1), 1u);
    // Set only after the switch, so that full screen is entered normally and just the way out sees
    // a quitting program.
    g_quitRequested = c.quitting;
    // Called directly and not through Disp_SetFullScreen, which is why the test clears
    // g_fullScreen itself below.
    EXPECT_NE(Disp_ToWindowed(&g_windows[0]), 0);
    const uint32_t style = Plat_WindowStyle(h);
    EXPECT_FALSE(Plat_WindowIsFullScreen(h));
    EXPECT_EQ((style & PLAT_WS_THICKFRAME) != 0, c.thick);
    EXPECT_EQ((style & PLAT_WS_POPUP) != 0, c.popup);
    // Compared with the whole mask, so a style holding just some of the caption bits would not
    // pass.
    if (!c.quitting) EXPECT_EQ(style & PLAT_WS_CAPTION, PLAT_WS_CAPTION);
    g_quitRequested = 0;
    g_fullScreen = 0;
    Wnd_DestroyAll();
    Drain();
    g_quitRequested = 0;   // closing window 0 ends the program
  }
}

TEST_F(DisplayModeFixture, FullScreenCoversTheMonitorHoldingTheWindow) {
  Plat_HeadlessSetMonitors({{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}});
  PlatWindow* h = CreateMain(640, 480);
  // An x of 2000 lies in the second monitor, which spans 1920 to 3199.
  Plat_WindowMove(h, 2000, 100);
  ASSERT_EQ(Disp_SetFullScreen(1), 1u);
  EXPECT_EQ(g_fullScreen, 1);
  EXPECT_EQ(g_monitorRect.left, 1920);
  // The screen size follows the monitor that was covered, replacing the 1920 x 1080 from SetUp.
  EXPECT_EQ(g_screenCaps.width, 1280);
  EXPECT_EQ(g_screenCaps.height, 1024);
  const PlatRect full = Client(h);
  EXPECT_EQ(full.x, 1920);
  EXPECT_EQ(full.width, 1280);
  EXPECT_EQ(full.height, 1024);
  // 640 x 480 fits 1280 x 1024 by its width.
  EXPECT_EQ(g_outputSize.width, 1280);
  // The ratios are 1280 / 640 = 2 and 1024 / 480, about 2.13; the smaller gives 480 * 2 = 960.
  EXPECT_EQ(g_outputSize.height, 960);
  char name[DISP_DEVICE_NAME_SIZE];
  EXPECT_EQ(Disp_FindWindowMonitor(h, name), 1);
  EXPECT_STREQ(name, "headless-1");
  // The buffer still holds the name from the call above, so the empty string shows that a failed
  // lookup clears it.
  EXPECT_EQ(Disp_FindWindowMonitor(nullptr, name), 0);
  EXPECT_STREQ(name, "");
}

// Without a mode of the monitor's size at the desktop's depth, or when the
// display refuses it, the window stays in window mode with its sizes.
TEST_F(DisplayModeFixture, FailedSwitchStaysInWindowMode) {
  struct Case {
    const char* label;
    std::vector<PlatDesktopMode> modes;
    // Whether the display is made to refuse, whether the resolution box is expected, and whether
    // an error report is expected.
    bool refuse, box, report;
  } cases[] = {
      {"no mode of that size", {{1280, 1024, 32, 60}, {800, 600, 32, 60}}, false, true, false},
      {"the size at another depth", {{1920, 1080, 16, 60}}, false, true, false},
      {"the display refuses", {}, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Plat_DialogLogClear();
    Err_ResetForTest();
    // An empty list does not count as lacking a mode: the third case passes the mode check and so
    // gets as far as the refusal.
    Plat_HeadlessSetDisplayModes(0, c.modes);
    if (c.refuse) Plat_HeadlessFailNextFullScreen();
    // Direct3D is on so that the check of g_deviceResetRequest below covers a failed switch in
    // that setting too.
    g_useDirect3D = 1;
    PlatWindow* h = CreateMain();
    const PlatRect windowed = Client(h);
    // A result of 1 means that a switch was attempted, not that it worked; g_fullScreen tells
    // which mode the window ended in. Only a request for the current mode returns 0.
    EXPECT_EQ(Disp_SetFullScreen(1), 1u);
    Drain();
    EXPECT_EQ(g_fullScreen, 0);
    EXPECT_EQ(g_deviceResetRequest, 0);
    EXPECT_FALSE(Plat_WindowIsFullScreen(h));
    EXPECT_EQ(g_clientSize.width, 800);
    EXPECT_EQ(g_clientSize.height, 600);
    EXPECT_EQ(g_outputSize.width, 800);
    EXPECT_EQ(g_savedWindowClientSize.width, 0);
    const PlatRect now = Client(h);
    EXPECT_EQ(now.width, windowed.width);
    EXPECT_EQ(now.height, windowed.height);
    EXPECT_EQ(Plat_WindowStyle(h) & PLAT_WS_POPUP, 0u);
    // "PC環境が 1920 x 1080 解像度でのフルスクリーンに対応していません。"
    EXPECT_EQ(BoxSaid("PC\x8a\xc2\x8b\xab\x82\xaa 1920 x 1080 \x89\xf0\x91\x9c\x93x"), c.box);
    // Kind 1 entries are error reports, separate from the boxes of kind 0. A missing mode gives
    // the box alone, a refusal by the display the report alone.
    bool reported = false;
    for (const auto& d : Plat_DialogLog()) reported |= d.kind == 1;
    EXPECT_EQ(reported, c.report);
    EXPECT_FALSE(g_quitRequested.load());   // not fatal
    g_useDirect3D = 0;
    Wnd_DestroyAll();
    Drain();
    g_quitRequested = 0;   // closing window 0 ends the program
    Plat_HeadlessSetDisplayModes(-1, {});
  }
}

TEST_F(DisplayModeFixture, OtherWindowsGetTheirPlacesBack) {
  PlatWindow* h = CreateMain();
  // Makes a plain platform window at 50, 60 that has no engine window record.
  auto make = [](const char* title, bool show) {
    PlatWindowDesc d{};
    d.className = "other";
    d.title = title;
    d.x = 50;
    d.y = 60;
    d.width = 200;
    d.height = 100;
    PlatWindow* w = Plat_WindowCreate(&d);
    if (show) Plat_WindowShow(w, PLAT_SW_SHOW);
    return w;
  };
  PlatWindow* titled = make("sub", true);
  PlatWindow* untitled = make("", true);
  PlatWindow* hidden = make("hidden", false);
  ASSERT_EQ(Disp_SetFullScreen(1), 1u);
  EXPECT_EQ(g_savedPlacementCount, 2);   // window 0 and the titled one
  // All three are moved and resized during full screen. On leaving, the titled one returns to 50,
  // 60, while the untitled and hidden ones, whose places were not saved, stay at 500, 400.
  for (PlatWindow* w : {titled, untitled, hidden}) {
    Plat_WindowMove(w, 500, 400);
    Plat_WindowSetClientSize(w, 300, 300);
  }
  ASSERT_EQ(Disp_SetFullScreen(0), 1u);
  const PlatRect t = Client(titled), u = Client(untitled), hd = Client(hidden);
  EXPECT_EQ(t.x, 50);
  EXPECT_EQ(t.y, 60);
  EXPECT_EQ(t.width, 200);
  EXPECT_EQ(u.x, 500);
  EXPECT_EQ(u.width, 300);
  EXPECT_EQ(hd.x, 500);
  Plat_WindowDestroy(titled);
  Plat_WindowDestroy(untitled);
  Plat_WindowDestroy(hidden);
  (void)h;
}

// The main window comes back to its frame's place after full screen, with
// or without a title (an untitled window is not among the saved others).
TEST_F(DisplayModeFixture, LeavingPutsTheFrameBackWhateverTheTitle) {
  // With a frame of non-zero size the frame and client corners differ, so restoring one in place
  // of the other would shift the window and fail the checks.
  Plat_HeadlessSetFrameSize(8, 30);
  for (const char* title : {"", "title"}) {
    SCOPED_TRACE(*title ? "titled" : "untitled");
    PlatWindow* h = CreateMain();
    // Set after creation, because CreateMain gives the window a title each time.
    Plat_WindowSetTitle(h, title);
    Plat_WindowMove(h, 100, 80);
    PlatRect before{};
    ASSERT_TRUE(Plat_WindowFrameRect(h, &before));
    ASSERT_EQ(before.x, 100);
    ASSERT_EQ(Disp_SetFullScreen(1), 1u);
    ASSERT_EQ(Disp_SetFullScreen(0), 1u);
    PlatRect after{};
    ASSERT_TRUE(Plat_WindowFrameRect(h, &after));
    EXPECT_EQ(after.x, 100);
    EXPECT_EQ(after.y, 80);
    EXPECT_EQ(Client(h).width, 800);
    Wnd_DestroyAll();
  }
  Plat_HeadlessSetFrameSize(0, 0);
}

// A window maximised before full screen comes back maximised: still so for
// the engine, with the maximised client and output sizes, and the sizes of
// before the maximisation kept for its restore.
TEST_F(DisplayModeFixture, LeavingWhileMaximisedComesBackMaximised) {
  PlatRect work{0, 0, 1920, 1040};
  Plat_HeadlessSetWorkArea(&work);
  PlatWindow* h = CreateMain();
  Plat_WindowShow(h, PLAT_SW_SHOWMAXIMIZED);   // as the desktop maximised it
  // The client is lower than the work area of 1040 rows, so the two heights cannot be confused in
  // the checks.
  Plat_WindowSetClientSize(h, 1920, 1000);
  g_maximized = 1;
  // These are the sizes from before maximising, held apart from g_savedWindowClientSize and
  // g_savedWindowOutputSize, which serve full screen. Both pairs are in use at once here.
  g_savedClientSize = {800, 600};
  g_savedOutputSize = {800, 600};
  g_clientSize = {1920, 1000};
  // The fit of 800 x 600 into 1920 x 1000: 800 * 1000 / 600 is 1333.3, cut to 1333.
  g_outputSize = {1333, 1000};
  ASSERT_EQ(Disp_SetFullScreen(1), 1u);
  ASSERT_EQ(Disp_SetFullScreen(0), 1u);
  EXPECT_EQ(g_maximized, 1);
  EXPECT_TRUE(Plat_WindowIsMaximized(h));
  EXPECT_EQ(g_clientSize.width, 1920);
  EXPECT_EQ(g_clientSize.height, 1000);
  EXPECT_EQ(g_outputSize.width, 1333);
  EXPECT_EQ(g_savedClientSize.width, 800);
  EXPECT_EQ(g_savedOutputSize.height, 600);
  bool restore = false;
  PlatMsg m;
  // A restore command still waiting in the queue would undo the maximised state only after the
  // checks above had passed. The queue is therefore searched while it is emptied, and g_maximized
  // is checked again afterwards. The mask drops the low four bits of the command, which the system
  // may use for itself.
  while (Plat_PeekMessage(&m, true)) {
    if (m.window == h && m.message == PLAT_WM_SYSCOMMAND && (m.wParam & 0xfff0) == PLAT_SC_RESTORE) restore = true;
    if (m.message != PLAT_WM_QUIT) Plat_DispatchMessage(&m);
  }
  EXPECT_FALSE(restore);
  EXPECT_EQ(g_maximized, 1);
  // Put back here because neither SetUp nor TearDown touches the work area.
  Plat_HeadlessSetWorkArea(nullptr);
}

// Shutdown leaves full screen even when the window has already gone.
TEST_F(DisplayModeFixture, LeavingAfterTheWindowClosed) {
  PlatWindow* h = CreateMain();
  ASSERT_EQ(Disp_SetFullScreen(1), 1u);
  // With this mode the close needs no answer, so draining the queue is enough to destroy the
  // window.
  g_windows[0].closeMode = 2;
  Plat_PostMessage(h, PLAT_WM_CLOSE, 0, 0);
  Drain();
  EXPECT_EQ(g_windows[0].handle, nullptr);
  // The record now has a null handle, yet the call must still succeed and bring back the windowed
  // client size.
  EXPECT_NE(Disp_ToWindowed(&g_windows[0]), 0);
  EXPECT_EQ(g_clientSize.width, 800);
}

// ---- composition ----

int32_t g_fakeComposition = 1;
// The value 99 marks that the enable function was not called; a real call overwrites it with its
// argument.
uint32_t g_fakeEnableArg = 99;
int32_t FakeIsEnabled(int32_t* on) {
  *on = g_fakeComposition;
  return 0;
}
// Returns an unusual 7 so that the test can see this result handed on by Disp_DisableComposition.
int32_t FakeEnable(uint32_t action) {
  g_fakeEnableArg = action;
  return 7;
}
const PlatExport DWM_EXPORTS[] = {{"DwmIsCompositionEnabled", 0, reinterpret_cast<void*>(&FakeIsEnabled)},
                                  {"DwmEnableComposition", 0, reinterpret_cast<void*>(&FakeEnable)}};

TEST_F(DisplayModeFixture, CompositionSwitch) {
  struct Case {
    const char* label;
    bool library, hideEnable;
    int32_t on;
    // The expected result is -1 when the library or either function cannot be found, 0 when
    // composition is already off, and otherwise whatever the enable function returned.
    int result;
    uint32_t enableArg;
  } cases[] = {
      {"no library on this desktop", false, false, 1, -1, 99},
      {"a function missing", true, true, 1, -1, 99},
      {"composition already off", true, false, 0, 0, 99},
      {"composition on is turned off", true, false, 1, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Drops what the previous case registered, so that each case starts without the library.
    Plat_ResetLibraries();
    if (c.library) Plat_RegisterLibrary("dwmapi.dll", DWM_EXPORTS, 2);
    if (c.hideEnable) Plat_HideExport("dwmapi.dll", "DwmEnableComposition", 0);
    g_fakeComposition = c.on;
    g_fakeEnableArg = 99;
    EXPECT_EQ(Disp_DisableComposition(), c.result);
    EXPECT_EQ(g_fakeEnableArg, c.enableArg);
  }
}

// ---- the menu-bar window ----

TEST_F(DisplayModeFixture, MenuBarWindow) {
  PlatWindow* h = CreateMain(640, 480);
  App_CreateMenuBarWindow();
  PlatWindow* bar = g_menuWindow;
  // An ASSERT, since the checks that follow all use this handle.
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(Plat_FindWindowByClass("ZTMNCL"), bar);
  EXPECT_STREQ(Plat_WindowTitle(bar), "ztMncl");
  EXPECT_FALSE(Plat_WindowIsVisible(bar));
  EXPECT_NE(Plat_WindowStyle(bar) & PLAT_WS_POPUP, 0u);
  const PlatRect r = Client(bar);
  EXPECT_EQ(r.width, 640);
  EXPECT_EQ(r.height, g_menuBarHeight);
  EXPECT_GT(g_menuBarHeight, 0);
  // Its commands are the menu's; its close box closes nothing.
  Plat_SendMessage(bar, PLAT_WM_COMMAND, 0x12345, 0);
  // Only the low 16 bits of the parameter are the command: 0x12345 leaves 0x2345.
  EXPECT_EQ(g_menuCommand, 0x2345);
  EXPECT_EQ(Plat_SendMessage(bar, PLAT_WM_SYSCOMMAND, PLAT_SC_CLOSE, 0), 0);
  // Handles anything the close box may have queued, so a delayed close would also be caught by the
  // next check.
  Drain();
  EXPECT_TRUE(Plat_WindowIsAlive(bar));
  // It goes with window 0, and nothing keeps it.
  Plat_WindowDestroy(h);
  Drain();
  EXPECT_FALSE(Plat_WindowIsAlive(bar));
  EXPECT_EQ(g_menuWindow, nullptr);
}

}  // namespace
