// The present scalers on a 1280 x 720 picture shown in a 1920 x 1080 output.
// Each benchmark times interleaved pairs (the order swapped every pair) of
// the engine's scaler and its anchor in the same run, and reports the
// min/median/max of the pair ratios:
// - single-threaded bilinear against pixman's bilinear scaling of the same
//   picture (pixman time / engine time; goal at least 1.5),
// - bilinear over 4 workers against memcpy of the output (engine time /
//   memcpy time; goal at most 3),
// - the 1:1 present of a whole dirty 1920 x 1080 frame into a real window
//   through the SDL backend against a bare SDL program blitting the same
//   picture to its window surface and updating it (engine time / bare time;
//   goal at most 1.2). Needs a display (run under xvfb-run with a screen of
//   at least 1920 x 1080); skipped without one.
// The results are checked: pixman and the engine agree within a few levels
// on a smooth picture, and the pooled scale gives the single-threaded bytes.
#include <benchmark/benchmark.h>
#include <pixman.h>
#ifdef ZT_HAVE_SDL
#include <SDL.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/app.h"
#include "display/display_mode.h"
#include "display/present.h"
#include "graphics/scaler.h"
#include "display/window.h"
#include "graphics/cg_record.h"
#include "platform/plat_backend.h"
#include "platform/window/plat_window.h"
#include "graphics/pixel_kernels.h"
#include "graphics/worker_pool.h"

#include "bench/bench_picture.h"

namespace {

constexpr int SW = 1280, SH = 720, DW = 1920, DH = 1080;

std::vector<uint32_t> Picture() { return Bench_SmoothPicture(SW, SH); }

void ScaleEngine(uint32_t* dst, const uint32_t* src, PresScaleFn fn) {
  fn(reinterpret_cast<uint8_t*>(dst), reinterpret_cast<const uint8_t*>(src), 0, 0, (SW - 1) * 100,
     (SH - 1) * 100, 0, 0, SW, SH, DW * 100, DH * 100);
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return Bench_Seconds(a, b);
}

void ReportRatios(benchmark::State& state, std::vector<double>& ratios, const char* name) {
  if (ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  state.counters[std::string(name) + "_min"] = ratios.front();
  state.counters[std::string(name) + "_median"] = ratios[ratios.size() / 2];
  state.counters[std::string(name) + "_max"] = ratios.back();
}

// Runs engine and anchor as interleaved pairs; the iteration time is the
// engine's.
template <class E, class A>
std::vector<double> Pairs(benchmark::State& state, E engine, A anchor, bool anchorOverEngine) {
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
    ratios.push_back(anchorOverEngine ? a / e : e / a);
    engineFirst = !engineFirst;
  }
  return ratios;
}

void BM_BilinearSingleVsPixman(benchmark::State& state) {
  Pix_InitKernels();
  auto src = Picture();
  std::vector<uint32_t> mine(size_t(DW) * DH), theirs(size_t(DW) * DH);
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, SW, SH, src.data(), SW * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, DW, DH, theirs.data(), DW * 4);
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(double(SW) / DW), pixman_double_to_fixed(double(SH) / DH));
  pixman_image_set_transform(s, &t);
  pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_set_repeat(s, PIXMAN_REPEAT_PAD);
  auto ratios = Pairs(
      state, [&] { ScaleEngine(mine.data(), src.data(), Pres_ScaleBilinearB); },
      [&] { pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, DW, DH); }, true);
  pixman_image_unref(s);
  pixman_image_unref(d);
  int worst = 0;
  const auto* a = reinterpret_cast<const uint8_t*>(mine.data());
  const auto* b = reinterpret_cast<const uint8_t*>(theirs.data());
  for (size_t i = 0; i < mine.size() * 4; i++) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  if (worst > 4) state.SkipWithError("the engine's scale and pixman's differ by more than 4 levels");
  state.counters["max_level_difference"] = worst;
  ReportRatios(state, ratios, "pixman_over_engine");
  state.SetItemsProcessed(int64_t(state.iterations()) * DW * DH);
}
BENCHMARK(BM_BilinearSingleVsPixman)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BilinearFourWorkersVsMemcpy(benchmark::State& state) {
  Pix_InitKernels();
  const int8_t saved = g_workerCount;
  g_workerCount = 4;
  if (Pool_StartWorkers() != 0) {
    state.SkipWithError("workers did not start");
    return;
  }
  auto src = Picture();
  std::vector<uint32_t> mine(size_t(DW) * DH), single(size_t(DW) * DH), copy(size_t(DW) * DH);
  auto ratios = Pairs(
      state, [&] { ScaleEngine(mine.data(), src.data(), Pres_ScaleBilinearThreaded); },
      [&] { memcpy(copy.data(), mine.data(), mine.size() * 4); }, false);
  Pool_StopWorkers();
  g_workerCount = saved;
  ScaleEngine(single.data(), src.data(), Pres_ScaleBilinearB);
  if (single != mine) state.SkipWithError("the pooled scale differs from the single-threaded one");
  ReportRatios(state, ratios, "engine_over_memcpy");
  state.SetItemsProcessed(int64_t(state.iterations()) * DW * DH);
}
BENCHMARK(BM_BilinearFourWorkersVsMemcpy)->UseManualTime()->Unit(benchmark::kMillisecond);

// What the four-worker scale pays before any pixel: a post of four empty
// jobs (wake every worker, wait for all), against the same memcpy.
void BM_EmptyFourWorkerPostVsMemcpy(benchmark::State& state) {
  const int8_t saved = g_workerCount;
  g_workerCount = 4;
  if (Pool_StartWorkers() != 0) {
    state.SkipWithError("workers did not start");
    return;
  }
  std::vector<uint32_t> from(size_t(DW) * DH, 0x01020304u), to(size_t(DW) * DH);
  WorkerJob jobs[4] = {};
  for (auto& j : jobs) j.kind = POOL_JOB_NONE;
  auto ratios = Pairs(
      state, [&] { Pool_Run(jobs, 4); }, [&] { memcpy(to.data(), from.data(), to.size() * 4); }, false);
  Pool_StopWorkers();
  g_workerCount = saved;
  if (to != from) state.SkipWithError("the copy is wrong");
  ReportRatios(state, ratios, "post_over_memcpy");
}
BENCHMARK(BM_EmptyFourWorkerPostVsMemcpy)->UseManualTime()->Unit(benchmark::kMicrosecond);

#ifdef ZT_HAVE_SDL
// Shows both windows and lets the desktop map them.
void Settle() {
  for (int i = 0; i < 20; i++) {
    PlatMsg m;
    while (Plat_PeekMessage(&m, true)) {
      if (m.message != PLAT_WM_PAINT) Plat_DispatchMessage(&m);
    }
    SDL_Delay(10);
  }
}

void BM_PresentOneToOneVsBareSdl(benchmark::State& state) {
  if (!getenv("DISPLAY") || !Plat_UseBackend(Plat_SdlBackend())) {
    state.SkipWithError("no display for a real window");
    return;
  }
  // The frame: a whole 1920 x 1080 picture, all of it drawn this frame.
  std::vector<uint32_t> px(size_t(DW) * DH + DW + 1);
  for (int y = 0; y < DH; y++)
    for (int x = 0; x < DW; x++) px[size_t(y) * DW + x] = 0xff000000u | uint32_t(x * 7 + y * 3) * 0x010203u;
  CgRecord pic{};
  pic.pixels = px.data();
  pic.width = DW;
  pic.height = DH;
  pic.visible = 1;
  WindowRecord& w = g_windows[0];
  w = WindowRecord{};
  w.index = 0;
  w.logicalWidth = DW;
  w.logicalHeight = DH;
  g_fullScreen = g_maximized = 0;
  g_clientSize = g_outputSize = {DW, DH};
  PlatWindowDesc d{};
  d.className = "bench";
  d.title = "engine present";
  d.width = DW;
  d.height = DH;
  d.style = PLAT_WS_POPUP;
  w.handle = Plat_WindowCreate(&d);
  SDL_Window* bare = SDL_CreateWindow("bare present", 0, 0, DW, DH, SDL_WINDOW_BORDERLESS);
  SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(px.data(), DW, DH, 32, DW * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!w.handle || !bare || !picture) {
    state.SkipWithError("windows could not be made");
    return;
  }
  Plat_WindowShow(w.handle, PLAT_SW_SHOW);
  Settle();
  SDL_Surface* target = SDL_GetWindowSurface(bare);
  if (!target) {
    state.SkipWithError("the bare window has no surface");
    return;
  }
  SDL_SetSurfaceBlendMode(picture, SDL_BLENDMODE_NONE);
  auto engine = [&] {
    pic.drawnRect[0] = pic.drawnRect[1] = 0;
    pic.drawnRect[2] = DW - 1;
    pic.drawnRect[3] = DH - 1;
    Pres_PresentWindow(&w, &pic);
  };
  auto anchor = [&] {
    SDL_BlitSurface(picture, nullptr, target, nullptr);
    SDL_UpdateWindowSurface(bare);
  };
  auto ratios = Pairs(state, engine, anchor, false);
  // Both windows hold the picture (alpha aside).
  int fw = 0, fh = 0;
  const uint8_t* fb = Plat_WindowFramebuffer(w.handle, &fw, &fh);
  bool same = fb && fw == DW && fh == DH && target->w == DW;
  for (int y = 0; same && y < DH; y += 7)
    for (int x = 0; same && x < DW; x += 5) {
      const uint32_t want = px[size_t(y) * DW + x] & 0xffffffu;
      uint32_t got;
      memcpy(&got, fb + (size_t(y) * DW + x) * 4, 4);
      const uint32_t bareGot =
          *reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(target->pixels) + y * target->pitch + x * 4);
      same = (got & 0xffffffu) == want && (bareGot & 0xffffffu) == want;
    }
  SDL_FreeSurface(picture);
  SDL_DestroyWindow(bare);
  Plat_ShutdownBackend();
  w.handle = nullptr;
  if (!same) state.SkipWithError("a window does not hold the picture");
  ReportRatios(state, ratios, "engine_over_bare");
  state.SetItemsProcessed(int64_t(state.iterations()) * DW * DH);
}
BENCHMARK(BM_PresentOneToOneVsBareSdl)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

}  // namespace
