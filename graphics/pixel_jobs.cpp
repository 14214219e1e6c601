// The bodies of the pooled pixel jobs. Each touches only its own band of
// destination rows, so the bytes do not depend on how the rows were split.
#include <cstring>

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

static void BilinearRows(const BilinearJob& j) {
  for (int32_t y = j.firstRow; y < j.endRow; y++) {
    const int32_t q = j.rowMap[y];
    const uint8_t* s = j.src + ((int64_t(j.srcY) + (q >> 8)) * j.srcStride + j.srcX) * 4;
    Pix_BilinearRow(j.dst + int64_t(y) * j.dstWidth * 4, j.dstWidth, s, int64_t(j.srcStride) * 4,
                    j.colOffset, j.colWeight, j.firstCol, j.endCol, q & 255);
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
    default:
      if (job.kind >= POOL_JOB_DECODE_FIRST && job.kind <= POOL_JOB_DECODE_LAST && g_poolDecodeBody)
        g_poolDecodeBody(job.kind, &job.decode);
      // Any other kind (and the texture upload, which has no body) ends at once.
      break;
  }
}
