// The project settings file.
#include "script/project_config.h"

#include <cstring>

#include "core/app.h"
#include "core/err.h"
#include "core/window_state.h"
#include "script/byte_reader.h"
#include "script/script_files.h"

// Turns the project settings image into global settings. Scr_LoadProjectConfig fetches the file
// and hands its bytes to Scr_ParseProjectConfig, which reads the fields in file order, checks
// them, and stores them only after the last check has passed. A rejected file therefore leaves the
// earlier settings as they were.
uint8_t g_imageExtOrder[8];
uint8_t g_soundExtOrder[4];
uint8_t g_cfgSoundOn = 0;
uint8_t g_cfgResizable = 0;
uint8_t g_cfgFramed = 0;
uint8_t g_cfgProjectSwitch60 = 0;
uint8_t g_preferLooseDev = 0;
uint8_t g_preferLooseRelease = 0;
int32_t g_offscreenTexSize[2] = {0, 0};

constexpr int32_t MIN_WIDTH = 128, MIN_HEIGHT = 16, MAX_SIDE = 8192;

// The first step that holds size wins, so 1280 gives 2048 and 720 gives 1024, while a side of 8192
// gets 4096.
int32_t Scr_TextureSizeFor(int64_t size) {
  for (int32_t s : {256, 512, 1024, 2048})
    if (s >= size) return s;
  return 4096;
}

int Scr_ParseProjectConfig(const uint8_t* data, size_t size) {
  ByteReader r(data, size, 16);
  int32_t width = r.I32();
  int32_t height = r.I32();
  uint8_t show = uint8_t(r.U32());
  const uint8_t* imageOrder = r.Take(8);
  const uint8_t* soundOrder = r.Take(4);
  int32_t frameThread = r.I32();
  uint8_t switches[7];
  for (auto& s : switches) s = uint8_t(r.U32());
  // This word is read and dropped to keep the position right: the title length follows at byte 76
  // and the title at byte 78.
  r.U32();
  uint16_t titleLength = r.U16();
  if (!r.ok) {
    Err_ReportFmt(SCR_ERR_DATA, 1, SCR_FILE_PROJECT);
    return -1;
  }
  // Both sides zero ask for the screen's size; a single zero goes on to the range check and is
  // rejected.
  if (width == 0 && height == 0) {
    width = g_screenCaps.width;
    height = g_screenCaps.height;
  } else if (width < MIN_WIDTH || width > MAX_SIDE || height < MIN_HEIGHT || height > MAX_SIDE) {
    Err_Report(SCR_ERR_SCREEN, 1);
    return -1;
  }
  // The title is checked before anything is copied.
  if (titleLength > SCR_TITLE_MAX) {
    Err_Report(SCR_ERR_TITLE, 1);
    return -1;
  }
  const uint8_t* title = r.Take(titleLength);
  if (!title) {
    Err_ReportFmt(SCR_ERR_DATA, 1, SCR_FILE_PROJECT);
    return -1;
  }
  // Tested as a full 32-bit value, since narrowing it first would let 256 pass as 0.
  if (frameThread != 0 && frameThread != 1) {
    Err_Report(SCR_ERR_SCREEN, 1);
    return -1;
  }
  g_windows[0].logicalWidth = width;
  g_windows[0].logicalHeight = height;
  g_windows[0].shown = show;
  static_assert(sizeof g_windowTitle > SCR_TITLE_MAX);
  if (titleLength == 0) {
    strcpy(g_windowTitle, " ");
  } else {
    memcpy(g_windowTitle, title, titleLength);
    g_windowTitle[titleLength] = 0;
  }
  memcpy(g_imageExtOrder, imageOrder, sizeof g_imageExtOrder);
  memcpy(g_soundExtOrder, soundOrder, sizeof g_soundExtOrder);
  g_cfgFrameThread = uint8_t(frameThread);
  g_cfgDebugTools = switches[0];
  g_cfgSoundOn = switches[1];
  g_cfgResizable = switches[2];
  g_cfgFramed = switches[3];
  g_cfgProjectSwitch60 = switches[4];
  g_preferLooseDev = switches[5];
  g_preferLooseRelease = switches[6];
  // An axis that is already set keeps its value, also across a second parse.
  if (g_offscreenTexSize[0] == 0) g_offscreenTexSize[0] = Scr_TextureSizeFor(width);
  if (g_offscreenTexSize[1] == 0) g_offscreenTexSize[1] = Scr_TextureSizeFor(height);
  return 0;
}

int Scr_LoadProjectConfig() {
  std::vector<uint8_t> file;
  if (!Scr_ReadFile(SCR_FILE_PROJECT, true, &file)) return -1;
  return Scr_ParseProjectConfig(file.data(), file.size());
}
