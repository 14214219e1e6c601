// Command 89 with real files found by the locator (loose and packed), played
// on the capture device pass by pass.
#include <gtest/gtest.h>

#include <string>

#include "core/app.h"
#include "core/err.h"
#include "core/obj_tree.h"
#include "media/sound.h"
#include "media/sound_cmd.h"
#include "media/sound_object.h"
#include "platform/dialog/plat_dialog.h"
#include "script/tasks.h"
#include "tests/media/sound_test_support.h"
#include "tests/resources/locator_test_fixture.h"
#include "tests/support/script_harness.h"

using namespace sndtest;

namespace {

const char TEXT[] = R"(
.error 100010 "MEMORY"
.error 100030 "BADTYPE %s %s"
.error 101292 "GROUPFILE %s"
.script 0 "main.txt"
start:
)";

std::string Str(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// 48 kHz 16-bit mono (the capture device's rate: one output frame per
// sample), sample i = i.
std::vector<uint8_t> IndexWav(int samples) { return Wav(1, 48000, 16, IndexPcm16(samples)); }

class SoundFile : public LocatorTest {
 protected:
  void SetUp() override {
    LocatorTest::SetUp();
    Harness_Reset();
    Obj_BuildPathTable();
    Plat_DialogLogClear();
    Err_ResetForTest();
    g_quitRequested = 0;
    g_soundThreadState = 0xff;   // no thread: waits return, the test runs the passes
    g_enginePaused = 0;
    g_runWhileInactive = 1;
    g_soundFocusPaused = 0;
    ASSERT_EQ(Snd_InitQueue(), 0);
    g_soundRoot = static_cast<TreeNode*>(Mem_AllocZero(sizeof(TreeNode)));
    Obj_NewSoundPayload(g_soundRoot);
    strcpy(g_soundNameBase, "S0");
    Obj_NewSoundPayload(Obj_Create(g_soundRoot, "S0", 1, 1));
  }
  void TearDown() override {
    Snd_DrainCommands();
    while (g_soundRoot->firstChild) DeleteTree(g_soundRoot->firstChild);
    Obj_FreeSoundPayload(static_cast<SoundObject*>(g_soundRoot->payload));
    Obj_FreeNode(g_soundRoot);
    g_soundRoot = nullptr;
    g_quitRequested = 0;
    Err_ResetForTest();
    Harness_Reset();
    LocatorTest::TearDown();
  }
  static void DeleteTree(TreeNode* n) {
    while (n->firstChild) DeleteTree(n->firstChild);
    Snd_DeleteObject(n);
  }
  int Run(const std::string& line) {
    AsmProgram p;
    std::string error;
    if (!Asm_Assemble(std::string(TEXT) + line + "\n", Harness_CommandTable(), &p, &error)) {
      ADD_FAILURE() << error;
      return -99;
    }
    AsmFiles files = Asm_BuildFiles(p);
    EXPECT_EQ(Harness_Install(files), 0);
    g_quitRequested = 0;
    return Harness_Run(0, 0);
  }
  static void Pass() {
    Plat_ClockAdvance(20);
    Snd_ServicePass();
  }
  static SoundObject* Obj(const char* path) {
    TreeNode* n = Obj_FindByPath(g_soundRoot, path, 0);
    return n ? static_cast<SoundObject*>(n->payload) : nullptr;
  }
  // Plays S0/a from `file` and checks that the device's output is the file's
  // samples, consecutive, at full volume.
  void PlaysIndexWav(const std::string& file) {
    ASSERT_EQ(Run("sound_object name=\"a\", file=\"" + file + "\", play=1"), 0);
    Pass();
    Pass();
    SoundObject* so = Obj("S0/a");
    ASSERT_NE(so, nullptr);
    EXPECT_EQ(so->format, 2);
    ASSERT_EQ(so->state.load(), SND_PLAYING);
    Plat_SndClearCaptured();
    Plat_ClockAdvance(10);
    std::vector<int16_t> out = Plat_SndCaptured();
    ASSERT_EQ(out.size(), 960u);
    int16_t first = out[0];
    EXPECT_GT(first, 0);   // past the start, within the one second of the file
    for (int k = 0; k < 480; k++) {
      ASSERT_EQ(out[k * 2], int16_t(first + k)) << k;
      ASSERT_EQ(out[k * 2 + 1], int16_t(first + k)) << k;
    }
  }
  CaptureDevice device;
};

TEST_F(SoundFile, LooseWavPlaysItsSamples) {
  WriteRaw("se/a.wav", IndexWav(48000));
  PlaysIndexWav("se/a");
  EXPECT_STREQ(Obj("S0/a")->fileName, "se\\a.wav");
}

TEST_F(SoundFile, PackedWavPlaysItsSamples) {
  SetPack({{"se/a.wav", Str(IndexWav(48000))}});
  PlaysIndexWav("se/a.wav");
}

TEST_F(SoundFile, OggGetsItsFormatAndPlays) {
  std::vector<uint8_t> ogg = EncodeOgg(2, 48000, Sine(2, 48000, 1.0));
  ASSERT_FALSE(ogg.empty());
  SetPack({{"bgm/m.ogg", Str(ogg)}});
  ASSERT_EQ(Run("sound_object name=\"m\", file=\"bgm/m\", play=1"), 0);
  Pass();
  Pass();
  SoundObject* so = Obj("S0/m");
  ASSERT_NE(so, nullptr);
  EXPECT_EQ(so->format, 1);
  EXPECT_EQ(so->source, 1);
  EXPECT_EQ(so->waveFormat.channels, 2);
  EXPECT_EQ(so->waveFormat.samplesPerSec, 48000u);
  ASSERT_EQ(so->state.load(), SND_PLAYING);
  Plat_SndClearCaptured();
  Plat_ClockAdvance(10);
  std::vector<int16_t> out = Plat_SndCaptured();
  ASSERT_EQ(out.size(), 960u);
  int peak = 0;
  for (int16_t s : out) peak = std::max(peak, std::abs(int(s)));
  EXPECT_GT(peak, 8000);   // the sine at half scale, not silence
  EXPECT_LT(peak, 20000);
}

TEST_F(SoundFile, MissingFileIsSilentAndTheScriptGoesOn) {
  ASSERT_EQ(Run("sound_object name=\"a\", file=\"se/none\", play=1"), 0);
  Pass();
  SoundObject* so = Obj("S0/a");
  ASSERT_NE(so, nullptr);
  EXPECT_EQ(so->state.load(), SND_IDLE);
  EXPECT_EQ(so->format, 0);
  EXPECT_TRUE(Plat_DialogLog().empty());
}

// A sound name always ends in a sound extension, so only a pack entry whose
// stored type is something else reaches the report.
TEST_F(SoundFile, AnEntryOfAnotherTypeIsAFatalReport) {
  PackWriterEntry e = PackEntry("se/a.wav", IndexWav(480));
  e.fileType = PackWriter_TypeFromName("x.png");
  ASSERT_NE(e.fileType, 0);
  WritePack("data.zpf", {e});
  Pack_ResetIndex();
  ASSERT_EQ(Pack_BuildIndex(), 0);
  EXPECT_EQ(Run("sound_object name=\"a\", file=\"se/a\", play=1"), -1);
  ASSERT_FALSE(Plat_DialogLog().empty());
  EXPECT_NE(Plat_DialogLog().back().text.find("BADTYPE sound_object se/a"), std::string::npos)
      << Plat_DialogLog().back().text;
  SoundObject* so = Obj("S0/a");
  ASSERT_NE(so, nullptr);
  EXPECT_EQ(so->format, 0);
  EXPECT_EQ(g_soundQueueRead, g_soundQueueWrite);   // nothing was queued
}

TEST_F(SoundFile, ANewFileStopsThePlayingOneFirst) {
  WriteRaw("se/a.wav", IndexWav(48000));
  std::vector<uint8_t> b = Wav(1, 48000, 16, std::vector<uint8_t>(9600, 0x11));   // 4800 samples 0x1111
  WriteRaw("se/b.wav", b);
  ASSERT_EQ(Run("sound_object name=\"a\", file=\"se/a\", play=1, start=300, pan=100, speed=300"), 0);
  Pass();
  Pass();
  SoundObject* so = Obj("S0/a");
  ASSERT_NE(so, nullptr);
  ASSERT_EQ(so->state.load(), SND_PLAYING);
  // The stop is carried out by the thread; with none here the test runs it.
  ASSERT_EQ(Run("sound_object name=\"a\", file=\"se/b\""), 0);
  Snd_DrainCommands();
  EXPECT_EQ(so->state.load(), SND_LOADED);
  EXPECT_STREQ(so->fileName, "se\\b.wav");
  EXPECT_EQ(so->lengthMs, 100);
  EXPECT_EQ(so->startMs, 0);
  EXPECT_EQ(so->pan, 256);
  EXPECT_EQ(so->speed, 256);
  Plat_SndClearCaptured();
  Plat_ClockAdvance(10);
  for (int16_t s : Plat_SndCaptured()) ASSERT_EQ(s, 0);   // the old file is no longer heard
  ASSERT_EQ(Run("sound_object name=\"a\", play=1"), 0);
  Pass();
  Pass();
  Plat_SndClearCaptured();
  Plat_ClockAdvance(10);
  std::vector<int16_t> out = Plat_SndCaptured();
  ASSERT_EQ(out.size(), 960u);
  for (int16_t s : out) ASSERT_EQ(s, 0x1111);
}

}  // namespace
