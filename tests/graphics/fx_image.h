// Small images on graphics objects for the image-processing tests.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "graphics/cg_record.h"
#include "tests/graphics/graphics_tree.h"

// A w x h image whose pixel (x, y) is px(x, y), installed on the record.
inline void FillImage(CgRecord* r, uint32_t w, uint32_t h, const std::function<uint32_t(uint32_t, uint32_t)>& px) {
  uint32_t* p = Cg_AllocPixels(w, h, nullptr);
  ASSERT_NE(p, nullptr);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) p[y * w + x] = px(x, y);
  Cg_SetPixelBuffer(r, p, w, h);
}

inline std::vector<uint32_t> Pixels(const CgRecord* r) {
  if (!r || !r->pixels) return {};
  return std::vector<uint32_t>(r->pixels, r->pixels + size_t(r->width) * r->height);
}

inline uint32_t At(const CgRecord* r, uint32_t x, uint32_t y) { return r->pixels[size_t(y) * r->width + x]; }

// Distinct opaque pixels: B = x, G = y, R = x + y (all below 256 for small images).
inline uint32_t Distinct(uint32_t x, uint32_t y) { return 0xFF000000u | ((x + y) & 255) << 16 | (y & 255) << 8 | (x & 255); }

inline uint32_t Bgra(uint32_t b, uint32_t g, uint32_t r, uint32_t a) { return a << 24 | r << 16 | g << 8 | b; }
