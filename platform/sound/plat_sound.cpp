// The sound device, its buffers and the one software mixer. Buffers hold
// PCM in their own format; the mixer reads each playing buffer at its
// frequency (32.32 fixed-point step, linear interpolation), applies volume
// and pan gains and sums into stereo 16-bit at the device rate.
#include "platform/sound/plat_sound.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "platform/plat_backend.h"
#include "platform/time/plat_time.h"

// Plays buffers through one process-wide device, which Plat_SndCreate publishes in s_device and
// whose list holds the buffers the mixer visits. Samples enter through Lock and Unlock, and
// MixLocked turns them into output. Cursors move in one of two ways: with a clocked backend
// PumpLocked derives the elapsed frames from the millisecond clock, otherwise each Plat_SndMix
// call consumes the frames it is asked for. Calls that change or report playback pump first, so
// time already elapsed is accounted for under the old settings. The mutex s_mix is not recursive,
// so helpers that need it expect the caller to hold it.
struct SndBuffer {
  SndDevice* device;
  SndWaveFormat format;
  uint32_t bytes;          // a whole number of frames
  uint32_t frames;
  std::vector<uint8_t> data;
  // As long as data, with a wrapped lock laid out in one run. The mixer reads data alone, so a
  // buffer goes on sounding its old samples while it is locked.
  std::vector<uint8_t> lockArea;   // what Lock hands out; Unlock copies it back
  bool locked;
  uint32_t lockOffset, lockN1, lockN2;
  bool playing, looping;
  // Kept below frames << 32 between calls, so the upper half is a valid frame index and the lower
  // half the fraction towards the next frame.
  uint64_t pos;            // frames, 32.32 fixed point
  uint32_t frequency;      // frames per second the mixer consumes
  int32_t volume, pan;
  float gainLeft, gainRight;
};

struct SndDevice {
  const PlatSndBackend* backend;
  int rate;
  int periodFrames;
  std::vector<SndBuffer*> buffers;
  uint32_t lastMs;         // clocked backends: time of the last advance
  // Carrying this keeps short pumps from losing time: at 44100 Hz, 1 ms gives 44 frames and leaves
  // 100, and ten such pumps add up to exactly 441 frames.
  uint64_t msRemainder;    // frames * 1000 not yet advanced
  PlatWindow* window;
  int level;
};

static std::mutex s_mix;                       // guards everything below
static SndDevice* s_device = nullptr;
static std::vector<int16_t> s_captured;
static const PlatSndBackend* s_desktop = nullptr;
static const PlatSndBackend* s_forced = nullptr;
static int s_clockedRate = 48000;
static PlatSndFaults s_faults{};

// The capture record keeps at most this many frames per advance, so a clock
// jump of hours cannot exhaust memory; cursors still advance the whole way.
constexpr uint64_t CAPTURE_MAX_FRAMES_PER_ADVANCE = 48000ull * 120;

void Plat_SndSetDesktopBackend(const PlatSndBackend* b) { s_desktop = b; }
void Plat_SndUseBackend(const PlatSndBackend* b) {
  std::lock_guard<std::mutex> g(s_mix);
  s_forced = b;
}
// Read when a device is created, so a running device keeps its rate. Zero or a negative rate
// selects 48000, which keeps StepOf from dividing by zero.
void Plat_SndSetClockedRate(int rate) {
  std::lock_guard<std::mutex> g(s_mix);
  s_clockedRate = rate > 0 ? rate : 48000;
}
// A nonzero result code here is returned by the matching call in place of its normal work; zero
// leaves that call alone.
void Plat_SndSetFaults(const PlatSndFaults& f) {
  std::lock_guard<std::mutex> g(s_mix);
  s_faults = f;
}
void Plat_SndClearFaults() { Plat_SndSetFaults(PlatSndFaults{}); }

// A forced backend wins over the environment variable, which wins over the window backend. A value
// that is unknown, or "sdl" with no desktop backend registered, falls through to the window test
// and ends at the null backend. The caller holds s_mix.
static const PlatSndBackend* ChooseBackend() {
  if (s_forced) return s_forced;
  const char* env = getenv("ZT_SOUND");
  if (env && strcmp(env, "null") == 0) return Plat_SndNullBackend();
  if (env && strcmp(env, "capture") == 0) return Plat_SndCaptureBackend();
  if (env && strcmp(env, "sdl") == 0 && s_desktop) return s_desktop;
  const PlatBackend* window = Plat_CurrentBackend();
  if (s_desktop && window && strcmp(window->name, "sdl") == 0) return s_desktop;
  return Plat_SndNullBackend();
}

// ---- Mixing ---------------------------------------------------------------

static inline int32_t SampleAt(const SndBuffer* b, uint32_t frame, int channel) {
  const uint8_t* p = b->data.data() + size_t(frame) * b->format.blockAlign;
  // A mono buffer answers both output channels with its single sample.
  int ch = b->format.channels == 2 ? channel : 0;
  // 8-bit samples are unsigned around 128 and are scaled to the 16-bit range: 0 gives -32768, 128
  // gives 0 and 255 gives 32512.
  if (b->format.bitsPerSample == 8) return (int32_t(p[ch]) - 128) * 256;
  return int16_t(uint16_t(p[ch * 2]) | uint16_t(p[ch * 2 + 1]) << 8);
}

// Rounded up, so that whole milliseconds land on whole frames (a truncated
// step would leave 44.1 kHz cursors one frame short after 100 ms).
static uint64_t StepOf(const SndBuffer* b, int deviceRate) {
  return ((uint64_t(b->frequency) << 32) + uint64_t(deviceRate) - 1) / uint64_t(deviceRate);
}

// Advances a buffer by `deviceFrames` without mixing.
static void AdvanceOnly(SndBuffer* b, uint64_t deviceFrames, int deviceRate) {
  // 64 bits are not enough here: after a clock jump of many days the step times the frame count
  // exceeds them.
  unsigned __int128 total = (unsigned __int128)StepOf(b, deviceRate) * deviceFrames + b->pos;
  unsigned __int128 span = (unsigned __int128)b->frames << 32;
  // Past the end, a one-shot buffer stops and rewinds, so a later Play starts from frame 0; a
  // looping one keeps its overshoot, which holds its phase. MixBuffer ends a buffer in the same
  // way.
  if (total >= span) {
    if (!b->looping) {
      b->playing = false;
      b->pos = 0;
      return;
    }
    total %= span;
  }
  b->pos = uint64_t(total);
}

static void MixBuffer(SndBuffer* b, float* acc, int frames, int deviceRate) {
  uint64_t step = StepOf(b, deviceRate);
  // Buffer sizes are capped at creation, so there are fewer than 2^28 frames and neither the span
  // nor pos + step overflows 64 bits.
  uint64_t span = uint64_t(b->frames) << 32;
  for (int i = 0; i < frames; i++) {
    uint32_t idx = uint32_t(b->pos >> 32);
    uint32_t frac = uint32_t(b->pos);
    // The last frame blends into frame 0 when looping, which avoids a click at the seam, and into
    // itself otherwise, so nothing past the data is read.
    uint32_t next = idx + 1 < b->frames ? idx + 1 : (b->looping ? 0 : idx);
    for (int c = 0; c < 2; c++) {
      int32_t s0 = SampleAt(b, idx, c);
      float v = float(s0);
      // With equal rates the step is exactly 1 << 32 and a cursor on a whole frame stays on one,
      // so samples pass unfiltered. A fraction of 0x80000000 between 100 and 200 gives 150.
      if (frac) {
        int32_t s1 = SampleAt(b, next, c);
        v += float(s1 - s0) * (float(frac) * (1.0f / 4294967296.0f));
      }
      acc[i * 2 + c] += v * (c == 0 ? b->gainLeft : b->gainRight);
    }
    b->pos += step;
    if (b->pos >= span) {
      if (!b->looping) {
        b->playing = false;
        b->pos = 0;
        return;
      }
      // A modulo rather than one subtraction, since a step can be longer than a very short buffer.
      b->pos %= span;
    }
  }
}

// The caller holds s_mix. Without a device the output is silence, so a backend may still ask for
// frames while the device is being released.
static void MixLocked(int16_t* out, int frames) {
  std::vector<float> acc(size_t(frames) * 2, 0.0f);
  if (s_device) {
    for (SndBuffer* b : s_device->buffers)
      if (b->playing) MixBuffer(b, acc.data(), frames, s_device->rate);
  }
  // Clamping waits until all buffers are summed: 30000 + 10000 - 15000 gives 25000, where clamping
  // along the way would give 17767. A final 40000 becomes 32767.
  for (size_t i = 0; i < acc.size(); i++) {
    float v = std::nearbyint(acc[i]);
    out[i] = int16_t(std::clamp(v, -32768.0f, 32767.0f));
  }
}

void Plat_SndMix(int16_t* out, int frames) {
  std::lock_guard<std::mutex> g(s_mix);
  MixLocked(out, frames);
}

// Clocked backends: bring every cursor up to now.
static void PumpLocked() {
  SndDevice* d = s_device;
  if (!d || !d->backend->clocked) return;
  uint32_t now = Plat_TimeMs();
  // Unsigned subtraction survives the wrap of the millisecond counter: from 0xFFFFFFFB to 5 is 10
  // ms.
  uint32_t delta = now - d->lastMs;
  d->lastMs = now;
  uint64_t acc = uint64_t(delta) * uint64_t(d->rate) + d->msRemainder;
  uint64_t frames = acc / 1000;
  d->msRemainder = acc % 1000;
  if (frames == 0) return;
  if (!d->backend->capture) {
    for (SndBuffer* b : d->buffers)
      if (b->playing) AdvanceOnly(b, frames, d->rate);
    return;
  }
  // Capture mixes the first part for real and appends it as stereo pairs; frames beyond the limit
  // only move the cursors.
  uint64_t mixed = std::min<uint64_t>(frames, CAPTURE_MAX_FRAMES_PER_ADVANCE);
  size_t at = s_captured.size();
  s_captured.resize(at + size_t(mixed) * 2);
  MixLocked(s_captured.data() + at, int(mixed));
  if (frames > mixed)
    for (SndBuffer* b : d->buffers)
      if (b->playing) AdvanceOnly(b, frames - mixed, d->rate);
}

void Plat_SndPump() {
  std::lock_guard<std::mutex> g(s_mix);
  PumpLocked();
}

// Pumps first, so the returned copy reaches up to the present moment.
std::vector<int16_t> Plat_SndCaptured() {
  std::lock_guard<std::mutex> g(s_mix);
  PumpLocked();
  return s_captured;
}

void Plat_SndClearCaptured() {
  std::lock_guard<std::mutex> g(s_mix);
  // Without this pump, sound from before the clear would turn up in the next capture.
  PumpLocked();
  s_captured.clear();
}

// ---- Device ---------------------------------------------------------------

int32_t Plat_SndCreate(SndDevice** out, void* outer) {
  if (!out) return SNDERR_INVALIDARG;
  *out = nullptr;
  if (outer) return SNDERR_NOAGGREGATION;
  const PlatSndBackend* backend;
  PlatSndFaults faults;
  {
    // The faults are copied so that the delay below runs without the lock and cannot hold up the
    // mixer.
    std::lock_guard<std::mutex> g(s_mix);
    faults = s_faults;
    backend = ChooseBackend();
    if (s_device) return SNDERR_ALLOCATED;   // one device per process
  }
  if (faults.createDelayMs)
    std::this_thread::sleep_for(std::chrono::milliseconds(faults.createDelayMs));
  if (faults.create) return faults.create;
  SndDevice* d = new (std::nothrow) SndDevice{};
  if (!d) return SNDERR_OUTOFMEMORY;
  d->backend = backend;
  d->level = 0;
  if (backend->clocked) {
    std::lock_guard<std::mutex> g(s_mix);
    d->rate = s_clockedRate;
    d->periodFrames = d->rate / 100;
  }
  {
    std::lock_guard<std::mutex> g(s_mix);
    // Checked again because another thread may have published a device while this one slept or
    // allocated. This check and the assignment share one lock, so just one creator succeeds.
    if (s_device) {
      delete d;
      return SNDERR_ALLOCATED;
    }
    d->lastMs = Plat_TimeMs();
    s_device = d;
    s_captured.clear();
  }
  if (!backend->clocked) {
    int rate = 0, period = 0;
    // Opened without holding s_mix, since Plat_SndMix takes it and would block if the backend
    // asked for sound during the call. The device is already published, which reserves the single
    // slot; on failure it is withdrawn again.
    int32_t hr = backend->open(&rate, &period);
    if (hr != SND_OK || rate <= 0) {
      std::lock_guard<std::mutex> g(s_mix);
      s_device = nullptr;
      delete d;
      return hr != SND_OK ? hr : SNDERR_NODRIVER;
    }
    std::lock_guard<std::mutex> g(s_mix);
    d->rate = rate;
    d->periodFrames = period > 0 ? period : 1024;
  }
  *out = d;
  return SND_OK;
}

int32_t Plat_SndSetCooperativeLevel(SndDevice* d, PlatWindow* window, int level) {
  std::lock_guard<std::mutex> g(s_mix);
  // The handle is compared, not read through, before it is accepted.
  if (!d || d != s_device) return SNDERR_INVALIDARG;
  if (s_faults.cooperative) return s_faults.cooperative;
  if (!window || level < 1 || level > 3) return SNDERR_INVALIDARG;
  d->window = window;
  d->level = level;
  return SND_OK;
}

void Plat_SndRelease(SndDevice* d) {
  if (!d) return;
  std::vector<SndBuffer*> left;
  {
    std::lock_guard<std::mutex> g(s_mix);
    if (d != s_device) return;
    PumpLocked();
    // Buffers the engine forgot go with the device; the mixer stops first.
    left.swap(d->buffers);
    s_device = nullptr;
  }
  // By now s_device is null, so a mix during close yields silence and touches no buffer. The lock
  // is free here, so such a mix can finish.
  if (!d->backend->clocked) d->backend->close();
  for (SndBuffer* b : left) delete b;
  delete d;
}

// ---- Buffers --------------------------------------------------------------

static float GainOf(int32_t hundredthsDb) {
  // Exact silence at the minimum, where the formula would leave a small residue. Above it, -600
  // gives about 0.501 and -2000 gives 0.1.
  if (hundredthsDb <= SND_VOLUME_MIN) return 0.0f;
  return float(std::pow(10.0, double(hundredthsDb) / 2000.0));
}

// Pan only attenuates the far side: at volume 0 a pan of 600 gives about 0.501 left and 1.0 right.
// Must run after each change of volume or pan, since the mixer reads just the gains.
static void UpdateGains(SndBuffer* b) {
  float v = GainOf(b->volume);
  float left = b->pan > 0 ? GainOf(-b->pan) : 1.0f;
  float right = b->pan < 0 ? GainOf(b->pan) : 1.0f;
  b->gainLeft = v * left;
  b->gainRight = v * right;
}

static bool FormatOk(const SndWaveFormat* f) {
  if (!f || f->formatTag != 1) return false;
  if (f->channels < 1 || f->channels > 2) return false;
  if (f->bitsPerSample != 8 && f->bitsPerSample != 16) return false;
  if (f->samplesPerSec < 100 || f->samplesPerSec > 200000) return false;
  // SampleAt steps by blockAlign, so it has to match the sample layout: 16-bit stereo needs 4.
  return f->blockAlign == f->channels * f->bitsPerSample / 8;
}

// Tests membership in the current device's list; false for null or when no device exists. The
// caller holds s_mix.
static bool IsLive(SndBuffer* b) {
  return b && s_device && b->device == s_device &&
         std::find(s_device->buffers.begin(), s_device->buffers.end(), b) != s_device->buffers.end();
}

int32_t Plat_SndCreateBuffer(SndDevice* d, const SndBufferDesc* desc, SndBuffer** out) {
  if (!out) return SNDERR_INVALIDARG;
  *out = nullptr;
  std::lock_guard<std::mutex> g(s_mix);
  if (!d || d != s_device || !desc) return SNDERR_INVALIDARG;
  if (s_faults.createBuffer) return s_faults.createBuffer;
  if (desc->size != 20 && desc->size != 36) return SNDERR_INVALIDARG;
  if (desc->bufferBytes < 4 || desc->bufferBytes > 0x0FFFFFFFu) return SNDERR_INVALIDARG;
  if (!FormatOk(desc->format)) return SNDERR_BADFORMAT;
  SndBuffer* b = new (std::nothrow) SndBuffer{};
  if (!b) return SNDERR_OUTOFMEMORY;
  b->device = d;
  b->format = *desc->format;
  // A trailing partial frame is dropped: 10 bytes of 16-bit stereo give 2 frames and 8 bytes.
  b->frames = desc->bufferBytes / b->format.blockAlign;
  b->bytes = b->frames * b->format.blockAlign;
  if (b->frames == 0) {
    delete b;
    return SNDERR_INVALIDARG;
  }
  try {
    // A new buffer is silent: 0x80 for 8-bit samples.
    b->data.assign(b->bytes, b->format.bitsPerSample == 8 ? 0x80 : 0);
    b->lockArea.resize(b->bytes);
    // Last of the steps that can throw, so a buffer deleted in the handler is never left in the
    // list.
    d->buffers.push_back(b);
  } catch (const std::bad_alloc&) {
    delete b;
    return SNDERR_OUTOFMEMORY;
  }
  b->frequency = b->format.samplesPerSec;
  b->volume = 0;
  b->pan = 0;
  UpdateGains(b);
  *out = b;
  return SND_OK;
}

void Plat_SndBufRelease(SndBuffer* b) {
  std::lock_guard<std::mutex> g(s_mix);
  if (!b) return;
  if (s_device && b->device == s_device) {
    auto& list = s_device->buffers;
    auto it = std::find(list.begin(), list.end(), b);
    if (it == list.end()) return;
    // Lets the buffer sound up to this moment before it leaves the list, which matters for the
    // capture record.
    PumpLocked();
    list.erase(it);
  }
  delete b;
}

int32_t Plat_SndBufLock(SndBuffer* b, uint32_t offset, uint32_t length, void** p1, uint32_t* n1,
                        void** p2, uint32_t* n2) {
  std::lock_guard<std::mutex> g(s_mix);
  if (!IsLive(b) || !p1 || !n1) return SNDERR_INVALIDARG;
  if (s_faults.lock) return s_faults.lock;
  if (offset >= b->bytes || length == 0 || length > b->bytes) return SNDERR_INVALIDARG;
  if (b->locked) return SNDERR_INVALIDCALL;
  PumpLocked();
  // A range past the end wraps to the start: with 1000 bytes, offset 900 and length 300 give 100
  // bytes at 900 and 200 at 0.
  uint32_t first = std::min(length, b->bytes - offset);
  uint32_t second = length - first;
  if (second && (!p2 || !n2)) return SNDERR_INVALIDARG;
  // Existing samples are copied out, so bytes the caller leaves untouched go back unchanged.
  memcpy(b->lockArea.data(), b->data.data() + offset, first);
  if (second) memcpy(b->lockArea.data() + first, b->data.data(), second);
  b->locked = true;
  b->lockOffset = offset;
  b->lockN1 = first;
  b->lockN2 = second;
  *p1 = b->lockArea.data();
  *n1 = first;
  if (p2) *p2 = second ? b->lockArea.data() + first : nullptr;
  if (n2) *n2 = second;
  return SND_OK;
}

int32_t Plat_SndBufUnlock(SndBuffer* b, void* p1, uint32_t n1, void* p2, uint32_t n2) {
  std::lock_guard<std::mutex> g(s_mix);
  if (!IsLive(b) || !b->locked) return SNDERR_INVALIDCALL;
  // The pointers must be those Lock gave out. Smaller counts are accepted and just that much is
  // copied back; a refused call leaves the buffer locked.
  if (p1 != b->lockArea.data() || n1 > b->lockN1 || n2 > b->lockN2 ||
      (n2 && p2 != b->lockArea.data() + b->lockN1))
    return SNDERR_INVALIDARG;
  // Time already elapsed must be mixed from the old samples before they are overwritten.
  PumpLocked();
  memcpy(b->data.data() + b->lockOffset, b->lockArea.data(), n1);
  if (n2) memcpy(b->data.data(), b->lockArea.data() + b->lockN1, n2);
  b->locked = false;
  return SND_OK;
}

int32_t Plat_SndBufGetPosition(SndBuffer* b, uint32_t* play, uint32_t* write) {
  std::lock_guard<std::mutex> g(s_mix);
  if (!IsLive(b)) return SNDERR_INVALIDARG;
  if (s_faults.position) return s_faults.position;
  // Brings a clocked cursor up to date. The fraction is then dropped: frame 10.5 with a blockAlign
  // of 4 reports byte 40. A one-shot buffer that has ended reports 0.
  PumpLocked();
  // The mixer reads a frame at the moment its cursor passes it, so nothing
  // ahead of the play cursor is committed yet: the write cursor is the play
  // cursor, and every byte outside the frame being read may be rewritten.
  uint32_t playBytes = uint32_t(b->pos >> 32) * b->format.blockAlign;
  uint32_t writeBytes = playBytes;
  if (play) *play = playBytes;
  if (write) *write = writeBytes;
  return SND_OK;
}

int32_t Plat_SndBufPlay(SndBuffer* b, uint32_t flags) {
  std::lock_guard<std::mutex> g(s_mix);
  if (!IsLive(b)) return SNDERR_INVALIDARG;
  if (s_faults.play) return s_faults.play;
  // Pumped before playing is set, so time spent stopped is not charged to the buffer. The cursor
  // is left alone: Play resumes after Stop, and on a playing buffer it changes just the looping.
  PumpLocked();
  b->looping = (flags & SND_PLAY_LOOPING) != 0;
  b->playing = true;
  return SND_OK;
}

int32_t Plat_SndBufStop(SndBuffer* b) {
  std::lock_guard<std::mutex> g(s_mix);
  if (!IsLive(b)) return SNDERR_INVALIDARG;
  // Pumped while still playing, so the cursor stops where it stands now.
  PumpLocked();
  b->playing = false;
  return SND_OK;
}

int32_t Plat_SndBufSetVolume(SndBuffer* b, int32_t v) {
  std::lock_guard<std::mutex> g(s_mix);
  if (!IsLive(b)) return SNDERR_INVALIDARG;
  if (v < SND_VOLUME_MIN || v > 0) return SNDERR_INVALIDARG;
  PumpLocked();
  b->volume = v;
  UpdateGains(b);
  return SND_OK;
}

int32_t Plat_SndBufSetPan(SndBuffer* b, int32_t p) {
  std::lock_guard<std::mutex> g(s_mix);
  if (!IsLive(b)) return SNDERR_INVALIDARG;
  if (p < SND_PAN_LEFT || p > SND_PAN_RIGHT) return SNDERR_INVALIDARG;
  PumpLocked();
  b->pan = p;
  UpdateGains(b);
  return SND_OK;
}

int32_t Plat_SndBufSetFrequency(SndBuffer* b, uint32_t hz) {
  std::lock_guard<std::mutex> g(s_mix);
  if (!IsLive(b)) return SNDERR_INVALIDARG;
  // Zero restores the format's own rate.
  if (hz == 0) hz = b->format.samplesPerSec;
  if (hz < 100 || hz > 200000) return SNDERR_INVALIDARG;
  // The old frequency applies up to now; otherwise the new one would also stretch the time since
  // the last pump.
  PumpLocked();
  b->frequency = hz;
  return SND_OK;
}

// No pump in this getter or the next two, since passing time does not change these settings.
int32_t Plat_SndBufGetVolume(SndBuffer* b, int32_t* out) {
  std::lock_guard<std::mutex> g(s_mix);
  if (!IsLive(b) || !out) return SNDERR_INVALIDARG;
  *out = b->volume;
  return SND_OK;
}

int32_t Plat_SndBufGetPan(SndBuffer* b, int32_t* out) {
  std::lock_guard<std::mutex> g(s_mix);
  if (!IsLive(b) || !out) return SNDERR_INVALIDARG;
  *out = b->pan;
  return SND_OK;
}

int32_t Plat_SndBufGetFrequency(SndBuffer* b, uint32_t* out) {
  std::lock_guard<std::mutex> g(s_mix);
  if (!IsLive(b) || !out) return SNDERR_INVALIDARG;
  *out = b->frequency;
  return SND_OK;
}

bool Plat_SndBufIsPlaying(SndBuffer* b) {
  std::lock_guard<std::mutex> g(s_mix);
  if (!IsLive(b)) return false;
  // A one-shot buffer may have run out since the last pump, and that is noticed only by advancing
  // it.
  PumpLocked();
  return b->playing;
}
