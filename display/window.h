// The four engine windows: creation and the window procedure they share.
// Their records and the events they leave for the scripts are plain state
// in core/window_state.h, which lower folders read.
#pragma once
#include <cstdint>

#include "core/app.h"            // g_mainWindow
#include "core/window_state.h"   // the records and the events for the scripts

struct PlatWindow;
struct TreeNode;

constexpr int WND_SUB_DEFAULT_SIZE = 128;   // a sub-window created without a size
constexpr uint32_t WND_SYSMENU_RESET_SIZE = 30001;   // the system menu's own item
constexpr uint32_t WND_DROP_MAX_FILES = 65536;
constexpr int WND_DROP_PATH_SIZE = 521;
constexpr int WND_ICON_SIZE = 32;

extern int32_t g_windowExists[WND_COUNT];   // -1 no window, 1 exists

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
