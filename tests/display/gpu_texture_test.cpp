// The texture tiles of a layer: the grid of each axis, the staging copy with
// its transparent padding, the 32-bit and 16-bit uploads, the write-back and
// the whole-tree rebuild and release.
#include <gtest/gtest.h>

#include "display/gpu_tiles.h"
#include "tests/display/gpu_fixture.h"

namespace {

// Each row traces one axis: whole tiles of the tightest limit, then the remainder rounded up to a
// power of two and at least 16. 600 high gives 256 + 256 and leaves 88, which becomes 128; 800
// wide leaves 288 after 512, which becomes 512.
TEST(GpuTiles, AxesFollowPowersOfTwoAndTheLimits) {
  struct Case {
    const char* label;
    int64_t extent;
    // A zero in the global or object limit means no limit: 20000 is then cut by the device's 8192
    // alone, and the remaining 3616 becomes 4096.
    int32_t device, global, object;
    // Columns have a rule of their own: an extent below the global limit gets one tile of that
    // limit, even where the object's limit is smaller. So 511 wide with limit 16 is one 512
    // column, while 512 wide splits into 32 of 16.
    bool columns;
    std::vector<uint32_t> sizes;
    // Expected once an axis reaches 32 tiles, even if they cover it exactly: 31 x 256 = 7936
    // passes, 32 x 256 = 8192 does not.
    bool overflow;
  } cases[] = {
      {"800 wide", 800, 8192, 512, 512, true, {512, 512}, false},
      {"600 high", 600, 8192, 256, 256, false, {256, 256, 128}, false},
      {"300 wide: one first column", 300, 8192, 512, 256, true, {512}, false},
      {"100 high", 100, 8192, 256, 256, false, {128}, false},
      {"device 256", 800, 256, 512, 512, true, {256, 256, 256, 32}, false},
      {"16 wide", 16, 8192, 512, 512, true, {512}, false},
      {"1 high", 1, 8192, 256, 256, false, {16}, false},
      {"511 wide, limit 16", 511, 8192, 512, 16, true, {512}, false},
      {"no limits", 20000, 8192, 0, 0, true, {8192, 8192, 4096}, false},
      {"7936 high", 7936, 8192, 256, 256, false, std::vector<uint32_t>(31, 256), false},
      {"8192 high", 8192, 8192, 256, 256, false, std::vector<uint32_t>(32, 256), true},
      {"512 wide, limit 16", 512, 8192, 512, 16, true, std::vector<uint32_t>(32, 16), true},
      {"empty", 0, 8192, 512, 512, true, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GpuTileAxis a = Gpu_ComputeTileAxis(c.extent, c.device, c.global, c.object, c.columns);
    EXPECT_EQ(a.overflow, c.overflow);
    // Must stop the test on a mismatch, because the loop below indexes the expected sizes by the
    // returned count.
    ASSERT_EQ(a.count, int(c.sizes.size()));
    for (int i = 0; i < a.count; i++) EXPECT_EQ(a.sizes[i], c.sizes[i]) << i;
  }
}

using GpuTextures = GpuTree;

TEST_F(GpuTextures, An800x600ImageGets2x3TilesPaddedWithTransparentBlack) {
  ASSERT_EQ(Gpu_Init(), 0);
  TreeNode* n = Image("a", 800, 600, 0);
  CgRecord* r = Rec(n);
  // x and y both stay below 1024, so ten bits each make every pixel unique, and the full alpha
  // tells image pixels from padding.
  for (uint32_t y = 0; y < 600; y++)
    for (uint32_t x = 0; x < 800; x++) r->pixels[y * 800 + x] = 0xFF000000u | y << 10 | x;
  ASSERT_EQ(Gpu_RebuildLayerTextures(r, 0, 512, 256), 0);
  EXPECT_EQ(r->tileCountX, 2);
  EXPECT_EQ(r->tileCountY, 3);
  EXPECT_EQ(r->tileWidths[1], 512u);
  EXPECT_EQ(r->tileHeights[2], 128u);
  // 2 x 3 tiles fill slots 0 to 5; the slot after them stays empty.
  EXPECT_EQ(r->textures[6], nullptr);
  // Pivot in hundredths of a pixel: W * 0.5 and H * 0.5 as they are.
  EXPECT_EQ(r->gpuValues[0], 400);
  EXPECT_EQ(r->gpuValues[1], 300);
  EXPECT_EQ(r->tileLimitX, 512);
  EXPECT_EQ(r->tileLimitY, 256);
  // Slots run row by row, slot = row * 2 + column. Slot 5 is row 2, column 1, with its origin at
  // (512, 512), so its texel (287, 87) is image pixel (799, 599).
  struct Probe {
    int slot;
    uint32_t x, y;       // in the tile
    uint32_t w, h;       // of the tile
    uint32_t want;
  } probes[] = {
      {0, 0, 0, 512, 256, 0xFF000000u},
      {1, 287, 0, 512, 256, 0xFF000000u | 799},                  // last column of the image
      {1, 288, 0, 512, 256, 0},                                   // padding to the right
      {5, 287, 87, 512, 128, 0xFF000000u | 599u << 10 | 799},     // last pixel of the image
      {4, 0, 88, 512, 128, 0},                                     // padding below
      {3, 10, 20, 512, 256, 0xFF000000u | 276u << 10 | 522},
  };
  for (const Probe& p : probes) {
    auto px = ReadTexture(r->textures[p.slot], p.w, p.h);
    EXPECT_EQ(px[p.y * p.w + p.x], p.want) << p.slot << " " << p.x << "," << p.y;
  }
}

TEST_F(GpuTextures, UploadsIgnoreTheSurfacePitch) {
  SoftTestConfig cfg;
  SoftTest_GetConfig(&cfg);
  // Makes the rows of a locked surface longer than their texels need. A copy that ignored the
  // pitch would put rows 1 and 2 in the wrong place, which is why the image has three rows.
  cfg.extraPitch = 12;
  SoftTest_SetConfig(&cfg);
  ASSERT_EQ(Gpu_Init(), 0);
  TreeNode* n = Image("a", 5, 3, 0);
  for (uint32_t i = 0; i < 15; i++) Rec(n)->pixels[i] = 0xFF000000u | i;
  ASSERT_EQ(Gpu_RebuildLayerTextures(Rec(n), 0, 512, 256), 0);
  // The 5 x 3 image gets a single 512 x 16 tile: the wide first column and the smallest row
  // height.
  auto px = ReadTexture(Rec(n)->textures[0], 512, 16);
  for (uint32_t y = 0; y < 3; y++)
    for (uint32_t x = 0; x < 5; x++) EXPECT_EQ(px[y * 512 + x], 0xFF000000u | (y * 5 + x));
}

TEST_F(GpuTextures, SixteenBitTexturesQuantiseWithOrWithoutDither) {
  g_textureFormat = SOFT_FMT_A4R4G4B4;
  ASSERT_EQ(Gpu_Init(), 0);
  // 0x80 is no multiple of 17: plain quantisation makes every texel 0x88,
  // error diffusion spreads the error over 0x77 and 0x88.
  struct Case {
    uint8_t dither;
    bool mixed;
  } cases[] = {{0, false}, {1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.dither));
    // Set after the device is up, since the choice is taken at each rebuild, not at start-up.
    g_cfgTextureDither = c.dither;
    TreeNode* n = Image(c.dither ? "d" : "p", 16, 16, 0xFF808080u);
    ASSERT_EQ(Gpu_RebuildLayerTextures(Rec(n), 0, 512, 256), 0);
    auto px = ReadTexture(Rec(n)->textures[0], 512, 16);
    int low = 0, high = 0;
    for (uint32_t y = 0; y < 16; y++)
      for (uint32_t x = 0; x < 16; x++) {
        uint32_t p = px[y * 512 + x];
        if (p == 0xFF777777u) low++;
        else if (p == 0xFF888888u) high++;
        else ADD_FAILURE() << std::hex << p;
      }
    // Dithering has to produce both neighbouring levels within the image; plain quantisation must
    // not mix them.
    EXPECT_EQ(low > 0 && high > 0, c.mixed) << low << " " << high;
    // Column 20 of row 0 lies right of the 16 image columns, so neither conversion may leave
    // colour there.
    EXPECT_EQ(px[20], 0u);   // padding
  }
}

TEST_F(GpuTextures, FailuresShowTheirBoxes) {
  struct Case {
    const char* label;
    SoftCall call;
    uint32_t w, h;
    // A failed texture creation or an axis overflow fails the rebuild and leaves slot 0 empty. A
    // failed lock or unlock only shows its box: the result is still 0 and the texture stays.
    int result;
    const char* caption;
    const char* text;
    bool textures;
  } cases[] = {
      {"texture", SOFT_CALL_CREATE_TEXTURE, 20, 20, -1, "",
       "テクスチャを生成できませんでした。\r\nVRAM容量不足の可能性があります。\r\n\r\n※解決方法\r\n一度ゲームを終了して"
       "から[cfgtool.exe]を起動して頂き、ゲーム画面の描画方法の項目を【 CPU(バイリニア) 】にセットして\r\n起動し直して"
       "いただければ動作いたします。",
       false},
      {"lock", SOFT_CALL_LOCK_RECT, 20, 20, 0, "エラー", "サーフェス転送失敗。", true},
      {"unlock", SOFT_CALL_UNLOCK_RECT, 20, 20, 0, "エラー", "サーフェス転送失敗。", true},
      {"too high", SOFT_CALL_COUNT, 20, 8192, -1, "", "TYNUM Overflow Error. SX = 20, SY = 8192, mRest = 0", false},
  };
  ASSERT_EQ(Gpu_Init(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Plat_DialogLogClear();
    // SOFT_CALL_COUNT marks the case without an injected fault; there the height alone fails, as
    // 8192 / 256 reaches 32 rows.
    if (c.call != SOFT_CALL_COUNT) SoftTest_FailCall(c.call, 1, 1);
    TreeNode* n = Image(c.label, c.w, c.h, 0xFF336699u);
    EXPECT_EQ(Gpu_RebuildLayerTextures(Rec(n), 0, 512, 256), c.result);
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, c.caption);
    EXPECT_EQ(boxes[0].second, c.text);
    EXPECT_EQ(Rec(n)->textures[0] != nullptr, c.textures);
    if (c.result != 0) EXPECT_TRUE(Traced("ZT_PASTESPRITE Error."));
    // Disarms the fault so that it can't reach the next case.
    SoftTest_FailCall(c.call, 0, 0);
  }
}

TEST_F(GpuTextures, MoreTilesThanSlotsAreRefused) {
  ASSERT_EQ(Gpu_Init(), 0);
  g_maxTextureSize[0] = g_maxTextureSize[1] = 32;
  // 16 columns of 32 by 17 rows of 32: 272 tiles, beyond the 256 slots.
  TreeNode* n = Image("a", 512, 544, 0xFF000000u);
  // Neither 16 nor 17 reaches the limit of a single axis, so it is the product of the two that
  // gets refused.
  EXPECT_EQ(Gpu_RebuildLayerTextures(Rec(n), 0, 512, 256), -1);
  // The count shows that the refusal comes before the first tile is created, so there is nothing
  // to undo.
  EXPECT_EQ(SoftTest_CallCount(SOFT_CALL_CREATE_TEXTURE), 2u);  // the two frame textures only
  ASSERT_EQ(Plat_DialogLog().size(), 1u);
  // 16 by 16 still fits exactly.
  TreeNode* m = Image("b", 512, 512, 0xFF000000u);
  EXPECT_EQ(Gpu_RebuildLayerTextures(Rec(m), 0, 512, 256), 0);
  EXPECT_NE(Rec(m)->textures[255], nullptr);
}

TEST_F(GpuTextures, TheTreeIsRebuiltWithEachObjectsLimitsAndReleased) {
  ASSERT_EQ(Gpu_Init(), 0);
  TreeNode* a = Textured("a", 300, 100, 0xFF0000FFu);
  // Builds the tiles again with tighter limits, which the record keeps; the tree rebuild below is
  // given none and has to find them there.
  ASSERT_EQ(Gpu_RebuildLayerTextures(Rec(a), 0, 256, 64), 0);
  TreeNode* g = Add("g", true, 0, 0, 4, 4);
  // The group needs pixels of its own, or the walk would end at it and never reach g/b.
  Cg_SetPixelBuffer(Rec(g), Cg_AllocPixels(4, 4, nullptr), 4, 4);
  TreeNode* b = Textured("g/b", 40, 40, 0xFF00FF00u);
  Image("plain", 8, 8, 0xFFFFFFFFu);   // no tiles: left alone
  // Pass 1 only releases the textures; what pass 2 needs to build them again stays in the records.
  ASSERT_EQ(Gpu_RebuildTreeTextures(w0, 1), 0);
  EXPECT_EQ(Rec(a)->textures[0], nullptr);
  EXPECT_EQ(Rec(b)->textures[0], nullptr);
  ASSERT_EQ(Gpu_RebuildTreeTextures(w0, 2), 0);
  ASSERT_NE(Rec(a)->textures[0], nullptr);
  EXPECT_NE(Rec(b)->textures[0], nullptr);
  // The first column stays 512 wide; the object's own row limit holds.
  EXPECT_EQ(Rec(a)->tileWidths[0], 512u);
  // 100 rows at a limit of 64 are 64 + 36, and the 36 round up to 64; the 256 first used would
  // have given one row of 128.
  EXPECT_EQ(Rec(a)->tileCountY, 2);
  EXPECT_EQ(Rec(a)->tileHeights[0], 64u);
  EXPECT_EQ(Rec(a)->tileLimitY, 64);
}

TEST_F(GpuTextures, AWalkEndsAtAnObjectWithoutPixels) {
  ASSERT_EQ(Gpu_Init(), 0);
  TreeNode* a = Textured("a", 10, 10, 0xFF0000FFu, 0, 0, 1);
  TreeNode* hole = Add("hole", false, 0, 0, 4, 4, 2);
  // Marked as textured but given no pixel buffer, and placed by z between the two textured
  // objects.
  Rec(hole)->textureKind = 1;
  TreeNode* c = Textured("c", 10, 10, 0xFF0000FFu, 0, 0, 3);
  // The early end still counts as success: the object before the hole has been released, the one
  // after it keeps its texture.
  ASSERT_EQ(Gpu_RebuildTreeTextures(w0, 1), 0);
  EXPECT_EQ(Rec(a)->textures[0], nullptr);
  EXPECT_NE(Rec(c)->textures[0], nullptr);
}

}  // namespace
