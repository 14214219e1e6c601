// Sound decoders: Ogg Vorbis from memory through libvorbisfile, WAV through a
// bounded RIFF walk of our own (compressed WAV converted once to PCM). Each
// fills half a buffer at a time with end point, loops, play count and leading
// silence.
#pragma once
#include <cstddef>
#include <cstdint>

struct SoundObject;

// By format (1 Ogg, 2 WAV; others do nothing and return 0).
int Snd_OpenDecoder(SoundObject* so);
int Snd_Seek(SoundObject* so, int32_t ms);
int Snd_FillHalf(SoundObject* so);
// Drops the Ogg decoder kept between fills (unload, release, any re-open).
void Snd_CloseDecoder(SoundObject* so);

int Snd_OpenOgg(SoundObject* so);
int Snd_OpenWav(SoundObject* so);
int Snd_SeekOggReopen(SoundObject* so, int32_t ms);
int Snd_SeekWav(SoundObject* so, int32_t ms);
int Snd_FillHalfOgg(SoundObject* so);
int Snd_FillHalfWav(SoundObject* so);
// Decodes one half into staging (WAV: copies); bytes in staging, or < 0.
int Snd_CopyWav(SoundObject* so);

// The chunk walk over a RIFF/WAVE image: true with both a "fmt " chunk of at
// least 16 bytes and a "data" chunk, each clamped to the bytes present.
struct WavChunks {
  const uint8_t* fmt;
  uint32_t fmtSize;
  const uint8_t* data;
  uint32_t dataSize;
};
bool Snd_FindWavChunks(const uint8_t* image, size_t size, WavChunks* out);

// Tests: makes the in-memory Ogg reader report an unseekable stream.
void Snd_OggSetUnseekableForTest(bool on);
