// Pixel effects on a rectangle of a graphics object's image: one entry point
// that chooses the kernel by effect number, provides the output buffer and
// installs the result, and the kernels themselves (colour, geometry, fill,
// copy, blurs, shadows, scatter, swirl).
#pragma once
#include <cstddef>
#include <cstdint>

struct TreeNode;
struct CgRecord;

// Effect numbers.
enum : int32_t {
  FX_BRIGHTNESS = 1, FX_BLUR = 2, FX_BLUR_H = 3, FX_BLUR_V = 4, FX_BLUR_BOTH = 5,
  FX_SHADOW_TINTED = 6, FX_SHADOW_BLACK = 7, FX_COPY_WITH_ATTRIBUTES = 8, FX_COPY = 9,
  FX_SCATTER = 10, FX_MIRROR = 11, FX_TONE = 12, FX_THRESHOLD = 19, FX_MOSAIC = 20,
  FX_WAVE_H = 21, FX_WAVE_V = 22, FX_WAVE_BOTH = 23, FX_FILL = 24, FX_ALPHA_RAMP = 27,
  FX_NEGATIVE = 28, FX_SATURATION = 30, FX_FLIP = 38, FX_SEPIA = 39, FX_SWIRL = 40,
};
constexpr int32_t FX_EFFECT_LIMIT = 41;   // effect numbers are below this

// Every kernel: output buffer (rows of w pixels; for the in-place kernels the
// image itself, rows of W), input pixels (rows of W), the inclusive rectangle,
// the loaded size W x H, the rectangle size w x h, the value V and the second
// value V2 (the fill's sub-mode for effect 24), and the object's hasAlpha
// flag, which the blurs read and the fill and ramp set.
typedef void (*FxKernelFn)(uint32_t* out, const uint32_t* in, int32_t x0, int32_t y0, int32_t x1,
                           int32_t y1, int32_t W, int32_t H, int32_t w, int32_t h, int64_t V,
                           int64_t V2, uint8_t* hasAlpha);

// objectNode supplies the pixels; with sourceCount >= 1 the result goes to
// sourceNode. subMode selects the fill (1 colour, 2 alpha, 3 ARGB). 0, or -1
// after an allocation or size failure (already reported; nothing changed).
int Fx_Apply(int32_t effect, TreeNode* objectNode, TreeNode* sourceNode, int32_t x0, int32_t y0,
             int32_t x1, int32_t y1, int64_t V, int64_t V2, int32_t sourceCount, int32_t subMode);
// Copies the display attributes of one record to another. 0.
int Fx_CopyAttributes(TreeNode* fromNode, TreeNode* toNode);

// The kernel of an effect number, null for unused numbers (and for 8 and 9,
// which copy through Cg_CopyRegion).
FxKernelFn Fx_KernelFor(int32_t effect);

void Fx_Brightness(uint32_t* out, const uint32_t* in, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                   int32_t W, int32_t H, int32_t w, int32_t h, int64_t V, int64_t V2, uint8_t* hasAlpha);
void Fx_Negative(uint32_t* out, const uint32_t* in, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 int32_t W, int32_t H, int32_t w, int32_t h, int64_t V, int64_t V2, uint8_t* hasAlpha);
void Fx_Mirror(uint32_t* out, const uint32_t* in, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
               int32_t W, int32_t H, int32_t w, int32_t h, int64_t V, int64_t V2, uint8_t* hasAlpha);
void Fx_Flip(uint32_t* out, const uint32_t* in, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
             int32_t W, int32_t H, int32_t w, int32_t h, int64_t V, int64_t V2, uint8_t* hasAlpha);
void Fx_Threshold(uint32_t* out, const uint32_t* in, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                  int32_t W, int32_t H, int32_t w, int32_t h, int64_t V, int64_t V2, uint8_t* hasAlpha);
void Fx_Sepia(uint32_t* out, const uint32_t* in, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
              int32_t W, int32_t H, int32_t w, int32_t h, int64_t V, int64_t V2, uint8_t* hasAlpha);
void Fx_Mosaic(uint32_t* out, const uint32_t* in, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
               int32_t W, int32_t H, int32_t w, int32_t h, int64_t V, int64_t V2, uint8_t* hasAlpha);
void Fx_WaveH(uint32_t* out, const uint32_t* in, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
              int32_t W, int32_t H, int32_t w, int32_t h, int64_t V, int64_t V2, uint8_t* hasAlpha);
void Fx_WaveV(uint32_t* out, const uint32_t* in, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
              int32_t W, int32_t H, int32_t w, int32_t h, int64_t V, int64_t V2, uint8_t* hasAlpha);
void Fx_WaveBoth(uint32_t* out, const uint32_t* in, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 int32_t W, int32_t H, int32_t w, int32_t h, int64_t V, int64_t V2, uint8_t* hasAlpha);
// In place: V the colour or alpha, V2 the sub-mode (1, 2, 3).
void Fx_Fill(uint32_t* out, const uint32_t* in, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
             int32_t W, int32_t H, int32_t w, int32_t h, int64_t V, int64_t V2, uint8_t* hasAlpha);
void Fx_AlphaRamp(uint32_t* out, const uint32_t* in, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                  int32_t W, int32_t H, int32_t w, int32_t h, int64_t V, int64_t V2, uint8_t* hasAlpha);
void Fx_Tone(uint32_t* out, const uint32_t* in, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
             int32_t W, int32_t H, int32_t w, int32_t h, int64_t V, int64_t V2, uint8_t* hasAlpha);
void Fx_Saturation(uint32_t* out, const uint32_t* in, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                   int32_t W, int32_t H, int32_t w, int32_t h, int64_t V, int64_t V2, uint8_t* hasAlpha);

// Neighbourhood kernels (fx_blur.cpp).
void Fx_Blur(uint32_t* out, const uint32_t* in, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
             int32_t W, int32_t H, int32_t w, int32_t h, int64_t V, int64_t V2, uint8_t* hasAlpha);
void Fx_BlurHorizontal(uint32_t* out, const uint32_t* in, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                       int32_t W, int32_t H, int32_t w, int32_t h, int64_t V, int64_t V2, uint8_t* hasAlpha);
void Fx_BlurVertical(uint32_t* out, const uint32_t* in, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                     int32_t W, int32_t H, int32_t w, int32_t h, int64_t V, int64_t V2, uint8_t* hasAlpha);
void Fx_BlurBoth(uint32_t* out, const uint32_t* in, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 int32_t W, int32_t H, int32_t w, int32_t h, int64_t V, int64_t V2, uint8_t* hasAlpha);
void Fx_ShadowTinted(uint32_t* out, const uint32_t* in, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                     int32_t W, int32_t H, int32_t w, int32_t h, int64_t V, int64_t V2, uint8_t* hasAlpha);
void Fx_ShadowBlack(uint32_t* out, const uint32_t* in, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                    int32_t W, int32_t H, int32_t w, int32_t h, int64_t V, int64_t V2, uint8_t* hasAlpha);
void Fx_Scatter(uint32_t* out, const uint32_t* in, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                int32_t W, int32_t H, int32_t w, int32_t h, int64_t V, int64_t V2, uint8_t* hasAlpha);
void Fx_Swirl(uint32_t* out, const uint32_t* in, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
              int32_t W, int32_t H, int32_t w, int32_t h, int64_t V, int64_t V2, uint8_t* hasAlpha);

// Largest blur radius the weight table holds; larger values are held to it.
constexpr int32_t FX_MAX_RADIUS = 256;
// The weighted blur's weights for radius r (2r + 1 entries into w).
void Fx_BlurWeights(int32_t r, int32_t* w);

// The scatter's block orders, and its generator: the C runtime's rand by
// default (seeded from the time at start-up); tests install their own.
extern const uint8_t g_scatterPermutations[24][4];
extern int (*g_fxRandom)();

// The swirl's per-size distance table, kept for the whole run.
struct SwirlCache {
  int32_t width, height;
  uint32_t* distances;   // one per pixel of the last size
  uint32_t builds;   // times the table was built
};
extern SwirlCache g_swirlCache;
void Fx_FreeSwirlCache();

// Hand-over of an E-mote player from one record to another: every slot of
// the player table that pointed at from points at to. Installed by the
// player module; null does nothing (no player table).
extern void (*g_fxEmoteRetargetHook)(CgRecord* from, CgRecord* to);
// Temporary buffers of the two-pass kernels; tests force failures.
void Fx_SetAllocatorForTest(void* (*alloc)(size_t size));
