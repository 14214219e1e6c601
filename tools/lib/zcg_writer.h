// Writer of the engine's own image format (.zcg): 32-bit pixels split into
// two parts of rows, each compressed on its own.
#pragma once
#include <cstdint>
#include <vector>

struct ZcgWriteOptions {
  uint32_t kind = 1;        // 0 none, 1 zlib, 2 Snappy, 3 WebP
  int32_t splitRow = -1;    // first row of part 1; -1 = half the height
  int zlibLevel = 6;
  int webpQuality = -1;     // -1 lossless (exact colours, alpha kept)
};

// pixels: width * height pixels of blue, green, red, alpha, rows without
// gaps. False when the sizes are out of range or a compressor failed.
bool Zcg_Encode(const uint8_t* pixels, uint32_t width, uint32_t height, const ZcgWriteOptions& opt,
                std::vector<uint8_t>* out);
// Writes the file; false when it cannot be written.
bool Zcg_WriteFile(const char* path, const std::vector<uint8_t>& bytes);
