// Fonts and glyphs: the installed-font table, the eight text style slots,
// and per slot the font and one-bit bitmap that one character is rendered
// into and measured from. Main or frame thread only.
#pragma once
#include <cstdint>

struct PlatFont;

constexpr int FONT_SLOTS = 8;
constexpr int32_t FONT_MAX_SIZE = 256;
constexpr uint32_t FONT_ERR_BITMAP = 100010;
constexpr uint32_t FONT_ERR_CREATE = 102040;

// Pitch table values.
enum : uint8_t { FONT_PITCH_FIXED = 0, FONT_PITCH_PROPORTIONAL = 1, FONT_PITCH_UNKNOWN = 255 };

struct TextStyle {
  int32_t font;          // index into the font table
  int32_t size;          // cell width in pixels, 0..256
  int32_t lineHeight;    // cell height in pixels
  int32_t bold;
  uint32_t colour1;      // 0x00RRGGBB
  uint32_t colour2;      // 0xFFFFFFFF: the same as colour1
  uint8_t gradientMode;  // 0..8
  uint8_t direction;     // 0..3 place the glyph; command 26 accepts up to 8
  uint8_t smoothing;     // 1: 4 x 4 supersampled glyphs
  uint8_t blendFlag;     // 0 replace, else blend
};

// A slot's font, its glyph bitmap (side x side bits, top-down, most
// significant bit first, 0 = ink) and what was rendered and measured last.
struct GlyphSlot {
  PlatFont* font;
  uint8_t* bits;
  uint32_t bitsSize;     // side * side / 8
  int32_t side;
  int32_t stride;        // side / 8
  uint8_t lastChar[2];
  int32_t lastCharLength;
  int32_t width, height; // last measured size (read by command 27)
};

struct GlyphKey {
  int32_t size, lineHeight, pixelHeight, font, bold;
};

extern char** g_fontNames;
extern int32_t g_fontCount;
extern uint8_t* g_fontOtherScript;
extern uint8_t* g_fontPitch;

extern TextStyle g_textStyle[FONT_SLOTS];
extern int32_t g_textSlot;
extern GlyphSlot g_glyphGdi[FONT_SLOTS];
extern GlyphKey g_glyphCacheKey[FONT_SLOTS];

extern uint32_t g_nibbleInkCount[256];
// g_coverageAlpha[i] = min(FONT_COVERAGE_STEP * i, 255): the alpha of a
// 4 x 4 cell with i ink samples.
constexpr uint32_t FONT_COVERAGE_STEP = 18;
extern uint8_t g_coverageAlpha[32];
extern uint32_t g_glyphDibSide[FONT_MAX_SIZE + 1];

// Builds the font table through the platform's font backend, gives every
// slot the default face and builds the glyph tables; 0. Calling it again
// rebuilds the table (tests install another backend first).
int Font_EnumInstalled();
// Frees the table and every slot's font and bitmap (tests, shutdown).
void Font_Shutdown();
void Txt_InitGlyphTables();

// Slots outside 0..7 are refused (false) and the current one stays.
bool Font_SelectSlot(int64_t slot);
int Font_SetSlotFont(int64_t index);
int Font_SelectByName(const char* name);
int Font_SelectByNameCore(const char* name);
int32_t Font_SlotFont();
const char* Font_SlotFaceName();
int Font_SlotPitch();
const char* Font_FaceName(int64_t index);   // "" outside the table
int Font_IsOtherScript(int64_t index);      // 1 outside the table
int32_t Font_Count();

// The bytes of the character at s: 0 at the end of the text (also for a lead
// byte followed by the terminator), 2 for a lead byte and its trail, else 1.
int Font_CharLength(const char* s);

int Font_PrepareSlot(int32_t size, int32_t lineHeight, int32_t bold, int32_t pixelHeight, int32_t side);
// Renders one character (length 1 or 2) into the current slot's bitmap and
// measures it; false when no glyph was made (the font or its bitmap failed,
// a size outside 0..256): then 0 x 0, and nothing may be drawn from the
// bitmap.
bool Font_RenderGlyph(const uint8_t* ch, int length, int32_t size, int32_t lineHeight, int32_t bold,
                      int32_t smoothing, int32_t* width, int32_t* height);
// How often a slot's font was made (tests: the cache keeps it).
uint32_t Font_CreateCountForTest();
