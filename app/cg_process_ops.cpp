// Command 2's operations: the image routines of the effect, resize, rotate
// and composition modules, and the device's paste and capture, each called
// with the arguments the dispatcher worked out. The Direct3D paste and
// capture do nothing without the device (the animation-player library is
// missing).
#include "app/cg_process_ops.h"

#include "display/gpu.h"
#include "graphics/cmd_cg_process.h"
#include "graphics/compose.h"
#include "graphics/fx.h"
#include "graphics/resize.h"
#include "graphics/rotate.h"

namespace {

// The wrappers below share one signature, so a single table can hold routines whose parameter
// lists differ. Many of those routines take a byte flag, and it comes from sourceCount: only the
// low 8 bits survive, so 1 stays 1 but 256 would arrive as 0.
uint8_t Flag(const CgProcessArgs* a) { return uint8_t(a->sourceCount); }

int OpResize(const CgProcessArgs* a) {
  // Resize reads its rectangle from the x0h to y1h fields, not from the x0 to y1 fields that the
  // other rectangle operations use.
  return Cg_Resize(a->dest, a->source[0], a->x0h, a->y0h, a->x1h, a->y1h, a->newWidth100, a->newHeight100, Flag(a),
                   uint8_t(a->mode));
}

int OpRotate(const CgProcessArgs* a) {
  // Rotation takes its coordinates and value cast to 32 bits, while the composition wrappers pass
  // theirs on uncast.
  return Cg_Rotate(a->dest, a->source[0], int32_t(a->x0), int32_t(a->y0), int32_t(a->x1), int32_t(a->y1),
                   int32_t(a->value), Flag(a), uint8_t(a->mode));
}

int OpRotateSmooth(const CgProcessArgs* a) {
  return Cg_RotateSmooth(a->dest, a->source[0], int32_t(a->x0), int32_t(a->y0), int32_t(a->x1), int32_t(a->y1),
                         int32_t(a->value), Flag(a), uint8_t(a->mode));
}

int OpEffect(const CgProcessArgs* a) {
  // One entry serves every effect: mode goes first, and sourceCount is handed over whole instead
  // of through Flag.
  return Fx_Apply(a->mode, a->dest, a->source[0], int32_t(a->x0), int32_t(a->y0), int32_t(a->x1), int32_t(a->y1),
                  a->value, a->value2, a->sourceCount, a->subMode);
}

int OpComposeOver(const CgProcessArgs* a) {
  return Cg_ComposeOver(a->dest, a->source[0], a->x0, a->y0, a->x1, a->y1, Flag(a));
}

int OpComposeDual(const CgProcessArgs* a) {
  return Cg_ComposeOverDual(a->dest, a->source[0], a->x0, a->y0, a->x1, a->y1, Flag(a));
}

int OpCrossFade(const CgProcessArgs* a) {
  // The only operation here that reads source[1], so both source entries must be filled before the
  // call.
  return Cg_CrossFade(a->dest, a->source[0], a->source[1], a->x0, a->y0, a->x1, a->y1, a->value, Flag(a));
}

int OpMaskDifferent(const CgProcessArgs* a) {
  // The compared value is cut to a byte: 300 would arrive as 44.
  return Cg_MaskDifferent(a->dest, a->source[0], a->x0, a->y0, a->x1, a->y1, uint8_t(a->value), Flag(a));
}

int OpMaskEqual(const CgProcessArgs* a) {
  return Cg_MaskEqual(a->dest, a->source[0], a->x0, a->y0, a->x1, a->y1, uint8_t(a->value), Flag(a));
}

int OpAutoTrim(const CgProcessArgs* a) {
  return Cg_AutoTrim(a->dest, a->source[0], Flag(a), uint8_t(a->value), uint8_t(a->value2));
}

int OpResizeCanvas(const CgProcessArgs* a) {
  // The order here is x0, x1, y0, y1, with both x values first, unlike the rectangle calls above.
  return Cg_ResizeCanvas(a->dest, a->source[0], Flag(a), int32_t(a->x0), int32_t(a->x1), int32_t(a->y0),
                         int32_t(a->y1));
}

// Command 2 goes on as if the paste succeeded, whatever it answers.
int OpGpuPaste(const CgProcessArgs* a) {
  Gpu_PasteSprite(a->dest, a->source[0]);
  return 0;
}

// Unlike the paste, the capture's result goes back to the caller.
int OpGpuCapture(const CgProcessArgs* a) { return Gpu_CaptureScreen(a->dest, a->source[0]); }

}  // namespace

// Plain assignments, so a repeated call leaves the same table; slots not named here keep what they
// held.
void CgProcess_InstallOps() {
  g_cgProcessOps[CGP_RESIZE] = OpResize;
  g_cgProcessOps[CGP_ROTATE] = OpRotate;
  g_cgProcessOps[CGP_ROTATE_SMOOTH] = OpRotateSmooth;
  g_cgProcessOps[CGP_EFFECT] = OpEffect;
  g_cgProcessOps[CGP_COMPOSE_OVER] = OpComposeOver;
  g_cgProcessOps[CGP_COMPOSE_DUAL] = OpComposeDual;
  g_cgProcessOps[CGP_CROSS_FADE] = OpCrossFade;
  g_cgProcessOps[CGP_MASK_DIFFERENT] = OpMaskDifferent;
  g_cgProcessOps[CGP_MASK_EQUAL] = OpMaskEqual;
  g_cgProcessOps[CGP_AUTO_TRIM] = OpAutoTrim;
  g_cgProcessOps[CGP_RESIZE_CANVAS] = OpResizeCanvas;
  g_cgProcessOps[CGP_GPU_PASTE] = OpGpuPaste;
  g_cgProcessOps[CGP_GPU_CAPTURE] = OpGpuCapture;
}
