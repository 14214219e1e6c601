// Fonts in place of GDI's font enumeration and TextOutA into a one-bit
// bitmap: the installed faces (one entry per face and language group, as the
// engine lists them), and one character drawn at the top-left corner of a
// top-down, most-significant-bit-first bitmap in which a 0 bit is ink.
//
// The default backend lists faces through fontconfig and draws with
// FreeType. A test installs its own table to get exact glyph bitmaps.
#pragma once
#include <cstdint>

// Pitch-and-family low bits as the engine reads them.
enum : uint8_t {
  PLAT_PITCH_DEFAULT = 0,
  PLAT_PITCH_FIXED = 1,
  PLAT_PITCH_VARIABLE = 2,
  PLAT_PITCH_UNKNOWN = 3,
};

// One listed face: face and script names are Shift-JIS.
struct PlatFontEntry {
  const char* face;
  const char* script;
  uint8_t pitchAndFamily;
};

struct PlatFont;

struct PlatFontBackend {
  // Calls each(ctx, entry) for every face and language group, in a fixed
  // order; returns the number of calls.
  int (*enumerate)(void (*each)(void* ctx, const PlatFontEntry* entry), void* ctx);
  // A font of this face whose cell height (ascent + descent) is pixelHeight
  // pixels; weight 400 or 700. Null when it cannot be made.
  PlatFont* (*create)(const char* face, int32_t pixelHeight, int32_t weight);
  void (*destroy)(PlatFont* font);
  // Draws the character (length 1 or 2 Shift-JIS bytes) with its cell's top
  // left at (0, 0): ink clears bits of the side x side bitmap (stride bytes a
  // row), nothing is drawn outside it. A control character, a user-defined
  // code or a code the face has no glyph for draws nothing.
  void (*draw)(PlatFont* font, const uint8_t* ch, int length, uint8_t* bits, int32_t side, int32_t stride);
};

// The backend in use: the installed one, else the fontconfig/FreeType one.
const PlatFontBackend* Plat_FontBackend();
// Null restores the default backend.
void Plat_SetFontBackend(const PlatFontBackend* backend);

// The default backend lists the usual Japanese face names ("ＭＳ ゴシック"
// and the like) drawn with an installed family: the IPA family of the name
// when it is installed, else fontconfig's best match for Japanese of the
// same kind. This gives the family (UTF-8) that draws such a Shift-JIS name,
// or null for other names and when no family is installed.
const char* Plat_FontSubstitute(const char* face);
// The file the default backend draws a face with (empty when none); tests
// and benchmarks use it to open the same file directly.
const char* Plat_FontFileOf(const char* face);
// Starts listing the installed faces for the default backend on a thread of
// its own, so that reading the font configuration overlaps the rest of
// start-up (the desktop's) instead of adding to it; the first use of the
// listing waits for it. Called once, first thing, by the program.
void Plat_FontPrepare();
// Another library of the program (the dialog toolkit) uses the font
// configuration too: it is kept until the process ends.
void Plat_FontConfigurationShared();
// Reads the fontconfig configuration anew (FONTCONFIG_FILE when set) and
// lists the faces again; every font the default backend made must have been
// destroyed before (tests).
void Plat_FontReload();
