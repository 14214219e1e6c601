/*
 * Checks the dirty-rectangle bookkeeping on a small object tree under window 0, whose record is
 * w0Rec. An object's area is clipped to its parent group, merged into that group's box, shifted by
 * the group's position and merged again one level up, ending at window 0. Invalidation feeds whole
 * subtrees through that path, and a reset closes the frame so that boxes start again. The last
 * test swaps the global compositor hook for a recorder to see what a whole redraw asks for.
 */
#include <array>
#include <limits>
#include <vector>

#include "tests/graphics/graphics_tree.h"

namespace {

using Rect = std::array<int64_t, 4>;
// A rejected rectangle comes back with all four coordinates set to this marker, which is why the
// tables below spell it {E, E, E, E}.
constexpr int64_t E = DIRTY_EMPTY_HIGH;

// Order is left, top, right, bottom, and the right and bottom edges are inclusive: a 5 x 6 object
// at (3, 4) gives {3, 4, 7, 9}.
Rect Box(const CgRecord* r) { return {r->dirtyRect[0], r->dirtyRect[1], r->dirtyRect[2], r->dirtyRect[3]}; }

class Dirty : public GraphicsTree {
 protected:
  void ResetFrame() { Dirty_ResetAll(g_objRoot->firstChild); }
};

TEST_F(Dirty, UnionRectClipsWidensAndRejects) {
  struct Case {
    const char* what;
    uint32_t w, h;                 // the record's size
    std::vector<Rect> adds;        // in order, one frame
    Rect lastAfter;                // the last rectangle as the call left it
    int lastResult;
    bool hasBox;
    Rect box;
    // Two accepted rectangles still give 1, because they end up in one merged box; a frame with
    // nothing accepted gives 0.
    uint32_t count;
  };
  const Case cases[] = {
      {"two disjoint rectangles give their bounding box", 100, 80,
       {{1, 2, 3, 4}, {50, 60, 70, 70}}, {50, 60, 70, 70}, 0, true, {1, 2, 70, 70}, 1},
      {"wholly left of the record", 100, 80, {{-10, 0, -1, 5}}, {E, E, E, E}, -1, false, {}, 0},
      {"wholly below the record", 100, 80, {{0, 80, 5, 90}}, {E, E, E, E}, -1, false, {}, 0},
      {"sticking out on all sides is clipped", 100, 80, {{-5, -5, 500, 500}}, {0, 0, 99, 79}, 0,
       true, {0, 0, 99, 79}, 1},
      {"a rejected rectangle leaves the box alone", 100, 80, {{10, 10, 20, 20}, {100, 0, 120, 5}},
       {E, E, E, E}, -1, true, {10, 10, 20, 20}, 1},
      {"a record of width 0 takes the rectangle unclipped", 0, 80, {{-5, -6, 500, 600}},
       {-5, -6, 500, 600}, 0, true, {-5, -6, 500, 600}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Boxes accumulate within a frame, so each case gets a fresh record and deletes it at the end.
    TreeNode* n = Add("g", true, 0, 0, c.w, c.h);
    CgRecord* r = Rec(n);
    Rect last{};
    int result = 0;
    // Taken by value on purpose: the call writes the clipped rectangle or the rejection marker
    // back through the pointer, and the table is const.
    for (Rect a : c.adds) {
      result = Dirty_UnionRect(n, a.data());
      last = a;
    }
    EXPECT_EQ(result, c.lastResult);
    EXPECT_EQ(last, c.lastAfter);
    EXPECT_EQ(r->hasDirty, c.hasBox ? 1 : 0);
    EXPECT_EQ(r->needsRedraw, c.hasBox ? 1 : 0);
    EXPECT_EQ(r->rectCountCur, c.count);
    if (c.hasBox) {
      EXPECT_EQ(Box(r), c.box);
    }
    Obj_DeleteWithChildren(n);
  }
  Rect any{0, 0, 1, 1};
  EXPECT_EQ(Dirty_UnionRect(nullptr, any.data()), -1);
}

TEST_F(Dirty, AddLayerRectCarriesTheAreaUpward) {
  // W0 / g (at 10, 20, 200 x 100) / objects; W0 / top-level objects.
  TreeNode* g = Add("g", true, 10, 20, 200, 100);
  // Far enough off that shifting the rejection marker lands inside W0.
  Add("far", true, 1000000100, 1000000050, 200, 100);
  struct Case {
    const char* what;
    const char* path;
    int64_t x, y;
    uint32_t w, h;
    bool groupHit;
    Rect groupBox;
    bool w0Hit;
    Rect w0Box;
  };
  // Worked for "g/c": x runs 190 to 190 + 20 - 1 = 209 and y from -5 to 4. The 200 x 100 group
  // clips that to {190, 0, 199, 4}, and adding its position (10, 20) gives {200, 20, 209, 24} in
  // W0.
  const Case cases[] = {
      {"half outside the window", "a", -50, -50, 100, 100, false, {}, true, {0, 0, 49, 49}},
      {"inside a group", "g/b", 5, 6, 4, 3, true, {5, 6, 8, 8}, true, {15, 26, 18, 28}},
      {"clipped by the group first", "g/c", 190, -5, 20, 10, true, {190, 0, 199, 4}, true,
       {200, 20, 209, 24}},
      {"rejected by the group stays rejected above", "g/d", -1000, 0, 10, 10, false, {}, false, {}},
      {"a rejection marker shifted back into view stays rejected", "far/d", -1000, 0, 10, 10,
       false, {}, false, {}},
      {"far-off positions do not wrap", "g/e", std::numeric_limits<int64_t>::max() - 1, 0, 10, 10,
       false, {}, false, {}},
      {"far-off negative positions do not wrap", "f", std::numeric_limits<int64_t>::min(), 0, 10, 10,
       false, {}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the boxes of the previous case would still be in g and W0, and a case that
    // expects no hit would fail.
    ResetFrame();
    TreeNode* n = Add(c.path, false, c.x, c.y, c.w, c.h);
    // The result is 0 even when the area is rejected, unlike Dirty_UnionRect, so only the hasDirty
    // flags below tell a hit from a miss.
    EXPECT_EQ(Dirty_AddLayerRect(n), 0);
    EXPECT_EQ(Rec(g)->hasDirty, c.groupHit ? 1 : 0);
    if (c.groupHit) {
      EXPECT_EQ(Box(Rec(g)), c.groupBox);
    }
    EXPECT_EQ(w0Rec->hasDirty, c.w0Hit ? 1 : 0);
    if (c.w0Hit) {
      EXPECT_EQ(Box(w0Rec), c.w0Box);
    }
    // The object's own record gets no box, and the tree root none either.
    EXPECT_EQ(Rec(n)->hasDirty, 0);
    EXPECT_EQ(static_cast<CgRecord*>(g_objRoot->payload)->hasDirty, 0);
    Obj_Delete(n);
  }
  EXPECT_EQ(Dirty_AddLayerRect(nullptr), -1);
}

TEST_F(Dirty, ResetEndsTheFrame) {
  TreeNode* g = Add("g", true, 0, 0, 100, 100);
  TreeNode* a = Add("g/a", false, 0, 0, 10, 10);
  CgRecord screen{};
  screen.rectCountCur = 3;
  screen.hasDirty = screen.needsRedraw = 1;
  // This record is not a node of the tree; it shows that the reset also reaches the windows'
  // screen images.
  g_windows[2].screenImage = &screen;
  Rect first{1, 1, 2, 2};
  Dirty_UnionRect(a, first.data());  // a plain object's own fields are not reset
  Dirty_AddLayerRect(a);
  ASSERT_EQ(Rec(g)->rectCountCur, 1u);

  ResetFrame();
  for (CgRecord* r : {Rec(g), w0Rec, &screen}) {
    EXPECT_EQ(r->rectCountCur, 0u);
    EXPECT_EQ(r->hasDirty, 0);
    EXPECT_EQ(r->needsRedraw, 0);
    // The empty drawn rectangle has the low value in its first corner and the high one in its
    // second, so it differs from the rejection marker, which is high throughout.
    const int64_t empty[4] = {DIRTY_EMPTY_LOW, DIRTY_EMPTY_LOW, DIRTY_EMPTY_HIGH, DIRTY_EMPTY_HIGH};
    EXPECT_EQ(0, memcmp(r->drawnRect, empty, sizeof empty));
  }
  // The reset moves the finished frame's count into rectCountPrev before clearing the current one.
  EXPECT_EQ(Rec(g)->rectCountPrev, 1u);
  EXPECT_EQ(screen.rectCountPrev, 3u);
  EXPECT_EQ(Rec(a)->hasDirty, 1);
  EXPECT_EQ(Rec(a)->rectCountCur, 1u);

  // The next frame's first rectangle replaces the old box.
  Rect next{50, 50, 51, 51};
  Dirty_UnionRect(g, next.data());
  // Had the old box {0, 0, 9, 9} from g/a survived the reset, the union would be {0, 0, 51, 51}.
  EXPECT_EQ(Box(Rec(g)), (Rect{50, 50, 51, 51}));
  EXPECT_EQ(Rec(g)->rectCountCur, 1u);
}

TEST_F(Dirty, InvalidateChildrenSkipsWhatIsNotDrawn) {
  struct Case {
    const char* what;
    // Changes the freshly added object just before the invalidation; a mask level of 0 hides it
    // only when a mask name is set too.
    void (*set)(CgRecord*);
    bool adds;
  };
  const Case cases[] = {
      {"visible", [](CgRecord*) {}, true},
      {"hidden", [](CgRecord* r) { r->visible = 0; }, false},
      {"opacity 0", [](CgRecord* r) { r->opacity = 0; }, false},
      {"mask at level 0", [](CgRecord* r) { Cg_SetText(r->maskName, "m"); r->maskLevel = 0; }, false},
      {"mask level 0 without a mask name", [](CgRecord* r) { r->maskLevel = 0; }, true},
      {"drawn with Direct3D textures", [](CgRecord* r) { r->textureKind = 1; }, false},
      {"an E-mote player", [](CgRecord* r) { r->textureKind = 2; }, false},
  };
  TreeNode* g = Add("g", true, 0, 0, 100, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetFrame();
    TreeNode* a = Add("g/a", false, 3, 4, 5, 6);
    c.set(Rec(a));
    Obj_InvalidateChildren(g);
    EXPECT_EQ(Rec(g)->hasDirty, c.adds ? 1 : 0);
    if (c.adds) {
      EXPECT_EQ(Box(Rec(g)), (Rect{3, 4, 7, 9}));
    }
    // g must hold only the object under test, since a visible one left behind would dirty g in the
    // cases that expect nothing.
    Obj_Delete(a);
  }
}

TEST_F(Dirty, InvalidateGathersASubtreeAndCarriesItUp) {
  // W0 / g (10, 20) / { a plain (1, 2) 3 x 3, h group (5, 5) / b (2, 2) 4 x 4 }
  TreeNode* g = Add("g", true, 10, 20, 50, 50);
  Add("g/a", false, 1, 2, 3, 3);
  TreeNode* h = Add("g/h", true, 5, 5, 20, 20);
  Add("g/h/b", false, 2, 2, 4, 4);
  ResetFrame();

  EXPECT_EQ(Obj_Invalidate(g), 0);
  // A group child refreshes its own box, which then joins this group's box
  // at the child's position, so moving g redraws what h shows as well.
  EXPECT_EQ(Box(Rec(h)), (Rect{2, 2, 5, 5}));
  // a covers {1, 2, 3, 4}; h's box {2, 2, 5, 5} shifted by (5, 5) is {7, 7, 10, 10}, and their
  // union is {1, 2, 10, 10}. Shifted by g's (10, 20) it becomes W0's box below.
  EXPECT_EQ(Box(Rec(g)), (Rect{1, 2, 10, 10}));
  EXPECT_EQ(Box(w0Rec), (Rect{11, 22, 20, 30}));
  EXPECT_EQ(Rec(g)->rectCountCur, 1u);
  EXPECT_EQ(static_cast<CgRecord*>(g_objRoot->payload)->hasDirty, 0);
  EXPECT_EQ(Obj_Invalidate(nullptr), -1);
}

struct CompositeCall {
  TreeNode* node;
  int window, nested, depth;
  int64_t offsetX, offsetY, x0, y0, x1, y1;
  int canvas;
};
// FakeComposite has no context argument, so it records its calls here, and the test clears the
// list before use.
std::vector<CompositeCall> g_composites;
int FakeComposite(TreeNode* node, int window, int nested, int depth, int64_t ox, int64_t oy,
                  int64_t x0, int64_t y0, int64_t x1, int64_t y1, int canvas) {
  g_composites.push_back({node, window, nested, depth, ox, oy, x0, y0, x1, y1, canvas});
  // Deliberately not 0, so the compositor's result can be told from the 0 that Obj_RedrawWhole
  // gives when it composes nothing.
  return -1;
}

TEST_F(Dirty, RedrawWholeComposesTheWholeCanvas) {
  g_composites.clear();
  const DirtyCompositeFn saved = g_dirtyCompositeTree;
  g_dirtyCompositeTree = FakeComposite;
  CgRecord* rec = Cg_CreateGroup("W0/g", 30, 20, 1);
  ASSERT_NE(rec, nullptr);
  TreeNode* g = Obj_FindByPath(g_objRoot, "W0/g", 1);
  TreeNode* plain = Add("p", false, 0, 0, 1, 1);  // a 1 x 1 record without pixels

  EXPECT_EQ(Obj_RedrawWhole(g), -1);  // the compositor's result
  ASSERT_EQ(g_composites.size(), 1u);
  const CompositeCall& c = g_composites[0];
  EXPECT_EQ(c.node, g);
  EXPECT_EQ(c.window, -1);
  EXPECT_EQ(c.nested, 1);
  EXPECT_EQ(c.canvas, 1);
  // The 30 x 20 canvas as inclusive corners: 30 - 1 = 29 and 20 - 1 = 19.
  EXPECT_EQ((Rect{c.x0, c.y0, c.x1, c.y1}), (Rect{0, 0, 29, 19}));
  EXPECT_EQ(c.offsetX, 0);

  EXPECT_EQ(Obj_RedrawWhole(plain), 0);
  EXPECT_EQ(Obj_RedrawWhole(nullptr), 0);
  // Still the one call from g: neither the record without pixels nor the null node reached the
  // compositor.
  EXPECT_EQ(g_composites.size(), 1u);
  g_dirtyCompositeTree = saved;
}

}  // namespace
