// A graphics tree with window 0 of 64 x 48 on the software device: the
// device's fault knobs reset, the module's state as at process start, and
// every device object checked to be gone at the end.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "display/gpu.h"
#include "display/window.h"
#include "graphics/cmd_cg.h"
#include "graphics/emote.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/text/plat_text.h"
#include "platform/soft3d/soft_d3d.h"
#include "tests/graphics/graphics_tree.h"

class GpuTree : public GraphicsTree {
 protected:
  static constexpr int W = 64;
  static constexpr int H = 48;

  void SetUp() override {
    GraphicsTree::SetUp();
    SoftTest_Reset();
    Gpu_ResetForTest();
    traces().clear();
    g_gpuTraceHook = [](const char* t) { traces().push_back(t); };
    g_windows[0].logicalWidth = W;
    g_windows[0].logicalHeight = H;
    g_windows[0].root = w0;
    // Window 0's own picture: the walks need its pixels.
    Cg_SetPixelBuffer(w0Rec, Cg_AllocPixels(W, H, nullptr), W, H);
    g_useDirect3D = 1;
    g_gpuPresent = 0;
    g_gpuDirectDraw = 0;
    g_captureLayer = nullptr;
    g_deviceResetRequest = 0;
    saved[0] = g_cfgMixedVertexFirst;
    saved[1] = g_cfgTexture16;
    saved[2] = g_cfgTextureDither;
    saved[3] = g_cfgDrawMode;
    saved[4] = g_cfgSmooth;
    savedLimits[0] = g_texTileLimitA;
    savedLimits[1] = g_texTileLimitB;
    g_cfgMixedVertexFirst = 0;
    g_cfgTextureDither = 0;
    g_texTileLimitA = 512;
    g_texTileLimitB = 256;
    g_samplerFilters[0] = g_samplerFilters[1] = 1;
    g_samplerFilters[2] = 0;
    g_cgReleaseTexturesHook = Gpu_ReleaseLayerTextures;
  }

  void TearDown() override {
    g_useDirect3D = 1;
    Gpu_Shutdown();
    g_useDirect3D = 1;
    Obj_DeleteChildren(w0);
    g_useDirect3D = 0;
    g_captureLayer = nullptr;
    g_gpuTraceHook = nullptr;
    Gpu_ResetForTest();
    EXPECT_EQ(SoftTest_LiveObjects(), 0u);
    g_cfgMixedVertexFirst = saved[0];
    g_cfgTexture16 = saved[1];
    g_cfgTextureDither = saved[2];
    g_cfgDrawMode = saved[3];
    g_cfgSmooth = saved[4];
    g_texTileLimitA = savedLimits[0];
    g_texTileLimitB = savedLimits[1];
    SoftTest_Reset();
    GraphicsTree::TearDown();
  }

  static std::vector<std::string>& traces() {
    static std::vector<std::string> t;
    return t;
  }
  static bool Traced(const std::string& text) {
    for (const std::string& t : traces())
      if (t == text) return true;
    return false;
  }
  // The boxes shown, as UTF-8.
  static std::vector<std::pair<std::string, std::string>> Boxes() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const PlatDialogRecord& r : Plat_DialogLog())
      out.push_back({Plat_SjisToUtf8(r.caption), Plat_SjisToUtf8(r.text)});
    return out;
  }

  // An image object of w x h filled with one colour (B, G, R, A in memory).
  TreeNode* Image(const std::string& name, uint32_t w, uint32_t h, uint32_t argb, int64_t x = 0, int64_t y = 0,
                  int64_t z = 1) {
    TreeNode* n = Add(name, false, x, y, w, h, z);
    CgRecord* r = Rec(n);
    Cg_SetPixelBuffer(r, Cg_AllocPixels(w, h, nullptr), w, h);
    for (uint32_t i = 0; i < w * h; i++) r->pixels[i] = argb;
    r->visible = 1;
    r->opacity = 256;
    r->x100 = x * 100;
    r->y100 = y * 100;
    r->scaleX = r->scaleY = 10000;
    return n;
  }
  // The same with its tiles built, as command 1 does.
  TreeNode* Textured(const std::string& name, uint32_t w, uint32_t h, uint32_t argb, int64_t x = 0, int64_t y = 0,
                     int64_t z = 1) {
    TreeNode* n = Image(name, w, h, argb, x, y, z);
    Rec(n)->textureKind = 1;
    EXPECT_EQ(Gpu_RebuildLayerTextures(Rec(n), 0, 512, 256), 0) << name;
    return n;
  }
  // A capture layer of window 0's size.
  CgRecord* CaptureLayer() {
    TreeNode* n = Image("capture", W, H, 0x12345678u, 0, 0, 1000);
    g_captureLayer = n;
    return Rec(n);
  }
  static uint32_t At(const CgRecord* cap, int x, int y) { return cap->pixels[y * W + x]; }
  static std::vector<uint32_t> ReadTexture(void* tex, uint32_t w, uint32_t h) {
    std::vector<uint32_t> px(size_t(w) * h);
    EXPECT_EQ(SoftTest_ReadTexture(static_cast<SoftTexture*>(tex), px.data(), px.size()), SOFT_OK);
    return px;
  }

  uint8_t saved[5];
  int32_t savedLimits[2];
};
