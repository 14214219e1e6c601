// The project settings file "ztbin\ztcfg.zbn": the main window's logical size,
// show mode and title, the resource search order and the project switches.
// Start-up reads it before the main window is created.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// File type codes in search order (the locator uses the first 7 and 2).
extern uint8_t g_imageExtOrder[8];
extern uint8_t g_soundExtOrder[4];
extern uint8_t g_cfgSoundOn;          // 0 off, 1 on, 2 on with its own driver message
extern uint8_t g_cfgResizable;
extern uint8_t g_cfgFramed;
extern uint8_t g_cfgProjectSwitch60;  // stored, never read
extern uint8_t g_preferLooseDev;
extern uint8_t g_preferLooseRelease;
// Off-screen texture size of the Direct3D device per axis; 0 until the
// project settings set it.
extern int32_t g_offscreenTexSize[2];

// g_cfgFrameThread is in core/app.h, g_cfgDebugTools in core/err.h,
// the logical size and show mode in g_windows[0], the title g_windowTitle
// (display/window.h).

// 0, or nonzero after a report (901020, 901000, 105000, 104060).
int Scr_LoadProjectConfig();
int Scr_ParseProjectConfig(const uint8_t* data, size_t size);
// Smallest of 256, 512, 1024, 2048 not below size, else 4096.
int32_t Scr_TextureSizeFor(int64_t size);
