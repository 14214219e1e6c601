// Windows and the message queue. The engine keeps its window procedure and its
// message table; the backend turns its own events into these messages. The
// queue is shared by all backends: the headless backend is only the queue plus
// a framebuffer per window, the SDL backend adds real windows and translates
// SDL events into queued messages.
#pragma once
#include <cstdint>
#include <vector>

// Message codes (numeric values as the engine's message table knows them).
enum : uint32_t {
  PLAT_WM_CREATE = 0x0001,
  PLAT_WM_DESTROY = 0x0002,
  PLAT_WM_MOVE = 0x0003,
  PLAT_WM_SIZE = 0x0005,
  PLAT_WM_ACTIVATE = 0x0006,
  PLAT_WM_PAINT = 0x000f,
  PLAT_WM_CLOSE = 0x0010,
  PLAT_WM_QUIT = 0x0012,
  PLAT_WM_SHOWWINDOW = 0x0018,
  PLAT_WM_ACTIVATEAPP = 0x001c,
  PLAT_WM_KEYDOWN = 0x0100,
  PLAT_WM_KEYUP = 0x0101,
  PLAT_WM_CHAR = 0x0102,
  PLAT_WM_SYSKEYDOWN = 0x0104,
  PLAT_WM_SYSKEYUP = 0x0105,
  PLAT_WM_COMMAND = 0x0111,
  PLAT_WM_SYSCOMMAND = 0x0112,
  PLAT_WM_TIMER = 0x0113,
  PLAT_WM_MOUSEMOVE = 0x0200,
  PLAT_WM_LBUTTONDOWN = 0x0201,
  PLAT_WM_LBUTTONUP = 0x0202,
  PLAT_WM_RBUTTONDOWN = 0x0204,
  PLAT_WM_RBUTTONUP = 0x0205,
  PLAT_WM_MBUTTONDOWN = 0x0207,
  PLAT_WM_MBUTTONUP = 0x0208,
  PLAT_WM_MOUSEWHEEL = 0x020a,
  PLAT_WM_ERASEBKGND = 0x0014,
  PLAT_WM_GETMINMAXINFO = 0x0024,
  PLAT_WM_WINDOWPOSCHANGED = 0x0047,
  PLAT_WM_DISPLAYCHANGE = 0x007e,
  PLAT_WM_NCLBUTTONDOWN = 0x00a1,
  PLAT_WM_NCLBUTTONUP = 0x00a2,
  PLAT_WM_NCLBUTTONDBLCLK = 0x00a3,
  PLAT_WM_TOUCH = 0x0240,
  PLAT_WM_SIZING = 0x0214,
  PLAT_WM_EXITSIZEMOVE = 0x0232,
  PLAT_WM_DROPFILES = 0x0233,
  PLAT_MM_MCINOTIFY = 0x03b9,
  PLAT_WM_USER = 0x0400,
  PLAT_WM_APP = 0x8000,
};

// Hit-test code of the caption (wParam of the non-client mouse messages).
enum : uint32_t { PLAT_HTCAPTION = 2 };

// System commands (wParam of WM_SYSCOMMAND; the low four bits are free).
enum : uint32_t { PLAT_SC_MINIMIZE = 0xf020, PLAT_SC_MAXIMIZE = 0xf030, PLAT_SC_CLOSE = 0xf060,
                  PLAT_SC_KEYMENU = 0xf100, PLAT_SC_RESTORE = 0xf120, PLAT_SC_SCREENSAVE = 0xf140 };
// Set in the free low bits of a system command that the window manager has
// already carried out (a maximise or minimise it did itself). When the
// window procedure swallows such a command, the window is put back.
constexpr uintptr_t PLAT_SC_DONE_BY_DESKTOP = 0x1;

// Window styles (the values the engine's window code computes with).
enum : uint32_t {
  PLAT_WS_POPUP = 0x80000000u,
  PLAT_WS_CLIPCHILDREN = 0x02000000u,
  PLAT_WS_CAPTION = 0x00c00000u,
  PLAT_WS_SYSMENU = 0x00080000u,
  PLAT_WS_THICKFRAME = 0x00040000u,
  PLAT_WS_MINIMIZEBOX = 0x00020000u,
  PLAT_WS_MAXIMIZEBOX = 0x00010000u,
};
enum : uint32_t { PLAT_WS_EX_TOPMOST = 0x8u, PLAT_WS_EX_TOOLWINDOW = 0x80u };

// Show commands.
enum : int { PLAT_SW_HIDE = 0, PLAT_SW_SHOWNORMAL = 1, PLAT_SW_SHOWMINIMIZED = 2,
             PLAT_SW_SHOWMAXIMIZED = 3, PLAT_SW_SHOW = 5, PLAT_SW_MINIMIZE = 6,
             PLAT_SW_RESTORE = 9 };

struct PlatWindow;
typedef intptr_t (*PlatWndProc)(PlatWindow* w, uint32_t msg, uintptr_t wParam, intptr_t lParam);

struct PlatMsg {
  PlatWindow* window;   // null for thread messages (WM_QUIT)
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
  uint32_t time;
};

struct PlatWindowDesc {
  const char* className;  // Shift-JIS
  const char* title;      // Shift-JIS
  int x, y;               // position; PLAT_DEFAULT_POS for the system's choice
  int width, height;      // client size
  PlatWndProc proc;
  void* user;
  PlatWindow* owner;      // null for a top-level window
  uint32_t style;         // PLAT_WS_*; 0 = a framed window that can be sized
  uint32_t exStyle;       // PLAT_WS_EX_*
  // Nonzero: the window goes inside this window of another program (the
  // desktop's id for it), at (x, y) of that window; it is destroyed when
  // that window goes.
  uint64_t foreignParent;
};
constexpr int PLAT_DEFAULT_POS = -0x7fffffff;

// Creation sends WM_CREATE to the procedure before returning; null on failure
// (also when a test makes the backend fail on purpose).
PlatWindow* Plat_WindowCreate(const PlatWindowDesc* desc);
// Sends WM_DESTROY, then frees the window.
void Plat_WindowDestroy(PlatWindow* w);
void Plat_WindowShow(PlatWindow* w, int showCommand);
bool Plat_WindowIsVisible(PlatWindow* w);
// Restores a minimised window and brings it to the front; a hidden window
// stays hidden (nothing happens).
void Plat_WindowRaise(PlatWindow* w);
void Plat_WindowSetTitle(PlatWindow* w, const char* titleSjis);
void* Plat_WindowUser(PlatWindow* w);
const char* Plat_WindowTitle(PlatWindow* w);   // Shift-JIS, as last set
// A live window of this class (compared without regard to ASCII case), or null.
PlatWindow* Plat_FindWindowByClass(const char* className);
// False for null and for windows already destroyed.
bool Plat_WindowIsAlive(PlatWindow* w);

// Queue. Posting is safe from any thread. The window functions above and
// SendMessage may be called from any thread too: what they do runs on the main
// thread (the caller waits, plat_thread.h), so procedures and the backend's
// video calls always run there. Peek and Get pump only on the main thread, and
// the pump also runs the calls other threads hand to the main thread.
bool Plat_PostMessage(PlatWindow* w, uint32_t msg, uintptr_t wParam, intptr_t lParam);
void Plat_PostQuitMessage(int exitCode);
intptr_t Plat_SendMessage(PlatWindow* w, uint32_t msg, uintptr_t wParam, intptr_t lParam);
// Collects backend events into the queue, then peeks (and removes when asked).
bool Plat_PeekMessage(PlatMsg* out, bool remove);
// Waits for a message; returns false for WM_QUIT (whose wParam is the code).
bool Plat_GetMessage(PlatMsg* out);
intptr_t Plat_DispatchMessage(const PlatMsg* msg);
// Default handling: WM_SYSCOMMAND SC_CLOSE sends WM_CLOSE, WM_CLOSE destroys
// the window; everything else is answered with 0.
intptr_t Plat_DefWindowProc(PlatWindow* w, uint32_t msg, uintptr_t wParam, intptr_t lParam);

// A dialog, box or menu of the desktop that runs a loop of its own on the
// main thread calls this every few milliseconds: the windows' messages keep
// flowing meanwhile (paints, the window manager's pings, a close), as they do
// under a box on the desktop the engine was made for. A quit stays queued for
// the main loop. True when the dialog must end now: the program is ending (a
// quit was posted, or a termination signal came).
bool Plat_ModalPump();

// Requests from outside, served by the pump on the main thread. The quit
// handler runs when the process is asked to end (a termination signal, or the
// desktop's quit); without one the first top-level window gets WM_CLOSE. The
// activation handler runs when a second start asks this instance to come
// forward; without one the first top-level window is raised.
void Plat_SetQuitRequestHandler(void (*handler)());
void Plat_SetActivationHandler(void (*handler)());

// Where the pointer is on the desktop (screen coordinates, wherever the
// pointer is, in a window of ours or not). False when it cannot be told.
bool Plat_GetCursorPos(int* x, int* y);

// Desktop of the primary display.
struct PlatDesktopMode { int width, height, bitsPerPixel, refreshHz; };
void Plat_GetDesktopMode(PlatDesktopMode* out);

// The part of the primary display not taken by panels and docks (screen
// coordinates); false when it cannot be read.
struct PlatRect { int x, y, width, height; };
bool Plat_GetWorkArea(PlatRect* out);
// Position and size of another program's window by its id; false when no
// such window can be seen.
bool Plat_ForeignWindowRect(uint64_t id, PlatRect* out);
// The monitor nearest a screen point: its rectangle and display index;
// false when the monitors cannot be read.
bool Plat_MonitorAt(int x, int y, PlatRect* rect, int* index);
// Width and height a frame of this style adds around a client area (0 for a
// pop-up; the desktop's decoration otherwise, as far as it can be told).
void Plat_FrameSizeForStyle(uint32_t style, uint32_t exStyle, int* width, int* height);
// How far a window's frame reaches beyond its client area on each side, as
// the desktop has framed the window now (a window manager tells its own
// frame; 0 everywhere for a window without one). False for a dead window.
// Every conversion between a window's frame and its client goes through it.
struct PlatFrameExtents { int left, top, right, bottom; };
bool Plat_WindowFrameExtents(PlatWindow* w, PlatFrameExtents* out);
uint32_t Plat_WindowStyle(PlatWindow* w);
// Changes the style of a live window (frame on or off, sizing border).
void Plat_WindowSetStyle(PlatWindow* w, uint32_t style);
// Client size and position (screen coordinates of the client's top left).
bool Plat_WindowClientRect(PlatWindow* w, PlatRect* out);
// Puts the frame's top left (not the client's) at (x, y), as the desktop the
// games were made for moves a window.
void Plat_WindowMove(PlatWindow* w, int x, int y);
void Plat_WindowSetClientSize(PlatWindow* w, int width, int height);
// Smallest and largest client size the desktop lets the player size to
// (0 = no limit).
void Plat_WindowSetSizeLimits(PlatWindow* w, int minW, int minH, int maxW, int maxH);
// The window's icon, 32-bit BGRA, top row first.
void Plat_WindowSetIcon(PlatWindow* w, const uint8_t* pixels, int width, int height);

// Items the window's system menu offers besides the desktop's own. The
// desktop gives our windows no system menu, so the backend offers these
// itself when the player asks for the menu (Alt+Space, SC_KEYMENU); a chosen
// item arrives as WM_SYSCOMMAND with its id.
void Plat_WindowAddSystemMenuItem(PlatWindow* w, uint32_t id, const char* textSjis);
// Runs the system menu of a window: the id chosen, or 0.
uint32_t Plat_WindowRunSystemMenu(PlatWindow* w);
// Headless (tests): the id the next system menu answers with.
void Plat_HeadlessSetSystemMenuAnswer(uint32_t id);

// Caption drag: the test runs on the main thread when the left button goes
// down in the client area at (x, y) client pixels; true makes the press drag
// the window as its caption would.
typedef bool (*PlatDragTest)(PlatWindow* w, int x, int y);
void Plat_WindowSetDragTest(PlatWindow* w, PlatDragTest test);
// What a backend asks (tests call it as the desktop would).
bool Plat_WindowDragTest(PlatWindow* w, int x, int y);

// Dropped files: WM_DROPFILES carries a drop handle in wParam. Names are
// kept as the desktop gave them (UTF-8 paths); the query converts.
struct PlatDrop;
PlatDrop* Plat_DropCreate();
void Plat_DropAdd(PlatDrop* d, const char* pathUtf8);
uint32_t Plat_DropCount(PlatDrop* d);
// Copies the name of file `index` in Shift-JIS with its NUL into `buf`. The
// length without the NUL, or -1 when the name has no Shift-JIS form or does
// not fit `size` (nothing usable is written then).
int Plat_DropQueryFile(PlatDrop* d, uint32_t index, char* buf, int size);
bool Plat_DropIsFolder(PlatDrop* d, uint32_t index);
void Plat_DropFinish(PlatDrop* d);

// Framebuffer of a window (32-bit BGRA, top row first), for presenting and
// for tests that read what a window shows.
bool Plat_WindowPresent(PlatWindow* w, const uint8_t* pixels, int width, int height, int stride);
const uint8_t* Plat_WindowFramebuffer(PlatWindow* w, int* width, int* height);
// Drawn over the framebuffer at every present (Plat_WindowPresent and
// Plat_WindowUpdate), on the main thread, before the backend shows it: the
// text field of plat_edit.h, a service above this one, installs itself here.
typedef void (*PlatDrawOver)(PlatWindow* w, uint8_t* pixels, int width, int height, int stride);
void Plat_WindowSetDrawOver(PlatDrawOver drawOver);

// Drawing into the client area, as the engine's present does it. The
// framebuffer covers the client area: the size the window was created with,
// followed by the real window's size where the backend has one (the headless
// client size is set by Plat_HeadlessSetClientSize). Every call clips to the
// client area and to the source picture; pixels are 32-bit BGRA, top row
// first, and their alpha byte is never shown. Drawing lands in the
// framebuffer; Plat_WindowUpdate puts the framebuffer on the screen.
// 1:1 copy of the rectangle (sx, sy, width, height) of the picture to (dx, dy).
bool Plat_WindowBlit(PlatWindow* w, int dx, int dy, const uint8_t* pixels, int picWidth, int picHeight,
                     int stride, int sx, int sy, int width, int height);
// The whole picture stretched onto (dx, dy, dw, dh), each target pixel taking
// the nearest source pixel.
bool Plat_WindowStretch(PlatWindow* w, int dx, int dy, int dw, int dh, const uint8_t* pixels, int picWidth,
                        int picHeight, int stride);
// Paints (x, y, width, height) black.
bool Plat_WindowFillBlack(PlatWindow* w, int x, int y, int width, int height);
bool Plat_WindowUpdate(PlatWindow* w);
// The client size the framebuffer follows (0 x 0 for a dead window).
void Plat_WindowClientSize(PlatWindow* w, int* width, int* height);
// Asks for one WM_PAINT: posted unless one is already waiting for the window.
void Plat_WindowInvalidate(PlatWindow* w);

// Display modes and full screen. Displays are numbered as Plat_MonitorAt
// numbers them. A mode's colour depth is counted as the desktop's is
// (Plat_GetDesktopMode), so the two compare.
int Plat_DisplayModeCount(int display);
bool Plat_DisplayModeAt(int display, int index, PlatDesktopMode* out);
// The display's name as the desktop calls it (empty when it has none).
bool Plat_DisplayName(int display, char* buf, int size);
// Makes the window cover the display in the given mode (one of its modes),
// or, with a null mode, gives the window and the display back their
// windowed state. False when the desktop refuses.
bool Plat_WindowSetFullScreen(PlatWindow* w, int display, const PlatDesktopMode* mode);
bool Plat_WindowIsFullScreen(PlatWindow* w);
// Puts the pointer at a desktop position; false when the desktop does not
// let programs move it.
bool Plat_SetCursorPos(int x, int y);
// Where a window is and how it is shown, to be put back later: the frame's
// place, the client's size, and PLAT_SW_SHOWMAXIMIZED for a maximised window
// (the frame and client are then those it had before it was maximised, as
// far as the desktop tells).
struct PlatPlacement { PlatRect frame; PlatRect client; int showCommand; };
bool Plat_WindowGetPlacement(PlatWindow* w, PlatPlacement* out);
// Whether the desktop shows the window maximised.
bool Plat_WindowIsMaximized(PlatWindow* w);
void Plat_WindowSetPlacement(PlatWindow* w, const PlatPlacement* p);
// Calls `fn` for every live top-level window (no owner) of this program, in
// creation order, until it returns false. The desktop gives a program no
// way to list or move the windows of other programs.
void Plat_EnumWindows(bool (*fn)(PlatWindow* w, void* arg), void* arg);
// Headless (tests): the modes of a display (empty: one mode, the display's
// size at the desktop's depth), and a full-screen switch that is refused.
void Plat_HeadlessSetDisplayModes(int display, const std::vector<PlatDesktopMode>& modes);
void Plat_HeadlessFailNextFullScreen();
