/*
 * Runs pixel jobs on the worker pool and requires the bytes that a single thread gives. Expected
 * buffers come from a row-by-row loop, a table written by hand or a run with zero workers, and the
 * job is then repeated at several worker counts. WithWorkers sets the global worker count, starts
 * the pool, runs the job and stops the pool, so threads do not outlive a case. Weights, hooks,
 * pixel level and quit flag are globals too, so a test that changes one restores or clears it at
 * its end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <vector>

#include "core/app.h"
#include "graphics/pixel_kernels.h"
#include "graphics/worker_pool.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// A linear congruential generator: the same size and seed give the same bytes, so a failing
// comparison can be repeated. Seed 0 steps to 1013904223, whose top byte is 60.
Bytes Random(size_t n, uint32_t seed) {
  Bytes b(n);
  for (uint8_t& x : b) {
    seed = seed * 1664525u + 1013904223u;
    x = uint8_t(seed >> 24);
  }
  return b;
}

// Runs fn with `workers` pool threads (0: no pool, the posts run inline).
void WithWorkers(int workers, const std::function<void()>& fn) {
  if (workers == 0) {
    fn();
    return;
  }
  const int8_t saved = g_workerCount;
  g_workerCount = int8_t(workers);
  ASSERT_EQ(Pool_StartWorkers(), 0);
  EXPECT_EQ(Pool_RunningWorkers(), workers);
  fn();
  Pool_StopWorkers();
  g_workerCount = saved;
}

const int WORKER_COUNTS[] = {1, 2, 4};

// A source and a canvas of different widths, a rectangle placed off both origins.
struct BlendScene {
  // Initialisers run in declaration order, so the sizes must stand before the buffers that use
  // them.
  int srcW = 41, srcH = 29, dstW = 53, dstH = 31;
  Bytes src = Random(size_t(srcW) * srcH * 4, 1), mask = Random(size_t(srcW) * srcH * 4, 2);
  Bytes canvas = Random(size_t(dstW) * dstH * 4, 3);
  // rows may be at most 27, since srcY 2 + 27 ends exactly at srcH 29. The job borrows this
  // scene's buffers, so the scene must outlive it, and dstPixels stays null until the caller sets
  // it.
  BlendBandJob Job(int rows, int mode = BLEND_NORMAL) {
    BlendBandJob j{};
    j.firstRow = 0;
    j.endRow = rows;
    j.width = 33;
    j.srcX = 5, j.srcY = 2, j.dstX = 11, j.dstY = 1;
    j.srcPixels = src.data(), j.srcWidth = srcW;
    j.maskPixels = mask.data(), j.maskWidth = srcW;
    j.dstWidth = dstW;
    j.blendMode = mode;
    j.opacity = 200, j.maskProgress = 128, j.maskSharpness = 2;
    return j;
  }
};

// The rows done one by one with the table's row itself, outside the pool.
Bytes BlendByHand(BlendScene& sc, int32_t kind, const BlendBandJob& j) {
  // Working on a copy keeps the pixels around the rectangle in the expected bytes, so a band that
  // writes outside it fails the comparison too.
  Bytes out = sc.canvas;
  for (int r = j.firstRow; r < j.endRow; r++) {
    uint8_t* d = out.data() + ((j.dstY + r) * j.dstWidth + j.dstX) * 4;
    const uint8_t* s = sc.src.data() + ((j.srcY + r) * j.srcWidth + j.srcX) * 4;
    const uint8_t* m = sc.mask.data() + ((j.srcY + r) * j.maskWidth + j.srcX) * 4;
    // The pool's own lookup picks the row function, so the comparison tests how rows are split and
    // addressed, not which function a mode should get.
    const BlendRowEntry& row = g_blendRowTable[Pool_BlendRowIndex(kind, j)];
    if (kind == POOL_JOB_BLEND_MASK || kind == POOL_JOB_BLEND_MASK_ALPHA)
      row.mask(d, s, m, j.maskProgress, j.maskSharpness, j.width * 4);
    else
      row.op(d, s, j.opacity, j.width * 4);
  }
  return out;
}

class PoolJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    Blend_InitTables();
    memcpy(savedWeights_, g_maskWeights, sizeof savedWeights_);
    // The ramp runs from -20 to 235, so the mask rows also meet negative weights.
    for (int i = 0; i < 256; i++) g_maskWeights[i] = i - 20;
  }
  void TearDown() override { memcpy(g_maskWeights, savedWeights_, sizeof savedWeights_); }
  int32_t savedWeights_[256];
};

// 27 rows divide evenly by neither 2 nor 4, so bands of unequal height are covered as well.
TEST_F(PoolJobs, BlendBandsGiveTheSameBytesForEveryWorkerCount) {
  struct Case { int32_t kind; int rows; int mode; };
  // 2 rows over 4 workers leaves empty bands.
  const Case cases[] = {{POOL_JOB_BLEND_OPACITY, 27, BLEND_NORMAL},
                        {POOL_JOB_BLEND_ALPHA, 27, BLEND_OVERLAY},
                        {POOL_JOB_BLEND_MASK, 27, BLEND_NORMAL},
                        {POOL_JOB_BLEND_MASK_ALPHA, 27, BLEND_SOFT_LIGHT},
                        {POOL_JOB_BLEND_OPACITY, 27, BLEND_MULTIPLY},
                        {POOL_JOB_BLEND_ALPHA, 2, BLEND_NORMAL},
                        {POOL_JOB_BLEND_OPACITY, 0, BLEND_NORMAL}};
  for (const Case& c : cases) {
    BlendScene sc;
    BlendBandJob proto = sc.Job(c.rows, c.mode);
    const Bytes want = BlendByHand(sc, c.kind, proto);
    // A blend that changed nothing would let an idle pool pass, so the expected bytes must differ
    // from the canvas, except where there are no rows.
    if (c.rows > 0) {
      ASSERT_NE(want, sc.canvas);
    }
    for (int workers : WORKER_COUNTS) {
      // Blending reads the destination, so a reused canvas would be blended twice.
      Bytes canvas = sc.canvas;
      proto.dstPixels = canvas.data();
      WithWorkers(workers, [&] { Pool_BlendBands(c.kind, proto); });
      ASSERT_EQ(canvas, want) << "kind " << c.kind << " rows " << c.rows << " workers " << workers;
    }
  }
}

TEST_F(PoolJobs, UnknownAndBodilessKindsWriteNothing) {
  BlendScene sc;
  Bytes canvas = sc.canvas;
  BlendBandJob proto = sc.Job(27);
  proto.dstPixels = canvas.data();
  for (int32_t kind : {0, 42, 999, 1000, 41, -1}) {
    WithWorkers(4, [&] {
      // The four jobs share one full rectangle, so a body run by mistake would change the canvas.
      // Pool_Run must also come back, or the test would hang.
      WorkerJob jobs[4] = {};
      for (WorkerJob& j : jobs) {
        j.kind = kind;
        j.blend = proto;
      }
      Pool_Run(jobs, 4);
    });
    EXPECT_EQ(canvas, sc.canvas) << "kind " << kind;
  }
}

TEST(PoolNearest, ThreeColumnsToSevenAndZeroedEdges) {
  // One source row of three pixels; the column map of a 3 -> 7 scale.
  const uint32_t srcPx[3 + 1] = {0x11111111, 0x22222222, 0x33333333, 0};
  // Columns 1..7 of a 9-wide row are written; the map is taken one column
  // further on, which the column offset takes back.
  const int32_t colMap[9] = {99, 1, 1, 1, 2, 2, 3, 3, 99};
  const int32_t rowMap[3] = {0, 0, 0};
  std::vector<uint32_t> dst(9 * 3, 0xDEADBEEF);
  NearestJob j{};
  j.firstRow = 0, j.endRow = 3, j.firstCol = 1, j.endCol = 8;
  // Map entries here count from 1 and the offset brings them to 0: column 4 holds 2, and 2 - 1 = 1
  // is the pixel 0x22222222. The 99 at both ends lies outside the source, so it must not be used.
  j.colOffset = -1;
  j.srcStride = 3, j.dstStride = 9;
  j.dst = reinterpret_cast<uint8_t*>(dst.data());
  j.src = reinterpret_cast<const uint8_t*>(srcPx);
  j.rowMap = rowMap, j.colMap = colMap;
  WithWorkers(2, [&] { Pool_ScaleNearest(j); });
  const uint32_t row[9] = {0, 0x11111111, 0x11111111, 0x11111111, 0x22222222,
                           0x22222222, 0x33333333, 0x33333333, 0};
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 9; x++) EXPECT_EQ(dst[y * 9 + x], row[x]) << x << "," << y;
}

// The window scalers' rule: each stage shifted by 8, sharpened fractions.
TEST(PoolBilinear, SingleRowMatchesTheScalerExample) {
  // A 2 x 1 source with 0 and 255 to 5 x 1; fractions 64/128/192 sharpened.
  uint8_t src[4 * 3] = {0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0};
  // A result is ((256 - w) * left + w * right) >> 8: weight 48 gives 48 * 255 >> 8 = 47. The last
  // column starts at pixel 1 with weight 0 and keeps 255; the spare third pixel is its right
  // neighbour.
  const int32_t off[5] = {0, 0, 0, 0, 4}, wgt[5] = {0, 48, 128, 208, 0};
  uint8_t out[5 * 4];
  Pix_BilinearRow(out, 5, src, 8, off, wgt, 0, 5, 0);
  const uint8_t want[5] = {0, 47, 127, 207, 255};
  for (int x = 0; x < 5; x++) EXPECT_EQ(out[x * 4], want[x]) << x;
}

TEST(PoolBilinear, RowStageIsShiftedBeforeTheColumnStage) {
  // top = (128 * 1 + 129 * 255) >> 8 = 128; bottom 0; fy = 1:
  // (128 * 255) >> 8 = 127 (an unshifted top would give 128).
  uint8_t src[4 * 4] = {128, 0, 0, 0, 129, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const int32_t off[1] = {0}, wgt[1] = {255};
  uint8_t out[4] = {9, 9, 9, 9};
  Pix_BilinearRow(out, 1, src, 8, off, wgt, 0, 1, 1);
  EXPECT_EQ(out[0], 127);
}

TEST(PoolBilinear, BandsGiveTheSameBytesForEveryWorkerCount) {
  const int sw = 23, sh = 17, dw = 40, dh = 31;
  // Source with its spare pixel and row, as every pixel buffer has.
  Bytes src = Random(size_t(sw) * (sh + 1) * 4 + 4, 9);
  std::vector<int32_t> rowMap(dh), off(dw), wgt(dw);
  // Row positions are in 1/256 of a row: y = 15 gives 15 * 256 * 16 / 30 = 2048, row 8 with
  // fraction 0. The last y lands on row 16, whose lower neighbour is the spare row.
  for (int y = 0; y < dh; y++) rowMap[y] = int32_t(int64_t(y) * 256 * (sh - 1) / (dh - 1));
  for (int x = 0; x < dw; x++) {
    int32_t c = int32_t(int64_t(x) * 256 * (sw - 1) / (dw - 1));
    // Column 20 gives 2888 = 11 * 256 + 72: byte offset 44, weight 72.
    off[x] = (c >> 8) * 4;
    wgt[x] = c & 255;
  }
  BilinearJob j{};
  j.firstRow = 2, j.endRow = dh - 1, j.firstCol = 3, j.endCol = dw - 2;
  j.srcStride = sw, j.dstWidth = dw;
  j.src = src.data();
  j.rowMap = rowMap.data(), j.colOffset = off.data(), j.colWeight = wgt.data();
  Bytes want(size_t(dw) * dh * 4, 0xCD);
  j.dst = want.data();
  WithWorkers(0, [&] { Pool_ScaleBilinear(j); });
  // Rows outside the band are the poster's; columns outside are zeroed.
  EXPECT_EQ(want[0], 0xCD);
  EXPECT_EQ(want[(2 * dw + 0) * 4], 0);
  EXPECT_EQ(want[(2 * dw + dw - 1) * 4], 0);
  for (int workers : WORKER_COUNTS) {
    Bytes got(want.size(), 0xCD);
    j.dst = got.data();
    WithWorkers(workers, [&] { Pool_ScaleBilinear(j); });
    ASSERT_EQ(got, want) << workers << " workers";
  }
}

// The row is computed per processor level too; every level gives the plain
// level's bytes, over all weights and both row fractions 0 and not 0.
TEST(PoolBilinear, EveryLevelGivesThePlainBytes) {
  // Columns 1 to 257 are written: 257 pixels cover the 256 weights and, being odd, leave a
  // remainder for code that takes pixels in pairs or fours.
  const int sw = 64, dw = 256 + 3;
  Bytes src = Random(size_t(sw) * 2 * 4 + 8, 11);
  std::vector<int32_t> off(dw), wgt(dw);
  for (int x = 0; x < dw; x++) {
    // Modulo 63 keeps the right neighbour inside the 64-pixel row.
    off[x] = (x % (sw - 1)) * 4;
    wgt[x] = x % 256;
  }
  const int savedLevel = g_pixelLevel;
  for (int fy : {0, 1, 77, 128, 255}) {
    Bytes want(size_t(dw) * 4, 0xCD), got(size_t(dw) * 4, 0xCD);
    g_pixelLevel = PIX_LEVEL_PLAIN;
    Pix_BilinearRow(want.data(), dw, src.data(), sw * 4, off.data(), wgt.data(), 1, dw - 1, fy);
    for (int level : {PIX_LEVEL_SSE, PIX_LEVEL_SSE2}) {
      g_pixelLevel = level;
      Pix_BilinearRow(got.data(), dw, src.data(), sw * 4, off.data(), wgt.data(), 1, dw - 1, fy);
      EXPECT_EQ(got, want) << "fy " << fy << " level " << level;
    }
  }
  g_pixelLevel = savedLevel;
}

TEST(PoolNearest, BandsGiveTheSameBytesForEveryWorkerCount) {
  const int sw = 19, sh = 13, dw = 45, dh = 29;
  Bytes src = Random(size_t(sw) * sh * 4, 5);
  std::vector<int32_t> rowMap(dh), colMap(dw);
  for (int y = 0; y < dh; y++) rowMap[y] = y * sh / dh;
  for (int x = 0; x < dw; x++) colMap[x] = x * sw / dw;
  NearestJob j{};
  j.firstRow = 0, j.endRow = dh, j.firstCol = 2, j.endCol = dw - 3;
  j.srcStride = sw, j.dstStride = dw;
  j.src = src.data(), j.rowMap = rowMap.data(), j.colMap = colMap.data();
  Bytes want(size_t(dw) * dh * 4, 0xCD);
  j.dst = want.data();
  WithWorkers(0, [&] { Pool_ScaleNearest(j); });
  for (int workers : WORKER_COUNTS) {
    Bytes got(want.size(), 0xCD);
    j.dst = got.data();
    WithWorkers(workers, [&] { Pool_ScaleNearest(j); });
    ASSERT_EQ(got, want) << workers << " workers";
  }
}

// The smooth resize and the image decode have their bodies elsewhere; the
// pool hands them their bands and halves.
std::atomic<int> s_rowHits[64];
// Bands run on several threads, so the counters are atomic. A row given to two bands counts 2 and
// a missed row 0.
void CountRows(const SmoothJob* j) {
  for (int y = j->firstRow; y < j->endRow; y++) s_rowHits[y]++;
}
std::atomic<int> s_decodeHits[4];
void CountDecode(int32_t kind, const DecodeJob* j) {
  // Adding the job's own value instead of 1 shows that each half came with its own data: kind 1001
  // must bring 5 to entry 1, kind 1002 must bring 7 to entry 2.
  s_decodeHits[kind - POOL_JOB_DECODE_FIRST] += j->values[0];
}

TEST(PoolHooks, SmoothBandsCoverEveryRowOnceAndDecodeHalvesBothRun) {
  g_poolSmoothBody = CountRows;
  g_poolDecodeBody = CountDecode;
  for (int workers : {0, 1, 2, 4}) {
    for (auto& h : s_rowHits) h = 0;
    for (auto& h : s_decodeHits) h = 0;
    WithWorkers(workers, [&] {
      SmoothJob sj{};
      sj.firstRow = 3, sj.endRow = 50;
      Pool_ResizeSmooth(sj);
      const int32_t kinds[2] = {1001, 1002};
      DecodeJob halves[2] = {};
      halves[0].values[0] = 5;
      halves[1].values[0] = 7;
      Pool_DecodeHalves(kinds, halves);
    });
    for (int y = 0; y < 64; y++) EXPECT_EQ(s_rowHits[y], (y >= 3 && y < 50) ? 1 : 0) << y;
    EXPECT_EQ(s_decodeHits[1], 5) << workers;
    EXPECT_EQ(s_decodeHits[2], 7) << workers;
  }
  g_poolSmoothBody = nullptr;
  g_poolDecodeBody = nullptr;
}

TEST(PoolLifecycle, StartAndStopWithoutJobsAndTwice) {
  Pool_StopWorkers();  // nothing runs: no effect
  EXPECT_EQ(Pool_RunningWorkers(), 0);
  for (int round = 0; round < 3; round++)
    for (int workers : WORKER_COUNTS) WithWorkers(workers, [] {});
  // A count outside 1..4 is kept inside it.
  for (int8_t count : {int8_t(0), int8_t(9), int8_t(-3)}) {
    // WithWorkers expects the running count to equal the one asked for, so it cannot be used for
    // counts that are moved into range.
    const int8_t saved = g_workerCount;
    g_workerCount = count;
    ASSERT_EQ(Pool_StartWorkers(), 0);
    EXPECT_EQ(Pool_RunningWorkers(), count == 9 ? 4 : 1);
    Pool_StopWorkers();
    g_workerCount = saved;
  }
}

TEST(PoolLifecycle, QuitRequestSkipsTheJobWithoutHanging) {
  BlendScene sc;
  Bytes canvas = sc.canvas;
  BlendBandJob proto = sc.Job(27);
  proto.dstPixels = canvas.data();
  WithWorkers(4, [&] {
    // Set only once the workers run and cleared before they stop, so the posts meet the flag with
    // a live pool. The second post shows that a skipped one does not block the next.
    g_quitRequested = 1;
    Pool_BlendBands(POOL_JOB_BLEND_OPACITY, proto);
    Pool_BlendBands(POOL_JOB_BLEND_OPACITY, proto);
    g_quitRequested = 0;
  });
  EXPECT_EQ(canvas, sc.canvas);
}

TEST(PoolLifecycle, WorkerCountFollowsProcessorsWithinLimits) {
  struct Case { int cpus; int8_t max; int8_t want; };
  // The result is the smaller of the two inputs, held within 1 to 4: 2 processors with limit 4
  // give 2, 0 processors give 1, 64 and 64 give 4.
  const Case cases[] = {{8, 4, 4}, {2, 4, 2}, {8, 1, 1}, {0, 4, 1}, {64, 64, 4}};
  const int savedCpu = g_cpuCount;
  const int8_t savedMax = g_workerMax;
  for (const Case& c : cases) {
    g_cpuCount = c.cpus;
    g_workerMax = c.max;
    EXPECT_EQ(Pool_ChooseWorkerCount(), c.want) << c.cpus << " " << int(c.max);
  }
  g_cpuCount = savedCpu;
  g_workerMax = savedMax;
}

}  // namespace
