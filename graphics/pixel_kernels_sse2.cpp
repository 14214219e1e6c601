// The extended kernel level in SSE2: four pixels per step in 16-bit lanes,
// unaligned rows, the tail of a row done by the plain kernel (the formulas
// are the same, so the tail bytes are too). Every kernel is rewritten into
// non-negative arithmetic that equals the plain formula exactly; floor of a
// negative product never appears.
#include "graphics/pixel_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

#include <cstring>

#include "graphics/pixel_kernels_impl.h"

namespace {

const PixelKernels& P = g_pixKernelsPlain;

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m128i Lo(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
inline __m128i Hi(__m128i v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
// Each pixel's alpha (lane 3 of its four 16-bit lanes) copied to all four.
inline __m128i AlphaLanes(__m128i v16) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v16, 0xFF), 0xFF);
}
// Keeps the destination's alpha bytes.
inline __m128i KeepAlpha(__m128i result, __m128i dst) {
  const __m128i a = _mm_set1_epi32(int(0xFF000000u));
  return _mm_or_si128(_mm_andnot_si128(a, result), _mm_and_si128(a, dst));
}

// d * (256 - w) + s * w = 256 d + (s - d) w. The true sum lies in 0..65535,
// so it can be formed modulo 2^16: one low multiply of the signed difference
// instead of two products, and no floor of a negative value anywhere.
inline __m128i MixOp(__m128i d, __m128i s, __m128i w) {
  return _mm_srli_epi16(_mm_add_epi16(_mm_slli_epi16(d, 8), _mm_mullo_epi16(_mm_sub_epi16(s, d), w)), 8);
}
// The alpha weighting s * w + d * (257 - w) = 257 d + (s - d) w, w = a + 1,
// at most 65535 and formed modulo 2^16 like MixOp, on whole pixels without
// widening them: blue and red sit in the low bytes of the 16-bit lanes,
// green and alpha in the high ones, and w fills both lanes of its pixel.
inline __m128i MixAlphaPairs(__m128i dv, __m128i sv, __m128i w) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  __m128i drb = _mm_and_si128(dv, low), srb = _mm_and_si128(sv, low);
  __m128i dga = _mm_srli_epi16(dv, 8), sga = _mm_srli_epi16(sv, 8);
  __m128i rb = _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(dv, 8), drb),
                             _mm_mullo_epi16(_mm_sub_epi16(srb, drb), w));
  __m128i ga = _mm_add_epi16(_mm_add_epi16(_mm_andnot_si128(low, dv), dga),
                             _mm_mullo_epi16(_mm_sub_epi16(sga, dga), w));
  return _mm_or_si128(_mm_srli_epi16(rb, 8), _mm_andnot_si128(low, ga));
}
// Per pixel weight + 1 in both 16-bit lanes of the pixel.
inline __m128i PairWeights(__m128i a) {
  a = _mm_add_epi32(a, _mm_set1_epi32(1));
  return _mm_or_si128(a, _mm_slli_epi32(a, 16));
}

}  // namespace

void Pix_FillBytesSse(void* dst, int32_t n, uint8_t value) {
  if (n > 0) memset(dst, value, size_t(n));
}

void Pix_FillDwordsSse(void* dst, int32_t n, uint32_t value) {
  uint8_t* p = static_cast<uint8_t*>(dst);
  const __m128i v = _mm_set1_epi32(int(value));
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) Store(p + i, v);
  P.fillDwords(p + i, n - i, value);
}

void Pix_BlendOpacitySse(uint8_t* d, const uint8_t* s, int32_t op, int32_t n) {
  op = Pix_ClampWeight(op);
  const __m128i w = _mm_set1_epi16(int16_t(op));
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i dv = Load(d + i), sv = Load(s + i);
    Store(d + i, _mm_packus_epi16(MixOp(Lo(dv), Lo(sv), w), MixOp(Hi(dv), Hi(sv), w)));
  }
  P.blendOpacity(d + i, s + i, op, n - i);
}

// The weights are gathered one pixel at a time; the arithmetic runs four
// pixels at once. d - floor((d - s) * w / 256) = (256 d + (s - d) w + 255) >> 8,
// whose sum stays within 0..65535. Pixels of weight 1 or less and every
// alpha byte keep the destination.
void Pix_BlendMaskSse(uint8_t* d, const uint8_t* s, const uint8_t* m, int32_t p, int32_t k,
                      int32_t n) {
  const __m128i round = _mm_set1_epi16(255);
  const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    int32_t w[4];
    int skipped = 0;
    for (int j = 0; j < 4; j++) {
      int32_t v = g_maskWeights[m[i + 4 * j]];
      if (v <= 1) {
        v = 0;
        skipped++;
      } else if (v > 256) {
        v = 256;
      }
      w[j] = v;
    }
    if (skipped == 4) continue;
    const __m128i wl = _mm_set_epi16(int16_t(w[1]), int16_t(w[1]), int16_t(w[1]), int16_t(w[1]),
                                     int16_t(w[0]), int16_t(w[0]), int16_t(w[0]), int16_t(w[0]));
    const __m128i wh = _mm_set_epi16(int16_t(w[3]), int16_t(w[3]), int16_t(w[3]), int16_t(w[3]),
                                     int16_t(w[2]), int16_t(w[2]), int16_t(w[2]), int16_t(w[2]));
    __m128i dv = Load(d + i), sv = Load(s + i);
    __m128i dl = Lo(dv), dh = Hi(dv);
    __m128i rl = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(dl, 8), round),
                      _mm_mullo_epi16(_mm_sub_epi16(Lo(sv), dl), wl)), 8);
    __m128i rh = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(dh, 8), round),
                      _mm_mullo_epi16(_mm_sub_epi16(Hi(sv), dh), wh)), 8);
    // Weight 0 (skipped) would give d as well, except for the rounding term.
    __m128i keep = _mm_or_si128(alpha, _mm_cmpeq_epi32(_mm_set_epi32(w[3], w[2], w[1], w[0]),
                                                       _mm_setzero_si128()));
    __m128i r = _mm_packus_epi16(rl, rh);
    Store(d + i, _mm_or_si128(_mm_andnot_si128(keep, r), _mm_and_si128(keep, dv)));
  }
  P.blendMask(d + i, s + i, m + i, p, k, n - i);
}

void Pix_CrossFadeSse(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t ratio, int32_t n) {
  ratio = Pix_ClampWeight(ratio);
  const __m128i w = _mm_set1_epi16(int16_t(ratio));
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i av = Load(a + i), bv = Load(b + i);
    Store(out + i, _mm_packus_epi16(MixOp(Lo(av), Lo(bv), w), MixOp(Hi(av), Hi(bv), w)));
  }
  P.crossFade(out + i, a + i, b + i, ratio, n - i);
}

void Pix_BlendAlphaSse(uint8_t* d, const uint8_t* s, int32_t n) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i dv = Load(d + i), sv = Load(s + i);
    Store(d + i, MixAlphaPairs(dv, sv, PairWeights(_mm_srli_epi32(sv, 24))));
  }
  P.blendAlpha(d + i, s + i, n - i);
}

void Pix_BlendAlphaOpacitySse(uint8_t* d, const uint8_t* s, int32_t op, int32_t n) {
  op = Pix_ClampWeight(op);
  const __m128i opv = _mm_set1_epi32(op);
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i dv = Load(d + i), sv = Load(s + i);
    // A * op <= 65280 stays in the low lane; the high lane multiplies 0 by 0.
    __m128i a = _mm_srli_epi16(_mm_mullo_epi16(_mm_srli_epi32(sv, 24), opv), 8);
    Store(d + i, MixAlphaPairs(dv, sv, PairWeights(a)));
  }
  P.blendAlphaOpacity(d + i, s + i, op, n - i);
}

void Pix_AddSatSse(uint8_t* d, const uint8_t* s, int32_t n) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) Store(d + i, _mm_adds_epu8(Load(d + i), Load(s + i)));
  P.addSat(d + i, s + i, n - i);
}

void Pix_AddOpacitySse(uint8_t* d, const uint8_t* s, int32_t op, int32_t n) {
  op = Pix_ClampWeight(op);
  const __m128i opv = _mm_set1_epi16(int16_t(op));
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i sv = Load(s + i);
    __m128i scaled = _mm_packus_epi16(_mm_srli_epi16(_mm_mullo_epi16(Lo(sv), opv), 8),
                                      _mm_srli_epi16(_mm_mullo_epi16(Hi(sv), opv), 8));
    Store(d + i, _mm_adds_epu8(Load(d + i), scaled));
  }
  P.addOpacity(d + i, s + i, op, n - i);
}

// d + (((min(255, d + s) - d) * w) >> 8) with w 0..256 per pixel lane.
static inline __m128i AddWeighted(__m128i d16, __m128i sum16, __m128i w) {
  return _mm_add_epi16(d16, _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(sum16, d16), w), 8));
}

void Pix_AddAlphaSse(uint8_t* d, const uint8_t* s, int32_t n) {
  const __m128i one = _mm_set1_epi16(1);
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i dv = Load(d + i), sv = Load(s + i);
    __m128i sum = _mm_adds_epu8(dv, sv);
    __m128i kl = _mm_add_epi16(AlphaLanes(Lo(sv)), one), kh = _mm_add_epi16(AlphaLanes(Hi(sv)), one);
    __m128i r = _mm_packus_epi16(AddWeighted(Lo(dv), Lo(sum), kl), AddWeighted(Hi(dv), Hi(sum), kh));
    Store(d + i, KeepAlpha(r, dv));
  }
  P.addAlpha(d + i, s + i, n - i);
}

void Pix_AddAlphaOpacitySse(uint8_t* d, const uint8_t* s, int32_t op, int32_t n) {
  op = Pix_ClampWeight(op);
  // At 256 the weight is A + 1, which is the kernel without opacity; below
  // it, op << 8 fits a u16 lane and the high multiply gives ((A + 1) * op) >> 8.
  if (op == 256) {
    Pix_AddAlphaSse(d, s, n);
    return;
  }
  const __m128i one = _mm_set1_epi16(1), opv = _mm_set1_epi16(int16_t(uint16_t(op << 8)));
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i dv = Load(d + i), sv = Load(s + i);
    __m128i sum = _mm_adds_epu8(dv, sv);
    __m128i wl = _mm_mulhi_epu16(_mm_add_epi16(AlphaLanes(Lo(sv)), one), opv);
    __m128i wh = _mm_mulhi_epu16(_mm_add_epi16(AlphaLanes(Hi(sv)), one), opv);
    __m128i r = _mm_packus_epi16(AddWeighted(Lo(dv), Lo(sum), wl), AddWeighted(Hi(dv), Hi(sum), wh));
    Store(d + i, KeepAlpha(r, dv));
  }
  P.addAlphaOpacity(d + i, s + i, op, n - i);
}

void Pix_SubtractSatSse(uint8_t* d, const uint8_t* s, int32_t n) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) Store(d + i, _mm_subs_epu8(Load(s + i), Load(d + i)));
  P.subtractSat(d + i, s + i, n - i);
}

// (d * (s + 1)) >> 8, at most 65280.
static inline __m128i Mul16(__m128i d16, __m128i s16) {
  return _mm_srli_epi16(_mm_mullo_epi16(d16, _mm_add_epi16(s16, _mm_set1_epi16(1))), 8);
}

void Pix_MultiplySse(uint8_t* d, const uint8_t* s, int32_t n) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i dv = Load(d + i), sv = Load(s + i);
    Store(d + i, _mm_packus_epi16(Mul16(Lo(dv), Lo(sv)), Mul16(Hi(dv), Hi(sv))));
  }
  P.multiply(d + i, s + i, n - i);
}

void Pix_ScreenSse(uint8_t* d, const uint8_t* s, int32_t n) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i dv = Load(d + i), sv = Load(s + i);
    __m128i dl = Lo(dv), dh = Hi(dv), sl = Lo(sv), sh = Hi(sv);
    __m128i rl = _mm_sub_epi16(_mm_add_epi16(sl, dl), Mul16(dl, sl));
    __m128i rh = _mm_sub_epi16(_mm_add_epi16(sh, dh), Mul16(dh, sh));
    Store(d + i, _mm_packus_epi16(rl, rh));
  }
  P.screen(d + i, s + i, n - i);
}

// floor(x / 255) = (x + 1 + (x >> 8)) >> 8 for 0 <= x <= 65534; s * d <= 65025.
static inline __m128i ScreenOp16(__m128i d16, __m128i s16, __m128i op) {
  __m128i x = _mm_mullo_epi16(s16, d16);
  __m128i q = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
  __m128i rise = _mm_sub_epi16(s16, q);  // screen - d, never negative
  return _mm_add_epi16(d16, _mm_srli_epi16(_mm_mullo_epi16(rise, op), 8));
}

void Pix_ScreenOpacitySse(uint8_t* d, const uint8_t* s, int32_t op, int32_t n) {
  op = Pix_ClampWeight(op);
  const __m128i opv = _mm_set1_epi16(int16_t(op));
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i dv = Load(d + i), sv = Load(s + i);
    Store(d + i, _mm_packus_epi16(ScreenOp16(Lo(dv), Lo(sv), opv), ScreenOp16(Hi(dv), Hi(sv), opv)));
  }
  P.screenOpacity(d + i, s + i, op, n - i);
}

void Pix_LightenSse(uint8_t* d, const uint8_t* s, int32_t n) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) Store(d + i, _mm_max_epu8(Load(d + i), Load(s + i)));
  P.lighten(d + i, s + i, n - i);
}

void Pix_DarkenSse(uint8_t* d, const uint8_t* s, int32_t n) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) Store(d + i, _mm_min_epu8(Load(d + i), Load(s + i)));
  P.darken(d + i, s + i, n - i);
}

// max(0, d + s - 255) = d minus (255 - s), saturating.
void Pix_LinearBurnSse(uint8_t* d, const uint8_t* s, int32_t n) {
  const __m128i ff = _mm_set1_epi8(-1);
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) Store(d + i, _mm_subs_epu8(Load(d + i), _mm_xor_si128(Load(s + i), ff)));
  P.linearBurn(d + i, s + i, n - i);
}

// d + 2s - 256 lies in -256..509; the signed pack clamps it to 0..255.
void Pix_LinearLightSse(uint8_t* d, const uint8_t* s, int32_t n) {
  const __m128i k = _mm_set1_epi16(256);
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i dv = Load(d + i), sv = Load(s + i);
    __m128i sl = Lo(sv), sh = Hi(sv);
    __m128i rl = _mm_sub_epi16(_mm_add_epi16(Lo(dv), _mm_add_epi16(sl, sl)), k);
    __m128i rh = _mm_sub_epi16(_mm_add_epi16(Hi(dv), _mm_add_epi16(sh, sh)), k);
    Store(d + i, _mm_packus_epi16(rl, rh));
  }
  P.linearLight(d + i, s + i, n - i);
}

// Two output pixels per step. The average rounds down, so the rounding-up
// byte average instruction cannot be used.
void Pix_HalveSse(uint8_t* d, const uint8_t* s, int32_t stride, int32_t count) {
  const uint8_t* below = s + int64_t(stride) * 4;
  int32_t i = 0;
  for (; i + 2 <= count; i += 2) {
    __m128i r0 = Load(s + int64_t(i) * 8), r1 = Load(below + int64_t(i) * 8);
    __m128i lo = _mm_add_epi16(Lo(r0), Lo(r1)), hi = _mm_add_epi16(Hi(r0), Hi(r1));
    __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
    __m128i out = _mm_packus_epi16(_mm_srli_epi16(sum, 2), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + int64_t(i) * 4), out);
  }
  if (i < count) P.halve(d + int64_t(i) * 4, s + int64_t(i) * 8, stride, count - i);
}

const PixelKernels g_pixKernelsSse2 = {
    Pix_ZeroBytes,        Pix_FillBytesSse,   Pix_FillDwordsSse,        Pix_CopyBytes,
    Pix_BlendOpacitySse,  Pix_BlendAlphaSse,  Pix_BlendAlphaOpacitySse, Pix_BlendMaskSse,
    Pix_CrossFadeSse,     Pix_AddSatSse,      Pix_AddOpacitySse,        Pix_AddAlphaSse,
    Pix_AddAlphaOpacitySse, Pix_SubtractSatSse, Pix_MultiplySse,        Pix_ScreenSse,
    Pix_ScreenOpacitySse, Pix_LightenSse,     Pix_DarkenSse,            Pix_LinearBurnSse,
    Pix_LinearLightSse,   Pix_HalveSse,       Pix_Over,                 Pix_OverOpacity,
    Pix_OverDstOpacity,   Pix_OverBothOpacity,
};
#endif
