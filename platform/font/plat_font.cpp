// The default font backend: faces listed by fontconfig, glyphs drawn by
// FreeType in monochrome, sized and placed as a Windows font of the same cell
// height would be (the cell is ascent + descent of the face's Windows
// metrics, the baseline sits at the scaled ascent, the pen starts at x 0).
#include "platform/font/plat_font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/text/plat_text.h"

struct PlatFont {
  FT_Face face;
  int32_t baseline;   // pixels from the cell's top to the baseline
  bool embolden;
};

namespace {

// Language groups in the order a face lists them: the fontconfig language
// that shows a face covers the group, and the group's script name.
struct LangGroup {
  const char* lang;
  const char* script;   // UTF-8
};
constexpr LangGroup LANG_GROUPS[] = {
    {"ja", "日本語"},     {"en", "欧文"},     {"el", "ギリシャ語"},
    {"tr", "トルコ語"},   {"he", "ヘブライ語"}, {"ar", "アラビア語"},
    {"lt", "バルト言語"}, {"ru", "キリル言語"}, {"cs", "中央ヨーロッパ言語"},
    {"th", "タイ語"},
};
// What a face that covers none of the groups lists itself as.
constexpr const char* SYMBOL_SCRIPT = "シンボル";

// The Japanese face names games ask for, each drawn with an installed family
// of the same pitch.
struct Substitute {
  const char* face;     // UTF-8
  const char* family;
  uint8_t pitch;
};
constexpr Substitute SUBSTITUTES[] = {
    {"ＭＳ ゴシック", "IPAGothic", PLAT_PITCH_FIXED},
    {"ＭＳ Ｐゴシック", "IPAPGothic", PLAT_PITCH_VARIABLE},
    {"ＭＳ 明朝", "IPAMincho", PLAT_PITCH_FIXED},
    {"ＭＳ Ｐ明朝", "IPAPMincho", PLAT_PITCH_VARIABLE},
    {"標準ゴシック", "IPAGothic", PLAT_PITCH_FIXED},
    {"標準明朝", "IPAMincho", PLAT_PITCH_FIXED},
};

struct Family {
  std::string name;                  // UTF-8, the name it is listed under
  std::vector<std::string> aliases;  // every family name fontconfig gives it
  std::vector<std::string> groups;   // script names, UTF-8
  uint8_t pitch;
  std::string file;
  int index;
};

std::once_flag s_once;
std::mutex s_lock;   // FreeType's library object is not shared between threads
FT_Library s_ft = nullptr;
std::vector<Family> s_families;   // sorted by name
std::map<std::string, std::string> s_fileOf;   // Shift-JIS face name -> file

const PlatFontBackend* s_backend = nullptr;

uint8_t PitchOf(int spacing, bool has) {
  if (!has) return PLAT_PITCH_DEFAULT;
  if (spacing == FC_PROPORTIONAL) return PLAT_PITCH_VARIABLE;
  return PLAT_PITCH_FIXED;   // mono, dual width and character cell
}

// The name a face shows: its Japanese name when it has one, else its first.
std::string FamilyName(FcPattern* p) {
  FcChar8* name = nullptr;
  FcChar8* lang = nullptr;
  for (int i = 0; FcPatternGetString(p, FC_FAMILY, i, &name) == FcResultMatch; i++) {
    if (FcPatternGetString(p, FC_FAMILYLANG, i, &lang) == FcResultMatch &&
        strcmp(reinterpret_cast<const char*>(lang), "ja") == 0)
      return reinterpret_cast<const char*>(name);
  }
  if (FcPatternGetString(p, FC_FAMILY, 0, &name) == FcResultMatch) return reinterpret_cast<const char*>(name);
  return std::string();
}

void ListFamilies() {
  if (FT_Init_FreeType(&s_ft) != 0) s_ft = nullptr;
  if (!FcInit()) return;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* set = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_LANG, FC_SPACING, FC_FILE, FC_INDEX,
                                      FC_WEIGHT, FC_SLANT, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, set);
  std::map<std::string, Family> byName;
  std::map<std::string, int> bestWeight;
  if (fonts) {
    for (int f = 0; f < fonts->nfont; f++) {
      FcPattern* p = fonts->fonts[f];
      std::string name = FamilyName(p);
      if (name.empty()) continue;
      Family& fam = byName[name];
      fam.name = name;
      FcChar8* alias = nullptr;
      for (int i = 0; FcPatternGetString(p, FC_FAMILY, i, &alias) == FcResultMatch; i++) {
        std::string a = reinterpret_cast<const char*>(alias);
        if (std::find(fam.aliases.begin(), fam.aliases.end(), a) == fam.aliases.end()) fam.aliases.push_back(a);
      }
      FcLangSet* langs = nullptr;
      if (FcPatternGetLangSet(p, FC_LANG, 0, &langs) == FcResultMatch) {
        for (const LangGroup& g : LANG_GROUPS) {
          if (FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>(g.lang)) != FcLangEqual) continue;
          if (std::find(fam.groups.begin(), fam.groups.end(), g.script) == fam.groups.end())
            fam.groups.push_back(g.script);
        }
      }
      // The upright face nearest the regular weight draws the family.
      int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN, spacing = 0, index = 0;
      FcPatternGetInteger(p, FC_WEIGHT, 0, &weight);
      FcPatternGetInteger(p, FC_SLANT, 0, &slant);
      int distance = std::abs(weight - FC_WEIGHT_REGULAR) + (slant != FC_SLANT_ROMAN ? 1000 : 0);
      auto best = bestWeight.find(name);
      if (best != bestWeight.end() && best->second <= distance) continue;
      bestWeight[name] = distance;
      bool hasSpacing = FcPatternGetInteger(p, FC_SPACING, 0, &spacing) == FcResultMatch;
      fam.pitch = PitchOf(spacing, hasSpacing);
      FcChar8* file = nullptr;
      if (FcPatternGetString(p, FC_FILE, 0, &file) == FcResultMatch) fam.file = reinterpret_cast<const char*>(file);
      FcPatternGetInteger(p, FC_INDEX, 0, &index);
      fam.index = index;
    }
    FcFontSetDestroy(fonts);
  }
  FcObjectSetDestroy(set);
  FcPatternDestroy(pattern);
  for (auto& [name, fam] : byName) {
    if (fam.groups.empty()) fam.groups.push_back(SYMBOL_SCRIPT);
    s_families.push_back(fam);
  }
}

void Init() { std::call_once(s_once, ListFamilies); }

const Family* FindFamily(const std::string& utf8) {
  for (const Family& f : s_families)
    if (f.name == utf8) return &f;
  for (const Family& f : s_families)
    if (std::find(f.aliases.begin(), f.aliases.end(), utf8) != f.aliases.end()) return &f;
  return nullptr;
}

const Substitute* FindSubstitute(const std::string& utf8) {
  for (const Substitute& s : SUBSTITUTES)
    if (utf8 == s.face) return &s;
  return nullptr;
}

int FtEnumerate(void (*each)(void* ctx, const PlatFontEntry* entry), void* ctx) {
  Init();
  int calls = 0;
  auto emit = [&](const std::string& face, const std::string& script, uint8_t pitch) {
    std::string f = Plat_Utf8ToSjis(face), s = Plat_Utf8ToSjis(script);
    PlatFontEntry e{f.c_str(), s.c_str(), pitch};
    each(ctx, &e);
    calls++;
  };
  for (const Substitute& s : SUBSTITUTES) {
    if (!FindFamily(s.family)) continue;
    emit(s.face, "日本語", s.pitch);
    emit(s.face, "欧文", s.pitch);
  }
  for (const Family& f : s_families)
    for (const std::string& g : f.groups) emit(f.name, g, f.pitch);
  return calls;
}

// The file and face index that draw a Shift-JIS face name: a substitute's
// family, the family itself, else fontconfig's best match for the name.
bool FileFor(const char* face, std::string* file, int* index) {
  Init();
  std::string utf8 = Plat_SjisToUtf8(face);
  if (const Substitute* s = FindSubstitute(utf8)) utf8 = s->family;
  if (const Family* f = FindFamily(utf8)) {
    if (!f->file.empty()) {
      *file = f->file;
      *index = f->index;
      return true;
    }
  }
  FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>(""));
  if (!p) return false;
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.c_str()));
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult result;
  FcPattern* m = FcFontMatch(nullptr, p, &result);
  FcPatternDestroy(p);
  if (!m) return false;
  FcChar8* path = nullptr;
  bool ok = FcPatternGetString(m, FC_FILE, 0, &path) == FcResultMatch;
  if (ok) {
    *file = reinterpret_cast<const char*>(path);
    *index = 0;
    FcPatternGetInteger(m, FC_INDEX, 0, index);
  }
  FcPatternDestroy(m);
  return ok;
}

PlatFont* FtCreate(const char* face, int32_t pixelHeight, int32_t weight) {
  std::string file;
  int index = 0;
  if (!FileFor(face, &file, &index)) return nullptr;
  std::lock_guard<std::mutex> hold(s_lock);
  if (!s_ft) return nullptr;
  FT_Face f = nullptr;
  if (FT_New_Face(s_ft, file.c_str(), index, &f) != 0) return nullptr;
  // A cell height of 0 asks Windows for the face's default size.
  if (pixelHeight <= 0) pixelHeight = 16;
  int32_t ascent = 0, descent = 0;
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
  if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    ascent = os2->usWinAscent;
    descent = os2->usWinDescent;
  } else {
    ascent = f->ascender;
    descent = -f->descender;
  }
  int32_t cell = ascent + descent;
  if (cell <= 0 || !FT_IS_SCALABLE(f)) {
    if (FT_Set_Pixel_Sizes(f, 0, FT_UInt(pixelHeight)) != 0) {
      FT_Done_Face(f);
      return nullptr;
    }
    ascent = int32_t(f->size->metrics.ascender >> 6);
    cell = 0;
  } else {
    FT_Size_RequestRec req{};
    req.type = FT_SIZE_REQUEST_TYPE_SCALES;
    req.width = req.height = FT_DivFix(FT_Long(pixelHeight) * 64, cell);
    if (FT_Request_Size(f, &req) != 0) {
      FT_Done_Face(f);
      return nullptr;
    }
  }
  PlatFont* font = new PlatFont{f, 0, false};
  font->baseline = cell > 0 ? int32_t((int64_t(ascent) * pixelHeight + cell / 2) / cell) : ascent;
  font->embolden = weight >= 600 && !(f->style_flags & FT_STYLE_FLAG_BOLD);
  return font;
}

void FtDestroy(PlatFont* font) {
  if (!font) return;
  std::lock_guard<std::mutex> hold(s_lock);
  FT_Done_Face(font->face);
  delete font;
}

// The code point of one Shift-JIS character, 0 when it has none.
uint32_t CodePoint(const uint8_t* ch, int length) {
  std::string utf8;
  if (!Plat_SjisToUtf8Strict(std::string_view(reinterpret_cast<const char*>(ch), size_t(length)), &utf8) ||
      utf8.empty())
    return 0;
  const uint8_t* u = reinterpret_cast<const uint8_t*>(utf8.data());
  if (u[0] < 0x80) return u[0];
  if ((u[0] & 0xE0) == 0xC0 && utf8.size() >= 2) return (u[0] & 0x1Fu) << 6 | (u[1] & 0x3Fu);
  if ((u[0] & 0xF0) == 0xE0 && utf8.size() >= 3) return (u[0] & 0x0Fu) << 12 | (u[1] & 0x3Fu) << 6 | (u[2] & 0x3Fu);
  if ((u[0] & 0xF8) == 0xF0 && utf8.size() >= 4)
    return (u[0] & 0x07u) << 18 | (u[1] & 0x3Fu) << 12 | (u[2] & 0x3Fu) << 6 | (u[3] & 0x3Fu);
  return 0;
}

void FtDraw(PlatFont* font, const uint8_t* ch, int length, uint8_t* bits, int32_t side, int32_t stride) {
  if (!font || length < 1) return;
  uint32_t cp = CodePoint(ch, length);
  if (cp == 0) return;
  std::lock_guard<std::mutex> hold(s_lock);
  FT_Face f = font->face;
  if (FT_Load_Char(f, cp, FT_LOAD_TARGET_MONO) != 0) return;
  if (font->embolden) FT_GlyphSlot_Embolden(f->glyph);
  if (FT_Render_Glyph(f->glyph, FT_RENDER_MODE_MONO) != 0) return;
  const FT_Bitmap& bm = f->glyph->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_MONO || !bm.buffer) return;
  int32_t left = f->glyph->bitmap_left;
  int32_t top = font->baseline - f->glyph->bitmap_top;
  for (uint32_t r = 0; r < bm.rows; r++) {
    int32_t y = top + int32_t(r);
    if (y < 0 || y >= side) continue;
    const uint8_t* src = bm.buffer + int64_t(r) * bm.pitch;
    uint8_t* dst = bits + int64_t(y) * stride;
    if (left >= 0 && int64_t(left) + bm.width + 8 <= int64_t(stride) * 8 && left + int32_t(bm.width) <= side) {
      // The whole row lands inside: a byte at a time, shifted into place.
      // Bits past the glyph's width are 0 in FreeType's rows, so they clear
      // nothing.
      int shift = left & 7;
      uint8_t* d = dst + (left >> 3);
      for (uint32_t b = 0; b < (bm.width + 7) / 8; b++) {
        d[b] &= uint8_t(~(src[b] >> shift));
        if (shift) d[b + 1] &= uint8_t(~(src[b] << (8 - shift)));
      }
      continue;
    }
    for (uint32_t c = 0; c < bm.width; c++) {
      if (!(src[c >> 3] & (0x80u >> (c & 7)))) continue;
      int32_t x = left + int32_t(c);
      if (x < 0 || x >= side || x / 8 >= stride) continue;
      dst[x >> 3] &= uint8_t(~(0x80u >> (x & 7)));
    }
  }
}

const PlatFontBackend FT_BACKEND = {FtEnumerate, FtCreate, FtDestroy, FtDraw};

}  // namespace

const PlatFontBackend* Plat_FontBackend() { return s_backend ? s_backend : &FT_BACKEND; }
void Plat_SetFontBackend(const PlatFontBackend* backend) { s_backend = backend; }

const char* Plat_FontSubstitute(const char* face) {
  const Substitute* s = FindSubstitute(Plat_SjisToUtf8(face));
  return s ? s->family : nullptr;
}

const char* Plat_FontFileOf(const char* face) {
  std::string file;
  int index = 0;
  if (!FileFor(face, &file, &index)) file.clear();
  std::lock_guard<std::mutex> hold(s_lock);
  return s_fileOf.emplace(face, file).first->second.c_str();
}
