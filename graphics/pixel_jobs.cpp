// The bodies of the pooled pixel jobs. Each touches only its own band of
// destination rows, so the bytes do not depend on how the rows were split.
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/worker_pool.h"

PoolSmoothBodyFn g_poolSmoothBody;
PoolDecodeBodyFn g_poolDecodeBody;

int Pool_BlendRowKind(int32_t jobKind) {
  switch (jobKind) {
    case POOL_JOB_BLEND_OPACITY: return BLEND_KIND_OPACITY;
    case POOL_JOB_BLEND_ALPHA: return BLEND_KIND_ALPHA;
    case POOL_JOB_BLEND_MASK: return BLEND_KIND_MASK;
    case POOL_JOB_BLEND_MASK_ALPHA: return BLEND_KIND_MASK_ALPHA;
    default: return -1;
  }
}

int Pool_BlendRowIndex(int32_t jobKind, const BlendBandJob& job) {
  const int kind = Pool_BlendRowKind(jobKind);
  return kind < 0 ? -1 : Blend_RowIndex(kind, job.blendMode, job.opacity);
}

static void BlendBand(int32_t kind, const BlendBandJob& j) {
  const int index = Pool_BlendRowIndex(kind, j);
  if (index < 0 || j.width <= 0 || !j.dstPixels || !j.srcPixels) return;
  const BlendRowEntry& row = g_blendRowTable[index];
  const bool masked = kind == POOL_JOB_BLEND_MASK || kind == POOL_JOB_BLEND_MASK_ALPHA;
  if (masked ? (!row.mask || !j.maskPixels) : !row.op) return;
  const int32_t n = j.width * 4;
  for (int32_t r = j.firstRow; r < j.endRow; r++) {
    uint8_t* d = j.dstPixels + ((int64_t(j.dstY) + r) * j.dstWidth + j.dstX) * 4;
    const uint8_t* s = j.srcPixels + ((int64_t(j.srcY) + r) * j.srcWidth + j.srcX) * 4;
    if (masked) {
      const uint8_t* m = j.maskPixels + ((int64_t(j.srcY) + r) * j.maskWidth + j.srcX) * 4;
      row.mask(d, s, m, j.maskProgress, j.maskSharpness, n);
    } else {
      row.op(d, s, j.opacity, n);
    }
  }
}

static void NearestRows(const NearestJob& j) {
  for (int32_t y = j.firstRow; y < j.endRow; y++) {
    uint8_t* d = j.dst + int64_t(y) * j.dstStride * 4;
    g_pixelKernels.zeroBytes(d, j.firstCol * 4);
    g_pixelKernels.zeroBytes(d + int64_t(j.endCol) * 4, (j.dstStride - j.endCol) * 4);
    const uint8_t* s = j.src + (int64_t(j.rowOffset) + j.rowMap[y]) * j.srcStride * 4;
    for (int32_t x = j.firstCol; x < j.endCol; x++)
      memcpy(d + int64_t(x) * 4, s + (int64_t(j.colMap[x]) + j.colOffset) * 4, 4);
  }
}

#if defined(__SSE2__)
#include <emmintrin.h>
#define ZT_BILINEAR_SSE2 1
#endif

// Both stages shift by 8 after each weighting, as the single-thread scalers
// do, so a threaded and an unthreaded scale give the same bytes. A neighbour
// of weight 0 is not read.
static void BilinearPixelsPlain(uint8_t* dstRow, const uint8_t* srcRow, const uint8_t* below,
                                const int32_t* colOffset, const int32_t* colWeight,
                                int32_t firstCol, int32_t endCol, int32_t fy) {
  for (int32_t x = firstCol; x < endCol; x++) {
    const int64_t o = colOffset[x];
    const int32_t wx = colWeight[x];
    uint8_t* d = dstRow + int64_t(x) * 4;
    for (int c = 0; c < 4; c++) {
      int32_t top = srcRow[o + c] * (256 - wx), bottom = 0;
      if (wx) top += srcRow[o + 4 + c] * wx;
      top >>= 8;
      if (fy) {
        bottom = below[o + c] * (256 - wx);
        if (wx) bottom += below[o + 4 + c] * wx;
        bottom >>= 8;
      }
      d[c] = uint8_t((top * (256 - fy) + bottom * fy) >> 8);
    }
  }
}

#if ZT_BILINEAR_SSE2
// The same arithmetic with the four channels of a pixel in 16-bit lanes:
// the four source pixels side by side, one multiply per stage and pair.
static void BilinearPixelsSse2(uint8_t* dstRow, const uint8_t* srcRow, const uint8_t* below,
                               const int32_t* colOffset, const int32_t* colWeight,
                               int32_t firstCol, int32_t endCol, int32_t fy) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i fyv = _mm_set_epi16(int16_t(fy), int16_t(fy), int16_t(fy), int16_t(fy),
                                    int16_t(256 - fy), int16_t(256 - fy), int16_t(256 - fy),
                                    int16_t(256 - fy));
  for (int32_t x = firstCol; x < endCol; x++) {
    const int64_t o = colOffset[x];
    const int32_t wx = colWeight[x];
    int32_t p00, p01 = 0, p10 = 0, p11 = 0;
    memcpy(&p00, srcRow + o, 4);
    if (wx) memcpy(&p01, srcRow + o + 4, 4);
    if (fy) {
      memcpy(&p10, below + o, 4);
      if (wx) memcpy(&p11, below + o + 4, 4);
    }
    const __m128i v = _mm_set_epi32(p11, p10, p01, p00);
    const __m128i wxv = _mm_set_epi16(int16_t(wx), int16_t(wx), int16_t(wx), int16_t(wx),
                                      int16_t(256 - wx), int16_t(256 - wx), int16_t(256 - wx),
                                      int16_t(256 - wx));
    __m128i t = _mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), wxv);  // p00, p01 weighted
    __m128i b = _mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), wxv);  // p10, p11 weighted
    t = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_si128(t, 8)), 8);
    b = _mm_srli_epi16(_mm_add_epi16(b, _mm_srli_si128(b, 8)), 8);
    __m128i r = _mm_mullo_epi16(_mm_unpacklo_epi64(t, b), fyv);
    r = _mm_srli_epi16(_mm_add_epi16(r, _mm_srli_si128(r, 8)), 8);
    const int32_t out = _mm_cvtsi128_si32(_mm_packus_epi16(r, zero));
    memcpy(dstRow + int64_t(x) * 4, &out, 4);
  }
}
#endif

void Pix_BilinearRow(uint8_t* dstRow, int32_t dstWidth, const uint8_t* srcRow,
                     int64_t srcStrideBytes, const int32_t* colOffset, const int32_t* colWeight,
                     int32_t firstCol, int32_t endCol, int32_t fy) {
  g_pixelKernels.zeroBytes(dstRow, firstCol * 4);
  const uint8_t* below = srcRow + srcStrideBytes;
#if ZT_BILINEAR_SSE2
  if (g_pixelLevel != PIX_LEVEL_PLAIN)
    BilinearPixelsSse2(dstRow, srcRow, below, colOffset, colWeight, firstCol, endCol, fy);
  else
#endif
    BilinearPixelsPlain(dstRow, srcRow, below, colOffset, colWeight, firstCol, endCol, fy);
  g_pixelKernels.zeroBytes(dstRow + int64_t(endCol) * 4, (dstWidth - endCol) * 4);
}

// The vertical stage of the rule on two rows that already went through the
// horizontal stage: d = (t (256 - fy) + b fy) >> 8 per byte. The sum stays
// below 65536, so 16-bit lanes hold it.
static void BilinearBlendRows(uint8_t* d, const uint8_t* t, const uint8_t* b, int32_t fy, size_t n) {
  size_t i = 0;
#if ZT_BILINEAR_SSE2
  if (g_pixelLevel != PIX_LEVEL_PLAIN) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i wt = _mm_set1_epi16(int16_t(256 - fy)), wb = _mm_set1_epi16(int16_t(fy));
    for (; i + 16 <= n; i += 16) {
      const __m128i tv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
      const __m128i bv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
      __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(tv, zero), wt),
                                 _mm_mullo_epi16(_mm_unpacklo_epi8(bv, zero), wb));
      __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(tv, zero), wt),
                                 _mm_mullo_epi16(_mm_unpackhi_epi8(bv, zero), wb));
      lo = _mm_srli_epi16(lo, 8);
      hi = _mm_srli_epi16(hi, 8);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(lo, hi));
    }
  }
#endif
  for (; i < n; i++) d[i] = uint8_t((t[i] * (256 - fy) + b[i] * fy) >> 8);
}

#if ZT_BILINEAR_SSE2
// The horizontal stage alone, four output pixels at a time: the two source
// pixels of a column interleaved channel by channel, so one multiply-add per
// pixel gives p00 (256 - wx) + p01 wx for its four channels. Reads the right
// neighbour also when its weight is 0, which the job's source allows.
static void HorizontalRowSse2(uint8_t* d, const uint8_t* s, const int32_t* colOffset, const int32_t* pairWeight,
                              int32_t firstCol, int32_t endCol) {
  const __m128i zero = _mm_setzero_si128();
  auto pixel = [&](int32_t x) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + colOffset[x]));
    const __m128i pairs = _mm_unpacklo_epi8(_mm_unpacklo_epi8(v, _mm_srli_si128(v, 4)), zero);
    const __m128i w = _mm_set1_epi32(pairWeight[x]);
    return _mm_srli_epi32(_mm_madd_epi16(pairs, w), 8);
  };
  int32_t x = firstCol;
  for (; x + 4 <= endCol; x += 4) {
    const __m128i a = _mm_packs_epi32(pixel(x), pixel(x + 1));
    const __m128i b = _mm_packs_epi32(pixel(x + 2), pixel(x + 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + int64_t(x) * 4), _mm_packus_epi16(a, b));
  }
  for (; x < endCol; x++) {
    const int32_t out = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(pixel(x), zero), zero));
    memcpy(d + int64_t(x) * 4, &out, 4);
  }
}
#endif

// A band of output rows. The horizontal stage of a source row (a row
// scaled with row fraction 0, which is exactly its "top" value) is computed
// once and kept while neighbouring output rows use it; the vertical stage then
// mixes two such rows. The bytes are those of Pix_BilinearRow row by row.
static void BilinearRows(const BilinearJob& j) {
  if (j.endRow <= j.firstRow || j.dstWidth <= 0) return;
  const size_t rowBytes = size_t(j.dstWidth) * 4;
  thread_local std::vector<uint8_t> cache;
  if (cache.size() < rowBytes * 2) cache.resize(rowBytes * 2);
  uint8_t* slot[2] = {cache.data(), cache.data() + rowBytes};
  int64_t held[2] = {INT64_MIN, INT64_MIN};
#if ZT_BILINEAR_SSE2
  // Each column's two weights side by side, as the multiply-add takes them.
  thread_local std::vector<int32_t> pairWeight;
  if (pairWeight.size() < size_t(j.dstWidth)) pairWeight.resize(size_t(j.dstWidth));
  for (int32_t x = j.firstCol; x < j.endCol; x++) {
    const uint32_t wx = uint32_t(j.colWeight[x]);
    pairWeight[size_t(x)] = int32_t((wx << 16) | (256 - wx));
  }
#endif
  const int64_t strideBytes = int64_t(j.srcStride) * 4;
  // The horizontal stage of source row r, keeping the slot that holds `keep`.
  auto horizontal = [&](int64_t r, int64_t keep) -> const uint8_t* {
    for (int k = 0; k < 2; k++)
      if (held[k] == r) return slot[k];
    const int k = held[0] == keep ? 1 : 0;
    const uint8_t* s = j.src + (r * j.srcStride + j.srcX) * 4;
#if ZT_BILINEAR_SSE2
    if (g_pixelLevel != PIX_LEVEL_PLAIN && j.endCol > j.firstCol) {
      g_pixelKernels.zeroBytes(slot[k], j.firstCol * 4);
      HorizontalRowSse2(slot[k], s, j.colOffset, pairWeight.data(), j.firstCol, j.endCol);
      g_pixelKernels.zeroBytes(slot[k] + int64_t(j.endCol) * 4, (j.dstWidth - j.endCol) * 4);
    } else
#endif
      Pix_BilinearRow(slot[k], j.dstWidth, s, strideBytes, j.colOffset, j.colWeight, j.firstCol, j.endCol, 0);
    held[k] = r;
    return slot[k];
  };
  for (int32_t y = j.firstRow; y < j.endRow; y++) {
    const int32_t q = j.rowMap[y];
    const int64_t r = int64_t(j.srcY) + (q >> 8);
    const int32_t fy = q & 255;
    uint8_t* d = j.dst + int64_t(y) * rowBytes;
    const uint8_t* top = horizontal(r, r + 1);
    if (fy == 0) {
      memcpy(d, top, rowBytes);
      continue;
    }
    const uint8_t* bottom = horizontal(r + 1, r);
    BilinearBlendRows(d, top, bottom, fy, rowBytes);
  }
}

void Pool_RunJob(const WorkerJob& job) {
  switch (job.kind) {
    case POOL_JOB_BLEND_OPACITY:
    case POOL_JOB_BLEND_MASK:
    case POOL_JOB_BLEND_ALPHA:
    case POOL_JOB_BLEND_MASK_ALPHA:
      BlendBand(job.kind, job.blend);
      break;
    case POOL_JOB_NEAREST:
      NearestRows(job.nearest);
      break;
    case POOL_JOB_BILINEAR:
      BilinearRows(job.bilinear);
      break;
    case POOL_JOB_SMOOTH:
      if (g_poolSmoothBody) g_poolSmoothBody(&job.smooth);
      break;
    case POOL_JOB_ROWS:
      if (job.rows.body && job.rows.endRow > job.rows.firstRow)
        job.rows.body(job.rows.context, job.rows.firstRow, job.rows.endRow);
      break;
    default:
      if (job.kind >= POOL_JOB_DECODE_FIRST && job.kind <= POOL_JOB_DECODE_LAST && g_poolDecodeBody)
        g_poolDecodeBody(job.kind, &job.decode);
      // Any other kind (and the texture upload, which has no body) ends at once.
      break;
  }
}
