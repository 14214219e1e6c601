/*
 * Compares the GIF decoder with giflib: WriteGif encodes pseudo-random frames, Decode from the
 * base fixture runs the decoder under test, and Reference reads the same bytes back through giflib
 * to give the expected screen. Hand-made files follow, joined by Cat from Header, Descriptor and
 * PackCodes, for LZW streams and damage that giflib's encoder does not produce. Decode leaves its
 * picture in the fixture's rec, which Px, PixelBytes and ExpectPixels read, so a check concerns
 * the latest decode and earlier pixels must be copied out first.
 */
#include <gif_lib.h>

#include "tests/resources/img_test_support.h"

namespace {

using namespace imgtest;

// ---- files written by giflib (an independent LZW encoder) ----

struct GifFrameSpec {
  int left, top, width, height;
  int colors;            // size of the local table, 0 = use the global one
  bool interlaced;
  int transparent;       // index, or -1 for no graphic control block
};

// The seed drives palettes as well as pixels, so equal specs give equal files, and two specs that
// differ only in interlacing hold the same picture.
struct GifSpec {
  int screenW, screenH;
  int globalColors;
  std::vector<GifFrameSpec> frames;
  uint32_t seed;
};

// Output callback for giflib. UserData is the Bytes pointer handed to EGifOpen, and returning n
// reports that the whole chunk was written.
int WriteToVector(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

// Advances the caller's seed, so successive tables differ. The count must be a power of two, as
// GifMakeMapObject returns null otherwise. It copies the colours, so the local vector may go; the
// caller frees the map.
ColorMapObject* RandomMap(int colors, uint32_t* seed) {
  std::vector<GifColorType> c(static_cast<size_t>(colors));
  for (GifColorType& e : c) {
    // Rand returns 24 bits, just enough for the three colour bytes of one draw.
    uint32_t r = Rand(seed);
    e.Red = uint8_t(r), e.Green = uint8_t(r >> 8), e.Blue = uint8_t(r >> 16);
  }
  return GifMakeMapObject(colors, c.data());
}

Bytes WriteGif(const GifSpec& s) {
  Bytes out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, WriteToVector, &err);
  // EXPECT instead of ASSERT, here and in Reference: gtest's fatal macros return without a value,
  // which a function returning data does not allow.
  EXPECT_NE(gif, nullptr);
  // Selects GIF89a, the version that has graphic control blocks. The choice must come before
  // EGifPutScreenDesc, which writes the signature.
  EGifSetGifVersion(gif, true);
  uint32_t seed = s.seed;
  ColorMapObject* global = s.globalColors ? RandomMap(s.globalColors, &seed) : nullptr;
  EXPECT_EQ(EGifPutScreenDesc(gif, s.screenW, s.screenH, 8, 0, global), GIF_OK);
  for (const GifFrameSpec& f : s.frames) {
    // A graphic control block applies to the image after it, so it is written before the image
    // descriptor.
    if (f.transparent >= 0) {
      GraphicsControlBlock gcb{};
      gcb.DisposalMode = DISPOSE_BACKGROUND;
      gcb.DelayTime = 7;
      gcb.TransparentColor = f.transparent;
      GifByteType ext[4];
      size_t n = EGifGCBToExtension(&gcb, ext);
      EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext), GIF_OK);
    }
    ColorMapObject* local = f.colors ? RandomMap(f.colors, &seed) : nullptr;
    // Pixel values are taken modulo the size of the table in force, which keeps the indices inside
    // it.
    const int colors = f.colors ? f.colors : s.globalColors;
    EXPECT_EQ(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, local), GIF_OK);
    // Runs and noise, so that long chains and the full dictionary occur.
    std::vector<std::vector<GifPixelType>> rows(size_t(f.height), std::vector<GifPixelType>(size_t(f.width)));
    // Blocks of 5 x 3 pixels alternate: one in three is noise, the others hold the ramp x + y.
    // With 16 colours pixel (0,0) is random, while (5,0) has 5 / 5 + 0 = 1 and becomes index 5.
    for (int y = 0; y < f.height; y++)
      for (int x = 0; x < f.width; x++)
        rows[y][x] = GifPixelType(((x / 5 + y / 3) % 3 == 0 ? Rand(&seed) : uint32_t(x + y)) % uint32_t(colors));
    if (f.interlaced) {
      // giflib writes lines in the order it gets them, so the four interlace passes are made here.
      // For 19 rows they send 0, 8, 16, then 4, 12, then 2, 6, 10, 14, 18, then the nine odd rows.
      static const int START[4] = {0, 4, 2, 1}, STEP[4] = {8, 8, 4, 2};
      for (int p = 0; p < 4; p++)
        for (int y = START[p]; y < f.height; y += STEP[p]) EGifPutLine(gif, rows[y].data(), f.width);
    } else {
      for (int y = 0; y < f.height; y++) EGifPutLine(gif, rows[y].data(), f.width);
    }
    if (local) GifFreeMapObject(local);
  }
  // Closing writes the trailer byte and frees gif, so out is a complete file only from here on.
  EXPECT_EQ(EGifCloseFile(gif, &err), GIF_OK);
  if (global) GifFreeMapObject(global);
  return out;
}

struct ReadCursor {
  const Bytes* data;
  size_t pos;
};

// Input callback for giflib. The position lives in the cursor and carries over between calls; at
// the end of the data the count falls short of n, which giflib takes as a failed read.
int ReadFromVector(GifFileType* gif, GifByteType* buf, int n) {
  auto* c = static_cast<ReadCursor*>(gif->UserData);
  int k = 0;
  while (k < n && c->pos < c->data->size()) buf[k++] = (*c->data)[c->pos++];
  return k;
}

// What the screen must show: frame 0 as giflib reads it, zero elsewhere.
std::vector<uint32_t> Reference(const Bytes& file) {
  ReadCursor cur{&file, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&cur, ReadFromVector, &err);
  EXPECT_NE(gif, nullptr);
  EXPECT_EQ(DGifSlurp(gif), GIF_OK);
  std::vector<uint32_t> px(size_t(gif->SWidth) * gif->SHeight, 0);
  const SavedImage& im = gif->SavedImages[0];
  // A frame's own colour table takes precedence over the global one.
  const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
  GraphicsControlBlock gcb{};
  // Without a control block no pixel may count as transparent: this value is -1, and raster
  // indices start at 0.
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  DGifSavedExtensionToGCB(gif, 0, &gcb);
  for (int y = 0; y < im.ImageDesc.Height; y++)
    for (int x = 0; x < im.ImageDesc.Width; x++) {
      const int sx = im.ImageDesc.Left + x, sy = im.ImageDesc.Top + y;
      // Parts of a frame outside the screen are dropped. A 9 x 8 frame at (6,7) on a 10 x 10
      // screen keeps columns 6-9 and rows 7-9.
      if (sx >= gif->SWidth || sy >= gif->SHeight) continue;
      // DGifSlurp has already put interlaced rows back in order, so the raster is read top to
      // bottom in either case.
      const int i = im.RasterBits[y * im.ImageDesc.Width + x];
      const GifColorType c = i < map->ColorCount ? map->Colors[i] : GifColorType{0, 0, 0};
      // A transparent pixel loses its alpha but keeps its table colour, which is what the decoder
      // must give before Img_FixTransparentColor runs.
      const uint32_t a = i == gcb.TransparentColor ? 0 : 0xff000000u;
      px[size_t(sy) * gif->SWidth + sx] = a | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
    }
  DGifCloseFile(gif, &err);
  return px;
}

class GifTest : public ImgTest {
 protected:
  // The size is compared first, so that the index into want stays in range. A failed ASSERT leaves
  // this helper, not the calling test.
  void ExpectPixels(const std::vector<uint32_t>& want) {
    ASSERT_EQ(size_t(rec.width) * rec.height, want.size());
    for (uint32_t y = 0; y < rec.height; y++)
      for (uint32_t x = 0; x < rec.width; x++)
        ASSERT_EQ(Px(x, y), want[size_t(y) * rec.width + x]) << x << "," << y;
  }
};

TEST_F(GifTest, MatchesGiflibPixelByPixel) {
  struct Case {
    const char* label;
    GifSpec spec;
    bool alpha;
  };
  // The spec lists screen size, global colours, frames and seed. In the last case frame 0 has no
  // transparent index and is fully opaque, yet alpha is expected, because frame 1 carries a
  // control block.
  const Case cases[] = {
      {"2 colours", {9, 5, 2, {{0, 0, 9, 5, 0, false, -1}}, 1}, false},
      {"16 colours, odd size", {31, 17, 16, {{0, 0, 31, 17, 0, false, -1}}, 2}, false},
      {"256 colours, full dictionary", {200, 150, 256, {{0, 0, 200, 150, 0, false, -1}}, 3}, false},
      {"interlaced", {23, 19, 64, {{0, 0, 23, 19, 0, true, -1}}, 4}, false},
      {"local table", {12, 8, 4, {{0, 0, 12, 8, 32, false, -1}}, 5}, false},
      {"transparent index", {10, 6, 8, {{0, 0, 10, 6, 0, false, 3}}, 6}, true},
      {"frame inside the screen", {20, 12, 16, {{3, 2, 11, 7, 0, false, -1}}, 7}, false},
      {"frame past the screen edges", {10, 10, 16, {{6, 7, 9, 8, 0, false, -1}}, 8}, false},
      {"two frames: the first shows", {8, 8, 16, {{0, 0, 8, 8, 0, false, -1}, {0, 0, 8, 8, 16, true, 2}}, 9},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Bytes file = WriteGif(c.spec);
    ASSERT_EQ(Decode(CG_TYPE_GIF, file), 0);
    // The record takes the screen's size, not the frame's: an 11 x 7 frame on a 20 x 12 screen
    // gives 20 x 12.
    EXPECT_EQ(rec.width, uint32_t(c.spec.screenW));
    EXPECT_EQ(rec.height, uint32_t(c.spec.screenH));
    // Has-alpha follows the last graphic control block of the file.
    EXPECT_EQ(rec.hasAlpha, c.alpha ? 1 : 0);
    ExpectPixels(Reference(file));
  }
}

TEST_F(GifTest, InterlacedTwinAndTransparentFill) {
  GifSpec plain{17, 21, 16, {{0, 0, 17, 21, 0, false, 5}}, 11};
  GifSpec inter = plain;
  inter.frames[0].interlaced = true;
  ASSERT_EQ(Decode(CG_TYPE_GIF, WriteGif(plain)), 0);
  // A copy, as the next Decode replaces the pixels in rec.
  const Bytes a = PixelBytes();
  ASSERT_EQ(Decode(CG_TYPE_GIF, WriteGif(inter)), 0);
  EXPECT_EQ(PixelBytes(), a);
  // The transparent index reads alpha 0, then the transparent colour.
  bool sawTransparent = false;
  // rec now holds the interlaced twin. The plain file can still serve as its reference, since both
  // decodes were just found equal.
  const std::vector<uint32_t> ref = Reference(WriteGif(plain));
  Img_FixTransparentColor(&rec);
  for (size_t i = 0; i < ref.size(); i++) {
    if (ref[i] >> 24) continue;
    sawTransparent = true;
    EXPECT_EQ(rec.pixelBuffer[i], CG_TRANSPARENT_FILL);
  }
  // Guards against an empty pass: if no pixel had index 5, the loop would have checked nothing.
  EXPECT_TRUE(sawTransparent);
}

// ---- hand-made files for what an encoder never writes ----

// Codes packed least significant bit first, in sub-blocks of at most 255.
Bytes PackCodes(const std::vector<std::pair<int, int>>& codes) {
  Bytes raw;
  uint32_t bits = 0;
  int n = 0;
  for (auto [code, width] : codes) {
    // Fewer than 8 bits are pending here, so a 12-bit code fits easily. Codes 4, 1, 7 of 3 bits
    // add up to 4 + 8 + 448 = 0x1CC: 0xCC goes out and one bit, 1, stays.
    bits |= uint32_t(code) << n;
    n += width;
    while (n >= 8) {
      raw.push_back(uint8_t(bits));
      bits >>= 8;
      n -= 8;
    }
  }
  // The last partial byte is filled up with zero bits.
  if (n) raw.push_back(uint8_t(bits));
  Bytes out;
  for (size_t i = 0; i < raw.size(); i += 255) {
    size_t k = std::min<size_t>(255, raw.size() - i);
    out.push_back(uint8_t(k));
    out.insert(out.end(), raw.begin() + long(i), raw.begin() + long(i + k));
  }
  // A sub-block of length 0 ends the image data; with no codes it is the whole output.
  out.push_back(0);
  return out;
}

// Screen w x h with a 4-colour global table (colour i = 0x10*(i+1) grey).
Bytes Header(int w, int h) {
  // In 0x81 the top bit announces a global table and the low three bits, 1, give its size as
  // 2^(1+1) = 4 colours.
  Bytes b = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0x81, 0, 0};
  PutU16(b, 6, uint32_t(w));
  PutU16(b, 8, uint32_t(h));
  for (int i = 0; i < 4; i++) b.insert(b.end(), 3, uint8_t(0x10 * (i + 1)));
  return b;
}

Bytes Descriptor(int w, int h, int minSize = 2) {
  // The last byte is already the start of the image data, so PackCodes output must follow
  // directly. With a minimum size of 2, clear is 4, end is 5, the first free entry is 6 and codes
  // start 3 bits wide.
  Bytes b = {',', 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(minSize)};
  PutU16(b, 5, uint32_t(w));
  PutU16(b, 7, uint32_t(h));
  return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The factor 0x10101 repeats one byte in all three channels: Grey(1) is 0xff202020.
uint32_t Grey(int i) { return 0xff000000u | 0x10101u * uint32_t(0x10 * (i + 1)); }

TEST_F(GifTest, LzwCodeBeyondTheDictionaryEndsTheRow) {
  // clear, 1, 7 (beyond next free 6: row 0 ends), then 2, 2 (the dictionary
  // reaches 8 entries and the width grows to 4 bits), end.
  const Bytes data = PackCodes({{4, 3}, {1, 3}, {7, 3}, {2, 3}, {2, 3}, {5, 4}});
  ASSERT_EQ(Decode(CG_TYPE_GIF, Cat({Header(3, 2), Descriptor(3, 2), data, {';'}})), 0);
  EXPECT_EQ(Px(0, 0), Grey(1));
  EXPECT_EQ(Px(1, 0), Grey(0));  // index 0 where the row ended early
  EXPECT_EQ(Px(0, 1), Grey(2));
  EXPECT_EQ(Px(1, 1), Grey(2));
  // The end code arrives after two of the row's three pixels. The rest shows index 0 as an opaque
  // colour, not as an empty pixel.
  EXPECT_EQ(Px(2, 1), Grey(0));
}

TEST_F(GifTest, StringsCarryIntoTheNextRowButNeverPastTheLast) {
  // clear, 1, 1 (adds 6 = "1 1"), 6 (adds 7; the width grows to 4 bits):
  // row 0 takes three bytes, the fourth opens row 1; 6 again fills row 1.
  Bytes data = PackCodes({{4, 3}, {1, 3}, {1, 3}, {6, 3}, {6, 4}, {5, 4}});
  // The codes stand for 1 + 1 + 2 + 2 = 6 pixels, exactly 3 x 2.
  ASSERT_EQ(Decode(CG_TYPE_GIF, Cat({Header(3, 2), Descriptor(3, 2), data, {';'}})), 0);
  for (uint32_t y = 0; y < 2; y++)
    for (uint32_t x = 0; x < 3; x++) EXPECT_EQ(Px(x, y), Grey(1)) << x << "," << y;
  // A one-row frame on a two-row screen: the string's last byte belongs to no
  // row and is dropped; the second screen row stays empty.
  data = PackCodes({{4, 3}, {1, 3}, {1, 3}, {6, 3}, {5, 4}});
  ASSERT_EQ(Decode(CG_TYPE_GIF, Cat({Header(3, 2), Descriptor(3, 1), data, {';'}})), 0);
  for (uint32_t x = 0; x < 3; x++) {
    EXPECT_EQ(Px(x, 0), Grey(1));
    // Zero, unlike Grey(0), means that no frame covered the pixel.
    EXPECT_EQ(Px(x, 1), 0u);
  }
}

TEST_F(GifTest, BrokenFiles) {
  const Bytes good = WriteGif({6, 4, 4, {{0, 0, 6, 4, 0, false, -1}}, 21});
  struct Case {
    const char* label;
    Bytes file;
    int result;
    const char* error;   // code report, or "" for the check box
  };
  Bytes noTrailer = good;
  noTrailer.pop_back();
  // The screen is a valid 4 x 4, so it must be the frame's own width that is refused.
  Bytes bigFrame = Cat({Header(4, 4), Descriptor(8193, 1), PackCodes({{4, 3}, {5, 3}}), {';'}});
  const Case cases[] = {
      {"cut before the trailer", noTrailer, -1, ""},
      {"unknown block byte", Cat({Header(2, 2), {'x'}}), -1, ""},
      {"unknown extension label", Cat({Header(2, 2), {'!', 0x42, 0}}), -1, ""},
      {"comment of two sub-blocks (one is read)", Cat({Header(2, 2), {'!', 0xFE, 2, 'a', 'b', 2, 'c', 'd', 0, ';'}}),
       -1, ""},
      {"screen 8193 wide", Header(8193, 2), -1, "E100091:g.gif"},
      {"frame 8193 wide", bigFrame, -1, "E100091:g.gif"},
      {"minimum code size 12", Cat({Header(2, 2), Descriptor(2, 2, 12), {0, ';'}}), -1, ""},
      {"empty file", Bytes{}, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The name is passed because the expected code report ends with it. Decode clears the error
    // text and the boxes first, so no case sees the report of the one before.
    EXPECT_EQ(Decode(CG_TYPE_GIF, c.file, "g.gif"), c.result);
    if (c.error[0]) {
      EXPECT_EQ(LastError(), c.error);
    } else {
      ASSERT_EQ(Boxes().size(), 1u);
      EXPECT_EQ(Boxes()[0], "File Check Error.");
    }
  }
}

TEST_F(GifTest, FileWithoutFramesGivesAnEmptyScreen) {
  // Extensions that are read as the format's quirks say: a one-block
  // comment, a plain-text block, an application block of 17 bytes.
  Bytes ext = {'!', 0xFE, 3, 'a', 'b', 'c', 0,
               '!', 0x01, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 'h', 'i', 0,
               '!', 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
  // A file without an image still succeeds, and its pixels are zero instead of the first table
  // colour.
  ASSERT_EQ(Decode(CG_TYPE_GIF, Cat({Header(5, 3), ext, {';'}})), 0);
  EXPECT_EQ(rec.width, 5u);
  EXPECT_EQ(rec.height, 3u);
  for (uint32_t y = 0; y < 3; y++)
    for (uint32_t x = 0; x < 5; x++) EXPECT_EQ(Px(x, y), 0u);
}

}  // namespace
