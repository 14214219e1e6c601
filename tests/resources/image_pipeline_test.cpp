// Images through the whole load path: the locator finds the file (pack or
// loose), the file-read thread reads it, the decode thread runs the engine's
// own decoder for its type, and the record gets the pixels.
#include "locator_test_fixture.h"
#include "platform/plat_file.h"
#include "resources/codec.h"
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

}  // namespace
