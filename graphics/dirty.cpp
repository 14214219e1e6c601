#include "graphics/dirty.h"

#include "core/obj_tree.h"
#include "graphics/cg_record.h"

static CgRecord* Rec(TreeNode* node) {
  return node ? static_cast<CgRecord*>(node->payload) : nullptr;
}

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
  for (TreeNode* c = node; c->parent && c->parent != g_objRoot; c = c->parent) {
    CgRecord* cr = Rec(c);
    if (!cr) break;
    r[0] += cr->x; r[2] += cr->x;
    r[1] += cr->y; r[3] += cr->y;
    Dirty_UnionRect(c->parent, r);
  }
  return 0;
}

void Obj_InvalidateChildren(TreeNode* group) {
  if (!group) return;
  TreeNode* c = group->firstChild;
  for (int32_t i = 0; i < group->childCount && c; i++, c = c->next) {
    if (c->group) {
      Obj_InvalidateChildren(c);
      continue;
    }
    CgRecord* cr = Rec(c);
    if (!cr || !cr->visible || cr->opacity == 0) continue;
    int64_t r[4] = {cr->x, cr->y, cr->x + int64_t(cr->width) - 1, cr->y + int64_t(cr->height) - 1};
    Dirty_UnionRect(group, r);
  }
}

int Obj_Invalidate(TreeNode* node) {
  CgRecord* rec = Rec(node);
  if (!rec) return -1;
  Obj_InvalidateChildren(node);
  int64_t r[4] = {rec->dirtyRect[0], rec->dirtyRect[1], rec->dirtyRect[2], rec->dirtyRect[3]};
  for (TreeNode* c = node; c && c != g_objRoot; c = c->parent) {
    CgRecord* cr = Rec(c);
    if (!cr) break;
    Dirty_UnionRect(c, r);
    r[0] += cr->x; r[2] += cr->x;
    r[1] += cr->y; r[3] += cr->y;
    if (c->parent == g_objRoot) break;
  }
  return 0;
}

void Dirty_ResetAll(TreeNode* firstNode) {
  for (TreeNode* n = firstNode; n; n = n->next) {
    if (!n->group) continue;
    if (CgRecord* rec = Rec(n)) {
      rec->rectCountPrev = rec->rectCountCur;
      rec->rectCountCur = 0;
      rec->needsRedraw = 0;
      rec->hasDirty = 0;
      rec->drawnRect[0] = rec->drawnRect[1] = DIRTY_EMPTY_LOW;
      rec->drawnRect[2] = rec->drawnRect[3] = DIRTY_EMPTY_HIGH;
    }
    Dirty_ResetAll(n->firstChild);
  }
}
