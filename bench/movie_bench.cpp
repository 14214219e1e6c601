// Movies at 1280 x 720. Theora: decoding and converting every frame to BGRA
// through the engine's library adapter and callbacks, against libtheora and
// libswscale called directly. MPEG-1: playing a file to its end through the
// movie layer (decode, pictures at the window's size), against decoding it
// with libavformat and libavcodec alone. Each run checks the frames it made.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "core/mem.h"
#include "media/movie.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/library/plat_library.h"
#include "platform/movie/plat_movie.h"
#include "platform/movie/plat_movie_theora.h"
#include "platform/time/plat_time.h"
#include "tools/lib/movie_writer.h"

#if ZT_HAVE_THEORA && ZT_HAVE_MOVIE
#include <ogg/ogg.h>
#include <theora/theoradec.h>
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

// Thirty frames at 30 fps make one second of film. BareDecode scales with these constants and not
// with the size in the stream's header, so the data it gets must come from Spec().
constexpr int W = 1280, H = 720, FRAMES = 30;

MovieSpec Spec() {
  MovieSpec s;
  s.width = W;
  s.height = H;
  s.fps = 30;
  s.pattern = true;
  // Each frame gets its own colour, so a missing or swapped frame shows up in the hashes. The
  // last, i = 29, is 0xB1875D: no channel overflows into the next.
  for (int i = 0; i < FRAMES; i++) s.colours.push_back(0x203040u + uint32_t(i) * 0x050301u);
  return s;
}

// Encoded on the first call and kept for the life of the process. The benchmarks fetch it ahead of
// their timing loops, so the encoder's time is not measured.
const std::vector<uint8_t>& TheoraFile() {
  static const std::vector<uint8_t> f = MovieWriter_Theora(Spec(), nullptr);
  return f;
}

const std::string& MpegFile() {
  static const std::string path = [] {
    // The process id keeps two runs at the same time from writing the same file.
    std::string p = "/tmp/zt_movie_bench_" + std::to_string(getpid()) + ".mpg";
    MovieWriter_Mpeg1(p, Spec(), nullptr);
    return p;
  }();
  return path;
}

// A hash of every byte of one BGRA frame (8 bytes at a time).
uint64_t FrameHash(const uint8_t* p, size_t bytes) {
  uint64_t h = 1469598103934665603ull;
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint64_t w;
    memcpy(&w, p + i, 8);
    // Multiplying by an odd number loses nothing modulo 2^64, so two frames that differ in just
    // one 8-byte word can't hash alike.
    h = (h ^ w) * 1099511628211ull;
  }
  // The tail of a length not divisible by 8. A 1280 x 720 frame has 3,686,400 bytes, exactly
  // 460,800 words, and skips this loop.
  for (; i < bytes; i++) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// Decodes the file with libtheora and converts each frame with libswscale,
// calling `frame` with the BGRA pixels; returns the frames decoded.
template <typename Fn>
int BareDecode(const std::vector<uint8_t>& data, std::vector<uint8_t>& out, Fn frame) {
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  // The whole file goes into the sync buffer at once, so the page loop needs no refill and ends
  // when the pages run out.
  char* buf = ogg_sync_buffer(&sync, long(data.size()));
  memcpy(buf, data.data(), data.size());
  ogg_sync_wrote(&sync, long(data.size()));
  ogg_stream_state os;
  bool haveStream = false;
  th_info info;
  th_info_init(&info);
  th_comment tc;
  th_comment_init(&tc);
  th_setup_info* setup = nullptr;
  th_dec_ctx* dec = nullptr;
  SwsContext* sws = nullptr;
  int shown = 0;
  ogg_page page;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    if (!haveStream) {
      ogg_stream_init(&os, ogg_page_serialno(&page));
      haveStream = true;
    }
    // The first page's serial number chooses the stream; pages of any other are passed over.
    if (ogg_page_serialno(&page) != os.serialno) continue;
    ogg_stream_pagein(&os, &page);
    ogg_packet op;
    while (ogg_stream_packetout(&os, &op) == 1) {
      if (!dec) {
        // A positive result means a header packet was taken. Zero means the packet is the first
        // video data: the decoder is created then, and this same packet must go on to be decoded
        // below, or the first frame would be lost.
        if (th_decode_headerin(&info, &tc, &setup, &op) > 0) continue;
        dec = th_decode_alloc(&info, setup);
        sws = sws_getContext(W, H, AV_PIX_FMT_YUV420P, W, H, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
      }
      // Only negative results are errors. A repeated frame gives the positive TH_DUPFRAME and is
      // still converted and counted.
      if (th_decode_packetin(dec, &op, nullptr) < 0) continue;
      th_ycbcr_buffer y;
      th_decode_ycbcr_out(dec, y);
      const uint8_t* src[4] = {y[0].data, y[1].data, y[2].data, nullptr};
      int srcStride[4] = {y[0].stride, y[1].stride, y[2].stride, 0};
      uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
      int dstStride[4] = {W * 4, 0, 0, 0};
      sws_scale(sws, src, srcStride, 0, H, dst, dstStride);
      // The next frame overwrites the same buffer, so the callback must finish with the pixels
      // before it returns.
      frame(shown, out.data());
      shown++;
    }
  }
  sws_freeContext(sws);
  th_decode_free(dec);
  th_setup_free(setup);
  th_comment_clear(&tc);
  th_info_clear(&info);
  if (haveStream) ogg_stream_clear(&os);
  ogg_sync_clear(&sync);
  return shown;
}

// What the bare decoder makes of every frame: the answer both sides are
// checked against.
const std::vector<uint64_t>& ReferenceHashes() {
  static const std::vector<uint64_t> hashes = [] {
    std::vector<uint64_t> h;
    std::vector<uint8_t> out(size_t(W) * H * 4);
    // One hash is appended per frame, so the index in the vector is the frame number that both
    // Theora benchmarks look up.
    BareDecode(TheoraFile(), out, [&](int, const uint8_t* px) { h.push_back(FrameHash(px, out.size())); });
    return h;
  }();
  return hashes;
}

void BM_TheoraEngine(benchmark::State& state) {
  Plat_DialogEchoToStderr(false);
  PlatLibrary* lib = Plat_LoadLibrary("TheoraLib.dll");
  auto create = reinterpret_cast<TheoraMCreateFn>(Plat_GetProcByName(lib, "theoralib_m_create"));
  auto setv = reinterpret_cast<TheoraMSetVReversFn>(Plat_GetProcByName(lib, "theoralib_m_setvrevers"));
  auto load = reinterpret_cast<TheoraMLoadFn>(Plat_GetProcByName(lib, "theoralib_m_load"));
  auto decode = reinterpret_cast<TheoraMDecodeFrameFn>(Plat_GetProcByName(lib, "theoralib_m_decodeframe"));
  auto freeVideo = reinterpret_cast<TheoraMFreeFn>(Plat_GetProcByName(lib, "theoralib_m_free"));
  std::vector<uint8_t> data = TheoraFile();
  const std::vector<uint64_t>& reference = ReferenceHashes();
  if (reference.size() != size_t(FRAMES)) state.SkipWithError("the bare decoder made no reference");
  for (auto _ : state) {
    g_ogvData = data.data();
    g_ogvDataSize = uint32_t(data.size());
    // Cleared so that the size left by the previous iteration can't satisfy the W x H check below.
    g_ogvWidth = g_ogvHeight = 0;
    // A 1 x 1 buffer to hand to load. The check reads g_ogvFrameBuffer again after each decode and
    // does not hold on to this first pointer.
    Movie_OgvAllocFrame(1, 1);
    void* v = create();
    setv(v, 1);
    load(v, data.data(), Movie_OgvRead, Movie_OgvSize, g_ogvFrameBuffer, Movie_OgvRow, Movie_OgvResize, 0);
    int shown = 0, wrong = 0;
    for (int f = 0; f < FRAMES; f++) {
      shown += decode(v, f);
      // Every pixel of every frame as the bare decoder makes it.
      if (size_t(f) >= reference.size() || g_ogvWidth != W || g_ogvHeight != H ||
          FrameHash(reinterpret_cast<const uint8_t*>(g_ogvFrameBuffer), size_t(W) * H * 4) != reference[size_t(f)])
        wrong++;
    }
    // SkipWithError only marks the run and returns, so the video is still freed below.
    if (shown != FRAMES) state.SkipWithError("frames missing");
    if (wrong) state.SkipWithError("frames differ from the bare decoder's");
    freeVideo(v);
    g_ogvData = nullptr;
    Plat_DialogLogClear();   // the allocation messages pile up otherwise
  }
  Plat_FreeLibrary(lib);
}

void BM_TheoraBare(benchmark::State& state) {
  const std::vector<uint8_t>& data = TheoraFile();
  const std::vector<uint64_t>& reference = ReferenceHashes();
  std::vector<uint8_t> out(size_t(W) * H * 4);
  for (auto _ : state) {
    int wrong = 0;
    // Setup, teardown and hashing are timed here as they are in the engine's loop, which keeps the
    // two comparable.
    int shown = BareDecode(data, out, [&](int f, const uint8_t* px) {
      if (size_t(f) >= reference.size() || FrameHash(px, out.size()) != reference[size_t(f)]) wrong++;
    });
    if (shown != FRAMES || wrong) state.SkipWithError("frames missing or different");
  }
}

void BM_MpegLayer(benchmark::State& state) {
  const std::string& path = MpegFile();
  // With the clock set by hand, playing takes as long as the work does, not the film's one second.
  Plat_ClockSetManual(true);
  for (auto _ : state) {
    PlatMovie* m = Plat_MovieOpen(path.c_str());
    if (!m) {
      state.SkipWithError("no movie");
      break;
    }
    Plat_MovieSetRect(m, 0, 0, W, H);
    Plat_MovieRun(m);
    uint32_t t = Plat_TimeMs();
    int pictures = 0;
    for (int f = 0; f <= FRAMES + 2; f++) {
      // 34 ms, just over the 33.3 ms of a frame. The loop's 33 steps reach 1122 ms, past the
      // film's 1000 ms, so the end can be seen.
      t += 1000 / 30 + 1;
      bool ended = Plat_MovieAdvance(m, t);
      int w = 0, h = 0;
      // Counts the steps that offer a picture as wide as the window; at least 30 are needed.
      if (Plat_MoviePicture(m, &w, &h) && w == W) pictures++;
      if (ended) break;
    }
    if (!Plat_MovieEnded(m) || pictures < FRAMES) state.SkipWithError("movie did not play");
    Plat_MovieClose(m);
  }
  Plat_ClockSetManual(false);
}

void BM_MpegBare(benchmark::State& state) {
  const std::string& path = MpegFile();
  for (auto _ : state) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) {
      state.SkipWithError("no movie");
      break;
    }
    avformat_find_stream_info(fmt, nullptr);
    int vi = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(fmt->streams[vi]->codecpar->codec_id);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    // One decoding thread, set before avcodec_open2 because the codec reads it on opening.
    c->thread_count = 1;
    avcodec_parameters_to_context(c, fmt->streams[vi]->codecpar);
    avcodec_open2(c, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int frames = 0;
    while (av_read_frame(fmt, pkt) >= 0) {
      // A packet may yield no frame or several, so frames are taken until the decoder has none
      // ready.
      if (pkt->stream_index == vi && avcodec_send_packet(c, pkt) >= 0)
        while (avcodec_receive_frame(c, frame) == 0) frames++;
      av_packet_unref(pkt);
    }
    // A null packet starts draining: frames the decoder still holds back for reordering come out
    // now, and without it the count could fall short of 30.
    avcodec_send_packet(c, nullptr);
    while (avcodec_receive_frame(c, frame) == 0) frames++;
    if (frames != FRAMES) state.SkipWithError("frames missing");
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&c);
    avformat_close_input(&fmt);
  }
}

}  // namespace

BENCHMARK(BM_TheoraEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TheoraBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MpegLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MpegBare)->Unit(benchmark::kMillisecond);
#endif
