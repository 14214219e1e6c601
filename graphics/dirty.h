// Dirty rectangles: each group keeps one box per frame of the area that the
// compositor must redraw, in its own pixel coordinates. Every operation that
// changes what a plain object covers or shows calls Dirty_AddLayerRect before
// the change (old area) and after it (new area); for a group, Obj_Invalidate.
#pragma once
#include <cstdint>

struct TreeNode;
struct CgRecord;

constexpr int64_t DIRTY_EMPTY_LOW = 999999999;
constexpr int64_t DIRTY_EMPTY_HIGH = -999999999;

// Gather a group's visible children before carrying its box upward. Always
// set in this engine; the compositor and presenter read it too.
extern uint8_t g_recompositeChildren;

// Adds rect (clipped in place) to the node's record; -1 when it lies outside
// (rect then becomes four times -999999999) or the record is missing.
int Dirty_UnionRect(TreeNode* node, int64_t rect[4]);
// Adds a plain object's whole area to every group above it.
int Dirty_AddLayerRect(TreeNode* node);
// Gathers a group's visible children into its box, then carries the box up.
int Obj_Invalidate(TreeNode* node);
void Obj_InvalidateChildren(TreeNode* group);
// Recomposites a group's whole canvas from its children.
int Obj_RedrawWhole(TreeNode* node);
// The reset after present, from the first child of the graphics root; the
// windows' screen images are reset too.
void Dirty_ResetAll(TreeNode* firstNode);
// One record's reset (groups and screen images).
void Dirty_ResetRecord(CgRecord* rec);

// The tree compositor (the CPU compositor; tests may put a fake in its place): node, window index (-1
// none), nested, depth, offset x and y, clip x0, y0, x1, y1 (inclusive), canvas
// flag. 0 or -1.
typedef int (*DirtyCompositeFn)(TreeNode* node, int window, int nested, int depth, int64_t offsetX,
                                int64_t offsetY, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                                int canvas);
extern DirtyCompositeFn g_dirtyCompositeTree;
