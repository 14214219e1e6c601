// The CPU compositor: clipping, tone and saturation values, the behaviour of
// the tree walk, and a differential test that composes random small trees
// frame by frame from their dirty rectangles and compares every frame with a
// plain painter that draws every layer of the tree.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/err.h"
#include "graphics/compositor.h"
#include "display/window.h"
#include "graphics/blend.h"
#include "graphics/cg_record.h"
#include "graphics/dirty.h"
#include "graphics/pixel_kernels.h"
#include "graphics/worker_pool.h"
#include "tests/graphics/graphics_tree.h"

namespace {

typedef std::vector<uint8_t> Bytes;
constexpr int WIN_W = 16, WIN_H = 12;

TEST(SoftClipRect, Classes) {
  struct Case { int64_t a, aw, b, bw; int cls, width, dst, src; };
  const Case cases[] = {
      {5, 10, 0, 100, 0, 10, 5, 0},   {95, 10, 0, 100, 1, 5, 95, 0},
      {-3, 10, 0, 100, 2, 7, 0, 3},   {-3, 200, 0, 100, 3, 100, 0, 3},
      {200, 10, 0, 100, 1, -100, 200, 0},   // no overlap: width 0 or less
      {-20, 10, 0, 100, 2, -10, 0, 20},
      {4, 3, 4, 3, 0, 3, 4, 0},
  };
  for (const Case& c : cases) {
    ClipRecord h{};   // horizontal axis
    h.layerX = c.a, h.layerWidth = int32_t(c.aw), h.areaX = c.b, h.areaWidth = int32_t(c.bw);
    h.layerY = 0, h.layerHeight = 1, h.areaY = 0, h.areaHeight = 1;
    Soft_ClipRect(&h);
    EXPECT_EQ(h.horizontalClass, c.cls) << c.a << " " << c.aw;
    EXPECT_EQ(h.result.width, c.width) << c.a << " " << c.aw;
    EXPECT_EQ(h.result.dstX, c.dst) << c.a << " " << c.aw;
    EXPECT_EQ(h.result.srcX, c.src) << c.a << " " << c.aw;
    ClipRecord v{};   // the same on the vertical axis
    v.layerY = c.a, v.layerHeight = int32_t(c.aw), v.areaY = c.b, v.areaHeight = int32_t(c.bw);
    v.layerWidth = 1, v.areaWidth = 1;
    Soft_ClipRect(&v);
    EXPECT_EQ(v.verticalClass, c.cls);
    EXPECT_EQ(v.result.height, c.width);
    EXPECT_EQ(v.result.dstY, c.dst);
    EXPECT_EQ(v.result.srcY, c.src);
  }
}

TEST(SoftTone, ChannelValues) {
  struct Case { int v; uint8_t at0, at100, at255; };
  const Case cases[] = {{255, 253, 253, 255}, {0, 0, 0, 0}, {64, 0, 50, 128}, {192, 127, 177, 255},
                        {128, 0, 100, 255}};
  for (const Case& c : cases)
    for (int ch = 0; ch < 3; ch++) {
      // Three pixels 0, 100, 255 in the channel under test; the other
      // channels' values stay neutral, the alpha is copied.
      uint8_t src[12] = {0, 0, 0, 7, 100, 100, 100, 8, 255, 255, 255, 9}, dst[12] = {};
      const int32_t value = (0x808080 & ~(0xFF << (8 * ch))) | (c.v << (8 * ch));
      Soft_ApplyTone(dst, src, 0, 0, 2, 0, 3, 1, 3, 1, value);
      EXPECT_EQ(dst[ch], c.at0) << c.v << " ch " << ch;
      EXPECT_EQ(dst[4 + ch], c.at100) << c.v << " ch " << ch;
      EXPECT_EQ(dst[8 + ch], c.at255) << c.v << " ch " << ch;
      for (int other = 0; other < 3; other++)
        if (other != ch) EXPECT_EQ(dst[4 + other], 100);
      EXPECT_EQ(dst[3], 7);
      EXPECT_EQ(dst[11], 9);
    }
}

TEST(SoftSaturation, Values) {
  struct Case { uint8_t b, g, r; int v; uint8_t ob, og, orr; };
  const Case cases[] = {
      {100, 100, 160, 256, 80, 80, 200}, {100, 100, 160, 192, 90, 90, 180},
      {105, 100, 160, 192, 97, 89, 179}, {0, 0, 200, 256, 0, 0, 200},
      {10, 40, 200, 256, 0, 34, 215},    {30, 60, 90, 0, 60, 60, 60},
      {30, 60, 90, 128, 30, 60, 90},
      {30, 60, 90, -50, 60, 60, 60},     // out of range: taken as 0, never wrapped
      {10, 40, 200, 900, 0, 34, 215},    // taken as 256
  };
  for (const Case& c : cases) {
    uint8_t src[4] = {c.b, c.g, c.r, 0x42}, dst[4] = {};
    Soft_ApplySaturation(dst, src, 0, 0, 0, 0, 1, 1, 1, 1, c.v);
    EXPECT_EQ(dst[0], c.ob) << int(c.b) << "," << int(c.g) << "," << int(c.r) << " v " << c.v;
    EXPECT_EQ(dst[1], c.og) << int(c.b) << "," << int(c.g) << "," << int(c.r) << " v " << c.v;
    EXPECT_EQ(dst[2], c.orr) << int(c.b) << "," << int(c.g) << "," << int(c.r) << " v " << c.v;
    EXPECT_EQ(dst[3], 0x42);
  }
  // A rectangle of the source goes to the destination's origin.
  uint8_t src[2 * 3 * 4], dst[4] = {};
  for (int i = 0; i < 24; i++) src[i] = uint8_t(i * 10);
  Soft_ApplySaturation(dst, src, 1, 1, 1, 1, 3, 2, 1, 1, 128);
  EXPECT_EQ(dst[0], src[16]);
}

// A window of WIN_W x WIN_H with its own pixels, and layers with pixels.
class Compositor : public GraphicsTree {
 protected:
  void SetUp() override {
    GraphicsTree::SetUp();
    Blend_InitTables();
    Pix_InitKernels();
    w0Rec->width = w0Rec->loadedWidth = WIN_W;
    w0Rec->height = w0Rec->loadedHeight = WIN_H;
    Cg_SetPixelBuffer(w0Rec, Cg_AllocPixels(WIN_W, WIN_H, nullptr), WIN_W, WIN_H);
    g_windows[0].shown = 1;
    savedComposite_ = g_dirtyCompositeTree;
    g_dirtyCompositeTree = Soft_CompositeTree;
  }
  void TearDown() override {
    g_dirtyCompositeTree = savedComposite_;
    GraphicsTree::TearDown();
  }

  // A plain object with w x h pixels of one colour (or seeded noise).
  TreeNode* Layer(const std::string& path, int64_t x, int64_t y, uint32_t w, uint32_t h,
                  uint32_t color, int64_t z = 1, uint32_t seed = 0) {
    TreeNode* n = Add(path, false, x, y, w, h, z);
    CgRecord* r = Rec(n);
    uint32_t* px = Cg_AllocPixels(w, h, nullptr);
    for (uint32_t i = 0; i < w * h; i++) {
      if (seed) {
        seed = seed * 1664525u + 1013904223u;
        px[i] = seed;
      } else {
        px[i] = color;
      }
    }
    Cg_SetPixelBuffer(r, px, w, h);
    return n;
  }
  TreeNode* Group(std::string path, int64_t x, int64_t y, uint32_t w, uint32_t h, int64_t z = 1) {
    if (!path.empty() && path.back() == '/') path.pop_back();
    CgRecord* r = Cg_CreateGroup(("W0/" + path).c_str(), w, h, z);
    EXPECT_NE(r, nullptr);
    r->x = x, r->y = y;
    return Obj_FindByPath(g_objRoot, ("W0/" + path).c_str(), 1);
  }
  void MarkWhole() {
    int64_t r[4] = {0, 0, WIN_W - 1, WIN_H - 1};
    Dirty_UnionRect(w0, r);
    w0Rec->fullRedraw = 1;
  }
  void Mark(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    int64_t r[4] = {x0, y0, x1, y1};
    Dirty_UnionRect(w0, r);
  }
  int Frame() {
    g_frameCount++;
    const int r = Soft_DrawWindow(&g_windows[0]);
    Dirty_ResetAll(g_objRoot->firstChild);
    return r;
  }
  uint32_t Px(int x, int y) const { return w0Rec->pixels[y * WIN_W + x]; }
  void Fill(uint32_t v) {
    for (int i = 0; i < WIN_W * WIN_H; i++) w0Rec->pixels[i] = v;
  }

  DirtyCompositeFn savedComposite_;
};

TEST_F(Compositor, WindowsThatAreNotDrawn) {
  Layer("a", 0, 0, 4, 4, 0xFF112233);
  struct Case { uint8_t shown; uint8_t rootVisible; bool root; bool presented; };
  const Case cases[] = {{0, 1, true, false}, {1, 0, true, false}, {1, 1, false, false}, {1, 1, true, true}};
  for (const Case& c : cases) {
    Fill(0xAAAAAAAA);
    MarkWhole();
    g_windows[0].shown = c.shown;
    g_windows[0].presented = 0;
    w0Rec->visible = c.rootVisible;
    g_windows[0].root = c.root ? w0 : nullptr;
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(g_windows[0].presented, c.presented ? 1 : 0);
    EXPECT_EQ(Px(0, 0), c.presented ? 0xFF112233u : 0xAAAAAAAAu);
  }
  // Presented, but nothing changed: nothing is composed.
  g_windows[0].presented = 0;
  Fill(0xAAAAAAAA);
  const uint32_t count = g_softCompositeCount;
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(g_windows[0].presented, 1);
  EXPECT_EQ(g_softCompositeCount, count);
  EXPECT_EQ(Px(0, 0), 0xAAAAAAAAu);
  g_quitRequested = 1;
  EXPECT_EQ(Frame(), 1);   // the quit request is the result
}

TEST_F(Compositor, OnlyTheDirtyRectangleIsRedrawn) {
  Layer("a", 0, 0, WIN_W, WIN_H, 0x80102030);
  Fill(0xAAAAAAAA);
  Mark(2, 3, 4, 5);
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(Px(2, 3), 0x80102030u);
  EXPECT_EQ(Px(4, 5), 0x80102030u);
  EXPECT_EQ(Px(5, 5), 0xAAAAAAAAu);
  EXPECT_EQ(Px(1, 3), 0xAAAAAAAAu);
  // An empty rectangle clears and draws nothing.
  Fill(0xAAAAAAAA);
  Mark(WIN_W + 5, 0, WIN_W + 6, 3);   // outside: rejected
  w0Rec->hasDirty = 1, w0Rec->needsRedraw = 1;
  w0Rec->dirtyRect[0] = 5, w0Rec->dirtyRect[2] = 4;
  EXPECT_EQ(Frame(), 0);
  for (int y = 0; y < WIN_H; y++)
    for (int x = 0; x < WIN_W; x++) ASSERT_EQ(Px(x, y), 0xAAAAAAAAu);
}

TEST_F(Compositor, CoverLayerHidesWhatLiesBelow) {
  TreeNode* below = Layer("below", 0, 0, 8, 8, 0xFF0000FF, 1);
  TreeNode* cover = Layer("cover", 1, 1, 6, 6, 0x00FF0000, 2);   // alpha 0, but no alpha channel
  (void)below;
  Fill(0xAAAAAAAA);
  Mark(2, 2, 5, 5);
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(Px(2, 2), 0x00FF0000u);
  // Covering only part of the rectangle: cleared, everything drawn.
  Fill(0xAAAAAAAA);
  Mark(0, 0, 5, 5);
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(Px(0, 0), 0xFF0000FFu);
  EXPECT_EQ(Px(2, 2), 0x00FF0000u);
  EXPECT_EQ(Px(0, 5), 0xFF0000FFu);   // below, beside the cover
  // A cover that is not drawn (texture, no pixels) hides nothing.
  Rec(cover)->textureKind = 1;
  Fill(0xAAAAAAAA);
  Mark(2, 2, 5, 5);
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(Px(2, 2), 0xFF0000FFu);
  Rec(cover)->textureKind = 0;
  // Any of these makes it no cover: the area is cleared first.
  std::vector<std::function<void(CgRecord*)>> notCovering = {
      [](CgRecord* c) { c->opacity = 255; }, [](CgRecord* c) { c->hasAlpha = 1; },
      [](CgRecord* c) { c->blendMode = BLEND_ADD; }};
  for (auto& change : notCovering) {
    CgRecord saved = *Rec(cover);
    change(Rec(cover));
    Fill(0xAAAAAAAA);
    Mark(2, 2, 5, 5);
    EXPECT_EQ(Frame(), 0);
    EXPECT_NE(Px(2, 2), 0xAAAAAAAAu);
    EXPECT_NE(Px(2, 2), 0x00FF0000u);
    *Rec(cover) = saved;
  }
}

TEST_F(Compositor, MasksAndTheirFaults) {
  TreeNode* a = Layer("a", 0, 0, 4, 4, 0xFF204060);
  TreeNode* m = Layer("m", 0, 0, 4, 4, 0xFF000000);
  Rec(m)->visible = 0;
  for (int i = 0; i < 16; i++) Rec(m)->pixels[i] = i < 8 ? 0 : 0xFF;   // top half 0, bottom 255
  CgRecord* ar = Rec(a);
  Cg_SetText(ar->maskName, "m");
  ar->maskSoftness = 256;
  struct Case { int16_t level; uint32_t top, bottom; };
  // Hard edge: progress 0 draws nothing, 1 reveals mask byte 255 only, 256
  // draws without the mask.
  const Case cases[] = {{0, 0, 0}, {1, 0, 0x00204060}, {256, 0xFF204060, 0xFF204060},
                        {300, 0xFF204060, 0xFF204060}};
  for (const Case& c : cases) {
    ar->maskLevel = c.level;
    MarkWhole();
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(Px(0, 0), c.top) << c.level;
    EXPECT_EQ(Px(0, 3), c.bottom) << c.level;
  }
  // A mask object without pixels counts as no mask.
  ar->maskLevel = 128;
  uint32_t* keep = Rec(m)->pixels;
  Rec(m)->pixels = nullptr;
  MarkWhole();
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(Px(0, 0), 0xFF204060u);
  Rec(m)->pixels = keep;
  // A missing mask object is no mask either.
  Cg_SetText(ar->maskName, "nothing");
  MarkWhole();
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(Px(0, 0), 0xFF204060u);
  // A mask of another size ends the composition with 100310.
  Layer("small", 0, 0, 3, 4, 0);
  Cg_SetText(ar->maskName, "small");
  MarkWhole();
  g_errCodes[0] = 100310;
  g_errTexts[0] = "MASK %s %d %d %s %d %d";
  g_errCount = 1;
  Plat_DialogLogClear();
  EXPECT_EQ(Frame(), -1);
  EXPECT_EQ(g_quitRequested, 1);   // fatal
  bool reported = false;
  for (const PlatDialogRecord& d : Plat_DialogLog())
    if (d.kind == 1 && d.text.find("MASK a 4 4 small 3 4") != std::string::npos) reported = true;
  EXPECT_TRUE(reported);
}

TEST_F(Compositor, ToneAndSaturationUseAWorkingCopyOncePerDraw) {
  TreeNode* a = Layer("a", 0, 0, 2, 2, 0xFF646464);   // grey 100
  CgRecord* r = Rec(a);
  r->tone = 0x80FF80;   // green pushed to white: 100 -> 253
  MarkWhole();
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(Px(0, 0), 0xFF64FD64u);
  EXPECT_EQ(r->pixelBuffer[0], 0xFF646464u);   // the image itself is untouched
  EXPECT_EQ(r->pixels, r->tonedPixels);
  // Drawn twice in one frame (as a shared record would be): toned from its
  // own pixels both times.
  const int64_t frame = g_frameCount;
  MarkWhole();
  EXPECT_EQ(Soft_DrawWindow(&g_windows[0]), 0);
  MarkWhole();
  EXPECT_EQ(Soft_DrawWindow(&g_windows[0]), 0);
  Dirty_ResetAll(g_objRoot->firstChild);
  EXPECT_EQ(g_frameCount, frame);
  EXPECT_EQ(Px(0, 0), 0xFF64FD64u);
  // Tone first, then saturation: (100, 253, 100) saturated at 0 is grey 151.
  r->saturation = 0;
  MarkWhole();
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(Px(0, 0), 0xFF979797u);
  // Back to neutral: the image's own pixels.
  r->tone = CG_NEUTRAL_TONE, r->saturation = CG_NEUTRAL_SATURATION;
  MarkWhole();
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(Px(0, 0), 0xFF646464u);
}

TEST_F(Compositor, AGroupRedrawnBeforeTheWindowTonesItsLayerOnce) {
  Group("g", 0, 0, 2, 2);
  TreeNode* a = Layer("g/a", 0, 0, 2, 2, 0xFF646464);
  Rec(a)->tone = 0x80FF80;
  TreeNode* g = Obj_FindByPath(g_objRoot, "W0/g", 1);
  g_frameCount++;
  ASSERT_EQ(Obj_RedrawWhole(g), 0);   // as command 2 does on a group
  MarkWhole();
  ASSERT_EQ(Soft_DrawWindow(&g_windows[0]), 0);   // same frame
  EXPECT_EQ(Rec(g)->pixels[0], 0xFF64FD64u);
  EXPECT_EQ(Px(0, 0), 0xFF64FD64u);
}

TEST_F(Compositor, GroupsInWindowMode) {
  // A group's own visibility, opacity and mode do not change its children.
  TreeNode* g = Group("g/", 4, 2, 6, 6);
  Layer("g/a", -2, 1, 4, 4, 0xFF0000FF);   // sticks out of the group on the left
  CgRecord* gr = Rec(g);
  gr->visible = 0, gr->opacity = 10, gr->blendMode = BLEND_MULTIPLY;
  MarkWhole();
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(Px(4, 3), 0xFF0000FFu);
  EXPECT_EQ(Px(5, 6), 0xFF0000FFu);
  EXPECT_EQ(Px(3, 3), 0u);   // clipped to the group
  // A hollow group places its children by its position without clipping
  // them to itself.
  Group("h/", 8, 8, 0, 0);
  Layer("h/b", -1, -1, 3, 3, 0xFF00FF00);
  MarkWhole();
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(Px(7, 7), 0xFF00FF00u);
  EXPECT_EQ(Px(9, 9), 0xFF00FF00u);
  EXPECT_EQ(Px(10, 10), 0u);
}

TEST_F(Compositor, AGroupNeverCoversInWindowMode) {
  // A new group looks opaque (normal, full opacity, no alpha yet), but it is
  // drawn through its children: what lies below must still be drawn.
  Layer("below", 0, 0, WIN_W, WIN_H, 0xFF0000FF, 1);
  Group("g", 0, 0, WIN_W, WIN_H, 2);
  Layer("g/a", 0, 0, 1, 1, 0xFF00FF00);
  MarkWhole();
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(Px(0, 0), 0xFF00FF00u);
  EXPECT_EQ(Px(5, 5), 0xFF0000FFu);
}

TEST_F(Compositor, NestedGroupCanvasesAreDrawnOpaque) {
  // Redrawing g's canvas draws its nested group n through n's own canvas,
  // without n's alpha: n's clear pixels cover what lies below in g.
  Group("g/", 0, 0, 4, 1);
  Layer("g/under", 0, 0, 4, 1, 0xFF0000FF, 1);
  TreeNode* n = Group("g/n/", 0, 0, 4, 1, 2);
  Layer("g/n/a", 0, 0, 1, 1, 0xFF00FF00);
  ASSERT_EQ(Obj_RedrawWhole(n), 0);
  TreeNode* g = Obj_FindByPath(g_objRoot, "W0/g", 1);
  Rec(n)->hasDirty = 1;   // n recomposes inside g's redraw as well
  ASSERT_EQ(Obj_RedrawWhole(g), 0);
  const uint32_t* canvas = Rec(g)->pixels;
  EXPECT_EQ(canvas[0], 0xFF00FF00u);
  EXPECT_EQ(canvas[1], 0u);   // not the blue below: the clear canvas was copied
  EXPECT_EQ(Rec(n)->hasAlpha, 0);
}

TEST_F(Compositor, ASubWindowIsComposedIntoItsOwnPicture) {
  Layer("a", 0, 0, WIN_W, WIN_H, 0xFF112233);
  TreeNode* w1 = Obj_Create(g_objRoot, "W1", 1, 2);
  CgRecord* w1Rec = Obj_NewCgPayloadChecked(w1);
  ASSERT_NE(w1Rec, nullptr);
  w1Rec->width = w1Rec->loadedWidth = 8;
  w1Rec->height = w1Rec->loadedHeight = 6;
  Cg_SetPixelBuffer(w1Rec, Cg_AllocPixels(8, 6, nullptr), 8, 6);
  TreeNode* b = Obj_Create(g_objRoot, "W1/b", 0, 1);
  CgRecord* br = Obj_NewCgPayloadChecked(b);
  ASSERT_NE(br, nullptr);
  uint32_t* px = Cg_AllocPixels(8, 6, nullptr);
  for (int i = 0; i < 8 * 6; i++) px[i] = 0xFF445566;
  Cg_SetPixelBuffer(br, px, 8, 6);
  g_windows[1].shown = 1;
  g_windows[1].root = w1;
  int64_t whole[4] = {0, 0, 7, 5};
  Dirty_UnionRect(w1, whole);
  // Window 0 waits with a redraw of its own: window 1's layers must not
  // land in it.
  Fill(0xAAAAAAAA);
  MarkWhole();
  ASSERT_EQ(Soft_DrawWindow(&g_windows[1]), 0);
  EXPECT_EQ(g_windows[1].presented, 1);
  EXPECT_EQ(w1Rec->pixels[0], 0xFF445566u);
  EXPECT_EQ(w1Rec->pixels[8 * 6 - 1], 0xFF445566u);
  for (int y = 0; y < WIN_H; y++)
    for (int x = 0; x < WIN_W; x++) ASSERT_EQ(Px(x, y), 0xAAAAAAAAu) << x << "," << y;
}

TEST(SoftExpandDirtyRect, UnionAndFullRedraw) {
  struct Case {
    uint8_t fullRedraw;
    int64_t drawn[4], dirty[4], want[4];
  } cases[] = {
      {0, {2, 2, 3, 3}, {1, 4, 2, 6}, {1, 2, 3, 6}},
      {1, {2, 2, 3, 3}, {1, 4, 2, 6}, {0, 0, 9, 7}},   // the whole image, once
  };
  for (const Case& c : cases) {
    CgRecord rec = {};
    rec.width = 10;
    rec.height = 8;
    rec.fullRedraw = c.fullRedraw;
    memcpy(rec.drawnRect, c.drawn, sizeof c.drawn);
    memcpy(rec.dirtyRect, c.dirty, sizeof c.dirty);
    Soft_ExpandDirtyRect(&rec);
    for (int i = 0; i < 4; i++) EXPECT_EQ(rec.drawnRect[i], c.want[i]) << int(c.fullRedraw) << " " << i;
    EXPECT_EQ(rec.fullRedraw, 0);
  }
}

TEST_F(Compositor, FarPositionsDrawNothingOutsideTheWindow) {
  // Far from the window, in a hollow group whose position cancels the
  // layer's: nothing wraps into a visible width.
  Group("h", int64_t(1) << 40, 0, 0, 0);
  Layer("h/a", -(int64_t(1) << 40), 0, 4, 4, 0xFF112233);
  Layer("b", INT64_MAX - 2, INT64_MIN + 2, 4, 4, 0xFF445566);
  Layer("c", -(int64_t(1) << 33) + 2, 3, 8, 1, 0xFF778899);
  MarkWhole();
  EXPECT_EQ(Frame(), 0);
  for (int y = 0; y < WIN_H; y++)
    for (int x = 0; x < WIN_W; x++) ASSERT_EQ(Px(x, y), 0u) << x << "," << y;
}

TEST_F(Compositor, BadModeAndOpacityDrawSafely) {
  TreeNode* a = Layer("a", 0, 0, 2, 2, 0xFF405060);
  Rec(a)->blendMode = 77;   // drawn as normal
  MarkWhole();
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(Px(0, 0), 0xFF405060u);
  Rec(a)->blendMode = BLEND_NORMAL;
  Rec(a)->opacity = 999;   // taken as full
  MarkWhole();
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(Px(1, 1), 0xFF405060u);
}

// ---- the differential test -------------------------------------------------

// Draws every layer of the tree, back to front, pixel by pixel, with no
// dirty rectangle, cover test or clip record: the picture a full composition
// must give.
struct Painter {
  Bytes win = Bytes(WIN_W * WIN_H * 4, 0);
  struct Area { int64_t x0, y0, x1, y1; };

  static Area Cut(Area a, int64_t x, int64_t y, int64_t w, int64_t h) {
    return {std::max(a.x0, x), std::max(a.y0, y), std::min(a.x1, x + w - 1), std::min(a.y1, y + h - 1)};
  }

  void Paint(TreeNode* node, int64_t ox, int64_t oy, Area clip) {
    for (TreeNode* ch = node->firstChild; ch; ch = ch->next) {
      CgRecord* c = static_cast<CgRecord*>(ch->payload);
      if (!c) continue;
      const int64_t X = ox + c->x, Y = oy + c->y;
      if (ch->group) {
        if (c->width == 0 || c->height == 0) Paint(ch, X, Y, clip);
        else if (c->pixels) Paint(ch, X, Y, Cut(clip, X, Y, c->width, c->height));
        continue;
      }
      const bool named = c->maskName[0] != 0;
      if (!c->visible || c->opacity == 0 || (named && c->maskLevel == 0) || c->textureKind ||
          !c->pixels)
        continue;
      CgRecord* mask = nullptr;
      if (named) {
        TreeNode* mn = Obj_FindByPath(g_objRoot, (std::string("W0/") + c->maskName).c_str(), 2);
        if (mn && mn->payload && static_cast<CgRecord*>(mn->payload)->pixels)
          mask = static_cast<CgRecord*>(mn->payload);
      }
      const bool masked = mask && c->maskLevel < 256;
      const int w = int(c->width), h = int(c->height);
      Bytes src(reinterpret_cast<uint8_t*>(c->pixelBuffer),
                reinterpret_cast<uint8_t*>(c->pixelBuffer) + w * h * 4);
      if (c->tone != CG_NEUTRAL_TONE) {
        Bytes t(src.size());
        Soft_ApplyTone(t.data(), src.data(), 0, 0, w - 1, h - 1, w, h, w, h, c->tone);
        src = t;
      }
      if (c->saturation != CG_NEUTRAL_SATURATION) {
        Bytes t(src.size());
        Soft_ApplySaturation(t.data(), src.data(), 0, 0, w - 1, h - 1, w, h, w, h, c->saturation);
        src = t;
      }
      const int kind = c->hasAlpha == 1 ? (masked ? 3 : 1) : (masked ? 2 : 0);
      const BlendRowEntry& row = Blend_SelectRow(kind, c->blendMode, c->opacity);
      if (masked) Soft_BuildFactorTable(c);
      const Area a = Cut(Cut(clip, 0, 0, WIN_W, WIN_H), X, Y, w, h);
      for (int64_t y = a.y0; y <= a.y1; y++)
        for (int64_t x = a.x0; x <= a.x1; x++) {
          uint8_t* d = &win[(y * WIN_W + x) * 4];
          const int64_t o = ((y - Y) * w + (x - X)) * 4;
          if (masked)
            row.mask(d, &src[o], reinterpret_cast<const uint8_t*>(mask->pixels) + o, c->maskLevel,
                     c->maskSoftness, 4);
          else
            row.op(d, &src[o], c->opacity, 4);
        }
    }
  }
};

class CompositorDifferential : public Compositor {
 protected:
  std::mt19937 rng{12345};
  int Rand(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  template <class T>
  T Pick(std::initializer_list<T> l) { return *(l.begin() + Rand(0, int(l.size()) - 1)); }

  std::vector<TreeNode*> plains, groups;
  int serial = 0;

  void RandomLayerFields(CgRecord* r) {
    r->opacity = Pick<int16_t>({256, 256, 255, 200, 128, 1, 0});
    r->blendMode = uint8_t(Rand(0, 10) == 0 ? 0 : Rand(0, 18));
    r->hasAlpha = uint8_t(Rand(0, 1));
    r->visible = uint8_t(Rand(0, 9) != 0);
    r->tone = Rand(0, 2) ? CG_NEUTRAL_TONE : Rand(0, 0xFFFFFF);
    r->saturation = Rand(0, 2) ? CG_NEUTRAL_SATURATION : Rand(0, 256);
    r->textureKind = uint8_t(Rand(0, 12) == 0);
    r->maskLevel = Pick<int16_t>({0, 1, 60, 128, 255, 256, 256});
    r->maskSoftness = Pick<int16_t>({256, 256, 2, 16, 64, 200});
  }

  void Build() {
    plains.clear();
    groups.clear();
    std::vector<std::string> parents = {""};
    const int groupCount = Rand(0, 3);
    for (int i = 0; i < groupCount; i++) {
      const std::string parent = parents[size_t(Rand(0, int(parents.size()) - 1))];
      const std::string path = parent + "g" + std::to_string(serial++) + "/";
      const bool hollow = Rand(0, 2) == 0;
      TreeNode* g = Group(path, Rand(-4, 10), Rand(-4, 8), hollow ? 0 : uint32_t(Rand(1, 8)),
                          hollow ? uint32_t(Rand(0, 3)) : uint32_t(Rand(1, 8)), Rand(0, 5));
      groups.push_back(g);
      parents.push_back(path);
    }
    const int layerCount = Rand(1, 6);
    for (int i = 0; i < layerCount; i++) {
      const std::string parent = parents[size_t(Rand(0, int(parents.size()) - 1))];
      const uint32_t w = uint32_t(Rand(1, 8)), h = uint32_t(Rand(1, 8));
      TreeNode* n = Layer(parent + "p" + std::to_string(serial++), Rand(-4, 14), Rand(-4, 10), w, h,
                          0, Rand(0, 5), uint32_t(Rand(1, 1 << 30)));
      RandomLayerFields(Rec(n));
      if (Rand(0, 2) == 0) {   // a mask of the same size, drawn or not
        const std::string name = "m" + std::to_string(serial++);
        TreeNode* m = Layer(name, Rand(-2, 8), Rand(-2, 8), w, h, 0, Rand(0, 5), uint32_t(Rand(1, 1 << 30)));
        Rec(m)->visible = uint8_t(Rand(0, 3) == 0);
        Cg_SetText(Rec(n)->maskName, name.c_str());
      }
      plains.push_back(n);
    }
  }

  // One change by the contract: the old area before it, the new area after.
  void Change() {
    if (!groups.empty() && Rand(0, 4) == 0) {
      TreeNode* g = groups[size_t(Rand(0, int(groups.size()) - 1))];
      CgRecord* r = Rec(g);
      Obj_Invalidate(g);
      if (Rand(0, 1)) r->x += Rand(-3, 3), r->y += Rand(-3, 3);
      else r->visible ^= 1;   // nothing changes in window mode
      Obj_Invalidate(g);
      log += std::string("changed group ") + g->name + "\n";
      return;
    }
    TreeNode* n = plains[size_t(Rand(0, int(plains.size()) - 1))];
    CgRecord* r = Rec(n);
    Dirty_AddLayerRect(n);
    const int what = Rand(0, 9);
    log += std::string("changed ") + n->name + " field " + std::to_string(what) + "\n";
    switch (what) {
      case 0: r->x = Rand(-5, 15), r->y = Rand(-5, 11); break;
      case 1: r->opacity = Pick<int16_t>({0, 1, 100, 255, 256}); break;
      case 2: r->blendMode = uint8_t(Rand(0, 18)); break;
      case 3: r->visible ^= 1; break;
      case 4: r->tone = Rand(0, 1) ? CG_NEUTRAL_TONE : Rand(0, 0xFFFFFF); break;
      case 5: r->saturation = Rand(0, 1) ? CG_NEUTRAL_SATURATION : Rand(0, 256); break;
      case 6: r->maskLevel = Pick<int16_t>({0, 50, 128, 256}); break;
      case 7: r->hasAlpha ^= 1; break;
      case 8:
        for (uint32_t i = 0; i < r->width * r->height; i++) r->pixelBuffer[i] = uint32_t(Rand(0, 1 << 30)) * 3u;
        break;
      default: RandomLayerFields(r); break;
    }
    Dirty_AddLayerRect(n);
  }

  std::string log;
  static void Dump(TreeNode* node, int depth, std::string* out) {
    for (TreeNode* ch = node->firstChild; ch; ch = ch->next) {
      const CgRecord* c = static_cast<CgRecord*>(ch->payload);
      char line[300];
      snprintf(line, sizeof line,
               "%*s%s%s at %lld,%lld size %ux%u z %lld vis %d op %d mode %d alpha %d mask '%s' level %d "
               "soft %d tone %06x sat %d tex %d\n",
               depth * 2, "", ch->name, ch->group ? "/" : "", (long long)c->x, (long long)c->y,
               c->width, c->height, (long long)ch->z, c->visible, c->opacity, c->blendMode,
               c->hasAlpha, c->maskName, c->maskLevel, c->maskSoftness, unsigned(c->tone),
               c->saturation, c->textureKind);
      *out += line;
      if (ch->group) Dump(ch, depth + 1, out);
    }
  }

  void Clear() {
    Obj_DeleteChildren(w0);
    Fill(0x5A5A5A5A);   // what an earlier scene left
  }

  void Check(const char* what, int tree, int step) {
    Painter p;
    p.Paint(w0, 0, 0, Painter::Area{0, 0, WIN_W - 1, WIN_H - 1});
    const Bytes got(reinterpret_cast<uint8_t*>(w0Rec->pixels),
                    reinterpret_cast<uint8_t*>(w0Rec->pixels) + WIN_W * WIN_H * 4);
    if (got != p.win) {
      int first = 0;
      while (got[size_t(first)] == p.win[size_t(first)]) first++;
      FAIL() << what << ": tree " << tree << " step " << step << " differs first at pixel ("
             << (first / 4) % WIN_W << ", " << (first / 4) / WIN_W << ") byte " << first % 4
             << ": " << int(got[size_t(first)]) << " want " << int(p.win[size_t(first)]) << "\n"
             << log << [&] { std::string d; Dump(w0, 0, &d); return d; }();
    }
  }

  void Run(int workers, int trees) {
    const int8_t saved = g_workerCount;
    if (workers > 0) {
      g_workerCount = int8_t(workers);
      ASSERT_EQ(Pool_StartWorkers(), 0);
    }
    for (int t = 0; t < trees && !HasFatalFailure(); t++) {
      Clear();
      log.clear();
      Build();
      MarkWhole();
      ASSERT_EQ(Frame(), 0);
      Check("full", t, 0);
      for (int step = 1; step <= 8 && !HasFailure(); step++) {
        Change();
        if (Rand(0, 3) == 0) Change();   // two changes in one frame
        log += "frame " + std::to_string(step) + "\n";
        ASSERT_EQ(Frame(), 0) << "tree " << t << " step " << step;
        Check("after a change", t, step);
      }
    }
    if (workers > 0) {
      Pool_StopWorkers();
      g_workerCount = saved;
    }
  }
};

TEST_F(CompositorDifferential, DirtyFramesMatchAFullPainting) {
  for (int workers : {0, 1, 2, 4}) {
    SCOPED_TRACE(workers);
    rng.seed(1000 + uint32_t(workers));
    Run(workers, 300);
    if (HasFailure()) return;
  }
}

}  // namespace
