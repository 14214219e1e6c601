// Dirty rectangles: each group keeps one box per frame of the area that the
// compositor must redraw, in its own pixel coordinates.
#pragma once
#include <cstdint>

struct TreeNode;

constexpr int64_t DIRTY_EMPTY_LOW = 999999999;
constexpr int64_t DIRTY_EMPTY_HIGH = -999999999;

// Adds rect (clipped in place) to the node's record; -1 when it lies outside
// (rect then becomes four times -999999999).
int Dirty_UnionRect(TreeNode* node, int64_t rect[4]);
// Adds a plain object's whole area to every group above it.
int Dirty_AddLayerRect(TreeNode* node);
// Gathers a group's visible children into its box, then carries the box up.
int Obj_Invalidate(TreeNode* node);
void Obj_InvalidateChildren(TreeNode* group);
// The reset after present, from the first child of the graphics root.
void Dirty_ResetAll(TreeNode* firstNode);
