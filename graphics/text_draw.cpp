// Text drawing into an image, one character at a time.
#include "graphics/text_draw.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/obj_tree.h"
#include "graphics/cg_record.h"
#include "graphics/dirty.h"
#include "graphics/font.h"

namespace {

// Which corner takes A, B or the midpoint M, per mode, for direction 0.
enum : uint8_t { CA = 0, CB = 1, CM = 2 };
constexpr uint8_t MODE_CORNERS[9][4] = {
    {CA, CA, CA, CA}, {CA, CA, CB, CB}, {CB, CB, CA, CA}, {CA, CB, CA, CB}, {CB, CA, CB, CA},
    {CA, CM, CM, CB}, {CM, CA, CB, CM}, {CB, CM, CM, CA}, {CM, CB, CA, CM},
};
// The mode whose pattern direction d uses for modes 1..8 (entry 0: mode 0).
constexpr uint8_t DIRECTION_MODES[4][9] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8},
    {0, 3, 4, 2, 1, 8, 5, 6, 7},
    {0, 2, 1, 4, 3, 7, 8, 5, 6},
    {0, 4, 3, 1, 2, 6, 7, 8, 5},
};

int Channel(uint32_t c, int shift) { return int((c >> shift) & 0xFF); }

// a moved toward b by num/den per channel, truncating; den 0 gives a.
uint32_t Lerp(uint32_t a, uint32_t b, int num, int den) {
  if (den <= 0 || a == b) return a;
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    int ca = Channel(a, shift), cb = Channel(b, shift);
    out |= uint32_t(ca + (cb - ca) * num / den) << shift;
  }
  return out;
}

// The area a cell of size x lineHeight writes in this direction.
void WrittenArea(int direction, int32_t size, int32_t lineHeight, int32_t* w, int32_t* h) {
  bool turned = direction == 1 || direction == 3;
  *w = turned ? lineHeight : size;
  *h = turned ? size : lineHeight;
}

// Image position of cell pixel (c, r).
inline void Place(int direction, int32_t size, int32_t lineHeight, int32_t c, int32_t r, int32_t* px, int32_t* py) {
  switch (direction) {
    case 1: *px = lineHeight - 1 - r; *py = c; break;
    case 2: *px = size - 1 - c; *py = lineHeight - 1 - r; break;
    case 3: *px = r; *py = size - 1 - c; break;
    default: *px = c; *py = r; break;
  }
}

struct Target {
  CgRecord* rec;
  uint32_t* pixels;
  int64_t stride;
};

// The record's pixels when the written area lies wholly inside them.
bool Prepare(TreeNode* dest, int direction, int32_t size, int32_t lineHeight, int64_t x, int64_t y, Target* t) {
  CgRecord* rec = dest ? static_cast<CgRecord*>(dest->payload) : nullptr;
  if (!rec) return false;
  rec->hasAlpha = 1;
  if (size < 1 || size > FONT_MAX_SIZE || lineHeight < 1 || !Cg_HasPixels(rec) || !rec->pixels) return false;
  int32_t w, h;
  WrittenArea(direction, size, lineHeight, &w, &h);
  if (x < 0 || y < 0 || x + w > int64_t(rec->width) || y + h > int64_t(rec->height)) return false;
  t->rec = rec;
  t->stride = rec->width;
  t->pixels = rec->pixels + y * t->stride + x;
  return true;
}

// The colour of every cell pixel of row r, left to right, into row[size].
void RowColours(const uint32_t corners[4], int32_t size, int32_t lineHeight, int32_t r, uint32_t* row) {
  uint32_t left = Lerp(corners[0], corners[2], r, lineHeight - 1);
  uint32_t right = Lerp(corners[1], corners[3], r, lineHeight - 1);
  for (int32_t c = 0; c < size; c++) row[c] = Lerp(left, right, c, size - 1);
}

// ceil(2^32 / d) for d = 1..256: x * R[d] >> 32 is x / d for every
// 0 <= x < 2^24, far above what the blend's products reach.
struct Reciprocals {
  uint64_t r[257];
  constexpr Reciprocals() : r{} {
    for (uint64_t d = 1; d <= 256; d++) r[d] = ((uint64_t(1) << 32) + d - 1) / d;
  }
};
constexpr Reciprocals RECIPROCALS;

}  // namespace

static inline int32_t DivideSmall(int32_t x, int32_t d) {
  // Truncating toward zero, as the blend's signed division does.
  uint64_t m = RECIPROCALS.r[d];
  return x >= 0 ? int32_t((uint64_t(x) * m) >> 32) : -int32_t((uint64_t(-x) * m) >> 32);
}

namespace {

inline uint32_t Blend(uint32_t old, uint32_t colour, uint32_t coverage) {
  // Exact shortcuts of the arithmetic below: full coverage gives the opaque
  // colour; no coverage over an opaque pixel moves nothing.
  if (coverage == 255) return 0xFF000000u | colour;
  if (coverage == 0 && (old >> 24) == 255) return old;
  int k = int(coverage) + 1;
  int a = int(old >> 24);
  int a2 = (k + a - ((k * a) >> 8) - 1) & 255;
  uint32_t out = uint32_t(a2) << 24;
  for (int shift = 0; shift <= 16; shift += 8) {
    int o = Channel(old, shift), c = Channel(colour, shift);
    out |= uint32_t((o + DivideSmall((c - o) * k, a2 + 1)) & 0xFF) << shift;
  }
  return out;
}

// The same blend over an opaque pixel, where it reduces exactly to
// a' = 255 and each channel o + (c - o) * k / 256 truncated toward zero
// (no coverage moves nothing, full coverage gives the colour): no branch.
inline uint32_t BlendOverOpaque(uint32_t old, uint32_t colour, uint32_t coverage) {
  int32_t k = int32_t(coverage) + 1;
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift <= 16; shift += 8) {
    int32_t o = Channel(old, shift);
    int32_t t = (Channel(colour, shift) - o) * k;
    t = (t + ((t >> 31) & 255)) >> 8;
    out |= uint32_t(o + t) << shift;
  }
  return out;
}

}  // namespace

namespace {

// Four pixels at a time in 16-bit lanes. The blend's value
// o * 256 + (c - o) * k + (o > c ? 255 : 0) lies in 0..65535, so it is
// formed modulo 2^16 (the difference may be negative) and shifted down:
// o + trunc((c - o) * k / 256). With one colour (SOLID) the colour is read
// once for the row.
template <bool SOLID>
void BlendRowOverOpaque(uint32_t* pixels, const uint32_t* colours, uint32_t colour, const uint8_t* coverage,
                        int32_t n) {
  int32_t c = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
  const __m128i low = _mm_set1_epi16(255), alpha = _mm_set1_epi32(int32_t(0xFF000000u));
  const __m128i solid = _mm_unpacklo_epi8(_mm_set1_epi32(int32_t(colour)), zero);
  for (; c + 4 <= n; c += 4) {
    int32_t k4;
    memcpy(&k4, coverage + c, 4);
    // No coverage leaves opaque pixels as they are.
    if (k4 == 0) continue;
    __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + c));
    __m128i col = SOLID ? zero : _mm_loadu_si128(reinterpret_cast<const __m128i*>(colours + c));
    __m128i k = _mm_cvtsi32_si128(k4);
    k = _mm_unpacklo_epi8(k, k);
    k = _mm_unpacklo_epi16(k, k);   // each pixel's coverage in its four bytes
    __m128i half[2];
    for (int h = 0; h < 2; h++) {
      __m128i oh = h ? _mm_unpackhi_epi8(o, zero) : _mm_unpacklo_epi8(o, zero);
      __m128i ch = SOLID ? solid : h ? _mm_unpackhi_epi8(col, zero) : _mm_unpacklo_epi8(col, zero);
      __m128i kh = _mm_add_epi16(h ? _mm_unpackhi_epi8(k, zero) : _mm_unpacklo_epi8(k, zero), one);
      __m128i sum = _mm_add_epi16(_mm_slli_epi16(oh, 8), _mm_mullo_epi16(_mm_sub_epi16(ch, oh), kh));
      sum = _mm_add_epi16(sum, _mm_and_si128(_mm_cmpgt_epi16(oh, ch), low));
      half[h] = _mm_srli_epi16(sum, 8);
    }
    __m128i out = _mm_or_si128(_mm_packus_epi16(half[0], half[1]), alpha);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + c), out);
  }
#endif
  for (; c < n; c++) pixels[c] = BlendOverOpaque(pixels[c], SOLID ? colour : colours[c], coverage[c]);
}

}  // namespace

void CgText_BlendRowOverOpaque(uint32_t* pixels, const uint32_t* colours, const uint8_t* coverage, int32_t n) {
  BlendRowOverOpaque<false>(pixels, colours, 0, coverage, n);
}
void CgText_BlendRowOverOpaqueSolid(uint32_t* pixels, uint32_t colour, const uint8_t* coverage, int32_t n) {
  BlendRowOverOpaque<true>(pixels, nullptr, colour, coverage, n);
}

uint32_t CgText_BlendPixel(uint32_t old, uint32_t colour, uint32_t coverage) { return Blend(old, colour, coverage); }
int32_t CgText_DivideSmall(int32_t x, int32_t d) { return DivideSmall(x, d); }


void CgText_CornerColours(int mode, int direction, uint32_t colour1, uint32_t colour2, uint32_t corners[4]) {
  uint32_t a = colour1 & 0xFFFFFF;
  uint32_t b = colour2 == 0xFFFFFFFFu ? a : colour2 & 0xFFFFFF;
  uint32_t m = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    int ca = Channel(a, shift), cb = Channel(b, shift);
    m |= uint32_t(ca + (cb - ca) / 2) << shift;
  }
  if (mode < 0 || mode > 8) mode = 0;
  if (direction < 0 || direction > 3) direction = 0;
  const uint8_t* pattern = MODE_CORNERS[DIRECTION_MODES[direction][mode]];
  const uint32_t pick[3] = {a, b, m};
  for (int i = 0; i < 4; i++) corners[i] = pick[pattern[i]];
}

namespace {

// The coverage of every cell pixel of the glyph last rendered (rows that
// have no source rows are left out): worked out once per character and
// read by every stamp.
struct CoverageGrid {
  uint8_t alpha[FONT_MAX_SIZE * FONT_MAX_SIZE];
  // Per row, the columns [first, end) outside which the coverage is 0.
  int16_t first[FONT_MAX_SIZE], end[FONT_MAX_SIZE];
  int32_t size, rows;
};
CoverageGrid s_grid;
const CoverageGrid* s_gridInUse = nullptr;
// Set while every pixel the stamps of one character can blend is known to
// be opaque (blending keeps an opaque pixel opaque), so no stamp checks.
bool s_areaOpaque = false;

bool AllOpaque(const uint32_t* p, int64_t n) {
  int64_t i = 0;
  uint32_t a = 0xFF000000u;
#if defined(__SSE2__)
  __m128i acc = _mm_set1_epi32(-1);
  for (; i + 8 <= n; i += 8)
    acc = _mm_and_si128(acc, _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 4))));
  acc = _mm_and_si128(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
  acc = _mm_and_si128(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
  a &= uint32_t(_mm_cvtsi128_si32(acc));
#endif
  uint32_t a1 = 0xFF000000u, a2 = 0xFF000000u, a3 = 0xFF000000u;
  for (; i + 4 <= n; i += 4) {
    a &= p[i];
    a1 &= p[i + 1];
    a2 &= p[i + 2];
    a3 &= p[i + 3];
  }
  for (; i < n; i++) a &= p[i];
  return (a & a1 & a2 & a3 & 0xFF000000u) == 0xFF000000u;
}

#if defined(__SSE2__)
// The ink of 4 x 4 blocks, sixteen glyph bytes (32 cells) of four rows at a
// time: per byte, the ink of its high nibble (even cell) and of its low
// nibble (odd cell) summed over the rows, then the alphas of the cells in
// cell order into cells[32]. Bytes past count read as background; whole
// rows of sixteen are read where the bitmap holds them (limit: the bytes
// left from src to the bitmap's end). The bits of the cells with coverage.
inline uint32_t CoverageOf16Bytes(const uint8_t* src, int32_t stride, int32_t count, int64_t limit,
                                  uint8_t cells[32]) {
  const __m128i m1 = _mm_set1_epi8(0x55), m2 = _mm_set1_epi8(0x33), m4 = _mm_set1_epi8(0x0F);
  const __m128i zero = _mm_setzero_si128();
  const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i keep = _mm_cmpgt_epi8(_mm_set1_epi8(char(count)), index);   // the first count bytes
  __m128i hi = zero, lo = zero;
  for (int k = 0; k < 4; k++) {
    const uint8_t* p = src + int64_t(k) * stride;
    __m128i w;
    if (int64_t(k) * stride + 16 <= limit) {
      w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    } else {
      uint8_t row[16];
      memset(row, 0xFF, sizeof row);
      memcpy(row, p, size_t(count));
      w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
    }
    w = _mm_andnot_si128(w, keep);   // a 0 bit is ink
    w = _mm_sub_epi8(w, _mm_and_si128(_mm_srli_epi16(w, 1), m1));
    w = _mm_add_epi8(_mm_and_si128(w, m2), _mm_and_si128(_mm_srli_epi16(w, 2), m2));   // ink per nibble
    lo = _mm_add_epi8(lo, _mm_and_si128(w, m4));
    hi = _mm_add_epi8(hi, _mm_and_si128(_mm_srli_epi16(w, 4), m4));
  }
  // min(FONT_COVERAGE_STEP * n, 255), as g_coverageAlpha holds it: the
  // products (at most 288) saturate when packed back into bytes.
  const __m128i step = _mm_set1_epi16(FONT_COVERAGE_STEP);
  const __m128i ah = _mm_packus_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(hi, zero), step),
                                      _mm_mullo_epi16(_mm_unpackhi_epi8(hi, zero), step));
  const __m128i al = _mm_packus_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(lo, zero), step),
                                      _mm_mullo_epi16(_mm_unpackhi_epi8(lo, zero), step));
  const __m128i first = _mm_unpacklo_epi8(ah, al), second = _mm_unpackhi_epi8(ah, al);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(cells), first);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + 16), second);
  const uint32_t none = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(first, zero))) |
                        uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(second, zero))) << 16;
  return ~none;
}
#endif

void BuildCoverage(const GlyphSlot& g, int32_t size, int32_t lineHeight, CoverageGrid* out) {
  out->size = size;
  out->rows = 0;
  if (!g.bits || size < 1 || size > FONT_MAX_SIZE) return;
#if defined(__SSE2__)
  const int32_t bytes = (size + 1) / 2;   // glyph bytes a row of cells reads
#endif
  for (int32_t r = 0; r < lineHeight && r < FONT_MAX_SIZE; r++) {
    // The four source rows must lie inside the bitmap.
    if (int64_t(4 * r + 4) * g.stride > int64_t(g.bitsSize)) break;
    const uint8_t* src = g.bits + int64_t(4 * r) * g.stride;
    uint8_t* dst = out->alpha + r * size;
    int32_t first = size, end = size;   // the covered columns; none: both size
#if defined(__SSE2__)
    // One source byte covers two cells: its high nibble the even cell, its
    // low nibble the odd one (the split g_nibbleInkCount holds), counted for
    // sixteen bytes of the four rows at once.
    for (int32_t b = 0; b < bytes; b += 16) {
      const int32_t count = bytes - b < 16 ? bytes - b : 16;
      const int32_t c0 = 2 * b, cells = 2 * count < size - c0 ? 2 * count : size - c0;
      uint8_t alpha[32];
      uint32_t covered = CoverageOf16Bytes(src + b, g.stride, count, int64_t(g.bitsSize) - (src + b - g.bits), alpha);
      memcpy(dst + c0, alpha, size_t(cells));
      if (cells < 32) covered &= (uint32_t(1) << cells) - 1;
      if (!covered) continue;
      if (first == size) first = c0 + std::countr_zero(covered);
      end = c0 + 32 - std::countl_zero(covered);
    }
#else
    // One source byte covers two cells: the high byte of the sum is the
    // even cell's ink, the low byte the odd one's.
    for (int32_t c = 0; c < size; c += 2) {
      int32_t byte = c >> 1;
      uint32_t sum = g_nibbleInkCount[src[byte]] + g_nibbleInkCount[src[byte + g.stride]] +
                     g_nibbleInkCount[src[byte + 2 * g.stride]] + g_nibbleInkCount[src[byte + 3 * g.stride]];
      dst[c] = g_coverageAlpha[sum >> 8];
      if (c + 1 < size) dst[c + 1] = g_coverageAlpha[sum & 0xFF];
    }
    first = 0;
    while (first < end && dst[first] == 0) first++;
    while (end > first && dst[end - 1] == 0) end--;
#endif
    out->first[r] = int16_t(first);
    out->end[r] = int16_t(end);
    out->rows = r + 1;
  }
}

// The columns of a row to blend over opaque pixels: the covered columns
// [first, end), widened inside the cell to whole groups of four where the
// cell is wide enough (a column without coverage leaves an opaque pixel as
// it is), so the row blend has no pixels left over for its one-by-one tail.
inline void CoveredSpan(int32_t first, int32_t end, int32_t size, int32_t* from, int32_t* count) {
  const int32_t n = end - first, whole = (n + 3) & ~3;
  if (whole > size) {
    *from = first;
    *count = n;
  } else {
    *from = first + whole <= size ? first : end - whole;
    *count = whole;
  }
}

}  // namespace

bool CgText_BlitGlyphSmooth(const uint32_t corners[4], int direction, int32_t size, int32_t lineHeight,
                            int64_t x, int64_t y, int blendFlag, TreeNode* dest) {
  Target t;
  if (!Prepare(dest, direction, size, lineHeight, x, y, &t)) return false;
  const GlyphSlot& g = g_glyphGdi[g_textSlot];
  if (!g.bits) return true;
  const CoverageGrid* grid = s_gridInUse;
  if (!grid) {
    BuildCoverage(g, size, lineHeight, &s_grid);
    grid = &s_grid;
  }
  uint32_t row[FONT_MAX_SIZE];
  bool solid = corners[0] == corners[1] && corners[0] == corners[2] && corners[0] == corners[3];
  for (int32_t c = 0; solid && c < size; c++) row[c] = corners[0];
  for (int32_t r = 0; r < grid->rows; r++) {
    if (!solid) RowColours(corners, size, lineHeight, r, row);
    const uint8_t* cov = grid->alpha + r * size;
    if (direction == 0) {
      uint32_t* p = t.pixels + r * t.stride;
      if (blendFlag) {
        // Over a row of opaque pixels no coverage changes nothing, so only
        // the covered columns are blended, without a branch a pixel.
        if (s_areaOpaque || AllOpaque(p, size)) {
          int32_t first, n;
          CoveredSpan(grid->first[r], grid->end[r], size, &first, &n);
          if (solid)
            CgText_BlendRowOverOpaqueSolid(p + first, corners[0], cov + first, n);
          else
            CgText_BlendRowOverOpaque(p + first, row + first, cov + first, n);
        } else {
          for (int32_t c = 0; c < size; c++) p[c] = Blend(p[c], row[c], cov[c]);
        }
      } else {
        for (int32_t c = 0; c < size; c++) p[c] = uint32_t(cov[c]) << 24 | row[c];
      }
      continue;
    }
    for (int32_t c = 0; c < size; c++) {
      int32_t px, py;
      Place(direction, size, lineHeight, c, r, &px, &py);
      uint32_t* p = t.pixels + py * t.stride + px;
      *p = blendFlag ? Blend(*p, row[c], cov[c]) : uint32_t(cov[c]) << 24 | row[c];
    }
  }
  return true;
}

bool CgText_BlitGlyphSharp(const uint32_t corners[4], int direction, int32_t size, int32_t lineHeight,
                           int64_t x, int64_t y, int blendFlag, TreeNode* dest) {
  Target t;
  if (!Prepare(dest, direction, size, lineHeight, x, y, &t)) return false;
  const GlyphSlot& g = g_glyphGdi[g_textSlot];
  // A glyph row narrower than the character (no glyph tables yet) has no ink to read.
  if (!g.bits || int64_t(g.stride) * 8 < size) return true;
  uint32_t row[FONT_MAX_SIZE];
  for (int32_t r = 0; r < lineHeight; r++) {
    if (int64_t(r + 1) * g.stride > int64_t(g.bitsSize)) break;
    RowColours(corners, size, lineHeight, r, row);
    const uint8_t* src = g.bits + int64_t(r) * g.stride;
    for (int32_t c = 0; c < size; c++) {
      bool ink = !(src[c >> 3] & (0x80u >> (c & 7)));
      if (!ink && blendFlag) continue;
      int32_t px, py;
      Place(direction, size, lineHeight, c, r, &px, &py);
      t.pixels[py * t.stride + px] = ink ? 0xFF000000u | row[c] : 0xFF000000u;
    }
  }
  return true;
}

namespace {

// The part of the image that the stamps of a size x lineHeight cell at
// (x, y) + offset can write: their bounding box clipped to the image; false
// when it is empty or the record has no pixels.
bool StampBox(const CgRecord* rec, const int64_t offsets[][2], int count, int32_t size, int32_t lineHeight,
              int64_t x, int64_t y, int64_t box[4]) {
  if (!rec || !rec->pixels) return false;
  int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
  for (int i = 0; i < count; i++) {
    x0 = std::min(x0, x + offsets[i][0]);
    y0 = std::min(y0, y + offsets[i][1]);
    x1 = std::max(x1, x + offsets[i][0] + size);
    y1 = std::max(y1, y + offsets[i][1] + lineHeight);
  }
  box[0] = std::max<int64_t>(x0, 0);
  box[1] = std::max<int64_t>(y0, 0);
  box[2] = std::min<int64_t>(x1, rec->width);
  box[3] = std::min<int64_t>(y1, rec->height);
  return box[0] < box[2] && box[1] < box[3];
}

// Whether every pixel of the image that the stamps can write is opaque.
bool StampAreaOpaque(TreeNode* dest, const int64_t offsets[][2], int count, int32_t size, int32_t lineHeight,
                     int64_t x, int64_t y) {
  CgRecord* rec = dest ? static_cast<CgRecord*>(dest->payload) : nullptr;
  int64_t box[4];
  if (!StampBox(rec, offsets, count, size, lineHeight, x, y, box)) return rec && rec->pixels;
  for (int64_t row = box[1]; row < box[3]; row++)
    if (!AllOpaque(rec->pixels + row * int64_t(rec->width) + box[0], box[2] - box[0])) return false;
  return true;
}

// Asks for the image lines the stamps will read and write while the glyph
// is being rendered, so that drawing does not wait for memory the render
// has pushed out (or that was never near: a paragraph spans megabytes).
void PrefetchStampArea(TreeNode* dest, const int64_t offsets[][2], int count, int32_t size, int32_t lineHeight,
                       int64_t x, int64_t y) {
  const CgRecord* rec = dest ? static_cast<const CgRecord*>(dest->payload) : nullptr;
  int64_t box[4];
  if (!StampBox(rec, offsets, count, size, lineHeight, x, y, box)) return;
  constexpr int64_t LINE_PIXELS = 16;   // 64-byte lines
  for (int64_t row = box[1]; row < box[3]; row++) {
    const uint32_t* p = rec->pixels + row * int64_t(rec->width);
    for (int64_t col = box[0] & ~(LINE_PIXELS - 1); col < box[2]; col += LINE_PIXELS) __builtin_prefetch(p + col, 1);
  }
}

}  // namespace

int32_t CgText_DrawChar(const uint8_t* ch, int length, uint32_t colour1, uint32_t colour2, int gradientMode,
                        int direction, int32_t size, int32_t lineHeight, int32_t bold, int32_t smoothing,
                        int64_t stamp, int64_t x, int64_t y, int blendFlag, TreeNode* dest) {
  int64_t offsets[9][2];
  int count = 0;
  if (stamp >= 1 && stamp <= 10) {
    const int64_t d = stamp;
    const int64_t order[9][2] = {{d, -d}, {d, 0}, {d, d}, {0, -d}, {0, 0}, {0, d}, {-d, -d}, {-d, 0}, {-d, d}};
    for (const auto& o : order) {
      offsets[count][0] = o[0];
      offsets[count][1] = o[1];
      count++;
    }
  } else if (stamp >= 11) {
    const int64_t s = stamp - 10 < (int64_t(1) << 40) ? stamp - 10 : int64_t(1) << 40;
    const int64_t order[3][2] = {{s, 0}, {0, s}, {s, s}};
    for (const auto& o : order) {
      offsets[count][0] = o[0];
      offsets[count][1] = o[1];
      count++;
    }
  } else {
    offsets[0][0] = offsets[0][1] = 0;
    count = 1;
  }
  // Pen positions far outside any image stay far outside after the offset.
  constexpr int64_t FAR = int64_t(1) << 50;
  const bool near = x >= -FAR && x <= FAR && y >= -FAR && y <= FAR;
  if (near && size >= 1 && size <= FONT_MAX_SIZE && lineHeight >= 1)
    PrefetchStampArea(dest, offsets, count, size, lineHeight, x, y);
  int32_t width = 0, height = 0;
  // Without a glyph nothing is drawn (the advance is then 0).
  if (!Font_RenderGlyph(ch, length, size, lineHeight, bold, smoothing, &width, &height)) return width;
  if (!near) return width;
  uint32_t corners[4];
  CgText_CornerColours(gradientMode, direction, colour1, colour2, corners);
  // Directions without a placement of their own are placed as direction 0.
  int place = direction >= 0 && direction <= 3 ? direction : 0;
  auto blit = smoothing == 1 ? CgText_BlitGlyphSmooth : CgText_BlitGlyphSharp;
  bool drawn = false;
  if (smoothing == 1 && size >= 1 && size <= FONT_MAX_SIZE) {
    BuildCoverage(g_glyphGdi[g_textSlot], size, lineHeight, &s_grid);
    s_gridInUse = &s_grid;
    if (blendFlag && place == 0 && count > 1) s_areaOpaque = StampAreaOpaque(dest, offsets, count, size, lineHeight, x, y);
  }
  for (int i = 0; i < count; i++)
    drawn |= blit(corners, place, size, lineHeight, x + offsets[i][0], y + offsets[i][1], blendFlag, dest);
  s_gridInUse = nullptr;
  s_areaOpaque = false;
  if (drawn) Dirty_AddLayerRect(dest);
  return width;
}
