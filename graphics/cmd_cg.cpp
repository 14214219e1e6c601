// Command 1: the scripts' way to show an image. It creates a graphics object
// (plain, group canvas, or sharing another object's record) and applies every
// given parameter in one fixed order, marking the areas it changes dirty.
// Command 3 deletes graphics objects.
#include "graphics/cmd_cg.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/app.h"
#include "core/err.h"
#include "core/obj_tree.h"
#include "core/str.h"
#include "core/tables.h"
#include "graphics/cg_record.h"
#include "graphics/dirty.h"
#include "graphics/pixel_kernels.h"
#include "script/args.h"
#include "script/script_files.h"
#include "script/var.h"

TreeNode* g_captureLayer = nullptr;
uint8_t g_gpuDirectDraw = 0;
int (*g_cgRebuildLayerTexturesHook)(CgRecord* rec, int64_t tile, int limitX, int limitY) = nullptr;
void (*g_cgDrawFrameHook)() = nullptr;

namespace {

constexpr uint32_t CMD_CG_CREATE = 1;
constexpr uint32_t CMD_CG_DELETE = 3;

// Parameter ids of command 1.
enum : uint32_t {
  P_NAME = 0, P_INDEX = 1, P_VISIBLE = 2, P_OPACITY = 3, P_X = 4, P_Y = 5, P_Z = 6,
  P_SATURATION = 7, P_TONE = 8, P_WIDTH = 9, P_HEIGHT = 10,
  P_TILE = 24, P_TEXTURE = 25, P_CAPTURE = 26, P_DRAW = 27, P_X100 = 28, P_Y100 = 29,
  P_SCALE_X = 30, P_SCALE_Y = 31, P_ROTATION = 32, P_GPU_VALUE = 35, P_GPU_LEVEL = 40,
  P_GPU_TONE = 41, P_GPU_SWITCH = 42, P_PARTNER = 43, P_GPU_FACTOR = 44, P_RESIZE = 45,
  P_FILE = 46, P_SHARE = 47, P_MASK_IMAGE = 48, P_MASK_LEVEL = 50, P_MASK_NAME = 51,
  P_MASK_INDEX = 52, P_MASK_SOFTNESS = 53, P_BLEND = 54, P_USER1 = 56, P_USER2 = 57,
};

constexpr uint32_t ERR_BAD_NAME = 100242;
constexpr uint32_t ERR_GROUP_WITH_IMAGE = 101280;
constexpr uint32_t ERR_NO_OBJECT = 101230;
constexpr uint32_t ERR_NO_Z = 100240;
constexpr uint32_t ERR_NO_SHARED = 101250;
constexpr uint32_t ERR_CANVAS_SIZE = 100243;

constexpr int64_t MAX_LEVEL = 256;
constexpr int64_t MAX_TONE = 0x1000000;
constexpr int64_t MAX_BLEND_MODE = 18;
// A position in pixels must keep its hundredths inside 64 bits.
constexpr int64_t MAX_POSITION = std::numeric_limits<int64_t>::max() / 100;
// Texture tiles are at most 512 x 256 texels.
constexpr int TEXTURE_LIMIT_X = 512;
constexpr int TEXTURE_LIMIT_Y = 256;
// Script strings are at most 4095 bytes; an index adds a point and 20 digits.
constexpr size_t INDEXED_NAME_SIZE = VM_ARG_STRING_SIZE + 32;
// Graphics-object names may not contain blanks.
constexpr int NAME_BLANKS = 0;

// "レイヤ画像とマスクレイヤ画像のサイズが異なります。"
const char MASK_SIZE_TEXT[] =
    "\x83\x8c\x83\x43\x83\x84\x89\xe6\x91\x9c\x82\xc6\x83\x7d\x83\x58\x83\x4e\x83\x8c\x83\x43"
    "\x83\x84\x89\xe6\x91\x9c\x82\xcc\x83\x54\x83\x43\x83\x59\x82\xaa\x88\xd9\x82\xc8\x82\xe8"
    "\x82\xdc\x82\xb7\x81\x42";

// "CG_TEX エラー."
const char CG_TEX_TEXT[] = "CG_TEX \x83\x47\x83\x89\x81\x5b.";

bool Given(uint32_t p) { return g_argSlot[p] != 0; }
int64_t Int(uint32_t p) { return g_argInt[g_argSlot[p]]; }
uint32_t Op(uint32_t p) { return g_argOp[g_argSlot[p]]; }
const char* Str(uint32_t p) {
  const char* s = Given(p) ? g_argStr[g_argSlot[p]] : nullptr;
  return s ? s : "";
}

const char* CommandName(uint32_t command) {
  return g_cmdNames[command] ? g_cmdNames[command] : "";
}

const char* ParamName(uint32_t p) {
  const char* const* names = g_cmdParamNames[CMD_CG_CREATE];
  return names && p < g_cmdParamCount[CMD_CG_CREATE] && names[p] ? names[p] : "";
}

// The reports of this command's own checks are not fatal: the box is shown,
// the command ends and the script goes on (running out of memory, reported
// where the buffers are made, still ends the game).
constexpr uint8_t NOT_FATAL = 0;

// The command table's range checks come from a data file; a value the
// handler stores into a narrow field or uses as an index is checked again
// here, with the report the table's check would have given.
bool InRange(uint32_t p, int64_t v, int64_t lo, int64_t hi) {
  if (v >= lo && v <= hi) return true;
  Err_ReportAtLineFmt(VM_ERR_RANGE, 1, CommandName(CMD_CG_CREATE), ParamName(p), v, lo, hi);
  return false;
}

// op clamped lo..hi: = takes the value as it stands (and must lie inside);
// the other operators are held inside both bounds, whatever the sign of the
// operand.
bool ApplyClamped(uint32_t p, int64_t current, int64_t lo, int64_t hi, int64_t* out) {
  uint32_t op = Op(p);
  int64_t v = Vm_ApplyAssignOpClamped(op, current, Int(p), lo, hi);
  if (op == 0) {
    if (!InRange(p, v, lo, hi)) return false;
  } else {
    if (v < lo) v = lo;
    if (v > hi) v = hi;
  }
  *out = v;
  return true;
}

int64_t FloatToInt(float f) {
  // The stored rotation came from a 64-bit value; one at the edge of the
  // range rounds up to 2^63 as a float, which no integer holds.
  if (!(f == f)) return 0;
  if (f >= 9.2233720368547758e18f) return std::numeric_limits<int64_t>::max();
  if (f <= -9.2233720368547758e18f) return std::numeric_limits<int64_t>::min();
  return int64_t(f);
}

// name, or name "." index (64-bit decimal), into out (INDEXED_NAME_SIZE bytes).
void BuildIndexedName(char* out, const char* name, bool hasIndex, int64_t index) {
  if (hasIndex) snprintf(out, INDEXED_NAME_SIZE, "%s.%" PRId64, name, index);
  else snprintf(out, INDEXED_NAME_SIZE, "%s", name);
}

// What the steps of command 1 share. The record is null only for a node that
// exists without one: the steps that change a record then do nothing.
struct CreateState {
  TreeNode* node;
  CgRecord* rec;
  bool group;
  bool changed;
  bool created;        // made by this command (a group already has its canvas)
  const char* path;    // resolved object name
  int64_t width;       // parameters 9 and 10, -1 when absent
  int64_t height;
};

void MarkDirty(const CreateState& s) {
  if (s.group) Obj_Invalidate(s.node);
  else Dirty_AddLayerRect(s.node);
}

// The record of the plain object with this script name (its resolved path in
// path); null when there is none, with *failed set after a bad-name report.
CgRecord* FindPlainRecord(const char* name, char* path, bool* failed) {
  *failed = false;
  if (Obj_ResolveName(path, name, g_cgNameBase, NAME_BLANKS) < 0) {
    *failed = true;
    return nullptr;
  }
  TreeNode* n = Obj_FindByPath(g_objRoot, path, 0);
  return n ? static_cast<CgRecord*>(n->payload) : nullptr;
}

// A group canvas side below 1 is kept as 0: the record then shows no pixels.
int64_t CanvasSide(int64_t v) { return v < 1 ? 0 : v; }

// Step: find or create the node. 1 go on, 0 return 0, -1 return -1.
int FindOrCreate(CreateState& s, int64_t zKey) {
  s.node = Obj_FindByPath(g_objRoot, s.path, s.group ? 1 : 0);
  s.rec = s.node ? static_cast<CgRecord*>(s.node->payload) : nullptr;
  if (s.node) return 1;

  const char* cmd = CommandName(CMD_CG_CREATE);
  if (s.group) {
    if (Given(P_FILE) || Given(P_SHARE)) {
      Err_ReportAtLineFmt(ERR_GROUP_WITH_IMAGE, NOT_FATAL, cmd);
      return -1;
    }
    if (!Given(P_WIDTH) || !Given(P_HEIGHT) || zKey == -1) return 0;
    if (!Cg_CreateGroup(s.path, CanvasSide(s.width), CanvasSide(s.height), zKey)) return -1;
    s.node = Obj_FindByPath(g_objRoot, s.path, 1);
    s.rec = s.node ? static_cast<CgRecord*>(s.node->payload) : nullptr;
    s.created = true;
    return s.rec ? 1 : -1;
  }
  if (!Given(P_FILE) && !Given(P_SHARE)) {
    if (g_optionBytes[1]) {
      Err_ReportAtLineFmt(ERR_NO_OBJECT, NOT_FATAL, cmd, s.path);
      return -1;
    }
    return 0;
  }
  if (zKey == -1) {
    Err_ReportAtLineFmt(ERR_NO_Z, NOT_FATAL, cmd);
    return -1;
  }
  // The shared record is found before the node is made, so that a missing
  // one (or an empty name) leaves no node without a record behind.
  CgRecord* shared = nullptr;
  if (!Given(P_FILE)) {
    char sharedPath[OBJ_PATH_SIZE] = "";
    bool failed = false;
    if (Str(P_SHARE)[0]) shared = FindPlainRecord(Str(P_SHARE), sharedPath, &failed);
    if (failed) return -1;
    if (!shared) {
      Err_ReportAtLineFmt(ERR_NO_SHARED, NOT_FATAL, cmd, sharedPath);
      return -1;
    }
  }
  s.node = Obj_Create(g_objRoot, s.path, 0, zKey);
  if (!s.node) return -1;
  s.rec = shared ? Obj_AttachPayload(s.node, shared) : Obj_NewCgPayloadChecked(s.node);
  if (!s.rec) {
    Obj_Delete(s.node);
    s.node = nullptr;
    return -1;
  }
  // A node that shows an existing record appears on screen: its area is new.
  if (shared) s.changed = true;
  s.created = true;
  return 1;
}

// The steps below run in this order after the node is found or made; each
// gives 0 to go on or -1 to end the command (everything applied before stays).

int StepImage(CreateState& s) {
  if (!Given(P_FILE)) return 0;
  if (s.group) {
    Err_ReportAtLineFmt(ERR_GROUP_WITH_IMAGE, NOT_FATAL, CommandName(CMD_CG_CREATE));
    return -1;
  }
  if (!s.rec) return 0;
  Dirty_AddLayerRect(s.node);
  if (Cg_LoadImage(s.rec, Str(P_FILE), CommandName(CMD_CG_CREATE)) != 0) {
    g_quitRequested = 1;
    return -1;
  }
  s.changed = true;
  return 0;
}

// Every pixel's alpha becomes the blue byte of the same pixel of the mask.
// Both records have pixels of the same size.
void CopyBlueToAlpha(CgRecord* rec, const CgRecord* mask) {
  uint64_t n = uint64_t(rec->width) * rec->height;
  uint32_t* p = Cg_BeginWrite(rec);
  const uint32_t* m = mask->pixels;
  // The mask may be this very record: only alpha bytes are written, and only
  // blue bytes are read.
  for (uint64_t i = 0; i < n; i++) p[i] = (p[i] & 0x00ffffffu) | ((m[i] & 0xffu) << 24);
}

int StepMaskImage(CreateState& s) {
  if (!s.rec || !Given(P_MASK_IMAGE) || !Str(P_MASK_IMAGE)[0]) return 0;
  char path[OBJ_PATH_SIZE];
  bool failed = false;
  CgRecord* mask = FindPlainRecord(Str(P_MASK_IMAGE), path, &failed);
  if (failed) return -1;
  // A mask object that has no pixels (yet) is no mask.
  if (!Cg_HasPixels(mask)) return 0;
  if (mask->width != s.rec->width || mask->height != s.rec->height) {
    Err_ShowBox(nullptr, "%s", MASK_SIZE_TEXT);
    g_quitRequested = 1;
    return -1;
  }
  // An object that is only its 1 x 1 placeholder has no pixels to write.
  if (!Cg_HasPixels(s.rec)) return 0;
  MarkDirty(s);
  CopyBlueToAlpha(s.rec, mask);
  s.rec->hasAlpha = 1;
  s.changed = true;
  return 0;
}

int StepMaskName(CreateState& s) {
  if (!s.rec || !Given(P_MASK_NAME)) return 0;
  char mask[INDEXED_NAME_SIZE];
  BuildIndexedName(mask, Str(P_MASK_NAME), Given(P_MASK_INDEX), Given(P_MASK_INDEX) ? Int(P_MASK_INDEX) : 0);
  char old[CG_TEXT_SIZE];
  Str_Copy(old, sizeof old, s.rec->maskName ? s.rec->maskName : "");
  Cg_SetText(s.rec->maskName, mask);
  if (s.rec->maskName && strcmp(old, s.rec->maskName) != 0) s.changed = true;
  return 0;
}

int StepVisible(CreateState& s) {
  if (!s.rec || !Given(P_VISIBLE)) return 0;
  int64_t v = Int(P_VISIBLE);
  if (v == s.rec->visible) return 0;
  MarkDirty(s);
  s.rec->visible = uint8_t(v);
  s.changed = true;
  return 0;
}

int StepOpacity(CreateState& s) {
  if (!s.rec || !Given(P_OPACITY)) return 0;
  int64_t v;
  if (!ApplyClamped(P_OPACITY, s.rec->opacity, 0, MAX_LEVEL, &v)) return -1;
  if (v == s.rec->opacity) return 0;
  s.rec->opacity = int16_t(v);
  MarkDirty(s);
  s.changed = true;
  return 0;
}

// Position in pixels (inHundredths false) or hundredths of a pixel; the
// other unit follows.
int ApplyPosition(CreateState& s, uint32_t p, int64_t* pixels, int64_t* hundredths, bool inHundredths) {
  if (!Given(p)) return 0;
  int64_t& field = inHundredths ? *hundredths : *pixels;
  int64_t v = Vm_ApplyAssignOp(Op(p), field, Int(p));
  if (!inHundredths && !InRange(p, v, -MAX_POSITION, MAX_POSITION)) return -1;
  if (v == field) return 0;
  if (!g_gpuDirectDraw) MarkDirty(s);
  if (inHundredths) {
    *hundredths = v;
    *pixels = v / 100;
  } else {
    *pixels = v;
    *hundredths = v * 100;
  }
  s.changed = true;
  return 0;
}

int StepPosition(CreateState& s) {
  if (!s.rec) return 0;
  CgRecord* r = s.rec;
  if (ApplyPosition(s, P_X, &r->x, &r->x100, false) != 0) return -1;
  if (ApplyPosition(s, P_X100, &r->x, &r->x100, true) != 0) return -1;
  if (ApplyPosition(s, P_Y, &r->y, &r->y100, false) != 0) return -1;
  return ApplyPosition(s, P_Y100, &r->y, &r->y100, true);
}

template <typename T>
void StoreIfChanged(CreateState& s, T& field, int64_t v) {
  if (int64_t(field) == v) return;
  field = T(v);
  s.changed = true;
}

// Parameter p op clamped lo..hi into field; a change when it differs.
template <typename T>
int StoreClamped(CreateState& s, uint32_t p, T& field, int64_t lo, int64_t hi) {
  if (!Given(p)) return 0;
  int64_t v;
  if (!ApplyClamped(p, field, lo, hi, &v)) return -1;
  StoreIfChanged(s, field, v);
  return 0;
}

int StepTone(CreateState& s) {
  if (!s.rec) return 0;
  if (StoreClamped(s, P_TONE, s.rec->tone, 0, MAX_TONE) != 0) return -1;
  if (StoreClamped(s, P_SATURATION, s.rec->saturation, 0, MAX_LEVEL) != 0) return -1;
  // Neutral again: the toned copy is no longer what is drawn.
  if (s.rec->tone == CG_NEUTRAL_TONE && s.rec->saturation == CG_NEUTRAL_SATURATION)
    s.rec->pixels = s.rec->pixelBuffer;
  return 0;
}

uint32_t StoredSide(int64_t v) {
  v = CanvasSide(v);
  return v > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(v);
}

// A group's canvas at its new width and height: transparent, wholly dirty,
// recomposited from the children.
int ApplyGroupSize(CreateState& s) {
  CgRecord* rec = s.rec;
  Obj_Invalidate(s.node);
  int64_t w = Given(P_WIDTH) ? s.width : rec->width;
  int64_t h = Given(P_HEIGHT) ? s.height : rec->height;
  if (w < 1 || h < 1) {
    // Only the size is kept; the old canvas stays allocated but is never
    // read while a side is 0.
    rec->width = rec->loadedWidth = StoredSide(w);
    rec->height = rec->loadedHeight = StoredSide(h);
    return 0;
  }
  // The record keeps its old size and canvas when the new one cannot be made.
  uint32_t* px = Cg_AllocPixels(w, h, s.path);
  if (!px) return -1;
  for (int64_t y = 0; y < h; y++) g_pixelKernels.zeroBytes(px + y * w, int32_t(4 * w));
  Cg_SetPixelBuffer(rec, px, uint32_t(w), uint32_t(h));
  rec->fullRedraw = 1;
  rec->hasDirty = 1;
  rec->dirtyRect[0] = rec->dirtyRect[1] = 0;
  rec->dirtyRect[2] = w - 1;
  rec->dirtyRect[3] = h - 1;
  Obj_Invalidate(s.node);
  Obj_RedrawWhole(s.node);
  return 0;
}

// A new canvas for a loaded image, opaque black, the old picture in its
// top-left corner.
int ApplyImageCanvas(CreateState& s) {
  const char* cmd = CommandName(CMD_CG_CREATE);
  if (!Given(P_WIDTH) || !Given(P_HEIGHT)) {
    Err_ReportAtLineFmt(ERR_CANVAS_SIZE, NOT_FATAL, cmd);
    return -1;
  }
  int64_t width = s.width, height = s.height;
  if (width < 1 || height < 1) {
    uint32_t p = width < 1 ? P_WIDTH : P_HEIGHT;
    Err_ReportAtLineFmt(VM_ERR_BELOW, NOT_FATAL, cmd, ParamName(p), Int(p), int64_t(1));
    return -1;
  }
  CgRecord* rec = s.rec;
  Dirty_AddLayerRect(s.node);
  // The old picture is taken untoned: the new canvas is toned when drawn.
  Cg_BeginWrite(rec);
  uint32_t* px = Cg_AllocPixels(width, height, s.path);
  if (!px) return -1;
  for (int64_t y = 0; y < height; y++) g_pixelKernels.fillDwords(px + y * width, int32_t(4 * width), 0xff000000u);
  if (Cg_HasPixels(rec)) {
    int64_t cw = width < int64_t(rec->width) ? width : int64_t(rec->width);
    int64_t ch = height < int64_t(rec->height) ? height : int64_t(rec->height);
    for (int64_t y = 0; y < ch; y++)
      g_pixelKernels.copyBytes(px + y * width, rec->pixels + uint64_t(y) * rec->width, int32_t(4 * cw));
  }
  Cg_SetPixelBuffer(rec, px, uint32_t(width), uint32_t(height));
  Dirty_AddLayerRect(s.node);
  s.changed = true;
  return 0;
}

int StepCanvas(CreateState& s) {
  if (!s.rec || (!Given(P_WIDTH) && !Given(P_HEIGHT))) return 0;
  if (s.group) {
    // A group made just now already has this very canvas.
    return s.created ? 0 : ApplyGroupSize(s);
  }
  if (!Given(P_FILE)) {
    s.changed = true;
    return 0;
  }
  return ApplyImageCanvas(s);
}

int StepMaskLevelAndBlend(CreateState& s) {
  if (!s.rec) return 0;
  CgRecord* rec = s.rec;
  if (StoreClamped(s, P_MASK_LEVEL, rec->maskLevel, 0, MAX_LEVEL) != 0) return -1;
  if (Given(P_MASK_SOFTNESS)) StoreIfChanged(s, rec->maskSoftness, int16_t(uint16_t(Int(P_MASK_SOFTNESS))));
  if (Given(P_BLEND)) {
    // The compositor indexes its row tables by the mode.
    int64_t mode = int64_t(uint8_t(Int(P_BLEND)));
    if (!InRange(P_BLEND, mode, 0, MAX_BLEND_MODE)) return -1;
    StoreIfChanged(s, rec->blendMode, mode);
  }
  return 0;
}

int StepTextures(CreateState& s) {
  if (!Given(P_TEXTURE) || Int(P_TEXTURE) != 1 || !g_useDirect3D) return 0;
  if (!s.rec) {
    Err_ShowBox("Error", "%s", CG_TEX_TEXT);
    return -1;
  }
  if (s.rec->textureKind == 0) s.rec->textureKind = 1;
  int64_t tile = Given(P_TILE) ? Int(P_TILE) - 1 : 0;
  if (g_cgRebuildLayerTexturesHook &&
      g_cgRebuildLayerTexturesHook(s.rec, tile, TEXTURE_LIMIT_X, TEXTURE_LIMIT_Y) != 0)
    return -1;
  s.changed = true;
  return 0;
}

int StepCapture(CreateState& s) {
  if (!Given(P_CAPTURE)) return 0;
  if (Int(P_CAPTURE) == 1) g_captureLayer = s.node;
  else if (Int(P_CAPTURE) == 0) g_captureLayer = nullptr;
  return 0;
}

int StepGpuValues(CreateState& s) {
  CgRecord* rec = s.rec;
  if (!rec) return 0;
  if (Given(P_SCALE_X)) StoreIfChanged(s, rec->scaleX, Vm_ApplyAssignOp(Op(P_SCALE_X), rec->scaleX, Int(P_SCALE_X)));
  if (Given(P_SCALE_Y)) StoreIfChanged(s, rec->scaleY, Vm_ApplyAssignOp(Op(P_SCALE_Y), rec->scaleY, Int(P_SCALE_Y)));
  for (uint32_t i = 0; i < 3; i++) {
    uint32_t p = P_ROTATION + i;
    if (!Given(p)) continue;
    float f = float(Vm_ApplyAssignOp(Op(p), FloatToInt(rec->gpuRotation[i]), Int(p)));
    if (f != rec->gpuRotation[i]) {
      rec->gpuRotation[i] = f;
      s.changed = true;
    }
  }
  for (uint32_t i = 0; i < 5; i++) {
    uint32_t p = P_GPU_VALUE + i;
    if (Given(p)) StoreIfChanged(s, rec->gpuValues[i], Vm_ApplyAssignOp(Op(p), rec->gpuValues[i], Int(p)));
  }
  if (StoreClamped(s, P_GPU_LEVEL, rec->gpuLevel, 0, MAX_LEVEL) != 0) return -1;
  if (StoreClamped(s, P_GPU_TONE, rec->gpuTone, 0, MAX_TONE) != 0) return -1;
  if (Given(P_GPU_SWITCH)) StoreIfChanged(s, rec->gpuSwitch, uint8_t(Int(P_GPU_SWITCH)));
  if (Given(P_PARTNER)) {
    Cg_SetText(rec->gpuPartnerName, Str(P_PARTNER));
    s.changed = true;
  }
  if (StoreClamped(s, P_GPU_FACTOR, rec->gpuFactor, 0, MAX_LEVEL) != 0) return -1;
  return StoreClamped(s, P_RESIZE, rec->resizeSwitch, 0, 1);
}

int StepDrawFrame(CreateState& s) {
  if (!Given(P_DRAW) || !g_useDirect3D) return 0;
  if (g_cgDrawFrameHook) g_cgDrawFrameHook();
  s.changed = true;
  return 0;
}

// Free script values: nothing on screen changes.
int StepUserValues(CreateState& s) {
  if (!s.rec) return 0;
  if (Given(P_USER1)) s.rec->userValue1 = Vm_ApplyAssignOp(Op(P_USER1), s.rec->userValue1, Int(P_USER1));
  if (Given(P_USER2)) s.rec->userValue2 = Vm_ApplyAssignOp(Op(P_USER2), s.rec->userValue2, Int(P_USER2));
  return 0;
}

constexpr int (*CREATE_STEPS[])(CreateState&) = {
    StepImage,             // 46
    StepMaskImage,         // 48
    StepMaskName,          // 51, 52
    StepVisible,           // 2
    StepOpacity,           // 3
    StepPosition,          // 4, 28, 5, 29
    StepTone,              // 8, 7
    StepCanvas,            // 9, 10
    StepMaskLevelAndBlend, // 50, 53, 54
    StepTextures,          // 25 with 24
    StepCapture,           // 26
    StepGpuValues,         // 30-45
    StepDrawFrame,         // 27
    StepUserValues,        // 56, 57
};

// The new Z key: op on the current key; every operator but = keeps it at 1
// or above, whatever the sign of the operand.
int64_t NewZKey(int64_t current) {
  uint32_t op = Op(P_Z);
  int64_t z = Vm_ApplyAssignOp(op, current, Int(P_Z));
  return op != 0 && z < 1 ? 1 : z;
}

}  // namespace

int Cmd_CgCreate() {
  if (Vm_FetchArgs(CMD_CG_CREATE) != 0) return -1;

  // The name, and the Z key a new object takes by default.
  bool hasIndex = Given(P_INDEX);
  int64_t zKey = hasIndex ? Int(P_INDEX) : -1;
  char text[INDEXED_NAME_SIZE];
  BuildIndexedName(text, Str(P_NAME), hasIndex, zKey);
  if (!Str(P_NAME)[0]) {
    Err_ReportAtLineFmt(ERR_BAD_NAME, NOT_FATAL, text);
    return -1;
  }
  char path[OBJ_PATH_SIZE];
  int32_t kind = Obj_ResolveName(path, text, g_cgNameBase, NAME_BLANKS);
  if (kind < 0) return -1;

  CreateState s{};
  s.group = kind == 1 && !hasIndex;
  s.path = path;
  s.width = Given(P_WIDTH) ? Int(P_WIDTH) : -1;
  s.height = Given(P_HEIGHT) ? Int(P_HEIGHT) : -1;

  if (Given(P_Z)) {
    TreeNode* existing = Obj_FindByPath(g_objRoot, path, s.group ? 1 : 0);
    zKey = NewZKey(existing ? existing->z : 1);
    if (existing) {
      Obj_SetZ(existing, zKey);
      s.changed = true;
    }
  }

  int found = FindOrCreate(s, zKey);
  if (found <= 0) return found;
  for (auto step : CREATE_STEPS)
    if (step(s) != 0) return -1;

  if (s.changed) {
    g_repaintRequested = 1;
    MarkDirty(s);
  }
  return 0;
}

int Cmd_CgDelete() {
  if (Vm_FetchArgs(CMD_CG_DELETE) != 0) return -1;
  bool hasIndex = Given(1);
  return Cg_DeleteNamed(Str(0), hasIndex, hasIndex ? Int(1) : 0) < 0 ? -1 : 0;
}
