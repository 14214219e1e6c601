// Drawing a 400-character Japanese paragraph at size 24 with an outline
// (stamp 3: nine blits a character) into a 1280 x 720 image, against
// FreeType opening the same face and rendering the same glyphs bare at the
// same pixel height (load and render each, nothing cached). The first draw
// makes the slot's font; the second reuses it.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <string>
#include <vector>

#include "core/obj_tree.h"
#include "graphics/cg_record.h"
#include "graphics/font.h"
#include "graphics/text_draw.h"
#include "platform/font/plat_font.h"
#include "platform/text/plat_text.h"

namespace {

constexpr int W = 1280, H = 720, SIZE = 24;
const char FACE[] = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";   // ＭＳ ゴシック

const std::string& Paragraph() {
  static const std::string text = [] {
    const std::string sentence = Plat_Utf8ToSjis(
        "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で"
        "泣いていた事だけは記憶している。");
    std::string out;
    while (out.size() < 800) out += sentence;
    return out.substr(0, 800);   // 400 double-byte characters
  }();
  return text;
}

struct Canvas {
  TreeNode node{};
  CgRecord rec{};
  std::vector<uint32_t> pixels;
  Canvas() : pixels(size_t(W) * H + W + 1, 0xFF000000u) {
    rec.width = rec.loadedWidth = W;
    rec.height = rec.loadedHeight = H;
    rec.pixels = rec.pixelBuffer = pixels.data();
    node.payload = &rec;
  }
  ~Canvas() { rec.pixels = rec.pixelBuffer = nullptr; }
};

// Draws the paragraph line by line; returns the number of characters drawn.
int DrawParagraph(Canvas& c) {
  const std::string& t = Paragraph();
  const TextStyle& s = g_textStyle[0];
  int64_t x = 4, y = 4;
  int drawn = 0;
  for (size_t i = 0; i + 1 < t.size(); i += 2) {
    if (x + SIZE + 4 > W) {
      x = 4;
      y += SIZE + 8;
    }
    x += CgText_DrawChar(reinterpret_cast<const uint8_t*>(&t[i]), 2, 0xFFFFFF, 0xFFFFFFFF, 0, 0, SIZE, SIZE,
                         s.bold, 1, 3, x, y, 1, &c.node);
    drawn++;
  }
  return drawn;
}

bool Ready(benchmark::State& state) {
  Plat_SetFontBackend(nullptr);
  Font_Shutdown();
  Font_EnumInstalled();
  if (!Font_SelectByName(FACE)) {
    state.SkipWithError("IPA Gothic is not installed");
    return false;
  }
  g_textStyle[0].size = g_textStyle[0].lineHeight = SIZE;
  return true;
}

void CheckInk(benchmark::State& state, const Canvas& c) {
  size_t lit = 0;
  for (size_t i = 0; i < size_t(W) * H; i++) lit += (c.pixels[i] & 0xFFFFFF) != 0;
  if (lit < 20000) state.SkipWithError("the paragraph drew too little ink");
}

void BM_TextFirstDraw(benchmark::State& state) {
  if (!Ready(state)) return;
  Canvas c;
  for (auto _ : state) {
    state.PauseTiming();
    Font_Shutdown();
    Font_EnumInstalled();
    Font_SelectByName(FACE);
    std::fill(c.pixels.begin(), c.pixels.end(), 0xFF000000u);
    state.ResumeTiming();
    benchmark::DoNotOptimize(DrawParagraph(c));
  }
  CheckInk(state, c);
}

void BM_TextSecondDraw(benchmark::State& state) {
  if (!Ready(state)) return;
  Canvas c;
  DrawParagraph(c);
  for (auto _ : state) benchmark::DoNotOptimize(DrawParagraph(c));
  CheckInk(state, c);
}

// The anchor: the face opened and sized as the engine's font is, each glyph
// loaded and rendered to a monochrome bitmap.
void BM_FreeTypeBare(benchmark::State& state) {
  if (!Ready(state)) return;
  std::string file = Plat_FontFileOf(FACE);
  FT_Library lib;
  if (FT_Init_FreeType(&lib) != 0) {
    state.SkipWithError("FreeType does not start");
    return;
  }
  std::vector<uint32_t> codes;
  const std::string& t = Paragraph();
  std::string utf8 = Plat_SjisToUtf8(t);
  for (size_t i = 0; i < utf8.size();) {
    const uint8_t* u = reinterpret_cast<const uint8_t*>(&utf8[i]);
    codes.push_back((u[0] & 0x0Fu) << 12 | (u[1] & 0x3Fu) << 6 | (u[2] & 0x3Fu));
    i += 3;
  }
  size_t ink = 0;
  for (auto _ : state) {
    FT_Face face;
    if (FT_New_Face(lib, file.c_str(), 0, &face) != 0) {
      state.SkipWithError("the face does not open");
      break;
    }
    FT_Set_Pixel_Sizes(face, 0, 4 * SIZE);
    for (uint32_t cp : codes) {
      FT_Load_Char(face, cp, FT_LOAD_TARGET_MONO);
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO);
      ink += face->glyph->bitmap.rows;
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  if (ink == 0) state.SkipWithError("FreeType rendered nothing");
}

}  // namespace

BENCHMARK(BM_FreeTypeBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextFirstDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextSecondDraw)->Unit(benchmark::kMillisecond);
