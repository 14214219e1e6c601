// Drawing characters into an image: corner colours, stamps, placement by
// direction, the whole-cell drop rule, smooth and sharp blits in replace and
// blend modes, on glyphs drawn by the fake font backend.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "core/app.h"
#include "core/err.h"
#include "graphics/font.h"
#include "graphics/text_draw.h"
#include "tests/graphics/fake_font.h"
#include "tests/graphics/graphics_tree.h"

namespace {

constexpr uint32_t A = 0x102030, B = 0xF0E0D0;

class TextDraw : public GraphicsTree {
 protected:
  void SetUp() override {
    GraphicsTree::SetUp();
    FakeInstall({{"F", SJ_JAPANESE, PLAT_PITCH_FIXED}});
  }
  void TearDown() override {
    FakeRemove();
    GraphicsTree::TearDown();
  }
  // An image of w x h pixels, every pixel fill.
  TreeNode* Image(uint32_t w, uint32_t h, uint32_t fill, const char* name = "img") {
    TreeNode* n = Add(name, false, 0, 0, w, h);
    CgRecord* r = Rec(n);
    uint32_t* px = Cg_AllocPixels(w, h, nullptr);
    EXPECT_NE(px, nullptr);
    Cg_SetPixelBuffer(r, px, w, h);
    for (uint32_t i = 0; i < w * h; i++) r->pixels[i] = fill;
    r->hasAlpha = 0;
    return n;
  }
  static uint32_t Px(TreeNode* n, uint32_t x, uint32_t y) { return Rec(n)->pixels[y * Rec(n)->width + x]; }
  // Draws "A" with the style of the arguments; returns the advance.
  int32_t Draw(TreeNode* n, int32_t size, int32_t lh, int smoothing, int64_t stamp, int64_t x, int64_t y,
               int blend = 0, int mode = 0, int direction = 0, uint32_t c1 = A, uint32_t c2 = B) {
    const uint8_t ch[] = "A";
    return CgText_DrawChar(ch, 1, c1, c2, mode, direction, size, lh, 0, smoothing, stamp, x, y, blend, n);
  }
};

// Every pixel of the glyph bitmap is ink.
void PaintAll() {
  Fake().paint = [](const uint8_t*, int, uint8_t* bits, int32_t side, int32_t stride) {
    FakeInk(bits, side, stride, 0, 0, side, side);
  };
}

TEST_F(TextDraw, CornerColours) {
  const uint32_t M = 0x808080;   // per channel (0x10 + 0xF0) / 2 ...
  uint32_t mid = 0;
  for (int s = 0; s <= 16; s += 8) {
    int a = (A >> s) & 0xFF, b = (B >> s) & 0xFF;
    mid |= uint32_t(a + (b - a) / 2) << s;
  }
  ASSERT_EQ(mid, M);
  struct Case {
    int mode, direction;
    uint32_t tl, tr, bl, br;
  };
  const Case cases[] = {
      {0, 0, A, A, A, A}, {1, 0, A, A, B, B}, {2, 0, B, B, A, A}, {3, 0, A, B, A, B}, {4, 0, B, A, B, A},
      {5, 0, A, M, M, B}, {6, 0, M, A, B, M}, {7, 0, B, M, M, A}, {8, 0, M, B, A, M},
      // direction 1 maps 1..8 to 3, 4, 2, 1, 8, 5, 6, 7
      {1, 1, A, B, A, B}, {2, 1, B, A, B, A}, {3, 1, B, B, A, A}, {4, 1, A, A, B, B}, {5, 1, M, B, A, M},
      {8, 1, B, M, M, A},
      // direction 2 maps them to 2, 1, 4, 3, 7, 8, 5, 6
      {1, 2, B, B, A, A}, {3, 2, B, A, B, A}, {5, 2, B, M, M, A}, {8, 2, M, A, B, M},
      // direction 3 maps them to 4, 3, 1, 2, 6, 7, 8, 5
      {1, 3, B, A, B, A}, {2, 3, A, B, A, B}, {3, 3, A, A, B, B}, {4, 3, B, B, A, A}, {5, 3, M, A, B, M},
      {6, 3, B, M, M, A}, {7, 3, M, B, A, M}, {8, 3, A, M, M, B},
      {0, 3, A, A, A, A},
      // other directions take direction 0's corners; modes above 8 are solid
      {1, 7, A, A, B, B}, {9, A, A, A, A, A}, {200, 2, A, A, A, A},
  };
  for (const Case& c : cases) {
    uint32_t k[4];
    CgText_CornerColours(c.mode, c.direction, A, B, k);
    EXPECT_EQ(k[0], c.tl) << c.mode << "/" << c.direction;
    EXPECT_EQ(k[1], c.tr) << c.mode << "/" << c.direction;
    EXPECT_EQ(k[2], c.bl) << c.mode << "/" << c.direction;
    EXPECT_EQ(k[3], c.br) << c.mode << "/" << c.direction;
  }
  // colour2 0xFFFFFFFF: plain colour1 whatever the mode.
  for (int mode = 0; mode <= 8; mode++) {
    uint32_t k[4];
    CgText_CornerColours(mode, 1, A, 0xFFFFFFFFu, k);
    for (uint32_t c : k) EXPECT_EQ(c, A) << mode;
  }
  // The midpoint truncates toward zero per channel: 0x00 -> 0x03 gives 1.
  uint32_t k[4];
  CgText_CornerColours(5, 0, 0x000000, 0x030303, k);
  EXPECT_EQ(k[1], 0x010101u);
  CgText_CornerColours(5, 0, 0x030303, 0x000000, k);
  EXPECT_EQ(k[1], 0x020202u);
}

TEST_F(TextDraw, StampPositions) {
  PaintAll();
  struct Case {
    const char* what;
    int64_t stamp;
    std::vector<std::pair<int, int>> at;   // offsets from the pen (5, 5) drawn
  };
  const Case cases[] = {
      {"stamp 0 draws once", 0, {{0, 0}}},
      {"a negative stamp draws once", -4, {{0, 0}}},
      {"stamp 3: nine copies 3 pixels apart", 3,
       {{3, -3}, {3, 0}, {3, 3}, {0, -3}, {0, 0}, {0, 3}, {-3, -3}, {-3, 0}, {-3, 3}}},
      {"stamp 13: right, down and both by 3", 13, {{3, 0}, {0, 3}, {3, 3}}},
      {"stamp 11: shadow by 1", 11, {{1, 0}, {0, 1}, {1, 1}}},
  };
  for (const Case& c : cases) {
    TreeNode* n = Image(11, 11, 0x11111111);
    // A 1 x 1 cell shows exactly where each copy went.
    EXPECT_EQ(Draw(n, 1, 1, 0, c.stamp, 5, 5), 0) << c.what;   // size 1, fixed pitch: advance 1/2 = 0
    for (int y = 0; y < 11; y++)
      for (int x = 0; x < 11; x++) {
        bool want = false;
        for (auto [dx, dy] : c.at) want |= x == 5 + dx && y == 5 + dy;
        EXPECT_EQ(Px(n, x, y), want ? 0xFF000000u | A : 0x11111111u) << c.what << " at " << x << "," << y;
      }
    EXPECT_EQ(Rec(n)->hasAlpha, 1);
    Obj_Delete(n);
  }
}

TEST_F(TextDraw, WholeCellDropRule) {
  PaintAll();
  struct Case {
    const char* what;
    uint32_t w, h;
    int32_t size, lh;
    int direction;
    int64_t x, y;
    bool drawn;
  };
  const Case cases[] = {
      {"fits exactly", 8, 4, 8, 4, 0, 0, 0, true},
      {"one pixel past the right edge", 8, 4, 8, 4, 0, 1, 0, false},
      {"one pixel past the bottom", 8, 4, 8, 4, 0, 0, 1, false},
      {"left of the image", 8, 4, 8, 4, 0, -1, 0, false},
      {"quarter turn writes lineHeight x size: fits a 4 x 8 image", 4, 8, 8, 4, 1, 0, 0, true},
      {"quarter turn in an 8 x 4 image would write outside", 8, 4, 8, 4, 1, 0, 0, false},
      {"three-quarter turn likewise", 8, 4, 8, 4, 3, 0, 0, false},
      {"half turn keeps the cell's shape", 8, 4, 8, 4, 2, 0, 0, true},
      {"a direction without placement is placed as direction 0", 8, 4, 8, 4, 6, 0, 0, true},
      {"a pen far outside", 8, 4, 8, 4, 0, INT64_MAX, INT64_MIN, false},
      {"size 0 draws nothing", 8, 4, 0, 4, 0, 0, 0, false},
      {"line height 0 draws nothing", 8, 4, 8, 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    TreeNode* n = Image(c.w, c.h, 0x11111111);
    w0Rec->hasDirty = 0;
    int32_t advance = Draw(n, c.size, c.lh, 0, 0, c.x, c.y, 0, 0, c.direction);
    EXPECT_EQ(advance, c.size / 2) << c.what << ": the pen advances either way";
    int changed = 0;
    for (uint32_t i = 0; i < c.w * c.h; i++) changed += Rec(n)->pixels[i] != 0x11111111u;
    EXPECT_EQ(changed, c.drawn ? int(c.w * c.h) : 0) << c.what;
    EXPECT_EQ(w0Rec->hasDirty, c.drawn ? 1 : 0) << c.what;
    Obj_Delete(n);
  }
}

TEST_F(TextDraw, GradientAndPlacement) {
  // A glyph with ink in the cell's top-left pixel only (sharp) shows where
  // cell pixel (0, 0) lands; full ink shows the colour spread.
  struct Case {
    const char* what;
    int mode, direction;
    int32_t size, lh;
    uint32_t w, h;
    std::vector<std::tuple<int, int, uint32_t>> expect;   // image x, y, colour
  };
  const Case cases[] = {
      {"mode 1: A on top, B at the bottom", 1, 0, 3, 3, 3, 3, {{0, 0, A}, {2, 0, A}, {0, 2, B}, {2, 2, B}, {1, 1, 0x808080}}},
      // The cell shows A left and B right and turns a quarter clockwise.
      {"mode 1, direction 1: the turned cell shows A on top", 1, 1, 3, 3, 3, 3, {{0, 0, A}, {2, 0, A}, {0, 2, B}, {2, 2, B}}},
      {"mode 3: A left, B right", 3, 0, 4, 2, 4, 2, {{0, 0, A}, {0, 1, A}, {3, 0, B}, {3, 1, B}, {1, 0, 0x5A6065}}},
      {"one-pixel cell: the top-left colour", 1, 0, 1, 1, 1, 1, {{0, 0, A}}},
      {"one pixel high: left to right only", 3, 0, 3, 1, 3, 1, {{0, 0, A}, {2, 0, B}}},
  };
  PaintAll();
  for (const Case& c : cases) {
    TreeNode* n = Image(c.w, c.h, 0);
    Draw(n, c.size, c.lh, 0, 0, 0, 0, 0, c.mode, c.direction);
    for (auto [x, y, colour] : c.expect) EXPECT_EQ(Px(n, x, y), 0xFF000000u | colour) << c.what << " " << x << "," << y;
    Obj_Delete(n);
  }
  // Cell pixel (0, 0) alone is ink: where it lands per direction in a 3 x 2 cell.
  Fake().paint = [](const uint8_t*, int, uint8_t* bits, int32_t side, int32_t stride) {
    FakeInk(bits, side, stride, 0, 0, 1, 1);
  };
  struct Place {
    int direction;
    uint32_t w, h;
    int x, y;
  } places[] = {{0, 3, 2, 0, 0}, {1, 2, 3, 1, 0}, {2, 3, 2, 2, 1}, {3, 2, 3, 0, 2}};
  for (const Place& p : places) {
    TreeNode* n = Image(p.w, p.h, 0);
    Draw(n, 3, 2, 0, 0, 0, 0, 1, 0, p.direction);   // blend: only ink is written
    for (uint32_t y = 0; y < p.h; y++)
      for (uint32_t x = 0; x < p.w; x++)
        EXPECT_EQ(Px(n, x, y), int(x) == p.x && int(y) == p.y ? 0xFF000000u | A : 0u)
            << "direction " << p.direction << " at " << x << "," << y;
    Obj_Delete(n);
  }
}

TEST_F(TextDraw, SmoothAndSharpBlits) {
  // Smooth glyph at size 4: cell column 0 fully inked (16 samples), column 1
  // 15 samples, column 2 one sample, column 3 none; only the first row.
  Fake().paint = [](const uint8_t*, int, uint8_t* bits, int32_t side, int32_t stride) {
    FakeInk(bits, side, stride, 0, 0, 4, 4);
    FakeInk(bits, side, stride, 4, 0, 8, 4);
    bits[3 * stride + 0] |= 0x01;   // one sample of column 1 back to background
    FakeInk(bits, side, stride, 8, 0, 9, 1);
  };
  struct Case {
    const char* what;
    int smoothing, blend;
    uint32_t fill;
    uint32_t row0[4];
    uint32_t row1;   // cell pixel (0, 1)
  };
  const uint32_t C = 0xC08040;
  const Case cases[] = {
      {"smooth replace: coverage as alpha, no ink transparent", 1, 0, 0xFF123456,
       {0xFF000000 | C, 0xFF000000 | C, 0x12000000 | C, C}, C},
      {"smooth blend over transparent: full coverage is the exact colour", 1, 1, 0x00000000,
       {0xFF000000 | C, 0xFF000000 | C, 0x12C08040, 0x00C08040}, 0x00C08040},
      {"smooth blend over opaque white", 1, 1, 0xFFFFFFFF,
       {0xFF000000 | C, 0xFFC08040, 0xFFFBF6F1, 0xFFFFFFFF}, 0xFFFFFFFF},
      {"sharp replace: ink opaque colour, the rest opaque black", 0, 0, 0x00123456,
       {0xFF000000 | C, 0xFF000000 | C, 0xFF000000 | C, 0xFF000000 | C}, 0xFF000000 | C},
  };
  for (const Case& c : cases) {
    TreeNode* n = Image(4, 2, c.fill);
    Draw(n, 4, 2, c.smoothing, 0, 0, 0, c.blend, 0, 0, C, 0xFFFFFFFF);
    for (int x = 0; x < 4; x++) EXPECT_EQ(Px(n, x, 0), c.row0[x]) << c.what << " column " << x;
    EXPECT_EQ(Px(n, 0, 1), c.row1) << c.what;
    Obj_Delete(n);
  }
  // Sharp blend writes only ink pixels.
  Fake().paint = [](const uint8_t*, int, uint8_t* bits, int32_t side, int32_t stride) {
    FakeInk(bits, side, stride, 1, 0, 2, 1);
  };
  TreeNode* n = Image(3, 1, 0x00ABCDEF);
  Draw(n, 3, 1, 0, 0, 0, 0, 1, 0, 0, C, 0xFFFFFFFF);
  EXPECT_EQ(Px(n, 0, 0), 0x00ABCDEFu);
  EXPECT_EQ(Px(n, 1, 0), 0xFF000000u | C);
  EXPECT_EQ(Px(n, 2, 0), 0x00ABCDEFu);
}

// The blend divides without a division instruction; both must agree with
// the plain arithmetic everywhere the blend reaches.
TEST(TextBlend, DivisionAndPixelMatchThePlainFormula) {
  for (int32_t d = 1; d <= 256; d++)
    for (int32_t x = -65536; x <= 65536; x++)
      if (CgText_DivideSmall(x, d) != x / d) {
        ADD_FAILURE() << x << " / " << d;
        return;
      }
  int wrong = 0;
  for (uint32_t a = 0; a < 256; a++)
    for (uint32_t cov = 0; cov < 256; cov++)
      for (uint32_t o : {0u, 1u, 77u, 128u, 254u, 255u})
        for (uint32_t c : {0u, 3u, 200u, 255u}) {
          uint32_t old = a << 24 | o << 16 | (255 - o) << 8 | o / 2;
          uint32_t colour = c << 16 | (255 - c) << 8 | c / 3;
          int k = int(cov) + 1;
          int a2 = (k + int(a) - ((k * int(a)) >> 8) - 1) & 255;
          uint32_t want = uint32_t(a2) << 24;
          for (int s = 0; s <= 16; s += 8) {
            int oc = int(old >> s & 255), cc = int(colour >> s & 255);
            want |= uint32_t((oc + (cc - oc) * k / (a2 + 1)) & 255) << s;
          }
          wrong += CgText_BlendPixel(old, colour, cov) != want;
        }
  EXPECT_EQ(wrong, 0);
}

// The row blend over opaque pixels (four at a time, then one by one), with
// a colour per pixel or one for the row, gives the bytes of the pixel blend
// for every channel value, colour and coverage.
TEST(TextBlend, RowOverOpaqueMatchesThePixelBlend) {
  constexpr int N = 256 + 3;   // a tail after the groups of four
  std::vector<uint32_t> row(N), colours(N);
  std::vector<uint8_t> cover(N);
  int wrong = 0;
  for (uint32_t cov = 0; cov < 256; cov++)
    for (uint32_t c = 0; c < 256; c++) {
      for (int i = 0; i < N; i++) {
        uint32_t o = uint32_t(i) & 255;
        row[i] = 0xFF000000u | o << 16 | (255 - o) << 8 | ((o * 7) & 255);
        colours[i] = c << 16 | (255 - c) << 8 | ((c + uint32_t(i)) & 255);
        cover[i] = uint8_t(i < 256 ? cov : (cov + uint32_t(i)) & 255);
      }
      std::vector<uint32_t> want(N), wantSolid(N), solid = row;
      for (int i = 0; i < N; i++) {
        want[i] = CgText_BlendPixel(row[i], colours[i], cover[i]);
        wantSolid[i] = CgText_BlendPixel(row[i], colours[0], cover[i]);
      }
      CgText_BlendRowOverOpaque(row.data(), colours.data(), cover.data(), N);
      CgText_BlendRowOverOpaqueSolid(solid.data(), colours[0], cover.data(), N);
      for (int i = 0; i < N; i++) wrong += (row[i] != want[i]) + (solid[i] != wantSolid[i]);
    }
  EXPECT_EQ(wrong, 0);
}

// Nine stamps drawn as one outline give the bytes of nine single draws at
// the same offsets, whether or not the area under them is all opaque.
TEST_F(TextDraw, OutlineEqualsItsStampsOneByOne) {
  // Diagonal stripes: every coverage level from none to full.
  Fake().paint = [](const uint8_t*, int, uint8_t* bits, int32_t side, int32_t stride) {
    for (int y = 0; y < 40; y++)
      for (int x = 0; x < 40; x++)
        if ((x + 3 * y) % 7 < 3 || x == y) FakeInk(bits, side, stride, x, y, x + 1, y + 1);
  };
  struct Case {
    const char* what;
    int hx, hy;   // a pixel that is not opaque; -1: none
    int direction, mode;
  };
  const Case cases[] = {
      {"all opaque", -1, -1, 0, 0},
      {"a clear pixel at the outline's top left", 4, 4, 0, 0},
      {"a clear pixel at its bottom right", 4 + 2 * 2 + 9, 4 + 2 * 2 + 9, 0, 0},
      {"a clear pixel in the middle", 10, 11, 0, 0},
      {"a clear pixel outside the outline", 1, 1, 0, 0},
      {"gradient, all opaque", -1, -1, 0, 5},
      {"quarter turn, a clear pixel in the middle", 10, 11, 1, 1},
  };
  for (const Case& c : cases) {
    TreeNode* one = Image(24, 24, 0xFF204060, "one");
    TreeNode* nine = Image(24, 24, 0xFF204060, "nine");
    if (c.hx >= 0) {
      Rec(one)->pixels[c.hy * 24 + c.hx] = 0x00FFFFFF;
      Rec(nine)->pixels[c.hy * 24 + c.hx] = 0x00FFFFFF;
    }
    // Pen (6, 6), cell 10 x 10, outline 2: the outline covers (4, 4) to (17, 17).
    Draw(one, 10, 10, 1, 2, 6, 6, 1, c.mode, c.direction, A, B);
    const int offsets[9][2] = {{2, -2}, {2, 0}, {2, 2}, {0, -2}, {0, 0}, {0, 2}, {-2, -2}, {-2, 0}, {-2, 2}};
    for (const auto& o : offsets) Draw(nine, 10, 10, 1, 0, 6 + o[0], 6 + o[1], 1, c.mode, c.direction, A, B);
    int differ = 0, changed = 0;
    for (int i = 0; i < 24 * 24; i++) {
      differ += Rec(one)->pixels[i] != Rec(nine)->pixels[i];
      changed += Rec(one)->pixels[i] != 0xFF204060u;
    }
    EXPECT_EQ(differ, 0) << c.what;
    EXPECT_GT(changed, 50) << c.what;
    Obj_Delete(one);
    Obj_Delete(nine);
  }
}

// Smooth coverage counted from random glyph bitmaps (every ink density,
// ink beyond the cell's columns too) at odd, even and the largest sizes:
// replace mode writes each cell's coverage as alpha, blend mode over opaque
// pixels gives the pixel blend with that coverage.
TEST_F(TextDraw, SmoothCoverageCountsEachFourByFourBlock) {
  uint32_t seed = 12345;
  Fake().paint = [&seed](const uint8_t*, int, uint8_t* bits, int32_t side, int32_t stride) {
    for (int32_t y = 0; y < side; y++)
      for (int32_t x = 0; x < side; x++) {
        seed = seed * 1103515245u + 12345u;
        // Bands of rows from no ink to all ink.
        if ((seed >> 16) % 4 < uint32_t(y / 4 % 5)) FakeInk(bits, side, stride, x, y, x + 1, y + 1);
      }
  };
  const uint32_t C = 0x3C8AF1;
  for (int32_t size : {1, 2, 3, 5, 8, 9, 15, 16, 17, 24, 31, 33, 100, 256}) {
    for (int blend : {0, 1}) {
      TreeNode* n = Image(uint32_t(size), uint32_t(size), 0);
      for (int32_t i = 0; i < size * size; i++) Rec(n)->pixels[i] = 0xFF000000u | uint32_t(i) * 2654435761u >> 8;
      std::vector<uint32_t> before(Rec(n)->pixels, Rec(n)->pixels + size * size);
      Draw(n, size, size, 1, 0, 0, 0, blend, 0, 0, C, 0xFFFFFFFF);
      const GlyphSlot& g = g_glyphGdi[0];
      int wrong = 0, levels = 0;
      bool seen[17] = {};
      for (int32_t r = 0; r < size; r++)
        for (int32_t c = 0; c < size; c++) {
          int ink = 0;
          for (int y = 4 * r; y < 4 * r + 4; y++)
            for (int x = 4 * c; x < 4 * c + 4; x++) ink += !(g.bits[y * g.stride + x / 8] & (0x80 >> (x & 7)));
          levels += !seen[ink];
          seen[ink] = true;
          uint32_t alpha = ink * 18 < 255 ? uint32_t(ink) * 18 : 255;
          uint32_t old = before[size_t(r) * size + c];
          uint32_t want = blend ? CgText_BlendPixel(old, C, alpha) : alpha << 24 | C;
          wrong += Px(n, c, r) != want;
        }
      EXPECT_EQ(wrong, 0) << "size " << size << " blend " << blend;
      if (size >= 24) {
        EXPECT_EQ(levels, 17) << "size " << size;
      }
      Obj_Delete(n);
    }
  }
}

TEST_F(TextDraw, RowsBeyondTheBitmapAreNotDrawn) {
  // Size 0..7 glyphs are 64 bits square: a smooth cell reads 4 rows per
  // pixel row, so rows from 16 on have no source and stay as they were.
  PaintAll();
  TreeNode* n = Image(4, 20, 0x11111111);
  Draw(n, 4, 20, 1, 0, 0, 0);
  EXPECT_EQ(Px(n, 0, 15), 0xFF000000u | A);
  EXPECT_EQ(Px(n, 0, 16), 0x11111111u);
  EXPECT_EQ(Px(n, 3, 19), 0x11111111u);
}

// When the slot's font cannot be made no glyph exists: the cell is not
// drawn at all, in any mode, and the pen does not move; a glyph made before
// in another style is not drawn in its place.
TEST_F(TextDraw, AFontThatCannotBeMadeDrawsNothing) {
  PaintAll();
  struct Case {
    const char* what;
    int smoothing, blend;
    int64_t stamp;
  };
  const Case cases[] = {
      {"smooth, replace", 1, 0, 0}, {"smooth, blend", 1, 1, 0}, {"sharp, replace", 0, 0, 0},
      {"sharp, blend", 0, 1, 0},    {"smooth outline", 1, 0, 3},  {"sharp shadow", 0, 0, 13},
  };
  for (const Case& c : cases) {
    for (bool madeBefore : {false, true}) {
      FakeInstall({{"F", SJ_JAPANESE, PLAT_PITCH_FIXED}});
      PaintAll();
      TreeNode* n = Image(40, 40, 0x11223344);
      if (madeBefore) {
        // Size 12 works; the next style (size 10) cannot be made.
        TreeNode* other = Image(40, 40, 0, "other");
        EXPECT_EQ(Draw(other, 12, 12, c.smoothing, 0, 0, 0, c.blend), 6) << c.what;
        Obj_Delete(other);
      }
      Fake().failCreate = true;
      w0Rec->hasDirty = 0;
      EXPECT_EQ(Draw(n, 10, 10, c.smoothing, c.stamp, 12, 12, c.blend), 0) << c.what;
      int changed = 0;
      for (uint32_t i = 0; i < 40 * 40; i++) changed += Rec(n)->pixels[i] != 0x11223344u;
      EXPECT_EQ(changed, 0) << c.what << (madeBefore ? " after a glyph was made" : "");
      EXPECT_EQ(w0Rec->hasDirty, 0) << c.what;
      EXPECT_EQ(g_quitRequested, 1) << c.what << ": the failure is reported, fatal";
      g_quitRequested = 0;
      Err_ResetForTest();
      Obj_Delete(n);
    }
  }
}

}  // namespace
