// The compositor on a full-screen scene: eight 1920 x 1080 layers, each
// covering the window, composed into the window by Soft_DrawWindow. Anchors
// in the same run: memcpy of the eight layers' bytes (the bandwidth floor),
// and pixman composing the same eight layers (OVER with a constant mask, the
// layers opaque). Each composition is checked against the blend rows applied
// pixel by pixel.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/app.h"
#include "core/mem.h"
#include "core/obj_tree.h"
#include "graphics/compositor.h"
#include "display/window.h"
#include "graphics/blend.h"
#include "graphics/cg_record.h"
#include "graphics/dirty.h"
#include "graphics/pixel_kernels.h"
#include "graphics/worker_pool.h"

namespace {

constexpr int W = 1920, H = 1080, LAYERS = 8, OPACITY = 200;

uint32_t* Noise(uint32_t seed) {
  uint32_t* p = Cg_AllocPixels(W, H, nullptr);
  for (int i = 0; i < W * H; i++) {
    seed = seed * 1664525u + 1013904223u;
    p[i] = seed;
  }
  return p;
}

// The graphics root, the window group "W0" with its picture, and the layers.
struct Scene {
  TreeNode* w0 = nullptr;
  CgRecord* w0Rec = nullptr;
  std::vector<CgRecord*> layers;

  explicit Scene(int mode) {
    App_BuildTables();
    Pix_InitKernels();
    g_objRoot = static_cast<TreeNode*>(Mem_AllocZero(sizeof(TreeNode)));
    auto* rootRec = static_cast<CgRecord*>(Mem_AllocZero(sizeof(CgRecord)));
    rootRec->width = W, rootRec->height = H;
    g_objRoot->payload = rootRec;
    strcpy(g_cgNameBase, "W0");
    w0 = Obj_Create(g_objRoot, "W0", 1, 1);
    w0Rec = Obj_NewCgPayloadChecked(w0);
    Cg_SetPixelBuffer(w0Rec, Cg_AllocPixels(W, H, nullptr), W, H);
    g_windows[0] = WindowRecord{};
    g_windows[0].root = w0;
    g_windows[0].shown = 1;
    for (int i = 0; i < LAYERS; i++) {
      TreeNode* n = Obj_Create(g_objRoot, ("W0/layer" + std::to_string(i)).c_str(), 0, i);
      CgRecord* r = Obj_NewCgPayloadChecked(n);
      Cg_SetPixelBuffer(r, Noise(uint32_t(i + 1)), W, H);
      r->opacity = OPACITY;
      r->blendMode = uint8_t(mode);
      layers.push_back(r);
    }
  }
  ~Scene() {
    Obj_DeleteChildren(g_objRoot);
    Cg_FreeRecord(static_cast<CgRecord*>(g_objRoot->payload));
    Obj_FreeNode(g_objRoot);
    g_objRoot = nullptr;
    g_windows[0] = WindowRecord{};
  }
  bool Compose() {
    int64_t r[4] = {0, 0, W - 1, H - 1};
    Dirty_UnionRect(w0, r);
    const bool ok = Soft_DrawWindow(&g_windows[0]) == 0;
    Dirty_ResetAll(g_objRoot->firstChild);
    return ok;
  }
  // A sample of pixels against the rows applied one pixel at a time over a
  // cleared window.
  bool Check() const {
    for (int k = 0; k < 64; k++) {
      const int x = (k * 977) % W, y = (k * 331) % H;
      uint8_t d[4] = {0, 0, 0, 0};
      for (const CgRecord* l : layers)
        Blend_SelectRow(0, l->blendMode, l->opacity)
            .op(d, reinterpret_cast<const uint8_t*>(l->pixels + y * W + x), l->opacity, 4);
      if (memcmp(d, w0Rec->pixels + y * W + x, 4) != 0) return false;
    }
    return true;
  }
};

// Arg 0: workers (0: the calling thread alone); arg 1: blend mode.
void BM_ComposeScene(benchmark::State& state) {
  const int workers = int(state.range(0));
  Scene scene(int(state.range(1)));
  const int8_t saved = g_workerCount;
  if (workers > 0) {
    g_workerCount = int8_t(workers);
    if (Pool_StartWorkers() != 0) {
      state.SkipWithError("workers did not start");
      return;
    }
  }
  scene.Compose();   // the window's pages are touched before the timing
  const uint32_t before = g_softCompositeCount;
  for (auto _ : state) {
    if (!scene.Compose()) state.SkipWithError("composition failed");
    benchmark::ClobberMemory();
  }
  // Every iteration composed the whole window, and the last one gave the rows' bytes.
  if (g_softCompositeCount - before != uint32_t(state.iterations()))
    state.SkipWithError("an iteration did not compose");
  if (!scene.Check()) state.SkipWithError("composed bytes differ from the rows");
  if (workers > 0) Pool_StopWorkers();
  g_workerCount = saved;
  state.SetBytesProcessed(int64_t(state.iterations()) * LAYERS * W * H * 4);
}
BENCHMARK(BM_ComposeScene)
    ->Args({4, BLEND_NORMAL})
    ->Args({0, BLEND_NORMAL})
    ->Args({4, BLEND_MULTIPLY})
    ->Args({0, BLEND_MULTIPLY})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_MemcpyEightLayers(benchmark::State& state) {
  std::vector<uint32_t*> layers;
  for (int i = 0; i < LAYERS; i++) layers.push_back(Noise(uint32_t(i + 1)));
  uint32_t* dst = Cg_AllocPixels(W, H, nullptr);
  memset(dst, 1, size_t(W) * H * 4);   // touched before the timing, as the window is
  for (auto _ : state) {
    for (uint32_t* l : layers) memcpy(dst, l, size_t(W) * H * 4);
    benchmark::ClobberMemory();
  }
  if (memcmp(dst, layers.back(), size_t(W) * H * 4) != 0) state.SkipWithError("copy differs");
  for (uint32_t* l : layers) Mem_Free(l);
  Mem_Free(dst);
  state.SetBytesProcessed(int64_t(state.iterations()) * LAYERS * W * H * 4);
}
BENCHMARK(BM_MemcpyEightLayers)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same work as the compositor: clear the window, then each opaque layer
// over it at the layers' opacity.
void BM_PixmanEightLayers(benchmark::State& state) {
  std::vector<uint32_t*> layers;
  std::vector<pixman_image_t*> srcs;
  for (int i = 0; i < LAYERS; i++) {
    layers.push_back(Noise(uint32_t(i + 1)));
    srcs.push_back(pixman_image_create_bits(PIXMAN_x8r8g8b8, W, H, layers.back(), W * 4));
  }
  uint32_t* dst = Cg_AllocPixels(W, H, nullptr);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, dst, W * 4);
  const pixman_color_t maskColor = {0, 0, 0, uint16_t(OPACITY * 256)};
  pixman_image_t* m = pixman_image_create_solid_fill(&maskColor);
  memset(dst, 1, size_t(W) * H * 4);
  for (auto _ : state) {
    memset(dst, 0, size_t(W) * H * 4);
    for (pixman_image_t* s : srcs) pixman_image_composite32(PIXMAN_OP_OVER, s, m, d, 0, 0, 0, 0, 0, 0, W, H);
    benchmark::ClobberMemory();
  }
  // Near the engine's result: each channel within a few steps of rounding.
  uint8_t want[4] = {0, 0, 0, 0};
  for (uint32_t* l : layers)
    g_pixKernelsPlain.blendOpacity(want, reinterpret_cast<const uint8_t*>(l + 7), OPACITY, 4);
  const uint8_t* got = reinterpret_cast<const uint8_t*>(dst + 7);
  for (int c = 0; c < 3; c++)
    if (std::abs(int(got[c]) - int(want[c])) > 8) state.SkipWithError("pixman result far from the rows");
  pixman_image_unref(m);
  pixman_image_unref(d);
  for (pixman_image_t* s : srcs) pixman_image_unref(s);
  for (uint32_t* l : layers) Mem_Free(l);
  Mem_Free(dst);
  state.SetBytesProcessed(int64_t(state.iterations()) * LAYERS * W * H * 4);
}
BENCHMARK(BM_PixmanEightLayers)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
