/*
 * Turns a MovieSpec into a short movie, either as an MPEG-1 file through FFmpeg or as Ogg pages in
 * memory through libtheora and libvorbis. Both paths draw their pictures with FillFrame and their
 * sound with Tone, so they share content and differ in encoding and container. Each path opens its
 * encoders, writes the stream headers, and then alternates one picture with the sound up to that
 * picture's end. Delayed output is drained before the movie is closed. Builds without the
 * libraries get versions that just report an error.
 */
#include "tools/lib/movie_writer.h"

#include <cmath>
#include <cstring>

#if ZT_HAVE_MOVIE
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}
#endif
#if ZT_HAVE_THEORA
#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>
#endif

// The weights are scaled by 256 and already include the limited range. White gives 16 + 219 = 235
// for y, and its chroma weights cancel out to 128; black gives 16, 128, 128.
void MovieWriter_Ycbcr(uint32_t rgb, uint8_t* y, uint8_t* cb, uint8_t* cr) {
  const double r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
  *y = uint8_t(std::lround(16 + (65.738 * r + 129.057 * g + 25.064 * b) / 256));
  *cb = uint8_t(std::lround(128 + (-37.945 * r - 74.494 * g + 112.439 * b) / 256));
  *cr = uint8_t(std::lround(128 + (112.439 * r - 94.154 * g - 18.285 * b) / 256));
}

// Fills 4:2:0 planes with frame i of the spec.
static void FillFrame(const MovieSpec& s, int i, uint8_t* yp, int ys, uint8_t* up, int us, uint8_t* vp, int vs) {
  uint8_t y, u, v;
  // The modulo needs at least one colour, which both writers check before they get here.
  MovieWriter_Ycbcr(s.colours[size_t(i) % s.colours.size()], &y, &u, &v);
  // The pattern adds a ramp of 0 to 127 to a quarter of the luma. With y between 16 and 235 the
  // sum stays between 20 and 201, so it can't wrap. The ramp advances 4 steps per frame, which
  // makes it move.
  for (int row = 0; row < s.height; row++)
    for (int col = 0; col < s.width; col++)
      yp[row * ys + col] = s.pattern ? uint8_t(16 + ((col + row + i * 4) & 0x7f) + (y >> 2)) : y;
  // Chroma has half the resolution, rounded up so that an odd edge is covered: a width of 5 needs
  // 3 columns.
  for (int row = 0; row < (s.height + 1) / 2; row++)
    for (int col = 0; col < (s.width + 1) / 2; col++) {
      // The offset runs from -8 to 7, so chroma between 16 and 240 stays within a byte.
      up[row * us + col] = s.pattern ? uint8_t(u + ((col * 3 + i) & 15) - 8) : u;
      vp[row * vs + col] = s.pattern ? uint8_t(v + ((row * 3 + i) & 15) - 8) : v;
    }
}

// Takes the sample's index from the start of the movie, not from the current buffer, so the wave
// continues without a jump between buffers. The peak is a quarter of full scale.
static double Tone(uint64_t n, int rate) { return 0.25 * std::sin(2 * M_PI * 440.0 * double(n) / rate); }

#if ZT_HAVE_MOVIE
namespace {

struct Encoder {
  AVCodecContext* ctx = nullptr;
  AVStream* stream = nullptr;
};

// Sends one frame and writes whatever packets are ready, which may be none. A null frame tells the
// encoder that the input has ended and drains what it still holds; after that it accepts no more
// frames.
bool Encode(AVFormatContext* fmt, Encoder& e, AVFrame* frame) {
  if (avcodec_send_frame(e.ctx, frame) < 0) return false;
  AVPacket* pkt = av_packet_alloc();
  for (;;) {
    int r = avcodec_receive_packet(e.ctx, pkt);
    // EAGAIN means the encoder wants another frame first, and EOF that draining is complete.
    // Neither is a failure.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
    if (r < 0) {
      av_packet_free(&pkt);
      return false;
    }
    // The muxer may choose its own time base when the header is written, so timestamps are
    // converted here. For example, 1 in units of 1/25 becomes 3600 in units of 1/90000.
    av_packet_rescale_ts(pkt, e.ctx->time_base, e.stream->time_base);
    pkt->stream_index = e.stream->index;
    // Takes over the packet's data and leaves the packet blank, so the next turn of the loop can
    // reuse it.
    av_interleaved_write_frame(fmt, pkt);
  }
  av_packet_free(&pkt);
  return true;
}

}  // namespace

bool MovieWriter_Mpeg1(const std::string& path, const MovieSpec& s, std::string* error) {
  auto fail = [&](const char* m) {
    if (error) *error = m;
    return false;
  };
  if (s.colours.empty()) return fail("no frames");
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* fmt = nullptr;
  // The container is named explicitly, so the extension of the path doesn't affect it.
  if (avformat_alloc_output_context2(&fmt, nullptr, "mpeg", path.c_str()) < 0 || !fmt) return fail("no mpeg muxer");
  Encoder video, audio;
  bool ok = false;
  AVFrame* frame = av_frame_alloc();
  // A loop that runs once: each break leads to the shared cleanup below with ok still false.
  do {
    const AVCodec* vc = avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
    if (!vc) {
      fail("no MPEG-1 video encoder");
      break;
    }
    video.stream = avformat_new_stream(fmt, nullptr);
    video.ctx = avcodec_alloc_context3(vc);
    video.ctx->width = s.width;
    video.ctx->height = s.height;
    video.ctx->time_base = AVRational{1, s.fps};
    video.ctx->framerate = AVRational{s.fps, 1};
    video.ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    video.ctx->gop_size = 4;
    // Without B-frames, packets come out in display order.
    video.ctx->max_b_frames = 0;
    // Selects a fixed quantiser of 2 in place of a target bit rate; FF_QP2LAMBDA converts it to
    // the unit the field uses.
    video.ctx->flags |= AV_CODEC_FLAG_QSCALE;
    video.ctx->global_quality = FF_QP2LAMBDA * 2;
    // Has to be set before the encoder is opened, since that is when it decides where its headers
    // go.
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER) video.ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(video.ctx, vc, nullptr) < 0) {
      fail("cannot open the MPEG-1 video encoder");
      break;
    }
    // Copied after opening, so that the stream also gets what the encoder filled in itself.
    avcodec_parameters_from_context(video.stream->codecpar, video.ctx);
    video.stream->time_base = video.ctx->time_base;
    if (s.sound) {
      const AVCodec* ac = avcodec_find_encoder(AV_CODEC_ID_MP2);
      if (!ac) {
        fail("no MPEG audio encoder");
        break;
      }
      audio.stream = avformat_new_stream(fmt, nullptr);
      // This pointer stays null for a silent movie, and the later steps test it to know whether
      // there is sound.
      audio.ctx = avcodec_alloc_context3(ac);
      audio.ctx->sample_rate = 44100;
      audio.ctx->sample_fmt = AV_SAMPLE_FMT_S16;
      AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
      av_channel_layout_copy(&audio.ctx->ch_layout, &stereo);
      audio.ctx->bit_rate = 128000;
      audio.ctx->time_base = AVRational{1, 44100};
      if (avcodec_open2(audio.ctx, ac, nullptr) < 0) {
        fail("cannot open the MPEG audio encoder");
        break;
      }
      avcodec_parameters_from_context(audio.stream->codecpar, audio.ctx);
      audio.stream->time_base = audio.ctx->time_base;
    }
    if (avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
      fail("cannot write the file");
      break;
    }
    if (avformat_write_header(fmt, nullptr) < 0) {
      fail("cannot write the header");
      break;
    }
    const int frames = int(s.colours.size());
    // 10 pictures at 25 fps make 17640 samples.
    const uint64_t totalSamples = uint64_t(frames) * 44100 / uint64_t(s.fps);
    uint64_t samplesDone = 0;
    bool broken = false;
    for (int i = 0; i < frames && !broken; i++) {
      // The encoder may still hold a reference to the previous buffer, so a new one is allocated
      // instead of drawing over the old.
      av_frame_unref(frame);
      frame->format = AV_PIX_FMT_YUV420P;
      frame->width = s.width;
      frame->height = s.height;
      if (av_frame_get_buffer(frame, 0) < 0) {
        broken = true;
        break;
      }
      FillFrame(s, i, frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1], frame->data[2],
                frame->linesize[2]);
      frame->pts = i;
      if (!Encode(fmt, video, frame)) broken = true;
      // Sound up to the end of this picture.
      const uint64_t until = uint64_t(i + 1) * 44100 / uint64_t(s.fps);
      // Only whole audio frames that end within the pictures so far are sent. With 1152 samples
      // per frame and 25 fps, the first picture ends at 1764 and gets one frame; the second ends
      // at 3528 and gets two, reaching 3456.
      while (audio.ctx && samplesDone + uint64_t(audio.ctx->frame_size) <= std::max<uint64_t>(until, 0) &&
             samplesDone < totalSamples && !broken) {
        av_frame_unref(frame);
        frame->format = AV_SAMPLE_FMT_S16;
        frame->nb_samples = audio.ctx->frame_size;
        av_channel_layout_copy(&frame->ch_layout, &audio.ctx->ch_layout);
        frame->sample_rate = 44100;
        if (av_frame_get_buffer(frame, 0) < 0) {
          broken = true;
          break;
        }
        // The S16 format is interleaved, so left and right alternate within one plane.
        auto* pcm = reinterpret_cast<int16_t*>(frame->data[0]);
        for (int k = 0; k < frame->nb_samples; k++) pcm[2 * k] = pcm[2 * k + 1] = int16_t(32767 * Tone(samplesDone + uint64_t(k), 44100));
        // The audio time base is 1/44100, so the timestamp is simply the sample index.
        frame->pts = int64_t(samplesDone);
        samplesDone += uint64_t(frame->nb_samples);
        if (!Encode(fmt, audio, frame)) broken = true;
      }
    }
    if (broken) {
      fail("encoding failed");
      break;
    }
    // Both encoders are drained before the trailer, after which no packet can be added.
    Encode(fmt, video, nullptr);
    if (audio.ctx) Encode(fmt, audio, nullptr);
    av_write_trailer(fmt);
    ok = true;
  } while (false);
  // The free functions accept null pointers, so this also serves exits taken before an encoder
  // existed. The output is closed while fmt, which holds its handle, is still alive.
  av_frame_free(&frame);
  avcodec_free_context(&video.ctx);
  avcodec_free_context(&audio.ctx);
  if (fmt->pb) avio_closep(&fmt->pb);
  avformat_free_context(fmt);
  return ok;
}
#else
bool MovieWriter_Mpeg1(const std::string&, const MovieSpec&, std::string* error) {
  if (error) *error = "this build has no FFmpeg libraries";
  return false;
}
#endif

#if ZT_HAVE_THEORA
namespace {

// Without flush, libogg releases a page only once enough data has gathered; with it, the remaining
// packets are forced out as well. Page pointers refer to memory inside the stream, so the bytes
// are copied at once.
void PutPages(ogg_stream_state* os, std::vector<uint8_t>* out, bool flush) {
  ogg_page page;
  while (flush ? ogg_stream_flush(os, &page) : ogg_stream_pageout(os, &page)) {
    out->insert(out->end(), page.header, page.header + page.header_len);
    out->insert(out->end(), page.body, page.body + page.body_len);
  }
}

}  // namespace

std::vector<uint8_t> MovieWriter_Theora(const MovieSpec& s, std::string* error) {
  std::vector<uint8_t> out;
  if (s.colours.empty()) {
    if (error) *error = "no frames";
    return out;
  }
  th_info info;
  th_info_init(&info);
  // Theora codes whole 16x16 blocks, so the frame is rounded up while the picture size keeps the
  // visible part: a width of 33 is coded as 48.
  info.frame_width = uint32_t((s.width + 15) & ~15);
  info.frame_height = uint32_t((s.height + 15) & ~15);
  info.pic_width = uint32_t(s.width);
  info.pic_height = uint32_t(s.height);
  info.pic_x = info.pic_y = 0;
  info.fps_numerator = uint32_t(s.fps);
  info.fps_denominator = 1;
  info.aspect_numerator = info.aspect_denominator = 1;
  info.colorspace = TH_CS_UNSPECIFIED;
  info.pixel_fmt = TH_PF_420;
  // A bitrate of 0 puts the encoder in quality mode, where the scale ends at 63.
  info.target_bitrate = 0;
  info.quality = 48;
  info.keyframe_granule_shift = 6;
  th_enc_ctx* enc = th_encode_alloc(&info);
  // The encoder keeps its own copy of the settings, so they can be released even when the
  // allocation failed.
  th_info_clear(&info);
  if (!enc) {
    if (error) *error = "cannot open the Theora encoder";
    return out;
  }
  ogg_stream_state video;
  // Streams sharing one Ogg file are told apart by serial number, so the sound stream must use a
  // different one.
  ogg_stream_init(&video, 0x7e01);
  th_comment comment;
  th_comment_init(&comment);
  ogg_packet packet;
  // The first header goes alone on the first page, as players expect.
  bool first = true;
  while (th_encode_flushheader(enc, &comment, &packet) > 0) {
    ogg_stream_packetin(&video, &packet);
    if (first) PutPages(&video, &out, true);
    first = false;
  }
  // Vorbis: its headers follow, each stream's first page before any data.
  vorbis_info vi;
  // These are initialised only when there is sound, so every use and the cleanup must stay under
  // the same test.
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_comment vc;
  ogg_stream_state sound;
  const int rate = 44100;
  if (s.sound) {
    vorbis_info_init(&vi);
    vorbis_encode_init_vbr(&vi, 2, rate, 0.3f);
    vorbis_comment_init(&vc);
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_init(&sound, 0x7e02);
    ogg_packet h0, h1, h2;
    vorbis_analysis_headerout(&vd, &vc, &h0, &h1, &h2);
    ogg_stream_packetin(&sound, &h0);
    PutPages(&sound, &out, true);
    ogg_stream_packetin(&sound, &h1);
    ogg_stream_packetin(&sound, &h2);
  }
  // The remaining Theora headers were held back until now so that the first pages of both streams
  // come before them. Flushing here also keeps media data off the header pages.
  PutPages(&video, &out, true);
  if (s.sound) PutPages(&sound, &out, true);

  const int cw = (s.width + 1) / 2, ch = (s.height + 1) / 2;
  const int fw = (s.width + 15) & ~15, fh = (s.height + 15) & ~15;
  // The planes have the padded size, and FillFrame touches only the picture area. With a height of
  // 20 the luma rows 20 to 31 keep their initial 0, outside the visible part.
  std::vector<uint8_t> yp(size_t(fw) * fh), up(size_t(fw / 2) * (fh / 2)), vp(size_t(fw / 2) * (fh / 2));
  const int frames = int(s.colours.size());
  uint64_t samplesDone = 0;
  for (int i = 0; i < frames; i++) {
    FillFrame(s, i, yp.data(), fw, up.data(), fw / 2, vp.data(), fw / 2);
    (void)cw;
    (void)ch;
    th_ycbcr_buffer buf;
    buf[0] = {fw, fh, fw, yp.data()};
    buf[1] = {fw / 2, fh / 2, fw / 2, up.data()};
    buf[2] = {fw / 2, fh / 2, fw / 2, vp.data()};
    // The picture's packets are taken out before the next picture goes in. On the last picture the
    // flag passed along marks the end of the stream.
    th_encode_ycbcr_in(enc, buf);
    while (th_encode_packetout(enc, i + 1 == frames, &packet) > 0) ogg_stream_packetin(&video, &packet);
    PutPages(&video, &out, false);
    if (s.sound) {
      // Computed from the start of the movie, so rounding doesn't add up. At 24 fps the first
      // picture gets 1837 samples and the second 1838, ending exactly at 3675.
      const uint64_t until = uint64_t(i + 1) * rate / uint64_t(s.fps);
      const int n = int(until - samplesDone);
      float** pcm = vorbis_analysis_buffer(&vd, n);
      for (int k = 0; k < n; k++) pcm[0][k] = pcm[1][k] = float(Tone(samplesDone + uint64_t(k), rate));
      vorbis_analysis_wrote(&vd, n);
      samplesDone = until;
      // Declares the end of the sound. It has to come before the loop below, which then also
      // delivers the final blocks.
      if (i + 1 == frames) vorbis_analysis_wrote(&vd, 0);
      while (vorbis_analysis_blockout(&vd, &vb) == 1) {
        // No packet is requested here, because the bitrate manager hands them out further down.
        vorbis_analysis(&vb, nullptr);
        vorbis_bitrate_addblock(&vb);
        ogg_packet op;
        while (vorbis_bitrate_flushpacket(&vd, &op)) ogg_stream_packetin(&sound, &op);
      }
      PutPages(&sound, &out, false);
    }
  }
  PutPages(&video, &out, true);
  if (s.sound) {
    PutPages(&sound, &out, true);
    ogg_stream_clear(&sound);
    // Torn down in reverse order of setup, since the block and the analysis state depend on vi.
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
  }
  ogg_stream_clear(&video);
  th_comment_clear(&comment);
  th_encode_free(enc);
  return out;
}
#else
std::vector<uint8_t> MovieWriter_Theora(const MovieSpec&, std::string* error) {
  if (error) *error = "this build has no Theora encoder";
  return {};
}
#endif
