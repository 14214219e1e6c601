// A real engine process playing looped music ends on a termination signal:
// exit 0, on the capture device headless and on the desktop
// device (its disk driver) in a real window.
#include "tests/app/engine_process.h"

#include "tests/media/sound_test_support.h"
#include "tests/support/event_wait.h"

namespace {

const char MUSIC_GAME[] =
    ".project width=320 height=240 sound=1\n"
    ".script 0 \"main.zts\"\n"
    "SYSTEM_START:\n"
    "  sound_object name=\"bgm\", file=\"bgm/m\", play=1\n"
    "again:\n"
    "  wait frames=1\n"
    "  jump label=\"again\"\n";

void WriteMusicGame(const GameFolder& game) {
  std::vector<PackWriterEntry> entries;
  for (auto& f : Harness_Files(MUSIC_GAME)) {
    PackWriterEntry e;
    e.name = f.first;
    e.data = f.second;
    entries.push_back(e);
  }
  PackWriterEntry music;
  music.name = "bgm/m.ogg";
  music.data = sndtest::EncodeOgg(2, 44100, sndtest::Sine(2, 44100, 0.5));
  ASSERT_FALSE(music.data.empty());
  entries.push_back(music);
  std::vector<uint8_t> pack;
  std::string err;
  ASSERT_TRUE(PackWriter_Build(entries, PackWriterOptions{}, &pack, nullptr, &err)) << err;
  ASSERT_TRUE(PackWriter_WriteFile((game.path + "/game.zpf").c_str(), pack, &err)) << err;
}

// Environment variables set for the processes started while it lives.
struct ScopedEnv {
  std::vector<std::string> names;
  void Set(const char* name, const std::string& value) {
    setenv(name, value.c_str(), 1);
    names.push_back(name);
  }
  ~ScopedEnv() {
    for (auto& n : names) unsetenv(n.c_str());
  }
};

bool HasSound(const std::string& bytes) {
  for (char c : bytes)
    if (c != 0) return true;
  return false;
}

TEST(SoundQuit, HeadlessCaptureEndsOnSignal) {
  GameFolder game;
  std::string exe = game.CopyEngine();
  WriteMusicGame(game);
  ScopedEnv env;
  env.Set("ZT_SOUND", "capture");
  Running r = Start(exe, {}, game.path + "/stderr.txt");
  // A slow start-up (a sanitizer build on a busy machine) must not meet the
  // signal before the engine handles it; then past the first loop of the
  // half-second music.
  ASSERT_TRUE(WaitUntilCatching(r, SIGTERM, EVENT_CEILING_MS)) << game.Read("stderr.txt");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(StillRunning(r)) << game.Read("stderr.txt");
  kill(r.pid, SIGTERM);
  // Ends; how fast is the machine's business.
  EXPECT_EQ(Wait(r, EVENT_CEILING_MS), 0) << game.Read("stderr.txt");
}

TEST(SoundQuit, MissingDeviceIsReportedOnceAndTheGameGoesOnWithoutSound) {
#ifndef ZT_TEST_ENGINE_WINDOW
  GTEST_SKIP() << "this build has no desktop backend, whose sound device is asked for";
#endif
  GameFolder game;
  std::string exe = game.CopyEngine();
  WriteMusicGame(game);
  ScopedEnv env;
  env.Set("ZT_SOUND", "sdl");
  env.Set("SDL_AUDIODRIVER", "zt_no_such_driver");
  Running r = Start(exe, {}, game.path + "/stderr.txt");
  ASSERT_TRUE(WaitUntilCatching(r, SIGTERM, EVENT_CEILING_MS)) << game.Read("stderr.txt");
  // The report of the device's start-up (the setting "sound on" without its
  // own message), then the game runs on with its sound commands doing nothing.
  const std::string report = "サウンド機能が無効になっています。";
  bool reported = false;
  WaitForEvent([&] {
    reported = game.Read("stderr.txt").find(report) != std::string::npos;
    return reported || !StillRunning(r);
  });
  ASSERT_TRUE(reported) << game.Read("stderr.txt");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(StillRunning(r)) << game.Read("stderr.txt");
  std::string err = game.Read("stderr.txt");
  EXPECT_EQ(err.find(report, err.find(report) + 1), std::string::npos) << err;
  kill(r.pid, SIGTERM);
  EXPECT_EQ(Wait(r, EVENT_CEILING_MS), 0) << game.Read("stderr.txt");
}

TEST(SoundQuit, DesktopDeviceInAWindowEndsOnSignal) {
#ifndef ZT_TEST_X11
  GTEST_SKIP() << "this build has no desktop backend";
#endif
  const char* display = getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs a display (run under Xvfb)";
  GameFolder game;
  std::string exe = game.CopyEngine();
  WriteMusicGame(game);
  std::string out = game.path + "/audio.raw";
  ScopedEnv env;
  env.Set("ZT_SOUND", "sdl");
  env.Set("SDL_AUDIODRIVER", "disk");
  env.Set("SDL_DISKAUDIOFILE", out);
  Running r = Start(exe, {}, game.path + "/stderr.txt", Backend::Window);
  // The music reaches the device (the silent ROOT object alone writes zeros)
  // and plays on past its loop: a second of it at the widest format a device
  // may take (48 kHz, two channels, 32-bit samples) follows the first sound.
  const size_t SECOND_AT_MOST = 48000 * 2 * 4;
  bool looped = WaitForEvent([&] {
    if (!StillRunning(r)) return true;
    std::string audio = game.Read("audio.raw");
    for (size_t i = 0; i < audio.size(); i++)
      if (audio[i] != 0) return audio.size() - i >= SECOND_AT_MOST;
    return false;
  }, EVENT_CEILING_MS, 50);
  ASSERT_TRUE(looped) << game.Read("stderr.txt");
  ASSERT_TRUE(HasSound(game.Read("audio.raw"))) << game.Read("stderr.txt");
  ASSERT_TRUE(StillRunning(r)) << game.Read("stderr.txt");
  kill(r.pid, SIGTERM);
  // Ends; how fast is the machine's business.
  EXPECT_EQ(Wait(r, EVENT_CEILING_MS), 0) << game.Read("stderr.txt");
}

}  // namespace
