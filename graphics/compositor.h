// The CPU compositor: blends a window's object tree, back to front, into the
// window's picture inside the dirty rectangle of this frame; the same walk
// rebuilds a group's own canvas. Tone and saturation are applied into a
// working copy of a layer's pixels before it is blended. It works on the
// graphics records alone; the windows' records it reads are core state.
#pragma once
#include <cstdint>

#include "graphics/worker_pool.h"

struct TreeNode;
struct CgRecord;
struct WindowRecord;

// The working record of Soft_ClipRect: a layer and an area on one axis pair,
// the classes of both axes and the visible part.
struct ClipRecord {
  int64_t layerX, layerY;
  int32_t layerWidth, layerHeight;
  int64_t areaX, areaY;
  int32_t areaWidth, areaHeight;
  uint8_t verticalClass, horizontalClass;
  BlendRect result;   // source x, y, destination x, y, width, height
};

// Composes one window: -1 when composition failed, else g_quitRequested.
int Soft_DrawWindow(WindowRecord* w);
// node, window index (-1 none), nested, depth, offset, clip (inclusive, in
// the node's own coordinates), canvas flag. 0, or -1 after a fatal report.
int Soft_CompositeTree(TreeNode* node, int window, int nested, int depth, int64_t offsetX,
                       int64_t offsetY, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int canvas);
void Soft_ClipRect(ClipRecord* c);
void Soft_ExpandDirtyRect(CgRecord* rec);

// Row y of the source rectangle goes to row y - y0 of the destination; the
// alpha byte is copied unchanged. value: 0x00RRGGBB tone, or saturation 0..256.
void Soft_ApplyTone(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                    int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight,
                    int32_t value);
void Soft_ApplySaturation(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1,
                          int32_t y1, int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                          int32_t dstHeight, int32_t value);

// CPU window composites so far (one per composed window).
extern uint32_t g_softCompositeCount;

// Drawing window 0 through the off-screen device when a repaint is asked for
// (only while that device exists, which needs the animation-player library).
// Returns nonzero when the device drew the frame itself and the CPU
// composition is to be left out; null: no device.
extern int (*g_gpuDrawFrameHook)();
