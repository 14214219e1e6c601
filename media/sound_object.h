// The payload of every node of the sound tree, groups included.
#pragma once
#include <cstdint>

struct TreeNode;

constexpr int SND_NAME_SIZE = 261;

struct SoundObject {
  char fileName[SND_NAME_SIZE];  // resolved file name; empty = none
  uint8_t format;                // 1 Ogg Vorbis, 2 WAV
  int8_t enabled;                // 1 enabled, anything else disabled
  uint8_t source;
  int8_t state;
  int8_t paused;
};

// A record with its allocation defaults, stored as the node's payload; null
// (after fatal 100010) when memory runs out, or for a null node.
SoundObject* Obj_NewSoundPayload(TreeNode* node);
