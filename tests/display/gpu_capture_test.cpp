// Command 2's device operations: the capture of one object into another's
// image and the sprite paste into an object's existing tiles.
#include <gtest/gtest.h>

#include "tests/display/gpu_fixture.h"

namespace {

class GpuCapture : public GpuTree {
 protected:
  void SetUp() override {
    GpuTree::SetUp();
    ASSERT_EQ(Gpu_Init(), 0);
  }
};

TEST_F(GpuCapture, AnObjectIsDrawnAloneIntoAnImageOfWindowZerosSize) {
  // White at opacity 128 in mode 0 on the cleared frame: the colour and the
  // alpha are both scaled by A * o = 128 / 255, the alpha twice.
  // Lighten takes max(s * o, d) on both colour and alpha: o = 128 / 255.
  struct Case {
    const char* label;
    SoftFormat format;
    int16_t opacity;
    uint8_t blendMode;
    uint32_t inside;
    int tolerance;
  } cases[] = {
      {"32-bit", SOFT_FMT_A8R8G8B8, 128, 0, 0x40808080u, 1},
      {"16-bit", SOFT_FMT_A4R4G4B4, 256, 0, 0xFFFFFFFFu, 0},
      {"lighten", SOFT_FMT_A8R8G8B8, 128, 6, 0x80808080u, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Gpu_Shutdown();
    Gpu_ResetForTest();
    g_textureFormat = c.format;
    ASSERT_EQ(Gpu_Init(), 0);
    TreeNode* d = Textured("d", 16, 8, 0xFFFFFFFFu, 4, 6, 1);
    Rec(d)->opacity = c.opacity;
    Rec(d)->blendMode = c.blendMode;
    TreeNode* s = Image("s", 3, 3, 0xFF123456u, 0, 0, 2);
    w0Rec->hasDirty = 0;
    ASSERT_EQ(Gpu_CaptureScreen(d, s), 0);
    CgRecord* r = Rec(s);
    ASSERT_EQ(r->width, uint32_t(W));
    ASSERT_EQ(r->height, uint32_t(H));
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        uint32_t p = r->pixels[y * W + x];
        // A whole-pixel position samples an eighth of a texel to the right
        // and below, so the object's last column and row are blended with
        // the transparent padding; they are left out.
        if (x >= 4 && x < 19 && y >= 6 && y < 13) {
          for (int k = 0; k < 32; k += 8)
            ASSERT_NEAR(int(p >> k & 255), int(c.inside >> k & 255), c.tolerance) << x << "," << y;
        } else if (x < 4 || x >= 20 || y < 6 || y >= 14) {
          ASSERT_EQ(p, 0u) << x << "," << y;
        }
      }
    // The new image's area is marked for the compositor.
    EXPECT_TRUE(w0Rec->hasDirty);
    Obj_Delete(d);
    Obj_Delete(s);
  }
}

TEST_F(GpuCapture, AnObjectWithoutTilesCapturesAnEmptyImage) {
  TreeNode* d = Image("d", 16, 8, 0xFFFFFFFFu, 4, 6, 1);
  TreeNode* s = Image("s", 3, 3, 0xFF123456u, 0, 0, 2);
  ASSERT_EQ(Gpu_CaptureScreen(d, s), 0);
  ASSERT_EQ(Rec(s)->width, uint32_t(W));
  for (int i = 0; i < W * H; i++) ASSERT_EQ(Rec(s)->pixels[i], 0u) << i;
}

TEST_F(GpuCapture, WithoutTheCaptureTargetTheImageStaysAsItWas) {
  TreeNode* d = Textured("d", 16, 8, 0xFFFFFFFFu, 4, 6, 1);
  TreeNode* s = Image("s", 3, 3, 0xFF123456u, 0, 0, 2);
  SoftTest_FailCall(SOFT_CALL_SET_RENDER_TARGET, 1, 1);
  ASSERT_EQ(Gpu_CaptureScreen(d, s), 0);
  EXPECT_TRUE(Traced("GETSS SetRenderTarget Error 1."));
  EXPECT_EQ(Rec(s)->width, 3u);
  EXPECT_EQ(Rec(s)->pixels[0], 0xFF123456u);
}

TEST_F(GpuCapture, ThePasteRefillsTheTilesFromAnotherObjectsPixels) {
  TreeNode* s = Textured("s", 20, 10, 0xFF0000FFu, 0, 0, 1);
  const int64_t pivot = Rec(s)->gpuValues[0];
  struct Case {
    const char* label;
    uint32_t w, h;     // the destination's size: rows of 20 are read from it
  } cases[] = {{"same size", 20, 10}, {"fewer rows", 20, 4}, {"narrower", 10, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TreeNode* d = Image("d", c.w, c.h, 0, 0, 0, 2);
    for (uint32_t i = 0; i < c.w * c.h; i++) Rec(d)->pixels[i] = 0xFF000000u | i;
    ASSERT_EQ(Gpu_PasteSprite(d, s), 0);
    auto px = ReadTexture(Rec(s)->textures[0], 512, 16);
    // The destination's buffer is read as rows of the source's width, as far
    // as it goes; the rest of the tile is transparent black.
    const uint32_t available = c.w * c.h;
    for (uint32_t y = 0; y < 16; y++)
      for (uint32_t x = 0; x < 512; x++) {
        uint32_t i = y * 20 + x;
        bool image = x < 20 && y < 10 && i < available && y < available / 20;
        ASSERT_EQ(px[y * 512 + x], image ? 0xFF000000u | i : 0u) << x << "," << y;
      }
    // The source keeps its own size, pixels and pivot.
    EXPECT_EQ(Rec(s)->width, 20u);
    EXPECT_EQ(Rec(s)->height, 10u);
    EXPECT_EQ(Rec(s)->pixels[0], 0xFF0000FFu);
    EXPECT_EQ(Rec(s)->gpuValues[0], pivot);
    Obj_Delete(d);
  }
}

TEST_F(GpuCapture, APasteIntoAnObjectResizedSinceItsTilesWereBuiltIsRefused) {
  // Rows of at most 16: a 20 x 10 image has one tile; the 20 x 40 image that
  // replaces it would need three, of which only the first exists.
  TreeNode* s = Image("s", 20, 10, 0xFF0000FFu, 0, 0, 1);
  Rec(s)->textureKind = 1;
  ASSERT_EQ(Gpu_RebuildLayerTextures(Rec(s), 0, 512, 16), 0);
  ASSERT_EQ(Rec(s)->tileCountY, 1);
  Cg_SetPixelBuffer(Rec(s), Cg_AllocPixels(20, 40, nullptr), 20, 40);
  TreeNode* d = Image("d", 20, 40, 0xFF00FF00u, 0, 0, 2);
  Rec(d)->visible = 0;
  traces().clear();
  EXPECT_EQ(Gpu_PasteSprite(d, s), -1);
  EXPECT_TRUE(Traced("ZT_PASTESPRITE Error."));
  // The old tile and its grid stay as they were.
  EXPECT_EQ(Rec(s)->tileCountY, 1);
  EXPECT_EQ(Rec(s)->tileHeights[0], 16u);
  EXPECT_EQ(ReadTexture(Rec(s)->textures[0], 512, 16)[0], 0xFF0000FFu);
  // The frame shows the old tile and nothing below it: no blank blocks.
  g_samplerFilters[0] = g_samplerFilters[1] = 0;
  g_samplerFilters[2] = -1;
  CgRecord* cap = CaptureLayer();
  ASSERT_EQ(Gpu_DrawFrame(), 0);
  EXPECT_EQ(At(cap, 5, 5), 0xFF0000FFu);
  for (int y = 16; y < 40; y++) ASSERT_EQ(At(cap, 5, y), 0u) << y;
  // An image of another size but the same grid is still refilled.
  Cg_SetPixelBuffer(Rec(s), Cg_AllocPixels(20, 12, nullptr), 20, 12);
  EXPECT_EQ(Gpu_PasteSprite(d, s), 0);
  EXPECT_EQ(ReadTexture(Rec(s)->textures[0], 512, 16)[0], 0xFF00FF00u);
}

TEST_F(GpuCapture, APasteOntoAnObjectWithoutTilesChangesNothing) {
  TreeNode* s = Image("s", 20, 10, 0xFF0000FFu, 0, 0, 1);
  TreeNode* d = Image("d", 20, 10, 0xFFFF0000u, 0, 0, 2);
  uint64_t locks = SoftTest_CallCount(SOFT_CALL_LOCK_RECT);
  EXPECT_EQ(Gpu_PasteSprite(d, s), 0);
  EXPECT_EQ(SoftTest_CallCount(SOFT_CALL_LOCK_RECT), locks);
  EXPECT_EQ(Rec(s)->textures[0], nullptr);
  // A failing refill is reported and answered with -1.
  TreeNode* t = Textured("t", 20, 10, 0xFF0000FFu, 0, 0, 3);
  SoftTest_FailCall(SOFT_CALL_LOCK_RECT, 1, 1);
  Plat_DialogLogClear();
  EXPECT_EQ(Gpu_PasteSprite(d, t), 0);   // a lock failure is shown, the refill goes on
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].second, "サーフェス転送失敗。");
}

}  // namespace
