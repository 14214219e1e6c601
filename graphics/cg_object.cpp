// Graphics objects in the tree: group canvases, script names, and deletion
// with the release of everything a record owns once its last holder goes.
#include <cstdio>
#include <cstring>

#include "core/app.h"
#include "core/err.h"
#include "core/mem.h"
#include "core/obj_tree.h"
#include "core/window_state.h"
#include "graphics/cg_internal.h"
#include "graphics/cg_record.h"
#include "graphics/cmd_cg.h"
#include "graphics/dirty.h"
#include "graphics/emote.h"

// Script names of graphics objects may not contain blanks.
constexpr int CG_NAME_BLANKS = 0;
// Script strings are at most 4095 bytes; the index adds a point and 20 digits.
constexpr size_t CG_INDEXED_NAME_SIZE = 4096 + 32;

void (*g_cgReleaseTexturesHook)(CgRecord* rec) = nullptr;
void (*g_cgReleaseEmoteHook)(CgRecord* rec) = nullptr;

static void ReleaseTextures(CgRecord* rec) {
  if (g_cgReleaseTexturesHook) g_cgReleaseTexturesHook(rec);
  for (void*& t : rec->textures) t = nullptr;
}

static void ReleaseEmotePlayer(CgRecord* rec) {
  if (g_cgReleaseEmoteHook) {
    g_cgReleaseEmoteHook(rec);
  } else if (rec->emotePlayer) {
    EmoteLib_ReleasePlayer(rec->emotePlayer);
  }
  rec->emotePlayer = nullptr;
}

void Cg_FreeImageSetRecord(CgRecord* rec) {
  if (!rec || !rec->imageSet) return;
  Mem_Free(rec->imageSet->fileImage);
  Mem_Free(rec->imageSet);
  rec->imageSet = nullptr;
}

void Cg_FreeRecord(CgRecord* rec) {
  if (!rec) return;
  ReleaseTextures(rec);
  Mem_Free(rec->pixelBuffer);
  Mem_Free(rec->tonedPixels);
  rec->pixelBuffer = rec->tonedPixels = rec->pixels = nullptr;
  Mem_Free(rec->maskName);
  Mem_Free(rec->gpuPartnerName);
  rec->maskName = rec->gpuPartnerName = nullptr;
  Cg_FreeImageSetRecord(rec);
  if (g_emoteAvailable) {
    ReleaseEmotePlayer(rec);
    g_repaintRequested = 1;
  }
  rec->textureKind = 0;
  Mem_Free(rec);
}

int Obj_Delete(TreeNode* node) {
  // Roots live as long as the process.
  if (!node || !node->parent) return -1;
  // A node never outlives its children: they would keep a freed parent.
  if (node->firstChild) Obj_DeleteChildren(node);
  CgRecord* rec = static_cast<CgRecord*>(node->payload);
  if (rec && rec->isWindowRoot) rec->isWindowRoot = 0;
  // The device frame must not copy into a deleted object.
  if (node == g_captureLayer) g_captureLayer = nullptr;
  // Window 0's root is linked at start-up without the record's flag, so
  // every window is checked: none may keep a freed node.
  for (WindowRecord& w : g_windows)
    if (w.root == node) w.root = nullptr;
  g_cgForgetNodeHook(node);
  Obj_Detach(node);
  if (rec && rec->refCount > 0 && --rec->refCount == 0) Cg_FreeRecord(rec);
  node->payload = nullptr;
  Obj_FreeNode(node);
  return 0;
}

void Obj_DeleteChildren(TreeNode* node) {
  if (!node) return;
  TreeNode* c = node->firstChild;
  while (c) {
    TreeNode* next = c->next;
    if (c->group) Obj_DeleteChildren(c);
    Obj_Delete(c);
    c = next;
  }
}

void Obj_DeleteWithChildren(TreeNode* node) {
  Obj_DeleteChildren(node);
  Obj_Delete(node);
}

CgRecord* Cg_CreateGroup(const char* name, int64_t width, int64_t height, int64_t z) {
  TreeNode* node = Obj_Create(g_objRoot, name, 1, z);
  if (!node) return nullptr;
  CgRecord* rec = Obj_NewCgPayloadChecked(node);
  uint32_t* px = rec ? Cg_AllocPixels(width, height, name) : nullptr;
  if (!px) {
    // No group without its canvas: the compositor would read a size it has
    // no pixels for.
    Obj_Delete(node);
    return nullptr;
  }
  // The allocator accepted the size: the width is at most 8192 and the
  // height fits the byte cap, so both fit the record's fields.
  Cg_ZeroBytes(px, 4 * uint64_t(width) * uint64_t(height));
  Cg_SetPixelBuffer(rec, px, uint32_t(width), uint32_t(height));
  rec->fullRedraw = 1;
  rec->hasDirty = 1;
  rec->dirtyRect[0] = 0;
  rec->dirtyRect[1] = 0;
  rec->dirtyRect[2] = width - 1;
  rec->dirtyRect[3] = height - 1;
  Obj_Invalidate(node);
  return rec;
}

int32_t Obj_ResolveName(char* out, const char* name, const char* base, int mode) {
  return Obj_ResolvePath(out, OBJ_PATH_SIZE, name, base, uint8_t(mode != 0));
}

TreeNode* Obj_GetChildAt(TreeNode* node, int64_t n) {
  if (!node) return nullptr;
  TreeNode* c = node->firstChild;
  for (int64_t i = 1; i < n && c; i++) c = c->next;
  return c;
}

int Cg_DeleteNamed(const char* name, bool hasIndex, int64_t index) {
  if (!name) return -1;
  char indexed[CG_INDEXED_NAME_SIZE];
  if (hasIndex) {
    snprintf(indexed, sizeof indexed, "%s.%lld", name, static_cast<long long>(index));
    name = indexed;
  }
  char path[OBJ_PATH_SIZE];
  int32_t kind = Obj_ResolveName(path, name, g_cgNameBase, CG_NAME_BLANKS);
  if (kind < 0) return -1;
  TreeNode* node = Obj_FindByPath(g_objRoot, path, kind == 1 ? 1 : 0);
  if (!node || !node->payload) return 0;
  Dirty_AddLayerRect(node);
  if (kind == 1) Obj_DeleteWithChildren(node);
  else Obj_Delete(node);
  return 0;
}
