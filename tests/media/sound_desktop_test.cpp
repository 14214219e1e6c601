// A whole long file through the desktop sound device (SDL's disk audio
// driver): the engine's service passes run as the sound thread runs them
// while the device pulls on its own thread, and every frame the device wrote
// must be the frame of the file that belongs there.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/obj_tree.h"
#include "media/sound.h"
#include "media/sound_cmd.h"
#include "media/sound_object.h"
#include "platform/thread/plat_thread.h"
#include "script/tasks.h"
#include "tests/media/sound_test_support.h"

#ifdef ZT_HAVE_SDL

using namespace sndtest;

namespace {

std::vector<int16_t> ReadRaw(const std::string& path) {
  std::vector<int16_t> out;
  FILE* fp = fopen(path.c_str(), "rb");
  if (!fp) return out;
  int16_t pair[2];
  while (fread(pair, sizeof pair, 1, fp) == 1) {
    out.push_back(pair[0]);
    out.push_back(pair[1]);
  }
  fclose(fp);
  return out;
}

TEST(SoundDesktop, SixtySecondFileReachesTheDeviceWithEveryFrameInPlace) {
  std::string path = "/tmp/zt_sound_long_" + std::to_string(getpid()) + ".raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  // 10 ms per 1024-frame period: about twice real time, so half a buffer
  // still lasts a quarter of a second of wall time between refills.
  setenv("SDL_DISKAUDIODELAY", "10", 1);
  Plat_SndClearFaults();
  Plat_SndUseBackend(Plat_SndSdlBackend());
  uint8_t savedSoundOn = g_cfgSoundOn;
  g_cfgSoundOn = 1;
  int32_t hr = Plat_SndCreate(&g_directSound, nullptr);
  // Read by the open: the device has them now.
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  unsetenv("SDL_DISKAUDIODELAY");
  if (hr != SND_OK) {
    g_directSound = nullptr;
    g_cfgSoundOn = savedSoundOn;
    Plat_SndUseBackend(nullptr);
    GTEST_SKIP() << "SDL disk audio driver not available";
  }

  g_quitRequested = 0;
  g_soundThreadState = 0xff;
  g_enginePaused = 0;
  g_runWhileInactive = 1;
  g_soundFocusPaused = 0;
  ASSERT_EQ(Snd_InitQueue(), 0);
  g_soundRoot = static_cast<TreeNode*>(Mem_AllocZero(sizeof(TreeNode)));
  Obj_NewSoundPayload(g_soundRoot);
  strcpy(g_soundNameBase, "S0");
  TreeNode* s0 = Obj_Create(g_soundRoot, "S0", 1, 1);
  ASSERT_NE(Obj_NewSoundPayload(s0), nullptr);
  TreeNode* n = Obj_Create(g_soundRoot, "S0/long", 0, 1);
  SoundObject* so = Obj_NewSoundPayload(n);
  ASSERT_NE(so, nullptr);

  const int64_t frames = 48000 * 60 + 48 * 5;   // end points are whole milliseconds
  std::vector<uint8_t> wav = Wav(2, 48000, 16, FrameNumberPcm(frames));
  uint8_t* data = static_cast<uint8_t*>(Mem_AllocZero(wav.size()));
  memcpy(data, wav.data(), wav.size());
  so->format = 2;
  Snd_QueueWithData(n, SND_CMD_LOAD, 0, "long.wav", true, data, uint32_t(wav.size()));
  Snd_ServicePass();
  ASSERT_EQ(so->state, SND_LOADED);
  so->playLimit = 1;
  Snd_QueueCommand(n, SND_CMD_LOOP_COUNT, 1, nullptr);
  Snd_QueueCommand(n, SND_CMD_PLAY, 0, nullptr);
  // The loop of the sound thread: a pass, 20 ms of sleep. The ceiling is
  // generous: the device only ever runs slower than twice real time.
  uint32_t start = Plat_TimeMs();
  while (so->state != SND_IDLE && Plat_TimeMs() - start < 10u * 60 * 1000) {
    Snd_ServicePass();
    Plat_SleepMs(20);
  }
  EXPECT_EQ(so->state, SND_IDLE);
  Plat_SleepMs(200);   // the device writes some silence after the end
  Plat_SndRelease(g_directSound);   // closes the file
  g_directSound = nullptr;
  Plat_SndUseBackend(nullptr);
  g_cfgSoundOn = savedSoundOn;
  Snd_DrainCommands();
  Snd_DeleteObject(n);
  Snd_DeleteObject(s0);
  Obj_FreeSoundPayload(static_cast<SoundObject*>(g_soundRoot->payload));
  Obj_FreeNode(g_soundRoot);
  g_soundRoot = nullptr;

  std::vector<int16_t> disk = ReadRaw(path);
  unlink(path.c_str());
  FrameRun run = CheckFrameRun(FrameNumbers(disk), frames);
  printf("device frames %zu, first heard file frame %ld, misplaced %ld\n", disk.size() / 2, long(run.firstFrame),
         long(run.misplaced));
  // A play without a fade time stays muted until the next pass sets its
  // volume: the first frames pass silent, in their places.
  EXPECT_GE(run.firstFrame, 0);
  EXPECT_LT(run.firstFrame, 12000);
  EXPECT_EQ(run.misplaced, 0) << "first at output frame " << run.firstMisplacedAt << " of " << disk.size() / 2;
}

}  // namespace

#endif
