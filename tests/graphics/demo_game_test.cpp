// The demo game's own pack (as the build makes it) runs in this process: every image format ends up in a graphics object with its
// real size, and the game ends by itself.
#include <cstdlib>
#include <string>

#include "core/obj_tree.h"
#include "display/window.h"
#include "graphics/cg_record.h"
#include "resources/io_threads.h"
#include "script/tasks.h"
#include "script/vm.h"
#include "tests/resources/locator_test_fixture.h"
#include "tests/support/script_harness.h"

namespace {

class DemoGame : public LocatorTest {
 protected:
  void SetUp() override {
    LocatorTest::SetUp();
    // The demo's pack as the build makes it, in this game folder.
    std::string copy = "cp '" + std::string(ZT_BUILD_DIR) + "/demo.zpf' '" + root + "'";
    ASSERT_EQ(std::system(copy.c_str()), 0);
    ASSERT_EQ(Pack_BuildIndex(), 0);
    ASSERT_EQ(g_releaseData, 1) << "the pack holds the compiled project";
    Harness_Reset();
    Vm_ResetTasksForTest();
    Codec_BindPng();
    Webp_Bind();
    App_InitLocks();
    Img_InstallDecoders();
    Img_StartDecodeThread();
    Io_StartThread();
    for (WindowRecord& w : g_windows) w = WindowRecord{};
    g_windows[0].logicalWidth = 640;
    g_windows[0].logicalHeight = 480;
    Obj_CreateRoots();
  }
  void TearDown() override {
    g_quitRequested = 1;
    Io_StopThread();
    Img_StopDecodeThread();
    g_cgImageLoader = CgImageLoader{nullptr, nullptr, nullptr};
    App_DeleteLocks();
    Harness_Reset();
    LocatorTest::TearDown();
  }
};

TEST_F(DemoGame, LoadsAnImageOfEveryFormatAndEnds) {
  ASSERT_EQ(Vm_SystemStart(), 0);
  int frames = 0;
  while (!g_quitRequested && frames < 1000) {
    g_runPass++;
    Vm_RunTasks(g_taskRoot);
    frames++;
  }
  EXPECT_TRUE(g_quitRequested) << "the demo ends with the end command";
  EXPECT_EQ(frames, 121) << "120 frames of waiting, then the end";
  struct Expect {
    const char* object;
    uint32_t width, height;
  } objects[] = {{"W0/title", 160, 120}, {"W0/stripes", 160, 120}, {"W0/photo", 160, 120},
                 {"W0/badge", 96, 96},   {"W0/leaf", 160, 120},    {"W0/fast", 160, 120}};
  for (const auto& o : objects) {
    SCOPED_TRACE(o.object);
    TreeNode* node = Obj_FindByPath(g_objRoot, o.object, 0);
    ASSERT_NE(node, nullptr);
    const CgRecord* rec = static_cast<const CgRecord*>(node->payload);
    EXPECT_EQ(rec->width, o.width);
    EXPECT_EQ(rec->height, o.height);
    EXPECT_TRUE(Cg_HasPixels(rec));
  }
}

}  // namespace
