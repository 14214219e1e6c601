// Main window geometry. The desktop sizes the window first and tells us
// afterwards (there is no live sizing message), so the size handler fits the
// client to the picture's aspect after the fact, and the track limits are
// pushed to the desktop whenever their inputs change. A size set here comes
// back as another size message with the aspect already right, which changes
// nothing: the handlers set a size only when it differs from the current one.
#include "display/window_geometry.h"

#include "core/app.h"
#include "display/display_mode.h"
#include "display/gpu.h"
#include "display/window.h"
#include "platform/window/plat_window.h"
#include "platform/window/plat_window_ext.h"

Size64 g_savedClientSize;
Size64 g_savedOutputSize;
uint8_t g_restorePending = 0;
uint8_t g_frameChangePending = 0;
int g_oldFrameWidth = 0, g_oldFrameHeight = 0;
WndMonitor g_monitorRect;
int g_monitorIndex = 0;

double Wnd_Aspect(const WindowRecord* w) {
  if (w->logicalHeight <= 0) return 1.0;
  double a = double(w->logicalWidth) / double(w->logicalHeight);
  return a == 0.0 ? 1.0 : a;
}

void Wnd_NoteFrameChange(PlatWindow* hwnd) {
  Wnd_FrameSize(hwnd, &g_oldFrameWidth, &g_oldFrameHeight);
  g_frameChangePending = 1;
}

void Wnd_OnSizing(WindowRecord* w, uint32_t edge, WndRect* r) {
  if (w->index != 0 || !r) return;
  const double a = Wnd_Aspect(w);
  int fw = 0, fh = 0;
  Wnd_FrameSize(w->handle, &fw, &fh);
  const int cw = r->right - r->left - fw, ch = r->bottom - r->top - fh;
  const int dw = int(ch * a + 0.5) - cw;
  const int dh = int(cw / a + 0.5) - ch;
  switch (edge) {
    case WND_EDGE_LEFT:
    case WND_EDGE_RIGHT: r->bottom += dh; break;
    case WND_EDGE_TOP:
    case WND_EDGE_BOTTOM: r->right += dw; break;
    case WND_EDGE_TOPLEFT:
      if (dw > 0) r->left -= dw;
      else r->top -= dh;
      break;
    case WND_EDGE_TOPRIGHT:
      if (dw > 0) r->right += dw;
      else r->top -= dh;
      break;
    case WND_EDGE_BOTTOMLEFT:
      if (dw > 0) r->left -= dw;
      else r->bottom += dh;
      break;
    case WND_EDGE_BOTTOMRIGHT:
      if (dw > 0) r->right += dw;
      else r->bottom += dh;
      break;
  }
}

bool Wnd_OnGetMinMaxInfo(WindowRecord* w, WndMinMaxInfo* info) {
  if (w->index != 0 || g_fullScreen || g_maximized || g_outputSize.width == 0 || g_outputSize.height == 0)
    return false;
  const double a = Wnd_Aspect(w);
  const int mw = g_screenCaps.width, mh = g_screenCaps.height;
  int fitW, fitH;
  if (mw / a <= mh) {
    fitW = mw;
    fitH = int(mw / a);
  } else {
    fitW = int(mh * a);
    fitH = mh;
  }
  int fw = 0, fh = 0;
  Wnd_FrameSize(w->handle, &fw, &fh);
  if (fw < 0 || fh < 0) return false;
  // The smaller fitted side bounds both: a portrait picture gets less than
  // its monitor would allow.
  const int m = fitW < fitH ? fitW : fitH;
  const int64_t smaller = w->logicalWidth < w->logicalHeight ? w->logicalWidth : w->logicalHeight;
  const int q = int(smaller / 4);
  info->minWidth = int(q * a + fw);
  info->minHeight = q + fh;
  info->maxWidth = int(m * a + fw);
  info->maxHeight = m + fh;
  return true;
}

// The desktop learns the limits ahead, as client sizes.
static void PushSizeLimits(WindowRecord* w) {
  WndMinMaxInfo info{};
  if (!w->handle) return;
  if (!Wnd_OnGetMinMaxInfo(w, &info)) {
    Plat_WindowSetSizeLimits(w->handle, 0, 0, 0, 0);
    return;
  }
  int fw = 0, fh = 0;
  Wnd_FrameSize(w->handle, &fw, &fh);
  Plat_WindowSetSizeLimits(w->handle, info.minWidth - fw, info.minHeight - fh, info.maxWidth - fw,
                           info.maxHeight - fh);
}

// Sets the client size when it differs from the current one.
static void SetClientSize(PlatWindow* hwnd, int cw, int ch) {
  PlatRect now{};
  if (Plat_WindowClientRect(hwnd, &now) && now.width == cw && now.height == ch) return;
  Plat_WindowSetClientSize(hwnd, cw, ch);
}

void Wnd_OnSize(WindowRecord* w, uint32_t kind) {
  PlatWindow* hwnd = w->handle;
  if (!hwnd || kind == 1) return;   // minimised: nothing to fit
  PlatRect client{};
  if (!Plat_WindowClientRect(hwnd, &client)) return;
  const bool main = w->index == 0;
  if (main && !g_frameChangePending && !g_fullScreen && !g_maximized) {
    const double a = Wnd_Aspect(w);
    int cw = client.width, ch = client.height;
    if (g_screenCaps.width > 0 && cw > g_screenCaps.width) cw = g_screenCaps.width;
    if (g_screenCaps.height > 0 && ch > g_screenCaps.height) ch = g_screenCaps.height;
    const double b = ch == 0 ? 1.0 : double(cw) / double(ch);
    if (b <= a) {
      ch = int(cw / a + 0.5);
      if (ch > 0) SetClientSize(hwnd, cw, ch);
    } else {
      cw = int(ch * a + 0.5);
      if (cw > 0) SetClientSize(hwnd, cw, ch);
    }
    if (cw > 0) g_clientSize.width = g_outputSize.width = cw;
    if (ch > 0) g_clientSize.height = g_outputSize.height = ch;
    PushSizeLimits(w);
    return;
  }
  if (g_frameChangePending) {
    g_frameChangePending = 0;
    int fw = 0, fh = 0;
    Wnd_FrameSize(hwnd, &fw, &fh);
    // The frame's top left moves by half the frame's change, so the
    // client stays centred where it was.
    PlatRect frame{};
    if (Plat_WindowFrameRect(hwnd, &frame))
      Plat_WindowMove(hwnd, frame.x + (g_oldFrameWidth - fw) / 2, frame.y + (g_oldFrameHeight - fh) / 2);
  }
  // A maximised or full-screen window is the desktop's size; forcing it
  // back would only start a tug of war with the window manager.
  if (g_fullScreen || g_maximized) return;
  if (main) SetClientSize(hwnd, int(g_clientSize.width), int(g_clientSize.height));
  else SetClientSize(hwnd, int(w->logicalWidth), int(w->logicalHeight));
}

void Wnd_OnPosChanged(WindowRecord* w) {
  if (w->index != 0 || g_fullScreen) return;
  if (g_restorePending) {
    g_restorePending = 0;
    g_maximized = 0;
    g_outputSize = g_savedOutputSize;
    g_clientSize = g_savedClientSize;
    g_savedOutputSize = {0, 0};
    g_savedClientSize = {0, 0};
    PushSizeLimits(w);
    return;
  }
  PlatRect client{};
  if (g_maximized && w->handle && Plat_WindowClientRect(w->handle, &client) &&
      (client.width != g_clientSize.width || client.height != g_clientSize.height)) {
    g_clientSize = {client.width, client.height};
    Disp_RecreateScreenBuffer(w->logicalWidth, w->logicalHeight, client.width, client.height);
  }
}

void Wnd_OnMove(WindowRecord* w) {
  if (w->index != 0 || !w->handle) return;
  PlatRect frame{}, mon{};
  int index = 0;
  // The monitor holding the centre of the window's frame.
  if (!Plat_WindowFrameRect(w->handle, &frame)) return;
  const int old = g_monitorIndex;
  if (Plat_MonitorAt(frame.x + frame.width / 2, frame.y + frame.height / 2, &mon, &index)) {
    g_monitorRect = {mon.x, mon.y, mon.width, mon.height};
    g_monitorIndex = index;
    g_screenCaps.width = mon.width;
    g_screenCaps.height = mon.height;
  } else {
    g_monitorIndex = 0;
  }
  if (g_monitorIndex != old && g_useDirect3D && !g_fullScreen && !g_maximized) g_deviceResetRequest = 1;
  PushSizeLimits(w);
}
