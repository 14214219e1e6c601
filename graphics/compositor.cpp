// The CPU compositor. Two modes share one walk: window mode blends every
// plain layer of a window's tree straight into the window's picture (group
// canvases are neither used nor changed), canvas mode first composes each
// nested group into its own canvas and blends that canvas like a plain layer.
#include "graphics/compositor.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/app.h"
#include "core/err.h"
#include "core/mem.h"
#include "core/obj_tree.h"
#include "core/window_state.h"
#include "graphics/blend.h"
#include "graphics/cg_record.h"

uint32_t g_softCompositeCount = 0;
int (*g_gpuDrawFrameHook)() = nullptr;

namespace {

constexpr uint32_t ERR_TOO_WIDE = 100010;
constexpr uint32_t ERR_NO_MEMORY = 104030;
constexpr uint32_t ERR_MASK_SIZE = 100310;

// "ＣＧサイズが大きすぎます。X=%d, Y=%d"
const char SIZE_BOX_TEXT[] =
    "\x82\x62\x82\x66\x83\x54\x83\x43\x83\x59\x82\xaa\x91\xe5\x82\xab\x82\xb7\x82\xac"
    "\x82\xdc\x82\xb7\x81\x42X=%d, Y=%d";

inline CgRecord* Rec(TreeNode* n) { return n ? static_cast<CgRecord*>(n->payload) : nullptr; }
inline int64_t Max64(int64_t a, int64_t b) { return a > b ? a : b; }
inline int64_t Min64(int64_t a, int64_t b) { return a < b ? a : b; }

inline int64_t SatAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}
inline int64_t SatSub(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? INT64_MAX : INT64_MIN;
  return r;
}

// The visible part of a layer rectangle inside an inclusive area. No overlap
// gives width 0 before the clip record is filled, so its 32-bit results never
// wrap into a positive width; a position that does not fit 32 bits is placed
// nowhere.
BlendRect Clip(int64_t x, int64_t y, int64_t w, int64_t h, const int64_t area[4]) {
  const BlendRect none{0, 0, 0, 0, 0, 0};
  if (w <= 0 || h <= 0 || area[0] > area[2] || area[1] > area[3]) return none;
  if (x > area[2] || y > area[3] || SatAdd(x, w) <= area[0] || SatAdd(y, h) <= area[1]) return none;
  const int64_t LIMIT = int64_t(1) << 30;
  for (int64_t v : {x, y, area[0], area[1], area[2], area[3]})
    if (v < -LIMIT || v > LIMIT) return none;
  ClipRecord c{};
  c.layerX = x, c.layerY = y;
  c.layerWidth = int32_t(w), c.layerHeight = int32_t(h);
  c.areaX = area[0], c.areaY = area[1];
  c.areaWidth = int32_t(Max64(area[2] - area[0] + 1, 0));
  c.areaHeight = int32_t(Max64(area[3] - area[1] + 1, 0));
  Soft_ClipRect(&c);
  return c.result;
}

// The working copy of a layer: tone or saturation applied to the whole image.
// The first routine of a draw reads the layer's own pixels; a second one in
// the same draw reads the first one's result. Each draw starts again from the
// layer's own pixels, so a layer drawn twice in a frame (a shared record, a
// group canvas redrawn before the window) is never toned twice.
typedef void (*ToneFn)(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t,
                       int32_t, int32_t, int32_t, int32_t);

int MakeWorkingCopy(CgRecord* c, const uint32_t* from, bool chained, ToneFn fn, int32_t value) {
  const int64_t w = c->width, h = c->height;
  if (w > CG_MAX_WIDTH) {
    Err_ShowBox("", SIZE_BOX_TEXT, int(w), int(h));
    Err_Report(ERR_TOO_WIDE, 1);
    Cg_FreeTonedPixels(c);
    return -1;
  }
  uint64_t bytes = 0;
  uint32_t* out = nullptr;
  if (Cg_PixelBufferBytes(w, h, &bytes)) {
    if (chained || !c->tonedPixels) {
      out = static_cast<uint32_t*>(malloc(size_t(bytes)));
    } else {
      out = static_cast<uint32_t*>(realloc(c->tonedPixels, size_t(bytes)));
      if (out) c->tonedPixels = nullptr;   // now owned by out
    }
  }
  if (!out) {
    Err_Report(ERR_NO_MEMORY, 1);
    Cg_FreeTonedPixels(c);
    return -1;
  }
  fn(reinterpret_cast<uint8_t*>(out), reinterpret_cast<const uint8_t*>(from), 0, 0, int32_t(w - 1),
     int32_t(h - 1), int32_t(w), int32_t(h), int32_t(w), int32_t(h), value);
  if (c->tonedPixels && c->tonedPixels != out) Mem_Free(c->tonedPixels);
  c->tonedPixels = out;
  c->pixels = out;
  c->toneStamp = g_frameCount.load();
  return 0;
}

// Tone, then saturation. 0, or -1 after a fatal report.
int PrepareColours(CgRecord* c) {
  const bool tone = c->tone != CG_NEUTRAL_TONE;
  const bool saturation = c->saturation != CG_NEUTRAL_SATURATION;
  const uint32_t* base = c->pixelBuffer ? c->pixelBuffer
                                        : (c->pixels != c->tonedPixels ? c->pixels : nullptr);
  if (!tone && !saturation) {
    // Back at neutral: draw the layer's own pixels even when the writer of the
    // fields left the pointer on an old working copy.
    if (c->pixels == c->tonedPixels && c->pixelBuffer) c->pixels = c->pixelBuffer;
    return 0;
  }
  if (!base) return 0;
  if (tone && MakeWorkingCopy(c, base, false, Soft_ApplyTone, c->tone) != 0) return -1;
  if (saturation && MakeWorkingCopy(c, tone ? c->tonedPixels : base, tone, Soft_ApplySaturation,
                                    c->saturation) != 0)
    return -1;
  return 0;
}

bool IsMasked(const CgRecord* c) { return c->maskName && c->maskName[0] != 0; }

// The mask object of a layer: 0 with *mask set (null when there is none or it
// has no pixels), -1 when the name cannot be resolved (reported).
int FindMask(const CgRecord* c, CgRecord** mask) {
  *mask = nullptr;
  if (!IsMasked(c)) return 0;
  char path[OBJ_PATH_SIZE];
  if (Obj_ResolvePath(path, sizeof path, c->maskName, g_cgNameBase, 0) < 0) return -1;
  TreeNode* n = Obj_FindByPath(g_objRoot, path, 2);
  CgRecord* m = Rec(n);
  // A mask object without pixels counts as no mask: nothing may read them.
  if (m && m->pixels && m->width > 0 && m->height > 0) *mask = m;
  return 0;
}

// The cover test's candidate: drawn as an opaque copy over its whole
// rectangle. A group is drawn through its children in window mode, and a
// layer without pixels or left to the off-screen device is not drawn at all,
// so neither can hide what lies below.
bool Covers(TreeNode* child, bool windowMode, const int64_t r[4]) {
  const CgRecord* c = Rec(child);
  if (!c || !c->visible || c->blendMode != BLEND_NORMAL || c->opacity != 256 || c->hasAlpha) return false;
  if (IsMasked(c) && c->maskLevel < 256) return false;
  if (windowMode && child->group) return false;
  if (!c->pixels || c->textureKind != 0 || c->width == 0 || c->height == 0) return false;
  return c->x <= r[0] && c->y <= r[1] && c->x + int64_t(c->width) - 1 >= r[2] &&
         c->y + int64_t(c->height) - 1 >= r[3];
}

int DrawLayer(TreeNode* child, CgRecord* c, CgRecord* into, const BlendRect& r) {
  CgRecord* mask = nullptr;
  if (FindMask(c, &mask) != 0) return -1;
  if (!c->pixels) return 0;
  if (PrepareColours(c) != 0) return -1;
  const bool masked = mask && c->maskLevel < 256;
  if (masked) {
    if (mask->width != c->width || mask->height != c->height) {
      Err_ReportAtLineFmt(ERR_MASK_SIZE, 1, child->name ? child->name : "", int64_t(c->width),
                          int64_t(c->height), c->maskName, int64_t(mask->width),
                          int64_t(mask->height));
      return -1;
    }
    Soft_BuildFactorTable(c);
  }
  if (c->hasAlpha == 1) {
    if (masked) Soft_BlendRowsMaskedThreadedB(into, c, mask, r);
    else Soft_BlendRowsThreadedB(into, c, r);
  } else {
    if (masked) Soft_BlendRowsMaskedThreaded(into, c, mask, r);
    else Soft_BlendRowsThreaded(into, c, r);
  }
  return 0;
}

}  // namespace

void Soft_ClipRect(ClipRecord* c) {
  auto axis = [](int64_t a, int64_t aw, int64_t b, int64_t bw, uint8_t* cls, int32_t* width,
                 int32_t* dst, int32_t* src) {
    uint8_t k = a < b ? 2 : 0;
    if (a + aw > b + bw) k |= 1;
    *cls = k;
    int64_t w, d, s;
    switch (k) {
      case 0: w = aw, d = a, s = 0; break;
      case 1: w = b + bw - a, d = a, s = 0; break;
      case 2: w = a + aw - b, d = b, s = b - a; break;
      default: w = bw, d = b, s = b - a; break;
    }
    *width = int32_t(w), *dst = int32_t(d), *src = int32_t(s);
  };
  axis(c->layerX, c->layerWidth, c->areaX, c->areaWidth, &c->horizontalClass, &c->result.width,
       &c->result.dstX, &c->result.srcX);
  axis(c->layerY, c->layerHeight, c->areaY, c->areaHeight, &c->verticalClass, &c->result.height,
       &c->result.dstY, &c->result.srcY);
}

void Soft_ExpandDirtyRect(CgRecord* rec) {
  rec->drawnRect[0] = Min64(rec->drawnRect[0], rec->dirtyRect[0]);
  rec->drawnRect[1] = Min64(rec->drawnRect[1], rec->dirtyRect[1]);
  rec->drawnRect[2] = Max64(rec->drawnRect[2], rec->dirtyRect[2]);
  rec->drawnRect[3] = Max64(rec->drawnRect[3], rec->dirtyRect[3]);
  if (rec->fullRedraw) {
    rec->fullRedraw = 0;
    rec->drawnRect[0] = rec->drawnRect[1] = 0;
    rec->drawnRect[2] = int64_t(rec->width) - 1;
    rec->drawnRect[3] = int64_t(rec->height) - 1;
  }
}

void Soft_ApplyTone(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                    int32_t srcWidth, int32_t, int32_t dstWidth, int32_t, int32_t value) {
  uint8_t table[3][256];   // blue, green, red
  for (int ch = 0; ch < 3; ch++) {
    const int32_t v = (value >> (8 * ch)) & 255;
    const int32_t up = v > 128 ? v - 128 : 0, down = v < 128 ? 128 - v : 0;
    for (int32_t x = 0; x < 256; x++) table[ch][x] = uint8_t(x + (255 - x) * up / 128 - x * down / 128);
  }
  for (int32_t y = y0; y <= y1; y++) {
    const uint8_t* s = src + (int64_t(y) * srcWidth + x0) * 4;
    uint8_t* d = dst + (int64_t(y - y0) * dstWidth) * 4;
    for (int32_t x = 0; x <= x1 - x0; x++) {
      d[x * 4 + 0] = table[0][s[x * 4 + 0]];
      d[x * 4 + 1] = table[1][s[x * 4 + 1]];
      d[x * 4 + 2] = table[2][s[x * 4 + 2]];
      d[x * 4 + 3] = s[x * 4 + 3];
    }
  }
}

// A value outside 0..256 is taken at the nearest end, so no channel can wrap.
void Soft_ApplySaturation(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1,
                          int32_t y1, int32_t srcWidth, int32_t, int32_t dstWidth, int32_t,
                          int32_t value) {
  const int32_t v = value < 0 ? 0 : (value > 256 ? 256 : value);
  for (int32_t y = y0; y <= y1; y++) {
    const uint8_t* s = src + (int64_t(y) * srcWidth + x0) * 4;
    uint8_t* d = dst + (int64_t(y - y0) * dstWidth) * 4;
    for (int32_t x = 0; x <= x1 - x0; x++) {
      const uint8_t* p = s + x * 4;
      uint8_t* q = d + x * 4;
      const int32_t avg = (p[0] + p[1] + p[2]) / 3;
      if (v < 128) {
        const int32_t k = 128 - v;
        for (int c = 0; c < 3; c++) q[c] = uint8_t(p[c] + (((avg - p[c]) * k) >> 7));
      } else {
        const int32_t k = v - 128;
        int32_t kk = k;
        for (int c = 0; c < 3; c++) {
          const int32_t diff = p[c] - avg;
          const int32_t out = p[c] + ((diff * k) >> 7);
          if (out > 255) kk = std::min(kk, ((255 - p[c]) << 7) / diff);
          else if (out < 0) kk = std::min(kk, (-128 * p[c]) / diff);
        }
        for (int c = 0; c < 3; c++) q[c] = uint8_t(p[c] + (((p[c] - avg) * kk) >> 7));
      }
      q[3] = p[3];
    }
  }
}

int Soft_CompositeTree(TreeNode* node, int window, int nested, int depth, int64_t offsetX,
                       int64_t offsetY, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int canvas) {
  CgRecord* rec = Rec(node);
  if (!rec) return 0;
  const bool windowMode = window != -1 && canvas == 0;
  CgRecord* target = rec;
  if (windowMode) {
    if (window < 0 || window >= WND_COUNT) return 0;
    target = Rec(g_windows[window].root);
    if (!target || !target->pixels) return 0;
  }
  const bool hollow = windowMode && (rec->width == 0 || rec->height == 0);
  if (!hollow && !rec->pixels) return 0;
  rec->hasAlpha = windowMode ? 1 : uint8_t(1 - nested);
  if (!hollow && !(windowMode && depth > 0) && !rec->hasDirty) return 0;

  int64_t* dr = rec->dirtyRect;
  if (!hollow) {
    if (windowMode && depth > 0) {
      // A group drawn through its children redraws exactly its part of the
      // area the window is redrawing (the clip), whatever its own box holds.
      dr[0] = x0, dr[1] = y0, dr[2] = x1, dr[3] = y1;
    } else {
      dr[0] = Max64(dr[0], x0), dr[1] = Max64(dr[1], y0);
      dr[2] = Min64(dr[2], x1), dr[3] = Min64(dr[3], y1);
    }
    Soft_ExpandDirtyRect(rec);
  }
  const int64_t* wr = target->dirtyRect;   // the window's area (window mode)

  // Cover test, from the topmost child down.
  TreeNode* start = node->firstChild;
  bool covered = false;
  if (!hollow && dr[0] <= dr[2] && dr[1] <= dr[3]) {
    for (TreeNode* ch = node->lastChild; ch; ch = ch->prev)
      if (Covers(ch, windowMode, dr)) {
        start = ch;
        covered = true;
        break;
      }
  }
  if (!covered && !hollow && !(windowMode && depth > 0) && dr[0] <= dr[2] && dr[1] <= dr[3]) {
    uint8_t* px = reinterpret_cast<uint8_t*>(rec->pixels);
    for (int64_t y = dr[1]; y <= dr[3]; y++)
      g_pixelKernels.zeroBytes(px + (y * int64_t(rec->width) + dr[0]) * 4,
                               int32_t((dr[2] - dr[0] + 1) * 4));
  }

  // The area children are drawn in, in rec's coordinates: its dirty
  // rectangle, or for a hollow group the area it inherits from its parent.
  // A hollow group does not clip its children to itself, but they stay
  // inside the groups above it, as the dirty rectangles carried up through
  // those groups do.
  const int64_t inherited[4] = {x0, y0, x1, y1};
  const int64_t* area = hollow ? inherited : dr;
  for (TreeNode* ch = start; ch; ch = ch->next) {
    CgRecord* c = Rec(ch);
    if (!c) continue;
    if (ch->group) {
      int64_t cx0, cy0, cx1, cy1;
      if (windowMode && (c->width == 0 || c->height == 0)) {
        cx0 = SatSub(area[0], c->x), cy0 = SatSub(area[1], c->y);
        cx1 = SatSub(area[2], c->x), cy1 = SatSub(area[3], c->y);
      } else {
        const BlendRect v = Clip(c->x, c->y, c->width, c->height, area);
        cx0 = v.srcX, cy0 = v.srcY;
        cx1 = int64_t(v.srcX) + v.width - 1, cy1 = int64_t(v.srcY) + v.height - 1;
      }
      if (Soft_CompositeTree(ch, window, 1, depth + 1, SatAdd(offsetX, c->x), SatAdd(offsetY, c->y),
                             cx0, cy0, cx1, cy1, canvas) != 0)
        return -1;
      if (windowMode) continue;
    }
    if (!c->visible || c->opacity == 0) continue;
    if (IsMasked(c) && c->maskLevel == 0) continue;
    if (c->textureKind != 0) continue;
    const int64_t X = c->x, Y = c->y, W = c->width, H = c->height;
    if (X > area[2] || Y > area[3] || SatAdd(X, W) <= area[0] || SatAdd(Y, H) <= area[1]) continue;
    BlendRect r;
    if (windowMode) {
      const BlendRect v = Clip(X, Y, W, H, area);
      if (v.width <= 0 || v.height <= 0) continue;
      r = Clip(SatAdd(v.dstX, offsetX), SatAdd(v.dstY, offsetY), v.width, v.height, wr);
      r.srcX += v.srcX;
      r.srcY += v.srcY;
    } else {
      r = Clip(X, Y, W, H, dr);
    }
    if (r.width <= 0 || r.height <= 0) continue;
    if (DrawLayer(ch, c, windowMode ? target : rec, r) != 0) return -1;
  }
  return 0;
}

int Soft_DrawWindow(WindowRecord* w) {
  if (!w || w->shown == 0 || !w->root) return int(g_quitRequested.load());
  CgRecord* root = Rec(w->root);
  if (!root || !root->visible) return int(g_quitRequested.load());
  w->presented = 1;
  if (!root->needsRedraw) return int(g_quitRequested.load());
  const int index = (w >= g_windows && w < g_windows + WND_COUNT) ? int(w - g_windows) : 0;
  if (index == 0 && g_useDirect3D && g_repaintRequested && g_gpuDrawFrameHook) {
    g_repaintRequested = 0;
    root->fullRedraw = 1;
    root->hasDirty = 1;
    root->dirtyRect[0] = root->dirtyRect[1] = 0;
    root->dirtyRect[2] = int64_t(root->width) - 1;
    root->dirtyRect[3] = int64_t(root->height) - 1;
    root->needsRedraw = 1;
    if (g_gpuDrawFrameHook() != 0) return int(g_quitRequested.load());
  }
  g_softCompositeCount++;
  if (Soft_CompositeTree(w->root, index, 0, 0, 0, 0, 0, 0, int64_t(root->width) - 1,
                         int64_t(root->height) - 1, 0) != 0)
    return -1;
  return int(g_quitRequested.load());
}
