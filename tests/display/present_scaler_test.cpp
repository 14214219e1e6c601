// The CPU scalers of present: the sharpening table, the values the small
// cases must give, a straightforward bilinear reference for whole pictures,
// and the threaded scalers giving the single-threaded bytes at every worker
// count.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "core/app.h"
#include "graphics/scaler.h"
#include "graphics/pixel_kernels.h"
#include "graphics/worker_pool.h"

namespace {

typedef std::vector<uint8_t> Bytes;

void WithWorkers(int workers, const std::function<void()>& fn) {
  const int8_t saved = g_workerCount;
  g_workerCount = int8_t(workers);
  ASSERT_EQ(Pool_StartWorkers(), 0);
  fn();
  Pool_StopWorkers();
  g_workerCount = saved;
}

// A pixel buffer with its spare row and pixel, as every picture has.
Bytes Picture(int w, int h, uint32_t seed) {
  Bytes b(size_t(w) * h * 4 + size_t(w) * 4 + 4, 0);
  std::mt19937 rng(seed);
  for (size_t i = 0; i < size_t(w) * h * 4; i++) b[i] = uint8_t(rng());
  return b;
}

void Bilinear(PresScaleFn fn, Bytes& out, const Bytes& src, int sw, int sh, int dw, int dh) {
  fn(out.data(), src.data(), 0, 0, (sw - 1) * 100, (sh - 1) * 100, 0, 0, sw, sh, dw * 100, dh * 100);
}

TEST(PresSharpen, Table) {
  uint8_t t[256];
  Pres_BuildSharpenTable(t);
  for (int f = 0; f <= 26; f++) EXPECT_EQ(t[f], 0) << f;
  for (int f = 230; f <= 255; f++) EXPECT_EQ(t[f], 255) << f;
  const int pairs[][2] = {{27, 1}, {64, 48}, {100, 93}, {128, 128}, {129, 129}, {192, 208}, {229, 254}};
  for (auto& p : pairs) EXPECT_EQ(t[p[0]], p[1]) << p[0];
  for (int f = 1; f < 256; f++) EXPECT_GE(t[f], t[f - 1]) << f;
}

// 2 x 1 with one channel 0 and 255, to 5 x 1: map 0, 64, 128, 192, 256 with
// the fractions sharpened to 48, 128, 208.
TEST(PresBilinear, TwoPixelsToFive) {
  Bytes src(2 * 4 + 2 * 4 + 4, 0);
  src[4 + 1] = 255;   // green of pixel 1
  const uint8_t want[5] = {0, 47, 127, 207, 255};
  const PresScaleFn scalers[] = {Pres_ScaleBilinearA, Pres_ScaleBilinearB, Pres_ScaleBilinearThreaded};
  for (PresScaleFn fn : scalers) {
    Bytes out(5 * 4, 0xCD);
    Bilinear(fn, out, src, 2, 1, 5, 1);
    for (int x = 0; x < 5; x++) {
      EXPECT_EQ(out[x * 4 + 1], want[x]) << x;
      EXPECT_EQ(out[x * 4 + 0], 0) << x;
      EXPECT_EQ(out[x * 4 + 3], 0) << x;
    }
  }
}

TEST(PresNearest, ThreePixelsToSeven) {
  Bytes src(3 * 4 + 3 * 4 + 4, 0);
  for (int x = 0; x < 3; x++) src[x * 4] = uint8_t(10 * (x + 1));
  Bytes out(7 * 4, 0xCD);
  Pres_ScaleNearestThreaded(out.data(), src.data(), 0, 0, 2, 0, 0, 0, 3, 1, 7, 1);
  const uint8_t want[7] = {10, 10, 10, 20, 20, 30, 30};
  for (int x = 0; x < 7; x++) EXPECT_EQ(out[x * 4], want[x]) << x;
}

// The rule written out once more, plainly, for a whole picture.
Bytes ReferenceBilinear(const Bytes& src, int sw, int sh, int dw, int dh) {
  uint8_t t[256];
  Pres_BuildSharpenTable(t);
  auto map = [&](int i, int s, int d) {
    int64_t div = (int64_t(d) * 100 - 100) ? int64_t(d) * 100 - 100 : 100;
    int64_t v = int64_t(s - 1) * 100 * 256 * i / div;
    return (v & ~int64_t(255)) | t[v & 255];
  };
  Bytes out(size_t(dw) * dh * 4);
  for (int y = 0; y < dh; y++) {
    const int64_t r = map(y, sh, dh);
    const int64_t ry = r >> 8, wy = r & 255;
    for (int x = 0; x < dw; x++) {
      const int64_t c = map(x, sw, dw);
      const int64_t cx = c >> 8, wx = c & 255;
      auto at = [&](int64_t px, int64_t py, int ch) { return int(src[size_t((py * sw + px) * 4 + ch)]); };
      for (int ch = 0; ch < 4; ch++) {
        int top = (at(cx, ry, ch) * (256 - wx) + at(cx + 1, ry, ch) * wx) >> 8;
        int bottom = (at(cx, ry + 1, ch) * (256 - wx) + at(cx + 1, ry + 1, ch) * wx) >> 8;
        out[size_t((int64_t(y) * dw + x) * 4 + ch)] = uint8_t((top * (256 - wy) + bottom * wy) >> 8);
      }
    }
  }
  return out;
}

struct Sizes { int sw, sh, dw, dh; };

std::vector<Sizes> RandomSizes() {
  std::vector<Sizes> v = {{1, 1, 1, 1}, {1, 1, 7, 3}, {5, 4, 5, 4}, {64, 48, 31, 17}, {3, 200, 9, 7},
                          {40, 30, 64, 48}};
  std::mt19937 rng(1234);
  for (int i = 0; i < 24; i++) {
    Sizes s{int(rng() % 90) + 1, int(rng() % 70) + 1, int(rng() % 130) + 1, int(rng() % 110) + 1};
    v.push_back(s);
  }
  return v;
}

TEST(PresBilinear, EveryScalerMatchesTheReference) {
  const int savedLevel = g_pixelLevel;
  for (const Sizes& s : RandomSizes()) {
    Bytes src = Picture(s.sw, s.sh, uint32_t(s.sw * 1000 + s.sh));
    Bytes want = ReferenceBilinear(src, s.sw, s.sh, s.dw, s.dh);
    for (int level : {int(PIX_LEVEL_PLAIN), savedLevel}) {
      g_pixelLevel = level;
      for (PresScaleFn fn : {Pres_ScaleBilinearA, Pres_ScaleBilinearB}) {
        Bytes got(want.size(), 0xCD);
        Bilinear(fn, got, src, s.sw, s.sh, s.dw, s.dh);
        ASSERT_EQ(got, want) << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh << " level " << level;
      }
    }
  }
  g_pixelLevel = savedLevel;
}

TEST(PresScalers, ThreadedGiveTheSingleThreadedBytes) {
  const std::vector<Sizes> sizes = RandomSizes();
  for (int workers : {1, 2, 4}) {
    WithWorkers(workers, [&] {
      for (const Sizes& s : sizes) {
        Bytes src = Picture(s.sw, s.sh, uint32_t(s.dw * 7 + s.dh));
        Bytes single(size_t(s.dw) * s.dh * 4, 0xCD), threaded(single.size(), 0x5A);
        Bilinear(Pres_ScaleBilinearB, single, src, s.sw, s.sh, s.dw, s.dh);
        Bilinear(Pres_ScaleBilinearThreaded, threaded, src, s.sw, s.sh, s.dw, s.dh);
        ASSERT_EQ(threaded, single) << workers << " workers, " << s.sw << "x" << s.sh << " -> " << s.dw << "x"
                                    << s.dh;
        // Nearest: the threaded result equals a plain per-pixel walk of
        // the 16.16 steps.
        Bytes near(single.size(), 0x5A), plain(single.size());
        Pres_ScaleNearestThreaded(near.data(), src.data(), 0, 0, s.sw - 1, s.sh - 1, 0, 0, s.sw, s.sh, s.dw,
                                  s.dh);
        const uint32_t stepX = uint32_t(s.sw) * 65536u / uint32_t(s.dw);
        const uint32_t stepY = uint32_t(s.sh) * 65536u / uint32_t(s.dh);
        for (int y = 0; y < s.dh; y++)
          for (int x = 0; x < s.dw; x++)
            memcpy(&plain[(size_t(y) * s.dw + x) * 4],
                   &src[((size_t(y) * stepY >> 16) * s.sw + (size_t(x) * stepX >> 16)) * 4], 4);
        ASSERT_EQ(near, plain) << workers << " workers, " << s.sw << "x" << s.sh << " -> " << s.dw << "x"
                               << s.dh;
      }
    });
  }
}

// A part of the source given in hundredths: rows and columns that would
// read outside the source are black, the rest is interpolated.
TEST(PresBilinear, AFractionalStartMultipliesWhenShrinkingAndAddsWhenEnlarging) {
  // One row, blue 20 * x, from x = 1.5 (fraction 128) to 7.5 (span 600):
  // onto 3 pixels the fraction goes inside the product (768 i + 384: every
  // sample half way between two pixels); onto 8 it is added after it
  // (219.4 i + 128, sharpened).
  Bytes src(10 * 4 + 10 * 4 + 4, 0);
  for (int x = 0; x < 10; x++) src[size_t(x) * 4] = uint8_t(20 * x);
  struct Case {
    int dw;
    std::vector<uint8_t> want;
  } cases[] = {{3, {50, 110, 170}}, {8, {30, 46, 62, 80, 99, 117, 133, 150}}};
  for (const Case& c : cases) {
    for (PresScaleFn fn : {Pres_ScaleBilinearA, Pres_ScaleBilinearB, Pres_ScaleBilinearThreaded}) {
      Bytes out(size_t(c.dw) * 4, 0xCD);
      fn(out.data(), src.data(), 150, 0, 750, 0, 0, 0, 10, 1, c.dw * 100, 100);
      for (int x = 0; x < c.dw; x++) EXPECT_EQ(out[size_t(x) * 4], c.want[size_t(x)]) << c.dw << ": " << x;
    }
  }
}

TEST(PresBilinear, SourceRectangleOutsideThePictureGivesBlack) {
  const int sw = 4, sh = 4;
  Bytes src(size_t(sw) * sh * 4 + sw * 4 + 4, 200);
  Bytes out(8 * 8 * 4, 0xCD);
  // From (-2, -2) to (5, 5) pixels onto 8 x 8: the first two rows and
  // columns lie before the picture, the last two after it.
  Pres_ScaleBilinearB(out.data(), src.data(), -200, -200, 500, 500, 0, 0, sw, sh, 800, 800);
  auto px = [&](int x, int y) { return out[(size_t(y) * 8 + x) * 4]; };
  EXPECT_EQ(px(0, 4), 0);
  EXPECT_EQ(px(4, 0), 0);
  EXPECT_EQ(px(7, 4), 0);
  EXPECT_EQ(px(4, 7), 0);
  EXPECT_EQ(px(3, 3), 200);
}

// An output far taller than 8192 rows (a tall picture covering a wide
// client): every row is written inside the output, the last from the last
// source row.
TEST(PresScalers, TallOutputStaysInsideItsBuffer) {
  const int sw = 2, sh = 8, dw = 3, dh = 9000;
  Bytes src = Picture(sw, sh, 77);
  for (PresScaleFn fn : {Pres_ScaleBilinearB, Pres_ScaleBilinearThreaded}) {
    std::vector<uint8_t> out(size_t(dw) * dh * 4, 0xCD);
    Bilinear(fn, out, src, sw, sh, dw, dh);
    EXPECT_EQ(memcmp(&out[(size_t(dh) - 1) * dw * 4], &src[size_t(sh - 1) * sw * 4], 4), 0);
  }
  std::vector<uint8_t> out(size_t(dw) * dh * 4, 0xCD);
  Pres_ScaleNearestThreaded(out.data(), src.data(), 0, 0, sw - 1, sh - 1, 0, 0, sw, sh, dw, dh);
  EXPECT_EQ(memcmp(&out[(size_t(dh) - 1) * dw * 4], &src[size_t(sh - 1) * sw * 4], 4), 0);
}

}  // namespace
