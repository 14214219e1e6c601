// Saving into a new file: 10,000 integer elements, 1,000 strings and one
// 1920x1080 image, against writing the same compressed bytes with one write
// and one fsync (the least any durable save can do).
//
// BM_SaveNewFilePairs runs the two interleaved, alternating which goes
// first, and reports the ratio of each pair (min, median, max). The engine's
// side encodes the two variable records (Snappy), takes the image record
// already encoded, and writes the file as every save does: a temporary file,
// fsync, rename, the folder synced. The anchor writes the very bytes the
// engine's file holds. A third run, interleaved with both, writes the same
// bytes by hand by the protocol that keeps a save whole (temporary file,
// fsync, rename, folder fsync), to show what that protocol costs and what
// the engine adds to it. BM_SaveImageRecord is the image's zlib level 9
// encoding, reported apart. The folder is on the disk that /tmp is on.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/settings.h"
#include "platform/dialog/plat_dialog.h"
#include "resources/codec.h"
#include "resources/save_data.h"
#include "script/var.h"
#include "tests/support/script_harness.h"

namespace {

constexpr uint32_t INTS = 1000, STRS = 1001;
constexpr uint32_t W = 1920, H = 1080;

struct World {
  std::string folder;
  std::vector<uint32_t> pixels;
  std::vector<uint8_t> imageRecord;
  bool ready = false;
};

World& Get() {
  static World w;
  if (w.ready) return w;
  Plat_DialogEchoToStderr(false);
  Harness_Reset();
  Codec_BindZlib();
  Codec_BindSnappy();
  AsmFiles files = Harness_Files(".vartable max=1001\n.var n 1000 int[10000]\n.var s 1001 string[1000]\n"
                                 ".script 0 \"main.txt\"\nnop\n");
  if (Harness_Install(files) != 0) abort();
  uint64_t x = 0x9e3779b97f4a7c15ull;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  for (int64_t e = 0; e < 10000; e++) Var_SetNumber(INTS, e, int64_t(next() % 1000000));
  for (int64_t e = 0; e < 1000; e++) {
    char text[64];
    snprintf(text, sizeof text, "line %lld: the player chose route %llu", (long long)e,
             (unsigned long long)(next() % 97));
    Var_SetString(STRS, e, text);
  }
  // A picture-like image: smooth gradients with a little noise.
  w.pixels.resize(size_t(W) * H);
  for (uint32_t y = 0; y < H; y++)
    for (uint32_t i = 0; i < W; i++) {
      uint32_t n = uint32_t(next() & 7);
      w.pixels[size_t(y) * W + i] = 0xff000000u | ((i * 255 / W + n) & 0xff) << 16 | ((y * 255 / H) & 0xff) << 8 |
                                    (((i + y) / 12 + n) & 0xff);
    }
  if (Save_PackImage(3, w.pixels.data(), W, H) != 0) abort();
  w.imageRecord = Save_Slot(3);
  Save_FreeRecordBuffer(-1);
  char tmpl[] = "/tmp/zt_save_bench_XXXXXX";
  if (!mkdtemp(tmpl)) abort();
  w.folder = tmpl;
  snprintf(g_saveFolderReal, sizeof g_saveFolderReal, "%s/", tmpl);
  w.ready = true;
  return w;
}

double EngineSave(World& w) {
  std::string path = w.folder + "/engine.sd";
  unlink(path.c_str());
  auto t0 = std::chrono::steady_clock::now();
  if (Save_EncodeVariable(1, INTS, true, 0) != 0 || Save_EncodeVariable(2, STRS, true, 0) != 0) abort();
  Save_SetSlot(3, w.imageRecord.data(), w.imageRecord.size());
  if (Save_WritePendingToFile(path, "engine.sd", "save") != 0) abort();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double AnchorWrite(World& w, const std::vector<uint8_t>& bytes) {
  std::string path = w.folder + "/anchor.sd";
  unlink(path.c_str());
  auto t0 = std::chrono::steady_clock::now();
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || fsync(fd) != 0) abort();
  close(fd);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The same bytes by the protocol that keeps a save whole: a temporary file,
// fsync, rename over the name, the folder synced.
double AnchorAtomic(World& w, const std::vector<uint8_t>& bytes) {
  std::string path = w.folder + "/atomic.sd", tmp = path + ".tmp";
  unlink(path.c_str());
  auto t0 = std::chrono::steady_clock::now();
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || fsync(fd) != 0) abort();
  close(fd);
  if (rename(tmp.c_str(), path.c_str()) != 0) abort();
  int dfd = open(w.folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd < 0 || fsync(dfd) != 0) abort();
  close(dfd);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_SaveNewFilePairs(benchmark::State& state) {
  World& w = Get();
  std::vector<uint8_t> bytes;
  std::vector<double> ratios, engine, anchor, atomicRatios, atomic;
  bool engineFirst = true;
  for (auto _ : state) {
    // The engine's bytes are built outside its timing only to hand them to
    // the anchor; the engine then writes the same slots.
    if (Save_EncodeVariable(1, INTS, true, 0) != 0 || Save_EncodeVariable(2, STRS, true, 0) != 0) abort();
    Save_SetSlot(3, w.imageRecord.data(), w.imageRecord.size());
    Save_BuildNewImage(&bytes);
    Save_FreeRecordBuffer(-1);
    double e, a, t;
    if (engineFirst) {
      e = EngineSave(w);
      a = AnchorWrite(w, bytes);
      t = AnchorAtomic(w, bytes);
    } else {
      t = AnchorAtomic(w, bytes);
      a = AnchorWrite(w, bytes);
      e = EngineSave(w);
    }
    engineFirst = !engineFirst;
    // Same bytes on disk, or the comparison is void.
    std::vector<uint8_t> written;
    FILE* f = fopen((w.folder + "/engine.sd").c_str(), "rb");
    if (!f) abort();
    written.resize(bytes.size() + 1);
    size_t n = fread(written.data(), 1, written.size(), f);
    fclose(f);
    if (n != bytes.size() || memcmp(written.data(), bytes.data(), n) != 0) state.SkipWithError("different bytes");
    engine.push_back(e);
    anchor.push_back(a);
    ratios.push_back(e / a);
    atomic.push_back(t);
    atomicRatios.push_back(e / t);
    state.SetIterationTime(e);
  }
  std::sort(ratios.begin(), ratios.end());
  std::sort(engine.begin(), engine.end());
  std::sort(anchor.begin(), anchor.end());
  std::sort(atomic.begin(), atomic.end());
  std::sort(atomicRatios.begin(), atomicRatios.end());
  state.counters["file_KiB"] = double(bytes.size()) / 1024;
  state.counters["engine_ms_med"] = engine[engine.size() / 2] * 1e3;
  state.counters["anchor_ms_med"] = anchor[anchor.size() / 2] * 1e3;
  state.counters["ratio_min"] = ratios.front();
  state.counters["ratio_med"] = ratios[ratios.size() / 2];
  state.counters["ratio_max"] = ratios.back();
  state.counters["atomic_ms_med"] = atomic[atomic.size() / 2] * 1e3;
  state.counters["vs_atomic_min"] = atomicRatios.front();
  state.counters["vs_atomic_med"] = atomicRatios[atomicRatios.size() / 2];
  state.counters["vs_atomic_max"] = atomicRatios.back();
}
BENCHMARK(BM_SaveNewFilePairs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(31);

void BM_SaveImageRecord(benchmark::State& state) {
  World& w = Get();
  for (auto _ : state) {
    if (Save_PackImage(3, w.pixels.data(), W, H) != 0) abort();
    benchmark::DoNotOptimize(Save_Slot(3).data());
    if (Save_Slot(3) != w.imageRecord) state.SkipWithError("different record");
    Save_FreeRecordBuffer(-1);
  }
  state.counters["record_KiB"] = double(w.imageRecord.size()) / 1024;
}
BENCHMARK(BM_SaveImageRecord)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SaveVariableRecords(benchmark::State& state) {
  Get();
  for (auto _ : state) {
    if (Save_EncodeVariable(1, INTS, true, 0) != 0 || Save_EncodeVariable(2, STRS, true, 0) != 0) abort();
    benchmark::DoNotOptimize(Save_Slot(1).data());
    Save_FreeRecordBuffer(-1);
  }
}
BENCHMARK(BM_SaveVariableRecords)->Unit(benchmark::kMicrosecond);

}  // namespace
