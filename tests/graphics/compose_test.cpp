// Composition, cross-fade, masks, trim and canvas on small images, with
// positions far outside the images, objects without pixels, and the window
// screen record.
#include <array>
#include <cstring>
#include <functional>

#include "display/window.h"
#include "graphics/compose.h"
#include "graphics/pixel_kernels.h"
#include "platform/dialog/plat_dialog.h"
#include "tests/graphics/fx_image.h"

namespace {

// "リサイズ後のサイズが不正です。"
const std::string CANVAS_BOX =
    "\x83\x8a\x83\x54\x83\x43\x83\x59\x8c\xe3\x82\xcc\x83\x54\x83\x43\x83\x59\x82\xaa\x95\x73"
    "\x90\xb3\x82\xc5\x82\xb7\x81\x42";

// Fixture that puts three 1x1 objects into the graphics tree. The image tests size and colour them
// with FillImage, run one Cg_ call on their records, then read single pixels and flags back.
// Cg_CopyRegion and Cg_BlitClipped are tested on plain vectors instead, and the window screen on
// g_windows.
class ComposeTest : public GraphicsTree {
 protected:
  void SetUp() override {
    GraphicsTree::SetUp();
    a = Add("a", false, 0, 0, 1, 1);
    b = Add("b", false, 0, 0, 1, 1);
    c = Add("c", false, 0, 0, 1, 1);
  }
  void TearDown() override {
    // Runs over all window slots whether or not the test allocated a screen, so
    // Cg_FreeWindowScreen has to accept a window that has none. It comes before the base TearDown,
    // while the tree still stands.
    for (int i = 0; i < WND_COUNT; i++) Cg_FreeWindowScreen(i);
    GraphicsTree::TearDown();
  }
  // Texts of the kind 0 dialog records in log order. It does not empty the log, so a test that
  // wants the boxes of one call must clear the log first.
  std::vector<std::string> Boxes() {
    std::vector<std::string> out;
    for (const PlatDialogRecord& r : Plat_DialogLog())
      if (r.kind == 0) out.push_back(r.text);
    return out;
  }
  TreeNode *a = nullptr, *b = nullptr, *c = nullptr;
};

uint32_t Opaque(uint32_t x, uint32_t y) { return Distinct(x, y); }
uint32_t Clear(uint32_t, uint32_t) { return 0x00000000u; }

TEST_F(ComposeTest, ComposeOverPlacesAndClips) {
  struct Case {
    const char* what;
    int64_t x0, y0;
    int16_t opacity;
    // destination pixel (dx, dy) expected to hold first-image pixel (sx, sy); -1: unchanged
    std::vector<std::array<int64_t, 4>> checks;
  };
  // The positions are 64-bit. 2^32 has zero in its low 32 bits, so a position cut to 32 bits would
  // draw the far right image at (0, 0) and fail. At -10 the destination pixel (49, 49) shows 49 +
  // 10 = 59 of the first image.
  const Case cases[] = {
      {"(-10, -10) of 100x100 onto 50x50", -10, -10, 256, {{0, 0, 10, 10}, {49, 49, 59, 59}, {20, 5, 30, 15}}},
      {"inside", 3, 4, 256, {{3, 4, 0, 0}, {2, 4, -1, -1}, {49, 49, 46, 45}}},
      {"opacity 0 changes nothing", 0, 0, 0, {{0, 0, -1, -1}, {10, 10, -1, -1}}},
      {"far right: nothing", int64_t(1) << 32, 0, 256, {{0, 0, -1, -1}, {49, 0, -1, -1}}},
      {"far left: nothing", -(int64_t(1) << 32) + 10, 0, 256, {{0, 0, -1, -1}, {9, 0, -1, -1}}},
      {"huge both ways", INT64_MAX, INT64_MIN, 256, {{0, 0, -1, -1}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Both images are filled again for each case because the composition writes into b.
    FillImage(Rec(a), 100, 100, Opaque);
    FillImage(Rec(b), 50, 50, [](uint32_t, uint32_t) { return 0xFF010101u; });
    Rec(a)->opacity = k.opacity;
    Rec(b)->hasAlpha = 0;
    ASSERT_EQ(Cg_ComposeOver(a, b, k.x0, k.y0, 0, 0, 1), 0);
    // The flag follows the opacity and not the overlap: the far cases draw no pixel and still end
    // with hasAlpha 1, while opacity 0 returns before the flag is set.
    EXPECT_EQ(Rec(b)->hasAlpha, k.opacity == 0 ? 0 : 1);
    for (auto [dx, dy, sx, sy] : k.checks) {
      const uint32_t want = sx < 0 ? 0xFF010101u : Opaque(uint32_t(sx), uint32_t(sy));
      EXPECT_EQ(At(Rec(b), uint32_t(dx), uint32_t(dy)), want) << dx << "," << dy;
    }
  }
}

TEST_F(ComposeTest, ComposeRowsUseTheOverKernels) {
  // A half-transparent first image at opacity 128 over an opaque second one:
  // each row is what the over kernels give for the same bytes.
  FillImage(Rec(a), 4, 2, [](uint32_t x, uint32_t) { return Bgra(200, 100, 50, 60 * x); });
  FillImage(Rec(b), 4, 2, [](uint32_t, uint32_t) { return Bgra(10, 20, 30, 255); });
  Rec(a)->opacity = 128;
  // Cg_ComposeOver must ignore this opacity, as the expected row below is made with 128 alone.
  // Only the dual form further down uses the 200.
  Rec(b)->opacity = 200;
  std::vector<uint32_t> want(4, Bgra(10, 20, 30, 255));
  std::vector<uint32_t> row(4);
  // Takes the source bytes from row 0. The fill ignores y, so the same row also predicts row 1,
  // which is the one compared after the call.
  for (uint32_t x = 0; x < 4; x++) row[x] = At(Rec(a), x, 0);
  // The kernel blends into its first argument, so want has to start as the destination's pixels.
  // The length is in bytes: 4 pixels of 4 bytes are 16.
  g_pixelKernels.overOpacity(reinterpret_cast<uint8_t*>(want.data()), reinterpret_cast<uint8_t*>(row.data()), 128, 16);
  ASSERT_EQ(Cg_ComposeOver(a, b, 0, 0, 0, 0, 1), 0);
  for (uint32_t x = 0; x < 4; x++) EXPECT_EQ(At(Rec(b), x, 1), want[x]);

  // Both opacities: slot 25, or slot 24 when the first is fully opaque.
  for (int16_t first : {int16_t(256), int16_t(77)}) {
    // The earlier composition changed b, so its pixels are reset before each run. Its opacity has
    // to stay 200 through the refill, since the expected rows are computed with 200.
    FillImage(Rec(b), 4, 2, [](uint32_t, uint32_t) { return Bgra(10, 20, 30, 255); });
    Rec(a)->opacity = first;
    std::vector<uint32_t> dual(4, Bgra(10, 20, 30, 255));
    if (first == 256)
      g_pixelKernels.overDstOpacity(reinterpret_cast<uint8_t*>(dual.data()), reinterpret_cast<uint8_t*>(row.data()), 200, 16);
    else
      g_pixelKernels.overBothOpacity(reinterpret_cast<uint8_t*>(dual.data()), reinterpret_cast<uint8_t*>(row.data()), 200, first, 16);
    ASSERT_EQ(Cg_ComposeOverDual(a, b, 0, 0, 0, 0, 1), 0);
    for (uint32_t x = 0; x < 4; x++) EXPECT_EQ(At(Rec(b), x, 0), dual[x]) << first;
  }
  // No early return for opacity 0 in the dual form: the flag is set.
  Rec(a)->opacity = 0;
  Rec(b)->hasAlpha = 0;
  Cg_ComposeOverDual(a, b, 0, 0, 0, 0, 1);
  EXPECT_EQ(Rec(b)->hasAlpha, 1);
}

TEST_F(ComposeTest, CrossFade) {
  struct Case {
    const char* what;
    int64_t v;
    uint32_t secondW, secondH;
    uint32_t at00;
  };
  // First: blue 0; second: blue 255. Slot 8: first + (second - first) * ratio / 256.
  const Case cases[] = {
      {"255 gives the second", 255, 8, 8, Bgra(255, 0, 0, 255)},
      {"larger values the same", 100000, 8, 8, Bgra(255, 0, 0, 255)},
      {"0 gives ratio 1", 0, 8, 8, Bgra(0, 0, 0, 255)},
      {"below 0 counts as 0", -50, 8, 8, Bgra(0, 0, 0, 255)},
      {"127 halfway", 127, 8, 8, Bgra(127, 0, 0, 255)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    FillImage(Rec(a), 8, 8, [](uint32_t, uint32_t) { return Bgra(0, 0, 0, 255); });
    FillImage(Rec(b), k.secondW, k.secondH, [](uint32_t, uint32_t) { return Bgra(255, 0, 0, 255); });
    // Starts from alpha 0 while the expected colours have alpha 255, so a pixel the fade skipped
    // cannot pass, not even in the cases where blue stays 0.
    FillImage(Rec(c), 8, 8, Clear);
    ASSERT_EQ(Cg_CrossFade(a, b, c, 0, 0, 0, 0, k.v, 2), 0);
    EXPECT_EQ(Rec(c)->hasAlpha, 1);
    EXPECT_EQ(At(Rec(c), 0, 0), k.at00);
    EXPECT_EQ(At(Rec(c), 7, 7), k.at00);
  }
  // A smaller second image fades only the part it covers.
  FillImage(Rec(a), 8, 8, [](uint32_t, uint32_t) { return Bgra(0, 0, 0, 255); });
  FillImage(Rec(b), 3, 2, [](uint32_t, uint32_t) { return Bgra(255, 0, 0, 255); });
  FillImage(Rec(c), 10, 10, Clear);
  // The 3x2 second image placed at (1, 1) covers x 1 to 3 and y 1 to 2. (3, 2) is therefore the
  // last faded pixel, and (4, 1) and (1, 3) lie just outside, although the 8x8 first image reaches
  // them.
  ASSERT_EQ(Cg_CrossFade(a, b, c, 1, 1, 0, 0, 255, 2), 0);
  EXPECT_EQ(At(Rec(c), 1, 1), Bgra(255, 0, 0, 255));
  EXPECT_EQ(At(Rec(c), 3, 2), Bgra(255, 0, 0, 255));
  EXPECT_EQ(At(Rec(c), 4, 1), 0u);
  EXPECT_EQ(At(Rec(c), 1, 3), 0u);
  // Without pixels in the third image only the flag changes.
  TreeNode* bare = Add("bare", false, 0, 0, 4, 4);
  Rec(bare)->hasAlpha = 0;
  EXPECT_EQ(Cg_CrossFade(a, b, bare, 0, 0, 0, 0, 255, 2), 0);
  EXPECT_EQ(Rec(bare)->hasAlpha, 1);
  EXPECT_EQ(Rec(bare)->pixelBuffer, nullptr);
}

TEST_F(ComposeTest, MasksCompareWholePixels) {
  struct Case {
    const char* what;
    bool keepEqual;
    bool identical;
    uint32_t at11;
  };
  const Case cases[] = {
      {"different on identical images clears", false, true, 0u},
      {"equal on identical images keeps", true, true, Distinct(1, 1)},
      {"different on changed pixels takes the first", false, false, Distinct(1, 1)},
      {"equal on changed pixels clears", true, false, 0u},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    FillImage(Rec(a), 4, 4, Distinct);
    // The changed image differs only in the lowest bit of the alpha byte. A comparison of the
    // colour bytes alone would take the two images as identical.
    FillImage(Rec(b), 4, 4, [&](uint32_t x, uint32_t y) { return k.identical ? Distinct(x, y) : Distinct(x, y) ^ 0x01000000u; });
    Rec(b)->hasAlpha = 0;
    if (k.keepEqual) Cg_MaskEqual(a, b, 0, 0, 0, 0, 0, 1);
    else Cg_MaskDifferent(a, b, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(At(Rec(b), 1, 1), k.at11);
    EXPECT_EQ(Rec(b)->hasAlpha, 1);
  }
  // Offsets: only the overlap is touched.
  FillImage(Rec(a), 2, 2, Distinct);
  FillImage(Rec(b), 4, 4, Distinct);
  // The 2x2 image lands on x and y 2 to 3. If the offset were ignored, (0, 0) would be compared
  // with its equal and cleared to 0.
  Cg_MaskDifferent(a, b, 2, 2, 0, 0, 0, 1);
  EXPECT_EQ(At(Rec(b), 0, 0), Distinct(0, 0));
  EXPECT_EQ(At(Rec(b), 2, 2), Distinct(0, 0));   // differs from (2, 2): takes the first's (0, 0)
}

TEST_F(ComposeTest, AutoTrim) {
  // One pixel of alpha 0x80 at (5, 7) in a field of alpha 0, so the box to trim to is that single
  // pixel.
  auto one = [](uint32_t x, uint32_t y) { return (x == 5 && y == 7) ? 0x80FF0000u : 0x00808080u; };
  struct Case {
    const char* what;
    uint8_t mask, threshold;
    uint32_t w, h;
    uint32_t sx, sy;   // first-image pixel at output (0, 0)
  };
  // Mask bit 8 trims the top, 5 the bottom and right together, and the remaining 2 the left. Top
  // only leaves 12 - 7 = 5 rows; bottom and right leave 5 + 1 by 7 + 1. A pixel counts when its
  // unsigned alpha is above the threshold read as a signed byte, so at -56 even alpha 0 counts.
  const Case cases[] = {
      {"all sides", 15, 0, 1, 1, 5, 7},
      {"no side", 0, 0, 10, 12, 0, 0},
      {"top only", 8, 0, 10, 5, 0, 7},
      {"bottom and right", 5, 0, 6, 8, 0, 0},
      {"threshold 0x80 is -128: every pixel counts", 15, 0x80, 10, 12, 0, 0},
      {"threshold 200 is -56: every pixel counts", 15, 200, 10, 12, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    FillImage(Rec(a), 10, 12, one);
    Rec(a)->hasAlpha = 1;
    // With no second object and 0 for the third argument, the result replaces the image in a
    // itself.
    ASSERT_EQ(Cg_AutoTrim(a, nullptr, 0, k.mask, k.threshold), 0);
    EXPECT_EQ(Rec(a)->width, k.w);
    EXPECT_EQ(Rec(a)->height, k.h);
    EXPECT_EQ(At(Rec(a), 0, 0), one(k.sx, k.sy));
  }
  // Nothing counts: no box to trim to, every side stays.
  FillImage(Rec(a), 10, 12, [](uint32_t, uint32_t) { return 0x00808080u; });
  ASSERT_EQ(Cg_AutoTrim(a, nullptr, 0, 15, 0), 0);
  EXPECT_EQ(Rec(a)->width, 10u);
  EXPECT_EQ(Rec(a)->height, 12u);
  // Into a second object of the result's size: its pixels are rewritten.
  FillImage(Rec(a), 10, 12, one);
  FillImage(Rec(b), 1, 1, Clear);
  // Kept to show that b's buffer is reused and not allocated anew when the size already fits.
  uint32_t* buffer = Rec(b)->pixelBuffer;
  ASSERT_EQ(Cg_AutoTrim(a, b, 1, 15, 0), 0);
  EXPECT_EQ(Rec(b)->pixelBuffer, buffer);
  EXPECT_EQ(At(Rec(b), 0, 0), 0x80FF0000u);
  // The source keeps its size when the result goes into a second object.
  EXPECT_EQ(Rec(a)->width, 10u);
  // A first object without pixels does nothing.
  TreeNode* bare = Add("bare", false, 0, 0, 5, 5);
  EXPECT_EQ(Cg_AutoTrim(bare, b, 1, 15, 0), 0);
  EXPECT_EQ(Rec(b)->pixelBuffer, buffer);
}

TEST_F(ComposeTest, ResizeCanvas) {
  struct Case {
    const char* what;
    int32_t l, r, t, btm;
    int result;
    uint32_t w, h;
    uint8_t hasAlpha;
  };
  // Margins are added to the 10x10 size, and negative ones crop. Two INT32_MAX margins plus 10
  // would wrap to 8 in 32 bits, which looks like a valid width, so the sum must be made in a wider
  // type. A refused size leaves the image as it was; hasAlpha becomes 1 only where the canvas
  // grows.
  const Case cases[] = {
      {"margins 2 3 4 5", 2, 3, 4, 5, 0, 15, 19, 1},
      {"crop 2 left", -2, 0, 0, 0, 0, 8, 10, 0},
      {"crop all of it", -10, 0, 0, 0, -1, 10, 10, 0},
      {"overflowing margins", INT32_MAX, INT32_MAX, 0, 0, -1, 10, 10, 0},
      {"far negative", INT32_MIN, 0, INT32_MIN, 0, -1, 10, 10, 0},
      // An image is at most 8192 high as well as wide.
      {"8192 high", 0, 0, 0, 8182, 0, 10, 8192, 1},
      {"8193 high", 0, 0, 0, 8183, -1, 10, 10, 0},
      {"8192 x 30001", 0, 8182, 0, 29991, -1, 10, 10, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    FillImage(Rec(a), 10, 10, Distinct);
    Rec(a)->hasAlpha = 0;
    // Cleared per case so that Boxes() returns only what this call showed.
    Plat_DialogLogClear();
    EXPECT_EQ(Cg_ResizeCanvas(a, nullptr, 0, k.l, k.r, k.t, k.btm), k.result);
    EXPECT_EQ(Rec(a)->width, k.w);
    EXPECT_EQ(Rec(a)->height, k.h);
    EXPECT_EQ(Rec(a)->hasAlpha, k.hasAlpha);
    // The box text is compared only for the crop that leaves a width of 10 - 10 = 0.
    if (k.result != 0 && k.l == -10) {
      EXPECT_EQ(Boxes(), std::vector<std::string>{CANVAS_BOX});
    }
  }
  FillImage(Rec(a), 10, 10, Distinct);
  ASSERT_EQ(Cg_ResizeCanvas(a, nullptr, 0, 2, 3, 4, 5), 0);
  // The old image starts at (left, top) = (2, 4) and ends at (11, 13). Column 12 and row 14 are
  // the first of the right and bottom margins, filled with grey of alpha 0.
  EXPECT_EQ(At(Rec(a), 0, 0), 0x00808080u);
  EXPECT_EQ(At(Rec(a), 2, 4), Distinct(0, 0));
  EXPECT_EQ(At(Rec(a), 11, 13), Distinct(9, 9));
  EXPECT_EQ(At(Rec(a), 12, 13), 0x00808080u);
  EXPECT_EQ(At(Rec(a), 11, 14), 0x00808080u);
  FillImage(Rec(a), 10, 10, Distinct);
  // Crops 2 columns left, 1 right and 3 rows below, which leaves 7x7. Output (6, 6) is source (8,
  // 6), as only the left crop shifts the pixels.
  ASSERT_EQ(Cg_ResizeCanvas(a, b, 1, -2, -1, 0, -3), 0);
  EXPECT_EQ(Rec(b)->width, 7u);
  EXPECT_EQ(Rec(b)->height, 7u);
  EXPECT_EQ(At(Rec(b), 0, 0), Distinct(2, 0));
  EXPECT_EQ(At(Rec(b), 6, 6), Distinct(8, 6));
  EXPECT_EQ(Rec(a)->width, 10u);
}

TEST_F(ComposeTest, ObjectsWithoutPixelsChangeNothing) {
  TreeNode* bare = Add("bare", false, 0, 0, 4, 4);
  FillImage(Rec(a), 4, 4, Distinct);
  // Wraps the calls in one signature so each can run with the bare object on either side.
  // Cg_CrossFade is left out because it sets the flag even on a target without pixels.
  struct Case {
    const char* what;
    std::function<int(TreeNode*, TreeNode*)> run;
  };
  const Case cases[] = {
      {"over", [](TreeNode* f, TreeNode* s) { return Cg_ComposeOver(f, s, 0, 0, 0, 0, 1); }},
      {"over dual", [](TreeNode* f, TreeNode* s) { return Cg_ComposeOverDual(f, s, 0, 0, 0, 0, 1); }},
      {"mask different", [](TreeNode* f, TreeNode* s) { return Cg_MaskDifferent(f, s, 0, 0, 0, 0, 0, 1); }},
      {"mask equal", [](TreeNode* f, TreeNode* s) { return Cg_MaskEqual(f, s, 0, 0, 0, 0, 0, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rec(a)->hasAlpha = 0;
    Rec(bare)->hasAlpha = 0;
    EXPECT_EQ(c.run(a, bare), 0);   // receiving image without pixels
    EXPECT_EQ(c.run(bare, a), 0);   // first image without pixels
    EXPECT_EQ(Rec(bare)->hasAlpha, 0);
    EXPECT_EQ(Rec(a)->hasAlpha, 0);
    EXPECT_EQ(Rec(bare)->pixelBuffer, nullptr);
    for (uint32_t y = 0; y < 4; y++)
      for (uint32_t x = 0; x < 4; x++) EXPECT_EQ(At(Rec(a), x, y), Distinct(x, y));
  }
  EXPECT_EQ(Cg_ResizeCanvas(bare, nullptr, 0, 1, 1, 1, 1), 0);
  EXPECT_EQ(Rec(bare)->pixelBuffer, nullptr);
}

TEST_F(ComposeTest, RowCopies) {
  std::vector<uint32_t> src(6 * 4 + 7);
  // Pixel (x, y) of the 6x4 source holds y * 6 + x + 1, so the expected lists can be read back as
  // positions.
  for (uint32_t i = 0; i < 24; i++) src[i] = i + 1;
  std::vector<uint32_t> dst(3 * 2, 0);
  // The corners are inclusive: x 2 to 4 and y 1 to 2 give 3x2 pixels, beginning with 1 * 6 + 2 + 1
  // = 9.
  Cg_CopyRegion(dst.data(), src.data(), 2, 1, 4, 2, 6, 4, 3);
  EXPECT_EQ(dst, (std::vector<uint32_t>{9, 10, 11, 15, 16, 17}));
  std::fill(dst.begin(), dst.end(), 0);
  Cg_CopyRegion(dst.data(), src.data(), 2, 2, 4, 1, 6, 4, 3);   // y0 > y1: nothing
  EXPECT_EQ(dst, std::vector<uint32_t>(6, 0));
  // Blit: (-1, -1)..(1, 0) lands at (1, 1); the destination is never left.
  std::vector<uint32_t> canvas(3 * 3, 0);
  // The source box is clipped to (0, 0)..(1, 0) first, and what is left starts at (1, 1); the cut
  // row and column do not push it further. Values 1 and 2 thus land at indices 4 and 5.
  Cg_BlitClipped(canvas.data(), src.data(), -1, -1, 1, 0, 6, 4, 1, 1, 3, 3);
  EXPECT_EQ(canvas, (std::vector<uint32_t>{0, 0, 0, 0, 1, 2, 0, 0, 0}));
  // Three extra values behind the 2x2 target show any write past its end.
  std::vector<uint32_t> small(2 * 2 + 3, 0xAB);
  Cg_BlitClipped(small.data(), src.data(), 0, 0, 5, 3, 6, 4, 0, 0, 2, 2);
  EXPECT_EQ(small, (std::vector<uint32_t>{1, 2, 7, 8, 0xAB, 0xAB, 0xAB}));
}

TEST_F(ComposeTest, WindowScreenIsItsOwnRecord) {
  ASSERT_EQ(Cg_AllocWindowScreen(1, 32, 24), 0);
  // Valid only until the next allocation for window 1, which frees this record; the check after
  // that call reads g_windows again.
  CgRecord* s = g_windows[1].screenImage;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->width, 32u);
  EXPECT_EQ(s->loadedHeight, 24u);
  // A window screen keeps its image in pixels, while pixelBuffer, which the tree objects use,
  // stays null.
  EXPECT_NE(s->pixels, nullptr);
  EXPECT_EQ(s->pixelBuffer, nullptr);
  EXPECT_EQ(s->opacity, 256);
  EXPECT_EQ(s->maskLevel, 256);
  EXPECT_EQ(s->gpuTone, 0x808080);
  EXPECT_EQ(s->gpuLevel, 128);
  EXPECT_EQ(s->visible, 1);
  EXPECT_EQ(s->tone, 0);
  EXPECT_EQ(s->saturation, 0);
  EXPECT_EQ(s->pixels[32 * 24 - 1], 0u);
  // A second call replaces it (the old one is freed; leak checks see it).
  ASSERT_EQ(Cg_AllocWindowScreen(1, 8, 8), 0);
  EXPECT_EQ(g_windows[1].screenImage->width, 8u);
  // Too wide: reported, the window keeps a record without pixels.
  EXPECT_EQ(Cg_AllocWindowScreen(2, 8193, 2), 1);
  ASSERT_NE(g_windows[2].screenImage, nullptr);
  EXPECT_EQ(g_windows[2].screenImage->pixels, nullptr);
  EXPECT_EQ(g_quitRequested, 1);
}

}  // namespace
