// Sound decoders. The whole file is in memory (`fileData`); every operation
// runs on the sound thread under lock 0. Ogg Vorbis is re-opened for every
// seek and every half so that no decoder state survives between calls;
// WAV PCM is copied straight out of the image.
#include "media/sound_decode.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "core/mem.h"
#include "media/sound.h"
#include "media/sound_object.h"
#include "platform/sound/plat_sound_acm.h"
#include "script/project_config.h"

constexpr int32_t SND_SPILL_BYTES = 4096;
constexpr int32_t SND_REQUEST_BYTES = 4096;

// ---- The in-memory Ogg reader --------------------------------------------

static size_t Snd_MemRead(void* dst, size_t size, size_t count, void* src) {
  SoundObject* so = static_cast<SoundObject*>(src);
  if (so->readPos < 0) so->readPos = 0;
  if (uint32_t(so->readPos) >= so->fileSize) return 0;
  uint64_t want = uint64_t(size) * uint64_t(count);
  uint64_t left = so->fileSize - uint32_t(so->readPos);
  size_t n = size_t(std::min(want, left));
  memcpy(dst, so->fileData + so->readPos, n);
  so->readPos += int32_t(n);
  return n;
}

// Only the low 32 bits of the offset count. The position is kept inside the
// data, so a wild seek cannot make the next read copy from outside it.
static int Snd_MemSeek(void* src, ogg_int64_t offset, int whence) {
  SoundObject* so = static_cast<SoundObject*>(src);
  int64_t off = int32_t(uint32_t(uint64_t(offset)));
  int64_t pos;
  switch (whence) {
    case SEEK_SET: pos = off; break;
    case SEEK_CUR: pos = int64_t(so->readPos) + off; break;
    case SEEK_END: pos = int64_t(so->fileSize) + off; break;
    default: return -1;
  }
  so->readPos = int32_t(std::clamp<int64_t>(pos, 0, so->fileSize));
  return 0;
}

static int Snd_MemClose(void*) { return 1; }
static long Snd_MemTell(void* src) { return static_cast<SoundObject*>(src)->readPos; }

static ov_callbacks g_oggMemCallbacks = {Snd_MemRead, Snd_MemSeek, Snd_MemClose, Snd_MemTell};

void Snd_OggSetUnseekableForTest(bool on) {
  g_oggMemCallbacks.seek_func = on ? nullptr : Snd_MemSeek;
  g_oggMemCallbacks.tell_func = on ? nullptr : Snd_MemTell;
}

void Snd_CloseDecoder(SoundObject* so) {
  if (!so || !so->oggDecoder) return;
  OggVorbis_File* vf = static_cast<OggVorbis_File*>(so->oggDecoder);
  ov_clear(vf);
  delete vf;
  so->oggDecoder = nullptr;
}

static int OggOpen(SoundObject* so, OggVorbis_File* vf) {
  // The reader's position is shared: a kept decoder cannot survive another open.
  Snd_CloseDecoder(so);
  so->readPos = 0;
  return ov_open_callbacks(so, vf, nullptr, 0, g_oggMemCallbacks);
}

// ---- Dispatch ----------------------------------------------------------------

int Snd_OpenDecoder(SoundObject* so) {
  if (g_cfgSoundOn == 0) return 0;
  if (so->format == 1) return Snd_OpenOgg(so);
  if (so->format == 2) return Snd_OpenWav(so);
  return 0;
}

int Snd_Seek(SoundObject* so, int32_t ms) {
  if (so->format == 1) return Snd_SeekOggReopen(so, ms);
  if (so->format == 2) {
    Snd_SeekWav(so, ms);
    return 0;
  }
  return 0;
}

int Snd_FillHalf(SoundObject* so) {
  if (so->format == 1) return Snd_FillHalfOgg(so);
  if (so->format == 2) return Snd_FillHalfWav(so);
  return 0;
}

// ---- Open ------------------------------------------------------------------

int Snd_OpenOgg(SoundObject* so) {
  OggVorbis_File vf;
  if (OggOpen(so, &vf) != 0) return -1030;
  int r = 0;
  vorbis_info* info = nullptr;
  if (!ov_seekable(&vf)) r = -1040;
  else if (ov_streams(&vf) != 1) r = -1045;
  else if (!(info = ov_info(&vf, -1))) r = -1050;
  if (r) {
    ov_clear(&vf);
    return r;
  }
  int channels = info->channels;
  long rate = info->rate;
  if (rate <= 0 || rate > 200000 || channels <= 0 || channels > 2) {
    ov_clear(&vf);
    return -1120;
  }
  double total = ov_time_total(&vf, -1);
  so->lengthMs = total > 0 ? int64_t(total * 1000.0) : 0;
  ov_clear(&vf);
  // A file cut before its first sound tells no length: there is nothing to
  // play, and a length of 0 would count a play completed every pass for ever.
  if (so->lengthMs <= 0) return -1030;
  so->endMs = int32_t(std::min<int64_t>(so->lengthMs, INT32_MAX));
  so->source = 1;
  return Snd_CreateBuffer(so, channels, int(rate), channels * int(rate) * 2, channels * 2, 16);
}

static inline uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
static inline uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

static bool WalkChunks(const uint8_t* image, size_t size, WavChunks* out, bool* shortFmt) {
  *out = WavChunks{};
  if (!image || size < 12 || memcmp(image, "RIFF", 4) != 0 || memcmp(image + 8, "WAVE", 4) != 0)
    return false;
  // The walk ends at the RIFF size or the real end, whichever comes first.
  uint64_t end = std::min<uint64_t>(8ull + Le32(image + 4), size);
  uint64_t pos = 12;
  while (pos + 8 <= end && (!out->fmt || !out->data)) {
    const uint8_t* id = image + pos;
    uint64_t chunk = Le32(image + pos + 4);
    uint64_t body = pos + 8;
    uint64_t present = std::min<uint64_t>(chunk, end - body);
    if (!out->fmt && memcmp(id, "fmt ", 4) == 0) {
      if (present < 16) {
        *shortFmt = true;
        return false;
      }
      out->fmt = image + body;
      out->fmtSize = uint32_t(present);
    } else if (!out->data && memcmp(id, "data", 4) == 0) {
      out->data = image + body;
      out->dataSize = uint32_t(present);
    }
    pos = body + chunk + (chunk & 1);
  }
  return out->fmt && out->data;
}

bool Snd_FindWavChunks(const uint8_t* image, size_t size, WavChunks* out) {
  bool shortFmt = false;
  return WalkChunks(image, size, out, &shortFmt);
}

static int ConvertWav(SoundObject* so, const WavChunks& c) {
  SndWaveFormat pcm{};
  int32_t r = Plat_AcmFormatSuggest(c.fmt, c.fmtSize, &pcm);
  if (r != 0) return -10200;
  std::vector<uint8_t> out;
  r = Plat_AcmConvert(c.fmt, c.fmtSize, c.data, c.dataSize, &pcm, &out);
  switch (r) {
    case ACM_NOTPOSSIBLE: return -10310;
    case ACM_INVALFLAG: return -10320;
    case ACM_INVALHANDLE: return -10330;
    case ACM_INVALPARAM: return -10340;
    case ACM_NOMEM: return -10350;
    default: break;   // other codes count as success
  }
  uint8_t* converted = static_cast<uint8_t*>(Mem_AllocZero(out.size() + 1024));
  if (!converted) return -10220;
  if (!out.empty()) memcpy(converted, out.data(), out.size());
  Mem_Free(so->fileData);
  so->fileData = converted;
  so->fileSize = uint32_t(out.size());
  so->pcmData = converted;
  so->pcmLength = uint32_t(out.size());
  so->waveFormat = pcm;
  so->source = 2;
  return 0;
}

int Snd_OpenWav(SoundObject* so) {
  if (!so->fileData || so->fileSize == 0) return -10030;
  const uint8_t* img = so->fileData;
  size_t size = so->fileSize;
  if (size < 12 || memcmp(img, "RIFF", 4) != 0) return -10040;
  if (memcmp(img + 8, "WAVE", 4) != 0) return -10050;
  WavChunks c;
  bool shortFmt = false;
  if (!WalkChunks(img, size, &c, &shortFmt)) return shortFmt ? -10090 : !c.fmt ? -10060 : -10080;
  uint16_t tag = Le16(c.fmt);
  if (tag == 1) {
    so->waveFormat.formatTag = 1;
    so->waveFormat.channels = Le16(c.fmt + 2);
    so->waveFormat.samplesPerSec = Le32(c.fmt + 4);
    so->waveFormat.avgBytesPerSec = Le32(c.fmt + 8);
    so->waveFormat.blockAlign = Le16(c.fmt + 12);
    so->waveFormat.bitsPerSample = Le16(c.fmt + 14);
    so->waveFormat.extraSize = 0;
    so->pcmData = c.data;
    so->pcmLength = c.dataSize;
    so->source = 0;
  } else {
    int r = ConvertWav(so, c);
    if (r) return r;
  }
  const SndWaveFormat& f = so->waveFormat;
  double per = double(f.blockAlign) * double(f.samplesPerSec);
  so->lengthMs = per > 0 ? int64_t(double(so->pcmLength) / per * 1000.0) : 0;
  so->endMs = int32_t(std::min<int64_t>(so->lengthMs, INT32_MAX));
  return Snd_CreateBuffer(so, f.channels, int(f.samplesPerSec), int(f.avgBytesPerSec), f.blockAlign,
                          f.bitsPerSample);
}

// ---- Seek ------------------------------------------------------------------

static int64_t BlockAlign(const SoundObject* so) {
  return so->waveFormat.blockAlign ? so->waveFormat.blockAlign : 1;
}

// The common part: clamp, leading silence, the decoder's byte position.
static int32_t SeekPrepare(SoundObject* so, int32_t ms) {
  if (ms >= so->lengthMs) ms = int32_t(so->lengthMs - 10);
  if (ms < 0) {
    so->silenceDue += int64_t(-int64_t(ms)) * so->bytesPerSecond / 1000;
    so->silenceDue -= so->silenceDue % BlockAlign(so);
  }
  so->decodedBytes = int32_t(int64_t(ms) * so->bytesPerSecond / 1000);
  return ms;
}

static int SeekOgg(SoundObject* so, int32_t ms, OggVorbis_File* vf) {
  ms = SeekPrepare(so, ms);
  if (ov_time_seek(vf, double(std::max(ms, 0)) / 1000.0) != 0) return -2020;
  so->decoderPos = ov_pcm_tell(vf);
  return 0;
}

int Snd_SeekOggReopen(SoundObject* so, int32_t ms) {
  OggVorbis_File vf;
  if (OggOpen(so, &vf) != 0) return -2010;
  int r = SeekOgg(so, ms, &vf);
  ov_clear(&vf);
  return r < 0 ? r : 0;
}

int Snd_SeekWav(SoundObject* so, int32_t ms) {
  ms = SeekPrepare(so, ms);
  int64_t ba = BlockAlign(so);
  int64_t p = int64_t(std::max(ms, 0)) * so->bytesPerSecond / 1000;
  p -= p % ba;
  if (p >= int64_t(so->pcmLength)) p = so->pcmLength >= ba ? int64_t(so->pcmLength) - ba : 0;
  so->decoderPos = p;
  return 0;
}

// ---- Decode one half ----------------------------------------------------------

// Gaps libvorbisfile steps over in one half before the rest of the data
// counts as undecodable: every gap consumes data, this only bounds the work.
constexpr int SND_MAX_HOLES = 64;

// The decodable data ends at byte `p` of the stream (a damaged or cut file):
// the sound ends there, as if the file did.
static void EndDecodableAt(SoundObject* so, int64_t p) {
  if (so->bytesPerSecond <= 0) return;
  int64_t ms = std::max<int64_t>(p, 0) * 1000 / so->bytesPerSecond;
  if (ms < so->endMs) so->endMs = int32_t(ms);
  if (ms < so->lengthMs) so->lengthMs = ms;
}

// Decodes one half into `staging`. A decode error is kept in `*error` (the
// first one); what decodes around a gap is played, and where nothing more
// decodes the sound ends. Returns the bytes produced.
static int DecodeHalf(SoundObject* so, OggVorbis_File* vf, int* error) {
  const int64_t h = so->bufferBytes / 2;
  uint8_t* st = so->staging;
  const uint8_t silence = so->waveFormat.bitsPerSample == 8 ? 0x80 : 0;
  const int64_t ba = BlockAlign(so);
  int64_t n = std::clamp<int64_t>(so->spillLength, 0, SND_SPILL_BYTES);
  if (n) memcpy(st, so->spill, size_t(n));
  int64_t d = 0;
  // A loop span that yields nothing would wrap for ever; after a wrap that
  // produced nothing before the next one, the rest of the half is silence.
  bool producedSinceWrap = true;
  int holes = 0;
  while (n < h) {
    if (so->silenceDue > 0) {
      int64_t z = std::min(so->silenceDue, h - n);
      memset(st + n, silence, size_t(z));
      so->silenceDue -= z;
      n += z;
      d += z;
      producedSinceWrap = true;
      continue;
    }
    int64_t e = int64_t(so->endMs) * so->bytesPerSecond / 1000;
    int64_t p = int64_t(so->decodedBytes) + d;
    int64_t request = SND_REQUEST_BYTES;
    if (p + SND_REQUEST_BYTES >= e) {
      request = e - p;
      request -= ((request % ba) + ba) % ba;   // down to a multiple, also below zero
    }
    int64_t produced = 0;
    if (vf) {
      if (request >= 32) {
        int bitstream = 0;
        long r = ov_read(vf, reinterpret_cast<char*>(st + n), int(request), 0, 2, 1, &bitstream);
        if (r < 0) {
          if (*error == 0) *error = r == OV_HOLE ? -90001 : r == OV_EBADLINK ? -90002 : int(r);
          // A gap in the data: the reader carries on after it.
          if (r == OV_HOLE && ++holes <= SND_MAX_HOLES) continue;
          EndDecodableAt(so, p);
        } else if (r == 0) {
          EndDecodableAt(so, p);   // the data ends before the length it told
        } else {
          produced = r;
        }
      }
    } else if (request > 0 && so->decoderPos >= 0 && so->decoderPos < int64_t(so->pcmLength)) {
      produced = std::min<int64_t>(request, int64_t(so->pcmLength) - so->decoderPos);
      produced -= produced % ba;
      memcpy(st + n, so->pcmData + so->decoderPos, size_t(produced));
      so->decoderPos += produced;
    }
    n += produced;
    d += produced;
    if (produced > 0) {
      producedSinceWrap = true;
      continue;
    }
    if (so->decoderPlaysLeft == 1 || !producedSinceWrap) {
      memset(st + n, silence, size_t(h - n));
      n = h;
      break;
    }
    if (so->decoderPlaysLeft > 1) so->decoderPlaysLeft--;
    so->latchedEndMs = so->endMs;
    so->latchedLoopStartMs = so->loopStartMs;
    if (so->loopStartMs >= so->endMs) so->loopStartMs = 0;
    if (vf) {
      if (SeekOgg(so, so->loopStartMs, vf) != 0) return -2020;
    } else {
      Snd_SeekWav(so, so->loopStartMs);
    }
    d = 0;
    producedSinceWrap = false;
  }
  so->decodedBytes = int32_t(int64_t(so->decodedBytes) + d);
  if (vf) so->decoderPos = ov_pcm_tell(vf);
  so->spillLength = int32_t(n - h);
  if (so->spillLength > 0) memcpy(so->spill, st + h, size_t(so->spillLength));
  return int(n);
}

int Snd_FillHalfOgg(SoundObject* so) {
  if (!so->staging || !so->spill || so->bufferBytes < 2) return -3010;
  OggVorbis_File* vf = static_cast<OggVorbis_File*>(so->oggDecoder);
  if (!vf || so->oggDecoderPos != so->decoderPos) {
    vf = new (std::nothrow) OggVorbis_File;
    if (!vf) return -3010;
    if (OggOpen(so, vf) != 0) {
      delete vf;
      return -3010;
    }
    if (ov_pcm_seek(vf, so->decoderPos) != 0) {
      ov_clear(vf);
      delete vf;
      return -3020;
    }
    so->oggDecoder = vf;
  }
  int error = 0;
  int r = DecodeHalf(so, vf, &error);
  if (r < 0) {
    Snd_CloseDecoder(so);
    return r;
  }
  so->oggDecoderPos = so->decoderPos;
  if (Snd_WriteBuffer(so, so->writeOffset, so->bufferBytes / 2, so->staging) != 0) return -3030;
  // The half holds what decoded; the error is told once, by the fill that met it.
  return error;
}

int Snd_CopyWav(SoundObject* so) {
  if (!so->staging || !so->spill || so->bufferBytes < 2) return -3010;
  int error = 0;
  return DecodeHalf(so, nullptr, &error);
}

int Snd_FillHalfWav(SoundObject* so) {
  int r = Snd_CopyWav(so);
  if (r < 0) return r;
  if (Snd_WriteBuffer(so, so->writeOffset, so->bufferBytes / 2, so->staging) != 0) return -3030;
  return 0;
}
