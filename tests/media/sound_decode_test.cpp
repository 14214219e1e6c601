// The sound decoders over their in-memory files: WAV chunk walks on good and
// lying images, the half fill with exact splice points (start, end, loop
// start, play count, leading silence), Ogg files encoded here.
#include "media/sound_decode.h"

#include <gtest/gtest.h>

#include <algorithm>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "tests/media/sound_test_support.h"

using namespace sndtest;

namespace {

class SoundDecodeTest : public ::testing::Test {
 protected:
  CaptureDevice device;
};

// Samples of the staging area as 16-bit values.
std::vector<int> Samples16(const SoundObject* so, int from, int count) {
  std::vector<int> out;
  for (int i = from; i < from + count; i++)
    out.push_back(int16_t(uint16_t(so->staging[i * 2] | so->staging[i * 2 + 1] << 8)));
  return out;
}

TEST_F(SoundDecodeTest, WavImagesOpenOrFailWithTheirCodes) {
  std::vector<uint8_t> pcm = IndexPcm16(800);
  std::vector<uint8_t> fmt = FmtBody(1, 1, 8000, 16);
  std::vector<uint8_t> fmt12(fmt.begin(), fmt.begin() + 12), fmt14(fmt.begin(), fmt.begin() + 14);
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    int want;
    uint32_t pcmLength;
  } cases[] = {
      {"plain", Riff({{"fmt ", fmt}, {"data", pcm}}), 0, 1600},
      {"odd chunk with its pad byte", Riff({{"fmt ", fmt}, {"LIST", {1, 2, 3}}, {"data", pcm}}), 0, 1600},
      {"data before fmt", Riff({{"data", pcm}, {"fmt ", fmt}}), 0, 1600},
      {"fmt of 12 bytes", Riff({{"fmt ", fmt12}, {"data", pcm}}), -10090, 0},
      {"fmt of 14 bytes (no bits field)", Riff({{"fmt ", fmt14}, {"data", pcm}}), -10090, 0},
      {"no data", Riff({{"fmt ", fmt}}), -10080, 0},
      {"no fmt", Riff({{"data", pcm}}), -10060, 0},
      {"RIFX", Riff({{"fmt ", fmt}, {"data", pcm}}, "RIFX"), -10040, 0},
      {"WAVX", Riff({{"fmt ", fmt}, {"data", pcm}}, "RIFF", "WAVX"), -10050, 0},
      {"too short for a header", {'R', 'I', 'F', 'F'}, -10040, 0},
      {"RIFF size past the end", Riff({{"fmt ", fmt}, {"data", pcm}}, "RIFF", "WAVE", 0x7FFFFFF0), 0, 1600},
      {"RIFF size that wraps 32 bits", Riff({{"fmt ", fmt}, {"data", pcm}}, "RIFF", "WAVE", 0xFFFFFFFF), 0, 1600},
      {"data size past the end", Riff({{"fmt ", fmt}, {"data", pcm, 0x10000000}}), 0, 1600},
      {"chunk size 0xFFFFFFF8 before data",
       Riff({{"fmt ", fmt}, {"junk", {0, 0}, 0xFFFFFFF8}, {"data", pcm}}), -10080, 0},
      {"24-bit", Riff({{"fmt ", FmtBody(1, 1, 8000, 24)}, {"data", pcm}}), -1120, 0},
      {"three channels", Riff({{"fmt ", FmtBody(1, 3, 8000, 16)}, {"data", pcm}}), -1120, 0},
      {"rate 0", Riff({{"fmt ", FmtBody(1, 1, 0, 16)}, {"data", pcm}}), -1120, 0},
      {"block align that lies", Riff({{"fmt ", FmtBody(1, 2, 8000, 16, 1)}, {"data", pcm}}), -1120, 0},
      {"unknown compression", Riff({{"fmt ", FmtBody(0x1234, 1, 8000, 4)}, {"data", pcm}}), -10200, 0},
  };
  for (auto& c : cases) {
    LooseObject o(c.image, 2);
    EXPECT_EQ(Snd_OpenWav(o.so), c.want) << c.what;
    if (c.want == 0) {
      EXPECT_EQ(o.so->pcmLength, c.pcmLength) << c.what;
      EXPECT_EQ(o.so->lengthMs, int64_t(c.pcmLength) * 1000 / 16000) << c.what;
      EXPECT_EQ(o.so->endMs, o.so->lengthMs) << c.what;
      EXPECT_EQ(o.so->bufferBytes, 16000u) << c.what;
      EXPECT_NE(o.so->buffer, nullptr) << c.what;
      EXPECT_EQ(o.so->source, 0) << c.what;
    }
  }
  LooseObject empty({}, 2);
  EXPECT_EQ(Snd_OpenWav(empty.so), -10030);
}

// 8 kHz 16-bit mono of one second where sample i is i: a half is 4000 samples.
struct Splice {
  const char* what;
  int32_t startMs, endMs, loopMs;
  uint32_t playsLeft;
  std::vector<std::pair<int, int>> runs;   // (first value, count) pieces of the first half; -1 = silence
};

std::vector<int> Expand(const std::vector<std::pair<int, int>>& runs) {
  std::vector<int> out;
  for (auto [first, count] : runs)
    for (int i = 0; i < count; i++) out.push_back(first < 0 ? 0 : first + i);
  return out;
}

TEST_F(SoundDecodeTest, WavHalfFillSplicesExactly) {
  const Splice cases[] = {
      {"from the start", 0, 1000, 0, 0, {{0, 4000}}},
      {"start 250 ms", 250, 1000, 0, 0, {{2000, 4000}}},
      {"end 100 ms loops to 50 ms", 0, 100, 50, 0,
       {{0, 800}, {400, 400}, {400, 400}, {400, 400}, {400, 400}, {400, 400}, {400, 400}, {400, 400}, {400, 400}}},
      {"end 100 ms, last play pads with silence", 0, 100, 50, 1, {{0, 800}, {-1, 3200}}},
      {"end 100 ms, two plays left", 0, 100, 0, 2, {{0, 800}, {0, 800}, {-1, 2400}}},
      {"start -500 ms is half a second of silence", -500, 1000, 0, 0, {{-1, 4000}}},
      {"start -125 ms", -125, 1000, 0, 0, {{-1, 1000}, {0, 3000}}},
      {"start at the length seeks 10 ms before the end", 1000, 1000, 0, 1, {{7920, 80}, {-1, 3920}}},
  };
  for (const Splice& c : cases) {
    LooseObject o(Wav(1, 8000, 16, IndexPcm16(8000)), 2);
    ASSERT_EQ(Snd_OpenWav(o.so), 0);
    o.so->endMs = c.endMs;
    o.so->loopStartMs = c.loopMs;
    o.so->decoderPlaysLeft = c.playsLeft;
    Snd_SeekWav(o.so, c.startMs);
    if (c.startMs < 0) EXPECT_EQ(o.so->decodedBytes, c.startMs * 16) << c.what;
    // The return counts what passed the half too (kept for the next fill).
    ASSERT_GE(Snd_CopyWav(o.so), 8000) << c.what;
    EXPECT_EQ(Samples16(o.so, 0, 4000), Expand(c.runs)) << c.what;
  }
}

TEST_F(SoundDecodeTest, WavFillCarriesOnAcrossHalvesAndWritesTheBuffer) {
  LooseObject o(Wav(1, 8000, 16, IndexPcm16(8000)), 2);
  ASSERT_EQ(Snd_OpenWav(o.so), 0);
  Snd_SeekWav(o.so, -125);
  o.so->writeOffset = 0;
  ASSERT_EQ(Snd_FillHalfWav(o.so), 0);
  o.so->writeOffset = 8000;
  ASSERT_EQ(Snd_FillHalfWav(o.so), 0);
  EXPECT_EQ(Samples16(o.so, 0, 3), (std::vector<int>{3000, 3001, 3002}));
  // The decoder ran to the end of the data; 2000 bytes of it wait in the spill.
  EXPECT_EQ(o.so->decodedBytes, 16000);
  EXPECT_EQ(o.so->spillLength, 2000);
  // The whole buffer: 1000 silent samples, then 0.. on, without a seam.
  void *p1, *p2;
  uint32_t n1, n2;
  ASSERT_EQ(Plat_SndBufLock(o.so->buffer, 0, 16000, &p1, &n1, &p2, &n2), SND_OK);
  const uint8_t* b = static_cast<uint8_t*>(p1);
  for (int i = 0; i < 8000; i++) {
    int v = int16_t(uint16_t(b[i * 2] | b[i * 2 + 1] << 8));
    ASSERT_EQ(v, i < 1000 ? 0 : i - 1000) << i;
  }
  Plat_SndBufUnlock(o.so->buffer, p1, n1, p2, n2);
}

TEST_F(SoundDecodeTest, EightBitSilenceIsTheMidpoint) {
  std::vector<uint8_t> data(800, 200);
  LooseObject o(Wav(1, 8000, 8, data), 2);
  ASSERT_EQ(Snd_OpenWav(o.so), 0);
  EXPECT_EQ(o.so->staging[0], 0x80);   // a new staging area is silent too
  o.so->decoderPlaysLeft = 1;
  Snd_SeekWav(o.so, -10);
  ASSERT_EQ(Snd_CopyWav(o.so), 4000);
  for (int i = 0; i < 4000; i++) ASSERT_EQ(o.so->staging[i], i >= 80 && i < 880 ? 200 : 0x80) << i;
}

TEST_F(SoundDecodeTest, DataShorterThanOneBlockNeitherUnderflowsNorHangs) {
  // One byte of 16-bit PCM: no whole block, so every wrap yields nothing.
  LooseObject o(Wav(1, 8000, 16, {7}), 2);
  ASSERT_EQ(Snd_OpenWav(o.so), 0);
  EXPECT_EQ(o.so->lengthMs, 0);
  Snd_SeekWav(o.so, 0);
  EXPECT_EQ(o.so->decoderPos, 0);
  o.so->endMs = 1000;   // as a script could set it
  EXPECT_EQ(Snd_CopyWav(o.so), 8000);
  EXPECT_EQ(Samples16(o.so, 0, 4000), std::vector<int>(4000, 0));
}

TEST_F(SoundDecodeTest, FindWavChunksNeedsBothChunks) {
  WavChunks c;
  std::vector<uint8_t> good = Wav(2, 44100, 16, std::vector<uint8_t>(40, 1));
  ASSERT_TRUE(Snd_FindWavChunks(good.data(), good.size(), &c));
  EXPECT_EQ(c.fmtSize, 16u);
  EXPECT_EQ(c.dataSize, 40u);
  EXPECT_EQ(c.data, good.data() + 44);
  std::vector<uint8_t> noData = Riff({{"fmt ", FmtBody(1, 1, 8000, 8)}});
  EXPECT_FALSE(Snd_FindWavChunks(noData.data(), noData.size(), &c));
  EXPECT_FALSE(Snd_FindWavChunks(good.data(), 11, &c));
  // Every prefix of a good image is walked without reading past it.
  for (size_t n = 0; n <= good.size(); n++) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + n);
    if (Snd_FindWavChunks(cut.data(), cut.size(), &c)) EXPECT_LE(c.data + c.dataSize, cut.data() + cut.size());
  }
}

// ---- Ogg ---------------------------------------------------------------------

// What bare libvorbisfile decodes from the same bytes.
std::vector<uint8_t> BareDecode(const std::vector<uint8_t>& file) {
  FILE* f = fmemopen(const_cast<uint8_t*>(file.data()), file.size(), "rb");
  OggVorbis_File vf;
  std::vector<uint8_t> out;
  if (ov_open_callbacks(f, &vf, nullptr, 0,
                        ov_callbacks{[](void* p, size_t s, size_t n, void* ds) { return fread(p, s, n, (FILE*)ds); },
                                     [](void* ds, ogg_int64_t o, int w) { return fseek((FILE*)ds, long(o), w); },
                                     [](void* ds) { return fclose((FILE*)ds); },
                                     [](void* ds) { return ftell((FILE*)ds); }}) != 0)
    return out;
  char buf[4096];
  int bs;
  long r;
  while ((r = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &bs)) > 0) out.insert(out.end(), buf, buf + r);
  ov_clear(&vf);
  return out;
}

TEST_F(SoundDecodeTest, OggFilesOpenWithTheirFormatAndLength) {
  struct Case {
    int channels, rate;
    double seconds;
  } cases[] = {{1, 8000, 1.0}, {2, 44100, 1.5}};
  for (auto& c : cases) {
    std::vector<uint8_t> file = EncodeOgg(c.channels, c.rate, Sine(c.channels, c.rate, c.seconds));
    ASSERT_FALSE(file.empty());
    LooseObject o(file, 1);
    ASSERT_EQ(Snd_OpenOgg(o.so), 0) << c.rate;
    EXPECT_EQ(o.so->source, 1);
    EXPECT_EQ(o.so->lengthMs, int64_t(c.seconds * 1000)) << c.rate;
    EXPECT_EQ(o.so->waveFormat.channels, c.channels);
    EXPECT_EQ(o.so->waveFormat.samplesPerSec, uint32_t(c.rate));
    EXPECT_EQ(o.so->waveFormat.bitsPerSample, 16);
    EXPECT_EQ(o.so->bufferBytes, uint32_t(c.rate * c.channels * 2));

    // Two halves equal the bare decode, across the re-open between them.
    std::vector<uint8_t> bare = BareDecode(file);
    uint32_t h = o.so->bufferBytes / 2;
    ASSERT_GE(bare.size(), 2 * size_t(h));
    ASSERT_EQ(Snd_SeekOggReopen(o.so, 0), 0);
    o.so->writeOffset = 0;
    ASSERT_EQ(Snd_FillHalfOgg(o.so), 0);
    EXPECT_EQ(memcmp(o.so->staging, bare.data(), h), 0) << c.rate;
    o.so->writeOffset = h;
    ASSERT_EQ(Snd_FillHalfOgg(o.so), 0);
    EXPECT_EQ(memcmp(o.so->staging, bare.data() + h, h), 0) << c.rate;
  }
}

TEST_F(SoundDecodeTest, BadOggDataIsRefused) {
  std::vector<uint8_t> a = EncodeOgg(1, 8000, Sine(1, 8000, 0.3), 1);
  std::vector<uint8_t> b = EncodeOgg(1, 8000, Sine(1, 8000, 0.3), 2);
  std::vector<uint8_t> chained = a;
  chained.insert(chained.end(), b.begin(), b.end());
  std::vector<uint8_t> garbage(5000);
  for (size_t i = 0; i < garbage.size(); i++) garbage[i] = uint8_t(i * 131 + 7);
  std::vector<uint8_t> truncated(a.begin(), a.begin() + 40);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int want;
  } cases[] = {{"chained", chained, -1045}, {"garbage", garbage, -1030}, {"truncated header", truncated, -1030}};
  for (auto& c : cases) {
    LooseObject o(c.bytes, 1);
    EXPECT_EQ(Snd_OpenOgg(o.so), c.want) << c.what;
  }
  Snd_OggSetUnseekableForTest(true);
  LooseObject o(a, 1);
  EXPECT_EQ(Snd_OpenOgg(o.so), -1040);
  Snd_OggSetUnseekableForTest(false);
}

TEST_F(SoundDecodeTest, OggLoopSpanTooShortToDecodePadsInsteadOfHanging) {
  std::vector<uint8_t> file = EncodeOgg(1, 8000, Sine(1, 8000, 1.0));
  LooseObject o(file, 1);
  ASSERT_EQ(Snd_OpenOgg(o.so), 0);
  // End at 101 ms, loop at 100 ms: 16 bytes between them, below one request.
  o.so->endMs = 101;
  o.so->loopStartMs = 100;
  ASSERT_EQ(Snd_SeekOggReopen(o.so, 0), 0);
  o.so->writeOffset = 0;
  ASSERT_EQ(Snd_FillHalfOgg(o.so), 0);
  // The first play runs to the end point; the rest of the half is silence.
  std::vector<uint8_t> bare = BareDecode(file);
  EXPECT_EQ(memcmp(o.so->staging, bare.data(), 1616), 0);
  for (int i = 1616; i < 8000; i++) ASSERT_EQ(o.so->staging[i], 0) << i;
}

// What libvorbisfile decodes from damaged bytes, stepping over gaps, up to
// where nothing more decodes.
std::vector<uint8_t> BareDecodeDamaged(std::vector<uint8_t> file) {
  FILE* f = fmemopen(file.data(), file.size(), "rb");
  OggVorbis_File vf;
  std::vector<uint8_t> out;
  if (ov_open_callbacks(f, &vf, nullptr, 0,
                        ov_callbacks{[](void* p, size_t s, size_t n, void* ds) { return fread(p, s, n, (FILE*)ds); },
                                     [](void* ds, ogg_int64_t o, int w) { return fseek((FILE*)ds, long(o), w); },
                                     [](void* ds) { return fclose((FILE*)ds); },
                                     [](void* ds) { return ftell((FILE*)ds); }}) != 0)
    return out;
  char buf[4096];
  int bs;
  for (;;) {
    long r = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &bs);
    if (r == OV_HOLE) continue;
    if (r <= 0) break;
    out.insert(out.end(), buf, buf + r);
  }
  ov_clear(&vf);
  return out;
}

// Whether libvorbisfile tells the length of these bytes, read as the engine
// reads them (a seek past the end stays at the end); true when they do not
// open at all.
bool TellsItsLength(const std::vector<uint8_t>& file) {
  struct Reader {
    const std::vector<uint8_t>* data;
    long pos;
  } reader{&file, 0};
  OggVorbis_File vf;
  ov_callbacks cb{[](void* p, size_t s, size_t n, void* ds) -> size_t {
                    auto* r = static_cast<Reader*>(ds);
                    size_t left = r->data->size() - size_t(r->pos), want = std::min(s * n, left);
                    memcpy(p, r->data->data() + r->pos, want);
                    r->pos += long(want);
                    return want;
                  },
                  [](void* ds, ogg_int64_t o, int w) -> int {
                    auto* r = static_cast<Reader*>(ds);
                    long base = w == SEEK_SET ? 0 : w == SEEK_CUR ? r->pos : long(r->data->size());
                    r->pos = std::clamp<long>(base + long(o), 0, long(r->data->size()));
                    return 0;
                  },
                  nullptr, [](void* ds) -> long { return static_cast<Reader*>(ds)->pos; }};
  if (ov_open_callbacks(&reader, &vf, nullptr, 0, cb) != 0) return true;
  bool tells = ov_time_total(&vf, -1) >= 0.001;
  ov_clear(&vf);
  return tells;
}

TEST_F(SoundDecodeTest, DamagedOggPlaysWhatDecodesAndEndsThere) {
  // Noise, so that the file is long enough for its middle to lie well past
  // the headers.
  std::vector<float> noise = Sine(1, 22050, 8.0, 1234.5);
  uint32_t seed = 12345;
  for (float& v : noise) {
    seed = seed * 1103515245u + 12345u;
    v = v * 0.5f + float(int32_t(seed >> 8) % 4096) / 16384.0f;
  }
  std::vector<uint8_t> good = EncodeOgg(1, 22050, noise);
  ASSERT_GT(good.size(), 20000u);
  std::vector<uint8_t> holed = good;
  for (size_t i = 0; i < 300; i++) holed[holed.size() / 2 + i] = uint8_t(i * 37 + 11);
  std::vector<uint8_t> half(good.begin(), good.begin() + good.size() / 2);
  // A cut just after the headers: no sound and no length. Nothing to play:
  // refused, instead of counting a play completed every pass.
  std::vector<uint8_t> headersOnly;
  for (size_t cut = 200; cut < good.size() && headersOnly.empty(); cut += 97) {
    std::vector<uint8_t> c(good.begin(), good.begin() + cut);
    if (!TellsItsLength(c) && BareDecodeDamaged(c).empty()) headersOnly = c;   // opens, but holds no sound
  }
  ASSERT_FALSE(headersOnly.empty());
  {
    LooseObject o(headersOnly, 1);
    EXPECT_EQ(Snd_OpenOgg(o.so), -1030);
    EXPECT_EQ(o.so->buffer, nullptr);
  }
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int errors;   // fills that tell of damage: once
  } cases[] = {{"300 bytes overwritten in the middle", holed, 1}, {"cut at half its length", half, 0}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bare = BareDecodeDamaged(c.file);
    LooseObject o(c.file, 1);
    ASSERT_EQ(Snd_OpenOgg(o.so), 0);
    const int64_t bps = o.so->bytesPerSecond, block = o.so->waveFormat.blockAlign;
    ASSERT_GT(int64_t(bare.size()), bps * 3);   // more than three seconds decode
    o.so->decoderPlaysLeft = 1;   // one play
    ASSERT_EQ(Snd_SeekOggReopen(o.so, 0), 0);
    const uint32_t h = o.so->bufferBytes / 2;
    std::vector<uint8_t> played;
    int errors = 0;
    for (int n = 0; n < 24; n++) {
      o.so->writeOffset = n % 2 ? h : 0;
      if (Snd_FillHalfOgg(o.so) < 0) errors++;
      played.insert(played.end(), o.so->staging, o.so->staging + h);
    }
    EXPECT_EQ(errors, c.errors);
    // The sound ends where the decodable data ends (end points are whole
    // milliseconds: within one of them).
    int64_t e = int64_t(o.so->endMs) * bps / 1000;
    size_t end = size_t(e - e % block);
    EXPECT_LE(end, bare.size());
    EXPECT_GE(end + size_t(bps / 1000 + block), bare.size());
    EXPECT_EQ(o.so->lengthMs, o.so->endMs);
    // Every decodable sample in order up to there, then silence.
    ASSERT_GE(played.size(), bare.size());
    EXPECT_EQ(memcmp(played.data(), bare.data(), end), 0);
    size_t loud = 0;
    for (size_t i = bare.size(); i < played.size(); i++) loud += played[i] != 0;
    EXPECT_EQ(loud, 0u);
  }
}

TEST_F(SoundDecodeTest, OggLoopsToItsLoopStart) {
  std::vector<uint8_t> file = EncodeOgg(1, 8000, Sine(1, 8000, 1.0));
  std::vector<uint8_t> bare = BareDecode(file);
  LooseObject o(file, 1);
  ASSERT_EQ(Snd_OpenOgg(o.so), 0);
  o.so->endMs = 200;        // 3200 bytes
  o.so->loopStartMs = 100;  // from byte 1600
  ASSERT_EQ(Snd_SeekOggReopen(o.so, 0), 0);
  ASSERT_EQ(Snd_FillHalfOgg(o.so), 0);
  EXPECT_EQ(memcmp(o.so->staging, bare.data(), 3200), 0);
  EXPECT_EQ(memcmp(o.so->staging + 3200, bare.data() + 1600, 1600), 0);
  EXPECT_EQ(memcmp(o.so->staging + 4800, bare.data() + 1600, 1600), 0);
  EXPECT_EQ(o.so->latchedEndMs, 200);
  EXPECT_EQ(o.so->latchedLoopStartMs, 100);
}

}  // namespace
