// Compressed WAV conversion backed by libavcodec's decoders.
#include "platform/sound/plat_sound_acm.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/library/plat_av.h"

// Turns a WAV format record and its data chunk into interleaved 16-bit PCM by running them through
// libavcodec. The caller first asks for the target format, then passes that format back with the
// whole chunk. The conversion configures a decoder, cuts the chunk into packets, and after each
// packet empties the decoder into the output vector, ending with a flush. Damaged input costs only
// the sound it held, while setup and allocation failures return a code with no PCM.
static inline uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
static inline uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

static AVCodecID CodecOf(uint16_t tag) {
  switch (tag) {
    case 0x0002: return AV_CODEC_ID_ADPCM_MS;
    case 0x0011: return AV_CODEC_ID_ADPCM_IMA_WAV;
    case 0x0006: return AV_CODEC_ID_PCM_ALAW;
    case 0x0007: return AV_CODEC_ID_PCM_MULAW;
    case 0x0031: return AV_CODEC_ID_GSM_MS;
    case 0x0055: return AV_CODEC_ID_MP3;
    default: return AV_CODEC_ID_NONE;
  }
}

int32_t Plat_AcmFormatSuggest(const uint8_t* fmt, uint32_t fmtSize, SndWaveFormat* pcm) {
  if (!fmt || fmtSize < 16 || !pcm) return ACM_INVALPARAM;
  uint16_t tag = Le16(fmt), channels = Le16(fmt + 2);
  uint32_t rate = Le32(fmt + 4);
  // Plat_AvLoad must succeed before any avcodec call, so the order of these tests matters.
  if (CodecOf(tag) == AV_CODEC_ID_NONE || !Plat_AvLoad() || !avcodec_find_decoder(CodecOf(tag))) return ACM_NOTPOSSIBLE;
  if (channels < 1 || channels > 2 || rate < 100 || rate > 200000) return ACM_NOTPOSSIBLE;
  *pcm = SndWaveFormat{};
  pcm->formatTag = 1;
  pcm->channels = channels;
  pcm->samplesPerSec = rate;
  pcm->bitsPerSample = 16;
  // Stereo at 44100 Hz gives 4 bytes per frame and 176400 bytes per second.
  pcm->blockAlign = uint16_t(channels * 2);
  pcm->avgBytesPerSec = rate * pcm->blockAlign;
  return ACM_OK;
}

// Appends a decoded frame as interleaved 16-bit samples.
static bool Append(const AVFrame* f, int channels, std::vector<uint8_t>* out) {
  int n = f->nb_samples;
  size_t at = out->size();
  try {
    out->resize(at + size_t(n) * channels * 2);
  } catch (const std::bad_alloc&) {
    return false;
  }
  int16_t* dst = reinterpret_cast<int16_t*>(out->data() + at);
  AVSampleFormat sf = AVSampleFormat(f->format);
  bool planar = av_sample_fmt_is_planar(sf);
  for (int i = 0; i < n; i++)
    for (int c = 0; c < channels; c++) {
      // A decoded frame with fewer channels than requested repeats its last one, so mono fills
      // both sides of a stereo output.
      int plane = planar ? std::min(c, f->ch_layout.nb_channels - 1) : 0;
      // Planar data has one array per channel; packed data interleaves them, so frame 3, channel 1
      // of stereo is element 7.
      int idx = planar ? i : i * f->ch_layout.nb_channels + std::min(c, f->ch_layout.nb_channels - 1);
      int16_t v = 0;
      switch (av_get_packed_sample_fmt(sf)) {
        case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const int16_t*>(f->data[plane])[idx]; break;
        case AV_SAMPLE_FMT_S32: v = int16_t(reinterpret_cast<const int32_t*>(f->data[plane])[idx] >> 16); break;
        case AV_SAMPLE_FMT_FLT: {
          float x = reinterpret_cast<const float*>(f->data[plane])[idx] * 32768.0f;
          // Full scale 1.0 scales to 32768, one above the 16-bit range, and is clamped to 32767.
          v = int16_t(std::clamp(std::lrintf(x), -32768L, 32767L));
          break;
        }
        case AV_SAMPLE_FMT_U8: v = int16_t((int(f->data[plane][idx]) - 128) << 8); break;
        default: break;
      }
      dst[i * channels + c] = v;
    }
  return true;
}

// Any nonzero receive result ends the loop, whether the decoder wants input, has finished or hit
// an error. Only a failed allocation is reported.
static int32_t Drain(AVCodecContext* ctx, AVFrame* frame, int channels, std::vector<uint8_t>* out) {
  while (avcodec_receive_frame(ctx, frame) == 0) {
    bool ok = Append(frame, channels, out);
    av_frame_unref(frame);
    if (!ok) return ACM_NOMEM;
  }
  return ACM_OK;
}

int32_t Plat_AcmConvert(const uint8_t* fmt, uint32_t fmtSize, const uint8_t* data, uint32_t dataSize,
                        const SndWaveFormat* pcm, std::vector<uint8_t>* out) {
  // Sixteen bytes cover every fixed field read below. Empty data is allowed and gives empty
  // output.
  if (!fmt || fmtSize < 16 || !pcm || !out || (!data && dataSize)) return ACM_INVALPARAM;
  out->clear();
  // Damaged data is answered by the result code; the library's own log
  // lines would only fill the terminal.
  if (!Plat_AvLoad()) return ACM_NOTPOSSIBLE;
  // This level is global to the library, so it silences other users in the process too.
  av_log_set_level(AV_LOG_QUIET);
  const AVCodec* codec = avcodec_find_decoder(CodecOf(Le16(fmt)));
  if (!codec) return ACM_NOTPOSSIBLE;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  // Set before the first goto, since C++ forbids jumping over an initialisation and the cleanup
  // tests this pointer.
  AVCodecParserContext* parser = nullptr;
  int32_t result = ACM_OK;
  uint16_t blockAlign = Le16(fmt + 12);
  if (!ctx || !frame || !pkt) {
    result = ACM_NOMEM;
    goto done;
  }
  av_channel_layout_default(&ctx->ch_layout, pcm->channels);
  ctx->sample_rate = int(pcm->samplesPerSec);
  ctx->block_align = blockAlign;
  ctx->bit_rate = int64_t(Le32(fmt + 8)) * 8;
  ctx->bits_per_coded_sample = Le16(fmt + 14);
  if (fmtSize >= 18) {
    // Trusts neither size alone: 32 declared extra bytes in a 40-byte record yield 22.
    uint32_t extra = std::min<uint32_t>(Le16(fmt + 16), fmtSize - 18);
    if (extra) {
      // The context owns this block and frees it with itself, so it must come from the av
      // allocator.
      ctx->extradata = static_cast<uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
      if (!ctx->extradata) {
        result = ACM_NOMEM;
        goto done;
      }
      memcpy(ctx->extradata, fmt + 18, extra);
      ctx->extradata_size = int(extra);
    }
  }
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    result = ACM_NOTPOSSIBLE;
    goto done;
  }
  if (codec->id == AV_CODEC_ID_MP3) parser = av_parser_init(codec->id);
  {
    // Packets: whole blocks for the block codecs, parsed frames for MP3,
    // 4096-byte slices for the sample codecs. Damaged packets are skipped.
    std::vector<uint8_t> padded(size_t(dataSize) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    if (dataSize) memcpy(padded.data(), data, dataSize);
    uint32_t step = blockAlign ? blockAlign : 4096;
    // Sample codecs take the largest multiple of the block size within 4096, or one block if that
    // is larger: 6-byte blocks give 4092.
    if (codec->id == AV_CODEC_ID_PCM_ALAW || codec->id == AV_CODEC_ID_PCM_MULAW)
      step = std::max<uint32_t>(blockAlign ? blockAlign : 1, 4096 / std::max<uint32_t>(blockAlign, 1) * std::max<uint32_t>(blockAlign, 1));
    uint32_t pos = 0;
    while (pos < dataSize && result == ACM_OK) {
      if (parser) {
        uint8_t* outData = nullptr;
        int outSize = 0;
        int used = av_parser_parse2(parser, ctx, &outData, &outSize, padded.data() + pos,
                                    int(std::min<uint32_t>(dataSize - pos, 1 << 20)), AV_NOPTS_VALUE,
                                    AV_NOPTS_VALUE, 0);
        // No bytes used and no frame produced means no progress, and looping again would never
        // end.
        if (used <= 0 && outSize == 0) break;
        pos += uint32_t(std::max(used, 0));
        if (outSize == 0) continue;
        pkt->data = outData;
        pkt->size = outSize;
      } else {
        uint32_t n = std::min(step, dataSize - pos);
        if (blockAlign && n < blockAlign && codec->id != AV_CODEC_ID_PCM_ALAW &&
            codec->id != AV_CODEC_ID_PCM_MULAW)
          break;   // a partial last block holds no whole frame
        // The packet only borrows this memory; the zeroed tail of the buffer covers decoder reads
        // past the end.
        pkt->data = padded.data() + pos;
        pkt->size = int(n);
        pos += n;
      }
      // Draining even after a refused packet makes room for the next one.
      if (avcodec_send_packet(ctx, pkt) == 0) result = Drain(ctx, frame, pcm->channels, out);
      else result = Drain(ctx, frame, pcm->channels, out);
    }
    if (parser && result == ACM_OK) {
      uint8_t* outData = nullptr;
      int outSize = 0;
      // Empty input makes the parser give up a last frame it still holds.
      av_parser_parse2(parser, ctx, &outData, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      if (outSize > 0) {
        pkt->data = outData;
        pkt->size = outSize;
        avcodec_send_packet(ctx, pkt);
      }
    }
    // A null packet marks the end of the stream and releases frames the decoder delayed.
    if (result == ACM_OK && avcodec_send_packet(ctx, nullptr) == 0)
      result = Drain(ctx, frame, pcm->channels, out);
  }
done:
  if (parser) av_parser_close(parser);
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  if (result != ACM_OK) out->clear();
  return result;
}
