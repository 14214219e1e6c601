/*
 * Builds image set files in memory from small JPEG frames, writes them to a scratch folder and
 * loads them through script commands, then checks the pixels, sizes and boxes that result. A set
 * stays attached to its object, so later commands can pick another frame or ask for its values
 * without naming the file again. Besides valid sets, the tests feed in damaged tables, cut-off
 * JPEG data and oversized frames. Colours are compared with a tolerance because JPEG is lossy, and
 * globals that a fatal report changes are reset when a script is loaded.
 */
#include <filesystem>
#include <fstream>

#include "resources/image_set.h"
#include "resources/image_set_format.h"
#include "tests/system/sys_cmd_fixture.h"
#include "tests/graphics/graphics_tree.h"
#include "tools/lib/image_set_writer.h"

namespace fs = std::filesystem;

namespace {

// A frame of one flat colour (B, G, R) and one flat alpha.
ImgSetFrame Flat(uint32_t w, uint32_t h, uint8_t b, uint8_t g, uint8_t r, uint8_t a, bool withAlpha) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = b;
    px[i + 1] = g;
    px[i + 2] = r;
    px[i + 3] = a;
  }
  // Without withAlpha the alpha stream stays empty, which is how a frame without transparency is
  // given to the set builder.
  ImgSetFrame f;
  EXPECT_TRUE(ImgSet_EncodeJpeg(px.data(), w, h, 95, false, &f.color));
  if (withAlpha) EXPECT_TRUE(ImgSet_EncodeJpeg(px.data(), w, h, 95, true, &f.alpha));
  return f;
}

// Each test runs in its own temporary folder, so the file names in the script lines can stay short
// and relative.
struct ImageSetTest : GraphicsTree {
  std::string dir, previous;
  void SetUp() override {
    GraphicsTree::SetUp();
    Harness_Reset();
    Plat_DialogLogClear();
    char tmpl[] = "/tmp/zt_imgset_XXXXXX";
    dir = mkdtemp(tmpl);
    previous = fs::current_path();
    fs::current_path(dir);
  }
  void TearDown() override {
    // The folder is left before it is removed.
    fs::current_path(previous);
    fs::remove_all(dir);
    Harness_Reset();
    GraphicsTree::TearDown();
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // Assembles the lines as script 0 and installs them. A syntax error is recorded as a test
  // failure with the assembler's message, and false tells the caller not to run anything.
  bool Load(const std::string& lines) {
    std::string text = std::string(SCRIPT_TEST_ERRORS) + SYS_CMD_VARS + ".script 0 \"main.txt\"\nstart:\n" + lines + "\n";
    AsmProgram p;
    std::string error;
    if (!Asm_Assemble(text, Harness_CommandTable(), &p, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    AsmFiles files = Asm_BuildFiles(p);
    EXPECT_EQ(Harness_Install(files), 0);
    Var_ResetReportsForTest();
    g_quitRequested = 0;
    g_errorDialogShown = 0;   // each case's fatal report shows its own dialog
    return true;
  }
  // Executes the commands in order and returns the result of the last one only; an earlier failure
  // in a script of several lines does not show in the return value.
  int Run(const std::string& lines) {
    if (!Load(lines)) return -99;
    int result = 0;
    for (uint32_t pc = 0; pc < Scr_Code(0)->commandCount; pc++) result = Harness_Run(0, pc);
    return result;
  }
  // Channel 0 is blue, 1 green, 2 red and 3 alpha. In a picture 4 wide, alpha of pixel (3, 2) is
  // byte (2 * 4 + 3) * 4 + 3 = 47.
  static uint8_t Px(const CgRecord* r, uint32_t x, uint32_t y, int c) {
    return reinterpret_cast<const uint8_t*>(r->pixelBuffer)[(size_t(y) * r->width + x) * 4 + c];
  }
};

TEST_F(ImageSetTest, FramesAreClampedAndResizeTheObjectTable) {
  Write("anim.zis", ImgSet_Build({Flat(4, 4, 200, 0, 0, 255, false), Flat(8, 2, 0, 200, 0, 255, false),
                                  Flat(4, 4, 0, 0, 200, 255, false)},
                                 0, 7, 8, 9));
  TreeNode* n = Add("obj", false, 10, 20, 1, 1);
  CgRecord* r = Rec(n);
  // Attaches the set without choosing a frame. The loop below then names only the object and a
  // frame number.
  ASSERT_EQ(Run("image_set_load name=\"obj\", file=\"ANIM.zis\""), 0);
  ASSERT_NE(r->imageSet, nullptr);
  EXPECT_EQ(r->imageSet->entryCount, 3u);
  // Frame numbers are clamped to the set: 99 becomes the last frame, 2, and -5 becomes 0. The
  // middle frame has another shape, so both growing and shrinking are seen.
  struct Case {
    int64_t frame;
    uint32_t w, h;
    int channel;   // the one near 200
  } cases[] = {{0, 4, 4, 0}, {1, 8, 2, 1}, {99, 4, 4, 2}, {-5, 4, 4, 0}, {2, 4, 4, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    // The parent's dirty area is emptied each time, so what is found afterwards comes from this
    // one frame change.
    Dirty_ResetRecord(w0Rec);
    w0Rec->hasDirty = 0;
    uint32_t oldW = r->width, oldH = r->height;
    ASSERT_EQ(Run("image_set_load name=\"obj\", frame=" + std::to_string(c.frame)), 0);
    ASSERT_EQ(r->width, c.w);
    ASSERT_EQ(r->height, c.h);
    // The last pixel is sampled, since a decoder that stopped early or used the wrong row length
    // would go wrong there.
    for (int ch = 0; ch < 3; ch++) EXPECT_NEAR(Px(r, c.w - 1, c.h - 1, ch), ch == c.channel ? 200 : 0, 6) << ch;
    EXPECT_EQ(Px(r, 0, 0, 3), 255);
    EXPECT_EQ(r->hasAlpha, 0);
    // The parent's box covers the old and the new area.
    ASSERT_TRUE(w0Rec->hasDirty);
    EXPECT_LE(w0Rec->dirtyRect[0], 10);
    EXPECT_LE(w0Rec->dirtyRect[1], 20);
    // Going from 4 x 4 to 8 x 2 at (10, 20), the box must reach x = 10 + 8 - 1 = 17 and y = 20 + 4
    // - 1 = 23. Without the old height, the two uncovered rows would keep showing the previous
    // frame.
    EXPECT_GE(w0Rec->dirtyRect[2], 10 + int64_t(std::max(oldW, c.w)) - 1);
    EXPECT_GE(w0Rec->dirtyRect[3], 20 + int64_t(std::max(oldH, c.h)) - 1);
  }
}

TEST_F(ImageSetTest, AlphaModesTable) {
  // Mode 0 ignores the alpha stream and gives opaque pixels. Mode 1 stores it and marks the object
  // as having alpha. Mode 2 stores the same values but leaves the mark off.
  struct Case {
    uint32_t mode;
    uint8_t hasAlpha;
    int alpha;
  } cases[] = {{0, 0, 255}, {1, 1, 60}, {2, 0, 60}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Write("a.zis", ImgSet_Build({Flat(4, 3, 10, 20, 30, 60, true)}, c.mode));
    TreeNode* n = Add("m" + std::to_string(c.mode), false, 0, 0, 1, 1);
    ASSERT_EQ(Run("image_set_load name=\"m" + std::to_string(c.mode) + "\", file=\"a.zis\", frame=0"), 0);
    CgRecord* r = Rec(n);
    EXPECT_EQ(r->hasAlpha, c.hasAlpha);
    EXPECT_NEAR(Px(r, 3, 2, 3), c.alpha, 3);
  }
}

TEST_F(ImageSetTest, HostileSetsAreRefusedWithoutWritingTable) {
  std::vector<uint8_t> good = ImgSet_Build({Flat(2, 2, 1, 2, 3, 255, true)}, 1);
  // Returns a copy of the valid set with one 32-bit little-endian value replaced, so each case
  // differs from it in a single field.
  auto with = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> b = good;
    for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
    return b;
  };
  // The single entry's table values lie at 32 (offset), 36 (colour length) and 40 (alpha length).
  // The wrapping count is chosen so that 12 * 0x15555556 = 0x100000008, which is 8 in 32 bits and
  // would pass a narrow size check. Likewise, offset 0xfffffff0 plus a length of 16 or more wraps
  // to a small number.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty file", {}},
      {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
      {"no entries", with(IMGSET_OFF_COUNT, 0)},
      {"tables past the end", with(IMGSET_OFF_COUNT, 2)},
      {"twelve times the count wraps 32 bits", with(IMGSET_OFF_COUNT, 0x15555556)},
      {"offset past the end", with(32, uint32_t(good.size()))},
      {"entry over the tables", with(32, 0)},
      {"entry over the length tables", with(32, 36)},
      {"offset and length wrap 32 bits", with(32, 0xfffffff0u)},
      {"colour length past the end", with(36, uint32_t(good.size()))},
      {"alpha length past the end", with(40, 0xffffffffu)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Parsing takes a writable buffer, so the bytes are kept separately to show that a refusal
    // left them unchanged.
    std::vector<uint8_t> copy = c.bytes;
    ImageSetRecord rec{};
    EXPECT_FALSE(ImgSet_Parse(copy.data(), copy.size(), &rec));
    EXPECT_EQ(copy, c.bytes);   // nothing unscrambled
    Write("bad.zis", c.bytes);
    TreeNode* n = Add("h", false, 0, 0, 1, 1);
    Plat_DialogLogClear();
    EXPECT_EQ(Run("image_set_load name=\"h\", file=\"bad.zis\", frame=0"), -1);
    EXPECT_EQ(Rec(n)->imageSet, nullptr);
    ASSERT_FALSE(Plat_DialogLog().empty());
    EXPECT_NE(Plat_DialogLog().back().text.find("bad.zis"), std::string::npos);
    // Frees the name for the next case, which adds its own object h.
    Obj_Delete(n);
  }
  std::vector<uint8_t> copy = good;
  ImageSetRecord rec{};
  // The unpatched set parses, so the refusals above are due to the changed fields and not to the
  // set they started from.
  EXPECT_TRUE(ImgSet_Parse(copy.data(), copy.size(), &rec));
}

TEST_F(ImageSetTest, DamagedJpegLeavesTheFrameAndTheNextOneStillDecodes) {
  ImgSetFrame broken = Flat(4, 4, 0, 0, 0, 255, false);
  broken.color.resize(30);   // the header is cut off
  Write("b.zis", ImgSet_Build({Flat(4, 4, 200, 0, 0, 255, false), broken, Flat(6, 6, 0, 0, 200, 255, false)}, 0));
  TreeNode* n = Add("obj", false, 0, 0, 1, 1);
  CgRecord* r = Rec(n);
  // The damaged frame is no error for the command: it returns 0 and the object keeps the size and
  // colour of frame 0.
  ASSERT_EQ(Run("image_set_load name=\"obj\", file=\"b.zis\", frame=0\nimage_set_load name=\"obj\", frame=1"), 0);
  EXPECT_EQ(r->width, 4u);
  EXPECT_NEAR(Px(r, 1, 1, 0), 200, 6);
  // Shows that the failed decode left nothing behind that would disturb the next one.
  ASSERT_EQ(Run("image_set_load name=\"obj\", frame=2"), 0);
  EXPECT_EQ(r->width, 6u);
  EXPECT_NEAR(Px(r, 5, 5, 2), 200, 6);
}

TEST_F(ImageSetTest, FramesAboveTheSideLimitAreNotShownTable) {
  // One pixel beyond a limit of 8192 in either direction, with the other side at 1 so that the
  // total size stays small and only the side can be the cause.
  struct Case {
    uint32_t w, h;
    bool sizeBox;
  } cases[] = {{1, 8193, true}, {8193, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Write("big.zis", ImgSet_Build({Flat(c.w, c.h, 1, 2, 3, 255, false)}, 0));
    TreeNode* n = Add("big", false, 0, 0, 1, 1);
    Plat_DialogLogClear();
    // The command returns 0 although the game is asked to quit; the failure shows in the flag and
    // the box, and the object keeps its 1 x 1 image.
    EXPECT_EQ(Run("image_set_load name=\"big\", file=\"big.zis\", frame=0"), 0);
    EXPECT_EQ(Rec(n)->width, 1u);
    EXPECT_EQ(Rec(n)->height, 1u);
    EXPECT_EQ(g_quitRequested.load(), 1);   // the memory error is fatal
    bool box = false;
    for (const auto& d : Plat_DialogLog()) box = box || (d.kind == 0 && d.text.find("8193") != std::string::npos);
    EXPECT_EQ(box, c.sizeBox);
    Obj_Delete(n);
  }
}

// A frame of one gray row per value: the colour JPEG has one component, so
// every sample becomes blue, green and red.
TEST_F(ImageSetTest, GrayColourFramesSpreadEverySampleTable) {
  const uint32_t w = 16, h = 2;
  // Only the alpha bytes are filled, because the encoder takes its gray plane from them. Blue,
  // green and red stay 0, so a frame built from those by mistake would come out black.
  std::vector<uint8_t> px(size_t(w) * h * 4, 0);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) px[(y * w + x) * 4 + 3] = uint8_t(x * 16 + y * 8);
  ImgSetFrame f;
  ASSERT_TRUE(ImgSet_EncodeJpeg(px.data(), w, h, 100, true, &f.color));   // the gray plane as the colour
  Write("g.zis", ImgSet_Build({f}, 0));
  TreeNode* n = Add("g", false, 0, 0, 1, 1);
  ASSERT_EQ(Run("image_set_load name=\"g\", file=\"g.zis\", frame=0"), 0);
  CgRecord* r = Rec(n);
  ASSERT_EQ(r->width, w);
  ASSERT_EQ(r->height, h);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      SCOPED_TRACE(testing::Message() << x << ", " << y);
      // Each position has its own value, from 0 to 15 * 16 + 8 = 248; at (5, 1) it is 88. A sample
      // written to the wrong pixel therefore misses by more than the tolerance of 4.
      int want = int(x * 16 + y * 8);
      for (int c = 0; c < 3; c++) EXPECT_NEAR(Px(r, x, y, c), want, 4) << c;
      EXPECT_EQ(Px(r, x, y, 3), 255);
    }
}

// The height and width a JPEG header claims, patched into its frame header.
std::vector<uint8_t> Claiming(std::vector<uint8_t> jpeg, uint16_t w, uint16_t h) {
  // Looks for the marker ff c0 (baseline) or ff c2 (progressive). Two length bytes and one
  // precision byte follow, so the height is at +5 and the width at +7, high byte first: 65000 is
  // stored as fd e8. The loop bound keeps all eight following bytes inside the data.
  for (size_t i = 0; i + 8 < jpeg.size(); i++)
    if (jpeg[i] == 0xff && (jpeg[i + 1] == 0xc0 || jpeg[i + 1] == 0xc2)) {
      jpeg[i + 5] = uint8_t(h >> 8);
      jpeg[i + 6] = uint8_t(h);
      jpeg[i + 7] = uint8_t(w >> 8);
      jpeg[i + 8] = uint8_t(w);
      return jpeg;
    }
  // Without a frame header the data comes back unchanged and the test is marked as failed.
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

// An alpha JPEG is bound as the colour one: a claimed 65000 x 65000 is
// refused with the size box before the library sets up for it; the colour
// frame stays.
TEST_F(ImageSetTest, AlphaFramesAboveTheSideLimitAreRefusedTable) {
  // The limit itself is allowed: 8192 passes without a box and 8193 does not.
  struct Case {
    uint16_t w, h;
    const char* box;   // the size box's tail, or null
  } cases[] = {{65000, 65000, "X=65000, Y=65000"}, {2, 8193, "X=2, Y=8193"}, {2, 8192, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    ImgSetFrame f = Flat(2, 2, 10, 20, 30, 60, true);
    // Only the alpha stream lies about its size. The colour stream still says 2 x 2, which is the
    // size the object must end up with in every case.
    f.alpha = Claiming(f.alpha, c.w, c.h);
    Write("a.zis", ImgSet_Build({f}, 1));
    TreeNode* n = Add("a", false, 0, 0, 1, 1);
    Plat_DialogLogClear();
    g_quitRequested = 0;
    EXPECT_EQ(Run("image_set_load name=\"a\", file=\"a.zis\", frame=0"), 0);
    CgRecord* r = Rec(n);
    EXPECT_EQ(r->width, 2u);
    EXPECT_EQ(r->height, 2u);
    EXPECT_NEAR(Px(r, 1, 1, 0), 10, 6);
    // Joins the texts of all boxes of kind 0, so the expected size is found whichever position its
    // box has in the log.
    std::string boxes;
    for (const auto& d : Plat_DialogLog())
      if (d.kind == 0) boxes += d.text;
    if (c.box) {
      EXPECT_NE(boxes.find(c.box), std::string::npos) << boxes;
      EXPECT_EQ(g_quitRequested.load(), 1);
    } else {
      EXPECT_EQ(boxes, "");
      EXPECT_EQ(g_quitRequested.load(), 0);
    }
    Obj_Delete(n);
  }
}

TEST_F(ImageSetTest, InfoFreeAndMissingThingsTable) {
  Write("s.zis", ImgSet_Build({Flat(2, 2, 1, 2, 3, 255, false), Flat(2, 2, 1, 2, 3, 255, false)}, 0, 11, 22, 33));
  Add("obj", false, 0, 0, 1, 1);
  // The cases build on one another: obj has no set in the first two, gets one in the third and
  // loses it in the last. Without a set the answer is 0. When several values are asked for at
  // once, count comes before value_a, and value_b before value_c.
  struct Case {
    std::string lines;
    uint32_t id;
    double want;
  } cases[] = {
      {"image_set_info name=\"obj\", out=i[0], count=1", SV_I, 0},
      {"image_set_info name=\"obj\", out=f[0], value_a=1", SV_F, 0},
      {"image_set_load name=\"obj\", file=\"s.zis\"\nimage_set_info name=\"obj\", out=i[0], count=1, value_a=1", SV_I, 2},
      {"image_set_info name=\"obj\", out=i[0], value_a=1", SV_I, 11},
      {"image_set_info name=\"obj\", out=i[0], value_b=1, value_c=1", SV_I, 22},
      {"image_set_info name=\"obj\", out=f[0], value_c=1", SV_F, 33},
      {"image_set_info name=\"obj\", out=i[0]", SV_I, -1},   // nothing asked: nothing stored
      {"image_set_free name=\"obj\"\nimage_set_info name=\"obj\", out=i[0], count=1", SV_I, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    ASSERT_TRUE(Load(c.lines));
    // The outputs are preset between loading and running, so a query that stores nothing is
    // recognised by the remaining -1. Run would leave no room for this step.
    Var_SetNumber(SV_I, 0, -1);
    Var_SetDouble(SV_F, 0, -1);
    int result = 0;
    for (uint32_t pc = 0; pc < Scr_Code(0)->commandCount; pc++) result = Harness_Run(0, pc);
    EXPECT_EQ(result, 0);
    if (c.id == SV_I) EXPECT_EQ(Var_GetInt(SV_I, 0), int64_t(c.want));
    else EXPECT_EQ(Var_GetFloat(SV_F, 0), c.want);
    EXPECT_EQ(Var_ReportCountForTest(), 0u);
  }
  EXPECT_EQ(Run("image_set_info name=\"obj\", out=s[0], count=1"), 0);
  EXPECT_EQ(Var_LastReportForTest(), uint32_t(VAR_ERR_WRONG_TYPE));
  // All three commands treat a missing object as an error, even the one that frees.
  for (const char* line : {"image_set_load name=\"none\", file=\"s.zis\"", "image_set_free name=\"none\"",
                           "image_set_info name=\"none\", out=i[0], count=1"}) {
    SCOPED_TRACE(line);
    Plat_DialogLogClear();
    EXPECT_EQ(Run(line), -1);
    ASSERT_FALSE(Plat_DialogLog().empty());
    EXPECT_NE(Plat_DialogLog().back().text.find("NOOBJECT"), std::string::npos);
  }
  Plat_DialogLogClear();
  // A missing file is fatal, unlike a damaged frame inside a set that could be read.
  EXPECT_EQ(Run("image_set_load name=\"obj\", file=\"missing.zis\""), -1);
  EXPECT_EQ(g_quitRequested.load(), 1);
}

}  // namespace
