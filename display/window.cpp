// Window records and creating the engine's windows.
#include "display/window.h"

#include <cstring>

#include "core/app.h"
#include "core/err.h"
#include "core/mem.h"
#include "core/obj_tree.h"
#include "core/str.h"
#include "graphics/cg_record.h"
#include "graphics/compose.h"
#include "graphics/dirty.h"
#include "platform/window/plat_window.h"
#include "script/project_config.h"

int32_t g_windowExists[WND_COUNT] = {-1, -1, -1, -1};
uint8_t g_dragLayerOn = 0;
TreeNode* g_dragLayerNode = nullptr;
uint8_t g_dragHitWindow = 0;
int32_t g_dragClickX = 0, g_dragClickY = 0;
uint8_t g_pauseOnCaptionDrag = 0;
uint8_t g_blockScreenSaver = 1;
uint8_t g_deviceResetRequest = 0;
PlatWindow* g_menuWindow = nullptr;
int32_t g_menuBarHeight = 0;

// Until the project settings are read, the main window has this picture size.
static const int64_t DEFAULT_LOGICAL_WIDTH = 640;
static const int64_t DEFAULT_LOGICAL_HEIGHT = 480;

// "ウィンドウサイズ初期化"
static const char TEXT_RESET_SIZE[] =
    "\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45\x83\x54\x83\x43\x83\x59\x8f\x89\x8a\xfa\x89\xbb";

void App_InitWindowRecord(WindowRecord* w, int index) {
  w->index = index;
  w->shown = 0;
  w->classRegistered = 0;
  w->active = 0;
  w->autoHideArmed = 0;
  w->autoHideStart = 0;
  w->root = nullptr;
  // A record set up again lets go of the image it had.
  if (w->screenImage && index >= 0 && index < WND_COUNT && w == &g_windows[index]) Cg_FreeWindowScreen(index);
  w->screenImage = nullptr;
  w->menuBarName[0] = 0;
  w->presented = 0;
  g_mouseMoved = 0;
  g_wheelDelta = 0;
}

int App_CreateWindowRecords() {
  for (int i = 0; i < WND_COUNT; i++) {
    g_windowExists[i] = -1;
    Cg_FreeWindowScreen(i);
    g_windows[i] = WindowRecord{};
    App_InitWindowRecord(&g_windows[i], i);
    if (i > 0) g_windows[i].logicalWidth = g_windows[i].logicalHeight = WND_SUB_DEFAULT_SIZE;
  }
  g_windows[0].logicalWidth = DEFAULT_LOGICAL_WIDTH;
  g_windows[0].logicalHeight = DEFAULT_LOGICAL_HEIGHT;
  g_windows[0].shown = 1;   // until the project settings say otherwise
  g_windows[0].closeMode = 1;
  return 0;
}

void App_InitWindowBitmapInfo(WindowRecord* w) {
  w->bitmapInfo = WndBitmapInfo{};
  w->bitmapInfo.size = 40;
  w->bitmapInfo.width = int32_t(w->logicalWidth);
  w->bitmapInfo.height = -int32_t(w->logicalHeight);
  w->bitmapInfo.planes = 1;
  w->bitmapInfo.bitCount = 32;
}

int App_InitMainWindowRecord(WindowRecord* w, const char* title) {
  w->viewport[0] = w->viewport[1] = 0;
  w->viewport[2] = int32_t(w->logicalWidth);
  w->viewport[3] = int32_t(w->logicalHeight);
  App_InitWindowBitmapInfo(w);
  if (title) {
    size_t n = strnlen(title, WND_TITLE_SIZE - 1);
    memcpy(w->title, title, n);
    w->title[n] = 0;
  }
  if (w->index > 0) w->shown = 1;
  w->alpha = 256;
  w->closeMode = 1;
  w->minimizeMode = 1;
  w->maximizeMode = w->index == 0 ? 1 : 0;
  w->showCursorOnMove = w->showCursorOnButton = w->showCursorOnWheel = 1;
  return 0;
}

void Wnd_FrameSizeForStyle(uint32_t style, uint32_t exStyle, int* width, int* height) {
  Plat_FrameSizeForStyle(style, exStyle, width, height);
}

void Wnd_FrameSize(PlatWindow* hwnd, int* width, int* height) {
  Wnd_FrameSizeForStyle(Plat_WindowStyle(hwnd), 0, width, height);
}

WndPlacement Wnd_ComputePlacement(const WindowRecord* w) {
  WndPlacement p{};
  const bool main = w->index == 0;
  p.style = PLAT_WS_CLIPCHILDREN | PLAT_WS_CAPTION | PLAT_WS_SYSMENU | PLAT_WS_MINIMIZEBOX | PLAT_WS_MAXIMIZEBOX;
  if (main && g_cfgResizable) p.style |= PLAT_WS_THICKFRAME;
  if (main && g_cfgFramed == 0) p.style = PLAT_WS_POPUP | PLAT_WS_CLIPCHILDREN;
  if (g_cfgFramed == 1) p.exStyle = g_screenSaver ? PLAT_WS_EX_TOPMOST : 0;
  else p.exStyle = main ? PLAT_WS_EX_TOOLWINDOW : 0;

  int64_t cw = w->logicalWidth, ch = w->logicalHeight;
  int64_t x = 0, y = 0;
  if (main || g_cfgFramed == 0) {
    PlatRect work{};
    if (Plat_GetWorkArea(&work)) {
      if (cw > work.width) cw = work.width;
      if (ch > work.height) ch = work.height;
      x = work.x + work.width / 2 - cw / 2;
      y = work.y + work.height / 2 - ch / 2;
      if (x < 0) x = 0;
      if (y < 0) y = 0;
    }
  }
  p.x = int(x);
  p.y = int(y);
  p.width = int(cw);
  p.height = int(ch);
  return p;
}

// The window icon: the engine's mark, a white Z on a dark blue square.
static void DrawIcon(uint8_t* px) {
  for (int y = 0; y < WND_ICON_SIZE; y++)
    for (int x = 0; x < WND_ICON_SIZE; x++) {
      uint8_t* p = px + (y * WND_ICON_SIZE + x) * 4;
      bool inside = x >= 6 && x < 26 && y >= 6 && y < 26;
      bool bar = inside && (y < 10 || y >= 22);
      int diag = 25 - y;   // the stroke from the top right to the bottom left
      bool stroke = inside && x >= diag - 2 && x <= diag + 2;
      bool white = bar || stroke;
      p[0] = white ? 255 : 120;
      p[1] = white ? 255 : 40;
      p[2] = white ? 255 : 20;
      p[3] = 255;
    }
}

const uint8_t* Wnd_ProgramIcon() {
  static const uint8_t* icon = [] {
    static uint8_t px[WND_ICON_SIZE * WND_ICON_SIZE * 4];
    DrawIcon(px);
    return px;
  }();
  return icon;
}

static bool DragTest(PlatWindow* hwnd, int x, int y);

int Wnd_Create(WindowRecord* w, int, const char* className, const char* title) {
  // One class per record: here only a mark, the name goes with the window.
  w->classRegistered = 1;
  WndPlacement p = Wnd_ComputePlacement(w);
  // The window is placed by its frame's top left, as the desktop the games
  // were made for does it.
  PlatWindowDesc d{};
  d.className = className;
  d.title = title;
  d.x = p.x;
  d.y = p.y;
  d.width = p.width > 0 ? p.width : 1;
  d.height = p.height > 0 ? p.height : 1;
  d.proc = Wnd_MainProc;
  d.user = w;
  d.style = p.style;
  d.exStyle = p.exStyle;
  PlatWindow* h = Plat_WindowCreate(&d);
  if (!h) return 0;
  w->handle = h;
  if (w->index == 0) {
    g_mainWindow = h;
    Plat_WindowAddSystemMenuItem(h, WND_SYSMENU_RESET_SIZE, TEXT_RESET_SIZE);
  }
  Plat_WindowSetIcon(h, Wnd_ProgramIcon(), WND_ICON_SIZE, WND_ICON_SIZE);
  Plat_WindowSetDragTest(h, DragTest);
  // The window-sized image the compositor and present work with.
  if (Cg_AllocWindowScreen(w->index, w->logicalWidth, w->logicalHeight) != 0) return 0;
  return 1;
}

// The desktop asks on a left press in the client area: the picture is
// centred in the client at its output size.
static bool DragTest(PlatWindow* hwnd, int x, int y) {
  auto* w = static_cast<WindowRecord*>(Plat_WindowUser(hwnd));
  if (!w || !g_dragLayerOn || !g_dragLayerNode) return false;
  PlatRect client{};
  int64_t lx = x, ly = y;
  if (Plat_WindowClientRect(hwnd, &client) && client.width > 0 && client.height > 0 && w->logicalWidth > 0 &&
      w->logicalHeight > 0) {
    // Fit the logical picture into the client, keeping its aspect.
    int64_t ow = client.width, oh = client.width * w->logicalHeight / w->logicalWidth;
    if (oh > client.height) {
      oh = client.height;
      ow = client.height * w->logicalWidth / w->logicalHeight;
    }
    if (ow <= 0 || oh <= 0) return false;
    lx = (x - (client.width - ow) / 2) * w->logicalWidth / ow;
    ly = (y - (client.height - oh) / 2) * w->logicalHeight / oh;
  }
  return Wnd_DragLayerHit(w, lx, ly);
}

// The height of a menu bar: the desktop has no such measure for windows it
// does not draw menus in, so the common one-line bar.
constexpr int WND_MENU_BAR_HEIGHT = 20;

intptr_t Wnd_MenuBarProc(PlatWindow* hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case PLAT_WM_COMMAND: g_menuCommand = int64_t(wParam & 0xffff); break;
    case PLAT_WM_SYSCOMMAND:
      if ((wParam & 0xfff0) == PLAT_SC_CLOSE) return 0;   // only its owner closes it
      break;
    case PLAT_WM_DESTROY:
      // Goes with window 0; nothing may keep it afterwards.
      if (g_menuWindow == hwnd) g_menuWindow = nullptr;
      break;
  }
  return Plat_DefWindowProc(hwnd, msg, wParam, lParam);
}

void App_CreateMenuBarWindow() {
  g_menuBarHeight = WND_MENU_BAR_HEIGHT;
  PlatWindowDesc d{};
  d.className = WND_MENU_BAR_CLASS;
  d.title = WND_MENU_BAR_CLASS;
  d.x = 0;
  d.y = 0;
  d.width = g_windows[0].logicalWidth > 0 ? int(g_windows[0].logicalWidth) : 1;
  d.height = g_menuBarHeight;
  d.proc = Wnd_MenuBarProc;
  d.owner = g_windows[0].handle;
  d.style = PLAT_WS_POPUP;
  // Created hidden; it shows only while full screen shows a menu bar.
  g_menuWindow = Plat_WindowCreate(&d);
}


void Wnd_DestroyAll() {
  for (int i = WND_COUNT - 1; i >= 0; i--) {
    if (g_windows[i].handle) Plat_WindowDestroy(g_windows[i].handle);
    g_windows[i].handle = nullptr;
    Cg_FreeWindowScreen(i);
  }
  g_mainWindow = nullptr;
  AppLockGuard lock(LOCK_STATE);
  Wnd_FreeDroppedFiles();
}

// The pixel buffer of window 0's picture: 4*w*h + 4*w + 4 bytes.
static uint32_t* AllocWindowPixels(int64_t w, int64_t h, const char* name) { return Cg_AllocPixels(w, h, name); }

static void SetObjectSize(CgRecord* rec, int64_t w, int64_t h) {
  rec->width = rec->loadedWidth = uint32_t(w);
  rec->height = rec->loadedHeight = uint32_t(h);
}

void Wnd_CreateObjectRoots() {
  int64_t w = g_windows[0].logicalWidth, h = g_windows[0].logicalHeight;

  g_objRoot = Obj_NewRoot(sizeof(CgRecord));
  if (g_objRoot) SetObjectSize(static_cast<CgRecord*>(g_objRoot->payload), w, h);
  Str_Copy(g_cgNameBase, sizeof g_cgNameBase, "W0");
  TreeNode* w0 = Obj_Create(g_objRoot, "W0", 1, 1);
  CgRecord* rec = Obj_NewCgPayloadChecked(w0);
  if (w0 && rec) {
    SetObjectSize(rec, w, h);
    if (uint32_t* px = AllocWindowPixels(w, h, "W0")) {
      rec->pixelBuffer = rec->pixels = px;
      rec->hasDirty = 1;
      rec->fullRedraw = 1;
      rec->dirtyRect[0] = 0;
      rec->dirtyRect[1] = 0;
      rec->dirtyRect[2] = w - 1;
      rec->dirtyRect[3] = h - 1;
      Obj_Invalidate(w0);
    }
  }
  g_windows[0].root = Obj_FindByPath(g_objRoot, "W0", 1);
}
