// Row kernels on 32-bit B,G,R,A pixels and the choice of their processor level.
//
// Every slot gives the same bytes at every level: the plain level is the
// reference, the SSE2 and AVX2 code only picks faster instruction sequences.
// Lengths are signed byte counts; a length of 0 or less does nothing. Kernels
// that work per pixel (they read the source alpha) use the whole pixels of n;
// the per-byte kernels use all n bytes.
#pragma once
#include <cstdint>

typedef void (*PixZeroFn)(void* dst, int32_t n);
typedef void (*PixFillBytesFn)(void* dst, int32_t n, uint8_t value);
typedef void (*PixFillDwordsFn)(void* dst, int32_t n, uint32_t value);
typedef void (*PixCopyFn)(void* dst, const void* src, int32_t n);
typedef void (*PixRowFn)(uint8_t* dst, const uint8_t* src, int32_t n);
// Also the shape of the constant-opacity and source-alpha blend rows.
typedef void (*PixRowOpFn)(uint8_t* dst, const uint8_t* src, int32_t opacity, int32_t n);
// Also the shape of the masked blend rows. Progress and sharpness are carried
// for the rows that need them; the weights already hold them.
typedef void (*PixMaskFn)(uint8_t* dst, const uint8_t* src, const uint8_t* mask,
                          int32_t progress, int32_t sharpness, int32_t n);
typedef void (*PixCrossFadeFn)(uint8_t* out, const uint8_t* first, const uint8_t* second,
                               int32_t ratio, int32_t n);
typedef void (*PixHalveFn)(uint8_t* dst, const uint8_t* src, int32_t srcStridePixels,
                           int32_t count);
typedef void (*PixOverBothFn)(uint8_t* dst, const uint8_t* src, int32_t dstOpacity,
                              int32_t srcOpacity, int32_t n);

// The 26 slots, in slot order.
struct PixelKernels {
  PixZeroFn zeroBytes;              // 0
  PixFillBytesFn fillBytes;         // 1
  PixFillDwordsFn fillDwords;       // 2
  PixCopyFn copyBytes;              // 3
  PixRowOpFn blendOpacity;          // 4
  PixRowFn blendAlpha;              // 5
  PixRowOpFn blendAlphaOpacity;     // 6
  PixMaskFn blendMask;              // 7
  PixCrossFadeFn crossFade;         // 8
  PixRowFn addSat;                  // 9
  PixRowOpFn addOpacity;            // 10
  PixRowFn addAlpha;                // 11
  PixRowOpFn addAlphaOpacity;       // 12
  PixRowFn subtractSat;             // 13
  PixRowFn multiply;                // 14
  PixRowFn screen;                  // 15
  PixRowOpFn screenOpacity;         // 16
  PixRowFn lighten;                 // 17
  PixRowFn darken;                  // 18
  PixRowFn linearBurn;              // 19
  PixRowFn linearLight;             // 20
  PixHalveFn halve;                 // 21
  PixRowFn over;                    // 22
  PixRowOpFn overOpacity;           // 23
  PixRowOpFn overDstOpacity;        // 24
  PixOverBothFn overBothOpacity;    // 25
};
constexpr int PIX_SLOT_COUNT = 26;
static_assert(sizeof(PixelKernels) == PIX_SLOT_COUNT * sizeof(void*));

// Processor flags, each 0 or 1.
struct CpuFeatures {
  uint8_t mmx, amd3dNow, amd3dNowExt, sse, sse2, sse3, ssse3, sse41, sse42, sse4a, xop;
};

enum : int { PIX_LEVEL_PLAIN = 1, PIX_LEVEL_SSE = 2, PIX_LEVEL_SSE2 = 3 };

extern CpuFeatures g_cpuFeatures;
// Holds the plain set from program load, so the memory slots are usable even
// by code that runs before Pix_InitKernels; that call only upgrades it.
extern PixelKernels g_pixelKernels;
extern int g_pixelLevel;
// One weight per mask byte value for the masked layer being drawn (0..256;
// 1 or less skips the pixel). Written only while no band job runs.
extern int32_t g_maskWeights[256];

bool Pix_HasCpuid();
// AVX2 usable: the processor has it and the system saves its registers.
bool Pix_HasAvx2();
void Pix_DetectCpu();
void Pix_InitKernels();

// The kernel sets this processor can run, plain first; for tests and
// benchmarks. Returns null past the last one.
const PixelKernels* Pix_KernelSet(int index, const char** name);

// Opacity, ratio and weight arguments are clamped to 0..256 before use.
inline int32_t Pix_ClampWeight(int32_t w) { return w < 0 ? 0 : (w > 256 ? 256 : w); }

// The level sets, defined in their own files.
extern const PixelKernels g_pixKernelsPlain;
extern const PixelKernels g_pixKernelsSse2;
extern const PixelKernels g_pixKernelsAvx2;   // valid only where the processor has AVX2
