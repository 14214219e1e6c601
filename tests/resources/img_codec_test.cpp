// PNG, JPEG and WebP through the engine's adapters, E-mote data and the
// refusal of layered files.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include "graphics/emote.h"
#include "tests/resources/img_test_support.h"
#include "tests/support/fake_emote.h"

namespace {

using namespace imgtest;

// ---- PNG ----

struct PngSpec {
  const char* label;
  int width, height, colorType, bitDepth;
  // WritePng reads trns only for palette images; on another colour type the flag adds no tRNS
  // chunk.
  bool interlaced, trns;
};

// libpng calls this many times for one file, with a piece each time, so it must append. The I/O
// pointer is the Bytes object that WritePng handed to png_set_write_fn.
void PngToVector(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// Fills whole packed rows with random bytes instead of composing pixels, so one loop serves all
// colour types and depths. The same spec and seed give the same image.
Bytes WritePng(const PngSpec& s, uint32_t seed) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, PngToVector, nullptr);
  png_set_IHDR(png, info, uint32_t(s.width), uint32_t(s.height), s.bitDepth, s.colorType,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // A full palette makes every random index valid: 4 bits can hold 0 to 15, and 1 << 4 gives 16
  // entries.
  const int colors = 1 << s.bitDepth;
  if (s.colorType == PNG_COLOR_TYPE_PALETTE) {
    std::vector<png_color> pal(static_cast<size_t>(colors));
    for (png_color& c : pal) {
      uint32_t r = Rand(&seed);
      c = png_color{uint8_t(r), uint8_t(r >> 8), uint8_t(r >> 16)};
    }
    png_set_PLTE(png, info, pal.data(), colors);
    if (s.trns) {
      std::vector<png_byte> alpha(static_cast<size_t>(colors));
      for (png_byte& a : alpha) a = uint8_t(Rand(&seed));
      // Guarantees one fully transparent entry, whatever the random draw gave.
      alpha[0] = 0;
      png_set_tRNS(png, info, alpha.data(), colors, nullptr);
    }
  }
  png_write_info(png, info);
  // libpng works out the packed row size from the header: 19 pixels of 1 bit take 3 bytes, 17 RGBA
  // pixels take 68.
  const size_t rowBytes = png_get_rowbytes(png, info);
  std::vector<Bytes> rows(size_t(s.height), Bytes(rowBytes));
  for (Bytes& r : rows)
    for (uint8_t& b : r) b = uint8_t(Rand(&seed));
  std::vector<png_bytep> ptrs;
  for (Bytes& r : rows) ptrs.push_back(r.data());
  // Runs all the Adam7 passes itself when the header asks for interlacing, so the rows are handed
  // over in the same way in both cases.
  png_write_image(png, ptrs.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// libpng's own reading of the file as blue, green, red, alpha.
Bytes PngReference(const Bytes& file, uint32_t* w, uint32_t* h) {
  png_image img;
  memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&img, file.data(), file.size()));
  // Must follow the begin call, which sets the format to the file's own, and precede
  // PNG_IMAGE_SIZE, which computes the buffer size from it.
  img.format = PNG_FORMAT_BGRA;
  Bytes px(PNG_IMAGE_SIZE(img));
  EXPECT_TRUE(png_image_finish_read(&img, nullptr, px.data(), 0, nullptr));
  *w = img.width;
  *h = img.height;
  return px;
}

class PngTest : public ImgTest {
 protected:
  // As a member it is constructed before each test body and destroyed after TearDown, so it covers
  // the whole test.
  CodecScope codecs;
};

TEST_F(PngTest, DecodesLikeLibpng) {
  const PngSpec cases[] = {
      {"RGBA", 13, 7, PNG_COLOR_TYPE_RGBA, 8, false, false},
      {"RGB", 9, 5, PNG_COLOR_TYPE_RGB, 8, false, false},
      {"RGBA interlaced", 17, 11, PNG_COLOR_TYPE_RGBA, 8, true, false},
      {"gray 8", 5, 4, PNG_COLOR_TYPE_GRAY, 8, false, false},
      {"palette 1-bit", 19, 3, PNG_COLOR_TYPE_PALETTE, 1, false, false},
      {"palette 4-bit", 7, 6, PNG_COLOR_TYPE_PALETTE, 4, false, false},
      {"palette 8-bit with transparency", 6, 6, PNG_COLOR_TYPE_PALETTE, 8, false, true},
  };
  uint32_t seed = 1;
  for (const PngSpec& c : cases) {
    SCOPED_TRACE(c.label);
    const Bytes file = WritePng(c, seed++);
    uint32_t w = 0, h = 0;
    const Bytes ref = PngReference(file, &w, &h);
    ASSERT_EQ(Decode(CG_TYPE_PNG, file), 0);
    ASSERT_EQ(rec.width, w);
    ASSERT_EQ(rec.height, h);
    // The conditional applies to the whole "or". A palette type has no alpha bit in its colour
    // type, so trns alone makes the expected value 1 there.
    EXPECT_EQ(rec.hasAlpha, (c.colorType & PNG_COLOR_MASK_ALPHA) || c.trns ? 1 : 0);
    EXPECT_EQ(PixelBytes(), ref);
  }
}

TEST_F(PngTest, Failures) {
  Bytes good = WritePng({"", 8, 8, PNG_COLOR_TYPE_RGB, 8, false, false}, 3);
  Bytes damaged = good;
  // The last 16 bytes are the checksum of the image data (4) and the IEND chunk (12). Flipping the
  // 14 bytes before them damages only compressed data, so the header stays sound and the stored
  // checksum no longer matches.
  for (size_t i = damaged.size() - 30; i < damaged.size() - 16; i++) damaged[i] ^= 0x5a;
  // 20 bytes hold the signature (8), the chunk length and type (8) and the width (4), so the
  // header breaks off before the height.
  Bytes cut(good.begin(), good.begin() + 20);
  // Results 101 and 102 are reported by the decode thread.
  EXPECT_EQ(Decode(CG_TYPE_PNG, cut), 101);
  // Damaged image data after a sound header is no failure: the image keeps
  // its size, and the box says the file is damaged.
  EXPECT_EQ(Decode(CG_TYPE_PNG, damaged), 0);
  EXPECT_EQ(rec.width, 8u);
  EXPECT_EQ(rec.height, 8u);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "File Check Error.");
  EXPECT_EQ(g_quitRequested.load(), 0);
  // One pixel over the limit of 8192. An oversized image has its own result, apart from the 101 of
  // an unreadable header.
  EXPECT_EQ(Decode(CG_TYPE_PNG, WritePng({"", 8193, 1, PNG_COLOR_TYPE_GRAY, 8, false, false}, 4)), 102);
  // Without the library nothing is called.
  Codec_UnloadStartupLibraries();
  EXPECT_EQ(Decode(CG_TYPE_PNG, good), 101);
}

// ---- JPEG ----

Bytes WriteJpeg(int w, int h, int components, uint32_t seed) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The error manager must be in place before the create call. The standard one ends the process
  // on a fatal error, so the calls below need no result checks.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // With a null pointer and size 0, libjpeg allocates and grows the buffer itself. Pointer and
  // size are final only after jpeg_finish_compress, and the buffer is the caller's to free.
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = components;
  c.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  jpeg_start_compress(&c, TRUE);
  Bytes row(size_t(w) * components);
  while (c.next_scanline < c.image_height) {
    // A slanting ramp with noise in the low 4 bits. For i = 4 in row 2 the ramp is 12 + 10 = 22,
    // and the noise moves it within 16 to 31.
    for (size_t i = 0; i < row.size(); i++) row[i] = uint8_t((i * 3 + c.next_scanline * 5) ^ (Rand(&seed) & 15));
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  Bytes out(mem, mem + size);
  jpeg_destroy_compress(&c);
  free(mem);
  return out;
}

// libjpeg's plain RGB (or gray) output, rearranged into blue, green, red, 255.
Bytes JpegReference(const Bytes& file) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, file.data(), file.size());
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  // The output size and component count are set by jpeg_start_decompress, so the row can't be
  // sized earlier.
  Bytes px, row(size_t(d.output_width) * d.output_components);
  while (d.output_scanline < d.output_height) {
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&d, &r, 1);
    for (uint32_t x = 0; x < d.output_width; x++) {
      const uint8_t* s = row.data() + x * d.output_components;
      // A pixel 10, 20, 30 in RGB is stored as 30, 20, 10, 255; a gray 77 becomes 77, 77, 77, 255.
      if (d.output_components == 3) px.insert(px.end(), {s[2], s[1], s[0], 255});
      else px.insert(px.end(), {s[0], s[0], s[0], 255});
    }
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return px;
}

class JpegTest : public ImgTest {};

TEST_F(JpegTest, DecodesLikeLibjpeg) {
  struct Case {
    int w, h, components;
  };
  // 17x9 and 33x15 leave partly filled blocks at the right and bottom edges, 64x32 fills its
  // blocks exactly, and the last case takes the gray path.
  const Case cases[] = {{17, 9, 3}, {64, 32, 3}, {1, 1, 3}, {33, 15, 1}};
  uint32_t seed = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.components);
    const Bytes file = WriteJpeg(c.w, c.h, c.components, seed++);
    ASSERT_EQ(Decode(CG_TYPE_JPEG, file), 0);
    ASSERT_EQ(rec.width, uint32_t(c.w));
    ASSERT_EQ(rec.height, uint32_t(c.h));
    EXPECT_EQ(rec.hasAlpha, 0);
    // JPEG is lossy, so the pixels are compared with libjpeg's reading of the same file, not with
    // the samples that went in.
    EXPECT_EQ(PixelBytes(), JpegReference(file));
  }
}

TEST_F(JpegTest, Failures) {
  // Too large is -3 with an error message; unreadable data, including an empty file, is -2.
  EXPECT_EQ(Decode(CG_TYPE_JPEG, WriteJpeg(8193, 10, 1, 1), "big.jpg"), -3);
  EXPECT_EQ(LastError(), "E100091:big.jpg");
  Bytes junk = {0xFF, 0xD8, 0xFF, 0xC0, 0, 3, 1, 2, 3, 4, 5, 6};
  EXPECT_EQ(Decode(CG_TYPE_JPEG, junk), -2);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "File Check Error.");
  EXPECT_EQ(Decode(CG_TYPE_JPEG, Bytes{}), -2);
  // A file cut in its image data ends at the cut: the size is whole, the
  // rows that are there decode, no error.
  const Bytes file = WriteJpeg(64, 128, 3, 2);
  const Bytes ref = JpegReference(file);
  Bytes cut(file.begin(), file.begin() + long(file.size() * 3 / 4));
  ASSERT_EQ(Decode(CG_TYPE_JPEG, cut), 0);
  EXPECT_EQ(rec.width, 64u);
  EXPECT_EQ(rec.height, 128u);
  const Bytes got = PixelBytes();
  // Compares the top 32 of 128 rows (8192 bytes), well before the cut at three quarters of the
  // file. Where the sound rows end depends on the compressed data, so the lower ones are left
  // unchecked.
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 64 * 32 * 4), Bytes(ref.begin(), ref.begin() + 64 * 32 * 4));
}

// ---- WebP ----

class WebpTest : public ImgTest {
 protected:
  CodecScope codecs;
  Bytes Encode(const std::vector<uint32_t>& px, int w, int h) {
    // The fixed 4096 leaves room for container overhead in tiny images: 11x7 gets 616 + 4096
    // bytes.
    Bytes out(size_t(w) * h * 8 + 4096);
    uint32_t n = g_webpEncode(px.data(), out.data(), uint32_t(out.size()), w, h, 6, -1);
    EXPECT_GT(n, 0u);
    out.resize(n);
    return out;
  }
};

TEST_F(WebpTest, DecodesExactPixels) {
  ASSERT_TRUE(g_webpAvailable);
  uint32_t seed = 3;
  std::vector<uint32_t> px(11 * 7);
  // The second draw puts random bits into the alpha byte. The exact comparison below then also
  // requires colours under partial alpha to come back unchanged.
  for (uint32_t& p : px) p = Rand(&seed) | (Rand(&seed) << 24);
  ASSERT_EQ(Decode(CG_TYPE_WEBP, Encode(px, 11, 7)), 0);
  EXPECT_EQ(rec.width, 11u);
  EXPECT_EQ(rec.height, 7u);
  EXPECT_EQ(rec.hasAlpha, 1);
  for (uint32_t i = 0; i < px.size(); i++) ASSERT_EQ(rec.pixelBuffer[i], px[i]) << i;
}

TEST_F(WebpTest, Failures) {
  const std::vector<uint32_t> one(8193, 0xff102030u);
  // A refused size and damaged data both return -1 here, unlike JPEG; only the error message or
  // the box tells them apart.
  EXPECT_EQ(Decode(CG_TYPE_WEBP, Encode(one, 8193, 1), "w.webp"), -1);
  EXPECT_EQ(LastError(), "E100091:w.webp");
  Bytes notRiff = Encode(std::vector<uint32_t>(4, 0xff000000u), 2, 2);
  // Byte 8 begins the form type, after "RIFF" and the 4-byte size, so the outer container mark
  // stays intact.
  notRiff[8] = 'X';
  EXPECT_EQ(Decode(CG_TYPE_WEBP, notRiff), -1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "File Check Error.");
  Bytes damaged = Encode(std::vector<uint32_t>(64 * 64, 0x80ff00ffu), 64, 64);
  // A cut WebP fails as a whole, where a cut JPEG keeps the rows it has.
  damaged.resize(damaged.size() - 10);
  EXPECT_EQ(Decode(CG_TYPE_WEBP, damaged), -1);
  // "WebP の読込に対応していません。"
  Webp_Unbind();
  // The same bytes now give a different box, so the missing library is reported ahead of the bad
  // data.
  EXPECT_EQ(Decode(CG_TYPE_WEBP, notRiff), -1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0],
            "WebP \x82\xcc\x93\xc7\x8d\x9e\x82\xc9\x91\xce\x89\x9e\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb9"
            "\x82\xf1\x81\x42");
}

// ---- E-mote data and layered files ----

void* CreateWithFake(CgRecord*, const uint8_t* data, uint32_t size) {
  return EmoteLib_CreatePlayer(FakeEmote_Driver(), data, size);
}
int g_releases = 0;
void CountRelease(CgRecord* r) {
  g_releases++;
  // Clearing the pointer means that a player found in the record after the decode must be the new
  // one.
  r->emotePlayer = nullptr;
}

class EmoteTest : public ImgTest {
 protected:
  // The hooks and the binding are global and would reach later tests; the test without the library
  // requires g_emoteAvailable to be 0. The hooks go before the fake they lead to.
  void TearDown() override {
    g_imgEmoteCreatePlayer = nullptr;
    g_cgReleaseEmoteHook = nullptr;
    Emote_Unbind();
    FakeEmote_Uninstall();
    ImgTest::TearDown();
  }
};

TEST_F(EmoteTest, WithoutTheLibraryATwoByTwoImage) {
  ASSERT_EQ(g_emoteAvailable, 0);
  EXPECT_EQ(Decode(CG_TYPE_EMOTE, Bytes{1, 2, 3}), 0);
  EXPECT_EQ(rec.width, 2u);
  EXPECT_EQ(rec.height, 2u);
  EXPECT_EQ(rec.textureKind, 0);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(EmoteTest, WithTheLibraryAPlayer) {
  FakeEmote_Install();
  ASSERT_EQ(Emote_Bind(), 1);
  const Bytes psb = {'P', 'S', 'B', 0, 9};
  // No player can be made: the box with the name.
  EXPECT_EQ(Decode(CG_TYPE_EMOTE, psb, "chara.psb"), -1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "E-mote \x93\xc7\x8d\x9e\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd. = chara.psb");
  // The kind is set to 2 even though no player could be made.
  EXPECT_EQ(rec.textureKind, 2);

  g_imgEmoteCreatePlayer = CreateWithFake;
  g_cgReleaseEmoteHook = CountRelease;
  g_releases = 0;
  rec.emotePlayer = FakeEmote_Player(40);  // a player from before is released
  // Drops calls recorded so far, so the three expected below come from the decode alone.
  FakeEmote_ClearCalls();
  EXPECT_EQ(Decode(CG_TYPE_EMOTE, psb, "chara.psb"), 0);
  EXPECT_EQ(g_releases, 1);
  const auto& calls = FakeEmote_Calls();
  ASSERT_EQ(calls.size(), 3u);
  // The order matters: the first call receives the 5 bytes of data, and the last one already works
  // on the handle stored in the record.
  EXPECT_EQ(calls[0].ordinal, 119);
  EXPECT_EQ(calls[0].size, psb.size());
  EXPECT_EQ(calls[1].ordinal, 222);
  EXPECT_EQ(calls[1].floats[0], 0.0f);
  EXPECT_EQ(calls[2].ordinal, 205);
  EXPECT_NE(rec.emotePlayer, nullptr);
  EXPECT_EQ(calls[2].handle, rec.emotePlayer);
}

TEST_F(ImgTest, LayeredFilesAreRefused) {
  EXPECT_EQ(Decode(CG_TYPE_PSD, Bytes{'8', 'B', 'P', 'S'}, "a.psd"), -1);
  EXPECT_EQ(LastError(), "E100220:a.psd");
  EXPECT_EQ(g_quitRequested, 1);
  // Codes that are no image decode nothing.
  EXPECT_EQ(Decode(CG_TYPE_WAV, Bytes{1}), 0);
}

}  // namespace
