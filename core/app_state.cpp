// The process-wide state of start-up, the frame loop and shutdown, and the
// five engine locks.
#include "core/app.h"
#include "core/app_internal.h"

#include "platform/thread/plat_thread.h"

PlatMutex* g_locks[APP_LOCK_COUNT];
std::atomic<uint32_t> g_threadsOn{0};
PlatNamedMutex* g_mutexes[3];
const char* g_args[APP_MAX_ARGS];
int g_argLast = 0;

uint8_t g_osVersion = 255;
int g_cpuCount = 1;
int8_t g_workerCount = 1;
int8_t g_workerMin = 1;
int8_t g_workerMax = 4;
ScreenCaps g_screenCaps;
int g_fullScreenBpp = 32;

uint32_t g_appendedOffset = 0;
int64_t g_embeddedPackOffset = 0;
uint8_t g_screenSaver = 0;
uint8_t g_releaseData = 0;
uint8_t g_singleFile = 0;

uint8_t g_frameThreadState = 0xff;
uint8_t g_soundThreadState = 0xff;
uint8_t g_preloadThreadState = 0xff;
uint32_t g_timerGroupStart[4];

std::atomic<uint8_t> g_quitRequested{0};
uint8_t g_restartRequested = 0;
uint8_t g_running = 1;
uint8_t g_cfgFrameThread = 0;
std::atomic<int64_t> g_frameCount{0};
int64_t g_runPass = 0;
int64_t g_rerunRequested = 0;
uint8_t g_framesSuspended = 0;
uint8_t g_skipDraw = 0;
uint8_t g_skipNext = 0;
uint8_t g_firstFrameShown = 0;
uint8_t g_drawDuringMovie = 0;
uint32_t g_fps = 60;
uint32_t g_frameSkipAllowed = 1;
uint32_t g_frameRefTime = 0;
uint32_t g_paceAccumulator = 0;
uint32_t g_paceNow = 0;
FpsCounters g_fpsCounters;
std::atomic<uint32_t> g_threadWaiting[4];
std::atomic<uint32_t> g_inWindowProc{1};
uint8_t g_menuBarShown = 0;
uint8_t g_repaintRequested = 0;

void App_Lock(int index) {
  if (g_threadsOn.load()) Plat_MutexLock(g_locks[index]);
}

void App_Unlock(int index) {
  if (g_threadsOn.load()) Plat_MutexUnlock(g_locks[index]);
}

void App_InitLocks() {
  if (g_threadsOn.load()) return;
  for (auto& l : g_locks) l = Plat_MutexCreate();
  g_threadsOn = 1;
}

void App_DeleteLocks() {
  if (!g_threadsOn.load()) return;
  g_threadsOn = 0;
  for (auto& l : g_locks) {
    Plat_MutexDestroy(l);
    l = nullptr;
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
