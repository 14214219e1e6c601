// Text drawing against bare FreeType, as interleaved pairs (the order swapped
// every pair), each reported as min/median/max of the pair ratios
// engine time / anchor time:
// - BM_OutlinedTextPairs: a 400-character Japanese paragraph drawn at size
//   24 with an outline (stamp 3: nine blits a character) into a 1280 x 720
//   image, against FreeType rendering the same glyphs from the same face at
//   the same scale (face opened once, each glyph loaded and rendered to a
//   monochrome bitmap). Before timing, every glyph the engine renders must
//   hold exactly the ink FreeType's bitmap holds, and the paragraph must
//   show ink.
// - BM_GlyphRenderPairs: the same glyphs rendered into the engine's glyph
//   bitmap (no drawing into the image) against the same bare renders.
// - BM_StyleChangePairs: one character rendered after a style change (bold
//   toggled, so the slot's font is made anew each time) against the same
//   renders without a change; the median cost of one change is reported in
//   microseconds.
// - BM_TextFirstPairs: the first draw after the font table is rebuilt (the
//   slot's font made) against a second draw with the font kept.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <bit>
#include <cstring>
#include <ctime>
#include <functional>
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

// The paragraph's code points (every character is three UTF-8 bytes).
std::vector<uint32_t> CodePoints() {
  std::vector<uint32_t> codes;
  std::string utf8 = Plat_SjisToUtf8(Paragraph());
  for (size_t i = 0; i + 2 < utf8.size(); i += 3) {
    const uint8_t* u = reinterpret_cast<const uint8_t*>(&utf8[i]);
    codes.push_back((u[0] & 0x0Fu) << 12 | (u[1] & 0x3Fu) << 6 | (u[2] & 0x3Fu));
  }
  return codes;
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

// Draws the paragraph line by line with an outline; returns the characters
// drawn.
int DrawParagraph(Canvas& c) {
  const std::string& t = Paragraph();
  int64_t x = 4, y = 4;
  int drawn = 0;
  for (size_t i = 0; i + 1 < t.size(); i += 2) {
    if (x + SIZE + 4 > W) {
      x = 4;
      y += SIZE + 8;
    }
    x += CgText_DrawChar(reinterpret_cast<const uint8_t*>(&t[i]), 2, 0xFFFFFF, 0xFFFFFFFF, 0, 0, SIZE, SIZE, 0, 1,
                         3, x, y, 1, &c.node);
    drawn++;
  }
  return drawn;
}

bool Ready(benchmark::State& state) {
  Plat_SetFontBackend(nullptr);
  Font_Shutdown();
  Font_EnumInstalled();
  if (!Font_SelectByName(FACE)) {
    state.SkipWithError("no face for the Japanese default name");
    return false;
  }
  g_textStyle[0].size = g_textStyle[0].lineHeight = SIZE;
  return true;
}

size_t Lit(const Canvas& c) {
  size_t lit = 0;
  for (size_t i = 0; i < size_t(W) * H; i++) lit += (c.pixels[i] & 0xFFFFFF) != 0;
  return lit;
}

// The anchor: the engine's face file opened once and scaled as the engine
// scales it (the face's Windows cell height to the pixel height).
struct BareFace {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  bool Open(int32_t pixelHeight) {
    std::string file = Plat_FontFileOf(FACE);
    if (file.empty() || FT_Init_FreeType(&lib) != 0) return false;
    if (FT_New_Face(lib, file.c_str(), 0, &face) != 0) return false;
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    FT_Long cell = os2 && os2->version != 0xFFFF ? os2->usWinAscent + os2->usWinDescent
                                                 : face->ascender - face->descender;
    if (cell <= 0) return false;
    FT_Size_RequestRec req{};
    req.type = FT_SIZE_REQUEST_TYPE_SCALES;
    req.width = req.height = FT_DivFix(FT_Long(pixelHeight) * 64, cell);
    return FT_Request_Size(face, &req) == 0;
  }
  ~BareFace() {
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
  }
  // Loads and renders one glyph; its ink (set bits), or -1.
  int64_t Render(uint32_t cp, bool count) {
    if (FT_Load_Char(face, cp, FT_LOAD_TARGET_MONO) != 0) return -1;
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0) return -1;
    if (!count) return 0;
    const FT_Bitmap& bm = face->glyph->bitmap;
    int64_t ink = 0;
    for (uint32_t r = 0; r < bm.rows; r++)
      for (uint32_t b = 0; b < (bm.width + 7) / 8; b++) ink += std::popcount(bm.buffer[int64_t(r) * bm.pitch + b]);
    return ink;
  }
};

// Ink (0 bits) of the glyph last rendered in slot 0.
int64_t EngineInk() {
  const GlyphSlot& g = g_glyphGdi[0];
  int64_t ink = 0;
  for (uint32_t i = 0; i < g.bitsSize; i++) ink += 8 - std::popcount(g.bits[i]);
  return ink;
}

// The calling thread's processor time: on a loaded machine it leaves out
// the time other processes hold the processor, which wall-clock spans of a
// few milliseconds do not.
double ThreadSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Interleaved pairs, each side timed on the thread's processor clock: the
// iteration time is the engine's; ratios engine / anchor.
void Pairs(benchmark::State& state, const std::function<void()>& engine, const std::function<void()>& anchor,
           std::vector<double>* engineSeconds = nullptr, std::vector<double>* anchorSeconds = nullptr) {
  std::vector<double> ratios;
  bool engineFirst = true;
  for (auto _ : state) {
    double t[2];
    for (int k = 0; k < 2; k++) {
      const bool isEngine = (k == 0) == engineFirst;
      double t0 = ThreadSeconds();
      if (isEngine) engine(); else anchor();
      t[isEngine ? 0 : 1] = ThreadSeconds() - t0;
    }
    benchmark::ClobberMemory();
    state.SetIterationTime(t[0]);
    ratios.push_back(t[0] / t[1]);
    if (engineSeconds) engineSeconds->push_back(t[0]);
    if (anchorSeconds) anchorSeconds->push_back(t[1]);
    engineFirst = !engineFirst;
  }
  if (ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  state.counters["ratio_min"] = ratios.front();
  state.counters["ratio_median"] = ratios[ratios.size() / 2];
  state.counters["ratio_max"] = ratios.back();
  for (auto [times, name] : {std::pair{engineSeconds, "engine_ms_median"}, std::pair{anchorSeconds, "anchor_ms_median"}}) {
    if (!times || times->empty()) continue;
    std::vector<double> sorted = *times;
    std::sort(sorted.begin(), sorted.end());
    state.counters[name] = sorted[sorted.size() / 2] * 1e3;
  }
}

void BM_OutlinedTextPairs(benchmark::State& state) {
  if (!Ready(state)) return;
  BareFace bare;
  if (!bare.Open(4 * SIZE)) {
    state.SkipWithError("FreeType does not open the face");
    return;
  }
  // Same glyphs on both sides: each character's ink, engine and FreeType.
  const std::vector<uint32_t> codes = CodePoints();
  const std::string& t = Paragraph();
  for (size_t i = 0; i < codes.size(); i++) {
    int32_t w, h;
    Font_RenderGlyph(reinterpret_cast<const uint8_t*>(&t[2 * i]), 2, SIZE, SIZE, 0, 1, &w, &h);
    int64_t engineInk = EngineInk(), bareInk = bare.Render(codes[i], true);
    if (engineInk != bareInk || engineInk == 0) {
      state.SkipWithError(("glyph " + std::to_string(i) + ": engine ink " + std::to_string(engineInk) +
                           ", FreeType ink " + std::to_string(bareInk))
                              .c_str());
      return;
    }
  }
  Canvas c;
  if (DrawParagraph(c) != 400 || Lit(c) < 20000) {
    state.SkipWithError("the paragraph drew too little ink");
    return;
  }
  int64_t sink = 0;
  std::vector<double> engine, anchor;
  Pairs(
      state, [&] { benchmark::DoNotOptimize(DrawParagraph(c)); },
      [&] {
        for (uint32_t cp : codes) sink += bare.Render(cp, false);
        benchmark::DoNotOptimize(sink);
      },
      &engine, &anchor);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(codes.size()));
}

// The glyphs alone: the engine's render of each character into its slot
// bitmap (with the measurement) against the same bare FreeType renders.
void BM_GlyphRenderPairs(benchmark::State& state) {
  if (!Ready(state)) return;
  BareFace bare;
  if (!bare.Open(4 * SIZE)) {
    state.SkipWithError("FreeType does not open the face");
    return;
  }
  const std::vector<uint32_t> codes = CodePoints();
  const std::string& t = Paragraph();
  int64_t engineInk = 0, bareInk = 0, sink = 0;
  for (size_t i = 0; i < codes.size(); i++) {
    int32_t w, h;
    Font_RenderGlyph(reinterpret_cast<const uint8_t*>(&t[2 * i]), 2, SIZE, SIZE, 0, 1, &w, &h);
    engineInk += EngineInk();
    bareInk += bare.Render(codes[i], true);
  }
  if (engineInk != bareInk || engineInk == 0) {
    state.SkipWithError("the engine's glyphs differ from FreeType's");
    return;
  }
  std::vector<double> engine, anchor;
  Pairs(
      state,
      [&] {
        int32_t w, h;
        for (size_t i = 0; i < codes.size(); i++) {
          Font_RenderGlyph(reinterpret_cast<const uint8_t*>(&t[2 * i]), 2, SIZE, SIZE, 0, 1, &w, &h);
          sink += w;
        }
        benchmark::DoNotOptimize(sink);
      },
      [&] {
        for (uint32_t cp : codes) sink += bare.Render(cp, false);
        benchmark::DoNotOptimize(sink);
      },
      &engine, &anchor);
}

// 200 renders of one character; with a change each render toggles bold.
constexpr int STYLE_RENDERS = 200;

void RenderRun(bool change) {
  const uint8_t ch[] = "\x8a\xbf";   // 漢
  int32_t w, h;
  for (int i = 0; i < STYLE_RENDERS; i++)
    Font_RenderGlyph(ch, 2, SIZE, SIZE, change ? (i & 1) : 0, 1, &w, &h);
}

void BM_StyleChangePairs(benchmark::State& state) {
  if (!Ready(state)) return;
  // A change makes the slot's font anew every render; without one it stays.
  uint32_t before = Font_CreateCountForTest();
  RenderRun(true);
  uint32_t changes = Font_CreateCountForTest() - before;
  before = Font_CreateCountForTest();
  RenderRun(false);
  uint32_t kept = Font_CreateCountForTest() - before;
  if (changes != STYLE_RENDERS || kept > 1) {
    state.SkipWithError("the style change does not remake the font each render");
    return;
  }
  std::vector<double> withChange, without;
  Pairs(state, [] { RenderRun(true); }, [] { RenderRun(false); }, &withChange, &without);
  std::vector<double> cost;
  for (size_t i = 0; i < withChange.size(); i++)
    cost.push_back((withChange[i] - without[i]) / STYLE_RENDERS * 1e6);
  std::sort(cost.begin(), cost.end());
  if (!cost.empty()) {
    state.counters["change_us_min"] = cost.front();
    state.counters["change_us_median"] = cost[cost.size() / 2];
    state.counters["change_us_max"] = cost.back();
  }
}

void BM_TextFirstPairs(benchmark::State& state) {
  if (!Ready(state)) return;
  Canvas first, second;
  DrawParagraph(second);
  Pairs(
      state,
      [&] {
        Font_Shutdown();
        Font_EnumInstalled();
        Font_SelectByName(FACE);
        benchmark::DoNotOptimize(DrawParagraph(first));
      },
      [&] { benchmark::DoNotOptimize(DrawParagraph(second)); });
  if (Lit(first) < 20000 || Lit(first) != Lit(second)) state.SkipWithError("the first draw differs from the second");
}

}  // namespace

BENCHMARK(BM_OutlinedTextPairs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(101);
BENCHMARK(BM_GlyphRenderPairs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(101);
BENCHMARK(BM_StyleChangePairs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(101);
BENCHMARK(BM_TextFirstPairs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);
