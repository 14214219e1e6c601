// Resize of graphics objects: the bicubic weights and taps, the smooth
// supersampling on the workers, Lanczos-2 with its edge cases, buffer reuse,
// and which pixels each mode reads.
#include <cmath>

#include "core/app.h"
#include "graphics/resize.h"
#include "graphics/worker_pool.h"
#include "platform/dialog/plat_dialog.h"
#include "tests/graphics/fx_image.h"

namespace {

class ResizeTest : public GraphicsTree {
 protected:
  void SetUp() override {
    GraphicsTree::SetUp();
    a = Add("a", false, 0, 0, 1, 1);
    b = Add("b", false, 0, 0, 1, 1);
  }
  TreeNode *a = nullptr, *b = nullptr;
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

uint32_t Grid(uint32_t x, uint32_t y) { return Bgra(10 * x, 10 * y, 0, 255); }

TEST(ResizeMath, BicubicWeights) {
  Cg_BuildBicubicWeights();
  const std::pair<int, int32_t> checks[] = {{0, 256},   {64, 228},  {128, 160}, {192, 76}, {256, 0},
                                            {320, -36}, {384, -32}, {448, -12}, {512, 0}};
  for (auto [i, w] : checks) EXPECT_EQ(g_bicubicWeights[i], w) << i;
}

TEST(ResizeMath, LanczosSetup) {
  struct Case {
    int64_t S, N;
    double g;
    int64_t taps;
  };
  const Case cases[] = {
      {1, 7, 7.0, 2},          // one source pixel: g = N
      {5, 9, 2.0, 3},
      {9, 5, 0.5, 9},
      {8, 1, 1.0 / 8, 33},     // one output pixel: no division by zero
  };
  for (const Case& c : cases) {
    double g, s;
    int64_t taps;
    Cg_SetupLanczos(c.S, c.N, &g, &s, &taps);
    EXPECT_DOUBLE_EQ(g, c.g) << c.S << "->" << c.N;
    EXPECT_EQ(taps, c.taps) << c.S << "->" << c.N;
    EXPECT_TRUE(std::isfinite(s));
  }
  EXPECT_EQ(Math_Sinc(0), 1.0);
  EXPECT_EQ(Math_Lanczos2(0), 1.0);
  EXPECT_EQ(Math_Lanczos2(2.0), 0.0);
  EXPECT_EQ(Math_Lanczos2(-2.5), 0.0);
  EXPECT_NEAR(Math_Lanczos2(0.5), 0.5732, 1e-4);
  EXPECT_NEAR(Math_Lanczos2(-1.5), -0.0637, 1e-4);
}

TEST_F(ResizeTest, BicubicSameSizeIsACopyAndOutsideIsZero) {
  // 4 divides 65536, so the maps land on whole pixels.
  FillImage(Rec(a), 4, 4, Grid);
  ASSERT_EQ(Cg_Resize(a, b, 0, 0, 300, 300, 400, 400, 1, RESIZE_BICUBIC), 0);
  EXPECT_EQ(Pixels(Rec(b)), Pixels(Rec(a)));
  // Shifted one pixel left of the source: column 0 has no source column.
  ASSERT_EQ(Cg_Resize(a, b, -100, 0, 200, 300, 400, 400, 1, RESIZE_BICUBIC), 0);
  EXPECT_EQ(At(Rec(b), 0, 1), 0u);
  EXPECT_EQ(At(Rec(b), 1, 1), Grid(0, 1));
  // Entirely outside: every byte 0.
  ASSERT_EQ(Cg_Resize(a, b, -100000, -100000, -99700, -99700, 400, 400, 1, RESIZE_BICUBIC), 0);
  for (uint32_t p : Pixels(Rec(b))) EXPECT_EQ(p, 0u);
  // Doubling: the even columns are the source's, the odd ones between.
  ASSERT_EQ(Cg_Resize(a, b, 0, 0, 300, 300, 800, 400, 1, RESIZE_BICUBIC), 0);
  EXPECT_EQ(At(Rec(b), 2, 0), Grid(1, 0));
  const uint32_t mid = At(Rec(b), 3, 0) & 255;
  EXPECT_GT(mid, 10u);
  EXPECT_LT(mid, 20u);
}

TEST_F(ResizeTest, SmoothWithOneRowUsesDivisor100) {
  FillImage(Rec(a), 4, 4, Grid);
  ASSERT_EQ(Cg_Resize(a, b, 0, 0, 300, 300, 400, 100, 1, RESIZE_SMOOTH), 0);
  ASSERT_EQ(Rec(b)->height, 1u);
  // Row 0 and the row half a step further (1.5 source rows down): green
  // avg(0, 15) = 8; blue avg(0, 5) = 3 from the half-column offset.
  EXPECT_EQ(At(Rec(b), 0, 0), Bgra(3, 8, 0, 255));
  EXPECT_EQ(At(Rec(b), 1, 0), Bgra(13, 8, 0, 255));
}

TEST_F(ResizeTest, ThreadedModesGiveTheSameBytesForAnyWorkerCount) {
  auto picture = [](uint32_t x, uint32_t y) { return (x * 2654435761u) ^ (y * 40503u) ^ (x * y * 7u); };
  for (uint8_t mode : {RESIZE_SMOOTH, RESIZE_LANCZOS, RESIZE_BILINEAR}) {
    std::vector<std::vector<uint32_t>> results;
    for (int workers : {1, 2, 4}) {
      WithWorkers(workers, [&] {
        FillImage(Rec(a), 53, 41, picture);
        ASSERT_EQ(Cg_Resize(a, b, 150, -120, 5000, 3900, 7700, 3300, 1, mode), 0);
        results.push_back(Pixels(Rec(b)));
      });
    }
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].size(), 77u * 33u);
    EXPECT_EQ(results[0], results[1]) << int(mode);
    EXPECT_EQ(results[0], results[2]) << int(mode);
  }
}

TEST_F(ResizeTest, LanczosEdges) {
  // A flat picture, kept or made smaller (or from one pixel): each pass's
  // weight sum starts at 1, so colour comes out one step lower per pass;
  // alpha above 252 becomes 255.
  struct Case {
    uint32_t sw, sh, W, H;
  };
  const Case cases[] = {{8, 6, 1, 1}, {1, 1, 5, 3}, {8, 6, 8, 6}, {16, 12, 5, 4}, {1, 9, 4, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.W << "x" << c.H);
    FillImage(Rec(a), c.sw, c.sh, [](uint32_t, uint32_t) { return Bgra(200, 100, 50, 255); });
    ASSERT_EQ(Cg_Resize(a, nullptr, 0, 0, 0, 0, c.W * 100, c.H * 100, 0, RESIZE_LANCZOS), 0);
    ASSERT_EQ(Rec(a)->width, c.W);
    ASSERT_EQ(Rec(a)->height, c.H);
    for (uint32_t p : Pixels(Rec(a))) EXPECT_EQ(p, Bgra(198, 98, 48, 255));
  }
  // A single bright column at the left edge: the mirrored taps keep the
  // picture symmetric about that edge: the first output pixel stays bright,
  // the rest of the row falls off to black.
  FillImage(Rec(a), 16, 1, [](uint32_t x, uint32_t) { return x == 0 ? Bgra(255, 0, 0, 255) : Bgra(0, 0, 0, 255); });
  ASSERT_EQ(Cg_Resize(a, nullptr, 0, 0, 0, 0, 800, 100, 0, RESIZE_LANCZOS), 0);
  EXPECT_GT(At(Rec(a), 0, 0) & 255, 0u);
  EXPECT_EQ(At(Rec(a), 3, 0) & 255, 0u);
  EXPECT_EQ(At(Rec(a), 7, 0) & 255, 0u);
  // One bright pixel of nine, shrunk to three (g = 1/4): the middle output
  // spreads its taps over 2 / g = 8 source pixels each side, so the pixel
  // keeps 16384 of a weight sum of 66175: 63, then 62 after the second pass.
  FillImage(Rec(a), 9, 1, [](uint32_t x, uint32_t) { return x == 4 ? Bgra(255, 255, 255, 255) : Bgra(0, 0, 0, 255); });
  ASSERT_EQ(Cg_Resize(a, nullptr, 0, 0, 0, 0, 300, 100, 0, RESIZE_LANCZOS), 0);
  EXPECT_EQ(At(Rec(a), 1, 0), Bgra(62, 62, 62, 255));
}

TEST(ResizeLanczos, WideRowsGiveThePlainRowsBytes) {
  // Shrinks, enlargements, a row length that leaves a remainder after the
  // four-pixel steps, single lines, and an enlargement whose weights are too
  // large for 32-bit sums (it must keep to the plain rows).
  struct Case {
    int64_t sw, sh, W, H;
  };
  const Case cases[] = {{1920 / 8, 1080 / 8, 1280 / 8, 720 / 8}, {37, 29, 101, 67}, {53, 41, 7, 5},
                        {1, 9, 6, 3},  {9, 1, 3, 6}, {4, 4, 1000, 3}, {3, 2, 13, 2000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.W << "x" << c.H);
    std::vector<uint32_t> src(size_t(c.sw * c.sh + c.sw + 1));
    uint32_t seed = 12345;
    for (uint32_t& p : src) p = seed = seed * 1664525u + 1013904223u;
    std::vector<uint32_t> plain(size_t(c.W * c.H), 1), wide(size_t(c.W * c.H), 2);
    g_lanczosPlainOnly = true;
    ASSERT_EQ(Cg_ResizeLanczos(plain.data(), src.data(), 0, 0, 0, 0, c.sw, c.sh, c.W, c.H), 0);
    g_lanczosPlainOnly = false;
    ASSERT_EQ(Cg_ResizeLanczos(wide.data(), src.data(), 0, 0, 0, 0, c.sw, c.sh, c.W, c.H), 0);
    EXPECT_EQ(plain, wide);
  }
}

TEST_F(ResizeTest, BufferReuse) {
  FillImage(Rec(a), 8, 8, Grid);
  // Same loaded size: rewritten in place.
  FillImage(Rec(b), 4, 4, [](uint32_t, uint32_t) { return 0x11111111u; });
  uint32_t* buffer = Rec(b)->pixelBuffer;
  ASSERT_EQ(Cg_Resize(a, b, 0, 0, 700, 700, 400, 400, 1, RESIZE_BICUBIC), 0);
  EXPECT_EQ(Rec(b)->pixelBuffer, buffer);
  EXPECT_EQ(Rec(b)->width, 4u);
  EXPECT_NE(At(Rec(b), 0, 0), 0x11111111u);
  // A shrink with the switch: the buffer stays, the size follows.
  Rec(b)->resizeSwitch = 1;
  ASSERT_EQ(Cg_Resize(a, b, 0, 0, 700, 700, 300, 200, 1, RESIZE_BICUBIC), 0);
  EXPECT_EQ(Rec(b)->pixelBuffer, buffer);
  EXPECT_EQ(Rec(b)->width, 3u);
  EXPECT_EQ(Rec(b)->loadedHeight, 2u);
  // Growing: a new buffer.
  ASSERT_EQ(Cg_Resize(a, b, 0, 0, 700, 700, 900, 900, 1, RESIZE_BICUBIC), 0);
  EXPECT_EQ(Rec(b)->width, 9u);
  // A target whose loaded size matches but that has no pixels gets a buffer.
  TreeNode* bare = Add("bare", false, 0, 0, 1, 1);
  ASSERT_EQ(Cg_Resize(a, bare, 0, 0, 700, 700, 100, 100, 1, RESIZE_NEAREST), 0);
  ASSERT_NE(Rec(bare)->pixelBuffer, nullptr);
  // An unknown mode leaves a new image transparent black.
  Rec(b)->resizeSwitch = 0;
  ASSERT_EQ(Cg_Resize(a, b, 0, 0, 700, 700, 500, 500, 1, 99), 0);
  for (uint32_t p : Pixels(Rec(b))) EXPECT_EQ(p, 0u);
}

TEST_F(ResizeTest, SourceThatIsTheTargetIsReadFromACopy) {
  FillImage(Rec(a), 8, 2, Grid);
  TreeNode* twin = Obj_Create(g_objRoot, "W0/twin", 0, 1);
  Obj_ShareCgPayload(twin, Rec(a));
  // Same size, shifted right by one: column x shows source column x - 1.
  ASSERT_EQ(Cg_Resize(a, twin, -100, 0, 600, 100, 800, 200, 1, RESIZE_BICUBIC), 0);
  EXPECT_EQ(At(Rec(a), 0, 1), 0u);
  for (uint32_t x = 1; x < 8; x++) EXPECT_EQ(At(Rec(a), x, 1), Grid(x - 1, 1)) << x;
}

TEST_F(ResizeTest, NearestReadsTheDrawnPixelsOthersTheBuffer) {
  FillImage(Rec(a), 2, 2, Grid);
  CgRecord* r = Rec(a);
  r->tonedPixels = Cg_AllocPixels(2, 2, nullptr);
  for (int i = 0; i < 4; i++) r->tonedPixels[i] = 0xFF00FF00u;
  r->pixels = r->tonedPixels;
  ASSERT_EQ(Cg_Resize(a, b, 0, 0, 100, 100, 200, 200, 1, RESIZE_NEAREST), 0);
  EXPECT_EQ(At(Rec(b), 1, 1), 0xFF00FF00u);
  ASSERT_EQ(Cg_Resize(a, b, 0, 0, 100, 100, 200, 200, 1, RESIZE_BICUBIC), 0);
  EXPECT_EQ(At(Rec(b), 1, 1), Grid(1, 1));
}

TEST_F(ResizeTest, TooWideOrNoMemoryLeavesTheImage) {
  FillImage(Rec(a), 4, 4, Grid);
  const std::vector<uint32_t> before = Pixels(Rec(a));
  Plat_DialogLogClear();
  EXPECT_EQ(Cg_Resize(a, nullptr, 0, 0, 300, 300, 819300, 100, 0, RESIZE_BICUBIC), -1);
  EXPECT_EQ(Pixels(Rec(a)), before);
  EXPECT_FALSE(Plat_DialogLog().empty());
  // Too tall is refused the same way, with the size box.
  Plat_DialogLogClear();
  EXPECT_EQ(Cg_Resize(a, nullptr, 0, 0, 300, 300, 819200, 3000100, 0, RESIZE_NEAREST), -1);
  EXPECT_EQ(Pixels(Rec(a)), before);
  ASSERT_FALSE(Plat_DialogLog().empty());
  EXPECT_NE(Plat_DialogLog()[0].text.find("X=8192, Y=30001"), std::string::npos) << Plat_DialogLog()[0].text;
  Cg_SetAllocatorForTest([](size_t) -> void* { return nullptr; });
  EXPECT_EQ(Cg_Resize(a, nullptr, 0, 0, 300, 300, 800, 800, 0, RESIZE_LANCZOS), -1);
  Cg_SetAllocatorForTest(nullptr);
  EXPECT_EQ(Pixels(Rec(a)), before);
  EXPECT_EQ(Rec(a)->width, 4u);
}

}  // namespace
