// Frames of the off-screen device: each blend mode's pixel, the geometry of
// a tile, rotation about the pivot, the choice of effect pass, the copy into
// the capture layer, device loss and reset, and E-mote objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/app.h"
#include "media/emote_player.h"
#include "platform/library/plat_library.h"
#include "tests/display/gpu_fixture.h"
#include "tests/support/fake_emote.h"

namespace {

struct Rgba {
  double r, g, b, a;
};

Rgba Unpack(uint32_t p) {
  return {((p >> 16) & 255) / 255.0, ((p >> 8) & 255) / 255.0, (p & 255) / 255.0, (p >> 24) / 255.0};
}

class GpuDraw : public GpuTree {
 protected:
  void SetUp() override {
    GpuTree::SetUp();
    ASSERT_EQ(Gpu_Init(), 0);
  }
  static void ExpectNear(uint32_t got, Rgba want, double tolerance = 2.5 / 255) {
    Rgba g = Unpack(got);
    auto c = [](double v) { return std::clamp(v, 0.0, 1.0); };
    EXPECT_NEAR(g.r, c(want.r), tolerance) << std::hex << got;
    EXPECT_NEAR(g.g, c(want.g), tolerance) << std::hex << got;
    EXPECT_NEAR(g.b, c(want.b), tolerance) << std::hex << got;
    EXPECT_NEAR(g.a, c(want.a), tolerance) << std::hex << got;
  }
  static SoftCounters Counters() {
    SoftCounters c{};
    SoftTest_GetCounters(g_d3dDevice, &c);
    return c;
  }
};

TEST_F(GpuDraw, EachBlendModeGivesItsResult) {
  // Hand-computed from each mode's result column: s the texel (A its alpha),
  // o the opacity, d the picture below; the alpha channel takes the same
  // factors as the colours.
  const Rgba s = Unpack(0x99C86432u), d = Unpack(0xFF3C78F0u);
  const double o = 128.0 / 255, A = s.a;
  auto each = [](Rgba x, Rgba y, auto f) { return Rgba{f(x.r, y.r), f(x.g, y.g), f(x.b, y.b), f(x.a, y.a)}; };
  const Rgba so{s.r * o, s.g * o, s.b * o, A * o};
  struct Case {
    int mode;
    Rgba want;
  } cases[] = {
      {0, each({s.r, s.g, s.b, A * o}, d, [&](double x, double y) { return x * A * o + y * (1 - A * o); })},
      {1, each({s.r, s.g, s.b, A * o}, d, [&](double x, double y) { return y + x * A * o; })},
      {2, each(so, d, [&](double x, double y) { return y - x * A * o; })},
      {3, each({so.r * A * o + 1 - A * o, so.g * A * o + 1 - A * o, so.b * A * o + 1 - A * o, A * o}, d,
               [](double x, double y) { return y * x; })},
      {5, each({so.r * A * o, so.g * A * o, so.b * A * o, A * o}, d, [](double c, double y) { return y + c * (1 - y); })},
      {6, each(so, d, [](double x, double y) { return std::max(x, y); })},
      {7, each({so.r * A * o + 1 - A * o, so.g * A * o + 1 - A * o, so.b * A * o + 1 - A * o, A * o}, d,
               [](double x, double y) { return std::min(x, y); })},
      {9, each(so, d, [](double c, double y) { return c * (1 - y) + y * (1 - c); })},
  };
  CgRecord* cap = CaptureLayer();
  Textured("bg", W, H, 0xFF3C78F0u, 0, 0, 1);
  TreeNode* top = Textured("top", 16, 16, 0x99C86432u, 8, 8, 2);
  Rec(top)->opacity = 128;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Rec(top)->blendMode = uint8_t(c.mode);
    ASSERT_EQ(Gpu_DrawFrame(), 0);
    ExpectNear(At(cap, 15, 15), c.want);
    // The tile's transparent padding leaves the picture below as it was.
    ExpectNear(At(cap, 40, 30), d);
  }
}

TEST_F(GpuDraw, OpacityAboveAByteCountsAsFullAndZeroOrHiddenIsSkipped) {
  CgRecord* cap = CaptureLayer();
  TreeNode* n = Textured("a", 16, 16, 0xFF00FF00u, 0, 0, 1);
  struct Case {
    int16_t opacity;
    uint8_t visible;
    uint64_t draws;
    uint32_t pixel;
  } cases[] = {{256, 1, 1, 0xFF00FF00u}, {255, 1, 1, 0xFF00FF00u}, {0, 1, 0, 0}, {256, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opacity * 10 + c.visible);
    Rec(n)->opacity = c.opacity;
    Rec(n)->visible = c.visible;
    uint64_t before = Counters().draws;
    ASSERT_EQ(Gpu_DrawFrame(), 0);
    EXPECT_EQ(Counters().draws - before, c.draws);
    EXPECT_EQ(At(cap, 5, 5), c.pixel);
  }
}

TEST(GpuGeometry, TheCornerCorrectionIsTheSignedFractionInFixedPoint) {
  struct Case {
    float a, fraction;
  } cases[] = {{10.0f, 0.0f}, {10.25f, 0.25f}, {9.5f, 0.5f}, {-0.75f, -0.75f}, {-3.0f, 0.0f}, {522.0f, 0.0f}};
  for (const Case& c : cases) EXPECT_EQ(Gpu_FixedFraction(c.a), c.fraction) << c.a;
}

TEST_F(GpuDraw, ATileCoversExactlyItsColumnsAtWholeAndHalfPositions) {
  g_samplerFilters[0] = g_samplerFilters[1] = 0;   // nearest texel
  g_samplerFilters[2] = -1;
  CgRecord* cap = CaptureLayer();
  TreeNode* n = Textured("a", 16, 16, 0xFFFF0000u, 0, 0, 1);
  for (int64_t x100 : {1000, 1050}) {
    SCOPED_TRACE(x100);
    Rec(n)->x100 = x100;
    Rec(n)->y100 = 2000;
    ASSERT_EQ(Gpu_DrawFrame(), 0);
    for (int x = 8; x < 28; x++) EXPECT_EQ(At(cap, x, 25), x >= 10 && x <= 25 ? 0xFFFF0000u : 0u) << x;
    for (int y = 18; y < 38; y++) EXPECT_EQ(At(cap, 12, y), y >= 20 && y <= 35 ? 0xFFFF0000u : 0u) << y;
  }
}

TEST_F(GpuDraw, AWholePositionSamplesAnEighthOfATexelFurther) {
  // X = 4 puts the left edge at 3.5: the corner correction 0.5 / (4 * 512)
  // moves every sample an eighth of a texel right, so the last column reads
  // 7/8 of its texel and 1/8 of the transparent padding (colour and alpha
  // 0.875, drawn as 0.875 * 0.875). At X = 10.5 the edge is whole and the
  // last column is its texel alone.
  CgRecord* cap = CaptureLayer();
  TreeNode* n = Textured("a", 16, 16, 0xFFFFFFFFu, 0, 0, 1);
  const double edge = 0.875 * 0.875;
  struct Case {
    int64_t x100;
    int lastColumn;
    Rgba want;
  } cases[] = {{400, 19, {edge, edge, edge, edge}}, {1050, 25, {1, 1, 1, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x100);
    Rec(n)->x100 = c.x100;
    Rec(n)->y100 = 1050;
    ASSERT_EQ(Gpu_DrawFrame(), 0);
    ExpectNear(At(cap, c.lastColumn, 15), c.want);
    ExpectNear(At(cap, c.lastColumn - 1, 15), {1, 1, 1, 1});
  }
}

TEST_F(GpuDraw, TheRuleTransitionReadsTheMaskTileOfTheSameSlot) {
  // The mask's left half has red 0, its right half red 255; a partner with
  // the opposite halves is there too. At level 128 (fade 0.252) a red of 0
  // shows the texel and a red of 255 hides it.
  CgRecord* cap = CaptureLayer();
  auto halves = [&](const char* name, uint32_t left, uint32_t right) {
    TreeNode* m = Image(name, 16, 16, 0, 0, 0, 2);
    for (int i = 0; i < 16 * 16; i++) Rec(m)->pixels[i] = i % 16 < 8 ? left : right;
    Rec(m)->textureKind = 1;
    EXPECT_EQ(Gpu_RebuildLayerTextures(Rec(m), 0, 512, 256), 0);
    Rec(m)->visible = 0;
  };
  halves("m", 0xFF000000u, 0xFFFF0000u);
  halves("p", 0xFFFF0000u, 0xFF000000u);
  TreeNode* t = Textured("t", 16, 16, 0xFFC80000u, 0, 0, 3);
  CgRecord* r = Rec(t);
  Cg_SetText(r->maskName, "m");
  Cg_SetText(r->gpuPartnerName, "p");
  r->maskSoftness = 256;
  r->maskLevel = 128;
  ASSERT_EQ(Gpu_DrawFrame(), 0);
  ExpectNear(At(cap, 3, 8), Unpack(0xFFC80000u));
  ExpectNear(At(cap, 12, 8), Unpack(0));
}

TEST_F(GpuDraw, RotationTurnsAboutThePivot) {
  g_samplerFilters[0] = g_samplerFilters[1] = 0;
  g_samplerFilters[2] = -1;
  CgRecord* cap = CaptureLayer();
  // A 16 x 4 bar with its left edge at 10.0 and top at 20.0, turned by 90
  // degrees about its centre (18, 22): x' = 18 - (y - 22), y' = 22 + (x - 18),
  // so it stands on columns 16..19 and rows 14..29.
  TreeNode* n = Textured("bar", 16, 4, 0xFF0000FFu, 0, 0, 1);
  CgRecord* r = Rec(n);
  r->x100 = 1050;
  r->y100 = 2050;
  r->gpuValues[0] = 1800;
  r->gpuValues[1] = 2200;
  r->gpuRotation[2] = 9000.0f;
  ASSERT_EQ(Gpu_DrawFrame(), 0);
  // Pixel centres on the turned edges lie within float rounding of them, so
  // only the pixels clear of the edges are checked.
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      bool inside = x >= 17 && x <= 18 && y >= 15 && y <= 28;
      bool outside = x <= 14 || x >= 21 || y <= 12 || y >= 31;
      if (inside) ASSERT_EQ(At(cap, x, y), 0xFF0000FFu) << x << "," << y;
      if (outside) ASSERT_EQ(At(cap, x, y), 0u) << x << "," << y;
    }
}

TEST_F(GpuDraw, MaskAndPartnerChooseTheEffectPass) {
  CgRecord* cap = CaptureLayer();
  TreeNode* t = Textured("t", 16, 16, 0xFFC80000u, 0, 0, 1);
  for (auto [name, colour] : {std::pair{"m", 0xFF808080u}, std::pair{"p", 0xFF0000C8u}}) {
    TreeNode* n = Textured(name, 16, 16, colour, 0, 0, 2);
    Rec(n)->visible = 0;   // only read through the names
  }
  struct Case {
    const char* label;
    const char* mask;
    int16_t softness, level;
    const char* partner;
    int16_t factor;
    uint32_t want;
  } cases[] = {
      {"rule shows every texel", "m", 256, 256, "", 0, 0xFFC80000u},
      {"rule hides every texel", "m", 256, 0, "", 0, 0},
      {"soft 0 falls back to the cross-fade", "m", 0, 256, "p", 256, 0xFF0000C8u},
      {"cross-fade half way", "missing", 256, 256, "p", 128, 0xFF640064u},
      {"neither: the stages alone", "m", 0, 256, "", 0, 0xFFC80000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CgRecord* r = Rec(t);
    Cg_SetText(r->maskName, c.mask);
    Cg_SetText(r->gpuPartnerName, c.partner);
    r->maskSoftness = c.softness;
    r->maskLevel = c.level;
    r->gpuFactor = c.factor;
    ASSERT_EQ(Gpu_DrawFrame(), 0);
    ExpectNear(At(cap, 8, 8), Unpack(c.want));
  }
}

TEST_F(GpuDraw, AnUnresolvableMaskNameEndsTheWalk) {
  CgRecord* cap = CaptureLayer();
  TreeNode* a = Textured("a", 16, 16, 0xFFC80000u, 0, 0, 1);
  Textured("b", 16, 16, 0xFF00C800u, 20, 0, 2);
  Cg_SetText(Rec(a)->maskName, std::string(300, 'x').c_str());
  EXPECT_EQ(Gpu_DrawTree(w0), -1);
  ASSERT_EQ(Gpu_DrawFrame(), 0);
  EXPECT_EQ(At(cap, 25, 5), 0u);
}

TEST_F(GpuDraw, TheFrameReachesOnlyACaptureLayerOfWindowZerosSize) {
  Textured("a", 16, 16, 0xFF00FF00u, 0, 0, 1);
  // No capture layer and no direct drawing: nothing is drawn at all.
  g_repaintRequested = 1;
  ASSERT_EQ(Gpu_DrawFrame(), 0);
  EXPECT_EQ(Counters().draws, 0u);
  EXPECT_EQ(Counters().scenes, 0u);
  struct Case {
    uint32_t w, h;
    uint32_t pixel;
  } cases[] = {{W, H, 0xFF00FF00u}, {W + 1, H, 0x12345678u}, {W, H - 1, 0x12345678u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w * 1000 + c.h);
    TreeNode* n = Image("cap", c.w, c.h, 0x12345678u, 0, 0, 100);
    g_captureLayer = n;
    ASSERT_EQ(Gpu_DrawFrame(), 0);
    EXPECT_EQ(Rec(n)->pixels[0], c.pixel);
    Obj_Delete(n);
    // Deleting the capture object leaves no capture layer behind.
    EXPECT_EQ(g_captureLayer, nullptr);
  }
}

TEST_F(GpuDraw, ALargerLogicalSizeThanTheFrameCopiesOnlyTheFrame) {
  Textured("a", 16, 16, 0xFF00FF00u, 0, 0, 1);
  // Window 0 grows without a new device (the screen-size command's path).
  g_windows[0].logicalWidth = W + 16;
  g_windows[0].logicalHeight = H + 8;
  TreeNode* n = Image("cap", W + 16, H + 8, 0x12345678u, 0, 0, 100);
  g_captureLayer = n;
  ASSERT_EQ(Gpu_DrawFrame(), 0);
  const uint32_t* px = Rec(n)->pixels;
  EXPECT_EQ(px[0], 0xFF00FF00u);
  EXPECT_EQ(px[W - 1], 0u);                          // inside the frame: cleared
  EXPECT_EQ(px[W], 0x12345678u);                     // beyond the frame: untouched
  EXPECT_EQ(px[size_t(W + 16) * H], 0x12345678u);    // below the frame
}

// A tinted capture object shows its toned copy; the frame lands in its own
// pixels, so it is there once the tint is gone.
TEST_F(GpuDraw, AFrameIntoATintedCaptureObjectStays) {
  Textured("a", 16, 16, 0xFF00FF00u, 0, 0, 1);
  TreeNode* n = Image("cap", W, H, 0x12345678u, 0, 0, 100);
  CgRecord* r = Rec(n);
  uint32_t* copy = Cg_AllocPixels(W, H, nullptr);
  ASSERT_NE(copy, nullptr);
  r->tone = 0x404040;
  r->tonedPixels = r->pixels = copy;
  g_captureLayer = n;
  ASSERT_EQ(Gpu_DrawFrame(), 0);
  r->tone = 0x808080;   // neutral again, as command 1 leaves it
  r->pixels = r->pixelBuffer;
  EXPECT_EQ(r->pixels[0], 0xFF00FF00u);
  EXPECT_EQ(r->pixels[W - 1], 0u);
}

TEST_F(GpuDraw, ALostDeviceIsRebuiltWithEveryTile) {
  CgRecord* cap = CaptureLayer();
  TreeNode* a = Textured("a", 300, 100, 0xFF00FF00u, 0, 0, 1);
  ASSERT_EQ(Gpu_RebuildLayerTextures(Rec(a), 0, 256, 64), 0);
  struct Case {
    const char* label;
    bool notReset;
    bool request;
  } cases[] = {{"device asks", true, false}, {"window asks", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    uint64_t devices = SoftTest_CallCount(SOFT_CALL_CREATE_DEVICE_HW);
    if (c.notReset) SoftTest_SetCooperativeLevel(SOFT_E_DEVICENOTRESET, 1);
    g_deviceResetRequest = c.request;
    traces().clear();
    ASSERT_EQ(Gpu_DrawFrame(), 0);
    EXPECT_EQ(SoftTest_CallCount(SOFT_CALL_CREATE_DEVICE_HW), devices + 1);
    EXPECT_EQ(g_deviceResetRequest, 0);
    EXPECT_TRUE(Traced("DeviceReset End."));
    // The tiles were made again from the pixels, with the object's limits.
    ASSERT_NE(Rec(a)->textures[0], nullptr);
    EXPECT_EQ(Rec(a)->tileHeights[0], 64u);
    EXPECT_EQ(At(cap, 5, 5), 0xFF00FF00u);
    EXPECT_EQ(g_useDirect3D, 1);
  }
  EXPECT_TRUE(Plat_DialogLog().empty());
}

TEST_F(GpuDraw, AFailedOrEndlessResetTurnsTheDeviceOffOnce) {
  const char* FALLBACK = "GPU描画が出来ませんでした。CPU描画に移行します。";
  struct Case {
    const char* label;
    uint32_t notResetTimes;
    bool failCreate;
    uint64_t devicesMade;
  } cases[] = {
      {"re-creation fails", 1, true, 0},
      {"device never settles", 1000, false, GPU_MAX_RESET_TRIES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SoftTest_Reset();
    Gpu_Shutdown();
    Gpu_ResetForTest();
    g_useDirect3D = 1;
    g_cfgDrawMode = 3;
    g_cfgSmooth = 0;
    ASSERT_EQ(Gpu_Init(), 0);
    CgRecord* cap = CaptureLayer();
    Plat_DialogLogClear();
    SoftTest_SetCooperativeLevel(SOFT_E_DEVICENOTRESET, c.notResetTimes);
    if (c.failCreate) SoftTest_FailCall(SOFT_CALL_CREATE, 1, SOFT_FAIL_FOREVER);
    ASSERT_EQ(Gpu_DrawFrame(), 0);
    EXPECT_EQ(SoftTest_CallCount(SOFT_CALL_CREATE_DEVICE_HW), 1 + c.devicesMade);
    auto boxes = Boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), std::make_pair(std::string(""), std::string(FALLBACK)));
    EXPECT_EQ(g_useDirect3D, 0);
    EXPECT_EQ(g_cfgDrawMode, 0);
    EXPECT_EQ(g_cfgSmooth, 1);
    EXPECT_EQ(g_d3dDevice, nullptr);
    EXPECT_EQ(SoftTest_LiveObjects(), 0u);
    // Never again.
    size_t shown = Plat_DialogLog().size();
    uint64_t creates = SoftTest_CallCount(SOFT_CALL_CREATE);
    g_deviceResetRequest = 1;
    ASSERT_EQ(Gpu_DrawFrame(), 0);
    EXPECT_EQ(SoftTest_CallCount(SOFT_CALL_CREATE), creates);
    EXPECT_EQ(Plat_DialogLog().size(), shown);
    Obj_Delete(g_captureLayer);
    (void)cap;
    g_deviceResetRequest = 0;
  }
}

class GpuEmote : public GpuTree {
 protected:
  void SetUp() override {
    GpuTree::SetUp();
    Plat_ResetLibraries();
    Emote_ResetForTest();
    FakeEmote_Install();
    ASSERT_EQ(Emote_Bind(), 1);
  }
  void TearDown() override {
    GpuTree::TearDown();
    Emote_ReleaseAll();
    Emote_Unbind();
    Plat_ResetLibraries();
  }
};

TEST_F(GpuEmote, ThePlayerDrawsIntoItsFrameSizeTileBeforeTheLayerIsDrawn) {
  ASSERT_EQ(Gpu_Init(), 0);
  ASSERT_EQ(g_emoteDriver, FakeEmote_Driver());
  EXPECT_EQ(FakeEmote_Calls()[0].handle, static_cast<void*>(g_d3dDevice));
  CgRecord* cap = CaptureLayer();
  TreeNode* n = Image("e", 2, 2, 0xFF000000u, 0, 0, 1);
  CgRecord* r = Rec(n);
  static const uint8_t psb[2] = {1, 2};
  ASSERT_EQ(Emote_CreatePlayer(r, psb, 2), 0);
  r->textureKind = 2;
  ASSERT_EQ(Gpu_RebuildLayerTextures(r, 0, 512, 256), 0);
  EXPECT_EQ(r->tileCountX, 1);
  EXPECT_EQ(r->tileWidths[0], uint32_t(W));
  EXPECT_EQ(r->tileHeights[0], uint32_t(H));
  r->gpuValues[2] = 400;
  r->gpuValues[3] = 600;
  r->scaleX = 15000;
  r->gpuRotation[2] = 9000.0f;
  r->x100 = 1000;
  r->y100 = 2000;
  g_emotePlayers[Emote_FindSlot(r)].pendingMs = 5.0f;
  FakeEmote_ClearCalls();
  ASSERT_EQ(Gpu_DrawFrame(), 0);
  std::vector<int> ordinals;
  for (const FakeEmoteCall& c : FakeEmote_Calls()) ordinals.push_back(c.ordinal);
  ASSERT_EQ(ordinals, (std::vector<int>{220, 222, 224, 254, 256}));
  const auto& calls = FakeEmote_Calls();
  EXPECT_EQ(calls[0].floats[0], -2.0f);
  EXPECT_EQ(calls[0].floats[1], 3.0f);
  EXPECT_EQ(calls[1].floats[0], 1.5f);
  EXPECT_FLOAT_EQ(calls[2].floats[0], float(-M_PI / 2));
  EXPECT_FLOAT_EQ(calls[3].floats[0], 5.0f * 0.06f);
  EXPECT_EQ(g_emotePlayers[Emote_FindSlot(r)].pendingMs, 0.0f);
  // The transforms of the frame, offset by the object's position.
  EmoteTransforms want = Emote_ComputeTransforms(W, H, 10 - 2 - W / 2.0f, 20 - 3 - H / 2.0f, 0);
  SoftMatrix view{};
  ASSERT_EQ(SoftDev_GetTransform(g_d3dDevice, SOFT_TS_VIEW, &view), SOFT_OK);
  EXPECT_EQ(memcmp(&view, &want.view, sizeof view), 0);
  // The tile was cleared to transparent grey for the player, and the player
  // drew into the tile (not into the frame).
  auto px = ReadTexture(r->textures[0], W, H);
  EXPECT_EQ(px[0], FAKE_EMOTE_COLOUR);
  EXPECT_EQ(px[size_t(W) * (FAKE_EMOTE_SQUARE - 1) + FAKE_EMOTE_SQUARE - 1], FAKE_EMOTE_COLOUR);
  EXPECT_EQ(px[FAKE_EMOTE_SQUARE], 0x00808080u);
  EXPECT_EQ(px[size_t(W) * H - 1], 0x00808080u);
  (void)cap;
}

TEST_F(GpuEmote, AnEmoteObjectsTileGoesWithTheDeviceAtResetAndShutdown) {
  ASSERT_EQ(Gpu_Init(), 0);
  CaptureLayer();
  const uint32_t bare = SoftTest_LiveObjects();
  TreeNode* n = Image("e", 2, 2, 0xFF000000u, 0, 0, 1);
  CgRecord* r = Rec(n);
  static const uint8_t psb[2] = {1, 2};
  auto withTile = [&] {
    ASSERT_EQ(Emote_CreatePlayer(r, psb, 2), 0);
    r->textureKind = 2;
    ASSERT_EQ(Gpu_RebuildLayerTextures(r, 0, 512, 256), 0);
    ASSERT_EQ(SoftTest_LiveObjects(), bare + 1);
  };
  withTile();
  // The reset releases the player (the object is no E-mote layer any more)
  // and its tile with the old device; the new device holds what the first
  // one held.
  SoftTest_SetCooperativeLevel(SOFT_E_DEVICENOTRESET, 1);
  ASSERT_EQ(Gpu_DrawFrame(), 0);
  EXPECT_EQ(r->textures[0], nullptr);
  EXPECT_EQ(SoftTest_LiveObjects(), bare);
  // At shutdown nothing of the device lives on, with the object still there.
  withTile();
  Gpu_Shutdown();
  EXPECT_EQ(r->textures[0], nullptr);
  EXPECT_EQ(SoftTest_LiveObjects(), 0u);
}

TEST_F(GpuEmote, AResetReleasesThePlayersAndAsksForARepaint) {
  ASSERT_EQ(Gpu_Init(), 0);
  CaptureLayer();
  TreeNode* n = Image("e", 2, 2, 0xFF000000u, 0, 0, 1);
  static const uint8_t psb[2] = {1, 2};
  ASSERT_EQ(Emote_CreatePlayer(Rec(n), psb, 2), 0);
  g_repaintRequested = 0;
  SoftTest_SetCooperativeLevel(SOFT_E_DEVICENOTRESET, 1);
  FakeEmote_ClearCalls();
  ASSERT_EQ(Gpu_DrawFrame(), 0);
  EXPECT_EQ(g_repaintRequested, 1);
  EXPECT_EQ(Rec(n)->emotePlayer, nullptr);
  std::vector<int> ordinals;
  for (const FakeEmoteCall& c : FakeEmote_Calls()) ordinals.push_back(c.ordinal);
  // Players and driver go, the new device gets a new driver.
  EXPECT_EQ(ordinals, (std::vector<int>{202, 102, 2, 110}));
  EXPECT_EQ(g_emoteDriver, FakeEmote_Driver());
}

}  // namespace
