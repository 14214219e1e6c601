// The desktop sound device through SDL's disk audio driver: what the device
// is handed is exactly what the capture backend mixes for the same buffer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound/plat_sound.h"
#include "platform/time/plat_time.h"
#include "tests/support/event_wait.h"

#ifdef ZT_HAVE_SDL

namespace {

constexpr int FRAMES = 4800;

SndBuffer* MakePattern(SndDevice* dev, SndWaveFormat* f) {
  f->formatTag = 1;
  f->channels = 2;
  f->samplesPerSec = 48000;
  f->blockAlign = 4;
  f->avgBytesPerSec = 48000 * 4;
  f->bitsPerSample = 16;
  SndBufferDesc d{20, 0x180E8, FRAMES * 4, f};
  SndBuffer* b = nullptr;
  if (Plat_SndCreateBuffer(dev, &d, &b) != SND_OK) return nullptr;
  std::vector<int16_t> s(FRAMES * 2);
  for (int i = 0; i < FRAMES; i++) {
    s[i * 2] = int16_t(1000 + i * 5);
    s[i * 2 + 1] = int16_t(-1000 - i * 3);
  }
  void *p1, *p2;
  uint32_t n1, n2;
  if (Plat_SndBufLock(b, 0, FRAMES * 4, &p1, &n1, &p2, &n2) != SND_OK) return nullptr;
  memcpy(p1, s.data(), n1);
  Plat_SndBufUnlock(b, p1, n1, p2, n2);
  Plat_SndBufSetVolume(b, -602);
  Plat_SndBufSetPan(b, 1500);
  return b;
}

TEST(SoundSdlTest, DiskDriverWritesWhatTheCaptureBackendMixes) {
  std::string path = "/tmp/zt_sound_disk_" + std::to_string(getpid()) + ".raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "1", 1);
  Plat_SndUseBackend(Plat_SndSdlBackend());
  SndDevice* dev = nullptr;
  int32_t hr = Plat_SndCreate(&dev, nullptr);
  unsetenv("SDL_AUDIODRIVER");
  if (hr != SND_OK) {
    Plat_SndUseBackend(nullptr);
    GTEST_SKIP() << "SDL disk audio driver not available";
  }
  SndWaveFormat f;
  SndBuffer* b = MakePattern(dev, &f);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(Plat_SndBufPlay(b, SND_PLAY_LOOPING), SND_OK);
  // The disk driver pulls a period at a time; wait until the cursor has gone
  // round the buffer more than once.
  uint32_t seen = 0, play = 0, write = 0;
  WaitForEvent([&] {
    uint32_t before = play;
    Plat_SndBufGetPosition(b, &play, &write);
    if (play < before) seen++;
    return seen >= 3;
  });
  Plat_SndBufStop(b);
  Plat_SndRelease(dev);   // also closes the file
  Plat_SndUseBackend(nullptr);
  ASSERT_GE(seen, 3u) << "the device never pulled";

  std::vector<int16_t> disk;
  FILE* fp = fopen(path.c_str(), "rb");
  ASSERT_NE(fp, nullptr);
  int16_t pair[2];
  while (fread(pair, sizeof pair, 1, fp) == 1) {
    disk.push_back(pair[0]);
    disk.push_back(pair[1]);
  }
  fclose(fp);
  unlink(path.c_str());
  size_t first = 0;
  while (first < disk.size() && disk[first] == 0) first++;
  first &= ~size_t(1);
  ASSERT_GE(disk.size() - first, size_t(FRAMES) * 2 * 2);

  // The same buffer mixed by the capture backend for two loops.
  Plat_ClockSetManual(true);
  Plat_SndUseBackend(Plat_SndCaptureBackend());
  Plat_SndSetClockedRate(48000);
  ASSERT_EQ(Plat_SndCreate(&dev, nullptr), SND_OK);
  b = MakePattern(dev, &f);
  ASSERT_NE(b, nullptr);
  Plat_SndBufPlay(b, SND_PLAY_LOOPING);
  Plat_ClockAdvance(200);
  std::vector<int16_t> cap = Plat_SndCaptured();
  Plat_SndRelease(dev);
  Plat_SndUseBackend(nullptr);
  Plat_ClockSetManual(false);
  ASSERT_EQ(cap.size(), size_t(FRAMES) * 2 * 2);
  for (size_t i = 0; i < cap.size(); i++) ASSERT_EQ(disk[first + i], cap[i]) << "sample " << i;
}

}  // namespace

#endif
