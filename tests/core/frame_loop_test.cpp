/*
 * Runs the frame tick, the message loop and the separate frame thread on the headless backend, and
 * tests the relaunch of a program. The fixture builds the locks and window records that ticks rely
 * on and takes them down again. Tests steer the engine through its globals, such as
 * g_quitRequested, and judge it by the counters and the window state. The relaunch test needs none
 * of this and starts a real shell script.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "core/app.h"
#include "core/app_internal.h"
#include "display/window.h"
#include "platform/plat_backend.h"
#include "platform/plat_time.h"
#include "platform/plat_window.h"

namespace {

struct LoopFixture : ::testing::Test {
  void SetUp() override {
    Plat_UseBackend(Plat_HeadlessBackend());
    Plat_SetMainThread();
    App_ResetForTest();
    App_InitLocks();
    App_CreateWindowRecords();
  }
  void TearDown() override {
    Wnd_DestroyAll();
    // Take the quit message the destruction posted, if any.
    PlatMsg m;
    // A quit message left in the queue could end the message loop of the next test at once.
    while (Plat_PeekMessage(&m, true)) {
    }
    App_DeleteLocks();
    App_ResetForTest();
  }
};

TEST_F(LoopFixture, SuspendedTickOnlyCounts) {
  g_framesSuspended = 1;
  // Both flags are set to show that suspension wins: the tick returns 0 and the quit request
  // waits.
  g_quitRequested = 1;
  EXPECT_EQ(App_FrameTick(), 0);
  EXPECT_EQ(g_frameCount, 1);
  EXPECT_EQ(g_runPass, 0);
}

TEST_F(LoopFixture, PendingQuitEndsTheTickBeforeScripts) {
  g_quitRequested = 1;
  // A result of 1 tells the caller to stop; g_runPass staying 0 shows that no scripts ran.
  EXPECT_EQ(App_FrameTick(), 1);
  EXPECT_EQ(g_runPass, 0);
}

TEST_F(LoopFixture, FirstTickShowsTheMainWindowAndPaces) {
  ASSERT_EQ(Wnd_Create(&g_windows[0], 0, "zt-test-class", "title"), 1);
  EXPECT_FALSE(Plat_WindowIsVisible(g_mainWindow)) << "created hidden";
  // A high rate keeps the pacing wait to about a millisecond.
  g_fps = 1000;
  EXPECT_EQ(App_FrameTick(), 0);
  EXPECT_TRUE(Plat_WindowIsVisible(g_mainWindow));
  EXPECT_EQ(g_runPass, 1);
  EXPECT_EQ(g_firstFrameShown, 1);
}

TEST_F(LoopFixture, MainWindowNotShownWhenTheRecordSaysHidden) {
  // The first tick shows the window according to this field, so it is cleared beforehand.
  g_windows[0].shown = 0;
  ASSERT_EQ(Wnd_Create(&g_windows[0], 0, "zt-test-class", "title"), 1);
  App_FrameTick();
  EXPECT_FALSE(Plat_WindowIsVisible(g_mainWindow));
}

TEST_F(LoopFixture, RequestQuitClosesTheWindowAndEndsTheLoop) {
  ASSERT_EQ(Wnd_Create(&g_windows[0], 0, "zt-test-class", "title"), 1);
  g_fps = 1000;
  for (int i = 0; i < 3; i++) App_FrameTick();
  App_RequestQuit();
  EXPECT_EQ(g_windows[0].closeMode, 2);
  EXPECT_EQ(App_MessageLoop(), 0);
  EXPECT_EQ(g_running, 0);
  EXPECT_EQ(g_mainWindow, nullptr) << "the close destroyed the main window";
}

TEST_F(LoopFixture, FrameThreadRunsTicksAndQuits) {
  ASSERT_EQ(Wnd_Create(&g_windows[0], 0, "zt-test-class", "title"), 1);
  g_fps = 1000;
  g_cfgFrameThread = 1;
  // The other waiting flags belong to the worker and I/O threads, idle here.
  for (int i = 1; i < 4; i++) g_threadWaiting[i] = 1;
  std::atomic<bool> done{false};
  // Plays the outside thread. The time limit lets a stuck frame thread fail the frame count check
  // below instead of hanging the test.
  std::thread watcher([&done] {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (g_frameCount < 100 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A quit from outside the frame thread, as a fatal report would set it.
    g_quitRequested = 1;
    done = true;
  });
  App_StartFrameThread();
  int code = App_MessageLoop();
  watcher.join();
  EXPECT_EQ(code, 0);
  EXPECT_GE(g_frameCount, 100);
  App_ShutdownAll();
  EXPECT_EQ(g_frameThreadState, 9);
}

TEST(Restart, RelaunchStartsTheProgramWithoutArguments) {
  char tmpl[] = "/tmp/zt_relaunch_XXXXXX";
  // mkdtemp writes the final name into its argument, so the template must be a writable array.
  std::string dir = mkdtemp(tmpl);
  std::string prog = dir + "/my engine";  // a blank in the path names one file
  std::string mark = dir + "/ran.txt";
  FILE* f = fopen(prog.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // $# does not count the script's own name, so a start without arguments writes args=0.
  fprintf(f, "#!/bin/sh\necho \"args=$#\" > '%s'\n", mark.c_str());
  fclose(f);
  chmod(prog.c_str(), 0755);
  App_Relaunch(prog.c_str());
  std::string got;
  // The started program runs on its own, so its mark is polled for up to 500 × 10 ms, about 5
  // seconds. A file that exists but is still empty counts as not ready.
  for (int i = 0; i < 500 && got.empty(); i++) {
    if (FILE* r = fopen(mark.c_str(), "r")) {
      char buf[64] = {};
      if (fgets(buf, sizeof buf, r)) got = buf;
      fclose(r);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(got, "args=0\n");
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
