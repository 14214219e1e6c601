// Start-up after the single-instance checks: every subsystem is initialised
// in one fixed order, and any failure sends the process straight to shutdown.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

#include "system/cmd_math.h"
#include "core/app.h"
#include "app/app.h"
#include "core/err.h"
#include "core/mem.h"
#include "core/notices.h"
#include "core/obj_tree.h"
#include "core/scramble.h"
#include "core/settings.h"
#include "core/str.h"
#include "core/tables.h"
#include "display/display_mode.h"
#include "app/cg_process_ops.h"
#include "graphics/font.h"
#include "graphics/pixel_kernels.h"
#include "graphics/text_style.h"
#include "graphics/worker_pool.h"
#include "display/gpu.h"
#include "display/cursor.h"
#include "display/input.h"
#include "display/present.h"
#include "display/window.h"
#include "graphics/emote.h"
#include "media/emote_player.h"
#include "media/sound.h"
#include "platform/exeres/plat_exeres.h"
#include "platform/file/plat_file.h"
#include "platform/library/plat_library.h"
#include "platform/process/plat_process.h"
#include "platform/thread/plat_thread.h"
#include "platform/time/plat_time.h"
#include "platform/window/plat_window.h"
#include "resources/codec.h"
#include "resources/io_threads.h"
#include "resources/pack_index.h"
#include "resources/res_load.h"
#include "resources/save_data.h"
#include "script/compiler_link.h"
#include "script/control_flow.h"
#include "script/eval.h"
#include "script/sysvar.h"
#include "script/vm.h"

char g_scratchText[64];
uint8_t g_productTable256[256][256];
uint8_t g_productTable[256][256];
uint8_t g_optionBytes[128];
int32_t g_directXVersion = 0;

PlatLocalTime g_startLocalTime;
PlatLibrary* g_touchLibrary = nullptr;
PlatLibrary* g_ohcLibrary = nullptr;
void* g_ohcApi[3];

static uint8_t s_tablesBuilt = 0;
static PlatThread* s_frameThread = nullptr;

// "エラー"
static const char CAPTION_ERROR[] = "\x83G\x83\x89\x81[";
// "Windows95/NT3.5/NT4 では起動できません。"
static const char MSG_OLD_WINDOWS[] =
    "Windows95/NT3.5/NT4 \x82\xc5\x82\xcd\x8bN\x93\xae\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x81" "B";
// "ウィンドウが生成できませんでした。"
static const char MSG_NO_WINDOW[] =
    "\x83" "E\x83" "B\x83\x93\x83h\x83" "E\x82\xaa\x90\xb6\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5"
    "\x82\xb5\x82\xbd\x81" "B";
// "[エラー]\n\nスレッドが起動できませんでした。"
static const char MSG_NO_THREAD[] =
    "[\x83\x47\x83\x89\x81\x5b]\n\n\x83\x58\x83\x8c\x83\x62\x83\x68\x82\xaa\x8b\x4e\x93\xae"
    "\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42";
// "GPU描画が出来ませんでした。CPU描画に移行します。"
static const char MSG_GPU_FALLBACK[] =
    "GPU\x95`\x89\xe6\x82\xaa\x8fo\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "BCPU\x95`\x89\xe6"
    "\x82\xc9\x88\xda\x8ds\x82\xb5\x82\xdc\x82\xb7\x81" "B";

// There is no Windows build number here; an unknown build counts as the
// newest system, as the version table says for builds it does not list.
uint8_t Sys_OsVersionCode() { return 255; }

int App_ReadSystemCaps() {
  g_osVersion = Sys_OsVersionCode();
  g_cpuCount = Plat_CpuCount();
  g_workerCount = Pool_ChooseWorkerCount();
  PlatDesktopMode mode{};
  Plat_GetDesktopMode(&mode);
  g_screenCaps.width = mode.width;
  g_screenCaps.height = mode.height;
  g_screenCaps.bitsPerPixel = mode.bitsPerPixel;
  g_screenCaps.refreshHz = mode.refreshHz < 60 ? -1 : mode.refreshHz;
  return 0;
}

int32_t App_GetBinResourceSize() {
  const void* data;
  uint32_t size;
  if (!Plat_FindResource("ZT_BIN", 148, &data, &size)) return -1;
  return int32_t(size);
}

// Starts a program of the game folder, or opens a document with the desktop's
// opener; a failure is shown in a box.
void Sys_ShellRun(const char* file, const char* parameters, bool wait) {
  Plat_ShellExecute(g_windowExists[0] ? g_mainWindow : nullptr, file, parameters, wait);
}

void App_BuildTables() {
  if (s_tablesBuilt) return;
  s_tablesBuilt = 1;
  Str_Copy(g_scratchText, sizeof g_scratchText, "revartnaz");
  Rand_Seed(Plat_TimeMs());
  srand(unsigned(time(nullptr)));
  for (int r = 0; r < 256; r++)
    for (int c = 0; c < 256; c++) {
      g_productTable256[r][c] = uint8_t(r * c / 256);
      g_productTable[r][c] = uint8_t(r * c / 255);
    }
  Blend_InitTables();
  Expr_BuildTables();
  memset(g_optionBytes, 1, sizeof g_optionBytes);
  Obj_BuildPathTable();
  // The text record and the installed fonts; the record is cleared at each
  // task turn that asks for it.
  Txt_InitRecord();
  g_vmTextReset = Txt_ResetRecord;
  Txt_InstallSysVarBuffers();
  CgProcess_InstallOps();
  Emote_InstallHooks();
  Gpu_InstallHooks();
  Font_EnumInstalled();
  g_directXVersion = Disp_GetDirectXVersion();
}

void App_ComputeOutputSize(int64_t logicalW, int64_t logicalH, int desktopW, int desktopH, int64_t* outW,
                           int64_t* outH) {
  if (logicalW > desktopW || logicalH > desktopH) {
    *outW = desktopW / 2;
    *outH = desktopH / 2;
  } else {
    *outW = logicalW;
    *outH = logicalH;
  }
}

// Allocates the buffer of the scaled picture; reports and leaves none when the
// size cannot be held. Start-up goes on either way: a fatal report ends the
// program at the first frame.
static void AllocTransferBuffer(int64_t w, int64_t h) {
  // One rule for every size the buffer takes (present's); a size without
  // pixels still gets a buffer to point at.
  if (w > 0 && h > 0) {
    Pres_FitTransferBuffer(w, h);
    return;
  }
  void* p = Mem_AllocZero(4);
  if (!p) return;
  Mem_Free(g_transferBuffer);
  g_transferBuffer = static_cast<uint8_t*>(p);
  g_transferBufferSize = 4;
}

void App_BeginTimerPeriod() {
  // Sleeps here already have millisecond resolution; only the counters reset.
  g_fpsCounters = FpsCounters{};
}

void App_EndTimerPeriod() {}

void Sys_WriteInfoReport() {
  // The report only ever went to the empty trace hook. The old program also
  // deleted ".\info.txt" in the game folder first; a file the engine does not
  // own is left alone.
  Log_Trace(0, "OS_VER = %d", g_osVersion);
  Log_Trace(0, "CPU_CORENUM = %d", g_cpuCount);
  Log_Trace(0, "CPU_COREUSE = %d", g_workerCount);
  Log_Trace(0, "SCREEN = %d x %d x %d bit (%dHz)", g_screenCaps.width, g_screenCaps.height,
            g_screenCaps.bitsPerPixel, g_screenCaps.refreshHz);
}

int App_StartFrameThread() {
  if (!g_cfgFrameThread) return 0;
  s_frameThread = Plat_ThreadStart(App_FrameThreadMain, nullptr);
  if (s_frameThread) return 0;
  // Without its thread no frame would ever run and the main loop would only
  // wait: say so and end, as a worker that cannot start does.
  Err_ShowBox("", "%s", MSG_NO_THREAD);
  return -1;
}

// Joins the frame thread once its state says it ended (shutdown).
void App_JoinFrameThread() {
  Plat_ThreadJoin(s_frameThread);
  s_frameThread = nullptr;
}

int8_t App_Init() {
  bool threadsStarted = false;
  auto fail = [&threadsStarted]() -> int8_t {
    if (threadsStarted) g_quitRequested = 1;
    return -1;
  };

  Cfg_CopyArguments();
  Cfg_ReadSettings();
  Cfg_ReadSaveFolder();
  Pix_InitKernels();
  App_ReadSystemCaps();
  if (g_osVersion >= 1 && g_osVersion <= 19) {
    Err_ShowBox(CAPTION_ERROR, "%s", MSG_OLD_WINDOWS);
    return fail();
  }
  App_BuildUnscrambleTables();

  if (Str_CompareNoCase(g_args[1], "/ztcfg") == 0) {
    // The configuration tool of this system is the program "cfgtool" beside
    // the engine.
    Sys_ShellRun("cfgtool", "/ztcfg", false);
    return fail();
  }
  if (Str_CompareNoCase(g_args[1], "/info") == 0) {
    App_ShowLibraryNotices();
    return fail();
  }

  Codec_BindZlib();
  Codec_BindPng();
  Codec_BindSnappy();
  if (Pack_BuildIndex() != 0) return fail();
  // Every compression choice of this system selects the fast block
  // compressor for save data, so its library must be there.
  if (!Codec_SnappyLoaded()) return fail();

  if (!g_singleFile) {
    bool held = false;
    g_mutexes[2] = Plat_NamedMutexCreate(g_folderInstanceName, &held);
    if (!g_mutexes[2]) {
      App_ActivateRunningInstance(g_instanceName);
      App_ReleaseMutexes();
      return fail();
    }
    if (g_mutexes[1]) {
      Plat_NamedMutexRelease(g_mutexes[1]);
      g_mutexes[1] = nullptr;
    }
  }

  if (g_releaseData) {
    Str_Copy(g_projectFolder, sizeof g_projectFolder, g_exeFolder);
  } else if (Scr_RunCompiler() != 0) {
    return fail();
  }
  // The program, project and save folders are settled: script writes stay
  // inside them from here on, whatever folder a script moves to later.
  Cfg_FixWriteRoots();

  App_BuildTables();
  Res_TestWritable();
  int32_t binSize = App_GetBinResourceSize();
  if (binSize == -1 || binSize > 4) {
    Err_ShowBox("", "IDR miss.");
    return fail();
  }

  Img_InstallDecoders();
  Img_StartDecodeThread();
  Io_StartThread();
  Preload_StartThread();
  threadsStarted = true;

  if (g_osVersion >= 80) {
    // Touch comes through the touch library (built in: it reads the fingers
    // the desktop reports).
    g_touchLibrary = Plat_LoadLibrary("vazar.dll");
    memset(g_touchPoints, 0xff, sizeof g_touchPoints);   // no finger: -1
  }
  if (App_CreateWindowRecords() != 0) return fail();
  if (Scr_LoadProjectConfig() != 0) return fail();
  if (g_cfgDisableComposition && g_osVersion >= 65) Disp_DisableComposition();

  WindowRecord* main = &g_windows[0];
  if (g_screenSaver) {
    main->logicalWidth = g_screenCaps.width;
    main->logicalHeight = g_screenCaps.height;
  }
  g_clientSize = {main->logicalWidth, main->logicalHeight};
  App_ComputeOutputSize(main->logicalWidth, main->logicalHeight, g_screenCaps.width, g_screenCaps.height,
                        &g_outputSize.width, &g_outputSize.height);
  AllocTransferBuffer(g_outputSize.width, g_outputSize.height);

  App_InitMainWindowRecord(main, g_windowTitle);
  g_windowExists[0] = 1;
  if (Wnd_Create(main, 0, g_instanceName, g_windowTitle) == 0) {
    Err_ShowBox(CAPTION_ERROR, "%s", MSG_NO_WINDOW);
    return fail();
  }
  App_BeginTimerPeriod();
  g_fullScreenBpp = g_screenCaps.bitsPerPixel;
  App_CreateMenuBarWindow();
  Obj_CreateRoots();
  g_joyEnabled = uint8_t(In_InitJoysticks());
  App_InstallSlotOps();
  In_InstallSysVarSources();
  Cur_InstallHooks();
  Plat_LocalTime(&g_startLocalTime);

  // The animation-player library is tried on every system new enough for it.
  if (g_osVersion >= 65) {
    Emote_Bind();
    if (g_emoteAvailable) {
      g_useDirect3D = 1;
      g_gpuPresent = 0;
    }
  }
  g_ohcLibrary = Plat_LoadLibrary("DEDOD.dll");
  if (g_ohcLibrary)
    for (int i = 0; i < 3; i++) g_ohcApi[i] = Plat_GetProcByOrdinal(g_ohcLibrary, i + 1);
  Webp_Bind();
  if (g_useDirect3D) Sys_WriteInfoReport();

  if (Vm_SystemStart() != 0) {
    App_RequestQuit();
    return 1;
  }
  if (Pool_StartWorkers() != 0) return fail();
  if (Snd_Start() != 0) return fail();
  // The off-screen device is made before the frame thread starts: that
  // thread draws with it from its first frame, and the device serves one
  // thread at a time.
  if (g_useDirect3D) {
    g_textureFormat = g_cfgTexture16 == 1 ? SOFT_FMT_A4R4G4B4 : SOFT_FMT_A8R8G8B8;
    int r = Gpu_Init();
    if (r != 0) {
      // What the failed set-up made is not kept.
      Gpu_Shutdown();
      g_cfgDrawMode = 0;
      g_cfgSmooth = 1;
      g_useDirect3D = 0;
      g_gpuPresent = 0;
      if (r == 1) {
        Err_ShowBox("", "%s", MSG_GPU_FALLBACK);
      } else {
        g_quitRequested = 1;
        return fail();
      }
    }
  }
  if (App_StartFrameThread() != 0) return fail();
  uint32_t now = Plat_TimeMs();
  for (auto& t : g_timerGroupStart) t = now;
  Save_ResetMemStreams();

  return 0;
}
