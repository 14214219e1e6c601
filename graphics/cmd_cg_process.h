// Command 2 changes the image of a destination graphics object with up to
// three source objects: resizing, rotation, pixel effects, text drawing,
// composition, masks, trimming, canvas margins, exchanging two objects and
// the Direct3D paste and capture. The handler resolves the objects, computes
// one rectangle and the common values, then performs the first operation
// whose parameter is given.
//
// The operations other than text drawing and exchange live in their own
// modules and are reached through g_cgProcessOps, filled at start-up; an
// empty slot answers through CgProcess_NotBuilt (a located report, -1).
#pragma once
#include <cstdint>

struct TreeNode;

// What an operation is given. Coordinates are inclusive, in pixels and in
// hundredths of a pixel; clamped to the destination's loaded size except
// for resize, composition, masks and canvas margins.
struct CgProcessArgs {
  const char* commandName;
  TreeNode* dest;
  TreeNode* source[3];     // null past sourceCount
  int32_t sourceCount;     // 0..3
  int64_t x0, y0, x1, y1;
  int64_t x0h, y0h, x1h, y1h;
  int64_t newWidth100, newHeight100;   // resize, hundredths (100..819200)
  int64_t value;           // V
  int64_t value2;          // V2
  int32_t mode;            // resize 10/21/31/41/51, rotate 11/12, effect number
  int32_t subMode;         // effect sub-mode
};

typedef int (*CgProcessOp)(const CgProcessArgs* args);

enum CgProcessSlot {
  CGP_RESIZE,          // Cg_Resize: mode, the rectangle and new size in hundredths, flag sourceCount > 0
  CGP_ROTATE,          // Cg_Rotate: mode 11 or 12, angle = value
  CGP_ROTATE_SMOOTH,   // Cg_RotateSmooth: angle = value
  CGP_EFFECT,          // Fx_Apply: effect = mode, subMode
  CGP_COMPOSE_OVER,    // Cg_ComposeOver
  CGP_COMPOSE_DUAL,    // Cg_ComposeOverDual
  CGP_CROSS_FADE,      // Cg_CrossFade: source 2, ratio = value
  CGP_MASK_DIFFERENT,  // Cg_MaskDifferent: byte = value
  CGP_MASK_EQUAL,      // Cg_MaskEqual: byte = value
  CGP_AUTO_TRIM,       // Cg_AutoTrim: sides = value, threshold = value2
  CGP_RESIZE_CANVAS,   // Cg_ResizeCanvas: margins x0, x1, y0, y1 unclamped
  CGP_GPU_PASTE,       // Gpu_PasteSprite(dest, source 1)
  CGP_GPU_CAPTURE,     // Gpu_CaptureScreen(dest, source 1)
  CGP_SLOTS
};

// Each slot's operation: 0 success, nonzero failure (after its own report).
extern CgProcessOp g_cgProcessOps[CGP_SLOTS];
// The name of a slot (reports and tests).
const char* CgProcess_SlotName(int slot);
// The answer of an empty slot: 900050 with the operation's name, -1.
int CgProcess_NotBuilt(int slot);

int Cmd_CgProcess();

// Error codes of command 2.
enum : uint32_t {
  CGP_ERR_BAD_NAME = 100242,   // an empty source name, as command 1 refuses it
  CGP_ERR_EXCHANGE_RECT = 101281,
  CGP_ERR_ROTATE_RECT = 101282,
  CGP_ERR_MOSAIC_RECT = 101283,
  CGP_ERR_SCATTER_RECT = 101284,
  CGP_ERR_GROUP_SOURCE = 101291,
  CGP_ERR_COPY_NO_SOURCE = 101296,
  CGP_ERR_EXCHANGE_NO_SOURCE = 101297,
  CGP_ERR_COMPOSE_NO_SOURCE = 101298,
};
