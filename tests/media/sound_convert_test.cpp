// Compressed WAV files (encoded here with libavcodec) open as the 16-bit PCM
// they convert to, once at load; the converted samples follow the original.
#include <gtest/gtest.h>

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "media/sound_decode.h"
#include "tests/media/sound_test_support.h"

using namespace sndtest;

namespace {

// The bodies of the two chunks that Riff wraps into a WAV image; fmt includes the codec's extra
// bytes.
struct Encoded {
  std::vector<uint8_t> fmt;
  std::vector<uint8_t> data;
};

// One second of a 16-bit sine through the named encoder, with its WAV tag.
bool Encode(const char* encoder, uint16_t tag, int channels, int rate, const std::vector<int16_t>& pcm,
            Encoded* out) {
  const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
  if (!codec) return false;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  av_channel_layout_default(&ctx->ch_layout, channels);
  ctx->sample_rate = rate;
  // Takes the encoder's first sample format, or S16 when it lists none. The copy loop below stores
  // int16_t values, so a new encoder must take 16-bit samples, planar or interleaved.
  ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  ctx->bit_rate = 64000;
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return false;
  }
  // PCM encoders report a frame size of 0 because they take any count, hence the fallback of 1024.
  int frameSize = ctx->frame_size > 0 ? ctx->frame_size : 1024;
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  size_t frames = pcm.size() / channels;
  // A frame may yield no packet or several, so this takes packets until the encoder has none
  // ready.
  auto drain = [&] {
    while (avcodec_receive_packet(ctx, pkt) == 0) {
      out->data.insert(out->data.end(), pkt->data, pkt->data + pkt->size);
      av_packet_unref(pkt);
    }
  };
  for (size_t at = 0; at < frames; at += frameSize) {
    // Sample count, format and layout must be set before av_frame_get_buffer, which sizes the
    // planes from them.
    frame->nb_samples = frameSize;
    frame->format = ctx->sample_fmt;
    av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
    av_frame_get_buffer(frame, 0);
    bool planar = av_sample_fmt_is_planar(ctx->sample_fmt);
    for (int i = 0; i < frameSize; i++)
      for (int c = 0; c < channels; c++) {
        // The last frame is filled up with zeros: 8000 samples in frames of 1024 make 8 frames, or
        // 8192 samples, the last 192 silent.
        int16_t v = at + i < frames ? pcm[(at + i) * channels + c] : 0;
        if (planar) reinterpret_cast<int16_t*>(frame->data[c])[i] = v;
        else reinterpret_cast<int16_t*>(frame->data[0])[i * channels + c] = v;
      }
    avcodec_send_frame(ctx, frame);
    av_frame_unref(frame);
    drain();
  }
  // A null frame tells the encoder that the input is over, so that it hands out what it still
  // holds.
  avcodec_send_frame(ctx, nullptr);
  drain();
  int blockAlign = ctx->block_align ? ctx->block_align : channels;
  out->fmt = FmtBody(tag, channels, rate, ctx->bits_per_coded_sample, blockAlign);
  // The size of the extra bytes comes first, then the bytes; MS ADPCM keeps its coefficients
  // there.
  Put16(out->fmt, uint16_t(ctx->extradata_size));
  out->fmt.insert(out->fmt.end(), ctx->extradata, ctx->extradata + ctx->extradata_size);
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return true;
}

class SoundConvertTest : public ::testing::Test {
 protected:
  // As a member it exists before the test body opens a sound and outlives the objects made there.
  CaptureDevice device;
};

TEST_F(SoundConvertTest, CompressedWavsConvertOnceToPcm) {
  struct Case {
    const char* encoder;
    uint16_t tag;
    int channels;
    double maxRmsError;   // relative to the sine's amplitude
  } cases[] = {
      {"pcm_alaw", 6, 1, 0.02}, {"pcm_mulaw", 7, 2, 0.02}, {"adpcm_ima_wav", 0x11, 1, 0.05}, {"adpcm_ms", 2, 2, 0.05},
  };
  const int rate = 8000;
  for (auto& c : cases) {
    // Channel 0 carries 300 Hz and channel 1 600 Hz, so swapped channels would show up as a large
    // error.
    std::vector<int16_t> pcm(rate * c.channels);
    for (int i = 0; i < rate; i++)
      for (int ch = 0; ch < c.channels; ch++)
        pcm[i * c.channels + ch] = int16_t(12000 * std::sin(2 * M_PI * 300 * (ch + 1) * i / rate));
    Encoded e;
    if (!Encode(c.encoder, c.tag, c.channels, rate, pcm, &e)) {
      ADD_FAILURE() << "no encoder " << c.encoder;
      // The remaining encoders are still tested after one is missing.
      continue;
    }
    LooseObject o(Riff({{"fmt ", e.fmt}, {"data", e.data}}), 2);
    ASSERT_EQ(Snd_OpenWav(o.so), 0) << c.encoder;
    // Source 2 marks converted data; the decode tests see 0 for plain PCM and 1 for Ogg.
    EXPECT_EQ(o.so->source, 2) << c.encoder;
    EXPECT_EQ(o.so->waveFormat.formatTag, 1);
    EXPECT_EQ(o.so->waveFormat.bitsPerSample, 16);
    EXPECT_EQ(o.so->waveFormat.channels, c.channels);
    EXPECT_EQ(o.so->waveFormat.samplesPerSec, uint32_t(rate));
    EXPECT_EQ(o.so->pcmData, o.so->fileData);   // the converted PCM replaced the file
    EXPECT_EQ(o.so->lengthMs, int64_t(double(o.so->pcmLength) / (2.0 * c.channels * rate) * 1000.0));
    // The tolerance leaves room for padding to whole frames: 8192 samples at 8000 Hz last 1024 ms.
    EXPECT_NEAR(double(o.so->lengthMs), 1000.0, 150.0) << c.encoder;
    // The first 0.9 s against the original (the block codecs keep the timing).
    const int16_t* got = reinterpret_cast<const int16_t*>(o.so->pcmData);
    // Leaving out the last tenth keeps the padded tail out of the comparison; mono compares at
    // most 7200 samples.
    size_t n = std::min<size_t>(pcm.size() * 9 / 10, o.so->pcmLength / 2);
    double err = 0;
    for (size_t i = 0; i < n; i++) err += double(got[i] - pcm[i]) * double(got[i] - pcm[i]);
    // Dividing by the amplitude makes the limit relative: 0.02 allows an RMS error of 240, 0.05
    // one of 600.
    EXPECT_LT(std::sqrt(err / double(n)) / 12000.0, c.maxRmsError) << c.encoder;
    // It fills like any PCM WAV.
    Snd_SeekWav(o.so, 0);
    // The copy may run past the half, so its count is a lower bound check.
    EXPECT_GE(Snd_CopyWav(o.so), int(o.so->bufferBytes / 2));
    EXPECT_EQ(memcmp(o.so->staging, o.so->pcmData, 256), 0);
  }
}

}  // namespace
