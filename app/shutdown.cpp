// Shutdown in its fixed order, and the restart.
#include <string>

#include "core/app.h"
#include "app/app.h"
#include "core/mem.h"
#include "display/display_mode.h"
#include "graphics/worker_pool.h"
#include "display/gpu.h"
#include "display/menu.h"
#include "display/present.h"
#include "display/window.h"
#include "graphics/emote.h"
#include "media/flash.h"
#include "media/movie.h"
#include "media/sound.h"
#include "resources/codec.h"
#include "platform/library/plat_library.h"
#include "platform/process/plat_process.h"
#include "platform/time/plat_time.h"
#include "platform/thread/plat_thread.h"
#include "resources/io_threads.h"
#include "resources/pack.h"
#include "resources/save_data.h"

extern PlatLibrary* g_touchLibrary;
void App_JoinFrameThread();

// Polls a thread-state byte under lock 0 until `done` says the thread ended.
template <class Done>
static void WaitForState(const uint8_t* state, Done done) {
  uint8_t v;
  {
    AppLockGuard g(LOCK_STATE);
    v = *state;
  }
  if (v == 0xff) return;  // never started
  for (;;) {
    {
      AppLockGuard g(LOCK_STATE);
      v = *state;
    }
    if (done(v)) return;
    // A thread that is about to end may still wait for a window call of the
    // main thread (the frame thread presenting its last frame).
    Plat_ServeMainThreadCalls();
    Plat_SleepMs(1);
  }
}

void App_ShutdownAll() {
  WaitForState(&g_preloadThreadState, [](uint8_t v) { return v == 9; });
  WaitForState(&g_soundThreadState, [](uint8_t v) { return v != 0; });
  Snd_JoinThread();
  WaitForState(&g_frameThreadState, [](uint8_t v) { return v == 9; });
  App_JoinFrameThread();
  g_quitRequested = 1;

  Pool_StopWorkers();
  Io_StopThread();
  Img_StopDecodeThread();
  Pack_CloseFiles();

  // The players and their driver go first, then the device's objects.
  Gpu_Shutdown();
  Movie_DshowRelease();
  Movie_MciClose();
  Menu_DestroyAll();
  if (g_fullScreen && Disp_ToWindowed(&g_windows[0])) {
    g_fullScreen = 0;
    g_maximized = 0;
  }
  App_EndTimerPeriod();
  Save_FreeRecordBuffer(-1);
  Flash_CloseAll();

  if (g_touchLibrary) {
    Plat_FreeLibrary(g_touchLibrary);
    g_touchLibrary = nullptr;
  }
  Codec_UnloadStartupLibraries();
  Emote_Unbind();
  Webp_Unbind();

  // The windows outlive the message loop only when start-up failed after
  // creating them, or a quit came from elsewhere than the main window.
  Wnd_DestroyAll();
  Mem_Free(g_transferBuffer);
  g_transferBuffer = nullptr;
}

void App_Relaunch(const char* realPath) {
  // A new process without arguments, in the current (engine) folder, with the
  // path as the program itself: no shell, so blanks in the path are harmless.
  const char* argv[] = {realPath, nullptr};
  Plat_Spawn(realPath, argv, false);
}
