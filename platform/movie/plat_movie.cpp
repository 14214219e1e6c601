// The movie player over libavformat, libavcodec, libswscale and
// libswresample, and the pump that draws movies and raises their ends.
#include "platform/movie/plat_movie.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/movie/plat_movie_internal.h"
#include "platform/file/plat_file.h"
#include "platform/sound/plat_sound.h"
#include "platform/time/plat_time.h"
#include "platform/window/plat_window.h"

#if ZT_HAVE_MOVIE
#include "platform/library/plat_av.h"
#endif

std::recursive_mutex& PlatMovie_Lock() {
  static std::recursive_mutex lock;
  return lock;
}

namespace {

constexpr int MOVIE_MAX_SIDE = 8192;        // as for images
// The highest sound rate a movie file may claim: the resampler's work and
// tables grow with the ratio to the mixer's rate, so a rate from a damaged
// header is refused (the movie plays without sound) rather than resampled.
constexpr int MOVIE_MAX_SOUND_RATE = 384000;
constexpr size_t MOVIE_MAX_QUEUED = 48;     // decoded frames waiting for their time
constexpr uint32_t MOVIE_AUDIO_AHEAD_MS = 400;

SndDevice* s_soundDevice = nullptr;
std::vector<PlatMovie*> s_movies;

}  // namespace

struct PlatMovie {
  // Where the bytes come from: a file or memory.
  FILE* file = nullptr;
  const uint8_t* bytes = nullptr;
  size_t byteCount = 0;
  size_t bytePos = 0;
#if ZT_HAVE_MOVIE
  AVFormatContext* fmt = nullptr;
  AVIOContext* io = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  int videoIndex = -1, audioIndex = -1;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  AVFrame* shown = nullptr;             // the frame whose time has come
  std::deque<AVFrame*> queue;           // decoded, not yet due
  SwsContext* sws = nullptr;
  SwrContext* swr = nullptr;
  int swrInFormat = -1, swrInRate = 0, swrInChannels = 0;   // what swr was set up for
#endif
  double startSec = 0;                  // the container's first timestamp
  double frameSec = 1.0 / 30;           // one video frame
  double videoEndSec = 0, audioEndSec = 0;
  bool demuxDone = false, videoDone = true, audioDone = true;
  bool ended = false;
  // Clock.
  bool running = false;
  uint32_t runStartMs = 0;
  uint64_t baseMs = 0;                  // position when the clock last started
  uint64_t posMs = 0;
  // Picture at the rectangle's size. Shared with a draw in progress outside
  // the lock: a conversion never writes into a picture still being drawn.
  std::shared_ptr<std::vector<uint8_t>> picture;
  int picWidth = 0, picHeight = 0;
  bool pictureStale = true;
  bool pictureChanged = false;
  int srcWidth = 0, srcHeight = 0;
  // Placement.
  PlatWindow* owner = nullptr;
  int x = 0, y = 0, width = 0, height = 0;
  bool visible = false;
  void (*onEnd)(void*) = nullptr;
  void* onEndContext = nullptr;
  // Sound: a looping buffer of one second, kept a little ahead of its cursor.
  SndBuffer* sound = nullptr;
  uint32_t soundRate = 0;
  uint32_t ringBytes = 0;
  uint32_t writePos = 0;
  std::vector<int16_t> pending;         // converted samples not yet in the ring
  // Bytes of sound put into the ring and bytes the device has read from it:
  // the movie ends once everything written was heard.
  uint64_t soundWritten = 0, soundPlayed = 0;
  uint32_t lastPlay = 0;
  uint64_t samplesOut = 0;
  int32_t volume = 0;
};

#if ZT_HAVE_MOVIE
namespace {

int ReadPacket(void* opaque, uint8_t* buf, int size) {
  auto* m = static_cast<PlatMovie*>(opaque);
  if (size <= 0) return 0;
  if (m->file) {
    size_t n = fread(buf, 1, size_t(size), m->file);
    return n ? int(n) : AVERROR_EOF;
  }
  if (m->bytePos >= m->byteCount) return AVERROR_EOF;
  size_t n = std::min(m->byteCount - m->bytePos, size_t(size));
  memcpy(buf, m->bytes + m->bytePos, n);
  m->bytePos += n;
  return int(n);
}

int64_t Seek(void* opaque, int64_t offset, int whence) {
  auto* m = static_cast<PlatMovie*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (m->file) {
    if (whence == AVSEEK_SIZE) {
      long here = ftell(m->file);
      if (fseek(m->file, 0, SEEK_END) != 0) return -1;
      long size = ftell(m->file);
      fseek(m->file, here, SEEK_SET);
      return size;
    }
    if (fseeko(m->file, offset, whence) != 0) return -1;
    return ftello(m->file);
  }
  int64_t base = 0;
  switch (whence) {
    case AVSEEK_SIZE: return int64_t(m->byteCount);
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = int64_t(m->bytePos); break;
    case SEEK_END: base = int64_t(m->byteCount); break;
    default: return -1;
  }
  if (offset > int64_t(m->byteCount) || offset < -base) return -1;
  int64_t to = base + offset;
  if (to < 0 || to > int64_t(m->byteCount)) return -1;
  m->bytePos = size_t(to);
  return to;
}

AVCodecContext* OpenDecoder(AVStream* s) {
  const AVCodec* codec = avcodec_find_decoder(s->codecpar->codec_id);
  if (!codec) return nullptr;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  if (!c) return nullptr;
  c->thread_count = 1;
  if (avcodec_parameters_to_context(c, s->codecpar) < 0 || avcodec_open2(c, codec, nullptr) < 0) {
    avcodec_free_context(&c);
    return nullptr;
  }
  return c;
}

double Seconds(PlatMovie* m, int64_t ts, AVRational tb) {
  if (ts == AV_NOPTS_VALUE) return -1;
  return double(ts) * av_q2d(tb) - m->startSec;
}

void FreeAll(PlatMovie* m) {
  for (AVFrame* f : m->queue) av_frame_free(&f);
  m->queue.clear();
  av_frame_free(&m->shown);
  av_frame_free(&m->frame);
  av_packet_free(&m->packet);
  avcodec_free_context(&m->video);
  avcodec_free_context(&m->audio);
  if (m->fmt) avformat_close_input(&m->fmt);
  if (m->io) {
    av_freep(&m->io->buffer);
    avio_context_free(&m->io);
  }
  sws_freeContext(m->sws);
  m->sws = nullptr;
  swr_free(&m->swr);
  if (m->sound) Plat_SndBufRelease(m->sound);
  m->sound = nullptr;
  if (m->file) fclose(m->file);
  m->file = nullptr;
}

// Sets the converter up for sound in this layout, format and rate (the
// decoder may change them from one frame to the next).
bool SetUpConverter(PlatMovie* m, const AVChannelLayout* layout, int format, int rate) {
  swr_free(&m->swr);
  m->swrInFormat = -1;
  if (rate > MOVIE_MAX_SOUND_RATE) {
    if (m->swrInRate != rate)   // said once, not for every frame
      fprintf(stderr, "movie: sound rate %d Hz above %d Hz; the movie plays without sound\n", rate, MOVIE_MAX_SOUND_RATE);
    m->swrInRate = rate;
    return false;
  }
  if (rate <= 0 || format < 0) return false;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  AVChannelLayout in;
  if (av_channel_layout_copy(&in, layout) < 0 || in.nb_channels <= 0 || !av_channel_layout_check(&in)) {
    av_channel_layout_uninit(&in);
    av_channel_layout_default(&in, 2);
  }
  int r = swr_alloc_set_opts2(&m->swr, &stereo, AV_SAMPLE_FMT_S16, int(m->soundRate), &in, AVSampleFormat(format),
                              rate, 0, nullptr);
  const int channels = in.nb_channels;
  av_channel_layout_uninit(&in);
  if (r < 0 || !m->swr || swr_init(m->swr) < 0) {
    swr_free(&m->swr);
    return false;
  }
  m->swrInFormat = format;
  m->swrInRate = rate;
  m->swrInChannels = channels;
  return true;
}

// The movie's sound as stereo 16-bit at a rate the mixer takes.
void OpenSound(PlatMovie* m) {
  AVCodecContext* a = m->audio;
  int rate = a->sample_rate;
  if (rate < 8000 || rate > 192000) rate = 48000;
  m->soundRate = uint32_t(rate);
  if (!SetUpConverter(m, &a->ch_layout, a->sample_fmt, a->sample_rate)) return;
  m->ringBytes = m->soundRate * 4;
  if (!s_soundDevice) return;   // decoded to keep the clock honest, not heard
  SndWaveFormat wf{1, 2, m->soundRate, m->soundRate * 4, 4, 16, 0};
  SndBufferDesc desc{36, SND_BUF_CTRLVOLUME | SND_BUF_GETCURRENTPOSITION2 | SND_BUF_GLOBALFOCUS, m->ringBytes, &wf};
  if (Plat_SndCreateBuffer(s_soundDevice, &desc, &m->sound) != SND_OK) m->sound = nullptr;
  if (m->sound) Plat_SndBufSetVolume(m->sound, m->volume);
}

void TakeVideoFrame(PlatMovie* m, AVFrame* f) {
  AVStream* s = m->fmt->streams[m->videoIndex];
  double t = Seconds(m, f->best_effort_timestamp, s->time_base);
  if (t < 0) t = m->videoEndSec;   // no timestamp: right after the previous frame
  m->videoEndSec = std::max(m->videoEndSec, t + m->frameSec);
  AVFrame* copy = av_frame_clone(f);
  if (!copy) return;
  copy->opaque = nullptr;
  copy->pts = int64_t(t * 1000.0);   // milliseconds from here on
  if (m->queue.size() >= MOVIE_MAX_QUEUED) {
    AVFrame* old = m->queue.front();
    m->queue.pop_front();
    av_frame_free(&old);
  }
  m->queue.push_back(copy);
}

void TakeAudioFrame(PlatMovie* m, AVFrame* f) {
  if (f->nb_samples <= 0 || !f->extended_data || f->ch_layout.nb_channels <= 0) return;
  if (f->format != m->swrInFormat || f->sample_rate != m->swrInRate || f->ch_layout.nb_channels != m->swrInChannels)
    if (!SetUpConverter(m, &f->ch_layout, f->format, f->sample_rate)) return;
  if (!m->swr) return;
  int outMax = swr_get_out_samples(m->swr, f->nb_samples);
  if (outMax <= 0) return;
  size_t at = m->pending.size();
  m->pending.resize(at + size_t(outMax) * 2);
  uint8_t* out[1] = {reinterpret_cast<uint8_t*>(m->pending.data() + at)};
  int got = swr_convert(m->swr, out, outMax, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
  m->pending.resize(at + size_t(std::max(got, 0)) * 2);
  if (got > 0) {
    m->samplesOut += uint64_t(got);
    m->audioEndSec = double(m->samplesOut) / m->soundRate;
  }
}

void Drain(PlatMovie* m, AVCodecContext* c, bool isVideo) {
  while (avcodec_receive_frame(c, m->frame) == 0) {
    if (isVideo) TakeVideoFrame(m, m->frame);
    else TakeAudioFrame(m, m->frame);
    av_frame_unref(m->frame);
  }
}

// Reads one packet and decodes it; false at the end of the file.
bool ReadOne(PlatMovie* m) {
  if (m->demuxDone) return false;
  int r = av_read_frame(m->fmt, m->packet);
  if (r < 0) {
    m->demuxDone = true;
    if (m->video && avcodec_send_packet(m->video, nullptr) >= 0) Drain(m, m->video, true);
    if (m->audio && avcodec_send_packet(m->audio, nullptr) >= 0) Drain(m, m->audio, false);
    m->videoDone = m->audioDone = true;
    return false;
  }
  if (m->packet->stream_index == m->videoIndex && m->video) {
    if (avcodec_send_packet(m->video, m->packet) >= 0) Drain(m, m->video, true);
  } else if (m->packet->stream_index == m->audioIndex && m->audio) {
    if (avcodec_send_packet(m->audio, m->packet) >= 0) Drain(m, m->audio, false);
  }
  av_packet_unref(m->packet);
  return true;
}

// Moves converted sound into the ring, at most MOVIE_AUDIO_AHEAD_MS ahead of
// the play cursor, and keeps silence after it so a starved ring is quiet.
void FeedSound(PlatMovie* m) {
  if (!m->sound || m->ringBytes == 0) {
    m->pending.clear();
    return;
  }
  uint32_t play = 0, write = 0;
  if (Plat_SndBufGetPosition(m->sound, &play, &write) != SND_OK) return;
  const uint32_t ring = m->ringBytes;
  m->soundPlayed += (play + ring - m->lastPlay) % ring;
  m->lastPlay = play;
  uint32_t ahead = (m->writePos + ring - play) % ring;
  if (ahead > ring * 3 / 4) {   // the cursor passed what was written
    m->writePos = play;
    ahead = 0;
    m->soundWritten = m->soundPlayed;
  }
  uint32_t limit = m->soundRate * 4 * MOVIE_AUDIO_AHEAD_MS / 1000;
  uint32_t room = ahead < limit ? limit - ahead : 0;
  uint32_t bytes = std::min<uint32_t>(room, uint32_t(std::min<size_t>(m->pending.size() * 2, UINT32_MAX))) & ~3u;
  auto put = [&](const uint8_t* src, uint32_t n) {
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    if (n == 0 || Plat_SndBufLock(m->sound, m->writePos, n, &p1, &n1, &p2, &n2) != SND_OK) return;
    if (src) {
      memcpy(p1, src, n1);
      if (p2) memcpy(p2, src + n1, n2);
    } else {
      memset(p1, 0, n1);
      if (p2) memset(p2, 0, n2);
    }
    Plat_SndBufUnlock(m->sound, p1, n1, p2, n2);
  };
  if (bytes) {
    put(reinterpret_cast<const uint8_t*>(m->pending.data()), bytes);
    m->pending.erase(m->pending.begin(), m->pending.begin() + bytes / 2);
    m->writePos = (m->writePos + bytes) % ring;
    m->soundWritten += bytes;
  }
  uint32_t silence = ring / 4;
  uint32_t keep = m->writePos;
  put(nullptr, silence);
  m->writePos = keep;
}

// Whether the device has read every sound written: the clock alone may run
// ahead of the device (it pulls in periods of its own), and stopping then
// would cut the end of the sound. A device that stopped reading holds the
// end up by a ring's length at most.
bool SoundHeard(PlatMovie* m, double t) {
  if (!m->sound || m->ringBytes == 0) return true;
  if (t >= m->audioEndSec + double(m->ringBytes) / (m->soundRate * 4.0)) return true;
  return m->pending.empty() && m->soundPlayed >= m->soundWritten;
}

void ConvertPicture(PlatMovie* m) {
  m->pictureStale = false;
  if (!m->shown || m->width <= 0 || m->height <= 0) {
    m->picWidth = m->picHeight = 0;
    return;
  }
  const int w = std::min(m->width, MOVIE_MAX_SIDE), h = std::min(m->height, MOVIE_MAX_SIDE);
  AVFrame* f = m->shown;
  m->sws = sws_getCachedContext(m->sws, f->width, f->height, AVPixelFormat(f->format), w, h, AV_PIX_FMT_BGRA,
                                SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!m->sws) {
    m->picWidth = m->picHeight = 0;
    return;
  }
  const size_t bytes = size_t(w) * size_t(h) * 4;
  if (!m->picture || m->picture.use_count() > 1 || m->picture->size() != bytes)
    m->picture = std::make_shared<std::vector<uint8_t>>(bytes);
  uint8_t* dst[4] = {m->picture->data(), nullptr, nullptr, nullptr};
  int stride[4] = {w * 4, 0, 0, 0};
  sws_scale(m->sws, f->data, f->linesize, 0, f->height, dst, stride);
  m->picWidth = w;
  m->picHeight = h;
  m->pictureChanged = true;
}

PlatMovie* OpenWith(PlatMovie* m) {
  // A bad file is the caller's error to report, not lines on stderr.
  av_log_set_level(AV_LOG_QUIET);
  constexpr int IO_SIZE = 32768;
  auto* buffer = static_cast<uint8_t*>(av_malloc(IO_SIZE));
  if (!buffer) return nullptr;
  m->io = avio_alloc_context(buffer, IO_SIZE, 0, m, ReadPacket, nullptr, Seek);
  if (!m->io) {
    av_free(buffer);
    return nullptr;
  }
  m->fmt = avformat_alloc_context();
  if (!m->fmt) return nullptr;
  m->fmt->pb = m->io;
  m->fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (avformat_open_input(&m->fmt, nullptr, nullptr, nullptr) < 0) {
    m->fmt = nullptr;   // freed by the failed open
    return nullptr;
  }
  if (avformat_find_stream_info(m->fmt, nullptr) < 0) return nullptr;
  m->videoIndex = av_find_best_stream(m->fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  m->audioIndex = av_find_best_stream(m->fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (m->videoIndex >= 0) {
    AVStream* s = m->fmt->streams[m->videoIndex];
    const AVCodecParameters* p = s->codecpar;
    if (p->width > 0 && p->height > 0 && p->width <= MOVIE_MAX_SIDE && p->height <= MOVIE_MAX_SIDE)
      m->video = OpenDecoder(s);
    if (m->video) {
      m->srcWidth = p->width;
      m->srcHeight = p->height;
      AVRational rate = s->avg_frame_rate.num > 0 ? s->avg_frame_rate : s->r_frame_rate;
      if (rate.num > 0 && rate.den > 0) m->frameSec = std::clamp(av_q2d(av_inv_q(rate)), 0.001, 1.0);
    } else {
      m->videoIndex = -1;
    }
  }
  if (m->audioIndex >= 0) {
    m->audio = OpenDecoder(m->fmt->streams[m->audioIndex]);
    if (m->audio) OpenSound(m);
    if (!m->audio || !m->swr) {
      avcodec_free_context(&m->audio);
      m->audioIndex = -1;
    }
  }
  if (!m->video && !m->audio) return nullptr;
  if (m->fmt->start_time != AV_NOPTS_VALUE) m->startSec = double(m->fmt->start_time) / AV_TIME_BASE;
  m->videoDone = !m->video;
  m->audioDone = !m->audio;
  m->packet = av_packet_alloc();
  m->frame = av_frame_alloc();
  if (!m->packet || !m->frame) return nullptr;
  return m;
}

}  // namespace

static PlatMovie* Register(PlatMovie* m) {
  // Without the libraries a movie fails to open as with a missing player
  // (nothing was made through them yet).
  if (!Plat_AvLoad()) {
    if (m->file) fclose(m->file);
    delete m;
    return nullptr;
  }
  if (!OpenWith(m)) {
    FreeAll(m);
    delete m;
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> g(PlatMovie_Lock());
  s_movies.push_back(m);
  return m;
}

PlatMovie* Plat_MovieOpen(const char* gamePath) {
  if (!gamePath || !*gamePath) return nullptr;
  FILE* f = Plat_FOpen(gamePath, "rb");
  if (!f) return nullptr;
  auto* m = new PlatMovie;
  m->file = f;
  return Register(m);
}

PlatMovie* Plat_MovieOpenBytes(const uint8_t* data, size_t size) {
  auto* m = new PlatMovie;
  m->bytes = data;
  m->byteCount = size;
  return Register(m);
}

void Plat_MovieClose(PlatMovie* m) {
  if (!m) return;
  std::lock_guard<std::recursive_mutex> g(PlatMovie_Lock());
  s_movies.erase(std::remove(s_movies.begin(), s_movies.end(), m), s_movies.end());
  FreeAll(m);
  delete m;
}

bool Plat_MovieAdvance(PlatMovie* m, uint32_t nowMs) {
  if (!m) return false;
  std::lock_guard<std::recursive_mutex> g(PlatMovie_Lock());
  if (m->running) m->posMs = m->baseMs + uint32_t(nowMs - m->runStartMs);
  const double t = double(m->posMs) / 1000.0;
  // Read until a frame later than the clock waits and the sound is decoded
  // a little ahead (or the file ends, or too many frames wait).
  for (;;) {
    if (m->demuxDone || m->queue.size() >= MOVIE_MAX_QUEUED) break;
    bool needVideo = m->video && (m->queue.empty() || double(m->queue.back()->pts) / 1000.0 <= t);
    bool needSound = m->audio && m->audioEndSec < t + MOVIE_AUDIO_AHEAD_MS / 1000.0;
    if (!needVideo && !needSound) break;
    ReadOne(m);
  }
  while (!m->queue.empty() && (double(m->queue.front()->pts) / 1000.0 <= t || !m->shown)) {
    av_frame_free(&m->shown);
    m->shown = m->queue.front();
    m->queue.pop_front();
    m->pictureStale = true;
  }
  if (m->pictureStale) ConvertPicture(m);
  if (m->running) FeedSound(m);
  if (!m->ended && m->demuxDone && m->queue.empty() && t >= std::max(m->videoEndSec, m->audioEndSec) &&
      SoundHeard(m, t)) {
    m->ended = true;
    m->running = false;
    if (m->sound) Plat_SndBufStop(m->sound);
    return true;
  }
  return false;
}

const uint8_t* Plat_MoviePicture(PlatMovie* m, int* width, int* height) {
  std::lock_guard<std::recursive_mutex> g(PlatMovie_Lock());
  *width = *height = 0;
  if (!m) return nullptr;
  if (m->pictureStale) ConvertPicture(m);
  if (m->picWidth <= 0) return nullptr;
  *width = m->picWidth;
  *height = m->picHeight;
  return m->picture->data();
}

bool Plat_MovieAvailable() { return Plat_AvLoad(); }

#else   // no FFmpeg in this build: no file opens as a movie

PlatMovie* Plat_MovieOpen(const char*) { return nullptr; }
PlatMovie* Plat_MovieOpenBytes(const uint8_t*, size_t) { return nullptr; }
void Plat_MovieClose(PlatMovie* m) { delete m; }
bool Plat_MovieAdvance(PlatMovie*, uint32_t) { return false; }
const uint8_t* Plat_MoviePicture(PlatMovie*, int* width, int* height) {
  *width = *height = 0;
  return nullptr;
}
bool Plat_MovieAvailable() { return false; }

#endif

void Plat_MovieRun(PlatMovie* m) {
  if (!m) return;
  std::lock_guard<std::recursive_mutex> g(PlatMovie_Lock());
  if (m->running || m->ended) return;
  m->running = true;
  m->runStartMs = Plat_TimeMs();
  m->baseMs = m->posMs;
  if (m->sound) {
    Plat_MovieAdvance(m, m->runStartMs);   // the ring holds sound before it plays
    Plat_SndBufPlay(m->sound, SND_PLAY_LOOPING);
  }
}

void Plat_MovieStop(PlatMovie* m) {
  if (!m) return;
  std::lock_guard<std::recursive_mutex> g(PlatMovie_Lock());
  if (!m->running) return;
  m->posMs = m->baseMs + uint32_t(Plat_TimeMs() - m->runStartMs);
  m->running = false;
  if (m->sound) Plat_SndBufStop(m->sound);
}

bool Plat_MovieRunning(PlatMovie* m) {
  std::lock_guard<std::recursive_mutex> g(PlatMovie_Lock());
  return m && m->running;
}

bool Plat_MovieEnded(PlatMovie* m) {
  std::lock_guard<std::recursive_mutex> g(PlatMovie_Lock());
  return m && m->ended;
}

void Plat_MovieSetVolume(PlatMovie* m, int32_t hundredthsDb) {
  if (!m) return;
  std::lock_guard<std::recursive_mutex> g(PlatMovie_Lock());
  m->volume = std::clamp<int32_t>(hundredthsDb, SND_VOLUME_MIN, 0);
  if (m->sound) Plat_SndBufSetVolume(m->sound, m->volume);
}

int32_t Plat_MovieVolume(PlatMovie* m) {
  std::lock_guard<std::recursive_mutex> g(PlatMovie_Lock());
  return m ? m->volume : 0;
}

void Plat_MovieSetOwner(PlatMovie* m, PlatWindow* owner) {
  if (!m) return;
  std::lock_guard<std::recursive_mutex> g(PlatMovie_Lock());
  m->owner = owner;
}

void Plat_MovieSetRect(PlatMovie* m, int x, int y, int width, int height) {
  if (!m) return;
  std::lock_guard<std::recursive_mutex> g(PlatMovie_Lock());
  if (width != m->width || height != m->height) m->pictureStale = true;
  m->x = x;
  m->y = y;
  m->width = width;
  m->height = height;
  m->pictureChanged = true;
}

void Plat_MovieGetRect(PlatMovie* m, int* x, int* y, int* width, int* height) {
  std::lock_guard<std::recursive_mutex> g(PlatMovie_Lock());
  *x = m ? m->x : 0;
  *y = m ? m->y : 0;
  *width = m ? m->width : 0;
  *height = m ? m->height : 0;
}

void Plat_MovieSetVisible(PlatMovie* m, bool visible) {
  if (!m) return;
  std::lock_guard<std::recursive_mutex> g(PlatMovie_Lock());
  m->visible = visible;
  m->pictureChanged = true;
}

void Plat_MovieSetEndHandler(PlatMovie* m, void (*handler)(void*), void* context) {
  if (!m) return;
  std::lock_guard<std::recursive_mutex> g(PlatMovie_Lock());
  m->onEnd = handler;
  m->onEndContext = context;
}

void Plat_MovieSize(PlatMovie* m, int* width, int* height) {
  std::lock_guard<std::recursive_mutex> g(PlatMovie_Lock());
  *width = m ? m->srcWidth : 0;
  *height = m ? m->srcHeight : 0;
}

uint32_t Plat_MovieLengthMs(PlatMovie* m) {
  std::lock_guard<std::recursive_mutex> g(PlatMovie_Lock());
  if (!m) return 0;
#if ZT_HAVE_MOVIE
  if (m->fmt && m->fmt->duration != AV_NOPTS_VALUE && m->fmt->duration > 0)
    return uint32_t(std::min<int64_t>(m->fmt->duration / 1000, UINT32_MAX));
#endif
  return 0;
}

void Plat_MovieSetSoundDevice(SndDevice* device) {
  std::lock_guard<std::recursive_mutex> g(PlatMovie_Lock());
  // Buffers of a device that goes away go first: the device frees what it
  // still holds.
  if (device != s_soundDevice)
    for (PlatMovie* m : s_movies) {
      if (m->sound) Plat_SndBufRelease(m->sound);
      m->sound = nullptr;
    }
  s_soundDevice = device;
}

bool Plat_MovieAnyVisible() {
  std::lock_guard<std::recursive_mutex> g(PlatMovie_Lock());
  for (PlatMovie* m : s_movies)
    if (m->visible && m->owner) return true;
  return false;
}

void Plat_MoviePump(bool enginePresented) {
  // Drawing may wait for the main thread, whose window procedure may wait
  // for this lock (a movie's end): pictures are drawn after it is released.
  struct Draw {
    PlatWindow* owner;
    int x, y, width, height;
    std::shared_ptr<std::vector<uint8_t>> pixels;
  };
  std::vector<Draw> draws;
  {
    std::lock_guard<std::recursive_mutex> g(PlatMovie_Lock());
    const uint32_t now = Plat_TimeMs();
    // A handler may close movies: walk a copy and skip what went away.
    std::vector<PlatMovie*> movies = s_movies;
    for (PlatMovie* m : movies) {
      if (std::find(s_movies.begin(), s_movies.end(), m) == s_movies.end()) continue;
      bool endedNow = m->running && Plat_MovieAdvance(m, now);
      if (m->visible && m->owner && (m->pictureChanged || enginePresented)) {
        int w = 0, h = 0;
        if (Plat_MoviePicture(m, &w, &h)) draws.push_back({m->owner, m->x, m->y, w, h, m->picture});
        m->pictureChanged = false;
      }
      if (endedNow && m->onEnd) m->onEnd(m->onEndContext);
    }
  }
  for (const Draw& d : draws) {
    if (!Plat_WindowIsAlive(d.owner)) continue;
    Plat_WindowBlit(d.owner, d.x, d.y, d.pixels->data(), d.width, d.height, d.width * 4, 0, 0, d.width, d.height);
    Plat_WindowUpdate(d.owner);
  }
}
