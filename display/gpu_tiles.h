// The tile grid of a layer drawn by the off-screen device: one axis of an
// image cut into power-of-two pieces, each uploaded as a texture of its own.
#pragma once
#include <cstdint>

#include "graphics/cg_record.h"

constexpr int GPU_TILE_MIN = 16;
constexpr int GPU_TILE_MAX = 8192;
// Narrower images still get one column this wide.
constexpr int GPU_TILE_FIRST_COLUMN = 512;
// Each axis holds at most this many tiles.
constexpr int GPU_TILES_PER_AXIS = CG_TILE_SLOTS - 1;

struct GpuTileAxis {
  int count;                       // tiles, 0..GPU_TILES_PER_AXIS (CG_TILE_SLOTS on overflow)
  uint32_t sizes[CG_TILE_SLOTS];
  int64_t rest;                    // what the tiles leave uncovered (<= 0 when they cover it)
  bool overflow;                   // a 32nd tile would have been needed
};

// The tiles of an extent (width with columns = true, height otherwise). Each
// limit above 0 caps the tile size, in this order: the device maximum, the
// global limit, the object's own limit. A column of an image narrower than
// GPU_TILE_FIRST_COLUMN is that wide whatever the limits say.
GpuTileAxis Gpu_ComputeTileAxis(int64_t extent, int32_t deviceMax, int32_t globalLimit, int32_t objectLimit,
                                bool columns);
