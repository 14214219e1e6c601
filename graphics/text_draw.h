// Drawing one character into a graphics object's image: the glyph of the
// current text slot, coloured by a gradient over its cell, written or blended
// at a pen position, optionally stamped several times for an outline or a
// drop shadow. There is no line breaking: the caller advances the pen.
#pragma once
#include <cstdint>

struct TreeNode;

// Corner colours (0x00RRGGBB) top-left, top-right, bottom-left,
// bottom-right. colour2 0xFFFFFFFF means colour1. Directions above 3 take
// direction 0's corners; a mode above 8 is drawn solid, as mode 0.
void CgText_CornerColours(int mode, int direction, uint32_t colour1, uint32_t colour2, uint32_t corners[4]);

// One character (length 1 or 2 bytes) at pen (x, y). stamp 0 draws once,
// 1..10 nine times around the pen (an outline that far out), 11 and above
// three times to the right, below and both by stamp - 10 (a shadow); a
// negative stamp draws once. Returns the pen advance (the measured width),
// also when the cell does not fit and nothing is drawn; when no glyph can
// be made nothing is drawn and the advance is 0.
int32_t CgText_DrawChar(const uint8_t* ch, int length, uint32_t colour1, uint32_t colour2, int gradientMode,
                        int direction, int32_t size, int32_t lineHeight, int32_t bold, int32_t smoothing,
                        int64_t stamp, int64_t x, int64_t y, int blendFlag, TreeNode* dest);

// One stamp of the glyph last rendered in the current slot; false when the
// area the cell covers is not wholly inside the image (nothing is written).
bool CgText_BlitGlyphSmooth(const uint32_t corners[4], int direction, int32_t size, int32_t lineHeight,
                            int64_t x, int64_t y, int blendFlag, TreeNode* dest);
bool CgText_BlitGlyphSharp(const uint32_t corners[4], int direction, int32_t size, int32_t lineHeight,
                           int64_t x, int64_t y, int blendFlag, TreeNode* dest);

// The blend of one smooth-glyph pixel: coverage 0..255 over the pixel's
// alpha a gives alpha a' = (k + a - (k * a >> 8) - 1) & 255 with k =
// coverage + 1, and each colour channel moves toward the colour by
// (colour - old) * k / (a' + 1), truncating.
uint32_t CgText_BlendPixel(uint32_t old, uint32_t colour, uint32_t coverage);
// The same blend for n pixels that are all opaque (where it gives alpha
// 255 and each channel o + (c - o) * k / 256, truncating), colour per pixel
// from colours[], coverage from coverage[]: byte for byte CgText_BlendPixel.
void CgText_BlendRowOverOpaque(uint32_t* pixels, const uint32_t* colours, const uint8_t* coverage, int32_t n);
// The same with one colour for every pixel.
void CgText_BlendRowOverOpaqueSolid(uint32_t* pixels, uint32_t colour, const uint8_t* coverage, int32_t n);
// x / d truncating toward zero for |x| <= 65536 and d in 1..256, without a
// division.
int32_t CgText_DivideSmall(int32_t x, int32_t d);
