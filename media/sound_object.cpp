#include "media/sound_object.h"

#include "core/err.h"
#include "core/mem.h"
#include "core/obj_tree.h"

SoundObject* Obj_NewSoundPayload(TreeNode* node) {
  if (!node) return nullptr;
  SoundObject* so = static_cast<SoundObject*>(Mem_AllocZero(sizeof(SoundObject)));
  if (!so) {
    Err_Report(100010, 1);
    return nullptr;
  }
  so->enabled = 1;
  node->payload = so;
  return so;
}
