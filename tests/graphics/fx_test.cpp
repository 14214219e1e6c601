// Effects on graphics objects: the dispatcher's output and install rules, the
// colour and geometry kernels, the blurs, shadows, scatter and swirl.
#include <algorithm>
#include <cstring>
#include <deque>

#include "core/app.h"
#include "graphics/fx.h"
#include "graphics/worker_pool.h"
#include "graphics/emote.h"
#include "platform/library/plat_library.h"
#include "tests/support/fake_emote.h"
#include "tests/graphics/fx_image.h"

namespace {

class FxTest : public GraphicsTree {
 protected:
  void SetUp() override {
    GraphicsTree::SetUp();
    obj = Add("obj", false, 0, 0, 1, 1);
    src = Add("src", false, 0, 0, 1, 1);
  }
  void TearDown() override {
    g_fxRandom = saveRandom;
    g_fxEmoteRetargetHook = nullptr;
    Fx_SetAllocatorForTest(nullptr);
    GraphicsTree::TearDown();
  }
  // The whole image of obj through one effect, without a source.
  int Whole(int32_t effect, int64_t V, int64_t V2 = 0, int32_t sub = 0) {
    CgRecord* r = Rec(obj);
    return Fx_Apply(effect, obj, nullptr, 0, 0, int32_t(r->width) - 1, int32_t(r->height) - 1, V, V2, 0, sub);
  }
  TreeNode* obj = nullptr;
  TreeNode* src = nullptr;
  int (*saveRandom)() = g_fxRandom;
};

template <class F>
void WithWorkers(int n, F f) {
  const int8_t saved = g_workerCount;
  g_workerCount = int8_t(n);
  ASSERT_EQ(Pool_StartWorkers(), 0);
  f();
  Pool_StopWorkers();
  g_workerCount = saved;
}

TEST_F(FxTest, ColourKernelsPerPixel) {
  struct Case {
    const char* what;
    int32_t effect;
    int64_t V;
    uint32_t in, out;
  };
  const Case cases[] = {
      {"brightness 128 is the identity", FX_BRIGHTNESS, 128, Bgra(10, 128, 250, 77), Bgra(10, 128, 250, 77)},
      {"brightness 0 subtracts 128, held at 0", FX_BRIGHTNESS, 0, Bgra(10, 128, 250, 77), Bgra(0, 0, 122, 77)},
      {"brightness 256 adds 128, held at 255", FX_BRIGHTNESS, 256, Bgra(10, 128, 250, 9), Bgra(138, 255, 255, 9)},
      {"negative keeps alpha", FX_NEGATIVE, 0, Bgra(0, 100, 255, 5), Bgra(255, 155, 0, 5)},
      {"threshold 128: 390 >= 384 is white", FX_THRESHOLD, 128, Bgra(100, 200, 90, 7), Bgra(255, 255, 255, 7)},
      {"threshold 128: 300 is black", FX_THRESHOLD, 128, Bgra(100, 100, 100, 7), Bgra(0, 0, 0, 7)},
      {"sepia of white", FX_SEPIA, 0, Bgra(255, 255, 255, 200), Bgra(210, 254, 255, 200)},
      {"sepia of black", FX_SEPIA, 0, Bgra(0, 0, 0, 1), Bgra(0, 0, 17, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FillImage(Rec(obj), 2, 1, [&](uint32_t, uint32_t) { return c.in; });
    ASSERT_EQ(Whole(c.effect, c.V), 0);
    ASSERT_EQ(Rec(obj)->width, 2u);
    EXPECT_EQ(At(Rec(obj), 0, 0), c.out);
    EXPECT_EQ(At(Rec(obj), 1, 0), c.out);
  }
}

TEST_F(FxTest, RectangleShrinksTheObjectOrFillsTheSource) {
  FillImage(Rec(obj), 100, 100, Distinct);
  const std::vector<uint32_t> before = Pixels(Rec(obj));
  // Into the source: the object stays as it is.
  ASSERT_EQ(Fx_Apply(FX_NEGATIVE, obj, src, 10, 10, 19, 19, 0, 0, 1, 0), 0);
  EXPECT_EQ(Pixels(Rec(obj)), before);
  ASSERT_EQ(Rec(src)->width, 10u);
  ASSERT_EQ(Rec(src)->height, 10u);
  EXPECT_EQ(At(Rec(src), 3, 4), Distinct(13, 14) ^ 0x00FFFFFFu);
  // Without a source the object's image becomes the processed rectangle.
  ASSERT_EQ(Fx_Apply(FX_NEGATIVE, obj, nullptr, 10, 10, 19, 19, 0, 0, 0, 0), 0);
  EXPECT_EQ(Rec(obj)->width, 10u);
  EXPECT_EQ(Rec(obj)->loadedHeight, 10u);
  EXPECT_EQ(Pixels(Rec(obj)), Pixels(Rec(src)));
}

TEST_F(FxTest, ObjectWithoutPixelsOrOutsideRectangleChangesNothing) {
  EXPECT_EQ(Whole(FX_NEGATIVE, 0), 0);
  EXPECT_EQ(Rec(obj)->pixelBuffer, nullptr);
  FillImage(Rec(obj), 4, 4, Distinct);
  const std::vector<uint32_t> before = Pixels(Rec(obj));
  EXPECT_EQ(Fx_Apply(FX_NEGATIVE, obj, nullptr, 2, 0, 4, 3, 0, 0, 0, 0), 0);
  EXPECT_EQ(Fx_Apply(FX_NEGATIVE, obj, nullptr, 3, 0, 2, 3, 0, 0, 0, 0), 0);
  EXPECT_EQ(Pixels(Rec(obj)), before);
}

TEST_F(FxTest, FailedOutputLeavesTheImage) {
  FillImage(Rec(obj), 4, 4, Distinct);
  const std::vector<uint32_t> before = Pixels(Rec(obj));
  Cg_SetAllocatorForTest([](size_t) -> void* { return nullptr; });
  EXPECT_EQ(Whole(FX_NEGATIVE, 0), -1);
  Cg_SetAllocatorForTest(nullptr);
  EXPECT_EQ(Pixels(Rec(obj)), before);
  EXPECT_EQ(g_quitRequested, 1);
}

TEST_F(FxTest, FillAndHasAlpha) {
  struct Case {
    const char* what;
    int32_t sub;
    int64_t V;
    bool whole;
    uint8_t alphaBefore, alphaAfter;
    uint32_t inside;
  };
  const Case cases[] = {
      {"colour keeps the flag", 1, 0x12345678, true, 1, 1, 0xFF345678},
      {"alpha 255 over all clears", 2, 255, true, 1, 0, 0xFF000000 | (Distinct(1, 1) & 0xFFFFFF)},
      {"alpha 255 over part sets", 2, 255, false, 0, 1, 0xFF000000 | (Distinct(1, 1) & 0xFFFFFF)},
      {"alpha 10 over all sets", 2, 10, true, 0, 1, 0x0A000000 | (Distinct(1, 1) & 0xFFFFFF)},
      {"ARGB opaque over all clears", 3, 0xFF102030, true, 1, 0, 0xFF102030},
      {"ARGB translucent sets", 3, 0x80102030, true, 0, 1, 0x80102030},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FillImage(Rec(obj), 4, 4, Distinct);
    Rec(obj)->hasAlpha = c.alphaBefore;
    ASSERT_EQ(Fx_Apply(FX_FILL, obj, nullptr, 1, 1, c.whole ? 3 : 2, c.whole ? 3 : 2, c.V, 0, 0, c.sub), 0);
    if (c.whole) {
      // The rectangle (1,1)-(3,3) is not the whole image: redo over all of it.
      FillImage(Rec(obj), 4, 4, Distinct);
      Rec(obj)->hasAlpha = c.alphaBefore;
      ASSERT_EQ(Whole(FX_FILL, c.V, 0, c.sub), 0);
    }
    EXPECT_EQ(Rec(obj)->width, 4u);   // in place: the size stays
    EXPECT_EQ(At(Rec(obj), 1, 1), c.inside);
    EXPECT_EQ(Rec(obj)->hasAlpha, c.alphaAfter);
    if (!c.whole) {
      EXPECT_EQ(At(Rec(obj), 3, 3), Distinct(3, 3));
    }
  }
}

TEST_F(FxTest, InPlaceEffectIntoSourceKeepsObjectPixels) {
  FillImage(Rec(obj), 4, 3, Distinct);
  const std::vector<uint32_t> before = Pixels(Rec(obj));
  ASSERT_EQ(Fx_Apply(FX_FILL, obj, src, 0, 0, 3, 2, 0x80FFFFFF, 0, 1, 3), 0);
  EXPECT_EQ(Pixels(Rec(obj)), before);
  EXPECT_EQ(Rec(obj)->hasAlpha, 1);   // the fill sets the object's flag too
  ASSERT_EQ(Rec(src)->width, 4u);
  EXPECT_EQ(Rec(src)->hasAlpha, 1);
  EXPECT_EQ(At(Rec(src), 2, 2), 0x80FFFFFFu);
}

TEST_F(FxTest, AlphaRamp) {
  struct Case {
    int64_t a, b;
    std::vector<std::pair<uint32_t, uint32_t>> alphaAt;   // column, alpha
  };
  const Case cases[] = {
      {10, 20, {{0, 255}, {9, 255}, {10, 255}, {15, 128}, {19, 26}, {20, 0}, {29, 0}}},
      {20, 10, {{0, 0}, {9, 0}, {10, 0}, {15, 127}, {20, 255}, {21, 255}}},
      {10, 10, {{10, 255}, {11, 0}}},
      {-5, 5, {{0, 128}, {5, 0}, {6, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << ".." << c.b);
    FillImage(Rec(obj), 30, 2, Distinct);
    ASSERT_EQ(Fx_Apply(FX_ALPHA_RAMP, obj, nullptr, 0, 1, 29, 1, c.a, c.b, 0, 0), 0);
    EXPECT_EQ(Rec(obj)->hasAlpha, 1);
    for (auto [x, alpha] : c.alphaAt) {
      EXPECT_EQ(At(Rec(obj), x, 1) >> 24, alpha) << "column " << x;
      EXPECT_EQ(At(Rec(obj), x, 1) & 0xFFFFFF, Distinct(x, 1) & 0xFFFFFF);
      EXPECT_EQ(At(Rec(obj), x, 0), Distinct(x, 0));   // row 0 is outside
    }
  }
}

TEST_F(FxTest, MirrorFlipAndWave) {
  FillImage(Rec(obj), 5, 4, Distinct);
  ASSERT_EQ(Whole(FX_MIRROR, 0), 0);
  EXPECT_EQ(At(Rec(obj), 0, 2), Distinct(4, 2));
  EXPECT_EQ(At(Rec(obj), 4, 3), Distinct(0, 3));
  FillImage(Rec(obj), 5, 4, Distinct);
  ASSERT_EQ(Whole(FX_FLIP, 0), 0);
  EXPECT_EQ(At(Rec(obj), 1, 0), Distinct(1, 3));
  EXPECT_EQ(At(Rec(obj), 1, 3), Distinct(1, 0));
  // A rectangle below row 0 flips its own rows.
  FillImage(Rec(obj), 5, 4, Distinct);
  ASSERT_EQ(Fx_Apply(FX_FLIP, obj, src, 0, 2, 4, 3, 0, 0, 1, 0), 0);
  EXPECT_EQ(At(Rec(src), 0, 0), Distinct(0, 3));
  EXPECT_EQ(At(Rec(src), 0, 1), Distinct(0, 2));
  // A mirror of part of the image reads about the whole image's centre.
  ASSERT_EQ(Fx_Apply(FX_MIRROR, obj, src, 0, 0, 1, 0, 0, 0, 1, 0), 0);
  EXPECT_EQ(At(Rec(src), 0, 0), Distinct(4, 0));
  EXPECT_EQ(At(Rec(src), 1, 0), Distinct(3, 0));

  // Waves: amplitude 0 is the identity; any amplitude and phase samples
  // inside the rectangle.
  const int64_t amplitudes[] = {0, 3, -7, INT64_MAX, INT64_MIN};
  for (int32_t effect : {FX_WAVE_H, FX_WAVE_V, FX_WAVE_BOTH}) {
    for (int64_t a : amplitudes) {
      FillImage(Rec(obj), 6, 5, Distinct);
      ASSERT_EQ(Fx_Apply(effect, obj, nullptr, 1, 1, 4, 3, a, a == 3 ? 90 : INT64_MAX, 0, 0), 0);
      for (uint32_t y = 0; y < 3; y++)
        for (uint32_t x = 0; x < 4; x++) {
          const uint32_t p = At(Rec(obj), x, y);
          const uint32_t sx = p & 255, sy = (p >> 8) & 255;
          EXPECT_TRUE(sx >= 1 && sx <= 4 && sy >= 1 && sy <= 3) << effect << " " << a;
          if (a == 0) {
            EXPECT_EQ(p, Distinct(x + 1, y + 1));
          }
        }
    }
  }
  // A horizontal wave of amplitude 3 and phase 90 moves row 0 by trunc(3).
  FillImage(Rec(obj), 8, 2, Distinct);
  ASSERT_EQ(Whole(FX_WAVE_H, 3, 90), 0);
  EXPECT_EQ(At(Rec(obj), 0, 0), Distinct(2, 0));   // sin(90) * 3 = 2.99.. -> 2
  EXPECT_EQ(At(Rec(obj), 6, 0), Distinct(7, 0));   // held at the right edge
}

TEST_F(FxTest, MosaicGridThroughTheCentre) {
  // 6 x 1, n = 4: the grid line through column 3 cuts blocks [0,3) and [3,6).
  // 7 x 1, n = 2: lines at the odd columns: [0,1) [1,3) [3,5) [5,7).
  struct Case {
    uint32_t w;
    int64_t n;
    std::vector<uint32_t> blueOut;
  };
  const Case cases[] = {
      {6, 4, {1, 1, 1, 4, 4, 4}},
      {7, 2, {0, 1, 1, 3, 3, 5, 5}},
      {5, 0, {0, 1, 2, 3, 4}},          // V below 1 is 1: every pixel its own block
      {5, 1000000, {0, 0, 3, 3, 3}},    // a huge block: the halves of the centre line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    FillImage(Rec(obj), c.w, 1, [](uint32_t x, uint32_t) { return Bgra(x, 0, 0, x * 10); });
    ASSERT_EQ(Whole(FX_MOSAIC, c.n), 0);
    for (uint32_t x = 0; x < c.w; x++) {
      EXPECT_EQ(At(Rec(obj), x, 0) & 255, c.blueOut[x]) << x;
      EXPECT_EQ(At(Rec(obj), x, 0) >> 24, x * 10);
    }
  }
}

TEST_F(FxTest, BoxBlurs) {
  // One row 0, 30, 60, 90 (blue), alpha 0, 40, 80, 120.
  auto row = [](uint32_t x, uint32_t) { return Bgra(x * 30, 0, 0, x * 40); };
  struct Case {
    const char* what;
    int32_t effect;
    int64_t V;
    uint8_t hasAlpha;
    std::vector<uint32_t> out;
  };
  const Case cases[] = {
      {"V 0 is radius 1, alpha copied", FX_BLUR_H, 0, 0,
       {Bgra(15, 0, 0, 0), Bgra(30, 0, 0, 40), Bgra(60, 0, 0, 80), Bgra(75, 0, 0, 120)}},
      {"with alpha all four averaged", FX_BLUR_H, 1, 1,
       {Bgra(15, 0, 0, 20), Bgra(30, 0, 0, 40), Bgra(60, 0, 0, 80), Bgra(75, 0, 0, 100)}},
      {"radius 2", FX_BLUR_H, 2, 0,
       {Bgra(30, 0, 0, 0), Bgra(45, 0, 0, 40), Bgra(45, 0, 0, 80), Bgra(60, 0, 0, 120)}},
      {"vertical over one row is the identity", FX_BLUR_V, 5, 1,
       {Bgra(0, 0, 0, 0), Bgra(30, 0, 0, 40), Bgra(60, 0, 0, 80), Bgra(90, 0, 0, 120)}},
      {"both over one row is horizontal", FX_BLUR_BOTH, 0, 0,
       {Bgra(15, 0, 0, 0), Bgra(30, 0, 0, 40), Bgra(60, 0, 0, 80), Bgra(75, 0, 0, 120)}},
      {"tinted shadow: colour and averaged alpha", FX_SHADOW_TINTED, 1, 0,
       {Bgra(3, 2, 1, 20), Bgra(3, 2, 1, 40), Bgra(3, 2, 1, 80), Bgra(3, 2, 1, 100)}},
      {"black shadow with alpha", FX_SHADOW_BLACK, 1, 1,
       {Bgra(0, 0, 0, 20), Bgra(0, 0, 0, 40), Bgra(0, 0, 0, 80), Bgra(0, 0, 0, 100)}},
      {"black shadow without alpha is a blur", FX_SHADOW_BLACK, 1, 0,
       {Bgra(15, 0, 0, 0), Bgra(30, 0, 0, 40), Bgra(60, 0, 0, 80), Bgra(75, 0, 0, 120)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FillImage(Rec(obj), 4, 1, row);
    Rec(obj)->hasAlpha = c.hasAlpha;
    ASSERT_EQ(Whole(c.effect, c.V, 0x010203), 0);
    EXPECT_EQ(Pixels(Rec(obj)), c.out);
  }
  // A single column blurred horizontally keeps its values.
  FillImage(Rec(obj), 1, 5, Distinct);
  const std::vector<uint32_t> column = Pixels(Rec(obj));
  ASSERT_EQ(Whole(FX_BLUR_H, 3), 0);
  EXPECT_EQ(Pixels(Rec(obj)), column);
  // A tinted shadow of an opaque image is the colour, opaque everywhere.
  FillImage(Rec(obj), 7, 5, Distinct);
  ASSERT_EQ(Whole(FX_SHADOW_TINTED, 3, 0x123456), 0);
  for (uint32_t p : Pixels(Rec(obj))) EXPECT_EQ(p, 0xFF123456u);
}

TEST_F(FxTest, WeightedBlurWeights) {
  int32_t w[2 * FX_MAX_RADIUS + 1];
  Fx_BlurWeights(4, w);
  EXPECT_EQ(std::vector<int32_t>(w, w + 9), (std::vector<int32_t>{64, 128, 256, 512, 512, 512, 256, 128, 64}));
  Fx_BlurWeights(1, w);
  EXPECT_EQ(std::vector<int32_t>(w, w + 3), (std::vector<int32_t>{256, 512, 256}));
  Fx_BlurWeights(6, w);   // band 5..7: r / 4 = 1
  EXPECT_EQ(std::vector<int32_t>(w, w + 13),
            (std::vector<int32_t>{16, 32, 64, 128, 256, 512, 512, 512, 256, 128, 64, 32, 16}));
  Fx_BlurWeights(FX_MAX_RADIUS, w);
  EXPECT_EQ(w[0], 0);
  EXPECT_EQ(w[FX_MAX_RADIUS], 512);
  EXPECT_EQ(w[2 * FX_MAX_RADIUS], 0);
}

TEST_F(FxTest, WeightedBlurValues) {
  // r = 1 on one row 0, 100, 200 (all four channels): windows cut at the
  // left edge start at w[0].
  FillImage(Rec(obj), 3, 1, [](uint32_t x, uint32_t) { uint32_t v = x * 100; return Bgra(v, v, v, v); });
  Rec(obj)->hasAlpha = 1;
  ASSERT_EQ(Whole(FX_BLUR, 1), 0);
  // x0: (0*256 + 100*512) / 768 = 66; x1: (0*256+100*512+200*256)/1024 = 100;
  // x2: (100*256 + 200*512) / 768 = 166.
  const uint32_t expect[] = {66, 100, 166};
  for (uint32_t x = 0; x < 3; x++) EXPECT_EQ(At(Rec(obj), x, 0), Bgra(expect[x], expect[x], expect[x], expect[x]));
  // Radii up to and beyond the accepted 256 stay inside the weight table.
  for (int64_t V : {255, 256, 257, 100000}) {
    FillImage(Rec(obj), 9, 3, Distinct);
    Rec(obj)->hasAlpha = 1;
    EXPECT_EQ(Whole(FX_BLUR, V), 0);
  }
}

TEST_F(FxTest, WeightedBlurSameBytesForAnyWorkerCount) {
  auto picture = [](uint32_t x, uint32_t y) { return (x * 2654435761u) ^ (y * 40503u) ^ (x * y); };
  std::vector<std::vector<uint32_t>> results;
  for (int workers : {1, 2, 4}) {
    WithWorkers(workers, [&] {
      FillImage(Rec(obj), 61, 37, picture);
      Rec(obj)->hasAlpha = 1;
      ASSERT_EQ(Fx_Apply(FX_BLUR, obj, nullptr, 3, 2, 58, 35, 9, 0, 0, 0), 0);
      results.push_back(Pixels(Rec(obj)));
    });
  }
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0], results[2]);
  EXPECT_NE(results[0].front(), picture(3, 2));
}

TEST_F(FxTest, FailedTemporaryReportsAndKeepsTheRectangle) {
  FillImage(Rec(obj), 5, 4, Distinct);
  const std::vector<uint32_t> before = Pixels(Rec(obj));
  Fx_SetAllocatorForTest([](size_t) -> void* { return nullptr; });
  for (int32_t effect : {FX_BLUR, FX_BLUR_BOTH, FX_SHADOW_TINTED, FX_SWIRL}) {
    g_quitRequested = 0;
    Rec(obj)->hasAlpha = 1;
    ASSERT_EQ(Whole(effect, 900), 0);
    EXPECT_EQ(Pixels(Rec(obj)), before) << effect;
    EXPECT_EQ(g_quitRequested, 1) << effect;
  }
}

TEST_F(FxTest, ScatterWithSeededGenerator) {
  static std::deque<int> draws;
  static int calls;
  g_fxRandom = [] {
    calls++;
    if (draws.empty()) return 23;
    int v = draws.front();
    draws.pop_front();
    return v;
  };
  FillImage(Rec(obj), 4, 4, Distinct);
  const std::vector<uint32_t> before = Pixels(Rec(obj));
  calls = 0;
  ASSERT_EQ(Whole(FX_SCATTER, 1), 0);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(Pixels(Rec(obj)), before);

  // V = 2: one forward pass (blocks at rows 0, 2 and columns 0, 2) and one
  // backward pass over the same four blocks. Order 0 (3 2 1 0) reverses the
  // first block's colours; 24 + 23 is the identity order again.
  FillImage(Rec(obj), 4, 4, [](uint32_t x, uint32_t y) { return (Distinct(x, y) & 0x00FFFFFF) | (x + 4 * y) << 24; });
  draws = {0, 47, 47, 47};
  calls = 0;
  ASSERT_EQ(Whole(FX_SCATTER, 2), 0);
  EXPECT_EQ(calls, 8);
  EXPECT_EQ(At(Rec(obj), 0, 0), (Distinct(1, 1) & 0xFFFFFF) | 0u << 24);
  EXPECT_EQ(At(Rec(obj), 1, 0), (Distinct(0, 1) & 0xFFFFFF) | 1u << 24);
  EXPECT_EQ(At(Rec(obj), 1, 1), (Distinct(0, 0) & 0xFFFFFF) | 5u << 24);
  EXPECT_EQ(At(Rec(obj), 3, 3), (Distinct(3, 3) & 0xFFFFFF) | 15u << 24);

  // V = 4: the second pass starts a row and a column further in; its
  // backward pass has one block, at column x1 - 1 - 1 = 1 of row 2. Only
  // that block (the tenth) is reversed.
  FillImage(Rec(obj), 4, 4, [](uint32_t x, uint32_t y) { return (Distinct(x, y) & 0x00FFFFFF) | (x + 4 * y) << 24; });
  draws = {23, 23, 23, 23, 23, 23, 23, 23, 23, 0};
  calls = 0;
  ASSERT_EQ(Whole(FX_SCATTER, 4), 0);
  EXPECT_EQ(calls, 10);
  EXPECT_EQ(At(Rec(obj), 1, 2), (Distinct(2, 3) & 0xFFFFFF) | 9u << 24);
  EXPECT_EQ(At(Rec(obj), 2, 3), (Distinct(1, 2) & 0xFFFFFF) | 14u << 24);
  EXPECT_EQ(At(Rec(obj), 3, 3), (Distinct(3, 3) & 0xFFFFFF) | 15u << 24);

  // Big values stay inside the image; the default generator is the C one.
  g_fxRandom = saveRandom;
  FillImage(Rec(obj), 9, 7, Distinct);
  ASSERT_EQ(Whole(FX_SCATTER, INT64_MAX), 0);
  std::vector<uint32_t> after = Pixels(Rec(obj));
  std::vector<uint32_t> orig;
  for (uint32_t y = 0; y < 7; y++)
    for (uint32_t x = 0; x < 9; x++) orig.push_back(Distinct(x, y));
  // Colours only move between pixels: the picture keeps every colour.
  std::sort(after.begin(), after.end());
  std::sort(orig.begin(), orig.end());
  EXPECT_EQ(after, orig);
}

TEST_F(FxTest, SwirlIdentityAndCache) {
  FillImage(Rec(obj), 9, 6, Distinct);
  const std::vector<uint32_t> before = Pixels(Rec(obj));
  ASSERT_EQ(Whole(FX_SWIRL, 0), 0);
  EXPECT_EQ(Pixels(Rec(obj)), before);

  // The distance table is built once per size.
  FillImage(Rec(obj), 200, 100, Distinct);
  const uint32_t builds = g_swirlCache.builds;
  ASSERT_EQ(Fx_Apply(FX_SWIRL, obj, src, 0, 0, 199, 99, 450, 0, 1, 0), 0);
  ASSERT_EQ(Fx_Apply(FX_SWIRL, obj, src, 0, 0, 199, 99, 900, 0, 1, 0), 0);
  EXPECT_EQ(g_swirlCache.builds, builds + 1);
  EXPECT_EQ(g_swirlCache.width, 200);
  // The centre stays; ten pixels right of it the angle has fallen to
  // 90 - 10 * 90 / 113 degrees (C 35, S 253): (dx, dy) = (10, 0) reads
  // (100 + 1, 50 + 9).
  EXPECT_EQ(At(Rec(src), 100, 50), Distinct(100, 50));
  EXPECT_EQ(At(Rec(src), 110, 50), Distinct(101, 59));
  // Ten turns: fifty pixels out the angle has fallen by 50 / 113 of 3600
  // degrees to 2007.08 (C -227, S -116), so one entry more or less in the
  // table would turn that pixel some 14 degrees further or less.
  ASSERT_EQ(Fx_Apply(FX_SWIRL, obj, src, 0, 0, 199, 99, 36000, 0, 1, 0), 0);
  EXPECT_EQ(At(Rec(src), 150, 50), Distinct(55, 27));
  // Huge values stay inside the rectangle.
  ASSERT_EQ(Fx_Apply(FX_SWIRL, obj, src, 5, 5, 60, 40, INT64_MIN, 0, 1, 0), 0);
  EXPECT_EQ(g_swirlCache.builds, builds + 2);
}

CgRecord* g_retargetFrom = nullptr;
CgRecord* g_retargetTo = nullptr;
int g_releases = 0;

TEST_F(FxTest, CopyEffectsHandOverTheEmotePlayer) {
  int playerA = 0, playerB = 0;
  g_fxEmoteRetargetHook = [](CgRecord* from, CgRecord* to) { g_retargetFrom = from, g_retargetTo = to; };
  g_cgReleaseEmoteHook = [](CgRecord*) { g_releases++; };
  struct Case {
    const char* what;
    int32_t effect;
    bool sourceIsEmote;
    int releases;
    bool attributes;
  };
  const Case cases[] = {
      {"8 to a plain object", FX_COPY_WITH_ATTRIBUTES, false, 0, true},
      {"9 to an E-mote object", FX_COPY, true, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_retargetFrom = g_retargetTo = nullptr;
    g_releases = 0;
    FillImage(Rec(obj), 6, 6, Distinct);
    FillImage(Rec(src), 2, 2, Distinct);
    CgRecord* o = Rec(obj);
    CgRecord* s = Rec(src);
    o->textureKind = 2;
    o->emotePlayer = &playerA;
    o->x = 33;
    o->opacity = 99;
    Cg_SetText(o->maskName, "mask");
    Cg_SetText(Rec(src)->maskName, "");
    s->textureKind = c.sourceIsEmote ? 2 : 0;
    s->emotePlayer = c.sourceIsEmote ? &playerB : nullptr;
    s->x = 0;
    s->opacity = 256;
    ASSERT_EQ(Fx_Apply(c.effect, obj, src, 1, 2, 3, 4, 0, 0, 1, 0), 0);
    EXPECT_EQ(s->emotePlayer, &playerA);
    EXPECT_EQ(s->textureKind, 2);
    EXPECT_EQ(o->emotePlayer, nullptr);
    EXPECT_EQ(o->textureKind, 1);
    EXPECT_EQ(g_retargetFrom, o);
    EXPECT_EQ(g_retargetTo, s);
    EXPECT_EQ(g_releases, c.releases);
    EXPECT_EQ(s->width, 3u);
    EXPECT_EQ(At(s, 0, 0), Distinct(1, 2));
    EXPECT_EQ(s->x, c.attributes ? 33 : 0);
    EXPECT_EQ(s->opacity, c.attributes ? 99 : 256);
    EXPECT_EQ(std::string(s->maskName), c.attributes ? "mask" : "");
    o->textureKind = 0;
  }
  // A plain object hands nothing over.
  g_retargetFrom = nullptr;
  Rec(src)->emotePlayer = nullptr;
  ASSERT_EQ(Fx_Apply(FX_COPY, obj, src, 0, 0, 1, 1, 0, 0, 1, 0), 0);
  EXPECT_EQ(g_retargetFrom, nullptr);
  EXPECT_EQ(Rec(src)->emotePlayer, nullptr);
}

TEST_F(FxTest, HandOverReleasesTheReceiversPlayerThroughTheLibrary) {
  // Without the player module's hook the receiver's old player goes back
  // through the library's release entry (a fake pair records the calls).
  Plat_ResetLibraries();
  FakeEmote_Install();
  ASSERT_EQ(Emote_Bind(), 1);
  void* mine = EmoteLib_CreatePlayer(FakeEmote_Driver(), "a", 1);
  void* theirs = EmoteLib_CreatePlayer(FakeEmote_Driver(), "b", 1);
  ASSERT_NE(mine, nullptr);
  ASSERT_NE(theirs, nullptr);
  FakeEmote_ClearCalls();
  FillImage(Rec(obj), 4, 4, Distinct);
  Rec(obj)->textureKind = 2;
  Rec(obj)->emotePlayer = mine;
  Rec(src)->textureKind = 2;
  Rec(src)->emotePlayer = theirs;
  ASSERT_EQ(Fx_Apply(FX_COPY, obj, src, 0, 0, 3, 3, 0, 0, 1, 0), 0);
  std::vector<std::pair<int, void*>> calls;
  for (const FakeEmoteCall& c : FakeEmote_Calls()) calls.push_back({c.ordinal, c.handle});
  EXPECT_EQ(calls, (std::vector<std::pair<int, void*>>{{202, theirs}}));
  EXPECT_EQ(Rec(src)->emotePlayer, mine);
  EXPECT_EQ(Rec(obj)->emotePlayer, nullptr);
  // The objects go before the library: nothing may call into it afterwards.
  Rec(src)->emotePlayer = nullptr;
  Rec(src)->textureKind = 0;
  Emote_Unbind();
  FakeEmote_Uninstall();
  Plat_ResetLibraries();
}

TEST_F(FxTest, SourceSharingTheObjectRecordReadsEveryPixelFirst) {
  FillImage(Rec(obj), 6, 4, Distinct);
  TreeNode* twin = Obj_Create(g_objRoot, "W0/twin", 0, 1);
  Obj_ShareCgPayload(twin, Rec(obj));
  ASSERT_EQ(Fx_Apply(FX_MIRROR, obj, twin, 0, 0, 5, 3, 0, 0, 1, 0), 0);
  EXPECT_EQ(At(Rec(obj), 0, 0), Distinct(5, 0));
  EXPECT_EQ(At(Rec(obj), 5, 3), Distinct(0, 3));
}

}  // namespace
