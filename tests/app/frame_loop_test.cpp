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
#include "app/app.h"
#include "display/window.h"
#include "platform/plat_backend.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/thread/plat_thread.h"
#include "platform/time/plat_time.h"
#include "platform/window/plat_window.h"
#include "tests/support/event_wait.h"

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
    while (Plat_PeekMessage(&m, true)) {
    }
    App_DeleteLocks();
    App_ResetForTest();
  }
};

TEST_F(LoopFixture, SuspendedTickOnlyCounts) {
  g_framesSuspended = 1;
  g_quitRequested = 1;
  EXPECT_EQ(App_FrameTick(), 0);
  EXPECT_EQ(g_frameCount, 1);
  EXPECT_EQ(g_runPass, 0);
}

TEST_F(LoopFixture, PendingQuitEndsTheTickBeforeScripts) {
  g_quitRequested = 1;
  EXPECT_EQ(App_FrameTick(), 1);
  EXPECT_EQ(g_runPass, 0);
}

TEST_F(LoopFixture, FirstTickShowsTheMainWindowAndPaces) {
  ASSERT_EQ(Wnd_Create(&g_windows[0], 0, "zt-test-class", "title"), 1);
  EXPECT_FALSE(Plat_WindowIsVisible(g_mainWindow)) << "created hidden";
  g_fps = 1000;
  EXPECT_EQ(App_FrameTick(), 0);
  EXPECT_TRUE(Plat_WindowIsVisible(g_mainWindow));
  EXPECT_EQ(g_runPass, 1);
  EXPECT_EQ(g_firstFrameShown, 1);
}

TEST_F(LoopFixture, MainWindowNotShownWhenTheRecordSaysHidden) {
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
  std::thread watcher([&done] {
    WaitForEvent([] { return g_frameCount >= 100; }, EVENT_CEILING_MS, 1);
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

// Runs the message loop on this thread with a watchdog: -2 when it had to
// be stopped from outside because it did not end by itself.
int LoopWithWatchdog(int seconds) {
  std::atomic<bool> ended{false}, stopped{false};
  std::thread watchdog([&] {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!ended && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!ended) {
      stopped = true;
      Plat_PostQuitMessage(0);
    }
  });
  int code = App_MessageLoop();
  ended = true;
  watchdog.join();
  return stopped ? -2 : code;
}

// A quit flag set without the close (a fatal report during start-up, or from
// another thread) still ends the loop, with or without a main window.
TEST_F(LoopFixture, QuitFlagAloneEndsTheLoop) {
  for (bool window : {true, false}) {
    SCOPED_TRACE(window ? "main window" : "no main window");
    App_ResetForTest();
    App_CreateWindowRecords();
    if (window) ASSERT_EQ(Wnd_Create(&g_windows[0], 0, "zt-test-class", "title"), 1);
    g_quitRequested = 1;
    EXPECT_EQ(LoopWithWatchdog(EVENT_CEILING_MS / 1000), 0);
    EXPECT_EQ(g_mainWindow, nullptr);
    EXPECT_EQ(g_frameCount, 0) << "no frame runs once a quit is asked";
  }
}

// The close box: every close mode but 3 asks the whole program to end before
// the window goes; mode 3 closes the window alone.
TEST_F(LoopFixture, CloseBoxSetsTheQuitFlagUnlessModeThree) {
  for (uint8_t mode : {1, 2, 3}) {
    SCOPED_TRACE(int(mode));
    App_ResetForTest();
    App_CreateWindowRecords();
    ASSERT_EQ(Wnd_Create(&g_windows[0], 0, "zt-test-class", "title"), 1);
    App_InitMainWindowRecord(&g_windows[0], "title");
    g_windows[0].closeMode = mode;
    PlatWindow* w = g_mainWindow;
    Plat_SendMessage(w, PLAT_WM_SYSCOMMAND, PLAT_SC_CLOSE, 0);
    EXPECT_FALSE(Plat_WindowIsAlive(w));
    EXPECT_EQ(g_quitRequested.load(), mode == 3 ? 0 : 1);
    PlatMsg m;
    bool quitPosted = false;
    while (Plat_PeekMessage(&m, true)) quitPosted |= m.message == PLAT_WM_QUIT;
    EXPECT_EQ(quitPosted, mode != 3);
  }
}

// A frame thread that cannot start is reported, and nothing waits for it.
TEST_F(LoopFixture, FrameThreadThatCannotStartIsReported) {
  ASSERT_EQ(Wnd_Create(&g_windows[0], 0, "zt-test-class", "title"), 1);
  g_cfgFrameThread = 1;
  Plat_DialogLogClear();
  Plat_FailNextThreadStart();
  EXPECT_EQ(App_StartFrameThread(), -1);
  ASSERT_EQ(Plat_DialogLog().size(), 1u);
  // "[エラー]\n\nスレッドが起動できませんでした。"
  EXPECT_EQ(Plat_DialogLog()[0].text,
            "[\x83\x47\x83\x89\x81\x5b]\n\n\x83\x58\x83\x8c\x83\x62\x83\x68\x82\xaa\x8b\x4e\x93\xae"
            "\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42");
  EXPECT_EQ(g_frameThreadState, 0xff);
  // Start-up fails from here with the quit flag set; shutdown must not wait
  // for a thread that never ran.
  g_quitRequested = 1;
  std::atomic<bool> done{false};
  std::thread watchdog([&done] {
    WaitForEvent([&done] { return done.load(); });
    if (!done) {
      fprintf(stderr, "shutdown waits for a frame thread that never started\n");
      std::_Exit(1);   // the waiting shutdown cannot be taken back
    }
  });
  App_ShutdownAll();
  done = true;
  watchdog.join();
  // The failure was the one asked for: the next thread starts (and ends at
  // once on the quit flag).
  EXPECT_EQ(App_StartFrameThread(), 0);
  App_ShutdownAll();
  EXPECT_EQ(g_frameThreadState, 9);
}

TEST(Restart, RelaunchStartsTheProgramWithoutArguments) {
  char tmpl[] = "/tmp/zt_relaunch_XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string prog = dir + "/my engine";  // a blank in the path names one file
  std::string mark = dir + "/ran.txt";
  FILE* f = fopen(prog.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fprintf(f, "#!/bin/sh\necho \"args=$#\" > '%s'\n", mark.c_str());
  fclose(f);
  chmod(prog.c_str(), 0755);
  App_Relaunch(prog.c_str());
  std::string got;
  WaitForEvent([&] {
    if (FILE* r = fopen(mark.c_str(), "r")) {
      char buf[64] = {};
      if (fgets(buf, sizeof buf, r)) got = buf;
      fclose(r);
    }
    return !got.empty() && got.back() == '\n';
  });
  EXPECT_EQ(got, "args=0\n");
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
