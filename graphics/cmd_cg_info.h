// Command 4: one fact about a graphics object into a script variable (an
// attribute, a user value, a search among a group's children, a pixel, an
// edge of the opaque area).
#pragma once
#include <cstdint>

struct TreeNode;

// Handler of the command table: 0, or -1 after a failed fetch or name, or
// when the object-point query lacks its point.
int Cmd_CgInfo();

// The pixel of a graphics object at a point in its window root's
// coordinates: mode 1 colour 0xRRGGBB, 2 alpha, any other 0xAARRGGBB as a
// signed 32-bit value; -1 outside the object or without pixels.
int64_t Obj_ReadPixel(TreeNode* node, int64_t x, int64_t y, int32_t mode);
