// The font table, the style slots, the glyph tables and the glyph render
// with its measurement, on the fake backend; then the real backend with the
// Japanese fonts the build installs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "core/app.h"
#include "core/err.h"
#include "core/obj_tree.h"
#include "graphics/cg_record.h"
#include "graphics/font.h"
#include "graphics/text_draw.h"
#include "platform/font/plat_font.h"
#include "platform/text/plat_text.h"
#include "tests/graphics/fake_font.h"
#include "tools/lib/zte_writer.h"

namespace {

class Font : public ::testing::Test {
 protected:
  void TearDown() override {
    FakeRemove();
    Err_ResetForTest();
  }
};

TEST_F(Font, GlyphTables) {
  Txt_InitGlyphTables();
  struct {
    int size;
    uint32_t side;
  } sides[] = {{0, 64}, {7, 64}, {8, 96}, {20, 128}, {23, 128}, {24, 160}, {256, 1088}};
  for (auto c : sides) EXPECT_EQ(g_glyphDibSide[c.size], c.side) << c.size;
  struct {
    int n;
    uint8_t alpha;
  } cover[] = {{0, 0}, {1, 18}, {14, 252}, {15, 255}, {16, 255}, {31, 255}};
  for (auto c : cover) EXPECT_EQ(g_coverageAlpha[c.n], c.alpha) << c.n;
  struct {
    uint8_t byte;
    uint32_t count;
  } ink[] = {{0x00, 4 * 256 + 4}, {0xFF, 0}, {0xF0, 4}, {0x0F, 4 * 256}, {0x7E, 256 + 1}, {0xA5, 2 * 256 + 2}};
  for (auto c : ink) EXPECT_EQ(g_nibbleInkCount[c.byte], c.count) << int(c.byte);
}

TEST_F(Font, TableFlagsAndDefaultFace) {
  struct Case {
    const char* what;
    std::vector<FakeFace> faces;
    int32_t defaultFont;
  };
  const Case cases[] = {
      {"the second of the default names wins over the fourth",
       {{"Arial", SJ_WESTERN, PLAT_PITCH_VARIABLE},
        {SJ_MS_MINCHO, SJ_JAPANESE, PLAT_PITCH_FIXED},
        {SJ_STD_GOTHIC, SJ_JAPANESE, PLAT_PITCH_FIXED}},
       2},
      {"the first default name wins at its first entry",
       {{"X", SJ_WESTERN, 0}, {SJ_MS_GOTHIC, SJ_WESTERN, 1}, {SJ_MS_GOTHIC, SJ_JAPANESE, 1}}, 1},
      {"no default name: font 0", {{"Arial", SJ_WESTERN, 2}, {"Courier", SJ_WESTERN, 1}}, 0},
      {"no font at all: font 0", {}, 0},
  };
  for (const Case& c : cases) {
    FakeInstall(c.faces);
    ASSERT_EQ(Font_Count(), int32_t(c.faces.size())) << c.what;
    for (int s = 0; s < FONT_SLOTS; s++) EXPECT_EQ(g_textStyle[s].font, c.defaultFont) << c.what << " slot " << s;
    EXPECT_EQ(g_textSlot, 0);
  }

  FakeInstall({{"Arial", SJ_WESTERN, PLAT_PITCH_DEFAULT},
               {"Arial", "\x83\x4c\x83\x8a\x83\x8b", PLAT_PITCH_DEFAULT},   // キリル
               {"Arial", SJ_JAPANESE, PLAT_PITCH_DEFAULT},
               {"Mono", SJ_JAPANESE, PLAT_PITCH_FIXED},
               {"Var", "x", PLAT_PITCH_VARIABLE},
               {"Odd", "x", PLAT_PITCH_UNKNOWN | 0x30}});
  const uint8_t other[] = {1, 1, 0, 0, 1, 1};
  const uint8_t pitch[] = {1, 1, 1, 0, 1, 255};
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(g_fontOtherScript[i], other[i]) << i;
    EXPECT_EQ(g_fontPitch[i], pitch[i]) << i;
  }
  EXPECT_EQ(Font_SelectByName("Arial"), 1);
  EXPECT_EQ(Font_SlotFont(), 0) << "a face listed three times: the first entry";
  EXPECT_EQ(Font_SelectByName("arial"), 0) << "names compare byte for byte";
  EXPECT_EQ(Font_SlotFont(), 0);
  EXPECT_EQ(Font_SetSlotFont(6), 0);
  EXPECT_EQ(Font_SetSlotFont(-1), 0);
  EXPECT_EQ(Font_SetSlotFont(5), 1);
  EXPECT_EQ(Font_SlotPitch(), -1);
  EXPECT_STREQ(Font_SlotFaceName(), "Odd");
  EXPECT_STREQ(Font_FaceName(99), "");
  EXPECT_FALSE(Font_SelectSlot(8));
  EXPECT_FALSE(Font_SelectSlot(-1));
  EXPECT_EQ(g_textSlot, 0);
}

TEST_F(Font, CharacterLengths) {
  struct {
    const char* text;
    int length;
  } cases[] = {
      {"", 0},         {"a", 1},          {"\x82\xa0", 2},   {"\x82", 0},    {"\xb1", 1},   // half-width kana
      {"\xe0\x40", 2}, {"\xfc\xfc", 2},   {"\xa0x", 1},      {"\x80x", 1},   {"\xfd", 1},
  };
  for (auto c : cases) EXPECT_EQ(Font_CharLength(c.text), c.length) << c.text;
}

// Ink rectangle [0, w) x [y0, side) for every character: proportional
// measurement reads maxX = w - 1 and the first ink row y0.
void PaintBox(int w, int y0) {
  Fake().paint = [w, y0](const uint8_t*, int, uint8_t* bits, int32_t side, int32_t stride) {
    FakeInk(bits, side, stride, 0, y0, w, side);
  };
}

TEST_F(Font, Measurement) {
  struct Case {
    const char* what;
    uint8_t pitch;
    const char* ch;
    int size, lineHeight, smoothing;
    int inkW, inkTop;   // inkW 0: no ink
    int width, height;
  };
  const Case cases[] = {
      {"fixed, one byte", PLAT_PITCH_FIXED, "A", 20, 20, 1, 40, 0, 10, 20},
      {"fixed, two bytes", PLAT_PITCH_FIXED, "\x82\xa0", 20, 20, 1, 40, 0, 20, 20},
      {"fixed, odd size", PLAT_PITCH_FIXED, "A", 21, 30, 0, 0, 0, 10, 30},
      // side 128: ink to column 39 -> 39/4 + 4 = 13; rows 100..127 -> 28/4 + 4 = 11
      {"proportional, smooth", PLAT_PITCH_VARIABLE, "A", 20, 20, 1, 40, 100, 13, 11},
      {"proportional, held by the cell", PLAT_PITCH_VARIABLE, "A", 20, 20, 1, 128, 0, 20, 20},
      {"proportional, no ink", PLAT_PITCH_VARIABLE, " ", 20, 20, 1, 0, 0, 4, 4},
      {"proportional, sharp: one sample a pixel", PLAT_PITCH_VARIABLE, "A", 20, 20, 0, 9, 120, 12, 12},
      {"default pitch measures as proportional", PLAT_PITCH_DEFAULT, "A", 20, 20, 1, 40, 100, 13, 11},
      {"pitch not determined", PLAT_PITCH_UNKNOWN, "A", 20, 20, 1, 40, 0, 4, 4},
      {"pitch not determined, small cell", PLAT_PITCH_UNKNOWN, "A", 3, 2, 1, 40, 0, 3, 2},
  };
  for (const Case& c : cases) {
    FakeInstall({{"F", SJ_JAPANESE, c.pitch}});
    if (c.inkW) PaintBox(c.inkW, c.inkTop);
    int32_t w = -1, h = -1;
    int len = Font_CharLength(c.ch);
    Font_RenderGlyph(reinterpret_cast<const uint8_t*>(c.ch), len, c.size, c.lineHeight, 0, c.smoothing, &w, &h);
    EXPECT_EQ(w, c.width) << c.what;
    EXPECT_EQ(h, c.height) << c.what;
    EXPECT_EQ(g_glyphGdi[0].width, c.width) << c.what;
    EXPECT_EQ(Fake().lastPixelHeight, c.smoothing == 1 ? 4 * c.size : c.size) << c.what;
  }
}

TEST_F(Font, SlotObjectsAreRemadeOnlyWhenTheKeyChanges) {
  FakeInstall({{"F", SJ_JAPANESE, PLAT_PITCH_FIXED}, {"G", SJ_JAPANESE, PLAT_PITCH_FIXED}});
  int32_t w, h;
  const uint8_t a[] = "A";
  struct Step {
    const char* what;
    int size, lineHeight, bold, smoothing, font, slot;
    int creates;   // after the step
  } steps[] = {
      {"first use", 20, 20, 0, 1, 0, 0, 1},
      {"same style again", 20, 20, 0, 1, 0, 0, 1},
      {"another line height", 20, 24, 0, 1, 0, 0, 2},
      {"bold", 20, 24, 1, 1, 0, 0, 3},
      {"sharp: another pixel height", 20, 24, 1, 0, 0, 0, 4},
      {"another font", 20, 24, 1, 0, 1, 0, 5},
      {"same style in another slot", 20, 24, 1, 0, 1, 3, 6},
      {"back in slot 0: its objects are kept", 20, 24, 1, 0, 1, 0, 6},
  };
  for (const Step& s : steps) {
    Font_SelectSlot(s.slot);
    Font_SetSlotFont(s.font);
    Font_RenderGlyph(a, 1, s.size, s.lineHeight, s.bold, s.smoothing, &w, &h);
    EXPECT_EQ(Fake().creates, s.creates) << s.what;
  }
  EXPECT_EQ(Fake().lastWeight, 700);
  EXPECT_EQ(Fake().lastFace, "G");
  g_textSlot = 0;
}

TEST_F(Font, FailuresGiveAnEmptyGlyph) {
  std::vector<uint8_t> texts = Zte_BuildImage({{102040, "FONT"}});
  ASSERT_TRUE(Err_LoadMessageFile(texts.data(), uint32_t(texts.size())));
  FakeInstall({{"F", SJ_JAPANESE, PLAT_PITCH_FIXED}});
  Fake().failCreate = true;
  int32_t w = -1, h = -1;
  const uint8_t a[] = "A";
  Font_RenderGlyph(a, 1, 20, 20, 0, 1, &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_NE(std::string(g_errorText).find("FONT"), std::string::npos) << g_errorText;
  EXPECT_EQ(g_quitRequested, 1) << "fatal";
  g_quitRequested = 0;
  Err_ResetForTest();
  Fake().failCreate = false;
  for (int size : {-1, 257, 100000}) {
    Font_RenderGlyph(a, 1, size, 20, 0, 1, &w, &h);
    EXPECT_EQ(w, 0) << size;
    EXPECT_EQ(h, 0) << size;
  }
}

bool FileExists(const char* path) {
  struct stat st;
  return path && path[0] && stat(path, &st) == 0;
}

// The Japanese face names games use are drawn with the IPA fonts the build
// installs; each renders ink for a kana and a kanji, and the measurements
// follow the face's pitch.
TEST_F(Font, RealFacesRenderJapanese) {
  Plat_SetFontBackend(nullptr);
  Font_Shutdown();
  Font_EnumInstalled();
  const std::string faces[] = {SJ_MS_GOTHIC, SJ_STD_GOTHIC, "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e",
                               SJ_MS_MINCHO, "\x95\x57\x8f\x80\x96\xbe\x92\xa9"};
  int found = 0;
  for (const std::string& face : faces) {
    if (!Font_SelectByName(face.c_str())) continue;
    found++;
    ASSERT_TRUE(FileExists(Plat_FontFileOf(face.c_str()))) << face;
    for (const char* ch : {"\x82\xa0", "\x8a\xbf", "A"}) {   // あ 漢 A
      int32_t w, h;
      Font_RenderGlyph(reinterpret_cast<const uint8_t*>(ch), Font_CharLength(ch), 24, 24, 0, 1, &w, &h);
      const GlyphSlot& g = g_glyphGdi[0];
      int ink = 0, top = g.side, bottom = -1;
      for (int y = 0; y < g.side; y++)
        for (int x = 0; x < g.side; x++)
          if (!(g.bits[y * g.stride + x / 8] & (0x80 >> (x & 7)))) {
            ink++;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
          }
      EXPECT_GT(ink, 500) << face << " " << ch;
      // The glyph sits inside the 96-pixel cell (4 x 24) the font was made for.
      EXPECT_GE(top, 0);
      EXPECT_LT(bottom, 96) << face << " " << ch;
      if (Font_SlotPitch() == 0) {
        EXPECT_EQ(w, Font_CharLength(ch) == 2 ? 24 : 12) << face;
        EXPECT_EQ(h, 24);
      } else {
        EXPECT_GT(w, 4) << face;
        EXPECT_LE(w, 24) << face;
      }
    }
  }
  if (found == 0) GTEST_SKIP() << "no IPA font installed (fonts-ipafont-gothic, fonts-ipafont-mincho)";
  EXPECT_EQ(found, 5);
  // With the IPA fonts installed the default face is the first name (slot
  // 0 was changed above, slot 1 was not).
  EXPECT_STREQ(Font_FaceName(g_textStyle[1].font), SJ_MS_GOTHIC.c_str());
  // Every entry has a face name; a face listed for Japanese has the flag 0.
  bool anyJapanese = false;
  for (int32_t i = 0; i < Font_Count(); i++) {
    EXPECT_NE(Font_FaceName(i)[0], 0) << i;
    anyJapanese |= Font_IsOtherScript(i) == 0;
  }
  EXPECT_TRUE(anyJapanese);
}

// Pinned from IPA Gothic 003.03 as Debian ships it.
constexpr int PINNED_INK = 1221, PINNED_LEFT = 8, PINNED_RIGHT = 65, PINNED_TOP = 7, PINNED_BOTTOM = 66;
constexpr uint64_t PINNED_HASH = 15283848484714188410ull;

// Pinned pixels of the shipped IPA Gothic: "あ" at size 20, smoothed (80
// pixels high, baseline at the scaled Windows ascent).
TEST_F(Font, PinnedIpaGothicGlyph) {
  Plat_SetFontBackend(nullptr);
  Font_Shutdown();
  Font_EnumInstalled();
  if (!Font_SelectByName(SJ_MS_GOTHIC.c_str())) GTEST_SKIP() << "IPA Gothic not installed";
  int32_t w, h;
  Font_RenderGlyph(reinterpret_cast<const uint8_t*>("\x82\xa0"), 2, 20, 20, 0, 1, &w, &h);
  const GlyphSlot& g = g_glyphGdi[0];
  ASSERT_EQ(g.side, 128);
  int ink = 0, left = 128, right = -1, top = 128, bottom = -1;
  uint64_t hash = 1469598103934665603ull;
  for (int y = 0; y < g.side; y++)
    for (int x = 0; x < g.side; x++) {
      bool on = !(g.bits[y * g.stride + x / 8] & (0x80 >> (x & 7)));
      hash = (hash ^ (on ? 1u : 0u)) * 1099511628211ull;
      if (!on) continue;
      ink++;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  EXPECT_EQ(ink, PINNED_INK);
  EXPECT_EQ(left, PINNED_LEFT);
  EXPECT_EQ(right, PINNED_RIGHT);
  EXPECT_EQ(top, PINNED_TOP);
  EXPECT_EQ(bottom, PINNED_BOTTOM);
  EXPECT_EQ(hash, PINNED_HASH);
}

// The real backend's glyph bitmap holds exactly the bits of FreeType's own
// monochrome render of the face file, at the Windows cell scale, placed at
// the glyph's left bearing and below the scaled Windows ascent: for glyphs
// whose left edge falls on every bit of a byte, fixed and proportional
// faces, smoothed and sharp sizes, and a glyph wider than its cell.
TEST_F(Font, GlyphBitsAreFreeTypesRenderInPlace) {
  Plat_SetFontBackend(nullptr);
  Font_Shutdown();
  Font_EnumInstalled();
  const std::string faces[] = {SJ_MS_GOTHIC, "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e"};
  // あ 漢 。 ｱ A i W j _ | and a row of other letters.
  const char* chars[] = {"\x82\xa0", "\x8a\xbf", "\x81\x42", "\xb1", "A", "i", "W", "j", "_", "|",
                         "m", "1", "T", "f", "Q", "\x81\x5b"};
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  bool shifts[8] = {};
  int faces_found = 0, glyphs = 0;
  for (const std::string& face : faces) {
    if (!Font_SelectByName(face.c_str())) continue;
    faces_found++;
    FT_Face ft = nullptr;
    ASSERT_EQ(FT_New_Face(lib, Plat_FontFileOf(face.c_str()), 0, &ft), 0) << face;
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    ASSERT_NE(os2, nullptr);
    const int64_t ascent = os2->usWinAscent, cell = os2->usWinAscent + os2->usWinDescent;
    for (int32_t size : {5, 13, 20, 24, 37, 64}) {
      for (int32_t smoothing : {1, 0}) {
        const int32_t pixelHeight = smoothing == 1 ? 4 * size : size;
        FT_Size_RequestRec req{};
        req.type = FT_SIZE_REQUEST_TYPE_SCALES;
        req.width = req.height = FT_DivFix(FT_Long(pixelHeight) * 64, FT_Long(cell));
        ASSERT_EQ(FT_Request_Size(ft, &req), 0);
        const int64_t baseline = (ascent * pixelHeight + cell / 2) / cell;
        for (const char* ch : chars) {
          int32_t w, h;
          Font_RenderGlyph(reinterpret_cast<const uint8_t*>(ch), Font_CharLength(ch), size, size, 0, smoothing, &w,
                           &h);
          const GlyphSlot& g = g_glyphGdi[0];
          std::string utf8 = Plat_SjisToUtf8(ch);
          const uint8_t* u = reinterpret_cast<const uint8_t*>(utf8.data());
          uint32_t cp = u[0] < 0x80 ? u[0] : (u[0] & 0x0Fu) << 12 | (u[1] & 0x3Fu) << 6 | (u[2] & 0x3Fu);
          ASSERT_EQ(FT_Load_Char(ft, cp, FT_LOAD_TARGET_MONO), 0);
          ASSERT_EQ(FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_MONO), 0);
          const FT_Bitmap& bm = ft->glyph->bitmap;
          std::vector<uint8_t> want(g.bitsSize, 0xFF);
          for (uint32_t r = 0; r < bm.rows; r++)
            for (uint32_t c = 0; c < bm.width; c++) {
              if (!(bm.buffer[r * bm.pitch + c / 8] & (0x80 >> (c & 7)))) continue;
              int64_t x = ft->glyph->bitmap_left + int64_t(c), y = baseline - ft->glyph->bitmap_top + int64_t(r);
              if (x >= 0 && x < g.side && y >= 0 && y < g.side) want[y * g.stride + x / 8] &= uint8_t(~(0x80 >> (x & 7)));
            }
          if (ft->glyph->bitmap_left >= 0) shifts[ft->glyph->bitmap_left & 7] = true;
          int differ = 0, ink = 0;
          for (uint32_t i = 0; i < g.bitsSize; i++) {
            differ += g.bits[i] != want[i];
            ink += 8 - __builtin_popcount(g.bits[i]);
          }
          EXPECT_EQ(differ, 0) << face << " size " << size << " smoothing " << smoothing << " " << ch;
          EXPECT_GT(ink, 0) << face << " size " << size << " " << ch;
          glyphs++;
        }
      }
    }
    FT_Done_Face(ft);
  }
  FT_Done_FreeType(lib);
  if (faces_found == 0) GTEST_SKIP() << "no IPA font installed (fonts-ipafont-gothic)";
  EXPECT_EQ(faces_found, 2);
  EXPECT_EQ(glyphs, 2 * 6 * 2 * 16);
  for (int s = 0; s < 8; s++) EXPECT_TRUE(shifts[s]) << "no glyph started on bit " << s << " of a byte";
}

// Font files of Debian packages the build installs (scripts/deps.sh).
const char IPA_GOTHIC[] = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
const char IPA_PGOTHIC[] = "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf";
const char DROID_FALLBACK[] = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";   // Japanese, not IPA
const char DEJAVU_SANS[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char DEJAVU_MONO[] = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const char DEJAVU_MATH[] = "/usr/share/fonts/truetype/dejavu/DejaVuMathTeXGyre.ttf";   // first by name

const std::string SJ_MS_PGOTHIC = "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";
const std::string SJ_JAPANESE_NAMES[] = {
    SJ_MS_GOTHIC, SJ_MS_PGOTHIC, SJ_MS_MINCHO,
    "\x82\x6c\x82\x72\x20\x82\x6f\x96\xbe\x92\xa9",   // ＭＳ Ｐ明朝
    SJ_STD_GOTHIC, "\x95\x57\x8f\x80\x96\xbe\x92\xa9",   // 標準明朝
};

// A fontconfig configuration of the test's own that holds only the given
// font files, so what the real backend lists does not depend on what the
// machine has installed; sansSerif, when given, is the family the
// configuration prefers for "sans-serif", as a distribution's does. The
// backend reads it through FONTCONFIG_FILE.
class OwnFonts {
 public:
  explicit OwnFonts(const std::vector<const char*>& files, const char* sansSerif = nullptr) {
    char name[] = "/tmp/zt-fonts-XXXXXX";
    dir_ = mkdtemp(name) ? name : "";
    ok_ = !dir_.empty() && mkdir((dir_ + "/fonts").c_str(), 0700) == 0;
    for (const char* f : files) {
      if (!FileExists(f)) {
        missing_ += std::string(f) + " ";
        continue;
      }
      ok_ &= symlink(f, (dir_ + "/fonts/" + std::filesystem::path(f).filename().string()).c_str()) == 0;
    }
    std::ofstream conf(dir_ + "/fonts.conf");
    conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n<dir>" << dir_
         << "/fonts</dir>\n<cachedir>" << dir_ << "/cache</cachedir>\n";
    if (sansSerif)
      conf << "<alias><family>sans-serif</family><prefer><family>" << sansSerif << "</family></prefer></alias>\n";
    conf << "</fontconfig>\n";
    conf.close();
    setenv("FONTCONFIG_FILE", (dir_ + "/fonts.conf").c_str(), 1);
    Font_Shutdown();
    Plat_SetFontBackend(nullptr);
    Plat_FontReload();
    Font_EnumInstalled();
  }
  ~OwnFonts() {
    Font_Shutdown();
    unsetenv("FONTCONFIG_FILE");
    Plat_FontReload();
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  // Empty when every file was there and the configuration was written.
  std::string Problem() const {
    if (!missing_.empty()) return "missing font files (scripts/deps.sh installs them): " + missing_;
    return ok_ ? "" : "the test's font folder could not be made";
  }

 private:
  std::string dir_, missing_;
  bool ok_ = false;
};

// Ink bits of the current slot's glyph bitmap.
int GlyphInk() {
  const GlyphSlot& g = g_glyphGdi[g_textSlot];
  int ink = 0;
  for (uint32_t i = 0; g.bits && i < g.bitsSize; i++)
    for (int b = 0; b < 8; b++) ink += !(g.bits[i] & (0x80 >> b));
  return ink;
}

int EntryOf(const std::string& face) {
  for (int32_t i = 0; i < Font_Count(); i++)
    if (face == Font_FaceName(i)) return i;
  return -1;
}

// Without the IPA fonts the Japanese face names games ask for are still
// listed, drawn with fontconfig's best match for Japanese, and the default
// face is one of them, not the first family by name (a math font here).
TEST_F(Font, JapaneseNamesWithoutIpaFontsUseTheBestJapaneseMatch) {
  // The configuration prefers DejaVu Sans for sans-serif text; covering
  // Japanese counts for more.
  OwnFonts fonts({DEJAVU_MATH, DEJAVU_SANS, DEJAVU_MONO, DROID_FALLBACK}, "DejaVu Sans");
  ASSERT_EQ(fonts.Problem(), "");
  for (const std::string& face : SJ_JAPANESE_NAMES) {
    ASSERT_NE(Plat_FontSubstitute(face.c_str()), nullptr) << face;
    EXPECT_STREQ(Plat_FontSubstitute(face.c_str()), "Droid Sans Fallback") << face;
    EXPECT_EQ(std::filesystem::path(Plat_FontFileOf(face.c_str())).filename(), "DroidSansFallbackFull.ttf") << face;
    int entry = EntryOf(face);
    ASSERT_GE(entry, 0) << face << " is listed";
    EXPECT_EQ(Font_IsOtherScript(entry), 0) << face << ": listed for Japanese first";
  }
  for (int s = 0; s < FONT_SLOTS; s++)
    EXPECT_EQ(std::string(Font_FaceName(g_textStyle[s].font)), SJ_MS_GOTHIC) << "slot " << s;
  EXPECT_EQ(std::string(Font_FaceName(0)), SJ_MS_GOTHIC);
  // The default face draws kana and kanji.
  for (const char* ch : {"\x82\xa0", "\x8a\xbf"}) {
    int32_t w, h;
    ASSERT_TRUE(Font_RenderGlyph(reinterpret_cast<const uint8_t*>(ch), 2, 24, 24, 0, 1, &w, &h));
    EXPECT_GT(GlyphInk(), 500) << ch;
  }
}

// With no Japanese font at all the names still give the default face,
// drawn with the configuration's sans-serif family (not the first family by
// name), and are not listed for Japanese.
TEST_F(Font, JapaneseNamesWithoutAnyJapaneseFont) {
  OwnFonts fonts({DEJAVU_MATH, DEJAVU_SANS}, "DejaVu Sans");
  ASSERT_EQ(fonts.Problem(), "");
  int entry = EntryOf(SJ_MS_GOTHIC);
  ASSERT_GE(entry, 0);
  EXPECT_EQ(g_textStyle[0].font, entry);
  ASSERT_NE(Plat_FontSubstitute(SJ_MS_GOTHIC.c_str()), nullptr);
  EXPECT_STREQ(Plat_FontSubstitute(SJ_MS_GOTHIC.c_str()), "DejaVu Sans");
  for (int32_t i = 0; i < Font_Count(); i++) EXPECT_EQ(Font_IsOtherScript(i), 1) << Font_FaceName(i);
  int32_t w, h;
  ASSERT_TRUE(Font_RenderGlyph(reinterpret_cast<const uint8_t*>("A"), 1, 24, 24, 0, 1, &w, &h));
  EXPECT_GT(GlyphInk(), 500);
}

// Each face's pitch as the backend lists it, with the IPA fonts and
// without them: a proportional face is never listed as fixed, nor a fixed
// one as proportional.
TEST_F(Font, PitchOfListedFaces) {
  struct Case {
    std::vector<const char*> files;
    std::string face;
    int pitch;   // Font_SlotPitch: 1 proportional, 0 fixed
    bool latin;  // the face draws Latin letters
  };
  const Case cases[] = {
      {{DEJAVU_SANS, DEJAVU_MONO}, "DejaVu Sans", 1, true},
      {{DEJAVU_SANS, DEJAVU_MONO}, "DejaVu Sans Mono", 0, true},
      {{IPA_GOTHIC, IPA_PGOTHIC}, SJ_MS_GOTHIC, 0, true},
      {{IPA_GOTHIC, IPA_PGOTHIC}, SJ_MS_PGOTHIC, 1, true},
      // The name stands for a fixed face, but what draws it is proportional:
      // it is measured as drawn.
      {{DROID_FALLBACK, DEJAVU_SANS}, SJ_MS_GOTHIC, 1, false},
  };
  for (const Case& c : cases) {
    OwnFonts fonts(c.files);
    ASSERT_EQ(fonts.Problem(), "");
    ASSERT_EQ(Font_SelectByName(c.face.c_str()), 1) << c.face;
    EXPECT_EQ(Font_SlotPitch(), c.pitch) << c.face;
    // The measurement follows: fixed pitch gives half the size for "i" and
    // "W" alike, proportional pitch a narrower "i".
    if (!c.latin) continue;
    int32_t wi, wW, h;
    Font_RenderGlyph(reinterpret_cast<const uint8_t*>("i"), 1, 24, 24, 0, 1, &wi, &h);
    Font_RenderGlyph(reinterpret_cast<const uint8_t*>("W"), 1, 24, 24, 0, 1, &wW, &h);
    if (c.pitch == 0) {
      EXPECT_EQ(wi, 12) << c.face;
      EXPECT_EQ(wW, 12) << c.face;
    } else {
      EXPECT_LT(wi, wW) << c.face;
    }
  }
}

// Control characters, user-defined codes and codes the face has no glyph
// for draw nothing (no missing-glyph box) and advance as a character
// without ink: half the size or the size at fixed pitch, at most 4 pixels at
// proportional pitch.
TEST_F(Font, UnassignedCodesDrawNothing) {
  OwnFonts fonts({IPA_GOTHIC, IPA_PGOTHIC, DEJAVU_MONO});
  ASSERT_EQ(fonts.Problem(), "");
  struct Case {
    const char* what;
    std::string face;
    const char* ch;
    int32_t width, height;
  };
  const Case cases[] = {
      {"tab", SJ_MS_GOTHIC, "\t", 10, 20},
      {"escape", SJ_MS_GOTHIC, "\x1b", 10, 20},
      {"delete", SJ_MS_GOTHIC, "\x7f", 10, 20},
      {"first user-defined code", SJ_MS_GOTHIC, "\xf0\x40", 20, 20},
      {"last user-defined code", SJ_MS_GOTHIC, "\xf9\xfc", 20, 20},
      {"tab, proportional", SJ_MS_PGOTHIC, "\t", 4, 4},
      {"user-defined, proportional", SJ_MS_PGOTHIC, "\xf0\x40", 4, 4},
      {"a kanji the face does not hold", "DejaVu Sans Mono", "\x8a\xbf", 20, 20},
  };
  TreeNode node{};
  CgRecord rec{};
  std::vector<uint32_t> pixels(64 * 64 + 64 + 1, 0xFF102030u);
  rec.width = rec.loadedWidth = rec.height = rec.loadedHeight = 64;
  rec.pixels = rec.pixelBuffer = pixels.data();
  node.payload = &rec;
  for (const Case& c : cases) {
    ASSERT_EQ(Font_SelectByName(c.face.c_str()), 1) << c.what;
    int32_t w = -1, h = -1;
    int length = Font_CharLength(c.ch);
    ASSERT_TRUE(Font_RenderGlyph(reinterpret_cast<const uint8_t*>(c.ch), length, 20, 20, 0, 1, &w, &h)) << c.what;
    EXPECT_EQ(GlyphInk(), 0) << c.what;
    EXPECT_EQ(w, c.width) << c.what;
    EXPECT_EQ(h, c.height) << c.what;
    // Blended over an image with an outline: the image keeps every pixel.
    int32_t advance = CgText_DrawChar(reinterpret_cast<const uint8_t*>(c.ch), length, 0xFFFFFF, 0xFFFFFFFF, 0, 0,
                                      20, 20, 0, 1, 2, 10, 10, 1, &node);
    EXPECT_EQ(advance, c.width) << c.what;
    int changed = 0;
    for (int i = 0; i < 64 * 64; i++) changed += pixels[i] != 0xFF102030u;
    EXPECT_EQ(changed, 0) << c.what;
  }
  rec.pixels = rec.pixelBuffer = nullptr;
  // A letter next to them still draws.
  ASSERT_EQ(Font_SelectByName(SJ_MS_GOTHIC.c_str()), 1);
  int32_t w, h;
  Font_RenderGlyph(reinterpret_cast<const uint8_t*>("A"), 1, 20, 20, 0, 1, &w, &h);
  EXPECT_GT(GlyphInk(), 100);
}

}  // namespace
