/*
 * Sends pictures through Zcg_Encode and the decoder, then checks how wrong headers and damaged
 * streams are reported. Picture makes the pixels, Zcg packs them, a test may overwrite header
 * words at the ZCG_OFF_ offsets, and Decode fills the fixture's rec. UseWorkers switches between
 * decoding on the calling thread and on two pool workers, whose results may differ for damaged
 * data. The worker count is a global, so the fixture saves and restores it, and the pool is
 * stopped before the count changes.
 */
#include "graphics/worker_pool.h"
#include "resources/zcg_format.h"
#include "tests/resources/img_test_support.h"
#include "tools/lib/zcg_writer.h"

namespace {

using namespace imgtest;

// Groups of 7 pixels: the first of every three is noise, the others an opaque ramp, so pixel 7 is
// 0xff070e15. Rand yields 24 bits, hence a second draw for the noise alpha.
std::vector<uint32_t> Picture(uint32_t w, uint32_t h, uint32_t seed) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (size_t i = 0; i < px.size(); i++)
    px[i] = (i / 7) % 3 ? uint32_t(i * 0x010203u) | 0xff000000u : Rand(&seed) | Rand(&seed) << 24;
  return px;
}

// The split is the number of rows in part 0: 0 puts the whole picture in part 1, and h puts it in
// part 0.
Bytes Zcg(const std::vector<uint32_t>& px, uint32_t w, uint32_t h, uint32_t kind, int32_t split = -1) {
  ZcgWriteOptions opt;
  opt.kind = kind;
  opt.splitRow = split;
  Bytes out;
  EXPECT_TRUE(Zcg_Encode(reinterpret_cast<const uint8_t*>(px.data()), w, h, opt, &out));
  return out;
}

class ZcgTest : public ImgTest {
 protected:
  void SetUp() override {
    ImgTest::SetUp();
    savedWorkers = g_workerCount;
  }
  void TearDown() override {
    // Stopped first, so that no worker is running when the base class frees the pixel buffer.
    Pool_StopWorkers();
    g_workerCount = savedWorkers;
    ImgTest::TearDown();
  }
  // 1: decoded on this thread; 2: by two pool workers.
  void UseWorkers(int n) {
    // Stops the pool while the count is still the one it was started with. The first call in a
    // test finds no workers of its own to stop.
    Pool_StopWorkers();
    g_workerCount = int8_t(n);
    if (n >= 2) {
      ASSERT_EQ(Pool_StartWorkers(), 0);
    }
  }
  // Unlike PixelBytes, this takes the size from the caller, which must not ask for more pixels
  // than rec holds.
  Bytes Pixels(uint32_t w, uint32_t h) const {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(rec.pixelBuffer);
    return Bytes(p, p + size_t(w) * h * 4);
  }
  int8_t savedWorkers = 1;
  // As a member it is built before SetUp and destroyed after TearDown, so the codecs stay bound
  // until the workers have stopped.
  CodecScope codecs;
};

Bytes AsBytes(const std::vector<uint32_t>& px) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(px.data());
  return Bytes(p, p + px.size() * 4);
}

TEST_F(ZcgTest, EveryCompressionWithOneAndTwoWorkers) {
  struct Case {
    const char* label;
    uint32_t w, h, kind;
    int32_t split;
  };
  const Case cases[] = {
      {"none", 37, 23, ZCG_KIND_NONE, -1},
      {"zlib 640x480, rows 0-239 and 240-479", 640, 480, ZCG_KIND_ZLIB, 240},
      {"zlib, all rows in part 1", 16, 9, ZCG_KIND_ZLIB, 0},
      {"snappy", 41, 17, ZCG_KIND_SNAPPY, 5},
      {"snappy, all rows in part 0", 8, 8, ZCG_KIND_SNAPPY, 8},
      {"webp", 29, 31, ZCG_KIND_WEBP, 13},
      {"none, one row", 5, 1, ZCG_KIND_NONE, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The width doubles as the seed, which gives the cases different noise.
    const std::vector<uint32_t> px = Picture(c.w, c.h, c.w);
    const Bytes file = Zcg(px, c.w, c.h, c.kind, c.split);
    Bytes results[2];
    for (int workers : {1, 2}) {
      UseWorkers(workers);
      ASSERT_EQ(Decode(CG_TYPE_ZCG, file), 0) << workers;
      EXPECT_EQ(rec.width, c.w);
      EXPECT_EQ(rec.height, c.h);
      // Decode clears the flag beforehand, so the 1 was set by this decode.
      EXPECT_EQ(rec.hasAlpha, 1);
      EXPECT_TRUE(Boxes().empty());
      results[workers - 1] = Pixels(c.w, c.h);
    }
    // The comparison is exact to the byte, so the WebP case passes only if its encoding is
    // lossless. One worker is held against the source and two against one, which ties all three
    // together.
    EXPECT_EQ(results[0], AsBytes(px));
    EXPECT_EQ(results[1], results[0]);
  }
}

TEST_F(ZcgTest, WrongMagicShowsTheBoxAndStillDecodes) {
  const std::vector<uint32_t> px = Picture(6, 4, 1);
  Bytes file = Zcg(px, 6, 4, ZCG_KIND_ZLIB);
  file[0] = 'X';
  UseWorkers(1);
  // A wrong magic is a warning: the box appears, but the result is 0 and the picture is complete.
  ASSERT_EQ(Decode(CG_TYPE_ZCG, file), 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "File Check Error.");
  EXPECT_EQ(Pixels(6, 4), AsBytes(px));
}

TEST_F(ZcgTest, DamagedParts) {
  const uint32_t w = 24, h = 10;
  const std::vector<uint32_t> px = Picture(w, h, 2);
  for (uint32_t kind : {ZCG_KIND_ZLIB, ZCG_KIND_SNAPPY}) {
    SCOPED_TRACE(kind);
    const Bytes good = Zcg(px, w, h, kind, 4);
    // The parts lie back to back after the header, so the stored size of part 0 is also the
    // distance to part 1.
    const uint32_t stored0 = Zcg_GetU32(good.data() + ZCG_OFF_STORED0);
    for (int part : {0, 1}) {
      Bytes bad = good;
      // Damage the start of a part's stream (zlib's header check, Snappy's
      // length) and its tail; the sizes in the header stay in range.
      const uint32_t at = ZCG_HEADER_SIZE + (part ? stored0 : 0);
      const uint32_t n = Zcg_GetU32(bad.data() + (part ? ZCG_OFF_STORED1 : ZCG_OFF_STORED0));
      bad[at] ^= 1;
      // Overwrites the second half of the part's stream: with n = 100, bytes 50 to 99 become 0xff.
      for (uint32_t i = n / 2; i < n; i++) bad[at + i] = 0xff;
      UseWorkers(1);
      // On one thread the damage fails the decode, and the number in the box is the part index
      // plus 1.
      EXPECT_EQ(Decode(CG_TYPE_ZCG, bad), -1);
      ASSERT_EQ(Boxes().size(), 1u);
      EXPECT_EQ(Boxes()[0], part ? "Uncompress Status Error 2." : "Uncompress Status Error 1.");
      // Two workers do not check: the other part is whole, no box.
      UseWorkers(2);
      EXPECT_EQ(Decode(CG_TYPE_ZCG, bad), 0);
      EXPECT_TRUE(Boxes().empty());
      const Bytes got = Pixels(w, h), want = AsBytes(px);
      // Part 0 holds 4 rows of 24 pixels at 4 bytes each, 384 bytes; part 1 starts there in the
      // output.
      const size_t split = size_t(w) * 4 * 4;
      // What a damaged part leaves behind is not fixed, so the comparison covers the other part
      // alone.
      if (part) {
        EXPECT_TRUE(std::equal(want.begin(), want.begin() + long(split), got.begin()));
      } else {
        EXPECT_TRUE(std::equal(want.begin() + long(split), want.end(), got.begin() + long(split)));
      }
    }
  }
}

TEST_F(ZcgTest, HeaderSizesAreNotTrusted) {
  const uint32_t w = 8, h = 6, total = w * h * 4;
  const std::vector<uint32_t> px = Picture(w, h, 3);
  struct Case {
    const char* label;
    uint32_t kind;
    uint32_t offset, value;   // header word to overwrite
    int result;
    const char* box;          // expected box, "" none
  };
  // The image takes 8 * 6 * 4 = 192 bytes, so 196 for part 0 is too much by itself. The value
  // 0xfffffff0 tests for overflow: added in 32 bits to a part 0 of 16 bytes or more, it would wrap
  // to a small sum. An unknown kind with valid sizes is no failure but leaves the picture zero.
  const Case cases[] = {
      {"part 0 larger than the image", ZCG_KIND_NONE, ZCG_OFF_RAW0, total + 4, -1, "Uncompress Status Error 1."},
      {"parts not adding up", ZCG_KIND_ZLIB, ZCG_OFF_RAW1, 4, -1, "Uncompress Status Error 2."},
      {"huge part 1", ZCG_KIND_SNAPPY, ZCG_OFF_RAW1, 0xfffffff0u, -1, "Uncompress Status Error 2."},
      {"part 0 past the file", ZCG_KIND_ZLIB, ZCG_OFF_STORED0, 0x7fffffff, -1, "Uncompress Status Error 1."},
      {"part 1 past the file", ZCG_KIND_NONE, ZCG_OFF_STORED1, total, -1, "Uncompress Status Error 2."},
      {"raw part longer than stored", ZCG_KIND_NONE, ZCG_OFF_STORED0, 4, -1, "Uncompress Status Error 1."},
      {"unknown compression", ZCG_KIND_NONE, ZCG_OFF_KIND, 4, 0, ""},
  };
  for (int workers : {1, 2}) {
    UseWorkers(workers);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.label << ", workers " << workers);
      Bytes f = Zcg(px, w, h, c.kind);
      // One word changes per case and the rest of the file stays valid, so the outcome can be put
      // down to that word.
      Zcg_PutU32(f.data() + c.offset, c.value);
      EXPECT_EQ(Decode(CG_TYPE_ZCG, f), c.result);
      if (c.box[0]) {
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0], c.box);
      } else {
        EXPECT_TRUE(Boxes().empty());
        EXPECT_EQ(Pixels(w, h), Bytes(total, 0));  // nothing decoded
      }
    }
  }
  // A header of a few bytes that claims the largest image: its parts are
  // refused before any pixels are allocated, so the target keeps its size.
  for (int workers : {1, 2}) {
    UseWorkers(workers);
    for (uint32_t kind : {ZCG_KIND_NONE, ZCG_KIND_ZLIB, ZCG_KIND_SNAPPY}) {
      SCOPED_TRACE(testing::Message() << "8192 x 8192, kind " << kind << ", workers " << workers);
      Bytes big = Zcg(px, w, h, kind);
      Zcg_PutU32(big.data() + ZCG_OFF_WIDTH, 8192);
      Zcg_PutU32(big.data() + ZCG_OFF_HEIGHT, 8192);
      // A good decode first gives rec a known size of 8 x 6; finding it again after the refusal
      // shows that the target was left alone.
      ASSERT_EQ(Decode(CG_TYPE_ZCG, Zcg(px, w, h, kind)), 0);
      EXPECT_EQ(Decode(CG_TYPE_ZCG, big), -1);
      ASSERT_EQ(Boxes().size(), 1u);
      EXPECT_EQ(Boxes()[0], "Uncompress Status Error 2.");  // the parts do not add up
      EXPECT_EQ(rec.width, w);
      EXPECT_EQ(rec.height, h);
      // Uncompressed parts have no expansion to judge; their case of a raw size above the stored
      // one is in the table above.
      if (kind == ZCG_KIND_NONE) continue;
      // Parts that add up, but whose few stored bytes no stream could
      // expand to half of 256 MiB.
      Zcg_PutU32(big.data() + ZCG_OFF_RAW0, 8192u * 8192u * 2);
      Zcg_PutU32(big.data() + ZCG_OFF_RAW1, 8192u * 8192u * 2);
      EXPECT_EQ(Decode(CG_TYPE_ZCG, big), -1);
      ASSERT_EQ(Boxes().size(), 1u);
      EXPECT_EQ(Boxes()[0], "Uncompress Status Error 1.");
      EXPECT_EQ(rec.width, w);
    }
  }
  // Too large, too short.
  Bytes f = Zcg(px, w, h, ZCG_KIND_NONE);
  // One row above 8192, the largest size allowed.
  Zcg_PutU32(f.data() + ZCG_OFF_HEIGHT, 8193);
  EXPECT_EQ(Decode(CG_TYPE_ZCG, f, "big.zcg"), -1);
  EXPECT_EQ(LastError(), "E100091:big.zcg");
  // The cut copy still claims 8193 rows, yet the expected report is the one for a bad file, not
  // the one for size.
  EXPECT_EQ(Decode(CG_TYPE_ZCG, Bytes(f.begin(), f.begin() + 55)), -1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "File Check Error.");
}

TEST_F(ZcgTest, WebpBandsMustFitTheImage) {
  // Bands of a 12-wide picture under a header that says 6 wide: they would
  // land skewed and overflow the buffer, so they are not decoded.
  const std::vector<uint32_t> px = Picture(12, 6, 4);
  Bytes f = Zcg(px, 12, 6, ZCG_KIND_WEBP, 3);
  // 12 x 6 and 6 x 12 are both 72 pixels, so the part sizes still add up and just the dimensions
  // of the bands give the mismatch away.
  Zcg_PutU32(f.data() + ZCG_OFF_WIDTH, 6);
  Zcg_PutU32(f.data() + ZCG_OFF_HEIGHT, 12);
  for (int workers : {1, 2}) {
    UseWorkers(workers);
    EXPECT_EQ(Decode(CG_TYPE_ZCG, f), 0);
    EXPECT_EQ(Pixels(6, 12), Bytes(6 * 12 * 4, 0));
  }
  // Without the WebP library: its box.
  Webp_Unbind();
  // Uncompressed files do not need the library and must still decode. The pool keeps its two
  // workers from the last pass of the loop.
  EXPECT_EQ(Decode(CG_TYPE_ZCG, Zcg(px, 12, 6, ZCG_KIND_NONE)), 0);
  f = Zcg(px, 12, 6, ZCG_KIND_NONE);
  // Relabelling an uncompressed file is enough, because the expected failure is the absent
  // library, not the content of the stream.
  Zcg_PutU32(f.data() + ZCG_OFF_KIND, ZCG_KIND_WEBP);
  EXPECT_EQ(Decode(CG_TYPE_ZCG, f), -1);
  ASSERT_EQ(Boxes().size(), 1u);
}

}  // namespace
