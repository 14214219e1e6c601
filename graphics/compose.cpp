// Composition, trim and canvas. Positions come unclamped from scripts, so
// every overlap is found in 64 bits before anything is narrowed.
#include "graphics/compose.h"

#include <cstring>

#include "core/err.h"
#include "core/mem.h"
#include "core/obj_tree.h"
#include "core/window_state.h"
#include "graphics/cg_record.h"
#include "graphics/dirty.h"
#include "graphics/pixel_kernels.h"

namespace {

constexpr uint32_t ERR_OUT_OF_MEMORY = 100010;
// The top byte is alpha, so new canvas area is grey but fully transparent.
constexpr uint32_t CANVAS_FILL = 0x00808080u;

// "リサイズ後のサイズが不正です。"
const char CANVAS_SIZE_TEXT[] =
    "\x83\x8a\x83\x54\x83\x43\x83\x59\x8c\xe3\x82\xcc\x83\x54\x83\x43\x83\x59\x82\xaa\x95\x73"
    "\x90\xb3\x82\xc5\x82\xb7\x81\x42";

CgRecord* RecordOf(TreeNode* n) { return n ? static_cast<CgRecord*>(n->payload) : nullptr; }

// The part of a layer at (x, y) of size lw x lh that lies on an area of
// aw x ah at the origin: source origin in the layer, destination origin, size.
struct Overlap {
  int32_t sx, sy, dx, dy, w, h;
};

// Clips one rectangle against an area at the origin, working with exclusive right and bottom
// edges. For x = -30, lw = 100 and aw = 50, x0 is 0 and x1 is 50, giving sx = 30, dx = 0 and w =
// 50. On false, *o is left unset and must not be read.
bool Place(int64_t x, int64_t y, int64_t lw, int64_t lh, int64_t aw, int64_t ah, Overlap* o) {
  constexpr int64_t FAR = int64_t(1) << 40;   // beyond any image on either side
  // Without this clamp, x + lw could overflow for a position near the 64-bit limit. The clamped
  // value still lies outside the area, so the answer stays "no overlap".
  x = x < -FAR ? -FAR : (x > FAR ? FAR : x);
  y = y < -FAR ? -FAR : (y > FAR ? FAR : y);
  const int64_t x0 = x > 0 ? x : 0, y0 = y > 0 ? y : 0;
  const int64_t x1 = x + lw < aw ? x + lw : aw, y1 = y + lh < ah ? y + lh : ah;
  // Touching edges do not overlap: x = 50 on an area 50 wide gives x0 = x1 = 50.
  if (x1 <= x0 || y1 <= y0) return false;
  o->sx = int32_t(x0 - x), o->sy = int32_t(y0 - y);
  o->dx = int32_t(x0), o->dy = int32_t(y0);
  o->w = int32_t(x1 - x0), o->h = int32_t(y1 - y0);
  return true;
}

// The record supplies only the stride; base may be a copy of its pixels, but must have the same
// width. The 64-bit y keeps the product from wrapping on large images.
uint32_t* Row(CgRecord* r, uint32_t* base, int64_t x, int64_t y) { return base + y * r->width + x; }
const uint32_t* Row(CgRecord* r, const uint32_t* base, int64_t x, int64_t y) { return base + y * r->width + x; }

bool Both(CgRecord* f, CgRecord* s) { return Cg_HasPixels(f) && Cg_HasPixels(s); }

// The receiving image is changed in its own pixels (Cg_BeginWrite); a
// source is read as drawn, from a copy when it is the receiver itself.
struct Receiving {
  uint32_t* pixels = nullptr;
  CgSourceRead first, second;
};

// 0 to go on, 1 nothing to do, -1 after the copy's fatal report.
int BeginCompose(CgRecord* f, CgRecord* s, CgRecord* r, TreeNode* rNode, Receiving* out) {
  // This runs first because both source reads are given the buffer about to be written.
  out->pixels = Cg_BeginWrite(r);
  if (!Cg_ReadSource(&out->first, f->pixels, f->width, f->height, out->pixels, rNode->name)) return -1;
  // Compositions with a single source pass a null s and leave out->second unused.
  if (s && !Cg_ReadSource(&out->second, s->pixels, s->width, s->height, out->pixels, rNode->name))
    return -1;
  return 0;
}

// Changes the second image inside the overlap only. Whole 32-bit pixels are compared, so a
// difference in alpha alone counts as different. With keepEqual false, 0xFF102030 on both sides
// becomes 0, while 0xFE102030 over 0xFF102030 is stored as it is.
int MaskCompare(TreeNode* first, TreeNode* second, int64_t x0, int64_t y0, bool keepEqual) {
  CgRecord* f = RecordOf(first);
  CgRecord* s = RecordOf(second);
  if (!f || !s || !Both(f, s)) return 0;
  // Cleared pixels have alpha 0. Without this mark the compositor could take the layer for an
  // opaque cover and skip what lies below it.
  s->hasAlpha = 1;
  Overlap o;
  if (!Place(x0, y0, f->width, f->height, s->width, s->height, &o)) return 0;
  Receiving rc;
  if (BeginCompose(f, nullptr, s, second, &rc) != 0) return -1;
  for (int32_t row = 0; row < o.h; row++) {
    uint32_t* d = Row(s, rc.pixels, o.dx, o.dy + row);
    const uint32_t* a = Row(f, rc.first.pixels, o.sx, o.sy + row);
    for (int32_t i = 0; i < o.w; i++) {
      const bool equal = d[i] == a[i];
      d[i] = equal == keepEqual ? a[i] : 0;
    }
  }
  Dirty_AddLayerRect(second);
  return 0;
}

}  // namespace

// Uses the first image's opacity and ignores the receiver's. At opacity 0 it returns before the
// receiver is marked as having alpha.
int Cg_ComposeOver(TreeNode* first, TreeNode* second, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                   uint8_t sourceCount) {
  (void)x1, (void)y1, (void)sourceCount;
  CgRecord* f = RecordOf(first);
  CgRecord* s = RecordOf(second);
  if (!f || !s || f->opacity == 0 || !Both(f, s)) return 0;
  s->hasAlpha = 1;
  Overlap o;
  if (!Place(x0, y0, f->width, f->height, s->width, s->height, &o)) return 0;
  Receiving rc;
  if (BeginCompose(f, nullptr, s, second, &rc) != 0) return -1;
  for (int32_t row = 0; row < o.h; row++) {
    uint8_t* d = reinterpret_cast<uint8_t*>(Row(s, rc.pixels, o.dx, o.dy + row));
    const uint8_t* a = reinterpret_cast<const uint8_t*>(Row(f, rc.first.pixels, o.sx, o.sy + row));
    // 256 is full opacity and needs no scaling, so it has its own kernel. Kernel lengths are in
    // bytes, hence four per pixel.
    if (f->opacity == 256) g_pixelKernels.over(d, a, o.w * 4);
    else g_pixelKernels.overOpacity(d, a, f->opacity, o.w * 4);
  }
  Dirty_AddLayerRect(second);
  return 0;
}

// Differs from Cg_ComposeOver in that the receiver's own opacity also enters the blend, and an
// opacity of 0 does not end the call early.
int Cg_ComposeOverDual(TreeNode* first, TreeNode* second, int64_t x0, int64_t y0, int64_t x1,
                       int64_t y1, uint8_t sourceCount) {
  (void)x1, (void)y1, (void)sourceCount;
  CgRecord* f = RecordOf(first);
  CgRecord* s = RecordOf(second);
  if (!f || !s || !Both(f, s)) return 0;
  s->hasAlpha = 1;
  Overlap o;
  if (!Place(x0, y0, f->width, f->height, s->width, s->height, &o)) return 0;
  Receiving rc;
  if (BeginCompose(f, nullptr, s, second, &rc) != 0) return -1;
  for (int32_t row = 0; row < o.h; row++) {
    uint8_t* d = reinterpret_cast<uint8_t*>(Row(s, rc.pixels, o.dx, o.dy + row));
    const uint8_t* a = reinterpret_cast<const uint8_t*>(Row(f, rc.first.pixels, o.sx, o.sy + row));
    // The receiver's opacity comes before the source's in the kernel arguments; both are plain
    // numbers, so a swap would go unnoticed by the compiler.
    if (f->opacity == 256) g_pixelKernels.overDstOpacity(d, a, s->opacity, o.w * 4);
    else g_pixelKernels.overBothOpacity(d, a, s->opacity, f->opacity, o.w * 4);
  }
  Dirty_AddLayerRect(second);
  return 0;
}

int Cg_CrossFade(TreeNode* first, TreeNode* second, TreeNode* third, int64_t x0, int64_t y0,
                 int64_t x1, int64_t y1, int64_t v, uint8_t sourceCount) {
  (void)x1, (void)y1, (void)sourceCount;
  CgRecord* f = RecordOf(first);
  CgRecord* s = RecordOf(second);
  CgRecord* t = RecordOf(third);
  if (!t) return 0;
  // Set before the sources are checked, so the receiver is marked even when nothing gets faded.
  t->hasAlpha = 1;
  if (!f || !s || !Cg_HasPixels(f) || !Cg_HasPixels(s) || !Cg_HasPixels(t)) return 0;
  Overlap o;
  if (!Place(x0, y0, f->width, f->height, t->width, t->height, &o)) return 0;
  // The second image is read at the first image's offsets: only the part it
  // covers is faded.
  if (o.sx >= int64_t(s->width) || o.sy >= int64_t(s->height)) return 0;
  // With sx = 20, w = 80 and a second image 60 wide, w drops to 40. The test above guarantees at
  // least one column and row remain.
  if (o.sx + o.w > int64_t(s->width)) o.w = int32_t(s->width) - o.sx;
  if (o.sy + o.h > int64_t(s->height)) o.h = int32_t(s->height) - o.sy;
  // Clamped in 64 bits before narrowing, so the ratio runs from 1 to 256: v = -5 gives 1 and v =
  // 255 gives 256.
  const int32_t ratio = int32_t((v < 0 ? 0 : (v > 255 ? 255 : v)) + 1);
  Receiving rc;
  if (BeginCompose(f, s, t, third, &rc) != 0) return -1;
  for (int32_t row = 0; row < o.h; row++) {
    uint8_t* d = reinterpret_cast<uint8_t*>(Row(t, rc.pixels, o.dx, o.dy + row));
    const uint8_t* a = reinterpret_cast<const uint8_t*>(Row(f, rc.first.pixels, o.sx, o.sy + row));
    const uint8_t* b = reinterpret_cast<const uint8_t*>(Row(s, rc.second.pixels, o.sx, o.sy + row));
    g_pixelKernels.crossFade(d, a, b, ratio, o.w * 4);
  }
  Dirty_AddLayerRect(third);
  return 0;
}

// Keeps the first image's pixels where the two differ and clears the receiver where they agree.
int Cg_MaskDifferent(TreeNode* first, TreeNode* second, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                     uint8_t unused, uint8_t sourceCount) {
  (void)x1, (void)y1, (void)unused, (void)sourceCount;
  return MaskCompare(first, second, x0, y0, false);
}

// The counterpart of Cg_MaskDifferent: agreeing pixels stay and differing ones are cleared.
int Cg_MaskEqual(TreeNode* first, TreeNode* second, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                 uint8_t unused, uint8_t sourceCount) {
  (void)x1, (void)y1, (void)unused, (void)sourceCount;
  return MaskCompare(first, second, x0, y0, true);
}

// Does no clipping: the caller must keep the rectangle inside both images. Both corners are
// inclusive, so x0 = x1 copies one column.
void Cg_CopyRegion(uint32_t* dst, const uint32_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                   int32_t srcWidth, int32_t srcHeight, int32_t dstWidth) {
  (void)srcHeight;
  if (!dst || !src || y0 > y1 || x0 > x1) return;
  for (int32_t y = y0; y <= y1; y++) {
    uint32_t* d = dst + int64_t(y - y0) * dstWidth;
    const uint32_t* s = src + int64_t(y) * srcWidth + x0;
    // memmove permits a row to overlap its destination; a row already in place is skipped.
    if (d != s) memmove(d, s, size_t(x1 - x0 + 1) * 4);
  }
}

void Cg_BlitClipped(uint32_t* dst, const uint32_t* src, int64_t sx0, int64_t sy0, int64_t sx1,
                    int64_t sy1, int32_t srcWidth, int32_t srcHeight, int64_t dstX, int64_t dstY,
                    int32_t dstWidth, int32_t dstHeight) {
  (void)dstX, (void)dstY;
  if (!dst || !src) return;
  // A negative source start becomes padding in the destination: sx0 = -10 gives px = 10 and cx0 =
  // 0.
  const int64_t px = sx0 < 0 ? -sx0 : 0, py = sy0 < 0 ? -sy0 : 0;
  int64_t cx0 = sx0 < 0 ? 0 : sx0, cy0 = sy0 < 0 ? 0 : sy0;
  int64_t cx1 = sx1 < srcWidth - 1 ? sx1 : srcWidth - 1;
  int64_t cy1 = sy1 < srcHeight - 1 ? sy1 : srcHeight - 1;
  // Only dstWidth - px columns remain after the padding. With dstWidth = 50, px = 10 and cx0 = 0,
  // cx1 is cut to 39.
  if (cx1 - cx0 + 1 > dstWidth - px) cx1 = cx0 + dstWidth - px - 1;
  if (cy1 - cy0 + 1 > dstHeight - py) cy1 = cy0 + dstHeight - py - 1;
  if (cy1 < cy0 || cx1 < cx0) return;
  for (int64_t y = cy0; y <= cy1; y++)
    g_pixelKernels.copyBytes(dst + (py + y - cy0) * dstWidth + px, src + y * srcWidth + cx0,
                             int32_t((cx1 - cx0 + 1) * 4));
}

// Finds the bounding box of pixels whose alpha exceeds the threshold, then moves only the sides
// chosen in sideMask to it.
int Cg_AutoTrim(TreeNode* first, TreeNode* second, uint8_t flag, uint8_t sideMask, uint8_t threshold) {
  CgRecord* f = RecordOf(first);
  TreeNode* targetNode = flag ? second : first;
  CgRecord* t = RecordOf(targetNode);
  if (!f || !t) return 0;
  // Marks the old rectangle before the size can shrink; the new one is marked after the swap.
  Dirty_AddLayerRect(targetNode);
  if (!Cg_HasPixels(f)) return 0;
  uint32_t* own = Cg_BeginWrite(t);
  const int32_t W = int32_t(f->width), H = int32_t(f->height);
  // The signed reading matters: 0 counts any nonzero alpha, while 200 becomes -56 and counts even
  // fully transparent pixels.
  const int32_t limit = int8_t(threshold);
  int32_t left = -1, right = -1, top = -1, bottom = -1;
  for (int32_t y = 0; y < H; y++) {
    const uint32_t* row = f->pixels + int64_t(y) * W;
    for (int32_t x = 0; x < W; x++) {
      if (int32_t(row[x] >> 24) <= limit) continue;
      if (top < 0) top = y;
      bottom = y;
      if (left < 0 || x < left) left = x;
      if (x > right) right = x;
    }
  }
  // With nothing that counts there is no box to trim to: every side stays.
  const bool found = top >= 0;
  // For example, sideMask 10 trims top and left, leaving the bottom and right edges at the image
  // border.
  if (!(sideMask & 8) || !found) top = 0;
  if (!(sideMask & 4) || !found) bottom = H - 1;
  if (!(sideMask & 2) || !found) left = 0;
  if (!(sideMask & 1) || !found) right = W - 1;
  const int32_t w = right - left + 1, h = bottom - top + 1;
  // A separate target already of the right size is overwritten directly. Its rectangle does not
  // change, so the first dirty mark is enough.
  const bool inPlace = flag && t != f && t->width == uint32_t(w) && t->height == uint32_t(h) &&
                       Cg_HasPixels(t);
  uint32_t* out = inPlace ? own : Cg_AllocPixels(w, h, targetNode->name);
  if (!out) return -1;
  t->hasAlpha = f->hasAlpha;
  Cg_CopyRegion(out, f->pixels, left, top, right, bottom, W, H, w);
  if (inPlace) return 0;
  // Comes after the copy because t may be f, whose old pixels the copy still reads.
  Cg_SetPixelBuffer(t, out, uint32_t(w), uint32_t(h));
  Dirty_AddLayerRect(targetNode);
  return 0;
}

// Positive margins add canvas and negative ones crop. A width of 100 with left = 10 and right =
// -30 gives 80.
int Cg_ResizeCanvas(TreeNode* first, TreeNode* second, uint8_t flag, int32_t left, int32_t right,
                    int32_t top, int32_t bottom) {
  CgRecord* f = RecordOf(first);
  TreeNode* targetNode = flag ? second : first;
  CgRecord* t = RecordOf(targetNode);
  if (!f || !t) return 0;
  Dirty_AddLayerRect(targetNode);
  if (!Cg_HasPixels(f)) return 0;
  Cg_BeginWrite(t);   // the first image, when it is the target, is read untoned
  const int64_t W = f->width, H = f->height;
  const int64_t w = int64_t(left) + W + right, h = int64_t(top) + H + bottom;
  if (w < 1 || h < 1) {
    Err_ShowBox("", "%s", CANVAS_SIZE_TEXT);
    return -1;
  }
  uint32_t* out = Cg_AllocPixels(w, h, targetNode->name);
  if (!out) return -1;
  // Fills the whole canvas first, since the blit writes only where the old image lands.
  for (int64_t y = 0; y < h; y++) g_pixelKernels.fillDwords(out + y * w, int32_t(w * 4), CANVAS_FILL);
  // Any growing side exposes transparent fill, so alpha is needed; a pure crop keeps the source's
  // setting.
  t->hasAlpha = (left > 0 || right > 0 || top > 0 || bottom > 0) ? 1 : f->hasAlpha;
  // The new canvas expressed in source coordinates. Width 100, left 10 and right -30 give columns
  // -10 to 69: ten of padding, then source columns 0 to 69.
  Cg_BlitClipped(out, f->pixels, -int64_t(left), -int64_t(top), int64_t(right) + W - 1,
                 int64_t(bottom) + H - 1, int32_t(W), int32_t(H), left, top, int32_t(w), int32_t(h));
  Cg_SetPixelBuffer(t, out, uint32_t(w), uint32_t(h));
  Dirty_AddLayerRect(targetNode);
  return 0;
}

// Clearing the slot at the end makes a repeated call do nothing.
void Cg_FreeWindowScreen(int32_t windowIndex) {
  if (windowIndex < 0 || windowIndex >= WND_COUNT) return;
  CgRecord* r = g_windows[windowIndex].screenImage;
  if (!r) return;
  Mem_Free(r->pixels);
  Mem_Free(r);
  g_windows[windowIndex].screenImage = nullptr;
}

int Cg_AllocWindowScreen(int32_t windowIndex, int64_t width, int64_t height) {
  if (windowIndex < 0 || windowIndex >= WND_COUNT) return 1;
  // The previous screen is released first, so it is gone even if an allocation below fails.
  Cg_FreeWindowScreen(windowIndex);
  CgRecord* r = static_cast<CgRecord*>(Mem_AllocZero(sizeof(CgRecord)));
  if (!r) {
    Err_Report(ERR_OUT_OF_MEMORY, 1);
    return 1;
  }
  // Stored before the pixels are allocated, so after a failure there the record is still reachable
  // by Cg_FreeWindowScreen.
  g_windows[windowIndex].screenImage = r;
  r->width = r->loadedWidth = uint32_t(width < 0 ? 0 : width);
  r->height = r->loadedHeight = uint32_t(height < 0 ? 0 : height);
  r->visible = 1;
  // The zeroed record starts at opacity 0, which composition treats as nothing to draw.
  r->opacity = 256;
  r->maskLevel = 256;
  r->gpuTone = CG_NEUTRAL_TONE;
  r->gpuLevel = 128;
  r->hasAlpha = 0;
  r->pixels = Cg_AllocPixels(width, height, nullptr);
  if (!r->pixels) {
    Err_Report(ERR_OUT_OF_MEMORY, 1);
    return 1;
  }
  return 0;
}
