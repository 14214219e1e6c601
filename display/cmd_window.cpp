// The window, screen and tray commands. Each parameter takes effect in a
// fixed order, so a script can create a window and configure it in one
// command; anything that reaches the desktop goes through the platform's
// window requests, which run on the main thread.
#include "display/cmd_window.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "core/app.h"
#include "core/err.h"
#include "core/obj_tree.h"
#include "core/settings.h"
#include "core/str.h"
#include "display/display_mode.h"
#include "display/gpu.h"
#include "display/menu.h"
#include "display/present.h"
#include "display/window.h"
#include "display/window_geometry.h"
#include "graphics/cg_record.h"
#include "graphics/compose.h"
#include "graphics/dirty.h"
#include "platform/input/plat_input.h"
#include "platform/time/plat_time.h"
#include "platform/window/plat_window_ext.h"
#include "script/args.h"
#include "script/project_config.h"
#include "script/script_files.h"
#include "script/sysvar.h"
#include "script/tasks.h"
#include "script/var.h"

constexpr uint32_t CMD_SCREEN_SETTINGS = 93;
constexpr uint32_t CMD_TRAY_ICON = 100;
constexpr uint32_t CMD_WINDOW = 105;
constexpr uint32_t CMD_WINDOW_HIDE = 106;
constexpr uint32_t CMD_WINDOW_INFO = 107;

constexpr uint32_t ERR_NO_OBJECT = 101250;
constexpr uint32_t ERR_NOT_FOR_MAIN = 101310;
constexpr uint32_t ERR_NO_TITLE = 101320;
constexpr uint32_t ERR_HIDE_MAIN = 101330;

// Argument checks the handlers repeat whatever the game's command table says.
constexpr uint32_t CHECK_POSITIVE = 2;
constexpr uint32_t CHECK_WINDOW_INDEX = 28;   // 0..3 over the whole 64-bit value

// "サイズが 0x0 のレイヤセットを表示対象に指定することは出来ません。"
static const char MSG_EMPTY_LAYER_SET[] =
    "\x83T\x83" "C\x83Y\x82\xaa 0x0 \x82\xcc\x83\x8c\x83" "C\x83\x84\x83Z\x83" "b\x83g\x82\xf0\x95\\\x8e\xa6\x91\xce"
    "\x8f\xdb\x82\xc9\x8ew\x92\xe8\x82\xb7\x82\xe9\x82\xb1\x82\xc6\x82\xcd\x8fo\x97\x88\x82\xdc\x82\xb9\x82\xf1\x81"
    "B";
// "ICON ERR.\r\nレイヤサイズが %dx%d ではありません。"
static const char MSG_ICON_SIZE[] =
    "ICON ERR.\r\n\x83\x8c\x83" "C\x83\x84\x83T\x83" "C\x83Y\x82\xaa %dx%d \x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc"
    "\x82\xb9\x82\xf1\x81" "B";
// "ウィンドウが生成できませんでした。" with the caption "エラー"
static const char MSG_NO_WINDOW[] =
    "\x83" "E\x83" "B\x83\x93\x83h\x83" "E\x82\xaa\x90\xb6\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5"
    "\x82\xb5\x82\xbd\x81" "B";
static const char CAPTION_ERROR[] = "\x83G\x83\x89\x81[";

// ---- arguments ----

static bool Given(uint32_t p) { return g_argSlot[p] != 0; }
// Slot 0 stands for a parameter that was not given, and this reads it unchecked, so callers test
// Given first. Str needs no such test: it turns a missing parameter or a null text into an empty
// string.
static int64_t Int(uint32_t p) { return g_argInt[g_argSlot[p]]; }
static const char* Str(uint32_t p) { return Given(p) && g_argStr[g_argSlot[p]] ? g_argStr[g_argSlot[p]] : ""; }

static const char* CommandName(uint32_t c) { return g_cmdNames[c] ? g_cmdNames[c] : ""; }
static const char* ParamName(uint32_t c, uint32_t p) {
  return g_cmdParamNames[c] && p < g_cmdParamCount[c] ? g_cmdParamNames[c][p] : "";
}

// Copies text into a buffer of `size` bytes, cut on a character boundary.
static void CopyCut(char* out, size_t size, const char* text) {
  // size must be at least 1, or size - 1 wraps round. One byte is kept for the terminator: a
  // 263-byte title holds at most 262 bytes, or 261 when a double-byte character would straddle the
  // limit.
  size_t n = Str_CharBoundary(text, size - 1);
  memcpy(out, text, n);
  out[n] = 0;
}

// The object a name resolved against `base` names under `root`: 1 found, 0
// not there (a layer must have its record), -1 when the name does not
// resolve (reported).
static int FindObject(const char* name, const char* base, TreeNode* root, TreeNode** node, std::string* path,
                      bool layer = true) {
  char full[OBJ_PATH_SIZE];
  // On -1 neither *node nor *path is written. Otherwise *path gets the resolved name even when the
  // lookup fails, so the caller can report the full path instead of the script's short form.
  if (Obj_ResolvePath(full, sizeof full, name, base, 0) < 0) return -1;
  *path = full;
  *node = root ? Obj_FindByPath(root, full, 2) : nullptr;
  return *node && (!layer || (*node)->payload) ? 1 : 0;
}

// A layer the window command needs: null after the not-found report.
static TreeNode* NeedLayer(uint32_t param, bool* failed) {
  TreeNode* node = nullptr;
  std::string path;
  // Both failures end in null, but only the unfound object is reported here; an unresolved name
  // already has its report, and a second one would be shown for the same mistake.
  int r = FindObject(Str(param), g_cgNameBase, g_objRoot, &node, &path);
  if (r == 1) return node;
  if (r == 0) Err_ReportAtLineFmt(ERR_NO_OBJECT, 1, CommandName(CMD_WINDOW), path.c_str());
  *failed = true;
  return nullptr;
}

static void MarkWholeDirty(CgRecord* r) {
  if (!r) return;
  r->hasDirty = 1;
  r->dirtyRect[0] = r->dirtyRect[1] = 0;
  // The rectangle's right and bottom edges are inclusive: an 800 x 600 record gets 0, 0, 799, 599.
  // Widening to 64 bits before the subtraction keeps an unsigned size of 0 from wrapping.
  r->dirtyRect[2] = int64_t(r->width) - 1;
  r->dirtyRect[3] = int64_t(r->height) - 1;
  r->needsRedraw = 1;
}

// The picture, output and transfer buffer of a window whose logical size
// changed (the scaler must never read or write past the buffers).
static void FollowLogicalSize(WindowRecord* w) {
  // Callers store the new logicalWidth and logicalHeight first, since the viewport, the bitmap
  // header and the screen image are all renewed from the record. A window that has no screen image
  // yet does not get one here.
  w->viewport[0] = w->viewport[1] = 0;
  w->viewport[2] = int32_t(w->logicalWidth);
  w->viewport[3] = int32_t(w->logicalHeight);
  App_InitWindowBitmapInfo(w);
  if (w->screenImage) Cg_AllocWindowScreen(w->index, w->logicalWidth, w->logicalHeight);
}

// ---- command 93 ----

static void SetTimerGroup(int group, int64_t value) {
  AppLockGuard lock(LOCK_STATE);
  uint32_t now = Plat_TimeMs();
  // Stopping records the time once; a second stop changes nothing, because the group is no longer
  // running. Values other than 0 and 1 leave the group as it is.
  if (value == 0 && g_timerGroupRunning[group]) {
    g_timerGroupRunning[group] = 0;
    g_timerGroupStopTime[group] = now;
  } else if (value == 1 && !g_timerGroupRunning[group]) {
    // The start moves forward by the length of the pause, so the paused time does not count.
    // Started at 1000, stopped at 5000 and resumed at 8000, the start becomes 4000, and the
    // distance to now is 4000 again, as it was at the stop.
    g_timerGroupStart[group] += now - g_timerGroupStopTime[group];
    g_timerGroupStopTime[group] = 0;
    g_timerGroupRunning[group] = 1;
  }
}

int Cmd_ScreenSettings() {
  if (Vm_FetchArgs(CMD_SCREEN_SETTINGS) != 0) return -1;
  if (Given(0)) g_blockScreenSaver = uint8_t(Int(0));
  // Ignored unless the main window is active at this moment; the old setting then stays.
  if (Given(1) && g_windows[0].active) g_runWhileInactive = uint8_t(Int(1));
  // The size is taken only as a pair with both sides above 0; one side alone, or a zero or
  // negative side, leaves the picture unchanged without a report.
  if (Given(2) && Given(3) && Int(2) > 0 && Int(3) > 0) {
    WindowRecord* w = &g_windows[0];
    w->logicalWidth = Int(2);
    w->logicalHeight = Int(3);
    FollowLogicalSize(w);
    // In full screen or maximised the client area keeps its size and only the screen buffer is
    // rebuilt for the new picture. Otherwise client and output both take the logical size, and the
    // transfer buffer is fitted to that output.
    if (g_fullScreen || g_maximized) {
      Disp_RecreateScreenBuffer(w->logicalWidth, w->logicalHeight, g_clientSize.width, g_clientSize.height);
      Wnd_BlankClient(w);
    } else {
      g_clientSize = {w->logicalWidth, w->logicalHeight};
      g_outputSize = g_clientSize;
      Pres_FitTransferBuffer(g_outputSize.width, g_outputSize.height);
    }
    if (g_useDirect3D) g_deviceResetRequest = 1;
  }
  // Parameters 4 to 7 drive timer groups 0 to 3.
  for (int g = 0; g < 4; g++)
    if (Given(uint32_t(4 + g))) SetTimerGroup(g, Int(uint32_t(4 + g)));
  return 0;
}

// ---- window shape ----

// The copy of the last shape layer, every pixel made opaque.
static std::mutex s_shapeLock;
static std::vector<uint32_t> s_shapeBitmap;
static int s_shapeWidth = 0, s_shapeHeight = 0;

void Wnd_FreeShapeBitmap() {
  std::lock_guard<std::mutex> g(s_shapeLock);
  // Swapping with an empty vector releases the memory, which clear() would keep as capacity.
  std::vector<uint32_t>().swap(s_shapeBitmap);
  s_shapeWidth = s_shapeHeight = 0;
}

// Turns each row into one-pixel-high rectangles covering its runs of non-black pixels; alpha is
// masked off. A row with colours 0, 0, 5, 5, 0, 7 gives a run at x = 2 of width 2 and one at x = 5
// of width 1. Runs are not merged across rows, so detailed pictures need many rectangles. An
// all-black picture returns true with an empty list.
bool Wnd_RegionFromBitmap(const uint32_t* pixels, int width, int height, std::vector<PlatRect>* out) {
  out->clear();
  if (!pixels || width <= 0 || height <= 0) return false;
  for (int y = 0; y < height; y++) {
    const uint32_t* row = pixels + size_t(y) * size_t(width);
    int x = 0;
    while (x < width) {
      while (x < width && (row[x] & 0x00ffffffu) == 0) x++;
      if (x == width) break;
      int start = x;
      while (x < width && (row[x] & 0x00ffffffu) != 0) x++;
      // At most WND_REGION_MAX_RECTS - 1 rectangles are accepted. One more drops the whole list,
      // so a caller never gets a shape that is cut off part way down.
      if (int(out->size()) + 1 >= WND_REGION_MAX_RECTS) {
        out->clear();
        return false;
      }
      out->push_back(PlatRect{start, y, x - start, 1});
    }
  }
  return true;
}

int Wnd_SetShapeFromLayer(PlatWindow* hwnd, const CgRecord* layer) {
  // Returns -1 for a missing or empty layer, and also when the region needs too many rectangles.
  // In each of these cases the window's present shape is not touched, because the platform call
  // comes last.
  if (!layer || !layer->pixels || layer->width == 0 || layer->height == 0) return -1;
  const int width = int(layer->width), height = int(layer->height);
  std::vector<PlatRect> rects;
  {
    // The lock covers the shared copy while it is resized, filled and scanned. The rectangles are
    // local, so it is released before the platform request and is not held while that runs on the
    // main thread.
    std::lock_guard<std::mutex> g(s_shapeLock);
    s_shapeBitmap.resize(size_t(width) * size_t(height));
    for (size_t i = 0; i < s_shapeBitmap.size(); i++) s_shapeBitmap[i] = layer->pixels[i] | 0xff000000u;
    s_shapeWidth = width;
    s_shapeHeight = height;
    if (!Wnd_RegionFromBitmap(s_shapeBitmap.data(), width, height, &rects)) return -1;
  }
  // A desktop that cannot shape windows leaves the window whole.
  Plat_WindowSetShape(hwnd, rects.data(), int(rects.size()));
  return 0;
}

// ---- command 105 ----

// Resizes an existing window so its client takes a requested width (or
// height), the other side following the picture's aspect, at most the
// monitor's size.
static void RequestClientSize(WindowRecord* w, int64_t value, bool byWidth) {
  // The divisions truncate. For an 800 x 600 picture a requested width of 1000 gives a height of
  // 750, and a requested height of 500 gives a width of 666.
  const int64_t lw = w->logicalWidth, lh = w->logicalHeight;
  if (lw <= 0 || lh <= 0 || !w->handle) return;
  // The monitor's rectangle is preferred, with the screen's size as the fallback; when both are 0
  // the request is not limited.
  int64_t monW = g_monitorRect.width > 0 ? g_monitorRect.width : g_screenCaps.width;
  int64_t monH = g_monitorRect.height > 0 ? g_monitorRect.height : g_screenCaps.height;
  int64_t cw, ch;
  if (byWidth) {
    cw = monW > 0 && value > monW ? monW : value;
    ch = cw * lh / lw;
  } else {
    ch = monH > 0 && value > monH ? monH : value;
    cw = lw * ch / lh;
  }
  // A very flat picture can truncate the other side to 0, and such a request is dropped. The upper
  // test keeps the conversion to int from losing bits.
  if (cw > 0 && ch > 0 && cw <= INT32_MAX && ch <= INT32_MAX) Plat_WindowSetClientSize(w->handle, int(cw), int(ch));
}

static void SetTitle(WindowRecord* w, const char* title) {
  // An empty or null title becomes one space, so the record's title is never empty.
  CopyCut(w->title, sizeof w->title, title && title[0] ? title : " ");
}

// Fills the record first, since Wnd_Create is handed the record and its title. A title is required
// for a new window, while a missing size falls back to WND_SUB_DEFAULT_SIZE.
static int CreateSubWindow(WindowRecord* w, int index) {
  w->x = w->y = 0;
  w->logicalWidth = Given(7) ? Int(7) : WND_SUB_DEFAULT_SIZE;
  w->logicalHeight = Given(8) ? Int(8) : WND_SUB_DEFAULT_SIZE;
  if (!Given(1)) {
    Err_ReportAtLine(ERR_NO_TITLE, 1);
    return -1;
  }
  SetTitle(w, Str(1));
  // The index is part of the class name, so each window gets a class of its own, ending for
  // example in _sub_2.
  std::string className = std::string(g_instanceName) + "_sub_" + std::to_string(index);
  if (Wnd_Create(w, 0, className.c_str(), w->title) == 0) {
    Err_ShowBox(CAPTION_ERROR, "%s", MSG_NO_WINDOW);
    return -1;
  }
  if (index > 0) Plat_WindowShow(w->handle, PLAT_SW_SHOW);
  App_InitMainWindowRecord(w, nullptr);
  // Set only after creation succeeded. A failed attempt leaves the slot marked as not existing, so
  // the next window command for this index tries again.
  g_windowExists[index] = 1;
  return 0;
}

// Parameter 21: the layer set the window shows.
static int SetLayerSet(WindowRecord* w) {
  bool failed = false;
  TreeNode* node = NeedLayer(21, &failed);
  if (!node) return -1;
  // The old root loses its mark before the new one gets it. In the reverse order, naming the layer
  // set that is already shown would leave it unmarked.
  if (w->root && w->root->payload) static_cast<CgRecord*>(w->root->payload)->isWindowRoot = 0;
  auto* rec = static_cast<CgRecord*>(node->payload);
  rec->isWindowRoot = 1;
  w->root = node;
  Dirty_AddLayerRect(node);
  // An empty layer set cannot be presented, so its mark is taken back, the window is left without
  // a root and the program is asked to quit. The previous root is not restored.
  if (rec->width == 0 || rec->height == 0) {
    Err_ShowBox("", "%s", MSG_EMPTY_LAYER_SET);
    rec->isWindowRoot = 0;
    w->root = nullptr;
    g_quitRequested = 1;
    return -1;
  }
  MarkWholeDirty(rec);
  return 0;
}

// Arguments are checked first, then sizes, creation, and the settings that need a handle. Nothing
// is rolled back: when a later parameter fails, the earlier ones have already taken effect and the
// following ones are skipped.
int Cmd_Window() {
  if (Vm_FetchArgs(CMD_WINDOW) != 0) return -1;
  const int64_t index64 = Given(0) ? Int(0) : 0;
  // Must come before the conversion to int: 4294967296 would otherwise become 0 and address the
  // main window.
  if (Vm_CheckArg(CMD_WINDOW, 0, CHECK_WINDOW_INDEX, index64) != 0) return -1;
  // Sizes the others are divided by are never 0 or less.
  for (uint32_t p : {7u, 8u, 9u, 10u})
    if (Given(p) && Vm_CheckArg(CMD_WINDOW, p, CHECK_POSITIVE, Int(p)) != 0) return -1;
  const int index = int(index64);
  WindowRecord* w = &g_windows[index];
  bool exists = g_windowExists[index] == 1;

  bool sizeChanged = false;
  // In full screen or maximised, size parameters do not change an existing window. A window still
  // to be created reads parameters 7 and 8 again in CreateSubWindow.
  if (!g_fullScreen && !g_maximized) {
    if (Given(7) && Int(7) != w->logicalWidth) {
      w->logicalWidth = Int(7);
      sizeChanged = true;
    }
    if (Given(8) && Int(8) != w->logicalHeight) {
      w->logicalHeight = Int(8);
      sizeChanged = true;
    }
    // Comes after parameters 7 and 8 so that the aspect ratio is that of the new logical size.
    if (exists && Given(9)) RequestClientSize(w, Int(9), true);
    if (exists && Given(10)) RequestClientSize(w, Int(10), false);
  }
  if (exists && sizeChanged) {
    Plat_WindowSetClientSize(w->handle, int(w->logicalWidth), int(w->logicalHeight));
    FollowLogicalSize(w);
    // The client, output and transfer buffer globals describe the main window only; a sub-window
    // must not overwrite them.
    if (index == 0) {
      g_clientSize = {w->logicalWidth, w->logicalHeight};
      g_outputSize = g_clientSize;
      Pres_FitTransferBuffer(g_outputSize.width, g_outputSize.height);
    }
  }
  // From here on the steps use w->handle, so a missing window has to be created before them.
  if (!exists) {
    if (CreateSubWindow(w, index) != 0) return -1;
    exists = true;
  }
  if (Given(1)) {
    SetTitle(w, Str(1));
    Plat_WindowSetTitle(w->handle, w->title);
  }
  if (Given(2)) {
    w->alpha = uint32_t(Int(2));
    // The opacity request is limited to 0..256: -5 is sent as 0 and 300 as 256.
    Plat_WindowSetOpacity(w->handle, Int(2) < 0 ? 0 : Int(2) > 256 ? 256 : int(Int(2)));
  }
  if (Given(3)) {
    uint8_t shown = uint8_t(Int(3));
    // The desktop is asked only when the stored state changes, so repeating the same value sends
    // no request.
    if (shown != w->shown) Plat_WindowShow(w->handle, Int(3) > 0 ? PLAT_SW_SHOW : PLAT_SW_HIDE);
    w->shown = shown;
  }
  if (Given(4)) w->x = int32_t(Int(4));
  if (Given(5)) w->y = int32_t(Int(5));
  // One move carries both coordinates; the one not given comes from the record. With only x given,
  // the window keeps its recorded y.
  if (Given(4) || Given(5)) Plat_WindowMove(w->handle, w->x, w->y);
  if (Given(6)) {
    const int64_t z = Int(6);
    // Order 3 places a window relative to the main window, which makes no sense for the main
    // window itself. Values outside 0..3 end up as PLAT_Z_NOT_TOPMOST.
    if (index == 0 && z == 3) {
      Err_ReportAtLineFmt(ERR_NOT_FOR_MAIN, 1, CommandName(CMD_WINDOW), ParamName(CMD_WINDOW, 6));
      return -1;
    }
    int order = z == 1 ? PLAT_Z_TOPMOST : z == 0 ? PLAT_Z_TOP : z == 2 ? PLAT_Z_BOTTOM : z == 3 ? PLAT_Z_AFTER
                                                                                              : PLAT_Z_NOT_TOPMOST;
    Plat_WindowSetZOrder(w->handle, order, g_windows[0].handle);
  }
  if (Given(16)) w->maximizeMode = uint8_t(Int(16));
  if (Given(17)) w->minimizeMode = uint8_t(Int(17));
  if (Given(18)) {
    // Mode 3 closes just the one window, so the main window accepts 0 to 2 only.
    if (index == 0 && (Int(18) < 0 || Int(18) > 2)) {
      Err_ReportAtLineFmt(ERR_NOT_FOR_MAIN, 1, CommandName(CMD_WINDOW), ParamName(CMD_WINDOW, 18));
      return -1;
    }
    w->closeMode = uint8_t(Int(18));
  }
  if (Given(19)) Plat_WindowFlash(w->handle, uint32_t(Int(19)), Given(20) ? uint32_t(Int(20)) : 0);
  if (Given(21) && SetLayerSet(w) != 0) return -1;
  if (Given(22)) {
    // Emptied first, so an empty parameter skips the path lookup and passes an empty name to
    // Menu_BuildMenuBar.
    w->menuBarName[0] = 0;
    if (Str(22)[0] && Obj_ResolvePath(w->menuBarName, sizeof w->menuBarName, Str(22), g_menuBasePath, 0) < 0)
      return -1;
    if (Menu_BuildMenuBar(w->menuBarName, w->handle) != 0) return -1;
  }
  if (Given(23)) {
    bool failed = false;
    TreeNode* node = NeedLayer(23, &failed);
    if (!node) return -1;
    // A layer that yields no shape ends the command with 1, not -1, and the parameters handled
    // below are not applied.
    if (Wnd_SetShapeFromLayer(g_windows[0].handle, static_cast<CgRecord*>(node->payload)) != 0) return 1;
  }
  if (Given(24)) {
    bool failed = false;
    TreeNode* node = NeedLayer(24, &failed);
    if (!node) return -1;
    g_dragLayerNode = node;
    g_dragLayerOn = 1;
  }
  if (Given(12) && !g_fullScreen) {
    // The style is read back and one bit changed, so the window's other style bits survive. Any
    // value but 1 clears the maximise box.
    uint32_t style = Plat_WindowStyle(w->handle);
    Plat_WindowSetStyle(w->handle, Int(12) == 1 ? style | PLAT_WS_MAXIMIZEBOX : style & ~PLAT_WS_MAXIMIZEBOX);
  }
  if (Given(11) && Int(11) == 1) Plat_WindowSetForeground(w->handle);
  // Only the main window can switch. A nonzero result marks the whole picture for redrawing, as
  // the partial dirty area would not cover it.
  if (Given(13) && index == 0 && Disp_SetFullScreen(int8_t(Int(13))) != 0 && w->root)
    MarkWholeDirty(static_cast<CgRecord*>(w->root->payload));
  if (Given(14)) {
    switch (Int(14)) {
      case 1: Plat_WindowShow(w->handle, PLAT_SW_MINIMIZE); break;
      case 2:
        Plat_WindowShow(w->handle, PLAT_SW_MINIMIZE);
        Plat_WindowShow(w->handle, PLAT_SW_HIDE);
        break;
      case 0:
        // The flags are cleared before the repaint, so it already sees the window as not
        // maximised. Values other than 0, 1 and 2 do nothing.
        Plat_WindowShow(w->handle, PLAT_SW_RESTORE);
        g_restorePending = 0;
        g_maximized = 0;
        g_deviceResetRequest = 1;
        Pres_RepaintWindow(w);
        break;
    }
  }
  // Toggles on the current flag, whatever value is given. It runs after parameter 14, so restoring
  // with 14 = 0 in the same command makes this post a maximise.
  if (Given(15))
    Plat_PostMessage(w->handle, PLAT_WM_SYSCOMMAND, g_maximized ? PLAT_SC_RESTORE : PLAT_SC_MAXIMIZE, 0);
  // The setting is stored even in full screen, but the frame is changed only outside it.
  if (Given(25) && uint8_t(Int(25)) != g_cfgResizable) {
    g_cfgResizable = uint8_t(Int(25));
    if (!g_fullScreen && w->handle) {
      Wnd_NoteFrameChange(w->handle);
      uint32_t style = Plat_WindowStyle(w->handle);
      Plat_WindowSetStyle(w->handle, g_cfgResizable ? style | PLAT_WS_THICKFRAME : style & ~PLAT_WS_THICKFRAME);
    }
  }
  return 0;
}

// ---- command 106 ----

int Cmd_WindowHide() {
  if (Vm_FetchArgs(CMD_WINDOW_HIDE) != 0) return -1;
  if (!Given(0)) return 0;
  const int64_t index = Int(0);
  // Tested before the range check so that the main window gets its own message. A missing index is
  // no error and hides nothing.
  if (index == 0) {
    Err_ReportAtLineFmt(ERR_HIDE_MAIN, 1, CommandName(CMD_WINDOW_HIDE), ParamName(CMD_WINDOW_HIDE, 0), index);
    return -1;
  }
  if (Vm_CheckArg(CMD_WINDOW_HIDE, 0, CHECK_WINDOW_INDEX, index) != 0) return -1;
  Plat_WindowShow(g_windows[index].handle, PLAT_SW_HIDE);
  return 0;
}

// ---- command 107 ----

int Cmd_WindowInfo() {
  if (Vm_FetchArgs(CMD_WINDOW_INFO) != 0) return -1;
  // Parameter 1 names the variable that receives the answer; without it there is nothing to do.
  if (!Given(1)) return 0;
  const int64_t index = Given(0) ? Int(0) : 0;
  if (Vm_CheckArg(CMD_WINDOW_INFO, 0, CHECK_WINDOW_INDEX, index) != 0) return -1;
  const uint8_t n = g_argSlot[1];
  const uint32_t id = g_argVarId[n];
  const int64_t element = g_argVarIndex[n];
  const VarRecord* target = Var_Record(id);
  const uint8_t type = target ? target->type : uint8_t(VAR_TYPE_NONE);
  WindowRecord* w = &g_windows[index];
  // A window that does not exist answers every query with an empty string or zero, according to
  // the variable's type, and without an error. Parameter 2, which yields 1 below, therefore serves
  // as a test for existence.
  if (g_windowExists[index] != 1) {
    if (type == VAR_TYPE_STRING) Var_SetString(id, element, "");
    else if (type == VAR_TYPE_FLOAT) Var_SetDouble(id, element, 0.0);
    else Var_SetNumber(id, element, 0);
    return 0;
  }
  // Stores a numeric answer, or reports the wrong type and returns -1 when the variable is neither
  // integer nor float. One query is answered per call: the first given parameter in the order
  // tested below wins.
  auto number = [&](int64_t v) {
    if (type != VAR_TYPE_INT && type != VAR_TYPE_FLOAT) {
      Err_ReportAtLine(VAR_ERR_WRONG_TYPE, 1);
      return -1;
    }
    Var_SetNumber(id, element, v);
    return 0;
  };
  PlatRect r{};
  if (Given(2)) return number(1);
  if (Given(3)) return number(w->alpha);
  if (Given(4)) return number(w->shown);
  if (Given(5)) return number(w->active);
  if (Given(6)) {
    // Unlike the numeric queries, a variable of another type is left unchanged here and the
    // command still succeeds.
    if (type == VAR_TYPE_STRING) Var_SetString(id, element, w->title);
    return 0;
  }
  if (Given(7) || Given(8)) {
    if (Plat_WindowFrameRect(w->handle, &r)) {
      // The record takes over the window's actual position. If the user dragged the window to 300,
      // 200, a later window command giving only x = 0 then moves it to 0, 200.
      w->x = r.x;
      w->y = r.y;
    }
    return number(Given(7) ? r.x : r.y);
  }
  if (Given(10)) return number(w->logicalWidth);
  if (Given(11)) return number(w->logicalHeight);
  if (Given(12) || Given(13)) {
    Plat_WindowClientRect(w->handle, &r);
    return number(Given(12) ? r.width : r.height);
  }
  if (Given(15)) return number(g_fullScreen);
  if (Given(16)) return number(g_maximized);
  if (Given(14)) return number(g_monitorIndex);
  if (Given(17)) {
    bool iconic = Plat_WindowIsMinimized(w->handle);
    if (type == VAR_TYPE_INT) Var_SetNumber(id, element, iconic ? 1 : 0);
    else if (type == VAR_TYPE_FLOAT) Var_SetDouble(id, element, iconic ? 1.0 : 0.0);
    else return number(0);
  }
  return 0;
}

// ---- command 100 and the icon ----

static std::atomic<uint8_t> s_trayShown{0};
// Kept between commands: a tip given without showing the icon is used at the next show, and a show
// without a tip repeats the last one.
static char s_trayTip[WND_TRAY_TIP_SIZE];
// The icon made from a layer (empty: the program's icon), and the buffer the
// layer's rows are copied through.
static std::vector<uint8_t> s_trayIcon;
static std::vector<uint8_t> s_trayScratch;

bool Wnd_TrayIconShown() { return s_trayShown != 0; }

void Wnd_RemoveTrayIcon() {
  if (!s_trayShown.exchange(0)) return;
  Plat_TrayRemove(WND_TRAY_ICON_ID);
}

// The icon from a layer of exactly 16 x 16 pixels; false after its box.
static bool IconFromLayer(const CgRecord* rec) {
  if (!rec || !rec->pixels || rec->width != uint32_t(WND_TRAY_ICON_SIDE) ||
      rec->height != uint32_t(WND_TRAY_ICON_SIDE)) {
    Err_ShowBox("", MSG_ICON_SIZE, WND_TRAY_ICON_SIDE, WND_TRAY_ICON_SIDE);
    return false;
  }
  // Four bytes a pixel: 16 x 16 pixels take 1024 bytes, which fit the 2048-byte scratch buffer.
  // The buffer is allocated once and reused.
  const size_t bytes = size_t(WND_TRAY_ICON_SIDE) * WND_TRAY_ICON_SIDE * 4;
  if (s_trayScratch.empty()) s_trayScratch.assign(2048, 0);
  memcpy(s_trayScratch.data(), rec->pixels, bytes);
  // Pixels without any alpha are an opaque picture, as the desktop takes an
  // icon whose alpha is all zero.
  bool anyAlpha = false;
  for (size_t i = 3; i < bytes; i += 4) anyAlpha = anyAlpha || s_trayScratch[i] != 0;
  if (!anyAlpha)
    for (size_t i = 3; i < bytes; i += 4) s_trayScratch[i] = 255;
  s_trayIcon.assign(s_trayScratch.begin(), s_trayScratch.begin() + ptrdiff_t(bytes));
  return true;
}

// The layer is looked up before anything changes, so a failed lookup leaves tip and icon as they
// were. An unresolved name returns -1, while an object that is not there ends the command quietly
// with 0.
int Cmd_TrayIcon() {
  if (Vm_FetchArgs(CMD_TRAY_ICON) != 0) return -1;
  const CgRecord* layer = nullptr;
  if (Given(2)) {
    TreeNode* node = nullptr;
    std::string path;
    int r = FindObject(Str(2), g_cgNameBase, g_objRoot, &node, &path);
    if (r < 0) return -1;
    if (r == 0) return 0;
    layer = static_cast<const CgRecord*>(node->payload);
  }
  if (Given(1)) CopyCut(s_trayTip, sizeof s_trayTip, Str(1));
  if (Given(0)) {
    if (Int(0) == 1) {
      // Cleared before each show, so a command without a layer, or with one of the wrong size,
      // falls back to the program's icon instead of an earlier layer's.
      s_trayIcon.clear();
      if (layer) IconFromLayer(layer);
      const bool own = !s_trayIcon.empty();
      const int side = own ? int(WND_TRAY_ICON_SIDE) : int(WND_ICON_SIZE);
      // A desktop without a notification area shows nothing; the scripts
      // see the icon as shown all the same.
      Plat_TrayShow(g_mainWindow, WND_TRAY_ICON_ID, WND_TRAY_MESSAGE, own ? s_trayIcon.data() : Wnd_ProgramIcon(),
                    side, side, s_trayTip);
      s_trayShown = 1;
    } else {
      Wnd_RemoveTrayIcon();
    }
  }
  if (Given(3)) {
    TreeNode* node = nullptr;
    std::string path;
    // A menu node needs no record, hence the false. A menu that is not found is skipped without a
    // report, and the tray keeps the popup it had.
    int r = FindObject(Str(3), g_menuBasePath, g_menuRoot, &node, &path, false);
    if (r < 0) return -1;
    if (r == 1 && Menu_BuildPopupSet(MENU_SET_TRAY, node) != 0) return -1;
  }
  return 0;
}
