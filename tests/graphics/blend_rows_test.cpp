// The 115 row functions of the blend table, the rows' selection by kind, mode
// and opacity (also inside a band job), and the mask weights.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/mem.h"
#include "graphics/blend.h"
#include "graphics/cg_record.h"
#include "graphics/worker_pool.h"

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes Random(size_t n, uint32_t seed) {
  Bytes b(n);
  for (uint8_t& x : b) {
    seed = seed * 1664525u + 1013904223u;
    x = uint8_t(seed >> 24);
  }
  return b;
}

int F(int mode, int s, int d) {
  if (mode == BLEND_NORMAL) return s;
  if (mode == BLEND_ADD) return std::min(255, s + d);
  if (mode == BLEND_SUBTRACT) return std::max(0, s - d);
  return Blend_ModeTable(mode)[s * 256 + d];
}

// The generic line of a row kind, written from its definition (>> floors).
void GenericRow(int kind, int variant, int mode, uint8_t* d, const uint8_t* s, const uint8_t* m,
                int op, int n, const int32_t* weights) {
  for (int i = 0; i + 4 <= n; i += 4) {
    const int A = s[i + 3];
    int w = 0;
    if (kind >= 2) {
      w = std::min(256, weights[m[i]]);
      if (w <= 1) continue;
    }
    for (int c = 0; c < (kind == 0 ? 4 : 3); c++) {
      const int x = d[i + c], f = F(mode, s[i + c], x);
      int r;
      if (kind == 0) r = variant ? f : x + (((f - x) * op) >> 8);
      else if (kind == 1) r = x + (((f - x) * (variant ? A + 1 : ((A + 1) * op) >> 8)) >> 8);
      else if (kind == 2) r = x + (((f - x) * w) >> 8);
      else r = x + (((f - x) * (w * (A + 1))) >> 16);
      d[i + c] = uint8_t(r);
    }
  }
}

// The rows that give a plain kernel's bytes instead of the generic line.
bool KernelRow(int kind, int variant, int mode, uint8_t* d, const uint8_t* s, const uint8_t* m,
               int op, int n) {
  const PixelKernels& k = g_pixKernelsPlain;
  const int key = mode * 100 + kind * 10 + variant;
  switch (key) {
    case 1: k.copyBytes(d, s, n); return true;
    case 0: k.blendOpacity(d, s, op, n); return true;
    case 11: k.blendAlpha(d, s, n); return true;
    case 10: k.blendAlphaOpacity(d, s, op, n); return true;
    case 21: k.blendMask(d, s, m, 0, 0, n); return true;
    case 101: k.addSat(d, s, n); return true;
    case 100: k.addOpacity(d, s, op, n); return true;
    case 111: k.addAlpha(d, s, n); return true;
    case 110: k.addAlphaOpacity(d, s, op, n); return true;
    case 201: k.subtractSat(d, s, n); return true;
    case 301: k.multiply(d, s, n); return true;
    case 501: k.screen(d, s, n); return true;
    case 500: k.screenOpacity(d, s, op, n); return true;
    case 601: k.lighten(d, s, n); return true;
    case 701: k.darken(d, s, n); return true;
    case 1301: k.linearBurn(d, s, n); return true;
    case 1701: k.linearLight(d, s, n); return true;
  }
  return false;
}

class BlendRows : public ::testing::Test {
 protected:
  void SetUp() override {
    Blend_InitTables();
    memcpy(savedWeights_, g_maskWeights, sizeof savedWeights_);
    saved_ = g_pixelKernels;
    savedLevel_ = g_pixelLevel;
  }
  void TearDown() override {
    memcpy(g_maskWeights, savedWeights_, sizeof savedWeights_);
    g_pixelKernels = saved_;
    g_pixelLevel = savedLevel_;
  }
  int32_t savedWeights_[256];
  PixelKernels saved_;
  int savedLevel_;
};

TEST_F(BlendRows, TableHoldsTheRowsOfTheirSlots) {
  std::set<const void*> distinct;
  std::set<std::string> names;
  int forwards = 0;
  for (int kind = 0; kind < 4; kind++)
    for (int mode = 0; mode < 20; mode++)
      for (int variant = 0; variant < 2; variant++) {
        const int i = kind * 40 + mode * 2 + variant;
        const BlendRowEntry& e = g_blendRowTable[i];
        const void* fn = kind < 2 ? reinterpret_cast<const void*>(e.op)
                                  : reinterpret_cast<const void*>(e.mask);
        const bool empty = mode == 19 || (kind == 3 && variant == 1);
        EXPECT_EQ(fn == nullptr, empty) << i;
        EXPECT_EQ(kind < 2 ? e.mask == nullptr : e.op == nullptr, true) << i;
        if (fn) {
          distinct.insert(fn);
          names.insert(Blend_RowName(i));
        }
        forwards += Blend_RowForwards(i);
      }
  EXPECT_EQ(distinct.size(), 115u);
  EXPECT_EQ(names.size(), 115u);
  EXPECT_EQ(forwards, 17);
  EXPECT_STREQ(Blend_RowName(1 * 40 + BLEND_OVERLAY * 2 + 1), "Blend_OverlayAlphaFull");
  EXPECT_STREQ(Blend_RowName(2 * 40 + BLEND_NORMAL * 2 + 1), "Blend_NormalMaskFull");
  EXPECT_STREQ(Blend_RowName(2 * 40 + BLEND_PIN_LIGHT * 2 + 1), "Blend_PinLightMask");
  EXPECT_STREQ(Blend_RowName(3 * 40 + BLEND_DIVIDE * 2), "Blend_DivideMaskAlpha");
}

TEST_F(BlendRows, SelectionByKindModeAndOpacity) {
  struct Case { int kind, mode; int32_t opacity; int want; };
  const Case cases[] = {
      {0, BLEND_OVERLAY, 256, 0 * 40 + 10 * 2 + 1},
      {0, BLEND_OVERLAY, 255, 0 * 40 + 10 * 2 + 0},
      {1, BLEND_PIN_LIGHT, 0, 1 * 40 + 18 * 2 + 0},
      {2, BLEND_NORMAL, 256, 2 * 40 + 1},
      {3, BLEND_SCREEN, 256, 3 * 40 + 5 * 2},     // kind 3 is always variant 0
      // A bad mode draws as normal; a bad opacity is clamped. Neither reaches
      // an empty entry or one past the table.
      {0, 19, 256, 1}, {1, 200, 100, 40}, {3, -1, 256, 120}, {0, 255, 7, 0},
      {0, BLEND_ADD, 300, 3}, {1, BLEND_ADD, -5, 40 + 2},
      {7, BLEND_ADD, 256, 3},   // an unknown kind takes kind 0
  };
  for (const Case& c : cases) {
    const int i = Blend_RowIndex(c.kind, c.mode, c.opacity);
    EXPECT_EQ(i, c.want) << c.kind << " " << c.mode << " " << c.opacity;
    EXPECT_EQ(&Blend_SelectRow(c.kind, c.mode, c.opacity), &g_blendRowTable[i]);
  }
}

TEST_F(BlendRows, EveryRowAgainstItsContractAtEveryLevel) {
  const int PIXELS = 13;   // odd, past four 16-byte steps and a remainder
  const int n = PIXELS * 4;
  for (int i = 0; i < 256; i++) g_maskWeights[i] = (i * 37) % 300 - 20;   // <= 1, in range, > 256
  const int opacities[] = {0, 1, 77, 128, 255};
  for (int set = 0;; set++) {
    const char* level = "";
    const PixelKernels* k = Pix_KernelSet(set, &level);
    if (!k) break;
    g_pixelKernels = *k;
    g_pixelLevel = set == 0 ? PIX_LEVEL_PLAIN : PIX_LEVEL_SSE2;   // the rows' own wider paths
    for (int kind = 0; kind < 4; kind++)
      for (int mode = 0; mode < BLEND_MODE_COUNT; mode++)
        for (int variant = 0; variant < (kind == 3 ? 1 : 2); variant++)
          for (int trial = 0; trial < 6; trial++) {
            const uint32_t seed = uint32_t(kind * 1000 + mode * 10 + trial);
            Bytes src = Random(n, seed), dst = Random(n, seed + 7), mask = Random(n, seed + 13);
            if (trial == 0) {   // extremes of every channel and alpha
              for (int p = 0; p < n; p++) src[p] = (p / 4) % 2 ? 255 : 0;
            }
            const int op = variant ? 256 : opacities[trial % 5];
            Bytes want = dst;
            if (!KernelRow(kind, variant, mode, want.data(), src.data(), mask.data(), op, n))
              GenericRow(kind, variant, mode, want.data(), src.data(), mask.data(), op, n,
                         g_maskWeights);
            const int index = kind * 40 + mode * 2 + variant;
            const BlendRowEntry& e = g_blendRowTable[index];
            Bytes got = dst;
            if (kind < 2) e.op(got.data(), src.data(), op, n);
            else e.mask(got.data(), src.data(), mask.data(), 128, 2, n);
            ASSERT_EQ(got, want) << Blend_RowName(index) << " at " << level << " opacity " << op;
            if (kind >= 1 && mode != BLEND_NORMAL) {   // the alpha byte stays
              for (int p = 3; p < n; p += 4) ASSERT_EQ(got[p], dst[p]) << Blend_RowName(index);
            }
          }
  }
}

// The wider multiply row against the table line for every source and
// destination byte pair.
TEST_F(BlendRows, MultiplyBelowFullOpacityOverEveryBytePair) {
  Bytes src(65536), dst(65536);
  for (int i = 0; i < 65536; i++) src[size_t(i)] = uint8_t(i >> 8), dst[size_t(i)] = uint8_t(i);
  for (int level : {int(PIX_LEVEL_PLAIN), int(PIX_LEVEL_SSE2)})
    for (int op : {0, 1, 99, 128, 255, 256}) {
      g_pixelLevel = level;
      Bytes got = dst, want = dst;
      g_blendRowTable[BLEND_MULTIPLY * 2].op(got.data(), src.data(), op, 65536);
      GenericRow(0, 0, BLEND_MULTIPLY, want.data(), src.data(), nullptr, op, 65536, g_maskWeights);
      ASSERT_EQ(got, want) << "level " << level << " opacity " << op;
    }
}

TEST_F(BlendRows, PinnedRoundingDivergences) {
  // Multiply and screen at full opacity use the kernels' (s + 1) >> 8, the
  // partial-opacity rows the tables' / 255: with s = d = 200 they differ by one.
  uint8_t src[4] = {200, 200, 200, 200};
  struct Case { int mode; int full, table; };
  for (const Case& c : {Case{BLEND_MULTIPLY, 157, 156}, Case{BLEND_SCREEN, 243, 244}}) {
    uint8_t full[4] = {200, 200, 200, 200}, part[4] = {200, 200, 200, 200};
    Blend_SelectRow(0, c.mode, 256).op(full, src, 256, 4);
    // The partial row at its limit gives the table's value.
    g_blendRowTable[c.mode * 2].op(part, src, 256, 4);
    EXPECT_EQ(full[0], c.full) << c.mode;
    EXPECT_EQ(part[0], c.table) << c.mode;
  }
  // Normal with a mask: full opacity subtracts and rounds up, partial adds and
  // rounds down. d = 10, s = 9, w = 128 gives 10 against 9.
  for (int i = 0; i < 256; i++) g_maskWeights[i] = 128;
  uint8_t s9[4] = {9, 9, 9, 9}, m[4] = {0, 0, 0, 0};
  uint8_t dFull[4] = {10, 10, 10, 10}, dPart[4] = {10, 10, 10, 10};
  Blend_SelectRow(2, BLEND_NORMAL, 256).mask(dFull, s9, m, 0, 0, 4);
  Blend_SelectRow(2, BLEND_NORMAL, 255).mask(dPart, s9, m, 0, 0, 4);
  EXPECT_EQ(dFull[0], 10);
  EXPECT_EQ(dPart[0], 9);
}

TEST_F(BlendRows, EdgeCasesOfTheRows) {
  const Bytes src = Random(32, 5), dst = Random(32, 6);
  // Normal at full opacity without alpha copies all four bytes.
  Bytes d = dst;
  Blend_SelectRow(0, BLEND_NORMAL, 256).op(d.data(), src.data(), 256, 32);
  EXPECT_EQ(d, src);
  // With alpha 255 the source comes through exactly.
  Bytes opaque = src;
  for (int p = 3; p < 32; p += 4) opaque[p] = 255;
  d = dst;
  Blend_SelectRow(1, BLEND_NORMAL, 256).op(d.data(), opaque.data(), 256, 32);
  EXPECT_EQ(d, opaque);
  // Kind 0 of another mode changes the alpha byte like a colour.
  d = dst;
  Blend_SelectRow(0, BLEND_DIFFERENCE, 256).op(d.data(), src.data(), 256, 32);
  EXPECT_EQ(d[3], std::abs(src[3] - dst[3]));
}

TEST_F(BlendRows, MaskWeights) {
  CgRecord layer{};
  struct Case { int16_t op, p, k; int m; int32_t want; };
  const Case cases[] = {
      {256, 0, 256, 255, 0},     {256, 0, 256, 0, 0},       // progress 0, hard: nothing
      {256, 256, 256, 0, 256},   {256, 256, 256, 255, 256}, // progress 256, hard: everything
      {256, 100, 256, 155, 0},   {256, 100, 256, 156, 256}, // the edge at 256 - p
      {128, 256, 256, 9, 128},                               // scaled by the opacity
      {256, 128, 2, 0, 1},       {256, 128, 2, 200, 201},   // k = 2, p = 128: m + 1
      {128, 128, 2, 200, 100},
      {256, 0, 2, 10, -245},                                 // far below: negative, no clamp
      {256, 256, 64, 255, 256},                              // capped at 255 + 1
  };
  for (const Case& c : cases) {
    layer.opacity = c.op, layer.maskLevel = c.p, layer.maskSoftness = c.k;
    Soft_BuildFactorTable(&layer);
    EXPECT_EQ(g_maskWeights[c.m], c.want) << c.op << " " << c.p << " " << c.k << " m " << c.m;
  }
  // A weight of 1 leaves its pixel untouched, 2 changes it.
  for (int i = 0; i < 256; i++) g_maskWeights[i] = i < 128 ? 1 : 2;
  uint8_t s[8] = {255, 255, 255, 255, 255, 255, 255, 255}, m[8] = {0, 0, 0, 0, 200, 0, 0, 0};
  uint8_t dd[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  for (int kind : {2, 3}) {
    memset(dd, 0, sizeof dd);
    Blend_SelectRow(kind, BLEND_ADD, 200).mask(dd, s, m, 0, 0, 8);
    EXPECT_EQ(dd[0], 0) << kind;
    EXPECT_EQ(dd[4], 1) << kind;
  }
}

// The band job takes its row from the table by the job kind, the layer's
// mode and its opacity: 101 -> kind 0, 103 -> 1, 102 -> 2, 104 -> 3.
TEST_F(BlendRows, BandJobsChooseTheirRow) {
  // other: an entry of the same layer that gives different bytes.
  struct Case { int32_t job; int mode; int32_t opacity; int wantIndex; int other; };
  const Case cases[] = {
      {POOL_JOB_BLEND_OPACITY, BLEND_MULTIPLY, 256, 0 * 40 + 3 * 2 + 1, 6},
      {POOL_JOB_BLEND_OPACITY, BLEND_MULTIPLY, 255, 0 * 40 + 3 * 2, 7},
      {POOL_JOB_BLEND_ALPHA, BLEND_OVERLAY, 256, 1 * 40 + 10 * 2 + 1, 21},
      {POOL_JOB_BLEND_MASK, BLEND_NORMAL, 256, 2 * 40 + 1, 80},
      {POOL_JOB_BLEND_MASK, BLEND_NORMAL, 100, 2 * 40, 81},
      {POOL_JOB_BLEND_MASK_ALPHA, BLEND_SCREEN, 256, 3 * 40 + 5 * 2, 90},
      {POOL_JOB_BLEND_ALPHA, 42, 256, 40 + 1, 1},   // a bad mode draws as normal
  };
  for (int i = 0; i < 256; i++) g_maskWeights[i] = i;
  const int W = 9, H = 7;
  const Bytes src = Random(W * H * 4, 1), mask = Random(W * H * 4, 2), canvas = Random(W * H * 4, 3);
  auto byRow = [&](int index, int32_t opacity) {
    Bytes out = canvas;
    const BlendRowEntry& e = g_blendRowTable[index];
    for (int r = 0; r < H; r++) {
      uint8_t* d = out.data() + r * W * 4;
      const uint8_t* s = src.data() + r * W * 4;
      if (index >= 80) e.mask(d, s, mask.data() + r * W * 4, 128, 2, W * 4);
      else e.op(d, s, opacity, W * 4);
    }
    return out;
  };
  for (const Case& c : cases) {
    BlendBandJob j{};
    j.firstRow = 0, j.endRow = H, j.width = W;
    j.srcPixels = src.data(), j.srcWidth = W, j.maskPixels = mask.data(), j.maskWidth = W;
    j.dstWidth = W;
    j.blendMode = c.mode, j.opacity = c.opacity, j.maskProgress = 128, j.maskSharpness = 2;
    ASSERT_EQ(Pool_BlendRowIndex(c.job, j), c.wantIndex) << c.job << " " << c.mode;
    Bytes got = canvas;
    j.dstPixels = got.data();
    WorkerJob job{};
    job.kind = c.job;
    job.blend = j;
    Pool_RunJob(job);
    EXPECT_EQ(got, byRow(c.wantIndex, c.opacity)) << Blend_RowName(c.wantIndex);
    EXPECT_NE(got, byRow(c.other, c.opacity)) << Blend_RowName(c.other);
  }
  EXPECT_EQ(Pool_BlendRowIndex(POOL_JOB_NEAREST, BlendBandJob{}), -1);
}

// The posters read the layer's values from its record and refuse a missing
// mask buffer instead of reading through null.
TEST_F(BlendRows, PostersReadTheRecords) {
  const int W = 6, H = 5;
  auto* dstBuf = static_cast<uint32_t*>(Mem_AllocZero(size_t(4 * W * H + 4 * W + 4)));
  auto* srcBuf = static_cast<uint32_t*>(Mem_AllocZero(size_t(4 * W * H + 4 * W + 4)));
  for (int i = 0; i < W * H; i++) srcBuf[i] = 0x80C0E0F0u + uint32_t(i);
  CgRecord dst{}, src{}, mask{};
  dst.width = src.width = mask.width = W;
  dst.height = src.height = mask.height = H;
  dst.pixels = dstBuf, src.pixels = srcBuf;
  src.opacity = 256, src.blendMode = BLEND_NORMAL;
  BlendRect r{1, 1, 2, 0, 3, 4};
  Soft_BlendRowsThreaded(&dst, &src, r);
  EXPECT_EQ(dstBuf[0 * W + 2], srcBuf[1 * W + 1]);
  EXPECT_EQ(dstBuf[3 * W + 4], srcBuf[4 * W + 3]);
  EXPECT_EQ(dstBuf[0], 0u);
  uint32_t before[W * H];
  memcpy(before, dstBuf, sizeof before);
  // A mask record without pixels draws nothing.
  Soft_BlendRowsMaskedThreaded(&dst, &src, &mask, r);
  Soft_BlendRowsMaskedThreadedB(&dst, &src, &mask, r);
  Soft_BlendRowsMaskedThreaded(&dst, &src, nullptr, r);
  EXPECT_EQ(memcmp(before, dstBuf, sizeof before), 0);
  // The source-alpha poster with alpha 0x80 at 256 is slot 5.
  src.blendMode = BLEND_MULTIPLY;
  Soft_BlendRowsThreadedB(&dst, &src, BlendRect{0, 0, 0, 0, 1, 1});
  const uint8_t* d = reinterpret_cast<uint8_t*>(dstBuf);
  const uint8_t* s = reinterpret_cast<uint8_t*>(srcBuf);
  EXPECT_EQ(d[0], 0);   // multiply over black stays black
  EXPECT_EQ(d[3], 0);   // and the alpha is kept
  Mem_Free(dstBuf);
  Mem_Free(srcBuf);
  (void)s;
}

}  // namespace
