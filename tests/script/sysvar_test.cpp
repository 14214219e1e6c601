// System variables read and written by compiled scripts: each case assembles
// one assignment whose value (or target) is a system variable, seeds the
// engine state it reads, runs it through the real assignment command and
// checks what arrived.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "core/app.h"
#include "core/err.h"
#include "core/obj_tree.h"
#include "core/settings.h"
#include "core/str.h"
#include "core/tables.h"
#include "display/gpu.h"
#include "display/window.h"
#include "platform/memory/plat_memory.h"
#include "platform/time/plat_time.h"
#include "resources/res_load.h"
#include "script/args.h"
#include "script/eval.h"
#include "script/project_config.h"
#include "script/script_files.h"
#include "script/sysvar.h"
#include "script/task_record.h"
#include "script/tasks.h"
#include "script/var.h"
#include "tests/script/fake_input_sources.h"
#include "tests/script/script_test_texts.h"
#include "tests/support/script_harness.h"

namespace {

// These ids must match the declarations at the top of VARS, since the tests read the variables by
// number while the scripts write them by name. They start at 1000 because lower ids belong to the
// system variables.
enum : uint32_t { RI = 1000, RF = 1001, RS = 1002, X = 1003, XF = 1004, XS = 1005 };

// Result variables, referenced variables and the system variables under
// test (sizes chosen larger than the engine's tables where a bound matters).
const char VARS[] = R"(
.vartable max=1100 value=31337
.var ri 1000 int
.var rf 1001 float
.var rs 1002 string
.var x 1003 int[5]
.var xf 1004 float[5]
.var xs 1005 string[5]
.var time 0 int[20]
.var ms 1 int[8]
.var osver 2 int
.var dxver 3 int
.var sound 4 int
.var memtotal 5 int
.var memload 6 int
.var memavail 7 int
.var zero8 8 int
.var notwritable 9 int
.var pi 10 float
.var debugtools 11 int
.var args 12 string[12]
.var lastarg 13 int
.var dropped 14 string[8]
.var dropcount 15 int
.var loopcount 48 int
.var k999 49 int
.var refi 50 int
.var reff 51 float
.var refs 52 string
.var tslot 67 int[20]
.var tfslot 68 float[20]
.var tsslot 69 string[20]
.var reftype 70 int
.var folder 103 string
.var project 104 string
.var savefolder 105 string
.var appdata 106 string
.var documents 107 string
.var version 108 int
.var frames 109 int
.var runpass 110 int
.var timer0 111 int
.var savemode 112 int
.var d3d 113 int
.var bpp 114 int
.var deskw 115 int
.var deskh 116 int
.var maxreq 117 int
.var minreq 118 int
.var closereq 119 int
.var titledbl 120 int
.var word10 121 int
.var text1 122 string
.var text2 123 string
.var vtvalue 124 int
.var taskname 125 string
.var taskcount 126 int
.var byte 127 string[300]
.var cgbase 128 string
.var sndbase 129 string
.var taskbase 130 string
.var menubase 131 string
.var menucmd 132 int
.var curx 133 int
.var curx1 135 int
.var cury 138 int
.var cury3 142 int
.var zero143 143 int
.var keyc 144 int[2000]
.var lastkey 145 int
.var lastbtn 146 int
.var touch0 147 int[20]
.var touch2 149 int[20]
.var slot5 155 int
.var pady 279 int[40]
.var padx 282 int[40]
.var padbtn 283 int[1024]
.var press5 289 int
.var press412 412 int
.var padpress 413 int[40]
.var padbtnpress 417 int[1024]
.var keynum5 423 int
.var padkey 546 int[40]
.var padbtnkey 550 int[1024]
)";

// Holds the engine state that a test has to fake: a task, its tree node and one call frame. They
// are members so that the pointers set by EnterTask stay valid until TearDown takes them back.
// Outside EnterTask no task is current, which is a case of its own in several tests.
struct SysVars : ::testing::Test {
  TaskRecord task{};
  TreeNode taskNode{};
  char taskName[8] = "walker";

  // The clock is switched to manual and set to 100000, so time differences can be written as exact
  // numbers. The fake input is installed after the reset.
  void SetUp() override {
    Harness_Reset();
    FakeInput_Install();
    Plat_ClockSetManual(true);
    Plat_ClockSet(100000);
  }
  // The pointers into this fixture and the overrides of clock, time and memory are withdrawn
  // before the final reset, so the reset does not meet state that is about to disappear. The timer
  // groups are set running again because one test stops group 0.
  void TearDown() override {
    g_curTask = nullptr;
    g_curTaskNode = nullptr;
    SysVar_SetSources(nullptr);
    SysVar_SetTextBuffers(nullptr);
    Plat_ClockSetManual(false);
    Plat_LocalTimeOverride(nullptr);
    Plat_MemoryStatusOverride(nullptr);
    for (int g = 0; g < 4; g++) g_timerGroupRunning[g] = 1;
    Harness_Reset();
  }

  // Assembles script 0 from lines with the variables above and installs it.
  bool Load(const std::string& lines, const std::string& moreVars = "") {
    // The declarations come first, then any extra ones, then the script, so the lines may use
    // both. The label "start" stands in front of the first line, and command 0 is the first line
    // passed in.
    int step = Harness_Load(std::string(SCRIPT_TEST_ERRORS) + VARS + moreVars + ".script 0 \"main.txt\"\nstart:\n" +
                            lines + "\n");
    // A negative step makes the caller's assertion fail; a positive one names the loading step
    // that failed and is shown by the expectation below.
    if (step < 0) return false;
    EXPECT_EQ(step, 0);
    // Reports counted while loading are dropped, so later counts belong to the commands of the
    // test.
    Var_ResetReportsForTest();
    return step == 0;
  }
  int RunAll() { return Harness_RunAll(); }
  // A task that runs the commands: a walker with a call frame.
  void EnterTask() {
    // Depth 0 with a frame in slot 0 is the smallest valid call stack: the frame at callDepth is
    // the one whose parameters are read. The tests fill that frame after or before this call,
    // since just its address is stored.
    task.callDepth = 0;
    task.callFrames[0] = &frame;
    taskNode.name = taskName;
    taskNode.nameLength = uint32_t(strlen(taskName));
    g_curTask = &task;
    g_curTaskNode = &taskNode;
  }
  GosubFrame frame{};
  // Gives a visible text for a null element, so a missing string and an empty one do not compare
  // equal.
  static std::string Str(uint32_t id, int64_t e) {
    const char* t = Var_ElemGetString(id, e);
    return t ? t : "<null>";
  }
};

// ---- Reading ----------------------------------------------------------------

TEST_F(SysVars, IntegerReads) {
  // One expression, the state it reads and the value expected in ri. The seed runs after the
  // common setup of the loop, so a row changes just what it needs.
  struct Case {
    const char* expr;
    std::function<void()> seed;
    int64_t expected;
  } cases[] = {
      // Local time: the platform's order puts the day of week before the day.
      {"time[0]", [] {}, 2026},
      {"time[1]", [] {}, 12},
      {"time[2]", [] {}, 4},
      {"time[3]", [] {}, 17},
      {"time[7]", [] {}, 250},
      {"time[10]", [] {}, 3},    // start-up's day of week
      {"time[11]", [] {}, 9},    // start-up's day
      {"time[16]", [] {}, 0},
      {"ms[0]", [] {}, 100000},
      {"ms[1]", [] { g_timerGroupStart[0] = 99000; }, 1000},
      {"ms[4]", [] { g_timerGroupStart[3] = 100500; }, 4294966796},   // the difference is unsigned
      {"ms[5]", [] {}, 0},
      {"timer0", [] { g_timerGroupStart[0] = 40000; }, 60000},
      {"osver", [] { g_osVersion = 255; }, 255},
      {"dxver", [] { g_directXVersion = Disp_GetDirectXVersion(); }, SYSVAR_DIRECTX_VERSION},
      {"sound", [] { g_cfgSoundOn = 2; }, 1},
      {"sound", [] { g_cfgSoundOn = 0; }, 0},
      // Memory in 32-bit fields: sizes above 4 GB read as 0xFFFFFFFF.
      {"memtotal", [] {}, 0xFFFFFFFF},
      {"memload", [] {}, 37},
      {"memavail", [] {}, 3000000000},
      {"zero8", [] {}, 0},
      {"notwritable", [] { g_folderNotWritable = 1; }, 1},
      {"debugtools", [] { g_cfgDebugTools = 1; }, 1},
      {"lastarg", [] { g_argLast = 3; }, 3},
      {"dropcount", [] { g_droppedFileCount = 0; }, 0},
      {"k999", [] {}, 999},
      {"version", [] {}, 555},
      {"frames", [] { g_frameCount = 12345; }, 12345},
      {"runpass", [] { g_runPass = 77; }, 77},
      {"savemode", [] { g_saveFolderMode = 2; }, 2},
      {"d3d", [] { g_useDirect3D = 0; }, 0},
      {"bpp", [] { g_screenCaps = ScreenCaps{1920, 1080, 32, 60}; }, 32},
      {"deskw", [] { g_screenCaps = ScreenCaps{1920, 1080, 32, 60}; }, 1920},
      {"deskh", [] { g_screenCaps = ScreenCaps{1920, 1080, 32, 60}; }, 1080},
      {"maxreq", [] { g_maximizeRequest = 2; }, 2},
      {"minreq", [] { g_minimizeRequest = 3; }, 3},
      {"closereq", [] { g_closeRequested = 1; }, 1},
      {"titledbl", [] { g_titleDoubleClick = 4; }, 4},
      {"word10", [] { g_cfgStartWindow = 1; }, 1},
      {"vtvalue", [] {}, 31337},
      {"menucmd", [] { g_menuCommand = INT64_C(0x123456789); }, INT64_C(0x123456789)},
      {"zero143", [] {}, 0},
      // Input through its sources.
      {"curx", [] { g_fakeInput.cursorX[0] = 640; }, 640},
      {"curx1", [] { g_fakeInput.cursorX[1] = -5; }, -5},
      {"cury", [] { g_fakeInput.cursorY[0] = 480; }, 480},
      {"cury3", [] { g_fakeInput.cursorY[3] = 7; }, 7},
      {"keyc[1]", [] { g_fakeInput.counter[1] = 3; }, 3},
      {"keyc[0]", [] { g_fakeInput.counter[0] = 3; }, 0},          // key 0 reads 0 here
      {"keyc[1023]", [] { g_fakeInput.counter[1023] = -8; }, -8},
      {"keyc[1024]", [] {}, 0},                                    // beyond the key table
      {"keyc[1999]", [] {}, 0},
      {"lastkey", [] { g_fakeInput.lastKey = 0x41; }, 0x41},
      {"lastbtn", [] { g_fakeInput.lastButton = 4; }, 4},
      {"touch0[9]", [] { g_fakeInput.touch[9][0] = 321; }, 321},
      {"touch2[0]", [] { g_fakeInput.touch[0][2] = -1; }, -1},
      {"touch0[10]", [] {}, 0},                                    // beyond the 10 points
      {"slot5", [] { g_fakeInput.counter[g_cmdBytes[5]] = 12; }, 12},
      {"press5", [] { g_fakeInput.press[g_cmdBytes[5]] = 6; }, 6},
      {"press412", [] {}, 0},
      {"keynum5", [] {}, 250},                                     // the key map itself (filled below)
      {"pady[1]", [] { g_fakeInput.counter[420] = 9; }, 9},
      {"padx[15]", [] { g_fakeInput.counter[384 + 36 * 15 + 3] = -2; }, -2},
      {"pady[16]", [] {}, 0},                                      // 16 pads
      {"padbtn[33]", [] { g_fakeInput.counter[425] = 5; }, 5},    // button 1 of pad 1
      {"padbtn[511]", [] { g_fakeInput.counter[959] = 4; }, 4},   // button 31 of pad 15
      {"padbtn[512]", [] {}, 0},
      {"padpress[2]", [] { g_fakeInput.press[384 + 72] = 10; }, 10},
      {"padbtnpress[33]", [] { g_fakeInput.press[425] = 2; }, 2},
      {"padbtnpress[600]", [] {}, 0},
      {"padkey[2]", [] {}, 384 + 72},
      {"padkey[16]", [] {}, 0},
      {"padbtnkey[33]", [] {}, 425},
      {"padbtnkey[512]", [] {}, 0},
  };
  // The platform structure has the day before the day of week, here 17 and then 4, while the
  // variable gives 4 at index 2 and 17 at index 3. Indexes 8 to 15 repeat the layout for the
  // start-up time, so index 10 gives its day of week, 3, and index 11 its day, 9.
  PlatLocalTime now{2026, 12, 17, 4, 11, 45, 30, 250};
  // 16 GB do not fit in 32 bits and are read as 0xFFFFFFFF, whereas the 3000000000 available bytes
  // fit and come through unchanged.
  PlatMemoryStatus memory{UINT64_C(16) << 30, 3000000000u, 37};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expr);
    ASSERT_TRUE(Load(std::string("let target=ri, value=") + c.expr));
    // Replaces the key map that Load installed, so it has to follow Load. The reversed map sends
    // entry 5 to key 250, which shows that slot5 and press5 go through the map; with an identity
    // map a missing lookup would not be noticed.
    for (int k = 0; k < 256; k++) g_cmdBytes[k] = uint8_t(255 - k);
    // Installed again for each row to drop the keys seeded by the one before. Pads use 36 keys
    // each from key 384: four directions, then 32 buttons. Button 1 of pad 1 is 384 + 36 + 4 + 1 =
    // 425, and button 31 of pad 15 is 384 + 540 + 4 + 31 = 959.
    FakeInput_Install();
    Plat_ClockSet(100000);
    Plat_LocalTimeOverride(&now);
    g_startLocalTime = PlatLocalTime{2025, 6, 9, 3, 8, 0, 0, 0};
    Plat_MemoryStatusOverride(&memory);
    // Starting the groups at the current clock makes their elapsed time 0 unless a row moves a
    // start. With a start of 99000 group 0 reads 1000. With a start of 100500, later than the
    // clock, group 3 reads -500 as an unsigned 32-bit number, 4294966796.
    for (auto& t : g_timerGroupStart) t = 100000;
    c.seed();
    int64_t expected = c.expected;
    EXPECT_EQ(RunAll(), 0);
    EXPECT_EQ(Var_GetInt(RI, 0), expected);
    EXPECT_EQ(Var_ReportCountForTest(), 0u) << g_errorText;
    EXPECT_EQ(g_fakeInput.calls, 0) << "a source was asked outside its table";
  }
  // These globals are put back by hand so that later tests do not see the seeded values.
  g_screenCaps = ScreenCaps{};
  g_maximizeRequest = g_minimizeRequest = g_closeRequested = g_titleDoubleClick = 0;
  g_menuCommand = 0;
  g_folderNotWritable = 0;
  g_cfgDebugTools = 0;
}

// Index 1 of ms reads group 0 and index 2 reads group 1. A stopped group is measured up to its
// stop time, 4000 - 1000 = 3000, so the clock moving from 9000 to 9500 makes no difference. Group
// 1 still runs and gives 9500 - 1000 = 8500.
TEST_F(SysVars, StoppedTimerGroupReadsTheSameEveryTime) {
  ASSERT_TRUE(Load("let target=x[0], value=ms[1]\nlet target=x[1], value=ms[1]\nlet target=x[2], value=ms[2]"));
  for (auto& t : g_timerGroupStart) t = 1000;
  g_timerGroupRunning[0] = 0;
  g_timerGroupStopTime[0] = 4000;
  Plat_ClockSet(9000);
  EXPECT_EQ(Harness_Run(0, 0), 0);
  Plat_ClockAdvance(500);
  EXPECT_EQ(Harness_Run(0, 1), 0);
  EXPECT_EQ(Harness_Run(0, 2), 0);
  EXPECT_EQ(Var_GetInt(X, 0), 3000);
  EXPECT_EQ(Var_GetInt(X, 1), 3000);
  EXPECT_EQ(Var_GetInt(X, 2), 8500);   // group 1 runs on
}

TEST_F(SysVars, TaskAndLoopValues) {
  // The same script runs twice, first without a task and then inside one, so both answers come
  // from identical commands. The suffix in value:2 selects floating-point evaluation.
  ASSERT_TRUE(Load("let target=x[0], value=loopcount\nlet target=x[1], value=tslot[16]\n"
                   "let target=x[2], value=tslot[17]\nlet target=xf[0], value:2=tfslot[3]\n"
                   "let target=xs[0], value=tsslot[17]\nlet target=xs[1], value=taskname\n"
                   "let target=x[3], value=taskcount\nlet target=xs[2], value=tsslot[19]"));
  // Outside any task every one of them is empty.
  EXPECT_EQ(RunAll(), 0);
  EXPECT_EQ(Var_GetInt(X, 0), 0);
  EXPECT_EQ(Str(XS, 1), "");

  // From here the task is current. The first run came before it and must have coped with null task
  // pointers.
  EnterTask();
  LoopFrame outer{}, inner{};
  // Two nested loops with different counts tell the innermost from the outermost. With a depth of
  // 2 the current loop is frame 1, so loopcount reads 5, not 2.
  outer.count = 2;
  inner.count = 5;
  task.loopDepth = 2;
  task.loopFrames[0] = &outer;
  task.loopFrames[1] = &inner;
  // Slot 16 is the last of the 17, so tslot[16] is the highest index that holds a value and
  // tslot[17] the first that must read 0.
  task.intSlots[16] = 44;
  task.floatSlots[3] = 2.5;
  char slot[] = "seventeen";
  task.stringSlots[17] = slot;
  // The number of tasks is the child count of the task tree's root. A stand-alone root gives 3
  // without starting any tasks. The real root is put back right after the run because this one is
  // local.
  TreeNode root{};
  root.childCount = 3;
  TreeNode* savedRoot = g_taskRoot;
  g_taskRoot = &root;
  EXPECT_EQ(RunAll(), 0);
  g_taskRoot = savedRoot;
  // The slot points at a local array, so it is cleared before anything could treat it as text
  // owned by the task.
  task.stringSlots[17] = nullptr;
  EXPECT_EQ(Var_GetInt(X, 0), 5);   // the innermost loop
  EXPECT_EQ(Var_GetInt(X, 1), 44);
  EXPECT_EQ(Var_GetInt(X, 2), 0);   // beyond the 17 slots
  EXPECT_DOUBLE_EQ(Var_GetFloat(XF, 0), 2.5);
  EXPECT_EQ(Str(XS, 0), "seventeen");
  EXPECT_EQ(Str(XS, 1), "walker");
  EXPECT_EQ(Var_GetInt(X, 3), 3);
  EXPECT_EQ(Str(XS, 2), "");
  EXPECT_EQ(Var_ReportCountForTest(), 0u);
}

TEST_F(SysVars, CallParameterReads) {
  // Id 57 with index 0 answers whether the frame has integer slots.
  ASSERT_TRUE(Load("let target=x[0], value=p57[0]\nlet target=x[1], value=p53[2]\n"
                   "let target=x[2], value=p53[30]\nlet target=x[3], value=p56[2]\nlet target=x[4], value=p60[1]\n"
                   "let target=xs[0], value=p55[1]\nlet target=xs[1], value=p55[2]",
                   ".var p57 57 int[20]\n.var p56 56 int[20]\n.var p53 53 int[40]\n.var p55 55 string[20]\n"
                   ".var p60 60 int[20]\n"));
  EXPECT_EQ(RunAll(), 0);
  EXPECT_EQ(Var_GetInt(X, 0), 0);   // the top level of no task
  EnterTask();
  // The count claims 31 parameters, more than the frame stores. p53[30] is within that count but
  // must still read 0, so the size of the array limits the read as well as the count.
  frame.intParamCount = 31;   // a count beyond the frame's slots
  frame.intParams[2] = 17;
  // Variable 56 tells whether a parameter was given. Slot 1 is marked but p56[2] is asked for, and
  // it answers 1 together with the other integer reads below, while p60[1] reads the first return
  // value; returns are counted from 1.
  frame.intParamGiven[1] = 1;
  frame.intReturnCount = 1;
  frame.intReturns[1] = -4;
  frame.stringParamCount = 2;
  char text[] = "hello";
  frame.stringParams[1] = text;
  EXPECT_EQ(RunAll(), 0);
  // The text is a local array, so the frame lets go of it before the test ends.
  frame.stringParams[1] = nullptr;
  EXPECT_EQ(Var_GetInt(X, 0), 1);
  EXPECT_EQ(Var_GetInt(X, 1), 17);
  EXPECT_EQ(Var_GetInt(X, 2), 0);
  EXPECT_EQ(Var_GetInt(X, 3), 1);
  EXPECT_EQ(Var_GetInt(X, 4), -4);
  EXPECT_EQ(Str(XS, 0), "hello");
  EXPECT_EQ(Str(XS, 1), "");   // a slot never filled
}

TEST_F(SysVars, FloatAndStringReads) {
  // The order of the last two rows matters: text1 is read while no text buffers are installed and
  // gives an empty string, then the text2 row installs them.
  struct Case {
    const char* expr;
    std::function<void()> seed;
    const char* expected;
  } cases[] = {
      {"args[0]", [] {}, "engine"},
      {"args[2]", [] {}, "-x"},
      {"args[3]", [] {}, ""},
      {"args[9]", [] {}, ""},   // beyond the 9 argument slots
      {"folder", [] {}, "C:\\game\\"},
      {"project", [] {}, "C:\\proj\\"},
      {"savefolder", [] {}, "C:\\save\\"},
      {"appdata", [] {}, "C:\\appdata\\"},
      {"documents", [] {}, "C:\\docs\\"},
      {"byte[65]", [] {}, "A"},
      {"byte[256]", [] {}, ""},
      {"byte[0]", [] {}, ""},
      {"cgbase", [] {}, "W0\\"},
      {"sndbase", [] {}, "bgm\\"},
      {"taskbase", [] {}, "t\\"},
      {"menubase", [] {}, "m\\"},
      {"text1", [] {}, ""},   // no text record yet
      {"text2",
       [] {
         // Static, because the engine keeps the pointer after this seed function has returned. The
         // argument is 0 for text1 and 1 for text2, so the text returned shows which buffer was
         // asked for.
         static const SysVarTextBuffers buffers = {
             [](int which) { return which == 1 ? "second buffer" : "first"; }, nullptr};
         SysVar_SetTextBuffers(&buffers);
       },
       "second buffer"},
  };
  // The nine slots are all filled, the unused ones with empty strings, so args[3] reads a real but
  // empty entry while args[9] lies beyond the table. The previous pointers are saved and copied
  // back after the loop.
  static const char* args[APP_MAX_ARGS] = {"engine", "a", "-x", "", "", "", "", "", ""};
  const char* saved[APP_MAX_ARGS];
  memcpy(saved, g_args, sizeof saved);
  memcpy(g_args, args, sizeof args);
  Str_Copy(g_exeFolder, PATH_BUF, "C:\\game\\");
  Str_Copy(g_projectFolder, PATH_BUF, "C:\\proj\\");
  Str_Copy(g_saveFolder, PATH_BUF, "C:\\save\\");
  Str_Copy(g_appDataFolder, PATH_BUF, "C:\\appdata\\");
  Str_Copy(g_documentsFolder, PATH_BUF, "C:\\docs\\");
  Str_Copy(g_cgNameBase, OBJ_PATH_SIZE, "W0\\");
  Str_Copy(g_soundNameBase, OBJ_PATH_SIZE, "bgm\\");
  Str_Copy(g_taskBasePath, OBJ_PATH_SIZE, "t\\");
  Str_Copy(g_menuBasePath, OBJ_PATH_SIZE, "m\\");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expr);
    ASSERT_TRUE(Load(std::string("let target=rs, value=") + c.expr));
    c.seed();
    EXPECT_EQ(RunAll(), 0);
    EXPECT_EQ(Str(RS, 0), c.expected);
    EXPECT_EQ(Var_ReportCountForTest(), 0u);
  }
  memcpy(g_args, saved, sizeof saved);
  // The base paths are global and would otherwise prefix names in later tests.
  g_cgNameBase[0] = g_soundNameBase[0] = g_taskBasePath[0] = g_menuBasePath[0] = 0;

  ASSERT_TRUE(Load("let target=rf, value:2=pi"));
  EXPECT_EQ(RunAll(), 0);
  EXPECT_DOUBLE_EQ(Var_GetFloat(RF, 0), M_PI);
}

TEST_F(SysVars, LongTextsAreCutAt4095BytesOnACharacter) {
  // 4094 single bytes, then a double-byte character that would end at 4096.
  std::string text(4094, 'a');
  // The literal can go on directly after the second byte because "t" is not a hexadecimal digit
  // and so ends the escape.
  text += "\x82\xa0tail";
  // The reader must be a plain function pointer, so its lambda cannot capture. A static string is
  // reachable without a capture and can be changed between the two runs.
  static std::string s_text;
  s_text = text;
  static const SysVarTextBuffers buffers = {[](int) { return s_text.c_str(); }, nullptr};
  SysVar_SetTextBuffers(&buffers);
  ASSERT_TRUE(Load("let target=rs, value=text1"));
  EXPECT_EQ(RunAll(), 0);
  EXPECT_EQ(Str(RS, 0), std::string(4094, 'a'));
  // Without a double-byte character at the edge the full 4095 bytes are kept. In the first run the
  // character would have taken bytes 4095 and 4096, so the text ended before it, at 4094.
  s_text = std::string(5000, 'b');
  EXPECT_EQ(RunAll(), 0);
  EXPECT_EQ(Str(RS, 0), std::string(4095, 'b'));
}

// The index runs from 0, so dropped[1] is the second of two files and dropped[2] is one too many.
// The first two commands are run one by one to keep their report count apart from the third, which
// reports.
TEST_F(SysVars, DroppedFiles) {
  char first[] = "C:\\a.png";
  char second[] = "C:\\dir\\";
  char* list[] = {first, second};
  g_droppedFiles = list;
  g_droppedFileCount = 2;
  ASSERT_TRUE(Load("let target=xs[0], value=dropped[1]\nlet target=x[0], value=dropcount\n"
                   "let target=xs[1], value=dropped[2]"));
  EXPECT_EQ(Harness_Run(0, 0), 0);
  EXPECT_EQ(Harness_Run(0, 1), 0);
  EXPECT_EQ(Str(XS, 0), "C:\\dir\\");
  EXPECT_EQ(Var_GetInt(X, 0), 2);
  EXPECT_EQ(Var_ReportCountForTest(), 0u);
  // The index at the count: empty, and a located report.
  Var_SetString(XS, 1, "old");
  // The element was given the text "old" beforehand, so an empty result shows that the command
  // stored an empty string and did not simply leave the target alone.
  Harness_Run(0, 2);
  EXPECT_EQ(Var_LastReportForTest(), 107010u);
  EXPECT_EQ(Str(XS, 1), "");
  // The list lives on this function's stack and its entries were not allocated, so it must be
  // detached before the engine could free it.
  g_droppedFiles = nullptr;
  g_droppedFileCount = 0;
}

TEST_F(SysVars, ReferenceReads) {
  // A backquote in an expression gives a reference to a variable element, not its value. refi,
  // reff and refs read through it as integer, float and string, and reftype tells the type of the
  // variable.
  struct Case {
    const char* line;
    uint32_t lastId;     // the evaluator's last variable after the read (0: not the referenced one)
    int64_t lastIndex;
  } cases[] = {
      {"let target=ri, value=refi[`xf[3]]", XF, 3},    // a float element truncated: 2.9 gives 2
      {"let target=ri, value=refi[`x[1]]", X, 1},
      {"let target=ri, value=refi[`xs[1]]", XS, 1},    // other types give 0
      {"let target=rf, value:2=reff[`x[1]]", X, 1},
      {"let target=rf, value:2=reff[`xf[3]]", XF, 3},
      {"let target=rs, value=refs[`xs[1]]", XS, 1},
      {"let target=ri, value=reftype[`xf[0]]", 0, 0},
      {"let target=ri, value=reftype[`xs[0]]", 0, 0},
  };
  // The expected numbers are taken in the order of the rows, one list for the integer reads and
  // one for the float reads, with the reftype rows left out. A new row needs its value at the
  // matching place. The 2.9 in xf[3] becomes 2 as an integer, and the 12 in x[1] becomes 12.0 as a
  // float.
  const int64_t intAfter[] = {2, 12, 0};
  const double floatAfter[] = {12.0, 2.9};
  int ints = 0, floats = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(Load(c.line));
    Var_SetNumber(X, 1, 12);
    Var_SetDouble(XF, 3, 2.9);
    Var_SetString(XS, 1, "named");
    // Evaluate the value alone to see where the last variable points.
    Harness_Select(0, 0);
    // Argument 0 is the target and argument 1 the value. The value's descriptor holds the offset
    // and length of its code within the script's expression section.
    const ArgDescriptor* value = g_curCode->firstArg[0] + 1;
    const uint8_t* code = g_curCode->expr + value->offset;
    // Each result type has an evaluator of its own. The value is evaluated apart from the command
    // because assigning to the target would move the last-variable globals on to the target.
    if (std::string(c.line).find("rs,") != std::string::npos) {
      char out[EXPR_STRING_SIZE];
      Expr_EvalString(out, code, value->length);
      EXPECT_STREQ(out, "named");
    } else if (value->type == 2) {
      Expr_EvalDouble(code, value->length);
    } else {
      Expr_EvalInt(code, value->length);
    }
    if (c.lastId) {
      EXPECT_EQ(g_lastVarId, c.lastId);
      EXPECT_EQ(g_lastVarIndex, c.lastIndex);
    }
    EXPECT_EQ(RunAll(), 0);
    std::string line = c.line;
    if (line.find("reftype") != std::string::npos) {
      // Type 2 stands for a float variable and 3 for a string.
      EXPECT_EQ(Var_GetInt(RI, 0), line.find("xf") != std::string::npos ? 2 : 3);
    } else if (line.find("target=ri") != std::string::npos) {
      EXPECT_EQ(Var_GetInt(RI, 0), intAfter[ints++]);
    } else if (line.find("target=rf") != std::string::npos) {
      EXPECT_DOUBLE_EQ(Var_GetFloat(RF, 0), floatAfter[floats++]);
    } else {
      EXPECT_EQ(Str(RS, 0), "named");
    }
  }
}

TEST_F(SysVars, ReferencesOutsideTheUserVariablesReadNothing) {
  // A variable id below 1000, beyond the table, or an element beyond the
  // variable: 0, 0.0, "" and no report.
  struct Case {
    // A reference packs the variable id in the upper 32 bits and the element index in the lower
    // 32. Tried are a system id, 5, two ids above the table's limit of 1100, index 5 of the
    // five-element x, the largest possible index, and -1, which sets all bits of both halves.
    int64_t ref;
  } cases[] = {{(int64_t(5) << 32) | 0}, {(int64_t(1200) << 32) | 0}, {(int64_t(60000) << 32) | 0},
               {(int64_t(X) << 32) | 5}, {(int64_t(X) << 32) | 0xFFFFFFFF}, {-1}};
  // The script just has to bring the variables in; the system variables are read directly through
  // the functions below.
  ASSERT_TRUE(Load("nop51"));
  Var_SetNumber(X, 0, 7);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref);
    // A planted id shows whether a failed read touched the last variable. The check is made for
    // ids that name no user variable; with id 1003 the variable exists and only its element is out
    // of range.
    g_lastVarId = 42;
    EXPECT_EQ(Var_GetSystemInt(50, c.ref), 0);
    EXPECT_EQ(Var_GetSystemFloat(51, c.ref), 0.0);
    char out[4096];
    Var_GetSystemString(52, out, c.ref);
    EXPECT_STREQ(out, "");
    int64_t type = Var_GetSystemInt(70, c.ref);
    // The type depends on the id alone, so x answers 1, integer, even with an index it does not
    // have.
    EXPECT_EQ(type, uint32_t(uint64_t(c.ref) >> 32) == X ? 1 : 0);
    if (uint32_t(uint64_t(c.ref) >> 32) != X) {
      EXPECT_EQ(g_lastVarId, 42u);
    }
  }
  EXPECT_EQ(Var_ReportCountForTest(), 0u);
}

// ---- Writing ----------------------------------------------------------------

TEST_F(SysVars, ReadOnlyVariablesRefuseWrites) {
  const char* const targets[] = {"time[0]",  "ms[0]",    "osver",    "memtotal", "zero8",   "lastarg",
                                 "k999",     "version",  "frames",   "runpass",  "savemode", "bpp",
                                 "word10",   "vtvalue",  "taskcount", "curx",    "cury3",   "zero143",
                                 "touch0[1]", "keynum5", "padkey[1]", "padbtnkey[1]", "tslot[1]",
                                 "folder",   "args[1]",  "sndbase",  "taskbase", "taskname", "byte[3]",
                                 "dropped[0]"};
  for (const char* t : targets) {
    SCOPED_TRACE(t);
    // The value has to suit the target's type, a quoted text for string variables and 1 for the
    // others, so that the refusal comes from the variable being read-only and not from a type
    // mismatch.
    bool text = std::string(t) == "folder" || std::string(t).find("args") == 0 || std::string(t) == "sndbase" ||
                std::string(t) == "taskbase" || std::string(t) == "taskname" || std::string(t).find("byte") == 0 ||
                std::string(t).find("dropped") == 0;
    ASSERT_TRUE(Load(std::string("let target=") + t + ", value=" + (text ? "\"x\"" : "1")));
    // The refusal is both reported and returned: the command gives -1, which stops the script.
    EXPECT_EQ(RunAll(), -1);
    EXPECT_EQ(Var_LastReportForTest(), 101150u);
  }
  // Float system variables other than 51 and 54 take writes silently.
  ASSERT_TRUE(Load("let target=pi, value:2=1.0\nlet target=tfslot[1], value:2=1.0"));
  EXPECT_EQ(RunAll(), 0);
  EXPECT_EQ(Var_ReportCountForTest(), 0u);
}

TEST_F(SysVars, WritesReadBack) {
  // Where the variable is stored in fewer bits the value is cut on the way in: 258 is 0x102 and
  // keeps its low byte, 2, and 0x100000041 keeps 0x41. Key counters are filtered by state: with
  // the key up, -4 is kept and 4 gives 0.
  struct Case {
    const char* line;
    const char* readBack;   // an integer expression that reads the value back
    int64_t expected;
  } cases[] = {
      {"let target=maxreq, value=258", "maxreq", 2},   // low 8 bits
      {"let target=minreq, value=3", "minreq", 3},
      {"let target=closereq, value=1", "closereq", 1},
      {"let target=titledbl, value=4", "titledbl", 4},
      {"let target=menucmd, value=0x123456789", "menucmd", INT64_C(0x123456789)},
      {"let target=lastkey, value=0x100000041", "lastkey", 0x41},   // low 32 bits
      {"let target=lastbtn, value=2", "lastbtn", 2},
      {"let target=press5, value=-3", "press5", -3},
      {"let target=press412, value=9", "press5", 0},   // 412 writes the key of map entry 128
      {"let target=padpress[1], value=6", "padpress[1]", 6},
      {"let target=padbtnpress[35], value=8", "padbtnpress[35]", 8},
      {"let target=keyc[9], value=-4", "keyc[9]", -4},   // key up: negative values stay
      {"let target=keyc[9], value=4", "keyc[9]", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(Load(std::string(c.line) + "\nlet target=ri, value=" + c.readBack));
    // An identity map lets the key numbers in the checks be read straight from the variable names.
    // It has to follow Load, which brings its own map.
    for (int k = 0; k < 256; k++) g_cmdBytes[k] = uint8_t(k);
    FakeInput_Install();
    EXPECT_EQ(RunAll(), 0);
    EXPECT_EQ(Var_GetInt(RI, 0), c.expected);
    EXPECT_EQ(Var_ReportCountForTest(), 0u);
  }
  // The last row installed a fresh fake input, so this key starts at 0 and the 9 seen below comes
  // from the single write that follows. Press variables start at 284, so 412 is map entry 128. It
  // reads as 0, which is why the fake's own array is inspected.
  EXPECT_EQ(g_fakeInput.press[128], 0);
  ASSERT_TRUE(Load("let target=press412, value=9"));
  FakeInput_Install();
  EXPECT_EQ(RunAll(), 0);
  EXPECT_EQ(g_fakeInput.press[128], 9);
  g_maximizeRequest = g_minimizeRequest = g_closeRequested = g_titleDoubleClick = 0;
  g_menuCommand = 0;
  g_lastKeyDown = g_lastMouseButton = 0;
}

// Seven of the eight writes must go nowhere: key indexes past 1023, pads past 15, button indexes
// past 511, and key 0. The remaining one is pad 1's up key, 384 + 36 = 420.
TEST_F(SysVars, KeyWritesStayInsideTheKeyTable) {
  ASSERT_TRUE(Load("let target=keyc[1024], value=-1\nlet target=keyc[1999], value=-1\n"
                   "let target=pady[16], value=-1\nlet target=padbtn[512], value=-1\n"
                   "let target=padpress[39], value=1\nlet target=padbtnpress[1023], value=1\n"
                   "let target=keyc[0], value=-1\nlet target=pady[1], value=10"));
  FakeInput_Install();
  // A positive counter is accepted while the key is held, so the phase is set for the write of 10
  // to succeed. It is set after the fake input has been installed.
  g_fakeInput.phase[420] = 2;   // pad 1's up key is held
  EXPECT_EQ(RunAll(), 0);
  EXPECT_EQ(g_fakeInput.calls, 0);
  int written = 0;
  // The whole table is scanned, so a write that landed on a wrong key is found too. A key counts
  // once, whether its counter or its press value changed.
  for (uint32_t k = 0; k < SYSVAR_KEYS; k++) written += g_fakeInput.counter[k] != 0 || g_fakeInput.press[k] != 0;
  EXPECT_EQ(written, 1);
  EXPECT_EQ(g_fakeInput.counter[420], 10);
}

TEST_F(SysVars, BasePathWritesAndTextBuffers) {
  static std::string s_written[2];
  // The table has a writer and no reader. The writer gets the text with its length, and the index
  // tells the two buffers apart.
  static const SysVarTextBuffers buffers = {nullptr, [](int which, const char* text, uint32_t n) {
                                              s_written[which].assign(text, n);
                                            }};
  SysVar_SetTextBuffers(&buffers);
  std::string longText(300, 'p');
  ASSERT_TRUE(Load("let target=cgbase, value=\"" + longText + "\"\nlet target=menubase, value=\"menu\\\\\"\n"
                   "let target=text1, value=\"one\"\nlet target=text2, value=\"two\""));
  EXPECT_EQ(RunAll(), 0);
  // A base path holds 255 characters, so the 300 written are cut to that.
  EXPECT_EQ(std::string(g_cgNameBase), longText.substr(0, 255));
  EXPECT_EQ(std::string(g_menuBasePath), "menu\\");
  EXPECT_EQ(s_written[0], "one");
  EXPECT_EQ(s_written[1], "two");
  g_cgNameBase[0] = g_menuBasePath[0] = 0;
}

TEST_F(SysVars, CallParameterWrites) {
  // Each row applies one operator to an integer parameter holding 7 and a float parameter holding
  // 5.0. Integer division drops the fraction, 7 / 2 = 3. Dividing or taking the remainder by zero
  // leaves the integer at 7, while the float division gives infinity. Remainder and bit operators
  // leave the float at 5.0; for the integer, 7 ^ 5 is 2.
  struct Case {
    const char* op;
    const char* value;
    int64_t intAfter;    // slot 2 holding 7
    double floatAfter;   // slot 1 holding 5.0
  } cases[] = {
      {"=", "3", 3, 3.0},    {"+=", "3", 10, 8.0},  {"-=", "3", 4, 2.0},     {"*=", "3", 21, 15.0},
      {"/=", "2", 3, 2.5},   {"/=", "0", 7, INFINITY}, {"%=", "4", 3, 5.0}, {"%=", "0", 7, 5.0},
      {"&=", "6", 6, 5.0},   {"|=", "8", 15, 5.0},  {"^=", "5", 2, 5.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    ASSERT_TRUE(Load(std::string("let target ") + c.op + "p53[2], value=" + c.value + "\nlet target " + c.op +
                         "p54[1], value:2=" + c.value + "\nlet target=p53[3], value=99\nlet target=p53[20], value=99",
                     ".var p53 53 int[40]\n.var p54 54 float[40]\n"));
    // The frame is emptied for each row, because slots changed by the previous operator would
    // otherwise be its starting values.
    frame = GosubFrame{};
    EnterTask();
    // The counts allow integer slots 1 and 2 and float slot 1. The script also writes 99 to slots
    // 3 and 20, above the count, and these writes are dropped without a report.
    frame.intParamCount = 2;
    frame.floatParamCount = 1;
    frame.intParams[2] = 7;
    frame.floatParams[1] = 5.0;
    EXPECT_EQ(RunAll(), 0);
    EXPECT_EQ(frame.intParams[2], c.intAfter);
    EXPECT_EQ(frame.floatParams[1], c.floatAfter);
    EXPECT_EQ(frame.intParams[3], 0);   // above the frame's count
    EXPECT_EQ(Var_ReportCountForTest(), 0u);
  }
}

TEST_F(SysVars, ReferenceWrites) {
  ASSERT_TRUE(Load("let target*=refi[`x[2]], value=3\nlet target=reff[`xf[1]], value:2=0.5\n"
                   "let target=refs[`xs[2]], value=\"ref\""));
  // The element needs a starting value because the first line multiplies: 5 * 3 = 15. It is set
  // after Load, which installs the variables anew.
  Var_SetNumber(X, 2, 5);
  EXPECT_EQ(RunAll(), 0);
  EXPECT_EQ(Var_GetInt(X, 2), 15);
  EXPECT_DOUBLE_EQ(Var_GetFloat(XF, 1), 0.5);
  EXPECT_EQ(Str(XS, 2), "ref");
  // Evaluating the target reads it, and the read leaves the referenced
  // element as the target: a reference to a variable of another type
  // writes that variable by its own type.
  ASSERT_TRUE(Load("let target=refi[`xf[0]], value=2\nlet target+=reff[`x[0]], value:2=1.5\n"
                   "let target+=refs[`xs[0]], value=\"b\"\nlet target=refi[`xs[1]], value=\"c\""));
  Var_SetNumber(X, 0, 4);
  Var_SetString(XS, 0, "a");
  EXPECT_EQ(RunAll(), 0);
  EXPECT_DOUBLE_EQ(Var_GetFloat(XF, 0), 2.0);
  EXPECT_EQ(Var_GetInt(X, 0), 5);   // 4 + 1.5, kept as an integer
  EXPECT_EQ(Str(XS, 0), "ab");
  EXPECT_EQ(Str(XS, 1), "c");
  EXPECT_EQ(Var_ReportCountForTest(), 0u);
  // A reference that names no user variable stays with the system
  // variable, which refuses it.
  struct Case {
    const char* line;
  } refused[] = {{"let target=refi[`zero8], value=1"}, {"let target=reff[`zero8], value:2=1.5"},
                 {"let target=refs[`zero8], value=\"x\""}, {"let target=refi[0x4B000000000], value=1"},
                 {"let target=refi[5], value=1"}};
  // The references lead to ids that are not user variables: 8 for zero8, 1200 for 0x4B000000000,
  // and 0 for the plain number 5, whose upper half is empty. In each case the command fails and
  // the user variables keep their zeros.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(Load(c.line));
    EXPECT_EQ(RunAll(), -1);
    EXPECT_EQ(Var_LastReportForTest(), 108230u);
    EXPECT_EQ(Var_GetInt(X, 0), 0);
    EXPECT_EQ(Var_GetFloat(XF, 0), 0.0);
  }
}

TEST_F(SysVars, DroppedFileCountOnlyShrinksTheList) {
  // The count can be lowered but not raised: 3 leaves it at 2. The value is taken as an unsigned
  // 32-bit number, so -1 is very large and changes nothing, and 0x100000001 counts as 1.
  struct Case {
    int64_t value;
    uint32_t count;
  } cases[] = {{1, 1}, {0, 0}, {3, 2}, {-1, 2}, {INT64_C(0x100000001), 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_TRUE(Load("let target=dropcount, value=" + std::to_string(c.value)));
    // The list and its texts come from the heap because shrinking the count and the final call
    // release them.
    g_droppedFiles = static_cast<char**>(calloc(2, sizeof(char*)));
    g_droppedFiles[0] = strdup("a");
    g_droppedFiles[1] = strdup("b");
    g_droppedFileCount = 2;
    EXPECT_EQ(RunAll(), 0);
    EXPECT_EQ(g_droppedFileCount, c.count);
    // Entries cut off by a smaller count are set to null as they are released, so the list holds
    // no stale pointers.
    for (uint32_t i = c.count; i < 2; i++) EXPECT_EQ(g_droppedFiles[i], nullptr);
    // Freeing the list by its count releases everything (the leak checker
    // of the sanitizer build sees what would be lost).
    Wnd_FreeDroppedFiles();
  }
}

}  // namespace
