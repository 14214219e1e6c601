// Entry points that the modules being written in parallel provide; this
// header goes away as they land.
#pragma once
#include <cstdint>
void Pix_InitKernels();
int Pool_StartWorkers();
void Pool_StopWorkers();
void Obj_BuildPathTable();
void Obj_CreateRoots();
void Eval_BuildTables();
void Codec_BindZlib();
void Codec_BindPng();
void Codec_BindSnappy();
bool Codec_SnappyMissing();
void Codec_UnloadAll();
void Webp_Bind();
void Emote_Bind();
void Emote_ReleaseAll();
extern uint8_t g_emoteAvailable;
struct TreeNode;
extern TreeNode* g_objRoot;
extern TreeNode* g_taskRoot;
void Dirty_ResetAll(TreeNode* node);
TreeNode* FirstChildOf(TreeNode* node);
void Plat_SetQuitRequestHandler(void (*)());
void Plat_SetActivationHandler(void (*)());
