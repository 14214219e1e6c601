// Setting up the off-screen device: every failure's box and result, the
// creation order, the fixed states, the constant textures, the once-per-run
// checks and the release of everything.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/display/gpu_fixture.h"

namespace {

using GpuDevice = GpuTree;

// Each row scripts at most one kind of failure, runs Gpu_Init from a fresh state and compares the
// return value and the message box. The results fall into three groups: 1 or -1 when setup gives
// up, and 0 with a box when it carries on without the object, as for the two constant textures and
// the vertex declaration.
TEST_F(GpuDevice, EachFailureShowsItsBoxAndGivesItsResult) {
  struct Case {
    const char* label;
    // SOFT_CALL_COUNT stands for "no scripted call"; such rows fail through oldShader or their
    // label, or not at all.
    SoftCall call;
    // nth counts from 1. The capture texture is the second CreateTexture call, after the render
    // texture, so its row fails call 2 and lets call 1 succeed.
    uint32_t nth, count;
    bool oldShader;
    int result;
    const char* caption;
    // Null when no box may appear.
    const char* text;
  } cases[] = {
      {"no failure", SOFT_CALL_COUNT, 0, 0, false, 0, nullptr, nullptr},
      {"object", SOFT_CALL_CREATE, 1, 1, false, 1, "", "[DX]オブジェクトを生成できませんでした。"},
      {"display mode", SOFT_CALL_GET_ADAPTER_DISPLAY_MODE, 1, 1, false, 1, "",
       "[DX]現在のディスプレイモードを取得できませんでした。(DispNo.0)"},
      {"back buffer", SOFT_CALL_GET_BACK_BUFFER, 1, 1, false, 1, "エラー", "バックバッファサーフェス取得に失敗しました。"},
      {"read-back surface", SOFT_CALL_CREATE_OFFSCREEN_SURFACE, 1, 1, false, 1, "エラー",
       "オフスクリーンサーフェスを生成できませんでした。"},
      {"old shaders", SOFT_CALL_COUNT, 0, 0, true, 1, "環境チェック",
       "ビデオカードにピクセルシェーダ 2.0以降 が実装されていません。\r\nビデオカードが推奨スペック(※DirectX9.0 "
       "に対応したAGP/PCI-E接続ビデオカード、もしくはチップセット)を\r\n満たしていない可能性があります。\r\n\r\n["
       "cfgtool.exe]を起動して頂き、ゲーム画面の描画方法の項目を【 CPU(バイリニア) 】にセットして\r\n起動し直して"
       "いただければ動作いたします。"},
      {"unused render texture", SOFT_CALL_CREATE_TEXTURE, 1, 1, false, -1, "", "Render テクスチャを生成できませんでした。"},
      {"capture texture", SOFT_CALL_CREATE_TEXTURE, 2, 1, false, -1, "", "GetSS テクスチャを生成できませんでした。"},
      {"white texture", SOFT_CALL_CREATE_TEXTURE_FROM_FILE, 1, 1, false, 0, "", "WHITETEXBUF ERROR."},
      {"black texture", SOFT_CALL_CREATE_TEXTURE_FROM_FILE, 2, 1, false, 0, "", "BLACKTEXBUF ERROR."},
      {"declaration", SOFT_CALL_CREATE_VERTEX_DECL, 1, 1, false, 0, "", "CreateVertexDeclaration エラー."},
      {"effect", SOFT_CALL_CREATE_EFFECT, 1, 1, false, 1, "", "[エラー] Shader Init Error."},
      {"technique", SOFT_CALL_FX_GET_TECHNIQUE, 1, 1, false, 1, "", "指定されたテクニック名が見つかりませんでした。"},
      {"set technique", SOFT_CALL_FX_SET_TECHNIQUE, 1, 1, false, 1, "", "指定されたテクニックが設定できませんでした。"},
      {"every creation", SOFT_CALL_COUNT, 0, 0, false, 1, "", "[Direct3D初期化エラー]Direct3Dの初期化に失敗しました。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both resets are needed before each row. The capability check runs once per run, so unless it
    // is forgotten here the old-shader row, which follows rows that passed it, would not fail.
    SoftTest_Reset();
    Gpu_ResetForTest();
    Plat_DialogLogClear();
    if (c.call != SOFT_CALL_COUNT) SoftTest_FailCall(c.call, c.nth, c.count);
    // Creation falls back from hardware to mixed to software, so all three calls have to fail
    // before Gpu_Init gives up.
    if (std::string(c.label) == "every creation")
      for (SoftCall k : {SOFT_CALL_CREATE_DEVICE_HW, SOFT_CALL_CREATE_DEVICE_MIXED, SOFT_CALL_CREATE_DEVICE_SW})
        SoftTest_FailCall(k, 1, 1);
    // The configuration is read first so that only the shader version changes; 1.4 is below the
    // 2.0 that setup demands.
    if (c.oldShader) {
      SoftTestConfig cfg;
      SoftTest_GetConfig(&cfg);
      cfg.pixelShaderVersion = SoftPixelShaderVersion(1, 4);
      SoftTest_SetConfig(&cfg);
    }
    EXPECT_EQ(Gpu_Init(), c.result);
    auto boxes = Boxes();
    if (!c.text) {
      EXPECT_TRUE(boxes.empty());
    } else {
      // Exactly one box: a failure deep in setup must not be reported again by its callers. The
      // assertion also guards the indexing below.
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].first, c.caption);
      EXPECT_EQ(boxes[0].second, c.text);
    }
    // The fixed objects failing (-1) leave no device behind.
    if (c.result == -1) {
      // Checked before Gpu_Shutdown, so it is Gpu_Init itself that must have cleaned up.
      EXPECT_EQ(g_d3dDevice, nullptr);
      EXPECT_EQ(g_d3d, nullptr);
    }
    // Shutdown has to cope with a device that was only partly built, whichever step failed.
    Gpu_Shutdown();
    EXPECT_EQ(SoftTest_LiveObjects(), 0u);
  }
}

// The call counts show both the order and the stopping point. With mixed first, a failure goes
// straight to software: hardware stays at 0 calls.
TEST_F(GpuDevice, CreationTriesHardwareThenMixedThenSoftware) {
  struct Case {
    uint8_t mixedFirst;
    std::vector<SoftCall> failing;
    uint64_t hw, mixed, sw;
  } cases[] = {
      {0, {}, 1, 0, 0},
      {0, {SOFT_CALL_CREATE_DEVICE_HW}, 1, 1, 0},
      {0, {SOFT_CALL_CREATE_DEVICE_HW, SOFT_CALL_CREATE_DEVICE_MIXED}, 1, 1, 1},
      {1, {}, 0, 1, 0},
      {1, {SOFT_CALL_CREATE_DEVICE_MIXED}, 0, 1, 1},
  };
  for (const Case& c : cases) {
    // The trace number joins both inputs: 11 is mixed first with one failing call.
    SCOPED_TRACE(int(c.mixedFirst) * 10 + int(c.failing.size()));
    // The expected counts are per row, so the call counters have to start from zero.
    SoftTest_Reset();
    Gpu_ResetForTest();
    g_cfgMixedVertexFirst = c.mixedFirst;
    for (SoftCall k : c.failing) SoftTest_FailCall(k, 1, 1);
    EXPECT_EQ(Gpu_Init(), 0);
    EXPECT_EQ(SoftTest_CallCount(SOFT_CALL_CREATE_DEVICE_HW), c.hw);
    EXPECT_EQ(SoftTest_CallCount(SOFT_CALL_CREATE_DEVICE_MIXED), c.mixed);
    EXPECT_EQ(SoftTest_CallCount(SOFT_CALL_CREATE_DEVICE_SW), c.sw);
    Gpu_Shutdown();
  }
}

// The draw mode decides how many texture coordinate sets a vertex carries: mode 0 gives one, mode
// 2 four and mode 3 eight.
TEST_F(GpuDevice, SetUpMakesTheFrameObjectsStatesAndConstantTextures) {
  struct Case {
    SoftFormat textures;
    uint8_t drawMode;
    uint32_t fvfTex;
  } cases[] = {
      {SOFT_FMT_A8R8G8B8, 0, SOFT_FVF_TEX1},
      {SOFT_FMT_A4R4G4B4, 2, SOFT_FVF_TEX4},
      {SOFT_FMT_A8R8G8B8, 3, SOFT_FVF_TEX8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fvfTex);
    Gpu_ResetForTest();
    g_textureFormat = c.textures;
    g_cfgDrawMode = c.drawMode;
    ASSERT_EQ(Gpu_Init(), 0);
    EXPECT_EQ(g_gpuFrameSize[0], W);
    EXPECT_EQ(g_gpuFrameSize[1], H);
    SoftSurfaceDesc d{};
    ASSERT_EQ(SoftSurface_GetDesc(g_backBuffer, &d), SOFT_OK);
    EXPECT_EQ(d.format, SOFT_FMT_A8R8G8B8);
    EXPECT_EQ(d.width, uint32_t(W));
    EXPECT_EQ(d.height, uint32_t(H));
    ASSERT_EQ(SoftSurface_GetDesc(g_readbackSurface, &d), SOFT_OK);
    EXPECT_EQ(d.format, SOFT_FMT_A8R8G8B8);
    EXPECT_EQ(d.pool, SOFT_POOL_SYSTEMMEM);
    // The capture texture follows the configured texture format, while the back buffer and
    // read-back surface stay 32-bit even in the 16-bit row.
    ASSERT_EQ(SoftTexture_GetLevelDesc(g_captureTexture, 0, &d), SOFT_OK);
    EXPECT_EQ(d.format, c.textures);
    EXPECT_EQ(d.usage, uint32_t(SOFT_USAGE_RENDERTARGET));
    EXPECT_EQ(g_presentParams.swapEffect, uint32_t(SOFT_SWAPEFFECT_COPY));
    EXPECT_EQ(g_presentParams.windowed, 1);
    EXPECT_EQ(g_presentParams.enableAutoDepthStencil, 0);
    EXPECT_EQ(g_presentParams.presentationInterval, SOFT_PRESENT_INTERVAL_IMMEDIATE);

    SoftStateSnapshot s{};
    ASSERT_EQ(SoftTest_GetState(g_d3dDevice, &s), SOFT_OK);
    // Compared as a whole, so a stray vertex flag fails too. XYZRHW means the vertices are already
    // in screen coordinates.
    EXPECT_EQ(s.fvf, SOFT_FVF_XYZRHW | SOFT_FVF_DIFFUSE | c.fvfTex);
    EXPECT_EQ(s.renderStates[SOFT_RS_CULLMODE], uint32_t(SOFT_CULL_NONE));
    EXPECT_EQ(s.renderStates[SOFT_RS_ALPHABLENDENABLE], 1u);
    EXPECT_EQ(s.renderStates[SOFT_RS_ZENABLE], 0u);
    // With the depth test off, NEVER rejects no pixels.
    EXPECT_EQ(s.renderStates[SOFT_RS_ZFUNC], uint32_t(SOFT_CMP_NEVER));
    for (int stage = 0; stage < 2; stage++) {
      EXPECT_EQ(s.samplerStates[stage][SOFT_SAMP_ADDRESSU], uint32_t(SOFT_TADDRESS_CLAMP));
      EXPECT_EQ(s.samplerStates[stage][SOFT_SAMP_ADDRESSV], uint32_t(SOFT_TADDRESS_CLAMP));
    }
    EXPECT_EQ(s.vertexDecl, g_vertexDecl);
    EXPECT_NE(g_vertexDecl, nullptr);
    EXPECT_NE(g_effectTechnique, nullptr);
    for (auto [tex, colour] : {std::pair{g_whiteTexture, 0xFFFFFFFFu}, std::pair{g_blackTexture, 0xFF000000u}}) {
      ASSERT_NE(tex, nullptr);
      auto px = ReadTexture(tex, W, H);
      for (uint32_t p : px) ASSERT_EQ(p, colour);
    }
    Gpu_Shutdown();
  }
  EXPECT_TRUE(Plat_DialogLog().empty());
}

TEST_F(GpuDevice, ConstantTexturesOnlyWhileTheDeviceDraws) {
  g_useDirect3D = 0;
  ASSERT_EQ(Gpu_Init(), 0);
  EXPECT_EQ(g_whiteTexture, nullptr);
  EXPECT_EQ(g_blackTexture, nullptr);
  EXPECT_EQ(SoftTest_CallCount(SOFT_CALL_CREATE_TEXTURE_FROM_FILE), 0u);
  // The flag is a global and would outlive this test.
  g_useDirect3D = 1;
}

// Gpu_ResetForTest is deliberately not called between the two set-ups, because it would make the
// check run again.
TEST_F(GpuDevice, CapabilitiesAreCheckedOnceAndKeptAcrossANewDevice) {
  SoftTestConfig cfg;
  SoftTest_GetConfig(&cfg);
  cfg.maxTextureWidth = 1024;
  cfg.maxTextureHeight = 512;
  SoftTest_SetConfig(&cfg);
  ASSERT_EQ(Gpu_Init(), 0);
  EXPECT_EQ(g_maxTextureSize[0], 1024);
  EXPECT_EQ(g_maxTextureSize[1], 512);
  Gpu_Shutdown();
  // A device with old shaders and other sizes is no longer asked.
  cfg.maxTextureWidth = 256;
  cfg.pixelShaderVersion = SoftPixelShaderVersion(1, 4);
  SoftTest_SetConfig(&cfg);
  // Shader version 1.4 makes a first set-up return 1; 0 here shows that the check was skipped.
  EXPECT_EQ(Gpu_Init(), 0);
  EXPECT_EQ(g_maxTextureSize[0], 1024);
  EXPECT_EQ(SoftTest_CallCount(SOFT_CALL_GET_DEVICE_CAPS), 1u);
}

TEST(GpuBmp, TheImageIsAComplete32BitBottomUpFile) {
  struct Case {
    int32_t w, h;
    uint32_t fill;
  } cases[] = {{3, 2, 0xFF000000u}, {1, 1, 0}, {5, 4, 0x80FF8000u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    uint32_t size = 0;
    uint8_t* img = Gpu_BuildBmpImage(c.w, c.h, c.fill, &size);
    ASSERT_NE(img, nullptr);
    // The headers take 14 + 40 bytes. Rows of 4-byte pixels need no padding, so 3 x 2 gives 54 +
    // 24 = 78.
    ASSERT_EQ(size, uint32_t(54 + 4 * c.w * c.h));
    // The top byte is widened before its shift; as an int, a value of 128 or more would overflow
    // when moved up by 24 bits.
    auto u32 = [&](int at) { return uint32_t(img[at] | img[at + 1] << 8 | img[at + 2] << 16 | uint32_t(img[at + 3]) << 24); };
    auto u16 = [&](int at) { return uint32_t(img[at] | img[at + 1] << 8); };
    EXPECT_EQ(img[0], 'B');
    EXPECT_EQ(img[1], 'M');
    EXPECT_EQ(u32(2), size);
    EXPECT_EQ(u32(6), 0u);
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(int32_t(u32(18)), c.w);
    // A positive height is what marks a BMP as bottom-up.
    EXPECT_EQ(int32_t(u32(22)), c.h);
    EXPECT_EQ(u16(26), 1u);
    EXPECT_EQ(u16(28), 32u);
    for (int at = 30; at < 54; at += 4) EXPECT_EQ(u32(at), 0u) << at;
    for (int i = 0; i < c.w * c.h; i++) ASSERT_EQ(u32(54 + 4 * i), c.fill) << i;
    Mem_Free(img);
  }
  // Starts nonzero to show that a refused size also clears the output.
  uint32_t size = 7;
  EXPECT_EQ(Gpu_BuildBmpImage(-1, 2, 0, &size), nullptr);
  EXPECT_EQ(size, 0u);
}

TEST_F(GpuDevice, ShutdownReleasesEveryObjectAndTile) {
  ASSERT_EQ(Gpu_Init(), 0);
  // Large enough to need at least four tiles, so the release has to go beyond the first slot.
  TreeNode* a = Textured("a", 800, 300, 0xFF00FF00u);
  TreeNode* g = Add("g", true, 0, 0, 10, 10);
  Cg_SetPixelBuffer(Rec(g), Cg_AllocPixels(10, 10, nullptr), 10, 10);
  // Nested under g, so a release that visited only top-level objects would miss this tile.
  TreeNode* b = Textured("g/b", 20, 20, 0xFFFF0000u);
  EXPECT_NE(Rec(a)->textures[3], nullptr);
  EXPECT_NE(Rec(b)->textures[0], nullptr);
  Gpu_Shutdown();
  // The records outlive the device, so their tile pointers must be cleared. The live-object count
  // below covers the slots not checked here.
  EXPECT_EQ(Rec(a)->textures[0], nullptr);
  EXPECT_EQ(Rec(b)->textures[0], nullptr);
  EXPECT_EQ(g_d3dDevice, nullptr);
  EXPECT_EQ(SoftTest_LiveObjects(), 0u);
}

}  // namespace
