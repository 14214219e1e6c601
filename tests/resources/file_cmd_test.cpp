/*
 * Writes generated pictures with the engine's BMP, PNG, JPEG and WebP savers, then reads them back
 * and compares bytes, sizes and colours. The first group calls the savers directly. The second
 * runs script lines through a harness that assembles, loads and executes them, covering the
 * saving, copying, deleting, preloading, program start and query commands. Both groups work inside
 * a fresh temporary folder made the current directory, so relative names resolve there. Shared
 * globals such as the dialog log, the quit flag and the write roots are reset before they are
 * checked, since they outlive a single command.
 */
#include <png.h>
#include <jpeglib.h>
#include <webp/decode.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>

#include "core/settings.h"
#include "platform/process/plat_process.h"
#include "resources/codec.h"
#include "resources/file_cmd.h"
#include "resources/img_decode.h"
#include "resources/img_write.h"
#include "resources/io_threads.h"
#include "script/project_config.h"
#include "tests/system/sys_cmd_fixture.h"
#include "tests/graphics/graphics_tree.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty vector, so callers see a missing file as zero bytes,
// not as an error.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string ReadText(const std::string& path) {
  std::vector<uint8_t> v = ReadAll(path);
  return std::string(v.begin(), v.end());
}

// Independent decoders: the libraries themselves, not the engine's decoders.
bool DecodePngBgra(const std::string& path, std::vector<uint8_t>* px, uint32_t* w, uint32_t* h) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  // Reads only the header; width and height are known from here on, the pixels are not yet
  // decoded.
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  // Set after the header is read, because that call fills in the file's own format, and before the
  // size is computed, because PNG_IMAGE_SIZE depends on it. libpng then converts whatever is
  // stored to four bytes per pixel.
  img.format = PNG_FORMAT_BGRA;
  px->resize(PNG_IMAGE_SIZE(img));
  // A row stride of 0 means tightly packed rows, so pixel (x, y) starts at byte (y * width + x) *
  // 4.
  bool ok = png_image_finish_read(&img, nullptr, px->data(), 0, nullptr);
  *w = img.width;
  *h = img.height;
  return ok;
}

// Pixels are in R, G, B order, three bytes each with no row padding. maxQuant is the largest step
// in quantisation table 0, which tells the quality the file was written with.
struct JpegInfo {
  uint32_t w, h;
  std::vector<uint8_t> rgb;
  int maxQuant;
};
// Returns false only when the file cannot be opened. The standard error manager ends the process
// on a fatal decoding error, so this is meant for files expected to be valid.
bool DecodeJpeg(const std::string& path, JpegInfo* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  jpeg_decompress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_decompress(&c);
  jpeg_stdio_src(&c, f);
  jpeg_read_header(&c, TRUE);
  out->maxQuant = 0;
  // The tables are available once the header has been read. Each holds 64 steps, one per
  // coefficient of an 8 x 8 block, and a larger step means coarser rounding.
  for (int k = 0; k < 64; k++) out->maxQuant = std::max<int>(out->maxQuant, c.quant_tbl_ptrs[0]->quantval[k]);
  // Reading the header picks a default output colour space, so the choice has to come after it and
  // before decompression starts.
  c.out_color_space = JCS_RGB;
  jpeg_start_decompress(&c);
  out->w = c.output_width;
  out->h = c.output_height;
  out->rgb.resize(size_t(out->w) * out->h * 3);
  while (c.output_scanline < c.output_height) {
    // The library advances output_scanline itself, so the row address is derived from it anew on
    // each pass. For a picture 17 wide, row 2 starts at byte 2 * 17 * 3 = 102.
    JSAMPROW row = &out->rgb[size_t(c.output_scanline) * out->w * 3];
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  // The library does not close a stdio source, so the file is closed here.
  fclose(f);
  return true;
}

// Gives each test an empty scratch folder as current directory, with the PNG and WebP codecs
// bound.
struct WriterTest : GraphicsTree {
  std::string dir;
  std::string previous;
  void SetUp() override {
    GraphicsTree::SetUp();
    Codec_BindPng();
    Webp_Bind();
    // mkdtemp writes the generated name over the X characters, so this must be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/zt_write_XXXXXX";
    dir = mkdtemp(tmpl);
    // Kept so that TearDown can leave the scratch folder before deleting it.
    previous = fs::current_path();
    fs::current_path(dir);
  }
  // The base class goes last, after the codecs set up on top of it have been unbound.
  void TearDown() override {
    fs::current_path(previous);
    fs::remove_all(dir);
    Codec_UnloadStartupLibraries();
    Webp_Unbind();
    GraphicsTree::TearDown();
  }
  // An object whose pixels are a known pattern (B, G, R, A per pixel).
  CgRecord* Picture(const std::string& name, uint32_t w, uint32_t h, bool alpha) {
    CgRecord* r = Rec(Add(name, false, 0, 0, w, h));
    uint32_t* px = Cg_AllocPixels(w, h, nullptr);
    // Each channel depends on the position in its own way, so swapped channels, swapped axes or
    // shifted rows change the bytes. Pixel (1, 1) gets B 42, G 80, R 113 and, with alpha, A 70;
    // without alpha every A is 255. Blue is the lowest byte of the word and so comes first in
    // memory on a little-endian machine.
    for (uint32_t y = 0; y < h; y++)
      for (uint32_t x = 0; x < w; x++)
        px[y * w + x] = uint32_t((x * 37 + 5) & 255) | uint32_t((y * 71 + 9) & 255) << 8 |
                        uint32_t((x * y * 13 + 100) & 255) << 16 | uint32_t(alpha ? (x * 50 + y * 20) & 255 : 255) << 24;
    Cg_SetPixelBuffer(r, px, w, h);
    r->hasAlpha = alpha ? 1 : 0;
    return r;
  }
};

// Three pixels of 3 bytes make 9, padded to 12 because BMP rows are multiples of four. Two rows
// make 24, and with the 54 header bytes the file has 78.
TEST_F(WriterTest, BmpHeaderRowsAndPaddingOfA3x2Image) {
  CgRecord* r = Picture("p", 3, 2, false);
  ASSERT_EQ(Img_SaveBmp(r, "a.bmp"), 0);
  std::vector<uint8_t> f = ReadAll("a.bmp");
  ASSERT_EQ(f.size(), 78u);
  // Values are little-endian: file size 78, pixel offset 54, info header size 40, width 3, height
  // 2, one plane, 24 bits. The array's remaining elements are zero-initialised, so the rest of the
  // header must be zero too.
  const uint8_t head[54] = {'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0};
  EXPECT_TRUE(std::equal(head, head + 54, f.begin()));
  const uint8_t* px = reinterpret_cast<const uint8_t*>(r->pixelBuffer);
  for (int fileRow = 0; fileRow < 2; fileRow++) {
    // A positive height means rows are stored bottom-up, so file row 0 holds image row 1.
    int imgRow = 1 - fileRow;
    for (int x = 0; x < 3; x++)
      for (int c = 0; c < 3; c++) EXPECT_EQ(f[54 + fileRow * 12 + x * 3 + c], px[(imgRow * 3 + x) * 4 + c]);
    // Bytes 9 to 11 of each row are padding and must be written as zeros, not left with stray
    // data.
    for (int pad = 9; pad < 12; pad++) EXPECT_EQ(f[54 + fileRow * 12 + pad], 0);
  }
}

TEST_F(WriterTest, EachFormatRoundTripsThroughItsOwnLibrary) {
  struct Case {
    uint32_t w, h;
    // The widths give BMP rows with and without padding: 3 * 17 = 51 bytes grows to 52, while 3 *
    // 64 = 192 needs none. They also differ from each other, which keeps the object names built
    // from them unique.
    bool alpha;
  } sizes[] = {{1, 1, false}, {3, 2, true}, {17, 9, false}, {64, 33, true}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    CgRecord* r = Picture("p" + std::to_string(s.w), s.w, s.h, s.alpha);
    const uint8_t* px = reinterpret_cast<const uint8_t*>(r->pixelBuffer);
    // PNG: exact, alpha only when the object has it.
    ASSERT_EQ(SavePNG(r, "x.png", 9), 0);
    std::vector<uint8_t> got;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(DecodePngBgra("x.png", &got, &w, &h));
    ASSERT_EQ(w, s.w);
    ASSERT_EQ(h, s.h);
    // Every fourth byte is alpha. An object without alpha must read back as fully opaque.
    for (size_t i = 0; i < size_t(w) * h * 4; i++) ASSERT_EQ(got[i], (i % 4 == 3 && !s.alpha) ? 255 : px[i]) << i;
    // BMP through the engine's reader agrees with libpng's view of the same image.
    ASSERT_EQ(Img_SaveBmp(r, "x.bmp"), 0);
    std::vector<uint8_t> bmp = ReadAll("x.bmp");
    // Starts as 1 x 1, so a matching width afterwards can only come from the decoder for every
    // case wider than one pixel.
    CgRecord* back = Rec(Add("back" + std::to_string(s.w), false, 0, 0, 1, 1));
    ASSERT_EQ(Img_DecodeBmpBytes(bmp.data(), uint32_t(bmp.size()), back, "x.bmp"), 0);
    ASSERT_EQ(back->width, s.w);
    const uint8_t* bp = reinterpret_cast<const uint8_t*>(back->pixelBuffer);
    // Alpha is skipped because a 24-bit BMP does not store it.
    for (size_t i = 0; i < size_t(w) * h * 4; i++)
      if (i % 4 != 3) ASSERT_EQ(bp[i], got[i]) << i;
    // WebP lossless: exact, alpha included.
    ASSERT_EQ(SaveWEBP(r, "x.webp", 101), 0);
    std::vector<uint8_t> wf = ReadAll("x.webp");
    int ww = 0, wh = 0;
    // The buffer is allocated by libwebp and has to be released with WebPFree.
    uint8_t* dec = WebPDecodeBGRA(wf.data(), wf.size(), &ww, &wh);
    ASSERT_NE(dec, nullptr);
    ASSERT_EQ(ww, int(s.w));
    for (size_t i = 0; i < size_t(w) * h * 4; i++) ASSERT_EQ(dec[i], px[i]) << i;
    WebPFree(dec);
    // JPEG: size and colour close to the original.
    ASSERT_EQ(Img_SaveJpeg(r, "x.jpg", 100), 0);
    JpegInfo j;
    ASSERT_TRUE(DecodeJpeg("x.jpg", &j));
    EXPECT_EQ(j.w, s.w);
    EXPECT_EQ(j.h, s.h);
    EXPECT_EQ(j.maxQuant, 1);   // quality 100
  }
}

TEST_F(WriterTest, JpegOfAFlatColourKeepsItsColour) {
  CgRecord* r = Picture("flat", 16, 16, false);
  // Overwrites the pattern in all 16 * 16 = 256 pixels. A single colour has no detail to lose, so
  // what remains to be seen is the colour conversion and the channel order.
  for (int i = 0; i < 256; i++) r->pixelBuffer[i] = 0xff2040c0u;   // B c0, G 40, R 20
  ASSERT_EQ(Img_SaveJpeg(r, "f.jpg", 90), 0);
  JpegInfo j;
  ASSERT_TRUE(DecodeJpeg("f.jpg", &j));
  // The decoder returns red first while the record stores blue first, so a saver that mixed them
  // up would miss by far more than the tolerance of 4.
  for (size_t p = 0; p < 256; p++) {
    EXPECT_NEAR(j.rgb[p * 3], 0x20, 4);
    EXPECT_NEAR(j.rgb[p * 3 + 1], 0x40, 4);
    EXPECT_NEAR(j.rgb[p * 3 + 2], 0xc0, 4);
  }
}

// Makes each saver fail in the middle of its output through a file size limit, then checks that
// the earlier file is intact and no extra file is left behind.
TEST_F(WriterTest, AFailedWriteKeepsTheExistingFileTable) {
  CgRecord* r = Picture("big", 512, 512, true);
  // Noise: no encoder makes it small.
  uint32_t state = 12345;
  // Each pixel is the next state of a linear generator; the unsigned arithmetic wraps modulo 2 to
  // the 32 by definition, so the noise is the same on every run.
  for (uint32_t i = 0; i < 512 * 512; i++) r->pixelBuffer[i] = state = state * 1664525u + 1013904223u;
  // The lambdas capture nothing and therefore convert to plain function pointers, which gives four
  // savers with different parameters one common signature.
  struct Case {
    const char* name;
    int (*save)(const CgRecord*, const char*);
  } cases[] = {
      {"k.bmp", [](const CgRecord* c, const char* p) { return Img_SaveBmp(c, p); }},
      {"k.png", [](const CgRecord* c, const char* p) { return SavePNG(c, p, 0); }},
      {"k.jpg", [](const CgRecord* c, const char* p) { return Img_SaveJpeg(c, p, 100); }},
      {"k.webp", [](const CgRecord* c, const char* p) { return SaveWEBP(c, p, 101); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The temporary stream is destroyed at the end of the statement, so the old contents are on
    // disk before the limit applies.
    std::ofstream(c.name, std::ios::binary) << "old bytes";
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    // Exceeding the limit raises SIGXFSZ, which would end the process by default. When it is
    // ignored, the write fails with an error that the saver can report.
    void (*h)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so an unprivileged process can raise
    // the soft one again.
    small.rlim_cur = 2048;
    setrlimit(RLIMIT_FSIZE, &small);
    int result = c.save(r, c.name);
    // Restored before any expectation runs, so that a test log written to a file is not cut off by
    // the same limit.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, h);
    EXPECT_NE(result, 0);
    EXPECT_EQ(ReadText(c.name), "old bytes");
    // Files of earlier cases stay in the folder, so the case at index 2 must find exactly 3
    // entries. A leftover temporary file would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), ptrdiff_t(&c - cases + 1));
  }
}

TEST_F(WriterTest, UncreatableFileShowsTheFormatsBoxTable) {
  CgRecord* r = Picture("p", 2, 2, false);
  // The savers run while this array is initialised. Elements of a braced list are evaluated in
  // order, so entry k of the dialog log belongs to case k.
  struct Case {
    int result;
    std::string box;
  } cases[] = {
      {Img_SaveBmp(r, "\\no\\such\\folder\\a.bmp"), "File Create Error."},
      {SavePNG(r, "nofolder\\a.png", 5), "[SavePNG] File Create Error.\r\n\r\nnofolder\\a.png"},
      {Img_SaveJpeg(r, "nofolder\\a.jpg", 5), "File Create Error."},
      {SaveWEBP(r, "nofolder\\a.webp", 5), "[SaveWEBP] File Create Error.\r\n\r\nnofolder\\a.webp"},
  };
  ASSERT_EQ(Plat_DialogLog().size(), 4u);
  for (size_t k = 0; k < 4; k++) {
    EXPECT_EQ(cases[k].result, -1) << k;
    EXPECT_EQ(Plat_DialogLog()[k].text, cases[k].box);
    EXPECT_EQ(Plat_DialogLog()[k].caption, "");
  }
}

TEST_F(WriterTest, WebpWithoutTheLibraryEncodesNothing) {
  CgRecord* r = Picture("p", 2, 2, false);
  // TearDown unbinds again, so unbinding twice has to be harmless.
  Webp_Unbind();
  // The result differs from the -1 of a file that cannot be created, so callers can tell the two
  // failures apart.
  EXPECT_EQ(SaveWEBP(r, "n.webp", 90), -3);
  EXPECT_FALSE(fs::exists("n.webp"));
}

// --- Commands 20 and 21 through the argument harness ----------------------

struct FileCmdTest : WriterTest {
  // The base SetUp creates the scratch folder, which must exist before it is named as the one
  // place scripts may write to. The second root stays empty here.
  void SetUp() override {
    WriterTest::SetUp();
    Harness_Reset();
    Plat_DialogLogClear();
    Test_FixWriteRoots(dir, "");
    Preload_ResetForTest();
    // The tests change this global, so its value is kept and put back in TearDown.
    savedSse2 = g_useSse2;
  }
  uint8_t savedSse2 = 0;
  void TearDown() override {
    Preload_ResetForTest();
    g_useSse2 = savedSse2;
    Harness_Reset();
    Test_ClearWriteRoots();
    WriterTest::TearDown();
  }
  // Puts the given lines at the start label of script 0, behind the error and variable
  // declarations they rely on. Returns false when the harness reports a negative step.
  bool Load(const std::string& lines) {
    int step = Harness_Load(std::string(SCRIPT_TEST_ERRORS) + SYS_CMD_VARS + ".script 0 \"main.txt\"\nstart:\n" + lines + "\n");
    if (step < 0) return false;
    EXPECT_EQ(step, 0);
    // Cleared after loading, so reports and a quit request left by an earlier script cannot be
    // taken for results of this one.
    Var_ResetReportsForTest();
    g_quitRequested = 0;
    return true;
  }
  int Run(const std::string& lines) {
    // The value -99 marks a script that failed to load; it differs from the 0 and -1 the tests
    // expect from commands.
    if (!Load(lines)) return -99;
    return Harness_RunAll();
  }
  // A WebP file starts with RIFF and a size, so its telling part is at bytes 8 to 15: WEBP and the
  // name of the first chunk. Other formats are told by their first four bytes, or fewer if the
  // file is shorter; a missing file gives an empty string.
  static std::string Magic(const std::string& path) {
    std::vector<uint8_t> f = ReadAll(path);
    if (f.size() >= 12 && f[8] == 'W') return std::string(f.begin() + 8, f.begin() + 16);   // WEBPVP8 / WEBPVP8L
    return std::string(f.begin(), f.begin() + std::min<size_t>(f.size(), 4));
  }
};

// Covers which format wins and how the name is formed: PNG without a format switch, WebP over BMP
// when both are set, and PNG for bmp=2. Names come out in lower case, and an extension already
// present is not added twice. WEBPVP8L marks lossless data, WEBPVP8X the extended container that
// lossy data with alpha needs.
TEST_F(FileCmdTest, ImageSaveFormatsTable) {
  Picture("pic", 4, 3, true);
  fs::create_directory("shot");
  struct Case {
    const char* line;
    const char* file;
    std::string magic;
  } cases[] = {
      {"file_utility path=\"Shot/A\", object=\"pic\"", "shot/a.png", "\x89PNG"},
      {"file_utility path=\"shot/b\", object=\"pic\", jpeg=1, level=150", "shot/b.jpg", "\xff\xd8\xff\xe0"},
      {"file_utility path=\"shot/c\", object=\"pic\", bmp=1, webp=1", "shot/c.webp", "WEBPVP8X"},
      {"file_utility path=\"shot/d\", object=\"pic\", webp=1, level=101", "shot/d.webp", "WEBPVP8L"},
      {"file_utility path=\"shot/e.BMP\", object=\"pic\", bmp=1", "shot/e.bmp", "BM"},
      {"file_utility path=\"shot/f\", object=\"pic\", bmp=2", "shot/f.png", "\x89PNG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Run(c.line), 0);
    // The actual magic is cut to the expected length, since BM has two characters and Magic
    // returns four.
    EXPECT_EQ(Magic(c.file).substr(0, c.magic.size()), c.magic);
  }
  JpegInfo j;
  ASSERT_TRUE(DecodeJpeg("shot/b.jpg", &j));
  EXPECT_EQ(j.maxQuant, 1);   // 150 clamped to quality 100
  EXPECT_EQ(Plat_DialogLog().size(), 0u);
}

// Without a level a PNG is written at level 5: the same bytes as level=5,
// and not those of the levels beside it (which the picture tells apart).
TEST_F(FileCmdTest, PngDefaultLevelIsFive) {
  Picture("pic", 96, 64, true);
  std::map<std::string, std::vector<uint8_t>> files;
  // The empty string stands for a line without a level; its file is named lvd.
  for (const char* level : {"", "4", "5", "6"}) {
    SCOPED_TRACE(level);
    std::string name = std::string("lv") + (level[0] ? level : "d");
    std::string line = "file_utility path=\"" + name + "\", object=\"pic\"";
    if (level[0]) line += std::string(", level=") + level;
    ASSERT_EQ(Run(line), 0);
    files[level] = ReadAll(name + ".png");
    ASSERT_FALSE(files[level].empty());
  }
  EXPECT_NE(files["5"], files["4"]);
  EXPECT_NE(files["5"], files["6"]);
  EXPECT_EQ(files[""], files["5"]);
}

TEST_F(FileCmdTest, MissingObjectIsReported) {
  EXPECT_EQ(Run("file_utility path=\"a\", object=\"none\", object_index=3"), -1);
  ASSERT_FALSE(Plat_DialogLog().empty());
  // The box names the object together with its index, joined by a dot.
  EXPECT_NE(Plat_DialogLog().back().text.find("none.3"), std::string::npos);
  EXPECT_EQ(g_quitRequested.load(), 1);
  EXPECT_FALSE(fs::exists("a.png"));
}

TEST_F(FileCmdTest, PathsOutsideTheGameAndSaveFoldersAreRefusedTable) {
  Picture("pic", 2, 2, false);
  fs::create_directories("sub");
  // A sibling of the scratch folder, hence outside both roots. The process id keeps test runs
  // going on at the same time apart.
  std::string outside = fs::path(dir).parent_path() / ("zt_outside_" + std::to_string(getpid()));
  fs::create_directories(outside);
  std::ofstream(outside + "/victim.txt") << "keep";
  std::ofstream("sub/mine.txt") << "mine";
  std::string savedir = dir + "/../" + fs::path(outside).filename().string() + "/";
  // A path is judged by where it ends up, not by its spelling: sub/../ok stays inside and is
  // allowed, while sub/../../x climbs out. Sources to delete, copy destinations and new folders
  // are held to the same rule as saved pictures.
  struct Case {
    std::string line;
    bool refused;
  } cases[] = {
      {"file_utility path=\"../x\", object=\"pic\"", true},
      {"file_utility path=\"sub/../../x\", object=\"pic\"", true},
      {"file_utility path=\"" + outside + "/x\", object=\"pic\"", true},
      {"file_utility path=\"" + outside + "/victim.txt\", delete=1", true},
      {"file_utility path=\"sub/mine.txt\", dest=\"" + outside + "/victim.txt\", copy=1", true},
      {"file_utility folder=\"../made\", make_folders=1", true},
      {"file_utility path=\"sub/../ok\", object=\"pic\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Plat_DialogLogClear();
    Run(c.line);
    // The command's result is ignored; the presence of a box decides whether the path was refused.
    EXPECT_EQ(!Plat_DialogLog().empty(), c.refused);
  }
  EXPECT_EQ(ReadText(outside + "/victim.txt").size(), 4u);
  EXPECT_FALSE(fs::exists(outside + "/x.png"));
  EXPECT_FALSE(fs::exists(fs::path(dir).parent_path() / "made"));
  EXPECT_TRUE(fs::exists("ok.png"));
  // The save folder is the other place scripts may write to.
  Test_FixWriteRoots(dir, outside);
  Plat_DialogLogClear();
  // An absolute path into the same folder that was refused above is accepted once that folder is
  // the second root.
  EXPECT_EQ(Run("file_utility path=\"" + outside + "/shot\", object=\"pic\""), 0);
  EXPECT_TRUE(Plat_DialogLog().empty());
  EXPECT_TRUE(fs::exists(outside + "/shot.png"));
  // It lies outside the scratch folder, so TearDown would not remove it.
  fs::remove_all(outside);
}

TEST_F(FileCmdTest, FoldersCopyAndDelete) {
  EXPECT_EQ(Run("file_utility folder=\"Made/Deep/Er\", make_folders=1"), 0);
  EXPECT_TRUE(fs::is_directory("Made/Deep/Er"));
  std::ofstream("src.txt") << "new";
  std::ofstream("dst.txt") << "old content";
  // Both names differ in case from the files on disk, yet the existing ones are used. The new text
  // is shorter than the old, so a copy that did not truncate would leave a tail.
  EXPECT_EQ(Run("file_utility path=\"SRC.txt\", dest=\"dst.TXT\", copy=1"), 0);
  EXPECT_EQ(ReadText("dst.txt"), "new");
  // One delete handles the file and the folder together. Only the innermost folder goes; its
  // parent stays.
  EXPECT_EQ(Run("file_utility path=\"src.txt\", folder=\"made/deep/er\", delete=1"), 0);
  EXPECT_FALSE(fs::exists("src.txt"));
  EXPECT_FALSE(fs::exists("Made/Deep/Er"));
  EXPECT_TRUE(fs::exists("Made/Deep"));
}

TEST_F(FileCmdTest, ACopyKeepsTheSourcesPermissions) {
  for (mode_t mode : {0755, 0600, 0640, 0444}) {
    SCOPED_TRACE(mode);
    // Both are removed first, so the copy is created anew and its mode cannot be left over from
    // the previous pass.
    fs::remove("run.sh");
    fs::remove("copy.sh");
    std::ofstream("run.sh") << "#!/bin/sh\n";
    // Set explicitly, because the mode of a newly created file depends on the umask.
    ASSERT_EQ(chmod("run.sh", mode), 0);
    EXPECT_EQ(Run("file_utility path=\"run.sh\", dest=\"copy.sh\", copy=1"), 0);
    struct stat st;
    ASSERT_EQ(stat("copy.sh", &st), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(ReadText("copy.sh"), "#!/bin/sh\n");
  }
}

TEST_F(FileCmdTest, PreloadIsQueuedOnlyWithTheSettingsSwitch) {
  g_useSse2 = 0;
  EXPECT_EQ(Run("file_utility path=\"cg/a.png\", preload=2"), 0);
  EXPECT_EQ(Preload_QueueCount(), 0);
  g_useSse2 = 1;
  // Two commands run but the queue grows by one, so only one of the two preload values is
  // accepted. Both still return 0.
  EXPECT_EQ(Run("file_utility path=\"cg/a.png\", preload=2\nfile_utility path=\"cg/b.png\", preload=9"), 0);
  EXPECT_EQ(Preload_QueueCount(), 1);
}

TEST_F(FileCmdTest, RunAndWaitBlocksUntilTheProgramEnds) {
  std::ofstream("slow.sh") << "#!/bin/sh\nsleep 0.3\necho \"$1\" > done.txt\n";
  fs::permissions("slow.sh", fs::perms::owner_all);
  // Without waiting, done.txt would not exist yet when it is read on the next line. The parameters
  // are split at spaces and passed as they are: the first argument is a;rm, and no shell treats
  // the semicolon as a separator.
  EXPECT_EQ(Run("file_utility path=\"slow.sh\", run_wait=1, params=\"a;rm -rf x\""), 0);
  EXPECT_EQ(ReadText("done.txt"), "a;rm\n");
}

TEST_F(FileCmdTest, QueriesTable) {
  // The order in which image extensions are tried is a global; it is filled here so that a name
  // without extension finds face.png, and zeroed again at the end.
  const uint8_t order[8] = {1, 2, 3, 4, 5, 6, 0, 0};
  memcpy(g_imageExtOrder, order, sizeof order);
  fs::create_directory("dir");
  std::ofstream("file.dat") << "12345";
  Picture("pic", 2, 2, false);
  ASSERT_EQ(Run("file_utility path=\"face\", object=\"pic\""), 0);   // face.png
  struct Case {
    const char* line;
    uint32_t id;
    double want;
  } cases[] = {
      {"file_query folder=\"DIR\", exists=1, out=i[0]", SV_I, 1},
      {"file_query folder=\"file.dat\", exists=1, out=i[0]", SV_I, 0},
      {"file_query any=\"file.dat\", exists=1, out=f[0]", SV_F, 1},
      {"file_query image=\"face\", exists=1, out=i[0]", SV_I, 1},
      {"file_query image=\"nothing\", exists=1, out=i[0]", SV_I, 0},
      {"file_query any=\"FILE.DAT\", size=1, out=i[0]", SV_I, 5},
      {"file_query folder=\"dir\", any=\"file.dat\", size=1, out=i[0]", SV_I, 5},   // the highest wins
      {"file_query image=\"face\", size=1, out=i[0]", SV_I, 0},
      {"file_query any=\"dir\", size=1, out=i[0]", SV_I, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(Load(c.line));
    // Both outputs start at -7, which no query returns, so a result of 0 must have been stored.
    // This has to happen between loading and running, which is why Run is not used.
    Var_SetNumber(SV_I, 0, -7);
    Var_SetDouble(SV_F, 0, -7);
    EXPECT_EQ(Harness_Run(0, 0), 0);
    if (c.id == SV_I) EXPECT_EQ(Var_GetInt(SV_I, 0), int64_t(c.want));
    else EXPECT_EQ(Var_GetFloat(SV_F, 0), c.want);
  }
  memset(g_imageExtOrder, 0, sizeof g_imageExtOrder);
}

TEST_F(FileCmdTest, ExistenceIntoAStringIsReportedAndProgramIsText) {
  // A wrong output type does not fail the command; it is only recorded as a variable report.
  ASSERT_EQ(Run("file_query folder=\".\", exists=1, out=s[0]"), 0);
  EXPECT_EQ(Var_LastReportForTest(), uint32_t(VAR_ERR_WRONG_TYPE));
  std::ofstream("doc.txt") << "x";
  // Replaces the system's file association, which differs between machines, with a fixed answer.
  Plat_SetAssociatedProgramOverride("/usr/bin/editor");
  // Only the first query yields text: a program is looked up for a file, not for a folder
  // argument, and an integer output stays 0.
  ASSERT_EQ(Run("file_query any=\"doc.txt\", program=1, out=s[1]\nfile_query folder=\"doc.txt\", program=1, out=s[2]\n"
                "file_query any=\"doc.txt\", program=1, out=i[1]"), 0);
  Plat_SetAssociatedProgramOverride(nullptr);
  EXPECT_EQ(SysCmdTest::Str(SV_S, 1), "/usr/bin/editor");
  EXPECT_EQ(SysCmdTest::Str(SV_S, 2), "");
  EXPECT_EQ(Var_GetInt(SV_I, 1), 0);
}

}  // namespace
