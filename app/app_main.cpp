// Process entry: single-instance rules, paths, working folder, the appended
// block, locks; then start-up, the message loop and shutdown.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/app.h"
#include "app/app.h"
#include "core/settings.h"
#include "core/str.h"
#include "display/window.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/exeres/plat_exeres.h"
#include "platform/file/plat_file.h"
#include "platform/process/plat_process.h"
#include "platform/thread/plat_thread.h"
#include "platform/window/plat_window.h"

static const char APPENDED_MAGIC[4] = {'Z', 'T', 'E', 'R'};
static const char STARTUP_MUTEX_NAME[] = "zantra1";


uint32_t App_ReadAppendedOffset() {
  const void* data;
  uint32_t size;
  if (!Plat_FindResource("ZT_RES", 201, &data, &size) || size < 4) return 0;
  uint32_t v;
  memcpy(&v, data, 4);
  return v;
}

static FILE* OpenEngineFile() { return fopen(g_exePathReal, "rb"); }

bool App_HasAppendedMagic() {
  FILE* f = OpenEngineFile();
  if (!f) return false;
  char magic[4];
  bool ok = fseeko(f, off_t(g_appendedOffset), SEEK_SET) == 0 && fread(magic, 1, 4, f) == 4 &&
            memcmp(magic, APPENDED_MAGIC, 4) == 0;
  fclose(f);
  return ok;
}

// Reads the appended block's header when there is an offset; returns the
// engine file's size (0 when it cannot be read).
uint32_t App_ReadAppendedHeader() {
  FILE* f = OpenEngineFile();
  if (!f) return 0;
  if (g_appendedOffset != 0 && fseeko(f, off_t(g_appendedOffset), SEEK_SET) == 0) {
    uint8_t head[12];
    if (fread(head, 1, sizeof head, f) == sizeof head && memcmp(head, APPENDED_MAGIC, 4) == 0) {
      uint32_t packOffset, bitmapSize;
      memcpy(&packOffset, head + 4, 4);
      memcpy(&bitmapSize, head + 8, 4);
      if (bitmapSize != 0) g_screenSaver = 1;
      g_embeddedPackOffset = int64_t(packOffset);
    }
  }
  uint32_t fileSize = 0;
  if (fseeko(f, 0, SEEK_END) == 0) {
    off_t end = ftello(f);
    // A file of 4 GiB or more cannot be described by the 32-bit resource
    // value; it counts as nothing appended.
    fileSize = end > 0 && end <= off_t(0xffffffff) ? uint32_t(end) : 0;
  }
  fclose(f);
  return fileSize;
}

int8_t App_CheckAppendedData() {
  g_appendedOffset = App_ReadAppendedOffset();
  uint32_t fileSize = App_ReadAppendedHeader();
  if (g_appendedOffset == 0) {
    Plat_MessageBox(nullptr, "FS", "", PLAT_MB_OK);
    return -1;
  }
  if (g_appendedOffset == 4 || fileSize == 0 || fileSize == g_appendedOffset) return 0;
  // A block past the end of the file, or without the magic, is nothing.
  if (g_appendedOffset > fileSize || !App_HasAppendedMagic()) {
    g_screenSaver = 0;
    g_embeddedPackOffset = 0;
    return 0;
  }
  g_releaseData = 1;
  g_singleFile = 1;
  return 1;
}

void App_ActivateRunningInstance(const char* className) {
  // The running instance listens under its instance name (which is also its
  // window class name) and raises its own window when asked.
  Plat_InstanceActivate(className);
}

static void App_OnActivationRequest() {
  if (g_mainWindow) Plat_WindowRaise(g_mainWindow);
}

int App_Main(int argc, char** argv) {
  g_argc = argc;
  g_argv = argv;
  Plat_NoteStartPath(argc > 0 ? argv[0] : nullptr);
  Plat_SetMainThread();
  Plat_InstallSignalHandlers();
  Plat_SetTerminationFlag(&g_quitRequested);
  Plat_SetQuitRequestHandler(App_RequestQuit);
  Plat_SetActivationHandler(App_OnActivationRequest);

  bool held = false;
  g_mutexes[0] = Plat_NamedMutexCreate(STARTUP_MUTEX_NAME, &held);
  if (!g_mutexes[0]) return 0;

  App_InitPaths();

  g_mutexes[1] = Plat_NamedMutexCreate(g_instanceName, &held);
  if (!g_mutexes[1]) {
    App_ActivateRunningInstance(g_instanceName);
    App_ReleaseMutexes();
    return 0;
  }
  Plat_InstanceListen(g_instanceName);
  App_ReleaseMutex(0);

  Plat_ChangeDirectory(g_exeFolderReal);
  if (App_CheckAppendedData() == -1) {
    App_ReleaseMutexes();
    return 0;
  }
  if (g_screenSaver && Wnd_SaverHandleCommandLine() != 0) {
    App_ReleaseMutexes();
    return 0;
  }
  App_InitLocks();

  int exitCode = 0;
  if (App_Init() == 0) exitCode = App_MessageLoop();
  App_ShutdownAll();
  App_DeleteLocks();
  App_ReleaseMutexes();
  Plat_InstanceStopListening();
  if (g_restartRequested) App_Relaunch(g_exePathReal);
  return exitCode;
}
