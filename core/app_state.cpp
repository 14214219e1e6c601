// The process-wide state of start-up, the frame loop and shutdown, and the
// five engine locks.
#include "core/app.h"

#include <cstdlib>
#include <cstring>

#include "platform/process/plat_process.h"
#include "platform/thread/plat_thread.h"

PlatMutex* g_locks[APP_LOCK_COUNT];
// Nonzero only while the locks exist; App_Lock and App_Unlock test it before touching g_locks.
std::atomic<uint32_t> g_threadsOn{0};
PlatNamedMutex* g_mutexes[3];
int g_argc = 0;
char** g_argv = nullptr;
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
PlatWindow* g_mainWindow = nullptr;
uint8_t g_menuBarShown = 0;
uint8_t g_repaintRequested = 0;
uint8_t g_useDirect3D = 0;
uint8_t g_emoteAvailable = 0;

// The index is not checked and must be 0 to APP_LOCK_COUNT - 1.
void App_Lock(int index) {
  if (g_threadsOn.load()) Plat_MutexLock(g_locks[index]);
}

void App_Unlock(int index) {
  if (g_threadsOn.load()) Plat_MutexUnlock(g_locks[index]);
}

// The flag is set last, so that no thread reaches for a lock before all five are created. A second
// call does nothing.
void App_InitLocks() {
  if (g_threadsOn.load()) return;
  for (auto& l : g_locks) l = Plat_MutexCreate();
  g_threadsOn = 1;
}

// The flag falls first, so new App_Lock calls pass by before the mutexes go. No thread may still
// hold a lock here.
void App_DeleteLocks() {
  if (!g_threadsOn.load()) return;
  g_threadsOn = 0;
  for (auto& l : g_locks) {
    Plat_MutexDestroy(l);
    l = nullptr;
  }
}

void App_ReleaseMutex(int slot) {
  if (!g_mutexes[slot]) return;
  Plat_NamedMutexRelease(g_mutexes[slot]);
  g_mutexes[slot] = nullptr;
}

void App_ReleaseMutexes() {
  for (int slot = 0; slot < 3; slot++) App_ReleaseMutex(slot);
}

// Fills slot 0 with the program name and up to eight more with arguments. With g_argc 12, count is
// 8 and slots 0 to 8 are copied; with g_argc 0 every slot is the empty string.
void Cfg_CopyArguments() {
  static const char EMPTY[] = "";
  int count = g_argc - 1;
  if (count > APP_MAX_ARGS - 1) count = APP_MAX_ARGS - 1;
  if (count < 0) count = 0;
  for (int i = 0; i < APP_MAX_ARGS; i++) {
    // Slots own their strdup copies, except those that name EMPTY, which must not be freed.
    // Pointers taken from g_args therefore do not outlive the next call.
    if (g_args[i] && g_args[i] != EMPTY) free(const_cast<char*>(g_args[i]));
    g_args[i] = EMPTY;
  }
  for (int i = 0; i <= count && i < g_argc; i++) g_args[i] = strdup(g_argv[i] ? g_argv[i] : "");
  g_argLast = count;
}
