// What the image benchmarks share: a smooth opaque picture (two scalers of
// the same kind agree closely on it) and wall-clock spans.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

// w x h pixels plus the spare row and pixel of every pixel buffer.
inline std::vector<uint32_t> Bench_SmoothPicture(int w, int h) {
  std::vector<uint32_t> p(size_t(w) * h + w + 1, 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      p[size_t(y) * w + x] = 0xff000000u | uint32_t((x + y) * 255 / (w + h)) << 16 | uint32_t(y * 255 / h) << 8 |
                             uint32_t(x * 255 / w);
  return p;
}

inline double Bench_Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}
