// Resize of graphics objects. All integer maps are computed in 64 bits from
// unclamped script geometry; every source read stays inside the pixel buffer
// (the image, its spare row and spare pixel).
#include "graphics/resize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "core/err.h"
#include "core/mem.h"
#include "core/obj_tree.h"
#include "core/settings.h"
#include "graphics/cg_record.h"
#include "graphics/dirty.h"
#include "graphics/pixel_kernels.h"
#include "graphics/scaler.h"
#include "graphics/worker_pool.h"

// The cubic at distances 0 to 2 in steps of 1/256, scaled so that 256 is 1.0. There are 513
// entries because the farthest tap reaches distance 512 when the fraction is 0.
int32_t g_bicubicWeights[513];
// When set, RunRows uses the plain rows even where the wide ones would qualify.
bool g_lanczosPlainOnly = false;

namespace {

constexpr uint32_t ERR_NO_MEMORY = 104030;

bool s_bicubicBuilt = false;
// Indexed by tap (0 to 3) and by the sample's fraction; holds the distance between them in 1/256
// pixel, which is the index into g_bicubicWeights.
int32_t s_bicubicDistance[4][256];

// A null node gives a null record, so Cg_Resize can test node and record together.
CgRecord* RecordOf(TreeNode* n) { return n ? static_cast<CgRecord*>(n->payload) : nullptr; }

inline int64_t Hold(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// ---- smooth (2 x 2 supersampled bilinear) ----------------------------------

struct SmoothState {
  int64_t srcPixels;   // pixels addressable in the source buffer
  std::vector<int64_t> col0, col1;   // per output column: the two offsets, 1/256 pixel
  // Zero where the column's first sample falls outside the source; SmoothRows writes 0 there
  // without sampling.
  std::vector<uint8_t> colActive;
};
// Shared by all smooth row workers. Cg_ResizeSmooth refills it before starting a job and the
// workers only read it, so two smooth resizes must not overlap.
SmoothState s_smooth;

// The bound is on the linear index, not on x or y. With a 10 x 4 source srcPixels is 51, so the
// corner tap at x = 10, y = 4 has index 50 and is still readable; anything beyond reads as 0.
inline uint32_t Pixel(const uint32_t* src, int64_t stride, int64_t x, int64_t y) {
  const int64_t i = y * stride + x;
  return (i >= 0 && i < s_smooth.srcPixels) ? src[i] : 0;
}

// Rounds up: Avg(1, 0) is 1.
inline uint32_t Avg(uint32_t a, uint32_t b) { return (a + b + 1) >> 1; }

// Takes four bilinear samples per output pixel, at the pixel's own position and half an output
// step further on in each direction, and averages them. Row offsets are worked out here; column
// offsets come ready from s_smooth.
void SmoothRows(const SmoothJob* job) {
  const SmoothJob& j = *job;
  // A single output row would make the divisor 0. Cg_ResizeSmooth uses the same substitute when it
  // chooses the active rows, and the two must agree.
  const int64_t dy = j.dstHeight100 - 100 != 0 ? j.dstHeight100 - 100 : 100;
  const int64_t W = j.dstWidth100 / 100;
  const int64_t oy = j.y0 / 100, ox = j.x0 / 100;
  for (int32_t y = j.firstRow; y < j.endRow; y++) {
    uint32_t* d = reinterpret_cast<uint32_t*>(j.dst) + int64_t(y) * W;
    // Offsets are in 1/256 source pixel, and the last output row lands on y1. With y0 = 0, y1 =
    // 19900 and a height of 10000, row 1 gives q0 = 514 (row 2, fraction 2) and q1 = 771 (row 3,
    // fraction 3).
    const int64_t q0 = (int64_t(j.y1) - j.y0) * 256 * y / dy;
    const int64_t q1 = (int64_t(j.y1) - j.y0) * (256 * int64_t(y) + 128) / dy;
    // The shift rounds down and the mask stays non-negative, so negative offsets split correctly
    // too: -100 becomes row -1 with fraction 156.
    int64_t r[2] = {oy + (q0 >> 8), oy + (q1 >> 8)};
    int64_t f[2] = {q0 & 255, q1 & 255};
    // A half-step sample below the last source row repeats the first sample instead of blending in
    // rows outside the image.
    if (r[1] > j.srcHeight - 1) r[1] = r[0], f[1] = f[0];
    const uint32_t* src = reinterpret_cast<const uint32_t*>(j.src);
    for (int64_t x = 0; x < W; x++) {
      if (!s_smooth.colActive[x]) {
        d[x] = 0;
        continue;
      }
      uint32_t s[2][2];
      for (int ri = 0; ri < 2; ri++) {
        for (int ci = 0; ci < 2; ci++) {
          const int64_t c = ci ? s_smooth.col1[x] : s_smooth.col0[x];
          const int64_t sc = ox + (c >> 8), wx = c & 255;
          const uint32_t p00 = Pixel(src, j.srcStride, sc, r[ri]), p01 = Pixel(src, j.srcStride, sc + 1, r[ri]);
          const uint32_t p10 = Pixel(src, j.srcStride, sc, r[ri] + 1);
          const uint32_t p11 = Pixel(src, j.srcStride, sc + 1, r[ri] + 1);
          uint32_t out = 0;
          for (int b = 0; b < 32; b += 8) {
            const int64_t h0 = (((p00 >> b) & 255) * (256 - wx) + ((p01 >> b) & 255) * wx) >> 8;
            const int64_t h1 = (((p10 >> b) & 255) * (256 - wx) + ((p11 >> b) & 255) * wx) >> 8;
            out |= uint32_t((h0 * (256 - f[ri]) + h1 * f[ri]) >> 8) << b;
          }
          s[ri][ci] = out;
        }
      }
      uint32_t px = 0;
      for (int b = 0; b < 32; b += 8) {
        // Rows are averaged before columns and every step rounds up, so the order is part of the
        // result: a single 1 among four zeros-and-ones still gives 1.
        const uint32_t a = Avg((s[0][0] >> b) & 255, (s[1][0] >> b) & 255);
        const uint32_t c = Avg((s[0][1] >> b) & 255, (s[1][1] >> b) & 255);
        px |= Avg(a, c) << b;
      }
      d[x] = px;
    }
  }
}

// ---- Lanczos ----------------------------------------------------------------

struct LanczosTaps {
  int64_t count;   // output positions built (N + 1)
  // The tables are rectangular: entries for position i start at i * width, and only the first
  // taps[i] of them are used.
  int64_t width;   // taps per position (the widest)
  std::vector<int32_t> taps;      // per position: taps used
  std::vector<int32_t> index;     // per position and tap: the source index, edges mirrored
  std::vector<int32_t> weights;   // per position and tap: the 16.16 weight
  std::vector<double> totals;     // per position: 1 + the sum of its weights
  // Every partial sum of 255 x weight fits 32 bits: the wide rows may
  // accumulate in 32-bit lanes and still give the plain rows' bytes.
  bool fits32;
};

// The two edges reflect differently. On the left -1 becomes 1, so pixel 0 is not repeated; on the
// right, with S = 10, 10 becomes 9 and 11 becomes 8, so the last pixel is.
inline int64_t Mirror(int64_t k, int64_t S) {
  if (k < 0) k = -k;
  if (k >= S) k = 2 * S - k - 1;
  // A support wider than the line reflects past the far edge; hold it.
  return Hold(k, 0, S - 1);
}

// Works in two passes: the first finds each position's tap range and the widest one, the second
// fills the tables laid out with that width. Returns false, before the large tables are allocated,
// when they would exceed the entry limit.
bool BuildTaps(int64_t S, int64_t N, LanczosTaps* t) {
  double g, s;
  int64_t taps;
  Cg_SetupLanczos(S, N, &g, &s, &taps);
  // One source pixel: every output position lies on it (positions i / g
  // beyond it would find no tap at all and come out black).
  auto position = [&](int64_t i) { return S == 1 ? 0.0 : double(i) / g; };
  t->count = N + 1;
  std::vector<int64_t> first(size_t(t->count)), last(size_t(t->count));
  int64_t width = 1;
  for (int64_t i = 0; i < t->count; i++) {
    const double u = position(i);
    // Rounding outward covers the whole support; end taps beyond it just get weight 0. For S = 200
    // and N = 100, position 10 lies at u = 20.10 with support 4.02, so its taps run from 16 to 25.
    first[size_t(i)] = int64_t(std::floor(u - s));
    last[size_t(i)] = int64_t(std::ceil(u + s));
    width = std::max(width, last[size_t(i)] - first[size_t(i)] + 1);
  }
  t->width = width;
  // At 2^28 entries the index and weight tables take 1 GiB each. The product is formed in 64 bits
  // so that it cannot wrap before the test.
  if (uint64_t(width) * uint64_t(t->count) > (uint64_t(1) << 28)) return false;
  t->taps.assign(size_t(t->count), 0);
  t->index.assign(size_t(width * t->count), 0);
  t->weights.assign(size_t(width * t->count), 0);
  t->totals.assign(size_t(t->count), 1.0);
  int64_t widestAbs = 0;
  for (int64_t i = 0; i < t->count; i++) {
    const double u = position(i);
    // absSum adds magnitudes, because negative weights cancel in total but not in the partial sums
    // that fits32 has to bound.
    int64_t total = 1, absSum = 0;
    for (int64_t k = first[size_t(i)]; k <= last[size_t(i)]; k++) {
      const size_t at = size_t(i * width + (k - first[size_t(i)]));
      // The factor g offsets the number of taps: shrinking uses more taps, each with a smaller
      // weight, so their sum stays near 65536. The cast truncates toward zero.
      const int32_t w = int32_t(65536 * g * Math_Lanczos2((u - double(k)) * g));
      // Mirroring is done once here, so the row loops can index the source without edge tests.
      t->index[at] = int32_t(Mirror(k, S));
      t->weights[at] = w;
      total += w;
      absSum += w < 0 ? -int64_t(w) : int64_t(w);
    }
    widestAbs = std::max(widestAbs, absSum);
    t->taps[size_t(i)] = int32_t(last[size_t(i)] - first[size_t(i)] + 1);
    // The weights include negative ones, so a zero total is replaced by 1 to keep the division
    // defined.
    t->totals[size_t(i)] = double(total == 0 ? 1 : total);
  }
  // The limit works out at an absolute sum of 8421504. A one-pixel line enlarged to 129 has the
  // single weight 129 * 65536 = 8454144 and therefore takes the plain rows.
  t->fits32 = widestAbs * 255 <= int64_t(INT32_MAX);
  return true;
}

// trunc(sum / total) for integer sums: the quotient of two integers below
// 2^53 is exact in double when it is whole, and otherwise lies at least
// 1 / total away from a whole number, far beyond the rounding error.
inline int64_t Quotient(int64_t sum, double total) { return int64_t(double(sum) / total); }

// Colour channels are clamped because negative weights can push a sum outside 0 to 255. With one
// weight of 65536 the total is 65537, so an alpha of 255 divides to 254.996 and truncates to 254;
// raising everything above 252 to 255 keeps opaque pixels opaque.
inline uint32_t LanczosPack(int64_t b, int64_t g, int64_t r, int64_t a, double total) {
  int64_t alpha = Quotient(a, total);
  alpha = alpha < 0 ? 0 : (alpha > 252 ? 255 : alpha);
  return uint32_t(Hold(Quotient(b, total), 0, 255)) | uint32_t(Hold(Quotient(g, total), 0, 255)) << 8 |
         uint32_t(Hold(Quotient(r, total), 0, 255)) << 16 | uint32_t(alpha) << 24;
}

// Describes one direction of the resize. The output stride is outCount, so lines are written
// without gaps. Tap tables are indexed by output column in the horizontal pass and by output row
// in the vertical one.
struct LanczosPass {
  uint32_t* dst;
  const uint32_t* src;
  int64_t outCount;     // outputs per line
  int64_t srcStride;    // pixels between source rows
  bool vertical;
  const LanczosTaps* taps;
};

// Horizontal: each output pixel sums its taps along the row. Vertical: each
// output row sums whole source rows into per-pixel accumulators, so the
// source is read row by row.
void LanczosRows(void* context, int32_t firstRow, int32_t endRow) {
  const LanczosPass& p = *static_cast<const LanczosPass*>(context);
  const LanczosTaps& t = *p.taps;
  // Four sums per output pixel, needed only by the vertical pass. They belong to this call, so row
  // ranges running at the same time share no accumulators.
  std::vector<int64_t> acc(p.vertical ? size_t(p.outCount) * 4 : 0);
  for (int64_t y = firstRow; y < endRow; y++) {
    uint32_t* d = p.dst + y * p.outCount;
    if (!p.vertical) {
      const uint32_t* line = p.src + y * p.srcStride;
      for (int64_t i = 0; i < p.outCount; i++) {
        const int32_t* idx = &t.index[size_t(i * t.width)];
        const int32_t* w = &t.weights[size_t(i * t.width)];
        int64_t b = 0, g = 0, r = 0, a = 0;
        for (int32_t j = 0; j < t.taps[size_t(i)]; j++) {
          const uint32_t px = line[idx[j]];
          const int64_t k = w[j];
          b += int64_t(px & 255) * k;
          g += int64_t((px >> 8) & 255) * k;
          r += int64_t((px >> 16) & 255) * k;
          a += int64_t(px >> 24) * k;
        }
        d[i] = LanczosPack(b, g, r, a, t.totals[size_t(i)]);
      }
    } else {
      // The sums must restart from zero for each output row.
      std::fill(acc.begin(), acc.end(), 0);
      const int32_t* idx = &t.index[size_t(y * t.width)];
      const int32_t* w = &t.weights[size_t(y * t.width)];
      for (int32_t j = 0; j < t.taps[size_t(y)]; j++) {
        const uint32_t* row = p.src + int64_t(idx[j]) * p.srcStride;
        const int64_t k = w[j];
        int64_t* s = acc.data();
        for (int64_t x = 0; x < p.outCount; x++, s += 4) {
          const uint32_t px = row[x];
          s[0] += int64_t(px & 255) * k;
          s[1] += int64_t((px >> 8) & 255) * k;
          s[2] += int64_t((px >> 16) & 255) * k;
          s[3] += int64_t(px >> 24) * k;
        }
      }
      const double total = t.totals[size_t(y)];
      const int64_t* s = acc.data();
      for (int64_t x = 0; x < p.outCount; x++, s += 4) d[x] = LanczosPack(s[0], s[1], s[2], s[3], total);
    }
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Enables AVX2 for the marked functions only, so the rest of the file still runs on processors
// without it.
#define ZT_AVX2 __attribute__((target("avx2")))

// The plain rows' arithmetic on four channels at once: sums in 32-bit lanes
// (the taps were checked to fit), each divided in double by the same total
// and truncated, so every byte equals the plain rows' byte.
ZT_AVX2 inline uint32_t LanczosPackWide(__m128i sums, double total) {
  // The conversion truncates toward zero just as the cast in Quotient does; rounding here would
  // make the bytes differ from the plain rows.
  const __m128i q = _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(sums), _mm256_set1_pd(total)));
  __m128i v = _mm_min_epi32(_mm_max_epi32(q, _mm_setzero_si128()), _mm_set1_epi32(255));
  // Alpha above 252 becomes opaque.
  const __m128i opaque = _mm_and_si128(_mm_cmpgt_epi32(q, _mm_set1_epi32(252)), _mm_set_epi32(255, 0, 0, 0));
  // The opaque mask is 255 in the alpha lane only, so OR-ing it over a clamped 253 or 254 gives
  // 255 and leaves the colours alone.
  v = _mm_or_si128(v, opaque);
  // The lanes already lie in 0 to 255, so neither pack changes a value.
  v = _mm_packus_epi32(v, v);
  return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
}

// Spreads a pixel's bytes over four 32-bit lanes, lowest byte first, which puts alpha in lane 3
// where LanczosPackWide expects it.
ZT_AVX2 inline __m128i Channels(uint32_t px) { return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(int32_t(px))); }

// Requires tables with fits32 set, since the 32-bit lanes would otherwise wrap; RunRows checks
// this before choosing it.
ZT_AVX2 void LanczosRowsWide(void* context, int32_t firstRow, int32_t endRow) {
  const LanczosPass& p = *static_cast<const LanczosPass*>(context);
  const LanczosTaps& t = *p.taps;
  for (int64_t y = firstRow; y < endRow; y++) {
    uint32_t* d = p.dst + y * p.outCount;
    if (!p.vertical) {
      const uint32_t* line = p.src + y * p.srcStride;
      for (int64_t i = 0; i < p.outCount; i++) {
        const int32_t* idx = &t.index[size_t(i * t.width)];
        const int32_t* w = &t.weights[size_t(i * t.width)];
        __m128i sum = _mm_setzero_si128();
        for (int32_t j = 0; j < t.taps[size_t(i)]; j++)
          sum = _mm_add_epi32(sum, _mm_mullo_epi32(Channels(line[idx[j]]), _mm_set1_epi32(w[j])));
        d[i] = LanczosPackWide(sum, t.totals[size_t(i)]);
      }
      continue;
    }
    // Vertical: four output pixels at a time, their sums kept in registers
    // over all of the row's taps.
    const int32_t* idx = &t.index[size_t(y * t.width)];
    const int32_t* w = &t.weights[size_t(y * t.width)];
    const int32_t taps = t.taps[size_t(y)];
    const double total = t.totals[size_t(y)];
    int64_t x = 0;
    // The loops are nested the other way round from the plain rows. Integer sums do not depend on
    // the order, so the totals are the same.
    for (; x + 4 <= p.outCount; x += 4) {
      __m256i s0 = _mm256_setzero_si256(), s1 = _mm256_setzero_si256();
      for (int32_t j = 0; j < taps; j++) {
        const uint32_t* row = p.src + int64_t(idx[j]) * p.srcStride + x;
        const __m256i k = _mm256_set1_epi32(w[j]);
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
        s0 = _mm256_add_epi32(s0, _mm256_mullo_epi32(_mm256_cvtepu8_epi32(px), k));
        s1 = _mm256_add_epi32(s1, _mm256_mullo_epi32(_mm256_cvtepu8_epi32(_mm_srli_si128(px, 8)), k));
      }
      d[x] = LanczosPackWide(_mm256_castsi256_si128(s0), total);
      d[x + 1] = LanczosPackWide(_mm256_extracti128_si256(s0, 1), total);
      d[x + 2] = LanczosPackWide(_mm256_castsi256_si128(s1), total);
      d[x + 3] = LanczosPackWide(_mm256_extracti128_si256(s1, 1), total);
    }
    // The last one to three pixels of a row, summed singly with the same arithmetic so that no
    // load passes the end of the row.
    for (; x < p.outCount; x++) {
      __m128i sum = _mm_setzero_si128();
      for (int32_t j = 0; j < taps; j++)
        sum = _mm_add_epi32(sum, _mm_mullo_epi32(Channels(p.src[int64_t(idx[j]) * p.srcStride + x]),
                                                 _mm_set1_epi32(w[j])));
      d[x] = LanczosPackWide(sum, total);
    }
  }
}

bool WideAvailable() { return Pix_HasAvx2(); }
#else
// Gives RunRows a name to refer to on other processors; WideAvailable returns false there, so it
// is not chosen.
void LanczosRowsWide(void* context, int32_t firstRow, int32_t endRow) { LanczosRows(context, firstRow, endRow); }
bool WideAvailable() { return false; }
#endif

// The job keeps a pointer to the caller's pass, so all rows must be finished when Pool_RunRows
// returns: the vertical pass reads what the horizontal one wrote, and the buffer between them is
// freed afterwards.
void RunRows(LanczosPass& pass, int64_t rows) {
  RowsJob job{};
  job.firstRow = 0;
  job.endRow = int32_t(rows);
  job.body = !g_lanczosPlainOnly && pass.taps->fits32 && WideAvailable() ? LanczosRowsWide : LanczosRows;
  job.context = &pass;
  Pool_RunRows(job);
}

}  // namespace

// ---- bicubic ----------------------------------------------------------------

void Cg_BuildBicubicWeights() {
  for (int i = 0; i <= 512; i++) {
    const double x = i / 256.0;
    // The two pieces meet at 0 for x = 1, and the outer one is negative, which sharpens edges. At
    // x = 0.5 the entry is 160 and at 1.5 it is -32, so a sample midway between pixels has weights
    // -32, 160, 160, -32, adding up to 256.
    const double k = x <= 1 ? 1 - 2 * x * x + x * x * x : 4 - 8 * x + 5 * x * x - x * x * x;
    g_bicubicWeights[i] = int32_t(std::nearbyint(256 * k));
  }
  // The taps sit at offsets -1, 0, 1 and 2 from the sample's whole pixel, hence the distances 256
  // + f, f, 256 - f and 512 - f.
  for (int f = 0; f < 256; f++) {
    s_bicubicDistance[0][f] = 256 + f;
    s_bicubicDistance[1][f] = f;
    s_bicubicDistance[2][f] = 256 - f;
    s_bicubicDistance[3][f] = 512 - f;
  }
  s_bicubicBuilt = true;
}

void Cg_ResizeBicubic(uint32_t* out, const uint32_t* src, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                      int64_t srcWidth, int64_t srcHeight, int64_t W, int64_t H) {
  // Bad sizes or null buffers leave the output untouched.
  if (!out || !src || W <= 0 || H <= 0) return;
  if (!s_bicubicBuilt) Cg_BuildBicubicWeights();
  // Both corners belong to the rectangle, hence the 1.
  const int64_t spanY = y1 - y0 + 1, spanX = x1 - x0 + 1;
  for (int64_t j = 0; j < H; j++) {
    uint32_t* d = out + j * W;
    // Gives the source offset in 1/256 pixel. With H = 4 and spanY = 6, row 1 maps to 16384 * 6 >>
    // 8 = 384, which is row 1 with fraction 128.
    const int64_t rowMap = (j * 65536 / H) * spanY >> 8;
    const int64_t sy = y0 + (rowMap >> 8), fy = rowMap & 255;
    if (sy < 0 || sy >= srcHeight) {
      memset(d, 0, size_t(W) * 4);
      continue;
    }
    for (int64_t i = 0; i < W; i++) {
      const int64_t colMap = (i * 65536 / W) * spanX >> 8;
      const int64_t sx = x0 + (colMap >> 8), fx = colMap & 255;
      if (sx < 0 || sx >= srcWidth) {
        d[i] = 0;
        continue;
      }
      int64_t sum[4] = {0, 0, 0, 0}, total = 0;
      for (int ty = 0; ty < 4; ty++) {
        const int64_t row = sy - 1 + ty;
        // A missing row adds nothing to total either, so the remaining taps are renormalised and
        // the edge does not darken.
        if (row < 0 || row >= srcHeight) continue;
        const int64_t wy = g_bicubicWeights[s_bicubicDistance[ty][fy]];
        for (int tx = 0; tx < 4; tx++) {
          const int64_t col = sx - 1 + tx;
          // Taps beyond the left or right edge are left out (they would be
          // the neighbouring row's edge pixels).
          if (col < 0 || col >= srcWidth) continue;
          // Dividing by 256 keeps the product on the scale where 256 is 1.0. Two weights of 160
          // give 100.
          const int64_t wt = wy * g_bicubicWeights[s_bicubicDistance[tx][fx]] / 256;
          const uint32_t p = src[row * srcWidth + col];
          total += wt;
          for (int c = 0; c < 4; c++) sum[c] += int64_t((p >> (8 * c)) & 255) * wt;
        }
      }
      // Avoids a division by zero when the remaining weights cancel or are all 0.
      if (total == 0) total = 1;
      uint32_t px = 0;
      // Negative weights can carry a channel outside 0 to 255 next to a sharp edge.
      for (int c = 0; c < 4; c++) px |= uint32_t(Hold(sum[c] / total, 0, 255)) << (8 * c);
      d[i] = px;
    }
  }
}

// ---- smooth ----------------------------------------------------------------

void Cg_ResizeSmooth(uint32_t* out, const uint32_t* src, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                     int64_t srcWidth, int64_t srcHeight, int64_t W100, int64_t H100) {
  // Sizes and corners arrive in hundredths of a pixel, so anything below 100 has no whole pixel
  // and is refused.
  const int64_t W = W100 / 100, H = H100 / 100;
  if (!out || !src || W <= 0 || H <= 0 || srcWidth <= 0 || srcHeight <= 0) return;
  // Geometry goes to the workers in 32 bits.
  constexpr int64_t LIM = INT32_MAX / 2;
  x0 = Hold(x0, -LIM, LIM), y0 = Hold(y0, -LIM, LIM), x1 = Hold(x1, -LIM, LIM), y1 = Hold(y1, -LIM, LIM);
  // These must be the divisors SmoothRows uses, or the ranges chosen here would not match the rows
  // sampled there.
  const int64_t dy = H100 - 100 != 0 ? H100 - 100 : 100;
  const int64_t dx = W100 - 100 != 0 ? W100 - 100 : 100;
  // Counts the image, one spare row and one spare pixel, the farthest a 2 x 2 tap can reach from
  // the last source pixel.
  s_smooth.srcPixels = srcWidth * srcHeight + srcWidth + 1;
  s_smooth.col0.resize(size_t(W));
  s_smooth.col1.resize(size_t(W));
  s_smooth.colActive.resize(size_t(W));
  for (int64_t i = 0; i < W; i++) {
    s_smooth.col0[size_t(i)] = (x1 - x0) * 256 * i / dx;
    // The extra 128 is half an output step, the second sample position within each output pixel.
    s_smooth.col1[size_t(i)] = (x1 - x0) * (256 * i + 128) / dx;
    const int64_t sc = x0 / 100 + (s_smooth.col0[size_t(i)] >> 8);
    s_smooth.colActive[size_t(i)] = sc >= 0 && sc < srcWidth;
  }
  SmoothJob job{};
  // Starts as an empty range that the loop widens. The row map runs in one direction only, so the
  // rows that hit the source are contiguous and two bounds describe them.
  job.firstRow = int32_t(H);
  job.endRow = 0;
  for (int64_t j = 0; j < H; j++) {
    const int64_t r = y0 / 100 + ((y1 - y0) * 256 * j / dy >> 8);
    if (r >= 0 && r < srcHeight) {
      if (job.firstRow > j) job.firstRow = int32_t(j);
      job.endRow = int32_t(j + 1);
    } else {
      // Workers skip rows outside the range, so those are cleared here.
      memset(out + j * W, 0, size_t(W) * 4);
    }
  }
  // No output row meets the source, and the loop has already cleared them all.
  if (job.endRow <= job.firstRow) return;
  job.firstCol = 0;
  job.endCol = int32_t(W);
  job.x0 = int32_t(x0), job.y0 = int32_t(y0), job.x1 = int32_t(x1), job.y1 = int32_t(y1);
  job.srcStride = int32_t(srcWidth);
  job.srcHeight = int32_t(srcHeight);
  job.dstWidth100 = int32_t(Hold(W100, 0, INT32_MAX));
  job.dstHeight100 = int32_t(Hold(H100, 0, INT32_MAX));
  job.dst = reinterpret_cast<uint8_t*>(out);
  job.src = reinterpret_cast<const uint8_t*>(src);
  // The row function has to be in place before the pool starts the job.
  g_poolSmoothBody = SmoothRows;
  Pool_ResizeSmooth(job);
}

// ---- Lanczos ----------------------------------------------------------------

double Math_Sinc(double x) {
  // The limit at 0, where the formula would divide 0 by 0.
  if (x == 0) return 1.0;
  const double p = x * 3.1415927410125732;
  return std::sin(p) / p;
}

double Math_Lanczos2(double x) {
  // The function is even, so the magnitude is enough. From 2 onward the result is exactly 0, which
  // cuts the filter off at its support.
  const double a = std::fabs(x);
  return a < 2.0 ? Math_Sinc(a) * Math_Sinc(a / 2) : 0.0;
}

void Cg_SetupLanczos(int64_t S, int64_t N, double* g, double* support, int64_t* taps) {
  // g is output steps per source pixel, so output i lies at i / g and both ends of the line meet.
  // S = 3 and N = 5 give g = 2, positions 0, 0.5, 1, 1.5, 2, support 1 and 3 taps. The separate
  // cases avoid a zero divisor and a zero g.
  if (S <= 1) *g = double(N);
  // One output position from a longer line: the whole line shrinks into it.
  else if (N <= 1) *g = 1.0 / double(S);
  else *g = double(N - 1) / double(S - 1);
  *support = 2 / *g;
  *taps = int64_t(std::nearbyint(2 * *support + 1));
}

int Cg_ResizeLanczos(uint32_t* out, const uint32_t* src, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                     int64_t srcWidth, int64_t srcHeight, int64_t W, int64_t H) {
  (void)x0, (void)y0, (void)x1, (void)y1;
  // Nothing to do counts as success; -1 is kept for running out of memory.
  if (!out || !src || W <= 0 || H <= 0 || srcWidth <= 0 || srcHeight <= 0) return 0;
  // The first pass changes only the width, so the buffer between the passes is W wide and still
  // srcHeight rows high.
  uint32_t* mid = Cg_AllocPixels(W, srcHeight, nullptr);
  if (!mid) return -1;
  LanczosTaps tx, ty;
  // Both tables are built before any row runs, so on failure out has not been written.
  if (!BuildTaps(srcWidth, W, &tx) || !BuildTaps(srcHeight, H, &ty)) {
    Mem_Free(mid);
    Err_Report(ERR_NO_MEMORY, 1);
    return -1;
  }
  LanczosPass horizontal{mid, src, W, srcWidth, false, &tx};
  RunRows(horizontal, srcHeight);
  // The source is now the intermediate buffer, whose rows are W pixels apart rather than srcWidth.
  LanczosPass vertical{out, mid, W, W, true, &ty};
  RunRows(vertical, H);
  Mem_Free(mid);
  return 0;
}

// ---- the operation ------------------------------------------------------------

int Cg_Resize(TreeNode* first, TreeNode* second, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
              int64_t width, int64_t height, uint8_t flag, uint8_t mode) {
  // The source is always first; a nonzero flag sends the result to second, otherwise first is
  // replaced. The steps are: choose the output buffer, copy the source if that buffer is also
  // being read, resample, then give the target its new size or buffer.
  CgRecord* f = RecordOf(first);
  TreeNode* targetNode = flag ? second : first;
  CgRecord* t = RecordOf(targetNode);
  if (!f || !t) return 0;
  const int64_t W = width / 100, H = height / 100;
  // Marks the area covered at the old size, before the geometry changes; the second call below
  // marks the new one.
  Dirty_AddLayerRect(targetNode);
  if (!Cg_HasPixels(f) || W < 1 || H < 1) return 0;
  const int64_t sw = f->loadedWidth, sh = f->loadedHeight;
  // Reuse needs a buffer; a source that is the target itself is read from a
  // copy, so no pixel is overwritten before it is read.
  const bool hasBuffer = t->pixelBuffer != nullptr;
  // The buffer already has the right size and is rewritten in place. Without flag a new buffer is
  // made even for an equal size.
  const bool same = flag && hasBuffer && t->loadedWidth == W && t->loadedHeight == H;
  // Keeps the larger buffer and uses only its beginning. Both dimensions must be strictly smaller:
  // 100 x 100 to 50 x 100 gets a new buffer.
  const bool shrink = flag && hasBuffer && !same && t->resizeSwitch == 1 && W < t->loadedWidth &&
                      H < t->loadedHeight;
  uint32_t* writable = Cg_BeginWrite(t);
  uint32_t* out = (same || shrink) ? writable : Cg_AllocPixels(W, H, targetNode->name);
  if (!out) return -1;
  // The pixels as drawn for the nearest scaler, the object's own for the
  // others; read from a copy when they are the buffer being rewritten.
  CgSourceRead drawn, base;
  const uint32_t* pixels = f->pixels;
  const uint32_t* buffer = f->pixelBuffer;
  if (same || shrink) {
    if (!Cg_ReadSource(mode == RESIZE_NEAREST ? &drawn : &base, mode == RESIZE_NEAREST ? pixels : buffer,
                       sw, sh, out, targetNode->name))
      return -1;
    // An empty read means no copy was made, so the original pointer still applies.
    pixels = drawn.pixels ? drawn.pixels : pixels;
    buffer = base.pixels ? base.pixels : buffer;
  }
  t->hasAlpha = f->hasAlpha;
  uint8_t* o = reinterpret_cast<uint8_t*>(out);
  switch (mode) {
    case RESIZE_NEAREST:
      // The only mode given whole-pixel corners together with the object's drawn size; bilinear
      // and smooth take corners in hundredths, and all others use the loaded size.
      Pres_ScaleNearestThreaded(o, reinterpret_cast<const uint8_t*>(pixels), x0 / 100, y0 / 100, x1 / 100,
                                y1 / 100, 0, 0, f->width, f->height, W, H);
      break;
    case RESIZE_BILINEAR:
      if (g_cpuFeatures.sse && g_useSse)
        Pres_ScaleBilinearThreaded(o, reinterpret_cast<const uint8_t*>(buffer), x0, y0, x1, y1, 0, 0, sw, sh,
                                   W * 100, H * 100);
      else
        Pres_ScaleBilinearB(o, reinterpret_cast<const uint8_t*>(buffer), x0, y0, x1, y1, 0, 0, sw, sh,
                            W * 100, H * 100);
      break;
    case RESIZE_BICUBIC:
      Cg_ResizeBicubic(out, buffer, x0 / 100, y0 / 100, x1 / 100, y1 / 100, sw, sh, W, H);
      break;
    case RESIZE_SMOOTH:
      Cg_ResizeSmooth(out, buffer, x0, y0, x1, y1, sw, sh, width, height);
      break;
    case RESIZE_LANCZOS:
      if (Cg_ResizeLanczos(out, buffer, x0 / 100, y0 / 100, x1 / 100, y1 / 100, sw, sh, W, H) != 0) {
        // Only a newly allocated buffer is released; when reusing, out is the target's own.
        if (!same && !shrink) Mem_Free(out);
        return -1;
      }
      break;
    default:
      break;   // resamples nothing: a new buffer stays transparent black
  }
  // Size and buffer are unchanged, so the area marked at the start is enough.
  if (same) return 0;
  if (shrink) {
    t->width = t->loadedWidth = uint32_t(W);
    t->height = t->loadedHeight = uint32_t(H);
  } else {
    // The buffer is replaced only after resampling, because without flag the target is also the
    // source being read.
    Cg_SetPixelBuffer(t, out, uint32_t(W), uint32_t(H));
  }
  Dirty_AddLayerRect(targetNode);
  return 0;
}
