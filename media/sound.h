// The sound thread: it owns the device and every buffer, drains the command
// ring, runs fades, follows play positions and refills the streams half a
// buffer at a time.
#pragma once
#include <atomic>
#include <cstdint>

struct SndDevice;
struct SoundObject;
struct TreeNode;

extern SndDevice* g_directSound;
extern std::atomic<uint8_t> g_dsoundCreateReturned;
extern std::atomic<uint8_t> g_soundFocusPaused;

// Start-up: ring, thread, freeze watch, ROOT. 0, or -1 when start-up must stop.
int Snd_Start();
// The thread's own steps (tests drive them directly).
int32_t Snd_CreateDevice();
void Snd_ShowDeviceError(int32_t code);   // message for a failed device creation
void Snd_ServicePass();                    // one locked pass of the loop
void Snd_ReleaseAll();
void Snd_CloseDevice();
// Tests: the watch's time limit (3000 ms) and whether Snd_Start's thread runs.
void Snd_SetFreezeLimitMs(uint32_t ms);
// Shutdown: whether the thread has ended (state byte left 0) or never started.
bool Snd_ThreadGone();
// Shutdown, once the state byte has left 0: collects the thread.
void Snd_JoinThread();

// Buffers (the decoders create and write them).
int Snd_CreateBuffer(SoundObject* so, int channels, int rate, int averageBytes, int blockAlign, int bits);
int Snd_WriteBuffer(SoundObject* so, uint32_t offset, uint32_t length, const uint8_t* source);
void Snd_ReleaseBuffer(SoundObject* so);
void Snd_Unload(SoundObject* so);
void Snd_StopBuffer(SoundObject* so);

// The laws (pure): volume 0..256 and pan 0..512 to hundredths of a decibel,
// speed 0..512 to a frequency.
int32_t Snd_VolumeToDb(int32_t v);
int32_t Snd_PanToDb(int32_t p);
uint32_t Snd_SpeedToFrequency(int32_t s, uint32_t rate);
void Snd_SetBufferVolume(TreeNode* node, int32_t v);
void Snd_SetBufferPan(SoundObject* so, int32_t p);
void Snd_ApplyFrequency(SoundObject* so, int32_t s);
int32_t Snd_EffectiveVolume(TreeNode* node);
void Snd_ApplyVolume(TreeNode* node, int32_t v);
void Snd_ApplyVolumeTree(TreeNode* first);
void Snd_Mute(TreeNode* node);
void Snd_QuietMute(TreeNode* node);

// Playback steps shared by the handlers and the walks.
int Snd_StartPlayback(TreeNode* node);    // seek, first fill, mute, pan, play looping
void Snd_PauseTree(TreeNode* first, int flag);
void Snd_PauseOne(TreeNode* node, int flag);
void Snd_PauseWithChildren(TreeNode* node, int flag);
int Snd_PauseBuffer(TreeNode* node);
// The node and every named group above it are enabled / one of them is paused.
bool Snd_IsEnabledChain(TreeNode* node);
bool Snd_IsPausedChain(TreeNode* node);
int Snd_ResumeBuffer(TreeNode* node);
int Snd_UpdateFades(TreeNode* first);
int Snd_UpdatePositions(TreeNode* first);
int Snd_RefillStreams(TreeNode* first);
