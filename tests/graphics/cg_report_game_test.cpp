// A running game whose graphics commands report a mistake: the box is shown
// and the script goes on with the next command; only running out of memory
// (or an image too wide to hold) ends the game.
#include <string>

#include "app/cg_process_ops.h"
#include "core/obj_tree.h"
#include "core/tables.h"
#include "display/window.h"
#include "graphics/cg_record.h"
#include "graphics/cmd_cg_process.h"
#include "resources/img_decode.h"
#include "resources/io_threads.h"
#include "script/tasks.h"
#include "script/var.h"
#include "script/vm.h"
#include "tests/resources/locator_test_fixture.h"
#include "tests/support/script_harness.h"

namespace {

// Puts one faulty graphics command into a compiled script and checks how the running game takes
// the report. Each row gives the bad line and the code it must raise; the test places that line
// between good commands and gives only that code the text REPORTED. It then runs up to four frames
// and looks at the error text, the dialog log and the quit flag. The fixture installs the
// operations and starts the decode and I/O threads first, because the commands load a real image
// file.
struct ReportCase {
  const char* what;
  const char* line;   // the command that reports
  uint32_t code;
  // With false, the command after the faulty one must also have run; with true, the quit flag must
  // be set instead.
  bool ends;          // the report ends the game
};

class CgReportGame : public LocatorTest, public ::testing::WithParamInterface<ReportCase> {
 protected:
  void SetUp() override {
    // The command table is read from the source tree before the game folder
    // becomes the current folder.
    Harness_CommandTable();
    LocatorTest::SetUp();
    Harness_Reset();
    Vm_ResetTasksForTest();
    App_InitLocks();
    Img_InstallDecoders();
    Img_StartDecodeThread();
    Io_StartThread();
    CgProcess_InstallOps();
    // The window records are global and may hold sizes from an earlier test, so all are reset
    // before window 0 gets its size.
    for (WindowRecord& w : g_windows) w = WindowRecord{};
    g_windows[0].logicalWidth = 640;
    g_windows[0].logicalHeight = 480;
    Obj_CreateRoots();
    g_optionBytes[1] = 1;   // as start-up sets it: a missing object is reported
  }
  void TearDown() override {
    // The quit flag is raised and both threads are stopped, in the reverse of their start order,
    // before the operation table and the loader are cleared and the locks deleted. A thread still
    // at work could otherwise meet an empty entry or a deleted lock.
    g_quitRequested = 1;
    Io_StopThread();
    Img_StopDecodeThread();
    for (CgProcessOp& op : g_cgProcessOps) op = nullptr;
    g_cgImageLoader = CgImageLoader{nullptr, nullptr, nullptr};
    App_DeleteLocks();
    Harness_Reset();
    LocatorTest::TearDown();
  }
};

TEST_P(CgReportGame, TheScriptGoesOnAfterANonFatalReport) {
  const ReportCase& c = GetParam();
  // The factor x + y + 1 is at most 3 + 1 + 1 = 5, which gives 0x50A0F0, so no colour channel
  // carries into the next.
  WriteRaw("cg/a.bmp", Bmp24(4, 2, [](uint32_t x, uint32_t y) { return 0x102030u * (x + y + 1); }));
  // Object "a" and group "grp/" are made before the faulty line so that rows can refer to them.
  // The long wait keeps the script from ending within the few frames run here.
  std::string script = std::string(".var after 1000 int\n.error ") + std::to_string(c.code) +
                       " \"REPORTED\"\n.script 0 \"main.zts\"\nSYSTEM_START:\n"
                       "  cg_create name=\"a\", file=\"cg/a\", z=1\n"
                       "  cg_create name=\"grp/\", z=2, width=8, height=8\n"
                       "  " + c.line + "\n"
                       "  let target=after, value=7\n"
                       "  wait frames=100000\n";
  AsmFiles files = Harness_Files(script);
  ASSERT_FALSE(files.empty());
  std::string error;
  ASSERT_TRUE(Asm_WriteFiles(files, root, &error)) << error;
  ASSERT_EQ(Vm_SystemStart(), 0) << g_errorText;
  // Start-up is over at this point, so a box found in the log later comes from the frames below.
  Plat_DialogLogClear();

  // A fatal report leaves the loop early through the quit flag; otherwise all four frames run.
  for (int frame = 0; frame < 4 && !g_quitRequested; frame++) {
    g_runPass++;
    MustFinish([] { Vm_RunTasks(g_taskRoot); });
  }
  EXPECT_NE(std::string(g_errorText).find(c.ends ? "" : "REPORTED"), std::string::npos) << g_errorText;
  EXPECT_FALSE(Plat_DialogLog().empty()) << "the report shows its box";
  EXPECT_EQ(g_quitRequested.load(), c.ends ? 1 : 0);
  // Variable 1000 is the script's "after", and only the let line behind the faulty command sets it
  // to 7.
  if (!c.ends) EXPECT_EQ(Var_GetInt(1000, 0), 7) << "the command after the report ran";
}

// In the rectangle rows a coordinate counts as soon as it is given: x0=0 is refused with exchange
// although 0 is also the default corner.
const ReportCase REPORT_CASES[] = {
    {"a plain object that does not exist", "cg_create name=\"none\", opacity=5", 101230, false},
    {"a group with an image", "cg_create name=\"grp/\", file=\"cg/a\"", 101280, false},
    {"a new object without a Z key", "cg_create name=\"b\", file=\"cg/a\"", 100240, false},
    {"a shared object that does not exist", "cg_create name=\"b\", index=1, share=\"none\"", 101250, false},
    {"a canvas with one size", "cg_create name=\"a\", file=\"cg/a\", width=5", 100243, false},
    {"an empty name", "cg_create name=\"\", index=1, file=\"cg/a\"", 100242, false},
    {"an empty source name", "cg_process name=\"a\", source1=\"\", compose=1", 100242, false},
    {"a value out of range", "cg_process name=\"a\", effect2=1, value=257", 101000, false},
    {"exchange with a rectangle", "cg_process name=\"a\", source1=\"s\", exchange=1, x0=0", 101281, false},
    {"rotation with a rectangle", "cg_process name=\"a\", rotate=1, x0=1", 101282, false},
    {"mosaic with a rectangle", "cg_process name=\"a\", effect20=1, x1=1", 101283, false},
    {"scatter with a rectangle", "cg_process name=\"a\", effect10=1, y0=1", 101284, false},
    {"a group as source", "cg_process name=\"a\", source1=\"grp/\", effect2=1", 101291, false},
    {"copy without a source", "cg_process name=\"a\", effect8=1", 101296, false},
    {"exchange without a source", "cg_process name=\"a\", exchange=1", 101297, false},
    {"composition without a source", "cg_process name=\"a\", compose=1", 101298, false},
    {"a canvas too wide", "cg_create name=\"wide/\", z=3, width=8193, height=1", 100010, true},
};

INSTANTIATE_TEST_SUITE_P(Codes, CgReportGame, ::testing::ValuesIn(REPORT_CASES),
                         [](const ::testing::TestParamInfo<ReportCase>& i) {
                           // The index keeps the names unique, as the test library demands: code
                           // 100242 occurs twice and becomes Code100242_5 and Code100242_6.
                           return "Code" + std::to_string(i.param.code) + "_" + std::to_string(i.index);
                         });

}  // namespace
