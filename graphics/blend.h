// Blend modes: how a layer's pixels combine with what lies below it.
//
// Each mode's per-channel combination F(s, d) is a 256 x 256 byte table built
// once at start-up; a layer is blended one row at a time by a row function
// chosen once per layer from g_blendRowTable by the kind of weighting it needs
// (constant opacity, source alpha, mask, mask and source alpha), its mode, and
// whether its opacity is full. Some rows forward to the pixel kernels and give
// the kernel's bytes instead of the table line; that is part of the contract.
#pragma once
#include <cstdint>

#include "graphics/pixel_kernels.h"

struct CgRecord;

constexpr int BLEND_MODE_COUNT = 19;   // 0..18
constexpr int BLEND_ROW_KINDS = 4;
constexpr int BLEND_ROW_TABLE_SIZE = BLEND_ROW_KINDS * 40;

enum : int {
  BLEND_NORMAL = 0, BLEND_ADD, BLEND_SUBTRACT, BLEND_MULTIPLY, BLEND_DIVIDE, BLEND_SCREEN,
  BLEND_LIGHTEN, BLEND_DARKEN, BLEND_DIFFERENCE, BLEND_EXCLUSION, BLEND_OVERLAY,
  BLEND_COLOR_DODGE, BLEND_COLOR_BURN, BLEND_LINEAR_BURN, BLEND_HARD_LIGHT, BLEND_SOFT_LIGHT,
  BLEND_VIVID_LIGHT, BLEND_LINEAR_LIGHT, BLEND_PIN_LIGHT,
};

// Row kinds: 0 constant opacity, 1 source alpha, 2 mask, 3 mask and source
// alpha.
enum : int { BLEND_KIND_OPACITY = 0, BLEND_KIND_ALPHA = 1, BLEND_KIND_MASK = 2, BLEND_KIND_MASK_ALPHA = 3 };

// One entry of the row table. Kinds 0 and 1 take (dst, src, opacity, n), kinds
// 2 and 3 (dst, src, mask, progress, sharpness, n); n is 4 x the pixel count.
struct BlendRowEntry {
  PixRowOpFn op;     // kinds 0 and 1
  PixMaskFn mask;    // kinds 2 and 3
};

// Index kind * 40 + mode * 2 + variant. Mode 19 and variant 1 of kind 3 stay
// empty and are never selected.
extern BlendRowEntry g_blendRowTable[BLEND_ROW_TABLE_SIZE];
extern uint8_t g_satAddTable[511];            // min(i, 255): F = table[s + d]
extern uint8_t g_satSubTable[511];            // max(i - 255, 0): F = table[s - d + 255]
extern uint16_t g_reciprocalTable[256][256];  // trunc(256 * k / a); row 0 all zero

// Builds every table and fills the row table; idempotent.
void Blend_InitTables();

// The 65536-byte table T[s * 256 + d] of a mode that has one, else null
// (normal, add, subtract).
const uint8_t* Blend_ModeTable(int mode);

// The row a band job runs: kind 0..3, the layer's mode and opacity. A mode
// outside 0..18 draws as normal and an opacity outside 0..256 is clamped, so
// a bad record never reaches an empty or foreign entry. Kind 3 always takes
// variant 0.
const BlendRowEntry& Blend_SelectRow(int kind, int mode, int32_t opacity);
int Blend_RowIndex(int kind, int mode, int32_t opacity);

// The row function's name by the system's pattern (Blend_OverlayAlphaFull);
// for reports of the tests and benchmarks. Empty for an unfilled entry.
const char* Blend_RowName(int index);
// True when the entry forwards to a pixel kernel (its bytes are the kernel's).
bool Blend_RowForwards(int index);

// Rebuilds g_maskWeights from the layer's opacity, mask progress and mask
// sharpness, just before a masked blend of that layer is posted.
void Soft_BuildFactorTable(const CgRecord* layer);
