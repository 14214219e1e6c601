// The Theora movie library as a built-in adapter (see plat_movie_theora.h).
#include "platform/movie/plat_movie_theora.h"

#if ZT_HAVE_THEORA
#include <ogg/ogg.h>
#include "platform/library/plat_av.h"
#include "platform/library/plat_theora.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Plays Theora video from an Ogg file held in memory and reports an audio position derived from
// it. M_Load reads the file through callbacks, splits it with WalkOgg, keeps the video packets and
// makes a decoder; M_DecodeFrame then decodes forward and WritePicture converts the picture into
// the caller's rows. W_Load reads only the audio stream's header, and W_NowSample finds the video
// with the same data pointer and turns its last frame into samples. The list of videos and the
// state W_NowSample reads from them are shared under s_videoLock. Lib_Theora publishes these
// functions by name.
struct TheoraVideo {
  std::vector<std::vector<uint8_t>> packets;   // the Theora data packets, in order
  th_info info{};
  th_setup_info* setup = nullptr;
  th_dec_ctx* decoder = nullptr;
  TheoraRowFn row = nullptr;
  TheoraResizeFn resize = nullptr;
  const void* data = nullptr;   // the caller's movie, identifies the pair of objects
  int width = 0, height = 0;    // the picture (cropped) size
  // -1 before the first decode. It only grows until the next M_Init or M_Load, since the decoder
  // cannot go back.
  int lastFrame = -1;           // last frame decoded
  int reverse = 0;              // 1: the top row goes to row 0
  int decodeMode = 0;
  bool loaded = false;
  SwsContext* sws = nullptr;
  std::vector<uint8_t> scratch;   // BGRA when the rows are not one evenly spaced block
};

struct TheoraAudio {
  const void* data = nullptr;
  uint32_t rate = 0;
  uint32_t channels = 0;
  bool loaded = false;
};

// The live video objects, so an audio object can find the video of its movie.
std::mutex s_videoLock;
// Does not own the objects: M_Create adds each one and M_Free removes it before deleting it.
std::vector<TheoraVideo*> s_videos;

// The whole movie through the caller's callbacks, read in pieces so no read
// is asked for more than it can give.
bool ReadAll(const void* data, TheoraReadFn read, TheoraSizeFn size, std::vector<uint8_t>* out) {
  if (!read || !size) return false;
  uint32_t total = size();
  if (total == 0) return false;
  try {
    out->resize(total);
  } catch (const std::bad_alloc&) {
    return false;
  }
  uint32_t at = 0;
  // Asks for at most 1 MiB at a time, so 2.5 MiB takes three full reads. A shorter answer is
  // accepted and the next read goes on from there.
  while (at < total) {
    uint32_t want = std::min<uint32_t>(total - at, 1u << 20);
    uint32_t got = read(data, out->data() + at, at, want);
    // An empty answer ends the reading, and a count above the request is not believed. What was
    // read before is kept, so a file cut short can still load up to that point.
    if (got == 0 || got > want) break;
    at += got;
  }
  out->resize(at);
  return at > 0;
}

// Splits an Ogg file into its logical streams' packets: fn(serial, packet,
// first) for each, first marking the stream's first packet.
template <typename Fn>
void WalkOgg(const std::vector<uint8_t>& bytes, Fn fn) {
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  std::map<int, ogg_stream_state> streams;
  std::map<int, bool> seen;
  size_t at = 0;
  ogg_page page;
  for (;;) {
    // 0 means more bytes are needed, so the next 64 KiB at most are fed in. The walk ends when no
    // page is left and all the bytes have been given.
    int r = ogg_sync_pageout(&sync, &page);
    if (r == 0) {
      if (at >= bytes.size()) break;
      size_t n = std::min<size_t>(bytes.size() - at, 65536);
      char* buffer = ogg_sync_buffer(&sync, long(n));
      if (!buffer) break;
      memcpy(buffer, bytes.data() + at, n);
      ogg_sync_wrote(&sync, long(n));
      at += n;
      continue;
    }
    if (r < 0) continue;   // skipped bytes to the next page
    int serial = ogg_page_serialno(&page);
    auto it = streams.find(serial);
    if (it == streams.end()) {
      if (!ogg_page_bos(&page)) continue;   // a stream must begin with its first page
      it = streams.emplace(serial, ogg_stream_state{}).first;
      ogg_stream_init(&it->second, serial);
    }
    // A page the stream refuses is left out, and the walk goes on with the next.
    if (ogg_stream_pagein(&it->second, &page) != 0) continue;
    ogg_packet packet;
    for (;;) {
      int p = ogg_stream_packetout(&it->second, &packet);
      if (p == 0) break;
      if (p < 0) continue;   // a gap: the next packet follows
      bool first = !seen[serial];
      seen[serial] = true;
      // The packet points into the stream's own buffer and is good only during the call; fn must
      // copy what it wants to keep.
      fn(serial, packet, first);
    }
  }
  for (auto& s : streams) ogg_stream_clear(&s.second);
  ogg_sync_clear(&sync);
}

// Callers hold s_videoLock, except M_Free, which has already taken the object off the list. The
// row order, callbacks and data pointer survive. The info is left cleared, so M_Init and M_Load
// initialise it again.
void ReleaseDecoder(TheoraVideo* v) {
  if (v->decoder) th_decode_free(v->decoder);
  if (v->setup) th_setup_free(v->setup);
  th_info_clear(&v->info);
  if (v->sws) sws_freeContext(v->sws);
  v->decoder = nullptr;
  v->setup = nullptr;
  v->sws = nullptr;
  v->packets.clear();
  v->loaded = false;
  v->lastFrame = -1;
  v->width = v->height = 0;
}

AVPixelFormat PixelFormat(th_pixel_fmt f) {
  switch (f) {
    case TH_PF_420: return AV_PIX_FMT_YUV420P;
    case TH_PF_422: return AV_PIX_FMT_YUV422P;
    case TH_PF_444: return AV_PIX_FMT_YUV444P;
    default: return AV_PIX_FMT_NONE;
  }
}

// Converts the decoder's picture to BGRA, straight into the caller's rows
// when they form one evenly spaced block top to bottom, else through a
// scratch picture copied row by row.
bool WritePicture(TheoraVideo* v, th_ycbcr_buffer ycbcr) {
  const int w = v->width, h = v->height;
  AVPixelFormat fmt = PixelFormat(v->info.pixel_fmt);
  if (fmt == AV_PIX_FMT_NONE || w <= 0 || h <= 0 || !Plat_AvLoad()) return false;
  // Reuses the context while size and format stay the same, and otherwise frees it and makes a new
  // one, so assigning over the old pointer loses nothing.
  v->sws = sws_getCachedContext(v->sws, w, h, fmt, w, h, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!v->sws) return false;
  // Shifts from luma to chroma positions: 4:2:0 halves both directions, 4:2:2 only the horizontal
  // one and 4:4:4 neither. A picture at 16, 8 in 4:2:0 starts at 8, 4 in the chroma planes.
  const int hdec = v->info.pixel_fmt == TH_PF_444 ? 0 : 1;
  const int vdec = v->info.pixel_fmt == TH_PF_420 ? 1 : 0;
  const int px = int(v->info.pic_x), py = int(v->info.pic_y);
  const uint8_t* src[4] = {
      ycbcr[0].data + ptrdiff_t(py) * ycbcr[0].stride + px,
      ycbcr[1].data + ptrdiff_t(py >> vdec) * ycbcr[1].stride + (px >> hdec),
      ycbcr[2].data + ptrdiff_t(py >> vdec) * ycbcr[2].stride + (px >> hdec),
      nullptr};
  const int srcStride[4] = {ycbcr[0].stride, ycbcr[1].stride, ycbcr[2].stride, 0};

  std::vector<uint8_t*> rows(size_t(h), nullptr);
  for (int i = 0; i < h; i++) {
    // i counts picture rows from the top, n is the number the callback is asked for. With 480 rows
    // the top row asks for 479, or for 0 when reverse is set.
    int n = v->reverse ? i : h - 1 - i;
    rows[size_t(i)] = static_cast<uint8_t*>(v->row ? v->row(v, n) : nullptr);
  }
  const ptrdiff_t rowBytes = ptrdiff_t(w) * 4;
  bool block = rows[0] != nullptr;
  // The distance between the first two rows is taken as the stride and then checked against the
  // others. At width 640 a row has 2560 bytes: rows 2560 or more apart can be written directly,
  // while a negative distance, as in memory stored bottom up, goes through the scratch picture.
  ptrdiff_t stride = h > 1 && block && rows[1] ? rows[1] - rows[0] : rowBytes;
  if (stride < rowBytes || stride > INT32_MAX) block = false;
  for (int i = 1; block && i < h; i++)
    if (rows[size_t(i)] != rows[0] + ptrdiff_t(i) * stride) block = false;
  if (block) {
    uint8_t* dst[4] = {rows[0], nullptr, nullptr, nullptr};
    int dstStride[4] = {int(stride), 0, 0, 0};
    sws_scale(v->sws, src, srcStride, 0, h, dst, dstStride);
    return true;
  }
  v->scratch.resize(size_t(rowBytes) * size_t(h));
  uint8_t* dst[4] = {v->scratch.data(), nullptr, nullptr, nullptr};
  int dstStride[4] = {int(rowBytes), 0, 0, 0};
  sws_scale(v->sws, src, srcStride, 0, h, dst, dstStride);
  // Rows for which the callback gave null are left out; the others are still written.
  for (int i = 0; i < h; i++)
    if (rows[size_t(i)]) memcpy(rows[size_t(i)], v->scratch.data() + size_t(i) * size_t(rowBytes), size_t(rowBytes));
  return true;
}

// ---- the video object ----

void* M_Create() {
  // The decoder library is loaded with the first video object; without it
  // no object is made, as without the library itself.
  if (!Plat_TheoraLoad()) return nullptr;
  auto* v = new (std::nothrow) TheoraVideo;
  if (!v) return nullptr;
  th_info_init(&v->info);
  // Listed only once it is initialised, because W_NowSample may look at it from then on.
  std::lock_guard<std::mutex> g(s_videoLock);
  s_videos.push_back(v);
  return v;
}

void M_Free(void* p) {
  auto* v = static_cast<TheoraVideo*>(p);
  if (!v) return;
  {
    // Taken off the list under the lock first, so W_NowSample cannot reach an object that is being
    // freed.
    std::lock_guard<std::mutex> g(s_videoLock);
    s_videos.erase(std::remove(s_videos.begin(), s_videos.end(), v), s_videos.end());
  }
  ReleaseDecoder(v);
  delete v;
}

int M_Init(void* p) {
  auto* v = static_cast<TheoraVideo*>(p);
  if (!v) return 0;
  std::lock_guard<std::mutex> g(s_videoLock);
  // Done under the lock because W_NowSample may be reading this object's frame and rate.
  ReleaseDecoder(v);
  th_info_init(&v->info);
  return 1;
}

int M_SetVRevers(void* p, int flag) {
  auto* v = static_cast<TheoraVideo*>(p);
  if (!v) return 0;
  v->reverse = flag ? 1 : 0;
  return 1;
}

int M_SetDecodeMode(void* p, int mode) {
  auto* v = static_cast<TheoraVideo*>(p);
  if (!v) return 0;
  v->decodeMode = mode;
  return 1;
}

int M_Load(void* p, const void* data, TheoraReadFn read, TheoraSizeFn size, void* /*frameBuffer*/, TheoraRowFn row,
           TheoraResizeFn resize, int /*context*/) {
  auto* v = static_cast<TheoraVideo*>(p);
  if (!v) return THEORA_LOAD_FAILED;
  {
    // The old movie is dropped before the new one is read, so a failed load leaves the object
    // empty and not with the earlier movie. The lock is released again before the callbacks run,
    // as it is not recursive.
    std::lock_guard<std::mutex> g(s_videoLock);
    ReleaseDecoder(v);
    th_info_init(&v->info);
    v->data = data;
  }
  v->row = row;
  v->resize = resize;
  std::vector<uint8_t> bytes;
  if (!ReadAll(data, read, size, &bytes)) return THEORA_LOAD_FAILED;

  th_comment comment;
  th_comment_init(&comment);
  int theoraSerial = 0;
  bool haveTheora = false, headersDone = false, failed = false;
  WalkOgg(bytes, [&](int serial, ogg_packet& packet, bool first) {
    if (failed) return;
    // The first packet of each stream is tried as a Theora header until one is accepted, so audio
    // or other streams may come before the video. Only that stream's packets count afterwards.
    if (!haveTheora) {
      if (!first) return;
      int r = th_decode_headerin(&v->info, &comment, &v->setup, &packet);
      if (r > 0) {
        haveTheora = true;
        theoraSerial = serial;
      }
      return;
    }
    if (serial != theoraSerial) return;
    if (!headersDone) {
      int r = th_decode_headerin(&v->info, &comment, &v->setup, &packet);
      if (r > 0) return;
      // Once the stream is chosen, a bad header fails the whole load; the walk still runs to its
      // end but ignores the rest.
      if (r < 0) {
        failed = true;
        return;
      }
      headersDone = true;   // r == 0: this packet is the first frame
    }
    // Copied, since the packet's memory is reused as the walk goes on. The packet that ended the
    // headers arrives here too, as frame 0.
    v->packets.emplace_back(packet.packet, packet.packet + packet.bytes);
  });
  th_comment_clear(&comment);
  if (failed || !headersDone || !v->setup) {
    std::lock_guard<std::mutex> g(s_videoLock);
    ReleaseDecoder(v);
    return THEORA_LOAD_FAILED;
  }
  const uint32_t pw = v->info.pic_width, ph = v->info.pic_height;
  // The picture must lie inside the coded frame, because WritePicture offsets its plane pointers
  // by pic_x and pic_y. The sums are 64-bit so that large header values cannot wrap: a picture at
  // x 16 and 640 wide in a frame of 640 gives 656 and is refused.
  if (pw == 0 || ph == 0 || pw > uint32_t(THEORA_MAX_SIDE) || ph > uint32_t(THEORA_MAX_SIDE) ||
      uint64_t(v->info.pic_x) + pw > v->info.frame_width || uint64_t(v->info.pic_y) + ph > v->info.frame_height ||
      PixelFormat(v->info.pixel_fmt) == AV_PIX_FMT_NONE) {
    std::lock_guard<std::mutex> g(s_videoLock);
    ReleaseDecoder(v);
    return THEORA_LOAD_FAILED;
  }
  v->decoder = th_decode_alloc(&v->info, v->setup);
  if (!v->decoder) {
    std::lock_guard<std::mutex> g(s_videoLock);
    ReleaseDecoder(v);
    return THEORA_LOAD_FAILED;
  }
  v->width = int(pw);
  v->height = int(ph);
  // Called without the lock, so the callback may ask for the audio position. A negative answer
  // refuses the size and undoes the load; without a callback the size is simply taken.
  if (resize && resize(v, v->width, v->height) < 0) {
    std::lock_guard<std::mutex> g(s_videoLock);
    ReleaseDecoder(v);
    return THEORA_LOAD_FAILED;
  }
  std::lock_guard<std::mutex> g(s_videoLock);
  // Set last and under the lock: W_NowSample checks it before it reads the info, which is filled
  // in above without the lock.
  v->loaded = true;
  return THEORA_LOAD_OK;
}

int M_Exists(void* p) {
  auto* v = static_cast<TheoraVideo*>(p);
  return v && v->loaded ? 1 : 0;
}

int M_TotalFrame(void* p) {
  auto* v = static_cast<TheoraVideo*>(p);
  if (!v || !v->loaded) return 0;
  return int(std::min<size_t>(v->packets.size(), INT32_MAX));
}

int M_NowFrame(void* p) {
  auto* v = static_cast<TheoraVideo*>(p);
  return v && v->loaded ? v->lastFrame : -1;
}

// Milliseconds of the whole movie at the file's own frame rate.
int M_TotalTime(void* p) {
  auto* v = static_cast<TheoraVideo*>(p);
  if (!v || !v->loaded || v->info.fps_numerator == 0) return 0;
  // Multiplying before dividing keeps the fraction: 300 packets at 30000/1001 frames a second give
  // 10010 ms.
  uint64_t ms = uint64_t(v->packets.size()) * 1000u * v->info.fps_denominator / v->info.fps_numerator;
  return int(std::min<uint64_t>(ms, INT32_MAX));
}

int M_DecodeFrame(void* p, int frame) {
  auto* v = static_cast<TheoraVideo*>(p);
  if (!v || !v->loaded || frame < 0 || size_t(frame) >= v->packets.size() || frame <= v->lastFrame) return 0;
  bool decoded = false;
  // Theora frames build on earlier ones, so skipped frames are decoded as well. With frame 4 done,
  // a request for 7 decodes 5, 6 and 7 but writes only the last picture.
  for (int i = v->lastFrame + 1; i <= frame; i++) {
    std::vector<uint8_t>& bytes = v->packets[size_t(i)];
    ogg_packet packet{};
    packet.packet = bytes.data();
    packet.bytes = long(bytes.size());
    packet.granulepos = -1;
    // Three header packets come before the first frame in a Theora stream, so frame 0 is packet 3.
    packet.packetno = i + 3;
    packet.e_o_s = size_t(i) + 1 == v->packets.size();
    int r = th_decode_packetin(v->decoder, &packet, nullptr);
    // A duplicate frame counts as decoded, because the decoder still holds the picture it repeats.
    // A packet that fails does not stop the others.
    if (r == 0 || r == TH_DUPFRAME) decoded = true;
  }
  {
    std::lock_guard<std::mutex> g(s_videoLock);
    // Moves on even when decoding or writing fails, so the same frame cannot be asked for again.
    // It is written under the lock because W_NowSample reads it.
    v->lastFrame = frame;
  }
  if (!decoded) return 0;
  th_ycbcr_buffer ycbcr;
  if (th_decode_ycbcr_out(v->decoder, ycbcr) != 0) return 0;
  return WritePicture(v, ycbcr) ? 1 : 0;
}

// Stream details a player might show; nothing here reads them.
int M_Info(void* p) { return M_Exists(p); }
int M_Comment(void*) { return 0; }

// ---- the audio object ----

void* W_Create() { return new (std::nothrow) TheoraAudio; }
void W_Free(void* p) { delete static_cast<TheoraAudio*>(p); }

int W_Init(void* p) {
  auto* a = static_cast<TheoraAudio*>(p);
  if (!a) return 0;
  *a = TheoraAudio{};
  return 1;
}

int W_Load(void* p, const void* data, TheoraReadFn read, TheoraSizeFn size) {
  auto* a = static_cast<TheoraAudio*>(p);
  if (!a) return THEORA_LOAD_FAILED;
  *a = TheoraAudio{};
  a->data = data;
  std::vector<uint8_t> bytes;
  if (!ReadAll(data, read, size, &bytes)) return THEORA_LOAD_FAILED;
  WalkOgg(bytes, [&](int, ogg_packet& packet, bool first) {
    // The identification header: 1, "vorbis", version, channels, rate.
    if (a->loaded || !first || packet.bytes < 16 || packet.packet[0] != 1 || memcmp(packet.packet + 1, "vorbis", 6) != 0)
      return;
    const uint8_t* b = packet.packet;
    a->channels = b[11];
    // The rate is stored low byte first: 44 AC 00 00 in hex is 0x44 + 0xAC * 256 = 44100. The
    // check for 16 bytes above covers b[15], and a rate of 0 leaves the object unloaded.
    a->rate = uint32_t(b[12]) | uint32_t(b[13]) << 8 | uint32_t(b[14]) << 16 | uint32_t(b[15]) << 24;
    a->loaded = a->rate != 0;
  });
  return a->loaded ? THEORA_LOAD_OK : THEORA_LOAD_FAILED;
}

int W_Exists(void* p) {
  auto* a = static_cast<TheoraAudio*>(p);
  return a && a->loaded ? 1 : 0;
}

// The audio position follows the picture: the time of the last frame the
// movie's video object decoded, in samples.
int W_NowSample(void* p) {
  auto* a = static_cast<TheoraAudio*>(p);
  if (!a || !a->loaded) return 0;
  std::lock_guard<std::mutex> g(s_videoLock);
  for (TheoraVideo* v : s_videos) {
    // The rate guard also prevents a division by zero below. Until a frame has been decoded no
    // video matches, and the position stays 0.
    if (v->data != a->data || !v->loaded || v->lastFrame < 0 || v->info.fps_numerator == 0) continue;
    // Frame 150 at 30 frames a second and a rate of 44100 gives 150 * 44100 / 30 = 220500 samples.
    uint64_t samples = uint64_t(v->lastFrame) * a->rate * v->info.fps_denominator / v->info.fps_numerator;
    return int(std::min<uint64_t>(samples, INT32_MAX));
  }
  return 0;
}

int W_DecodeSample(void*) { return 0; }   // the movie's sound is not played
int W_TotalSample(void*) { return 0; }
int W_TotalTime(void*) { return 0; }
int W_Info(void* p) { return W_Exists(p); }
int W_Comment(void*) { return 0; }

// Gives functions of different signatures one pointer type for the export table; a caller must
// cast back to the exact signature before calling.
template <typename F>
void* Proc(F f) {
  return reinterpret_cast<void*>(f);
}

}  // namespace

PlatBuiltinLibrary Lib_Theora() {
  // Static, so the table is still there after the function returns. The count is taken from the
  // array, so a new entry needs no other change.
  static const PlatExport exports[] = {
      {"theoralib_m_create", 0, Proc(M_Create)},
      {"theoralib_m_free", 0, Proc(M_Free)},
      {"theoralib_m_init", 0, Proc(M_Init)},
      {"theoralib_m_load", 0, Proc(M_Load)},
      {"theoralib_m_exists", 0, Proc(M_Exists)},
      {"theoralib_m_decodeframe", 0, Proc(M_DecodeFrame)},
      {"theoralib_m_setvrevers", 0, Proc(M_SetVRevers)},
      {"theoralib_m_setdecodemode", 0, Proc(M_SetDecodeMode)},
      {"theoralib_m_nowframe", 0, Proc(M_NowFrame)},
      {"theoralib_m_totalframe", 0, Proc(M_TotalFrame)},
      {"theoralib_m_totaltime", 0, Proc(M_TotalTime)},
      {"theoralib_m_info", 0, Proc(M_Info)},
      {"theoralib_m_comment", 0, Proc(M_Comment)},
      {"theoralib_w_create", 0, Proc(W_Create)},
      {"theoralib_w_free", 0, Proc(W_Free)},
      {"theoralib_w_init", 0, Proc(W_Init)},
      {"theoralib_w_load", 0, Proc(W_Load)},
      {"theoralib_w_exists", 0, Proc(W_Exists)},
      {"theoralib_w_decodesample", 0, Proc(W_DecodeSample)},
      {"theoralib_w_nowsample", 0, Proc(W_NowSample)},
      {"theoralib_w_totalsample", 0, Proc(W_TotalSample)},
      {"theoralib_w_totaltime", 0, Proc(W_TotalTime)},
      {"theoralib_w_info", 0, Proc(W_Info)},
      {"theoralib_w_comment", 0, Proc(W_Comment)},
  };
  return {"TheoraLib.dll", exports, int(sizeof exports / sizeof exports[0])};
}
#endif
