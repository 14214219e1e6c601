// Menus on a real X server: the main window's bar and a pop-up menu of the
// SDL backend, worked with pointer clicks and keys sent through the X test
// extension; the item chosen reaches the scripts' menu command. Runs under a
// virtual X display; skips without one.
#ifdef ZT_HAVE_SDL
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "core/app.h"
#include "app/app.h"
#include "core/mem.h"
#include "core/obj_tree.h"
#include "display/display_mode.h"
#include "core/settings.h"
#include "display/menu.h"
#include "display/menu_item.h"
#include "display/present.h"
#include "display/window.h"
#include "platform/plat_backend.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/menu/plat_menu.h"
#include "platform/thread/plat_thread.h"
#include "platform/window/plat_window.h"
#include "script/var.h"
#include "tests/support/script_harness.h"

// Xlib's macros (None, Bool, Status) come last, after every other header.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include "tests/support/x_display_turn.h"
#include "tests/support/event_wait.h"

SDL_Window* SdlBackend_WindowOf(PlatWindow* w);

namespace {

// A connection of its own for the thread that plays the player while the
// engine's thread waits in a menu; XTest taken from its library at run time.
struct Player {
  void* xtst = nullptr;
  Display* dpy = nullptr;
  int (*fakeKey)(Display*, unsigned, int, unsigned long) = nullptr;
  int (*fakeButton)(Display*, unsigned, int, unsigned long) = nullptr;
  int (*fakeMotion)(Display*, int, int, int, unsigned long) = nullptr;
  bool Load() {
    const char* d = getenv("DISPLAY");
    if (!d || !*d || !(xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL))) return false;
    fakeKey = reinterpret_cast<decltype(fakeKey)>(dlsym(xtst, "XTestFakeKeyEvent"));
    fakeButton = reinterpret_cast<decltype(fakeButton)>(dlsym(xtst, "XTestFakeButtonEvent"));
    fakeMotion = reinterpret_cast<decltype(fakeMotion)>(dlsym(xtst, "XTestFakeMotionEvent"));
    return fakeKey && fakeButton && fakeMotion && (dpy = XOpenDisplay(nullptr)) != nullptr;
  }
  ~Player() {
    if (dpy) XCloseDisplay(dpy);
    if (xtst) dlclose(xtst);
  }
  void Key(KeySym k) {
    fakeKey(dpy, XKeysymToKeycode(dpy, k), True, 0);
    fakeKey(dpy, XKeysymToKeycode(dpy, k), False, 0);
    XSync(dpy, False);
  }
  void Click(int x, int y, unsigned button = 1) {
    fakeMotion(dpy, -1, x, y, 0);
    XSync(dpy, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    fakeButton(dpy, button, True, 0);
    XSync(dpy, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    fakeButton(dpy, button, False, 0);
    XSync(dpy, False);
  }
  // The menu window on screen (an override-redirect window that is shown),
  // once it has stood still for a moment; false when none comes.
  // `except`: an override-redirect window of our own that is no menu (the
  // full-screen menu bar).
  Window except = 0;
  bool WaitForMenu(XRectangle* out) {
    XRectangle last{};
    int still = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(EVENT_CEILING_MS);
    while (std::chrono::steady_clock::now() < until) {
      XRectangle now{};
      if (FindMenu(&now) && now.width > 1 && now.height > 1) {
        if (now.x == last.x && now.y == last.y && now.width == last.width && now.height == last.height) {
          if (++still >= 5) {
            *out = now;
            return true;
          }
        } else {
          still = 0;
        }
        last = now;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  bool FindMenu(XRectangle* out) {
    Window root = XDefaultRootWindow(dpy), parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &n)) return false;
    bool found = false;
    for (unsigned i = n; i-- > 0 && !found;) {   // the topmost first
      XWindowAttributes a{};
      // The toolkit also keeps small input-only windows off the screen.
      if (children[i] != except && XGetWindowAttributes(dpy, children[i], &a) && a.override_redirect &&
          a.map_state == IsViewable &&
          a.c_class == InputOutput && a.x >= 0 && a.y >= 0 && a.width > 8 && a.height > 8) {
        *out = XRectangle{short(a.x), short(a.y), (unsigned short)a.width, (unsigned short)a.height};
        found = true;
      }
    }
    if (children) XFree(children);
    return found;
  }
};

const char TEXT[] = R"(
.vartable max=1100
.var i 1000 int[1]
.var menucmd 132 int
.script 0 "main.txt"
start:
)";

class MenuXTest : public ::testing::Test {
 protected:
  XDisplayTurn turn;
  void SetUp() override {
    if (!player.Load()) GTEST_SKIP() << "needs a display with the X test extension (run under Xvfb)";
    if (!Plat_UseBackend(Plat_SdlBackend())) GTEST_SKIP() << "the SDL backend does not start";
    Plat_SetMainThread();
    App_ResetForTest();
    App_InitLocks();
    App_CreateWindowRecords();
    Harness_Reset();
    Obj_BuildPathTable();
    Plat_DialogEchoToStderr(false);
    g_outputOffset = {0, 0};
    g_menuCommand = 77;
    g_menuRoot = static_cast<TreeNode*>(Mem_AllocZero(sizeof(TreeNode)));
    strcpy(g_menuBasePath, "M0");
    Obj_NewMenuPayload(Obj_Create(g_menuRoot, "M0", 1, 0), "M0");
    g_windows[0].logicalWidth = 320;
    g_windows[0].logicalHeight = 240;
    App_InitMainWindowRecord(&g_windows[0], "menus");
    g_windowExists[0] = 1;
    ASSERT_EQ(Wnd_Create(&g_windows[0], 0, "zt-menu-x", "menus"), 1);
    Plat_WindowShow(g_mainWindow, PLAT_SW_SHOW);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(SdlBackend_WindowOf(g_mainWindow), &info));
    xwin = info.info.x11.window;
    ASSERT_TRUE(PumpUntil([&] {
      XSetInputFocus(player.dpy, xwin, RevertToParent, CurrentTime);
      XSync(player.dpy, False);
      return g_windows[0].active != 0;
    })) << "the window never became active";
    for (const char* line : {R"(menu_item_set name="bar/", caption="bar", order=1)",
                             R"(menu_item_set name="pop/", caption="pop", order=1)",
                             R"(menu_item_set name="bar/File/", caption="File", order=1)",
                             R"(menu_item_set name="bar/File/Open", caption="Open", order=1, id=11)",
                             R"(menu_item_set name="bar/File/Save", caption="Save", order=2, id=12)",
                             R"(menu_item_set name="bar/Edit/", caption="Edit", order=2)",
                             R"(menu_item_set name="bar/Edit/Undo", caption="Undo", order=1, id=31)",
                             R"(menu_item_set name="bar/Exit", caption="Exit", order=3, id=99)",
                             R"(menu_item_set name="pop/a", caption="First", order=1, id=21)",
                             R"(menu_item_set name="pop/b", caption="Second", order=2, id=22)"})
      ASSERT_EQ(Run(line), 0) << line;
  }
  void TearDown() override {
    if (!player.dpy) return;
    Menu_DestroyAll();
    if (g_menuRoot) {
      while (g_menuRoot->firstChild) Menu_DeleteTree(g_menuRoot->firstChild);
      Obj_FreeNode(g_menuRoot);
      g_menuRoot = nullptr;
    }
    Wnd_DestroyAll();
    PlatMsg m;
    while (Plat_PeekMessage(&m, true)) {
    }
    Plat_DialogEchoToStderr(true);
    App_DeleteLocks();
    App_ResetForTest();
    Harness_Reset();
    Plat_UseBackend(Plat_HeadlessBackend());
  }
  int Run(const std::string& line) {
    AsmProgram p;
    std::string error;
    if (!Asm_Assemble(std::string(TEXT) + line + "\n", Harness_CommandTable(), &p, &error)) {
      ADD_FAILURE() << error;
      return -99;
    }
    AsmFiles files = Asm_BuildFiles(p);
    EXPECT_EQ(Harness_Install(files), 0);
    return Harness_Run(0, 0);
  }
  // The menu command as the scripts read it.
  int64_t ScriptMenuCommand() {
    EXPECT_EQ(Run("i = menucmd"), 0);
    return Var_GetInt(1000, 0);
  }
  bool PumpUntil(const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(EVENT_CEILING_MS);
    while (std::chrono::steady_clock::now() < until) {
      PlatMsg m;
      while (Plat_PeekMessage(&m, true))
        if (m.message != PLAT_WM_QUIT) Plat_DispatchMessage(&m);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  Player player;
  Window xwin = 0;
};

TEST_F(MenuXTest, TheBarSitsAboveTheClientArea) {
  PlatRect before{}, after{};
  ASSERT_TRUE(Plat_WindowClientRect(g_mainWindow, &before));
  ASSERT_EQ(Menu_BuildMenuBar("M0/bar", g_mainWindow), 0);
  ASSERT_TRUE(PumpUntil([&] {
    int w = 0, h = 0;
    SDL_GetWindowSize(SdlBackend_WindowOf(g_mainWindow), &w, &h);
    return h == 240 + PLAT_MENU_BAR_HEIGHT;
  }));
  ASSERT_TRUE(Plat_WindowClientRect(g_mainWindow, &after));
  EXPECT_EQ(after.width, 320);
  EXPECT_EQ(after.height, 240);   // no picture row lost to the bar
  EXPECT_EQ(after.y, before.y + PLAT_MENU_BAR_HEIGHT);
  ASSERT_EQ(Menu_BuildMenuBar("", g_mainWindow), 0);
  ASSERT_TRUE(Plat_WindowClientRect(g_mainWindow, &after));
  EXPECT_EQ(after.height, 240);
  EXPECT_EQ(after.y, before.y);
}

TEST_F(MenuXTest, ItemsChosenReachTheScripts) {
  ASSERT_EQ(Menu_BuildMenuBar("M0/bar", g_mainWindow), 0);
  PlatRect client{};
  ASSERT_TRUE(PumpUntil([&] { return Plat_WindowClientRect(g_mainWindow, &client) && client.height == 240; }));
  // The bar's first item lies at its left end; the pop-up opens where asked.
  const int barX = client.x + 12, barY = client.y - PLAT_MENU_BAR_HEIGHT / 2;
  struct Case {
    const char* what;
    std::function<bool(Player&, XRectangle)> act;   // the player, once the menu shows
    int64_t id;
  } cases[] = {
      {"bar by mouse, second item",
       [](Player& p, XRectangle r) {
         p.Click(r.x + r.width / 2, r.y + r.height * 3 / 4);
         return true;
       },
       12},
      {"bar by keyboard, first item",
       [](Player& p, XRectangle) {
         p.Key(XK_Return);
         return true;
       },
       11},
      {"bar by keyboard, right to the next menu",
       [](Player& p, XRectangle first) {
         p.Key(XK_Right);
         // The next menu opens further right, under its own bar item.
         XRectangle next{};
         if (!WaitForEvent([&] { return p.WaitForMenu(&next) && next.x > first.x; }, EVENT_CEILING_MS, 0))
           return false;
         p.Key(XK_Return);
         return true;
       },
       31},
      {"pop-up by mouse",
       [](Player& p, XRectangle r) {
         p.Click(r.x + r.width / 2, r.y + r.height / 4);
         return true;
       },
       21},
      {"pop-up cancelled",
       [](Player& p, XRectangle) {
         p.Key(XK_Escape);
         return true;
       },
       0},
  };
  for (size_t k = 0; k < std::size(cases); k++) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.what);
    g_menuCommand = 77;
    std::atomic<bool> acted{false};
    std::atomic<bool> sawMenu{false};
    std::atomic<bool> returned{false};
    std::thread playerThread([&] {
      if (k == 0) player.Click(barX, barY);
      if (k == 1 || k == 2) player.Key(XK_F10);
      XRectangle r{};
      if (player.WaitForMenu(&r)) {
        sawMenu = true;
        acted = c.act(player, r);
      }
      // A menu still open after a miss is closed, so the test ends.
      for (int i = 0; i < 300 && !returned; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      for (int i = 0; i < 3 && !returned; i++) {
        player.Key(XK_Escape);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    if (k >= 3) {
      // The frame tick's pop-up, as command 63 leaves it.
      ASSERT_EQ(Run(R"(popup_menu name="pop/", show=1)"), 0);
      ASSERT_EQ(g_popupMenuSet, MENU_SET_POPUP);
      g_popupMenuPos[0] = client.x + 40;
      g_popupMenuPos[1] = client.y + 40;
      Menu_ShowPendingPopup();
    }
    const bool done = PumpUntil([&] { return g_menuCommand != 77; });
    returned = true;
    playerThread.join();
    EXPECT_TRUE(sawMenu);
    EXPECT_TRUE(acted);
    ASSERT_TRUE(done) << "no menu command came";
    EXPECT_EQ(g_menuCommand, c.id);
    EXPECT_EQ(ScriptMenuCommand(), c.id);
  }
}

// In full screen the bar moves to its own window at the top of the screen:
// shown, it lies over the full-screen game (not black, not under it), and a
// click on it opens the menu whose item reaches the scripts.
TEST_F(MenuXTest, InFullScreenTheBarWindowIsSeenAndTakesAClick) {
  PlatDesktopMode desk{};
  Plat_GetDesktopMode(&desk);
  g_screenCaps = {desk.width, desk.height, desk.bitsPerPixel, desk.refreshHz};
  g_fullScreenBpp = desk.bitsPerPixel;
  g_cfgFullScreenScale = 1;
  g_clientSize = g_outputSize = {320, 240};
  ASSERT_TRUE(Pres_FitTransferBuffer(320, 240));
  App_CreateMenuBarWindow();
  ASSERT_NE(g_menuWindow, nullptr);
  strcpy(g_windows[0].menuBarName, "M0/bar");
  ASSERT_EQ(Menu_BuildMenuBar("M0/bar", g_mainWindow), 0);
  ASSERT_EQ(Disp_SetFullScreen(1), 1u);
  PlatRect client{};
  ASSERT_TRUE(PumpUntil([&] {
    return Plat_WindowClientRect(g_mainWindow, &client) && client.x == 0 && client.y == 0 && client.width == desk.width;
  }));
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(SdlBackend_WindowOf(g_menuWindow), &info));
  player.except = info.info.x11.window;   // the bar's own window is no menu
  g_windows[0].cursorY = 0;   // the pointer at the top edge
  ASSERT_TRUE(Plat_SetCursorPos(12, 2));
  Menu_AutoShowFullScreenBar();
  ASSERT_EQ(g_menuBarShown, 1);
  auto rootPixel = [&](int x, int y) {
    XImage* img = XGetImage(player.dpy, DefaultRootWindow(player.dpy), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 0xdeadbeeful;
    unsigned long p = XGetPixel(img, 0, 0) & 0xffffff;
    XDestroyImage(img);
    return p;
  };
  // The bar's own background, beside its first item.
  EXPECT_TRUE(PumpUntil([&] { return rootPixel(2, 2) != 0; })) << std::hex << rootPixel(2, 2);
  g_menuCommand = 77;
  std::atomic<bool> returned{false}, sawMenu{false};
  std::thread playerThread([&] {
    player.Click(12, PLAT_MENU_BAR_HEIGHT / 2);
    XRectangle r{};
    if (player.WaitForMenu(&r)) {
      sawMenu = true;
      player.Click(r.x + r.width / 2, r.y + r.height * 3 / 4);
    }
    for (int i = 0; i < 300 && !returned; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int i = 0; i < 3 && !returned; i++) {
      player.Key(XK_Escape);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const bool done = PumpUntil([&] { return g_menuCommand != 77; });
  returned = true;
  playerThread.join();
  EXPECT_TRUE(sawMenu) << "the click opened no menu";
  ASSERT_TRUE(done) << "no menu command came";
  EXPECT_EQ(g_menuCommand, 12);
  ASSERT_EQ(Disp_SetFullScreen(0), 1u);
}

}  // namespace
#endif  // ZT_HAVE_SDL
