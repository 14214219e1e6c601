// The cursor: requests to show or hide reach the desktop once per frame, so
// shows and hides stay balanced; the shape and position go to the desktop
// at once (on the main thread).
#include "display/cursor.h"

#include <cstring>
#include <vector>

#include "core/app.h"
#include "core/err.h"
#include "core/obj_tree.h"
#include "display/input.h"
#include "display/present.h"
#include "display/window.h"
#include "graphics/cg_record.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/input/plat_input.h"
#include "platform/time/plat_time.h"
#include "platform/window/plat_window.h"
#include "script/args.h"
#include "script/control_flow.h"

// Keeps a wanted visibility for the pointer apart from what the desktop has been told. Commands,
// the run-modes hook and the auto-hide countdown change the shown flag and leave a request, which
// the frame step or a caller about to block then hands to the desktop. The countdown lives in
// window 0's record: it is armed, runs out into a hide, and is disarmed by input so that it starts
// afresh. Shape and position changes skip the request and call the platform directly.
std::atomic<uint8_t> g_cursorShown{1};
std::atomic<uint8_t> g_cursorRequest{0};
std::atomic<uint8_t> g_cursorAutoHide{1};
std::atomic<uint32_t> g_cursorHideDelay{2500};

constexpr uint32_t CMD_CURSOR = 69;

// "CURSOR ERR.\r\nレイヤサイズが %dx%d ではありません。"
static const char TEXT_CURSOR_SIZE[] =
    "CURSOR ERR.\r\n\x83\x8c\x83\x43\x83\x84\x83T\x83\x43\x83Y\x82\xaa %dx%d \x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc"
    "\x82\xb9\x82\xf1\x81\x42";
// "CURSOR CreateIconIndirect エラー"
static const char TEXT_CURSOR_FAILED[] = "CURSOR CreateIconIndirect \x83G\x83\x89\x81[";

// The picture the last layer cursor was made from (width x height x 4 + 1024
// bytes, sized again when that changes).
static std::vector<uint8_t> s_scratch;

// Does nothing when the cursor already counts as shown, so a running countdown then stays armed.
// It only leaves a request: code that blocks before the next frame, as the dialogs do, must call
// Cur_ApplyRequest itself.
void Cur_ForceVisible() {
  if (g_cursorShown) return;
  g_windows[0].autoHideArmed = 0;
  g_cursorRequest = 1;
  g_cursorShown = 1;
}

void Cur_ApplyRequest() {
  // Reading and clearing are one atomic step, so a request stored meanwhile is kept for the next
  // call. Only the latest request survives; an earlier one not yet applied is overwritten.
  uint8_t r = g_cursorRequest.exchange(0);
  if (r == 1) Plat_ShowCursor(true);
  else if (r == 2) Plat_ShowCursor(false);
}

// Command 49 turning the mouse keys off hides the cursor, turning them on
// shows it.
static void RunModesRequest(int show) {
  g_cursorRequest = show ? 1 : 2;
  g_cursorShown = show ? 1 : 0;
}

void Cur_InstallHooks() { g_vmCursorRequest = RunModesRequest; }

void Cur_ResetForTest() {
  g_cursorShown = 1;
  g_cursorRequest = 0;
  g_cursorAutoHide = 1;
  g_cursorHideDelay = 2500;
  g_windows[0].autoHideArmed = 0;
  g_windows[0].autoHideStart = 0;
  s_scratch.clear();
}

void Cur_FrameAutoHide() {
  WindowRecord& w = g_windows[0];
  // Runs again in the frame after a wake has disarmed the countdown, which is how input restarts
  // the full delay.
  if (g_cursorAutoHide && !w.autoHideArmed) {
    w.autoHideArmed = 1;
    w.autoHideStart = Plat_TimeMs();
  }
  if (w.autoHideArmed) {
    // Armed at 10000 with a delay of 2500, the hide comes in the first frame whose time is past
    // 12500. Testing the shown flag keeps later frames from asking again.
    if (w.autoHideStart + g_cursorHideDelay < g_paceNow && g_cursorShown) {
      g_cursorRequest = 2;
      g_cursorShown = 0;
    }
    // Leaving the window far behind or an open menu bar wakes the cursor regardless; movement,
    // buttons and wheel do so only when their switch in the window record is on.
    bool wake = In_CursorFarOutside(0) || g_menuBarShown ||
                (g_keyCounter[IN_KEY_MOVED] > 0 && w.showCursorOnMove) ||
                ((g_keyCounter[1] > 0 || g_keyCounter[2] > 0 || g_keyCounter[4] > 0) && w.showCursorOnButton) ||
                ((g_keyCounter[IN_KEY_WHEEL_UP] > 0 || g_keyCounter[IN_KEY_WHEEL_DOWN] > 0) && w.showCursorOnWheel);
    if (g_cursorAutoHide && wake) {
      w.autoHideArmed = 0;
      Cur_ForceVisible();
    }
  }
  Cur_ApplyRequest();
}

bool Cur_FromImage(WindowRecord*, TreeNode* layer, int width, int height, int hotX, int hotY) {
  auto* rec = layer ? static_cast<CgRecord*>(layer->payload) : nullptr;
  // Cmd_Cursor passes the layer's own size, so from there this mainly catches missing pixels or an
  // empty picture.
  if (!rec || !rec->pixels || int64_t(rec->width) != width || int64_t(rec->height) != height || width <= 0 ||
      height <= 0) {
    Err_ShowBox("", TEXT_CURSOR_SIZE, width, height);
    return false;
  }
  size_t need = size_t(width) * size_t(height) * 4 + 1024;
  // Only the pixels are copied in, so the 1024 bytes behind them stay zero. A 32 x 32 layer needs
  // 4096 + 1024 = 5120 bytes.
  if (s_scratch.size() != need) s_scratch.assign(need, 0);
  memcpy(s_scratch.data(), rec->pixels, size_t(width) * size_t(height) * 4);
  if (!Plat_SetImageCursor(s_scratch.data(), width, height, hotX, hotY)) {
    Err_ShowBox("", "%s", TEXT_CURSOR_FAILED);
    return false;
  }
  return true;
}

static bool Given(uint32_t p) { return g_argSlot[p] != 0; }
static int64_t Int(uint32_t p) { return g_argInt[g_argSlot[p]]; }
static const char* Str(uint32_t p) { return Given(p) && g_argStr[g_argSlot[p]] ? g_argStr[g_argSlot[p]] : ""; }

// A logical position of window 0 as a client position (through the output
// fit of the picture).
static int64_t ToClient(int64_t v, int64_t logical, int64_t output, int64_t offset) {
  // Multiplies before dividing to keep precision: 400 of a logical 800, with output 1600 and
  // offset 100, gives 900. A logical size of 0 skips the scaling.
  return (logical != 0 ? v * output / logical : v) + offset;
}

int Cmd_Cursor() {
  if (Vm_FetchArgs(CMD_CURSOR) != 0) return -1;
  WindowRecord& w = g_windows[0];
  if (Given(0)) {
    switch (Int(0)) {
      case 0:
        if (g_cursorShown) {
          g_cursorRequest = 2;
          g_cursorShown = 0;
        }
        w.autoHideArmed = 0;
        g_cursorAutoHide = 0;
        break;
      case 1:
        // A cursor hidden by the countdown is still armed and stays hidden until input wakes it;
        // one hidden by mode 0 is shown at once.
        if (!w.autoHideArmed && !g_cursorShown) Cur_ForceVisible();
        g_cursorAutoHide = 1;
        break;
      case 2:
        Cur_ForceVisible();
        // Needed here as well, because Cur_ForceVisible returns before disarming when the cursor
        // is already shown.
        w.autoHideArmed = 0;
        g_cursorAutoHide = 0;
        break;
    }
  }
  if (Given(1)) g_cursorHideDelay = uint32_t(Int(1));
  if (Given(2)) w.showCursorOnMove = uint8_t(Int(2));
  if (Given(3)) w.showCursorOnButton = uint8_t(Int(3));
  if (Given(4)) w.showCursorOnWheel = uint8_t(Int(4));
  if (Given(5)) In_NoteCursorX(0, int32_t(Int(5)));
  if (Given(6)) In_NoteCursorY(0, int32_t(Int(6)));
  if ((Given(5) || Given(6)) && w.handle) {
    // From where the pointer is now, only the given coordinates change.
    int sx = 0, sy = 0;
    PlatRect r{};
    bool known = Plat_GetCursorPos(&sx, &sy) && Plat_WindowClientRect(w.handle, &r);
    int64_t cx = known ? sx - r.x : 0, cy = known ? sy - r.y : 0;
    if (Given(5)) cx = ToClient(Int(5), w.logicalWidth, g_outputSize.width, g_outputOffset.width);
    if (Given(6)) cy = ToClient(Int(6), w.logicalHeight, g_outputSize.height, g_outputOffset.height);
    Plat_WarpPointer(w.handle, int(cx), int(cy));
  }
  if (Given(7)) {
    int64_t shape = Int(7);
    // Shapes outside the known range fall back to the arrow.
    Plat_SetSystemCursor(shape >= 1 && shape <= PLAT_CURSOR_HELP ? int(shape) : PLAT_CURSOR_ARROW);
  }
  if (Given(10)) {
    char path[OBJ_PATH_SIZE];
    if (Obj_ResolvePath(path, sizeof path, Str(10), g_cgNameBase, 0) < 0) return -1;
    TreeNode* layer = Obj_FindByPath(g_objRoot, path, 0);
    if (layer && layer->payload) {
      auto* rec = static_cast<CgRecord*>(layer->payload);
      int hotX = Given(8) ? int(uint16_t(Int(8))) : 0, hotY = Given(9) ? int(uint16_t(Int(9))) : 0;
      // Comes after the system shape, so a layer given in the same command is applied last. Its
      // failure has already shown a message box and does not fail the command.
      Cur_FromImage(&w, layer, int(rec->width), int(rec->height), hotX, hotY);
    }
  }
  return 0;
}
