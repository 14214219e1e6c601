// The default font backend: faces listed by fontconfig, glyphs drawn by
// FreeType in monochrome, sized and placed as a Windows font of the same cell
// height would be (the cell is ascent + descent of the face's Windows
// metrics, the baseline sits at the scaled ascent, the pen starts at x 0).
//
// Opening a face file costs milliseconds, so each file is opened once and
// kept; each size of it is a FreeType size object of its own, kept while it
// is used and for a while after, so a style that comes back costs nothing.
#include "platform/font/plat_font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/text/plat_text.h"

namespace {

// One face file opened once: its Windows cell metrics (font units; cell 0
// for a face that is not scalable).
struct OpenFace {
  std::string file;
  int index;
  FT_Face face;
  int32_t ascent, cell;
};

}  // namespace

struct PlatFont {
  OpenFace* open;
  FT_Size size;
  int32_t pixelHeight;
  bool embolden;
  int32_t baseline;   // pixels from the cell's top to the baseline
  int32_t users;      // fonts handed out and not yet destroyed
  uint64_t lastUse;   // when the last user let it go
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

// The Japanese face names games ask for. Each is drawn with its IPA family
// when that is installed, else with fontconfig's best match for Japanese of
// the same kind (fixed or proportional, sans-serif or serif).
struct Substitute {
  const char* face;     // UTF-8
  const char* family;   // the IPA family
  bool fixed;
  const char* generic;
};
constexpr Substitute SUBSTITUTES[] = {
    {"ＭＳ ゴシック", "IPAGothic", true, "sans-serif"},
    {"ＭＳ Ｐゴシック", "IPAPGothic", false, "sans-serif"},
    {"ＭＳ 明朝", "IPAMincho", true, "serif"},
    {"ＭＳ Ｐ明朝", "IPAPMincho", false, "serif"},
    {"標準ゴシック", "IPAGothic", true, "sans-serif"},
    {"標準明朝", "IPAMincho", true, "serif"},
};
constexpr size_t SUBSTITUTE_COUNT = sizeof SUBSTITUTES / sizeof SUBSTITUTES[0];

struct Family {
  std::string name;                  // UTF-8, the name it is listed under
  std::vector<std::string> aliases;  // every family name fontconfig gives it
  std::vector<std::string> groups;   // script names, UTF-8
  uint8_t pitch;
  std::string file;
  int index;
};

// Sizes nobody uses any more that are kept for a style that comes back.
constexpr size_t IDLE_SIZES = 32;

std::mutex s_lock;   // the listing, the open faces and FreeType's library object
bool s_listed = false;
FT_Library s_ft = nullptr;
std::vector<Family> s_families;                  // sorted by name
int s_substituteOf[SUBSTITUTE_COUNT];            // index into s_families, -1: not listed
std::map<std::string, std::string> s_fileOf;     // Shift-JIS face name -> file
std::vector<std::unique_ptr<OpenFace>> s_faces;
std::vector<std::unique_ptr<PlatFont>> s_fonts;
uint64_t s_clock = 0;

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

int FindFamily(const std::string& utf8) {
  for (size_t i = 0; i < s_families.size(); i++)
    if (s_families[i].name == utf8) return int(i);
  for (size_t i = 0; i < s_families.size(); i++) {
    const std::vector<std::string>& a = s_families[i].aliases;
    if (std::find(a.begin(), a.end(), utf8) != a.end()) return int(i);
  }
  return -1;
}

// fontconfig's best match for Japanese text of this kind, as a listed
// family; -1 when it gives none.
int BestJapanese(const Substitute& s) {
  FcPattern* p = FcPatternCreate();
  if (!p) return -1;
  FcPatternAddString(p, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
  // Weak: covering Japanese counts for more than the kind of face.
  FcValue generic;
  generic.type = FcTypeString;
  generic.u.s = reinterpret_cast<const FcChar8*>(s.generic);
  FcPatternAddWeak(p, FC_FAMILY, generic, FcFalse);
  if (s.fixed) FcPatternAddInteger(p, FC_SPACING, FC_MONO);
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult result;
  FcPattern* m = FcFontMatch(nullptr, p, &result);
  FcPatternDestroy(p);
  if (!m) return -1;
  int found = FindFamily(FamilyName(m));
  FcPatternDestroy(m);
  return found;
}

void ListFamilies() {
  if (!s_ft && FT_Init_FreeType(&s_ft) != 0) s_ft = nullptr;
  for (int& s : s_substituteOf) s = -1;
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
  for (size_t i = 0; i < SUBSTITUTE_COUNT; i++) {
    int f = FindFamily(SUBSTITUTES[i].family);
    s_substituteOf[i] = f >= 0 ? f : BestJapanese(SUBSTITUTES[i]);
  }
}

// Callers hold s_lock.
void InitLocked() {
  if (s_listed) return;
  s_listed = true;
  ListFamilies();
}

int FindSubstitute(const std::string& utf8) {
  for (size_t i = 0; i < SUBSTITUTE_COUNT; i++)
    if (utf8 == SUBSTITUTES[i].face) return int(i);
  return -1;
}

int FtEnumerate(void (*each)(void* ctx, const PlatFontEntry* entry), void* ctx) {
  // Copied out first: the callback runs without the lock.
  struct Entry {
    std::string face, script;
    uint8_t pitch;
  };
  std::vector<Entry> entries;
  {
    std::lock_guard<std::mutex> hold(s_lock);
    InitLocked();
    auto add = [&](const std::string& face, const std::string& script, uint8_t pitch) {
      entries.push_back({Plat_Utf8ToSjis(face), Plat_Utf8ToSjis(script), pitch});
    };
    // A Japanese face name is listed as its drawing family is: under the
    // groups that family covers, with its pitch.
    for (size_t i = 0; i < SUBSTITUTE_COUNT; i++) {
      if (s_substituteOf[i] < 0) continue;
      const Family& f = s_families[size_t(s_substituteOf[i])];
      for (const std::string& g : f.groups) add(SUBSTITUTES[i].face, g, f.pitch);
    }
    for (const Family& f : s_families)
      for (const std::string& g : f.groups) add(f.name, g, f.pitch);
  }
  for (const Entry& e : entries) {
    PlatFontEntry pe{e.face.c_str(), e.script.c_str(), e.pitch};
    each(ctx, &pe);
  }
  return int(entries.size());
}

// The file and face index that draw a Shift-JIS face name: a substitute's
// family, the family itself, else fontconfig's best match for the name.
// Callers hold s_lock.
bool FileForLocked(const char* face, std::string* file, int* index) {
  InitLocked();
  std::string utf8 = Plat_SjisToUtf8(face);
  int sub = FindSubstitute(utf8);
  int fam = sub >= 0 ? s_substituteOf[sub] : FindFamily(utf8);
  if (fam >= 0 && !s_families[size_t(fam)].file.empty()) {
    *file = s_families[size_t(fam)].file;
    *index = s_families[size_t(fam)].index;
    return true;
  }
  FcPattern* p = FcPatternCreate();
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

// The face file opened, once. Callers hold s_lock.
OpenFace* OpenLocked(const std::string& file, int index) {
  for (const auto& f : s_faces)
    if (f->file == file && f->index == index) return f.get();
  if (!s_ft) return nullptr;
  FT_Face f = nullptr;
  if (FT_New_Face(s_ft, file.c_str(), index, &f) != 0) return nullptr;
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
  if (cell <= 0 || !FT_IS_SCALABLE(f)) cell = 0;
  s_faces.push_back(std::make_unique<OpenFace>(OpenFace{file, index, f, ascent, cell}));
  return s_faces.back().get();
}

void DoneSizeLocked(PlatFont* font) {
  FT_Done_Size(font->size);
  s_fonts.erase(std::find_if(s_fonts.begin(), s_fonts.end(), [&](const auto& f) { return f.get() == font; }));
}

PlatFont* FtCreate(const char* face, int32_t pixelHeight, int32_t weight) {
  std::lock_guard<std::mutex> hold(s_lock);
  std::string file;
  int index = 0;
  if (!FileForLocked(face, &file, &index)) return nullptr;
  OpenFace* open = OpenLocked(file, index);
  if (!open) return nullptr;
  // A cell height of 0 asks Windows for the face's default size.
  if (pixelHeight <= 0) pixelHeight = 16;
  bool embolden = weight >= 600 && !(open->face->style_flags & FT_STYLE_FLAG_BOLD);
  for (const auto& font : s_fonts) {
    if (font->open == open && font->pixelHeight == pixelHeight && font->embolden == embolden) {
      font->users++;
      return font.get();
    }
  }
  FT_Face f = open->face;
  FT_Size size = nullptr;
  if (FT_New_Size(f, &size) != 0) return nullptr;
  FT_Activate_Size(size);
  int32_t baseline = 0;
  if (open->cell > 0) {
    FT_Size_RequestRec req{};
    req.type = FT_SIZE_REQUEST_TYPE_SCALES;
    req.width = req.height = FT_DivFix(FT_Long(pixelHeight) * 64, open->cell);
    if (FT_Request_Size(f, &req) != 0) {
      FT_Done_Size(size);
      return nullptr;
    }
    baseline = int32_t((int64_t(open->ascent) * pixelHeight + open->cell / 2) / open->cell);
  } else {
    if (FT_Set_Pixel_Sizes(f, 0, FT_UInt(pixelHeight)) != 0) {
      FT_Done_Size(size);
      return nullptr;
    }
    baseline = int32_t(f->size->metrics.ascender >> 6);
  }
  s_fonts.push_back(std::make_unique<PlatFont>(PlatFont{open, size, pixelHeight, embolden, baseline, 1, 0}));
  return s_fonts.back().get();
}

void FtDestroy(PlatFont* font) {
  if (!font) return;
  std::lock_guard<std::mutex> hold(s_lock);
  if (--font->users > 0) return;
  font->lastUse = ++s_clock;
  // Keep the most recently used idle sizes; let the oldest go.
  size_t idle = 0;
  PlatFont* oldest = nullptr;
  for (const auto& f : s_fonts) {
    if (f->users > 0) continue;
    idle++;
    if (!oldest || f->lastUse < oldest->lastUse) oldest = f.get();
  }
  if (idle > IDLE_SIZES && oldest) DoneSizeLocked(oldest);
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

// The code points of all characters, worked out for 256 at a time (the
// single bytes, or the characters of one lead byte) the first time one of
// them is drawn and kept: a conversion costs more per character than the
// rest of the drawing around the glyph. Index 0 holds the single bytes,
// 1 + lead the two-byte characters. Callers hold s_lock.
struct CodePage {
  uint32_t cp[256];
};
std::unique_ptr<CodePage> s_codePages[257];

uint32_t CodePointLocked(const uint8_t* ch, int length) {
  const bool pair = length == 2;
  std::unique_ptr<CodePage>& page = s_codePages[pair ? 1 + ch[0] : 0];
  if (!page) {
    page = std::make_unique<CodePage>();
    for (int i = 0; i < 256; i++) {
      const uint8_t c[2] = {pair ? ch[0] : uint8_t(i), uint8_t(i)};
      page->cp[i] = pair ? CodePoint(c, 2) : CodePoint(c, 1);
    }
  }
  return page->cp[pair ? ch[1] : ch[0]];
}

// Control characters, and the user-defined area of the code page (private
// use here, and no font of this machine holds the user's own characters):
// codes without a character to draw.
bool Unassigned(uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || (cp >= 0xE000 && cp <= 0xF8FF);
}

// Eight bytes as one number, the first the most significant, as the bits of
// a monochrome row run; and back.
inline uint64_t BigEndianAt(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}
inline void StoreBigEndianAt(uint8_t* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  memcpy(p, &v, 8);
}

void FtDraw(PlatFont* font, const uint8_t* ch, int length, uint8_t* bits, int32_t side, int32_t stride) {
  if (!font || length < 1 || length > 2) return;
  std::lock_guard<std::mutex> hold(s_lock);
  uint32_t cp = CodePointLocked(ch, length);
  if (cp == 0 || Unassigned(cp)) return;
  FT_Face f = font->open->face;
  // A code the face has no glyph for draws nothing, not the face's
  // missing-glyph box.
  FT_UInt glyph = FT_Get_Char_Index(f, cp);
  if (glyph == 0) return;
  FT_Activate_Size(font->size);
  if (FT_Load_Glyph(f, glyph, FT_LOAD_TARGET_MONO) != 0) return;
  if (font->embolden) FT_GlyphSlot_Embolden(f->glyph);
  if (FT_Render_Glyph(f->glyph, FT_RENDER_MODE_MONO) != 0) return;
  const FT_Bitmap& bm = f->glyph->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_MONO || !bm.buffer) return;
  // Copied out: the stores into bits below could otherwise be taken to
  // change them, and they would be read again for every byte.
  const uint8_t* const buffer = bm.buffer;
  const int64_t pitch = bm.pitch;
  const uint32_t rows = bm.rows, width = bm.width, rowBytes = (width + 7) / 8;
  const int32_t left = f->glyph->bitmap_left;
  const int32_t top = font->baseline - f->glyph->bitmap_top;
  // The whole row lands inside: eight source bytes at a time, shifted into
  // place, the bits shifted out carried into the next eight. Bits past the
  // glyph's width are 0 in FreeType's rows, so they clear nothing; neither
  // do the bytes a group reads or writes past the row's own, which is why a
  // group may reach into the next row.
  const bool inside = pitch > 0 && left >= 0 && int64_t(left) + width + 8 <= int64_t(stride) * 8 &&
                      left + int32_t(width) <= side;
  const int shift = left & 7;
  const uint8_t* const bufferEnd = buffer + int64_t(rows) * pitch;
  const uint8_t* const bitsEnd = bits + int64_t(side) * stride;
  for (uint32_t r = 0; r < rows; r++) {
    int32_t y = top + int32_t(r);
    if (y < 0 || y >= side) continue;
    const uint8_t* src = buffer + int64_t(r) * pitch;
    uint8_t* dst = bits + int64_t(y) * stride;
    if (inside) {
      uint8_t* d = dst + (left >> 3);
      uint64_t carry = 0;   // the bits the last group shifted out, at the top
      for (uint32_t j = 0; j < rowBytes; j += 8) {
        const uint32_t n = rowBytes - j < 8 ? rowBytes - j : 8;
        // The n bytes most significant first, the first in the top byte.
        uint64_t v = 0;
        if (src + j + 8 <= bufferEnd) {
          v = BigEndianAt(src + j);
          if (n < 8) v &= ~(~uint64_t(0) >> (8 * n));
        } else {
          for (uint32_t i = 0; i < n; i++) v |= uint64_t(src[j + i]) << (56 - 8 * i);
        }
        const uint64_t ink = v >> shift | carry;
        carry = shift ? v << (64 - shift) : 0;
        uint8_t* o = d + j;
        if (o + 8 <= bitsEnd) {
          StoreBigEndianAt(o, BigEndianAt(o) & ~ink);
        } else {
          for (int i = 0; i < 8 && o + i < bitsEnd; i++) o[i] &= uint8_t(~(ink >> (56 - 8 * i)));
        }
      }
      // What the last group of eight shifted out lands in the byte after it
      // (a shorter last group kept it inside its eight).
      if (rowBytes % 8 == 0 && rowBytes > 0) d[rowBytes] &= uint8_t(~(carry >> 56));
      continue;
    }
    for (uint32_t c = 0; c < width; c++) {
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
  std::lock_guard<std::mutex> hold(s_lock);
  InitLocked();
  int sub = FindSubstitute(Plat_SjisToUtf8(face));
  if (sub < 0 || s_substituteOf[sub] < 0) return nullptr;
  return s_families[size_t(s_substituteOf[sub])].name.c_str();
}

const char* Plat_FontFileOf(const char* face) {
  std::lock_guard<std::mutex> hold(s_lock);
  std::string file;
  int index = 0;
  if (!FileForLocked(face, &file, &index)) file.clear();
  return s_fileOf.emplace(face, file).first->second.c_str();
}

namespace {
std::thread s_prepare;
std::atomic<bool> s_configurationShared{false};
void JoinPrepare() {
  if (s_prepare.joinable()) s_prepare.join();
  // A program that ends without drawing text (refused at start, "/info")
  // read the font configuration only because it was read ahead: it is given
  // back, so the run leaves nothing of it behind. One that drew, or whose
  // dialog toolkit uses the configuration too, keeps it to the end, as it
  // always has.
  std::lock_guard<std::mutex> hold(s_lock);
  if (!s_configurationShared && s_faces.empty() && s_fonts.empty()) FcFini();
}
}  // namespace

void Plat_FontConfigurationShared() { s_configurationShared = true; }

void Plat_FontPrepare() {
  static std::once_flag once;
  std::call_once(once, [] {
    try {
      s_prepare = std::thread([] {
        std::lock_guard<std::mutex> hold(s_lock);
        InitLocked();
      });
    } catch (const std::system_error&) {
      return;   // no thread: the listing is made when first asked for
    }
    // Done before the listing's own objects go at exit.
    atexit(JoinPrepare);
  });
}

void Plat_FontReload() {
  std::lock_guard<std::mutex> hold(s_lock);
  while (!s_fonts.empty()) DoneSizeLocked(s_fonts.back().get());
  for (const auto& f : s_faces) FT_Done_Face(f->face);
  s_faces.clear();
  s_families.clear();
  s_fileOf.clear();
  s_listed = false;
  // The configuration is read anew, from FONTCONFIG_FILE when it is set.
  if (FcConfig* config = FcInitLoadConfigAndFonts()) {
    FcConfigSetCurrent(config);
    FcConfigDestroy(config);
  }
}
