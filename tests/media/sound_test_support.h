// Fixtures for the sound tests: WAV images written byte by byte, Ogg Vorbis
// files encoded with libvorbisenc, and a capture device on the settable clock.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>


#include "core/mem.h"
#include "media/sound.h"
#include "media/sound_object.h"
#include "platform/sound/plat_sound.h"
#include "platform/time/plat_time.h"
#include "script/project_config.h"
#include "tools/lib/ogg_writer.h"

namespace sndtest {

inline void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; i++) v.push_back(uint8_t(x >> (8 * i)));
}
inline void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
inline void PutId(std::vector<uint8_t>& v, const char* id) { v.insert(v.end(), id, id + 4); }

inline std::vector<uint8_t> FmtBody(uint16_t tag, int channels, int rate, int bits, int blockAlign = -1) {
  std::vector<uint8_t> f;
  if (blockAlign < 0) blockAlign = channels * bits / 8;
  Put16(f, tag);
  Put16(f, uint16_t(channels));
  Put32(f, uint32_t(rate));
  Put32(f, uint32_t(rate * blockAlign));
  Put16(f, uint16_t(blockAlign));
  Put16(f, uint16_t(bits));
  return f;
}

struct Chunk {
  std::string id;
  std::vector<uint8_t> body;
  int64_t sizeOverride = -1;   // the size field, when it should lie
};

// A RIFF image from chunks (each padded to an even length).
inline std::vector<uint8_t> Riff(const std::vector<Chunk>& chunks, const char* riff = "RIFF",
                                 const char* form = "WAVE", int64_t riffSize = -1) {
  std::vector<uint8_t> body;
  for (const Chunk& c : chunks) {
    PutId(body, c.id.c_str());
    Put32(body, uint32_t(c.sizeOverride >= 0 ? c.sizeOverride : int64_t(c.body.size())));
    body.insert(body.end(), c.body.begin(), c.body.end());
    if (c.body.size() & 1) body.push_back(0);
  }
  std::vector<uint8_t> out;
  PutId(out, riff);
  Put32(out, uint32_t(riffSize >= 0 ? riffSize : int64_t(body.size() + 4)));
  PutId(out, form);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// 16-bit mono PCM where sample i holds i (the splice points show in the bytes).
inline std::vector<uint8_t> IndexPcm16(int samples) {
  std::vector<uint8_t> d;
  for (int i = 0; i < samples; i++) Put16(d, uint16_t(i));
  return d;
}

inline std::vector<uint8_t> Wav(int channels, int rate, int bits, const std::vector<uint8_t>& data) {
  return Riff({{"fmt ", FmtBody(1, channels, rate, bits)}, {"data", data}});
}

// Ogg Vorbis from interleaved float samples in -1..1.
inline std::vector<uint8_t> EncodeOgg(int channels, int rate, const std::vector<float>& pcm, int serial = 1) {
  return OggW_EncodeVorbis(channels, rate, pcm, 0.4f, serial);
}

inline std::vector<float> Sine(int channels, int rate, double seconds, double hz = 440.0) {
  size_t frames = size_t(rate * seconds);
  std::vector<float> s(frames * channels);
  for (size_t i = 0; i < frames; i++)
    for (int c = 0; c < channels; c++)
      s[i * channels + c] = float(0.5 * std::sin(2 * M_PI * hz * (c + 1) * double(i) / rate));
  return s;
}

// 16-bit stereo PCM whose frame f holds its own number: the left sample the
// low 16 bits, the right one the bits above with bit 14 set, so that no frame
// is silent and every output frame names the file frame it came from.
inline std::vector<uint8_t> FrameNumberPcm(int64_t frames) {
  std::vector<uint8_t> d;
  d.reserve(size_t(frames) * 4);
  for (int64_t f = 0; f < frames; f++) {
    Put16(d, uint16_t(f));
    Put16(d, uint16_t(0x4000 | (f >> 16)));
  }
  return d;
}

// The file frame an output frame of FrameNumberPcm came from; -1 for silence
// and for anything the file does not hold.
inline int64_t FrameNumberOf(int16_t left, int16_t right) {
  if (left == 0 && right == 0) return -1;
  uint16_t r = uint16_t(right);
  if ((r & 0xC000) != 0x4000) return -1;
  return int64_t(uint16_t(left)) | int64_t(r & 0x3FFF) << 16;
}

inline std::vector<int64_t> FrameNumbers(const std::vector<int16_t>& stereo) {
  std::vector<int64_t> n(stereo.size() / 2);
  for (size_t i = 0; i < n.size(); i++) n[i] = FrameNumberOf(stereo[i * 2], stereo[i * 2 + 1]);
  return n;
}

// How a whole file of `frames` frames came out of the device, given the
// number each output frame carries (-1 silent). From the first audible output
// frame on, output frame k must be file frame first + k (modulo `modulus`
// where the samples cannot hold the whole number; the output then starts with
// the file) up to the file's last frame, and silence after it; every other
// output frame is misplaced.
struct FrameRun {
  int64_t firstOut = -1;     // output index of the first audible frame
  int64_t firstFrame = -1;   // the file frame it carries
  int64_t misplaced = 0;
  int64_t firstMisplacedAt = -1;   // output index
};

inline FrameRun CheckFrameRun(const std::vector<int64_t>& out, int64_t frames, int64_t modulus = 0) {
  FrameRun r;
  size_t i = 0;
  while (i < out.size() && out[i] < 0) i++;
  if (i == out.size()) {
    r.misplaced = frames;
    return r;
  }
  r.firstOut = int64_t(i);
  r.firstFrame = out[i];
  // Numbers taken modulo: the output is taken to start with the file (a
  // capture cleared at the play), so the frame is the one nearest below.
  if (modulus) r.firstFrame = r.firstOut - ((r.firstOut - out[i]) % modulus + modulus) % modulus;
  for (int64_t f = r.firstFrame, k = 0; f < frames || size_t(r.firstOut + k) < out.size(); f++, k++) {
    size_t at = size_t(r.firstOut + k);
    int64_t want = f < frames ? (modulus ? f % modulus : f) : -1;
    int64_t got = at < out.size() ? out[at] : -2;
    if (got != want) {
      if (r.firstMisplacedAt < 0) r.firstMisplacedAt = int64_t(at);
      r.misplaced++;
    }
  }
  return r;
}

// 16-bit mono PCM counting 1, 2, 3 ... (frame i holds i + 1, below 65536
// frames), so that silence (0) and every frame are told apart on one channel.
inline std::vector<uint8_t> CounterPcm16(int frames) {
  std::vector<uint8_t> d;
  for (int i = 0; i < frames; i++) Put16(d, uint16_t(i + 1));
  return d;
}

// The counter frame each output frame of one channel carries (-1 silent).
inline std::vector<int64_t> CounterNumbers(const std::vector<int16_t>& stereo, int channel) {
  std::vector<int64_t> n(stereo.size() / 2);
  for (size_t i = 0; i < n.size(); i++) {
    uint16_t v = uint16_t(stereo[i * 2 + channel]);
    n[i] = v == 0 ? -1 : int64_t(v) - 1;
  }
  return n;
}

// A looping sound: from the first audible output frame on, every frame must
// be the next one of the file, wrapping at `length`, up to the end of output.
inline FrameRun CheckLoopRun(const std::vector<int64_t>& out, int64_t length) {
  FrameRun r;
  size_t i = 0;
  while (i < out.size() && out[i] < 0) i++;
  if (i == out.size()) {
    r.misplaced = int64_t(out.size());
    return r;
  }
  r.firstOut = int64_t(i);
  r.firstFrame = out[i];
  for (size_t k = 0; i + k < out.size(); k++)
    if (out[i + k] != (r.firstFrame + int64_t(k)) % length) {
      if (r.firstMisplacedAt < 0) r.firstMisplacedAt = int64_t(i + k);
      r.misplaced++;
    }
  return r;
}

// A capture device on the settable clock, installed as the engine's device.
struct CaptureDevice {
  CaptureDevice() {
    Plat_ClockSetManual(true);
    Plat_ClockSet(5000);
    Plat_SndClearFaults();
    Plat_SndUseBackend(Plat_SndCaptureBackend());
    Plat_SndSetClockedRate(48000);
    savedSoundOn = g_cfgSoundOn;
    g_cfgSoundOn = 1;
    if (Plat_SndCreate(&g_directSound, nullptr) != SND_OK) g_directSound = nullptr;
  }
  ~CaptureDevice() {
    if (g_directSound) Plat_SndRelease(g_directSound);
    g_directSound = nullptr;
    g_cfgSoundOn = savedSoundOn;
    Plat_SndUseBackend(nullptr);
    Plat_ClockSetManual(false);
  }
  uint8_t savedSoundOn;
};

// A free-standing object (no tree node) holding a copy of the bytes.
struct LooseObject {
  explicit LooseObject(const std::vector<uint8_t>& bytes, uint8_t format) {
    so = new SoundObject{};
    so->enabled = 1;
    so->pan = so->speed = so->volume = so->fadeTarget = so->prevTarget = 256;
    so->format = format;
    so->fileData = static_cast<uint8_t*>(Mem_AllocZero(bytes.size() ? bytes.size() : 1));
    if (!bytes.empty()) memcpy(so->fileData, bytes.data(), bytes.size());
    so->fileSize = uint32_t(bytes.size());
  }
  ~LooseObject() {
    Snd_Unload(so);
    delete so;
  }
  SoundObject* so;
};

}  // namespace sndtest
