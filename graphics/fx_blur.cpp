// Neighbourhood kernels: box blurs with sliding sums, the weighted blur
// (threaded by rows: every output row depends only on its own inputs, so the
// bytes do not depend on the split), soft shadows, the 2 x 2 block scatter and
// the swirl with its per-size distance table.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/err.h"
#include "core/mem.h"
#include "graphics/fx.h"
#include "graphics/worker_pool.h"

// Builds each output pixel from neighbouring or displaced input pixels of the rectangle. The
// one-direction blurs call BoxRows or BoxColumns directly; the others go through a temporary,
// either in TwoPass or, for the weighted blur, in two calls of RunWeightedPass, and the second
// pass needs the first to be complete. Temporaries come from s_alloc and go back through Mem_Free.
// When one cannot be had, the error is reported and CopyRect fills the output, so the caller still
// gets a complete image. The allocator, the random source and the swirl table keep their state
// between calls.
const uint8_t g_scatterPermutations[24][4] = {
    {3, 2, 1, 0}, {2, 3, 1, 0}, {3, 1, 2, 0}, {1, 3, 2, 0}, {2, 1, 3, 0}, {1, 2, 3, 0},
    {3, 2, 0, 1}, {2, 3, 0, 1}, {3, 0, 2, 1}, {0, 3, 2, 1}, {2, 0, 3, 1}, {0, 2, 3, 1},
    {3, 1, 0, 2}, {1, 3, 0, 2}, {3, 0, 1, 2}, {0, 3, 1, 2}, {1, 0, 3, 2}, {0, 1, 3, 2},
    {2, 1, 0, 3}, {1, 2, 0, 3}, {2, 0, 1, 3}, {0, 2, 1, 3}, {1, 0, 2, 3}, {0, 1, 2, 3},
};

static int CRuntimeRandom() { return rand(); }
// The scatter casts the result to unsigned and takes it modulo 24, so a replacement may return any
// int.
int (*g_fxRandom)() = CRuntimeRandom;

// The table counts as valid only when the pointer is set and both sizes match the request.
SwirlCache g_swirlCache = {0, 0, nullptr, 0};

namespace {

constexpr uint32_t ERR_NO_MEMORY = 104030;

// A replacement must return memory that Mem_Free accepts, because the kernels release their
// buffers with it.
void* (*s_alloc)(size_t) = Mem_AllocZero;

uint32_t* AllocTemp(int64_t pixels) {
  // A count of 0 or less takes the same path as a failed allocation and is reported too.
  void* p = pixels > 0 ? s_alloc(size_t(pixels) * 4) : nullptr;
  if (!p) Err_Report(ERR_NO_MEMORY, 1);
  return static_cast<uint32_t*>(p);
}

// A V of 0 or below still blurs with radius 1. The upper limit keeps the 2r + 1 weights inside the
// fixed array in Fx_Blur.
int32_t Radius(int64_t V) { return int32_t(V < 1 ? 1 : (V > FX_MAX_RADIUS ? FX_MAX_RADIUS : V)); }

void CopyRect(uint32_t* out, const uint32_t* in, int32_t x0, int32_t y0, int32_t y1, int32_t W,
              int32_t w) {
  for (int32_t y = y0; y <= y1; y++)
    memcpy(out + int64_t(y - y0) * w, in + int64_t(y) * W + x0, size_t(w) * 4);
}

enum BoxMode { BOX_COLOUR, BOX_ALL, BOX_ALPHA_ONLY };

// One line of n pixels, each the truncated average over its window i-r..i+r
// cut to the line. BOX_COLOUR averages B, G, R and copies alpha; BOX_ALL all
// four; BOX_ALPHA_ONLY averages alpha under the fixed colour.
void BoxLine(uint32_t* dst, ptrdiff_t dstStep, const uint32_t* src, ptrdiff_t srcStep, int32_t n,
             int32_t r, BoxMode mode, uint32_t colour) {
  uint64_t s[4] = {0, 0, 0, 0};
  auto add = [&](const uint32_t p, int sign) {
    // A negative term wraps in the unsigned sum, but the total comes out right because only pixels
    // added earlier are taken away.
    for (int c = 0; c < 4; c++) s[c] += uint64_t(int64_t(sign) * int64_t((p >> (8 * c)) & 255));
  };
  // The window starts empty, which is why hi is one below lo.
  int32_t lo = 0, hi = -1;
  for (int32_t i = 0; i < n; i++) {
    // Both ends only move forward, so a pixel is added once and removed at most once, and the cost
    // does not grow with the radius. For n = 5 and r = 1 the windows are 0..1, 0..2, 1..3, 2..4
    // and 3..4, with counts 2, 3, 3, 3 and 2.
    const int32_t wantHi = i + r < n - 1 ? i + r : n - 1;
    const int32_t wantLo = i - r > 0 ? i - r : 0;
    while (hi < wantHi) add(src[++hi * srcStep], 1);
    while (lo < wantLo) add(src[lo++ * srcStep], -1);
    const uint64_t count = uint64_t(hi - lo + 1);
    const uint32_t self = src[i * srcStep];
    uint32_t p;
    if (mode == BOX_ALPHA_ONLY) {
      // The alpha is combined by OR, so the colour passed in must have a zero top byte.
      p = colour | uint32_t(s[3] / count) << 24;
    } else {
      p = uint32_t(s[0] / count) | uint32_t(s[1] / count) << 8 | uint32_t(s[2] / count) << 16;
      p |= mode == BOX_ALL ? uint32_t(s[3] / count) << 24 : (self & 0xFF000000u);
    }
    // The destination must not overlap the source: pixels leaving the window are read again after
    // their place in the output has been written.
    dst[i * dstStep] = p;
  }
}

void BoxRows(uint32_t* out, int32_t outStride, const uint32_t* in, int32_t inStride, int32_t x0,
             int32_t y0, int32_t w, int32_t h, int32_t r, BoxMode mode, uint32_t colour) {
  for (int32_t y = 0; y < h; y++)
    BoxLine(out + int64_t(y) * outStride, 1, in + int64_t(y0 + y) * inStride + x0, 1, w, r, mode, colour);
}

// The stride serves as the step between pixels, so BoxLine walks down a column with the same code
// it uses for rows.
void BoxColumns(uint32_t* out, int32_t outStride, const uint32_t* in, int32_t inStride, int32_t x0,
                int32_t y0, int32_t w, int32_t h, int32_t r, BoxMode mode, uint32_t colour) {
  for (int32_t x = 0; x < w; x++)
    BoxLine(out + x, outStride, in + int64_t(y0) * inStride + x0 + x, inStride, h, r, mode, colour);
}

// Horizontal pass into a w x h temporary, then the vertical pass into the
// output. A temporary that cannot be had is reported; the output then holds
// the unchanged rectangle.
void TwoPass(uint32_t* out, const uint32_t* in, int32_t x0, int32_t y0, int32_t y1, int32_t W,
             int32_t w, int32_t h, int32_t r, BoxMode first, BoxMode second, uint32_t colour) {
  uint32_t* tmp = AllocTemp(int64_t(w) * h);
  if (!tmp) {
    CopyRect(out, in, x0, y0, y1, W, w);
    return;
  }
  BoxRows(tmp, w, in, W, x0, y0, w, h, r, first, colour);
  // The temporary holds just the rectangle, so this pass starts at 0, 0 with a stride of w.
  BoxColumns(out, w, tmp, w, 0, 0, w, h, r, second, colour);
  Mem_Free(tmp);
}

// The weighted blur's two passes, split by rows over the pixel workers.
struct WeightedPass {
  // Rows of w pixels starting at the rectangle's first row; row y is written by the worker that
  // owns y.
  uint32_t* dst;
  const uint32_t* src;
  int64_t srcStride;   // pixels between rows of src
  int32_t x0, y0;      // rectangle origin inside src
  int32_t w, h, r;
  bool vertical;
  // 2r + 1 entries that the workers only read; they must outlive the run.
  const int32_t* weights;
};

// Dividing by the sum of the weights really used keeps the brightness steady where the window is
// cut by an edge.
uint32_t WeightedSample(const uint32_t* src, ptrdiff_t step, int32_t lo, int32_t hi, int32_t self,
                        const int32_t* wt) {
  uint64_t s[4] = {0, 0, 0, 0};
  uint64_t total = 0;
  for (int32_t j = lo; j <= hi; j++) {
    const uint32_t p = src[j * step];
    const uint64_t k = uint64_t(wt[j - lo]);
    total += k;
    for (int c = 0; c < 4; c++) s[c] += ((p >> (8 * c)) & 255) * k;
  }
  // Far out at the cut edge of a wide radius every weight is 0.
  if (total == 0) return src[self * step];
  return uint32_t(s[0] / total) | uint32_t(s[1] / total) << 8 | uint32_t(s[2] / total) << 16 |
         uint32_t(s[3] / total) << 24;
}

// trunc(sum / total) for integer sums below 2^53: exact in double (a whole
// quotient is exact, any other lies at least 1 / total from a whole number).
inline uint32_t WeightedQuotient(uint64_t sum, double total) { return uint32_t(double(sum) / total); }

void WeightedRows(void* context, int32_t firstRow, int32_t endRow) {
  const WeightedPass& p = *static_cast<const WeightedPass*>(context);
  // Four sums per column, owned by this call, so that workers on other rows do not share them. The
  // horizontal pass needs none.
  std::vector<uint64_t> acc(p.vertical ? size_t(p.w) * 4 : 0);
  for (int32_t y = firstRow; y < endRow; y++) {
    uint32_t* d = p.dst + int64_t(y) * p.w;
    if (!p.vertical) {
      const uint32_t* line = p.src + (p.y0 + y) * p.srcStride + p.x0;
      for (int32_t i = 0; i < p.w; i++) {
        const int32_t lo = i - p.r > 0 ? i - p.r : 0;
        const int32_t hi = i + p.r < p.w - 1 ? i + p.r : p.w - 1;
        d[i] = WeightedSample(line, 1, lo, hi, i, p.weights);
      }
      continue;
    }
    // Whole rows of the window into per-pixel sums, read row by row.
    const int32_t lo = y - p.r > 0 ? y - p.r : 0;
    const int32_t hi = y + p.r < p.h - 1 ? y + p.r : p.h - 1;
    std::fill(acc.begin(), acc.end(), 0);
    uint64_t total = 0;
    for (int32_t j = lo; j <= hi; j++) {
      const uint64_t k = uint64_t(p.weights[j - lo]);
      // Skipping a row of zero weight leaves the sums unchanged and saves reading it.
      if (k == 0) continue;
      total += k;
      const uint32_t* row = p.src + (p.y0 + j) * p.srcStride + p.x0;
      uint64_t* s = acc.data();
      for (int32_t x = 0; x < p.w; x++, s += 4) {
        const uint32_t px = row[x];
        s[0] += (px & 255) * k;
        s[1] += ((px >> 8) & 255) * k;
        s[2] += ((px >> 16) & 255) * k;
        s[3] += (px >> 24) * k;
      }
    }
    if (total == 0) {
      // Far out at the cut edge of a wide radius every weight is 0.
      memcpy(d, p.src + (p.y0 + y) * p.srcStride + p.x0, size_t(p.w) * 4);
      continue;
    }
    // At most 513 weights of up to 512 each give channel sums below 67 million, far inside the
    // range where WeightedQuotient is exact.
    const double t = double(total);
    const uint64_t* s = acc.data();
    for (int32_t x = 0; x < p.w; x++, s += 4)
      d[x] = WeightedQuotient(s[0], t) | WeightedQuotient(s[1], t) << 8 | WeightedQuotient(s[2], t) << 16 |
             WeightedQuotient(s[3], t) << 24;
  }
}

// The job points at the caller's pass, weights and buffers, so the callers rely on Pool_RunRows
// returning only when all rows are done.
void RunWeightedPass(WeightedPass& pass) {
  RowsJob job{};
  job.firstRow = 0;
  job.endRow = pass.h;
  job.body = WeightedRows;
  job.context = &pass;
  Pool_RunRows(job);
}

}  // namespace

// Null brings back the default allocator.
void Fx_SetAllocatorForTest(void* (*alloc)(size_t size)) { s_alloc = alloc ? alloc : Mem_AllocZero; }

#define FX_ARGS                                                                                  \
  uint32_t *out, const uint32_t *in, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t W, \
      int32_t H, int32_t w, int32_t h, int64_t V, int64_t V2, uint8_t *hasAlpha

void Fx_BlurHorizontal(FX_ARGS) {
  (void)x1, (void)H, (void)V2;
  // Alpha is averaged only when the object is flagged as having it; otherwise it is copied from
  // the input. The colour argument of 0 is unused in both modes.
  BoxRows(out, w, in, W, x0, y0, w, h, Radius(V), *hasAlpha ? BOX_ALL : BOX_COLOUR, 0);
  (void)y1;
}

void Fx_BlurVertical(FX_ARGS) {
  (void)x1, (void)y1, (void)H, (void)V2;
  BoxColumns(out, w, in, W, x0, y0, w, h, Radius(V), *hasAlpha ? BOX_ALL : BOX_COLOUR, 0);
}

void Fx_BlurBoth(FX_ARGS) {
  (void)x1, (void)H, (void)V2;
  const BoxMode m = *hasAlpha ? BOX_ALL : BOX_COLOUR;
  TwoPass(out, in, x0, y0, y1, W, w, h, Radius(V), m, m, 0);
}

void Fx_BlurWeights(int32_t r, int32_t* w) {
  // A flat top with falling sides. For r = 8 entries 6..10 are 512, entries 5 and 11 are 256, and
  // the ends 0 and 16 are 8.
  const int32_t lo = r - r / 4, hi = r + r / 4;
  for (int32_t j = 0; j <= 2 * r; j++) {
    const int32_t away = j < lo ? lo - j : (j > hi ? j - hi : 0);
    // The weight halves with each step and is 1 at nine steps. The test also keeps the shift count
    // small, since shifting an int by 32 or more is undefined.
    w[j] = away >= 10 ? 0 : 512 >> away;
  }
}

void Fx_Blur(FX_ARGS) {
  (void)x1, (void)H, (void)V2;
  const int32_t r = Radius(V);
  // Without alpha this is the same two-pass box blur that Fx_BlurBoth runs; the weights are used
  // only for images with alpha.
  if (!*hasAlpha) {
    TwoPass(out, in, x0, y0, y1, W, w, h, r, BOX_COLOUR, BOX_COLOUR, 0);
    return;
  }
  int32_t weights[2 * FX_MAX_RADIUS + 1];
  Fx_BlurWeights(r, weights);
  uint32_t* tmp = AllocTemp(int64_t(w) * h);
  if (!tmp) {
    CopyRect(out, in, x0, y0, y1, W, w);
    return;
  }
  WeightedPass pass{tmp, in, W, x0, y0, w, h, r, false, weights};
  RunWeightedPass(pass);
  // The second pass reads the finished temporary, so its stride becomes w and its origin 0, 0.
  pass = WeightedPass{out, tmp, w, 0, 0, w, h, r, true, weights};
  RunWeightedPass(pass);
  Mem_Free(tmp);
}

void Fx_ShadowTinted(FX_ARGS) {
  (void)x1, (void)H, (void)hasAlpha;
  // The first pass turns the rectangle into the tint with blurred alpha, and the second blurs that
  // alpha again. The mask clears the top byte, where BoxLine puts the alpha.
  TwoPass(out, in, x0, y0, y1, W, w, h, Radius(V), BOX_ALPHA_ONLY, BOX_ALPHA_ONLY,
          uint32_t(uint64_t(V2)) & 0x00FFFFFFu);
}

void Fx_ShadowBlack(FX_ARGS) {
  (void)x1, (void)H, (void)V2;
  // An image without alpha has no shape to cast as a shadow, and its colours are blurred instead.
  if (*hasAlpha) TwoPass(out, in, x0, y0, y1, W, w, h, Radius(V), BOX_ALPHA_ONLY, BOX_ALPHA_ONLY, 0);
  else TwoPass(out, in, x0, y0, y1, W, w, h, Radius(V), BOX_COLOUR, BOX_COLOUR, 0);
}

void Fx_Scatter(FX_ARGS) {
  (void)H, (void)V2, (void)hasAlpha;
  CopyRect(out, in, x0, y0, y1, W, w);
  // Passes past the rectangle's larger side find no block.
  int64_t passes = V / 2;
  const int64_t most = int64_t(w > h ? w : h);
  // V = 7 makes 3 passes, and a V below 2 makes none, leaving a plain copy.
  if (passes > most) passes = most;
  // Shuffles the 2 x 2 block whose top left corner is image column c, row r; c must be below x1
  // and r below y1 so that all four pixels exist.
  auto block = [&](int32_t c, int32_t r) {
    uint32_t* p[4];
    p[0] = out + int64_t(r - y0) * w + (c - x0);
    p[1] = p[0] + 1;
    p[2] = p[0] + w;
    p[3] = p[2] + 1;
    // Saved first, because the writes below would otherwise overwrite colours still to be moved.
    // Only colours move; each place keeps its alpha.
    const uint32_t old[4] = {*p[0], *p[1], *p[2], *p[3]};
    const uint8_t* order = g_scatterPermutations[unsigned(g_fxRandom()) % 24];
    for (int i = 0; i < 4; i++) *p[i] = (old[i] & 0xFF000000u) | (old[order[i]] & 0x00FFFFFFu);
  };
  for (int32_t k = 0; k < passes; k++) {
    const int32_t R = y0 + k, C = x0 + k;
    // The number of blocks the forward sweep fits in a row. With x0 = 0, x1 = 8 and k = 1 it is 4:
    // columns 1, 3, 5, 7 going forward and 6, 4, 2, 0 coming back, so the return sweep does not
    // pass x0.
    const int32_t perRow = C < x1 ? (x1 - C + 1) / 2 : 0;
    for (int32_t r = R; r < y1; r += 2)
      for (int32_t c = C; c < x1; c += 2) block(c, r);
    for (int32_t r = y1 - 1; r >= R; r -= 2) {
      int32_t c = x1 - 1 - k;
      for (int32_t i = 0; i < perRow; i++, c -= 2) block(c, r);
    }
  }
}

void Fx_FreeSwirlCache() {
  Mem_Free(g_swirlCache.distances);
  // The cleared pointer and sizes make the next Fx_Swirl build the table again; the build counter
  // is kept.
  g_swirlCache.distances = nullptr;
  g_swirlCache.width = g_swirlCache.height = 0;
}

void Fx_Swirl(FX_ARGS) {
  (void)x1, (void)H, (void)V2, (void)hasAlpha;
  const int32_t cx = w / 2, cy = h / 2;
  const double D = std::hypot(double(w), double(h));
  // Large enough for the greatest distance in the table. For 100 x 100 D is 141.4 and n is 72,
  // while the corner lies at distance 70.
  const int32_t n = int32_t(1 + (D + 1) * 0.5);
  // Far beyond any useful number of turns the angles lose their precision.
  const double v = double(V < -36000000 ? -36000000 : (V > 36000000 ? 36000000 : V));
  constexpr double K = 0.017453292519444445;
  // One allocation holds both tables, cosines first and sines after them, so a single Mem_Free
  // releases both.
  int32_t* cs = static_cast<int32_t*>(s_alloc(size_t(n) * 2 * sizeof(int32_t)));
  if (!cs) {
    Err_Report(ERR_NO_MEMORY, 1);
    CopyRect(out, in, x0, y0, y1, W, w);
    return;
  }
  int32_t* S = cs + n;
  for (int32_t i = 0; i < n; i++) {
    // V counts tenths of a degree at the centre, and the angle falls evenly towards the rim: V =
    // 900 turns the centre by 90 degrees and distance n / 2 by 45.
    const double a = v / 10 - i * v / (10.0 * n);
    // Stored as fixed point with 256 for 1.0; the shift by 8 in the pixel loop removes the scale.
    cs[i] = int32_t(std::cos(a * K) * 256);
    S[i] = int32_t(std::sin(a * K) * 256);
  }
  if (!g_swirlCache.distances || g_swirlCache.width != w || g_swirlCache.height != h) {
    // The old table goes first, so if the allocation below fails the cache is empty and a later
    // call tries again.
    Fx_FreeSwirlCache();
    uint32_t* d = AllocTemp(int64_t(w) * h);
    if (!d) {
      Mem_Free(cs);
      CopyRect(out, in, x0, y0, y1, W, w);
      return;
    }
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < w; x++)
        d[int64_t(y) * w + x] = uint32_t(std::hypot(double(std::abs(x - cx)), double(std::abs(y - cy))));
    g_swirlCache.distances = d;
    g_swirlCache.width = w;
    g_swirlCache.height = h;
    g_swirlCache.builds++;
  }
  const uint32_t* dist = g_swirlCache.distances;
  for (int32_t y = 0; y < h; y++) {
    uint32_t* o = out + int64_t(y) * w;
    for (int32_t x = 0; x < w; x++) {
      const int64_t dx = x - cx, dy = y - cy;
      const uint32_t i = dist[int64_t(y) * w + x];
      // Works backwards from each output pixel to the input pixel it shows, so the result has no
      // holes.
      int64_t sx = ((dx * cs[i] - dy * S[i]) >> 8) + cx;
      int64_t sy = ((dx * S[i] + dy * cs[i]) >> 8) + cy;
      // A turned corner can point outside the rectangle; it then repeats the nearest border pixel.
      sx = sx < 0 ? 0 : (sx > w - 1 ? w - 1 : sx);
      sy = sy < 0 ? 0 : (sy > h - 1 ? h - 1 : sy);
      o[x] = in[(y0 + sy) * W + x0 + sx];
    }
  }
  Mem_Free(cs);
}
