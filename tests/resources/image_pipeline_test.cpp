// Images through the whole load path: the locator finds the file (pack or
// loose), the file-read thread reads it, the decode thread runs the engine's
// own decoder for its type, and the record gets the pixels.
#include "locator_test_fixture.h"
#include "graphics/emote.h"
#include "platform/file/plat_file.h"
#include "resources/codec.h"
#include "resources/img_decode.h"
#include "tests/support/fake_emote.h"
#include "tools/lib/zcg_writer.h"

namespace {

constexpr uint32_t W = 5, H = 3;

// Distinct opaque pixels, blue-green-red-alpha bytes.
std::vector<uint8_t> Pattern() {
  std::vector<uint8_t> px(W * H * 4);
  for (uint32_t i = 0; i < W * H; i++) {
    px[4 * i] = uint8_t(10 * i);
    px[4 * i + 1] = uint8_t(200 - 7 * i);
    px[4 * i + 2] = uint8_t(3 * i + 1);
    px[4 * i + 3] = 0xff;
  }
  return px;
}

// A 24-bit BMP of the pattern.
Bytes Bmp(const std::vector<uint8_t>& px) {
  return Bmp24(W, H, [&px](uint32_t x, uint32_t y) {
    const uint8_t* p = &px[4 * (y * W + x)];
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  });
}

Bytes Png(const std::vector<uint8_t>& px) {
  char path[] = "/tmp/zt_png_XXXXXX";
  int fd = mkstemp(path);
  FILE* f = fdopen(fd, "wb");
  EXPECT_EQ(g_pngSave(f, px.data(), W, H, 0, 6), 0);
  fclose(f);
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(Plat_ReadWholeFile(path, &bytes));
  remove(path);
  return bytes;
}

Bytes Zcg(const std::vector<uint8_t>& px) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(Zcg_Encode(px.data(), W, H, ZcgWriteOptions{}, &out));
  return out;
}

Bytes Cat(Bytes a, const std::string& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class ImagePipelineTest : public LocatorTest {
 public:
  void SetUp() override {
    LocatorTest::SetUp();
    Codec_BindPng();
    App_InitLocks();
    Img_InstallDecoders();
    Img_StartDecodeThread();
    Io_StartThread();
  }
  void TearDown() override {
    Emote_Unbind();
    FakeEmote_Uninstall();
    g_quitRequested = 1;
    Io_StopThread();
    Img_StopDecodeThread();
    g_cgImageLoader = CgImageLoader{nullptr, nullptr, nullptr};
    App_DeleteLocks();
    LocatorTest::TearDown();
  }
};

TEST_F(ImagePipelineTest, EveryKindOfSourceAndFormatGivesThePixels) {
  const std::vector<uint8_t> px = Pattern();
  // The engine's own format is stored under an image name; the type code in
  // the index chooses its decoder.
  PackWriterEntry zcg = PackEntry("cg\\fast.png", Zcg(px));
  zcg.fileType = 8;
  std::vector<PackWriterEntry> entries = {PackEntry("cg\\packed.png", Png(px)), zcg};
  WritePack("data.zpf", entries);
  ASSERT_EQ(Pack_BuildIndex(), 0);
  WriteRaw("CG/Loose.BMP", Bmp(px));

  struct Case {
    const char* name;  // as a script names it: no extension, any case
  } cases[] = {{"cg\\packed"}, {"CG/Fast"}, {"cg/loose"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CgRecord* rec = static_cast<CgRecord*>(Mem_AllocZero(sizeof(CgRecord)));
    MustFinish([&] { ASSERT_EQ(Cg_LoadImageFile(rec, c.name, "test"), 0); });
    ASSERT_EQ(rec->width, W);
    ASSERT_EQ(rec->height, H);
    ASSERT_NE(rec->pixelBuffer, nullptr);
    EXPECT_EQ(memcmp(rec->pixelBuffer, px.data(), px.size()), 0);
    Mem_Free(rec->pixelBuffer);
    Mem_Free(rec);
  }
  EXPECT_EQ(g_quitRequested.load(), 0) << "no fatal report";
}

// A file that its decoder cannot use shows the decoder's box and no more:
// the load is done, the object shows an empty image instead of the one it
// had, and the game goes on. Damaged PNG data keeps the image's size.
TEST_F(ImagePipelineTest, DamagedImagesShowTheirBoxAndTheGameGoesOn) {
  const std::vector<uint8_t> px = Pattern();
  Webp_Bind();
  ASSERT_TRUE(g_webpAvailable);
  FakeEmote_Install();
  ASSERT_EQ(Emote_Bind(), 1);  // and no player can be made from the data
  const int8_t workers = g_workerCount;
  g_workerCount = 1;  // part failures are seen on one worker

  // Screen 4 x 4, no colour table, then a byte that starts no block.
  const Bytes gif = Cat(Text("GIF89a"), std::string("\x04\x00\x04\x00\x00\x00\x00X", 8));
  const Bytes jpeg = Text("\xff\xd8\xff\xe0 this is no JPEG stream at all");
  Bytes webp = Text("RIFF\x20\x00\x00\x00WEBPVP8 garbage garbage garbage");
  Bytes zcg = Zcg(px);
  // Part 1's stored bytes are no zlib stream any more.
  const uint32_t stored0 = uint32_t(zcg[36]) | uint32_t(zcg[37]) << 8;
  for (size_t i = 56 + stored0; i < zcg.size(); i++) zcg[i] = 0xff;
  Bytes png = Png(px);
  for (size_t i = png.size() - 30; i < png.size() - 16; i++) png[i] ^= 0x5a;

  PackWriterEntry zcgEntry = PackEntry("cg\\fast.png", zcg);
  zcgEntry.fileType = 8;
  WritePack("data.zpf", {zcgEntry});
  ASSERT_EQ(Pack_BuildIndex(), 0);
  WriteRaw("cg/good.bmp", Bmp(px));
  WriteRaw("cg/anim.gif", gif);
  WriteRaw("cg/photo.jpg", jpeg);
  WriteRaw("cg/leaf.webp", webp);
  WriteRaw("cg/chara.psb", Text("PSB\0 player data"));
  WriteRaw("cg/title.png", png);

  const std::string emoteBox =
      "E-mote \x93\xc7\x8d\x9e\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd. = cg\\chara.psb";
  const struct {
    const char* name;
    std::string box;
    uint32_t width, height;  // 1 x 1: the empty image
  } cases[] = {
      {"cg/anim", IMG_MSG_FILE_CHECK, 1, 1},
      {"cg/photo", IMG_MSG_FILE_CHECK, 1, 1},
      {"cg/leaf", IMG_MSG_FILE_CHECK, 1, 1},
      {"cg/fast", "Uncompress Status Error 2.", 1, 1},
      {"cg/chara", emoteBox, 1, 1},
      {"cg/title", IMG_MSG_FILE_CHECK, W, H},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CgRecord* rec = static_cast<CgRecord*>(Mem_AllocZero(sizeof(CgRecord)));
    MustFinish([&] { ASSERT_EQ(Cg_LoadImageFile(rec, "cg/good", "test"), 0); });
    ASSERT_EQ(rec->width, W);
    Err_ResetForTest();
    Plat_DialogLogClear();
    g_quitRequested = 0;
    int result = -99;
    MustFinish([&] { result = Cg_LoadImageFile(rec, c.name, "test"); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(g_quitRequested.load(), 0);
    EXPECT_EQ(g_errorDialogShown.load(), 0) << g_errorText;
    ASSERT_EQ(Plat_DialogLog().size(), 1u);
    EXPECT_EQ(Plat_DialogLog()[0].text, c.box);
    EXPECT_EQ(rec->width, c.width);
    EXPECT_EQ(rec->height, c.height);
    EXPECT_EQ(rec->loadedWidth, c.width);
    EXPECT_EQ(rec->loadedHeight, c.height);
    EXPECT_EQ(rec->textureKind, 0);
    ASSERT_TRUE(Cg_HasPixels(rec));
    if (c.width == 1) {
      EXPECT_EQ(rec->pixelBuffer[0], CG_TRANSPARENT_FILL) << "nothing of the old image stays";
      EXPECT_EQ(rec->hasAlpha, 0);
    }
    Mem_Free(rec->pixelBuffer);
    Mem_Free(rec);
  }
  g_workerCount = workers;
}

// Failures the decoders report as fatal (here a BMP whose pixel offset is
// impossible) still end the game, through the report itself.
TEST_F(ImagePipelineTest, FatalDecoderReportsStillEndTheGame) {
  Bytes bmp = Bmp(Pattern());
  bmp[10] = 4;  // pixel data inside the file header
  WriteRaw("cg/bad.bmp", bmp);
  CgRecord* rec = static_cast<CgRecord*>(Mem_AllocZero(sizeof(CgRecord)));
  g_quitRequested = 0;
  int result = -99;
  MustFinish([&] { result = Cg_LoadImageFile(rec, "cg/bad", "test"); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(g_quitRequested.load(), 1);
  EXPECT_EQ(g_errorDialogShown.load(), 1);
  EXPECT_EQ(rec->width, 1u);
  EXPECT_EQ(rec->height, 1u);
  Mem_Free(rec->pixelBuffer);
  Mem_Free(rec);
}

}  // namespace
