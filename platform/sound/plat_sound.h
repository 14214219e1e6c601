// Sound output: a device with looping PCM buffers (volume, pan, frequency,
// play and write cursors, Lock/Unlock), mixed by one software mixer of our
// own into a stereo 16-bit stream. The results are the codes a game engine
// written against the Windows sound API expects, so its messages keyed on
// them keep working.
//
// Backends: the desktop device (SDL2 audio, pulled by the device's callback),
// null (no output; cursors advance by Plat_TimeMs, so the settable clock
// drives them) and capture (like null, but every advance mixes into memory,
// which tests read back).
//
// Every call may come from any thread; the mixer serialises them with its own
// mutex and never takes another lock.
#pragma once
#include <cstdint>
#include <vector>

struct PlatWindow;

// Result codes (HRESULT values).
constexpr int32_t SND_OK = 0;
constexpr int32_t SNDERR_ALLOCATED = int32_t(0x8878000Au);
constexpr int32_t SNDERR_INVALIDCALL = int32_t(0x88780032u);
constexpr int32_t SNDERR_BADFORMAT = int32_t(0x88780064u);
constexpr int32_t SNDERR_NODRIVER = int32_t(0x88780078u);
constexpr int32_t SNDERR_OUTOFMEMORY = int32_t(0x8007000Eu);
constexpr int32_t SNDERR_INVALIDARG = int32_t(0x80070057u);
constexpr int32_t SNDERR_NOAGGREGATION = int32_t(0x80040110u);
constexpr int32_t SNDERR_FAIL = int32_t(0x80004005u);

// Cooperative levels.
constexpr int SND_COOP_NORMAL = 1;
constexpr int SND_COOP_PRIORITY = 2;

// Buffer flags the engine asks for; others are accepted and ignored (every
// buffer is software-mixed, none is 3-D).
constexpr uint32_t SND_BUF_CTRLFREQUENCY = 0x20;
constexpr uint32_t SND_BUF_CTRLPAN = 0x40;
constexpr uint32_t SND_BUF_CTRLVOLUME = 0x80;
constexpr uint32_t SND_BUF_LOCSOFTWARE = 0x8;
constexpr uint32_t SND_BUF_GLOBALFOCUS = 0x8000;
constexpr uint32_t SND_BUF_GETCURRENTPOSITION2 = 0x10000;
constexpr uint32_t SND_PLAY_LOOPING = 1;

constexpr int32_t SND_VOLUME_MIN = -10000;
constexpr int32_t SND_PAN_LEFT = -10000, SND_PAN_RIGHT = 10000;

// The PCM format record (WAVEFORMATEX fields, explicit widths).
struct SndWaveFormat {
  uint16_t formatTag;     // 1 = PCM
  uint16_t channels;
  uint32_t samplesPerSec;
  uint32_t avgBytesPerSec;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
  uint16_t extraSize;
};

struct SndBufferDesc {
  uint32_t size;          // 20 or 36, as the engine fills it
  uint32_t flags;
  uint32_t bufferBytes;   // 4 .. 0x0FFFFFFF
  const SndWaveFormat* format;
};

struct SndDevice;
struct SndBuffer;

// The device. `outer` must be null (no aggregation).
int32_t Plat_SndCreate(SndDevice** out, void* outer);
int32_t Plat_SndSetCooperativeLevel(SndDevice* d, PlatWindow* window, int level);
void Plat_SndRelease(SndDevice* d);

int32_t Plat_SndCreateBuffer(SndDevice* d, const SndBufferDesc* desc, SndBuffer** out);
// Stops the buffer, takes it out of the mixer and frees it (also while playing).
void Plat_SndBufRelease(SndBuffer* b);
// Up to two regions (the second when the range wraps), showing the current
// contents; Unlock writes them back.
int32_t Plat_SndBufLock(SndBuffer* b, uint32_t offset, uint32_t length, void** p1, uint32_t* n1,
                        void** p2, uint32_t* n2);
int32_t Plat_SndBufUnlock(SndBuffer* b, void* p1, uint32_t n1, void* p2, uint32_t n2);
// The play cursor is the next frame the mixer reads. The region between the
// play and the write cursor is what the device has committed and is never
// rewritten; this mixer commits nothing ahead (it reads each frame when it
// passes it, the desktop device a whole period at once), so the write cursor
// equals the play cursor: a half the cursor has left has been read whole and
// may be refilled. Were the write cursor reported ahead of frames not yet
// read, a refill keyed on it would overwrite sound before it was heard.
int32_t Plat_SndBufGetPosition(SndBuffer* b, uint32_t* play, uint32_t* write);
int32_t Plat_SndBufPlay(SndBuffer* b, uint32_t flags);
int32_t Plat_SndBufStop(SndBuffer* b);
int32_t Plat_SndBufSetVolume(SndBuffer* b, int32_t hundredthsDb);   // -10000..0
int32_t Plat_SndBufSetPan(SndBuffer* b, int32_t pan);              // -10000..10000
int32_t Plat_SndBufSetFrequency(SndBuffer* b, uint32_t hz);        // 100..200000, 0 = the format's
// Read-back for tests and diagnostics.
int32_t Plat_SndBufGetVolume(SndBuffer* b, int32_t* out);
int32_t Plat_SndBufGetPan(SndBuffer* b, int32_t* out);
int32_t Plat_SndBufGetFrequency(SndBuffer* b, uint32_t* out);
bool Plat_SndBufIsPlaying(SndBuffer* b);

// ---- Backends -------------------------------------------------------------

struct PlatSndBackend {
  const char* name;
  // Opens the output; fills the device's rate and period (frames per pull).
  // Returns SND_OK or a device code (SNDERR_NODRIVER, SNDERR_ALLOCATED).
  int32_t (*open)(int* rate, int* periodFrames);
  void (*close)();
  bool clocked;   // cursors advance by Plat_TimeMs instead of device pulls
  bool capture;   // clocked advances mix into the capture record
};

const PlatSndBackend* Plat_SndNullBackend();
const PlatSndBackend* Plat_SndCaptureBackend();
const PlatSndBackend* Plat_SndSdlBackend();   // only where the SDL backend is linked
// The program registers its desktop device once; Plat_SndCreate uses it when
// the desktop window backend runs (or ZT_SOUND=sdl), else the null device.
// ZT_SOUND=null|capture forces those.
void Plat_SndSetDesktopBackend(const PlatSndBackend* b);
// Tests: the backend the next Plat_SndCreate uses (null restores the choice
// above) and the rate of the clocked backends (48000 by default).
void Plat_SndUseBackend(const PlatSndBackend* b);
void Plat_SndSetClockedRate(int rate);

// Mixes `frames` stereo frames into `out` and advances every playing buffer
// (the desktop device's pull; the clocked backends call it themselves).
void Plat_SndMix(int16_t* out, int frames);
// The mixed output of the capture backend since the device was created or the
// record cleared (interleaved left, right).
std::vector<int16_t> Plat_SndCaptured();
void Plat_SndClearCaptured();
// Brings the clocked cursors up to Plat_TimeMs now (tests read cursors after
// moving the clock; every call does this anyway).
void Plat_SndPump();

// Fault hooks (tests). A nonzero code makes the call return it.
struct PlatSndFaults {
  int32_t create;            // Plat_SndCreate
  int32_t cooperative;       // Plat_SndSetCooperativeLevel
  int32_t createBuffer;      // Plat_SndCreateBuffer
  int32_t lock;              // Plat_SndBufLock
  int32_t position;          // Plat_SndBufGetPosition
  int32_t play;              // Plat_SndBufPlay
  uint32_t createDelayMs;    // Plat_SndCreate blocks this long (real time) first
};
void Plat_SndSetFaults(const PlatSndFaults& f);
void Plat_SndClearFaults();
