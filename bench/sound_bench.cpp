// The sound thread's work for 32 playing objects (16 Ogg Vorbis 44.1 kHz
// stereo, 16 WAV 44.1 kHz stereo) over 10 s of audio: its passes on the null
// device (decoding, refills, positions; the mixer runs elsewhere) and on the
// capture device (the same plus mixing every buffer), against decoding the
// same 16 Ogg files once with libvorbisfile alone. Run with
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "core/app.h"
#include "core/obj_tree.h"
#include "media/sound.h"
#include "media/sound_object.h"
#include "script/tasks.h"
#include "tests/media/sound_test_support.h"

using namespace sndtest;

namespace {

// The first 16 objects (0 to 15) play Ogg and the next 16 (16 to 31) play WAV, so nodes[0] in
// RunEngine is an Ogg object.
constexpr int OBJECTS = 16;          // of each kind
constexpr int SECONDS = 10;

const std::vector<uint8_t>& OggFile() {
  // Encoded once and kept. The 10.5 s length leaves half a second past the 10 s measured, so a
  // playing object does not run out of data.
  static const std::vector<uint8_t> f = EncodeOgg(2, 44100, Sine(2, 44100, SECONDS + 0.5));
  return f;
}
const std::vector<uint8_t>& WavFile() {
  static const std::vector<uint8_t> f = [] {
    // Four bytes a frame (two channels of 16 bits) for 11 s gives 1,940,400 bytes, again longer
    // than the run.
    std::vector<uint8_t> pcm(size_t(44100) * 4 * (SECONDS + 1));
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = uint8_t(i * 7);
    return Wav(2, 44100, 16, pcm);
  }();
  return f;
}

uint8_t* Copy(const std::vector<uint8_t>& v) {
  uint8_t* p = static_cast<uint8_t*>(Mem_AllocZero(v.size()));
  memcpy(p, v.data(), v.size());
  return p;
}

// One run: a fresh tree, 32 objects loaded and started, 500 passes 20 ms apart.
int64_t RunEngine(benchmark::State& state, const PlatSndBackend* backend) {
  // Call this with the timer paused: it resumes timing only around the passes and returns with it
  // paused again. The clock is manual, so the run's 10 s are simulated, not waited for.
  Plat_ClockSetManual(true);
  Plat_SndUseBackend(backend);
  g_cfgSoundOn = 1;
  g_runWhileInactive = 1;
  g_enginePaused = 0;
  g_soundThreadState = 0xff;
  Plat_SndCreate(&g_directSound, nullptr);
  Snd_InitQueue();
  g_soundRoot = static_cast<TreeNode*>(Mem_AllocZero(sizeof(TreeNode)));
  Obj_NewSoundPayload(g_soundRoot);
  TreeNode* s0 = Obj_Create(g_soundRoot, "S0", 1, 1);
  Obj_NewSoundPayload(s0);
  std::vector<TreeNode*> nodes;
  for (int i = 0; i < 2 * OBJECTS; i++) {
    std::string name = "S0/o" + std::to_string(i);
    TreeNode* n = Obj_Create(g_soundRoot, name.c_str(), 0, 1);
    SoundObject* so = Obj_NewSoundPayload(n);
    bool ogg = i < OBJECTS;
    so->format = ogg ? 1 : 2;
    const std::vector<uint8_t>& f = ogg ? OggFile() : WavFile();
    // Load is queued ahead of play. No service pass runs before timing resumes, so the work the
    // passes do for these commands is measured too.
    Snd_QueueWithData(n, SND_CMD_LOAD, 0, ogg ? "a.ogg" : "a.wav", true, Copy(f), uint32_t(f.size()));
    Snd_QueueCommand(n, SND_CMD_PLAY, 0, nullptr);
    nodes.push_back(n);
  }
  state.ResumeTiming();
  // 10 * 50 = 500 passes of 20 ms make 10,000 ms.
  for (int pass = 0; pass < SECONDS * 50; pass++) {
    Plat_ClockAdvance(20);
    Snd_ServicePass();
  }
  state.PauseTiming();
  // State and position are read now because the teardown below frees the payloads that hold them.
  int64_t playing = 0;
  for (TreeNode* n : nodes) playing += static_cast<SoundObject*>(n->payload)->state == SND_PLAYING;
  int64_t played = static_cast<SoundObject*>(nodes[0]->payload)->bytesPlayed;
  // Children go before S0 and S0 before the root; each payload is freed before its node, since it
  // is reached through the node.
  for (TreeNode* n : nodes) {
    Snd_Unload(static_cast<SoundObject*>(n->payload));
    Obj_Detach(n);
    Obj_FreeSoundPayload(static_cast<SoundObject*>(n->payload));
    Obj_FreeNode(n);
  }
  Obj_Detach(s0);
  Obj_FreeSoundPayload(static_cast<SoundObject*>(s0->payload));
  Obj_FreeNode(s0);
  Obj_FreeSoundPayload(static_cast<SoundObject*>(g_soundRoot->payload));
  Obj_FreeNode(g_soundRoot);
  g_soundRoot = nullptr;
  Plat_SndRelease(g_directSound);
  g_directSound = nullptr;
  Plat_SndUseBackend(nullptr);
  // Checked after the teardown, so a failed run still leaves the globals reset for the next one.
  if (playing != 2 * OBJECTS) state.SkipWithError("an object stopped playing");
  // The first object's position after 10 s (within a pass of it).
  if (played < int64_t(44100) * 4 * SECONDS - 44100 * 4 / 10) state.SkipWithError("the objects did not advance");
  return played;
}

void BM_SoundThreadNull(benchmark::State& state) {
  OggFile();
  WavFile();
  for (auto _ : state) {
    state.PauseTiming();
    RunEngine(state, Plat_SndNullBackend());
    // RunEngine left the timer stopped; it must run again before the loop takes its next step.
    state.ResumeTiming();
  }
  state.counters["audio_s"] = SECONDS;
}

void BM_SoundThreadCapture(benchmark::State& state) {
  OggFile();
  WavFile();
  for (auto _ : state) {
    state.PauseTiming();
    RunEngine(state, Plat_SndCaptureBackend());
    // Dropped while the timer is stopped, so captured audio does not pile up from one iteration to
    // the next.
    Plat_SndClearCaptured();
    state.ResumeTiming();
  }
  state.counters["audio_s"] = SECONDS;
}

// The anchor: the same 16 Ogg files decoded once, 10 s each.
void BM_BareVorbisDecode(benchmark::State& state) {
  const std::vector<uint8_t>& f = OggFile();
  for (auto _ : state) {
    int64_t total = 0;
    for (int i = 0; i < OBJECTS; i++) {
      FILE* fp = fmemopen(const_cast<uint8_t*>(f.data()), f.size(), "rb");
      OggVorbis_File vf;
      ov_open_callbacks(fp, &vf, nullptr, 0,
                        ov_callbacks{[](void* p, size_t s, size_t n, void* d) { return fread(p, s, n, (FILE*)d); },
                                     [](void* d, ogg_int64_t o, int w) { return fseek((FILE*)d, long(o), w); },
                                     [](void* d) { return fclose((FILE*)d); },
                                     [](void* d) { return ftell((FILE*)d); }});
      char buf[4096];
      int bs;
      // 44,100 * 4 * 10 = 1,764,000 bytes of 16-bit stereo for each file.
      int64_t want = int64_t(44100) * 4 * SECONDS, got = 0;
      long r;
      // The request is capped at what is still wanted, so got never passes want. End of data (0)
      // or an error (negative) stops the loop early and shows up as a short total.
      while (got < want && (r = ov_read(&vf, buf, int(std::min<int64_t>(sizeof buf, want - got)), 0, 2, 1, &bs)) > 0)
        got += r;
      // Also closes fp, through the close callback given above.
      ov_clear(&vf);
      total += got;
    }
    // All 16 files must give their full length, 28,224,000 bytes together.
    if (total != int64_t(OBJECTS) * 44100 * 4 * SECONDS) state.SkipWithError("short decode");
    benchmark::DoNotOptimize(total);
  }
  state.counters["audio_s"] = SECONDS;
}

BENCHMARK(BM_BareVorbisDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoundThreadNull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoundThreadCapture)->Unit(benchmark::kMillisecond);

}  // namespace
