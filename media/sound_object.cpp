// Sound objects and the command ring: the payload, the 1024-entry ring the
// script thread fills and the sound thread drains, the fourteen command
// handlers, loading, ROOT's silence and the level peeks.
#include "media/sound_object.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/app.h"
#include "core/err.h"
#include "core/mem.h"
#include "core/obj_tree.h"
#include "core/str.h"
#include "media/sound.h"
#include "media/sound_decode.h"
#include "platform/time/plat_time.h"
#include "resources/locator.h"

// A command travels as a tree node, a kind, a number and sometimes a name or a file image, held in
// one ring slot. The drain loop picks a handler by kind, and the handler changes the SoundObject
// that hangs on the node. Load moves the file image from the slot into the object and opens its
// decoder; play then starts the buffer and sets up the fade numbers. The object's state decides
// what a command does, so the same command can start, alter or end a sound. Snd_InitQueue must run
// before anything is queued, and a caller may block on a slot's done flag.
SoundQueue* g_soundQueue = nullptr;
// Equal indices mean an empty ring. The drain moves the read index and queueing moves the write
// index.
std::atomic<int32_t> g_soundQueueRead{0};
std::atomic<int32_t> g_soundQueueWrite{0};
SoundHandler g_soundHandlers[SND_KIND_COUNT + 1];

static SoundObject* Obj(TreeNode* n) { return n ? static_cast<SoundObject*>(n->payload) : nullptr; }

void Snd_CreateRoots() {
  // The sound thread walks this tree under lock 0.
  AppLockGuard lock(LOCK_STATE);
  g_soundRoot = Obj_NewRoot(sizeof(SoundObject));
  Str_Copy(g_soundNameBase, sizeof g_soundNameBase, "S0");
  Obj_NewSoundPayload(Obj_Create(g_soundRoot, "S0", 1, 1));
}

// The node's payload pointer is overwritten without a look at the old one, so call this on a node
// that owns no payload yet. A null node or failed allocation gives null.
SoundObject* Obj_NewSoundPayload(TreeNode* node) {
  if (!node) return nullptr;
  void* mem = Mem_AllocZero(sizeof(SoundObject));
  if (!mem) {
    Err_Report(100010, 1);
    return nullptr;
  }
  SoundObject* so = new (mem) SoundObject{};
  so->enabled = 1;
  so->pan = 256;
  so->speed = 256;
  so->volume = 256;
  so->fadeTarget = 256;
  so->prevTarget = 256;
  node->payload = so;
  return so;
}

// The object was built by placement new in Mem_AllocZero memory, so the destructor is called by
// hand and the block goes back through Mem_Free; delete would use the wrong allocator.
void Obj_FreeSoundPayload(SoundObject* so) {
  if (!so) return;
  so->~SoundObject();
  Mem_Free(so);
}

// ---- Ring ------------------------------------------------------------------

int Snd_InitQueue() {
  // A later call keeps the ring and its text buffers and only resets the indices and the handler
  // table.
  if (!g_soundQueue) {
    void* mem = Mem_AllocZero(sizeof(SoundQueue));
    if (!mem) {
      Err_Report(100010, 1);
      return -1;
    }
    SoundQueue* q = new (mem) SoundQueue{};
    for (auto& t : q->text) {
      t = static_cast<char*>(Mem_AllocZero(SND_QUEUE_TEXT));
      if (!t) {
        Err_Report(100010, 1);
        return -1;
      }
    }
    // Set last, after each text slot has memory: the other functions take a non-null pointer as a
    // ring ready for use.
    g_soundQueue = q;
  }
  g_soundQueueRead = 0;
  g_soundQueueWrite = 0;
  static const SoundHandler handlers[SND_KIND_COUNT + 1] = {
      nullptr,          Snd_CmdLoad,      Snd_CmdPlay,     Snd_CmdPause,      Snd_CmdFadeOut,
      Snd_CmdSetVolume, Snd_CmdFadeTarget, Snd_CmdLoopCount, Snd_CmdEndPos,   Snd_CmdStartPos,
      Snd_CmdLoopStart, Snd_CmdPan,       Snd_CmdFrequency, Snd_CmdNop,       Snd_CmdStop,
  };
  memcpy(g_soundHandlers, handlers, sizeof handlers);
  return 0;
}

// Takes ownership of `data` on every path: it is freed here if the ring is missing or full,
// otherwise the slot holds it. Returns the slot number for Snd_WaitDone, or -1.
int Snd_QueueWithData(TreeNode* node, uint8_t kind, int32_t value, const char* text, bool preRead,
                      uint8_t* data, uint32_t size) {
  SoundQueue* q = g_soundQueue;
  int entry = -1;
  if (!q) {   // sound never started: nothing carries commands out
    Mem_Free(data);
    return -1;
  }
  {
    AppLockGuard g(LOCK_STATE);
    {
      int32_t w = g_soundQueueWrite.load();
      // One slot stays empty so that full and empty differ: with 1024 slots, 1023 commands fit.
      // With w = 1023 the next index is 0, so the ring is full if the read index is 0.
      if ((w + 1) % SND_QUEUE_SIZE != g_soundQueueRead.load()) {
        q->node[w] = node;
        q->kind[w] = kind;
        q->value[w] = value;
        q->text[w][0] = 0;
        if (text) {
          // Bounded: a slot holds a whole resolved name and no more.
          size_t n = strnlen(text, SND_QUEUE_TEXT - 1);
          memcpy(q->text[w], text, n);
          q->text[w][n] = 0;
        }
        q->preRead[w] = preRead ? 1 : 0;
        q->data[w] = data;
        q->dataSize[w] = data ? size : 0;
        // Cleared before the write index moves; a flag left at 1 by the slot's previous command
        // would end a wait at once.
        q->done[w] = 0;
        // This makes the slot visible to the drain, so it comes after all the slot's fields are
        // filled.
        g_soundQueueWrite = (w + 1) % SND_QUEUE_SIZE;
        entry = w;
      }
    }
  }
  if (entry < 0) {
    Mem_Free(data);
    Err_Report(110200, 0);   // reported outside the lock: a box may show
  }
  return entry;
}

int Snd_QueueCommand(TreeNode* node, uint8_t kind, int32_t value, const char* text) {
  return Snd_QueueWithData(node, kind, value, text, false, nullptr, 0);
}

// Polls once per millisecond. An entry of -1 from a failed queue call returns at once, so the
// result can be passed on unchecked.
void Snd_WaitDone(int entry) {
  if (entry < 0 || !g_soundQueue) return;
  while (g_soundQueue->done[entry].load() == 0) {
    // A thread that has ended (or never ran) carries out nothing more.
    if (Snd_ThreadGone()) return;
    Plat_SleepMs(1);
  }
}

static void DropData(int e) {
  Mem_Free(g_soundQueue->data[e]);
  g_soundQueue->data[e] = nullptr;
  g_soundQueue->dataSize[e] = 0;
  g_soundQueue->preRead[e] = 0;
}

// An entry with a null node or an unknown kind runs no handler, but is still marked done and
// passed over, so its waiter wakes.
void Snd_DrainCommands() {
  SoundQueue* q = g_soundQueue;
  if (!q) return;
  while (g_soundQueueRead.load() != g_soundQueueWrite.load()) {
    int32_t r = g_soundQueueRead.load();
    uint8_t kind = q->kind[r];
    if (q->node[r] && kind >= 1 && kind <= SND_KIND_COUNT && g_soundHandlers[kind])
      g_soundHandlers[kind](r);
    DropData(r);   // whatever the handler did not take
    q->done[r] = 1;
    // Moved only after the handler and the clean-up, since from here on the slot may be filled
    // again.
    g_soundQueueRead = (r + 1) % SND_QUEUE_SIZE;
  }
}

// Entries are blanked rather than removed, which keeps the ring's order and indices intact. Call
// it before the node is freed, or the drain would follow a dangling pointer.
void Snd_ForgetNode(TreeNode* node) {
  SoundQueue* q = g_soundQueue;
  if (!q || !node) return;
  for (int32_t i = g_soundQueueRead.load(); i != g_soundQueueWrite.load(); i = (i + 1) % SND_QUEUE_SIZE)
    if (q->node[i] == node) {
      q->node[i] = nullptr;
      DropData(i);
    }
}

// The caller owns the returned block. On failure the result is null and the size stays 0.
uint8_t* Snd_ReadFile(const char* name, uint32_t* size) {
  *size = 0;
  ResFileRecord rec{};
  if (Res_LoadFile(&rec, name, 0, 1) != 0 || !rec.data) return nullptr;
  *size = rec.size;
  return rec.data;
}

// ---- Load ------------------------------------------------------------------

uint8_t* Snd_BuildSilentWav(uint32_t* size) {
  // At 8000 one-byte mono samples a second, 4000 bytes last 500 ms.
  constexpr uint32_t DATA = 4000;
  uint8_t* p = static_cast<uint8_t*>(Mem_AllocZero(44 + DATA));
  *size = p ? 44 + DATA : 0;
  if (!p) return nullptr;
  auto put32 = [](uint8_t* d, uint32_t v) {
    for (int i = 0; i < 4; i++) d[i] = uint8_t(v >> (8 * i));
  };
  auto put16 = [](uint8_t* d, uint16_t v) {
    d[0] = uint8_t(v);
    d[1] = uint8_t(v >> 8);
  };
  memcpy(p, "RIFF", 4);
  // The RIFF size leaves out its own 8-byte header: the 44 header bytes less 8 give 36, plus the
  // data.
  put32(p + 4, 36 + DATA);
  memcpy(p + 8, "WAVEfmt ", 8);
  put32(p + 16, 16);
  put16(p + 20, 1);
  put16(p + 22, 1);
  put32(p + 24, 8000);
  put32(p + 28, 8000);
  put16(p + 32, 1);
  put16(p + 34, 8);
  memcpy(p + 36, "data", 4);
  put32(p + 40, DATA);
  // 8-bit WAV samples are unsigned with their centre at 128, so zeros would not be silence.
  memset(p + 44, 128, DATA);
  return p;
}

// Finds the file image in one of three places, then opens the decoder. An object that already
// holds an image is refused with -1010, so the old one is not overwritten and lost.
int Snd_LoadFile(TreeNode* node, int entry) {
  SoundObject* so = Obj(node);
  if (so->fileData) return -1010;
  if (node->z == SND_ROOT_Z) {
    so->fileData = Snd_BuildSilentWav(&so->fileSize);
  } else if (entry >= 0 && g_soundQueue->preRead[entry]) {
    // Read ahead but empty means that read failed; it is not tried again here.
    if (!g_soundQueue->data[entry]) return -1020;
    so->fileData = g_soundQueue->data[entry];
    so->fileSize = g_soundQueue->dataSize[entry];
    // Ownership has passed to the object. Without this the drain's DropData would free an image
    // still in use.
    g_soundQueue->data[entry] = nullptr;
    g_soundQueue->preRead[entry] = 0;
  } else {
    // Not read ahead (a play from idle whose file the script thread did not
    // expect to need): read here, without reports.
    uint32_t size = 0;
    uint8_t* data = Snd_ReadFile(so->fileName, &size);
    if (!data) return -1020;
    so->fileData = data;
    so->fileSize = size;
  }
  return Snd_OpenDecoder(so);
}

int Snd_CreateRoot() {
  TreeNode* node;
  {
    AppLockGuard g(LOCK_STATE);
    node = Obj_Create(g_soundRoot, "ROOT", 0, SND_ROOT_Z);
    SoundObject* so = Obj_NewSoundPayload(node);
    if (!so) return -1;
    // Not empty, because a play from idle ignores an object with an empty file name.
    strcpy(so->fileName, " ");
    so->format = 2;
  }
  // The volume goes first: load leaves it alone, and play takes its fade target from it. Queued
  // after the lock is released, so that a full ring is not reported under it.
  Snd_QueueCommand(node, SND_CMD_SET_VOLUME, 2, nullptr);
  Snd_QueueCommand(node, SND_CMD_LOAD, 0, " ");
  Snd_QueueCommand(node, SND_CMD_PLAY, 0, nullptr);
  return 0;
}

// ---- Handlers -------------------------------------------------------------------

static TreeNode* NodeOf(int e) { return g_soundQueue->node[e]; }
static int32_t ValueOf(int e) { return g_soundQueue->value[e]; }

// On an object in use this only mutes and unloads; the named file is not opened, and the drain
// frees an image that came with the command.
int Snd_CmdLoad(int e) {
  TreeNode* node = NodeOf(e);
  SoundObject* so = Obj(node);
  if (!so) return 0;
  if (so->state != SND_IDLE) {
    Snd_Mute(node);
    Snd_Unload(so);
    so->state = SND_IDLE;
    return 0;
  }
  snprintf(so->fileName, sizeof so->fileName, "%s", g_soundQueue->text[e]);
  so->decoderPlaysLeft = 0;
  so->refillPhase = 1;
  so->pan = so->speed = 256;
  // Reset before the file is opened, because the decoder's open sets endMs to the sound's full
  // length.
  so->startMs = so->loopStartMs = so->endMs = 0;
  so->bytesPlayed = 0;
  so->latchedEndMs = so->latchedLoopStartMs = 0;
  int r = Snd_LoadFile(node, e);
  if (r < 0) {
    Snd_Unload(so);
    so->state = SND_IDLE;
    return r;
  }
  so->state = SND_LOADED;
  return 0;
}

// Leftover spill bytes would be played ahead of the new start, and seeking adds to silenceDue
// rather than setting it, so both must be 0 before playback begins.
static void ResetForStart(SoundObject* so) {
  so->lastPlayCursor = 0;
  so->spillLength = 0;
  so->silenceDue = 0;
  so->fadeStartTime = Plat_TimeMs();
  so->fadeEndTime = 0;
  so->pauseTime = 0;   // a fresh buffer: not held paused
}

// Fade step per millisecond in 1/1024 volume units: 0 to 256 in 1000 ms gives 262144 / 1000 = 262.
// A time of 0 returns the whole change instead of dividing by zero.
static int32_t Rate(int32_t numerator, int32_t ms) { return ms ? numerator / ms : numerator; }

int Snd_CmdPlay(int e) {
  TreeNode* node = NodeOf(e);
  SoundObject* so = Obj(node);
  if (!so) return 0;
  so->fadeMs = ValueOf(e);
  int8_t state = so->state;
  switch (state) {
    case SND_IDLE:
    case SND_LOADED: {
      // From idle the file is loaded again under the name kept in the object.
      if (state == SND_IDLE) {
        if (!so->fileName[0]) return 0;
        so->refillPhase = 1;
        so->startMs = 0;
        so->bytesPlayed = 0;
        ResetForStart(so);
        int r = Snd_LoadFile(node, e);
        if (r < 0) {
          Snd_Unload(so);
          return r;
        }
      } else {
        ResetForStart(so);
      }
      if (Snd_StartPlayback(node) != 0) {
        if (state == SND_IDLE) Snd_Unload(so);   // a start from loaded stays loaded
        return state == SND_IDLE ? -110 : -120;
      }
      so->fadeFrom = 0;
      so->fadeRate = Rate(so->fadeTarget * 1024, so->fadeMs);
      so->state = SND_FADING_IN;
      // Started while it (or a group above it) is paused, or while all sound
      // is: it waits paused at its new start, and the resume plays from there.
      if (Snd_IsPausedChain(node) || g_soundFocusPaused.load()) Snd_PauseBuffer(node);
      return 0;
    }
    case SND_FADING_IN:
    case SND_PLAYING:
      so->fadeStartTime = Plat_TimeMs();
      so->fadeEndTime = 0;
      // From playing at volume 100 towards 256 in 500 ms: 156 * 1024 / 500 = 319.
      so->fadeRate = Rate((so->fadeTarget - (state == SND_FADING_IN ? so->prevTarget : so->volume)) * 1024,
                          so->fadeMs);
      so->fadeFrom = so->volume;
      so->state = SND_FADING_IN;
      return 0;
    case SND_FADING_OUT:
      // The fade-out put the old volume in fadeFrom and 0 in fadeTarget. Swapping restores the
      // target, so the next play fades in to that volume and not to 0.
      std::swap(so->fadeFrom, so->fadeTarget);
      Snd_Mute(node);
      Snd_Unload(so);
      so->state = SND_IDLE;
      return 0;
  }
  return 0;
}

// Only the value 1 passes a pause on to the children; other values pass 0. There is no state
// check, so the flag is stored on an idle object too.
int Snd_CmdPause(int e) {
  TreeNode* node = NodeOf(e);
  SoundObject* so = Obj(node);
  if (!so) return 0;
  so->paused = int8_t(ValueOf(e));
  Snd_PauseWithChildren(node, ValueOf(e) == 1 ? 1 : 0);
  return 0;
}

int Snd_CmdFadeOut(int e) {
  SoundObject* so = Obj(NodeOf(e));
  // Relies on the order of the state values: those below SND_FADING_IN have nothing to fade.
  if (!so || so->state < SND_FADING_IN) return 0;
  so->fadeMs = ValueOf(e);
  so->fadeStartTime = Plat_TimeMs();
  so->fadeEndTime = 0;
  so->fadeFrom = so->volume;
  so->fadeTarget = 0;
  int32_t from = so->state == SND_FADING_IN ? so->prevTarget : so->volume;
  so->fadeRate = Rate(-from * 1024, so->fadeMs);
  so->state = SND_FADING_OUT;
  return 0;
}

int Snd_CmdSetVolume(int e) {
  TreeNode* node = NodeOf(e);
  SoundObject* so = Obj(node);
  if (!so) return 0;
  // All three are set together, so that no earlier fade target pulls the volume away later.
  so->volume = so->fadeTarget = so->prevTarget = ValueOf(e);
  Snd_ApplyVolume(node, ValueOf(e));
  return 0;
}

// Starts no fade by itself; the next play command works out the rate towards this target.
int Snd_CmdFadeTarget(int e) {
  SoundObject* so = Obj(NodeOf(e));
  if (!so) return 0;
  so->prevTarget = so->fadeTarget;
  so->fadeTarget = ValueOf(e);
  return 0;
}

int Snd_CmdLoopCount(int e) {
  SoundObject* so = Obj(NodeOf(e));
  // Counts passes: 3 goes to 2 and then 1 at the wraps, and at 1 the end is followed by silence.
  // 0, the value after a load, loops without end.
  if (so && so->state != SND_IDLE) so->decoderPlaysLeft = uint32_t(ValueOf(e));
  return 0;
}

int Snd_CmdEndPos(int e) {
  SoundObject* so = Obj(NodeOf(e));
  // Capped at the length: 8000 on a 5000 ms sound gives 5000.
  if (so && so->state != SND_IDLE) so->endMs = int32_t(std::min<int64_t>(ValueOf(e), so->lengthMs));
  return 0;
}

int Snd_CmdStartPos(int e) {
  SoundObject* so = Obj(NodeOf(e));
  // A start at or past the length becomes 0 rather than the last position.
  if (so && so->state != SND_IDLE) so->startMs = ValueOf(e) < so->lengthMs ? ValueOf(e) : 0;
  return 0;
}

int Snd_CmdLoopStart(int e) {
  SoundObject* so = Obj(NodeOf(e));
  // A negative value passes and becomes silence before each repeat: -500 at 176400 bytes a second
  // gives 88200 bytes.
  if (so && so->state != SND_IDLE) so->loopStartMs = ValueOf(e) < so->lengthMs ? ValueOf(e) : 0;
  return 0;
}

int Snd_CmdPan(int e) {
  SoundObject* so = Obj(NodeOf(e));
  if (!so || so->state == SND_IDLE) return 0;
  so->pan = ValueOf(e);
  Snd_SetBufferPan(so, so->pan);
  return 0;
}

int Snd_CmdFrequency(int e) {
  SoundObject* so = Obj(NodeOf(e));
  if (!so || so->state == SND_IDLE) return 0;
  so->speed = ValueOf(e);
  if (so->buffer) Snd_ApplyFrequency(so, so->speed);
  return 0;
}

// Fills kind 13 in the handler table; such a command is consumed and marked done without effect.
int Snd_CmdNop(int) { return 0; }

int Snd_CmdStop(int e) {
  TreeNode* node = NodeOf(e);
  SoundObject* so = Obj(node);
  if (!so || so->state == SND_IDLE) return 0;
  // With the name gone, a later play from idle does nothing until a new load names a file.
  so->fileName[0] = 0;
  Snd_Mute(node);
  Snd_Unload(so);
  so->state = SND_IDLE;
  return 0;
}

// ---- Level peeks --------------------------------------------------------------

static int32_t Peek(SoundObject* so, bool last) {
  if (!so || !so->buffer) return -1;
  const SndWaveFormat& f = so->waveFormat;
  if (f.channels < 1 || f.channels > 2 || (f.bitsPerSample != 8 && f.bitsPerSample != 16)) return -1;
  uint32_t play = 0, write = 0;
  if (Plat_SndBufGetPosition(so->buffer, &play, &write) != SND_OK) return -1;
  // One sample for each channel: 16-bit stereo gives 16 / 8 * 2 = 4 bytes.
  uint32_t block = f.bitsPerSample / 8 * f.channels;
  void *p1 = nullptr, *p2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  if (Plat_SndBufLock(so->buffer, play, block, &p1, &n1, &p2, &n2) != SND_OK) return -1;
  int32_t level = -1;
  // If the buffer's end splits the block, the first part is too short and the level stays -1.
  if (n1 >= block) {
    const uint8_t* b = static_cast<const uint8_t*>(p1);
    int ch = last ? f.channels - 1 : 0;
    if (f.bitsPerSample == 16) {
      int16_t s = int16_t(uint16_t(b[ch * 2] | b[ch * 2 + 1] << 8));
      level = int16_t(s < 0 ? -s : s);   // as a 16-bit number: -32768 stays
    } else {
      // Distance from the centre: byte 0 gives 128, byte 255 gives 127.
      level = int16_t(std::abs(int(b[ch]) - 128));
    }
  }
  // Reached with or without a level, so the lock taken above is released.
  Plat_SndBufUnlock(so->buffer, p1, n1, p2, n2);
  return level;
}

int32_t Snd_PeekLevel(SoundObject* so) { return Peek(so, false); }
// Reads the last channel: the second of a stereo sound, and for mono the same one as
// Snd_PeekLevel.
int32_t Snd_PeekLevelStereo(SoundObject* so) { return Peek(so, true); }
