// Operations that combine two or three images (compose over, cross-fade,
// keep or clear where two images agree) or change the frame of one (trim to
// the visible pixels, grow or crop the canvas), the two row copies they share
// with the copy effects, and the window screen image.
#pragma once
#include <cstdint>

struct TreeNode;
struct CgRecord;

// Composition: the first object's whole image is placed with its top-left
// corner at (x0, y0) of the receiving image; x1 and y1 are not used. Each
// returns 0; an object without pixels changes nothing.
int Cg_ComposeOver(TreeNode* first, TreeNode* second, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                   uint8_t sourceCount);
int Cg_ComposeOverDual(TreeNode* first, TreeNode* second, int64_t x0, int64_t y0, int64_t x1,
                       int64_t y1, uint8_t sourceCount);
// The third object receives the cross-fade of the first and the second image
// with ratio min(v, 255) + 1 (v below 0 counts as 0).
int Cg_CrossFade(TreeNode* first, TreeNode* second, TreeNode* third, int64_t x0, int64_t y0,
                 int64_t x1, int64_t y1, int64_t v, uint8_t sourceCount);
int Cg_MaskDifferent(TreeNode* first, TreeNode* second, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                     uint8_t unused, uint8_t sourceCount);
int Cg_MaskEqual(TreeNode* first, TreeNode* second, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                 uint8_t unused, uint8_t sourceCount);

// Trim and canvas: the result replaces the first object's image, or goes to
// the second object when flag is set. 0, or -1 (nothing changed).
// Side mask bits: 8 top, 4 bottom, 2 left, 1 right; threshold as a signed byte.
int Cg_AutoTrim(TreeNode* first, TreeNode* second, uint8_t flag, uint8_t sideMask, uint8_t threshold);
int Cg_ResizeCanvas(TreeNode* first, TreeNode* second, uint8_t flag, int32_t left, int32_t right,
                    int32_t top, int32_t bottom);

// The inclusive rectangle of the source to the destination's pixel (0, 0).
void Cg_CopyRegion(uint32_t* dst, const uint32_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                   int32_t srcWidth, int32_t srcHeight, int32_t dstWidth);
// The source rectangle clipped to the source image, copied to the
// destination at (max(0, -sx0), max(0, -sy0)); rows and columns that would
// fall outside the destination are left out.
void Cg_BlitClipped(uint32_t* dst, const uint32_t* src, int64_t sx0, int64_t sy0, int64_t sx1,
                    int64_t sy1, int32_t srcWidth, int32_t srcHeight, int64_t dstX, int64_t dstY,
                    int32_t dstWidth, int32_t dstHeight);

// A window's screen image: a record of its own whose pixels are not a
// layer's pixel buffer (pixelBuffer stays null). It is freed only by
// Cg_FreeWindowScreen, never as a layer record. 0, or 1 after a report.
int Cg_AllocWindowScreen(int32_t windowIndex, int64_t width, int64_t height);
void Cg_FreeWindowScreen(int32_t windowIndex);
