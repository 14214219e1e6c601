/*
 * Checks the pixel kernels in two stages. First the plain set is held against results worked out
 * by hand from each slot's formula, including rounding, clamping and alpha handling. Then each
 * further set that Pix_KernelSet returns runs on the same input as the plain set and must leave
 * identical bytes, so the plain set is the reference for the rest. Row lengths are in bytes,
 * except for the halving kernel, which counts pixels. The mask weights are a global table, so
 * tests that change it put the old values back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "graphics/pixel_kernels.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// ---- results written from the formulas, on the plain level --------------------

const PixelKernels& K() { return g_pixKernelsPlain; }

// The slot number picks the kernel in CallByteSlot; op matters just to slots that take an opacity,
// and expect is the blue byte after the call.
struct ByteCase {
  const char* name;
  int slot;
  int s, d, op;
  int expect;
};

// One channel (blue) of a one-pixel row; both alphas 255 unless the slot
// reads them through the case.
void CallByteSlot(const PixelKernels& k, int slot, uint8_t* d, const uint8_t* s, int op, int n) {
  // A slot without a case here leaves d as it was, so a new kind of row in the table also needs
  // its case added.
  switch (slot) {
    case 4: k.blendOpacity(d, s, op, n); break;
    case 9: k.addSat(d, s, n); break;
    case 10: k.addOpacity(d, s, op, n); break;
    case 13: k.subtractSat(d, s, n); break;
    case 14: k.multiply(d, s, n); break;
    case 15: k.screen(d, s, n); break;
    case 16: k.screenOpacity(d, s, op, n); break;
    case 17: k.lighten(d, s, n); break;
    case 18: k.darken(d, s, n); break;
    case 19: k.linearBurn(d, s, n); break;
    case 20: k.linearLight(d, s, n); break;
  }
}

// Some rows traced: opacity 128 between 10 and 201 gives floor(105.5) = 105 in both directions;
// multiply gives 100 * 129 >> 8 = 50; linear burn gives 200 + 100 - 255 = 45; linear light at the
// middle gives 100 + 2 * 128 - 256 = 100.
TEST(PixelKernelFormulas, PerByteSlots) {
  const ByteCase cases[] = {
      {"opacity 0 keeps d", 4, 200, 10, 0, 10},
      {"opacity 256 takes s", 4, 200, 10, 256, 200},
      {"opacity 128 averages down", 4, 201, 10, 128, 105},
      {"opacity 128 falling", 4, 10, 201, 128, 105},
      {"opacity above 256 clamps", 4, 200, 10, 999, 200},
      {"negative opacity clamps", 4, 200, 10, -5, 10},
      {"add saturates", 9, 200, 100, 0, 255},
      {"add opacity", 10, 200, 100, 128, 200},
      {"add opacity saturates", 10, 255, 255, 256, 255},
      {"subtract is source minus destination", 13, 200, 50, 0, 150},
      {"subtract floors at 0", 13, 50, 200, 0, 0},
      {"multiply by 255 keeps d", 14, 255, 77, 0, 77},
      {"multiply by 0 gives 0", 14, 0, 77, 0, 0},
      {"multiply uses s+1", 14, 128, 100, 0, 50},
      {"screen with 255", 15, 255, 77, 0, 255},
      {"screen with 0", 15, 0, 77, 0, 77},
      {"screen opacity divides by 255", 16, 128, 100, 256, 178},
      {"screen opacity 0", 16, 128, 100, 0, 100},
      {"lighten", 17, 3, 9, 0, 9},
      {"darken", 18, 3, 9, 0, 3},
      {"linear burn", 19, 200, 100, 0, 45},
      {"linear burn floors", 19, 100, 100, 0, 0},
      {"linear light low", 20, 10, 100, 0, 0},
      {"linear light high", 20, 255, 200, 0, 255},
      {"linear light mid", 20, 128, 100, 0, 100},
  };
  for (const ByteCase& c : cases) {
    // Fresh arrays for each case, because the kernels write their result over the destination.
    uint8_t d[4] = {uint8_t(c.d), 0, 0, 255}, s[4] = {uint8_t(c.s), 0, 0, 255};
    CallByteSlot(K(), c.slot, d, s, c.op, 4);
    EXPECT_EQ(d[0], c.expect) << c.name;
  }
}

// Weight 0 must give a and weight 256 must give b exactly, alpha byte included. At 128 one channel
// rises (10 to 201) and one falls (200 to 10), and both end at 105.
TEST(PixelKernelFormulas, CrossFadeWeights) {
  const uint8_t a[4] = {10, 200, 0, 255}, b[4] = {201, 10, 255, 0};
  uint8_t out[4];
  K().crossFade(out, a, b, 0, 4);
  EXPECT_EQ(0, memcmp(out, a, 4));
  K().crossFade(out, a, b, 256, 4);
  EXPECT_EQ(0, memcmp(out, b, 4));
  K().crossFade(out, a, b, 128, 4);
  EXPECT_EQ(out[0], 105);
  EXPECT_EQ(out[1], 105);
}

TEST(PixelKernelFormulas, AlphaBlends) {
  // Slot 5: A = 255 gives s exactly and alpha 255 over a clear destination.
  uint8_t d[8] = {1, 2, 3, 0, 50, 60, 70, 80};
  // The weights are A + 1 for the source and 256 - A for the destination. At A = 255 a destination
  // of 1 adds less than one step: (200 * 256 + 1) >> 8 = 200. At A = 0 the source adds too little
  // to show: (9 + 50 * 256) >> 8 = 50.
  const uint8_t s[8] = {200, 100, 0, 255, 9, 9, 9, 0};
  K().blendAlpha(d, s, 8);
  const uint8_t want[8] = {200, 100, 0, 255, 50, 60, 70, 80};
  EXPECT_EQ(0, memcmp(d, want, 8));

  // Slot 6: a = (A * op) >> 8 then the slot-5 rule, alpha included.
  uint8_t d6[4] = {0, 255, 100, 0};
  const uint8_t s6[4] = {255, 0, 100, 200};
  // The reduced alpha is 200 * 128 >> 8 = 100, so the weights are 101 and 156. The alpha byte is
  // blended from the source's own 200, not from the reduced 100: 200 * 101 >> 8 = 78.
  K().blendAlphaOpacity(d6, s6, 128, 4);  // a = 100
  EXPECT_EQ(d6[0], (255 * 101) >> 8);
  EXPECT_EQ(d6[1], (255 * 156) >> 8);
  EXPECT_EQ(d6[2], (100 * 101 + 100 * 156) >> 8);
  EXPECT_EQ(d6[3], (200 * 101) >> 8);

  // Slot 11 at A = 255 is the saturating add; slot 12 at 256 equals 11; both
  // keep the destination alpha.
  uint8_t d11[4] = {200, 10, 0, 33}, d12[4] = {200, 10, 0, 33};
  const uint8_t s11[4] = {100, 20, 5, 255};
  K().addAlpha(d11, s11, 4);
  const uint8_t want11[4] = {255, 30, 5, 33};
  EXPECT_EQ(0, memcmp(d11, want11, 4));
  K().addAlphaOpacity(d12, s11, 256, 4);
  EXPECT_EQ(0, memcmp(d12, want11, 4));
}

TEST(PixelKernelFormulas, MaskSkipsLowWeightsAndKeepsAlpha) {
  int32_t saved[256];
  // The table is shared by the whole program; the checks below do not end the test early, so the
  // copy at the end is reached even when they fail.
  memcpy(saved, g_maskWeights, sizeof saved);
  for (int i = 0; i < 256; i++) g_maskWeights[i] = 0;
  // Weight 1 must be skipped, not blended: with the rounding described below, green would become
  // 10 - floor(-190 / 256) = 11, while the expected value stays 10.
  g_maskWeights[1] = 1;
  g_maskWeights[2] = 128;
  g_maskWeights[3] = 256;
  g_maskWeights[4] = 5000;  // out of range: taken as 256
  g_maskWeights[5] = -7;
  Bytes d = {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10};
  const Bytes s = {9, 200, 0, 99, 9, 200, 0, 99, 9, 200, 0, 99, 9, 200, 0, 99, 9, 200, 0, 99, 9, 200, 0, 99};
  // The first byte of each four-byte mask pixel is the index into the weights; the 9s in the first
  // pixel must have no effect. The six pixels use entries 0 to 5 in turn.
  const Bytes m = {0, 9, 9, 9, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0};
  K().blendMask(d.data(), s.data(), m.data(), 0, 0, 24);
  // Weight 128: d - floor((d - s) * w / 256) rounds towards the destination.
  const Bytes want = {10, 10, 10, 10, 10, 10, 10, 10, 10, 105, 5, 10,
                      9, 200, 0, 10, 9, 200, 0, 10, 10, 10, 10, 10};
  EXPECT_EQ(d, want);
  memcpy(g_maskWeights, saved, sizeof saved);
}

TEST(PixelKernelFormulas, Halve) {
  // Two output pixels from a 4 x 2 source; floor of the mean.
  Bytes src(4 * 4 * 2);
  for (size_t i = 0; i < src.size(); i++) src[i] = uint8_t(i * 37 + 1);
  Bytes out(8, 0xEE);
  // The third argument is the source row length in pixels, so the lower row starts at byte 16; the
  // fourth is the number of output pixels.
  K().halve(out.data(), src.data(), 4, 2);
  for (int p = 0; p < 2; p++)
    for (int c = 0; c < 4; c++) {
      int sum = src[p * 8 + c] + src[p * 8 + 4 + c] + src[16 + p * 8 + c] + src[16 + p * 8 + 4 + c];
      EXPECT_EQ(out[p * 4 + c], sum / 4);
    }
}

// opD and opS are the destination and source opacities; slot 22 uses neither, 23 takes opS, 24
// takes opD and 25 takes both.
struct OverCase {
  const char* name;
  int slot;
  uint8_t d[4], s[4];
  int opD, opS;
  uint8_t expect[4];
};

// The falling channel shows how the slots round. In "half over half" the shift rounds down, so 255
// - 170 = 85; in "both opacities" the division truncates towards zero, so 255 - 169 = 86.
TEST(PixelKernelFormulas, OverSlots) {
  const OverCase cases[] = {
      {"clear source leaves all", 22, {10, 20, 30, 40}, {200, 200, 200, 0}, 0, 0, {10, 20, 30, 40}},
      {"both clear", 22, {10, 20, 30, 0}, {200, 200, 200, 0}, 0, 0, {10, 20, 30, 0}},
      {"opaque source", 22, {10, 20, 30, 0}, {200, 100, 0, 255}, 0, 0, {200, 100, 0, 255}},
      // a' = 128 + 128 - 64 = 192; w = 256*128/192 = 170.
      {"half over half", 22, {0, 255, 100, 128}, {255, 0, 100, 128}, 0, 0,
       {(255 * 170) >> 8, uint8_t(255 + ((-255 * 170) >> 8)), 100, 192}},
      // dA = 0, A = 255, op = 2: a' = 1 and w = 65280 * 2, which would give 508.
      {"small opacity over clear saturates", 23, {0, 255, 100, 0}, {255, 0, 100, 255}, 0, 2,
       {255, 0, 100, 1}},
      {"full source opacity equals over", 23, {0, 255, 100, 128}, {255, 0, 100, 128}, 0, 256,
       {(255 * 170) >> 8, uint8_t(255 + ((-255 * 170) >> 8)), 100, 192}},
      {"destination opacity 0 clears first", 24, {0, 0, 0, 255}, {90, 90, 90, 255}, 0, 0,
       {90, 90, 90, 255}},
      // dA = 128, t = 64, a' = 192; colour: trunc(floor(255 * 256 / 256) * 128 / 193) = 169.
      {"both opacities", 25, {0, 255, 100, 128}, {255, 0, 100, 128}, 256, 256,
       {169, 255 - 169, 100, 192}},
  };
  for (const OverCase& c : cases) {
    uint8_t d[4];
    memcpy(d, c.d, 4);
    switch (c.slot) {
      case 22: K().over(d, c.s, 4); break;
      case 23: K().overOpacity(d, c.s, c.opS, 4); break;
      case 24: K().overDstOpacity(d, c.s, c.opD, 4); break;
      case 25: K().overBothOpacity(d, c.s, c.opD, c.opS, 4); break;
    }
    // All four bytes are compared, so a wrong result alpha fails too; the casts print the bytes as
    // numbers instead of characters.
    EXPECT_EQ(0, memcmp(d, c.expect, 4))
        << c.name << ": " << int(d[0]) << " " << int(d[1]) << " " << int(d[2]) << " " << int(d[3]);
  }
}

TEST(PixelKernelFormulas, MemorySlotsTouchOnlyTheirBytes) {
  Bytes b(40, 0xAA);
  K().zeroBytes(b.data() + 3, 5);
  // A negative count must write nothing, and so must the zero count further down.
  K().zeroBytes(b.data(), -4);
  K().fillBytes(b.data() + 10, 3, 0x5C);
  // The count is in bytes, so 8 writes two dwords, here at an odd address. The value is stored low
  // byte first, as the expected pattern below spells out.
  K().fillDwords(b.data() + 17, 8, 0x11223344);
  K().fillDwords(b.data() + 30, 0, 0);
  Bytes want(40, 0xAA);
  for (int i = 3; i < 8; i++) want[i] = 0;
  for (int i = 10; i < 13; i++) want[i] = 0x5C;
  const uint8_t word[4] = {0x44, 0x33, 0x22, 0x11};
  for (int i = 0; i < 8; i++) want[17 + i] = word[i % 4];
  EXPECT_EQ(b, want);
}

// The SSE2 switch wins whatever the SSE switch says. The blendAlpha pointer is compared as well,
// to show that the kernel table itself was changed and not just the level number.
TEST(PixelKernels, InitChoosesLevelFromSettings) {
  struct Case { uint8_t sse, sse2; int level; };
  const Case cases[] = {{0, 0, PIX_LEVEL_PLAIN}, {1, 0, PIX_LEVEL_SSE}, {0, 1, PIX_LEVEL_SSE2},
                        {1, 1, PIX_LEVEL_SSE2}};
  // Detection must come first, since the check on the next line reads the features it fills in.
  Pix_DetectCpu();
  if (!g_cpuFeatures.sse2) GTEST_SKIP() << "processor without SSE2";
  for (const Case& c : cases) {
    g_useSse = c.sse;
    g_useSse2 = c.sse2;
    Pix_InitKernels();
    EXPECT_EQ(g_pixelLevel, c.level);
    EXPECT_EQ(g_pixelKernels.blendAlpha == g_pixKernelsPlain.blendAlpha, c.level == PIX_LEVEL_PLAIN);
  }
  // The switches and the chosen kernels are global, so the test ends by turning both on and
  // choosing again.
  g_useSse = g_useSse2 = 1;
  Pix_InitKernels();
}

// ---- every level against the plain level --------------------------------------

enum Shape { PER_BYTE, PER_PIXEL, HALVE };

// Gives kernels with different parameters one common call, so a single loop can run them all. The
// shape tells the loops which row lengths the kernel may be given.
struct SlotCall {
  const char* name;
  Shape shape;
  // dst, src, second source or mask, opacity, n
  std::function<void(const PixelKernels&, uint8_t*, const uint8_t*, const uint8_t*, int, int)> call;
};

// Arguments are reused where a kernel needs something else: the opacity doubles as the fill value,
// the third pointer is either the second source or the mask, and overBothOpacity gets 256 - op as
// its destination opacity, so 300 also tests -44 there.
std::vector<SlotCall> AllSlots() {
  typedef const PixelKernels& Kr;
  typedef uint8_t* D;
  typedef const uint8_t* S;
  return {
      {"zero", PER_BYTE, [](Kr k, D d, S, S, int, int n) { k.zeroBytes(d, n); }},
      {"fillBytes", PER_BYTE, [](Kr k, D d, S, S, int op, int n) { k.fillBytes(d, n, uint8_t(op)); }},
      {"fillDwords", PER_BYTE,
       [](Kr k, D d, S, S, int op, int n) { k.fillDwords(d, n, 0x01020304u * uint32_t(op)); }},
      {"copy", PER_BYTE, [](Kr k, D d, S s, S, int, int n) { k.copyBytes(d, s, n); }},
      {"blendOpacity", PER_BYTE, [](Kr k, D d, S s, S, int op, int n) { k.blendOpacity(d, s, op, n); }},
      {"blendAlpha", PER_PIXEL, [](Kr k, D d, S s, S, int, int n) { k.blendAlpha(d, s, n); }},
      {"blendAlphaOpacity", PER_PIXEL,
       [](Kr k, D d, S s, S, int op, int n) { k.blendAlphaOpacity(d, s, op, n); }},
      {"blendMask", PER_PIXEL, [](Kr k, D d, S s, S m, int op, int n) { k.blendMask(d, s, m, op, 2, n); }},
      {"crossFade", PER_BYTE, [](Kr k, D d, S s, S t, int op, int n) { k.crossFade(d, s, t, op, n); }},
      {"addSat", PER_BYTE, [](Kr k, D d, S s, S, int, int n) { k.addSat(d, s, n); }},
      {"addOpacity", PER_BYTE, [](Kr k, D d, S s, S, int op, int n) { k.addOpacity(d, s, op, n); }},
      {"addAlpha", PER_PIXEL, [](Kr k, D d, S s, S, int, int n) { k.addAlpha(d, s, n); }},
      {"addAlphaOpacity", PER_PIXEL,
       [](Kr k, D d, S s, S, int op, int n) { k.addAlphaOpacity(d, s, op, n); }},
      {"subtractSat", PER_BYTE, [](Kr k, D d, S s, S, int, int n) { k.subtractSat(d, s, n); }},
      {"multiply", PER_BYTE, [](Kr k, D d, S s, S, int, int n) { k.multiply(d, s, n); }},
      {"screen", PER_BYTE, [](Kr k, D d, S s, S, int, int n) { k.screen(d, s, n); }},
      {"screenOpacity", PER_BYTE, [](Kr k, D d, S s, S, int op, int n) { k.screenOpacity(d, s, op, n); }},
      {"lighten", PER_BYTE, [](Kr k, D d, S s, S, int, int n) { k.lighten(d, s, n); }},
      {"darken", PER_BYTE, [](Kr k, D d, S s, S, int, int n) { k.darken(d, s, n); }},
      {"linearBurn", PER_BYTE, [](Kr k, D d, S s, S, int, int n) { k.linearBurn(d, s, n); }},
      {"linearLight", PER_BYTE, [](Kr k, D d, S s, S, int, int n) { k.linearLight(d, s, n); }},
      // The row below starts one stride (n / 4 output pixels -> 2 * count source
      // pixels, rounded up) further on; the buffers are large enough.
      {"halve", HALVE, [](Kr k, D d, S s, S, int, int n) { k.halve(d, s, n / 4 * 2 + 1, n / 4); }},
      {"over", PER_PIXEL, [](Kr k, D d, S s, S, int, int n) { k.over(d, s, n); }},
      {"overOpacity", PER_PIXEL, [](Kr k, D d, S s, S, int op, int n) { k.overOpacity(d, s, op, n); }},
      {"overDstOpacity", PER_PIXEL,
       [](Kr k, D d, S s, S, int op, int n) { k.overDstOpacity(d, s, op, n); }},
      {"overBothOpacity", PER_PIXEL,
       [](Kr k, D d, S s, S, int op, int n) { k.overBothOpacity(d, s, 256 - op, op, n); }},
  };
}

// Bytes drawn mostly from the edges of the range.
void FillEdgy(Bytes& b, uint32_t seed) {
  // Edge values show up rounding and saturation errors. Six of the sixteen values of the seed's
  // top four bits pick one of them, and the other ten take a byte from the seed itself. The
  // sequence depends on the seed alone, so a failure can be repeated.
  static const uint8_t edges[] = {0, 1, 2, 127, 128, 129, 254, 255};
  for (uint8_t& x : b) {
    seed = seed * 1664525u + 1013904223u;
    x = (seed >> 28) < 6 ? edges[(seed >> 16) & 7] : uint8_t(seed >> 8);
  }
}

class KernelLevels : public ::testing::Test {
 protected:
  void SetUp() override {
    memcpy(savedWeights_, g_maskWeights, sizeof savedWeights_);
    // Repeated over the table so that mask bytes meet weights below 0, the smallest ones, the
    // ordinary range and values above 256. TearDown restores the table even when an ASSERT ends
    // the test.
    const int32_t w[] = {-3, 0, 1, 2, 64, 128, 255, 256, 300};
    for (int i = 0; i < 256; i++) g_maskWeights[i] = w[i % 9];
  }
  void TearDown() override { memcpy(g_maskWeights, savedWeights_, sizeof savedWeights_); }
  int32_t savedWeights_[256];
};

// The odd pixel counts and partial pixels leave remainders after wide steps, and the offsets move
// the start of the rows.
TEST_F(KernelLevels, EveryLevelMatchesPlainOnOddRowsAndOffsets) {
  const int pixelCounts[] = {1, 3, 7, 17, 33};
  const int extraBytes[] = {0, 1, 2, 3};  // per-byte kernels also take partial pixels
  const int offsets[] = {0, 1, 4, 7};
  const int opacities[] = {-5, 0, 1, 127, 128, 255, 256, 300};
  const char* levelName = nullptr;
  int levels = 0;
  // Starts after index 0 and ends at the first index that returns no set; levels counts the sets
  // compared, for the skip at the end.
  for (int li = 1; const PixelKernels* level = Pix_KernelSet(li, &levelName); li++, levels++) {
    for (const SlotCall& slot : AllSlots()) {
      for (int px : pixelCounts)
        for (int extra : extraBytes)
          for (int off : offsets)
            for (int op : opacities) {
              // Per-pixel kernels and the halve take whole pixels, so a partial pixel is tried on
              // per-byte kernels alone.
              if (slot.shape != PER_BYTE && extra) continue;
              const int n = px * 4 + extra;
              // For 33 pixels n is 132 and the size 592. The halve's lower row starts 67 pixels,
              // or 268 bytes, in and is 264 bytes long, so at offset 7 it ends at byte 539.
              const size_t size = size_t(n) * 4 + 64;  // room for the halve's two rows
              Bytes src(size), src2(size), base(size);
              uint32_t seed = uint32_t(n * 131 + off * 7 + op + 1000);
              FillEdgy(src, seed);
              FillEdgy(src2, seed ^ 0x5555u);
              FillEdgy(base, seed ^ 0xAAAAu);
              // Both runs start from the same bytes and the whole buffers are compared, so a write
              // before the offset or past n is caught as well.
              Bytes want = base, got = base;
              slot.call(g_pixKernelsPlain, want.data() + off, src.data() + off, src2.data() + off, op, n);
              slot.call(*level, got.data() + off, src.data() + off, src2.data() + off, op, n);
              ASSERT_EQ(want, got) << levelName << " " << slot.name << " pixels " << px << "+" << extra
                                   << " offset " << off << " opacity " << op;
            }
    }
  }
  if (levels == 0) GTEST_SKIP() << "only the plain level runs here";
}

// Every source and destination byte pair (and so every alpha pair for the
// per-pixel kernels) in one row of 65536 bytes.
TEST_F(KernelLevels, EveryLevelMatchesPlainOnAllBytePairs) {
  const int n = 65536;
  Bytes src(n + 64), dst(n + 64);
  for (int i = 0; i < n; i++) {
    src[i] = uint8_t(i >> 8);
    dst[i] = uint8_t(i);
  }
  // A second ordering so each pixel's alpha pairs with other colour bytes.
  Bytes src2(n + 64);
  // Multiplying by 7 sweeps the byte range seven times along the row, so the source changes at
  // other places than in the first ordering.
  for (int i = 0; i < n; i++) src2[i] = uint8_t((i * 7) >> 8);
  const int opacities[] = {0, 1, 77, 128, 255, 256};
  const char* levelName = nullptr;
  int levels = 0;
  for (int li = 1; const PixelKernels* level = Pix_KernelSet(li, &levelName); li++, levels++)
    for (const SlotCall& slot : AllSlots()) {
      // The halve would look for its lower row at byte (16384 * 2 + 1) * 4 = 131076, far past the
      // end of these buffers.
      if (slot.shape == HALVE) continue;
      for (int op : opacities)
        for (const Bytes* s : {&src, &src2}) {
          Bytes want = dst, got = dst;
          slot.call(g_pixKernelsPlain, want.data(), s->data(), src2.data(), op, n);
          slot.call(*level, got.data(), s->data(), src2.data(), op, n);
          ASSERT_EQ(want, got) << levelName << " " << slot.name << " opacity " << op;
        }
    }
  // With no other set to compare, the test reports a skip so that it does not pass as if something
  // had been checked.
  if (levels == 0) GTEST_SKIP() << "only the plain level runs here";
}

}  // namespace
