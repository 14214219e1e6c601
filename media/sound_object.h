// The payload of every node of the sound tree, groups included (a group only
// uses volume, enabled and paused), and the command ring that carries every
// playback change from the script thread to the sound thread.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/sound/plat_sound.h"

struct TreeNode;

constexpr int SND_NAME_SIZE = 261;
constexpr int64_t SND_ROOT_Z = 999999999;

enum : int8_t {
  SND_IDLE = 0,
  SND_LOADED = 1,
  SND_FADING_IN = 2,
  SND_PLAYING = 3,
  SND_FADING_OUT = 4,
};

struct SoundObject {
  char fileName[SND_NAME_SIZE];   // resolved file name; empty = none; " " for ROOT
  uint8_t format;                 // 1 Ogg Vorbis, 2 WAV
  int8_t enabled;                 // 1 enabled, anything else disabled
  uint8_t source;                 // 0 PCM WAV, 1 Ogg Vorbis, 2 WAV converted at load
  std::atomic<int8_t> state;      // polled by producers outside the lock
  int8_t paused;
  uint32_t playLimit;             // plays before the object unloads itself; 0 endless
  uint32_t playsDone;
  uint32_t decoderPlaysLeft;      // 0 endless, 1 this is the last play
  int64_t bytesPlayed;            // may be negative during leading silence
  int64_t lengthMs;
  int32_t startMs;
  int32_t loopStartMs;
  uint32_t pauseTime;             // 0 = not paused by the thread
  int32_t endMs;
  int32_t latchedLoopStartMs, latchedEndMs;
  int32_t pan;                    // 0..512, 256 centre
  int32_t speed;                  // 0..512, 256 the file's rate
  int32_t volume;                 // 0..256
  int32_t fadeFrom;
  int32_t fadeTarget;
  int32_t prevTarget;
  int32_t fadeMs;
  int32_t fadeRate;               // volume change per ms, times 1024
  uint32_t fadeStartTime;
  uint32_t fadeEndTime;           // set when the fade reached its target
  uint8_t* fileData;              // whole file (converted PCM for source 2)
  uint8_t* staging;               // half a buffer plus 4096 bytes
  uint8_t* spill;                 // 4096 bytes decoded beyond the half
  uint32_t writeOffset;
  uint32_t lastPlayCursor;
  int32_t decodedBytes;           // PCM byte position of the decoder
  int8_t refillPhase;             // 1 first half filled last, 2 the second
  int64_t decoderPos;             // Ogg: sample position; WAV: byte offset into the PCM
  int32_t spillLength;
  int64_t silenceDue;
  int64_t bytesPerSecond;
  SndBuffer* buffer;              // the one-second looping buffer
  int32_t readPos;                // the in-memory Ogg reader
  uint32_t fileSize;
  const uint8_t* pcmData;
  uint32_t pcmLength;
  uint32_t bufferBytes;
  SndWaveFormat waveFormat;
  // The Ogg decoder of the last fill, kept while the next fill starts where
  // it stopped (re-opening and seeking for every half costs more than the
  // decoding itself); any other seek or open drops it.
  void* oggDecoder;
  int64_t oggDecoderPos;
};

// A record with its allocation defaults, stored as the node's payload; null
// (after fatal 100010) when memory runs out, or for a null node.
SoundObject* Obj_NewSoundPayload(TreeNode* node);
// Frees a payload made by Obj_NewSoundPayload (buffers and data already
// released by the sound thread).
void Obj_FreeSoundPayload(SoundObject* so);
// The sound tree's root and its top group S0.
void Snd_CreateRoots();

// ---- The command ring -----------------------------------------------------

constexpr int SND_QUEUE_SIZE = 1024;
// Each text slot holds a whole resolved name (260 bytes and a NUL).
constexpr int SND_QUEUE_TEXT = SND_NAME_SIZE;
constexpr int SND_KIND_COUNT = 14;

enum : uint8_t {
  SND_CMD_LOAD = 1,
  SND_CMD_PLAY = 2,
  SND_CMD_PAUSE = 3,
  SND_CMD_FADE_OUT = 4,
  SND_CMD_SET_VOLUME = 5,
  SND_CMD_FADE_TARGET = 6,
  SND_CMD_LOOP_COUNT = 7,
  SND_CMD_END_POS = 8,
  SND_CMD_START_POS = 9,
  SND_CMD_LOOP_START = 10,
  SND_CMD_PAN = 11,
  SND_CMD_FREQUENCY = 12,
  SND_CMD_NOP = 13,
  SND_CMD_STOP = 14,
};

struct SoundQueue {
  TreeNode* node[SND_QUEUE_SIZE];
  uint8_t kind[SND_QUEUE_SIZE];
  char* text[SND_QUEUE_SIZE];     // each its own SND_QUEUE_TEXT bytes
  int32_t value[SND_QUEUE_SIZE];
  std::atomic<uint32_t> done[SND_QUEUE_SIZE];
  // A file the producer has already read for kinds 1 and 2 (read outside
  // lock 0, so the sound thread's pass never waits for the disk or a box):
  // `preRead` 1 with `data` null means the read failed.
  uint8_t preRead[SND_QUEUE_SIZE];
  uint8_t* data[SND_QUEUE_SIZE];
  uint32_t dataSize[SND_QUEUE_SIZE];
};

typedef int (*SoundHandler)(int entry);
extern SoundQueue* g_soundQueue;
extern std::atomic<int32_t> g_soundQueueRead;
extern std::atomic<int32_t> g_soundQueueWrite;
extern SoundHandler g_soundHandlers[SND_KIND_COUNT + 1];

// Allocates the ring once and fills the handler table; 0, or -1 without memory.
int Snd_InitQueue();
// Queues a command (taking lock 0 while threads run). The entry index, or -1
// when the ring is full (error 110200 reported, nothing queued).
int Snd_QueueCommand(TreeNode* node, uint8_t kind, int32_t value, const char* text);
// The same with a file read by the producer (ownership passes to the ring;
// freed here when the ring is full).
int Snd_QueueWithData(TreeNode* node, uint8_t kind, int32_t value, const char* text, bool preRead,
                      uint8_t* data, uint32_t size);
// Reads a sound file outside lock 0 (reports off); null when it cannot.
uint8_t* Snd_ReadFile(const char* name, uint32_t* size);
// Waits for a queued entry; returns early once the sound thread has ended.
void Snd_WaitDone(int entry);
// Sound thread: runs every pending command.
void Snd_DrainCommands();
// Nulls every pending entry naming the node (under lock 0, before it is freed).
void Snd_ForgetNode(TreeNode* node);

// The handlers (entry index in the ring).
int Snd_CmdLoad(int e);
int Snd_CmdPlay(int e);
int Snd_CmdPause(int e);
int Snd_CmdFadeOut(int e);
int Snd_CmdSetVolume(int e);
int Snd_CmdFadeTarget(int e);
int Snd_CmdLoopCount(int e);
int Snd_CmdEndPos(int e);
int Snd_CmdStartPos(int e);
int Snd_CmdLoopStart(int e);
int Snd_CmdPan(int e);
int Snd_CmdFrequency(int e);
int Snd_CmdNop(int e);
int Snd_CmdStop(int e);

// Loads the object's file (or ROOT's silence) and opens its decoder; takes
// the ring entry's pre-read data when there is one (entry -1: none).
int Snd_LoadFile(TreeNode* node, int entry);
// The 4044-byte silent RIFF/WAVE image ROOT loops (caller frees: Mem_Free).
uint8_t* Snd_BuildSilentWav(uint32_t* size);
int Snd_CreateRoot();
// Level at the play cursor: first channel, last channel; -1 when unknown.
int32_t Snd_PeekLevel(SoundObject* so);
int32_t Snd_PeekLevelStereo(SoundObject* so);
