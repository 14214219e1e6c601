#include "graphics/cg_record.h"

#include "core/err.h"
#include "core/mem.h"
#include "core/obj_tree.h"

CgRecord* Obj_NewCgPayloadChecked(TreeNode* node) {
  if (!node) return nullptr;
  CgRecord* rec = static_cast<CgRecord*>(Mem_AllocZero(sizeof(CgRecord)));
  if (!rec) {
    Err_Report(100010, 1);
    return nullptr;
  }
  rec->refCount = 1;
  rec->width = rec->height = 1;
  rec->loadedWidth = rec->loadedHeight = 1;
  rec->opacity = 256;
  rec->maskLevel = 256;
  rec->visible = 1;
  node->payload = rec;
  return rec;
}

void Cg_FreeRecord(CgRecord* rec) {
  if (!rec) return;
  Mem_Free(rec->pixelBuffer);
  Mem_Free(rec);
}
