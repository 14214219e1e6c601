// Command 4 reads exactly one fact: the first query parameter given, in a
// fixed order, decides which.
#include "graphics/cmd_cg_info.h"

#include <cstdio>

#include "core/err.h"
#include "core/obj_tree.h"
#include "core/window_state.h"
#include "graphics/cg_record.h"
#include "script/args.h"
#include "script/script_files.h"
#include "script/var.h"

namespace {

// Answers one script query about a graphics object by writing a single value to the variable the
// script names. Cmd_CgInfo fetches the arguments, resolves the name to a node and its CgRecord,
// then walks a chain of parameter tests in which the first hit writes its result and returns. The
// helpers read the argument tables filled by Vm_FetchArgs, so they mean something only after that
// call has succeeded. Window queries turn a window point into a pixel through Obj_ReadPixel, which
// other code can call as well.
constexpr uint32_t CMD_CG_INFO = 4;
constexpr uint32_t ERR_NO_POINT = 101295;
// The 32 extra bytes cover the dot, a 64-bit index of at most 20 characters with its sign, and the
// terminator.
constexpr size_t INDEXED_NAME_SIZE = VM_ARG_STRING_SIZE + 32;

enum : uint32_t {
  P_NAME = 0, P_INDEX = 1, P_EXISTS = 2, P_VISIBLE = 3, P_OPACITY = 4, P_X = 5, P_Y = 6, P_Z = 7,
  P_MASK_LEVEL = 9, P_MASK_NAME = 10, P_MASK_SOFTNESS = 11, P_BLEND = 12, P_WIDTH = 13, P_HEIGHT = 14,
  P_SCALE_X = 15, P_SCALE_Y = 16, P_GPU3 = 17, P_GPU4 = 18, P_GPU5 = 19, P_TEXTURE_KIND = 20,
  P_WINDOW_COLOUR = 21, P_WINDOW_ALPHA = 22, P_WINDOW_ARGB = 23, P_OBJECT_COLOUR = 24, P_EDGE = 25,
  P_USER1 = 26, P_USER2 = 27, P_SEARCH = 28, P_CHILD_COUNT = 29, P_CHILD_NAME = 30, P_CHILD_GROUP = 31,
  P_POSITION = 32, P_OUT = 33, P_POINT_X = 34, P_POINT_Y = 35,
};

// Slot 0 stands for a parameter that was not given.
bool Given(uint32_t p) { return g_argSlot[p] != 0; }
// For an absent parameter this reads entry 0, so callers test Given first.
int64_t Int(uint32_t p) { return g_argInt[g_argSlot[p]]; }

struct Out {
  bool given;
  uint32_t id;
  int64_t index;
};

// Without an output variable the result is dropped and the command still succeeds.
void WriteNumber(const Out& o, int64_t v) {
  if (o.given) Var_SetNumber(o.id, o.index, v);
}
void WriteText(const Out& o, const char* s) {
  if (o.given) Var_SetString(o.id, o.index, s ? s : "");
}
// Picks the empty value by the variable's own type, so a text variable becomes "" rather than a
// number.
void WriteZero(const Out& o) {
  if (!o.given) return;
  const VarRecord* r = Var_Record(o.id);
  if (r && r->type == VAR_TYPE_STRING) Var_SetString(o.id, o.index, "");
  else if (r && r->type == VAR_TYPE_FLOAT) Var_SetDouble(o.id, o.index, 0.0);
  else Var_SetNumber(o.id, o.index, 0);
}

// Positions start at 1; a missing or smaller one becomes 1. The upper end is left to the callers,
// which compare with childCount.
int64_t Position() {
  const int64_t p = Given(P_POSITION) ? Int(P_POSITION) : 1;
  return p < 1 ? 1 : p;
}

// Position q counts from the last child (highest Z).
TreeNode* ChildAtPosition(TreeNode* group, int64_t q) {
  // With 5 children, q = 1 asks for child 5 and q = 5 for child 1.
  return Obj_GetChildAt(group, int64_t(group->childCount) - q + 1);
}

// Returns the first position, from Position() on, whose user values match every criterion given: 0
// without a criterion, -1 without a match. The start is included, so a script continues a search
// by passing the last hit plus 1.
int64_t Search(TreeNode* group) {
  const bool u1 = Given(P_USER1), u2 = Given(P_USER2);
  if (!u1 && !u2) return 0;
  const int64_t count = group->childCount;
  for (int64_t q = Position(); q <= count; q++) {
    TreeNode* c = ChildAtPosition(group, q);
    const CgRecord* r = c ? static_cast<const CgRecord*>(c->payload) : nullptr;
    if (!r) continue;
    if (u1 && r->userValue1 != Int(P_USER1)) continue;
    if (u2 && r->userValue2 != Int(P_USER2)) continue;
    return q;
  }
  return -1;
}

// A point of one of the engine windows: its mouse position unless the
// command gives the coordinates; -1 outside the window.
int64_t WindowPoint(TreeNode* node, uint32_t query, int32_t mode) {
  // The query parameter's own value is the window number; it is clamped, so -3 reads window 0.
  int64_t w = Int(query);
  w = w < 0 ? 0 : (w > WND_COUNT - 1 ? WND_COUNT - 1 : w);
  const WindowRecord& win = g_windows[w];
  const int64_t x = Given(P_POINT_X) ? Int(P_POINT_X) : win.cursorX;
  const int64_t y = Given(P_POINT_Y) ? Int(P_POINT_Y) : win.cursorY;
  if (x < 0 || y < 0 || x >= win.logicalWidth || y >= win.logicalHeight) return -1;
  return Obj_ReadPixel(node, x, y, mode);
}

// Here the point parameters have another meaning: X picks the edge (1 top, 2 bottom, 3 left, 4
// right) and Y is the alpha threshold.
int64_t OpaqueEdge(const CgRecord* r) {
  const int64_t edge = Given(P_POINT_X) ? Int(P_POINT_X) : 0;
  const int64_t threshold = Given(P_POINT_Y) ? Int(P_POINT_Y) : 0;
  if (edge < 1 || edge > 4) return 0;
  if (!Cg_HasPixels(r)) return -1;
  int64_t left = -1, right = -1, top = -1, bottom = -1;
  for (uint32_t y = 0; y < r->height; y++) {
    const uint32_t* row = r->pixels + uint64_t(y) * r->width;
    for (uint32_t x = 0; x < r->width; x++) {
      // Only alpha strictly above the threshold counts: 0 accepts alpha 1 and up, while 255
      // accepts nothing and the result is -1.
      if (int64_t(row[x] >> 24) <= threshold) continue;
      // Rows run downwards, so the first hit fixes the top and the latest one the bottom; left and
      // right need a comparison in each row.
      if (top < 0) top = y;
      bottom = y;
      if (left < 0 || x < left) left = x;
      if (int64_t(x) > right) right = x;
    }
  }
  if (top < 0) return -1;
  return edge == 1 ? top : edge == 2 ? bottom : edge == 3 ? left : right;
}

}  // namespace

int64_t Obj_ReadPixel(TreeNode* node, int64_t x, int64_t y, int32_t mode) {
  const CgRecord* r = node ? static_cast<const CgRecord*>(node->payload) : nullptr;
  if (!Cg_HasPixels(r)) return -1;
  int64_t ox = 0, oy = 0;
  // Positions are relative to the parent, so the offsets of the whole chain are added up. An
  // object at x 10 in a group at x 100 has its column 5 at x 115.
  for (TreeNode* n = node; n; n = n->parent) {
    const CgRecord* a = static_cast<const CgRecord*>(n->payload);
    if (n->name && a) ox += a->x, oy += a->y;
  }
  const int64_t px = x - ox, py = y - oy;
  if (px < 0 || py < 0 || px >= r->width || py >= r->height) return -1;
  const uint32_t p = r->pixels[py * r->width + px];
  if (mode == 1) return p & 0xFFFFFF;
  if (mode == 2) return p >> 24;
  // The cast makes the value signed: 0xFF000000 is returned as -16777216.
  return int32_t(p);
}

int Cmd_CgInfo() {
  if (Vm_FetchArgs(CMD_CG_INFO) != 0) return -1;
  char indexed[INDEXED_NAME_SIZE];
  const char* name = Given(P_NAME) && g_argStr[g_argSlot[P_NAME]] ? g_argStr[g_argSlot[P_NAME]] : "";
  if (Given(P_INDEX)) {
    snprintf(indexed, sizeof indexed, "%s.%lld", name, static_cast<long long>(Int(P_INDEX)));
    name = indexed;
  }
  char path[OBJ_PATH_SIZE];
  const int32_t kind = Obj_ResolveName(path, name, g_cgNameBase, 0);
  if (kind < 0) return -1;
  const bool group = kind == 1;
  TreeNode* node = Obj_FindByPath(g_objRoot, path, group ? 1 : 0);
  Out out{Given(P_OUT), 0, 0};
  if (out.given) out.id = g_argVarId[g_argSlot[P_OUT]], out.index = g_argVarIndex[g_argSlot[P_OUT]];
  const CgRecord* r = node ? static_cast<const CgRecord*>(node->payload) : nullptr;
  // A missing object is no error. This is also how an existence query gets its 0; the test below
  // can then write 1 unconditionally.
  if (!r) {
    WriteZero(out);
    return 0;
  }
  const int64_t p = Position();
  if (Given(P_EXISTS)) return WriteNumber(out, 1), 0;
  if (Given(P_VISIBLE)) return WriteNumber(out, r->visible), 0;
  if (Given(P_OPACITY)) return WriteNumber(out, r->opacity), 0;
  if (Given(P_MASK_LEVEL)) return WriteNumber(out, r->maskLevel), 0;
  if (Given(P_MASK_NAME)) return WriteText(out, r->maskName), 0;
  if (Given(P_MASK_SOFTNESS)) return WriteNumber(out, r->maskSoftness), 0;
  if (Given(P_X)) return WriteNumber(out, r->x), 0;
  if (Given(P_Y)) return WriteNumber(out, r->y), 0;
  if (Given(P_Z)) return WriteNumber(out, node->z), 0;
  if (Given(P_BLEND)) return WriteNumber(out, r->blendMode), 0;
  if (Given(P_WIDTH)) return WriteNumber(out, r->width), 0;
  if (Given(P_HEIGHT)) return WriteNumber(out, r->height), 0;
  if (Given(P_SCALE_X)) return WriteNumber(out, r->scaleX), 0;
  if (Given(P_SCALE_Y)) return WriteNumber(out, r->scaleY), 0;
  if (Given(P_GPU3)) return WriteNumber(out, r->gpuValues[2]), 0;
  if (Given(P_GPU4)) return WriteNumber(out, r->gpuValues[3]), 0;
  if (Given(P_GPU5)) return WriteNumber(out, r->gpuValues[4]), 0;
  if (Given(P_TEXTURE_KIND)) return WriteNumber(out, r->textureKind), 0;
  // Must stay ahead of the user value queries: a search passes its criteria in the same two
  // parameters, which would otherwise be answered first.
  if (group && Given(P_SEARCH)) return WriteNumber(out, Search(node)), 0;
  if (Given(P_USER1)) return WriteNumber(out, r->userValue1), 0;
  if (Given(P_USER2)) return WriteNumber(out, r->userValue2), 0;
  if (group && Given(P_CHILD_COUNT)) return WriteNumber(out, node->childCount), 0;
  // A position past the last child does not answer here but falls through to the later tests and,
  // at the end, to 0.
  if (group && Given(P_CHILD_NAME) && p <= node->childCount) {
    TreeNode* c = ChildAtPosition(node, p);
    return WriteText(out, c && c->name ? c->name : ""), 0;
  }
  if (group && Given(P_CHILD_GROUP) && p <= node->childCount) {
    TreeNode* c = ChildAtPosition(node, p);
    return WriteNumber(out, c && c->group ? 1 : 0), 0;
  }
  if (Given(P_WINDOW_COLOUR)) return WriteNumber(out, WindowPoint(node, P_WINDOW_COLOUR, 1)), 0;
  if (Given(P_WINDOW_ALPHA)) return WriteNumber(out, WindowPoint(node, P_WINDOW_ALPHA, 2)), 0;
  if (Given(P_WINDOW_ARGB)) return WriteNumber(out, WindowPoint(node, P_WINDOW_ARGB, 3)), 0;
  if (Given(P_OBJECT_COLOUR)) {
    // Once the object is found, this is the one path that returns -1.
    if (!Given(P_POINT_X) || !Given(P_POINT_Y)) {
      const char* const* names = g_cmdParamNames[CMD_CG_INFO];
      const char* param = names && P_OBJECT_COLOUR < g_cmdParamCount[CMD_CG_INFO] && names[P_OBJECT_COLOUR]
                              ? names[P_OBJECT_COLOUR]
                              : "";
      Err_ReportAtLineFmt(ERR_NO_POINT, 1, g_cmdNames[CMD_CG_INFO] ? g_cmdNames[CMD_CG_INFO] : "", param);
      return -1;
    }
    // Unlike the window queries, this point is in the object's own pixels, so no parent offsets
    // are subtracted.
    const int64_t x = Int(P_POINT_X), y = Int(P_POINT_Y);
    int64_t v = -1;
    if (Cg_HasPixels(r) && x >= 0 && y >= 0 && x < r->width && y < r->height)
      v = r->pixels[y * r->width + x] & 0xFFFFFF;
    return WriteNumber(out, v), 0;
  }
  if (Given(P_EDGE)) return WriteNumber(out, OpaqueEdge(r)), 0;
  // Reached when no query matched, for example a group query on a plain object.
  WriteNumber(out, 0);
  return 0;
}
