// The procedure every engine window shares: one small handler per message,
// tested in the order of the message table.
#include <cstdlib>
#include <cstring>

#include "core/app.h"
#include "core/obj_tree.h"
#include "core/settings.h"
#include "display/cmd_window.h"
#include "display/display_mode.h"
#include "display/cursor.h"
#include "display/gpu.h"
#include "display/input.h"
#include "display/menu.h"
#include "display/present.h"
#include "display/window.h"
#include "display/window_geometry.h"
#include "graphics/cg_record.h"
#include "media/movie.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/time/plat_time.h"
#include "platform/window/plat_window.h"
#include "script/project_config.h"
#include "script/tasks.h"

// "終了します。よろしいですか？"
static const char TEXT_CONFIRM_EXIT[] =
    "\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x81\x42\x82\xe6\x82\xeb\x82\xb5\x82\xa2\x82\xc5\x82\xb7\x82\xa9\x81\x48";

// Message numbers of the movie layers.
constexpr uint32_t WND_MCI_NOTIFY_ALT = 1224;
constexpr uint32_t WND_GRAPH_EVENT = 0x8001;
constexpr uint32_t WND_VK_ALT = 18;
constexpr uint32_t WND_VK_F10 = 121;

// A close request handed to the scripts (close mode 0) that they leave
// unread this long makes the next one end the program: a player must always
// be able to close the game, even when its scripts never look.
constexpr uint32_t WND_CLOSE_UNANSWERED_MS = 3000;
// Time of the close request still waiting for the scripts, in Plat_TimeMs milliseconds; 0 means
// none has been stamped.
static uint32_t s_closeRequestTime = 0;
void Wnd_ResetCloseRequestForTest() { s_closeRequestTime = 0; }

// Minimised windows (a restore from there is not a restore from maximised).
static uint8_t s_minimized[WND_COUNT];

static inline uint32_t LoWord(uintptr_t v) { return uint32_t(v & 0xffff); }
static inline uint32_t HiWord(uintptr_t v) { return uint32_t((v >> 16) & 0xffff); }

// ---- drag layer ----

bool Wnd_DragLayerHit(const WindowRecord*, int64_t lx, int64_t ly) {
  TreeNode* node = g_dragLayerNode;
  if (!g_dragLayerOn || !node || lx < 0 || ly < 0) return false;
  auto* rec = static_cast<CgRecord*>(node->payload);
  // A layer without pixels has nothing to click on.
  if (!rec || !rec->pixels || rec->width == 0 || rec->height == 0) return false;
  // The layer's position is relative to its parents, so the offsets up the tree are added to get
  // window coordinates: a layer at x 10 under a parent at x 30 starts at 40. Ancestors without a
  // name or payload add nothing.
  int64_t ax = rec->x, ay = rec->y;
  for (TreeNode* p = node->parent; p; p = p->parent)
    if (p->name && p->payload) {
      ax += static_cast<CgRecord*>(p->payload)->x;
      ay += static_cast<CgRecord*>(p->payload)->y;
    }
  // Left and top edges belong to the layer, right and bottom do not. This test has to come before
  // the pixel read, which has no bounds check of its own.
  if (lx < ax || ly < ay || lx - ax >= int64_t(rec->width) || ly - ay >= int64_t(rec->height)) return false;
  uint32_t px = rec->pixels[size_t(ly - ay) * rec->width + size_t(lx - ax)];
  // The top byte is masked off, so a black pixel counts as a miss whatever its alpha.
  return (px & 0x00ffffffu) != 0;   // blue + 256 green + 65536 red above 0
}

// Has to run while the node is being deleted, because Wnd_DragLayerHit follows g_dragLayerNode
// into its payload. Other nodes leave the drag layer as it is.
void Wnd_ForgetNode(TreeNode* node) {
  if (node && g_dragLayerNode == node) {
    g_dragLayerNode = nullptr;
    g_dragLayerOn = 0;
  }
}

static void Wnd_OnLeftButtonDown(WindowRecord* w, intptr_t lParam) {
  g_lastMouseButton = 1;
  if (!g_dragLayerOn) return;
  // The hit test takes the record's cursor position, while the click point kept below comes from
  // the message itself.
  if (Wnd_DragLayerHit(w, w->cursorX, w->cursorY)) {
    // Stored as index + 1, so that 0 can mean no window was hit.
    g_dragHitWindow = uint8_t(w->index + 1);
    // The cast to int16_t keeps the sign of a coordinate: 0xfff6 becomes -10, not 65526.
    g_dragClickX = int16_t(LoWord(uintptr_t(lParam)));
    g_dragClickY = int16_t(HiWord(uintptr_t(lParam)));
  }
}

// ---- dropped files ----

void Wnd_FreeDroppedFiles() {
  // The list owns both the array and each path in it. No lock is taken here: Wnd_OnDropFiles and
  // Wnd_DestroyAll hold LOCK_STATE around the call. A second call finds a count of 0 and a null
  // array and does nothing.
  for (uint32_t i = 0; i < g_droppedFileCount; i++) free(g_droppedFiles[i]);
  free(g_droppedFiles);
  g_droppedFiles = nullptr;
  g_droppedFileCount = 0;
}

// A new drop replaces the list of the one before, even when none of its names can be kept.
static void Wnd_OnDropFiles(uintptr_t hDrop) {
  auto* drop = reinterpret_cast<PlatDrop*>(hDrop);
  {
    AppLockGuard lock(LOCK_STATE);
    Wnd_FreeDroppedFiles();
    uint32_t count = Plat_DropCount(drop);
    if (count > WND_DROP_MAX_FILES) count = WND_DROP_MAX_FILES;
    // If this allocation fails the array stays null, the loop below is skipped and the list ends
    // up empty.
    if (count > 0) g_droppedFiles = static_cast<char**>(calloc(count, sizeof(char*)));
    uint32_t kept = 0;
    for (uint32_t i = 0; g_droppedFiles && i < count; i++) {
      char* path = static_cast<char*>(calloc(1, WND_DROP_PATH_SIZE));
      // Out of memory ends the loop, but the paths gathered so far are still handed on.
      if (!path) break;
      // A name with no Shift-JIS form, or too long for its buffer with the
      // folder mark, is left out rather than handed on cut or mangled.
      int len = Plat_DropQueryFile(drop, i, path, WND_DROP_PATH_SIZE);
      bool folder = len >= 0 && Plat_DropIsFolder(drop, i);
      // A folder needs two bytes beyond its name, the backslash and the terminator: in 521 bytes a
      // length of 519 still fits, 520 does not.
      if (len < 0 || (folder && len + 2 > WND_DROP_PATH_SIZE)) {
        free(path);
        continue;
      }
      if (folder) {
        path[len] = '\\';
        path[len + 1] = 0;
      }
      // Rejected names leave no gaps: if the second of three is dropped, the third moves to entry
      // 1.
      g_droppedFiles[kept++] = path;
    }
    g_droppedFileCount = kept;
    // An empty result is stored as a null array with count 0, the same state Wnd_FreeDroppedFiles
    // leaves.
    if (kept == 0) {
      free(g_droppedFiles);
      g_droppedFiles = nullptr;
    }
  }
  // The drop handle is released last, since the queries above read from it.
  Plat_DropFinish(drop);
}

// ---- system commands ----

// 1: default handling, 0: swallowed.
int Wnd_OnSysCommand(WindowRecord* w, PlatWindow* hwnd, uintptr_t wParam) {
  // Compared in full, before the mask below: 30001 is 0x7531 and would become 0x7530.
  if (wParam == WND_SYSMENU_RESET_SIZE) {
    g_menuCommand = WND_SYSMENU_RESET_SIZE;
    if (g_useDirect3D) g_deviceResetRequest = 1;
    return 0;
  }
  const bool main = w->index == 0;
  // Windows uses the low four bits of a system command internally, so they are masked off before
  // comparing.
  switch (uint32_t(wParam & 0xfff0)) {
    case PLAT_SC_CLOSE:
      switch (w->closeMode) {
        case 0: {
          uint32_t now = Plat_TimeMs();
          // With a first request at 10000 ms still unread, one at 12000 is swallowed and one at
          // 13000 quits. The unsigned difference stays right when the millisecond counter wraps.
          if (g_closeRequested && s_closeRequestTime && now - s_closeRequestTime >= WND_CLOSE_UNANSWERED_MS) {
            g_quitRequested = 1;
            return 1;
          }
          // Repeated requests keep the first stamp, otherwise impatient clicking would keep
          // pushing the limit back. Once the scripts have cleared g_closeRequested, the next
          // request starts a new wait. A clock reading of 0 is stored as 1, as 0 means no stamp.
          if (!g_closeRequested || !s_closeRequestTime) s_closeRequestTime = now ? now : 1;
          g_closeRequested = 1;
          return 0;
        }
        case 1: {
          // Frames stay suspended while the box is open, and the cursor is forced visible so the
          // player can see it to answer.
          g_framesSuspended = 1;
          Cur_ForceVisible();
          int answer = Plat_MessageBox(hwnd, TEXT_CONFIRM_EXIT, g_windowTitle,
                                       PLAT_MB_YESNO | PLAT_MB_ICONINFORMATION);
          g_framesSuspended = 0;
          // Any answer other than PLAT_IDNO ends the program.
          if (answer == PLAT_IDNO) return 0;
          g_quitRequested = 1;
          return 1;
        }
        // Mode 3 lets the window close without setting the quit flag; Wnd_OnDestroy skips its quit
        // steps for the same mode.
        case 3: return 1;
        default: g_quitRequested = 1; return 1;
      }
    case PLAT_SC_MINIMIZE:
      // The request is recorded even when minimizeMode then swallows the command.
      g_minimizeRequest = uint8_t(w->index + 1);
      return w->minimizeMode != 0;
    case PLAT_SC_SCREENSAVE: return (g_blockScreenSaver && !g_screenSaver) ? 0 : 1;
    case PLAT_SC_MAXIMIZE:
      g_maximizeRequest = uint8_t(w->index + 1);
      if (w->maximizeMode == 0) return 0;
      if (!main || g_fullScreen) return 1;
      if (!g_cfgResizable) {
        // The old frame size must be noted before the style changes: Wnd_OnSize uses the
        // difference to shift the window so its client stays centred.
        Wnd_NoteFrameChange(hwnd);
        Plat_WindowSetStyle(hwnd, Plat_WindowStyle(hwnd) | PLAT_WS_THICKFRAME);
      }
      // Set before default handling resizes the window, so that Wnd_OnSize does not force the
      // aspect on it. The sizes are saved now because Wnd_OnPosChanged overwrites g_clientSize
      // once the window is maximised.
      g_maximized = 1;
      g_savedClientSize = g_clientSize;
      g_savedOutputSize = g_outputSize;
      if (g_useDirect3D) g_deviceResetRequest = 1;
      return 1;
    case PLAT_SC_RESTORE:
      // Coming back from minimised must not set g_restorePending, or Wnd_OnPosChanged would clear
      // g_maximized and load the saved sizes.
      if (s_minimized[w->index]) {
        s_minimized[w->index] = 0;
        return 1;
      }
      if (main && !g_fullScreen) {
        if (!g_cfgResizable) {
          Wnd_NoteFrameChange(hwnd);
          Plat_WindowSetStyle(hwnd, Plat_WindowStyle(hwnd) & ~PLAT_WS_THICKFRAME);
        }
        // The restore is completed in Wnd_OnPosChanged, which puts the saved sizes back and clears
        // g_maximized.
        g_restorePending = 1;
      }
      return 1;
  }
  return 1;
}

// ---- activation, caption, title ----

static void Wnd_OnActivate(WindowRecord* w, uintptr_t wParam) {
  w->active = LoWord(wParam) != 0 ? 1 : 0;
  if (w->index == 0) g_mainWindowActive = w->active;
  Pres_RequestRepaint(w);
}

static void Wnd_BeginDragPause(uintptr_t hitTest) {
  if (hitTest == PLAT_HTCAPTION && g_pauseOnCaptionDrag) Wnd_BeginInactivePause();
}

static void Wnd_EndDragPause() {
  if (g_pauseOnCaptionDrag && g_enginePaused) Wnd_EndInactivePause();
}

// In mode 1 the double click is swallowed even while maximised, but then no event is left for the
// scripts.
static int Wnd_OnTitleDoubleClick(WindowRecord* w) {
  if (g_cfgTitleDoubleClick != 1) return 0;
  if (!g_maximized) g_titleDoubleClick = uint8_t(w->index + 1);
  return 1;
}

// ---- tray, movies ----

static int Wnd_OnTrayIcon(WindowRecord* w, PlatWindow* hwnd, uintptr_t wParam, intptr_t lParam) {
  if (w->index != 0 || wParam != WND_TRAY_ICON_ID) return 0;
  switch (uint32_t(lParam)) {
    case PLAT_WM_LBUTTONDOWN:
      Plat_WindowRaise(hwnd);
      Pres_RepaintWindow(w);
      return 1;
    case 0x0203:   // WM_LBUTTONDBLCLK
    case PLAT_WM_RBUTTONUP:
      Plat_WindowRaise(hwnd);
      if (w->root && w->root->payload) {
        auto* rec = static_cast<CgRecord*>(w->root->payload);
        rec->needsRedraw = 1;
        rec->hasDirty = 1;
        rec->dirtyRect[0] = rec->dirtyRect[1] = 0;
        // The dirty rectangle includes its last column and row, so a width of 640 gives 639.
        rec->dirtyRect[2] = int64_t(rec->width) - 1;
        rec->dirtyRect[3] = int64_t(rec->height) - 1;
      }
      Menu_QueuePopup(MENU_SET_TRAY);
      return 1;
  }
  return 0;
}

// ---- close and destroy ----

static void Wnd_OnClose(WindowRecord* w, PlatWindow* hwnd) {
  g_windowExists[w->index] = -1;
  Plat_WindowDestroy(hwnd);
}

static void Wnd_OnDestroy(WindowRecord* w) {
  if (w->closeMode != 3) {
    Menu_DestroySet(MENU_SET_BAR);
    // Whatever ends the program sets the quit flag before the window goes,
    // so that every thread ends with it.
    g_quitRequested = 1;
    Plat_PostQuitMessage(0);
  }
  if (w->index == 0) {
    Wnd_RemoveTrayIcon();
    Wnd_FreeShapeBitmap();
    g_mainWindow = nullptr;
  }
  // With the handle cleared, Wnd_DestroyAll skips this window and the geometry handlers return
  // early.
  w->handle = nullptr;
  // Otherwise a window created later at this index would take its first restore for one from
  // minimised.
  s_minimized[w->index] = 0;
}

// ---- the procedure ----

static intptr_t Wnd_MainProcBody(WindowRecord* w, PlatWindow* hwnd, uint32_t msg, uintptr_t wParam,
                                 intptr_t lParam) {
  auto def = [&] { return Plat_DefWindowProc(hwnd, msg, wParam, lParam); };
  switch (msg) {
    case PLAT_WM_ERASEBKGND: return (!g_fullScreen && !g_maximized) ? 0 : def();
    case PLAT_WM_PAINT: Pres_RepaintWindow(w); return def();
    case PLAT_WM_MOVE: Wnd_OnMove(w); return def();
    case PLAT_WM_SIZING: Wnd_OnSizing(w, uint32_t(wParam), reinterpret_cast<WndRect*>(lParam)); return def();
    case PLAT_WM_GETMINMAXINFO: Wnd_OnGetMinMaxInfo(w, reinterpret_cast<WndMinMaxInfo*>(lParam)); return def();
    case PLAT_WM_SIZE:
      if (wParam == 1) s_minimized[w->index] = 1;
      Wnd_OnSize(w, uint32_t(wParam));
      return def();
    case PLAT_WM_WINDOWPOSCHANGED: Wnd_OnPosChanged(w); return def();
    case PLAT_WM_COMMAND: g_menuCommand = LoWord(wParam); return def();
    // Returning 0 here is what swallows a command; otherwise the default handling carries it out.
    case PLAT_WM_SYSCOMMAND: return Wnd_OnSysCommand(w, hwnd, wParam) == 0 ? 0 : def();
    case PLAT_WM_ACTIVATE: Wnd_OnActivate(w, wParam); return def();
    case PLAT_WM_ACTIVATEAPP: Pres_RequestRepaint(w); return 0;
    case PLAT_WM_DISPLAYCHANGE: return def();
    case PLAT_WM_DROPFILES: Wnd_OnDropFiles(wParam); return def();
    case WND_TRAY_MESSAGE: return Wnd_OnTrayIcon(w, hwnd, wParam, lParam) ? 0 : def();
    case PLAT_WM_KEYDOWN: g_lastKeyDown = uint32_t(wParam); return def();
    // By default Alt or F10 would put the window into menu mode. Combinations such as Alt+F4
    // arrive with the other key's code and still get default handling.
    case PLAT_WM_SYSKEYDOWN: return (wParam == WND_VK_F10 || wParam == WND_VK_ALT) ? 0 : def();
    case PLAT_WM_MOUSEMOVE: g_mouseMoved = 0x80; return 0;
    case PLAT_WM_LBUTTONDOWN: Wnd_OnLeftButtonDown(w, lParam); return 0;
    case PLAT_WM_RBUTTONDOWN: g_lastMouseButton = 2; return 0;
    case PLAT_WM_MBUTTONDOWN: g_lastMouseButton = 4; return 0;
    // The delta is signed: 0xff88 is -120, one notch back. A later message replaces the value
    // rather than adding to it.
    case PLAT_WM_MOUSEWHEEL: g_wheelDelta = int16_t(HiWord(wParam)); return 0;
    case PLAT_WM_NCLBUTTONDOWN: Wnd_BeginDragPause(wParam); return def();
    case PLAT_WM_NCLBUTTONUP:
    case PLAT_WM_LBUTTONUP:
    case PLAT_WM_EXITSIZEMOVE: Wnd_EndDragPause(); return def();
    case PLAT_WM_NCLBUTTONDBLCLK: return Wnd_OnTitleDoubleClick(w) == 1 ? 0 : def();
    case PLAT_WM_TOUCH: In_OnTouch(hwnd, wParam, lParam); return def();
    case PLAT_MM_MCINOTIFY:
    case WND_MCI_NOTIFY_ALT: Wnd_OnMciNotify(wParam); return 0;
    case WND_GRAPH_EVENT: Wnd_OnGraphEvent(); return def();
    case PLAT_WM_CLOSE: Wnd_OnClose(w, hwnd); return 0;
    case PLAT_WM_DESTROY: Wnd_OnDestroy(w); return def();
  }
  return def();
}

intptr_t Wnd_MainProc(PlatWindow* hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  auto* w = static_cast<WindowRecord*>(Plat_WindowUser(hwnd));
  // Wnd_Create passes the record as the window's user pointer; without one there is no state to
  // work on.
  if (!w) return Plat_DefWindowProc(hwnd, msg, wParam, lParam);
  g_inWindowProc = 1;
  intptr_t r = Wnd_MainProcBody(w, hwnd, msg, wParam, lParam);
  g_inWindowProc = 0;
  return r;
}
