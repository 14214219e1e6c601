// The kernels of every level by name, for the files that assemble the level
// tables; other modules reach them only through g_pixelKernels.
#pragma once
#include <cstdint>

// Plain level (the same functions serve slots with one name at every level).
void Pix_ZeroBytes(void* dst, int32_t n);
void Pix_CopyBytes(void* dst, const void* src, int32_t n);
void Pix_BlendMaskMmx(uint8_t* d, const uint8_t* s, const uint8_t* m, int32_t p, int32_t k, int32_t n);
void Pix_Over(uint8_t* d, const uint8_t* s, int32_t n);
void Pix_OverOpacity(uint8_t* d, const uint8_t* s, int32_t op, int32_t n);
void Pix_OverDstOpacity(uint8_t* d, const uint8_t* s, int32_t op, int32_t n);
void Pix_OverBothOpacity(uint8_t* d, const uint8_t* s, int32_t opD, int32_t opS, int32_t n);

// Extended level, SSE2.
void Pix_FillBytesSse(void* dst, int32_t n, uint8_t value);
// n counts bytes, as in the other row kernels; the four-pixel loop stops below 16 remaining bytes
// and the plain fillDwords writes those.
void Pix_FillDwordsSse(void* dst, int32_t n, uint32_t value);
void Pix_BlendOpacitySse(uint8_t* d, const uint8_t* s, int32_t op, int32_t n);
void Pix_BlendAlphaSse(uint8_t* d, const uint8_t* s, int32_t n);
void Pix_BlendAlphaOpacitySse(uint8_t* d, const uint8_t* s, int32_t op, int32_t n);
// Reads m at every fourth byte, in step with the pixels, and looks each value up in g_maskWeights;
// weights of 1 or less leave the pixel alone. In this kernel p and k are only passed on to the
// plain kernel that does the tail.
void Pix_BlendMaskSse(uint8_t* d, const uint8_t* s, const uint8_t* m, int32_t p, int32_t k, int32_t n);
void Pix_CrossFadeSse(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t ratio, int32_t n);
void Pix_AddSatSse(uint8_t* d, const uint8_t* s, int32_t n);
void Pix_AddOpacitySse(uint8_t* d, const uint8_t* s, int32_t op, int32_t n);
void Pix_AddAlphaSse(uint8_t* d, const uint8_t* s, int32_t n);
void Pix_AddAlphaOpacitySse(uint8_t* d, const uint8_t* s, int32_t op, int32_t n);
// The operands are reversed: d becomes s - d, held at 0, so s = 10 and d = 30 give 0.
void Pix_SubtractSatSse(uint8_t* d, const uint8_t* s, int32_t n);
void Pix_MultiplySse(uint8_t* d, const uint8_t* s, int32_t n);
void Pix_ScreenSse(uint8_t* d, const uint8_t* s, int32_t n);
void Pix_ScreenOpacitySse(uint8_t* d, const uint8_t* s, int32_t op, int32_t n);
void Pix_LightenSse(uint8_t* d, const uint8_t* s, int32_t n);
void Pix_DarkenSse(uint8_t* d, const uint8_t* s, int32_t n);
void Pix_LinearBurnSse(uint8_t* d, const uint8_t* s, int32_t n);
void Pix_LinearLightSse(uint8_t* d, const uint8_t* s, int32_t n);
// count is in output pixels and stride in source pixels. Each output pixel averages a 2 x 2 block
// rounded down, so channel values 1, 1, 1, 0 give 0.
void Pix_HalveSse(uint8_t* d, const uint8_t* s, int32_t stride, int32_t count);
