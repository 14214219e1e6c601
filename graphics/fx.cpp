// The effect dispatcher and the per-pixel kernels: colour, geometry, fill and
// alpha ramp. The dispatcher reads the object's base pixels, writes into a
// separate output (or changes the image in place for threshold, fill and
// ramp) and installs the result on the object or on the source object.
#include "graphics/fx.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/obj_tree.h"
#include "graphics/cg_record.h"
#include "graphics/compose.h"
#include "graphics/compositor.h"
#include "graphics/dirty.h"
#include "graphics/emote.h"

// Runs one numbered effect on a rectangle of a record's image. Fx_Apply checks the input, gets the
// kernel from Fx_KernelFor and gives it either a buffer with rows as wide as the rectangle or, for
// the effects InPlace names, a full-size image. The kernels share one signature and cast the
// arguments they do not need to void. Pixels are 32-bit words with blue in the low byte and alpha
// in the top byte. Fx_Apply then installs the new buffer, and when a copy goes to another record,
// HandOverEmote moves the player along with it.
void (*g_fxEmoteRetargetHook)(CgRecord* from, CgRecord* to) = nullptr;

namespace {

CgRecord* RecordOf(TreeNode* n) { return n ? static_cast<CgRecord*>(n->payload) : nullptr; }

inline uint32_t Clamp255(int64_t v) { return uint32_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

inline int64_t Hold(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// These kernels index the output by image coordinates with rows of W and leave pixels outside
// their area alone, so the buffer they get must already hold the complete image.
bool InPlace(int32_t effect) {
  return effect == FX_THRESHOLD || effect == FX_FILL || effect == FX_ALPHA_RAMP;
}

// The object's player goes to the receiving record; a player the receiver
// already had is released first.
void HandOverEmote(CgRecord* from, CgRecord* to) {
  if (from == to || from->textureKind != 2 || !from->emotePlayer) return;
  if (to->textureKind == 2 && to->emotePlayer) {
    // An installed release hook replaces the direct library call, so the old player is released by
    // just one of the two.
    if (g_cgReleaseEmoteHook) g_cgReleaseEmoteHook(to);
    else EmoteLib_ReleasePlayer(to->emotePlayer);
    to->emotePlayer = nullptr;
    to->textureKind = 0;
  }
  to->emotePlayer = from->emotePlayer;
  to->textureKind = 2;
  // The hook runs while both records still hold the same player pointer; the sender is cleared
  // only afterwards, which leaves one owner.
  if (g_fxEmoteRetargetHook) g_fxEmoteRetargetHook(from, to);
  from->emotePlayer = nullptr;
  from->textureKind = 1;
}

}  // namespace

// A missing record or a copy onto itself changes nothing and still returns 0. Pixels, image size
// and the player are not touched here.
int Fx_CopyAttributes(TreeNode* fromNode, TreeNode* toNode) {
  CgRecord* a = RecordOf(fromNode);
  CgRecord* b = RecordOf(toNode);
  if (!a || !b || a == b) return 0;
  b->visible = a->visible;
  b->opacity = a->opacity;
  b->userValue1 = a->userValue1;
  b->userValue2 = a->userValue2;
  b->x = a->x;
  b->y = a->y;
  b->maskLevel = a->maskLevel;
  b->maskSoftness = a->maskSoftness;
  b->blendMode = a->blendMode;
  b->hasAlpha = a->hasAlpha;
  // A name is copied only when the sender has one; otherwise the receiver keeps its own.
  if (a->maskName) Cg_SetText(b->maskName, a->maskName);
  if (a->gpuPartnerName) Cg_SetText(b->gpuPartnerName, a->gpuPartnerName);
  b->x100 = a->x100;
  b->y100 = a->y100;
  b->scaleX = a->scaleX;
  b->scaleY = a->scaleY;
  memcpy(b->gpuValues, a->gpuValues, sizeof b->gpuValues);
  memcpy(b->gpuRotation, a->gpuRotation, sizeof b->gpuRotation);
  b->gpuLevel = a->gpuLevel;
  b->gpuTone = a->gpuTone;
  b->gpuSwitch = a->gpuSwitch;
  b->gpuFactor = a->gpuFactor;
  return 0;
}

FxKernelFn Fx_KernelFor(int32_t effect) {
  switch (effect) {
    case FX_BRIGHTNESS: return Fx_Brightness;
    case FX_BLUR: return Fx_Blur;
    case FX_BLUR_H: return Fx_BlurHorizontal;
    case FX_BLUR_V: return Fx_BlurVertical;
    case FX_BLUR_BOTH: return Fx_BlurBoth;
    case FX_SHADOW_TINTED: return Fx_ShadowTinted;
    case FX_SHADOW_BLACK: return Fx_ShadowBlack;
    case FX_SCATTER: return Fx_Scatter;
    case FX_MIRROR: return Fx_Mirror;
    case FX_TONE: return Fx_Tone;
    case FX_THRESHOLD: return Fx_Threshold;
    case FX_MOSAIC: return Fx_Mosaic;
    case FX_WAVE_H: return Fx_WaveH;
    case FX_WAVE_V: return Fx_WaveV;
    case FX_WAVE_BOTH: return Fx_WaveBoth;
    case FX_FILL: return Fx_Fill;
    case FX_ALPHA_RAMP: return Fx_AlphaRamp;
    case FX_NEGATIVE: return Fx_Negative;
    case FX_SATURATION: return Fx_Saturation;
    case FX_FLIP: return Fx_Flip;
    case FX_SEPIA: return Fx_Sepia;
    case FX_SWIRL: return Fx_Swirl;
  }
  return nullptr;
}

// Returns 0 also when there is nothing to do: no pixels, an unused effect number or a rectangle
// outside the image. The receiver's record is changed only after its new buffer exists.
int Fx_Apply(int32_t effect, TreeNode* objectNode, TreeNode* sourceNode, int32_t x0, int32_t y0,
             int32_t x1, int32_t y1, int64_t V, int64_t V2, int32_t sourceCount, int32_t subMode) {
  CgRecord* obj = RecordOf(objectNode);
  if (!Cg_HasPixels(obj) || !obj->pixelBuffer) return 0;
  const bool copy = effect == FX_COPY_WITH_ATTRIBUTES || effect == FX_COPY;
  FxKernelFn kernel = Fx_KernelFor(effect);
  if (!kernel && !copy) return 0;
  // The loaded size wins when it is not 0, because W is the row stride used to index pixelBuffer.
  const int32_t W = int32_t(obj->loadedWidth ? obj->loadedWidth : obj->width);
  const int32_t H = int32_t(obj->loadedHeight ? obj->loadedHeight : obj->height);
  // The caller clips the rectangle; one that is empty or leaves the image
  // would only read outside it.
  if (x0 < 0 || y0 < 0 || x1 >= W || y1 >= H || x0 > x1 || y0 > y1) return 0;
  const int32_t w = x1 - x0 + 1;
  const int32_t h = y1 - y0 + 1;
  // The fill takes its sub-mode through the kernel's V2 slot, so the caller's V2 is ignored for
  // it.
  const int64_t value2 = effect == FX_FILL ? subMode : V2;
  // A source node without a record gives null here, and the result then goes to the object itself.
  CgRecord* target = sourceCount >= 1 ? RecordOf(sourceNode) : nullptr;
  const char* name = objectNode->name;

  if (!target) {
    if (InPlace(effect)) {
      // Input and output are the same pointer, the one Cg_BeginWrite returns, so the kernel must
      // not rely on a pixel it has already overwritten.
      uint32_t* own = Cg_BeginWrite(obj);
      kernel(own, own, x0, y0, x1, y1, W, H, w, h, V, value2, &obj->hasAlpha);
      Dirty_AddLayerRect(objectNode);
      return 0;
    }
    uint32_t* out = Cg_AllocPixels(w, h, name);
    if (!out) return -1;
    if (copy) Cg_CopyRegion(out, obj->pixelBuffer, x0, y0, x1, y1, W, H, w);
    else kernel(out, obj->pixelBuffer, x0, y0, x1, y1, W, H, w, h, V, value2, &obj->hasAlpha);
    // Marked before and after the swap because the image size changes: a 100 x 50 effect on a 640
    // x 480 image has to redraw the old area as well as the new one.
    Dirty_AddLayerRect(objectNode);
    Cg_SetPixelBuffer(obj, out, uint32_t(w), uint32_t(h));
    Dirty_AddLayerRect(objectNode);
    return 0;
  }

  // Into the source object: the object's image stays as it is. The output is
  // always a new buffer, so a source that shares the object's record reads
  // every pixel before the image is replaced.
  const bool whole = InPlace(effect);
  uint32_t* out = whole ? Cg_AllocPixels(W, H, name) : Cg_AllocPixels(w, h, name);
  if (!out) return -1;
  if (whole) {
    // The kernel rewrites only part of the image, so the rest must be copied in first; 4 is the
    // bytes per pixel.
    memcpy(out, obj->pixelBuffer, size_t(W) * size_t(H) * 4);
    kernel(out, out, x0, y0, x1, y1, W, H, w, h, V, value2, &obj->hasAlpha);
  } else if (copy) {
    Cg_CopyRegion(out, obj->pixelBuffer, x0, y0, x1, y1, W, H, w);
  } else {
    kernel(out, obj->pixelBuffer, x0, y0, x1, y1, W, H, w, h, V, value2, &obj->hasAlpha);
  }
  Dirty_AddLayerRect(sourceNode);
  if (whole) Cg_SetPixelBuffer(target, out, uint32_t(W), uint32_t(H));
  else Cg_SetPixelBuffer(target, out, uint32_t(w), uint32_t(h));
  // Read after the kernel has run, since the fill and the ramp write the flag during the call.
  target->hasAlpha = obj->hasAlpha;
  if (copy) {
    // The player moves and is not duplicated, so the object gives it up. When both nodes share one
    // record, this call and Fx_CopyAttributes do nothing.
    HandOverEmote(obj, target);
    if (effect == FX_COPY_WITH_ATTRIBUTES) Fx_CopyAttributes(objectNode, sourceNode);
  }
  Dirty_AddLayerRect(sourceNode);
  return 0;
}

// ---- per-pixel kernels ------------------------------------------------------

#define FX_ARGS                                                                                  \
  uint32_t *out, const uint32_t *in, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t W, \
      int32_t H, int32_t w, int32_t h, int64_t V, int64_t V2, uint8_t *hasAlpha

// Applies f to every pixel of the rectangle into the rectangle-sized output.
template <class F>
static void MapPixels(uint32_t* out, const uint32_t* in, int32_t x0, int32_t y0, int32_t x1,
                      int32_t y1, int32_t W, int32_t w, F f) {
  for (int32_t y = y0; y <= y1; y++) {
    // Input rows are addressed in the image and output rows from 0: with x0 = 10, image column 10
    // lands in d[0]. The 64-bit product keeps large images from overflowing the index.
    const uint32_t* s = in + int64_t(y) * W;
    uint32_t* d = out + int64_t(y - y0) * w;
    for (int32_t x = x0; x <= x1; x++) d[x - x0] = f(s[x]);
  }
}

void Fx_Brightness(FX_ARGS) {
  (void)H, (void)h, (void)V2, (void)hasAlpha;
  // V = 128 is neutral. V = 200 adds 72, so a channel of 220 becomes 292 and is cut to 255. At the
  // held limits the image is already fully white or black, so larger values would change nothing.
  const int64_t add = Hold(V, -1024, 1024) - 128;
  MapPixels(out, in, x0, y0, x1, y1, W, w, [add](uint32_t p) {
    return (p & 0xFF000000u) | Clamp255(int64_t(p & 255) + add) |
           Clamp255(int64_t((p >> 8) & 255) + add) << 8 | Clamp255(int64_t((p >> 16) & 255) + add) << 16;
  });
}

void Fx_Negative(FX_ARGS) {
  (void)H, (void)h, (void)V, (void)V2, (void)hasAlpha;
  // Flipping all 8 bits of a channel gives 255 minus its value, and alpha stays: 0x80102030
  // becomes 0x80EFDFCF.
  MapPixels(out, in, x0, y0, x1, y1, W, w, [](uint32_t p) { return p ^ 0x00FFFFFFu; });
}

void Fx_Sepia(FX_ARGS) {
  (void)H, (void)h, (void)V, (void)V2, (void)hasAlpha;
  MapPixels(out, in, x0, y0, x1, y1, W, w, [](uint32_t p) {
    // The weights add up to 1024, so L is the brightness scaled by 1048576 and the divisions below
    // bring it back to 0..255.
    const int64_t L = (117 * int64_t(p & 255) + 601 * int64_t((p >> 8) & 255) +
                       306 * int64_t((p >> 16) & 255)) * 1024;
    // White gives b = 210, g = 254 and r = 272, cut to 255; black gives r = 17 and 0 for the
    // others. Only blue and green can fall below 0 and only red can pass 255, hence one test each.
    int64_t b = (L - 46347025) / 1048576, g = (L - 287585) / 1048576, r = (L + 18748416) / 1048576;
    if (b < 0) b = 0;
    if (g < 0) g = 0;
    if (r > 255) r = 255;
    return (p & 0xFF000000u) | uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16;
  });
}

void Fx_Mirror(FX_ARGS) {
  (void)H, (void)h, (void)V, (void)V2, (void)hasAlpha;
  for (int32_t y = y0; y <= y1; y++) {
    const uint32_t* s = in + int64_t(y) * W;
    uint32_t* d = out + int64_t(y - y0) * w;
    // The mirror axis is the centre of the image, not of the rectangle: with W = 100, columns
    // 10..19 are read from 89..80. Reads may therefore fall outside the rectangle but stay inside
    // the row.
    for (int32_t x = x0; x <= x1; x++) d[x - x0] = s[W - 1 - x];
  }
}

// The rectangle's own rows in reverse, so every row read lies inside it.
void Fx_Flip(FX_ARGS) {
  (void)x1, (void)H, (void)h, (void)V, (void)V2, (void)hasAlpha;
  // With y0 = 2 and y1 = 5, output row 0 comes from image row 5 and output row 3 from row 2. Alpha
  // moves with the pixels.
  for (int32_t y = y0; y <= y1; y++)
    memcpy(out + int64_t(y - y0) * w, in + int64_t(y0 + y1 - y) * W + x0, size_t(w) * 4);
}

void Fx_Threshold(FX_ARGS) {
  (void)in, (void)H, (void)w, (void)h, (void)V2, (void)hasAlpha;
  // Comparing the channel sum with three times V avoids a division per pixel. V = 128 gives 384,
  // so a sum of 383 turns black. V of 0 or less makes everything white, and 256 or more everything
  // black, as the sum ends at 765.
  const int64_t level = 3 * Hold(V, -1024, 1024);
  for (int32_t y = y0; y <= y1; y++) {
    uint32_t* row = out + int64_t(y) * W;
    for (int32_t x = x0; x <= x1; x++) {
      const uint32_t p = row[x];
      const int64_t sum = (p & 255) + ((p >> 8) & 255) + ((p >> 16) & 255);
      row[x] = (p & 0xFF000000u) | (sum >= level ? 0x00FFFFFFu : 0u);
    }
  }
}

// Blocks of n x n on a grid through the rectangle's centre column and row;
// the border blocks are cut by the edges.
void Fx_Mosaic(FX_ARGS) {
  (void)x1, (void)y1, (void)H, (void)V2, (void)hasAlpha;
  // At least 1, because n is a divisor below. Past the larger side, the only grid line left on an
  // axis is the centre one, so bigger blocks would look the same.
  const int64_t n = Hold(V, 1, int64_t(w > h ? w : h) + 1);
  auto nextEdge = [n](int32_t start, int32_t size) {
    // Grid lines at positions c with c = size/2 (mod n).
    const int64_t anchor = (size / 2) % n;
    // The edge returned lies beyond start, so the loops advance and no block is empty. For size 10
    // and n = 4 the anchor is 1 and the edges are 1, 5, 9 and 10.
    int64_t next = start < anchor ? anchor : anchor + ((start - anchor) / n + 1) * n;
    return int32_t(next < size ? next : size);
  };
  for (int32_t by = 0; by < h;) {
    const int32_t ey = nextEdge(by, h);
    for (int32_t bx = 0; bx < w;) {
      const int32_t ex = nextEdge(bx, w);
      uint64_t sb = 0, sg = 0, sr = 0;
      for (int32_t y = by; y < ey; y++) {
        const uint32_t* s = in + int64_t(y0 + y) * W + x0;
        for (int32_t x = bx; x < ex; x++) {
          sb += s[x] & 255;
          sg += (s[x] >> 8) & 255;
          sr += (s[x] >> 16) & 255;
        }
      }
      const uint64_t count = uint64_t(ey - by) * uint64_t(ex - bx);
      // Truncated averages of the colour only; the second loop puts each pixel's own alpha back
      // over them.
      const uint32_t colour = uint32_t(sb / count) | uint32_t(sg / count) << 8 | uint32_t(sr / count) << 16;
      for (int32_t y = by; y < ey; y++) {
        const uint32_t* s = in + int64_t(y0 + y) * W + x0;
        uint32_t* d = out + int64_t(y) * w;
        for (int32_t x = bx; x < ex; x++) d[x] = (s[x] & 0xFF000000u) | colour;
      }
      bx = ex;
    }
    by = ey;
  }
}

// The sine of (position + phase) degrees times the amplitude, truncated; the
// product is held inside 32 bits before the conversion (the sample is held
// inside the rectangle afterwards anyway).
static int64_t WaveShift(int64_t position, int64_t phase, int64_t amplitude, bool cosine) {
  // An axis without amplitude is left unshifted and costs no sine or cosine.
  if (amplitude == 0) return 0;
  const double k = double(0.017453292f);
  const double a = (double(position) + double(phase)) * k;
  double d = (cosine ? std::cos(a) : std::sin(a)) * double(amplitude);
  // Written as a negated test so that a NaN would also end at the lower bound instead of reaching
  // the integer conversion.
  if (!(d > -2147483648.0)) d = -2147483648.0;
  if (d > 2147483647.0) d = 2147483647.0;
  return int64_t(d);
}

// Each row is shifted sideways by a sine of y and each column vertically by a cosine of x, in
// image coordinates, so one period spans 360 pixels. With ax = 10 and phase 0, row 45 reads 7
// pixels to the right. Samples past the rectangle repeat its border pixel.
static void Wave(uint32_t* out, const uint32_t* in, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 int32_t W, int32_t w, int64_t ax, int64_t ay, int64_t phase) {
  for (int32_t y = y0; y <= y1; y++) {
    const int64_t dx = WaveShift(y, phase, ax, false);
    uint32_t* d = out + int64_t(y - y0) * w;
    for (int32_t x = x0; x <= x1; x++) {
      const int64_t dy = WaveShift(x, phase, ay, true);
      const int64_t sx = Hold(x + dx, x0, x1);
      const int64_t sy = Hold(y + dy, y0, y1);
      d[x - x0] = in[sy * W + sx];
    }
  }
}

// V is the amplitude in pixels and V2 the phase in degrees, here and in the two variants below;
// they differ only in which axis gets the amplitude.
void Fx_WaveH(FX_ARGS) {
  (void)H, (void)h, (void)hasAlpha;
  Wave(out, in, x0, y0, x1, y1, W, w, V, 0, V2);
}
void Fx_WaveV(FX_ARGS) {
  (void)H, (void)h, (void)hasAlpha;
  Wave(out, in, x0, y0, x1, y1, W, w, 0, V, V2);
}
void Fx_WaveBoth(FX_ARGS) {
  (void)H, (void)h, (void)hasAlpha;
  Wave(out, in, x0, y0, x1, y1, W, w, V, V, V2);
}

void Fx_Fill(FX_ARGS) {
  (void)in, (void)w, (void)h;
  // Only a fill of the complete image can prove that no translucent pixel is left, so a smaller
  // one must not clear the flag.
  const bool whole = x0 == 0 && y0 == 0 && x1 == W - 1 && y1 == H - 1;
  const uint32_t v = uint32_t(uint64_t(V));
  for (int32_t y = y0; y <= y1; y++) {
    uint32_t* row = out + int64_t(y) * W;
    for (int32_t x = x0; x <= x1; x++) {
      // Mode 1 writes an opaque colour, mode 2 changes alpha alone using the low byte of V, and
      // mode 3 writes the whole word. Any other mode leaves the pixels and the flag as they were.
      if (V2 == 1) row[x] = 0xFF000000u | (v & 0xFFFFFFu);
      else if (V2 == 2) row[x] = (row[x] & 0x00FFFFFFu) | (v & 255) << 24;
      else if (V2 == 3) row[x] = v;
    }
  }
  if (V2 == 2) *hasAlpha = ((v & 255) == 255 && whole) ? 0 : 1;
  else if (V2 == 3) *hasAlpha = ((v >> 24) == 255 && whole) ? 0 : 1;
}

void Fx_AlphaRamp(FX_ARGS) {
  (void)in, (void)x0, (void)x1, (void)H, (void)w, (void)h;
  // Held inside 32 bits so that (x - a) * 255 cannot overflow.
  const int64_t a = Hold(V, INT32_MIN, INT32_MAX);
  // The two values are image columns: alpha is kept in full at a and reaches 0 at b. The ramp
  // spans complete rows from y0 to y1, whatever x0 and x1 say.
  const int64_t b = Hold(V2, INT32_MIN, INT32_MAX);
  *hasAlpha = 1;
  auto scale = [](uint32_t p, int64_t f) {
    // The factor multiplies the alpha already there, so a second ramp fades the image further.
    const uint32_t alpha = uint32_t(int64_t(p >> 24) * f / 255);
    return (p & 0x00FFFFFFu) | alpha << 24;
  };
  for (int32_t y = y0; y <= y1; y++) {
    uint32_t* row = out + int64_t(y) * W;
    for (int32_t x = 0; x < W; x++) {
      if (a < b) {
        // With a = 0 and b = 100, column 50 gets 255 - 127 = 128; columns left of a keep their
        // alpha and those right of b lose it.
        if (x > b) row[x] &= 0x00FFFFFFu;
        else if (x >= a) row[x] = scale(row[x], 255 - (x - a) * 255 / (b - a));
      } else if (a > b) {
        if (x < b) row[x] &= 0x00FFFFFFu;
        else if (x <= a) row[x] = scale(row[x], (x - b) * 255 / (a - b));
      } else if (x > a) {
        // Equal columns make a hard edge after a, and this separate case keeps b - a from being a
        // zero divisor.
        row[x] &= 0x00FFFFFFu;
      }
    }
  }
}

void Fx_Tone(FX_ARGS) {
  (void)V2, (void)hasAlpha;
  // V is held before it is narrowed to 32 bits; otherwise 4294967301 would arrive as 5.
  Soft_ApplyTone(reinterpret_cast<uint8_t*>(out), reinterpret_cast<const uint8_t*>(in), x0, y0, x1,
                 y1, W, H, w, h, int32_t(Hold(V, 0, 0x1000000)));
}

void Fx_Saturation(FX_ARGS) {
  (void)V2, (void)hasAlpha;
  Soft_ApplySaturation(reinterpret_cast<uint8_t*>(out), reinterpret_cast<const uint8_t*>(in), x0, y0,
                       x1, y1, W, H, w, h, int32_t(Hold(V, 0, 256)));
}
