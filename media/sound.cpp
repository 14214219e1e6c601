// The sound thread. It alone uses the device and the buffers (the level
// peeks of the script thread aside, under lock 0). Each pass, under lock 0:
// the focus rule, the command ring, fades, play positions with loop points
// and play counts, and the half-buffer refill of every playing object.
#include "media/sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/app.h"
#include "core/err.h"
#include "core/mem.h"
#include "core/obj_tree.h"
#include "core/window_state.h"
#include "media/sound_decode.h"
#include "media/sound_object.h"
#include "platform/movie/plat_movie.h"
#include "platform/sound/plat_sound.h"
#include "platform/thread/plat_thread.h"
#include "platform/time/plat_time.h"
#include "script/project_config.h"
#include "script/tasks.h"

// "サウンド初期化エラー"
static const char CAPTION_SOUND_INIT[] = "\x83T\x83" "E\x83\x93\x83h\x8f\x89\x8a\xfa\x89\xbb\x83G\x83\x89\x81[";
// "DirectSoundの初期化でフリーズを検出しました。\r\n強制的に終了します。"
static const char MSG_FREEZE[] = "DirectSound\x82\xcc\x8f\x89\x8a\xfa\x89\xbb\x82\xc5\x83t\x83\x8a\x81[\x83Y\x82\xf0\x8c\x9f\x8fo\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81" "B\r\n\x8b\xad\x90\xa7\x93I\x82\xc9\x8fI\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x81" "B";
// "[エラー]\n\nSoundスレッドが作成できませんでした。"
static const char MSG_NO_THREAD[] = "[\x83G\x83\x89\x81[]\n\nSound\x83X\x83\x8c\x83" "b\x83h\x82\xaa\x8d\xec\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B";
// "サウンドリソースが使用中でした。他の音楽プレーヤー等、起動、常駐しているソフトがあれば終了させてください。"
static const char MSG_ALLOCATED[] = "\x83T\x83" "E\x83\x93\x83h\x83\x8a\x83\x5c\x81[\x83X\x82\xaa\x8eg\x97p\x92\x86\x82\xc5\x82\xb5\x82\xbd\x81" "B\x91\xbc\x82\xcc\x89\xb9\x8ay\x83v\x83\x8c\x81[\x83\x84\x81[\x93\x99\x81" "A\x8bN\x93\xae\x81" "A\x8f\xed\x92\x93\x82\xb5\x82\xc4\x82\xa2\x82\xe9\x83\x5c\x83t\x83g\x82\xaa\x82\xa0\x82\xea\x82\xce\x8fI\x97\xb9\x82\xb3\x82\xb9\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81" "B";
// "サウンド機能が無効になっています。アプリケーション終了までサウンドは出力されません。"
static const char MSG_NODRIVER_1[] = "\x83T\x83" "E\x83\x93\x83h\x8b\x40\x94\x5c\x82\xaa\x96\xb3\x8c\xf8\x82\xc9\x82\xc8\x82\xc1\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81" "B\x83" "A\x83v\x83\x8a\x83P\x81[\x83V\x83\x87\x83\x93\x8fI\x97\xb9\x82\xdc\x82\xc5\x83T\x83" "E\x83\x93\x83h\x82\xcd\x8fo\x97\xcd\x82\xb3\x82\xea\x82\xdc\x82\xb9\x82\xf1\x81" "B";
// "利用可能なサウンドドライバが存在しませんでした。起動にはサウンド機能が正常に動作している必要があります。"
static const char MSG_NODRIVER_2[] = "\x97\x98\x97p\x89\xc2\x94\x5c\x82\xc8\x83T\x83" "E\x83\x93\x83h\x83h\x83\x89\x83" "C\x83o\x82\xaa\x91\xb6\x8d\xdd\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B\x8bN\x93\xae\x82\xc9\x82\xcd\x83T\x83" "E\x83\x93\x83h\x8b\x40\x94\x5c\x82\xaa\x90\xb3\x8f\xed\x82\xc9\x93\xae\x8d\xec\x82\xb5\x82\xc4\x82\xa2\x82\xe9\x95K\x97v\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7\x81" "B";
// "メモリ不足です。"
static const char MSG_OUTOFMEMORY[] = "\x83\x81\x83\x82\x83\x8a\x95s\x91\xab\x82\xc5\x82\xb7\x81" "B";
// "無効なパラメータです。"
static const char MSG_INVALIDARG[] = "\x96\xb3\x8c\xf8\x82\xc8\x83p\x83\x89\x83\x81\x81[\x83\x5e\x82\xc5\x82\xb7\x81" "B";
// "このオブジェクトは集合体をサポートしません。"
static const char MSG_NOAGGREGATION[] = "\x82\xb1\x82\xcc\x83I\x83u\x83W\x83" "F\x83N\x83g\x82\xcd\x8fW\x8d\x87\x91\xcc\x82\xf0\x83T\x83\x7c\x81[\x83g\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81" "B";

SndDevice* g_directSound = nullptr;
std::atomic<uint8_t> g_dsoundCreateReturned{0};
std::atomic<uint8_t> g_soundFocusPaused{0};

// The hand-over between the start-up watch and the thread: 0 waiting for the
// device, 1 creation returned, 2 the watch gave up (the thread then leaves
// without touching a lock: shutdown may already have deleted them).
static std::atomic<int> s_watch{0};
static PlatThread* s_thread = nullptr;
static std::atomic<bool> s_threadDone{false};   // the thread's function has returned
static uint32_t s_freezeLimitMs = 3000;

void Snd_SetFreezeLimitMs(uint32_t ms) { s_freezeLimitMs = ms; }

static SoundObject* Obj(TreeNode* n) { return n ? static_cast<SoundObject*>(n->payload) : nullptr; }
static bool Quitting() { return g_quitRequested.load() != 0; }
// The thread's clock reads 0 only at a wrap; 0 means "not set" in the record.
static uint32_t NowNonZero() {
  uint32_t t = Plat_TimeMs();
  return t ? t : 1;
}

// ---- Laws -------------------------------------------------------------------

int32_t Snd_VolumeToDb(int32_t v) {
  if (v <= 0) return SND_VOLUME_MIN;
  double db = std::trunc(4000.0 * std::log10(double(v) / 256.0));
  return int32_t(std::clamp(db, -10000.0, 0.0));
}

int32_t Snd_PanToDb(int32_t p) {
  if (p < 0 || p > 512) p = 256;
  bool right = p >= 257;
  if (right) p = 512 - p;
  int32_t side = Snd_VolumeToDb(p);
  return right ? -side : side;
}

uint32_t Snd_SpeedToFrequency(int32_t s, uint32_t rate) {
  if (s < 0 || s > 512) s = 256;
  int64_t half = int64_t(rate / 2);
  return uint32_t(int64_t(rate) + (int64_t(s) - 256) * half / 256);
}

void Snd_SetBufferVolume(TreeNode* node, int32_t v) {
  SoundObject* so = Obj(node);
  if (so && so->buffer) Plat_SndBufSetVolume(so->buffer, Snd_VolumeToDb(v));
}

void Snd_SetBufferPan(SoundObject* so, int32_t p) {
  if (!g_directSound || !so || !so->buffer) return;
  Plat_SndBufSetPan(so->buffer, Snd_PanToDb(p));
}

void Snd_ApplyFrequency(SoundObject* so, int32_t s) {
  if (!so || !so->buffer) return;
  Plat_SndBufSetFrequency(so->buffer, Snd_SpeedToFrequency(s, so->waveFormat.samplesPerSec));
}

int32_t Snd_EffectiveVolume(TreeNode* node) {
  SoundObject* so = Obj(node);
  if (!so) return 0;
  int32_t v = so->enabled == 1 ? so->volume : 0;
  if (node->parent && node->parent->name) v = int32_t(int64_t(v) * Snd_EffectiveVolume(node->parent) / 256);
  return v;
}

static int32_t ParentScale(TreeNode* node, int32_t v) {
  if (node->parent && node->parent->name) return int32_t(int64_t(v) * Snd_EffectiveVolume(node->parent) / 256);
  return v;
}

void Snd_ApplyVolumeTree(TreeNode* first) {
  for (TreeNode* n = first; n; n = n->next) {
    Snd_SetBufferVolume(n, Snd_EffectiveVolume(n));
    if (n->group) Snd_ApplyVolumeTree(n->firstChild);
  }
}

void Snd_ApplyVolume(TreeNode* node, int32_t v) {
  SoundObject* so = Obj(node);
  if (!g_directSound || !so) return;
  if (node->group) {
    Snd_ApplyVolumeTree(node->firstChild);
    return;
  }
  Snd_SetBufferVolume(node, ParentScale(node, so->enabled == 1 ? v : 0));
}

void Snd_Mute(TreeNode* node) {
  if (!g_directSound || !node) return;
  if (node->group) Snd_ApplyVolumeTree(node->firstChild);
  else Snd_SetBufferVolume(node, 0);
}

void Snd_QuietMute(TreeNode* node) {
  if (!g_directSound || !node) return;
  if (node->group) Snd_ApplyVolumeTree(node->firstChild);
  else Snd_SetBufferVolume(node, ParentScale(node, 2));
}

// ---- Buffers ---------------------------------------------------------------

int Snd_CreateBuffer(SoundObject* so, int channels, int rate, int averageBytes, int blockAlign, int bits) {
  // What the device would refuse is refused before anything is allocated, so
  // a lying header cannot size the staging memory.
  if (channels < 1 || channels > 2 || (bits != 8 && bits != 16) || rate < 100 || rate > 200000 ||
      blockAlign != channels * bits / 8)
    return -1120;
  so->waveFormat = SndWaveFormat{1, uint16_t(channels), uint32_t(rate), uint32_t(averageBytes),
                                 uint16_t(blockAlign), uint16_t(bits), 0};
  so->bytesPerSecond = int64_t(blockAlign) * rate;
  // One second, rounded up to an even size: the buffer is refilled in two
  // equal halves, and an odd second (8-bit mono at an odd rate) would leave
  // its last byte unwritten, a click and a one-byte slip every second.
  so->bufferBytes = uint32_t(so->bytesPerSecond + (so->bytesPerSecond & 1));
  if (so->spill) return -1060;
  so->spill = static_cast<uint8_t*>(Mem_AllocZero(4096));
  if (!so->spill) return -1070;
  if (so->staging) return -1080;
  size_t stagingBytes = so->bufferBytes / 2 + 4096;
  so->staging = static_cast<uint8_t*>(Mem_AllocZero(stagingBytes));
  if (!so->staging) return -1090;
  if (bits == 8) memset(so->staging, 0x80, stagingBytes);
  if (!g_directSound) return 0;
  SndBufferDesc desc{20, 0x180E8, so->bufferBytes, &so->waveFormat};
  if (Plat_SndCreateBuffer(g_directSound, &desc, &so->buffer) != SND_OK) {
    so->buffer = nullptr;
    return -1120;
  }
  return 0;
}

int Snd_WriteBuffer(SoundObject* so, uint32_t offset, uint32_t length, const uint8_t* source) {
  if (!so->buffer) return -3040;
  void *p1 = nullptr, *p2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  if (Plat_SndBufLock(so->buffer, offset, length, &p1, &n1, &p2, &n2) != SND_OK) return -3040;
  memcpy(p1, source, n1);
  if (p2 && n2) memcpy(p2, source + n1, n2);
  Plat_SndBufUnlock(so->buffer, p1, n1, p2, n2);
  return 0;
}

void Snd_StopBuffer(SoundObject* so) {
  if (g_directSound && so && so->buffer) Plat_SndBufStop(so->buffer);
}

void Snd_ReleaseBuffer(SoundObject* so) {
  if (!so) return;
  Snd_CloseDecoder(so);
  Snd_StopBuffer(so);
  if (so->buffer) Plat_SndBufRelease(so->buffer);
  so->buffer = nullptr;
  Mem_Free(so->staging);
  so->staging = nullptr;
  Mem_Free(so->spill);
  so->spill = nullptr;
}

void Snd_Unload(SoundObject* so) {
  if (!so) return;
  Snd_ReleaseBuffer(so);
  Mem_Free(so->fileData);
  so->fileData = nullptr;
  so->pcmData = nullptr;
  so->fileSize = 0;
  so->pcmLength = 0;
  so->startMs = 0;
  so->loopStartMs = 0;
  so->pauseTime = 0;   // nothing is held paused any more
}

// ---- Playback start, pause, resume ----------------------------------------------

int Snd_StartPlayback(TreeNode* node) {
  SoundObject* so = Obj(node);
  if (so->startMs >= so->endMs) so->startMs = 0;
  Snd_Seek(so, so->startMs);
  so->bytesPlayed = so->decodedBytes;
  so->refillPhase = 1;
  so->writeOffset = 0;
  Snd_FillHalf(so);
  Snd_Mute(node);
  Snd_SetBufferPan(so, so->pan);
  if (!so->buffer || Plat_SndBufPlay(so->buffer, SND_PLAY_LOOPING) != SND_OK) return -1;
  return 0;
}

bool Snd_IsEnabledChain(TreeNode* n) {
  for (; n && n->name; n = n->parent)
    if (!Obj(n) || Obj(n)->enabled != 1) return false;
  return true;
}

bool Snd_IsPausedChain(TreeNode* n) {
  for (; n && n->name; n = n->parent)
    if (Obj(n) && Obj(n)->paused) return true;
  return false;
}

static int ReadCursor(SoundObject* so, bool write, uint32_t* out, int noBuffer, int failed) {
  if (!so->buffer) return noBuffer;
  uint32_t play = 0, w = 0;
  if (Plat_SndBufGetPosition(so->buffer, &play, &w) != SND_OK) return failed;
  *out = write ? w : play;
  return 0;
}

static int64_t Advance(SoundObject* so, uint32_t play) {
  int64_t adv = int64_t(play) - int64_t(so->lastPlayCursor);
  if (play < so->lastPlayCursor) adv += so->bufferBytes;
  so->lastPlayCursor = play;
  return adv;
}

int Snd_PauseBuffer(TreeNode* node) {
  SoundObject* so = Obj(node);
  if (!so || so->state < SND_FADING_IN || so->pauseTime != 0) return 0;
  if (Quitting()) {
    Snd_QuietMute(node);
    so->state = SND_IDLE;
    return 0;
  }
  uint32_t play = 0;
  int r = ReadCursor(so, false, &play, -410, -420);
  if (r) return r;
  so->bytesPlayed += Advance(so, play);
  Snd_ReleaseBuffer(so);
  so->pauseTime = NowNonZero();
  return 0;
}

// Re-opens the decoder and buffer; a WAV converted at load keeps its PCM.
static int Reopen(SoundObject* so) {
  if (so->source == 2) {
    const SndWaveFormat f = so->waveFormat;
    return Snd_CreateBuffer(so, f.channels, int(f.samplesPerSec), int(f.avgBytesPerSec), f.blockAlign,
                            f.bitsPerSample);
  }
  return Snd_OpenDecoder(so);
}

int Snd_ResumeBuffer(TreeNode* node) {
  SoundObject* so = Obj(node);
  if (!so || so->state < SND_FADING_IN || so->pauseTime == 0) return 0;
  so->refillPhase = 1;
  so->startMs = so->bytesPerSecond ? int32_t(so->bytesPlayed * 1000 / so->bytesPerSecond) : 0;
  so->bytesPlayed = 0;
  so->lastPlayCursor = 0;
  so->spillLength = 0;
  so->silenceDue = 0;
  int32_t keptEnd = so->endMs;
  int r = Reopen(so);
  if (r < 0) {
    Snd_ReleaseBuffer(so);   // stays paused, without a buffer
    return r;
  }
  so->endMs = keptEnd;
  if (so->startMs >= so->endMs) so->startMs = 0;
  Snd_Seek(so, so->startMs);
  so->bytesPlayed = so->decodedBytes;
  so->refillPhase = 1;
  so->writeOffset = 0;
  Snd_FillHalf(so);
  Snd_ApplyVolume(node, so->fadeTarget);
  Snd_SetBufferPan(so, so->pan);
  Snd_ApplyFrequency(so, so->speed);
  if (!so->buffer) return -430;
  if (Plat_SndBufPlay(so->buffer, SND_PLAY_LOOPING) != SND_OK) return -440;
  so->pauseTime = 0;
  return 0;
}

void Snd_PauseOne(TreeNode* node, int flag) {
  if (flag) Snd_PauseBuffer(node);
  else if (Snd_IsEnabledChain(node) && !Snd_IsPausedChain(node)) Snd_ResumeBuffer(node);
}

void Snd_PauseTree(TreeNode* first, int flag) {
  for (TreeNode* n = first; n; n = n->next) {
    Snd_PauseOne(n, flag);
    if (n->group) Snd_PauseTree(n->firstChild, flag);
  }
}

void Snd_PauseWithChildren(TreeNode* node, int flag) {
  Snd_PauseOne(node, flag);
  if (node->group) Snd_PauseTree(node->firstChild, flag);
}

// ---- The walks ---------------------------------------------------------------

typedef int (*WalkFn)(TreeNode* node);

// Every node is visited even when one fails: an object without a buffer or
// with a failing decoder must not stop the objects after it. The first
// failure is the walk's result.
static int Walk(TreeNode* first, WalkFn fn) {
  int result = 0;
  for (TreeNode* n = first; n; n = n->next) {
    int r = fn(n);
    if (r < 0 && result == 0) result = r;
    if (n->group) {
      r = Walk(n->firstChild, fn);
      if (r < 0 && result == 0) result = r;
    }
  }
  return result;
}

static bool Frozen(SoundObject* so) { return so->paused || g_soundFocusPaused.load(); }

static int FadeOne(TreeNode* node) {
  SoundObject* so = Obj(node);
  if (!so || (so->state != SND_FADING_IN && so->state != SND_FADING_OUT)) return 0;
  uint32_t now = Plat_TimeMs();
  if (Frozen(so)) {
    so->fadeStartTime += now - so->pauseTime;
    so->pauseTime = now ? now : 1;
    return 0;
  }
  int32_t elapsed = int32_t(now - so->fadeStartTime);
  if (so->state == SND_FADING_IN && elapsed < 0) {
    Snd_QuietMute(node);
    return 0;
  }
  // The product is 32-bit, as the fade's arithmetic has always been.
  int32_t product = int32_t(uint32_t(int64_t(elapsed) * so->fadeRate));
  int32_t v = so->fadeFrom + product / 1024;
  if (so->fadeRate >= 0 ? v >= so->fadeTarget : v <= so->fadeTarget) {
    v = so->fadeTarget;
    so->fadeEndTime = now ? now : 1;
  }
  Snd_ApplyVolume(node, v);
  so->volume = v;
  if (so->fadeEndTime) {
    so->fadeEndTime = 0;
    if (so->state == SND_FADING_IN) {
      so->state = SND_PLAYING;
    } else {
      so->volume = 256;
      so->fadeFrom = 0;
      so->fadeTarget = 256;
      so->prevTarget = 256;
      so->state = SND_IDLE;
      Snd_Unload(so);
    }
  }
  return 0;
}

// The object a service pass works on, or null when it has nothing to do; a
// quit in progress mutes and stops it instead.
static SoundObject* ServicedObject(TreeNode* node) {
  SoundObject* so = Obj(node);
  if (!so || so->state <= SND_IDLE) return nullptr;
  if (Quitting()) {
    Snd_QuietMute(node);
    so->state = SND_IDLE;
    return nullptr;
  }
  if (so->state < SND_FADING_IN || Frozen(so)) return nullptr;
  return so;
}

static int PositionOne(TreeNode* node) {
  SoundObject* so = ServicedObject(node);
  if (!so) return 0;
  uint32_t play = 0;
  int r = ReadCursor(so, false, &play, -310, -320);
  if (r) return r;
  int64_t pos = so->bytesPlayed + Advance(so, play);
  int64_t end = so->endMs, loop = so->loopStartMs;
  if (so->latchedEndMs != 0) {
    end = so->latchedEndMs;
    loop = so->latchedLoopStartMs;
  }
  if (so->bytesPerSecond == 0 || pos * 1000 / so->bytesPerSecond < end) {
    so->bytesPlayed = pos;
    return 0;
  }
  int64_t newPos = loop * so->bytesPerSecond / 1000;
  so->latchedEndMs = so->latchedLoopStartMs = 0;
  uint32_t plays = so->playsDone + 1;
  if (plays != so->playLimit) {
    so->playsDone = plays;
    so->bytesPlayed = newPos;
    return 0;
  }
  // The limit is spent: the decoder's count goes with it, or a later play
  // without a count would stop decoding after one play and sound nothing
  // while it counts as playing.
  so->playLimit = so->playsDone = 0;
  so->decoderPlaysLeft = 0;
  so->bytesPlayed = 0;
  Snd_Unload(so);
  so->state = SND_IDLE;
  return 0;
}

static int RefillOne(TreeNode* node) {
  SoundObject* so = ServicedObject(node);
  if (!so) return 0;
  uint32_t write = 0;
  int r = ReadCursor(so, true, &write, -330, -340);
  if (r) return r;
  uint32_t half = so->bufferBytes / 2;
  if (so->refillPhase == 1 && write < half) {
    so->refillPhase = 2;
    so->writeOffset = half;
  } else if (so->refillPhase == 2 && write > half) {
    so->refillPhase = 1;
    so->writeOffset = 0;
  } else {
    return 0;
  }
  r = Snd_FillHalf(so);
  return r < 0 ? r : 0;
}

int Snd_UpdateFades(TreeNode* first) { return Walk(first, FadeOne); }
int Snd_UpdatePositions(TreeNode* first) { return Walk(first, PositionOne); }
int Snd_RefillStreams(TreeNode* first) { return Walk(first, RefillOne); }

// ---- The loop ----------------------------------------------------------------

static void FocusRule(TreeNode* first) {
  uint8_t active = g_windows[0].active;
  if (g_runWhileInactive) {
    if (g_enginePaused == 1 && g_soundFocusPaused == 0) {
      g_soundFocusPaused = 1;
      Snd_PauseTree(first, 1);
    } else if (g_enginePaused == 0 && g_soundFocusPaused == 1) {
      g_soundFocusPaused = 0;
      Snd_PauseTree(first, 0);
    }
    return;
  }
  if (g_enginePaused == 1) {
    g_soundFocusPaused = 1;
    Snd_PauseTree(first, 1);
  } else if (active == 0 && g_soundFocusPaused == 0) {
    g_soundFocusPaused = 1;
    Snd_PauseTree(first, 1);
  } else if (active == 1 && g_soundFocusPaused == 1) {
    g_soundFocusPaused = 0;
    Snd_PauseTree(first, 0);
  }
}

void Snd_ServicePass() {
  AppLockGuard g(LOCK_STATE);
  if (!g_soundRoot) return;
  TreeNode* first = g_soundRoot->firstChild;
  FocusRule(first);
  Snd_DrainCommands();
  first = g_soundRoot->firstChild;
  Snd_UpdateFades(first);
  Snd_UpdatePositions(first);
  Snd_RefillStreams(first);
}

static void ServiceLoop() {
  for (;;) {
    bool pending;
    {
      AppLockGuard g(LOCK_STATE);
      pending = g_soundQueueRead.load() != g_soundQueueWrite.load();
    }
    Plat_SleepMs(pending ? 3 : 20);
    // The quit flag is read inside the pass, so the pass that sees it still
    // quiet-mutes and idles every object; without a tree the loop still ends.
    bool quit = Quitting();
    Snd_ServicePass();
    if (quit) break;
  }
}

void Snd_ShowDeviceError(int32_t code) {
  const char* text = nullptr;
  switch (code) {
    case SNDERR_ALLOCATED: text = MSG_ALLOCATED; break;
    case SNDERR_NODRIVER: text = g_cfgSoundOn == 2 ? MSG_NODRIVER_2 : MSG_NODRIVER_1; break;
    case SNDERR_OUTOFMEMORY: text = MSG_OUTOFMEMORY; break;
    case SNDERR_INVALIDARG: text = MSG_INVALIDARG; break;
    case SNDERR_NOAGGREGATION: text = MSG_NOAGGREGATION; break;
    case -1: Err_Report(110010, 0); return;
    default: return;
  }
  Err_ShowBox(CAPTION_SOUND_INIT, "%s", text);
}

// The window the device's level was set for. Closing goes back to the normal
// level for that window: the main window itself may already be gone then,
// and its global is the main thread's to change.
static PlatWindow* s_coopWindow = nullptr;

int32_t Snd_CreateDevice() {
  SndDevice* d = nullptr;
  int32_t hr = Plat_SndCreate(&d, nullptr);
  if (hr != SND_OK) return hr;
  g_directSound = d;
  s_coopWindow = g_mainWindow;
  if (Plat_SndSetCooperativeLevel(d, s_coopWindow, SND_COOP_PRIORITY) != SND_OK) return -1;
  return SND_OK;
}

void Snd_ReleaseAll() {
  App_Lock(LOCK_STATE);
  Plat_SleepMs(20);
  App_Unlock(LOCK_STATE);
  AppLockGuard g(LOCK_STATE);
  if (g_soundRoot) Walk(g_soundRoot->firstChild, [](TreeNode* n) {
      Snd_Unload(Obj(n));
      return 0;
    });
}

void Snd_CloseDevice() {
  if (g_cfgSoundOn && g_directSound) {
    Plat_SndSetCooperativeLevel(g_directSound, s_coopWindow, SND_COOP_NORMAL);
  }
  Plat_MovieSetSoundDevice(nullptr);
  if (g_directSound) Plat_SndRelease(g_directSound);
  g_directSound = nullptr;
}

static void Snd_ThreadMain(void*) {
  int32_t hr = SND_OK;
  if (g_cfgSoundOn) hr = Snd_CreateDevice();
  int expected = 0;
  if (!s_watch.compare_exchange_strong(expected, 1)) {
    // The watch gave up on us: the engine is ending without sound and its
    // locks may be gone. Leave quietly.
    if (g_directSound) Plat_SndRelease(g_directSound);
    g_directSound = nullptr;
    s_threadDone = true;
    return;
  }
  if (g_cfgSoundOn) {
    g_dsoundCreateReturned = 1;
    if (hr == SND_OK) {
      g_cfgSoundOn = 1;
      Plat_MovieSetSoundDevice(g_directSound);
    } else {
      if (g_directSound) Plat_SndRelease(g_directSound);
      g_directSound = nullptr;
      Snd_ShowDeviceError(hr);
      g_cfgSoundOn = 0;
    }
  }
  {
    AppLockGuard g(LOCK_STATE);
    g_soundThreadState = 0;
  }
  ServiceLoop();
  Snd_ReleaseAll();
  Snd_CloseDevice();
  {
    AppLockGuard g(LOCK_STATE);
    g_soundThreadState = 1;
  }
  s_threadDone = true;
}

void Snd_JoinThread() {
  if (!s_thread) return;
  // A thread the freeze watch gave up on may still be stuck in the device:
  // it is let go rather than waited for.
  if (s_watch.load() == 2 && !s_threadDone.load()) Plat_ThreadDetach(s_thread);
  else Plat_ThreadJoin(s_thread);
  s_thread = nullptr;
}

bool Snd_ThreadGone() {
  AppLockGuard g(LOCK_STATE);
  return g_soundThreadState != 0;
}

int Snd_Start() {
  if (Snd_InitQueue() != 0) return -1;
  Snd_JoinThread();
  s_watch = 0;
  s_threadDone = false;
  g_dsoundCreateReturned = 0;
  g_soundFocusPaused = 0;
  uint32_t start = Plat_TimeMs();
  s_thread = Plat_ThreadStart(Snd_ThreadMain, nullptr);
  if (!s_thread) Err_ShowBox("", "%s", MSG_NO_THREAD);
  for (;;) {
    uint8_t state;
    {
      AppLockGuard g(LOCK_STATE);
      state = g_soundThreadState;
    }
    if (state == 0) {
      if (g_cfgSoundOn == 0) return 0;
      return Snd_CreateRoot() == -1 ? -1 : 0;
    }
    if (state == 1) return 0;   // already ended: the engine is quitting
    if (Plat_TimeMs() - start >= s_freezeLimitMs) {
      int expected = 0;
      if (s_watch.compare_exchange_strong(expected, 2)) {
        Err_ShowBox("", "%s", MSG_FREEZE);
        AppLockGuard g(LOCK_STATE);
        g_soundThreadState = 1;
        return -1;
      }
    }
    Plat_SleepMs(1);
  }
}
