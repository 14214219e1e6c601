// Rotation by whole degrees: the pinned sine and cosine of every angle, the
// turned corners and row spans at 30 degrees, the quarter and half turns,
// both nearest modes and the interpolating rows, and where the result goes.
#include <array>
#include <cstring>

#include "graphics/rotate.h"
#include "tests/graphics/fx_image.h"

namespace {

// trunc(65536 sin a) and trunc(65536 cos a) for a = 0..359 degrees with the
// ten-decimal pi in extended precision.
const int32_t SIN_COS[360][2] = {
{0, 65536}, {1143, 65526}, {2287, 65496}, {3429, 65446}, {4571, 65376}, {5711, 65286},
{6850, 65176}, {7986, 65047}, {9120, 64898}, {10252, 64729}, {11380, 64540}, {12504, 64331},
{13625, 64103}, {14742, 63856}, {15854, 63589}, {16961, 63302}, {18064, 62997}, {19160, 62672},
{20251, 62328}, {21336, 61965}, {22414, 61583}, {23486, 61183}, {24550, 60763}, {25606, 60326},
{26655, 59870}, {27696, 59395}, {28729, 58903}, {29752, 58393}, {30767, 57864}, {31772, 57319},
{32767, 56755}, {33753, 56175}, {34728, 55577}, {35693, 54963}, {36647, 54331}, {37589, 53683},
{38521, 53019}, {39440, 52339}, {40347, 51643}, {41243, 50931}, {42125, 50203}, {42995, 49460},
{43852, 48702}, {44695, 47929}, {45525, 47142}, {46340, 46340}, {47142, 45525}, {47929, 44695},
{48702, 43852}, {49460, 42995}, {50203, 42125}, {50931, 41243}, {51643, 40347}, {52339, 39440},
{53019, 38521}, {53683, 37589}, {54331, 36647}, {54963, 35693}, {55577, 34728}, {56175, 33753},
{56755, 32768}, {57319, 31772}, {57864, 30767}, {58393, 29752}, {58903, 28729}, {59395, 27696},
{59870, 26655}, {60326, 25606}, {60763, 24550}, {61183, 23486}, {61583, 22414}, {61965, 21336},
{62328, 20251}, {62672, 19160}, {62997, 18064}, {63302, 16961}, {63589, 15854}, {63856, 14742},
{64103, 13625}, {64331, 12504}, {64540, 11380}, {64729, 10252}, {64898, 9120}, {65047, 7986},
{65176, 6850}, {65286, 5711}, {65376, 4571}, {65446, 3429}, {65496, 2287}, {65526, 1143},
{65536, 0}, {65526, -1143}, {65496, -2287}, {65446, -3429}, {65376, -4571}, {65286, -5711},
{65176, -6850}, {65047, -7986}, {64898, -9120}, {64729, -10252}, {64540, -11380}, {64331, -12504},
{64103, -13625}, {63856, -14742}, {63589, -15854}, {63302, -16961}, {62997, -18064}, {62672, -19160},
{62328, -20251}, {61965, -21336}, {61583, -22414}, {61183, -23486}, {60763, -24550}, {60326, -25606},
{59870, -26655}, {59395, -27696}, {58903, -28729}, {58393, -29752}, {57864, -30767}, {57319, -31772},
{56755, -32767}, {56175, -33753}, {55577, -34728}, {54963, -35693}, {54331, -36647}, {53683, -37589},
{53019, -38521}, {52339, -39440}, {51643, -40347}, {50931, -41243}, {50203, -42125}, {49460, -42995},
{48702, -43852}, {47929, -44695}, {47142, -45525}, {46340, -46340}, {45525, -47142}, {44695, -47929},
{43852, -48702}, {42995, -49460}, {42125, -50203}, {41243, -50931}, {40347, -51643}, {39440, -52339},
{38521, -53019}, {37589, -53683}, {36647, -54331}, {35693, -54963}, {34728, -55577}, {33753, -56175},
{32768, -56755}, {31772, -57319}, {30767, -57864}, {29752, -58393}, {28729, -58903}, {27696, -59395},
{26655, -59870}, {25606, -60326}, {24550, -60763}, {23486, -61183}, {22414, -61583}, {21336, -61965},
{20251, -62328}, {19160, -62672}, {18064, -62997}, {16961, -63302}, {15854, -63589}, {14742, -63856},
{13625, -64103}, {12504, -64331}, {11380, -64540}, {10252, -64729}, {9120, -64898}, {7986, -65047},
{6850, -65176}, {5711, -65286}, {4571, -65376}, {3429, -65446}, {2287, -65496}, {1143, -65526},
{0, -65536}, {-1143, -65526}, {-2287, -65496}, {-3429, -65446}, {-4571, -65376}, {-5711, -65286},
{-6850, -65176}, {-7986, -65047}, {-9120, -64898}, {-10252, -64729}, {-11380, -64540}, {-12504, -64331},
{-13625, -64103}, {-14742, -63856}, {-15854, -63589}, {-16961, -63302}, {-18064, -62997}, {-19160, -62672},
{-20251, -62328}, {-21336, -61965}, {-22414, -61583}, {-23486, -61183}, {-24550, -60763}, {-25606, -60326},
{-26655, -59870}, {-27696, -59395}, {-28729, -58903}, {-29752, -58393}, {-30767, -57864}, {-31772, -57319},
{-32767, -56755}, {-33753, -56175}, {-34728, -55577}, {-35693, -54963}, {-36647, -54331}, {-37589, -53683},
{-38521, -53019}, {-39440, -52339}, {-40347, -51643}, {-41243, -50931}, {-42125, -50203}, {-42995, -49460},
{-43852, -48702}, {-44695, -47929}, {-45525, -47142}, {-46340, -46340}, {-47142, -45525}, {-47929, -44695},
{-48702, -43852}, {-49460, -42995}, {-50203, -42125}, {-50931, -41243}, {-51643, -40347}, {-52339, -39440},
{-53019, -38521}, {-53683, -37589}, {-54331, -36647}, {-54963, -35693}, {-55577, -34728}, {-56175, -33753},
{-56755, -32768}, {-57319, -31772}, {-57864, -30767}, {-58393, -29752}, {-58903, -28729}, {-59395, -27696},
{-59870, -26655}, {-60326, -25606}, {-60763, -24550}, {-61183, -23486}, {-61583, -22414}, {-61965, -21336},
{-62328, -20251}, {-62672, -19160}, {-62997, -18064}, {-63302, -16961}, {-63589, -15854}, {-63856, -14742},
{-64103, -13625}, {-64331, -12504}, {-64540, -11380}, {-64729, -10252}, {-64898, -9120}, {-65047, -7986},
{-65176, -6850}, {-65286, -5711}, {-65376, -4571}, {-65446, -3429}, {-65496, -2287}, {-65526, -1143},
{-65536, 0}, {-65526, 1143}, {-65496, 2287}, {-65446, 3429}, {-65376, 4571}, {-65286, 5711},
{-65176, 6850}, {-65047, 7986}, {-64898, 9120}, {-64729, 10252}, {-64540, 11380}, {-64331, 12504},
{-64103, 13625}, {-63856, 14742}, {-63589, 15854}, {-63302, 16961}, {-62997, 18064}, {-62672, 19160},
{-62328, 20251}, {-61965, 21336}, {-61583, 22414}, {-61183, 23486}, {-60763, 24550}, {-60326, 25606},
{-59870, 26655}, {-59395, 27696}, {-58903, 28729}, {-58393, 29752}, {-57864, 30767}, {-57319, 31772},
{-56755, 32767}, {-56175, 33753}, {-55577, 34728}, {-54963, 35693}, {-54331, 36647}, {-53683, 37589},
{-53019, 38521}, {-52339, 39440}, {-51643, 40347}, {-50931, 41243}, {-50203, 42125}, {-49460, 42995},
{-48702, 43852}, {-47929, 44695}, {-47142, 45525}, {-46340, 46340}, {-45525, 47142}, {-44695, 47929},
{-43852, 48702}, {-42995, 49460}, {-42125, 50203}, {-41243, 50931}, {-40347, 51643}, {-39440, 52339},
{-38521, 53019}, {-37589, 53683}, {-36647, 54331}, {-35693, 54963}, {-34728, 55577}, {-33753, 56175},
{-32768, 56755}, {-31772, 57319}, {-30767, 57864}, {-29752, 58393}, {-28729, 58903}, {-27696, 59395},
{-26655, 59870}, {-25606, 60326}, {-24550, 60763}, {-23486, 61183}, {-22414, 61583}, {-21336, 61965},
{-20251, 62328}, {-19160, 62672}, {-18064, 62997}, {-16961, 63302}, {-15854, 63589}, {-14742, 63856},
{-13625, 64103}, {-12504, 64331}, {-11380, 64540}, {-10252, 64729}, {-9120, 64898}, {-7986, 65047},
{-6850, 65176}, {-5711, 65286}, {-4571, 65376}, {-3429, 65446}, {-2287, 65496}, {-1143, 65526},
};

// Gives the Cg_Rotate tests two tree nodes, a as the first object and b as the second. Both start
// at 1 x 1, and the tests give them real sizes and pixels with FillImage. The RotateMath and
// RotateRows tests need no tree, since they pass plain vectors straight to the row functions.
class RotateTest : public GraphicsTree {
 protected:
  void SetUp() override {
    GraphicsTree::SetUp();
    a = Add("a", false, 0, 0, 1, 1);
    b = Add("b", false, 0, 0, 1, 1);
  }
  TreeNode* a = nullptr;
  TreeNode* b = nullptr;
};

// B = 10 x, G = 10 y, opaque.
uint32_t Grid(uint32_t x, uint32_t y) { return Bgra(10 * x, 10 * y, 0, 255); }

// Exact equality is wanted, not a tolerance, because one unit can move a sample to another source
// pixel. Mirrored angles are not always mirrored numbers: the sine is 32767 at 30 degrees but
// 32768 at 150, since the short pi makes both angles slightly too small and truncation goes toward
// zero.
TEST(RotateMath, SineAndCosineOfEveryAngle) {
  for (int32_t angle = 0; angle < 360; angle++) {
    int32_t S, C;
    Cg_RotateSinCos(angle, &S, &C);
    EXPECT_EQ(S, SIN_COS[angle][0]) << angle;
    EXPECT_EQ(C, SIN_COS[angle][1]) << angle;
  }
  EXPECT_EQ(SIN_COS[30][0], 32767);   // the short pi keeps 30 degrees below 32768
  // At the quarter turns the error of the short pi is too small to survive: the cosine truncates
  // to exactly 0 and the sine is a full 65536. A stray 1 here would slant rows that must stay
  // straight.
  EXPECT_EQ(SIN_COS[90][0], 65536);
  EXPECT_EQ(SIN_COS[90][1], 0);
  EXPECT_EQ(SIN_COS[270][0], -65536);
  EXPECT_EQ(SIN_COS[270][1], 0);
}

TEST(RotateMath, AngleNormalisation) {
  // Results lie in 0..359, so a full turn gives 0 and never 360. INT32_MIN is 128 below a multiple
  // of 360, and 360 - 128 = 232. It is also the one value that cannot be negated in 32 bits, so a
  // version that flips the sign first would overflow.
  const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {360, 0}, {450, 90}, {-90, 270}, {-360, 0}, {-1, 359},
                                               {INT32_MIN, 232}, {INT32_MAX, 127}};
  for (auto [in, out] : cases) EXPECT_EQ(Cg_RotateNormalize(in), out) << in;
}

TEST(RotateMath, CornersAndSpansAt30Degrees) {
  int32_t c[8];
  // The eight numbers are four coordinate pairs, and they may lie outside the image, here at -1
  // and 8, because a turned square is wider than the original. Fractions are cut toward zero: 4 -
  // 3.46 - 2 = -1.46 is expected as -1, where rounding down would give -2.
  Cg_RotateCorners(8, 8, 30, c);
  EXPECT_EQ(std::vector<int32_t>(c, c + 8), (std::vector<int32_t>{2, -1, 8, 2, 0, 4, 5, 8}));
  // Each pair is a first column and an end column that is not included: {4, 7} covers columns 4, 5
  // and 6. An empty row may have its start past its end, as in {7, 6}, so a width computed as end
  // minus start can be negative.
  const std::array<std::pair<int32_t, int32_t>, 8> nearest = {
      {{7, 6}, {6, 6}, {4, 7}, {2, 7}, {2, 7}, {2, 7}, {3, 7}, {3, 6}}};
  const std::array<std::pair<int32_t, int32_t>, 8> span = {
      {{6, 5}, {5, 5}, {3, 6}, {1, 6}, {1, 7}, {1, 7}, {2, 7}, {2, 5}}};
  // The two modes are asked for the same row because their spans differ: row 4 starts at column 2
  // in mode 11 and at column 1 in mode 12.
  for (int32_t k = 0; k < 8; k++) {
    int32_t s, e;
    Cg_RotateRowSpan(8, 8, 30, k, ROT_MODE_NEAREST, &s, &e);
    EXPECT_EQ(std::make_pair(s, e), nearest[k]) << "mode 11 row " << k;
    Cg_RotateRowSpan(8, 8, 30, k, ROT_MODE_SPAN, &s, &e);
    EXPECT_EQ(std::make_pair(s, e), span[k]) << "mode 12 row " << k;
  }
}

TEST(RotateRows, NearestAt30Degrees) {
  // The vectors hold W + 1 entries more than the image. Index 8 * 8 + 8 = 72, the pixel right of
  // and below (7, 7), is therefore still inside them. In dst the extra entries also serve as a
  // marker for writes past the end.
  std::vector<uint32_t> src(8 * 8 + 9), dst(8 * 8 + 9, 0xDEADBEEF);
  for (uint32_t y = 0; y < 8; y++)
    for (uint32_t x = 0; x < 8; x++) src[y * 8 + x] = Grid(x, y);
  Cg_RotateNearest(dst.data(), src.data(), 8, 8, 8, 8, 30);
  // The nearest spans of rows 0 and 1 are {7, 6} and {6, 6}, both empty. Reading 0 instead of the
  // fill value shows that this mode clears what it does not draw.
  for (uint32_t x = 0; x < 8; x++) {
    EXPECT_EQ(dst[x], 0u);
    EXPECT_EQ(dst[8 + x], 0u);
  }
  auto at = [&](uint32_t x, uint32_t y) { return dst[y * 8 + x]; };
  // The turn is about (W / 2, H / 2) = (4, 4), so that pixel shows itself. Sample positions are
  // cut, not rounded: (5, 4) samples u = 4.866 and still takes column 4.
  EXPECT_EQ(at(4, 4), Grid(4, 4));
  EXPECT_EQ(at(5, 4), Grid(4, 4));
  EXPECT_EQ(at(2, 4), Grid(2, 3));
  // Depends on the sine being 32767: v = 4 + 2 * 32767 / 65536 = 4.99997, which is row 4. With
  // 32768 it would be exactly 5 and the pixel would come from the next row.
  EXPECT_EQ(at(6, 4), Grid(5, 4));
  for (uint32_t y = 0; y < 8; y++) EXPECT_EQ(at(7, y), 0u) << y;   // column W - 1
  EXPECT_EQ(dst[64], 0xDEADBEEFu);   // nothing past the image

  // Mode 12 writes only its spans and leaves the rest as it was.
  std::fill(dst.begin(), dst.end(), 0xDEADBEEF);
  Cg_RotateNearestSpan(dst.data(), src.data(), 8, 8, 8, 8, 30);
  // The same numbers as the mode 12 spans in CornersAndSpansAt30Degrees, so a change to the span
  // rule has to be made in both tables.
  const int32_t spans[8][2] = {{6, 5}, {5, 5}, {3, 6}, {1, 6}, {1, 7}, {1, 7}, {2, 7}, {2, 5}};
  for (int32_t y = 0; y < 8; y++)
    for (int32_t x = 0; x < 8; x++)
      if (x < spans[y][0] || x >= spans[y][1]) {
        EXPECT_EQ(at(x, y), 0xDEADBEEFu) << x << "," << y;
      }
  EXPECT_EQ(at(4, 4), Grid(4, 4));
}

// Grid changes blue only along x and green only along y, so each channel tests one direction of
// the blend. At (5, 4) a second sample taken from row 5 would raise green from 40 to 40 + (10 *
// 127 >> 8) = 44.
TEST(RotateRows, InterpolatingAt30Degrees) {
  std::vector<uint32_t> src(8 * 8 + 9), dst(8 * 8 + 9);
  for (uint32_t y = 0; y < 8; y++)
    for (uint32_t x = 0; x < 8; x++) src[y * 8 + x] = Grid(x, y);
  Cg_RotateBilinear(dst.data(), src.data(), 8, 8, 8, 8, 30);
  // (5, 4): u = 4.866, v = 4.49998 in 16.16; the second sample row is row 4
  // again, so only the columns blend: blue 40 + (10 * 221 >> 8) = 48.
  EXPECT_EQ(dst[4 * 8 + 5], Bgra(48, 40, 0, 255));
  // At the centre both fractions are 0, so blending returns the source pixel unchanged.
  EXPECT_EQ(dst[4 * 8 + 4], Grid(4, 4));
  for (uint32_t x = 0; x < 8; x++) EXPECT_EQ(dst[x], 0u);
}

TEST(RotateRows, TheSecondSampleColumnIsTheNextPixelsColumn) {
  // x1 = (u + |C|) >> 16: at 60 degrees it is often x0 itself (not x0 + 1),
  // and at 150 degrees, where C is negative, it lies right of x0.
  auto picture = [](uint32_t x, uint32_t y) {
    // A step right and a step down change each channel by different amounts, so taking a neighbour
    // from the wrong column or row shows up in the colour.
    return Bgra((x * 37 + y * 11) & 255, (x * 5 + y * 53) & 255, (x * 71 + y * 3) & 255, 255);
  };
  std::vector<uint32_t> src(8 * 8 + 9);
  for (uint32_t y = 0; y < 8; y++)
    for (uint32_t x = 0; x < 8; x++) src[y * 8 + x] = picture(x, y);
  struct Case {
    int32_t angle;
    uint32_t x, y, want;
  } cases[] = {{60, 5, 3, Bgra(232, 163, 112, 255)}, {150, 4, 3, Bgra(219, 58, 77, 255)}};
  // At 60 degrees (5, 3) samples u = 5.366 and v = 4.366: both columns are 5, the rows are 4 and
  // 5, and blue is 229 + (11 * 93 >> 8) = 232. At 150 degrees (4, 3) samples u = 4.5 and v =
  // 4.866: the columns are 4 and 5, blue blends to 210 in row 4 and 221 in row 5, then to 210 +
  // (11 * 221 >> 8) = 219.
  for (const Case& c : cases) {
    std::vector<uint32_t> dst(8 * 8 + 9);
    Cg_RotateBilinear(dst.data(), src.data(), 8, 8, 8, 8, c.angle);
    EXPECT_EQ(dst[c.y * 8 + c.x], c.want) << c.angle;
  }
}

TEST(RotateRows, QuarterTurns) {
  // 64 x 64 at 90: destination (x, y) shows source (64 - y, x).
  std::vector<uint32_t> src(64 * 64 + 65), dst(64 * 64 + 65);
  // Each pixel carries its own index, so a mismatch tells which source pixel was taken, and the
  // opaque alpha keeps pixel 0 distinct from a cleared one.
  for (uint32_t i = 0; i < 64 * 64; i++) src[i] = 0xFF000000u | i;
  Cg_RotateNearest(dst.data(), src.data(), 64, 64, 64, 64, 90);
  for (uint32_t y = 0; y < 64; y++)
    for (uint32_t x = 0; x < 64; x++) {
      // Row 0 would need source column 64, which does not exist, so it is blank. Column 63 is
      // blank as well, like column W - 1 at 30 degrees.
      const uint32_t want = (y >= 1 && x <= 62) ? src[x * 64 + (64 - y)] : 0u;
      ASSERT_EQ(dst[y * 64 + x], want) << x << "," << y;
    }
  // -90 turns like 270.
  std::vector<uint32_t> minus(dst.size()), plus(dst.size());
  Cg_RotateNearest(minus.data(), src.data(), 64, 64, 64, 64, -90);
  Cg_RotateNearest(plus.data(), src.data(), 64, 64, 64, 64, 270);
  EXPECT_EQ(minus, plus);
  // Guards against both calls agreeing only because the sign or direction is ignored: a turn by
  // 270 must differ from one by 90.
  EXPECT_NE(minus, dst);

  // 100 x 50 at 90 and 270: columns 0..24 and 75..99 are 0 in every row.
  std::vector<uint32_t> wide(100 * 50 + 101, 0xFFFFFFFF), out(100 * 50 + 101, 0x12345678);
  // The turned picture is 50 columns wide around column 50. At 90 degrees column x shows source
  // row x - 25, so only columns 25..74 have a source.
  for (int32_t angle : {90, 270}) {
    for (auto rows : {Cg_RotateNearest, Cg_RotateBilinear}) {
      rows(out.data(), wide.data(), 100, 50, 100, 50, angle);
      for (uint32_t y = 0; y < 50; y++)
        for (uint32_t x = 0; x < 100; x++)
          if (x <= 24 || x >= 75) {
            ASSERT_EQ(out[y * 100 + x], 0u) << angle << " " << x << "," << y;
          }
      EXPECT_EQ(out[10 * 100 + 50], 0xFFFFFFFFu);
    }
  }
}

TEST(RotateRows, TallImageStaysInside) {
  // Products of a sine and a row far down pass 32 bits.
  const int32_t W = 3, H = 40000;
  // At 91 degrees the sine is 65526, and 65526 * 39999 = 2620974474 is more than INT32_MAX. The
  // source has a single colour, so blending any of its pixels must give that colour again.
  std::vector<uint32_t> src(size_t(W) * H + W + 1, 0xFF00FF00u), dst(src.size(), 1);
  for (int32_t angle : {30, 91, 200, 300}) {
    Cg_RotateNearest(dst.data(), src.data(), W, H, W, H, angle);
    Cg_RotateNearestSpan(dst.data(), src.data(), W, H, W, H, angle);
    Cg_RotateBilinear(dst.data(), src.data(), W, H, W, H, angle);
    // The three functions share dst without a reset, so three values are legal: 0 where a row was
    // cleared, the source colour where it was drawn, and the starting 1 where nothing wrote, such
    // as the spare entries at the end.
    for (uint32_t p : dst) ASSERT_TRUE(p == 0 || p == 0xFF00FF00u || p == 1) << angle;
  }
}

// Whole and half turns cover the image completely and keep the alpha flag. Other angles uncover
// corners that become transparent, so the flag must rise to 1. The size stays 5 x 3 even at 90
// degrees.
TEST_F(RotateTest, HasAlphaAndCopies) {
  struct Case {
    int32_t angle;
    uint8_t before, after;
    bool copy, mirror;
  };
  const Case cases[] = {
      {360, 0, 0, true, false}, {0, 1, 1, true, false},   {180, 0, 0, false, true},
      {-180, 1, 1, false, true}, {30, 0, 1, false, false}, {90, 0, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    FillImage(Rec(a), 5, 3, Distinct);
    // Set after the fill, so that the case's own starting flag is the one Cg_Rotate sees.
    Rec(a)->hasAlpha = c.before;
    ASSERT_EQ(Cg_Rotate(a, nullptr, 0, 0, 0, 0, c.angle, 0, ROT_MODE_NEAREST), 0);
    EXPECT_EQ(Rec(a)->hasAlpha, c.after);
    EXPECT_EQ(Rec(a)->width, 5u);
    for (uint32_t y = 0; y < 3; y++) {
      for (uint32_t x = 0; x < 5; x++) {
        if (c.copy) {
          EXPECT_EQ(At(Rec(a), x, y), Distinct(x, y));
        } else if (c.mirror) {
          // A half turn is an exact mirror to (W - 1 - x, H - 1 - y). No row or column is left
          // blank, unlike the quarter turns of the row functions.
          EXPECT_EQ(At(Rec(a), x, y), Distinct(4 - x, 2 - y));
        }
      }
    }
  }
}

TEST_F(RotateTest, WhereTheResultGoes) {
  FillImage(Rec(a), 10, 6, Distinct);
  // A second object of the same size is written in place.
  FillImage(Rec(b), 10, 6, [](uint32_t, uint32_t) { return 0x77777777u; });
  // Kept so that the check after the call can prove the same buffer was written, not just one of
  // equal size.
  uint32_t* buffer = Rec(b)->pixelBuffer;
  ASSERT_EQ(Cg_Rotate(a, b, 0, 0, 0, 0, 30, 1, ROT_MODE_SPAN), 0);
  EXPECT_EQ(Rec(b)->pixelBuffer, buffer);
  EXPECT_EQ(At(Rec(b), 0, 0), 0x77777777u);   // outside every span: kept
  EXPECT_EQ(Rec(b)->hasAlpha, 1);
  // One of the same area but another shape gets a new buffer of W x H.
  FillImage(Rec(b), 6, 10, [](uint32_t, uint32_t) { return 0x77777777u; });
  // 6 x 10 and 10 x 6 both hold 60 pixels, so reuse of the buffer must be decided by width and
  // height, not by the pixel count.
  ASSERT_EQ(Cg_Rotate(a, b, 0, 0, 0, 0, 30, 1, ROT_MODE_SPAN), 0);
  EXPECT_EQ(Rec(b)->width, 10u);
  EXPECT_EQ(Rec(b)->height, 6u);
  EXPECT_EQ(At(Rec(b), 0, 0), 0u);   // a new buffer outside the spans is transparent
  // A second object without pixels gets a buffer instead of a write through null.
  TreeNode* bare = Add("bare", false, 0, 0, 10, 6);
  ASSERT_EQ(Cg_RotateSmooth(a, bare, 0, 0, 0, 0, 90, 1, 0), 0);
  ASSERT_NE(Rec(bare)->pixelBuffer, nullptr);
  // An unknown mode leaves a new image transparent black.
  ASSERT_EQ(Cg_Rotate(a, nullptr, 0, 0, 0, 0, 45, 0, 13), 0);
  for (uint32_t p : Pixels(Rec(a))) ASSERT_EQ(p, 0u);
  // The source without pixels changes nothing.
  TreeNode* none = Add("none", false, 0, 0, 1, 1);
  // Reported as success, not as an error. Since none is 1 x 1, the width of 10 below shows that b
  // was not resized to match it.
  EXPECT_EQ(Cg_Rotate(none, b, 0, 0, 0, 0, 30, 1, ROT_MODE_NEAREST), 0);
  EXPECT_EQ(Rec(b)->width, 10u);
}

// In place, a half turn would destroy its own input: writing (0, 0) from (8, 8) loses the old (0,
// 0) before (8, 8) needs it. Equal nodes are not the test for this, because two different nodes
// can hold one record.
TEST_F(RotateTest, SecondSharingTheFirstRecordReadsACopy) {
  FillImage(Rec(a), 9, 9, Distinct);
  TreeNode* twin = Obj_Create(g_objRoot, "W0/twin", 0, 1);
  Obj_ShareCgPayload(twin, Rec(a));
  ASSERT_EQ(Cg_Rotate(a, twin, 0, 0, 0, 0, 180, 1, ROT_MODE_NEAREST), 0);
  for (uint32_t y = 0; y < 9; y++)
    for (uint32_t x = 0; x < 9; x++) ASSERT_EQ(At(Rec(a), x, y), Distinct(8 - x, 8 - y));
}

TEST_F(RotateTest, FailedBufferLeavesTheImage) {
  FillImage(Rec(a), 4, 4, Distinct);
  const std::vector<uint32_t> before = Pixels(Rec(a));
  // Installed only after the image is filled, so that the failing allocation is the one made by
  // Cg_Rotate.
  Cg_SetAllocatorForTest([](size_t) -> void* { return nullptr; });
  // EXPECT and not ASSERT: on a failure the test must still go on to restore the allocator, or
  // later tests would get no buffers.
  EXPECT_EQ(Cg_Rotate(a, nullptr, 0, 0, 0, 0, 30, 0, ROT_MODE_NEAREST), -1);
  Cg_SetAllocatorForTest(nullptr);
  EXPECT_EQ(Pixels(Rec(a)), before);
}

}  // namespace
