// Script commands 89, 90 and 91 (sound objects).
#pragma once

struct TreeNode;

int Cmd_SoundObject();
int Cmd_SoundDelete();
int Cmd_SoundInfo();
// Stops a node, forgets its ring entries, detaches and frees it.
void Snd_DeleteObject(TreeNode* node);
