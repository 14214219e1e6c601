// Command 2's two operations on the device: the sprite paste refills an
// object's existing tiles from another object's pixels; the capture draws
// one object alone off-screen and makes that frame another object's image.
// Also the connections of this module to the rest of the engine.
#include "core/app.h"
#include "core/obj_tree.h"
#include "display/gpu_internal.h"
#include "display/window.h"
#include "graphics/cg_record.h"
#include "graphics/cmd_cg.h"
#include "graphics/compositor.h"
#include "graphics/dirty.h"

namespace {

CgRecord* RecordOf(TreeNode* n) { return n ? static_cast<CgRecord*>(n->payload) : nullptr; }

int RebuildForCommand(CgRecord* rec, int64_t flag, int limitX, int limitY) {
  return Gpu_RebuildLayerTextures(rec, flag, limitX, limitY);
}

void DrawFrameForCommand() { Gpu_DrawFrame(); }

void ReleaseTextures(CgRecord* rec) { Gpu_ReleaseLayerTextures(rec); }

}  // namespace

int Gpu_EndScene() {
  Gpu_EndEffect();
  if (g_d3dDevice && SoftDev_EndScene(g_d3dDevice) != SOFT_OK) Gpu_Trace("D3D EndScene Error.");
  return 0;
}

int Gpu_PasteSprite(TreeNode* dest, TreeNode* source) {
  CgRecord* d = RecordOf(dest);
  CgRecord* s = RecordOf(source);
  if (!g_useDirect3D || !d || !d->pixels || !s || !s->textures[0]) return 0;
  GpuBuildParams p{};
  p.width = s->width;
  p.height = s->height;
  p.pivotX = float(s->gpuValues[0]);
  p.pivotY = float(s->gpuValues[1]);
  p.limitX = s->tileLimitX;
  p.limitY = s->tileLimitY;
  p.source = d;
  p.owner = s;
  if (Gpu_BuildLayerTextures(1, p) != 0) {
    Gpu_Trace("ZT_PASTESPRITE Error.");
    return -1;
  }
  return 0;
}

int Gpu_CaptureScreen(TreeNode* dest, TreeNode* source) {
  if (!g_d3dDevice) {
    Gpu_Trace("ZT_D3DDevice Error.");
    return 0;
  }
  if (!g_backBuffer) {
    Gpu_Trace("ZT_BACKBUFFER Error.");
    return 0;
  }
  CgRecord* d = RecordOf(dest);
  CgRecord* s = RecordOf(source);
  if (!d || !s) return 0;
  SoftSurface* level = nullptr;
  if (!g_captureTexture || SoftTexture_GetSurfaceLevel(g_captureTexture, 0, &level) != SOFT_OK ||
      SoftDev_SetRenderTarget(g_d3dDevice, 0, level) != SOFT_OK) {
    Gpu_Trace("GETSS SetRenderTarget Error 1.");
    if (level) SoftSurface_Release(level);
    return 0;
  }
  Gpu_Clear();
  if (SoftDev_BeginScene(g_d3dDevice) != SOFT_OK) Gpu_Trace("D3D BeginScene Error.");
  if (g_effect && SoftEffect_Begin(g_effect, nullptr, 0) != SOFT_OK) Gpu_Trace("HLSL Begin Error.");
  Gpu_ApplySamplerFilters();
  Gpu_DrawLayer(d, nullptr, nullptr, 1, d->blendMode);
  Gpu_EndScene();
  const int32_t w = Gpu_WindowWidth(), h = Gpu_WindowHeight();
  // The buffer comes zero-filled: whatever the copy cannot fill stays
  // transparent black.
  uint32_t* buffer = Cg_AllocPixels(w, h, nullptr);
  if (!buffer) {
    SoftSurface_Release(level);
    return 0;
  }
  Cg_SetPixelBuffer(s, buffer, uint32_t(w), uint32_t(h));
  Dirty_AddLayerRect(source);
  Gpu_CaptureFrame(level, Cg_BeginWrite(s), uint32_t(w), uint32_t(h));
  SoftSurface_Release(level);
  return 0;
}

void Gpu_InstallHooks() {
  g_cgRebuildLayerTexturesHook = RebuildForCommand;
  g_cgDrawFrameHook = DrawFrameForCommand;
  g_gpuDrawFrameHook = Gpu_DrawFrame;
  g_cgReleaseTexturesHook = ReleaseTextures;
}
