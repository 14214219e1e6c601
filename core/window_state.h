// The engine windows' records, the main window's geometry and the window
// events waiting for the scripts: plain state the display module writes and
// the interpreter, graphics, the media players and the system commands read. Creating windows and their
// procedure are the display module's (display/window.h).
#pragma once
#include <cstdint>

struct PlatWindow;
struct TreeNode;
struct CgRecord;

constexpr int WND_COUNT = 4;
constexpr int WND_TITLE_SIZE = 263;
constexpr int WND_MENU_NAME_SIZE = 256;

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
extern char g_windowTitle[256];

// Main window geometry: client and output size of the logical picture, and
// where the output lies in the client area. Present sets it; the movie and
// flash players place their pictures by it.
struct Size64 { int64_t width, height; };
extern Size64 g_clientSize;
extern Size64 g_outputSize;
extern Size64 g_outputOffset;   // x, y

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
