#include "core/pending_stubs.h"
void Pix_InitKernels() {}
int Pool_StartWorkers() { return 0; }
void Pool_StopWorkers() {}
void Obj_BuildPathTable() {}
void Obj_CreateRoots() {}
void Eval_BuildTables() {}
void Codec_BindZlib() {}
void Codec_BindPng() {}
void Codec_BindSnappy() {}
bool Codec_SnappyMissing() { return false; }
void Codec_UnloadAll() {}
void Webp_Bind() {}
void Emote_Bind() {}
void Emote_ReleaseAll() {}
uint8_t g_emoteAvailable = 0;
TreeNode* g_objRoot = nullptr;
TreeNode* g_taskRoot = nullptr;
void Dirty_ResetAll(TreeNode*) {}
TreeNode* FirstChildOf(TreeNode*) { return nullptr; }
