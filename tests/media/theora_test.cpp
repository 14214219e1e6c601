// Commands 73-76 and the Theora library: tiny movies made by the encoder,
// decoded into a graphics object frame by frame, the callbacks' bounds, the
// clock's end and a target deleted while it plays.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/app.h"
#include "core/err.h"
#include "core/obj_tree.h"
#include "graphics/cg_record.h"
#include "media/movie.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/library/plat_library.h"
#include "platform/movie/plat_movie_theora.h"
#include "platform/time/plat_time.h"
#include "script/var.h"
#include "tests/resources/locator_test_fixture.h"
#include "tests/support/script_harness.h"
#include "tools/lib/movie_writer.h"

namespace {

enum : uint32_t { I = 1000 };

const char TEXT[] = R"(
.error 101250 "NOOBJECT %s %s"
.vartable max=1100
.var i 1000 int[1]
.script 0 "main.txt"
start:
)";

const std::vector<uint32_t> FIVE = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff, 0x808000};

class TheoraTest : public LocatorTest {
 protected:
  void SetUp() override {
    LocatorTest::SetUp();
    Harness_Reset();
    Plat_DialogLogClear();
    Err_ResetForTest();
    Plat_ResetLibraries();
    Plat_ClockSetManual(true);
    Plat_ClockSet(5000);
    g_quitRequested = 0;
    if (!g_objRoot) Obj_CreateRoots();   // roots live as long as the process
    target = Obj_Create(g_objRoot, "movie", 0, 1);
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(Obj_NewCgPayload(target), 0);
    rec = static_cast<CgRecord*>(target->payload);
    ASSERT_EQ(Cg_SetPixelBuffer(rec, Cg_AllocPixels(32, 16, nullptr), 32, 16), 0);
    g_cgNameBase[0] = 0;
  }
  void TearDown() override {
    Movie_CloseOgv();
    g_ogvTarget = nullptr;
    g_ogvPlaying = 0;
    if (target) Obj_Delete(target);
    Plat_ResetLibraries();
    Plat_ClockSetManual(false);
    Err_ResetForTest();
    Harness_Reset();
    g_quitRequested = 0;
    LocatorTest::TearDown();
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
  void WriteMovie(const std::string& name, bool sound, const std::vector<uint32_t>& colours = FIVE) {
    MovieSpec s;
    s.width = 32;
    s.height = 16;
    s.fps = 30;
    s.colours = colours;
    s.sound = sound;
    std::string error;
    std::vector<uint8_t> bytes = MovieWriter_Theora(s, &error);
    ASSERT_FALSE(bytes.empty()) << error;
    FILE* f = fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  uint32_t Pixel(int x, int y) { return rec->pixels[y * 32 + x]; }
  static bool Near(uint32_t bgra, uint32_t rgb) {
    for (int s = 0; s < 24; s += 8)
      if (std::abs(int((bgra >> s) & 255) - int((rgb >> s) & 255)) > 20) return false;
    return (bgra >> 24) == 255;
  }
  int64_t Query(const std::string& params) {
    Var_SetNumber(I, 0, -77);
    EXPECT_EQ(Run("ogv_query " + params + ", out=i[0]"), 0);
    return Var_GetInt(I, 0);
  }
  TreeNode* target = nullptr;
  CgRecord* rec = nullptr;
};

TEST_F(TheoraTest, PlaysFiveFlatFramesIntoTheObject) {
  for (bool sound : {false, true}) {
    SCOPED_TRACE(sound ? "with Vorbis" : "video only");
    WriteMovie("Clip.OGV", sound);
    EXPECT_EQ(Run("ogv_play name=\"movie\", file=\"CLIP.ogv\""), 0);
    ASSERT_EQ(g_ogvPlaying, 1);
    EXPECT_EQ(g_ogvFrameCount, 5u);
    EXPECT_EQ(g_ogvTarget, target);
    EXPECT_TRUE(Near(Pixel(0, 0), FIVE[0])) << std::hex << Pixel(0, 0);
    // The frame tick's clock: 30 frames per second of wall time.
    for (uint32_t k = 1; k < 5; k++) {
      g_ogvFrame = k;
      EXPECT_EQ(Movie_ShowOgvFrame(g_ogvTarget), 1);
      EXPECT_TRUE(Near(Pixel(31, 15), FIVE[k])) << k << " " << std::hex << Pixel(31, 15);
      EXPECT_TRUE(Near(Pixel(5, 3), FIVE[k])) << k;
      // The audio position follows the pictures: frame k of 30 per second.
      EXPECT_EQ(Query("position=1"), sound ? int64_t(k) * 44100 / 30 : 0);
    }
    // A frame asked for again gives no new picture.
    EXPECT_EQ(Movie_ShowOgvFrame(g_ogvTarget), 0);
    EXPECT_EQ(Run("ogv_stop"), 0);
    EXPECT_EQ(g_ogvPlaying, 0);
    EXPECT_EQ(Query("position=1"), 0);   // no library loaded
    EXPECT_TRUE(Near(Pixel(0, 0), FIVE[4]));   // the last frame stays
  }
}

// A tinted target shows its toned copy; each frame still lands in its own
// pixels, so the movie is there once the tint is gone.
TEST_F(TheoraTest, FramesIntoATintedObjectStay) {
  WriteMovie("Clip.OGV", false);
  EXPECT_EQ(Run("ogv_play name=\"movie\", file=\"CLIP.ogv\""), 0);
  ASSERT_EQ(g_ogvPlaying, 1);
  for (uint32_t k = 1; k < 5; k++) {
    // The copy a draw of the window made of the tinted picture.
    uint32_t* copy = Cg_AllocPixels(32, 16, nullptr);
    ASSERT_NE(copy, nullptr);
    for (int i = 0; i < 32 * 16; i++) copy[i] = 0xff102030u;
    Cg_FreeTonedPixels(rec);
    rec->tone = 0x404040;
    rec->tonedPixels = rec->pixels = copy;
    g_ogvFrame = k;
    EXPECT_EQ(Movie_ShowOgvFrame(g_ogvTarget), 1);
    rec->tone = 0x808080;   // neutral again, as command 1 leaves it
    rec->pixels = rec->pixelBuffer;
    EXPECT_TRUE(Near(Pixel(5, 3), FIVE[k])) << k << " " << std::hex << Pixel(5, 3);
  }
  EXPECT_EQ(Run("ogv_stop"), 0);
}

TEST_F(TheoraTest, TheFrameTickShowsTheFrameOfTheWallClock) {
  // Ten frames, each its own colour; the frame tick picks the frame from the
  // time since the play at 30 frames per second, whatever the engine's rate.
  std::vector<uint32_t> ten;
  for (uint32_t i = 0; i < 10; i++) ten.push_back(0x102030u * (i + 1) & 0xffffffu);
  WriteMovie("tick.ogv", false, ten);
  uint32_t savedFps = g_fps;
  g_fps = 1000;   // pacing waits at most a millisecond
  EXPECT_EQ(Run("ogv_play name=\"movie\", file=\"tick.ogv\""), 0);
  ASSERT_EQ(g_ogvPlaying, 1);
  const uint32_t start = g_ogvStartTime;
  struct Tick {
    uint32_t at;      // ms after the play
    uint32_t frame;   // trunc(at * 30 / 1000)
  } ticks[] = {{20, 0}, {40, 1}, {70, 2}, {100, 3}, {133, 3}, {134, 4}, {200, 6}, {299, 8}, {300, 9}, {333, 9}};
  g_quitRequested = 0;
  g_framesSuspended = 0;
  TreeNode* tasks = g_taskRoot;   // the ticks run no script
  g_taskRoot = nullptr;
  for (const Tick& t : ticks) {
    Plat_ClockSet(start + t.at);
    ASSERT_EQ(App_FrameTick(), 0) << t.at;
    ASSERT_EQ(g_ogvPlaying, 1) << t.at;
    EXPECT_EQ(g_ogvFrame, t.frame) << t.at;
    EXPECT_TRUE(Near(Pixel(7, 7), ten[t.frame])) << t.at << " " << std::hex << Pixel(7, 7);
  }
  // Frame 10 is past the last: the movie ends on time and the last frame stays.
  Plat_ClockSet(start + 334);
  App_FrameTick();
  EXPECT_EQ(g_ogvPlaying, 0);
  EXPECT_EQ(g_ogvTarget, nullptr);
  EXPECT_TRUE(Near(Pixel(7, 7), ten[9]));
  g_taskRoot = tasks;
  g_fps = savedFps;
}

TEST_F(TheoraTest, TheAllocationMessagesAreRecordedNotWaitedFor) {
  WriteMovie("a.ogv", false);
  EXPECT_EQ(Run("ogv_play name=\"movie\", file=\"a.ogv\""), 0);
  std::vector<std::string> texts;
  for (auto& e : Plat_DialogLog()) texts.push_back(e.text);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find("OGV_SX = 1, OGV_SY = 1"), std::string::npos);
  EXPECT_NE(texts[1].find("OGV_SX = 32, OGV_SY = 16"), std::string::npos);
}

TEST_F(TheoraTest, CommandFailures) {
  WriteMovie("ok.ogv", false);
  FILE* f = fopen("junk.ogv", "wb");
  ASSERT_NE(f, nullptr);
  fputs("OggS but not really a movie at all", f);
  fclose(f);
  struct Case {
    const char* line;
    int result;
    const char* dialog;   // expected text, or null for none
  } cases[] = {
      {"ogv_play name=\"nobody\", file=\"ok.ogv\"", -1, "NOOBJECT ogv_play nobody"},
      {"ogv_play name=\"movie\", file=\"missing.ogv\"", 0, nullptr},
      {"ogv_play file=\"ok.ogv\"", 0, nullptr},   // no target: nothing plays
      {"ogv_play name=\"movie\", file=\"junk.ogv\"", 0, "OGV_SX = 1"},
  };
  for (auto& c : cases) {
    Plat_DialogLogClear();
    Err_ResetForTest();
    EXPECT_EQ(Run(c.line), c.result) << c.line;
    EXPECT_EQ(g_ogvPlaying, 0) << c.line;
    bool found = false;
    for (auto& e : Plat_DialogLog())
      if (c.dialog && e.text.find(c.dialog) != std::string::npos) found = true;
    if (c.dialog) EXPECT_TRUE(found) << c.line;
    else EXPECT_TRUE(Plat_DialogLog().empty()) << c.line;
  }
  // Without the library: its message and no movie.
  Plat_UnregisterLibrary("TheoraLib.dll");
  Plat_DialogLogClear();
  EXPECT_EQ(Run("ogv_play name=\"movie\", file=\"ok.ogv\""), 0);
  EXPECT_EQ(g_ogvPlaying, 0);
  ASSERT_FALSE(Plat_DialogLog().empty());
  EXPECT_NE(Plat_DialogLog().back().text.find("DLL"), std::string::npos);
}

TEST_F(TheoraTest, CallbacksStayInBounds) {
  uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  g_ogvDataSize = 10;
  uint8_t out[16];
  struct Case {
    uint32_t offset, length, want;
  } reads[] = {{0, 4, 4}, {8, 4, 2}, {10, 4, 0}, {11, 4, 0}, {0xFFFFFFF0u, 100, 0}};
  for (auto& c : reads) EXPECT_EQ(Movie_OgvRead(data, out, c.offset, c.length), c.want) << c.offset;
  g_ogvDataSize = 0;
  // Sizes: the same size answers the height; a huge one is refused.
  Movie_OgvAllocFrame(4, 3);
  EXPECT_EQ(Movie_OgvResize(nullptr, 4, 3), 3);
  EXPECT_NE(Movie_OgvRow(nullptr, 2), nullptr);
  EXPECT_EQ(Movie_OgvRow(nullptr, 3), nullptr);
  EXPECT_EQ(Movie_OgvRow(nullptr, -1), nullptr);
  EXPECT_EQ(Movie_OgvResize(nullptr, 70000, 70000), -1);
  EXPECT_EQ(Movie_OgvRow(nullptr, 0), nullptr);
  EXPECT_EQ(Movie_OgvAllocFrame(5, 0), 0);
  EXPECT_EQ(Movie_OgvRow(nullptr, 0), nullptr);
  Movie_CloseOgv();
}

TEST_F(TheoraTest, DeletingTheTargetMidPlayStopsTheCopies) {
  WriteMovie("d.ogv", false);
  EXPECT_EQ(Run("ogv_play name=\"movie\", file=\"d.ogv\""), 0);
  ASSERT_EQ(g_ogvTarget, target);
  Obj_Delete(target);
  target = nullptr;
  EXPECT_EQ(g_ogvTarget, nullptr);
  // The next ticks decode into the frame buffer only.
  for (uint32_t k = 1; k < 5; k++) {
    g_ogvFrame = k;
    Movie_ShowOgvFrame();
  }
  EXPECT_EQ(g_ogvPlaying, 1);
}

TEST_F(TheoraTest, ASecondPlayReplacesTheFirst) {
  WriteMovie("one.ogv", false);
  WriteMovie("two.ogv", false, {0x00ffff, 0x00ffff});
  EXPECT_EQ(Run("ogv_play name=\"movie\", file=\"one.ogv\""), 0);
  EXPECT_EQ(Run("ogv_play name=\"movie\", file=\"two.ogv\""), 0);
  EXPECT_EQ(g_ogvFrameCount, 2u);
  EXPECT_TRUE(Near(Pixel(3, 3), 0x00ffff));
  EXPECT_EQ(Plat_LibraryLoadCount("TheoraLib.dll"), 1);
}

TEST_F(TheoraTest, QueriesAndArgumentsOnlyCommand) {
  g_moviePlaying = 1;
  g_movieVolume = 77;
  g_movieRect[3] = 55;
  EXPECT_EQ(Query("playing=1"), 1);   // the other movie's flag
  EXPECT_EQ(Query("height=1"), 55);
  EXPECT_EQ(Query("volume=1"), 77);
  EXPECT_EQ(Query("position=1"), 0);
  g_moviePlaying = 0;
  EXPECT_EQ(Run("fetch_args_only p0=1, p1=\"x\""), 0);
}

TEST(TheoraLibrary, BindsAllTwentyFourNames) {
  Plat_ResetLibraries();
  PlatLibrary* lib = Plat_LoadLibrary("TheoraLib.dll");
  ASSERT_NE(lib, nullptr);
  for (const char* n : {"theoralib_m_create", "theoralib_m_free", "theoralib_m_init", "theoralib_m_load",
                        "theoralib_m_exists", "theoralib_m_decodeframe", "theoralib_m_setvrevers",
                        "theoralib_m_setdecodemode", "theoralib_m_nowframe", "theoralib_m_totalframe",
                        "theoralib_m_totaltime", "theoralib_m_info", "theoralib_m_comment", "theoralib_w_create",
                        "theoralib_w_free", "theoralib_w_init", "theoralib_w_load", "theoralib_w_exists",
                        "theoralib_w_decodesample", "theoralib_w_nowsample", "theoralib_w_totalsample",
                        "theoralib_w_totaltime", "theoralib_w_info", "theoralib_w_comment"})
    EXPECT_NE(Plat_GetProcByName(lib, n), nullptr) << n;
  Plat_FreeLibrary(lib);
}

}  // namespace
