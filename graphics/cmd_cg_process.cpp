// Command 2: the dispatcher of the image operations on graphics objects.
#include "graphics/cmd_cg_process.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/app.h"
#include "core/err.h"
#include "core/obj_tree.h"
#include "core/tables.h"
#include "graphics/cg_record.h"
#include "graphics/dirty.h"
#include "graphics/font.h"
#include "graphics/text_draw.h"
#include "script/args.h"
#include "script/command_table.h"
#include "script/script_files.h"

// Runs the image operations of one script command on a destination object, with up to three
// sources. Cmd_CgProcess resolves the objects and fills one CgProcessArgs, which RunImageOps,
// DrawText and RunComposition then share. RunImageOps and RunComposition return 1 when none of
// their parameters was given, which lets the handler go on; 0 or -1 ends the command. Most
// operations are reached through this table, indexed by CgProcessSlot, after their ranges, sources
// and rectangle have been checked here.
CgProcessOp g_cgProcessOps[CGP_SLOTS] = {};

namespace {

constexpr uint32_t CMD = 2;

// Parameter ids.
enum : uint32_t {
  // The ids of the sources, their indexes and the resize modes each run without gaps, because
  // loops count up from the first of them.
  P_NAME = 0, P_SOURCE1 = 1, P_INDEX = 4, P_SOURCE_INDEX1 = 5, P_VALUE = 9, P_VALUE2 = 10, P_TEXT = 11,
  P_X0 = 12, P_Y0 = 13, P_X1 = 14, P_Y1 = 15, P_WIDTH = 16, P_HEIGHT = 17,
  P_X0H = 18, P_Y0H = 19, P_X1H = 20, P_Y1H = 21, P_WIDTH100 = 22, P_HEIGHT100 = 23,
  P_RESIZE_NEAREST = 24, P_RESIZE_LAST = 28, P_ROTATE = 29, P_ROTATE_SMOOTH = 30,
  P_COMPOSE = 34, P_COMPOSE_DUAL = 35, P_CROSS_FADE = 36, P_SOURCE_ONLY = 37, P_MASK_DIFFERENT = 38,
  P_MASK_EQUAL = 39, P_AUTO_TRIM = 40, P_CANVAS = 41, P_TEXT_SLOT = 63, P_DRAW_TEXT = 64,
  P_EFFECT8 = 65, P_EFFECT9 = 66, P_EXCHANGE = 67, P_EXCHANGE_ALL = 68, P_GPU_PASTE = 69, P_GPU_CAPTURE = 70,
};

constexpr int64_t MAX_RESIZE = 8192;
// Resize coordinates in hundredths stay inside 32 bits, as its maps hold them.
constexpr int64_t MAX_HUNDREDTHS = INT32_MAX;
constexpr size_t NAME_SIZE = VM_ARG_STRING_SIZE + 32;

// Indexed by slot, so the order must stay that of CgProcessSlot.
const char* const SLOT_NAMES[CGP_SLOTS] = {
    "Cg_Resize",        "Cg_Rotate",         "Cg_RotateSmooth", "Fx_Apply",     "Cg_ComposeOver",
    "Cg_ComposeOverDual", "Cg_CrossFade",    "Cg_MaskDifferent", "Cg_MaskEqual", "Cg_AutoTrim",
    "Cg_ResizeCanvas",  "Gpu_PasteSprite",   "Gpu_CaptureScreen",
};

// The effects of the list in their order: parameter, effect, sub-mode, the
// largest V (-1: unchecked), and the report when a rectangle is given (0:
// a rectangle is allowed).
struct EffectRow {
  uint32_t param;
  int32_t effect;
  int32_t subMode;
  int64_t maxValue;
  uint32_t rectError;
};
// Searched from the top, so row order decides when a command gives two effects. Parameters 58 to
// 60 share effect 24 and differ only in sub-mode.
constexpr EffectRow EFFECTS[] = {
    {31, 30, 0, 256, 0},       {32, 12, 0, 0xFFFFFF, 0}, {33, 39, 0, 0xFFFFFF, 0}, {42, 1, 0, 256, 0},
    {43, 19, 0, 256, 0},       {44, 38, 0, 1, 0},        {45, 11, 0, 1, 0},
    {46, 20, 0, 256, CGP_ERR_MOSAIC_RECT},
    {47, 2, 0, 256, 0},        {48, 3, 0, 256, 0},       {49, 4, 0, 256, 0},        {50, 5, 0, 256, 0},
    {51, 6, 0, 256, 0},        {52, 7, 0, 256, 0},
    {53, 10, 0, 256, CGP_ERR_SCATTER_RECT},
    {54, 21, 0, -1, 0},        {55, 22, 0, -1, 0},       {56, 23, 0, -1, 0},        {62, 40, 0, -1, 0},
    {57, 28, 0, 1, 0},         {58, 24, 1, -1, 0},       {59, 24, 2, -1, 0},        {60, 24, 3, -1, 0},
    {61, 27, 0, -1, 0},
};

bool Given(uint32_t p) { return g_argSlot[p] != 0; }
int64_t Int(uint32_t p) { return g_argInt[g_argSlot[p]]; }
// Gives "" for an absent or null string, so callers can read the first character without a test.
const char* Str(uint32_t p) {
  const char* s = Given(p) ? g_argStr[g_argSlot[p]] : nullptr;
  return s ? s : "";
}
const char* CommandName() { return g_cmdNames[CMD] ? g_cmdNames[CMD] : ""; }
const char* ParamName(uint32_t p) {
  const char* const* names = g_cmdParamNames[CMD];
  return names && p < g_cmdParamCount[CMD] && names[p] ? names[p] : "";
}
// Looks at the pixel corners only; corners given in hundredths do not count as a rectangle here.
bool RectGiven() { return Given(P_X0) || Given(P_Y0) || Given(P_X1) || Given(P_Y1); }

// The reports of this command are not fatal: the box is shown, the command
// ends and the script goes on. Only running out of memory ends the game.
constexpr uint8_t NOT_FATAL = 0;

// Both ends are allowed values. Some callers already know that the value is out of range and call
// this just for its report.
bool InRange(uint32_t p, int64_t v, int64_t lo, int64_t hi) {
  if (v >= lo && v <= hi) return true;
  Err_ReportAtLineFmt(VM_ERR_RANGE, NOT_FATAL, CommandName(), ParamName(p), v, lo, hi);
  return false;
}

// When hi is below lo the result depends on v: for the range 0 to -1, -5 gives 0 and 5 gives -1.
// Cmd_CgProcess corrects this for images of side 0.
int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// v * 100 held inside 64 bits.
int64_t Times100(int64_t v) {
  constexpr int64_t LIMIT = INT64_MAX / 100;
  // The limit is tested before multiplying, as signed overflow is undefined. Both held values are
  // multiples of 100, so they still stand for whole pixels.
  return v > LIMIT ? INT64_MAX - 7 : (v < -LIMIT ? INT64_MIN + 8 : v * 100);
}

// name, or name "." index.
void IndexedName(char* out, uint32_t nameParam, uint32_t indexParam) {
  // The buffer must hold NAME_SIZE bytes. Name "a" with index 3 becomes "a.3".
  if (Given(indexParam)) snprintf(out, NAME_SIZE, "%s.%" PRId64, Str(nameParam), Int(indexParam));
  else snprintf(out, NAME_SIZE, "%s", Str(nameParam));
}

CgRecord* Rec(TreeNode* n) { return n ? static_cast<CgRecord*>(n->payload) : nullptr; }

// Turns each nonzero result into -1. An operation that returned 1 would otherwise look like
// "nothing given" to the handler, which would then go on.
int RunSlot(int slot, const CgProcessArgs& a) {
  CgProcessOp op = g_cgProcessOps[slot];
  if (!op) return CgProcess_NotBuilt(slot);
  return op(&a) == 0 ? 0 : -1;
}

// The rectangle an operation works on must hold at least one pixel. An
// object without pixels has no rectangle at all: the operation then does
// nothing by its own rule, and there is nothing to report.
bool RectHasPixels(const CgProcessArgs& a, bool hundredths) {
  if (!Cg_HasPixels(Rec(a.dest))) return true;
  // Each InRange call below is made with a value already under its lower limit, so it reports and
  // returns false.
  if (hundredths) {
    if (a.x1h < a.x0h) return InRange(P_X1H, a.x1h, a.x0h, MAX_HUNDREDTHS);
    if (a.y1h < a.y0h) return InRange(P_Y1H, a.y1h, a.y0h, MAX_HUNDREDTHS);
    return true;
  }
  // Corners are inclusive: x0 = x1 = 10 is one pixel wide, while x1 = 9 with x0 = 10 is empty.
  if (a.x1 < a.x0) return InRange(P_X1, a.x1, a.x0, INT64_MAX);
  if (a.y1 < a.y0) return InRange(P_Y1, a.y1, a.y0, INT64_MAX);
  return true;
}

bool NeedsSource(const CgProcessArgs& a, uint32_t p, uint32_t code) {
  if (a.sourceCount >= 1) return true;
  Err_ReportAtLineFmt(code, NOT_FATAL, CommandName(), ParamName(p));
  return false;
}

// Draws with the style of the current text slot, one character at a time; without a text parameter
// it fails with no report.
int DrawText(CgProcessArgs& a) {
  if (!Given(P_TEXT)) return -1;
  const TextStyle& s = g_textStyle[g_textSlot];
  const char* text = Str(P_TEXT);
  // The glyphs land in the object's own pixels, not in its toned copy.
  Cg_BeginWrite(Rec(a.dest));
  int64_t x = a.x0;
  // A character may take several bytes, so the text moves on by the length found, and the loop
  // ends once that is no longer positive.
  for (int n; (n = Font_CharLength(text)) > 0; text += n) {
    int32_t advance = CgText_DrawChar(reinterpret_cast<const uint8_t*>(text), n, s.colour1, s.colour2,
                                      s.gradientMode, s.direction, s.size, s.lineHeight, s.bold, s.smoothing,
                                      a.value, x, a.y0, s.blendFlag, a.dest);
    // The pen moves by the width the drawing call returned.
    x += advance;
  }
  a.x0 = Given(P_X0) ? Int(P_X0) : 0;
  return 0;
}

// The operations of the list after text drawing; 1 when none was given.
int RunComposition(CgProcessArgs& a) {
  if (Given(P_COMPOSE)) {
    // The source is checked before the rectangle, so a command lacking both gets the source report
    // alone.
    if (!NeedsSource(a, P_COMPOSE, CGP_ERR_COMPOSE_NO_SOURCE) || !RectHasPixels(a, false)) return -1;
    return RunSlot(CGP_COMPOSE_OVER, a);
  }
  if (Given(P_COMPOSE_DUAL)) {
    if (!NeedsSource(a, P_COMPOSE_DUAL, CGP_ERR_COMPOSE_NO_SOURCE) || !RectHasPixels(a, false)) return -1;
    return RunSlot(CGP_COMPOSE_DUAL, a);
  }
  if (Given(P_CROSS_FADE)) {
    if (!NeedsSource(a, P_CROSS_FADE, CGP_ERR_COMPOSE_NO_SOURCE) || !RectHasPixels(a, false)) return -1;
    return RunSlot(CGP_CROSS_FADE, a);
  }
  // Runs no operation: with a source the command simply ends in success.
  if (Given(P_SOURCE_ONLY)) return NeedsSource(a, P_SOURCE_ONLY, CGP_ERR_COMPOSE_NO_SOURCE) ? 0 : -1;
  if (Given(P_MASK_DIFFERENT)) {
    if (!NeedsSource(a, P_MASK_DIFFERENT, CGP_ERR_COMPOSE_NO_SOURCE) || !RectHasPixels(a, false)) return -1;
    return RunSlot(CGP_MASK_DIFFERENT, a);
  }
  if (Given(P_MASK_EQUAL)) {
    if (!NeedsSource(a, P_MASK_EQUAL, CGP_ERR_COMPOSE_NO_SOURCE) || !RectHasPixels(a, false)) return -1;
    return RunSlot(CGP_MASK_EQUAL, a);
  }
  if (Given(P_AUTO_TRIM)) {
    if (!InRange(P_VALUE, a.value, 0, 15)) return -1;
    return RunSlot(CGP_AUTO_TRIM, a);
  }
  // The corners are margins here, so x1 below x0 is legal and RectHasPixels is not asked.
  if (Given(P_CANVAS)) return RunSlot(CGP_RESIZE_CANVAS, a);
  if (Given(P_EFFECT8) || Given(P_EFFECT9)) {
    uint32_t p = Given(P_EFFECT8) ? P_EFFECT8 : P_EFFECT9;
    if (!NeedsSource(a, p, CGP_ERR_COPY_NO_SOURCE) || !RectHasPixels(a, false)) return -1;
    // These two share the effect slot with the rows of EFFECTS but are handled here because they
    // need a source.
    a.mode = p == P_EFFECT8 ? 8 : 9;
    a.subMode = 0;
    return RunSlot(CGP_EFFECT, a);
  }
  if (Given(P_EXCHANGE) || Given(P_EXCHANGE_ALL)) {
    uint32_t p = Given(P_EXCHANGE) ? P_EXCHANGE : P_EXCHANGE_ALL;
    // An exchange concerns whole objects, so a rectangle is refused rather than ignored.
    if (RectGiven()) {
      Err_ReportAtLineFmt(CGP_ERR_EXCHANGE_RECT, NOT_FATAL, CommandName(), ParamName(p));
      return -1;
    }
    if (!NeedsSource(a, p, CGP_ERR_EXCHANGE_NO_SOURCE)) return -1;
    Obj_Exchange(a.dest, a.source[0], p == P_EXCHANGE ? 1 : 2);
    return 0;
  }
  if (Given(P_GPU_PASTE)) {
    if (RunSlot(CGP_GPU_PASTE, a) != 0) return -1;
    // Requested only after the paste has succeeded.
    g_repaintRequested = 1;
    return 0;
  }
  if (Given(P_GPU_CAPTURE)) return RunSlot(CGP_GPU_CAPTURE, a) != 0 ? -1 : 0;
  return 1;
}

// The operations before text drawing; 1 when none was given.
int RunImageOps(CgProcessArgs& a) {
  for (uint32_t p = P_RESIZE_NEAREST; p <= P_RESIZE_LAST; p++) {
    if (!Given(p)) continue;
    // The division drops the fraction: 150 hundredths count as 1 pixel and pass, 99 count as 0 and
    // are refused. A size not given is 0 and fails here too.
    if (!InRange(P_WIDTH, a.newWidth100 / 100, 1, MAX_RESIZE) ||
        !InRange(P_HEIGHT, a.newHeight100 / 100, 1, MAX_RESIZE))
      return -1;
    // Each resampling mode has one value that selects it.
    if (p != P_RESIZE_NEAREST && !InRange(p, Int(p), 1, 1)) return -1;
    // Resize corners are not clamped by the handler, so this is where coordinates too large for 32
    // bits are stopped.
    const int64_t corners[4][2] = {{P_X0H, a.x0h}, {P_Y0H, a.y0h}, {P_X1H, a.x1h}, {P_Y1H, a.y1h}};
    for (const auto& c : corners)
      if (!InRange(uint32_t(c[0]), c[1], -MAX_HUNDREDTHS, MAX_HUNDREDTHS)) return -1;
    if (!RectHasPixels(a, true)) return -1;
    // Parameter 24 gives mode 10; 25 to 28 give 21, 31, 41 and 51.
    a.mode = p == P_RESIZE_NEAREST ? 10 : int32_t(10 * (p - P_RESIZE_NEAREST + 1) + 1);
    return RunSlot(CGP_RESIZE, a);
  }
  if (Given(P_ROTATE) || Given(P_ROTATE_SMOOTH)) {
    uint32_t p = Given(P_ROTATE) ? P_ROTATE : P_ROTATE_SMOOTH;
    if (RectGiven()) {
      Err_ReportAtLineFmt(CGP_ERR_ROTATE_RECT, NOT_FATAL, CommandName(), ParamName(p));
      return -1;
    }
    // Only modes 11 and 12 turn anything: another value would install an
    // image no routine wrote.
    if (p == P_ROTATE && !InRange(p, Int(p), 1, 2)) return -1;
    // Values 1 and 2 of the plain rotation become modes 11 and 12; the smooth one passes 11
    // whatever its value.
    a.mode = int32_t(10 + (p == P_ROTATE ? Int(p) : 1));
    return RunSlot(p == P_ROTATE ? CGP_ROTATE : CGP_ROTATE_SMOOTH, a);
  }
  for (const EffectRow& e : EFFECTS) {
    if (!Given(e.param)) continue;
    // A negative maximum skips the check; a maximum of 1 leaves V as 0 or 1.
    if (e.maxValue >= 0 && !InRange(P_VALUE, a.value, 0, e.maxValue)) return -1;
    if (e.rectError && RectGiven()) {
      Err_ReportAtLineFmt(e.rectError, NOT_FATAL, CommandName(), ParamName(e.param));
      return -1;
    }
    if (!RectHasPixels(a, false)) return -1;
    a.mode = e.effect;
    a.subMode = e.subMode;
    return RunSlot(CGP_EFFECT, a);
  }
  return 1;
}

// Tests which parameters are present, not which operation will run, so text drawn in the same
// command as a composition also keeps its corners as given.
bool Unclamped() {
  for (uint32_t p = 24; p <= 28; p++)
    if (Given(p)) return true;
  for (uint32_t p = 34; p <= 39; p++)
    if (Given(p)) return true;
  return Given(P_CANVAS);
}

}  // namespace

const char* CgProcess_SlotName(int slot) { return slot >= 0 && slot < CGP_SLOTS ? SLOT_NAMES[slot] : ""; }

// Called in place of a null table entry, so a command naming such an operation fails with a report
// instead of crashing.
int CgProcess_NotBuilt(int slot) {
  Err_ReportAtLineFmt(VM_ERR_UNKNOWN_COMMAND, 1, CommandName(), CgProcess_SlotName(slot));
  return -1;
}

int Cmd_CgProcess() {
  if (Vm_FetchArgs(CMD) != 0) return -1;
  // Zeroed first, so source entries past sourceCount stay null.
  CgProcessArgs a{};
  a.commandName = CommandName();
  char name[NAME_SIZE];
  char path[OBJ_PATH_SIZE];
  IndexedName(name, P_NAME, P_INDEX);
  int32_t kind = Obj_ResolveName(path, name, g_cgNameBase, 0);
  if (kind < 0) return -1;
  a.dest = Obj_FindByPath(g_objRoot, path, kind == 1 ? 1 : 0);
  CgRecord* rec = Rec(a.dest);
  // A destination that does not exist ends the command quietly, before any source is looked up or
  // created.
  if (!rec) return 0;

  if (kind == 1) {
    // The operation works on the group's current picture.
    rec->fullRedraw = 1;
    // The dirty rectangle is inclusive: a group 640 wide is marked from 0 to 639. It must be set
    // before Obj_RedrawWhole, which brings the picture up to date for the operation.
    rec->hasDirty = 1;
    rec->dirtyRect[0] = rec->dirtyRect[1] = 0;
    rec->dirtyRect[2] = int64_t(rec->width) - 1;
    rec->dirtyRect[3] = int64_t(rec->height) - 1;
    Obj_RedrawWhole(a.dest);
  }

  // Stops at the first gap: with sources 1 and 3 but no 2, only source 1 is used.
  for (uint32_t i = 0; i < 3 && Given(P_SOURCE1 + i); i++) {
    char sourcePath[OBJ_PATH_SIZE];
    IndexedName(name, P_SOURCE1 + i, P_SOURCE_INDEX1 + i);
    // As command 1 does: an empty name would make an object nobody can name.
    if (!Str(P_SOURCE1 + i)[0]) {
      Err_ReportAtLineFmt(CGP_ERR_BAD_NAME, NOT_FATAL, name);
      return -1;
    }
    int32_t sourceKind = Obj_ResolveName(sourcePath, name, g_cgNameBase, 0);
    if (sourceKind < 0) return -1;
    if (sourceKind == 1) {
      Err_ReportAtLineFmt(CGP_ERR_GROUP_SOURCE, NOT_FATAL, CommandName(), sourcePath);
      return -1;
    }
    TreeNode* n = Obj_FindByPath(g_objRoot, sourcePath, 0);
    // A source that does not exist yet is created. If its record cannot be made, the node is
    // deleted again, so none is left in the tree without one.
    if (!n) {
      n = Obj_Create(g_objRoot, sourcePath, 0, 1);
      if (!n) return -1;
      if (!Obj_NewCgPayloadChecked(n)) {
        Obj_Delete(n);
        return -1;
      }
    }
    Dirty_AddLayerRect(n);
    a.source[i] = n;
    a.sourceCount = int32_t(i + 1);
  }

  // The loaded size supplies the default corners: for an image 800 wide, x1 is 799 and x1h is
  // 79900.
  const int64_t w = rec->loadedWidth, h = rec->loadedHeight;
  a.x0 = Given(P_X0) ? Int(P_X0) : 0;
  a.y0 = Given(P_Y0) ? Int(P_Y0) : 0;
  a.x1 = Given(P_X1) ? Int(P_X1) : w - 1;
  a.y1 = Given(P_Y1) ? Int(P_Y1) : h - 1;
  // Corners in hundredths win when given; otherwise they follow the pixel corners, still unclamped
  // at this point.
  a.x0h = Given(P_X0H) ? Int(P_X0H) : Times100(a.x0);
  a.y0h = Given(P_Y0H) ? Int(P_Y0H) : Times100(a.y0);
  a.x1h = Given(P_X1H) ? Int(P_X1H) : Times100(a.x1);
  a.y1h = Given(P_Y1H) ? Int(P_Y1H) : Times100(a.y1);
  a.newWidth100 = Given(P_WIDTH100) ? Int(P_WIDTH100) : Times100(Given(P_WIDTH) ? Int(P_WIDTH) : 0);
  a.newHeight100 = Given(P_HEIGHT100) ? Int(P_HEIGHT100) : Times100(Given(P_HEIGHT) ? Int(P_HEIGHT) : 0);
  if (!Unclamped()) {
    a.x0 = Clamp(a.x0, 0, w - 1);
    a.x1 = Clamp(a.x1, 0, w - 1);
    a.y0 = Clamp(a.y0, 0, h - 1);
    a.y1 = Clamp(a.y1, 0, h - 1);
    // The upper limit is the last pixel in hundredths, w - 1 times 100, matching the pixel clamp
    // above.
    a.x0h = Clamp(a.x0h, 0, w * 100 - 100);
    a.x1h = Clamp(a.x1h, 0, w * 100 - 100);
    a.y0h = Clamp(a.y0h, 0, h * 100 - 100);
    a.y1h = Clamp(a.y1h, 0, h * 100 - 100);
    // An image without pixels (a group canvas of side 0) has no rectangle:
    // the operations that need one refuse it.
    if (w < 1) {
      // Clamping to 0..-1 can leave either value in either corner, so an empty range is set
      // outright.
      a.x0 = 0;
      a.x1 = -1;
    }
    if (h < 1) {
      a.y0 = 0;
      a.y1 = -1;
    }
  }
  // V and V2 are expressions of their own, evaluated now whatever kind the
  // command table gives them.
  if (!Vm_ArgNumber(g_argSlot[P_VALUE], &a.value) || !Vm_ArgNumber(g_argSlot[P_VALUE2], &a.value2))
    return -1;

  int r = RunImageOps(a);
  // Any image operation ends the command here, so text parameters given with it have no effect.
  if (r != 1) return r;
  if (Given(P_TEXT_SLOT)) {
    if (!Font_SelectSlot(Int(P_TEXT_SLOT))) {
      // The selection has already failed; this call only produces the report with the allowed
      // range.
      InRange(P_TEXT_SLOT, Int(P_TEXT_SLOT), 0, FONT_SLOTS - 1);
      return -1;
    }
  }
  // Successful text drawing does not end the command, so a composition can follow on the same
  // destination.
  if (Given(P_DRAW_TEXT) && DrawText(a) != 0) return -1;
  r = RunComposition(a);
  if (r != 1) return r;
  // Reached when no composition was given: the next command then starts with text slot 0.
  g_textSlot = 0;
  return 0;
}
