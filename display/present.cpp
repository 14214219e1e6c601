// Present. The frame tick only asks for a paint; the paint copies the
// window's picture 1:1 when it has the output size, or scales it on the CPU
// into the transfer buffer first. All drawing goes into the platform's client
// framebuffer, which is then shown.
#include "display/present.h"

#include <cstdio>
#include <cstring>

#include "core/app.h"
#include "core/err.h"
#include "core/mem.h"
#include "core/obj_tree.h"
#include "core/settings.h"
#include "display/display_mode.h"
#include "display/window.h"
#include "graphics/cg_record.h"
#include "graphics/pixel_kernels.h"
#include "platform/window/plat_window.h"

// Gets each window's picture onto its client area. Soft_PresentWindow runs per frame and either
// paints black or invalidates the window; a paint request goes to Pres_RepaintWindow, which widens
// the drawn rectangle to the whole picture and calls Pres_PresentWindow. That asks Pres_Choose for
// a method from the window mode and the settings, fits the transfer buffer where a CPU scaler is
// used, and shows the result. It also sets g_outputOffset, which stays in force afterwards for
// code that converts pointer positions.
uint8_t* g_transferBuffer = nullptr;
int64_t g_transferBufferSize = 0;

// "ＣＧサイズが大きすぎます。X=%d, Y=%d"
static const char MSG_CG_TOO_BIG[] =
    "\x82\x62\x82\x66\x83\x54\x83\x43\x83\x59\x82\xaa\x91\xe5\x82\xab\x82\xb7\x82\xac"
    "\x82\xdc\x82\xb7\x81\x42X=%d, Y=%d";

static constexpr int64_t MAX_OUTPUT_WIDTH = 8192;

static CgRecord* Picture(const WindowRecord* w) {
  return w && w->root ? static_cast<CgRecord*>(w->root->payload) : nullptr;
}

static bool IsMainWindow(const WindowRecord* w) { return w == &g_windows[0]; }

bool Pres_FitTransferBuffer(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return false;
  // No picture is higher than it may be wide: a cover of a very tall picture
  // would otherwise ask for gigabytes.
  if (width > MAX_OUTPUT_WIDTH || height > MAX_OUTPUT_WIDTH) {
    Err_ShowBox("", MSG_CG_TOO_BIG, int(width), int(height));
    Err_Report(100010, 1);
    Mem_Free(g_transferBuffer);
    g_transferBuffer = nullptr;
    g_transferBufferSize = 0;
    return false;
  }
  // 640 x 480 gives 1228800 + 2560 + 4 = 1231364 bytes. The limit above keeps the sum far inside
  // 64 bits.
  const int64_t size = 4 * width * height + 4 * width + 4;
  // Only the byte count is compared, since the shape is passed along with each use: 640 x 479 and
  // 320 x 959 need the same size and can share a buffer.
  if (g_transferBuffer && g_transferBufferSize == size) return true;
  // The old buffer goes first, so the two are not held at once; its contents are lost and have to
  // be filled in again.
  Mem_Free(g_transferBuffer);
  g_transferBuffer = static_cast<uint8_t*>(Mem_AllocZero(size_t(size)));
  g_transferBufferSize = g_transferBuffer ? size : 0;
  if (!g_transferBuffer) {
    // The report names what could not be had: the buffer's size.
    char sizes[48];
    snprintf(sizes, sizeof sizes, "%lldx%lld", static_cast<long long>(width), static_cast<long long>(height));
    Err_ReportFmt(104030, 1, sizes);
    return false;
  }
  return true;
}

PresChoice Pres_Choose(const WindowRecord* w, const CgRecord* pic) {
  if (!IsMainWindow(w)) return {PRES_COPY_DRAWN, nullptr};
  const bool sseAllowed = g_cpuFeatures.sse && g_useSse;
  const bool smooth = g_cfgSmooth != 0;
  if (!g_fullScreen && !g_maximized) {
    if (int64_t(pic->width) == g_outputSize.width && int64_t(pic->height) == g_outputSize.height)
      return {PRES_COPY_DRAWN, nullptr};
    if (!smooth) return {PRES_SCALE_AT_ROOT, Pres_ScaleNearestThreaded};
    // With g_cfgFrameThread set, this scaler is used whether SSE is allowed or not.
    if (g_cfgFrameThread) return {PRES_SCALE_AT_ROOT, Pres_ScaleBilinearA};
    return {PRES_SCALE_AT_ROOT, sseAllowed ? Pres_ScaleBilinearThreaded : Pres_ScaleBilinearB};
  }
  // A maximised window gets a bilinear scaler even with smoothing off. The lines after this are
  // therefore reached in full screen only, where a scale setting of 0 leaves the stretching to the
  // platform, smooth or not.
  if (g_maximized || (g_cfgFullScreenScale != 0 && smooth))
    return {PRES_SCALE_CENTRED, sseAllowed ? Pres_ScaleBilinearThreaded : Pres_ScaleBilinearB};
  if (g_cfgFullScreenScale == 0) return {PRES_STRETCH_CENTRED, nullptr};
  return {PRES_SCALE_CENTRED, Pres_ScaleNearestThreaded};
}

// The drawn rectangle, 1:1 at the picture's position. A rectangle at the
// left edge reaching the picture's bottom copies whole columns from the top.
static void CopyDrawn(PlatWindow* h, const CgRecord* pic) {
  const int64_t L = pic->drawnRect[0], T = pic->drawnRect[1];
  const int64_t w = pic->drawnRect[2] - L + 1, hgt = pic->drawnRect[3] - T + 1;
  const int64_t X = int32_t(pic->x), Y = int32_t(pic->y), H = pic->height;
  const auto* px = reinterpret_cast<const uint8_t*>(pic->pixels);
  const int pw = int(pic->width), ph = int(pic->height), stride = pw * 4;
  // A 480-row picture at 0,0 with rows 100 to 479 drawn meets this test, as 0 + 100 + 380 >= 480,
  // and rows 0 to 479 are copied instead. Source and target both move to the top, so the pixels
  // land where they would have.
  if (X + L == 0 && Y + T > 0 && Y + T + hgt >= H)
    Plat_WindowBlit(h, 0, int(Y), px, pw, ph, stride, int(L), 0, int(w), int(H));
  else
    Plat_WindowBlit(h, int(X + L), int(Y + T), px, pw, ph, stride, int(L), int(T), int(w), int(hgt));
}

// Black around the output rectangle: nothing else paints the client there.
static void FillMargins(PlatWindow* h, int64_t x, int64_t y, int64_t w, int64_t hgt) {
  int cw = 0, ch = 0;
  Plat_WindowClientSize(h, &cw, &ch);
  // A 640 x 480 output centred in a 1000 x 700 client sits at 180,110: the top strip is 110 high,
  // the bottom one starts at row 590, and the side strips start at columns 0 and 820. Where the
  // output is larger than the client, the offset is negative and that direction gets no strip.
  const int64_t x1 = x + w, y1 = y + hgt;
  if (y > 0) Plat_WindowFillBlack(h, 0, 0, cw, int(y));
  if (y1 < ch) Plat_WindowFillBlack(h, 0, int(y1 < 0 ? 0 : y1), cw, ch);
  if (x > 0) Plat_WindowFillBlack(h, 0, int(y), int(x), int(hgt));
  if (x1 < cw) Plat_WindowFillBlack(h, int(x1 < 0 ? 0 : x1), int(y), cw, int(hgt));
}

static void CopyTransfer(PlatWindow* h, int64_t x, int64_t y) {
  const int ow = int(g_outputSize.width), oh = int(g_outputSize.height);
  Plat_WindowBlit(h, int(x), int(y), g_transferBuffer, ow, oh, ow * 4, 0, 0, ow, oh);
}

void Pres_PresentWindow(WindowRecord* w, CgRecord* pic) {
  if (g_quitRequested || !w || !pic || !pic->pixels) return;
  if (pic->drawnRect[2] - pic->drawnRect[0] + 1 <= 0 || pic->drawnRect[3] - pic->drawnRect[1] + 1 <= 0) return;
  if (g_outputSize.width <= 0 || g_outputSize.height <= 0) return;
  PlatWindow* h = w->handle;
  if (!h) return;
  const PresChoice c = Pres_Choose(w, pic);
  if (c.action == PRES_SCALE_CENTRED || c.action == PRES_STRETCH_CENTRED) {
    g_outputOffset = {(g_clientSize.width - g_outputSize.width) / 2,
                      (g_clientSize.height - g_outputSize.height) / 2};
  } else {
    g_outputOffset = {0, 0};
  }
  const int64_t pw = pic->width, ph = pic->height;
  const int64_t ow = g_outputSize.width, oh = g_outputSize.height;
  const auto* px = reinterpret_cast<const uint8_t*>(pic->pixels);
  switch (c.action) {
    case PRES_COPY_DRAWN:
      CopyDrawn(h, pic);
      break;
    case PRES_STRETCH_CENTRED:
      FillMargins(h, g_outputOffset.width, g_outputOffset.height, ow, oh);
      Plat_WindowStretch(h, int(g_outputOffset.width), int(g_outputOffset.height), int(ow), int(oh), px, int(pw),
                         int(ph), int(pw * 4));
      break;
    case PRES_SCALE_AT_ROOT:
    case PRES_SCALE_CENTRED: {
      // The buffer follows the output size, whatever changed it.
      if (!Pres_FitTransferBuffer(ow, oh)) return;
      // The nearest scaler takes pixel coordinates and the bilinear ones hundredths: a picture 640
      // wide ends at 639 or at 63900. A new scaler has to follow one of the two, as the units are
      // chosen by comparing this pointer.
      if (c.scaler == Pres_ScaleNearestThreaded)
        c.scaler(g_transferBuffer, px, 0, 0, pw - 1, ph - 1, 0, 0, pw, ph, ow, oh);
      else
        c.scaler(g_transferBuffer, px, 0, 0, (pw - 1) * 100, (ph - 1) * 100, 0, 0, pw, ph, ow * 100, oh * 100);
      if (c.action == PRES_SCALE_AT_ROOT) {
        CopyTransfer(h, int32_t(pic->x), int32_t(pic->y));
      } else {
        FillMargins(h, g_outputOffset.width, g_outputOffset.height, ow, oh);
        CopyTransfer(h, g_outputOffset.width, g_outputOffset.height);
      }
      break;
    }
  }
  Plat_WindowUpdate(h);
}

void Pres_RepaintWindow(WindowRecord* w) {
  CgRecord* pic = Picture(w);
  if (!pic) return;
  // The last drawn rectangle may be only a part of the picture, and a paint has to restore all of
  // it.
  pic->drawnRect[0] = 0;
  pic->drawnRect[1] = 0;
  pic->drawnRect[2] = int64_t(pic->width) - 1;
  pic->drawnRect[3] = int64_t(pic->height) - 1;
  Pres_PresentWindow(w, pic);
  pic->needsRedraw = 1;
}

void Pres_RequestRepaint(WindowRecord* w) {
  if (w && w->handle) Plat_WindowInvalidate(w->handle);
  else if (w) Pres_RepaintWindow(w);
}

int Soft_PresentWindow(WindowRecord* w) {
  if (!w) return int(g_quitRequested.load());
  CgRecord* pic = Picture(w);
  if (w->shown == 0 || !pic || !pic->visible) {
    // Nothing to show: black over the logical size, every frame.
    w->presented = 0;
    if (w->handle) {
      // The width painted is 1 to 4 pixels more than the logical one: 640 and 643 both give 644.
      Plat_WindowFillBlack(w->handle, 0, 0, int((w->logicalWidth & ~int64_t(3)) + 4), int(w->logicalHeight));
      Plat_WindowUpdate(w->handle);
    }
  } else if (pic->needsRedraw) {
    // An unchanged picture asks for no paint and leaves presented as it was.
    w->presented = 1;
    if (w->handle) Plat_WindowInvalidate(w->handle);
  }
  return int(g_quitRequested.load());
}

int Wnd_BlankClient(WindowRecord* w) {
  if (w && w->handle) {
    Plat_WindowFillBlack(w->handle, 0, 0, int(g_clientSize.width), int(g_clientSize.height));
    Plat_WindowUpdate(w->handle);
  }
  return 0;
}

void Pres_FillScreenVertex(void* vertex, float x, float y, float z, uint32_t colour, float u, float v) {
  // Byte copies put each field at its offset, whatever the alignment of the vertex. The first 28
  // bytes are written.
  auto* p = static_cast<uint8_t*>(vertex);
  const float rhw = 1.0f;
  memcpy(p + 0, &x, 4);
  memcpy(p + 4, &y, 4);
  memcpy(p + 8, &z, 4);
  memcpy(p + 12, &rhw, 4);
  memcpy(p + 16, &colour, 4);
  memcpy(p + 20, &u, 4);
  memcpy(p + 24, &v, 4);
}
