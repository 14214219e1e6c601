// Sound objects, the command ring and the sound thread's passes on the
// capture device and the settable clock: the laws, volumes over the tree,
// fades, states, loops and play limits, quit, the ring's limits, focus, the
// device messages and the real thread's start and end.
#include "media/sound.h"

#include <gtest/gtest.h>

#include <string>

#include "core/app.h"
#include "core/err.h"
#include "core/obj_tree.h"
#include "display/window.h"
#include "media/sound_cmd.h"
#include "media/sound_object.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/text/plat_text.h"
#include "platform/thread/plat_thread.h"
#include "platform/window/plat_window.h"
#include "script/tasks.h"
#include "tests/media/sound_test_support.h"
#include "tests/support/event_wait.h"

using namespace sndtest;

namespace {

TEST(SoundLaws, VolumePanAndFrequency) {
  struct V {
    int32_t v, db;
  } volumes[] = {{256, 0}, {128, -1204}, {64, -2408}, {2, -8428}, {1, -9632}, {0, -10000}, {-5, -10000},
                 {INT32_MIN, -10000}, {300, 0}};
  for (auto c : volumes) EXPECT_EQ(Snd_VolumeToDb(c.v), c.db) << c.v;
  struct P {
    int32_t p, db;
  } pans[] = {{0, -10000}, {128, -1204}, {256, 0}, {384, 1204}, {512, 10000}, {-1, 0}, {513, 0}};
  for (auto c : pans) EXPECT_EQ(Snd_PanToDb(c.p), c.db) << c.p;
  struct F {
    int32_t s;
    uint32_t rate, hz;
  } speeds[] = {{0, 44100, 22050}, {256, 44100, 44100}, {512, 44100, 66150}, {1, 8000, 4016}, {-3, 8000, 8000},
                {600, 8000, 8000}};
  for (auto c : speeds) EXPECT_EQ(Snd_SpeedToFrequency(c.s, c.rate), c.hz) << c.s << " " << c.rate;
}

// A sound tree of our own: the root, "S0" and objects made as command 89 makes
// them, on the capture device, driven pass by pass without the thread.
class SoundPass : public ::testing::Test {
 protected:
  void SetUp() override {
    Plat_DialogLogClear();
    Err_ResetForTest();
    g_quitRequested = 0;
    g_soundThreadState = 0xff;   // no thread: waits return at once
    g_enginePaused = 0;
    g_runWhileInactive = 1;
    g_soundFocusPaused = 0;
    g_windows[0].active = 1;
    ASSERT_EQ(Snd_InitQueue(), 0);
    g_soundRoot = static_cast<TreeNode*>(Mem_AllocZero(sizeof(TreeNode)));
    Obj_NewSoundPayload(g_soundRoot);
    strcpy(g_soundNameBase, "S0");
    s0 = Obj_Create(g_soundRoot, "S0", 1, 1);
    ASSERT_NE(Obj_NewSoundPayload(s0), nullptr);
  }
  void TearDown() override {
    Snd_DrainCommands();
    while (g_soundRoot->firstChild) DeleteTree(g_soundRoot->firstChild);
    Obj_FreeSoundPayload(static_cast<SoundObject*>(g_soundRoot->payload));
    Obj_FreeNode(g_soundRoot);
    g_soundRoot = nullptr;
    g_quitRequested = 0;
    g_windows[0] = WindowRecord{};
    Err_ResetForTest();
  }
  static void DeleteTree(TreeNode* n) {
    while (n->firstChild) DeleteTree(n->firstChild);
    Snd_DeleteObject(n);
  }
  TreeNode* Make(const char* path, bool group = false) {
    TreeNode* n = Obj_Create(g_soundRoot, path, group ? 1 : 0, 1);
    EXPECT_NE(Obj_NewSoundPayload(n), nullptr);
    return n;
  }
  // Loads a WAV of 8 kHz 16-bit mono, one second, sample i = i.
  TreeNode* Loaded(const char* path, int ms = 1000) { return LoadedFile(path, Wav(1, 8000, 16, IndexPcm16(8 * ms))); }
  TreeNode* LoadedFile(const char* path, const std::vector<uint8_t>& wav, uint8_t format = 2) {
    TreeNode* n = Make(path);
    Obj(n)->format = format;
    uint8_t* data = static_cast<uint8_t*>(Mem_AllocZero(wav.size()));
    memcpy(data, wav.data(), wav.size());
    Snd_QueueWithData(n, SND_CMD_LOAD, 0, format == 1 ? "a.ogg" : "a.wav", true, data, uint32_t(wav.size()));
    Pass();
    EXPECT_EQ(Obj(n)->state, SND_LOADED);
    return n;
  }
  static SoundObject* Obj(TreeNode* n) { return static_cast<SoundObject*>(n->payload); }
  // One pass after the loop's 20 ms sleep, as the thread runs them.
  static void Pass() {
    Plat_ClockAdvance(20);
    Snd_ServicePass();
  }
  static int32_t BufferDb(TreeNode* n) {
    int32_t v = 12345;
    if (Obj(n)->buffer) Plat_SndBufGetVolume(Obj(n)->buffer, &v);
    return v;
  }
  CaptureDevice device;
  TreeNode* s0 = nullptr;
};

TEST_F(SoundPass, EffectiveVolumeFollowsTheTree) {
  TreeNode* a = Loaded("S0/a");
  Snd_QueueCommand(a, SND_CMD_PLAY, 0, nullptr);
  Pass();
  Pass();
  ASSERT_EQ(Obj(a)->state, SND_PLAYING);
  EXPECT_EQ(BufferDb(a), 0);
  struct Step {
    TreeNode* node;
    uint8_t kind;
    int32_t value;
    int8_t enabled;   // set on the node before the command (-1: unchanged)
    int32_t db;       // the leaf's buffer after the pass
  } steps[] = {
      {s0, SND_CMD_SET_VOLUME, 128, -1, -1204},
      {a, SND_CMD_SET_VOLUME, 128, -1, -2408},
      {s0, SND_CMD_SET_VOLUME, 128, 0, -10000},   // a disabled parent silences
      {s0, SND_CMD_SET_VOLUME, 256, 1, -1204},    // re-enabled: the child's own 128
      {a, SND_CMD_SET_VOLUME, 256, 0, -10000},    // a disabled leaf
      {a, SND_CMD_SET_VOLUME, 256, 1, 0},
  };
  for (const Step& s : steps) {
    if (s.enabled >= 0) Obj(s.node)->enabled = s.enabled;
    Snd_QueueCommand(s.node, s.kind, s.value, nullptr);
    Pass();
    EXPECT_EQ(BufferDb(a), s.db) << s.value;
  }
  EXPECT_EQ(Snd_EffectiveVolume(a), 256);
  EXPECT_EQ(Snd_EffectiveVolume(nullptr), 0);
}

TEST_F(SoundPass, FadeInFollowsTheIntegerArithmetic) {
  TreeNode* a = Loaded("S0/a");
  Snd_QueueCommand(a, SND_CMD_PLAY, 1000, nullptr);
  Snd_ServicePass();
  uint32_t start = Obj(a)->fadeStartTime;
  EXPECT_EQ(Obj(a)->fadeRate, 262);
  struct Point {
    uint32_t at;
    int32_t volume;
    int8_t state;
  } points[] = {{500, 127, SND_FADING_IN}, {1000, 255, SND_FADING_IN}, {1001, 256, SND_PLAYING}};
  for (auto p : points) {
    Plat_ClockSet(start + p.at);
    Snd_ServicePass();
    EXPECT_EQ(Obj(a)->volume, p.volume) << p.at;
    EXPECT_EQ(Obj(a)->state, p.state) << p.at;
  }
  EXPECT_EQ(BufferDb(a), 0);
  // A fade-out over 400 ms ends idle, unloaded, with the volumes reset.
  Snd_QueueCommand(a, SND_CMD_FADE_OUT, 400, nullptr);
  Snd_ServicePass();
  Plat_ClockAdvance(200);
  Snd_ServicePass();
  EXPECT_EQ(Obj(a)->volume, 129);   // 256 + trunc(200 * -655 / 1024)
  Plat_ClockAdvance(201);
  Snd_ServicePass();
  EXPECT_EQ(Obj(a)->state, SND_IDLE);
  EXPECT_EQ(Obj(a)->volume, 256);
  EXPECT_EQ(Obj(a)->fileData, nullptr);
  EXPECT_EQ(Obj(a)->buffer, nullptr);
}

TEST_F(SoundPass, StateByCommandKind) {
  // Starting states built through the ring, then one command.
  auto build = [&](int8_t state) {
    static int serial = 0;
    std::string name = "S0/o" + std::to_string(serial++);
    TreeNode* n = state == SND_IDLE ? Make(name.c_str()) : Loaded(name.c_str());
    if (state >= SND_FADING_IN) {
      Snd_QueueCommand(n, SND_CMD_PLAY, state == SND_FADING_IN ? 1000 : 0, nullptr);
      Pass();
      if (state >= SND_PLAYING) Pass();
      if (state == SND_FADING_OUT) {
        Snd_QueueCommand(n, SND_CMD_FADE_OUT, 1000, nullptr);
        Pass();
      }
    }
    EXPECT_EQ(Obj(n)->state, state);
    return n;
  };
  struct Case {
    uint8_t kind;
    int8_t after[5];   // from states 0..4
  } cases[] = {
      {SND_CMD_LOAD, {SND_LOADED, SND_IDLE, SND_IDLE, SND_IDLE, SND_IDLE}},
      {SND_CMD_PLAY, {SND_IDLE, SND_FADING_IN, SND_FADING_IN, SND_FADING_IN, SND_IDLE}},
      {SND_CMD_FADE_OUT, {SND_IDLE, SND_LOADED, SND_FADING_OUT, SND_FADING_OUT, SND_FADING_OUT}},
      {SND_CMD_STOP, {SND_IDLE, SND_IDLE, SND_IDLE, SND_IDLE, SND_IDLE}},
  };
  for (const Case& c : cases)
    for (int8_t from = 0; from <= 4; from++) {
      TreeNode* n = build(from);
      if (c.kind == SND_CMD_LOAD) {
        std::vector<uint8_t> wav = Wav(1, 8000, 16, IndexPcm16(800));
        uint8_t* data = static_cast<uint8_t*>(Mem_AllocZero(wav.size()));
        memcpy(data, wav.data(), wav.size());
        Obj(n)->format = 2;
        Snd_QueueWithData(n, c.kind, 0, "b.wav", true, data, uint32_t(wav.size()));
      } else {
        Snd_QueueCommand(n, c.kind, 1000, nullptr);
      }
      Snd_DrainCommands();
      EXPECT_EQ(Obj(n)->state, c.after[from]) << "kind " << int(c.kind) << " from " << int(from);
      if (c.after[from] == SND_IDLE) EXPECT_EQ(Obj(n)->buffer, nullptr);
      Snd_DeleteObject(n);
    }
}

TEST_F(SoundPass, PlayDuringFadeOutEndsItAndTheNextPlayFadesBackIn) {
  TreeNode* a = Loaded("S0/a");
  Snd_QueueCommand(a, SND_CMD_PLAY, 0, nullptr);
  Pass();
  Pass();
  int32_t from = Obj(a)->volume;
  Snd_QueueCommand(a, SND_CMD_FADE_OUT, 1000, nullptr);
  Pass();
  Plat_ClockAdvance(250);
  Pass();
  EXPECT_LT(Obj(a)->volume, from);
  Snd_QueueCommand(a, SND_CMD_PLAY, 0, nullptr);
  Pass();
  EXPECT_EQ(Obj(a)->state, SND_IDLE);
  EXPECT_EQ(Obj(a)->fadeTarget, from);   // exchanged with the fade's start
}

TEST_F(SoundPass, EndPointWrapsAndThePlayLimitUnloads) {
  TreeNode* a = Loaded("S0/a");
  Snd_QueueCommand(a, SND_CMD_END_POS, 250, nullptr);
  Snd_QueueCommand(a, SND_CMD_LOOP_START, 100, nullptr);
  Obj(a)->playLimit = 3;
  Snd_QueueCommand(a, SND_CMD_LOOP_COUNT, 3, nullptr);
  Snd_QueueCommand(a, SND_CMD_PLAY, 0, nullptr);
  Pass();
  Pass();
  ASSERT_EQ(Obj(a)->state, SND_PLAYING);
  // Plays: 0..250 ms, then 100..250 ms twice: 550 ms in all.
  std::vector<uint32_t> playsSeen;
  uint32_t t0 = Plat_TimeMs();
  while (Obj(a)->state != SND_IDLE && Plat_TimeMs() - t0 < 2000) {
    Plat_ClockAdvance(20);
    Pass();
    if (playsSeen.empty() || playsSeen.back() != Obj(a)->playsDone) playsSeen.push_back(Obj(a)->playsDone);
  }
  EXPECT_EQ(Obj(a)->state, SND_IDLE);
  EXPECT_EQ(Obj(a)->fileData, nullptr);
  EXPECT_EQ(Obj(a)->playLimit, 0u);
  EXPECT_EQ(playsSeen, (std::vector<uint32_t>{0, 1, 2, 0}));
  uint32_t took = Plat_TimeMs() - t0;
  EXPECT_GE(took, 540u);
  EXPECT_LE(took, 600u);
}

// Plays a loaded object once to its end (play count 1), with passes at
// uneven steps as a loaded machine runs them, and returns the captured output.
static std::vector<int16_t> PlayOnceToTheEnd(TreeNode* n, uint32_t ceilingMs) {
  Plat_SndClearCaptured();
  SoundObject* so = static_cast<SoundObject*>(n->payload);
  so->playLimit = 1;
  Snd_QueueCommand(n, SND_CMD_LOOP_COUNT, 1, nullptr);
  Snd_QueueCommand(n, SND_CMD_PLAY, 0, nullptr);
  Snd_ServicePass();
  static const uint32_t steps[] = {20, 23, 17, 31, 9, 20, 26, 14};
  for (uint32_t t = 0, i = 0; so->state != SND_IDLE && t < ceilingMs; i++) {
    uint32_t step = steps[i % (sizeof steps / sizeof steps[0])];
    Plat_ClockAdvance(step);
    t += step;
    Snd_ServicePass();
  }
  EXPECT_EQ(so->state, SND_IDLE);
  Plat_ClockAdvance(200);   // the tail after the unload: silence
  return Plat_SndCaptured();
}

TEST_F(SoundPass, LongFilePlaysEveryFrameInPlace) {
  // 62 seconds at 48 kHz, each frame holding its own number: the refills
  // must never overwrite a frame before it was played, nor cut the end.
  // End points are whole milliseconds: the file is too.
  const int64_t frames = 48000 * 62 + 48 * 7;
  TreeNode* a = LoadedFile("S0/long", Wav(2, 48000, 16, FrameNumberPcm(frames)));
  FrameRun run = CheckFrameRun(FrameNumbers(PlayOnceToTheEnd(a, 70000)), frames);
  // A play without a fade time is silent until the next pass sets its
  // volume (the first 20 ms): those frames pass muted, in their places.
  EXPECT_EQ(run.firstFrame, run.firstOut);
  EXPECT_LE(run.firstFrame, 960);
  EXPECT_EQ(run.misplaced, 0) << "first at output frame " << run.firstMisplacedAt;
}

TEST_F(SoundPass, OddSizedSecondLosesNoByte) {
  // 8-bit mono at 11,025 Hz: one second is an odd number of bytes. The
  // device runs at the file's rate, so output frame k is file byte k exactly.
  Plat_SndRelease(g_directSound);
  Plat_SndSetClockedRate(11025);
  ASSERT_EQ(Plat_SndCreate(&g_directSound, nullptr), SND_OK);
  const int64_t frames = 11025 * 5 + 441, period = 127;   // 5.04 s
  std::vector<uint8_t> pcm(frames);
  for (int64_t i = 0; i < frames; i++) pcm[i] = uint8_t(129 + i % period);   // never 128, the silence
  TreeNode* a = LoadedFile("S0/odd", Wav(1, 11025, 8, pcm));
  std::vector<int16_t> out = PlayOnceToTheEnd(a, 10000);
  std::vector<int64_t> numbers(out.size() / 2);
  for (size_t i = 0; i < numbers.size(); i++) {
    int byte = out[i * 2] / 256 + 128;
    numbers[i] = byte == 128 ? -1 : byte - 129;
  }
  FrameRun run = CheckFrameRun(numbers, frames, period);
  EXPECT_EQ(run.firstFrame, run.firstOut);   // muted until the second pass
  EXPECT_LE(run.firstOut, 221);
  EXPECT_EQ(run.misplaced, 0) << "first at output frame " << run.firstMisplacedAt;
}

// Passes over `ms` of the clock at uneven steps.
static void RunFor(uint32_t ms) {
  static const uint32_t steps[] = {20, 23, 17, 31, 9, 20, 26, 14};
  for (uint32_t t = 0, i = 0; t < ms; i++) {
    uint32_t step = steps[i % (sizeof steps / sizeof steps[0])];
    Plat_ClockAdvance(step);
    t += step;
    Snd_ServicePass();
  }
}

static void QueueFile(TreeNode* n, uint8_t kind, const std::vector<uint8_t>& wav) {
  uint8_t* data = static_cast<uint8_t*>(Mem_AllocZero(wav.size()));
  memcpy(data, wav.data(), wav.size());
  Snd_QueueWithData(n, kind, 0, "b.wav", true, data, uint32_t(wav.size()));
}

TEST_F(SoundPass, OneShotPlayedAgainWithoutACountPlaysOn) {
  // A play count of 1 plays once and unloads; a plain play afterwards is
  // endless again and must keep sounding, loop after loop.
  const int frames = 48000;
  std::vector<uint8_t> wav = Wav(1, 48000, 16, CounterPcm16(frames));
  TreeNode* a = LoadedFile("S0/once", wav);
  FrameRun first = CheckFrameRun(CounterNumbers(PlayOnceToTheEnd(a, 5000), 0), frames);
  EXPECT_EQ(first.misplaced, 0);
  Plat_SndClearCaptured();
  QueueFile(a, SND_CMD_PLAY, wav);
  Snd_ServicePass();
  RunFor(3500);
  EXPECT_GE(Obj(a)->state, SND_FADING_IN);
  std::vector<int64_t> out = CounterNumbers(Plat_SndCaptured(), 0);
  ASSERT_GE(out.size(), size_t(frames) * 3);
  FrameRun run = CheckLoopRun(out, frames);
  EXPECT_EQ(run.firstFrame, run.firstOut);   // from the start, muted until the second pass
  EXPECT_LE(run.firstOut, 960);
  EXPECT_EQ(run.misplaced, 0) << "first at output frame " << run.firstMisplacedAt;
}

TEST_F(SoundPass, PlayWhilePausedWaitsAtItsStartAndTheResumeSoundsForEveryObject) {
  // bgm (left channel) plays, is paused, gets a new file and a play while
  // paused; another object (right channel) starts; then bgm resumes.
  const int frames = 48000;
  TreeNode* bgm = LoadedFile("S0/bgm", Wav(1, 48000, 16, CounterPcm16(frames)));
  Snd_QueueCommand(bgm, SND_CMD_PAN, 0, nullptr);
  Snd_QueueCommand(bgm, SND_CMD_PLAY, 0, nullptr);
  RunFor(400);
  Snd_QueueCommand(bgm, SND_CMD_PAUSE, 1, nullptr);
  Pass();
  Snd_QueueCommand(bgm, SND_CMD_STOP, 0, nullptr);
  QueueFile(bgm, SND_CMD_LOAD, Wav(1, 48000, 16, CounterPcm16(frames)));
  Snd_QueueCommand(bgm, SND_CMD_PAN, 0, nullptr);
  Snd_QueueCommand(bgm, SND_CMD_PLAY, 0, nullptr);
  Pass();
  EXPECT_EQ(Obj(bgm)->paused, 1);
  EXPECT_EQ(Obj(bgm)->buffer, nullptr);   // held paused, not sounding
  EXPECT_GE(Obj(bgm)->state, SND_FADING_IN);
  TreeNode* other = LoadedFile("S0/other", Wav(1, 48000, 16, CounterPcm16(frames)));
  Snd_QueueCommand(other, SND_CMD_PAN, 512, nullptr);
  Snd_QueueCommand(other, SND_CMD_PLAY, 0, nullptr);
  Plat_SndClearCaptured();
  RunFor(600);
  // While paused bgm is silent.
  std::vector<int16_t> paused = Plat_SndCaptured();
  for (int64_t v : CounterNumbers(paused, 0)) ASSERT_EQ(v, -1);
  Plat_SndClearCaptured();
  Snd_QueueCommand(bgm, SND_CMD_PAUSE, 0, nullptr);
  Snd_ServicePass();
  ASSERT_NE(Obj(bgm)->buffer, nullptr);
  RunFor(2600);
  std::vector<int16_t> out = Plat_SndCaptured();
  FrameRun left = CheckLoopRun(CounterNumbers(out, 0), frames);
  // The new file from its start; its fade (0 ms, begun while paused) sets
  // the volume at the second pass after the resume.
  EXPECT_EQ(left.firstFrame, left.firstOut);
  EXPECT_LE(left.firstOut, 960);
  EXPECT_EQ(left.misplaced, 0) << "bgm, first at output frame " << left.firstMisplacedAt;
  FrameRun right = CheckLoopRun(CounterNumbers(out, 1), frames);
  EXPECT_EQ(right.firstOut, 0);
  EXPECT_EQ(right.misplaced, 0) << "other, first at output frame " << right.firstMisplacedAt;
  EXPECT_EQ(Obj(bgm)->state, SND_PLAYING);
  EXPECT_EQ(Obj(other)->state, SND_PLAYING);
}

TEST_F(SoundPass, AnObjectThatCannotResumeHoldsUpNoOther) {
  // a (walked first) fails its resume and is left playing without a buffer,
  // so it is silent; b must go on streaming past the second its buffer holds.
  const int frames = 48000 * 3;
  TreeNode* a = LoadedFile("S0/a", Wav(1, 48000, 16, CounterPcm16(48000)));
  TreeNode* b = LoadedFile("S0/b", Wav(2, 48000, 16, FrameNumberPcm(frames)));
  Snd_QueueCommand(a, SND_CMD_PLAY, 0, nullptr);
  Snd_QueueCommand(b, SND_CMD_PLAY, 0, nullptr);
  RunFor(300);
  Snd_QueueCommand(a, SND_CMD_PAUSE, 1, nullptr);
  Pass();
  PlatSndFaults faults{};
  faults.createBuffer = SNDERR_OUTOFMEMORY;
  Plat_SndSetFaults(faults);
  Snd_QueueCommand(a, SND_CMD_PAUSE, 0, nullptr);
  Pass();
  Plat_SndClearFaults();
  ASSERT_EQ(Obj(a)->buffer, nullptr);
  ASSERT_GE(Obj(a)->state, SND_FADING_IN);
  Plat_SndClearCaptured();
  RunFor(4000);
  FrameRun run = CheckLoopRun(FrameNumbers(Plat_SndCaptured()), frames);
  EXPECT_EQ(run.firstOut, 0);
  EXPECT_EQ(run.misplaced, 0) << "b, first at output frame " << run.firstMisplacedAt;
}

TEST_F(SoundPass, FadeOutDuringAFadeInRunsFromThePreviousTarget) {
  // volume, target and previous target 200; then the target 100; a fade-in
  // over 1000 ms from 0 toward 100 is half way (49) when the fade-out comes.
  TreeNode* a = Loaded("S0/a");
  Snd_QueueCommand(a, SND_CMD_SET_VOLUME, 200, nullptr);
  Snd_QueueCommand(a, SND_CMD_FADE_TARGET, 100, nullptr);
  Snd_QueueCommand(a, SND_CMD_PLAY, 1000, nullptr);
  Snd_ServicePass();
  Plat_ClockAdvance(500);
  Snd_ServicePass();
  ASSERT_EQ(Obj(a)->state, SND_FADING_IN);
  ASSERT_EQ(Obj(a)->volume, 49);   // 500 * (100 * 1024 / 1000) / 1024
  Snd_QueueCommand(a, SND_CMD_FADE_OUT, 400, nullptr);
  Snd_ServicePass();
  // The rate comes from the previous target (200), not from the volume.
  EXPECT_EQ(Obj(a)->fadeRate, -512);
  Plat_ClockAdvance(50);
  Snd_ServicePass();
  EXPECT_EQ(Obj(a)->volume, 24);   // 49 + 50 * -512 / 1024
}

TEST_F(SoundPass, ResumeAppliesTheFadeTargetNotTheVolume) {
  TreeNode* a = Loaded("S0/a");
  Snd_QueueCommand(a, SND_CMD_PLAY, 0, nullptr);
  Pass();
  Pass();
  ASSERT_EQ(Obj(a)->state, SND_PLAYING);
  Snd_QueueCommand(a, SND_CMD_PAUSE, 1, nullptr);
  Pass();
  Snd_QueueCommand(a, SND_CMD_FADE_TARGET, 64, nullptr);   // the volume stays 256
  Snd_QueueCommand(a, SND_CMD_PAUSE, 0, nullptr);
  Pass();
  ASSERT_NE(Obj(a)->buffer, nullptr);
  EXPECT_EQ(Obj(a)->volume, 256);
  EXPECT_EQ(BufferDb(a), -2408);   // 64, not 256 (0)
}

TEST_F(SoundPass, QuitLeavesEveryObjectIdleAndQuiet) {
  TreeNode* g = Make("S0/g", true);
  Obj(g)->volume = 128;
  TreeNode* a = Loaded("S0/a");
  TreeNode* b = Loaded("S0/g/b");
  for (TreeNode* n : {a, b}) Snd_QueueCommand(n, SND_CMD_PLAY, 0, nullptr);
  Pass();
  Pass();
  g_quitRequested = 1;
  Pass();
  EXPECT_EQ(Obj(a)->state, SND_IDLE);
  EXPECT_EQ(Obj(b)->state, SND_IDLE);
  EXPECT_EQ(BufferDb(a), -8428);   // 2 at the top level
  EXPECT_EQ(BufferDb(b), -9632);   // 2 scaled by its group's 128: 1
}

TEST_F(SoundPass, RingFullReportsAndKeepsWhatWasQueued) {
  TreeNode* a = Make("S0/a");
  for (int i = 0; i < SND_QUEUE_SIZE - 1; i++) ASSERT_GE(Snd_QueueCommand(a, SND_CMD_NOP, i, nullptr), 0) << i;
  EXPECT_EQ(Snd_QueueCommand(a, SND_CMD_NOP, 0, nullptr), -1);
  Snd_DrainCommands();
  EXPECT_EQ(g_soundQueueRead.load(), g_soundQueueWrite.load());
  EXPECT_EQ(g_soundQueue->done[SND_QUEUE_SIZE - 2].load(), 1u);
}

TEST_F(SoundPass, LongNamesFitTheirSlotAndDeletedNodesLeaveTheRing) {
  TreeNode* a = Make("S0/a");
  std::string name(260, 'n');
  int e = Snd_QueueCommand(a, SND_CMD_NOP, 0, name.c_str());
  ASSERT_GE(e, 0);
  EXPECT_EQ(std::string(g_soundQueue->text[e]), name);
  Snd_QueueCommand(a, SND_CMD_SET_VOLUME, 10, nullptr);
  Snd_DeleteObject(a);
  EXPECT_EQ(g_soundQueue->node[e], nullptr);
  Snd_DrainCommands();   // runs nothing on the freed node (the sanitizer build checks)
}

TEST_F(SoundPass, FocusRule) {
  TreeNode* a = Loaded("S0/a");
  Snd_QueueCommand(a, SND_CMD_PLAY, 0, nullptr);
  Pass();
  struct Case {
    uint8_t runWhileInactive, enginePaused, active, focusBefore, focusAfter;
  } cases[] = {
      {1, 1, 1, 0, 1}, {1, 0, 1, 1, 0}, {1, 0, 0, 0, 0}, {1, 1, 0, 1, 1},
      {0, 1, 1, 0, 1}, {0, 0, 0, 0, 1}, {0, 0, 1, 1, 0}, {0, 0, 0, 1, 1}, {0, 0, 1, 0, 0},
  };
  for (auto c : cases) {
    // Bring the object into the state that matches focusBefore.
    g_runWhileInactive = 1;
    g_enginePaused = c.focusBefore;
    g_windows[0].active = 1;
    Pass();
    ASSERT_EQ(g_soundFocusPaused.load(), c.focusBefore);
    g_runWhileInactive = c.runWhileInactive;
    g_enginePaused = c.enginePaused;
    g_windows[0].active = c.active;
    Pass();
    EXPECT_EQ(g_soundFocusPaused.load(), c.focusAfter)
        << int(c.runWhileInactive) << int(c.enginePaused) << int(c.active) << int(c.focusBefore);
    EXPECT_EQ(Obj(a)->buffer == nullptr, c.focusAfter == 1);
  }
}

TEST_F(SoundPass, PauseKeepsThePositionAndResumeContinuesThere) {
  TreeNode* a = Loaded("S0/a");
  Snd_QueueCommand(a, SND_CMD_PLAY, 0, nullptr);
  Pass();
  Plat_ClockAdvance(300);
  Pass();
  Snd_QueueCommand(a, SND_CMD_PAUSE, 1, nullptr);
  Pass();
  EXPECT_EQ(Obj(a)->buffer, nullptr);
  EXPECT_NE(Obj(a)->fileData, nullptr);
  int64_t at = Obj(a)->bytesPlayed;
  EXPECT_NEAR(double(at), 300 * 16 + 320, 400);
  Plat_ClockAdvance(1000);
  Pass();
  EXPECT_EQ(Obj(a)->bytesPlayed, at);
  Snd_QueueCommand(a, SND_CMD_PAUSE, 0, nullptr);
  Pass();
  ASSERT_NE(Obj(a)->buffer, nullptr);
  EXPECT_EQ(Obj(a)->startMs, int32_t(at * 1000 / 16000));
  // The buffer now starts with the sample at the paused position.
  void *p1, *p2;
  uint32_t n1, n2;
  ASSERT_EQ(Plat_SndBufLock(Obj(a)->buffer, 0, 4, &p1, &n1, &p2, &n2), SND_OK);
  int first = int16_t(uint16_t(static_cast<uint8_t*>(p1)[0] | static_cast<uint8_t*>(p1)[1] << 8));
  Plat_SndBufUnlock(Obj(a)->buffer, p1, n1, p2, n2);
  EXPECT_EQ(first, Obj(a)->startMs * 8);
}

TEST_F(SoundPass, LevelPeeksReadThePlayCursor) {
  TreeNode* a = Make("S0/a");
  Obj(a)->format = 2;
  std::vector<uint8_t> pcm;
  for (int i = 0; i < 8000; i++) {
    Put16(pcm, uint16_t(i < 4000 ? -32768 : 1000));
    Put16(pcm, uint16_t(-7));
  }
  std::vector<uint8_t> wav = Wav(2, 8000, 16, pcm);
  uint8_t* data = static_cast<uint8_t*>(Mem_AllocZero(wav.size()));
  memcpy(data, wav.data(), wav.size());
  Snd_QueueWithData(a, SND_CMD_LOAD, 0, "s.wav", true, data, uint32_t(wav.size()));
  Snd_QueueCommand(a, SND_CMD_PLAY, 0, nullptr);
  Pass();
  EXPECT_EQ(Snd_PeekLevel(Obj(a)), -32768);   // |s| as a 16-bit number
  EXPECT_EQ(Snd_PeekLevelStereo(Obj(a)), 7);
  Plat_ClockAdvance(600);
  EXPECT_EQ(Snd_PeekLevel(Obj(a)), 1000);
  EXPECT_EQ(Snd_PeekLevel(nullptr), -1);
}

TEST(SoundDevice, FailureMessagesByCodeAndSetting) {
  const std::string CAPTION = "\x83T\x83" "E\x83\x93\x83h\x8f\x89\x8a\xfa\x89\xbb\x83G\x83\x89\x81[";
  struct Case {
    int32_t code;
    uint8_t setting;
    const char* utf8;   // null: no box
  } cases[] = {
      {SNDERR_ALLOCATED, 1, "サウンドリソースが使用中でした。他の音楽プレーヤー等、起動、常駐しているソフトがあれば終了させてください。"},
      {SNDERR_ALLOCATED, 2, "サウンドリソースが使用中でした。他の音楽プレーヤー等、起動、常駐しているソフトがあれば終了させてください。"},
      {SNDERR_NODRIVER, 1, "サウンド機能が無効になっています。アプリケーション終了までサウンドは出力されません。"},
      {SNDERR_NODRIVER, 2, "利用可能なサウンドドライバが存在しませんでした。起動にはサウンド機能が正常に動作している必要があります。"},
      {SNDERR_OUTOFMEMORY, 1, "メモリ不足です。"},
      {SNDERR_INVALIDARG, 2, "無効なパラメータです。"},
      {SNDERR_NOAGGREGATION, 1, "このオブジェクトは集合体をサポートしません。"},
      {SNDERR_FAIL, 1, nullptr},
  };
  uint8_t saved = g_cfgSoundOn;
  for (auto& c : cases) {
    Plat_DialogLogClear();
    g_cfgSoundOn = c.setting;
    Snd_ShowDeviceError(c.code);
    if (!c.utf8) {
      EXPECT_TRUE(Plat_DialogLog().empty());
      continue;
    }
    ASSERT_EQ(Plat_DialogLog().size(), 1u) << c.code;
    EXPECT_EQ(Plat_DialogLog()[0].caption, CAPTION);
    EXPECT_EQ(Plat_DialogLog()[0].text, Plat_Utf8ToSjis(c.utf8)) << c.code << " " << int(c.setting);
  }
  g_cfgSoundOn = saved;
}

}  // namespace

namespace {

TEST_F(SoundPass, WaitsEndOnceTheThreadHasEnded) {
  TreeNode* a = Make("S0/a");
  g_soundThreadState = 1;
  int e = Snd_QueueCommand(a, SND_CMD_NOP, 0, nullptr);
  ASSERT_GE(e, 0);
  Snd_WaitDone(e);   // returns although nothing drains the ring
  EXPECT_EQ(g_soundQueue->done[e].load(), 0u);
  g_soundThreadState = 0xff;
}

// The real thread on the null device and the real clock.
class SoundThread : public ::testing::Test {
 protected:
  void SetUp() override {
    Plat_DialogLogClear();
    Err_ResetForTest();
    g_quitRequested = 0;
    g_soundThreadState = 0xff;
    g_enginePaused = 0;
    g_runWhileInactive = 1;
    savedSoundOn = g_cfgSoundOn;
    g_cfgSoundOn = 1;
    Plat_SndUseBackend(Plat_SndNullBackend());
    g_mainWindow = reinterpret_cast<PlatWindow*>(&fakeWindow);
    Plat_SetMainThread();   // the test's thread; bodies run on another (OffMain)
    App_InitLocks();
    AppLockGuard g(LOCK_STATE);
    g_soundRoot = static_cast<TreeNode*>(Mem_AllocZero(sizeof(TreeNode)));
    Obj_NewSoundPayload(g_soundRoot);
    strcpy(g_soundNameBase, "S0");
    Obj_NewSoundPayload(Obj_Create(g_soundRoot, "S0", 1, 1));
  }
  void TearDown() override {
    OffMain([] {
      g_quitRequested = 1;
      for (int i = 0; i < 3000 && !Snd_ThreadGone(); i++) Plat_SleepMs(1);
    });
    Snd_JoinThread();
    App_DeleteLocks();
    while (TreeNode* n = g_soundRoot->firstChild) {
      Obj_Detach(n);
      Obj_FreeSoundPayload(static_cast<SoundObject*>(n->payload));
      Obj_FreeNode(n);
    }
    Obj_FreeSoundPayload(static_cast<SoundObject*>(g_soundRoot->payload));
    Obj_FreeNode(g_soundRoot);
    g_soundRoot = nullptr;
    g_mainWindow = nullptr;
    g_quitRequested = 0;
    g_soundThreadState = 0xff;
    g_cfgSoundOn = savedSoundOn;
    Plat_SndUseBackend(nullptr);
    Plat_SndClearFaults();
    Snd_SetFreezeLimitMs(3000);
    Err_ResetForTest();
  }
  // Runs a test body on a thread of its own: the main thread waits for a
  // contended lock with timed tries, which the thread sanitizer of this
  // compiler does not see, so its reports would be noise.
  static void OffMain(void (*body)()) {
    PlatThread* t = Plat_ThreadStart([](void* b) { reinterpret_cast<void (*)()>(b)(); },
                                     reinterpret_cast<void*>(body));
    ASSERT_NE(t, nullptr);
    Plat_ThreadJoin(t);
  }
  template <class F>
  static bool WaitFor(F f) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(EVENT_CEILING_MS);
    while (std::chrono::steady_clock::now() < until) {
      if (f()) return true;
      Plat_SleepMs(1);
    }
    return f();
  }
  int fakeWindow = 0;
  uint8_t savedSoundOn = 0;
};

TEST_F(SoundThread, StartsRootPlaysSilenceAndEndsOnQuit) {
  OffMain([] {
    ASSERT_EQ(Snd_Start(), 0);
    EXPECT_EQ(g_cfgSoundOn, 1);
    TreeNode* root;
    {
      AppLockGuard g(LOCK_STATE);
      root = Obj_FindByPath(g_soundRoot, "ROOT", 0);
    }
    ASSERT_NE(root, nullptr);
    SoundObject* so = static_cast<SoundObject*>(root->payload);
    ASSERT_TRUE(WaitFor([&] { return so->state.load() == SND_PLAYING; }));
    {
      AppLockGuard g(LOCK_STATE);
      EXPECT_STREQ(so->fileName, " ");
      int32_t db = 0;
      ASSERT_NE(so->buffer, nullptr);
      Plat_SndBufGetVolume(so->buffer, &db);
      EXPECT_EQ(db, -8428);   // volume 2
      EXPECT_EQ(so->waveFormat.samplesPerSec, 8000u);
      EXPECT_EQ(so->lengthMs, 500);
    }
    g_quitRequested = 1;
    ASSERT_TRUE(WaitFor([] { return Snd_ThreadGone(); }));
    EXPECT_EQ(so->state.load(), SND_IDLE);
    EXPECT_EQ(so->buffer, nullptr);
    EXPECT_EQ(so->fileData, nullptr);
    EXPECT_EQ(g_directSound, nullptr);
  });
}

TEST_F(SoundThread, SoundOffCreatesNoDeviceAndNoRoot) {
  OffMain([] {
    g_cfgSoundOn = 0;
    ASSERT_EQ(Snd_Start(), 0);
    EXPECT_EQ(g_directSound, nullptr);
    AppLockGuard g(LOCK_STATE);
    EXPECT_EQ(Obj_FindByPath(g_soundRoot, "ROOT", 0), nullptr);
  });
}

TEST_F(SoundThread, DeviceFailureGoesOnWithoutSound) {
  OffMain([] {
    PlatSndFaults f{};
    f.create = SNDERR_NODRIVER;
    Plat_SndSetFaults(f);
    g_cfgSoundOn = 2;
    ASSERT_EQ(Snd_Start(), 0);
    EXPECT_EQ(g_cfgSoundOn, 0);
    ASSERT_EQ(Plat_DialogLog().size(), 1u);
    EXPECT_EQ(Plat_DialogLog()[0].text,
              Plat_Utf8ToSjis("利用可能なサウンドドライバが存在しませんでした。起動にはサウンド機能が正常に動作している必要があります。"));
  });
}

TEST_F(SoundThread, FreezeWatchGivesUpAndTheLateThreadLeavesQuietly) {
  OffMain([] {
    PlatSndFaults f{};
    f.createDelayMs = 400;
    Plat_SndSetFaults(f);
    Snd_SetFreezeLimitMs(50);
    EXPECT_EQ(Snd_Start(), -1);
    EXPECT_TRUE(Snd_ThreadGone());
    ASSERT_EQ(Plat_DialogLog().size(), 1u);
    EXPECT_EQ(Plat_DialogLog()[0].text,
              Plat_Utf8ToSjis("DirectSoundの初期化でフリーズを検出しました。\r\n強制的に終了します。"));
    // Shutdown deletes the locks at once; the late thread must not need them.
    App_DeleteLocks();
    Plat_SndClearFaults();
    // Once its creation returns, the thread releases the device and leaves.
    SndDevice* d = nullptr;
    ASSERT_TRUE(WaitFor([&] { return Plat_SndCreate(&d, nullptr) == SND_OK; }));
    Plat_SndRelease(d);
    Plat_SleepMs(50);   // past its last instructions, so it is joined, not let go
    App_InitLocks();
  });
}

TEST_F(SoundThread, ThreadThatCannotStartEndsStartUpThroughTheWatch) {
  OffMain([] {
    Snd_SetFreezeLimitMs(50);
    Plat_FailNextThreadStart();
    EXPECT_EQ(Snd_Start(), -1);
    EXPECT_TRUE(Snd_ThreadGone());
    EXPECT_EQ(g_directSound, nullptr);
    ASSERT_EQ(Plat_DialogLog().size(), 2u);
    EXPECT_EQ(Plat_DialogLog()[0].caption, "");
    EXPECT_EQ(Plat_DialogLog()[0].text, Plat_Utf8ToSjis("[エラー]\n\nSoundスレッドが作成できませんでした。"));
    EXPECT_EQ(Plat_DialogLog()[1].text,
              Plat_Utf8ToSjis("DirectSoundの初期化でフリーズを検出しました。\r\n強制的に終了します。"));
  });
  // Only the one start failed: the next start-up runs the thread.
  g_soundThreadState = 0xff;
  Snd_SetFreezeLimitMs(3000);
  OffMain([] { ASSERT_EQ(Snd_Start(), 0); });
}

}  // namespace
