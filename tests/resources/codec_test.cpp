/*
 * Exercises the zlib, Snappy, PNG and WebP codecs through global function pointers that the bind
 * calls fill from loadable libraries, and through the checked helpers built on them. The fixture
 * binds all four libraries before a test and unloads them afterwards, because the pointers, the
 * library registry and the dialog log are shared by the whole process. Codec tests compress and
 * decode generated bytes, then check the result, the status and guard bytes beyond the output. PNG
 * input is built with libpng directly, so the reader is compared with pixels computed here. The
 * last tests hide libraries or exports and compare the logged dialog boxes and the remaining
 * pointers.
 */
#include "resources/codec.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dialog/plat_dialog.h"
#include "platform/library/plat_library.h"
#include "platform/text/plat_text.h"

namespace {

using Bytes = std::vector<uint8_t>;

class CodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset has to precede the binds: a previous test may have unregistered a library or
    // hidden exports, and the binds would then meet that altered registry.
    Plat_ResetLibraries();
    Plat_DialogEchoToStderr(false);
    Plat_DialogLogClear();
    Codec_BindZlib();
    Codec_BindPng();
    Codec_BindSnappy();
    Webp_Bind();
    // A startup library or entry that failed to bind would have logged a box. Webp_Bind logs
    // nothing on failure, so the WebP round trip checks g_webpAvailable itself.
    ASSERT_TRUE(Plat_DialogLog().empty());
  }
  void TearDown() override {
    // Closes an image left open by a test that stopped between preload and end. It must run before
    // the unload, while the library is still loaded, and the null check covers tests that finish
    // with PNG unbound.
    if (g_pngEnd) g_pngEnd();
    Codec_UnloadStartupLibraries();
    Webp_Unbind();
    Plat_ResetLibraries();
    Plat_DialogLogClear();
    Plat_DialogEchoToStderr(true);
  }
};

// Compressible but not trivial: runs mixed with a byte pattern.
Bytes Sample(size_t n) {
  // The seed is fixed and unsigned arithmetic wraps, so every run gets the same bytes. Blocks of
  // 64 bytes cycle in threes: bytes 0 to 63 come from the generator, 64 to 191 follow i * 7, and
  // 192 starts generator bytes again. Byte 64, for example, is 448 mod 256 = 192.
  Bytes b(n);
  uint32_t x = 12345;
  for (size_t i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    b[i] = (i / 64) % 3 == 0 ? uint8_t(x >> 24) : uint8_t(i * 7);
  }
  return b;
}

Bytes Deflate(const Bytes& raw, int level) {
  // Leaves room for input that does not shrink, as at level 0, where data is only stored: 100000
  // bytes get 110064, and empty input still gets 64 for the stream's own framing.
  Bytes out(raw.size() + raw.size() / 10 + 64);
  // In and out parameter: it carries the capacity into the call and the compressed length back,
  // which then trims the vector.
  uint32_t n = uint32_t(out.size());
  EXPECT_EQ(Codec_Deflate(out.data(), &n, raw.data(), uint32_t(raw.size()), level), 0);
  out.resize(n);
  return out;
}

// ---- zlib ----

TEST_F(CodecTest, ZlibRoundTrip) {
  // Sizes 0 and 1 are the edge cases; 100000 is larger than zlib's 32 KB window.
  for (size_t size : {size_t(0), size_t(1), size_t(1000), size_t(100000)}) {
    for (int level : {0, 1, 9}) {
      Bytes raw = Sample(size);
      Bytes z = Deflate(raw, level);
      // The extra byte is a guard that must keep 0xee. It also gives the size 0 case a real buffer
      // to point at.
      Bytes back(size + 1, 0xee);
      EXPECT_EQ(Codec_InflateExact(back.data(), uint32_t(size), z.data(), uint32_t(z.size())), 0)
          << size << " " << level;
      EXPECT_EQ(Bytes(back.begin(), back.begin() + long(size)), raw);
      EXPECT_EQ(back[size], 0xee) << "wrote past the size";
    }
  }
}

TEST_F(CodecTest, ZlibFailures) {
  Bytes raw = Sample(5000);
  Bytes z = Deflate(raw, 9);
  // One altered byte in the middle leaves the length and the header as they were, so the fault can
  // only be found while inflating.
  Bytes damaged = z;
  damaged[damaged.size() / 2] ^= 0x55;
  Bytes truncated(z.begin(), z.begin() + long(z.size() / 2));
  Bytes out(6000);
  // The size is exact, not a capacity. The stream holds 5000 bytes, so asking for 4999 runs out of
  // room and gives the buffer error, while 5001 is reported as a data error although the stream
  // itself is intact.
  struct Case {
    const char* label;
    const Bytes* src;
    uint32_t size;
    int status;
  } cases[] = {
      {"damaged", &damaged, 5000, ZTZLB_DATA_ERROR},
      {"truncated", &truncated, 5000, ZTZLB_DATA_ERROR},
      {"too small", &z, 4999, ZTZLB_BUF_ERROR},
      {"shorter than expected", &z, 5001, ZTZLB_DATA_ERROR},
  };
  // The output buffer has 6000 bytes, more than any size asked for here, so each case stays within
  // it.
  for (const Case& c : cases)
    EXPECT_EQ(Codec_InflateExact(out.data(), c.size, c.src->data(), uint32_t(c.src->size())), c.status)
        << c.label;

  // The adapter itself keeps zlib's shape: a stream shorter than the
  // capacity succeeds and reports what it wrote.
  uint32_t n = 6000;
  EXPECT_EQ(g_zlibUncompress(out.data(), &n, z.data(), uint32_t(z.size())), 0);
  EXPECT_EQ(n, 5000u);

  // Four bytes cannot hold even the 2-byte header and 4-byte checksum of a zlib stream.
  uint32_t small = 4;
  EXPECT_EQ(Codec_Deflate(out.data(), &small, raw.data(), uint32_t(raw.size()), 9), ZTZLB_BUF_ERROR);
}

TEST_F(CodecTest, UnboundHelpersRefuse) {
  Codec_UnloadStartupLibraries();
  // These bytes are not a compressed stream, but the expected status is the unbound one: the
  // helpers must look at their pointer before they look at the data.
  Bytes raw = Sample(10), out(64);
  uint32_t n = 64;
  EXPECT_EQ(g_zlibUncompress, nullptr);
  EXPECT_EQ(Codec_InflateExact(out.data(), 10, raw.data(), 10), CODEC_UNBOUND);
  EXPECT_EQ(Codec_Deflate(out.data(), &n, raw.data(), 10, 9), CODEC_UNBOUND);
  EXPECT_EQ(Codec_SnpUncompressExact(out.data(), 10, raw.data(), 10), CODEC_UNBOUND);
  EXPECT_EQ(Codec_SnpCompress(raw.data(), 10, out.data(), &n), CODEC_UNBOUND);
  // This helper returns a length and has no status, so 0 stands for unbound here.
  EXPECT_EQ(Codec_SnpCompressedLength(10), 0u);
  EXPECT_FALSE(Codec_PngReadable());
}

// ---- Snappy ----

Bytes SnpCompress(const Bytes& raw) {
  // The buffer is sized by the worst-case helper, and n goes in as that capacity and comes back as
  // the length used.
  Bytes out(Codec_SnpCompressedLength(uint32_t(raw.size())));
  uint32_t n = uint32_t(out.size());
  EXPECT_EQ(Codec_SnpCompress(raw.data(), uint32_t(raw.size()), out.data(), &n), 0);
  out.resize(n);
  return out;
}

TEST_F(CodecTest, SnappyRoundTrip) {
  for (size_t size : {size_t(0), size_t(1), size_t(1000), size_t(100000)}) {
    Bytes raw = Sample(size);
    Bytes s = SnpCompress(raw);
    uint32_t declared = 0;
    // Reads the original length recorded in the stream, which lets a caller size its buffer before
    // decompressing.
    EXPECT_EQ(g_snpUncompressedLength(s.data(), uint32_t(s.size()), &declared), 0);
    EXPECT_EQ(declared, size);
    Bytes back(size + 1, 0xee);
    EXPECT_EQ(Codec_SnpUncompressExact(back.data(), uint32_t(size), s.data(), uint32_t(s.size())), 0);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + long(size)), raw);
    EXPECT_EQ(back[size], 0xee);
  }
  // Integer division makes this 32 + 1000 + 166 = 1198. For 0xffffffff the same sum exceeds 32
  // bits, and the helper gives 0 instead of a small wrapped value that would lead to a short
  // buffer.
  EXPECT_EQ(Codec_SnpCompressedLength(1000), 32u + 1000u + 1000u / 6);
  EXPECT_EQ(Codec_SnpCompressedLength(0xffffffffu), 0u);  // no 32-bit buffer can hold it
}

TEST_F(CodecTest, SnappyFailures) {
  Bytes raw = Sample(3000);
  Bytes s = SnpCompress(raw);
  Bytes garbage = {0xff, 0xff, 0xff, 0xff, 0x0f, 1, 2, 3};
  Bytes truncated(s.begin(), s.begin() + long(s.size() / 2));
  Bytes out(4000);
  // No status column, unlike the zlib cases: callers may only rely on a nonzero result. The last
  // two rows again show that the size must match the 3000 bytes exactly, in both directions.
  struct Case {
    const char* label;
    const Bytes* src;
    uint32_t size;
  } cases[] = {
      {"garbage", &garbage, 3000},
      {"truncated", &truncated, 3000},
      {"too small", &s, 2999},
      {"shorter than expected", &s, 3001},
  };
  for (const Case& c : cases)
    EXPECT_NE(Codec_SnpUncompressExact(out.data(), c.size, c.src->data(), uint32_t(c.src->size())), 0)
        << c.label;
  // Far below the worst case for 3000 bytes, which is 32 + 3000 + 500 = 3532.
  uint32_t small = 100;
  EXPECT_NE(Codec_SnpCompress(raw.data(), uint32_t(raw.size()), out.data(), &small), 0);
}

// ---- PNG ----

// Writes a PNG in memory with libpng itself, from packed rows.
void PngWriteMem(png_structp png, png_bytep data, size_t n) {
  // The I/O pointer is the vector passed to png_set_write_fn. libpng delivers the file in pieces,
  // so each one is appended.
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
// Does nothing, but must exist: given a null flush function, libpng falls back to its own, which
// treats the I/O pointer as a FILE.
void PngFlushMem(png_structp) {}

// MakePng fills this by position, so the order of the members matters. trnsAlpha and trnsKey both
// end up in the tRNS chunk and are meant for different colour types, so a picture uses at most one
// of them.
struct PngSpec {
  int width, height, colorType, depth;
  bool interlace;
  std::vector<png_color> palette;
  Bytes trnsAlpha;                  // palette alpha table
  bool trnsKey = false;             // colour key for RGB
  png_color_16 key{};
};

// Rows must already be packed as PNG stores them: samples at the file's bit depth, 16-bit ones
// with the high byte first.
Bytes WritePng(const PngSpec& s, const std::vector<Bytes>& rows) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, so this has to be set before the first call that
  // can fail. The test is marked as failed and the caller gets an empty file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng failed writing the fixture";
    return {};
  }
  png_set_write_fn(png, &out, PngWriteMem, PngFlushMem);
  // The header, palette and transparency are only stored in info by these calls. png_write_info
  // then emits them, so all of them must come before it.
  png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), s.depth, s.colorType,
               s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
  if (!s.trnsAlpha.empty()) png_set_tRNS(png, info, s.trnsAlpha.data(), int(s.trnsAlpha.size()), nullptr);
  if (s.trnsKey) png_set_tRNS(png, info, nullptr, 0, const_cast<png_color_16*>(&s.key));
  png_write_info(png, info);
  // png_write_image wants the whole picture as row pointers. It runs the interlace passes itself,
  // which is why interlaced kinds need no special rows.
  std::vector<png_bytep> pointers;
  for (const Bytes& r : rows) pointers.push_back(const_cast<png_bytep>(r.data()));
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// 16-bit channel values whose high and low bytes differ, so that a wrong
// reduction to 8 bits shows.
uint16_t Chan(int x, int y, int c) {
  // Chan(1, 0, 0) is 0x2505: a reader that keeps the high byte gives 0x25, and one that takes the
  // low byte gives 0x05. The factor 71 keeps the channels apart, so swapped red and blue show too.
  return uint16_t((((x * 37 + y * 11 + c * 71) & 0xff) << 8) | ((x * 5 + y * 3 + c) & 0xff));
}

// The palette size is set apart from the depth: "palette8 with alpha" stores 8-bit indices but has
// only 1 << 3 = 8 colours. paletteBits must not exceed depth, or an index would not fit its
// sample.
struct PngKind {
  const char* label;
  int colorType, depth;
  bool interlace;
  int paletteBits;  // 0: no palette
  bool paletteAlpha;
  bool rgbKey;
};

// Builds a PNG of the kind and the BGRA pixels a reader must give for it.
Bytes MakePng(const PngKind& k, int w, int h, Bytes* expected, bool* hasAlpha) {
  PngSpec s{w, h, k.colorType, k.depth, k.interlace, {}, {}, false, {}};
  int colors = k.paletteBits ? (1 << k.paletteBits) : 0;
  for (int i = 0; i < colors; i++)
    s.palette.push_back({png_byte(i * 40 + 3), png_byte(255 - i * 30), png_byte(i * 17)});
  // Spreads alpha evenly over the palette: 4 entries get 0, 85, 170 and 255. The division needs at
  // least two colours, so paletteBits must be 1 or more here.
  if (k.paletteAlpha)
    for (int i = 0; i < colors; i++) s.trnsAlpha.push_back(png_byte(i * 255 / (colors - 1)));
  // The key is the 8-bit colour of pixel (0, 0): red 0, green 71, blue 142. It is reduced to 8
  // bits, so it suits only kinds of depth 8.
  if (k.rgbKey) {
    s.trnsKey = true;
    s.key.red = Chan(0, 0, 0) >> 8;
    s.key.green = Chan(0, 0, 1) >> 8;
    s.key.blue = Chan(0, 0, 2) >> 8;
  }
  *hasAlpha = (k.colorType & PNG_COLOR_MASK_ALPHA) || k.paletteAlpha || k.rgbKey;
  bool gray = !(k.colorType & PNG_COLOR_MASK_COLOR);
  bool alphaChan = k.colorType & PNG_COLOR_MASK_ALPHA;
  // A palette type also carries the colour flag, so it does not count as grey and needs its own
  // test to get one sample per pixel. Grey with alpha comes to 2, RGB with alpha to 4.
  int channels = (gray ? 1 : k.paletteBits ? 1 : 3) + (alphaChan ? 1 : 0);
  expected->assign(size_t(w) * h * 4, 0);
  std::vector<Bytes> rows;
  for (int y = 0; y < h; y++) {
    // Rounds up to whole bytes: 13 pixels of 1 bit take (13 + 7) / 8 = 2 bytes, and 13 of 4 bits
    // take 7.
    Bytes row((size_t(w) * channels * k.depth + 7) / 8, 0);
    for (int x = 0; x < w; x++) {
      uint8_t* e = &(*expected)[(size_t(y) * w + x) * 4];
      uint16_t v[4];  // the stored samples (at the PNG's depth), in file order
      if (k.paletteBits) {
        // Moving the start by 3 in each row makes neighbouring rows differ, so a skipped or
        // repeated row shows.
        int index = (x + y * 3) % colors;
        v[0] = uint16_t(index);
        e[0] = s.palette[index].blue, e[1] = s.palette[index].green, e[2] = s.palette[index].red;
        e[3] = k.paletteAlpha ? s.trnsAlpha[index] : 255;
      } else if (gray && k.depth < 8) {
        // Low depths are stretched to the full range: at 4 bits a sample of 5 becomes 5 * 255 / 15
        // = 85, and at 1 bit the values are 0 and 255.
        int max = (1 << k.depth) - 1;
        v[0] = uint16_t((x + y) % (max + 1));
        e[0] = e[1] = e[2] = uint8_t(v[0] * 255 / max);
        e[3] = 255;
      } else {
        for (int c = 0; c < channels; c++) {
          uint16_t full = Chan(x, y, c);
          // Puts the key colour on a grid of pixels. No other pixel matches it by accident in the
          // 13 by 7 pictures, because 37x + 11y is a multiple of 256 only at (0, 0).
          if (k.rgbKey && x % 4 == 0 && y % 3 == 0) full = uint16_t(Chan(0, 0, c) & 0xff00);
          v[c] = k.depth == 16 ? full : uint16_t(full >> 8);
        }
        auto hi = [&](int c) { return uint8_t(k.depth == 16 ? v[c] >> 8 : v[c]); };
        if (gray) {
          e[0] = e[1] = e[2] = hi(0);
          e[3] = alphaChan ? hi(1) : 255;
        } else {
          // The file stores red, green, blue, while the reader must deliver blue first.
          e[0] = hi(2), e[1] = hi(1), e[2] = hi(0);
          e[3] = alphaChan ? hi(3) : 255;
          // Only alpha changes: a pixel that matches the key keeps its colour.
          if (k.rgbKey && x % 4 == 0 && y % 3 == 0) e[3] = 0;
        }
      }
      for (int c = 0; c < channels; c++) {
        // Position of the sample counted in bits from the start of the row, which serves all
        // depths alike.
        size_t bit = (size_t(x) * channels + c) * k.depth;
        if (k.depth == 16) {
          row[bit / 8] = uint8_t(v[c] >> 8);
          row[bit / 8 + 1] = uint8_t(v[c]);
        } else if (k.depth == 8) {
          row[bit / 8] = uint8_t(v[c]);
        } else {
          // Samples below 8 bits fill a byte from its high end. At 4 bits, pixel 0 is shifted by 4
          // and pixel 1 by 0; at 1 bit, pixel 2 is shifted by 5. The OR relies on the row starting
          // as zeros.
          row[bit / 8] |= uint8_t(v[c] << (8 - k.depth - bit % 8));
        }
      }
    }
    rows.push_back(row);
  }
  return WritePng(s, rows);
}

// Preload, load and end as the image decoder calls them.
int ReadPng(const Bytes& file, int* w, int* h, uint8_t* noAlpha, Bytes* pixels) {
  // Preload keeps the opened image inside the library and reports its size, so the caller can
  // allocate before the load. A failed preload returns here without the end call, which TearDown
  // makes.
  int status = g_pngPreload("test.png", file.data(), uint32_t(file.size()), w, h, noAlpha);
  if (status != 0) return status;
  // The filler makes a pixel the loader skipped differ from the expected picture.
  pixels->assign(size_t(*w) * *h * 4, 0xcd);
  // The arguments are the row count and the stride in bytes, not the width and height.
  status = g_pngLoad(pixels->data(), *h, *w * 4);
  g_pngEnd();
  return status;
}

TEST_F(CodecTest, PngReadsEveryKindAsBgra) {
  const PngKind kinds[] = {
      {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 0, false, false},
      {"rgb8", PNG_COLOR_TYPE_RGB, 8, false, 0, false, false},
      {"rgb8 colour key", PNG_COLOR_TYPE_RGB, 8, false, 0, false, true},
      {"grey8", PNG_COLOR_TYPE_GRAY, 8, false, 0, false, false},
      {"grey1", PNG_COLOR_TYPE_GRAY, 1, false, 0, false, false},
      {"grey4", PNG_COLOR_TYPE_GRAY, 4, false, 0, false, false},
      {"grey+alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, 0, false, false},
      {"palette8 with alpha", PNG_COLOR_TYPE_PALETTE, 8, false, 3, true, false},
      {"palette4", PNG_COLOR_TYPE_PALETTE, 4, false, 4, false, false},
      {"palette2 with alpha", PNG_COLOR_TYPE_PALETTE, 2, false, 2, true, false},
      {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, 0, false, false},
      {"grey16", PNG_COLOR_TYPE_GRAY, 16, false, 0, false, false},
      {"rgba8 interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, 0, false, false},
      {"rgb16 interlaced", PNG_COLOR_TYPE_RGB, 16, true, 0, false, false},
      {"palette4 interlaced", PNG_COLOR_TYPE_PALETTE, 4, true, 4, false, false},
  };
  // At 13 by 7, rows of 1, 2 and 4-bit samples end inside a byte, and the interlace passes do not
  // divide evenly, so padding errors show.
  for (const PngKind& k : kinds) {
    Bytes expected;
    bool hasAlpha = false;
    Bytes file = MakePng(k, 13, 7, &expected, &hasAlpha);
    int w = 0, h = 0;
    // Neither 0 nor 1, so a flag that was not written fails the check below. The flag is inverted:
    // 1 means the picture has no alpha.
    uint8_t noAlpha = 9;
    Bytes pixels;
    ASSERT_EQ(ReadPng(file, &w, &h, &noAlpha, &pixels), 0) << k.label;
    EXPECT_EQ(w, 13) << k.label;
    EXPECT_EQ(h, 7) << k.label;
    EXPECT_EQ(noAlpha, hasAlpha ? 0 : 1) << k.label;
    EXPECT_EQ(pixels, expected) << k.label;
  }
}

TEST_F(CodecTest, PngWriterRoundTrip) {
  const int w = 21, h = 9;
  Bytes src(size_t(w) * h * 4);
  for (size_t i = 0; i < src.size(); i++) src[i] = uint8_t(i * 31 + i / 7);
  for (int hasAlpha : {1, 0}) {
    for (int level : {0, 9}) {
      FILE* f = tmpfile();
      ASSERT_NE(f, nullptr);
      // The writer takes an open FILE and leaves it open and positioned at the end, which is how
      // ftell gives the length.
      ASSERT_EQ(g_pngSave(f, src.data(), w, h, hasAlpha, level), 0);
      long size = ftell(f);
      rewind(f);
      Bytes file(size_t(size > 0 ? size : 0));
      ASSERT_EQ(fread(file.data(), 1, file.size(), f), file.size());
      fclose(f);
      // The signature takes 8 bytes and the IHDR chunk 25, so anything up to 33 has no image data.
      ASSERT_GT(file.size(), 33u);
      // The colour type sits at offset 25: 8 of signature, 8 of chunk length and type, 4 each of
      // width and height, 1 of depth.
      EXPECT_EQ(file[25], hasAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);

      int rw = 0, rh = 0;
      uint8_t noAlpha = 9;
      Bytes pixels;
      ASSERT_EQ(ReadPng(file, &rw, &rh, &noAlpha, &pixels), 0);
      EXPECT_EQ(rw, w);
      EXPECT_EQ(rh, h);
      EXPECT_EQ(noAlpha, hasAlpha ? 0 : 1);
      // Without alpha the source's fourth bytes are not stored, and the reader fills in 255.
      Bytes expected = src;
      if (!hasAlpha)
        for (size_t i = 3; i < expected.size(); i += 4) expected[i] = 255;
      EXPECT_EQ(pixels, expected) << "alpha " << hasAlpha << " level " << level;
    }
  }
  FILE* f = tmpfile();
  EXPECT_NE(g_pngSave(f, src.data(), w, h, 1, 10), 0);  // not a zlib level
  EXPECT_NE(g_pngSave(f, src.data(), 0, h, 1, 9), 0);
  fclose(f);
}

// For tests that need only a valid file: the expected pixels and the alpha flag are thrown away.
Bytes GreyPng(int w, int h) {
  PngKind k{"grey", PNG_COLOR_TYPE_GRAY, 8, false, 0, false, false};
  Bytes expected;
  bool alpha;
  return MakePng(k, w, h, &expected, &alpha);
}

TEST_F(CodecTest, PngPreloadFailures) {
  Bytes garbage = Sample(200);
  Bytes good = GreyPng(16, 16);
  Bytes headerOnly(good.begin(), good.begin() + 33);  // signature and IHDR, nothing after
  Bytes badCrc = good;
  badCrc[20] ^= 1;  // the width inside IHDR, so its CRC no longer matches
  // Sizes over the limit have a status of their own. These rows place the limit at 8192 or above
  // and below 9000, for width and height alike.
  struct Case {
    const char* label;
    Bytes file;
    int status;
  } cases[] = {
      {"garbage", garbage, ZTPNG_ERROR},
      {"empty", {}, ZTPNG_ERROR},
      {"signature only", Bytes(good.begin(), good.begin() + 8), ZTPNG_ERROR},
      {"header only", headerOnly, ZTPNG_ERROR},
      {"bad header crc", badCrc, ZTPNG_ERROR},
      {"8192 wide", GreyPng(8192, 1), ZTPNG_OK},
      {"9000 wide", GreyPng(9000, 1), ZTPNG_TOO_LARGE},
      {"9000 high", GreyPng(1, 9000), ZTPNG_TOO_LARGE},
  };
  for (const Case& c : cases) {
    int w = 0, h = 0;
    uint8_t noAlpha = 0;
    EXPECT_EQ(g_pngPreload("x.png", c.file.data(), uint32_t(c.file.size()), &w, &h, &noAlpha), c.status)
        << c.label;
    // Called after failed preloads as well, so nothing carries over into the next case.
    g_pngEnd();
  }
  // A header claiming a huge size is told apart from a damaged file.
  Bytes huge = GreyPng(1, 1);
  huge[16] = 0x00, huge[17] = 0x10, huge[18] = 0x00, huge[19] = 0x00;  // width 1048576
  // The checksum covers the chunk's type and data, 4 + 13 = 17 bytes from offset 12, and is stored
  // high byte first at 29 to 32. Without the new value the file would count as damaged and not as
  // too large.
  uint32_t crc = uint32_t(crc32(0, huge.data() + 12, 17));
  huge[29] = uint8_t(crc >> 24), huge[30] = uint8_t(crc >> 16), huge[31] = uint8_t(crc >> 8),
  huge[32] = uint8_t(crc);
  int w, h;
  uint8_t noAlpha;
  EXPECT_EQ(g_pngPreload("x.png", huge.data(), uint32_t(huge.size()), &w, &h, &noAlpha), ZTPNG_TOO_LARGE);
  g_pngEnd();
}

TEST_F(CodecTest, PngDamagedImageDataLeavesNoUndefinedPixels) {
  Bytes good = GreyPng(64, 64);
  // The final 12 bytes are the IEND chunk and the 4 before them the data chunk's checksum, so 24
  // bytes of compressed data go as well. The header is untouched, and preload still succeeds.
  Bytes cut(good.begin(), good.end() - 40);  // part of the image data is missing
  int w = 0, h = 0;
  uint8_t noAlpha = 0;
  ASSERT_EQ(g_pngPreload("x.png", cut.data(), uint32_t(cut.size()), &w, &h, &noAlpha), 0);
  Bytes pixels(size_t(w) * h * 4, 0xcd);
  EXPECT_EQ(g_pngLoad(pixels.data(), h, w * 4), ZTPNG_ERROR);
  // On failure the whole buffer is zeroed, including rows that had been decoded before the data
  // ran out, so neither the filler nor half a picture remains.
  EXPECT_EQ(pixels, Bytes(pixels.size(), 0));
  g_pngEnd();

  // A stride too small for a row is refused before anything is written.
  ASSERT_EQ(g_pngPreload("x.png", good.data(), uint32_t(good.size()), &w, &h, &noAlpha), 0);
  Bytes small(size_t(w) * h * 4, 0xcd);
  // A row of 64 pixels needs 256 bytes and the stride offers 252.
  EXPECT_EQ(g_pngLoad(small.data(), h, w * 4 - 4), ZTPNG_ERROR);
  EXPECT_EQ(small, Bytes(small.size(), 0xcd));
  g_pngEnd();
  EXPECT_EQ(g_pngLoad(small.data(), h, w * 4), ZTPNG_ERROR);  // nothing preloaded
}

// ---- WebP ----

Bytes WebpSource(int w, int h) {
  Bytes px(size_t(w) * h * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = &px[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(x * 16), p[1] = uint8_t(y * 28), p[2] = uint8_t(x * y * 3);
      // Roughly every fifth pixel is fully transparent yet has a colour, which shows whether the
      // encoder preserves it.
      p[3] = (x + y) % 5 == 0 ? 0 : uint8_t(255 - x * 7);  // fully transparent pixels keep colour
    }
  return px;
}

TEST_F(CodecTest, WebpLosslessRoundTripIsExact) {
  ASSERT_EQ(g_webpAvailable, 1);
  const int w = 16, h = 9;
  Bytes src = WebpSource(w, h);
  Bytes file(1 << 20);
  // The last argument is the quality, and -1 selects lossless. The return value is the number of
  // bytes written, with 0 for failure.
  uint32_t n = g_webpEncode(src.data(), file.data(), uint32_t(file.size()), w, h, 6, -1);
  ASSERT_GT(n, 0u);
  file.resize(n);
  EXPECT_EQ(memcmp(file.data(), "RIFF", 4), 0);
  // The WebP mark follows the 4-byte RIFF tag and a 4-byte length, hence offset 8.
  EXPECT_EQ(memcmp(file.data() + 8, "WEBP", 4), 0);
  int rw = 0, rh = 0;
  ASSERT_EQ(g_webpGetSize(file.data(), n, &rw, &rh), 1);
  EXPECT_EQ(rw, w);
  EXPECT_EQ(rh, h);
  Bytes out(src.size(), 0xcd);
  ASSERT_EQ(g_webpDecode(file.data(), out.data(), n, w, h), 1);
  // The comparison includes the colour under zero alpha, so the encoder must not rewrite invisible
  // pixels to save space.
  EXPECT_EQ(out, src);
}

TEST_F(CodecTest, WebpLossyDecodesToTheRightSize) {
  const int w = 40, h = 24;
  Bytes src = WebpSource(w, h);
  Bytes file(1 << 20);
  uint32_t n = g_webpEncode(src.data(), file.data(), uint32_t(file.size()), w, h, 6, 80);
  ASSERT_GT(n, 0u);
  int rw = 0, rh = 0;
  ASSERT_EQ(g_webpGetSize(file.data(), n, &rw, &rh), 1);
  EXPECT_EQ(rw, w);
  EXPECT_EQ(rh, h);
  // Four guard bytes follow the 40 * 24 * 4 = 3840 bytes of pixels. Lossy values may differ from
  // the source, so only the size and the guard are checked.
  Bytes out(src.size() + 4, 0xcd);
  ASSERT_EQ(g_webpDecode(file.data(), out.data(), n, w, h), 1);
  EXPECT_EQ(Bytes(out.end() - 4, out.end()), Bytes(4, 0xcd));
  // Another size than the image's is refused rather than decoded skewed.
  EXPECT_EQ(g_webpDecode(file.data(), out.data(), n, w - 1, h), 0);
  Bytes garbage = Sample(100);
  EXPECT_EQ(g_webpGetSize(garbage.data(), 100, &rw, &rh), 0);
  EXPECT_EQ(g_webpDecode(garbage.data(), out.data(), 100, w, h), 0);
}

TEST_F(CodecTest, WebpEncoderNeverWritesPastTheCapacity) {
  const int w = 32, h = 32;
  Bytes src = WebpSource(w, h);
  for (int quality : {-1, 50}) {
    // The encoder is told of 20 bytes while the buffer has 4096, so an overrun would land in the
    // filler and be seen instead of corrupting other memory.
    Bytes dst(4096, 0xcd);
    EXPECT_EQ(g_webpEncode(src.data(), dst.data(), 20, w, h, 6, quality), 0u) << quality;
    EXPECT_EQ(Bytes(dst.begin() + 20, dst.end()), Bytes(dst.size() - 20, 0xcd)) << quality;
  }
}

// ---- Start-up binding ----

std::string Sjis(const char* utf8) { return Plat_Utf8ToSjis(utf8); }

// Expected text when a library cannot be loaded: 126 is the Windows code for a module not found,
// followed by the system's message for it. It is converted to Shift-JIS because the log is
// compared byte for byte.
std::string LoadBox(const char* library) {
  return Sjis((std::string(library) +
               " エラーです。\r\n\r\nエラー番号 = 126\r\n\r\n指定されたモジュールが見つかりません。")
                  .c_str());
}

std::string Missing(const char* entry) { return Sjis((std::string(entry) + " が見つかりません。").c_str()); }

TEST_F(CodecTest, StartupBindingShowsEveryBox) {
  // An export is hidden either by ordinal, with a null name, or by name, with ordinal 0, matching
  // how each library's entries are looked up.
  struct Hide {
    const char* library;
    const char* name;
    int ordinal;
  };
  // A bind returns 0 only when the library itself is missing; with entries missing it still
  // returns 1. Each missing entry gets its own box, in lookup order, so binding goes on after the
  // first. The PNG writer is the exception: its absence shows no box.
  struct Case {
    const char* label;
    const char* unregister;
    std::vector<Hide> hide;
    int (*bind)();
    int result;
    std::vector<std::string> boxes;
  } cases[] = {
      {"zlib missing", "ZTZLB.DLL", {}, Codec_BindZlib, 0, {LoadBox("ZTZLB.DLL")}},
      {"zlib 1", nullptr, {{"ZTZLB.DLL", nullptr, 1}}, Codec_BindZlib, 1, {Missing("ZTZLB_PRELOAD")}},
      {"zlib 2", nullptr, {{"ZTZLB.DLL", nullptr, 2}}, Codec_BindZlib, 1, {Missing("ZTZLB_COMPRESS")}},
      {"png missing", "ZTPNG.DLL", {}, Codec_BindPng, 0, {LoadBox("ZTPNG.DLL")}},
      {"png 1", nullptr, {{"ZTPNG.DLL", nullptr, 1}}, Codec_BindPng, 1, {Missing("ZTPNG_PRELOAD")}},
      {"png 2", nullptr, {{"ZTPNG.DLL", nullptr, 2}}, Codec_BindPng, 1, {Missing("ZTPNG_LOAD")}},
      {"png 3", nullptr, {{"ZTPNG.DLL", nullptr, 3}}, Codec_BindPng, 1, {Missing("ZTPNG_END")}},
      {"png writer", nullptr, {{"ZTPNG.DLL", nullptr, 4}}, Codec_BindPng, 1, {}},
      {"png 1-3",
       nullptr,
       {{"ZTPNG.DLL", nullptr, 1}, {"ZTPNG.DLL", nullptr, 2}, {"ZTPNG.DLL", nullptr, 3}},
       Codec_BindPng,
       1,
       {Missing("ZTPNG_PRELOAD"), Missing("ZTPNG_LOAD"), Missing("ZTPNG_END")}},
      {"snappy missing", "ZTSNP.DLL", {}, Codec_BindSnappy, 0, {LoadBox("ZTSNP.DLL")}},
      {"snappy compressed length",
       nullptr,
       {{"ZTSNP.DLL", "ZTSnp_CompressedLength", 0}},
       Codec_BindSnappy,
       1,
       {Missing("ZTSnp_CompressedLength")}},
      {"snappy compress", nullptr, {{"ZTSNP.DLL", "ZTSnp_Compress", 0}}, Codec_BindSnappy, 1,
       {Missing("ZTSnp_Compress")}},
      {"snappy uncompressed length",
       nullptr,
       {{"ZTSNP.DLL", "ZTSnp_UncompressedLength", 0}},
       Codec_BindSnappy,
       1,
       {Missing("ZTSnp_UncompressedLength")}},
      {"snappy uncompress", nullptr, {{"ZTSNP.DLL", "ZTSnp_Uncompress", 0}}, Codec_BindSnappy, 1,
       {Missing("ZTSnp_Uncompress")}},
  };
  for (const Case& c : cases) {
    // The fixture has already bound everything, so each case first unloads and then resets, which
    // also undoes what the previous case hid. Hiding has to come before the bind, as that is when
    // entries are looked up.
    Codec_UnloadStartupLibraries();
    Plat_ResetLibraries();
    Plat_DialogLogClear();
    if (c.unregister) Plat_UnregisterLibrary(c.unregister);
    for (const Hide& h : c.hide) Plat_HideExport(h.library, h.name, h.ordinal);
    EXPECT_EQ(c.bind(), c.result) << c.label;
    const auto& log = Plat_DialogLog();
    // Stops the test on a different count, since the loop below indexes both lists by the log's
    // size.
    ASSERT_EQ(log.size(), c.boxes.size()) << c.label;
    for (size_t i = 0; i < log.size(); i++) {
      EXPECT_EQ(log[i].kind, 0) << c.label;
      EXPECT_EQ(log[i].caption, "") << c.label;
      EXPECT_EQ(log[i].text, c.boxes[i]) << c.label;
    }
  }
}

TEST_F(CodecTest, MissingEntriesLeaveOnlyTheirSlotsEmpty) {
  Codec_UnloadStartupLibraries();
  Plat_HideExport("ZTPNG.DLL", nullptr, 2);
  Plat_HideExport("ZTSNP.DLL", "ZTSnp_Uncompress", 0);
  Plat_UnregisterLibrary("ZTZLB.DLL");
  Codec_BindZlib();
  Codec_BindPng();
  Codec_BindSnappy();
  EXPECT_EQ(g_zlibUncompress, nullptr);
  EXPECT_EQ(g_zlibCompress2, nullptr);
  EXPECT_NE(g_pngPreload, nullptr);
  EXPECT_EQ(g_pngLoad, nullptr);
  EXPECT_NE(g_pngEnd, nullptr);
  // Reading needs more than the entries still bound here: without the load entry it counts as
  // unavailable.
  EXPECT_FALSE(Codec_PngReadable());
  // Reports on the library and not on its entries, so it stays true with an entry missing. The
  // helper at the end must therefore test its own pointer.
  EXPECT_TRUE(Codec_SnappyLoaded());
  EXPECT_NE(g_snpCompress, nullptr);
  EXPECT_EQ(g_snpUncompress, nullptr);
  Bytes out(16);
  EXPECT_EQ(Codec_SnpUncompressExact(out.data(), 16, out.data(), 16), CODEC_UNBOUND);
}

TEST_F(CodecTest, WebpBindIsSilentWithoutTheLibrary) {
  // SetUp has bound WebP already, so it is released first to make the next bind look for the
  // library afresh.
  Webp_Unbind();
  Plat_UnregisterLibrary("ZTWBP.DLL");
  EXPECT_EQ(Webp_Bind(), 0);
  EXPECT_EQ(g_webpAvailable, 0);
  EXPECT_EQ(g_webpEncode, nullptr);
  EXPECT_TRUE(Plat_DialogLog().empty());
}

TEST_F(CodecTest, ShutdownUnloadsEveryLibrary) {
  const char* names[] = {"ZTZLB.DLL", "ZTPNG.DLL", "ZTSNP.DLL", "ZTWBP.DLL"};
  for (const char* n : names) EXPECT_EQ(Plat_LibraryLoadCount(n), 1) << n;
  // Binding again does not leak a load.
  Codec_BindPng();
  EXPECT_EQ(Plat_LibraryLoadCount("ZTPNG.DLL"), 1);
  // Covers zlib, PNG and Snappy. WebP has its own unbind, so a full shutdown needs both calls.
  Codec_UnloadStartupLibraries();
  Webp_Unbind();
  for (const char* n : names) EXPECT_EQ(Plat_LibraryLoadCount(n), 0) << n;
  EXPECT_FALSE(Codec_SnappyLoaded());
  EXPECT_EQ(g_webpAvailable, 0);
  // The pointers must be cleared along with the unload, or later calls would go into a library
  // that is gone.
  EXPECT_EQ(g_pngSave, nullptr);
  EXPECT_EQ(g_snpCompressedLength, nullptr);
}

}  // namespace
