// The kinds of nodes the object tree holds, each bound to the functions of
// the module that owns its payload, and the modules above graphics that are
// told when a graphics node is deleted.
#include "core/obj_tree.h"
#include "display/menu_item.h"
#include "display/window.h"
#include "graphics/cg_record.h"
#include "graphics/dirty.h"
#include "media/movie.h"
#include "media/sound_object.h"
#include "script/task_record.h"

static void InvalidateLayer(TreeNode* node) { Dirty_AddLayerRect(node); }

static const ObjKindOps CG_KIND = {Wnd_CreateObjectRoots, InvalidateLayer, Cg_ExchangePayloads};
static const ObjKindOps TASK_KIND = {Task_CreateRoots, nullptr, nullptr};
static const ObjKindOps SOUND_KIND = {Snd_CreateRoots, nullptr, nullptr};
static const ObjKindOps MENU_KIND = {Menu_CreateRoots, nullptr, nullptr};

const ObjKindOps* const g_objKinds[OBJ_KIND_COUNT] = {&CG_KIND, &TASK_KIND, &SOUND_KIND, &MENU_KIND};

// A deleted graphics node leaves the windows first, then the movies.
static void ForgetGraphicsNode(TreeNode* node) {
  Wnd_ForgetNode(node);
  Movie_ForgetNode(node);
}

void (*const g_cgForgetNodeHook)(TreeNode* node) = ForgetGraphicsNode;
