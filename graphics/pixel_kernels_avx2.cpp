// AVX2 forms of the hottest extended kernels (fades and alpha blends), eight
// pixels per step. Compiled for AVX2 per function, so the rest of the program
// keeps the base instruction set; installed only when the processor has AVX2.
// The arithmetic is the SSE2 level's, so the bytes are the plain level's.
#include "graphics/pixel_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "graphics/pixel_kernels_impl.h"

#define ZT_AVX2 __attribute__((target("avx2")))

namespace {

ZT_AVX2 inline __m256i Load(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
ZT_AVX2 inline void Store(uint8_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
// Unpacking and packing both work within 128-bit halves, so a Lo/Hi pair
// packed back together keeps the byte order.
ZT_AVX2 inline __m256i Lo(__m256i v) { return _mm256_unpacklo_epi8(v, _mm256_setzero_si256()); }
ZT_AVX2 inline __m256i Hi(__m256i v) { return _mm256_unpackhi_epi8(v, _mm256_setzero_si256()); }
// The SSE2 level's arithmetic: 256 d + (s - d) w formed modulo 2^16.
ZT_AVX2 inline __m256i MixOp(__m256i d, __m256i s, __m256i w) {
  return _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_slli_epi16(d, 8), _mm256_mullo_epi16(_mm256_sub_epi16(s, d), w)), 8);
}
ZT_AVX2 inline __m256i MixAlphaPairs(__m256i dv, __m256i sv, __m256i w) {
  const __m256i low = _mm256_set1_epi16(0x00FF);
  __m256i drb = _mm256_and_si256(dv, low), srb = _mm256_and_si256(sv, low);
  __m256i dga = _mm256_srli_epi16(dv, 8), sga = _mm256_srli_epi16(sv, 8);
  __m256i rb = _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(dv, 8), drb),
                                _mm256_mullo_epi16(_mm256_sub_epi16(srb, drb), w));
  __m256i ga = _mm256_add_epi16(_mm256_add_epi16(_mm256_andnot_si256(low, dv), dga),
                                _mm256_mullo_epi16(_mm256_sub_epi16(sga, dga), w));
  return _mm256_or_si256(_mm256_srli_epi16(rb, 8), _mm256_andnot_si256(low, ga));
}
ZT_AVX2 inline __m256i PairWeights(__m256i a) {
  a = _mm256_add_epi32(a, _mm256_set1_epi32(1));
  return _mm256_or_si256(a, _mm256_slli_epi32(a, 16));
}

}  // namespace

ZT_AVX2 void Pix_BlendOpacityAvx2(uint8_t* d, const uint8_t* s, int32_t op, int32_t n) {
  op = Pix_ClampWeight(op);
  const __m256i w = _mm256_set1_epi16(int16_t(op));
  int32_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i dv = Load(d + i), sv = Load(s + i);
    Store(d + i, _mm256_packus_epi16(MixOp(Lo(dv), Lo(sv), w), MixOp(Hi(dv), Hi(sv), w)));
  }
  Pix_BlendOpacitySse(d + i, s + i, op, n - i);
}

ZT_AVX2 void Pix_CrossFadeAvx2(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t ratio,
                               int32_t n) {
  ratio = Pix_ClampWeight(ratio);
  const __m256i w = _mm256_set1_epi16(int16_t(ratio));
  int32_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i av = Load(a + i), bv = Load(b + i);
    Store(out + i, _mm256_packus_epi16(MixOp(Lo(av), Lo(bv), w), MixOp(Hi(av), Hi(bv), w)));
  }
  Pix_CrossFadeSse(out + i, a + i, b + i, ratio, n - i);
}

ZT_AVX2 void Pix_BlendAlphaAvx2(uint8_t* d, const uint8_t* s, int32_t n) {
  int32_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i dv = Load(d + i), sv = Load(s + i);
    Store(d + i, MixAlphaPairs(dv, sv, PairWeights(_mm256_srli_epi32(sv, 24))));
  }
  Pix_BlendAlphaSse(d + i, s + i, n - i);
}

ZT_AVX2 void Pix_BlendAlphaOpacityAvx2(uint8_t* d, const uint8_t* s, int32_t op, int32_t n) {
  op = Pix_ClampWeight(op);
  const __m256i opv = _mm256_set1_epi32(op);
  int32_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i dv = Load(d + i), sv = Load(s + i);
    __m256i a = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_srli_epi32(sv, 24), opv), 8);
    Store(d + i, MixAlphaPairs(dv, sv, PairWeights(a)));
  }
  Pix_BlendAlphaOpacitySse(d + i, s + i, op, n - i);
}

const PixelKernels g_pixKernelsAvx2 = {
    Pix_ZeroBytes,        Pix_FillBytesSse,   Pix_FillDwordsSse,         Pix_CopyBytes,
    Pix_BlendOpacityAvx2, Pix_BlendAlphaAvx2, Pix_BlendAlphaOpacityAvx2, Pix_BlendMaskSse,
    Pix_CrossFadeAvx2,    Pix_AddSatSse,      Pix_AddOpacitySse,         Pix_AddAlphaSse,
    Pix_AddAlphaOpacitySse, Pix_SubtractSatSse, Pix_MultiplySse,         Pix_ScreenSse,
    Pix_ScreenOpacitySse, Pix_LightenSse,     Pix_DarkenSse,             Pix_LinearBurnSse,
    Pix_LinearLightSse,   Pix_HalveSse,       Pix_Over,                  Pix_OverOpacity,
    Pix_OverDstOpacity,   Pix_OverBothOpacity,
};
#endif
