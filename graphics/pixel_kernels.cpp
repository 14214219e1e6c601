// The plain kernel level (portable, the reference for every other level), the
// processor detection and the level choice.
#include "graphics/pixel_kernels.h"

#include <cstring>

#include "core/settings.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

// Integer row kernels in plain C++, followed by the start-up step that picks which set callers
// get. Callers reach the kernels through g_pixelKernels, which starts with the plain set.
// Pix_InitKernels runs Pix_DetectCpu, weighs the processor flags against g_useSse and g_useSse2,
// then stores g_pixelLevel and overwrites the whole table, so the settings must be final before it
// runs and no other thread may be calling through the table meanwhile. The masked blend also
// depends on g_maskWeights being filled beforehand.
CpuFeatures g_cpuFeatures;
int g_pixelLevel = PIX_LEVEL_PLAIN;
int32_t g_maskWeights[256];

namespace {

// Clamps before narrowing, because the cast alone wraps: 260 would become 4.
inline uint8_t Sat(int32_t v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }
inline int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
// P[r][c] and R[a][k] of the over kernels, computed rather than looked up so
// the kernels need no table to exist first; the values are the same.
inline int32_t Product(int32_t r, int32_t c) { return r * c / 255; }
// Scale is 256 for a ratio of one, so k = 128 and a = 192 give 170. A zero alpha gives weight 0,
// which avoids the division and leaves the colour as it was. The result passes 256 whenever k is
// larger than a.
inline int32_t Reciprocal(int32_t a, int32_t k) { return a == 0 ? 0 : 256 * k / a; }

}  // namespace

// ---- memory slots ----------------------------------------------------------

void Pix_ZeroBytes(void* dst, int32_t n) {
  // The test must come before the cast, since a negative n would turn into a huge size_t.
  if (n > 0) memset(dst, 0, size_t(n));
}

void Pix_FillBytesMmx(void* dst, int32_t n, uint8_t value) {
  if (n > 0) memset(dst, value, size_t(n));
}

void Pix_FillDwordsMmx(void* dst, int32_t n, uint32_t value) {
  uint8_t* p = static_cast<uint8_t*>(dst);
  // memcpy puts no alignment demand on dst. A tail of one to three bytes stays untouched: n = 10
  // writes 8 bytes.
  for (int32_t i = 0; i + 4 <= n; i += 4) memcpy(p + i, &value, 4);
}

void Pix_CopyBytes(void* dst, const void* src, int32_t n) {
  if (n > 0) memcpy(dst, src, size_t(n));
}

// ---- blend kernels (written as the formulas read) ----------------------------

void Pix_BlendOpacityMmx(uint8_t* d, const uint8_t* s, int32_t op, int32_t n) {
  op = Pix_ClampWeight(op);
  // Opacity 256 gives the source exactly and 0 keeps the destination. The shift rounds negative
  // differences down, so at opacity 128 a step from 10 to 9 gives 9, and a step from 9 to 10 also
  // gives 9.
  for (int32_t i = 0; i < n; i++) d[i] = uint8_t(d[i] + (((s[i] - d[i]) * op) >> 8));
}

void Pix_BlendAlphaMmx(uint8_t* d, const uint8_t* s, int32_t n) {
  for (int32_t i = 0; i + 4 <= n; i += 4) {
    int32_t a = s[i + 3];
    // The weights add up to 257, yet the ends are exact: alpha 0 returns d and alpha 255 returns
    // s. The largest sum is 255 * 257 = 65535, which still shifts down to 255. The destination
    // alpha is blended like a colour.
    for (int c = 0; c < 4; c++) d[i + c] = uint8_t((s[i + c] * (a + 1) + d[i + c] * (256 - a)) >> 8);
  }
}

void Pix_BlendAlphaOpacityMmx(uint8_t* d, const uint8_t* s, int32_t op, int32_t n) {
  op = Pix_ClampWeight(op);
  for (int32_t i = 0; i + 4 <= n; i += 4) {
    int32_t a = (s[i + 3] * op) >> 8;
    for (int c = 0; c < 4; c++) d[i + c] = uint8_t((s[i + c] * (a + 1) + d[i + c] * (256 - a)) >> 8);
  }
}

// The weights come from g_maskWeights; one above 256 is taken as 256 so a
// stray table can never push a byte out of range.
void Pix_BlendMaskScalar(uint8_t* d, const uint8_t* s, const uint8_t* m, int32_t, int32_t,
                         int32_t n) {
  for (int32_t i = 0; i + 4 <= n; i += 4) {
    // Only the first byte of each four-byte mask pixel selects the weight.
    int32_t w = g_maskWeights[m[i]];
    // Weight 1 has to be skipped, not just 0: with d = 10 and s = 20 the shift below would turn
    // -10 into -1 and raise d to 11.
    if (w <= 1) continue;
    if (w > 256) w = 256;
    // Subtracting the shifted difference rounds the opposite way to Pix_BlendOpacityMmx: at weight
    // 128, 10 towards 9 stays 10. The destination alpha is kept.
    for (int c = 0; c < 3; c++) d[i + c] = uint8_t(d[i + c] - (((d[i + c] - s[i + c]) * w) >> 8));
  }
}

void Pix_BlendMaskMmx(uint8_t* d, const uint8_t* s, const uint8_t* m, int32_t p, int32_t k,
                      int32_t n) {
  Pix_BlendMaskScalar(d, s, m, p, k, n);
}

void Pix_CrossFadeMmx(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t ratio, int32_t n) {
  ratio = Pix_ClampWeight(ratio);
  for (int32_t i = 0; i < n; i++) out[i] = uint8_t(a[i] + (((b[i] - a[i]) * ratio) >> 8));
}

void Pix_AddSat(uint8_t* d, const uint8_t* s, int32_t n) {
  for (int32_t i = 0; i < n; i++) d[i] = uint8_t(Min(255, d[i] + s[i]));
}

void Pix_AddOpacity(uint8_t* d, const uint8_t* s, int32_t op, int32_t n) {
  op = Pix_ClampWeight(op);
  for (int32_t i = 0; i < n; i++) d[i] = uint8_t(Min(255, d[i] + ((s[i] * op) >> 8)));
}

void Pix_AddAlphaMmx(uint8_t* d, const uint8_t* s, int32_t n) {
  for (int32_t i = 0; i + 4 <= n; i += 4) {
    // Range 1 to 256, so alpha 255 applies the full saturated sum, while alpha 0 adds nothing
    // because a difference of at most 255 shifts to 0. With d = 200, s = 100 and alpha 127, the
    // clipped gain of 55 becomes 27 and the result is 227.
    int32_t k = s[i + 3] + 1;
    for (int c = 0; c < 3; c++)
      d[i + c] = uint8_t(d[i + c] + (((Min(255, d[i + c] + s[i + c]) - d[i + c]) * k) >> 8));
  }
}

void Pix_AddAlphaOpacityMmx(uint8_t* d, const uint8_t* s, int32_t op, int32_t n) {
  op = Pix_ClampWeight(op);
  for (int32_t i = 0; i + 4 <= n; i += 4) {
    int32_t w = ((s[i + 3] + 1) * op) >> 8;
    for (int c = 0; c < 3; c++)
      d[i + c] = uint8_t(d[i + c] + (((Min(255, d[i + c] + s[i + c]) - d[i + c]) * w) >> 8));
  }
}

void Pix_SubtractSat(uint8_t* d, const uint8_t* s, int32_t n) {
  // The destination is taken from the source, not the other way round: s = 100 and d = 30 give 70.
  for (int32_t i = 0; i < n; i++) d[i] = uint8_t(Max(0, s[i] - d[i]));
}

void Pix_MultiplyMmx(uint8_t* d, const uint8_t* s, int32_t n) {
  // Adding 1 to the source makes 255 leave d unchanged, while 0 still gives 0.
  for (int32_t i = 0; i < n; i++) d[i] = uint8_t((d[i] * (s[i] + 1)) >> 8);
}

void Pix_ScreenMmx(uint8_t* d, const uint8_t* s, int32_t n) {
  for (int32_t i = 0; i < n; i++) d[i] = uint8_t(s[i] + d[i] - ((d[i] * (s[i] + 1)) >> 8));
}

void Pix_ScreenOpacity(uint8_t* d, const uint8_t* s, int32_t op, int32_t n) {
  op = Pix_ClampWeight(op);
  for (int32_t i = 0; i < n; i++) {
    // Divides by 255 where Pix_ScreenMmx shifts, so the two can differ even at opacity 256: s = 10
    // and d = 100 give 107 here and 106 there.
    int32_t screen = s[i] + d[i] - s[i] * d[i] / 255;
    d[i] = uint8_t(d[i] + (((screen - d[i]) * op) >> 8));
  }
}

void Pix_LightenMmx(uint8_t* d, const uint8_t* s, int32_t n) {
  for (int32_t i = 0; i < n; i++) d[i] = uint8_t(Max(d[i], s[i]));
}

void Pix_DarkenMmx(uint8_t* d, const uint8_t* s, int32_t n) {
  for (int32_t i = 0; i < n; i++) d[i] = uint8_t(Min(d[i], s[i]));
}

void Pix_LinearBurn(uint8_t* d, const uint8_t* s, int32_t n) {
  for (int32_t i = 0; i < n; i++) d[i] = uint8_t(Max(0, d[i] + s[i] - 255));
}

void Pix_LinearLight(uint8_t* d, const uint8_t* s, int32_t n) {
  // A source byte of 128 is neutral; lower values darken and higher ones brighten, by two per
  // step.
  for (int32_t i = 0; i < n; i++) d[i] = Sat(d[i] + 2 * s[i] - 256);
}

// count is in output pixels, so 2 * count source pixels are read from each of two rows that lie
// stride pixels apart. The average rounds down.
void Pix_HalveMmx(uint8_t* d, const uint8_t* s, int32_t stride, int32_t count) {
  const uint8_t* below = s + int64_t(stride) * 4;
  for (int32_t i = 0; i < count; i++) {
    const uint8_t* p = s + int64_t(i) * 8;
    const uint8_t* q = below + int64_t(i) * 8;
    for (int c = 0; c < 4; c++) d[i * 4 + c] = uint8_t((p[c] + p[4 + c] + q[c] + q[4 + c]) >> 2);
  }
}

// ---- the over kernels (the same code at every level) -----------------------

void Pix_Over(uint8_t* d, const uint8_t* s, int32_t n) {
  for (int32_t i = 0; i + 4 <= n; i += 4) {
    int32_t A = s[i + 3], dA = d[i + 3];
    // Never below A, so the weight stays within 256 and the colours need no clamp. For A = dA =
    // 128 the new alpha is 192 and the weight 170, which moves 100 towards 200 as far as 166. A
    // clear destination gets weight 256 and takes the source colour exactly.
    int32_t a = dA + A - Product(dA, A);
    d[i + 3] = uint8_t(a);
    int32_t w = Reciprocal(a, A);
    for (int c = 0; c < 3; c++) d[i + c] = uint8_t(d[i + c] + (((s[i + c] - d[i + c]) * w) >> 8));
  }
}

// The weight R[a'][A] * op can pass 65536 when the new alpha falls below the
// source alpha (a small opacity over a clear destination), which would take a
// byte past 255 or below 0: the result saturates.
void Pix_OverOpacity(uint8_t* d, const uint8_t* s, int32_t op, int32_t n) {
  op = Pix_ClampWeight(op);
  for (int32_t i = 0; i + 4 <= n; i += 4) {
    int32_t A = s[i + 3], dA = d[i + 3];
    // Opacity scales only the gain in alpha. With dA = 0, A = 255 and op = 64 the new alpha is 63,
    // the reciprocal 1036 and the weight 66304, so 100 towards 200 lands on 201. If the gain
    // rounds to 0 over a clear destination, the reciprocal is 0 and the colour stays.
    int32_t a = dA + (((A - Product(dA, A)) * op) >> 8);
    d[i + 3] = uint8_t(a);
    int64_t w = int64_t(Reciprocal(a, A)) * op;
    for (int c = 0; c < 3; c++)
      d[i + c] = Sat(int32_t(d[i + c] + (((s[i + c] - d[i + c]) * w) >> 16)));
  }
}

void Pix_OverDstOpacity(uint8_t* d, const uint8_t* s, int32_t op, int32_t n) {
  op = Pix_ClampWeight(op);
  for (int32_t i = 0; i + 4 <= n; i += 4) {
    int32_t A = s[i + 3];
    // The destination fades before the source goes over it; at opacity 0 it counts as clear, and
    // any source pixel with alpha replaces its colour.
    int32_t dA = (d[i + 3] * op) >> 8;
    int32_t a = dA + A - Product(dA, A);
    d[i + 3] = uint8_t(a);
    int32_t w = Reciprocal(a, A);
    for (int c = 0; c < 3; c++) d[i + c] = uint8_t(d[i + c] + (((s[i + c] - d[i + c]) * w) >> 8));
  }
}

void Pix_OverBothOpacity(uint8_t* d, const uint8_t* s, int32_t opD, int32_t opS, int32_t n) {
  opD = Pix_ClampWeight(opD);
  opS = Pix_ClampWeight(opS);
  for (int32_t i = 0; i + 4 <= n; i += 4) {
    int32_t A = s[i + 3];
    int32_t dA = (d[i + 3] * opD) >> 8;
    int32_t t = ((A + 1) * dA) >> 8;
    int32_t a = Sat(dA + (((A - t) * opS) >> 8));
    d[i + 3] = uint8_t(a);
    for (int c = 0; c < 3; c++) {
      int32_t part = ((s[i + c] - d[i + c]) * opS) >> 8;
      // The + 1 keeps the divisor above zero, at the cost of falling slightly short: an opaque
      // source of 200 over a clear 0 at full opacities gives 199. Unlike the shifts, this division
      // truncates towards zero. A / (a + 1) can exceed 1 at low opS, hence the clamp.
      d[i + c] = Sat(d[i + c] + part * A / (a + 1));
    }
  }
}

// Filled by position, so the order must follow the fields of PixelKernels; many slots share a
// type, and a swapped pair would still compile.
const PixelKernels g_pixKernelsPlain = {
    Pix_ZeroBytes,      Pix_FillBytesMmx,   Pix_FillDwordsMmx,        Pix_CopyBytes,
    Pix_BlendOpacityMmx, Pix_BlendAlphaMmx, Pix_BlendAlphaOpacityMmx, Pix_BlendMaskMmx,
    Pix_CrossFadeMmx,   Pix_AddSat,         Pix_AddOpacity,           Pix_AddAlphaMmx,
    Pix_AddAlphaOpacityMmx, Pix_SubtractSat, Pix_MultiplyMmx,         Pix_ScreenMmx,
    Pix_ScreenOpacity,  Pix_LightenMmx,     Pix_DarkenMmx,            Pix_LinearBurn,
    Pix_LinearLight,    Pix_HalveMmx,       Pix_Over,                 Pix_OverOpacity,
    Pix_OverDstOpacity, Pix_OverBothOpacity,
};

// Spelled out as function addresses, which are constants, so the table is ready before any
// run-time initialiser. Keep it in step with g_pixKernelsPlain.
PixelKernels g_pixelKernels = {
    Pix_ZeroBytes,      Pix_FillBytesMmx,   Pix_FillDwordsMmx,        Pix_CopyBytes,
    Pix_BlendOpacityMmx, Pix_BlendAlphaMmx, Pix_BlendAlphaOpacityMmx, Pix_BlendMaskMmx,
    Pix_CrossFadeMmx,   Pix_AddSat,         Pix_AddOpacity,           Pix_AddAlphaMmx,
    Pix_AddAlphaOpacityMmx, Pix_SubtractSat, Pix_MultiplyMmx,         Pix_ScreenMmx,
    Pix_ScreenOpacity,  Pix_LightenMmx,     Pix_DarkenMmx,            Pix_LinearBurn,
    Pix_LinearLight,    Pix_HalveMmx,       Pix_Over,                 Pix_OverOpacity,
    Pix_OverDstOpacity, Pix_OverBothOpacity,
};

// ---- processor detection and the level choice ---------------------------------

bool Pix_HasCpuid() {
#if defined(__x86_64__)
  return true;  // every 64-bit x86 processor has it
#elif defined(__i386__)
  return __get_cpuid_max(0, nullptr) != 0;
#else
  return false;
#endif
}

void Pix_DetectCpu() {
  // Clearing first means an early return, or a leaf the processor lacks, leaves its flags at 0.
  g_cpuFeatures = CpuFeatures{};
#if defined(__x86_64__) || defined(__i386__)
  if (!Pix_HasCpuid()) return;
  unsigned a, b, c, d;
  __cpuid(0, a, b, c, d);
  // Leaf 0 reports the highest basic leaf in a; leaf 1 may be read only when that is at least 1.
  if (a > 0) {
    __cpuid(1, a, b, c, d);
    g_cpuFeatures.mmx = (d >> 23) & 1;
    g_cpuFeatures.sse = (d >> 25) & 1;
    g_cpuFeatures.sse2 = (d >> 26) & 1;
    g_cpuFeatures.sse3 = c & 1;
    g_cpuFeatures.ssse3 = (c >> 9) & 1;
    g_cpuFeatures.sse41 = (c >> 19) & 1;
    g_cpuFeatures.sse42 = (c >> 20) & 1;
  }
  __cpuid(0x80000000u, a, b, c, d);
  // The same check for the extended range, where the flags sit in leaf 0x80000001.
  if (a > 0x80000000u) {
    __cpuid(0x80000001u, a, b, c, d);
    g_cpuFeatures.amd3dNow = (d >> 31) & 1;
    g_cpuFeatures.amd3dNowExt = (d >> 30) & 1;
    g_cpuFeatures.sse4a = (c >> 6) & 1;
    g_cpuFeatures.xop = (c >> 11) & 1;
  }
#endif
}

// AVX2 needs the operating system to save the wide registers too, which the
// compiler's check includes.
bool Pix_HasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

void Pix_InitKernels() {
  Pix_DetectCpu();
  int level = PIX_LEVEL_PLAIN;
  if (g_cpuFeatures.sse && g_useSse) level = PIX_LEVEL_SSE;
  // Overrides the line above whatever g_useSse says. With g_useSse2 off and g_useSse on, an SSE2
  // processor still gets a vector set below; both settings must be off to force the plain one.
  if (g_cpuFeatures.sse2 && g_useSse2) level = PIX_LEVEL_SSE2;
  g_pixelLevel = level;
#if defined(__x86_64__) || defined(__i386__)
  // Levels 2 and 3 share one set; it is written with SSE2 instructions, so a
  // processor with SSE but not SSE2 (never an x86-64 one) stays plain.
  if (level != PIX_LEVEL_PLAIN && g_cpuFeatures.sse2)
    g_pixelKernels = Pix_HasAvx2() ? g_pixKernelsAvx2 : g_pixKernelsSse2;
  else
    g_pixelKernels = g_pixKernelsPlain;
#else
  g_pixelKernels = g_pixKernelsPlain;
#endif
}

// Goes by what the processor supports and ignores the settings and g_pixelLevel, so a caller can
// compare sets side by side by counting index up until null. The name is a string literal, and is
// left unwritten when null is returned.
const PixelKernels* Pix_KernelSet(int index, const char** name) {
  const PixelKernels* sets[3];
  const char* names[3];
  int count = 0;
  sets[count] = &g_pixKernelsPlain;
  names[count++] = "plain";
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("sse2")) {
    sets[count] = &g_pixKernelsSse2;
    names[count++] = "sse2";
  }
  if (Pix_HasAvx2()) {
    sets[count] = &g_pixKernelsAvx2;
    names[count++] = "avx2";
  }
#endif
  if (index < 0 || index >= count) return nullptr;
  if (name) *name = names[index];
  return sets[index];
}
