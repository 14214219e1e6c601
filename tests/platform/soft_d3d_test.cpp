/*
 * Checks a software Direct3D-style device by drawing small pictures and comparing pixels, states,
 * reference counts and results. The fixture makes a device, its back buffer and the vertex
 * declaration; a test then sets states, clears, draws with Quad and reads the result with Back.
 * Tear-down gives back what the fixture holds, and compares the number of live objects with the
 * number before set-up, so a leaked reference fails the test that caused it. Test knobs such as
 * failing calls, limits and lost-device answers are global and are reset around each device test.
 * The effect tests build on the same fixture, while the matrix tests at the end need no device.
 */
#include "platform/soft3d/soft_d3d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

// The engine's vertex: position, colour, eight coordinate pairs.
struct Vertex {
  // The layout declares the position as already transformed, so x and y are target pixels and no
  // matrix applies to them. FillQuad uses rhw 1 at all corners, which keeps interpolation linear
  // across the screen.
  float x, y, z, rhw;
  // Packed as 0xAARRGGBB.
  uint32_t color;
  // Pair k sits in tc[2 * k] and tc[2 * k + 1], at byte 20 + 8 * k of the vertex.
  float tc[16];
};
// The offsets in kLayout are plain numbers, so padding or a changed field would make the device
// read the wrong bytes. 16 for the position, 4 for the colour and 64 for the pairs make 84.
static_assert(sizeof(Vertex) == 84);

// Order counts as well as content: OnlyTheEnginesVertexLayoutIsAccepted spoils elements by index,
// with 0 the position, 1 the colour, 2 to 9 the coordinate pairs and 10 the end mark. The last
// pair starts at 76 and ends at 84, the size of Vertex.
const SoftVertexElement kLayout[] = {
    {0, 0, SOFT_DECLTYPE_FLOAT4, 0, SOFT_DECLUSAGE_POSITIONT, 0},
    {0, 16, SOFT_DECLTYPE_D3DCOLOR, 0, SOFT_DECLUSAGE_COLOR, 0},
    {0, 20, SOFT_DECLTYPE_FLOAT2, 0, SOFT_DECLUSAGE_TEXCOORD, 0},
    {0, 28, SOFT_DECLTYPE_FLOAT2, 0, SOFT_DECLUSAGE_TEXCOORD, 1},
    {0, 36, SOFT_DECLTYPE_FLOAT2, 0, SOFT_DECLUSAGE_TEXCOORD, 2},
    {0, 44, SOFT_DECLTYPE_FLOAT2, 0, SOFT_DECLUSAGE_TEXCOORD, 3},
    {0, 52, SOFT_DECLTYPE_FLOAT2, 0, SOFT_DECLUSAGE_TEXCOORD, 4},
    {0, 60, SOFT_DECLTYPE_FLOAT2, 0, SOFT_DECLUSAGE_TEXCOORD, 5},
    {0, 68, SOFT_DECLTYPE_FLOAT2, 0, SOFT_DECLUSAGE_TEXCOORD, 6},
    {0, 76, SOFT_DECLTYPE_FLOAT2, 0, SOFT_DECLUSAGE_TEXCOORD, 7},
    SOFT_DECL_END(),
};

// The value-initialised struct leaves the remaining fields, such as enableAutoDepthStencil, at
// zero. DeviceCreationChecksItsArguments starts from these values and breaks one at a time, so
// they have to be acceptable as they stand.
SoftPresentParams Params(uint32_t w, uint32_t h) {
  SoftPresentParams p{};
  p.backBufferWidth = w;
  p.backBufferHeight = h;
  p.backBufferFormat = SOFT_FMT_A8R8G8B8;
  p.swapEffect = SOFT_SWAPEFFECT_COPY;
  p.windowed = 1;
  p.presentationInterval = SOFT_PRESENT_INTERVAL_IMMEDIATE;
  return p;
}

// Shift 16 picks red, 8 green and 0 blue: Chan(0xFFC86400, 16) is 0xC8, or 200.
uint32_t Chan(uint32_t argb, int shift) { return (argb >> shift) & 255; }

class SoftD3dTest : public ::testing::Test {
 protected:
  // Pixel (x, y) of the back buffer is at index y * W + x. The sides differ, so swapping rows and
  // columns would show.
  static constexpr uint32_t W = 40, H = 24;

  void SetUp() override {
    // The reset comes first so that limits or failing calls left by an earlier test cannot reach
    // the device creation below. The live count is taken before anything is created and is the
    // number TearDown must get back to.
    SoftTest_Reset();
    live0_ = SoftTest_LiveObjects();
    d3d_ = SoftD3D_Create(SOFT_SDK_VERSION);
    ASSERT_NE(d3d_, nullptr);
    SoftPresentParams pp = Params(W, H);
    ASSERT_EQ(SoftD3D_CreateDevice(d3d_, 0, SOFT_DEVTYPE_HAL, nullptr, SOFT_CREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev_),
              SOFT_OK);
    // This hands out a reference of its own, which TearDown releases before the device.
    ASSERT_EQ(SoftDev_GetBackBuffer(dev_, 0, 0, SOFT_BACKBUFFER_TYPE_MONO, &back_), SOFT_OK);
    ASSERT_EQ(SoftDev_CreateVertexDeclaration(dev_, kLayout, &decl_), SOFT_OK);
    ASSERT_EQ(SoftDev_SetVertexDeclaration(dev_, decl_), SOFT_OK);
    // The engine's fixed states.
    SoftDev_SetRenderState(dev_, SOFT_RS_CULLMODE, SOFT_CULL_NONE);
    // Blending starts on here, unlike the device's default. Tests that compare raw stage output
    // have to switch it off.
    SoftDev_SetRenderState(dev_, SOFT_RS_ALPHABLENDENABLE, 1);
    // The device's default address mode is wrap, which would mix in the texel from the opposite
    // side when a linear sample lies at a texture's edge.
    for (uint32_t s = 0; s < 2; ++s) {
      SoftDev_SetSamplerState(dev_, s, SOFT_SAMP_ADDRESSU, SOFT_TADDRESS_CLAMP);
      SoftDev_SetSamplerState(dev_, s, SOFT_SAMP_ADDRESSV, SOFT_TADDRESS_CLAMP);
    }
  }

  // Resources go before the device because they keep it alive; in the other order the count
  // returned for the device would not be 0. The null checks matter because GoogleTest still runs
  // TearDown after a fatal failure in SetUp, when later members are still null.
  void TearDown() override {
    for (SoftTexture* t : textures_) SoftTexture_Release(t);
    for (SoftSurface* s : surfaces_) SoftSurface_Release(s);
    if (fx_) SoftEffect_Release(fx_);
    if (decl_) SoftDecl_Release(decl_);
    if (back_) SoftSurface_Release(back_);
    if (dev_) {
      // Release returns the references that remain, so a test that kept a surface or texture of
      // this device fails here.
      EXPECT_EQ(SoftDev_Release(dev_), 0u);
    }
    if (d3d_) {
      EXPECT_EQ(SoftD3D_Release(d3d_), 0u);
    }
    // Every reference handed out was given back: nothing is left alive.
    EXPECT_EQ(SoftTest_LiveObjects(), live0_);
    SoftTest_Reset();
  }

  // The fixture owns the returned reference and releases it in TearDown, so a test must not
  // release it; references a test takes in addition are its own to give back. With an empty px
  // nothing is written, and the content should not be relied on.
  SoftTexture* Texture(uint32_t w, uint32_t h, const std::vector<uint32_t>& px, SoftFormat fmt = SOFT_FMT_A8R8G8B8) {
    SoftTexture* t = nullptr;
    // EXPECT is needed here: ASSERT returns without a value, which does not compile in a function
    // with a result. A failure is recorded and the caller gets null.
    EXPECT_EQ(SoftDev_CreateTexture(dev_, w, h, 1, SOFT_USAGE_RENDERTARGET, fmt, SOFT_POOL_DEFAULT, &t), SOFT_OK);
    if (!t) return nullptr;
    textures_.push_back(t);
    if (!px.empty()) {
      EXPECT_EQ(SoftTest_WriteTexture(t, px.data(), px.size()), SOFT_OK);
    }
    return t;
  }

  // Makes a surface in system memory, the kind these tests lock, upload from and read render
  // targets into. Ownership is as for Texture.
  SoftSurface* SysSurface(uint32_t w, uint32_t h, SoftFormat fmt = SOFT_FMT_A8R8G8B8) {
    SoftSurface* s = nullptr;
    EXPECT_EQ(SoftDev_CreateOffscreenPlainSurface(dev_, w, h, fmt, SOFT_POOL_SYSTEMMEM, &s), SOFT_OK);
    if (s) surfaces_.push_back(s);
    return s;
  }

  // The engine's strip: left-bottom, right-bottom, left-top, right-top.
  static void FillQuad(Vertex v[4], float l, float t, float r, float b, uint32_t color, float u0, float v0, float u1,
                       float v1) {
    // Zeroing gives z and coordinate pairs 1 to 7 a defined value; a test that uses more pairs
    // fills them in after this call.
    std::memset(v, 0, sizeof(Vertex) * 4);
    const float xs[4] = {l, r, l, r}, ys[4] = {b, b, t, t};
    // The bottom corners take v1 and the top corners v0, so row 0 of a texture ends up at the top.
    // As a strip, the four corners form two triangles that share the edge from right-bottom to
    // left-top.
    const float us[4] = {u0, u1, u0, u1}, vs[4] = {v1, v1, v0, v0};
    for (int i = 0; i < 4; ++i) {
      v[i].x = xs[i];
      v[i].y = ys[i];
      v[i].rhw = 1.0f;
      v[i].color = color;
      v[i].tc[0] = us[i];
      v[i].tc[1] = vs[i];
    }
  }

  // Opens and closes a scene of its own because a draw outside a scene fails. Scenes do not nest,
  // so it must not be called while one is open. The draw's result is returned instead of checked,
  // and the edges are raw coordinates: a caller wanting whole pixels passes them shifted by half a
  // pixel.
  SoftResult Quad(float l, float t, float r, float b, uint32_t color = 0xFFFFFFFFu, float u0 = 0, float v0 = 0,
                  float u1 = 1, float v1 = 1) {
    Vertex v[4];
    FillQuad(v, l, t, r, b, color, u0, v0, u1, v1);
    EXPECT_EQ(SoftDev_BeginScene(dev_), SOFT_OK);
    SoftResult res = SoftDev_DrawPrimitiveUP(dev_, SOFT_PT_TRIANGLESTRIP, 2, v, sizeof(Vertex));
    EXPECT_EQ(SoftDev_EndScene(dev_), SOFT_OK);
    return res;
  }

  // Diffuse colour only, written straight (no blending).
  void SolidStates() {
    // This touches stage 0 alone. Blending is a render state that the fixture has turned on, so
    // callers either switch it off or choose factors, as the shared-edge test does to add up its
    // draws.
    SoftDev_SetTextureStageState(dev_, 0, SOFT_TSS_COLOROP, SOFT_TOP_SELECTARG1);
    SoftDev_SetTextureStageState(dev_, 0, SOFT_TSS_COLORARG1, SOFT_TA_DIFFUSE);
    SoftDev_SetTextureStageState(dev_, 0, SOFT_TSS_ALPHAOP, SOFT_TOP_SELECTARG1);
    SoftDev_SetTextureStageState(dev_, 0, SOFT_TSS_ALPHAARG1, SOFT_TA_DIFFUSE);
  }

  // The texture's colour and alpha, written straight.
  void TextureStates(SoftTexture* t, uint32_t filter) {
    // The texture stays bound and blending stays off after this returns. A test that wants other
    // filters or blending has to set them after the call, or they are overwritten.
    SoftDev_SetTexture(dev_, 0, t);
    SoftDev_SetTextureStageState(dev_, 0, SOFT_TSS_COLOROP, SOFT_TOP_SELECTARG1);
    SoftDev_SetTextureStageState(dev_, 0, SOFT_TSS_COLORARG1, SOFT_TA_TEXTURE);
    SoftDev_SetTextureStageState(dev_, 0, SOFT_TSS_ALPHAOP, SOFT_TOP_SELECTARG1);
    SoftDev_SetTextureStageState(dev_, 0, SOFT_TSS_ALPHAARG1, SOFT_TA_TEXTURE);
    SoftDev_SetSamplerState(dev_, 0, SOFT_SAMP_MAGFILTER, filter);
    SoftDev_SetSamplerState(dev_, 0, SOFT_SAMP_MINFILTER, filter);
    SoftDev_SetRenderState(dev_, SOFT_RS_ALPHABLENDENABLE, 0);
  }

  // The copy is row by row from the top in 0xAARRGGBB form, whatever the current render target is.
  std::vector<uint32_t> Back() {
    std::vector<uint32_t> px(W * H);
    EXPECT_EQ(SoftTest_ReadSurface(back_, px.data(), px.size()), SOFT_OK);
    return px;
  }

  // The clear acts on the current render target and is limited by the viewport, so it fills the
  // back buffer while that is the target and the viewport covers it. A failed ASSERT leaves this
  // helper but not the test that called it.
  void ClearBack(uint32_t color) { ASSERT_EQ(SoftDev_Clear(dev_, 0, nullptr, SOFT_CLEAR_TARGET, color, 1.0f, 0), SOFT_OK); }

  // Columns covered on a row (pixels that are not the clear colour).
  std::vector<uint32_t> CoveredColumns(uint32_t row) {
    std::vector<uint32_t> px = Back(), cols;
    for (uint32_t x = 0; x < W; ++x)
      if (px[row * W + x] != 0) cols.push_back(x);
    return cols;
  }

  // Number of live objects before this fixture created any.
  uint32_t live0_ = 0;
  SoftD3D* d3d_ = nullptr;
  SoftDevice* dev_ = nullptr;
  SoftSurface* back_ = nullptr;
  SoftVertexDecl* decl_ = nullptr;
  // Stays null in tests without an effect. A test that creates one stores it here and leaves the
  // release to TearDown.
  SoftEffect* fx_ = nullptr;
  // One reference per entry is owned here. A test that creates a texture directly can push it to
  // hand it over.
  std::vector<SoftTexture*> textures_;
  std::vector<SoftSurface*> surfaces_;
};

// ---------------------------------------------------------------- geometry
TEST_F(SoftD3dTest, QuadShiftedByHalfAPixelCoversExactlyItsColumnsAndRows) {
  // Pixel centres lie on whole coordinates, and a centre is covered from the left or top edge
  // inclusive to the right or bottom edge exclusive. The first case has edges at 9.5 and 25.5, so
  // it covers columns 10 to 25.
  struct Case {
    float x, y, w, h;
    uint32_t firstCol, lastCol, firstRow, lastRow;
  };
  // Positions here are before the half-pixel shift. For 10.25 the edges become 9.75 and 25.75,
  // which hold the same centres as 9.5 and 25.5. For 10.5 they fall exactly on 10 and 26.
  const Case cases[] = {
      {10, 4, 16, 3, 10, 25, 4, 6},      // the engine's 16-wide layer at 10
      {0, 0, 1, 1, 0, 0, 0, 0},          // one pixel in the corner
      {3, 2, 5, 7, 3, 7, 2, 8},
      {10.25f, 4, 16, 3, 10, 25, 4, 6},  // a quarter pixel to the right still starts at 10
      {10.5f, 4, 16, 3, 10, 25, 4, 6},   // edges on centres 10 and 26: the left one takes its pixel, the right one not
      {-5, -2, 10, 5, 0, 4, 0, 2},       // clipped at the top-left corner
      {35, 20, 10, 10, 35, 39, 20, 23},  // clipped at the bottom-right corner
  };
  SolidStates();
  SoftDev_SetRenderState(dev_, SOFT_RS_ALPHABLENDENABLE, 0);
  for (const Case& c : cases) {
    ClearBack(0);
    ASSERT_EQ(Quad(c.x - 0.5f, c.y - 0.5f, c.x + c.w - 0.5f, c.y + c.h - 0.5f, 0xFF00FF00u), SOFT_OK);
    std::vector<uint32_t> px = Back();
    for (uint32_t y = 0; y < H; ++y)
      for (uint32_t x = 0; x < W; ++x) {
        // The whole buffer is compared, so pixels drawn outside the quad fail as well as holes
        // inside it.
        bool inside = x >= c.firstCol && x <= c.lastCol && y >= c.firstRow && y <= c.lastRow;
        ASSERT_EQ(px[y * W + x], inside ? 0xFF00FF00u : 0u) << "quad at " << c.x << "," << c.y << " pixel " << x << "," << y;
      }
  }
}

TEST_F(SoftD3dTest, SharedEdgesAreDrawnExactlyOnce) {
  // Additive drawing of 0x40: a pixel drawn twice would read 0x80, a gap 0.
  struct Case {
    const char* what;
    // Both quads are themselves two triangles, so the diagonal inside a quad is tested along with
    // the edge between quads.
    float first[4], second[4];   // left, top, right, bottom of two quads
    uint32_t l, t, r, b;         // the pixels their union covers (inclusive)
  };
  // The diagonal case has corners on whole coordinates, so its inner edge runs through the centres
  // (0, 0), (1, 1) and so on. Those are exact ties, which one of the two triangles has to win.
  const Case cases[] = {
      {"vertical edge between centres", {1.5f, 1.5f, 9.5f, 9.5f}, {9.5f, 1.5f, 17.5f, 9.5f}, 2, 2, 17, 9},
      {"vertical edge through centres", {2, 2, 10, 10}, {10, 2, 18, 10}, 2, 2, 17, 9},
      {"horizontal edge through centres", {2, 2, 10, 10}, {2, 10, 10, 18}, 2, 2, 9, 17},
      {"diagonal through centres", {0, 0, 16, 16}, {16, 0, 32, 16}, 0, 0, 31, 15},
  };
  SolidStates();
  // With both factors one, the target adds up what is drawn, in alpha as well as colour. That
  // turns each pixel into a counter in steps of 0x40.
  SoftDev_SetRenderState(dev_, SOFT_RS_SRCBLEND, SOFT_BLEND_ONE);
  SoftDev_SetRenderState(dev_, SOFT_RS_DESTBLEND, SOFT_BLEND_ONE);
  for (const Case& c : cases) {
    ClearBack(0);
    ASSERT_EQ(Quad(c.first[0], c.first[1], c.first[2], c.first[3], 0x40404040u), SOFT_OK);
    ASSERT_EQ(Quad(c.second[0], c.second[1], c.second[2], c.second[3], 0x40404040u), SOFT_OK);
    std::vector<uint32_t> px = Back();
    for (uint32_t y = 0; y < H; ++y)
      for (uint32_t x = 0; x < W; ++x) {
        bool inside = x >= c.l && x <= c.r && y >= c.t && y <= c.b;
        ASSERT_EQ(px[y * W + x], inside ? 0x40404040u : 0u) << c.what << " pixel " << x << "," << y;
      }
  }
}

TEST_F(SoftD3dTest, CullingFollowsTheCullModeAndTheEnginesStripIsCounterClockwise) {
  SolidStates();
  SoftDev_SetRenderState(dev_, SOFT_RS_ALPHABLENDENABLE, 0);
  struct Case {
    uint32_t cull;
    bool drawn;
  };
  // The strip's second triangle has its corners in the opposite order, and a strip makes up for
  // that, so both count as counter-clockwise. The device's default is to cull those, which is why
  // the fixture turns culling off.
  for (Case c : {Case{SOFT_CULL_NONE, true}, Case{SOFT_CULL_CCW, false}, Case{SOFT_CULL_CW, true}}) {
    ClearBack(0);
    SoftDev_SetRenderState(dev_, SOFT_RS_CULLMODE, c.cull);
    ASSERT_EQ(Quad(1.5f, 1.5f, 5.5f, 5.5f, 0xFFFFFFFFu), SOFT_OK);
    // The quad covers pixels 2 to 5 on both axes, so (3, 3) is well inside it.
    EXPECT_EQ(Back()[3 * W + 3] != 0, c.drawn) << "cull mode " << c.cull;
  }
}

TEST_F(SoftD3dTest, DiffuseColourIsInterpolatedAffinely) {
  SolidStates();
  SoftDev_SetRenderState(dev_, SOFT_RS_ALPHABLENDENABLE, 0);
  ClearBack(0);
  // Red runs from 0 at x = -0.5 to 255 at x = 16.5 (17 pixels): pixel x gets
  // (x + 0.5) / 17 * 255 = 15 * x + 7.5, rounded.
  Vertex v[4];
  FillQuad(v, -0.5f, -0.5f, 16.5f, 0.5f, 0xFF000000u, 0, 0, 1, 1);
  // Vertices 1 and 3 are the right-hand corners, so red changes with x alone and both triangles
  // describe the same ramp.
  v[1].color = v[3].color = 0xFFFF0000u;
  ASSERT_EQ(SoftDev_BeginScene(dev_), SOFT_OK);
  ASSERT_EQ(SoftDev_DrawPrimitiveUP(dev_, SOFT_PT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), SOFT_OK);
  ASSERT_EQ(SoftDev_EndScene(dev_), SOFT_OK);
  std::vector<uint32_t> px = Back();
  for (uint32_t x = 0; x < 17; ++x) {
    double want = (x + 0.5) / 17.0 * 255.0;
    // Half a level covers rounding and the small extra covers float error. Pixel 0 wants 7.5, so 7
    // and 8 both pass.
    EXPECT_NEAR(double(Chan(px[x], 16)), want, 0.5 + 1e-3) << x;
  }
}

// ---------------------------------------------------------------- sampling
TEST_F(SoftD3dTest, SamplesAtTexelCentres) {
  // A 4 x 1 texture; one pixel drawn with the same coordinate at every
  // corner samples exactly there.
  const std::vector<uint32_t> texels = {0xFF000000u, 0xFF550000u, 0xFFAA0000u, 0xFFFF0000u};
  // The centre of texel i is at (i + 0.5) / 4, and the reds rise in steps of 85, so a read value
  // tells both the texel and the blend between two.
  SoftTexture* t = Texture(4, 1, texels);
  struct Case {
    uint32_t filter, address;
    float u;
    uint32_t red;
  };
  // A linear sample lies at u * 4 - 0.5 in texels. For u = 0.3125 that is 0.75, giving 0.75 * 85 =
  // 63.75, stored as 64. For u = 0 it is -0.5, halfway between texel 0 and its left neighbour:
  // texel 0 again when clamped, texel 3 when wrapped.
  const Case cases[] = {
      {SOFT_TEXF_POINT, SOFT_TADDRESS_CLAMP, 0.125f, 0x00},   // centre of texel 0
      {SOFT_TEXF_POINT, SOFT_TADDRESS_CLAMP, 0.375f, 0x55},
      {SOFT_TEXF_POINT, SOFT_TADDRESS_CLAMP, 0.2499f, 0x00},  // nearest: still texel 0
      {SOFT_TEXF_POINT, SOFT_TADDRESS_CLAMP, 0.25f, 0x55},    // the boundary belongs to the right texel
      {SOFT_TEXF_POINT, SOFT_TADDRESS_CLAMP, 1.5f, 0xFF},     // clamped to the last texel
      {SOFT_TEXF_POINT, SOFT_TADDRESS_CLAMP, -0.5f, 0x00},
      {SOFT_TEXF_POINT, SOFT_TADDRESS_WRAP, 1.375f, 0x55},    // wrapped
      {SOFT_TEXF_POINT, SOFT_TADDRESS_WRAP, -0.125f, 0xFF},
      {SOFT_TEXF_LINEAR, SOFT_TADDRESS_CLAMP, 0.375f, 0x55},  // at a centre: exactly the texel
      {SOFT_TEXF_LINEAR, SOFT_TADDRESS_CLAMP, 0.25f, 0x2B},   // halfway: 42.5 rounds to 43
      {SOFT_TEXF_LINEAR, SOFT_TADDRESS_CLAMP, 0.3125f, 0x40}, // three quarters to texel 1: 63.75 -> 64
      {SOFT_TEXF_LINEAR, SOFT_TADDRESS_CLAMP, 0.0f, 0x00},    // the edge clamps to texel 0
      {SOFT_TEXF_LINEAR, SOFT_TADDRESS_WRAP, 0.0f, 0x80},     // the edge wraps: half of 0 and 0xFF
      {SOFT_TEXF_ANISOTROPIC, SOFT_TADDRESS_CLAMP, 0.25f, 0x2B},  // treated as linear
  };
  for (const Case& c : cases) {
    // Both filters get the same value, so the result does not depend on whether a quad with
    // constant coordinates counts as magnified or minified.
    TextureStates(t, c.filter);
    // TextureStates leaves the address mode alone, so each row sets its own; otherwise the mode of
    // the row before would apply.
    SoftDev_SetSamplerState(dev_, 0, SOFT_SAMP_ADDRESSU, c.address);
    ClearBack(0);
    ASSERT_EQ(Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFFu, c.u, 0.5f, c.u, 0.5f), SOFT_OK);
    EXPECT_EQ(Chan(Back()[0], 16), c.red) << "filter " << c.filter << " address " << c.address << " u " << c.u;
  }
}

TEST_F(SoftD3dTest, MinificationAndMagnificationUseTheirOwnFilters) {
  // Red 0 and 255 side by side. Drawn over 16 pixels (magnified) or over
  // one pixel (minified); the filter of the other case is set to linear so
  // that picking the wrong one shows as a mixed value.
  SoftTexture* t = Texture(2, 1, {0xFF000000u, 0xFFFF0000u});
  struct Case {
    const char* what;
    uint32_t mag, min;
    float width;
    uint32_t pixel, red;
  };
  // At 16 pixels wide, pixel 7 has u = 7.5 / 16, which is 0.9375 texels; less the half texel that
  // is 0.4375, and 0.4375 * 255 is about 112, or 0x70. At 0.75 pixels wide the quad runs from -0.5
  // to 0.25 and covers just centre 0, where u = 0.5 / 0.75. The linear value there is 0.8333 *
  // 255, about 213, or 0xD5.
  const Case cases[] = {
      {"magnified, point", SOFT_TEXF_POINT, SOFT_TEXF_LINEAR, 16, 7, 0x00},
      {"magnified, linear", SOFT_TEXF_LINEAR, SOFT_TEXF_POINT, 16, 7, 0x70},   // 7.5 / 8 - 0.5 -> 0.4375 of the way
      {"minified, point", SOFT_TEXF_LINEAR, SOFT_TEXF_POINT, 0.75f, 0, 0xFF},  // u 2/3 at the centre: texel 1
      {"minified, linear", SOFT_TEXF_POINT, SOFT_TEXF_LINEAR, 0.75f, 0, 0xD5}, // u 2/3: 1.333 - 0.5 = 0.8333
  };
  for (const Case& c : cases) {
    // This sets both filters to point, so the two calls that follow have to come after it.
    TextureStates(t, SOFT_TEXF_POINT);
    SoftDev_SetSamplerState(dev_, 0, SOFT_SAMP_MAGFILTER, c.mag);
    SoftDev_SetSamplerState(dev_, 0, SOFT_SAMP_MINFILTER, c.min);
    ClearBack(0);
    ASSERT_EQ(Quad(-0.5f, -0.5f, -0.5f + c.width, 0.5f), SOFT_OK);
    EXPECT_NEAR(double(Chan(Back()[c.pixel], 16)), double(c.red), 1.0) << c.what;
  }
}

TEST_F(SoftD3dTest, DrawingAndClearingStayInsideTheViewport) {
  SolidStates();
  SoftDev_SetRenderState(dev_, SOFT_RS_ALPHABLENDENABLE, 0);
  ClearBack(0);
  // Columns 2 to 6 and rows 3 to 6: x, y, width and height come first, then the depth range.
  const SoftViewport vp = {2, 3, 5, 4, 0.0f, 1.0f};
  ASSERT_EQ(SoftDev_SetViewport(dev_, &vp), SOFT_OK);
  ASSERT_EQ(Quad(-0.5f, -0.5f, 20.5f, 20.5f, 0xFF0000FFu), SOFT_OK);
  // The rectangle spans rows 0 to 3 over the full width, but row 3 is the only one that the
  // viewport shares with it. A clear that ignored the viewport would turn rows 0 to 2 red.
  const SoftRect r = {0, 0, int32_t(W), 4};
  ASSERT_EQ(SoftDev_Clear(dev_, 1, &r, SOFT_CLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), SOFT_OK);
  std::vector<uint32_t> px = Back();
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      bool in = x >= 2 && x < 7 && y >= 3 && y < 7;
      uint32_t want = !in ? 0u : y < 4 ? 0xFFFF0000u : 0xFF0000FFu;
      ASSERT_EQ(px[y * W + x], want) << x << "," << y;
    }
  // 36 + 5 is 41, one column beyond the target, and the viewport is refused rather than clipped.
  const SoftViewport tooWide = {36, 0, 5, 4, 0.0f, 1.0f};
  EXPECT_EQ(SoftDev_SetViewport(dev_, &tooWide), SOFT_E_FAIL);
  // A new render target resets the viewport to the whole target.
  ASSERT_EQ(SoftDev_SetRenderTarget(dev_, 0, back_), SOFT_OK);
  SoftViewport now;
  ASSERT_EQ(SoftDev_GetViewport(dev_, &now), SOFT_OK);
  EXPECT_EQ(now.width, W);
  EXPECT_EQ(now.height, H);
}

TEST_F(SoftD3dTest, LayerGeometryMapsEveryTexelOntoItsPixel) {
  // 8 x 2 texels of distinct colours drawn 1:1 with bilinear filtering at
  // (5, 3): texel centres land on pixel centres, so each pixel is its texel.
  std::vector<uint32_t> texels(16);
  // Red rises by 16 per texel while blue falls by 16. A sample even slightly off a centre would
  // mix neighbours and change both channels.
  for (uint32_t i = 0; i < 16; ++i) texels[i] = 0xFF000000u | (i * 16) << 16 | (255 - i * 16);
  SoftTexture* t = Texture(8, 2, texels);
  TextureStates(t, SOFT_TEXF_LINEAR);
  ClearBack(0);
  // Pixel 5 lies half a pixel inside the left edge at 4.5, so its u is 0.5 / 8, the exact centre
  // of texel 0. Without the half-pixel shift linear filtering would blur the whole layer.
  ASSERT_EQ(Quad(4.5f, 2.5f, 12.5f, 4.5f), SOFT_OK);
  std::vector<uint32_t> px = Back();
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(px[(3 + y) * W + 5 + x], texels[y * 8 + x]) << x << "," << y;
}

// ---------------------------------------------------------------- blend modes
struct ModeCase {
  // Selects a case of the switch below. The numbers have gaps, so they are not an index into the
  // table.
  int mode;
  // Works on values from 0 to 1 and may leave that range; the test clamps afterwards, as the
  // stored target does.
  std::function<double(double s, double A, double o, double d)> result;
};

// Eight modes, three texel alphas and two opacities are combined. For each combination the switch
// sets the states, one quad is drawn over a known colour, and the pixel is compared with the
// mode's formula.
TEST_F(SoftD3dTest, EachLayerBlendModeGivesItsResult) {
  // The stage and blend states each layer blend mode sets, and the result
  // that they must give per colour channel (s texel, A texel alpha, o
  // opacity, d target; all 0..1).
  const ModeCase modes[] = {
      {0, [](double s, double A, double o, double d) { return s * (A * o) + d * (1 - A * o); }},
      {1, [](double s, double A, double o, double d) { return d + s * A * o; }},
      {2, [](double s, double A, double o, double d) { return d - (s * o) * (A * o); }},
      {3, [](double s, double A, double o, double d) { return d * ((s * o) * (A * o) + 1 - A * o); }},
      {5, [](double s, double A, double o, double d) { double c = (s * o) * (A * o); return d + c * (1 - d); }},
      {6, [](double s, double, double o, double d) { return std::max(s * o, d); }},
      {7, [](double s, double A, double o, double d) { return std::min((s * o) * (A * o) + 1 - A * o, d); }},
      {9, [](double s, double, double o, double d) { double c = s * o; return c * (1 - d) + d * (1 - c); }},
  };
  // White and black are the neutral colours that a fading layer moves towards: white leaves a
  // multiplied target unchanged, black leaves a screened one unchanged.
  SoftTexture* white = Texture(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFFu));
  SoftTexture* black = Texture(4, 4, std::vector<uint32_t>(16, 0xFF000000u));
  // The three channels combine different levels, so one draw tests three value pairs. In mode 2 at
  // full alpha and opacity, red is 50 - 200 and has to stop at 0.
  const uint32_t texelRgb = 0xC86400;   // s = (200, 100, 0)
  const uint32_t target = 0xFF3296FFu;  // d = (50, 150, 255)
  for (const ModeCase& m : modes) {
    for (uint32_t A : {255u, 128u, 0u}) {
      for (uint32_t o : {255u, 128u}) {
        SoftTexture* tile = Texture(4, 4, std::vector<uint32_t>(16, A << 24 | texelRgb));
        auto tss = [&](uint32_t st, SoftStageState s, uint32_t v) { SoftDev_SetTextureStageState(dev_, st, s, v); };
        auto rs = [&](SoftRenderState s, uint32_t v) { SoftDev_SetRenderState(dev_, s, v); };
        SoftDev_SetTexture(dev_, 0, tile);
        // States and bindings outlive a draw. Without this reset, the second stage that modes 3, 5
        // and 7 set up would still be active for the modes that use stage 0 alone.
        SoftDev_SetTexture(dev_, 1, nullptr);
        SoftDev_SetTexture(dev_, 2, nullptr);
        tss(1, SOFT_TSS_COLOROP, SOFT_TOP_DISABLE);
        tss(1, SOFT_TSS_ALPHAOP, SOFT_TOP_DISABLE);
        tss(2, SOFT_TSS_COLOROP, SOFT_TOP_DISABLE);
        tss(2, SOFT_TSS_ALPHAOP, SOFT_TOP_DISABLE);
        // Uses the same operation and arguments for colour and alpha. With modulation of texture
        // and diffuse, where the diffuse colour holds o in all channels, stage 0 yields s * o as
        // colour and A * o as alpha.
        auto stage0 = [&](uint32_t op, uint32_t a1, uint32_t a2) {
          tss(0, SOFT_TSS_COLOROP, op);
          tss(0, SOFT_TSS_COLORARG1, a1);
          tss(0, SOFT_TSS_COLORARG2, a2);
          tss(0, SOFT_TSS_ALPHAOP, op);
          tss(0, SOFT_TSS_ALPHAARG1, a1);
          tss(0, SOFT_TSS_ALPHAARG2, a2);
        };
        // The stored value is source * src combined with target * dst by op.
        auto blend = [&](uint32_t src, uint32_t dst, uint32_t op) {
          rs(SOFT_RS_SRCBLEND, src);
          rs(SOFT_RS_DESTBLEND, dst);
          rs(SOFT_RS_BLENDOP, op);
        };
        // Mixes by the current alpha: current * a + arg2 * (1 - a). After stage 0 that makes (s *
        // o) * (A * o) + arg2 * (1 - A * o), while the alpha passes through unchanged.
        auto stage1Blend = [&](uint32_t arg2) {
          tss(1, SOFT_TSS_COLOROP, SOFT_TOP_BLENDCURRENTALPHA);
          tss(1, SOFT_TSS_COLORARG1, SOFT_TA_CURRENT);
          tss(1, SOFT_TSS_COLORARG2, arg2);
          tss(1, SOFT_TSS_ALPHAOP, SOFT_TOP_SELECTARG1);
          tss(1, SOFT_TSS_ALPHAARG1, SOFT_TA_CURRENT);
        };
        switch (m.mode) {
          // Opacity comes from the alpha of the texture factor here, so the quad's diffuse colour
          // plays no part. The colour stays the plain texel and A * o reaches the blend as the
          // source alpha.
          case 0:
            rs(SOFT_RS_TEXTUREFACTOR, o << 24);
            tss(0, SOFT_TSS_COLOROP, SOFT_TOP_SELECTARG1);
            tss(0, SOFT_TSS_COLORARG1, SOFT_TA_TEXTURE);
            tss(0, SOFT_TSS_ALPHAOP, SOFT_TOP_MODULATE);
            tss(0, SOFT_TSS_ALPHAARG1, SOFT_TA_TEXTURE);
            tss(0, SOFT_TSS_ALPHAARG2, SOFT_TA_TFACTOR);
            // Stage 1 names its texture while none is bound there. The expected result still uses
            // the texel from stage 0, so such a stage must not alter the colour.
            tss(1, SOFT_TSS_COLOROP, SOFT_TOP_SELECTARG1);
            tss(1, SOFT_TSS_COLORARG1, SOFT_TA_TEXTURE);
            tss(1, SOFT_TSS_ALPHAARG1, SOFT_TA_TEXTURE);
            tss(1, SOFT_TSS_ALPHAARG2, SOFT_TA_TFACTOR);
            tss(1, SOFT_TSS_ALPHAOP, SOFT_TOP_DISABLE);
            blend(SOFT_BLEND_SRCALPHA, SOFT_BLEND_INVSRCALPHA, SOFT_BLENDOP_ADD);
            break;
          // Only alpha is scaled by the opacity. The source-alpha factor then applies A * o once
          // to the unscaled texel, and the full target is kept.
          case 1:
            tss(0, SOFT_TSS_COLOROP, SOFT_TOP_SELECTARG1);
            tss(0, SOFT_TSS_COLORARG1, SOFT_TA_TEXTURE);
            tss(0, SOFT_TSS_ALPHAOP, SOFT_TOP_MODULATE);
            tss(0, SOFT_TSS_ALPHAARG1, SOFT_TA_TEXTURE);
            tss(0, SOFT_TSS_ALPHAARG2, SOFT_TA_DIFFUSE);
            blend(SOFT_BLEND_SRCALPHA, SOFT_BLEND_ONE, SOFT_BLENDOP_ADD);
            break;
          // Reverse subtraction takes the source from the target. Opacity enters twice, once
          // through the modulated colour and once through the source alpha, which is why the
          // formula has o in both factors.
          case 2:
            stage0(SOFT_TOP_MODULATE, SOFT_TA_DIFFUSE, SOFT_TA_TEXTURE);
            blend(SOFT_BLEND_SRCALPHA, SOFT_BLEND_ONE, SOFT_BLENDOP_REVSUBTRACT);
            break;
          // The target is multiplied by the stage output. Fading to white in stage 1 makes the
          // factor 1 where A * o is 0, so a transparent texel leaves the target as it was.
          case 3:
            SoftDev_SetTexture(dev_, 1, white);
            rs(SOFT_RS_TEXTUREFACTOR, 0xFFFFFFFFu);
            stage0(SOFT_TOP_MODULATE, SOFT_TA_DIFFUSE, SOFT_TA_TEXTURE);
            stage1Blend(SOFT_TA_TEXTURE);
            blend(SOFT_BLEND_ZERO, SOFT_BLEND_SRCCOLOR, SOFT_BLENDOP_ADD);
            break;
          // Fading to black leaves just (s * o) * (A * o), called c in the formula. The inverse
          // target colour as factor gives c * (1 - d) + d, which cannot exceed 1.
          case 5:
            SoftDev_SetTexture(dev_, 1, black);
            stage0(SOFT_TOP_MODULATE, SOFT_TA_TEXTURE, SOFT_TA_DIFFUSE);
            stage1Blend(SOFT_TA_TEXTURE);
            blend(SOFT_BLEND_INVDESTCOLOR, SOFT_BLEND_ONE, SOFT_BLENDOP_ADD);
            break;
          // The larger of source and target is kept per channel. Texel alpha has no influence on
          // the colour here, so transparent texels of this mode still count.
          case 6:
            stage0(SOFT_TOP_MODULATE, SOFT_TA_TEXTURE, SOFT_TA_DIFFUSE);
            blend(SOFT_BLEND_ONE, SOFT_BLEND_ONE, SOFT_BLENDOP_MAX);
            break;
          // The white texture factor takes the place of the white texture of mode 3, so stage 1
          // needs no texture. With A at 0 the source becomes 1, and the minimum leaves the target
          // alone.
          case 7:
            rs(SOFT_RS_TEXTUREFACTOR, 0xFFFFFFFFu);
            stage0(SOFT_TOP_MODULATE, SOFT_TA_TEXTURE, SOFT_TA_DIFFUSE);
            stage1Blend(SOFT_TA_TFACTOR);
            blend(SOFT_BLEND_ONE, SOFT_BLEND_ONE, SOFT_BLENDOP_MIN);
            break;
          // Both factors are inverted colours, giving c * (1 - d) + d * (1 - c). A black source
          // keeps the target and a white one inverts it.
          case 9:
            stage0(SOFT_TOP_MODULATE, SOFT_TA_TEXTURE, SOFT_TA_DIFFUSE);
            blend(SOFT_BLEND_INVDESTCOLOR, SOFT_BLEND_INVSRCCOLOR, SOFT_BLENDOP_ADD);
            break;
        }
        ClearBack(target);
        // The multiplication copies o into all four bytes, so 128 becomes 0x80808080 and diffuse
        // colour and diffuse alpha carry the same opacity.
        ASSERT_EQ(Quad(1.5f, 1.5f, 5.5f, 5.5f, o * 0x01010101u), SOFT_OK);
        uint32_t got = Back()[3 * W + 3];
        for (int shift : {16, 8, 0}) {
          double want = m.result(Chan(texelRgb, shift) / 255.0, A / 255.0, o / 255.0, Chan(target, shift) / 255.0);
          want = std::clamp(want, 0.0, 1.0) * 255.0;
          // One level of tolerance leaves room for rounding in the stages and again in the blend.
          // Alpha is not compared here; the next test covers it for mode 0.
          EXPECT_NEAR(double(Chan(got, shift)), want, 1.0)
              << "mode " << m.mode << " A " << A << " o " << o << " channel " << shift;
        }
      }
    }
  }
}

TEST_F(SoftD3dTest, BlendFactorsApplyToTheAlphaChannelToo) {
  // Mode 0's alpha: (A o) * (A o) + d.a * (1 - A o). Texel alpha 128, o 255,
  // target alpha 0: 128 * 128 / 255 = 64.25.
  SoftTexture* t = Texture(2, 2, std::vector<uint32_t>(4, 0x80FFFFFFu));
  TextureStates(t, SOFT_TEXF_POINT);
  // TextureStates has just switched blending off, so it has to be turned on after that call.
  SoftDev_SetRenderState(dev_, SOFT_RS_ALPHABLENDENABLE, 1);
  SoftDev_SetRenderState(dev_, SOFT_RS_SRCBLEND, SOFT_BLEND_SRCALPHA);
  SoftDev_SetRenderState(dev_, SOFT_RS_DESTBLEND, SOFT_BLEND_INVSRCALPHA);
  ClearBack(0x00000000u);
  ASSERT_EQ(Quad(-0.5f, -0.5f, 1.5f, 1.5f), SOFT_OK);
  // The source-alpha factor scales alpha too: 128 * 128 / 255 rounds to 64. Had alpha been stored
  // unscaled, this would read 128.
  EXPECT_EQ(Back()[0] >> 24, 64u);
}

// ---------------------------------------------------------------- formats
TEST_F(SoftD3dTest, FourBitFormatQuantisesToNearestAndExpandsBy17) {
  struct Case {
    uint32_t in, raw4, out;
  };
  // A level is the value divided by 17, rounded: 8 / 17 is 0.47 and gives 0, while 9 / 17 is 0.53
  // and gives 1. Reading multiplies by 17, so 246 becomes level 14 and comes back as 238.
  const Case cases[] = {
      {0, 0, 0}, {8, 0, 0}, {9, 1, 17}, {17, 1, 17}, {128, 8, 136}, {136, 8, 136}, {246, 14, 238}, {247, 15, 255}, {255, 15, 255},
  };
  SoftTexture* t = Texture(static_cast<uint32_t>(std::size(cases)), 1, {}, SOFT_FMT_A4R4G4B4);
  std::vector<uint32_t> in;
  // The value goes into all four channels, so the raw word is one digit repeated four times, which
  // is what the 0x1111 below expects.
  for (const Case& c : cases) in.push_back(c.in << 24 | c.in << 16 | c.in << 8 | c.in);
  ASSERT_EQ(SoftTest_WriteTexture(t, in.data(), in.size()), SOFT_OK);
  std::vector<uint32_t> out(in.size());
  std::vector<uint16_t> raw(in.size());
  ASSERT_EQ(SoftTest_ReadTexture(t, out.data(), out.size()), SOFT_OK);
  // Reading the texture expands its levels to 32 bits. The level surface gives access to the
  // stored 16-bit words, so storing and expanding are checked apart from each other.
  SoftSurface* level = nullptr;
  ASSERT_EQ(SoftTexture_GetSurfaceLevel(t, 0, &level), SOFT_OK);
  ASSERT_EQ(SoftTest_ReadRaw16(level, raw.data(), raw.size()), SOFT_OK);
  // A level surface is a reference on its texture. Kept, it would make the live-object check in
  // TearDown fail.
  SoftSurface_Release(level);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(raw[i], c.raw4 * 0x1111u) << c.in;
    EXPECT_EQ(out[i], c.out * 0x01010101u) << c.in;
  }
}

TEST_F(SoftD3dTest, ConvertingCopyMatchesTheQuantisationAndDitherKeepsTheMean) {
  // A uniform 128 (7.53 levels) cannot be stored in 4 bits: the plain copy
  // gives 136 everywhere, the dithered one mixes 119 and 136 so that the
  // mean stays 128; a representable 136 is copied unchanged either way.
  const uint32_t n = 16;
  SoftSurface* src = SysSurface(n, n);
  SoftTexture* plain = Texture(n, n, {}, SOFT_FMT_A4R4G4B4);
  SoftTexture* dithered = Texture(n, n, {}, SOFT_FMT_A4R4G4B4);
  SoftSurface* plainLevel = nullptr;
  SoftSurface* ditherLevel = nullptr;
  ASSERT_EQ(SoftTexture_GetSurfaceLevel(plain, 0, &plainLevel), SOFT_OK);
  ASSERT_EQ(SoftTexture_GetSurfaceLevel(dithered, 0, &ditherLevel), SOFT_OK);
  // The lower and upper levels around 128 are 7 * 17 = 119 and 8 * 17 = 136. To average 128, the
  // dithered copy needs about 53 percent of its pixels at 136.
  for (uint32_t grey : {128u, 136u}) {
    std::vector<uint32_t> px(n * n, 0xFF000000u | grey * 0x010101u);
    ASSERT_EQ(SoftTest_WriteSurface(src, px.data(), px.size()), SOFT_OK);
    ASSERT_EQ(SoftX_LoadSurfaceFromSurface(plainLevel, nullptr, nullptr, src, nullptr, nullptr, SOFT_FILTER_BOX, 0),
              SOFT_OK);
    // This differs from the plain copy by the dither flag alone, so a difference between the two
    // results comes from dithering.
    ASSERT_EQ(SoftX_LoadSurfaceFromSurface(ditherLevel, nullptr, nullptr, src, nullptr, nullptr,
                                           SOFT_FILTER_BOX | SOFT_FILTER_DITHER_DIFFUSION, 0),
              SOFT_OK);
    std::vector<uint32_t> a(n * n), b(n * n);
    SoftTest_ReadSurface(plainLevel, a.data(), a.size());
    SoftTest_ReadSurface(ditherLevel, b.data(), b.size());
    double sum = 0;
    for (uint32_t i = 0; i < n * n; ++i) {
      // The expected value is 136 for both greys, since 128 / 17 is 7.53 and rounds up to level 8.
      ASSERT_EQ(a[i], 0xFF000000u | 136u * 0x010101u) << grey;
      uint32_t r = Chan(b[i], 16);
      ASSERT_TRUE(r == 119 || r == 136) << grey << " " << r;
      // Alpha 255 is a representable level, so dithering has no error to spread and must leave it
      // alone.
      ASSERT_EQ(b[i] >> 24, 255u);
      sum += r;
    }
    // Averaging over 256 pixels makes the check independent of the dither pattern. Rounding every
    // pixel to 136 would miss the mean of 128 by 8.
    EXPECT_NEAR(sum / (n * n), double(grey), 1.0) << grey;
    if (grey == 136) {
      EXPECT_EQ(b, a);
    }
  }
  SoftSurface_Release(plainLevel);
  SoftSurface_Release(ditherLevel);
}

TEST_F(SoftD3dTest, ClearConvertsTheColourAndStaysInsideItsRectangles) {
  SoftTexture* t16 = Texture(8, 4, {}, SOFT_FMT_A4R4G4B4);
  SoftSurface* level = nullptr;
  ASSERT_EQ(SoftTexture_GetSurfaceLevel(t16, 0, &level), SOFT_OK);
  ASSERT_EQ(SoftDev_SetRenderTarget(dev_, 0, level), SOFT_OK);
  ASSERT_EQ(SoftDev_Clear(dev_, 0, nullptr, SOFT_CLEAR_TARGET, 0x80FF4411u, 1.0f, 0), SOFT_OK);
  std::vector<uint32_t> px(32);
  SoftTest_ReadSurface(level, px.data(), px.size());
  // Alpha 0x80 becomes level 8 and reads back as 0x88. The bytes FF, 44 and 11 are multiples of 17
  // and survive unchanged.
  for (uint32_t v : px) ASSERT_EQ(v, 0x88FF4411u);
  // The back buffer has to be the target again, since ClearBack clears whatever is bound.
  ASSERT_EQ(SoftDev_SetRenderTarget(dev_, 0, back_), SOFT_OK);
  SoftSurface_Release(level);

  ClearBack(0);
  // Right and bottom are exclusive, so the first rectangle covers columns 2 to 4 and rows 1 to 2.
  // The second reaches past the target and is clipped to its corner instead of refused.
  const SoftRect rects[] = {{2, 1, 5, 3}, {38, 20, 60, 60}};
  ASSERT_EQ(SoftDev_Clear(dev_, 2, rects, SOFT_CLEAR_TARGET, 0xFF808080u, 1.0f, 0), SOFT_OK);
  std::vector<uint32_t> b = Back();
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      bool in = (x >= 2 && x < 5 && y >= 1 && y < 3) || (x >= 38 && y >= 20);
      ASSERT_EQ(b[y * W + x], in ? 0xFF808080u : 0u) << x << "," << y;
    }
  // No depth or stencil buffer exists to clear.
  EXPECT_EQ(SoftDev_Clear(dev_, 0, nullptr, SOFT_CLEAR_TARGET | SOFT_CLEAR_ZBUFFER, 0, 1.0f, 0), SOFT_E_FAIL);
}

// ---------------------------------------------------------------- copies
TEST_F(SoftD3dTest, UploadThroughAWiderPitchAndReadBack) {
  SoftTestConfig cfg;
  SoftTest_GetConfig(&cfg);
  // Widens the rows of surfaces beyond width * 4 bytes, so code that assumes tightly packed rows
  // would write to the wrong place. The setting is made before the surface is created.
  cfg.extraPitch = 12;
  SoftTest_SetConfig(&cfg);
  SoftSurface* sys = SysSurface(3, 2);
  SoftTexture* t = Texture(3, 2, {});
  SoftLockedRect lr;
  ASSERT_EQ(SoftSurface_LockRect(sys, &lr, nullptr, SOFT_LOCK_DISCARD), SOFT_OK);
  // 12 bytes of pixels and 12 of padding make 24. The second row therefore starts at byte 24, not
  // 12.
  ASSERT_EQ(lr.pitch, 3 * 4 + 12);
  uint8_t* bits = static_cast<uint8_t*>(lr.bits);
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 3; ++x) {
      uint8_t* p = bits + y * lr.pitch + x * 4;
      // In memory blue comes first, because 0xAARRGGBB is stored in little-endian order. Column
      // and row go into blue and green, so a misplaced pixel would be identifiable by its value.
      p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 0x77, p[3] = 0xEE;   // B, G, R, A
    }
  ASSERT_EQ(SoftSurface_UnlockRect(sys), SOFT_OK);
  SoftSurface* level = nullptr;
  ASSERT_EQ(SoftTexture_GetSurfaceLevel(t, 0, &level), SOFT_OK);
  ASSERT_EQ(SoftDev_UpdateSurface(dev_, sys, nullptr, level, nullptr), SOFT_OK);
  std::vector<uint32_t> px(6);
  SoftTest_ReadTexture(t, px.data(), px.size());
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 3; ++x) EXPECT_EQ(px[y * 3 + x], 0xEE770000u | y << 8 | x);
  // Wrong direction, size or a locked source are refused.
  SoftSurface* small = SysSurface(2, 2);
  // An upload goes from system memory to a texture level; here the two are swapped.
  EXPECT_EQ(SoftDev_UpdateSurface(dev_, level, nullptr, sys, nullptr), SOFT_E_FAIL);
  EXPECT_EQ(SoftDev_UpdateSurface(dev_, small, nullptr, level, nullptr), SOFT_E_FAIL);
  // A surface accepts one lock at a time, and while it is locked it cannot be the source of an
  // upload. The unlock must be paired too: a second one fails.
  ASSERT_EQ(SoftSurface_LockRect(sys, &lr, nullptr, SOFT_LOCK_DISCARD), SOFT_OK);
  EXPECT_EQ(SoftSurface_LockRect(sys, &lr, nullptr, SOFT_LOCK_DISCARD), SOFT_E_FAIL);
  EXPECT_EQ(SoftDev_UpdateSurface(dev_, sys, nullptr, level, nullptr), SOFT_E_FAIL);
  ASSERT_EQ(SoftSurface_UnlockRect(sys), SOFT_OK);
  EXPECT_EQ(SoftSurface_UnlockRect(sys), SOFT_E_FAIL);
  // Render targets are not lockable.
  EXPECT_EQ(SoftSurface_LockRect(level, &lr, nullptr, 0), SOFT_E_FAIL);
  SoftSurface_Release(level);
}

TEST_F(SoftD3dTest, RenderTargetDataCopiesAndTheFormatMismatchRuleIsChosen) {
  ClearBack(0x11223344u);
  SoftSurface* same = SysSurface(W, H);
  ASSERT_EQ(SoftDev_GetRenderTargetData(dev_, back_, same), SOFT_OK);
  std::vector<uint32_t> px(W * H);
  SoftTest_ReadSurface(same, px.data(), px.size());
  EXPECT_EQ(px, std::vector<uint32_t>(W * H, 0x11223344u));
  // The surface is one row short; sizes have to agree exactly, with no partial copy.
  EXPECT_EQ(SoftDev_GetRenderTargetData(dev_, back_, SysSurface(W, H - 1)), SOFT_E_FAIL);

  // A 16-bit render target read into a 32-bit surface.
  SoftTexture* t16 = Texture(4, 2, std::vector<uint32_t>(8, 0xFF88AA00u), SOFT_FMT_A4R4G4B4);
  SoftSurface* level = nullptr;
  ASSERT_EQ(SoftTexture_GetSurfaceLevel(t16, 0, &level), SOFT_OK);
  SoftSurface* dst = SysSurface(4, 2);
  // Filling the destination with a known value shows whether a refused copy has written part of
  // its data.
  std::vector<uint32_t> marker(8, 0x12345678u), out(8);
  SoftTest_WriteSurface(dst, marker.data(), marker.size());
  EXPECT_EQ(SoftDev_GetRenderTargetData(dev_, level, dst), SOFT_E_FAIL);
  SoftTest_ReadSurface(dst, out.data(), out.size());
  EXPECT_EQ(out, marker);   // untouched

  SoftTestConfig cfg;
  SoftTest_GetConfig(&cfg);
  // The default is to refuse a difference in format. This knob chooses the other behaviour, where
  // the copy converts 16-bit pixels to 32-bit ones.
  cfg.renderTargetDataMismatch = SOFT_MISMATCH_CONVERT;
  SoftTest_SetConfig(&cfg);
  EXPECT_EQ(SoftDev_GetRenderTargetData(dev_, level, dst), SOFT_OK);
  SoftTest_ReadSurface(dst, out.data(), out.size());
  // FF, 88, AA and 00 are all multiples of 17, so passing through four bits per channel loses
  // nothing.
  EXPECT_EQ(out, std::vector<uint32_t>(8, 0xFF88AA00u));
  SoftSurface_Release(level);
}

// Builds a minimal 32-bit BMP: a 14-byte file header and a 40-byte info header, then the pixels. A
// positive height means that rows are stored from the bottom up. Rows of 32-bit pixels need no
// padding, so the words can follow one another directly.
std::vector<uint8_t> Bmp(int32_t w, int32_t h, const std::vector<uint32_t>& rowsBottomUp) {
  std::vector<uint8_t> b(54 + rowsBottomUp.size() * 4, 0);
  // BMP fields are little-endian, lowest byte first, whatever the byte order of the machine.
  auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i)); };
  b[0] = 'B', b[1] = 'M';
  put32(2, uint32_t(b.size()));
  // The offset of the pixel data. The fields written after it are the info header's size, width
  // and height, then the plane count and the bits per pixel. BadBitmapsAreRefused overwrites bytes
  // at these positions.
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));
  b[26] = 1;
  b[28] = 32;
  for (size_t i = 0; i < rowsBottomUp.size(); ++i) put32(54 + 4 * i, rowsBottomUp[i]);
  return b;
}

TEST_F(SoftD3dTest, TextureFromAnInMemoryBitmapIsUprightAndOpaque) {
  // Stored bottom-up: the first stored row is the texture's last.
  std::vector<uint8_t> bmp = Bmp(2, 2, {0x00000011u, 0x00000022u, 0x00330000u, 0x00440000u});
  SoftTexture* t = nullptr;
  ASSERT_EQ(SoftX_CreateTextureFromFileInMemoryEx(dev_, bmp.data(), uint32_t(bmp.size()), 0, 0, 1, 0, SOFT_FMT_A8R8G8B8,
                                                  SOFT_POOL_DEFAULT, SOFT_FILTER_BOX, SOFT_FILTER_BOX, 0, nullptr,
                                                  nullptr, &t),
            SOFT_OK);
  // From here the fixture owns the texture and releases it in TearDown.
  textures_.push_back(t);
  std::vector<uint32_t> px(4);
  SoftTest_ReadTexture(t, px.data(), px.size());
  // The rows have changed places, and the stored alpha of 0 has become 255: the fourth byte of the
  // bitmap's pixels is not taken as transparency.
  EXPECT_EQ(px, (std::vector<uint32_t>{0xFF330000u, 0xFF440000u, 0xFF000011u, 0xFF000022u}));
}

TEST_F(SoftD3dTest, BadBitmapsAreRefused) {
  struct Case {
    const char* what;
    // Damages an otherwise valid 2 x 2 bitmap in one respect, so a refusal can be put down to that
    // field.
    std::function<void(std::vector<uint8_t>&)> spoil;
  };
  // Byte 21 is the top byte of the width, so 0x80 there makes it negative. The huge height is
  // 0x7FFFFFFF: multiplied by the row size it no longer fits 32 bits, so the size check has to
  // survive that. 53 bytes is one less than the two headers need.
  const Case cases[] = {
      {"too short", [](std::vector<uint8_t>& b) { b.resize(53); }},
      {"wrong magic", [](std::vector<uint8_t>& b) { b[1] = 'X'; }},
      {"24 bits", [](std::vector<uint8_t>& b) { b[28] = 24; }},
      {"compressed", [](std::vector<uint8_t>& b) { b[30] = 3; }},
      {"pixel data cut short", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }},
      {"offset past the end", [](std::vector<uint8_t>& b) { b[10] = 0xFF, b[11] = 0xFF; }},
      {"negative width", [](std::vector<uint8_t>& b) { b[21] = 0x80; }},
      {"zero height", [](std::vector<uint8_t>& b) { b[22] = b[23] = b[24] = b[25] = 0; }},
      {"huge height", [](std::vector<uint8_t>& b) { b[22] = 0xFF, b[23] = 0xFF, b[24] = 0xFF, b[25] = 0x7F; }},
      {"other header size", [](std::vector<uint8_t>& b) { b[14] = 12; }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bmp = Bmp(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFFu));
    c.spoil(bmp);
    SoftTexture* t = nullptr;
    EXPECT_EQ(SoftX_CreateTextureFromFileInMemoryEx(dev_, bmp.data(), uint32_t(bmp.size()), 0, 0, 1, 0,
                                                    SOFT_FMT_A8R8G8B8, SOFT_POOL_DEFAULT, SOFT_FILTER_BOX,
                                                    SOFT_FILTER_BOX, 0, nullptr, nullptr, &t),
              SOFT_E_FAIL)
        << c.what;
    // The caller's pointer must stay null on failure, so that there is nothing to release.
    EXPECT_EQ(t, nullptr) << c.what;
  }
}

// ---------------------------------------------------------------- device and objects
TEST_F(SoftD3dTest, DefaultStatesAreTheDevicesDocumentedOnes) {
  // A second device is needed because the fixture has already changed states on its own one.
  SoftDevice* dev = nullptr;
  SoftPresentParams pp = Params(4, 4);
  ASSERT_EQ(SoftD3D_CreateDevice(d3d_, 0, SOFT_DEVTYPE_HAL, nullptr, SOFT_CREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev),
            SOFT_OK);
  SoftStateSnapshot s;
  ASSERT_EQ(SoftTest_GetState(dev, &s), SOFT_OK);
  EXPECT_EQ(s.renderStates[SOFT_RS_CULLMODE], uint32_t(SOFT_CULL_CCW));
  EXPECT_EQ(s.renderStates[SOFT_RS_ALPHABLENDENABLE], 0u);
  EXPECT_EQ(s.renderStates[SOFT_RS_SRCBLEND], uint32_t(SOFT_BLEND_ONE));
  EXPECT_EQ(s.renderStates[SOFT_RS_DESTBLEND], uint32_t(SOFT_BLEND_ZERO));
  EXPECT_EQ(s.renderStates[SOFT_RS_BLENDOP], uint32_t(SOFT_BLENDOP_ADD));
  EXPECT_EQ(s.renderStates[SOFT_RS_TEXTUREFACTOR], 0xFFFFFFFFu);
  EXPECT_EQ(s.renderStates[SOFT_RS_LIGHTING], 1u);
  EXPECT_EQ(s.stageStates[0][SOFT_TSS_COLOROP], uint32_t(SOFT_TOP_MODULATE));
  EXPECT_EQ(s.stageStates[0][SOFT_TSS_ALPHAOP], uint32_t(SOFT_TOP_SELECTARG1));
  EXPECT_EQ(s.stageStates[1][SOFT_TSS_COLOROP], uint32_t(SOFT_TOP_DISABLE));
  EXPECT_EQ(s.stageStates[1][SOFT_TSS_COLORARG1], uint32_t(SOFT_TA_TEXTURE));
  EXPECT_EQ(s.stageStates[1][SOFT_TSS_COLORARG2], uint32_t(SOFT_TA_CURRENT));
  EXPECT_EQ(s.samplerStates[0][SOFT_SAMP_ADDRESSU], uint32_t(SOFT_TADDRESS_WRAP));
  EXPECT_EQ(s.samplerStates[1][SOFT_SAMP_MAGFILTER], uint32_t(SOFT_TEXF_POINT));
  EXPECT_EQ(s.samplerStates[1][SOFT_SAMP_MIPFILTER], uint32_t(SOFT_TEXF_NONE));
  EXPECT_EQ(s.viewport.width, 4u);
  // -1 means that no effect pass is active; 0 is a valid pass number.
  EXPECT_EQ(s.activePass, -1);
  EXPECT_EQ(SoftDev_Release(dev), 0u);
}

TEST_F(SoftD3dTest, DeviceCreationChecksItsArguments) {
  struct Case {
    const char* what;
    uint32_t behaviour;
    std::function<void(SoftPresentParams&)> change;
    bool ok;
  };
  // Exactly one vertex processing behaviour is allowed, and unknown flags are refused. The
  // remaining rows change one present parameter each, from values that succeed in the first row.
  const Case cases[] = {
      {"hardware", SOFT_CREATE_HARDWARE_VERTEXPROCESSING, [](SoftPresentParams&) {}, true},
      {"mixed", SOFT_CREATE_MIXED_VERTEXPROCESSING, [](SoftPresentParams&) {}, true},
      {"two behaviours", SOFT_CREATE_MIXED_VERTEXPROCESSING | SOFT_CREATE_SOFTWARE_VERTEXPROCESSING,
       [](SoftPresentParams&) {}, false},
      {"extra flag", SOFT_CREATE_HARDWARE_VERTEXPROCESSING | 0x4, [](SoftPresentParams&) {}, false},
      {"full screen", SOFT_CREATE_HARDWARE_VERTEXPROCESSING, [](SoftPresentParams& p) { p.windowed = 0; }, false},
      {"depth buffer", SOFT_CREATE_HARDWARE_VERTEXPROCESSING, [](SoftPresentParams& p) { p.enableAutoDepthStencil = 1; }, false},
      {"zero width", SOFT_CREATE_HARDWARE_VERTEXPROCESSING, [](SoftPresentParams& p) { p.backBufferWidth = 0; }, false},
      {"huge", SOFT_CREATE_HARDWARE_VERTEXPROCESSING, [](SoftPresentParams& p) { p.backBufferHeight = 1u << 30; }, false},
      {"16-bit back buffer", SOFT_CREATE_HARDWARE_VERTEXPROCESSING,
       [](SoftPresentParams& p) { p.backBufferFormat = SOFT_FMT_A4R4G4B4; }, false},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so that a change does not carry over into the next one.
    SoftPresentParams pp = Params(8, 8);
    c.change(pp);
    SoftDevice* dev = nullptr;
    SoftResult r = SoftD3D_CreateDevice(d3d_, 0, SOFT_DEVTYPE_HAL, nullptr, c.behaviour, &pp, &dev);
    EXPECT_EQ(r == SOFT_OK, c.ok) << c.what;
    EXPECT_EQ(dev != nullptr, c.ok) << c.what;
    if (dev) SoftDev_Release(dev);
  }
  SoftDevice* dev = nullptr;
  SoftPresentParams pp = Params(8, 8);
  // Device creation accepts adapter 0 alone. The line after the check asks for an SDK version that
  // does not match, which gives no object at all.
  EXPECT_EQ(SoftD3D_CreateDevice(d3d_, 1, SOFT_DEVTYPE_HAL, nullptr, SOFT_CREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev),
            SOFT_E_FAIL);
  EXPECT_EQ(SoftD3D_Create(31), nullptr);
}

TEST_F(SoftD3dTest, EachVertexProcessingBehaviourFailsOnItsOwn) {
  // The entries of both arrays correspond by index: sites[i] is the call that creation with
  // flags[i] counts as.
  const SoftCall sites[] = {SOFT_CALL_CREATE_DEVICE_HW, SOFT_CALL_CREATE_DEVICE_MIXED, SOFT_CALL_CREATE_DEVICE_SW};
  const uint32_t flags[] = {SOFT_CREATE_HARDWARE_VERTEXPROCESSING, SOFT_CREATE_MIXED_VERTEXPROCESSING,
                            SOFT_CREATE_SOFTWARE_VERTEXPROCESSING};
  for (int failing = 0; failing < 3; ++failing) {
    // The arguments are the call, the number of the first call to fail, and how many fail from
    // there. 1 and forever make this behaviour fail at once and keep failing, while the other two
    // still have to work.
    SoftTest_FailCall(sites[failing], 1, SOFT_FAIL_FOREVER);
    for (int i = 0; i < 3; ++i) {
      SoftPresentParams pp = Params(8, 8);
      SoftDevice* dev = nullptr;
      SoftResult r = SoftD3D_CreateDevice(d3d_, 0, SOFT_DEVTYPE_HAL, nullptr, flags[i], &pp, &dev);
      EXPECT_EQ(r == SOFT_OK, i != failing) << failing << " " << i;
      if (dev) SoftDev_Release(dev);
    }
    // Zeros clear the knob. Without this, the next round would have two failing behaviours.
    SoftTest_FailCall(sites[failing], 0, 0);
  }
}

TEST_F(SoftD3dTest, CapsFollowTheirKnobsAndLimitTextureSizes) {
  SoftCaps caps;
  ASSERT_EQ(SoftDev_GetDeviceCaps(dev_, &caps), SOFT_OK);
  EXPECT_GE(caps.maxTextureWidth, 8192u);
  EXPECT_EQ(caps.pixelShaderVersion, SoftPixelShaderVersion(2, 0));
  SoftTestConfig cfg;
  SoftTest_GetConfig(&cfg);
  cfg.maxTextureWidth = cfg.maxTextureHeight = 256;
  cfg.pixelShaderVersion = SoftPixelShaderVersion(1, 4);
  SoftTest_SetConfig(&cfg);
  SoftDevice* dev = nullptr;
  SoftPresentParams pp = Params(8, 8);
  // The new limits are checked on a device made after the change.
  ASSERT_EQ(SoftD3D_CreateDevice(d3d_, 0, SOFT_DEVTYPE_HAL, nullptr, SOFT_CREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev),
            SOFT_OK);
  ASSERT_EQ(SoftDev_GetDeviceCaps(dev, &caps), SOFT_OK);
  EXPECT_EQ(caps.maxTextureWidth, 256u);
  EXPECT_EQ(caps.pixelShaderVersion, SoftPixelShaderVersion(1, 4));
  SoftTexture* t = nullptr;
  EXPECT_EQ(SoftDev_CreateTexture(dev, 256, 256, 1, SOFT_USAGE_RENDERTARGET, SOFT_FMT_A8R8G8B8, SOFT_POOL_DEFAULT, &t),
            SOFT_OK);
  SoftTexture_Release(t);
  // One texel over the limit, tested separately for width and height so that neither check can
  // stand in for the other.
  EXPECT_EQ(SoftDev_CreateTexture(dev, 257, 16, 1, SOFT_USAGE_RENDERTARGET, SOFT_FMT_A8R8G8B8, SOFT_POOL_DEFAULT, &t),
            SOFT_E_FAIL);
  EXPECT_EQ(SoftDev_CreateTexture(dev, 16, 257, 1, SOFT_USAGE_RENDERTARGET, SOFT_FMT_A8R8G8B8, SOFT_POOL_DEFAULT, &t),
            SOFT_E_FAIL);
  // Texture arguments outside the subset are refused too.
  EXPECT_EQ(SoftDev_CreateTexture(dev, 16, 16, 2, 0, SOFT_FMT_A8R8G8B8, SOFT_POOL_DEFAULT, &t), SOFT_E_FAIL);
  EXPECT_EQ(SoftDev_CreateTexture(dev, 16, 16, 1, 0, SOFT_FMT_R5G6B5, SOFT_POOL_DEFAULT, &t), SOFT_E_FAIL);
  EXPECT_EQ(SoftDev_CreateTexture(dev, 0, 16, 1, 0, SOFT_FMT_A8R8G8B8, SOFT_POOL_DEFAULT, &t), SOFT_E_FAIL);
  EXPECT_EQ(SoftDev_CreateTexture(dev, 16, 16, 1, SOFT_USAGE_RENDERTARGET, SOFT_FMT_A8R8G8B8, SOFT_POOL_SYSTEMMEM, &t),
            SOFT_E_FAIL);
  // After its release above, t still held the old address, so null here shows that a refused
  // creation clears the output pointer.
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(SoftDev_Release(dev), 0u);
}

TEST_F(SoftD3dTest, AdapterModesComeFromTheConfiguration) {
  SoftDisplayMode m;
  ASSERT_EQ(SoftD3D_GetAdapterDisplayMode(d3d_, 0, &m), SOFT_OK);
  EXPECT_EQ(m.width, 1024u);
  EXPECT_EQ(SoftD3D_GetAdapterDisplayMode(d3d_, 1, &m), SOFT_E_FAIL);
  // The default configuration lists no modes, although the current display mode above is
  // available.
  EXPECT_EQ(SoftD3D_GetAdapterModeCount(d3d_, 0, SOFT_FMT_X8R8G8B8), 0u);
  SoftTestConfig cfg;
  SoftTest_GetConfig(&cfg);
  cfg.modeCount = 3;
  cfg.modes[0] = {640, 480, 60, SOFT_FMT_X8R8G8B8};
  cfg.modes[1] = {800, 600, 60, SOFT_FMT_R5G6B5};
  cfg.modes[2] = {1280, 720, 75, SOFT_FMT_X8R8G8B8};
  SoftTest_SetConfig(&cfg);
  // The mode in the 16-bit format is skipped, and indices count within the requested format. Index
  // 1 is therefore modes[2], the one with width 1280, and index 2 is past the end.
  EXPECT_EQ(SoftD3D_GetAdapterModeCount(d3d_, 0, SOFT_FMT_X8R8G8B8), 2u);
  ASSERT_EQ(SoftD3D_EnumAdapterModes(d3d_, 0, SOFT_FMT_X8R8G8B8, 1, &m), SOFT_OK);
  EXPECT_EQ(m.width, 1280u);
  EXPECT_EQ(m.refreshRate, 75u);
  EXPECT_EQ(SoftD3D_EnumAdapterModes(d3d_, 0, SOFT_FMT_X8R8G8B8, 2, &m), SOFT_E_FAIL);
}

TEST_F(SoftD3dTest, LostDeviceRefusesWorkUntilTheCooperativeLevelIsBack) {
  struct Case {
    SoftResult result;
    // How many calls to TestCooperativeLevel give this answer before it changes to SOFT_OK.
    uint32_t times;
  };
  SolidStates();
  SoftDev_SetRenderState(dev_, SOFT_RS_ALPHABLENDENABLE, 0);
  for (Case c : {Case{SOFT_E_DEVICELOST, 1}, Case{SOFT_E_DEVICENOTRESET, 1}, Case{SOFT_E_DEVICENOTRESET, 3}}) {
    // The blue fill is made while the device still works, and it is what the refused calls below
    // must leave in place.
    ClearBack(0xFF0000FFu);
    SoftTest_SetCooperativeLevel(c.result, c.times);
    for (uint32_t i = 0; i < c.times; ++i) {
      // Asking uses up one answer. Even after the last bad one the device keeps refusing work, and
      // it becomes usable when a later call returns SOFT_OK. A caller therefore has to keep
      // asking, not just wait.
      ASSERT_EQ(SoftDev_TestCooperativeLevel(dev_), c.result);
      // The work calls report a lost device in both situations. Only TestCooperativeLevel tells
      // lost from ready to be reset.
      EXPECT_EQ(SoftDev_Clear(dev_, 0, nullptr, SOFT_CLEAR_TARGET, 0, 1.0f, 0), SOFT_E_DEVICELOST);
      Vertex v[4];
      FillQuad(v, -0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFFu, 0, 0, 1, 1);
      // Opening and closing a scene still succeed on a lost device; the draw between them is what
      // fails.
      ASSERT_EQ(SoftDev_BeginScene(dev_), SOFT_OK);
      EXPECT_EQ(SoftDev_DrawPrimitiveUP(dev_, SOFT_PT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), SOFT_E_DEVICELOST);
      ASSERT_EQ(SoftDev_EndScene(dev_), SOFT_OK);
      EXPECT_EQ(Back(), std::vector<uint32_t>(W * H, 0xFF0000FFu));   // nothing changed
    }
    EXPECT_EQ(SoftDev_TestCooperativeLevel(dev_), SOFT_OK);
    EXPECT_EQ(SoftDev_Clear(dev_, 0, nullptr, SOFT_CLEAR_TARGET, 0, 1.0f, 0), SOFT_OK);
  }
  // Lost first, then waiting for the reset, then usable.
  SoftTest_SetCooperativeLevel(SOFT_E_DEVICELOST, 2);
  // Adds to the end of the scripted answers, so the two lost answers come first.
  SoftTest_PushCooperativeLevel(SOFT_E_DEVICENOTRESET, 1);
  std::vector<SoftResult> seq;
  for (int i = 0; i < 4; ++i) seq.push_back(SoftDev_TestCooperativeLevel(dev_));
  EXPECT_EQ(seq, (std::vector<SoftResult>{SOFT_E_DEVICELOST, SOFT_E_DEVICELOST, SOFT_E_DEVICENOTRESET, SOFT_OK}));
  // The global script is left in this state on purpose for the rest of the test; the reset in
  // TearDown removes it.
  SoftTest_SetCooperativeLevel(SOFT_E_DEVICENOTRESET, SOFT_FAIL_FOREVER);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(SoftDev_TestCooperativeLevel(dev_), SOFT_E_DEVICENOTRESET);
}

TEST_F(SoftD3dTest, ResourcesBelongToTheirDeviceAndKeepItAlive) {
  SoftDevice* other = nullptr;
  SoftPresentParams pp = Params(8, 8);
  ASSERT_EQ(SoftD3D_CreateDevice(d3d_, 0, SOFT_DEVTYPE_HAL, nullptr, SOFT_CREATE_HARDWARE_VERTEXPROCESSING, &pp, &other),
            SOFT_OK);
  SoftTexture* stale = nullptr;
  ASSERT_EQ(SoftDev_CreateTexture(other, 8, 8, 1, SOFT_USAGE_RENDERTARGET, SOFT_FMT_A8R8G8B8, SOFT_POOL_DEFAULT, &stale),
            SOFT_OK);
  SoftSurface* staleLevel = nullptr;
  ASSERT_EQ(SoftTexture_GetSurfaceLevel(stale, 0, &staleLevel), SOFT_OK);
  // The device is released first, as after a reset; its texture keeps it.
  EXPECT_GT(SoftDev_Release(other), 0u);
  EXPECT_EQ(SoftDev_SetTexture(dev_, 0, stale), SOFT_E_FAIL);
  EXPECT_EQ(SoftDev_SetRenderTarget(dev_, 0, staleLevel), SOFT_E_FAIL);
  SoftSurface* sys = SysSurface(8, 8);
  EXPECT_EQ(SoftDev_UpdateSurface(dev_, sys, nullptr, staleLevel, nullptr), SOFT_E_FAIL);
  EXPECT_EQ(SoftX_LoadSurfaceFromSurface(staleLevel, nullptr, nullptr, sys, nullptr, nullptr, SOFT_FILTER_BOX, 0),
            SOFT_E_FAIL);
  // The level counts on its texture, so it has to go first for the texture's own release to reach
  // 0.
  SoftSurface_Release(staleLevel);
  EXPECT_EQ(SoftTexture_Release(stale), 0u);   // the last reference: texture and device go
  // Level surfaces count on their texture, the back buffer on its device.
  SoftTexture* t = Texture(4, 4, {});
  SoftSurface* level = nullptr;
  ASSERT_EQ(SoftTexture_GetSurfaceLevel(t, 0, &level), SOFT_OK);
  // The fixture's reference and the level make two, and this adds a third. Releasing the level
  // leaves 2, and releasing the added one leaves 1, which TearDown gives back.
  EXPECT_EQ(SoftTexture_AddRef(t), 3u);
  EXPECT_EQ(SoftSurface_Release(level), 2u);
  EXPECT_EQ(SoftTexture_Release(t), 1u);
}

TEST_F(SoftD3dTest, ReleasedTextureIsUnboundEverywhere) {
  SoftTexture* t = nullptr;
  ASSERT_EQ(SoftDev_CreateTexture(dev_, 4, 4, 1, SOFT_USAGE_RENDERTARGET, SOFT_FMT_A8R8G8B8, SOFT_POOL_DEFAULT, &t),
            SOFT_OK);
  SoftSurface* level = nullptr;
  ASSERT_EQ(SoftTexture_GetSurfaceLevel(t, 0, &level), SOFT_OK);
  ASSERT_EQ(SoftDev_SetRenderTarget(dev_, 0, level), SOFT_OK);
  ASSERT_EQ(SoftDev_SetTexture(dev_, 1, t), SOFT_OK);
  SoftSurface_Release(level);
  // The texture is bound both as a texture and, through its level, as the render target. A count
  // of 0 shows that bindings hold no references, so the device has to drop them when the texture
  // goes.
  EXPECT_EQ(SoftTexture_Release(t), 0u);
  SoftStateSnapshot s;
  ASSERT_EQ(SoftTest_GetState(dev_, &s), SOFT_OK);
  EXPECT_EQ(s.textures[1], nullptr);
  // The target falls back to the back buffer and the viewport to its full width, so the device
  // stays drawable without further calls.
  EXPECT_EQ(s.renderTarget, back_);
  EXPECT_EQ(s.viewport.width, W);
  // Drawing afterwards touches nothing that is gone.
  EXPECT_EQ(Quad(-0.5f, -0.5f, 3.5f, 3.5f), SOFT_OK);
}

TEST_F(SoftD3dTest, OnlyTheEnginesVertexLayoutIsAccepted) {
  struct Case {
    const char* what;
    std::function<void(std::vector<SoftVertexElement>&)> change;
  };
  // Element 4 is coordinate pair 2, so usage index 3 duplicates its neighbour. Replacing element 9
  // by the end mark leaves seven pairs. The last row overwrites the end mark itself, so the check
  // has to stop by itself after the expected number of elements.
  const Case cases[] = {
      {"colour moved", [](std::vector<SoftVertexElement>& e) { e[1].offset = 20; }},
      {"position as float2", [](std::vector<SoftVertexElement>& e) { e[0].type = SOFT_DECLTYPE_FLOAT2; }},
      {"seven coordinate pairs", [](std::vector<SoftVertexElement>& e) { e[9] = SOFT_DECL_END(); }},
      {"wrong usage index", [](std::vector<SoftVertexElement>& e) { e[4].usageIndex = 3; }},
      {"second stream", [](std::vector<SoftVertexElement>& e) { e[2].stream = 1; }},
      {"no end", [](std::vector<SoftVertexElement>& e) { e[10] = e[9]; }},
  };
  for (const Case& c : cases) {
    // A fresh copy per case keeps kLayout and the other cases intact.
    std::vector<SoftVertexElement> e(std::begin(kLayout), std::end(kLayout));
    c.change(e);
    SoftVertexDecl* d = nullptr;
    EXPECT_EQ(SoftDev_CreateVertexDeclaration(dev_, e.data(), &d), SOFT_E_FAIL) << c.what;
    EXPECT_EQ(d, nullptr) << c.what;
  }
}

TEST_F(SoftD3dTest, FlexibleFormatDrawsWithItsOwnStride) {
  // Without a declaration the FVF describes the vertex: 28 bytes for one
  // coordinate pair.
  SolidStates();
  SoftDev_SetRenderState(dev_, SOFT_RS_ALPHABLENDENABLE, 0);
  // This takes the place of the declaration that the fixture had set, and from here the device
  // reads vertices in the shorter form.
  ASSERT_EQ(SoftDev_SetFVF(dev_, SOFT_FVF_XYZRHW | SOFT_FVF_DIFFUSE | SOFT_FVF_TEX1), SOFT_OK);
  struct Small {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
  };
  // The position takes 16 bytes, the colour 4 and the one pair 8.
  static_assert(sizeof(Small) == 28);
  const Small v[4] = {{-0.5f, 1.5f, 0, 1, 0xFFFF0000u, 0, 1}, {1.5f, 1.5f, 0, 1, 0xFFFF0000u, 1, 1},
                      {-0.5f, -0.5f, 0, 1, 0xFFFF0000u, 0, 0}, {1.5f, -0.5f, 0, 1, 0xFFFF0000u, 1, 0}};
  ClearBack(0);
  ASSERT_EQ(SoftDev_BeginScene(dev_), SOFT_OK);
  EXPECT_EQ(SoftDev_DrawPrimitiveUP(dev_, SOFT_PT_TRIANGLESTRIP, 2, v, sizeof(Small)), SOFT_OK);
  // The format needs 28 bytes per vertex. With a stride of 20, neighbouring vertices would
  // overlap, so the draw is refused.
  EXPECT_EQ(SoftDev_DrawPrimitiveUP(dev_, SOFT_PT_TRIANGLESTRIP, 2, v, 20), SOFT_E_FAIL);   // stride too small
  ASSERT_EQ(SoftDev_EndScene(dev_), SOFT_OK);
  std::vector<uint32_t> px = Back();
  EXPECT_EQ(px[0], 0xFFFF0000u);
  EXPECT_EQ(px[W + 1], 0xFFFF0000u);
  EXPECT_EQ(px[2], 0u);
}

TEST_F(SoftD3dTest, ScenesNestOnceAndDrawsNeedOne) {
  Vertex v[4];
  // Edges at 0 and 4 cover centres 0 to 3 on both axes, which is where the 16 pixels counted at
  // the end come from.
  FillQuad(v, 0, 0, 4, 4, 0xFFFFFFFFu, 0, 0, 1, 1);
  EXPECT_EQ(SoftDev_EndScene(dev_), SOFT_E_FAIL);
  EXPECT_EQ(SoftDev_DrawPrimitiveUP(dev_, SOFT_PT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), SOFT_E_FAIL);
  ASSERT_EQ(SoftDev_BeginScene(dev_), SOFT_OK);
  // The refused call leaves the first scene open, as the successful draw after it shows.
  EXPECT_EQ(SoftDev_BeginScene(dev_), SOFT_E_FAIL);
  EXPECT_EQ(SoftDev_DrawPrimitiveUP(dev_, SOFT_PT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), SOFT_OK);
  EXPECT_EQ(SoftDev_DrawPrimitiveUP(dev_, SOFT_PT_TRIANGLESTRIP, 0, v, sizeof(Vertex)), SOFT_E_FAIL);
  EXPECT_EQ(SoftDev_DrawPrimitiveUP(dev_, SOFT_PT_TRIANGLESTRIP, 2, nullptr, sizeof(Vertex)), SOFT_E_FAIL);
  // A primitive type other than the strip. The calls around it each spoil a different argument: no
  // triangles, no vertices, then a coordinate that is not a number.
  EXPECT_EQ(SoftDev_DrawPrimitiveUP(dev_, SoftPrimitive(4), 2, v, sizeof(Vertex)), SOFT_E_FAIL);
  v[2].x = NAN;
  EXPECT_EQ(SoftDev_DrawPrimitiveUP(dev_, SOFT_PT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), SOFT_E_FAIL);
  // Finite, but far too large to convert to pixel positions, so it is refused instead of clipped.
  v[2].x = 1e30f;
  EXPECT_EQ(SoftDev_DrawPrimitiveUP(dev_, SOFT_PT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), SOFT_E_FAIL);
  ASSERT_EQ(SoftDev_EndScene(dev_), SOFT_OK);
  SoftCounters c;
  ASSERT_EQ(SoftTest_GetCounters(dev_, &c), SOFT_OK);
  // One draw and one scene: the refused calls are not counted, and the 16 pixels show that they
  // did not write either.
  EXPECT_EQ(c.draws, 1u);
  EXPECT_EQ(c.scenes, 1u);
  EXPECT_EQ(c.pixelsWritten, 16u);
}

TEST_F(SoftD3dTest, CallsFromAnotherThreadAreRefused) {
  // Both start as success, so the checks below fail if the thread never gets to its calls.
  SoftResult clear = SOFT_OK, state = SOFT_OK;
  std::thread th([&] {
    clear = SoftDev_Clear(dev_, 0, nullptr, SOFT_CLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
    state = SoftDev_SetRenderState(dev_, SOFT_RS_BLENDOP, SOFT_BLENDOP_MAX);
  });
  th.join();
  EXPECT_EQ(clear, SOFT_E_FAIL);
  EXPECT_EQ(state, SOFT_E_FAIL);
  SoftCounters c;
  ASSERT_EQ(SoftTest_GetCounters(dev_, &c), SOFT_OK);
  // Refused calls are counted, one for the clear and one for the render state.
  EXPECT_EQ(c.wrongThread, 2u);
  uint32_t op = 0;
  ASSERT_EQ(SoftDev_GetRenderState(dev_, SOFT_RS_BLENDOP, &op), SOFT_OK);
  // The refusal has no side effect: the value is still the default that was there before the
  // thread ran.
  EXPECT_EQ(op, uint32_t(SOFT_BLENDOP_ADD));
}

TEST_F(SoftD3dTest, AnotherThreadCanTakeTheDeviceOver) {
  // As a frame thread does after start-up made the device on the main thread.
  SolidStates();
  SoftDev_SetRenderState(dev_, SOFT_RS_ALPHABLENDENABLE, 0);
  // These start as failures, the reverse of the test before, because here the calls are meant to
  // succeed.
  SoftResult claim = SOFT_E_FAIL, clear = SOFT_E_FAIL, draw = SOFT_E_FAIL;
  // The main thread does nothing but wait in join, so the device is used by one thread at a time.
  // The claim has to be the first call, since a thread that is not the owner is refused.
  std::thread frame([&] {
    claim = SoftDev_ClaimOwnership(dev_);
    clear = SoftDev_Clear(dev_, 0, nullptr, SOFT_CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    draw = Quad(-0.5f, -0.5f, 1.5f, 1.5f, 0xFFFFFFFFu);
  });
  frame.join();
  EXPECT_EQ(claim, SOFT_OK);
  EXPECT_EQ(clear, SOFT_OK);
  EXPECT_EQ(draw, SOFT_OK);
  std::vector<uint32_t> px = Back();
  EXPECT_EQ(px[0], 0xFFFFFFFFu);
  EXPECT_EQ(px[2], 0xFF000000u);
  // The creating thread is now the other one.
  EXPECT_EQ(SoftDev_Clear(dev_, 0, nullptr, SOFT_CLEAR_TARGET, 0, 1.0f, 0), SOFT_E_FAIL);
  ASSERT_EQ(SoftDev_ClaimOwnership(dev_), SOFT_OK);   // and back, for the tear-down
  EXPECT_EQ(SoftDev_Clear(dev_, 0, nullptr, SOFT_CLEAR_TARGET, 0, 1.0f, 0), SOFT_OK);
}

// ---------------------------------------------------------------- fault knobs
TEST_F(SoftD3dTest, EveryKnobFailsItsCallAtTheNthCallOnly) {
  SoftTexture* t = Texture(4, 4, {});
  SoftSurface* level = nullptr;
  ASSERT_EQ(SoftTexture_GetSurfaceLevel(t, 0, &level), SOFT_OK);
  SoftSurface* sys = SysSurface(4, 4);
  uint32_t fxSize = 0;
  // The effect stored in fx_ and the creation case in the table are both made from this blob,
  // which carries its length in fxSize.
  const uint8_t* fxBlob = SoftX_BuiltinEffect(&fxSize);
  // Stored in the fixture's member, so TearDown releases it. The handles looked up next belong to
  // this effect.
  ASSERT_EQ(SoftX_CreateEffect(dev_, fxBlob, fxSize, nullptr, nullptr, SOFT_SHADER_SKIPVALIDATION, nullptr, &fx_, nullptr),
            SOFT_OK);
  SoftFxHandle tech = SoftEffect_GetTechniqueByName(fx_, SOFT_FX_TECHNIQUE);
  SoftFxHandle tex1 = SoftEffect_GetParameterByName(fx_, nullptr, SOFT_FX_TEXTURE1);
  SoftFxHandle alpha = SoftEffect_GetParameterByName(fx_, nullptr, SOFT_FX_ALPHAVAL);
  ASSERT_EQ(SoftEffect_SetTechnique(fx_, tech), SOFT_OK);
  std::vector<uint8_t> bmp = Bmp(2, 2, std::vector<uint32_t>(4, 0));
  Vertex v[4];
  FillQuad(v, 0, 0, 2, 2, 0xFFFFFFFFu, 0, 0, 1, 1);
  SoftMatrix ident;
  SoftMat_Identity(&ident);

  // Each action makes the call and undoes its effect, so it can repeat.
  struct Case {
    SoftCall call;
    // Runs eight times per case, so an action must leave the device as it found it, after a
    // failure as well as after a success.
    std::function<bool()> act;   // true when the call succeeded
  };
  auto ok = [](SoftResult r) { return r == SOFT_OK; };
  const Case cases[] = {
      {SOFT_CALL_CREATE, [] { SoftD3D* d = SoftD3D_Create(SOFT_SDK_VERSION); return d && SoftD3D_Release(d) == 0; }},
      {SOFT_CALL_GET_ADAPTER_DISPLAY_MODE, [&] { SoftDisplayMode m; return ok(SoftD3D_GetAdapterDisplayMode(d3d_, 0, &m)); }},
      {SOFT_CALL_CREATE_DEVICE_HW, [&] {
         // The creation cases share one pattern: the pointer starts as null, is released if it was
         // filled in, and the result is kept apart from that. A failed call thus leaves nothing
         // behind.
         SoftPresentParams pp = Params(4, 4);
         SoftDevice* d = nullptr;
         bool r = ok(SoftD3D_CreateDevice(d3d_, 0, SOFT_DEVTYPE_HAL, nullptr, SOFT_CREATE_HARDWARE_VERTEXPROCESSING, &pp, &d));
         if (d) SoftDev_Release(d);
         return r;
       }},
      {SOFT_CALL_CREATE_DEVICE_MIXED, [&] {
         SoftPresentParams pp = Params(4, 4);
         SoftDevice* d = nullptr;
         bool r = ok(SoftD3D_CreateDevice(d3d_, 0, SOFT_DEVTYPE_HAL, nullptr, SOFT_CREATE_MIXED_VERTEXPROCESSING, &pp, &d));
         if (d) SoftDev_Release(d);
         return r;
       }},
      {SOFT_CALL_CREATE_DEVICE_SW, [&] {
         SoftPresentParams pp = Params(4, 4);
         SoftDevice* d = nullptr;
         bool r = ok(SoftD3D_CreateDevice(d3d_, 0, SOFT_DEVTYPE_HAL, nullptr, SOFT_CREATE_SOFTWARE_VERTEXPROCESSING, &pp, &d));
         if (d) SoftDev_Release(d);
         return r;
       }},
      {SOFT_CALL_GET_BACK_BUFFER, [&] {
         SoftSurface* s = nullptr;
         bool r = ok(SoftDev_GetBackBuffer(dev_, 0, 0, SOFT_BACKBUFFER_TYPE_MONO, &s));
         if (s) SoftSurface_Release(s);
         return r;
       }},
      {SOFT_CALL_GET_DEVICE_CAPS, [&] { SoftCaps c; return ok(SoftDev_GetDeviceCaps(dev_, &c)); }},
      {SOFT_CALL_CREATE_TEXTURE, [&] {
         SoftTexture* x = nullptr;
         bool r = ok(SoftDev_CreateTexture(dev_, 4, 4, 1, SOFT_USAGE_RENDERTARGET, SOFT_FMT_A8R8G8B8, SOFT_POOL_DEFAULT, &x));
         if (x) SoftTexture_Release(x);
         return r;
       }},
      {SOFT_CALL_CREATE_OFFSCREEN_SURFACE, [&] {
         SoftSurface* s = nullptr;
         bool r = ok(SoftDev_CreateOffscreenPlainSurface(dev_, 4, 4, SOFT_FMT_A8R8G8B8, SOFT_POOL_SYSTEMMEM, &s));
         if (s) SoftSurface_Release(s);
         return r;
       }},
      {SOFT_CALL_GET_SURFACE_LEVEL, [&] {
         SoftSurface* s = nullptr;
         bool r = ok(SoftTexture_GetSurfaceLevel(t, 0, &s));
         if (s) SoftSurface_Release(s);
         return r;
       }},
      {SOFT_CALL_LOCK_RECT, [&] {
         SoftLockedRect lr;
         bool r = ok(SoftSurface_LockRect(sys, &lr, nullptr, SOFT_LOCK_DISCARD));
         // Unlocking depends on success, because a surface that was not locked refuses the unlock.
         if (r) SoftSurface_UnlockRect(sys);
         return r;
       }},
      {SOFT_CALL_UNLOCK_RECT, [&] {
         // After a failed unlock the surface stays locked and the lock fails.
         SoftLockedRect lr;
         // The result is ignored on purpose. After an injected failure the surface is still
         // locked, so this lock fails, and the unlock that follows ends the old lock.
         SoftSurface_LockRect(sys, &lr, nullptr, SOFT_LOCK_DISCARD);
         return ok(SoftSurface_UnlockRect(sys));
       }},
      {SOFT_CALL_UPDATE_SURFACE, [&] { return ok(SoftDev_UpdateSurface(dev_, sys, nullptr, level, nullptr)); }},
      {SOFT_CALL_GET_RENDER_TARGET_DATA, [&] { return ok(SoftDev_GetRenderTargetData(dev_, level, sys)); }},
      {SOFT_CALL_LOAD_SURFACE_FROM_SURFACE,
       [&] { return ok(SoftX_LoadSurfaceFromSurface(level, nullptr, nullptr, sys, nullptr, nullptr, SOFT_FILTER_BOX, 0)); }},
      {SOFT_CALL_CREATE_TEXTURE_FROM_FILE, [&] {
         SoftTexture* x = nullptr;
         bool r = ok(SoftX_CreateTextureFromFileInMemoryEx(dev_, bmp.data(), uint32_t(bmp.size()), 0, 0, 1, 0,
                                                           SOFT_FMT_A8R8G8B8, SOFT_POOL_DEFAULT, SOFT_FILTER_BOX,
                                                           SOFT_FILTER_BOX, 0, nullptr, nullptr, &x));
         if (x) SoftTexture_Release(x);
         return r;
       }},
      {SOFT_CALL_SET_FVF, [&] {
         bool r = ok(SoftDev_SetFVF(dev_, SOFT_FVF_XYZRHW | SOFT_FVF_DIFFUSE | SOFT_FVF_TEX1));
         // Setting a format drops the declaration, so it is put back here. Otherwise the draw case
         // further down would have its vertices read in the wrong layout.
         SoftDev_SetVertexDeclaration(dev_, decl_);
         return r;
       }},
      {SOFT_CALL_CREATE_VERTEX_DECL, [&] {
         SoftVertexDecl* d = nullptr;
         bool r = ok(SoftDev_CreateVertexDeclaration(dev_, kLayout, &d));
         if (d) SoftDecl_Release(d);
         return r;
       }},
      {SOFT_CALL_SET_VERTEX_DECL, [&] { return ok(SoftDev_SetVertexDeclaration(dev_, decl_)); }},
      {SOFT_CALL_SET_RENDER_STATE, [&] { return ok(SoftDev_SetRenderState(dev_, SOFT_RS_CULLMODE, SOFT_CULL_NONE)); }},
      {SOFT_CALL_SET_SAMPLER_STATE,
       [&] { return ok(SoftDev_SetSamplerState(dev_, 0, SOFT_SAMP_ADDRESSU, SOFT_TADDRESS_CLAMP)); }},
      {SOFT_CALL_SET_TEXTURE_STAGE_STATE,
       [&] { return ok(SoftDev_SetTextureStageState(dev_, 2, SOFT_TSS_COLOROP, SOFT_TOP_DISABLE)); }},
      {SOFT_CALL_SET_TEXTURE, [&] { return ok(SoftDev_SetTexture(dev_, 0, t)); }},
      {SOFT_CALL_SET_RENDER_TARGET, [&] { return ok(SoftDev_SetRenderTarget(dev_, 0, back_)); }},
      {SOFT_CALL_CLEAR, [&] { return ok(SoftDev_Clear(dev_, 0, nullptr, SOFT_CLEAR_TARGET, 0, 1.0f, 0)); }},
      {SOFT_CALL_BEGIN_SCENE, [&] {
         bool r = ok(SoftDev_BeginScene(dev_));
         if (r) SoftDev_EndScene(dev_);
         return r;
       }},
      {SOFT_CALL_END_SCENE, [&] {
         // The same idea as with the unlock: a failed end leaves the scene open, this call is then
         // refused, and the next end closes the old scene.
         SoftDev_BeginScene(dev_);   // fails while a scene is still open
         return ok(SoftDev_EndScene(dev_));
       }},
      {SOFT_CALL_SET_PIXEL_SHADER, [&] { return ok(SoftDev_SetPixelShader(dev_, nullptr)); }},
      {SOFT_CALL_SET_TRANSFORM, [&] { return ok(SoftDev_SetTransform(dev_, SOFT_TS_WORLD, &ident)); }},
      {SOFT_CALL_DRAW_PRIMITIVE_UP, [&] {
         SoftDev_BeginScene(dev_);
         bool r = ok(SoftDev_DrawPrimitiveUP(dev_, SOFT_PT_TRIANGLESTRIP, 2, v, sizeof(Vertex)));
         SoftDev_EndScene(dev_);
         return r;
       }},
      {SOFT_CALL_CREATE_EFFECT, [&] {
         SoftEffect* e = nullptr;
         SoftBuffer* err = nullptr;
         bool r = ok(SoftX_CreateEffect(dev_, fxBlob, fxSize, nullptr, nullptr, 0, nullptr, &e, &err));
         if (e) SoftEffect_Release(e);
         // The error buffer is a counted object of its own and has to be released when a failure
         // returns one.
         if (err) SoftBuffer_Release(err);
         return r;
       }},
      {SOFT_CALL_FX_GET_TECHNIQUE, [&] { return SoftEffect_GetTechniqueByName(fx_, SOFT_FX_TECHNIQUE) != nullptr; }},
      {SOFT_CALL_FX_SET_TECHNIQUE, [&] { return ok(SoftEffect_SetTechnique(fx_, tech)); }},
      {SOFT_CALL_FX_BEGIN, [&] {
         bool r = ok(SoftEffect_Begin(fx_, nullptr, 0));
         if (r) SoftEffect_End(fx_);
         return r;
       }},
      {SOFT_CALL_FX_BEGIN_PASS, [&] {
         // The surrounding calls are not judged; they provide the state that the tested call
         // needs. End runs whether or not the pass was begun.
         SoftEffect_Begin(fx_, nullptr, 0);
         bool r = ok(SoftEffect_BeginPass(fx_, 1));
         if (r) SoftEffect_EndPass(fx_);
         SoftEffect_End(fx_);
         return r;
       }},
      {SOFT_CALL_FX_SET_TEXTURE, [&] { return ok(SoftEffect_SetTexture(fx_, tex1, t)); }},
      {SOFT_CALL_FX_SET_FLOAT, [&] { return ok(SoftEffect_SetFloat(fx_, alpha, 0.5f)); }},
      {SOFT_CALL_FX_COMMIT, [&] {
         SoftEffect_Begin(fx_, nullptr, 0);
         SoftEffect_BeginPass(fx_, 0);
         bool r = ok(SoftEffect_CommitChanges(fx_));
         SoftEffect_EndPass(fx_);
         SoftEffect_End(fx_);
         return r;
       }},
      {SOFT_CALL_FX_END_PASS, [&] {
         SoftEffect_Begin(fx_, nullptr, 0);
         SoftEffect_BeginPass(fx_, 0);
         bool r = ok(SoftEffect_EndPass(fx_));
         // Cleans up after an injected failure of EndPass, so the next repetition can begin again.
         SoftEffect_End(fx_);   // ends the pass too
         return r;
       }},
      {SOFT_CALL_FX_END, [&] {
         SoftEffect_Begin(fx_, nullptr, 0);   // fails while still begun
         return ok(SoftEffect_End(fx_));
       }},
  };
  for (const Case& c : cases) {
    // Untouched, the call succeeds; the third of four calls fails, and only it.
    ASSERT_TRUE(c.act()) << "call site " << c.call;
    // Counting starts at this call, not with the calls made earlier: of the next four, the third
    // fails, and 1 limits it to a single failure.
    SoftTest_FailCall(c.call, 3, 1);
    uint64_t before = SoftTest_CallCount(c.call);
    std::vector<bool> got;
    for (int i = 0; i < 4; ++i) got.push_back(c.act());
    EXPECT_EQ(got, (std::vector<bool>{true, true, false, true})) << "call site " << c.call;
    // The failed call is counted too, so four actions add at least four.
    EXPECT_GE(SoftTest_CallCount(c.call) - before, 4u) << "call site " << c.call;
    // Forever, until cleared.
    SoftTest_FailCall(c.call, 1, SOFT_FAIL_FOREVER);
    EXPECT_FALSE(c.act()) << "call site " << c.call;
    EXPECT_FALSE(c.act()) << "call site " << c.call;
    // The knob has to be cleared before the next case, because later actions use some of the same
    // calls as helpers.
    SoftTest_FailCall(c.call, 0, 0);
    EXPECT_TRUE(c.act()) << "call site " << c.call;
  }
  SoftSurface_Release(level);
}

// ---------------------------------------------------------------- the effect
class SoftEffectTest : public SoftD3dTest {
 protected:
  // The base set-up goes first because the effect is created on its device. There is no TearDown
  // here: the base class releases fx_ before the device.
  void SetUp() override {
    SoftD3dTest::SetUp();
    uint32_t size = 0;
    const uint8_t* blob = SoftX_BuiltinEffect(&size);
    ASSERT_EQ(SoftX_CreateEffect(dev_, blob, size, nullptr, nullptr, SOFT_SHADER_SKIPVALIDATION, nullptr, &fx_, nullptr),
              SOFT_OK);
    tech_ = SoftEffect_GetTechniqueByName(fx_, SOFT_FX_TECHNIQUE);
    ASSERT_NE(tech_, nullptr);
    ASSERT_EQ(SoftEffect_SetTechnique(fx_, tech_), SOFT_OK);
    // With blending off, the pixel holds exactly what a pass puts out, including its alpha.
    SoftDev_SetRenderState(dev_, SOFT_RS_ALPHABLENDENABLE, 0);
  }
  // Gives null for a name that the effect does not have.
  SoftFxHandle P(const char* name) { return SoftEffect_GetParameterByName(fx_, nullptr, name); }
  // A handle inside fx_, not a counted object, so nothing releases it.
  SoftFxHandle tech_ = nullptr;
};

TEST_F(SoftEffectTest, RulePassShowsEveryTexelAtItsEdgeAndHidesThemAtZero) {
  // Tile texels with alpha 255, 200 and 0; rule texels with every red value
  // from dark to bright.
  const uint32_t n = 8;
  std::vector<uint32_t> tile(n * n), rule(n * n);
  for (uint32_t i = 0; i < n * n; ++i) {
    // Alpha goes through 255, 200 and 0 in turn, and red rises by 4 per texel up to 252. The
    // texels therefore differ from one another, and a shifted picture would not match.
    tile[i] = (i % 3 == 0 ? 0xFF000000u : i % 3 == 1 ? 0xC8000000u : 0u) | (i * 4) << 16 | 0x3355u;
    // Red runs from 0 for the first texel to 63 * 255 / 63 = 255 for the last, so both ends of the
    // rule's range are included.
    rule[i] = 0xFF000000u | (i * 255 / (n * n - 1)) << 16;
  }
  SoftTexture* t1 = Texture(n, n, tile);
  SoftTexture* t2 = Texture(n, n, rule);
  struct Case {
    float fade;
    bool visible;
  };
  // The two rows are the ends of the transition: with the first value the tile shows whatever the
  // rule texel is, with 0 it is hidden whatever the rule texel is.
  for (Case c : {Case{0.50390625f, true}, Case{0.0f, false}}) {
    ClearBack(0);
    ASSERT_EQ(SoftEffect_Begin(fx_, nullptr, 0), SOFT_OK);
    // This has to stand before BeginPass. Setting a null shader inside a pass would cancel it, and
    // the fixed stages would draw instead.
    ASSERT_EQ(SoftDev_SetPixelShader(dev_, nullptr), SOFT_OK);
    ASSERT_EQ(SoftEffect_BeginPass(fx_, 1), SOFT_OK);
    ASSERT_EQ(SoftEffect_SetTexture(fx_, P(SOFT_FX_TEXTURE1), t1), SOFT_OK);
    ASSERT_EQ(SoftEffect_SetTexture(fx_, P(SOFT_FX_TEXTURE2), t2), SOFT_OK);
    ASSERT_EQ(SoftEffect_SetFloat(fx_, P(SOFT_FX_ALPHAVAL), 1.0f), SOFT_OK);
    ASSERT_EQ(SoftEffect_SetFloat(fx_, P(SOFT_FX_FADEVAL), c.fade), SOFT_OK);
    ASSERT_EQ(SoftEffect_SetFloat(fx_, P(SOFT_FX_FADEVAL2), 256.0f), SOFT_OK);
    // The values above were set after BeginPass and do not reach the draw until this call.
    ASSERT_EQ(SoftEffect_CommitChanges(fx_), SOFT_OK);
    ASSERT_EQ(Quad(-0.5f, -0.5f, n - 0.5f, n - 0.5f), SOFT_OK);
    ASSERT_EQ(SoftEffect_EndPass(fx_), SOFT_OK);
    ASSERT_EQ(SoftEffect_End(fx_), SOFT_OK);
    std::vector<uint32_t> px = Back();
    for (uint32_t y = 0; y < n; ++y)
      for (uint32_t x = 0; x < n; ++x) {
        // Hiding works through alpha alone: the colour bytes of the tile still come out. Texels
        // with alpha 200 must keep exactly that, so the rule may not round them.
        uint32_t want = c.visible ? tile[y * n + x] : tile[y * n + x] & 0x00FFFFFFu;
        ASSERT_EQ(px[y * W + x], want) << "fade " << c.fade << " at " << x << "," << y;
      }
  }
}

TEST_F(SoftEffectTest, CrossFadePassMixesTheTwoTexturesAndScalesAlpha) {
  SoftTexture* a = Texture(2, 2, std::vector<uint32_t>(4, 0xFFC80000u));
  SoftTexture* b = Texture(2, 2, std::vector<uint32_t>(4, 0x800000FFu));
  ASSERT_EQ(SoftEffect_SetTexture(fx_, P(SOFT_FX_TEXTURE1), a), SOFT_OK);
  ASSERT_EQ(SoftEffect_SetTexture(fx_, P(SOFT_FX_TEXTURE2), b), SOFT_OK);
  ASSERT_EQ(SoftEffect_SetFloat(fx_, P(SOFT_FX_FADEVAL), 0.25f), SOFT_OK);
  ASSERT_EQ(SoftEffect_SetFloat(fx_, P(SOFT_FX_ALPHAVAL), 0.5f), SOFT_OK);
  ClearBack(0);
  ASSERT_EQ(SoftEffect_Begin(fx_, nullptr, 0), SOFT_OK);
  ASSERT_EQ(SoftEffect_BeginPass(fx_, 0), SOFT_OK);   // values set before BeginPass count
  ASSERT_EQ(Quad(-0.5f, -0.5f, 1.5f, 1.5f), SOFT_OK);
  ASSERT_EQ(SoftEffect_EndPass(fx_), SOFT_OK);
  ASSERT_EQ(SoftEffect_End(fx_), SOFT_OK);
  uint32_t got = Back()[W + 1];
  // The fade value is the share of the second texture. Red is 200 * 0.75 = 150 and blue 255 *
  // 0.25, about 64.
  EXPECT_NEAR(double(Chan(got, 16)), 200 * 0.75, 1.0);
  EXPECT_NEAR(double(Chan(got, 0)), 255 * 0.25, 1.0);
  // Alpha is mixed in the same way and scaled afterwards: 191.25 + 32 = 223.25, and half of that
  // is about 112.
  EXPECT_NEAR(double(got >> 24), (255 * 0.75 + 128 * 0.25) * 0.5, 1.0);
}

TEST_F(SoftEffectTest, ValuesSetInsideAPassWaitForCommitAndNullShaderCancelsThePass) {
  SoftTexture* red = Texture(2, 2, std::vector<uint32_t>(4, 0xFFFF0000u));
  SoftTexture* green = Texture(2, 2, std::vector<uint32_t>(4, 0xFF00FF00u));
  // Three outcomes can be told apart by colour: red means the pass is drawing, green means the
  // fixed stages are, and the clear colour means that nothing was drawn.
  SoftDev_SetTexture(dev_, 0, green);   // what the fixed stages would show
  SoftDev_SetTextureStageState(dev_, 0, SOFT_TSS_COLOROP, SOFT_TOP_SELECTARG1);
  SoftDev_SetTextureStageState(dev_, 0, SOFT_TSS_ALPHAOP, SOFT_TOP_SELECTARG1);
  ASSERT_EQ(SoftEffect_SetTexture(fx_, P(SOFT_FX_TEXTURE1), red), SOFT_OK);
  // The fade value is left at its default of 0, so the pass shows the first texture alone.
  ASSERT_EQ(SoftEffect_SetFloat(fx_, P(SOFT_FX_ALPHAVAL), 1.0f), SOFT_OK);
  ASSERT_EQ(SoftEffect_Begin(fx_, nullptr, 0), SOFT_OK);
  ASSERT_EQ(SoftEffect_BeginPass(fx_, 0), SOFT_OK);
  ASSERT_EQ(SoftEffect_SetFloat(fx_, P(SOFT_FX_ALPHAVAL), 0.0f), SOFT_OK);   // not committed yet
  ClearBack(0);
  ASSERT_EQ(Quad(-0.5f, -0.5f, 0.5f, 0.5f), SOFT_OK);
  // Alpha is still 255, the value from before the pass. After the commit the same draw gives alpha
  // 0 with red kept.
  EXPECT_EQ(Back()[0], 0xFFFF0000u);
  ASSERT_EQ(SoftEffect_CommitChanges(fx_), SOFT_OK);
  ASSERT_EQ(Quad(-0.5f, -0.5f, 0.5f, 0.5f), SOFT_OK);
  EXPECT_EQ(Back()[0], 0x00FF0000u);
  // The pass remains formally open, so EndPass and End below still have to succeed.
  ASSERT_EQ(SoftDev_SetPixelShader(dev_, nullptr), SOFT_OK);
  ASSERT_EQ(Quad(-0.5f, -0.5f, 0.5f, 0.5f), SOFT_OK);
  EXPECT_EQ(Back()[0], 0xFF00FF00u);   // the fixed stages again
  ASSERT_EQ(SoftEffect_EndPass(fx_), SOFT_OK);
  ASSERT_EQ(SoftEffect_End(fx_), SOFT_OK);
}

TEST_F(SoftEffectTest, EndRestoresTheStatesOfBegin) {
  SoftDev_SetRenderState(dev_, SOFT_RS_SRCBLEND, SOFT_BLEND_SRCALPHA);
  SoftDev_SetTextureStageState(dev_, 1, SOFT_TSS_COLOROP, SOFT_TOP_DISABLE);
  ASSERT_EQ(SoftEffect_Begin(fx_, nullptr, 0), SOFT_OK);
  // An effect can be begun once at a time. The refused call must not replace the saved states, as
  // the checks after End show.
  EXPECT_EQ(SoftEffect_Begin(fx_, nullptr, 0), SOFT_E_FAIL);
  SoftDev_SetRenderState(dev_, SOFT_RS_SRCBLEND, SOFT_BLEND_ZERO);
  SoftDev_SetTextureStageState(dev_, 1, SOFT_TSS_COLOROP, SOFT_TOP_MODULATE);
  // This pass is left open on purpose. End then has to close it and restore the states, which is
  // why activePass is checked below.
  ASSERT_EQ(SoftEffect_BeginPass(fx_, 3), SOFT_OK);
  EXPECT_EQ(SoftEffect_BeginPass(fx_, 2), SOFT_E_FAIL);   // one pass at a time
  ASSERT_EQ(SoftEffect_End(fx_), SOFT_OK);
  SoftStateSnapshot s;
  ASSERT_EQ(SoftTest_GetState(dev_, &s), SOFT_OK);
  EXPECT_EQ(s.renderStates[SOFT_RS_SRCBLEND], uint32_t(SOFT_BLEND_SRCALPHA));
  EXPECT_EQ(s.stageStates[1][SOFT_TSS_COLOROP], uint32_t(SOFT_TOP_DISABLE));
  EXPECT_EQ(s.activePass, -1);
  EXPECT_EQ(SoftEffect_BeginPass(fx_, 0), SOFT_E_FAIL);   // outside Begin/End
  ASSERT_EQ(SoftEffect_Begin(fx_, nullptr, 0), SOFT_OK);
  EXPECT_EQ(SoftEffect_BeginPass(fx_, 4), SOFT_E_FAIL);   // four passes only
  ASSERT_EQ(SoftEffect_End(fx_), SOFT_OK);
}

TEST_F(SoftEffectTest, ParametersHaveTheirNamesTypesAndDefaults) {
  struct Case {
    const char* name;
    uint32_t count;
    float a, b;
  };
  // Rows with a count of 1 leave b unused. The sharpening parameter is the one whose default is
  // not 0.
  const Case cases[] = {
      {SOFT_FX_ALPHAVAL, 1, 0, 0}, {SOFT_FX_FADEVAL, 1, 0, 0}, {SOFT_FX_FADEVAL2, 1, 0, 0},
      {SOFT_FX_TEXSIZE, 2, 0, 0},  {SOFT_FX_TEXDIFFU, 2, 0, 0}, {SOFT_FX_SHARPN, 2, 1.25f, 1.25f},
  };
  for (const Case& c : cases) {
    SoftFxHandle h = P(c.name);
    ASSERT_NE(h, nullptr) << c.name;
    // The -1 shows that the call has written a value, since a default of 0 could otherwise pass
    // unnoticed.
    float v[2] = {-1, -1};
    ASSERT_EQ(SoftEffect_GetFloatArray(fx_, h, v, c.count), SOFT_OK) << c.name;
    EXPECT_EQ(v[0], c.a) << c.name;
    if (c.count == 2) {
      EXPECT_EQ(v[1], c.b) << c.name;
    }
    // Asking for one value more than the parameter has is refused. For the pairs this is a request
    // for three, while v holds two.
    EXPECT_EQ(SoftEffect_GetFloatArray(fx_, h, v, c.count + 1), SOFT_E_FAIL) << c.name;
    EXPECT_EQ(SoftEffect_SetTexture(fx_, h, nullptr), SOFT_E_FAIL) << c.name;   // not a texture
  }
  for (const char* tex : {SOFT_FX_TEXTURE1, SOFT_FX_TEXTURE2, SOFT_FX_TEXTURE3}) {
    ASSERT_NE(P(tex), nullptr) << tex;
    // The types are kept apart in both directions: a texture takes no number, just as a number
    // took no texture above.
    EXPECT_EQ(SoftEffect_SetFloat(fx_, P(tex), 1.0f), SOFT_E_FAIL) << tex;
  }
  EXPECT_EQ(P("ZT_Missing"), nullptr);
  EXPECT_EQ(SoftEffect_GetTechniqueByName(fx_, "Other"), nullptr);
}

TEST_F(SoftEffectTest, SharpenedBilinearPassWeighsFourTaps) {
  // Two texels, 0 and 255 in red; halfway between them (frac 0.5) the
  // sharpened weight is 0.5 whatever SharpN is; at frac 0.75 it is
  // 0.25 * 1.25 + 0.5 = 0.8125.
  SoftTexture* t = Texture(2, 1, {0xFF000000u, 0xFFFF0000u});
  ASSERT_EQ(SoftEffect_SetTexture(fx_, P(SOFT_FX_TEXTURE3), t), SOFT_OK);
  // The pass is given the texture's size in texels, from which it can find the position within a
  // texel.
  const float size[2] = {2, 1};
  ASSERT_EQ(SoftEffect_SetFloatArray(fx_, P(SOFT_FX_TEXSIZE), size, 2), SOFT_OK);
  struct Case {
    float frac;
    double red;
  };
  // The sharpened weight grows with the distance from the middle: 0.75 - 0.5 is 0.25, times 1.25
  // plus 0.5 gives 0.8125, so red is about 207. Without sharpening it would be 0.75 * 255, about
  // 191.
  for (Case c : {Case{0.5f, 127.5}, Case{0.75f, 0.8125 * 255}}) {
    Vertex v[4];
    // t0 at texel 0 plus frac, t1 one texel to the right; rows alike.
    float u0 = (0 + c.frac) / 2.0f, u1 = (1 + c.frac) / 2.0f;
    // Left and right corners get the same coordinate, so the pixel has exactly this value wherever
    // its centre lies.
    FillQuad(v, -0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFFu, u0, 0.5f, u0, 0.5f);
    // FillQuad sets the first pair alone, so the other three taps are filled in by hand. The test
    // also draws by hand, because Quad would build vertices of its own.
    for (Vertex& x : v) {
      x.tc[2] = u1, x.tc[3] = 0.5f;   // t1
      x.tc[4] = u0, x.tc[5] = 0.5f;   // t2
      x.tc[6] = u1, x.tc[7] = 0.5f;   // t3
    }
    ClearBack(0);
    ASSERT_EQ(SoftEffect_Begin(fx_, nullptr, 0), SOFT_OK);
    ASSERT_EQ(SoftEffect_BeginPass(fx_, 2), SOFT_OK);
    ASSERT_EQ(SoftDev_BeginScene(dev_), SOFT_OK);
    ASSERT_EQ(SoftDev_DrawPrimitiveUP(dev_, SOFT_PT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), SOFT_OK);
    ASSERT_EQ(SoftDev_EndScene(dev_), SOFT_OK);
    ASSERT_EQ(SoftEffect_EndPass(fx_), SOFT_OK);
    ASSERT_EQ(SoftEffect_End(fx_), SOFT_OK);
    EXPECT_NEAR(double(Chan(Back()[0], 16)), c.red, 1.0) << c.frac;
  }
}

TEST_F(SoftEffectTest, BicubicPassAtATexelCornerTakesThatTexelAlone) {
  // At frac 0 on both axes the weights are (0, 1, 0, 0): the output is the
  // tap of the texel's own column, second row (t5). A 4 x 4 texture of
  // distinct reds; the taps are placed on the texels around (1, 1).
  std::vector<uint32_t> texels(16);
  // Reds run 8, 24, 40 and so on in steps of 16, so a wrong tap or a mix of taps cannot give the
  // expected value by chance.
  for (uint32_t i = 0; i < 16; ++i) texels[i] = 0xFF000000u | (i * 16 + 8) << 16;
  SoftTexture* t = Texture(4, 4, texels);
  ASSERT_EQ(SoftEffect_SetTexture(fx_, P(SOFT_FX_TEXTURE3), t), SOFT_OK);
  // The size tells the pass how coordinates relate to texels, and 0.5 of a width of 4 is two
  // texels. The coordinate pairs supply taps in columns 0 and 1; the offset brings columns 2 and 3
  // within reach.
  const float size[2] = {4, 4}, diff[2] = {0.5f, 0};   // two texels to the right
  ASSERT_EQ(SoftEffect_SetFloatArray(fx_, P(SOFT_FX_TEXSIZE), size, 2), SOFT_OK);
  ASSERT_EQ(SoftEffect_SetFloatArray(fx_, P(SOFT_FX_TEXDIFFU), diff, 2), SOFT_OK);
  Vertex v[4];
  FillQuad(v, -0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFFu, 0.25f, 0.25f, 0.25f, 0.25f);   // texel (1, 1), frac 0
  for (Vertex& x : v)
    for (int k = 0; k < 4; ++k) {
      x.tc[2 * k] = 0.0f, x.tc[2 * k + 1] = 0.25f * float(k);             // t0..t3: column 0, rows 0..3
      x.tc[8 + 2 * k] = 0.25f, x.tc[8 + 2 * k + 1] = 0.25f * float(k);    // t4..t7: column 1, rows 0..3
    }
  // This comes after the loop because the loop has just set pair 0 to column 0. 0.25 * 4 is
  // exactly 1 on both axes, so the fraction is 0.
  for (Vertex& x : v) x.tc[0] = 0.25f, x.tc[1] = 0.25f;   // t0 also carries the position (frac 0)
  ClearBack(0);
  ASSERT_EQ(SoftEffect_Begin(fx_, nullptr, 0), SOFT_OK);
  ASSERT_EQ(SoftEffect_BeginPass(fx_, 3), SOFT_OK);
  ASSERT_EQ(SoftDev_BeginScene(dev_), SOFT_OK);
  ASSERT_EQ(SoftDev_DrawPrimitiveUP(dev_, SOFT_PT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), SOFT_OK);
  ASSERT_EQ(SoftDev_EndScene(dev_), SOFT_OK);
  ASSERT_EQ(SoftEffect_EndPass(fx_), SOFT_OK);
  ASSERT_EQ(SoftEffect_End(fx_), SOFT_OK);
  // Texel 5 has red 5 * 16 + 8 = 88. An exact match is demanded, since a single weight of 1 leaves
  // nothing to round.
  EXPECT_EQ(Back()[0], texels[1 * 4 + 1]);
}

TEST_F(SoftEffectTest, BadDescriptorsAreRefusedWithAText) {
  uint32_t size = 0;
  const std::string good(reinterpret_cast<const char*>(SoftX_BuiltinEffect(&size)), size);
  // Removes the first occurrence of a line. If the line is not found, the text comes back whole;
  // the effect would then be created, and the case would fail visibly.
  auto without = [&](const std::string& line) {
    std::string s = good;
    size_t at = s.find(line);
    return at == std::string::npos ? s : s.erase(at, line.size());
  };
  struct Case {
    const char* what;
    std::string blob;
  };
  // Most rows start from the good text and change one thing. The fifth pass uses a known function
  // so that the number of passes is at fault, whereas the row before it names an unknown one. The
  // NUL is appended as a counted string, because a literal would end at it.
  const Case cases[] = {
      {"empty header", "\n\n"},
      {"wrong header", "ZTFX 2\n" + good.substr(good.find('\n') + 1)},
      {"unknown pass function", good + "pass Pass4 sepia\n"},
      {"fifth pass", good + "pass Pass4 rule\n"},
      {"missing sampler", without("sampler Samp3 ZT_Texture3 point point none clamp clamp\n")},
      {"missing parameter", without("param float ZT_FadeVal2 0\n")},
      {"sampler of an unknown texture", good + "sampler Samp4 ZT_Texture9 point point none clamp clamp\n"},
      {"bad default", without("param float ZT_AlphaVal 0\n") + "param float ZT_AlphaVal x\n"},
      {"too many fields", good + "pass a b c d e f g h i j k l\n"},
      {"NUL byte", good + std::string(1, '\0')},
      {"unknown item", good + "shader x\n"},
      {"no technique", "ZTFX 1\nparam float A 0\n"},
  };
  for (const Case& c : cases) {
    SoftEffect* fx = nullptr;
    SoftBuffer* err = nullptr;
    // The length is passed along with the text, so a NUL inside the blob is seen as content.
    EXPECT_EQ(SoftX_CreateEffect(dev_, c.blob.data(), uint32_t(c.blob.size()), nullptr, nullptr, 0, nullptr, &fx, &err),
              SOFT_E_FAIL)
        << c.what;
    EXPECT_EQ(fx, nullptr) << c.what;
    // A failure has to come with an explanation. The buffer belongs to the caller, and if it were
    // kept the live-object check in TearDown would fail.
    ASSERT_NE(err, nullptr) << c.what;
    EXPECT_GT(std::strlen(SoftBuffer_Text(err)), 0u) << c.what;
    SoftBuffer_Release(err);
  }
}

// ---------------------------------------------------------------- matrices
void ExpectPoint(const SoftMatrix& m, SoftVec3 in, SoftVec3 want, const char* what) {
  SoftVec3 out;
  SoftVec3_TransformCoord(&out, &in, &m);
  EXPECT_NEAR(out.x, want.x, 1e-4) << what;
  EXPECT_NEAR(out.y, want.y, 1e-4) << what;
  EXPECT_NEAR(out.z, want.z, 1e-4) << what;
}

TEST(SoftMatrixTest, RotationsActOnRowVectorsInRollPitchYawOrder) {
  const float q = float(std::numbers::pi / 2);
  struct Case {
    const char* what;
    float yaw, pitch, roll;
    SoftVec3 in, want;
  };
  // Traced for the fourth row: roll turns (1, 0, 0) into (0, 1, 0), pitch turns that into (0, 0,
  // 1), and yaw brings it back to (1, 0, 0). For (0, 0, 1) roll does nothing, pitch gives (0, -1,
  // 0), and yaw leaves that alone. Another order would end elsewhere.
  const Case cases[] = {
      {"roll 90 maps (10,0) to (0,10)", 0, 0, q, {10, 0, 0}, {0, 10, 0}},
      {"yaw 180 mirrors x", float(std::numbers::pi), 0, 0, {3, 4, 0}, {-3, 4, 0}},
      {"pitch 90 turns y into z", 0, q, 0, {0, 1, 0}, {0, 0, 1}},
      {"roll, then pitch, then yaw", q, q, q, {1, 0, 0}, {1, 0, 0}},
      {"the same order on the z axis", q, q, q, {0, 0, 1}, {0, -1, 0}},
  };
  for (const Case& c : cases) {
    SoftMatrix m;
    SoftMat_RotationYawPitchRoll(&m, c.yaw, c.pitch, c.roll);
    ExpectPoint(m, c.in, c.want, c.what);
  }
  // With yaw and pitch at 0 the combined rotation has to equal the plain one about z, element by
  // element.
  SoftMatrix z, ypr;
  SoftMat_RotationZ(&z, 0.3f);
  SoftMat_RotationYawPitchRoll(&ypr, 0, 0, 0.3f);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(z.m[i][j], ypr.m[i][j]);
}

TEST(SoftMatrixTest, MultiplyAppliesTheLeftMatrixFirst) {
  // Rotating about a pivot: move by -pivot, rotate, move back.
  SoftMatrix to, rot, back, m;
  SoftMat_Translation(&to, -5, -5, 0);
  SoftMat_RotationZ(&rot, float(std::numbers::pi / 2));
  SoftMat_Translation(&back, 5, 5, 0);
  // The point (15, 5) goes to (10, 0), turns to (0, 10) and moves back to (5, 15). With the
  // factors swapped it would turn about the origin first.
  SoftMat_Multiply(&m, &to, &rot);
  SoftMat_Multiply(&m, &m, &back);   // out may alias an input
  ExpectPoint(m, {15, 5, 0}, {5, 15, 0}, "about (5, 5)");
  ExpectPoint(m, {5, 5, 7}, {5, 5, 7}, "the pivot stays");
  SoftVec4 v4;
  // The transform to four components takes w as 1, so the translation applies in full and w comes
  // out as 1.
  SoftVec3 p{1, 2, 3};
  SoftMat_Translation(&to, 10, 20, 30);
  SoftVec3_Transform(&v4, &p, &to);
  EXPECT_EQ(v4.x, 11);
  EXPECT_EQ(v4.y, 22);
  EXPECT_EQ(v4.z, 33);
  EXPECT_EQ(v4.w, 1);
}

TEST(SoftMatrixTest, LookAtLeftHandedPutsTheEyeAtTheOriginLookingAlongZ) {
  SoftVec3 eye{-0.5f, 0.5f, 0.5f}, at{-0.5f, 0.5f, -0.5f}, up{0, -1, 0};
  SoftMatrix m;
  SoftMat_LookAtLH(&m, &eye, &at, &up);
  // The first three columns are the camera's axes. Forward is target minus eye, (0, 0, -1); right
  // is up x forward, (1, 0, 0); and the third axis is forward x right, (0, -1, 0). The last row
  // holds the negated dot products of the eye with these axes, 0.5 for all three.
  const float want[4][4] = {{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0.5f, 0.5f, 0.5f, 1}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(m.m[i][j], want[i][j], 1e-6) << i << "," << j;
  ExpectPoint(m, eye, {0, 0, 0}, "the eye goes to the origin");
  ExpectPoint(m, at, {0, 0, 1}, "the target lies ahead on +z");
}

}  // namespace
