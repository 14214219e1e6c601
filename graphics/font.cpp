// The font table, the text style slots and the glyph render.
#include "graphics/font.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/err.h"
#include "core/str.h"
#include "platform/font/plat_font.h"

// Three parallel arrays, indexed alike, with g_fontCount valid entries. They come from calloc and
// the names from strdup, so FreeTable releases them with free.
char** g_fontNames = nullptr;
int32_t g_fontCount = 0;
uint8_t* g_fontOtherScript = nullptr;
uint8_t* g_fontPitch = nullptr;

TextStyle g_textStyle[FONT_SLOTS];
int32_t g_textSlot = 0;
GlyphSlot g_glyphGdi[FONT_SLOTS];
GlyphKey g_glyphCacheKey[FONT_SLOTS];

uint32_t g_nibbleInkCount[256];
uint8_t g_coverageAlpha[32];
uint32_t g_glyphDibSide[FONT_MAX_SIZE + 1];

namespace {

// False until the cache keys hold -1; zero-filled keys would otherwise look like a request for
// size 0.
bool s_keysSet = false;
uint32_t s_createCount = 0;

// "日本語"
const char JAPANESE_SCRIPT[] = "\x93\xfa\x96\x7b\x8c\xea";

// The default face: the first of these the table holds.
const char* const DEFAULT_FACES[] = {
    "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e",   // ＭＳ ゴシック
    "\x95\x57\x8f\x80\x83\x53\x83\x56\x83\x62\x83\x4e",       // 標準ゴシック
    "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e",   // ＭＳ Ｐゴシック
    "\x82\x6c\x82\x72\x20\x96\xbe\x92\xa9",                   // ＭＳ 明朝
    "\x95\x57\x8f\x80\x96\xbe\x92\xa9",                       // 標準明朝
};

struct Listing {
  std::vector<std::string> names;
  std::vector<uint8_t> other;
  std::vector<uint8_t> pitch;
};

// Adds exactly one element to each vector, even when the face or script is null, so the three stay
// in step.
void Collect(void* ctx, const PlatFontEntry* e) {
  Listing* l = static_cast<Listing*>(ctx);
  l->names.push_back(e->face ? e->face : "");
  l->other.push_back(Str_CompareNoCase(e->script ? e->script : "", JAPANESE_SCRIPT) == 0 ? 0 : 1);
  // Only the low two bits carry the pitch; any other value there counts as proportional.
  switch (e->pitchAndFamily & 3) {
    case PLAT_PITCH_FIXED: l->pitch.push_back(FONT_PITCH_FIXED); break;
    case PLAT_PITCH_UNKNOWN: l->pitch.push_back(FONT_PITCH_UNKNOWN); break;
    default: l->pitch.push_back(FONT_PITCH_PROPORTIONAL); break;
  }
}

// Clearing the pointers and the count makes a second call harmless.
void FreeTable() {
  for (int32_t i = 0; i < g_fontCount; i++) free(g_fontNames[i]);
  free(g_fontNames);
  free(g_fontOtherScript);
  free(g_fontPitch);
  g_fontNames = nullptr;
  g_fontOtherScript = g_fontPitch = nullptr;
  g_fontCount = 0;
}

// Also resets the key to -1, which no valid request matches, so the next prepare builds the slot
// anew.
void FreeSlot(int slot) {
  GlyphSlot& g = g_glyphGdi[slot];
  if (g.font) Plat_FontBackend()->destroy(g.font);
  delete[] g.bits;
  g = GlyphSlot{};
  g_glyphCacheKey[slot] = GlyphKey{-1, -1, -1, -1, -1};
}

TextStyle& Cur() { return g_textStyle[g_textSlot]; }

}  // namespace

int Font_EnumInstalled() {
  // The backend lists every face in one pass; the table is sized from the
  // listing, as the counting pass would.
  Listing l;
  Plat_FontBackend()->enumerate(Collect, &l);
  FreeTable();
  // Cached keys hold indexes into the old table, which may name other faces in the new one.
  for (int s = 0; s < FONT_SLOTS; s++) FreeSlot(s);
  size_t n = l.names.size();
  if (n > 0) {
    g_fontNames = static_cast<char**>(calloc(n, sizeof(char*)));
    g_fontOtherScript = static_cast<uint8_t*>(calloc(n, 1));
    g_fontPitch = static_cast<uint8_t*>(calloc(n, 1));
    if (!g_fontNames || !g_fontOtherScript || !g_fontPitch) {
      FreeTable();
      Err_Report(FONT_ERR_BITMAP, 1);
      // Carries on with an empty table, so the glyph tables and style slots are still set up.
      n = 0;
    }
  }
  for (size_t i = 0; i < n; i++) {
    g_fontNames[i] = strdup(l.names[i].c_str());
    if (!g_fontNames[i]) {
      // Cuts the table to the entries completed so far. The count grows with each entry, so
      // FreeTable never meets a missing name.
      g_fontCount = int32_t(i);
      Err_Report(FONT_ERR_BITMAP, 1);
      break;
    }
    g_fontOtherScript[i] = l.other[i];
    g_fontPitch[i] = l.pitch[i];
    g_fontCount = int32_t(i + 1);
  }
  // Must run before the default faces are chosen: it gives the styles their other defaults and
  // keeps only the font index.
  Txt_InitGlyphTables();
  for (int s = 0; s < FONT_SLOTS; s++) {
    // Font_SelectByNameCore writes to the current slot, so the selection steps through all slots
    // and ends at 0. A slot where no default face matches keeps font 0.
    g_textSlot = s;
    g_textStyle[s].font = 0;
    for (const char* face : DEFAULT_FACES)
      if (Font_SelectByNameCore(face)) break;
  }
  g_textSlot = 0;
  return 0;
}

void Font_Shutdown() {
  for (int s = 0; s < FONT_SLOTS; s++) FreeSlot(s);
  FreeTable();
  s_keysSet = false;
}

void Txt_InitGlyphTables() {
  for (int b = 0; b < 256; b++) {
    uint32_t hi = 0, lo = 0;
    for (int bit = 0; bit < 4; bit++) {
      // Counts clear bits, since 0 is ink, with the left nibble in the high byte. 0x3F has two
      // clear bits on the left and none on the right, giving 512. Four rows add up to at most 16
      // per nibble, so sums do not carry between the bytes.
      if (!(b & (0x80 >> bit))) hi++;
      if (!(b & (0x08 >> bit))) lo++;
    }
    g_nibbleInkCount[b] = hi * 256 + lo;
  }
  // 14 samples give 252; from 15 on the product passes 255 and is capped, so it fits the byte.
  for (uint32_t i = 0; i < 32; i++) g_coverageAlpha[i] = uint8_t(FONT_COVERAGE_STEP * i < 255 ? FONT_COVERAGE_STEP * i : 255);
  // Size 20 gives 112, rounded down to 96, plus 32: 128. The side is always a multiple of 32 and
  // larger than 4 * s, leaving room for the fourfold glyph, and side / 8 divides evenly.
  for (int s = 0; s <= FONT_MAX_SIZE; s++) g_glyphDibSide[s] = uint32_t((32 + 4 * s) / 32 * 32 + 32);
  for (TextStyle& t : g_textStyle) {
    int32_t font = t.font;
    t = TextStyle{font, 20, 20, 0, 0xFFFFFF, 0xFFFFFF, 1, 0, 1, 0};
  }
}

bool Font_SelectSlot(int64_t slot) {
  if (slot < 0 || slot >= FONT_SLOTS) return false;
  g_textSlot = int32_t(slot);
  return true;
}

int Font_SetSlotFont(int64_t index) {
  if (index < 0 || index >= g_fontCount) return 0;
  Cur().font = int32_t(index);
  return 1;
}

// The names must match byte for byte and the first match wins. Without a match the slot keeps its
// font.
int Font_SelectByNameCore(const char* name) {
  for (int32_t i = 0; i < g_fontCount; i++) {
    if (strcmp(g_fontNames[i], name) == 0) {
      Cur().font = i;
      return 1;
    }
  }
  return 0;
}
int Font_SelectByName(const char* name) { return Font_SelectByNameCore(name); }

int32_t Font_SlotFont() { return Cur().font; }
const char* Font_FaceName(int64_t index) {
  return index >= 0 && index < g_fontCount ? g_fontNames[index] : "";
}
const char* Font_SlotFaceName() { return Font_FaceName(Cur().font); }
int Font_IsOtherScript(int64_t index) {
  return index >= 0 && index < g_fontCount ? g_fontOtherScript[index] : 1;
}
int Font_SlotPitch() {
  int32_t f = Cur().font;
  // A font index outside the table is treated as proportional. The stored unknown value 255 is
  // returned as -1.
  if (f < 0 || f >= g_fontCount) return 1;
  uint8_t p = g_fontPitch[f];
  return p == FONT_PITCH_UNKNOWN ? -1 : p;
}
int32_t Font_Count() { return g_fontCount; }

int Font_CharLength(const char* s) {
  uint8_t c = uint8_t(s[0]);
  if (c == 0) return 0;
  if (!Str_IsLead(c)) return 1;
  return s[1] ? 2 : 0;
}

// Returns 0 when the cached font and bitmap are reused, 1 when they were made anew and -1 on
// failure.
int Font_PrepareSlot(int32_t size, int32_t lineHeight, int32_t bold, int32_t pixelHeight, int32_t side) {
  if (!s_keysSet) {
    for (GlyphKey& k : g_glyphCacheKey) k = GlyphKey{-1, -1, -1, -1, -1};
    s_keysSet = true;
  }
  GlyphKey& key = g_glyphCacheKey[g_textSlot];
  GlyphSlot& g = g_glyphGdi[g_textSlot];
  GlyphKey want{size, lineHeight, pixelHeight, Cur().font, bold};
  // The key is five int32_t without padding, so memcmp compares it whole. Font and bits are tested
  // too, so a slot whose creation failed is tried again.
  if (memcmp(&key, &want, sizeof key) == 0 && g.font && g.bits) return 0;
  FreeSlot(g_textSlot);
  // Has to follow FreeSlot, which overwrites the key with -1.
  key = want;
  uint32_t bytes = uint32_t(side) * uint32_t(side) / 8;
  g.bits = new (std::nothrow) uint8_t[bytes];
  if (!g.bits) {
    Err_Report(FONT_ERR_BITMAP, 1);
    return -1;
  }
  g.bitsSize = bytes;
  g.side = side;
  g.stride = side / 8;
  g.font = Plat_FontBackend()->create(Font_SlotFaceName(), pixelHeight, bold ? 700 : 400);
  // Counts attempts, so a failed creation is included.
  s_createCount++;
  if (!g.font) {
    // No glyph can be made: drop the bitmap too, so nothing reads its
    // unwritten bytes.
    delete[] g.bits;
    g.bits = nullptr;
    g.bitsSize = 0;
    Err_Report(FONT_ERR_CREATE, 1);
    return -1;
  }
  return 1;
}

bool Font_RenderGlyph(const uint8_t* ch, int length, int32_t size, int32_t lineHeight, int32_t bold,
                      int32_t smoothing, int32_t* width, int32_t* height) {
  *width = *height = 0;
  if (size < 0 || size > FONT_MAX_SIZE || length < 1 || length > 2) return false;
  int32_t side = int32_t(g_glyphDibSide[size]);
  // The pixel height is part of the cache key, so switching smoothing makes a new font.
  int32_t pixelHeight = smoothing == 1 ? 4 * size : size;
  if (Font_PrepareSlot(size, lineHeight, bold, pixelHeight, side) < 0) return false;
  GlyphSlot& g = g_glyphGdi[g_textSlot];
  // All ones is a blank bitmap. A reused slot still holds the previous character, which has to go
  // before drawing.
  memset(g.bits, 0xFF, g.bitsSize);
  Plat_FontBackend()->draw(g.font, ch, length, g.bits, g.side, g.stride);
  g.lastChar[0] = ch[0];
  g.lastChar[1] = length == 2 ? ch[1] : 0;
  g.lastCharLength = length;

  int pitch = Font_SlotPitch();
  int32_t w = 0, h = 0;
  if (pitch == FONT_PITCH_FIXED) {
    // In a fixed face a two-byte character fills the cell and a single byte takes half: 20 and 10
    // at size 20.
    w = length == 2 ? size : size / 2;
    h = lineHeight;
  } else if (pitch == FONT_PITCH_PROPORTIONAL) {
    int32_t maxX = 0, firstRow = -1;
    for (int32_t y = 0; y < g.side; y++) {
      const uint8_t* row = g.bits + int64_t(y) * g.stride;
      for (int32_t bx = 0; bx < g.stride; bx++) {
        // Inverted so that set bits mean ink and a blank byte can be skipped as zero.
        uint8_t ink = uint8_t(~row[bx]);
        if (!ink) continue;
        if (firstRow < 0) firstRow = y;
        // Walks from the right edge of the byte to its last ink pixel; ink 0x30 ends at 3. It
        // stops because ink is nonzero here.
        int last = 7;
        while (!(ink & (1 << (7 - last)))) last--;
        if (bx * 8 + last > maxX) maxX = bx * 8 + last;
      }
    }
    int32_t inkHeight = firstRow < 0 ? 0 : g.side - firstRow;
    // Without smoothing the bitmap holds one sample per pixel.
    int32_t scale = smoothing == 1 ? 4 : 1;
    // With smoothing, a rightmost ink column of 50 gives 12 + 4 = 16. A blank glyph still gets 4 x
    // 4, unless the cell is smaller.
    w = maxX / scale + 4;
    h = inkHeight / scale + 4;
    if (w > size) w = size;
    if (h > lineHeight) h = lineHeight;
  } else {
    // Reached for an unknown pitch, where the glyph is not measured and gets a box of at most 4 x
    // 4.
    w = size < 4 ? size : 4;
    h = lineHeight < 4 ? lineHeight : 4;
  }
  g.width = w;
  g.height = h;
  *width = w;
  *height = h;
  return true;
}

uint32_t Font_CreateCountForTest() { return s_createCount; }
