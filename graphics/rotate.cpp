// Rotation by whole degrees. The row spans come from the four turned corners;
// inside a span the source position moves by (C, S) per pixel. Products are
// taken in 64 bits, so tall images cannot wrap a position.
#include "graphics/rotate.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/err.h"
#include "core/mem.h"
#include "core/obj_tree.h"
#include "graphics/cg_record.h"
#include "graphics/dirty.h"

namespace {

CgRecord* RecordOf(TreeNode* n) { return n ? static_cast<CgRecord*>(n->payload) : nullptr; }

enum RowKind { ROW_NEAREST, ROW_SPAN, ROW_BILINEAR };

struct Frame {
  int32_t W, H, cx, cy, S, C, a;
};

// The angle is normalised here because Rotate compares a with 0, 90, 180 and 270. The centre is
// rounded down: W = 5 gives cx = 2.
Frame MakeFrame(int32_t W, int32_t H, int32_t angle) {
  Frame f{W, H, W / 2, H / 2, 0, 0, Cg_RotateNormalize(angle)};
  Cg_RotateSinCos(f.a, &f.S, &f.C);
  return f;
}

inline bool Inside(const Frame& f, int64_t x, int64_t y) { return x >= 0 && x < f.W && y >= 0 && y < f.H; }

// After a quarter turn the distance from the centre column becomes a source row, so columns beyond
// H / 2 have no source and are cleared. W = 100 and H = 60 give start 20 and end 80: columns 20 to
// 79 are looked up.
void QuarterTurn(uint32_t* dst, const uint32_t* src, const Frame& f, RowKind kind) {
  const int32_t start = f.W / 2 - f.H / 2 > 0 ? f.W / 2 - f.H / 2 : 0;
  const int32_t end = f.W / 2 + f.H / 2 < f.W - 1 ? f.W / 2 + f.H / 2 : f.W - 1;
  for (int32_t y = 0; y < f.H; y++) {
    uint32_t* d = dst + int64_t(y) * f.W;
    for (int32_t x = 0; x < f.W; x++) {
      if (x < start || x >= end) {
        d[x] = 0;
        continue;
      }
      const int64_t u = int64_t(f.cx) * 65536 + int64_t(f.C) * (x - f.cx) - int64_t(f.S) * (y - f.cy);
      const int64_t v = int64_t(f.cy) * 65536 + int64_t(f.S) * (x - f.cx) + int64_t(f.C) * (y - f.cy);
      const int64_t sx = u >> 16, sy = v >> 16;
      // Where the source falls outside the image, a span row keeps the old destination pixel and
      // the other kinds clear it.
      if (Inside(f, sx, sy)) d[x] = src[sy * f.W + sx];
      else if (kind != ROW_SPAN) d[x] = 0;
    }
  }
}

// The second column and row lie |C| and |S| further on, less than a whole pixel at the angles
// Rotate sends here. x1 can therefore equal x0, and that blend changes nothing.
uint32_t Bilinear(const uint32_t* src, const Frame& f, int64_t u, int64_t v) {
  const int64_t x0 = u >> 16, y0 = v >> 16;
  const int64_t x1 = (u + std::abs(f.C)) >> 16, y1 = (v + std::abs(f.S)) >> 16;
  // A single neighbour outside the image makes the pixel transparent black, which also keeps the
  // four reads below within src.
  if (!Inside(f, x0, y0) || !Inside(f, x1, y0) || !Inside(f, x0, y1) || !Inside(f, x1, y1)) return 0;
  const int32_t fx = int32_t((u >> 8) & 255), fy = int32_t((v >> 8) & 255);
  const uint32_t p00 = src[y0 * f.W + x0], p01 = src[y0 * f.W + x1];
  const uint32_t p10 = src[y1 * f.W + x0], p11 = src[y1 * f.W + x1];
  uint32_t out = 0;
  for (int c = 0; c < 32; c += 8) {
    const int32_t a = (p00 >> c) & 255, b = (p01 >> c) & 255;
    const int32_t e = (p10 >> c) & 255, g = (p11 >> c) & 255;
    // fx is at most 255, so the result stays between a and b and needs no clamp before it is
    // packed: a = 200, b = 100, fx = 128 gives 200 - 50 = 150.
    const int32_t h0 = a + (((b - a) * fx) >> 8);
    const int32_t h1 = e + (((g - e) * fx) >> 8);
    out |= uint32_t(h0 + (((h1 - h0) * fy) >> 8)) << c;
  }
  return out;
}

void Rotate(uint32_t* dst, const uint32_t* src, int32_t W, int32_t H, int32_t angle, RowKind kind) {
  if (!dst || !src || W <= 0 || H <= 0) return;
  const Frame f = MakeFrame(W, H, angle);
  if (f.a == 0) {
    if (dst != src) memcpy(dst, src, size_t(W) * size_t(H) * 4);
    return;
  }
  // Mirrored directly, because the centre formula maps column x to W - x for an even W and would
  // put column 0 outside the image.
  if (f.a == 180) {
    for (int32_t y = 0; y < H; y++) {
      uint32_t* d = dst + int64_t(y) * W;
      const uint32_t* s = src + int64_t(H - 1 - y) * W;
      for (int32_t x = 0; x < W; x++) d[x] = s[W - 1 - x];
    }
    return;
  }
  // C is 0 at these angles and Cg_RotateRowSpan divides by it, so they must leave before the span
  // loop.
  if (f.a == 90 || f.a == 270) {
    QuarterTurn(dst, src, f, kind);
    return;
  }
  const uint8_t mode = kind == ROW_SPAN ? ROT_MODE_SPAN : ROT_MODE_NEAREST;
  for (int32_t k = 0; k < H; k++) {
    int32_t start, end;
    Cg_RotateRowSpan(W, H, f.a, k, mode, &start, &end);
    uint32_t* d = dst + int64_t(k) * W;
    if (kind != ROW_SPAN) {
      for (int32_t x = 0; x < W && x < start; x++) d[x] = 0;
      // An empty span can have end below start; clearing from start then leaves no gap and no
      // column out.
      for (int32_t x = end > start ? end : start; x < W; x++) d[x] = 0;
    }
    // Source position of the first column. The terms are integers, so adding C and S per step
    // gives exactly what the full formula would.
    int64_t u = int64_t(f.cx) * 65536 + int64_t(f.C) * (start - f.cx) - int64_t(f.S) * (k - f.cy);
    int64_t v = int64_t(f.cy) * 65536 + int64_t(f.S) * (start - f.cx) + int64_t(f.C) * (k - f.cy);
    for (int32_t x = start; x < end; x++, u += f.C, v += f.S) {
      if (kind == ROW_BILINEAR) {
        d[x] = Bilinear(src, f, u, v);
        continue;
      }
      // Division rounds toward zero and the shift rounds down: u = -1 is column 0 for a span row,
      // but column -1, outside, for a nearest row.
      const int64_t sx = kind == ROW_SPAN ? u / 65536 : u >> 16;
      const int64_t sy = kind == ROW_SPAN ? v / 65536 : v >> 16;
      // Spans come from truncated corners plus margins, so their ends can still map outside the
      // image.
      if (Inside(f, sx, sy)) d[x] = src[sy * W + sx];
      else if (kind == ROW_NEAREST) d[x] = 0;
    }
  }
}

// Returns 0 with nothing done when first has no pixels or the target has no record. With run false
// the turn is skipped, but alpha and the dirty mark are still set.
int RotateInto(TreeNode* first, TreeNode* second, int32_t angle, uint8_t flag, RowKind kind, bool run) {
  CgRecord* f = RecordOf(first);
  if (!Cg_HasPixels(f)) return 0;
  TreeNode* targetNode = flag ? second : first;
  CgRecord* t = RecordOf(targetNode);
  if (!t) return 0;
  uint32_t* own = Cg_BeginWrite(t);
  const int32_t W = int32_t(f->width), H = int32_t(f->height);
  // Turns that are not multiples of 180 can leave uncovered, transparent pixels, so alpha is
  // switched on. A remainder of -90 counts as well.
  const uint8_t alpha = (angle % 180 != 0) ? 1 : f->hasAlpha;
  if (flag && t->width == f->width && t->height == f->height && Cg_HasPixels(t)) {
    // Straight into the second object's pixels.
    CgSourceRead src;
    if (!Cg_ReadSource(&src, f->pixels, W, H, own, targetNode->name)) return -1;
    if (run) Rotate(own, src.pixels, W, H, angle, kind);
    t->hasAlpha = alpha;
    Dirty_AddLayerRect(targetNode);
    return 0;
  }
  // A new buffer starts zero-filled, so pixels no routine writes (an unknown
  // mode, mode 12 outside its spans) are transparent black.
  uint32_t* out = Cg_AllocPixels(W, H, targetNode->name);
  if (!out) return -1;
  // t may be the same record as f, so the turn has to finish reading f->pixels before the new
  // buffer is set.
  if (run) Rotate(out, f->pixels, W, H, angle, kind);
  Cg_SetPixelBuffer(t, out, uint32_t(W), uint32_t(H));
  t->hasAlpha = alpha;
  Dirty_AddLayerRect(targetNode);
  return 0;
}

}  // namespace

// A C++ remainder keeps the sign of the dividend: -450 % 360 is -90, which becomes 270.
int32_t Cg_RotateNormalize(int32_t angle) {
  const int32_t a = angle % 360;
  return a < 0 ? a + 360 : a;
}

// The casts cut toward zero: 135 degrees gives S = 46340 and C = -46340. At multiples of 90 the
// small error of the shortened pi is cut away, leaving exactly 0 for one of the two.
void Cg_RotateSinCos(int32_t angle, int32_t* S, int32_t* C) {
  const long double theta = (long double)angle * 3.1415926535L / 180;
  *S = int32_t(65536 * sinl(theta));
  *C = int32_t(65536 * cosl(theta));
}

// Corners may land outside the image. With W = 100, H = 60 and 45 degrees, corner 0 goes to
// (35.86, -26.57), stored as (35, -26).
void Cg_RotateCorners(int32_t W, int32_t H, int32_t angle, int32_t corners[8]) {
  const long double theta = (long double)Cg_RotateNormalize(angle) * 3.1415926535L / 180;
  const long double c = cosl(theta), s = sinl(theta);
  const int32_t cx = W / 2, cy = H / 2;
  const int32_t px[4] = {0, W - 1, 0, W - 1}, py[4] = {0, 0, H - 1, H - 1};
  for (int i = 0; i < 4; i++) {
    corners[2 * i] = int32_t(cx + (px[i] - cx) * c - (py[i] - cy) * s);
    corners[2 * i + 1] = int32_t(cy + (px[i] - cx) * s + (py[i] - cy) * c);
  }
}

// With W = 100, H = 60, 45 degrees and k = 30, the left edges cross at -21 and 9 and the right
// ones at 91 and 119. The inner pair plus margins 2 and 1 gives [11, 92); mode 12 gives [10, 91).
void Cg_RotateRowSpan(int32_t W, int32_t H, int32_t angle, int32_t k, uint8_t mode, int32_t* start,
                      int32_t* end) {
  const int32_t a = Cg_RotateNormalize(angle);
  int32_t S, C, p[8];
  Cg_RotateSinCos(a, &S, &C);
  Cg_RotateCorners(W, H, a, p);
  const int32_t m = mode == ROT_MODE_SPAN ? 1 : 2, n = mode == ROT_MODE_SPAN ? 0 : 1;
  // Column where the edge through corner i, with slope -S / C, crosses the row. Rows count from
  // the bottom because the corners are turned by the source formula, a vertical mirror of where
  // they land. Multiplying before dividing keeps the fraction.
  auto L = [&](int i) { return int64_t(p[2 * i]) + (int64_t(H) - k - p[2 * i + 1]) * -int64_t(S) / C; };
  auto T = [&](int i) { return int64_t(p[2 * i]) + (int64_t(H) - k - p[2 * i + 1]) * int64_t(C) / S; };
  auto mx = [](int64_t x, int64_t y) { return x > y ? x : y; };
  auto mn = [](int64_t x, int64_t y) { return x < y ? x : y; };
  int64_t s, e;
  // Each quadrant has other corners on the left and right; the span runs from the larger left
  // crossing to the smaller right one.
  if (a < 90) s = m + mx(L(0), T(3)), e = n + mn(T(0), L(3));
  else if (a < 180) s = m + mx(L(1), T(2)), e = n + mn(T(1), L(2));
  else if (a < 270) s = m + mx(T(0), L(3)), e = n + mn(L(0), T(3));
  else s = m + mx(T(1), L(2)), e = n + mn(L(1), T(2));
  if (s < 0) s = 0;
  if (e >= W) e = W - 1;
  // Far outside the image both ends are beyond any column.
  if (s > W) s = W;
  // end may still be below start here; Rotate treats that as an empty row.
  if (e < 0) e = 0;
  *start = int32_t(s);
  *end = int32_t(e);
}

// dst needs room for srcWidth x srcHeight pixels, as the destination size is not read.
void Cg_RotateNearest(uint32_t* dst, const uint32_t* src, int32_t srcWidth, int32_t srcHeight,
                      int32_t dstWidth, int32_t dstHeight, int32_t angle) {
  (void)dstWidth, (void)dstHeight;
  Rotate(dst, src, srcWidth, srcHeight, angle, ROW_NEAREST);
}

void Cg_RotateNearestSpan(uint32_t* dst, const uint32_t* src, int32_t srcWidth, int32_t srcHeight,
                          int32_t dstWidth, int32_t dstHeight, int32_t angle) {
  (void)dstWidth, (void)dstHeight;
  Rotate(dst, src, srcWidth, srcHeight, angle, ROW_SPAN);
}

void Cg_RotateBilinear(uint32_t* dst, const uint32_t* src, int32_t srcWidth, int32_t srcHeight,
                       int32_t dstWidth, int32_t dstHeight, int32_t angle) {
  (void)dstWidth, (void)dstHeight;
  Rotate(dst, src, srcWidth, srcHeight, angle, ROW_BILINEAR);
}

int Cg_Rotate(TreeNode* first, TreeNode* second, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
              int32_t angle, uint8_t flag, uint8_t mode) {
  (void)x0, (void)y0, (void)x1, (void)y1;
  // An unknown mode still passes through RotateInto, with run false.
  const bool known = mode == ROT_MODE_NEAREST || mode == ROT_MODE_SPAN;
  return RotateInto(first, second, angle, flag, mode == ROT_MODE_SPAN ? ROW_SPAN : ROW_NEAREST, known);
}

int Cg_RotateSmooth(TreeNode* first, TreeNode* second, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                    int32_t angle, uint8_t flag, uint8_t mode) {
  (void)x0, (void)y0, (void)x1, (void)y1, (void)mode;
  return RotateInto(first, second, angle, flag, ROW_BILINEAR, true);
}
