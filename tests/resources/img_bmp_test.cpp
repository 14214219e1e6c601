#include <png.h>

#include "tests/resources/img_test_support.h"

namespace {

using namespace imgtest;

struct BmpSpec {
  int32_t width, height;
  uint16_t bits;
  uint32_t compression = 0;
  uint32_t colorsUsed = 0;
  uint32_t paletteEntries = 0;   // written after the header
  uint32_t headerSize = 40;
};

// A bottom-up file. values[y * width + x], top row first: palette indices for
// 1 to 8 bits, 0xAARRGGBB otherwise.
Bytes MakeBmp(const BmpSpec& s, const std::vector<uint32_t>& palette, const std::vector<uint32_t>& values) {
  const uint32_t w = uint32_t(s.width < 0 ? -s.width : s.width), h = uint32_t(s.height < 0 ? -s.height : s.height);
  const uint32_t rowBytes = s.bits == 32 ? w * 4 : (w * s.bits + 31) / 32 * 4;
  const uint32_t offset = 14 + s.headerSize + s.paletteEntries * 4;
  Bytes b(offset + size_t(rowBytes) * h, 0);
  b[0] = 'B', b[1] = 'M';
  PutU32(b, 2, uint32_t(b.size()));
  PutU32(b, 10, offset);
  PutU32(b, 14, s.headerSize);
  PutU32(b, 18, uint32_t(s.width));
  PutU32(b, 22, uint32_t(s.height));
  PutU16(b, 26, 1);
  PutU16(b, 28, s.bits);
  PutU32(b, 30, s.compression);
  PutU32(b, 46, s.colorsUsed);
  for (uint32_t i = 0; i < s.paletteEntries && i < palette.size(); i++)
    PutU32(b, 14 + s.headerSize + i * 4, palette[i] & 0xffffff);
  for (uint32_t y = 0; y < h && !values.empty(); y++) {
    uint8_t* row = b.data() + offset + size_t(h - 1 - y) * rowBytes;
    for (uint32_t x = 0; x < w; x++) {
      const uint32_t v = values[size_t(y) * w + x];
      switch (s.bits) {
        case 1: row[x / 8] |= uint8_t((v & 1) << (7 - x % 8)); break;
        case 4: row[x / 2] |= uint8_t((v & 15) << (x % 2 ? 0 : 4)); break;
        case 8: row[x] = uint8_t(v); break;
        case 24: row[x * 3] = uint8_t(v), row[x * 3 + 1] = uint8_t(v >> 8), row[x * 3 + 2] = uint8_t(v >> 16); break;
        case 32: memcpy(row + x * 4, &v, 4); break;
      }
    }
  }
  return b;
}

// Random content for a spec and the pixels the engine must show for it.
struct BmpCase {
  const char* label;
  BmpSpec spec;
};

std::vector<uint32_t> RandomValues(const BmpSpec& s, uint32_t seed) {
  std::vector<uint32_t> v(size_t(s.width) * uint32_t(s.height));
  for (uint32_t& x : v) {
    uint32_t r = Rand(&seed);
    x = s.bits <= 8 ? r % (1u << s.bits) : (s.bits == 24 ? r & 0xffffff : r ^ (Rand(&seed) << 24));
  }
  return v;
}

std::vector<uint32_t> RandomPalette(uint32_t seed) {
  std::vector<uint32_t> p(256);
  for (uint32_t& c : p) c = Rand(&seed) & 0xffffff;
  return p;
}

uint32_t Expected(const BmpSpec& s, const std::vector<uint32_t>& pal, uint32_t v) {
  if (s.bits <= 8) return 0xff000000u | pal[v];
  if (s.bits == 24) return 0xff000000u | v;
  return v;
}

// The same pixels written as a PNG by libpng and read back through the
// engine's PNG path.
Bytes PngOf(const std::vector<uint32_t>& argb, uint32_t w, uint32_t h) {
  png_image img;
  memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = w;
  img.height = h;
  img.format = PNG_FORMAT_BGRA;
  png_alloc_size_t n = 0;
  EXPECT_TRUE(png_image_write_to_memory(&img, nullptr, &n, 0, argb.data(), 0, nullptr));
  Bytes out(n);
  EXPECT_TRUE(png_image_write_to_memory(&img, out.data(), &n, 0, argb.data(), 0, nullptr));
  out.resize(n);
  return out;
}

class BmpTest : public ImgTest {};

TEST_F(BmpTest, DecodesEveryDepthPixelByPixel) {
  const BmpCase cases[] = {
      {"1-bit, 33 wide (8 bytes a row)", {33, 3, 1, 0, 0, 2}},
      {"1-bit, colours-used 2", {9, 2, 1, 0, 2, 2}},
      {"4-bit, odd width", {7, 4, 4, 0, 0, 16}},
      {"4-bit, short palette by colours-used", {5, 2, 4, 0, 16, 16}},
      {"8-bit", {13, 5, 8, 0, 0, 256}},
      {"24-bit, padded rows", {3, 2, 24}},
      {"24-bit, 1 wide", {1, 4, 24}},
      {"32-bit, alpha as stored", {6, 3, 32}},
      {"8-bit, V5 header (palette after it)", {4, 3, 8, 0, 0, 256, 124}},
  };
  uint32_t seed = 7;
  CodecScope codecs;
  for (const BmpCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<uint32_t> pal = RandomPalette(seed++);
    const std::vector<uint32_t> values = RandomValues(c.spec, seed++);
    ASSERT_EQ(Decode(CG_TYPE_BMP, MakeBmp(c.spec, pal, values)), 0);
    ASSERT_EQ(rec.width, uint32_t(c.spec.width));
    ASSERT_EQ(rec.height, uint32_t(c.spec.height));
    EXPECT_EQ(rec.hasAlpha, c.spec.bits == 32 ? 1 : 0);
    std::vector<uint32_t> want;
    for (uint32_t v : values) want.push_back(Expected(c.spec, pal, v));
    for (uint32_t y = 0; y < rec.height; y++)
      for (uint32_t x = 0; x < rec.width; x++)
        ASSERT_EQ(Px(x, y), want[y * rec.width + x]) << x << "," << y;
    // An independent decoder of the same pixels agrees.
    const Bytes bmpPixels = PixelBytes();
    ASSERT_EQ(Decode(CG_TYPE_PNG, PngOf(want, rec.width, rec.height)), 0);
    EXPECT_EQ(PixelBytes(), bmpPixels);
  }
}

TEST_F(BmpTest, RefusalsReportTheirCodes) {
  struct Bad {
    const char* label;
    BmpSpec spec;
    void (*damage)(Bytes&);
    const char* error;
  };
  const Bad cases[] = {
      {"not BM", {2, 2, 24}, [](Bytes& b) { b[1] = 'X'; }, "E100070:bad.bmp"},
      {"empty file", {2, 2, 24}, [](Bytes& b) { b.clear(); }, "E100070:bad.bmp"},
      {"pixel offset 10", {2, 2, 24}, [](Bytes& b) { PutU32(b, 10, 10); }, "E100080:bad.bmp"},
      {"pixel offset past the file", {2, 2, 24}, [](Bytes& b) { PutU32(b, 10, uint32_t(b.size())); },
       "E100080:bad.bmp"},
      {"8193 wide", {8193, 1, 24}, nullptr, "E100091:bad.bmp"},
      {"8193 high", {1, 8193, 24}, nullptr, "E100091:bad.bmp"},
      {"negative width", {-5, 2, 24}, nullptr, "E100091:bad.bmp"},
      {"top-down", {2, -2, 24}, nullptr, "E100092:bad.bmp"},
      {"run-length 8-bit", {4, 2, 8, 1, 0, 256}, nullptr, "E100090:bad.bmp"},
      {"run-length 4-bit", {4, 2, 4, 2, 0, 16}, nullptr, "E100090:bad.bmp"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes f = MakeBmp(c.spec, RandomPalette(1), {});
    if (c.damage) c.damage(f);
    const uint32_t oldW = rec.width;
    EXPECT_EQ(Decode(CG_TYPE_BMP, f, "bad.bmp"), -1);
    EXPECT_EQ(LastError(), c.error);
    EXPECT_EQ(g_quitRequested, 1);
    g_quitRequested = 0;
    // A refused size never reaches the record.
    if (c.spec.width > 8192 || c.spec.width < 0) {
      EXPECT_EQ(rec.width, oldW);
    }
  }
}

TEST_F(BmpTest, UntrustedSizesStayInsideTheFileAndTheBuffer) {
  // 16 bits: the size is right, the pixels are not written.
  ASSERT_EQ(Decode(CG_TYPE_BMP, MakeBmp({3, 2, 16}, {}, {})), 0);
  EXPECT_EQ(rec.width, 3u);
  EXPECT_EQ(rec.height, 2u);
  for (uint32_t y = 0; y < 2; y++)
    for (uint32_t x = 0; x < 3; x++) EXPECT_EQ(Px(x, y), 0u);
  Img_FixTransparentColor(&rec);
  EXPECT_EQ(Px(2, 1), CG_TRANSPARENT_FILL);

  // A colours-used count far beyond 256 and beyond the file.
  std::vector<uint32_t> pal = RandomPalette(3);
  std::vector<uint32_t> idx = {0, 1, 2, 3};
  Bytes f = MakeBmp({4, 1, 8, 0, 0, 4}, pal, idx);
  PutU32(f, 46, 0x7fffffff);
  ASSERT_EQ(Decode(CG_TYPE_BMP, f), 0);
  EXPECT_EQ(Px(3, 0), 0xff000000u | pal[3]);

  // Indices past the palette the file holds read opaque black.
  idx = {200, 255, 1, 0};
  f = MakeBmp({4, 1, 8, 0, 2, 2}, pal, idx);
  ASSERT_EQ(Decode(CG_TYPE_BMP, f), 0);
  EXPECT_EQ(Px(0, 0), 0xff000000u);
  EXPECT_EQ(Px(1, 0), 0xff000000u);
  EXPECT_EQ(Px(2, 0), 0xff000000u | pal[1]);

  // A file cut inside its pixel rows: the bottom rows (stored first) are
  // there, the missing ones stay empty.
  std::vector<uint32_t> rgb = RandomValues({4, 4, 24}, 9);
  f = MakeBmp({4, 4, 24}, {}, rgb);
  f.resize(54 + 12 + 5);  // one whole row (12 bytes) and 5 bytes of the next
  ASSERT_EQ(Decode(CG_TYPE_BMP, f), 0);
  EXPECT_EQ(Px(0, 3), 0xff000000u | rgb[12]);
  EXPECT_EQ(Px(0, 2), 0xff000000u | rgb[8]);
  EXPECT_EQ(Px(1, 2), 0xff000000u | (rgb[9] & 0xffff));  // two bytes there, red read as 0
  EXPECT_EQ(Px(3, 0), 0u);
}

TEST_F(BmpTest, AllocationRules) {
  // A new image replaces the buffer of the previous one.
  ASSERT_EQ(Decode(CG_TYPE_BMP, MakeBmp({2, 2, 24}, {}, RandomValues({2, 2, 24}, 1))), 0);
  ASSERT_EQ(Decode(CG_TYPE_BMP, MakeBmp({5, 3, 24}, {}, RandomValues({5, 3, 24}, 2))), 0);
  EXPECT_EQ(rec.width, 5u);
  EXPECT_EQ(rec.pixels, rec.pixelBuffer);
  // Too wide for any buffer: the size box and 100010.
  Plat_DialogLogClear();
  EXPECT_EQ(Img_AllocPixels(nullptr, 8193, 2, "x"), nullptr);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].find("X=8193, Y=2"), std::string::npos);
  EXPECT_EQ(LastError(), Err_MessageForCode(100010));
  // Too tall is the same rule: the size box and 100010.
  Plat_DialogLogClear();
  EXPECT_EQ(Img_AllocPixels(nullptr, 2, 8193, "x"), nullptr);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].find("X=2, Y=8193"), std::string::npos);
  EXPECT_EQ(LastError(), Err_MessageForCode(100010));
  // Far beyond: the same, never an allocation attempt.
  Plat_DialogLogClear();
  EXPECT_EQ(Img_AllocPixels(nullptr, 8192, int64_t(1) << 40, "huge"), nullptr);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(LastError(), Err_MessageForCode(100010));
}

}  // namespace
