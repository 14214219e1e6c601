// The four engine windows: their records, creation, and the window
// procedure they share.
#pragma once
#include <cstdint>

#include "core/app.h"   // g_mainWindow

struct PlatWindow;
struct TreeNode;
struct CgRecord;

constexpr int WND_COUNT = 4;
constexpr int WND_TITLE_SIZE = 263;
constexpr int WND_MENU_NAME_SIZE = 256;
constexpr int WND_SUB_DEFAULT_SIZE = 128;   // a sub-window created without a size
constexpr uint32_t WND_SYSMENU_RESET_SIZE = 30001;   // the system menu's own item
constexpr uint32_t WND_DROP_MAX_FILES = 65536;
constexpr int WND_DROP_PATH_SIZE = 521;
constexpr int WND_ICON_SIZE = 32;

// The 44-byte bitmap header present hands to the desktop (one colour entry).
struct WndBitmapInfo {
  uint32_t size;
  int32_t width, height;   // height negative: top row first
  uint16_t planes, bitCount;
  uint32_t compression, sizeImage;
  int32_t xPelsPerMeter, yPelsPerMeter;
  uint32_t clrUsed, clrImportant;
  uint32_t colors[1];
};
static_assert(sizeof(WndBitmapInfo) == 44);

struct WindowRecord {
  int32_t index;            // 0 main window, 1..3 sub-windows
  int32_t x, y;             // as last set by the window command
  int64_t logicalWidth;
  int64_t logicalHeight;
  uint32_t alpha;           // 0..256
  uint8_t shown;            // 1: shown by the first frame tick
  uint8_t classRegistered;
  uint8_t closeMode;        // 0 to the scripts, 1 confirm, 2 close, 3 close this window only
  uint8_t maximizeMode;     // 1 maximise, 0 only report
  uint8_t minimizeMode;     // 1 minimise, 0 only report
  char title[WND_TITLE_SIZE];        // Shift-JIS
  TreeNode* root;           // the window's group in the graphics tree
  CgRecord* screenImage;    // the window-sized image that is presented
  char menuBarName[WND_MENU_NAME_SIZE];
  uint8_t presented;        // 1 once the compositor has visited a shown window
  int32_t viewport[4];
  PlatWindow* handle;       // null until created
  uint8_t active;
  int32_t cursorX, cursorY; // logical coordinates, written by input
  uint8_t outside, farOutside;
  uint8_t showCursorOnMove, showCursorOnButton, showCursorOnWheel;
  uint8_t autoHideArmed;
  uint32_t autoHideStart;
  WndBitmapInfo bitmapInfo;
};

extern WindowRecord g_windows[WND_COUNT];
extern int32_t g_windowExists[WND_COUNT];   // -1 no window, 1 exists
extern char g_windowTitle[256];

// Window events for the scripts (each read and cleared by them).
extern uint8_t g_maximizeRequest;   // window index + 1
extern uint8_t g_minimizeRequest;   // window index + 1
extern uint8_t g_closeRequested;    // 1
extern uint8_t g_titleDoubleClick;  // window index + 1
extern uint32_t g_lastKeyDown;
extern uint32_t g_lastMouseButton;  // 1 left, 2 right, 4 middle
extern int64_t g_menuCommand;
extern uint8_t g_mouseMoved;
extern int32_t g_wheelDelta;

// Dropped files of the last drop (Shift-JIS paths, folders end in '\'),
// replaced under lock 0.
extern char** g_droppedFiles;
extern uint32_t g_droppedFileCount;

// The drag layer: a click on one of its non-black pixels drags its window.
extern uint8_t g_dragLayerOn;
extern TreeNode* g_dragLayerNode;
extern uint8_t g_dragHitWindow;     // window index + 1
extern int32_t g_dragClickX, g_dragClickY;

extern uint8_t g_pauseOnCaptionDrag;
extern uint8_t g_blockScreenSaver;
extern uint8_t g_deviceResetRequest;
extern PlatWindow* g_menuWindow;
extern int32_t g_menuBarHeight;

// Start-up.
int App_CreateWindowRecords();                      // 0, or -1 on failure
void App_InitWindowRecord(WindowRecord* w, int index);
int App_InitMainWindowRecord(WindowRecord* w, const char* title);
void App_InitWindowBitmapInfo(WindowRecord* w);
int Wnd_Create(WindowRecord* w, int showCommand, const char* className, const char* title);  // 1 ok
// The hidden window that carries the menu bar in full screen (owned by
// window 0, class and title "ztMncl"), and its procedure.
constexpr char WND_MENU_BAR_CLASS[] = "ztMncl";
void App_CreateMenuBarWindow();
intptr_t Wnd_MenuBarProc(PlatWindow* hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);
int Wnd_SaverHandleCommandLine();                   // nonzero: the command line was handled
void Wnd_DestroyAll();
// The graphics-object tree's root and W0, window 0's picture, at the window's
// logical size.
void Wnd_CreateObjectRoots();

// Where a window of this record would go: client position and size, style
// and extended style (PLAT_WS_*), as creation computes them.
struct WndPlacement {
  int x, y, width, height;
  uint32_t style, exStyle;
};
WndPlacement Wnd_ComputePlacement(const WindowRecord* w);

// The procedure of every engine window.
intptr_t Wnd_MainProc(PlatWindow* hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);
// System commands: 1 = default handling follows, 0 = swallowed.
int Wnd_OnSysCommand(WindowRecord* w, PlatWindow* hwnd, uintptr_t wParam);
// Forgets when the scripts were last handed a close request (tests).
void Wnd_ResetCloseRequestForTest();
// Whether a click at a client position lands on a non-black drag-layer
// pixel of the record's window (the caption drag of the drag layer).
bool Wnd_DragLayerHit(const WindowRecord* w, int64_t logicalX, int64_t logicalY);
// A graphics node is being deleted: nothing of the windows may keep it.
void Wnd_ForgetNode(TreeNode* node);
// Frees the dropped-file list (shutdown and tests).
void Wnd_FreeDroppedFiles();

// The program's icon, WND_ICON_SIZE square, 32-bit BGRA.
const uint8_t* Wnd_ProgramIcon();

// Frame size (width, height) a style adds around a client area.
void Wnd_FrameSizeForStyle(uint32_t style, uint32_t exStyle, int* width, int* height);
void Wnd_FrameSize(PlatWindow* hwnd, int* width, int* height);
