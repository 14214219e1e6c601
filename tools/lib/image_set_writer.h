// Writer of image-set files: frames as colour JPEGs with optional grayscale
// alpha JPEGs, each run scrambled with the engine's pattern.
#pragma once
#include <cstdint>
#include <vector>

struct ImgSetFrame {
  std::vector<uint8_t> color;   // a JPEG file
  std::vector<uint8_t> alpha;   // a one-component JPEG file, or empty
};

// The whole file. Values A, B and C are stored for the info command.
std::vector<uint8_t> ImgSet_Build(const std::vector<ImgSetFrame>& frames, uint32_t alphaMode, uint32_t a = 0,
                                  uint32_t b = 0, uint32_t c = 0);
// JPEGs of width x height pixels of blue, green, red, alpha: the colour
// (three components), or the alpha bytes alone (one component).
bool ImgSet_EncodeJpeg(const uint8_t* bgra, uint32_t width, uint32_t height, int quality, bool alphaOnly,
                       std::vector<uint8_t>* out);
