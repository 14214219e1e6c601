// The blend-mode tables, the row functions and the mask weights.
//
// The rows that read a mode table are plain C++ at every processor level: one
// byte gather per channel gains nothing from wider registers. The rows that
// forward to a pixel kernel call it through g_pixelKernels, so they run at the
// machine's level and give the plain level's bytes, which the kernels
// guarantee.
#include "graphics/blend.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graphics/cg_record.h"

// Blend_InitTables has to run before a row is selected or drawn: it fills the saturation and
// reciprocal tables, one 64 KB table for each mode that has a formula here, and then the row
// table. For each layer Blend_SelectRow turns kind, mode and opacity into one entry, whose
// function is then run on the pixel rows. The generic rows are templates over the mode and look
// F(s, d) up through s_modeTable, while the forwarding rows hand their arguments to
// g_pixelKernels. The generic mask rows also read g_maskWeights, shared state that
// Soft_BuildFactorTable must have filled for the layer being drawn.
BlendRowEntry g_blendRowTable[BLEND_ROW_TABLE_SIZE];
uint8_t g_satAddTable[511];
uint8_t g_satSubTable[511];
// Indexed [a][k]. The largest entry, a = 1 and k = 255, is 65280 and still fits 16 bits.
uint16_t g_reciprocalTable[256][256];

namespace {

// The sixteen per-mode tables, in the order of the modes that have one.
uint8_t s_lut[16][65536];
// Stays null for normal, add and subtract; their rows load the null pointer but Mode::F never
// reads through it.
const uint8_t* s_modeTable[BLEND_MODE_COUNT];
char s_rowNames[BLEND_ROW_TABLE_SIZE][40];
bool s_rowForwards[BLEND_ROW_TABLE_SIZE];
bool s_built;

inline int32_t Clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
inline int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
// trunc(r * c / 255), the values of g_productTable, computed so the tables do
// not depend on which start-up step ran first.
inline int32_t P(int32_t r, int32_t c) { return r * c / 255; }

// The two terms of soft light that depend on d alone: a table build takes
// them once per d instead of once per pair.
struct SoftTerms {
  // low serves s < 128 and also d > 32; high serves only s >= 128 with d <= 32. For d = 0 the root
  // is 16, so low is 16368 and high is 4096.
  int32_t low, high;
};

inline SoftTerms SoftLightTerms(int32_t d) {
  const double C = 16384.0;
  const double root = std::sqrt(double(256 - d));
  return {int32_t(C - root), int32_t(C - root * double(768 - 8 * d))};
}

// s = 128 leaves d as it is, lower values darken and higher ones lighten. With d = 128, low is
// 16372: s = 0 gives 128 - 64 = 64, and s = 255 gives 128 + 31 = 159. The shift of a negative
// product rounds down, hence -64 and not -63.
inline int32_t SoftLightFrom(int32_t s, int32_t d, SoftTerms t) {
  int32_t f;
  if (s < 128) f = d + (((s - 128) * t.low) >> 15);
  else if (d <= 32) f = d + (((s - 128) * t.high) >> 15);
  else f = d + (((s - 128) * t.low) >> 16);
  return Clamp255(f);
}

// F(s, d) of a mode that has a table.
inline int32_t Combine(int mode, int32_t s, int32_t d) {
  switch (mode) {
    case BLEND_MULTIPLY: return P(s, d);
    case BLEND_DIVIDE:
      // Division by zero is settled here: 0 over 0 is black, anything else over 0 is white.
      if (d == 0) return s == 0 ? 0 : 255;
      return Min(255, 255 * s / d);
    case BLEND_SCREEN: return s + d - P(s, d);
    case BLEND_LIGHTEN: return Max(s, d);
    case BLEND_DARKEN: return Min(s, d);
    case BLEND_DIFFERENCE: return s > d ? s - d : d - s;
    // Needs no clamp: when s + d passes 255 by j, the product term is at least j, so the result is
    // at most 255 - j.
    case BLEND_EXCLUSION: return s + d - 2 * P(s, d);
    case BLEND_OVERLAY:
      if (d < 128) return 2 * s * d / 255;
      // The middle needs its own case: with d = 128 and s = 0 the formula below gives -1, which
      // would wrap to 255 when stored as a byte.
      if (d == 128) return s;
      return 2 * d - 257 + s * (512 - 2 * d) / 255;
    // The divisor runs from 1 to 256, so s = 255 needs no special case. s = 128 and d = 100 give
    // 25600 / 128 = 200.
    case BLEND_COLOR_DODGE: return Min(255, 256 * d / (256 - s));
    // s + 1 keeps the divisor above zero. s = 127 and d = 200 give 255 - 256 * 55 / 128 = 145; s =
    // 0 gives 0 unless d is 255.
    case BLEND_COLOR_BURN: return Max(0, 255 - 256 * (255 - d) / (s + 1));
    case BLEND_LINEAR_BURN: return Clamp255(s + d - 255);
    // Overlay with s and d exchanged, including the separate case for the middle value.
    case BLEND_HARD_LIGHT:
      if (s < 128) return 2 * d * s / 255;
      if (s == 128) return d;
      return 2 * s - 257 + d * (512 - 2 * s) / 255;
    case BLEND_SOFT_LIGHT: return SoftLightFrom(s, d, SoftLightTerms(d));
    case BLEND_VIVID_LIGHT:
      // The ends are returned directly because the divisors below, 2 * s and 510 - 2 * s, become
      // zero at s = 0 and s = 255.
      if (s == 0) return 0;
      if (s < 128) return Max(0, 255 * (d + 2 * s - 255) / (2 * s));   // truncates towards zero
      if (s < 255) return Min(255, 255 * d / (510 - 2 * s));
      return 255;
    case BLEND_LINEAR_LIGHT: return Clamp255(d + 2 * s - 256);
    case BLEND_PIN_LIGHT: return s < 128 ? Min(d, 2 * s) : Max(d, 2 * s - 255);
    default: return s;
  }
}

// ---- the generic rows --------------------------------------------------------

template <int M>
struct Mode {
  // The index s - d + 255 stays within 0..510 for any two bytes, as s + d does, so neither
  // 511-entry table is overrun.
  static inline int32_t F(const uint8_t* t, int32_t s, int32_t d) {
    if constexpr (M == BLEND_NORMAL) return s;
    else if constexpr (M == BLEND_ADD) return g_satAddTable[s + d];
    else if constexpr (M == BLEND_SUBTRACT) return g_satSubTable[s - d + 255];
    else return t[(s << 8) | d];
  }
};

// Only the first byte of the four-byte mask pixel counts. The cap keeps a blend from overshooting
// F and leaving the byte range; low and negative weights pass through, and the callers skip them.
inline int32_t MaskWeight(const uint8_t* m) {
  int32_t w = g_maskWeights[m[0]];
  return w > 256 ? 256 : w;
}

// Works on bytes, not pixels, so the fourth byte of each pixel is combined through F like the
// others.
template <int M>
void RowOpacityFull(uint8_t* d, const uint8_t* s, int32_t, int32_t n) {
  const uint8_t* t = s_modeTable[M];
  for (int32_t i = 0; i < n; i++) d[i] = uint8_t(Mode<M>::F(t, s[i], d[i]));
}

#if defined(__SSE2__)
// Multiply below full opacity, 16 bytes at a time, with the table's exact
// floor(s * d / 255) as (x + 1 + (x >> 8)) >> 8 (exact for x <= 65534) and
// d + floor((F - d) * op / 256) as (d * (256 - op) + F * op) >> 8, whose
// terms stay within 16 bits. Returns the bytes done.
int32_t MultiplyOpacitySse2(uint8_t* d, const uint8_t* s, int32_t op, int32_t n) {
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
  // op must already be in 0..256: the two weights then add up to 256 and the weighted sum peaks at
  // 255 * 256 = 65280.
  const __m128i opv = _mm_set1_epi16(int16_t(op)), inv = _mm_set1_epi16(int16_t(256 - op));
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    __m128i out[2];
    for (int h = 0; h < 2; h++) {
      const __m128i s16 = h ? _mm_unpackhi_epi8(sv, zero) : _mm_unpacklo_epi8(sv, zero);
      const __m128i d16 = h ? _mm_unpackhi_epi8(dv, zero) : _mm_unpacklo_epi8(dv, zero);
      const __m128i x = _mm_mullo_epi16(s16, d16);
      // At the top end, x = 65025 gives 65025 + 1 + 254 = 65280, which shifts down to exactly 255.
      const __m128i f = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
      out[h] = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d16, inv), _mm_mullo_epi16(f, opv)), 8);
    }
    // Each 16-bit lane is at most 255 here, so the saturating pack only narrows, and it puts the
    // two halves back in their original byte order.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(out[0], out[1]));
  }
  return i;
}
#endif

template <int M>
void RowOpacity(uint8_t* d, const uint8_t* s, int32_t op, int32_t n) {
  const uint8_t* t = s_modeTable[M];
  op = Pix_ClampWeight(op);
  int32_t i = 0;
#if defined(__SSE2__)
  // The vector part stops at the last whole 16 bytes and the loop below goes on from i. Both must
  // give the same bytes, or the result would depend on the processor level and on the row length.
  if constexpr (M == BLEND_MULTIPLY)
    if (g_pixelLevel != PIX_LEVEL_PLAIN) i = MultiplyOpacitySse2(d, s, op, n);
#endif
  for (; i < n; i++) {
    const int32_t x = d[i];
    // The shift rounds down, so falling values move sooner than rising ones: at op = 128, going
    // from 101 to 100 gives 100, but going from 100 to 101 stays at 100.
    d[i] = uint8_t(x + (((Mode<M>::F(t, s[i], x) - x) * op) >> 8));
  }
}

template <int M>
void RowAlphaFull(uint8_t* d, const uint8_t* s, int32_t, int32_t n) {
  const uint8_t* t = s_modeTable[M];
  for (int32_t i = 0; i + 4 <= n; i += 4) {
    // Alpha 0..255 becomes a weight of 1..256, so an opaque source pixel lands exactly on F. The
    // destination's fourth byte is never written.
    const int32_t k = s[i + 3] + 1;
    for (int c = 0; c < 3; c++) {
      const int32_t x = d[i + c];
      d[i + c] = uint8_t(x + (((Mode<M>::F(t, s[i + c], x) - x) * k) >> 8));
    }
  }
}

template <int M>
void RowAlpha(uint8_t* d, const uint8_t* s, int32_t op, int32_t n) {
  const uint8_t* t = s_modeTable[M];
  op = Pix_ClampWeight(op);
  for (int32_t i = 0; i + 4 <= n; i += 4) {
    // Alpha 127 at opacity 128 gives 128 * 128 >> 8 = 64, a quarter; alpha 255 gives the opacity
    // itself.
    const int32_t w = ((s[i + 3] + 1) * op) >> 8;
    for (int c = 0; c < 3; c++) {
      const int32_t x = d[i + c];
      d[i + c] = uint8_t(x + (((Mode<M>::F(t, s[i + c], x) - x) * w) >> 8));
    }
  }
}

// Progress, sharpness and opacity are already folded into g_maskWeights, so the two mask
// parameters are ignored.
template <int M>
void RowMask(uint8_t* d, const uint8_t* s, const uint8_t* m, int32_t, int32_t, int32_t n) {
  const uint8_t* t = s_modeTable[M];
  for (int32_t i = 0; i + 4 <= n; i += 4) {
    const int32_t w = MaskWeight(m + i);
    // Weight 1 must be skipped along with zero and negatives: because the shift rounds down, x =
    // 200 with F = 100 would still drop to 199 in areas the mask hides.
    if (w <= 1) continue;
    for (int c = 0; c < 3; c++) {
      const int32_t x = d[i + c];
      d[i + c] = uint8_t(x + (((Mode<M>::F(t, s[i + c], x) - x) * w) >> 8));
    }
  }
}

template <int M>
void RowMaskAlpha(uint8_t* d, const uint8_t* s, const uint8_t* m, int32_t, int32_t, int32_t n) {
  const uint8_t* t = s_modeTable[M];
  for (int32_t i = 0; i + 4 <= n; i += 4) {
    const int32_t w = MaskWeight(m + i);
    if (w <= 1) continue;
    // Both weights are multiplied before a single shift by 16, which avoids rounding twice. The
    // largest is 256 * 256 = 65536, and times a difference of 255 it still fits 32 bits.
    const int32_t k = w * (s[i + 3] + 1);
    for (int c = 0; c < 3; c++) {
      const int32_t x = d[i + c];
      d[i + c] = uint8_t(x + (((Mode<M>::F(t, s[i + c], x) - x) * k) >> 16));
    }
  }
}

// ---- the rows that forward to a pixel kernel ---------------------------------------

void Blend_NormalOpacityFull(uint8_t* d, const uint8_t* s, int32_t, int32_t n) {
  g_pixelKernels.copyBytes(d, s, n);
}
// The opacity is passed on as it came; RowOpacity, by contrast, clamps it first.
void Blend_NormalOpacity(uint8_t* d, const uint8_t* s, int32_t op, int32_t n) {
  g_pixelKernels.blendOpacity(d, s, op, n);
}
void Blend_NormalAlphaFull(uint8_t* d, const uint8_t* s, int32_t, int32_t n) {
  g_pixelKernels.blendAlpha(d, s, n);
}
void Blend_NormalAlpha(uint8_t* d, const uint8_t* s, int32_t op, int32_t n) {
  g_pixelKernels.blendAlphaOpacity(d, s, op, n);
}
// Chosen only at full opacity. It passes progress and sharpness on to the kernel, where the
// generic mask rows ignore them.
void Blend_NormalMaskFull(uint8_t* d, const uint8_t* s, const uint8_t* m, int32_t p, int32_t k,
                          int32_t n) {
  g_pixelKernels.blendMask(d, s, m, p, k, n);
}
void Blend_AddOpacityFull(uint8_t* d, const uint8_t* s, int32_t, int32_t n) {
  g_pixelKernels.addSat(d, s, n);
}
void Blend_AddOpacity(uint8_t* d, const uint8_t* s, int32_t op, int32_t n) {
  g_pixelKernels.addOpacity(d, s, op, n);
}
void Blend_AddAlphaFull(uint8_t* d, const uint8_t* s, int32_t, int32_t n) {
  g_pixelKernels.addAlpha(d, s, n);
}
void Blend_AddAlpha(uint8_t* d, const uint8_t* s, int32_t op, int32_t n) {
  g_pixelKernels.addAlphaOpacity(d, s, op, n);
}
void Blend_SubtractOpacityFull(uint8_t* d, const uint8_t* s, int32_t, int32_t n) {
  g_pixelKernels.subtractSat(d, s, n);
}
void Blend_MultiplyOpacityFull(uint8_t* d, const uint8_t* s, int32_t, int32_t n) {
  g_pixelKernels.multiply(d, s, n);
}
void Blend_ScreenOpacityFull(uint8_t* d, const uint8_t* s, int32_t, int32_t n) {
  g_pixelKernels.screen(d, s, n);
}
void Blend_ScreenOpacity(uint8_t* d, const uint8_t* s, int32_t op, int32_t n) {
  g_pixelKernels.screenOpacity(d, s, op, n);
}
void Blend_LightenOpacityFull(uint8_t* d, const uint8_t* s, int32_t, int32_t n) {
  g_pixelKernels.lighten(d, s, n);
}
void Blend_DarkenOpacityFull(uint8_t* d, const uint8_t* s, int32_t, int32_t n) {
  g_pixelKernels.darken(d, s, n);
}
void Blend_LinearBurnOpacityFull(uint8_t* d, const uint8_t* s, int32_t, int32_t n) {
  g_pixelKernels.linearBurn(d, s, n);
}
void Blend_LinearLightOpacityFull(uint8_t* d, const uint8_t* s, int32_t, int32_t n) {
  g_pixelKernels.linearLight(d, s, n);
}

// Kinds 0 and 1 set op, kind 2 sets mask; the null member leaves that side of the table entry
// alone.
struct Forward { int mode, kind, variant; PixRowOpFn op; PixMaskFn mask; };
// A combination not listed keeps its generic row, such as multiply below full opacity, which has
// its own vector path in RowOpacity.
const Forward FORWARDS[] = {
    {BLEND_NORMAL, 0, 1, Blend_NormalOpacityFull, nullptr},
    {BLEND_NORMAL, 0, 0, Blend_NormalOpacity, nullptr},
    {BLEND_NORMAL, 1, 1, Blend_NormalAlphaFull, nullptr},
    {BLEND_NORMAL, 1, 0, Blend_NormalAlpha, nullptr},
    {BLEND_NORMAL, 2, 1, nullptr, Blend_NormalMaskFull},
    {BLEND_ADD, 0, 1, Blend_AddOpacityFull, nullptr},
    {BLEND_ADD, 0, 0, Blend_AddOpacity, nullptr},
    {BLEND_ADD, 1, 1, Blend_AddAlphaFull, nullptr},
    {BLEND_ADD, 1, 0, Blend_AddAlpha, nullptr},
    {BLEND_SUBTRACT, 0, 1, Blend_SubtractOpacityFull, nullptr},
    {BLEND_MULTIPLY, 0, 1, Blend_MultiplyOpacityFull, nullptr},
    {BLEND_SCREEN, 0, 1, Blend_ScreenOpacityFull, nullptr},
    {BLEND_SCREEN, 0, 0, Blend_ScreenOpacity, nullptr},
    {BLEND_LIGHTEN, 0, 1, Blend_LightenOpacityFull, nullptr},
    {BLEND_DARKEN, 0, 1, Blend_DarkenOpacityFull, nullptr},
    {BLEND_LINEAR_BURN, 0, 1, Blend_LinearBurnOpacityFull, nullptr},
    {BLEND_LINEAR_LIGHT, 0, 1, Blend_LinearLightOpacityFull, nullptr},
};

// Indexed by mode number, so the order must follow the BLEND_ enum.
const char* const MODE_NAMES[BLEND_MODE_COUNT] = {
    "Normal",  "Add",     "Subtract",   "Multiply",   "Divide",    "Screen",    "Lighten",
    "Darken",  "Difference", "Exclusion", "Overlay", "ColorDodge", "ColorBurn", "LinearBurn",
    "HardLight", "SoftLight", "VividLight", "LinearLight", "PinLight"};
const char* const KIND_NAMES[BLEND_ROW_KINDS] = {"Opacity", "Alpha", "Mask", "MaskAlpha"};

// Each kind has room for 20 modes of two variants. Overlay (10) as kind 2, variant 1 is 80 + 20 +
// 1 = 101.
inline int Index(int kind, int mode, int variant) { return kind * 40 + mode * 2 + variant; }

// Both mask variants share one function because the opacity already sits in the weights. Kind 3
// gets no variant 1, and that entry stays null.
template <int M>
void FillGeneric() {
  g_blendRowTable[Index(0, M, 1)].op = RowOpacityFull<M>;
  g_blendRowTable[Index(0, M, 0)].op = RowOpacity<M>;
  g_blendRowTable[Index(1, M, 1)].op = RowAlphaFull<M>;
  g_blendRowTable[Index(1, M, 0)].op = RowAlpha<M>;
  g_blendRowTable[Index(2, M, 0)].mask = RowMask<M>;
  g_blendRowTable[Index(2, M, 1)].mask = RowMask<M>;
  g_blendRowTable[Index(3, M, 0)].mask = RowMaskAlpha<M>;
}

template <size_t... M>
void FillAll(std::index_sequence<M...>) {
  (FillGeneric<int(M)>(), ...);
}

void BuildRowTable() {
  memset(g_blendRowTable, 0, sizeof g_blendRowTable);
  FillAll(std::make_index_sequence<BLEND_MODE_COUNT>());
  // Must come after FillAll, which would otherwise overwrite the forwarding rows with the generic
  // ones.
  for (const Forward& f : FORWARDS) {
    BlendRowEntry& e = g_blendRowTable[Index(f.kind, f.mode, f.variant)];
    if (f.op) e.op = f.op;
    if (f.mask) e.mask = f.mask;
    s_rowForwards[Index(f.kind, f.mode, f.variant)] = true;
  }
  for (int kind = 0; kind < BLEND_ROW_KINDS; kind++)
    for (int mode = 0; mode < BLEND_MODE_COUNT; mode++)
      for (int variant = 0; variant < 2; variant++) {
        if (kind == BLEND_KIND_MASK_ALPHA && variant == 1) continue;
        // Kind 2 has one function for both variants, except for normal.
        const bool full = variant == 1 &&
                          (kind < BLEND_KIND_MASK || (kind == BLEND_KIND_MASK && mode == BLEND_NORMAL));
        snprintf(s_rowNames[Index(kind, mode, variant)], sizeof s_rowNames[0], "Blend_%s%s%s",
                 MODE_NAMES[mode], KIND_NAMES[kind], full ? "Full" : "");
      }
}

// 256 * k / a without a division per entry: for each a the quotient grows
// by 256 / a and the remainder by 256 % a, with one carry when it reaches a.
void BuildReciprocalTable() {
  for (int k = 0; k < 256; k++) g_reciprocalTable[0][k] = 0;
  for (int a = 1; a < 256; a++) {
    const int step = 256 / a, extra = 256 % a;
    int q = 0, rem = 0;
    for (int k = 0; k < 256; k++) {
      g_reciprocalTable[a][k] = uint16_t(q);
      q += step;
      rem += extra;
      // One carry is enough: rem and extra are both below a, so their sum is below 2 * a. For a =
      // 3 the steps are 85 with remainder 1, giving 0, 85, 170 and then 256.
      if (rem >= a) {
        rem -= a;
        q++;
      }
    }
  }
}

// The modes that have a table, in the order of their tables.
constexpr int TABLE_MODES[16] = {
    BLEND_MULTIPLY,    BLEND_DIVIDE,     BLEND_SCREEN,      BLEND_DIFFERENCE,
    BLEND_EXCLUSION,   BLEND_OVERLAY,    BLEND_COLOR_DODGE, BLEND_COLOR_BURN,
    BLEND_LINEAR_BURN, BLEND_HARD_LIGHT, BLEND_SOFT_LIGHT,  BLEND_VIVID_LIGHT,
    BLEND_LINEAR_LIGHT, BLEND_PIN_LIGHT, BLEND_LIGHTEN,     BLEND_DARKEN};

constexpr int TableSlot(int mode) {
  for (int t = 0; t < 16; t++)
    if (TABLE_MODES[t] == mode) return t;
  return -1;
}

// One mode's table, with the mode fixed at compile time so that the choice
// of formula leaves the inner loop.
template <int M>
void FillModeTable(uint8_t* t) {
  if constexpr (M == BLEND_SOFT_LIGHT) {
    SoftTerms terms[256];
    for (int d = 0; d < 256; d++) terms[d] = SoftLightTerms(d);
    for (int s = 0; s < 256; s++)
      for (int d = 0; d < 256; d++) t[(s << 8) | d] = uint8_t(SoftLightFrom(s, d, terms[d]));
  } else {
    for (int s = 0; s < 256; s++)
      for (int d = 0; d < 256; d++) t[(s << 8) | d] = uint8_t(Combine(M, s, d));
  }
}

template <size_t... M>
void FillModeTables(std::index_sequence<M...>) {
  (
      [] {
        // The slot is a compile-time constant, so for a mode without one neither a table fill nor
        // a pointer assignment is generated.
        constexpr int slot = TableSlot(int(M));
        if constexpr (slot >= 0) {
          FillModeTable<int(M)>(s_lut[slot]);
          s_modeTable[M] = s_lut[slot];
        }
      }(),
      ...);
}

}  // namespace

void Blend_InitTables() {
  if (s_built) return;
  for (int i = 0; i < 511; i++) {
    g_satAddTable[i] = uint8_t(i < 255 ? i : 255);
    g_satSubTable[i] = uint8_t(i > 255 ? i - 255 : 0);
  }
  BuildReciprocalTable();
  FillModeTables(std::make_index_sequence<BLEND_MODE_COUNT>());
  BuildRowTable();
  // Set last, so that an early return means every table is complete.
  s_built = true;
}

// Also null for every mode until Blend_InitTables has run.
const uint8_t* Blend_ModeTable(int mode) {
  return mode >= 0 && mode < BLEND_MODE_COUNT ? s_modeTable[mode] : nullptr;
}

int Blend_RowIndex(int kind, int mode, int32_t opacity) {
  if (kind < 0 || kind >= BLEND_ROW_KINDS) kind = BLEND_KIND_OPACITY;
  if (mode < 0 || mode >= BLEND_MODE_COUNT) mode = BLEND_NORMAL;
  // Only a clamped opacity of exactly 256 gives variant 1: 255 >> 8 is 0, while 300 is clamped to
  // 256 first and gives 1.
  int variant = Pix_ClampWeight(opacity) >> 8;
  if (kind == BLEND_KIND_MASK_ALPHA) variant = 0;
  return Index(kind, mode, variant);
}

// An out-of-range kind yields a kind 0 entry, of which only op is set.
const BlendRowEntry& Blend_SelectRow(int kind, int mode, int32_t opacity) {
  return g_blendRowTable[Blend_RowIndex(kind, mode, opacity)];
}

const char* Blend_RowName(int index) {
  return index >= 0 && index < BLEND_ROW_TABLE_SIZE ? s_rowNames[index] : "";
}

bool Blend_RowForwards(int index) {
  return index >= 0 && index < BLEND_ROW_TABLE_SIZE && s_rowForwards[index];
}

// The weights are global, so a call replaces those of the layer before it.
void Soft_BuildFactorTable(const CgRecord* layer) {
  const int32_t op = Pix_ClampWeight(layer->opacity);
  const int32_t p = layer->maskLevel;
  const int32_t k = layer->maskSoftness;
  for (int32_t m = 0; m < 256; m++) {
    int32_t w;
    if (k == 256) {
      // A hard edge: progress 64 shows mask values from 192 up, 256 shows all of them and 0 none.
      w = m >= 256 - p ? 256 : 0;
    } else {
      // A ramp over the mask value, shifted by progress. With k = 2 and p = 128 it reduces to v =
      // m, so the weights run from 1 to 256; p = 0 makes every v negative and p = 256 brings every
      // v to the cap. With k = 0 the mask drops out and v is p everywhere. The 64-bit terms keep a
      // large softness from overflowing.
      int64_t v = ((int64_t(m) * k) >> 1) + int64_t(p) * ((k >> 1) + 1) - 128 * int64_t(k);
      if (v > 255) v = 255;
      if (v < -65536) v = -65536;   // no lower clamp in effect: any of these skips the pixel
      w = int32_t(v) + 1;
    }
    // Opacity scales the hard edge and the ramp alike, and 256 leaves the weight unchanged.
    g_maskWeights[m] = int32_t((int64_t(w) * op) >> 8);
  }
}
