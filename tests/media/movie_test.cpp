// Commands 70-72 and the movie layer under them: the probe, the rectangles
// and volume laws of both players, real MPEG-1 files played to their end on
// the headless backend (pictures, sound, end messages), and the failures.
#include "media/movie.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "core/obj_tree.h"
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/err.h"
#include "core/settings.h"
#include "display/present.h"
#include "display/window.h"
#include "platform/plat_backend.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/movie/plat_movie.h"
#include "platform/sound/plat_sound.h"
#include "platform/time/plat_time.h"
#include "platform/window/plat_window.h"
#include "script/var.h"
#include "tests/support/script_harness.h"
#include "tools/lib/movie_writer.h"

namespace {

enum : uint32_t { I = 1000 };

const char TEXT[] = R"(
.error 101510 "EMPTYNAME"
.error 101520 "PLAYFAILED"
.vartable max=1100
.var i 1000 int[1]
.script 0 "main.txt"
start:
)";

constexpr int LW = 64, LH = 32;   // logical size of the main window
const std::vector<uint32_t> COLOURS = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff, 0x000000, 0xffff00, 0x00ffff, 0xff00ff,
                                       0x804020, 0x208040, 0x402080, 0xc0c0c0, 0x606060, 0xff8000, 0x0080ff, 0x80ff00};

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

class MovieTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/zt_movie_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir = folder;
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    previous = here;
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_TRUE(Plat_UseBackend(Plat_HeadlessBackend()));
    Harness_Reset();
    Plat_DialogLogClear();
    Err_ResetForTest();
    Plat_ClockSetManual(true);
    Plat_ClockSet(1000);
    saved[0] = g_cfgUseDirectShow;
    saved[1] = g_cfgFullScreenScale;
    g_windows[0].logicalWidth = LW;
    g_windows[0].logicalHeight = LH;
    PlatWindowDesc d{};
    d.className = "movie";
    d.title = "movie";
    d.width = LW;
    d.height = LH;
    d.proc = Wnd_MainProc;
    d.user = &g_windows[0];
    g_windows[0].handle = Plat_WindowCreate(&d);
    ASSERT_NE(g_windows[0].handle, nullptr);
    g_clientSize = {LW, LH};
    g_outputSize = {LW, LH};
    g_outputOffset = {0, 0};
    g_movieRect[0] = g_movieRect[1] = g_movieRect[2] = g_movieRect[3] = 0;
    g_movieVolume = 256;
    g_moviePlaying = 0;
    g_mciMovieWindow = 0;
    g_movieFileName[0] = 0;
    g_quitRequested = 0;
  }
  void TearDown() override {
    Movie_DshowRelease();
    Movie_MciClose();
    MovieGraph_SetFailingStep(MG_STEP_NONE);
    Plat_MovieSetSoundDevice(nullptr);
    if (device) Plat_SndRelease(device);
    Plat_SndUseBackend(nullptr);
    PlatMsg m;
    while (Plat_PeekMessage(&m, true)) {}
    Plat_ShutdownBackend();
    g_windows[0].handle = nullptr;
    g_cfgUseDirectShow = saved[0];
    g_cfgFullScreenScale = saved[1];
    Plat_ClockSetManual(false);
    Err_ResetForTest();
    Harness_Reset();
    g_quitRequested = 0;
    for (auto& f : files) unlink(f.c_str());
    if (chdir(previous.c_str()) == 0) rmdir(dir.c_str());
  }
  int Run(const std::string& line) {
    AsmProgram p;
    std::string error;
    if (!Asm_Assemble(std::string(TEXT) + line + "\n", Harness_CommandTable(), &p, &error)) {
      ADD_FAILURE() << error;
      return -99;
    }
    AsmFiles built = Asm_BuildFiles(p);
    EXPECT_EQ(Harness_Install(built), 0);
    g_quitRequested = 0;
    return Harness_Run(0, 0);
  }
  int64_t Query(const std::string& params) {
    Var_SetNumber(I, 0, -77);
    EXPECT_EQ(Run("movie_query " + params + ", out=i[0]"), 0);
    return Var_GetInt(I, 0);
  }
  // A file in the current folder, removed after the test.
  std::string Temp(const std::string& name, const std::vector<uint8_t>& bytes) {
    WriteFile(name, bytes);
    files.push_back(name);
    return name;
  }
  std::string Mpeg(const std::string& name, bool sound) {
    MovieSpec s;
    s.width = 32;
    s.height = 16;
    s.colours = COLOURS;
    s.sound = sound;
    std::string error;
    EXPECT_TRUE(MovieWriter_Mpeg1(name, s, &error)) << error;
    files.push_back(name);
    return name;
  }
  // Window messages waiting, dispatched to the window procedure; the ones
  // with this number are counted.
  int Dispatch(uint32_t message) {
    int n = 0;
    PlatMsg m;
    while (Plat_PeekMessage(&m, true)) {
      if (m.message == message) n++;
      Plat_DispatchMessage(&m);
    }
    return n;
  }
  // The framebuffer pixel (B, G, R) at (x, y) as 0xRRGGBB.
  uint32_t Pixel(int x, int y) {
    int w = 0, h = 0;
    const uint8_t* fb = Plat_WindowFramebuffer(g_windows[0].handle, &w, &h);
    if (!fb || x >= w || y >= h) return 0xdeadbeef;
    const uint8_t* p = fb + (size_t(y) * w + x) * 4;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  static bool Near(uint32_t a, uint32_t b, int tolerance = 24) {
    for (int s = 0; s < 24; s += 8)
      if (std::abs(int((a >> s) & 255) - int((b >> s) & 255)) > tolerance) return false;
    return true;
  }
  bool DialogHas(const char* text) {
    for (auto& e : Plat_DialogLog())
      if (e.text.find(text) != std::string::npos) return true;
    return false;
  }
  uint8_t saved[2] = {};
  SndDevice* device = nullptr;
  std::vector<std::string> files;
  std::string dir, previous;
};

// ---- probe, geometry, volume ----

TEST_F(MovieTest, ProbeReadsTheFirstFiveBytes) {
  struct Case {
    std::vector<uint8_t> bytes;
    int want;
  } cases[] = {
      {{0, 0, 1, 0xBA, 0x21, 9, 9}, 1}, {{0, 0, 1, 0xBA, 0x2F}, 1},   {{0, 0, 1, 0xBA, 0x44, 1}, 2},
      {{0, 0, 1, 0xBA, 0x7F}, 2},       {{0, 0, 1, 0xBA, 0xC4}, 255}, {{'R', 'I', 'F', 'F', 1, 2, 3, 4}, 255},
      {{0, 0, 1, 0xBA}, 255},           {{}, 255},                    {{0, 0, 1, 0xB3, 0x21}, 255},
  };
  for (auto& c : cases) {
    Temp("probe.mpg", c.bytes);
    // Any letter case and backslashes find the file.
    EXPECT_EQ(Movie_ProbeMpeg(".\\PROBE.MPG"), c.want) << int(c.bytes.size());
  }
  EXPECT_EQ(Movie_ProbeMpeg("missing.mpg"), 0);
  // Command 72 parameter 6 goes through the project folder.
  Temp("q.mpg", {0, 0, 1, 0xBA, 0x44});
  std::string saveFolder = g_projectFolder;
  snprintf(g_projectFolder, sizeof g_projectFolder, ".\\");
  EXPECT_EQ(Query("file=\"Q.MPG\""), 2);
  EXPECT_EQ(Query("file=\"none.mpg\""), 0);
  snprintf(g_projectFolder, sizeof g_projectFolder, "%s", saveFolder.c_str());
}

TEST_F(MovieTest, RectanglesOfBothPlayers) {
  struct Case {
    const char* what;
    int64_t lw, lh, outW, outH, offX, offY, clientW, clientH;
    int scale;
    int32_t rect[4];
    MovieBox dshow, mci;
  } cases[] = {
      {"same size", 64, 32, 64, 32, 0, 0, 64, 32, 0, {0, 0, 64, 32}, {0, 0, 64, 32}, {0, 0, 64, 32}},
      {"doubled: graph scales position, device only size", 64, 32, 128, 64, 0, 0, 128, 64, 0, {10, 4, 20, 8},
       {20, 8, 40, 16}, {10, 4, 40, 16}},
      {"offset output", 64, 32, 128, 64, 16, 8, 160, 80, 1, {10, 4, 20, 8}, {36, 16, 40, 16}, {26, 12, 40, 16}},
      // Cover scaling: the device's area is the fitted picture, not the output.
      {"cover, wide client", 64, 32, 200, 100, -20, -10, 160, 60, 2, {0, 0, 64, 32}, {-20, -10, 200, 100},
       {20, 0, 120, 60}},
      {"cover, tall client", 64, 32, 200, 100, -20, -10, 100, 100, 2, {8, 0, 32, 16}, {5, -10, 100, 50},
       {8, 25, 50, 25}},
      {"no logical size: sizes unscaled", 0, 0, 100, 50, 0, 0, 100, 50, 0, {3, 4, 5, 6}, {3, 4, 5, 6}, {3, 4, 5, 6}},
      // Products beyond 32 bits stay right.
      {"huge rectangle", 64, 32, 4096, 4096, 0, 0, 4096, 4096, 0, {0, 0, 2000000000, 1000000000},
       {0, 0, 128000000000, 128000000000}, {0, 0, 128000000000, 128000000000}},
  };
  for (auto& c : cases) {
    g_windows[0].logicalWidth = c.lw;
    g_windows[0].logicalHeight = c.lh;
    g_outputSize = {c.outW, c.outH};
    g_outputOffset = {c.offX, c.offY};
    g_clientSize = {c.clientW, c.clientH};
    g_cfgFullScreenScale = uint8_t(c.scale);
    MovieBox d = Movie_DshowBox(c.rect), m = Movie_MciBox(c.rect);
    EXPECT_EQ(d.x, c.dshow.x) << c.what;
    EXPECT_EQ(d.y, c.dshow.y) << c.what;
    EXPECT_EQ(d.width, c.dshow.width) << c.what;
    EXPECT_EQ(d.height, c.dshow.height) << c.what;
    EXPECT_EQ(m.x, c.mci.x) << c.what;
    EXPECT_EQ(m.y, c.mci.y) << c.what;
    EXPECT_EQ(m.width, c.mci.width) << c.what;
    EXPECT_EQ(m.height, c.mci.height) << c.what;
  }
}

TEST_F(MovieTest, VolumeLawsOfBothPlayers) {
  struct Case {
    int32_t v, db, linear;
  } cases[] = {{0, -10000, 0}, {-5, -10000, -19}, {1, -9632, 3}, {128, -1204, 500}, {255, -6, 996}, {256, 0, 1000}};
  for (auto& c : cases) {
    EXPECT_EQ(Movie_DshowVolume(c.v), c.db) << c.v;
    EXPECT_EQ(Movie_MciVolume(c.v), c.linear) << c.v;
  }
  // The device gets the string with the linear value.
  g_cfgUseDirectShow = 0;
  Mpeg("v.mpg", false);
  EXPECT_EQ(Run("movie_play file=\"v.mpg\", mode=1, volume=128"), 0);
  EXPECT_STREQ(Movie_MciLastCommand(), "setaudio ztmcimovie volume to 500");
  EXPECT_EQ(Plat_MovieVolume(Plat_MciPlayer("ztmcimovie")), -602);
  // The graph gets hundredths of a decibel.
  g_cfgUseDirectShow = 1;
  EXPECT_EQ(Run("movie_play file=\"v.mpg\", mode=1, volume=0"), 0);
  ASSERT_NE(Plat_MciPlayer("ztmcimovie"), nullptr);   // command 71 has not closed the device
  EXPECT_EQ(Run("movie_stop"), 0);
  EXPECT_EQ(g_movieVolume, 256);
}

// ---- the commands ----

TEST_F(MovieTest, RectangleParametersAndQueries) {
  Mpeg("r.mpg", false);
  g_cfgUseDirectShow = 1;
  // Without parameters 2..5 the movie fills the logical screen.
  EXPECT_EQ(Run("movie_play file=\"R.MPG\""), 0);
  EXPECT_STREQ(g_movieFileName, "r.mpg");
  struct Case {
    const char* line;
    int64_t x, y, w, h;
  } cases[] = {
      {"movie_play x=5, y=6, width=7, height=8", 5, 6, 7, 8},
      {"movie_play x+=10", 15, 6, 7, 8},
      {"movie_play width*=3, height-=2", 15, 6, 21, 6},
      // A new file puts back what is not given.
      {"movie_play file=\"r.mpg\", y=3", 0, 3, LW, LH},
      // A missing file changes the rectangle but nothing else.
      {"movie_play file=\"nothing.mpg\", x=9", 9, 0, LW, LH},
  };
  for (auto& c : cases) {
    EXPECT_EQ(Run(c.line), 0) << c.line;
    EXPECT_EQ(Query("x=1"), c.x) << c.line;
    EXPECT_EQ(Query("y=1"), c.y) << c.line;
    EXPECT_EQ(Query("width=1"), c.w) << c.line;
    EXPECT_EQ(Query("height=1"), c.h) << c.line;
  }
  EXPECT_STREQ(g_movieFileName, "r.mpg");
  EXPECT_EQ(Query("volume=1"), 256);
  EXPECT_EQ(Query("playing=1"), 0);
  EXPECT_EQ(Query("volume=1, x=1"), 9);   // the first given in parameter order
}

// ---- real files played to their end ----

TEST_F(MovieTest, GraphPlaysAnMpegFileToItsEnd) {
  if (!Plat_MovieAvailable()) GTEST_SKIP() << "no movie libraries in this build";
  Mpeg("Clip.MPG", false);
  g_cfgUseDirectShow = 1;
  g_outputSize = {128, 64};
  g_clientSize = {128, 64};
  Plat_HeadlessSetClientSize(g_windows[0].handle, 128, 64);
  EXPECT_EQ(Run("movie_play file=\"CLIP.MPG\", mode=1, x=16, y=8, width=32, height=16"), 0);
  EXPECT_EQ(g_moviePlaying, 1);
  EXPECT_TRUE(Plat_DialogLog().empty());
  // Frame k is due at k * 40 ms; the picture sits at (32, 16) size 64 x 32.
  int ends = 0;
  for (int k = 0; k < 16; k++) {
    Plat_ClockSet(1000 + uint32_t(k) * 40 + 20);
    Movie_Pump(false);
    EXPECT_TRUE(Near(Pixel(64, 32), COLOURS[size_t(k)])) << k << " " << std::hex << Pixel(64, 32);
    EXPECT_EQ(Pixel(8, 8), 0u) << "outside the rectangle";
    ends += Dispatch(MOVIE_GRAPH_MESSAGE);
  }
  EXPECT_EQ(ends, 0);
  EXPECT_EQ(g_moviePlaying, 1);
  Plat_ClockSet(1000 + 16 * 40 + 5);
  Movie_Pump(false);
  EXPECT_EQ(Dispatch(MOVIE_GRAPH_MESSAGE), 1);
  EXPECT_EQ(g_moviePlaying, 0);
  EXPECT_EQ(Query("playing=1"), 0);
  // The end released the graph: a later event message finds none.
  Plat_PostMessage(g_windows[0].handle, MOVIE_GRAPH_MESSAGE, 0, 0);
  EXPECT_EQ(Dispatch(MOVIE_GRAPH_MESSAGE), 1);
}

TEST_F(MovieTest, DevicePlaysAnMpegFileAndNotifiesItsEnd) {
  if (!Plat_MovieAvailable()) GTEST_SKIP() << "no movie libraries in this build";
  Mpeg("dev.mpg", false);
  g_cfgUseDirectShow = 0;
  EXPECT_EQ(Run("movie_play file=\"dev.mpg\", mode=1, x=32, width=32"), 0);
  EXPECT_EQ(g_moviePlaying, 1);
  EXPECT_EQ(g_mciMovieWindow, 1);
  // The put rectangle holds edges: the picture covers x 32..63 only.
  Plat_ClockSet(1000 + 5 * 40 + 20);
  Movie_Pump(false);
  EXPECT_TRUE(Near(Pixel(40, 10), COLOURS[5]));
  EXPECT_TRUE(Near(Pixel(63, 31), COLOURS[5]));
  EXPECT_EQ(Pixel(31, 10), 0u);
  // Stopping keeps the position and owes an aborted notification, which
  // ends nothing.
  EXPECT_EQ(Run("movie_play mode=0"), 0);
  EXPECT_EQ(g_moviePlaying, 0);
  EXPECT_EQ(Dispatch(PLAT_MM_MCINOTIFY), 1);
  // Played again, the notification at the end clears the flag.
  EXPECT_EQ(Run("movie_play mode=1"), 0);
  EXPECT_EQ(g_moviePlaying, 1);
  for (uint32_t t = 1300; t < 2200; t += 50) {
    Plat_ClockSet(t);
    Movie_Pump(false);
    if (Dispatch(PLAT_MM_MCINOTIFY) != 0) break;
  }
  EXPECT_EQ(g_moviePlaying, 0);
  EXPECT_EQ(g_mciMovieWindow, 1);   // only command 71 clears it
  EXPECT_EQ(Run("movie_stop"), 0);
  EXPECT_EQ(g_mciMovieWindow, 0);
  EXPECT_EQ(Plat_MciPlayer("ztmcimovie"), nullptr);
}

TEST_F(MovieTest, MovieSoundReachesTheMixerAtItsVolume) {
  if (!Plat_MovieAvailable()) GTEST_SKIP() << "no movie libraries in this build";
  Plat_SndUseBackend(Plat_SndCaptureBackend());
  ASSERT_EQ(Plat_SndCreate(&device, nullptr), SND_OK);
  Plat_MovieSetSoundDevice(device);
  Mpeg("tone.mpg", true);
  g_cfgUseDirectShow = 1;
  auto level = [&](int volume) {
    Plat_SndClearCaptured();
    EXPECT_EQ(Run("movie_play file=\"tone.mpg\", mode=1, volume=" + std::to_string(volume)), 0);
    double sum = 0;
    size_t count = 0;
    for (uint32_t step = 0; step < 12; step++) {
      Plat_ClockAdvance(40);
      Movie_Pump(false);
      Plat_SndPump();
    }
    for (int16_t s : Plat_SndCaptured()) {
      sum += double(s) * s;
      count++;
    }
    Movie_DshowRelease();
    return count ? std::sqrt(sum / double(count)) : 0.0;
  };
  double full = level(256), half = level(128), none = level(0);
  EXPECT_GT(full, 1000.0);
  // 128 is about -12 dB: a quarter of the amplitude.
  EXPECT_NEAR(half / full, 0.25, 0.06);
  EXPECT_LT(none, 1.0);
}

TEST_F(MovieTest, AStoppedMovieStaysShownUntilItsRelease) {
  if (!Plat_MovieAvailable()) GTEST_SKIP() << "no movie libraries in this build";
  Mpeg("still.mpg", false);
  for (int player : {1, 0}) {
    SCOPED_TRACE(player ? "graph" : "device");
    g_cfgUseDirectShow = uint8_t(player);
    ASSERT_EQ(Run("movie_play file=\"still.mpg\", mode=1"), 0);
    Plat_ClockSet(Plat_TimeMs() + 5 * 40 + 20);
    Movie_Pump(false);
    ASSERT_TRUE(Near(Pixel(20, 10), COLOURS[5])) << std::hex << Pixel(20, 10);
    EXPECT_EQ(Run("movie_play mode=0"), 0);
    EXPECT_EQ(g_moviePlaying, 0);
    // Frame ticks go on: the engine draws and presents its own picture
    // again, and the stopped movie's picture stays over it.
    TreeNode* tasks = g_taskRoot;
    g_taskRoot = nullptr;
    uint32_t savedFps = g_fps;
    g_fps = 1000;
    for (int i = 0; i < 5; i++) {
      Plat_ClockAdvance(40);
      ASSERT_EQ(App_FrameTick(), 0);
      Dispatch(0xFFFFFFFFu);
      EXPECT_TRUE(Near(Pixel(20, 10), COLOURS[5])) << i << " " << std::hex << Pixel(20, 10);
    }
    g_fps = savedFps;
    g_taskRoot = tasks;
    EXPECT_EQ(Run("movie_stop"), 0);
    if (player == 1) {
      // The release takes it away: the engine draws the whole window again.
      Plat_ClockAdvance(40);
      App_FrameTick();
      EXPECT_FALSE(Near(Pixel(20, 10), COLOURS[5])) << std::hex << Pixel(20, 10);
    }
  }
}

TEST_F(MovieTest, TheMovieSoundIsHeardToItsEnd) {
  // A 4.0 s tone (100 pictures at 25 a second): the end of the movie comes
  // after its last sound was played, not at the clock's reading alone.
  if (!Plat_MovieAvailable()) GTEST_SKIP() << "no movie libraries in this build";
  Plat_SndUseBackend(Plat_SndCaptureBackend());
  ASSERT_EQ(Plat_SndCreate(&device, nullptr), SND_OK);
  Plat_MovieSetSoundDevice(device);
  MovieSpec spec;
  spec.width = 32;
  spec.height = 16;
  for (int i = 0; i < 100; i++) spec.colours.push_back(COLOURS[size_t(i) % COLOURS.size()]);
  spec.sound = true;
  std::string error;
  ASSERT_TRUE(MovieWriter_Mpeg1("long.mpg", spec, &error)) << error;
  files.push_back("long.mpg");
  g_cfgUseDirectShow = 1;
  Plat_SndClearCaptured();
  ASSERT_EQ(Run("movie_play file=\"long.mpg\", mode=1"), 0);
  // Frame ticks at uneven steps, as a loaded machine runs them.
  static const uint32_t steps[] = {16, 17, 33, 16, 50, 17, 16, 70};
  int ticks = 0;
  for (uint32_t i = 0; g_moviePlaying && ticks < 2000; i++, ticks++) {
    Plat_ClockAdvance(steps[i % 8]);
    Movie_Pump(false);
    Dispatch(MOVIE_GRAPH_MESSAGE);
  }
  EXPECT_EQ(g_moviePlaying, 0);
  Plat_ClockAdvance(500);
  std::vector<int16_t> out = Plat_SndCaptured();
  size_t first = out.size(), last = 0;
  for (size_t i = 0; i < out.size(); i += 2)
    if (std::abs(int(out[i])) > 2000) {
      first = std::min(first, i / 2);
      last = i / 2;
    }
  ASSERT_LT(first, last);
  double heard = double(last - first + 1) / 48000.0;
  EXPECT_NEAR(heard, 4.0, 0.03);
}

// ---- failures ----

TEST_F(MovieTest, FailuresReportAndLeaveNothingPlaying) {
  Temp("bad.mpg", std::vector<uint8_t>(300, 0x5a));
  // The graph: an empty name and an unreadable file are reported, not fatal.
  g_cfgUseDirectShow = 1;
  EXPECT_EQ(Run("movie_play mode=1"), -1);
  EXPECT_TRUE(DialogHas("EMPTYNAME"));
  Err_ResetForTest();
  EXPECT_EQ(Run("movie_play file=\"bad.mpg\", mode=1"), -1);
  EXPECT_TRUE(DialogHas("PLAYFAILED"));
  EXPECT_EQ(g_moviePlaying, 0);
  EXPECT_EQ(g_quitRequested, 0);
  // The device: a failed open plays nothing, and nothing waits for its end.
  g_cfgUseDirectShow = 0;
  Plat_DialogLogClear();
  EXPECT_EQ(Run("movie_play file=\"bad.mpg\", mode=1"), 0);
  EXPECT_EQ(g_mciMovieWindow, 0);
  EXPECT_EQ(g_moviePlaying, 0);
  EXPECT_TRUE(Plat_DialogLog().empty());
  // A missing file does nothing at all.
  EXPECT_EQ(Run("movie_play file=\"gone.mpg\", mode=1"), 0);
  EXPECT_STREQ(g_movieFileName, "bad.mpg");
}

// A sound file opened as a movie: a WAV of a square wave whose header claims
// the given rate. A rate no sound has (above a gigahertz, from a damaged or
// hostile header of a few bytes) is refused before the resampler is set up
// for it; a file with nothing else to play then does not open at all.
std::vector<uint8_t> SquareWav(uint32_t rate, uint32_t samples) {
  std::vector<uint8_t> b;
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i))); };
  auto u16 = [&](uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  u32(36 + samples * 2);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  u16(1);          // PCM
  u16(1);          // mono
  u32(rate);
  u32(rate * 2);   // bytes a second (wraps for the hostile rate, as such a header would)
  u16(2);
  u16(16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  u32(samples * 2);
  for (uint32_t k = 0; k < samples; k++) u16(uint16_t((k / 50) % 2 ? 12000 : -12000));
  return b;
}

TEST_F(MovieTest, SoundRatesFromTheFileAreBoundedTable) {
  if (!Plat_MovieAvailable()) GTEST_SKIP() << "no movie libraries in this build";
  struct Case {
    uint32_t rate;
    bool opens;
  } cases[] = {{44100, true}, {384000, true}, {384001, false}, {2000000000u, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    std::vector<uint8_t> wav = SquareWav(c.rate, 4410);
    PlatMovie* m = Plat_MovieOpenBytes(wav.data(), wav.size());
    EXPECT_EQ(m != nullptr, c.opens);
    if (m) {
      EXPECT_GT(Plat_MovieLengthMs(m), 0u);
      Plat_MovieClose(m);
    }
  }
}

TEST_F(MovieTest, EveryFailingGraphStepGivesThePlayError) {
  if (!Plat_MovieAvailable()) GTEST_SKIP() << "no movie libraries in this build";
  Mpeg("steps.mpg", false);
  const MovieGraphStep steps[] = {MG_STEP_CREATE,     MG_STEP_RENDER, MG_STEP_OWNER,  MG_STEP_STYLE,
                                  MG_STEP_POSITION,   MG_STEP_VISIBLE, MG_STEP_FOREGROUND, MG_STEP_NOTIFY,
                                  MG_STEP_RUN};
  for (MovieGraphStep s : steps) {
    MovieGraph_SetFailingStep(s);
    EXPECT_EQ(Movie_DshowPlay(g_windows[0].handle, "steps.mpg", 0, 0, 8, 8, 256), -2) << int(s);
  }
  MovieGraph_SetFailingStep(MG_STEP_NONE);
  EXPECT_EQ(Movie_DshowPlay(g_windows[0].handle, "", 0, 0, 8, 8, 256), -1);
  EXPECT_EQ(Movie_DshowPlay(g_windows[0].handle, "steps.mpg", 0, 0, 8, 8, 256), 0);
  // A failed volume step is not looked at.
  MovieGraph_SetFailingStep(MG_STEP_VOLUME);
  EXPECT_EQ(Movie_DshowPlay(g_windows[0].handle, "steps.mpg", 0, 0, 8, 8, 256), 0);
}

TEST_F(MovieTest, DeviceStringCommands) {
  if (!Plat_MovieAvailable()) GTEST_SKIP() << "no movie libraries in this build";
  Mpeg("s.mpg", false);
  MciOpenParms open{nullptr, 0, "MPEGVideo", "s.mpg", "Alias1", MOVIE_WINDOW_STYLE, g_windows[0].handle};
  const uint32_t flags = MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_OPEN_ALIAS | MCI_DGV_OPEN_WS | MCI_DGV_OPEN_PARENT;
  ASSERT_EQ(Plat_MciSendCommand(0, MCI_OPEN, flags, &open), MCIERR_OK);
  struct Case {
    const char* command;
    uint32_t result;
  } cases[] = {
      {"setaudio alias1 volume to 1000", MCIERR_OK},     {"setaudio ALIAS1 volume to 1001", MCIERR_UNSUPPORTED_FUNCTION},
      {"setaudio alias1 treble to 5", MCIERR_UNRECOGNIZED_COMMAND}, {"play alias1", MCIERR_UNRECOGNIZED_COMMAND},
      {"stop other", MCIERR_INVALID_DEVICE_NAME},        {"", MCIERR_UNRECOGNIZED_COMMAND},
      {"stop alias1", MCIERR_OK},                        {"close alias1", MCIERR_OK},
      {"close alias1", MCIERR_INVALID_DEVICE_NAME},
  };
  for (auto& c : cases) EXPECT_EQ(Plat_MciSendString(c.command), c.result) << c.command;
  MciOpenParms wrong{nullptr, 0, "WaveAudio", "s.mpg", "a2", 0, nullptr};
  EXPECT_EQ(Plat_MciSendCommand(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_OPEN_ALIAS, &wrong),
            MCIERR_INVALID_DEVICE_NAME);
}

}  // namespace
