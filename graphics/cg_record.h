// The payload of a graphics object: one 32-bit image with its display state.
#pragma once
#include <cstdint>

struct TreeNode;

struct CgRecord {
  uint32_t rectCountPrev;
  uint32_t rectCountCur;
  int64_t drawnRect[4];     // left, top, right, bottom of what was drawn
  int64_t dirtyRect[4];     // inclusive, in this object's own pixels
  uint8_t hasDirty;
  uint8_t fullRedraw;
  int64_t refCount;
  int64_t x, y;             // pixels, relative to the parent object
  uint32_t width, height;
  int16_t opacity;          // 0..256
  int16_t maskLevel;        // 0..256
  int16_t maskSoftness;
  uint8_t blendMode;
  uint8_t visible;
  uint32_t* pixels;
  uint32_t* pixelBuffer;
  uint32_t loadedWidth, loadedHeight;
  uint8_t needsRedraw;
  int64_t x100, y100;       // hundredths of a pixel, always x*100 and y*100
};

// A new record with its defaults, stored as the node's payload; null for a
// null node or when memory runs out (reported as fatal 100010).
CgRecord* Obj_NewCgPayloadChecked(TreeNode* node);
// Frees the record and its pixel buffer.
void Cg_FreeRecord(CgRecord* rec);
