// The message loop, the frame tick and the frame pacer.
#include <atomic>

#include "core/app.h"
#include "app/app.h"
#include "core/obj_tree.h"
#include "core/settings.h"
#include "graphics/dirty.h"
#include "graphics/emote.h"
#include "media/emote_player.h"
#include "display/input.h"
#include "display/gpu.h"
#include "display/menu.h"
#include "display/present.h"
#include "display/window.h"
#include "media/movie.h"
#include "platform/thread/plat_thread.h"
#include "platform/time/plat_time.h"
#include "platform/window/plat_window.h"
#include "script/vm.h"

// Set once App_RequestQuit has sent the close on its way.
static std::atomic<bool> s_closeAsked{false};

void App_ResetQuitForTest() { s_closeAsked = false; }

static bool AllThreadsWaiting() {
  for (auto& f : g_threadWaiting)
    if (f.load() == 0) return false;
  return true;
}

// While the frame thread runs, window messages wait until every thread waits,
// so that messages and frame work never overlap. Once it has ended (after a
// quit) nothing can overlap any more, and the close that ends the loop must
// still get through.
static bool HoldMessages() {
  if (!g_cfgFrameThread) return false;
  uint8_t state;
  {
    AppLockGuard g(LOCK_STATE);
    state = g_frameThreadState;
  }
  return state != 9 && !AllThreadsWaiting();
}

// Dispatches pending messages.
static void DrainMessages(int* exitCode) {
  PlatMsg msg;
  while (Plat_PeekMessage(&msg, false)) {
    if (HoldMessages()) break;
    if (!Plat_GetMessage(&msg)) {
      // However the quit message came, the threads that shutdown waits for
      // end only on the quit flag.
      g_quitRequested = 1;
      g_running = 0;
      *exitCode = int(msg.wParam);
      break;
    }
    Plat_DispatchMessage(&msg);
  }
}

int App_MessageLoop() {
  int exitCode = 0;
  DrainMessages(&exitCode);
  while (g_running) {
    if (g_quitRequested) {
      // A quit set without the close (a fatal report during start-up, a
      // signal, a report from another thread) still has to reach the main
      // window, whose destruction ends this loop.
      App_RequestQuit();
      Plat_SleepMs(1);
    } else {
      In_PollKeyboardMouse();
      if (g_cfgFrameThread) {
        Plat_SleepMs(1);
      } else if (App_FrameTick() != 0) {
        App_RequestQuit();
      }
    }
    DrainMessages(&exitCode);
  }
  return exitCode;
}

void App_RequestQuit() {
  g_quitRequested = 1;
  // Once is enough (the main loop and the frame thread may both ask): the
  // close cannot be refused in mode 2, and without a window the quit
  // message is posted directly.
  if (s_closeAsked.exchange(true)) return;
  g_windows[0].closeMode = 2;
  // Without a main window (never created, or already closed) nothing would
  // post the quit message: post it here.
  PlatWindow* main = g_mainWindow;
  if (!main || !Plat_PostMessage(main, PLAT_WM_CLOSE, 0, 0)) Plat_PostQuitMessage(0);
}

void App_CountDrawnFrame() { g_fpsCounters.drawnFrames++; }

static bool MovieCoversWindows() {
  if (g_drawDuringMovie) return false;
  if (g_cfgUseDirectShow == 1) return g_moviePlaying != 0;
  return g_mciMovieWindow != 0;
}

uint8_t App_FrameTick() {
  g_frameCount++;
  if (g_framesSuspended) return 0;
  if (g_quitRequested) return 1;

  if (g_ogvPlaying) {
    uint32_t elapsed = Plat_TimeMs() - g_ogvStartTime;
    g_ogvFrame = uint32_t(elapsed * 30u) / 1000u;
    if (g_ogvFrame >= g_ogvFrameCount) {
      Movie_CloseOgv();
      g_ogvTarget = nullptr;
      g_ogvPlaying = 0;
    } else {
      Movie_ShowOgvFrame();
    }
  }
  In_UpdateFrameInput();

  do {
    g_rerunRequested = 0;
    g_runPass++;
    int64_t r = Vm_RunTasks(g_taskRoot);
    if (uint8_t(r)) g_quitRequested = 1;
    if (g_quitRequested) return 1;
  } while (g_rerunRequested != 0);

  bool draw = !g_skipDraw && !MovieCoversWindows();
  if (draw) {
    for (int i = 0; i < WND_COUNT; i++)
      if (Soft_DrawWindow(&g_windows[i]) != 0) return 1;
  }
  if (!g_firstFrameShown) {
    g_firstFrameShown = 1;
    if (g_windows[0].shown == 1 && g_mainWindow) Plat_WindowShow(g_mainWindow, PLAT_SW_SHOW);
  }
  g_skipNext = App_PaceFrame();
  if (g_emoteAvailable && Emote_AnyPlayerAnimating()) g_repaintRequested = 1;
  Menu_AutoShowFullScreenBar();
  if (draw) {
    for (int i = 0; i < WND_COUNT; i++)
      if (Soft_PresentWindow(&g_windows[i]) != 0) return 1;
    App_CountDrawnFrame();
    if (g_objRoot && g_objRoot->firstChild) Dirty_ResetAll(g_objRoot->firstChild);
  }
  Movie_Pump(draw);
  if (g_popupMenuSet) Menu_ShowPendingPopup();
  g_skipDraw = g_skipNext;
  return g_quitRequested.load();
}

uint8_t App_PaceFrame() {
  uint32_t fps = g_fps ? g_fps : 1;  // the frame-rate command keeps it at 1 or more
  uint32_t step = 65536000u / fps;
  uint32_t now = Plat_TimeMs();
  g_paceNow = now;
  uint32_t acc = (g_paceAccumulator & 0xffffu) + step;
  g_paceAccumulator = acc;
  uint32_t interval = acc >> 16;
  uint32_t late = now - g_frameRefTime;
  uint8_t skip = 0;
  Emote_PaceFrame(late);

  g_threadWaiting[0] = 1;
  if (late < interval) {
    Plat_SleepMs(interval - late);
    g_frameRefTime += interval;
    now = Plat_TimeMs();
    g_paceNow = now;
  } else {
    uint32_t lateness = late - interval;
    if (lateness >= 250) lateness = 0;
    skip = (lateness >= 3 * interval ? 1 : 0) & uint8_t(g_frameSkipAllowed & 1);
    now = now + lateness;
    g_frameRefTime = now;
    g_paceNow = now;
  }
  if (g_cfgFrameThread) {
    while (g_inWindowProc.load() != 0) Plat_SleepMs(0);
    now = g_paceNow;
  }
  g_threadWaiting[0] = 0;

  if (now / 1000 != g_fpsCounters.secondStart / 1000) {
    g_fpsCounters.lastTicks = g_fpsCounters.ticks;
    g_fpsCounters.lastDrawnFrames = g_fpsCounters.drawnFrames;
    g_fpsCounters.drawnFrames = 0;
    g_fpsCounters.secondStart = now;
    g_fpsCounters.ticks = 0;
  }
  g_fpsCounters.ticks++;
  return skip;
}

void App_RunFrames() {
  while (App_FrameTick() == 0) {
  }
  App_RequestQuit();
}

void App_FrameThreadMain(void*) {
  {
    AppLockGuard g(LOCK_STATE);
    g_frameThreadState = 0;
  }
  Gpu_ClaimDevice();
  App_RunFrames();
  {
    AppLockGuard g(LOCK_STATE);
    g_frameThreadState = 9;
  }
}

void App_ResetForTest() {
  g_quitRequested = 0;
  App_ResetQuitForTest();
  g_restartRequested = 0;
  g_running = 1;
  g_cfgFrameThread = 0;
  g_frameCount = 0;
  g_runPass = g_rerunRequested = 0;
  g_framesSuspended = g_skipDraw = g_skipNext = g_firstFrameShown = g_drawDuringMovie = 0;
  g_fps = 60;
  g_frameSkipAllowed = 1;
  g_frameRefTime = g_paceAccumulator = g_paceNow = 0;
  g_fpsCounters = FpsCounters{};
  for (auto& f : g_threadWaiting) f = 0;
  g_inWindowProc = 1;
  g_frameThreadState = g_soundThreadState = g_preloadThreadState = 0xff;
  g_releaseData = g_singleFile = g_screenSaver = 0;
  g_appendedOffset = 0;
  g_embeddedPackOffset = 0;
}
