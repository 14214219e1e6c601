/*
 * Cuts one image axis greedily, sizing each tile from the length still uncovered.
 */
#include "display/gpu_tiles.h"

GpuTileAxis Gpu_ComputeTileAxis(int64_t extent, int32_t deviceMax, int32_t globalLimit, int32_t objectLimit,
                                bool columns) {
  GpuTileAxis a{};
  int64_t rest = extent;
  const int32_t limits[3] = {deviceMax, globalLimit, objectLimit};
  while (rest > 0) {
    // With a limit of 512, extent 600 gives 512, then 128 for the remaining 88, so rest ends at
    // -40.
    int64_t size = GPU_TILE_MIN;
    while (size < rest && size < GPU_TILE_MAX) size <<= 1;
    for (int32_t limit : limits)
      if (limit > 0 && size > limit) size = limit;
    if (columns && extent < GPU_TILE_FIRST_COLUMN && a.count == 0) size = GPU_TILE_FIRST_COLUMN;
    rest -= size;
    a.sizes[a.count] = uint32_t(size);
    a.count++;
    // Stopping here keeps the next write inside sizes.
    if (a.count == CG_TILE_SLOTS) {
      a.overflow = true;
      break;
    }
  }
  a.rest = rest;
  return a;
}
