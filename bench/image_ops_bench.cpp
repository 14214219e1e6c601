// Image operations of the graphics objects on a 1920 x 1080 picture. Each
// benchmark times interleaved pairs (the order swapped every pair) of the
// engine's operation and its anchor in the same run, and reports the
// min/median/max of the pair ratios (anchor time / engine time):
// - Lanczos resize to 1280 x 720 on 4 workers (and on 1) against
//   libswscale's Lanczos scaling of the same picture (goal at least 1.0),
// - the weighted blur at radius 64 on 4 workers against the same blur on one
//   worker (the gain of the row split),
// - nearest rotation by 30 degrees against pixman's nearest rotation.
// Results are checked before timing: swscale and the engine agree within a
// few levels on a smooth picture, the blur gives the same bytes on 1 and 4
// workers, and both rotations show the same picture away from its edges.
#include <benchmark/benchmark.h>
#include <pixman.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/app.h"
#include "graphics/fx.h"
#include "graphics/pixel_kernels.h"
#include "graphics/resize.h"
#include "graphics/rotate.h"
#include "graphics/worker_pool.h"

#include "bench/bench_picture.h"

namespace {

constexpr int SW = 1920, SH = 1080, DW = 1280, DH = 720;

std::vector<uint32_t> Picture() { return Bench_SmoothPicture(SW, SH); }

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return Bench_Seconds(a, b);
}

void Report(benchmark::State& state, std::vector<double>& ratios, const char* name) {
  if (ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  state.counters[std::string(name) + "_min"] = ratios.front();
  state.counters[std::string(name) + "_median"] = ratios[ratios.size() / 2];
  state.counters[std::string(name) + "_max"] = ratios.back();
}

// Interleaved pairs; the iteration time is the engine's; ratio anchor/engine.
std::vector<double> Pairs(benchmark::State& state, const std::function<void()>& engine,
                          const std::function<void()>& anchor) {
  std::vector<double> ratios;
  bool engineFirst = true;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (engineFirst) engine(); else anchor();
    auto t1 = std::chrono::steady_clock::now();
    if (engineFirst) anchor(); else engine();
    auto t2 = std::chrono::steady_clock::now();
    benchmark::ClobberMemory();
    const double e = engineFirst ? Seconds(t0, t1) : Seconds(t1, t2);
    const double a = engineFirst ? Seconds(t1, t2) : Seconds(t0, t1);
    state.SetIterationTime(e);
    ratios.push_back(a / e);
    engineFirst = !engineFirst;
  }
  return ratios;
}

struct Workers {
  int8_t saved;
  explicit Workers(int n) : saved(g_workerCount) {
    Pool_StopWorkers();
    g_workerCount = int8_t(n);
    Pool_StartWorkers();
  }
  ~Workers() {
    Pool_StopWorkers();
    g_workerCount = saved;
  }
};

int Channel(uint32_t p, int c) { return int((p >> (8 * c)) & 255); }

void BM_LanczosVsSwscale(benchmark::State& state) {
  Pix_InitKernels();
  Workers pool(int(state.range(0)));
  std::vector<uint32_t> src = Picture();
  std::vector<uint32_t> out(size_t(DW) * DH + DW + 1), ref(size_t(DW) * DH);
  SwsContext* sws = sws_getContext(SW, SH, AV_PIX_FMT_BGRA, DW, DH, AV_PIX_FMT_BGRA, SWS_LANCZOS, nullptr,
                                   nullptr, nullptr);
  if (!sws) {
    state.SkipWithError("no swscale context");
    return;
  }
  auto engine = [&] { Cg_ResizeLanczos(out.data(), src.data(), 0, 0, 0, 0, SW, SH, DW, DH); };
  auto anchor = [&] {
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(src.data())};
    int inStride[1] = {SW * 4};
    uint8_t* o[1] = {reinterpret_cast<uint8_t*>(ref.data())};
    int oStride[1] = {DW * 4};
    sws_scale(sws, in, inStride, 0, SH, o, oStride);
  };
  engine();
  anchor();
  // Away from the edges both give the smooth picture within a few levels.
  int worst = 0;
  for (int y = 8; y < DH - 8; y++)
    for (int x = 8; x < DW - 8; x++)
      for (int c = 0; c < 3; c++)
        worst = std::max(worst, std::abs(Channel(out[size_t(y) * DW + x], c) - Channel(ref[size_t(y) * DW + x], c)));
  if (worst > 4) {
    state.SkipWithError(("engine and swscale differ by " + std::to_string(worst)).c_str());
    sws_freeContext(sws);
    return;
  }
  std::vector<double> ratios = Pairs(state, engine, anchor);
  Report(state, ratios, "swscale_over_engine");
  state.counters["workers"] = double(state.range(0));
  sws_freeContext(sws);
}
BENCHMARK(BM_LanczosVsSwscale)->Arg(4)->Arg(1)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_WeightedBlurRadius64(benchmark::State& state) {
  Pix_InitKernels();
  std::vector<uint32_t> src = Picture();
  std::vector<uint32_t> a(size_t(SW) * SH), b(size_t(SW) * SH);
  uint8_t alpha = 1;
  auto blur = [&](std::vector<uint32_t>& out) {
    Fx_Blur(out.data(), src.data(), 0, 0, SW - 1, SH - 1, SW, SH, SW, SH, 64, 0, &alpha);
  };
  // The one-worker and four-worker runs alternate by restarting the pool.
  auto four = [&] {
    Workers w(4);
    blur(a);
  };
  auto one = [&] {
    Workers w(1);
    blur(b);
  };
  four();
  one();
  if (a != b) {
    state.SkipWithError("the row split changed the bytes");
    return;
  }
  std::vector<double> ratios = Pairs(state, four, one);
  Report(state, ratios, "one_worker_over_four");
}
BENCHMARK(BM_WeightedBlurRadius64)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

void BM_Rotate30VsPixman(benchmark::State& state) {
  Pix_InitKernels();
  std::vector<uint32_t> src = Picture();
  std::vector<uint32_t> out(size_t(SW) * SH), ref(size_t(SW) * SH);
  pixman_image_t* ps = pixman_image_create_bits(PIXMAN_a8r8g8b8, SW, SH, src.data(), SW * 4);
  pixman_image_t* pd = pixman_image_create_bits(PIXMAN_a8r8g8b8, SW, SH, ref.data(), SW * 4);
  // Destination to source, about the centre pixel, as the engine samples.
  int32_t S, C;
  Cg_RotateSinCos(30, &S, &C);
  const double s = S / 65536.0, c = C / 65536.0, cx = SW / 2 + 0.5, cy = SH / 2 + 0.5;
  pixman_transform_t t;
  pixman_transform_init_identity(&t);
  t.matrix[0][0] = C;
  t.matrix[0][1] = -S;
  t.matrix[0][2] = pixman_double_to_fixed(cx - c * cx + s * cy);
  t.matrix[1][0] = S;
  t.matrix[1][1] = C;
  t.matrix[1][2] = pixman_double_to_fixed(cy - s * cx - c * cy);
  pixman_image_set_transform(ps, &t);
  pixman_image_set_filter(ps, PIXMAN_FILTER_NEAREST, nullptr, 0);
  auto engine = [&] { Cg_RotateNearest(out.data(), src.data(), SW, SH, SW, SH, 30); };
  auto anchor = [&] { pixman_image_composite32(PIXMAN_OP_SRC, ps, nullptr, pd, 0, 0, 0, 0, 0, 0, SW, SH); };
  engine();
  anchor();
  // Where both show the picture they agree within a few levels (the two
  // round a sample position differently by at most a pixel).
  int worst = 0;
  size_t both = 0;
  for (size_t i = 0; i < out.size(); i++) {
    if (!out[i] || !ref[i]) continue;
    both++;
    for (int k = 0; k < 3; k++) worst = std::max(worst, std::abs(Channel(out[i], k) - Channel(ref[i], k)));
  }
  if (worst > 3 || both < out.size() / 2) {
    state.SkipWithError(("rotations differ by " + std::to_string(worst)).c_str());
  } else {
    std::vector<double> ratios = Pairs(state, engine, anchor);
    Report(state, ratios, "pixman_over_engine");
  }
  pixman_image_unref(ps);
  pixman_image_unref(pd);
}
BENCHMARK(BM_Rotate30VsPixman)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
