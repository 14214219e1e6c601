// Commands 22, 23 and 24 through compiled scripts, with a scripted player
// host standing in for the runtime this system does not have.
#include "media/flash.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/app.h"
#include "core/err.h"
#include "core/settings.h"
#include "display/present.h"
#include "display/window.h"
#include "platform/dialog/plat_dialog.h"
#include "script/var.h"
#include "tests/support/script_harness.h"

namespace {

// These numbers must match the .var lines in TEXT, because the tests read and write the script's
// variables through them.
enum : uint32_t { I = 1000, F = 1001, S = 1002 };

// Load puts this text before every program, so the first command line follows the start label. The
// .error text is what the tests search for in the dialog log. Each variable has one element, so
// only index 0 is usable.
const char TEXT[] = R"(
.error 101140 "WRONGTYPE"
.vartable max=1100
.var i 1000 int[1]
.var f 1001 float[1]
.var s 1002 string[1]
.script 0 "main.txt"
start:
)";

// "ATL.DLLが見つかりませんでした。"
const char MSG_NO_RUNTIME[] =
    "ATL.DLL\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81"
    "B";
// "ウィンドウを生成できませんでした。"
const char MSG_NO_WINDOW[] =
    "\x83" "E\x83" "B\x83\x93\x83h\x83" "E\x82\xf0\x90\xb6\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1"
    "\x82\xc5\x82\xb5\x82\xbd\x81" "B";
// "変数 zanntra が見つかりませんでした。" (the first line of the box)
const char MSG_NO_VARIABLE_HEAD[] =
    "\x95\xcf\x90\x94 zanntra \x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82"
    "\xb5\x82\xbd\x81" "B\r\n";

// The scripted host: every call is logged; the answers come from the fields.
struct Fake {
  // Not every host call is logged: the current frame and playing getters answer silently, so
  // expected logs leave them out.
  std::vector<std::string> log;
  bool windowFails = false;
  bool runtimePresent = true;
  bool controlFails = false;
  // The values differ from each other, so a query that reads the wrong one is noticed.
  int64_t frames = 120, current = 37;
  bool playing = true;
  // An empty optional means the movie has no such variable. An empty string is a variable that
  // exists but holds no text.
  std::optional<std::string> variable = "42";
  FlashWindowDesc lastDesc{};
  std::string movie;
  // Raised when a handle is given out and lowered when it is returned, so a value above 0 after
  // closing is a leak.
  int windowsAlive = 0, controlsAlive = 0;
};
// The host's functions capture nothing and reach the current test's Fake through this pointer. It
// must be set before any of them runs.
Fake* g_fake = nullptr;
// Handles the engine only passes back to the host.
int g_windowTag, g_controlTag;
// Any unique non-null address serves as a handle, since the fake never looks behind it.
FlashWindow* const FAKE_WINDOW = reinterpret_cast<FlashWindow*>(&g_windowTag);
FlashControl* const FAKE_CONTROL = reinterpret_cast<FlashControl*>(&g_controlTag);

// The entries are matched to the FlashHost fields by position, so their order must follow that
// struct.
const FlashHost FAKE_HOST = {
    "fake",
    [](const FlashWindowDesc* d) -> FlashWindow* {
      g_fake->log.push_back("createWindow");
      // The description is copied before the failure check, so it is also recorded when creation
      // fails.
      g_fake->lastDesc = *d;
      if (g_fake->windowFails) return nullptr;
      g_fake->windowsAlive++;
      return FAKE_WINDOW;
    },
    [](FlashWindow*) { g_fake->log.push_back("destroyWindow"); g_fake->windowsAlive--; },
    [](FlashWindow*, int x, int y, int w, int h) {
      g_fake->log.push_back("moveWindow " + std::to_string(x) + "," + std::to_string(y) + " " +
                            std::to_string(w) + "x" + std::to_string(h));
    },
    []() { g_fake->log.push_back("loadRuntime"); return g_fake->runtimePresent; },
    []() { g_fake->log.push_back("initHost"); },
    [](FlashWindow*) -> FlashControl* {
      g_fake->log.push_back("createControl");
      if (g_fake->controlFails) return nullptr;
      g_fake->controlsAlive++;
      return FAKE_CONTROL;
    },
    [](FlashControl*, const char* path) { g_fake->log.push_back("putMovie"); g_fake->movie = path; },
    [](FlashControl*) { g_fake->log.push_back("totalFrames"); return g_fake->frames; },
    [](FlashControl*) { g_fake->log.push_back("play"); },
    [](FlashControl*) { return g_fake->current; },
    [](FlashControl*) { return g_fake->playing; },
    [](FlashControl*, const char* name, std::string* text) {
      g_fake->log.push_back(std::string("getVariable ") + name);
      // The output text is left untouched when the variable is missing.
      if (!g_fake->variable) return false;
      *text = *g_fake->variable;
      return true;
    },
    [](FlashControl*) { g_fake->log.push_back("releaseControl"); g_fake->controlsAlive--; },
};

class FlashCmd : public ::testing::Test {
 protected:
  void SetUp() override {
    Harness_Reset();
    Plat_DialogLogClear();
    g_quitRequested = 0;
    // The Fake is a member of the fixture, so every test starts with default answers and an empty
    // log.
    g_fake = &fake;
    Flash_SetHost(&FAKE_HOST);
    g_projectFolder[0] = 0;   // the game folder is the current folder
    // Logical and output size are equal and the offset is zero, so window coordinates match the
    // script's numbers unless a test changes them.
    g_windows[0].logicalWidth = 640;
    g_windows[0].logicalHeight = 480;
    g_outputSize = {640, 480};
    g_outputOffset = {0, 0};
    mkdir("sub", 0755);
    std::ofstream("movie.swf") << "FWS";
    // The mixed case is deliberate material for the lookup tests, which ask for this file in other
    // spellings.
    std::ofstream("sub/Clip.SWF") << "FWS";
  }
  void TearDown() override {
    // Closing must come first: it calls releaseControl and destroyWindow on the fake host, and
    // both write through g_fake, which is cleared below.
    Flash_CloseAll();
    Flash_SetHost(nullptr);
    g_fake = nullptr;
    g_quitRequested = 0;
    Harness_Reset();
  }
  // Assembles the lines behind TEXT and installs the result. An assembly error is recorded as a
  // test failure and answered with false, so callers need not report it again.
  bool Load(const std::string& lines) {
    AsmProgram p;
    std::string error;
    if (!Asm_Assemble(std::string(TEXT) + lines + "\n", Harness_CommandTable(), &p, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    AsmFiles files = Asm_BuildFiles(p);
    EXPECT_EQ(Harness_Install(files), 0);
    // Cleared after installing, so a quit request seen later was raised by the test's own
    // commands.
    g_quitRequested = 0;
    return true;
  }
  // Runs each line as one command; the result of the last.
  int Run(const std::vector<std::string>& lines) {
    std::string text;
    for (auto& l : lines) text += l + "\n";
    // -99 stands for a program that did not assemble. It cannot be mistaken for the 0 or -1 the
    // tests expect from commands.
    if (!Load(text)) return -99;
    int r = 0;
    // Each line is one command, so the line index serves as the command index. A failing command
    // does not stop the loop, and its result is lost if another follows.
    for (uint32_t pc = 0; pc < lines.size(); pc++) r = Harness_Run(0, pc);
    return r;
  }
  // Every query assembles and installs a new one-line program, so the movie state has to survive a
  // script load.
  int64_t Query(const std::string& param) {
    // An unlikely value is stored first, so a query that writes nothing is not taken for an answer
    // of 0.
    Var_SetNumber(I, 0, -12345);
    EXPECT_EQ(Run({"flash_query " + param + "=1, out=i[0]"}), 0);
    return Var_GetInt(I, 0);
  }
  int Boxes(const char* text) {
    int n = 0;
    // Each box counts at most once, however often the text occurs in it.
    for (auto& r : Plat_DialogLog()) n += r.text.find(text) != std::string::npos;
    return n;
  }
  HarnessGameFolder folder;
  Fake fake;
};

TEST_F(FlashCmd, QueriesBeforeAndAfterClose) {
  ASSERT_EQ(Run({"flash_open file=\"movie.swf\", play=1, x=10, y=20, width=300, height=200, user=7"}), 0);
  EXPECT_EQ(g_flashActive, 1);
  EXPECT_EQ(Flash_ControlCount(), 1);
  struct Case {
    const char* param;
    // The rectangle outlives flash_close, while the values that belong to the movie or its control
    // fall back to 0.
    int64_t open, closed;
  } cases[] = {
      {"playing", 1, 0},   {"variable", 42, 0}, {"x", 10, 10},     {"y", 20, 20},    {"width", 300, 300},
      {"height", 200, 200}, {"frame", 37, 0},   {"user", 7, 0},    {"frames", 120, 0},
  };
  for (auto& c : cases) EXPECT_EQ(Query(c.param), c.open) << c.param;
  // The first given parameter in table order is answered.
  Var_SetNumber(I, 0, 0);
  ASSERT_EQ(Run({"flash_query frames=1, x=1, playing=1, out=i[0]"}), 0);
  // The parameters named later in this line's table order lose: x would have given 10 and frames
  // 120, so 1 can only be the playing state.
  EXPECT_EQ(Var_GetInt(I, 0), 1);

  ASSERT_EQ(Run({"flash_close"}), 0);
  EXPECT_EQ(fake.controlsAlive, 0);
  EXPECT_EQ(fake.windowsAlive, 0);
  EXPECT_EQ(g_flashWindow, nullptr);
  EXPECT_STREQ(g_flashFileName, "");
  for (auto& c : cases) EXPECT_EQ(Query(c.param), c.closed) << c.param;
  EXPECT_TRUE(Plat_DialogLog().empty());   // no control: the variable is not asked for
}

TEST_F(FlashCmd, QueryWritesThroughTheVariableStore) {
  ASSERT_EQ(Run({"flash_open file=\"movie.swf\", play=1"}), 0);
  Var_SetDouble(F, 0, 0.5);
  ASSERT_EQ(Run({"flash_query frames=1, out=f[0]"}), 0);
  // The frame count 120 is converted to the float variable's type and replaces the 0.5 stored
  // before.
  EXPECT_EQ(Var_GetFloat(F, 0), 120.0);
  Run({"flash_query frames=1, out=s[0]"});
  // A string variable refuses the number, and the refusal appears as a box with the .error text.
  EXPECT_EQ(Boxes("WRONGTYPE"), 1);
}

// Accepted text is an optional sign followed by digits up to the very end, within the signed
// 64-bit range. 9223372036854775808 is one above the maximum, so it gives 0 and a box instead of
// being clamped.
TEST_F(FlashCmd, VariableIsReadStrictly) {
  struct Case {
    std::optional<std::string> text;
    int64_t want;
    bool box;
  } cases[] = {
      {"42", 42, false},
      {"-7", -7, false},
      {"+5", 5, false},
      {"9223372036854775807", INT64_MAX, false},
      {"-9223372036854775808", INT64_MIN, false},
      {"9223372036854775808", 0, true},
      {"abc", 0, true},
      {"42abc", 0, true},
      {" 42", 0, true},
      {"4.5", 0, true},
      {"", 0, true},
      {"-", 0, true},
      {std::nullopt, 0, true},
  };
  for (auto& c : cases) {
    fake.variable = c.text;
    Plat_DialogLogClear();
    // The movie is opened again for each case because the missing variable box is shown once per
    // movie. Without this, only the first bad text would produce one.
    ASSERT_EQ(Run({"flash_open file=\"movie.swf\", play=1"}), 0);
    EXPECT_EQ(Query("variable"), c.want) << c.text.value_or("(missing)");
    EXPECT_EQ(Boxes(MSG_NO_VARIABLE_HEAD), c.box ? 1 : 0) << c.text.value_or("(missing)");
    if (c.box) {
      EXPECT_EQ(Plat_DialogLog().back().caption, "");
      EXPECT_NE(Plat_DialogLog().back().text.find("\r\n\x8am\x94" "F"), std::string::npos);   // 確認
    }
  }
}

TEST_F(FlashCmd, MissingVariablePolledEveryFrameShowsOneBoxPerMovie) {
  fake.variable.reset();
  ASSERT_EQ(Run({"flash_open file=\"movie.swf\", play=1"}), 0);
  for (int frame = 0; frame < 5; frame++) EXPECT_EQ(Query("variable"), 0);
  EXPECT_EQ(Boxes(MSG_NO_VARIABLE_HEAD), 1);
  fake.variable = "3";
  // After the box has been shown the variable is still read on every query. Only the repeated
  // message is held back.
  EXPECT_EQ(Query("variable"), 3);
  ASSERT_EQ(Run({"flash_open file=\"movie.swf\", play=1"}), 0);
  fake.variable.reset();
  EXPECT_EQ(Query("variable"), 0);
  EXPECT_EQ(Boxes(MSG_NO_VARIABLE_HEAD), 2);   // a new movie may say it again
}

TEST_F(FlashCmd, OpenWithoutPlayOnlyRemembersFileAndRectangle) {
  // Every field starts with a value unlike its default, so the checks below can tell kept fields
  // from reset ones.
  g_flashRect = {1, 2, 3, 4};
  ASSERT_EQ(Run({"flash_open file=\"Sub/Clip.SWF\", x+=5, user=9"}), 0);
  EXPECT_TRUE(fake.log.empty());
  EXPECT_EQ(g_flashWindow, nullptr);
  EXPECT_EQ(g_flashActive, 0);
  // The stored name is lower case with backslashes, whatever spelling the script used.
  EXPECT_STREQ(g_flashFileName, "sub\\clip.swf");
  // Given fields combine with the current value; the others take defaults.
  EXPECT_EQ(g_flashRect.x, 6);
  EXPECT_EQ(g_flashRect.y, 0);
  EXPECT_EQ(g_flashRect.width, 640);
  EXPECT_EQ(g_flashRect.height, 480);
  // The 9 given above is not answered, as no movie was started.
  EXPECT_EQ(Query("user"), 0);
  EXPECT_EQ(Run({"flash_open file=\"movie.swf\", play=2"}), 0);   // only 1 plays
  EXPECT_TRUE(fake.log.empty());
}

TEST_F(FlashCmd, MissingFileIsAFatalReport) {
  EXPECT_EQ(Run({"flash_open file=\"Nothing/Here.swf\", play=1"}), -1);
  // The box names the file in its normalised spelling, between brackets.
  EXPECT_EQ(Boxes("[nothing\\here.swf]"), 1);
  EXPECT_NE(g_quitRequested.load(), 0);
  // The file is looked for before any host call, so a failure leaves no window to clean up.
  EXPECT_TRUE(fake.log.empty());
  EXPECT_EQ(g_flashActive, 0);
  // A folder is not a movie file either.
  Err_ResetForTest();
  Plat_DialogLogClear();
  EXPECT_EQ(Run({"flash_open file=\"sub\", play=1"}), -1);
  EXPECT_EQ(Boxes("[sub]"), 1);
}

TEST_F(FlashCmd, ThePlayerGetsTheFileFoundInAnyCase) {
  ASSERT_EQ(Run({"flash_open file=\"SUB/clip.swf\", play=1"}), 0);
  // The host receives the spelling found on disk, not the lower-case name kept in g_flashFileName,
  // because file names can be case-sensitive here.
  EXPECT_EQ(fake.movie, "sub/Clip.SWF");
  // The order matters: the control is created inside the window and needs a loaded runtime, and
  // the movie must be set before its frames are counted and it is played.
  std::vector<std::string> want = {"createWindow", "loadRuntime", "initHost", "createControl",
                                   "putMovie",     "totalFrames", "play"};
  EXPECT_EQ(fake.log, want);
  EXPECT_STREQ(fake.lastDesc.title, "zt_fls");
  EXPECT_EQ(fake.lastDesc.style, 0x56000000u);
}

TEST_F(FlashCmd, WindowIsPlacedOverTheScaledPicture) {
  // Only the size is scaled; the position just gains the offset. Doubled: 300 * 1280 / 640 = 600,
  // and x is 10 + 16 = 26. Thirds: 300 * 427 / 640 = 200.16 becomes 200, and 200 * 320 / 480 =
  // 133.3 becomes 133. With a logical size of 0 there is nothing to divide by, so 300x200 stays.
  struct Case {
    const char* name;
    int64_t logicalW, logicalH, outW, outH, offX, offY;
    int x, y, w, h;
  } cases[] = {
      {"1:1", 640, 480, 640, 480, 0, 0, 10, 20, 300, 200},
      {"doubled, centred", 640, 480, 1280, 960, 16, 8, 26, 28, 600, 400},
      {"halved", 640, 480, 320, 240, 0, 0, 10, 20, 150, 100},
      {"thirds truncate", 640, 480, 427, 320, 0, 0, 10, 20, 200, 133},
      {"no logical size", 0, 0, 800, 600, 5, 5, 15, 25, 300, 200},
  };
  for (auto& c : cases) {
    g_windows[0].logicalWidth = c.logicalW;
    g_windows[0].logicalHeight = c.logicalH;
    g_outputSize = {c.outW, c.outH};
    g_outputOffset = {c.offX, c.offY};
    ASSERT_EQ(Run({"flash_open file=\"movie.swf\", play=1, x=10, y=20, width=300, height=200"}), 0);
    EXPECT_EQ(fake.lastDesc.x, c.x) << c.name;
    EXPECT_EQ(fake.lastDesc.y, c.y) << c.name;
    EXPECT_EQ(fake.lastDesc.width, c.w) << c.name;
    EXPECT_EQ(fake.lastDesc.height, c.h) << c.name;
  }
  // Re-placing moves the shown window; without one nothing is asked.
  fake.log.clear();
  Flash_MoveWindow(4, 5, 60, 70);
  ASSERT_EQ(Run({"flash_close"}), 0);
  Flash_MoveWindow(1, 1, 1, 1);
  // The move after closing adds no entry. The control is released before the window that holds it.
  std::vector<std::string> want = {"moveWindow 4,5 60x70", "releaseControl", "destroyWindow"};
  EXPECT_EQ(fake.log, want);
}

TEST_F(FlashCmd, SecondOpenReleasesTheFirstWindowAndControl) {
  ASSERT_EQ(Run({"flash_open file=\"movie.swf\", play=1"}), 0);
  fake.log.clear();
  ASSERT_EQ(Run({"flash_open file=\"movie.swf\", play=1"}), 0);
  // An assertion, because the three entries are indexed next.
  ASSERT_GE(fake.log.size(), 3u);
  EXPECT_EQ(fake.log[0], "releaseControl");
  EXPECT_EQ(fake.log[1], "destroyWindow");
  EXPECT_EQ(fake.log[2], "createWindow");
  // A count of 2 would mean that the first window was abandoned instead of replaced.
  EXPECT_EQ(fake.windowsAlive, 1);
  EXPECT_EQ(fake.controlsAlive, 1);
  EXPECT_EQ(Flash_ControlCount(), 1);
  // The runtime is bound once per run.
  int loads = 0;
  for (auto& l : fake.log) loads += l == "loadRuntime";
  // The log was cleared after the first open, so 0 means the second one reused the runtime already
  // loaded.
  EXPECT_EQ(loads, 0);
}

TEST_F(FlashCmd, FailuresOfWindowRuntimeAndControl) {
  struct Case {
    const char* name;
    bool windowFails, runtimePresent, controlFails;
    // The movie counts as active once its window exists, even without a runtime or control. Only a
    // failed window leaves this at 0.
    uint8_t active;
    int64_t frames;
    const char* box;
    std::vector<std::string> log;
  } cases[] = {
      {"no window", true, true, false, 0, 0, MSG_NO_WINDOW, {"createWindow"}},
      // The entry points of a missing runtime are never called.
      {"no runtime", false, false, false, 1, 0, MSG_NO_RUNTIME, {"createWindow", "loadRuntime"}},
      {"no control", false, true, true, 1, 0, nullptr, {"createWindow", "loadRuntime", "initHost", "createControl"}},
  };
  for (auto& c : cases) {
    // Setting the host again makes the next open load the runtime anew. The third case relies on
    // it, since its expected log contains loadRuntime although the second case already tried.
    Flash_SetHost(&FAKE_HOST);
    // Replaced only after the previous case has closed its window, so no late release can lower
    // the new counters.
    fake = Fake{};
    fake.windowFails = c.windowFails;
    fake.runtimePresent = c.runtimePresent;
    fake.controlFails = c.controlFails;
    Plat_DialogLogClear();
    EXPECT_EQ(Run({"flash_open file=\"movie.swf\", play=1, user=3"}), 0) << c.name;
    EXPECT_EQ(g_flashActive, c.active) << c.name;
    EXPECT_EQ(Query("frames"), c.frames) << c.name;
    EXPECT_EQ(Query("playing"), 0) << c.name;
    EXPECT_EQ(Query("frame"), 0) << c.name;
    EXPECT_EQ(Flash_ControlCount(), 0) << c.name;
    // Compared after the queries on purpose: without a control they must answer 0 without asking
    // the host.
    EXPECT_EQ(fake.log, c.log) << c.name;
    if (c.box) {
      ASSERT_EQ(Plat_DialogLog().size(), 1u) << c.name;
      EXPECT_EQ(Plat_DialogLog()[0].text, c.box) << c.name;
      EXPECT_EQ(Plat_DialogLog()[0].caption, "") << c.name;
    } else {
      EXPECT_TRUE(Plat_DialogLog().empty()) << c.name;
    }
    // These failures are not fatal. The command returns 0 and the script goes on, unlike with a
    // missing movie file.
    EXPECT_EQ(g_quitRequested.load(), 0) << c.name;
    ASSERT_EQ(Run({"flash_close"}), 0);
    // The window is destroyed even where no control was ever created in it.
    EXPECT_EQ(fake.windowsAlive, 0) << c.name;
  }
}

TEST_F(FlashCmd, ShippedHostReportsTheMissingRuntimeOnce) {
  // A null host selects the built-in one, so from here the fake's log and counters play no part.
  Flash_SetHost(nullptr);
  ASSERT_EQ(Run({"flash_open file=\"movie.swf\", play=1, user=4"}), 0);
  ASSERT_EQ(Run({"flash_open file=\"movie.swf\", play=1, user=5"}), 0);
  EXPECT_EQ(Boxes(MSG_NO_RUNTIME), 1);
  EXPECT_EQ(g_flashActive, 1);
  EXPECT_NE(g_flashWindow, nullptr);   // the window stays without a player
  // The second open replaced the 4, so it took full effect although it showed no further box.
  EXPECT_EQ(Query("user"), 5);
  EXPECT_EQ(Query("frames"), 0);
  EXPECT_EQ(Query("playing"), 0);
  EXPECT_EQ(Query("variable"), 0);
  // Still the single runtime box: the variable query above adds no message when there is no
  // control to ask.
  EXPECT_EQ(Plat_DialogLog().size(), 1u);
  ASSERT_EQ(Run({"flash_close"}), 0);
  EXPECT_EQ(g_flashWindow, nullptr);
}

}  // namespace
