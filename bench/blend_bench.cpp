// Layer blending and row copies against the references people know: pixman's
// OVER with a constant mask for the blend, memcpy for the copy and for the
// memory bandwidth the pooled blend is held to.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <vector>

#include "core/app.h"
#include "graphics/pixel_kernels.h"
#include "graphics/worker_pool.h"

namespace {

constexpr int LAYER_W = 1280, LAYER_H = 720;
constexpr int COPY_W = 1920, COPY_H = 1080;
// Every blend in this file uses this one opacity, so the kernel, pixman and pooled figures can be
// compared with each other.
constexpr int OPACITY = 200;

// Fills a buffer from a linear congruential generator whose product wraps modulo 2^32, so a seed
// gives the same pixels in every run. Seed 1, for example, starts with 1015568748. All four bytes
// vary, alpha included, so a blend meets mixed alphas instead of one constant case. The size adds
// a spare row and one pixel: 1280 x 720 gives 922881 entries, and the loop fills the spare ones
// too.
std::vector<uint32_t> Pixels(int w, int h, uint32_t seed) {
  std::vector<uint32_t> p(size_t(w) * h + w + 1);
  for (uint32_t& x : p) {
    seed = seed * 1664525u + 1013904223u;
    x = seed;
  }
  return p;
}

// Arg: the kernel set (0 plain, 1 SSE2, 2 AVX2 where the processor has it).
void BM_LayerBlendOpacity(benchmark::State& state) {
  const char* name = "";
  const PixelKernels* k = Pix_KernelSet(int(state.range(0)), &name);
  // A null set means the processor lacks it. The run is reported as skipped and must return before
  // the timed loop calls through the pointer.
  if (!k) {
    state.SkipWithError("kernel set not available on this processor");
    return;
  }
  state.SetLabel(name);
  auto src = Pixels(LAYER_W, LAYER_H, 1), dst = Pixels(LAYER_W, LAYER_H, 2);
  for (auto _ : state) {
    // The kernel works on one row at a time, with its length in bytes (1280 * 4 = 5120). The
    // destination is not reset between iterations, so each pass blends over the result of the one
    // before.
    for (int y = 0; y < LAYER_H; y++)
      k->blendAlphaOpacity(reinterpret_cast<uint8_t*>(dst.data() + size_t(y) * LAYER_W),
                           reinterpret_cast<const uint8_t*>(src.data() + size_t(y) * LAYER_W),
                           OPACITY, LAYER_W * 4);
    // Makes the compiler treat the written pixels as observed, so it cannot drop or postpone the
    // stores of an iteration.
    benchmark::ClobberMemory();
  }
  // Counts the layer once, 3686400 bytes per iteration, not its reads and writes separately. The
  // other layer-sized runs count the same way, which keeps the rates comparable.
  state.SetBytesProcessed(int64_t(state.iterations()) * LAYER_W * LAYER_H * 4);
}
BENCHMARK(BM_LayerBlendOpacity)->Arg(0)->Arg(1)->Arg(2);

void BM_PixmanOverConstMask(benchmark::State& state) {
  auto src = Pixels(LAYER_W, LAYER_H, 1), dst = Pixels(LAYER_W, LAYER_H, 2);
  // Pixman wraps the vectors' memory without owning it: the stride is in bytes, and the vectors
  // must outlive both images.
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, LAYER_W, LAYER_H, src.data(), LAYER_W * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, LAYER_W, LAYER_H, dst.data(), LAYER_W * 4);
  // Pixman colour channels have 16 bits, so the 8-bit opacity moves to the high byte: 200 * 256 =
  // 51200. 255 still fits as 65280.
  const pixman_color_t maskColor = {0, 0, 0, uint16_t(OPACITY * 256)};
  pixman_image_t* m = pixman_image_create_solid_fill(&maskColor);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, s, m, d, 0, 0, 0, 0, 0, 0, LAYER_W, LAYER_H);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(m);
  pixman_image_unref(d);
  pixman_image_unref(s);
  state.SetBytesProcessed(int64_t(state.iterations()) * LAYER_W * LAYER_H * 4);
}
BENCHMARK(BM_PixmanOverConstMask);

// The same layer blend as the compositor posts it: a band job per worker.
void BM_LayerBlendOpacityPooled(benchmark::State& state) {
  Pix_InitKernels();
  // The worker count is global to the process, so it is kept here and put back for the benchmarks
  // that follow.
  const int8_t saved = g_workerCount;
  g_workerCount = int8_t(state.range(0));
  if (Pool_StartWorkers() != 0) {
    state.SkipWithError("workers did not start");
    return;
  }
  auto src = Pixels(LAYER_W, LAYER_H, 1), dst = Pixels(LAYER_W, LAYER_H, 2);
  BlendBandJob job{};
  // endRow is one past the last row, so 0 and 720 cover rows 0 to 719. The widths here are in
  // pixels, unlike the byte strides given to pixman.
  job.firstRow = 0, job.endRow = LAYER_H, job.width = LAYER_W;
  job.dstPixels = reinterpret_cast<uint8_t*>(dst.data()), job.dstWidth = LAYER_W;
  job.srcPixels = reinterpret_cast<const uint8_t*>(src.data()), job.srcWidth = LAYER_W;
  Blend_InitTables();
  // Normal mode below full opacity: the source-alpha row forwards to slot 6.
  if (!state.range(1)) g_pixelKernels = g_pixKernelsPlain;
  job.opacity = OPACITY;
  for (auto _ : state) {
    Pool_BlendBands(POOL_JOB_BLEND_ALPHA, job);
    benchmark::ClobberMemory();
  }
  // The workers stop before the kernel table changes under them. Pix_InitKernels then undoes the
  // switch to the plain kernels made when the second argument is 0.
  Pool_StopWorkers();
  Pix_InitKernels();
  g_workerCount = saved;
  state.SetBytesProcessed(int64_t(state.iterations()) * LAYER_W * LAYER_H * 4);
}
// The pairs are worker count and kernel choice: {4, 0} is four workers on the plain kernels. Real
// time is needed because the calling thread's processor time would leave out the work done on pool
// threads.
BENCHMARK(BM_LayerBlendOpacityPooled)->Args({1, 1})->Args({4, 1})->Args({1, 0})->Args({4, 0})->UseRealTime();

// The bandwidth floor for a layer-sized pass: one read and one write of it.
void BM_MemcpyLayer(benchmark::State& state) {
  auto src = Pixels(LAYER_W, LAYER_H, 1), dst = Pixels(LAYER_W, LAYER_H, 2);
  for (auto _ : state) {
    memcpy(dst.data(), src.data(), size_t(LAYER_W) * LAYER_H * 4);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * LAYER_W * LAYER_H * 4);
}
BENCHMARK(BM_MemcpyLayer);

void BM_CopyKernel1080p(benchmark::State& state) {
  Pix_InitKernels();
  auto src = Pixels(COPY_W, COPY_H, 1), dst = Pixels(COPY_W, COPY_H, 2);
  for (auto _ : state) {
    // One kernel call per row of 7680 bytes, so this figure includes the cost of 1080 calls, while
    // BM_Memcpy1080p moves the same 8294400 bytes in one.
    for (int y = 0; y < COPY_H; y++)
      g_pixelKernels.copyBytes(dst.data() + size_t(y) * COPY_W, src.data() + size_t(y) * COPY_W,
                               COPY_W * 4);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * COPY_W * COPY_H * 4);
}
BENCHMARK(BM_CopyKernel1080p);

void BM_Memcpy1080p(benchmark::State& state) {
  auto src = Pixels(COPY_W, COPY_H, 1), dst = Pixels(COPY_W, COPY_H, 2);
  for (auto _ : state) {
    memcpy(dst.data(), src.data(), size_t(COPY_W) * COPY_H * 4);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * COPY_W * COPY_H * 4);
}
BENCHMARK(BM_Memcpy1080p);

}  // namespace

namespace {

// The window scaler's threaded bilinear job: a 1280 x 720 picture to a
// 1920 x 1080 output (maps built the way the scaler builds them, unsharpened).
void BM_BilinearScaleJob(benchmark::State& state) {
  Pix_InitKernels();
  const int8_t saved = g_workerCount;
  g_workerCount = int8_t(state.range(0));
  if (Pool_StartWorkers() != 0) {
    state.SkipWithError("workers did not start");
    return;
  }
  // One row more than the picture, on top of the spare row from Pixels. The last row map entry
  // points exactly at row 719, so a neighbour row below it still lies inside the buffer.
  auto src = Pixels(LAYER_W, LAYER_H + 1, 1);
  std::vector<uint32_t> dst(size_t(COPY_W) * COPY_H);
  std::vector<int32_t> rowMap(COPY_H), off(COPY_W), wgt(COPY_W);
  // Source rows in 24.8 fixed point, mapped so that the first and last output rows hit the first
  // and last source rows. Row 540 gives 92117, which is source row 359 with fraction 213/256; row
  // 1079 gives 184064, exactly row 719.
  for (int y = 0; y < COPY_H; y++) rowMap[y] = int32_t(int64_t(y) * 256 * (LAYER_H - 1) / (COPY_H - 1));
  for (int x = 0; x < COPY_W; x++) {
    // Columns use the same mapping but are stored split: a byte offset and a weight. Column 2
    // gives 341, so offset 4 (source pixel 1) and weight 85.
    int32_t c = int32_t(int64_t(x) * 256 * (LAYER_W - 1) / (COPY_W - 1));
    off[x] = (c >> 8) * 4;
    wgt[x] = c & 255;
  }
  BilinearJob job{};
  job.firstRow = 0, job.endRow = COPY_H, job.firstCol = 0, job.endCol = COPY_W;
  job.srcStride = LAYER_W, job.dstWidth = COPY_W;
  job.dst = reinterpret_cast<uint8_t*>(dst.data());
  job.src = reinterpret_cast<const uint8_t*>(src.data());
  job.rowMap = rowMap.data(), job.colOffset = off.data(), job.colWeight = wgt.data();
  for (auto _ : state) {
    Pool_ScaleBilinear(job);
    benchmark::ClobberMemory();
  }
  Pool_StopWorkers();
  g_workerCount = saved;
  // Items are output pixels, so the rate does not depend on the size of the source.
  state.SetItemsProcessed(int64_t(state.iterations()) * COPY_W * COPY_H);
}
BENCHMARK(BM_BilinearScaleJob)->Arg(1)->Arg(4)->UseRealTime();

}  // namespace
