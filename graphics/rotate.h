// Turning a whole image about its centre by whole degrees, keeping its size:
// nearest-neighbour rows that clear what they do not cover (mode 11) or write
// only the covered span (mode 12), and interpolating rows. Positions are 16.16
// fixed point from a sine and cosine truncated to 1/65536.
#pragma once
#include <cstdint>

struct TreeNode;

enum : uint8_t { ROT_MODE_NEAREST = 11, ROT_MODE_SPAN = 12 };

// first supplies the pixels; with flag set the result goes to second. The
// rectangle is not used. 0, or -1 when no output buffer could be had.
int Cg_Rotate(TreeNode* first, TreeNode* second, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
              int32_t angle, uint8_t flag, uint8_t mode);
int Cg_RotateSmooth(TreeNode* first, TreeNode* second, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                    int32_t angle, uint8_t flag, uint8_t mode);

// Row routines: destination, source, source width and height, destination
// width and height (equal to the source's), angle in degrees.
void Cg_RotateNearest(uint32_t* dst, const uint32_t* src, int32_t srcWidth, int32_t srcHeight,
                      int32_t dstWidth, int32_t dstHeight, int32_t angle);
void Cg_RotateNearestSpan(uint32_t* dst, const uint32_t* src, int32_t srcWidth, int32_t srcHeight,
                          int32_t dstWidth, int32_t dstHeight, int32_t angle);
void Cg_RotateBilinear(uint32_t* dst, const uint32_t* src, int32_t srcWidth, int32_t srcHeight,
                       int32_t dstWidth, int32_t dstHeight, int32_t angle);

// The angle the routines use: the truncating remainder by 360, with a
// negative remainder taken as the same turn counted the other way (-90 turns
// like 270).
int32_t Cg_RotateNormalize(int32_t angle);
// trunc(65536 sin) and trunc(65536 cos) of a normalised angle.
void Cg_RotateSinCos(int32_t angle, int32_t* S, int32_t* C);
// The four turned corners (x, y pairs, corners 0..3).
void Cg_RotateCorners(int32_t W, int32_t H, int32_t angle, int32_t corners[8]);
// The covered span [start, end) of destination row k at a normalised angle
// that is not a multiple of 90; mode 12 uses the narrower margins.
void Cg_RotateRowSpan(int32_t W, int32_t H, int32_t angle, int32_t k, uint8_t mode, int32_t* start,
                      int32_t* end);
