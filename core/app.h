// Process-wide state of start-up, the frame loop and shutdown: data every
// module may read. What starts and stops the modules is the program's own
// (app/).
#pragma once
#include <atomic>
#include <cstdint>

struct PlatMutex;
struct PlatEvent;
struct PlatThread;
struct PlatNamedMutex;
struct PlatWindow;

constexpr int APP_LOCK_COUNT = 5;
enum : int {
  LOCK_STATE = 0,     // thread states, sound, debug log, pause accounting, dropped files
  LOCK_RESOURCE = 1,  // resource loading
  LOCK_PRELOAD = 2,   // preload ring and caches (only ever inside lock 1)
  LOCK_UNUSED = 3,
  LOCK_DECODE = 4,    // hand-over to the image-decode thread
};

extern PlatMutex* g_locks[APP_LOCK_COUNT];
extern std::atomic<uint32_t> g_threadsOn;
// Enter and leave a lock only while the locks exist; before and after, code
// runs unlocked.
void App_Lock(int index);
void App_Unlock(int index);
struct AppLockGuard {
  int index;
  explicit AppLockGuard(int i) : index(i) { App_Lock(i); }
  ~AppLockGuard() { App_Unlock(index); }
  AppLockGuard(const AppLockGuard&) = delete;
  AppLockGuard& operator=(const AppLockGuard&) = delete;
};

// Mutex slots: 0 start-up "zantra1", 1 instance, 2 folder.
extern PlatNamedMutex* g_mutexes[3];

constexpr int APP_MAX_ARGS = 9;
extern const char* g_args[APP_MAX_ARGS];
extern int g_argLast;

extern uint8_t g_osVersion;
extern int g_cpuCount;
extern int8_t g_workerCount;
extern int8_t g_workerMin;
extern int8_t g_workerMax;
struct ScreenCaps { int width, height, bitsPerPixel, refreshHz; };
extern ScreenCaps g_screenCaps;
extern int g_fullScreenBpp;

extern uint32_t g_appendedOffset;
extern int64_t g_embeddedPackOffset;
extern uint8_t g_screenSaver;
extern uint8_t g_releaseData;
extern uint8_t g_singleFile;

// Thread-state bytes, written under lock 0: 0xff not started.
extern uint8_t g_frameThreadState;    // 0 running, 9 ended
extern uint8_t g_soundThreadState;    // 0 running, 1 ended
extern uint8_t g_preloadThreadState;  // 0 running, 9 ended
extern uint32_t g_timerGroupStart[4];

// Frame loop.
extern std::atomic<uint8_t> g_quitRequested;
extern uint8_t g_restartRequested;
extern uint8_t g_running;
extern uint8_t g_cfgFrameThread;
extern std::atomic<int64_t> g_frameCount;  // also read by other threads (tests, system variables)
extern int64_t g_runPass;
extern int64_t g_rerunRequested;
extern uint8_t g_framesSuspended;
extern uint8_t g_skipDraw;
extern uint8_t g_skipNext;
extern uint8_t g_firstFrameShown;
extern uint8_t g_drawDuringMovie;
extern uint32_t g_fps;
extern uint32_t g_frameSkipAllowed;
extern uint32_t g_frameRefTime;
extern uint32_t g_paceAccumulator;
extern uint32_t g_paceNow;
struct FpsCounters {
  uint32_t secondStart;
  uint32_t ticks;
  uint32_t drawnFrames;
  uint32_t lastTicks;        // ticks per second of the previous second
  uint32_t lastDrawnFrames;  // drawn frames of the previous second
};
extern FpsCounters g_fpsCounters;
extern std::atomic<uint32_t> g_threadWaiting[4];
extern std::atomic<uint32_t> g_inWindowProc;
// The main window, null while there is none: the owner of every box.
extern PlatWindow* g_mainWindow;
extern uint8_t g_menuBarShown;
extern uint8_t g_repaintRequested;
// Drawing through the off-screen device is on (display/gpu.h): the device
// sets it, the system variables and the graphics commands read it.
extern uint8_t g_useDirect3D;
// The E-mote libraries are bound (graphics/emote.h binds them at start-up):
// graphics, the device, the players and a script query read it.
extern uint8_t g_emoteAvailable;

// The process's arguments as main received them.
extern int g_argc;
extern char** g_argv;
// g_args/g_argLast from g_argc/g_argv: at most APP_MAX_ARGS - 1 arguments.
void Cfg_CopyArguments();

void App_InitLocks();
void App_DeleteLocks();
// Releases one named mutex slot, or all three; a released slot is null.
void App_ReleaseMutex(int slot);
void App_ReleaseMutexes();

// Start-up's table step: the product, blend and expression tables, the text
// record, the installed fonts. The program defines it (app/), as it calls
// every module; the script compiler's wait runs it too, so the two overlap.
// Safe to call more than once.
void App_BuildTables();
