/*
 * Tracks which area of each object record needs redrawing and carries that area up the object
 * tree. A box starts in one node's pixel coordinates, is shifted by that node's position at each
 * level and is clipped by Dirty_UnionRect to every sized ancestor, so the walks below stop as soon
 * as nothing of it remains. Changes go into the box through Dirty_UnionRect, and Dirty_ResetAll
 * starts the next round by clearing the flags. Boxes are x0, y0, x1, y1 with inclusive corners.
 */
#include "graphics/dirty.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "core/obj_tree.h"
#include "core/window_state.h"
#include "graphics/cg_record.h"
#include "graphics/compositor.h"

// At 0, Obj_Invalidate carries up only the box already stored in the record.
uint8_t g_recompositeChildren = 1;
DirtyCompositeFn g_dirtyCompositeTree = Soft_CompositeTree;

static CgRecord* Rec(TreeNode* node) {
  return node ? static_cast<CgRecord*>(node->payload) : nullptr;
}

// Script positions are any 64-bit value; sums up the tree saturate instead
// of wrapping.
static int64_t SatAdd(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  // Overflow needs two operands of the same sign, so the sign of b alone tells which end was
  // passed.
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

static void Shift(int64_t r[4], int64_t dx, int64_t dy) {
  r[0] = SatAdd(r[0], dx);
  r[2] = SatAdd(r[2], dx);
  r[1] = SatAdd(r[1], dy);
  r[3] = SatAdd(r[3], dy);
}

// A record with zero width or height skips clipping and takes the box as given. In a 100 x 50
// record, {-5, 10, 20, 60} becomes {0, 10, 20, 49}.
int Dirty_UnionRect(TreeNode* node, int64_t rect[4]) {
  CgRecord* rec = Rec(node);
  if (!rec) return -1;
  int64_t w = rec->width, h = rec->height;
  if (w != 0 && h != 0) {
    if (rect[0] >= w || rect[1] >= h || rect[2] < 0 || rect[3] < 0) {
      for (int i = 0; i < 4; i++) rect[i] = DIRTY_EMPTY_HIGH;
      return -1;
    }
    if (rect[0] < 0) rect[0] = 0;
    if (rect[1] < 0) rect[1] = 0;
    if (rect[2] > w - 1) rect[2] = w - 1;
    if (rect[3] > h - 1) rect[3] = h - 1;
  }
  rec->needsRedraw = 1;
  // The first box after a reset replaces the stale numbers in dirtyRect; later ones only widen it.
  // rectCountCur rises only when a box is started, not on a merge.
  if (rec->rectCountCur == 0 || rec->hasDirty == 0) {
    for (int i = 0; i < 4; i++) rec->dirtyRect[i] = rect[i];
    rec->hasDirty = 1;
    rec->rectCountCur++;
  } else {
    if (rect[0] < rec->dirtyRect[0]) rec->dirtyRect[0] = rect[0];
    if (rect[1] < rec->dirtyRect[1]) rec->dirtyRect[1] = rect[1];
    if (rect[2] > rec->dirtyRect[2]) rec->dirtyRect[2] = rect[2];
    if (rect[3] > rec->dirtyRect[3]) rec->dirtyRect[3] = rect[3];
  }
  return 0;
}

int Dirty_AddLayerRect(TreeNode* node) {
  CgRecord* rec = Rec(node);
  if (!rec) return -1;
  int64_t r[4] = {0, 0, int64_t(rec->width) - 1, int64_t(rec->height) - 1};
  // Each pass turns r from c's coordinates into its parent's: a 10 x 10 object at (5, 7) gives {5,
  // 7, 14, 16}. The root itself gets no box.
  for (TreeNode* c = node; c->parent && c->parent != g_objRoot; c = c->parent) {
    CgRecord* cr = Rec(c);
    if (!cr) break;
    Shift(r, cr->x, cr->y);
    // Rejected at one level stays rejected above; shifting the marker by a
    // far-off position must not bring it back.
    if (Dirty_UnionRect(c->parent, r) != 0) break;
  }
  return 0;
}

void Obj_InvalidateChildren(TreeNode* group) {
  if (!group) return;
  TreeNode* c = group->firstChild;
  // Both the count and the next link end the walk, so neither can lead it past the list.
  for (int32_t i = 0; i < group->childCount && c; i++, c = c->next) {
    if (c->group) {
      Obj_InvalidateChildren(c);
      // The nested group's content is part of this group's area too: a
      // moved or hidden group must redraw what its nested groups showed.
      CgRecord* gr = Rec(c);
      // An inverted box holds no area, and shifting it could make it look like a real one.
      if (gr && gr->hasDirty && gr->dirtyRect[0] <= gr->dirtyRect[2] &&
          gr->dirtyRect[1] <= gr->dirtyRect[3]) {
        int64_t r[4] = {SatAdd(gr->dirtyRect[0], gr->x), SatAdd(gr->dirtyRect[1], gr->y),
                        SatAdd(gr->dirtyRect[2], gr->x), SatAdd(gr->dirtyRect[3], gr->y)};
        Dirty_UnionRect(group, r);
      }
      continue;
    }
    CgRecord* cr = Rec(c);
    if (!cr || !cr->visible || cr->opacity == 0) continue;
    // A named mask at level 0 keeps the object out of the box, like zero opacity.
    if (cr->maskName && cr->maskName[0] && cr->maskLevel == 0) continue;
    if (cr->textureKind != 0) continue;
    int64_t r[4] = {cr->x, cr->y, SatAdd(cr->x, int64_t(cr->width) - 1),
                    SatAdd(cr->y, int64_t(cr->height) - 1)};
    Dirty_UnionRect(group, r);
  }
}

int Obj_Invalidate(TreeNode* node) {
  CgRecord* rec = Rec(node);
  if (!rec) return -1;
  if (g_recompositeChildren) Obj_InvalidateChildren(node);
  // Works on a copy, because Dirty_UnionRect clips its argument in place and Shift moves it to the
  // next level.
  int64_t r[4] = {rec->dirtyRect[0], rec->dirtyRect[1], rec->dirtyRect[2], rec->dirtyRect[3]};
  for (TreeNode* c = node; c && c != g_objRoot; c = c->parent) {
    CgRecord* cr = Rec(c);
    if (!cr || Dirty_UnionRect(c, r) != 0) break;
    Shift(r, cr->x, cr->y);
    if (c->parent == g_objRoot) break;
  }
  return 0;
}

int Obj_RedrawWhole(TreeNode* node) {
  CgRecord* rec = Rec(node);
  if (!rec) return 0;
  // Nothing to compose into without a canvas.
  if (!Cg_HasPixels(rec) || !g_dirtyCompositeTree) return 0;
  // The whole canvas is recomposed; the group's own box for the window is
  // kept as it was.
  int64_t saved[4];
  memcpy(saved, rec->dirtyRect, sizeof saved);
  const uint8_t savedHasDirty = rec->hasDirty;
  rec->dirtyRect[0] = rec->dirtyRect[1] = 0;
  rec->dirtyRect[2] = int64_t(rec->width) - 1;
  rec->dirtyRect[3] = int64_t(rec->height) - 1;
  rec->hasDirty = 1;
  // Only the box and hasDirty are put back below; fullRedraw stays set when this returns.
  rec->fullRedraw = 1;
  const int result = g_dirtyCompositeTree(node, -1, 1, 0, 0, 0, 0, 0, int64_t(rec->width) - 1,
                                          int64_t(rec->height) - 1, 1);
  memcpy(rec->dirtyRect, saved, sizeof saved);
  rec->hasDirty = savedHasDirty;
  return result;
}

void Dirty_ResetRecord(CgRecord* rec) {
  if (!rec) return;
  rec->rectCountPrev = rec->rectCountCur;
  // dirtyRect keeps its old numbers; with hasDirty at 0 the next union overwrites them.
  rec->rectCountCur = 0;
  rec->needsRedraw = 0;
  rec->hasDirty = 0;
  rec->drawnRect[0] = rec->drawnRect[1] = DIRTY_EMPTY_LOW;
  rec->drawnRect[2] = rec->drawnRect[3] = DIRTY_EMPTY_HIGH;
}

static void ResetGroups(TreeNode* first) {
  for (TreeNode* n = first; n; n = n->next) {
    // Plain objects are skipped, since only groups gather boxes here.
    if (!n->group) continue;
    Dirty_ResetRecord(Rec(n));
    ResetGroups(n->firstChild);
  }
}

void Dirty_ResetAll(TreeNode* firstNode) {
  ResetGroups(firstNode);
  for (WindowRecord& w : g_windows) Dirty_ResetRecord(w.screenImage);
}
