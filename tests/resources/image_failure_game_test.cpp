// A game whose script loads a damaged image runs on: the box is shown, the
// object is there with an empty image, and the commands after it run.
#include <string>

#include "core/obj_tree.h"
#include "display/window.h"
#include "graphics/cg_record.h"
#include "resources/img_decode.h"
#include "resources/io_threads.h"
#include "script/tasks.h"
#include "script/var.h"
#include "script/vm.h"
#include "tests/resources/locator_test_fixture.h"
#include "tests/support/script_harness.h"

namespace {

// Runs a real script with the file-read and decode threads active, so a load passes through the
// same stages as in a game. Objects created by the script appear under window 0, as paths
// beginning with W0.
class ImageFailureGame : public LocatorTest {
 protected:
  void SetUp() override {
    LocatorTest::SetUp();
    Harness_Reset();
    Vm_ResetTasksForTest();
    // The locks must exist before either thread starts, and the decoders are installed before
    // there is a thread to run them.
    App_InitLocks();
    Img_InstallDecoders();
    Img_StartDecodeThread();
    Io_StartThread();
    for (WindowRecord& w : g_windows) w = WindowRecord{};
    g_windows[0].logicalWidth = 640;
    g_windows[0].logicalHeight = 480;
    Obj_CreateRoots();
  }
  // Undoes SetUp in reverse: the quit flag is raised first, then the threads stop, and the locks
  // go only after both have ended.
  void TearDown() override {
    g_quitRequested = 1;
    Io_StopThread();
    Img_StopDecodeThread();
    g_cgImageLoader = CgImageLoader{nullptr, nullptr, nullptr};
    App_DeleteLocks();
    Harness_Reset();
    LocatorTest::TearDown();
  }
  // Returns null when no object has the path, which lets a test tell a missing object from one
  // with an empty image.
  static const CgRecord* Object(const char* path) {
    TreeNode* node = Obj_FindByPath(g_objRoot, path, 0);
    return node ? static_cast<const CgRecord*>(node->payload) : nullptr;
  }
};

TEST_F(ImageFailureGame, ScriptGoesOnAfterADamagedImage) {
  // A GIF screen descriptor followed by a byte that starts no block.
  WriteRaw("cg/broken.gif", Text(std::string("GIF89a\x04\x00\x04\x00\x00\x00\x00X", 14)));
  WriteRaw("cg/good.bmp", Bmp24(3, 2, [](uint32_t x, uint32_t y) { return 0x102030u * (x + y + 1); }));
  AsmFiles files = Harness_Files(R"(.var shown 1000 int
.script 0 "main.zts"
SYSTEM_START:
  cg_create name="broken", file="cg/broken", visible=1, z=1
  let target=shown, value=7
  cg_create name="good", file="cg/good", visible=1, z=2
  wait frames=100000
)");
  ASSERT_FALSE(files.empty());
  std::string error;
  ASSERT_TRUE(Asm_WriteFiles(files, root, &error)) << error;
  ASSERT_EQ(Vm_SystemStart(), 0) << g_errorText;
  Plat_DialogLogClear();

  // The script's last wait is far longer than these three passes, so the script is still running
  // when the results are checked.
  for (int frame = 0; frame < 3 && !g_quitRequested; frame++) {
    g_runPass++;
    MustFinish([] { Vm_RunTasks(g_taskRoot); });
  }
  EXPECT_EQ(g_quitRequested.load(), 0) << "a damaged image does not end the game";
  EXPECT_EQ(Var_GetInt(1000, 0), 7) << "the command after the load ran";
  // Exactly one box: the damaged image shows its own and the good one after it adds none.
  ASSERT_EQ(Plat_DialogLog().size(), 1u);
  EXPECT_EQ(Plat_DialogLog()[0].text, IMG_MSG_FILE_CHECK);

  const CgRecord* broken = Object("W0/broken");
  ASSERT_NE(broken, nullptr);
  // An empty image is a single transparent pixel, not a null buffer, so code that reads the pixels
  // still finds one.
  EXPECT_EQ(broken->width, 1u);
  EXPECT_EQ(broken->height, 1u);
  ASSERT_TRUE(Cg_HasPixels(broken));
  EXPECT_EQ(broken->pixelBuffer[0], CG_TRANSPARENT_FILL);
  const CgRecord* good = Object("W0/good");
  ASSERT_NE(good, nullptr);
  EXPECT_EQ(good->width, 3u);
  EXPECT_EQ(good->height, 2u);
}

}  // namespace
