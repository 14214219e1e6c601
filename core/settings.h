// Settings files (ztcfg.dat, ztsfs.dat) and the program paths.
#pragma once
#include <cstdint>

constexpr int PATH_BUF = 288;

// Paths in the engine's own form: Shift-JIS, '\' separators, lower-cased
// where the names are compared. g_exeFolderReal keeps the real-case folder
// (UTF-8, '/') for every file operation.
extern char g_exePath[PATH_BUF];
extern char g_exeFolder[PATH_BUF];
extern char g_instanceName[PATH_BUF];
extern char g_folderInstanceName[PATH_BUF];
extern char g_appDataFolder[PATH_BUF];
extern char g_documentsFolder[PATH_BUF];
extern char g_projectFolder[PATH_BUF];
extern char g_saveFolder[PATH_BUF];
extern char g_exeFolderReal[4096];
extern char g_exePathReal[4096];

// ztcfg.dat
extern uint8_t g_cfgUseDirectShow;
extern uint8_t g_useSse;
extern uint8_t g_useSse2;
extern uint8_t g_cfgFullScreenScale;
extern uint8_t g_cfgDrawMode;
extern uint8_t g_cfgSmooth;
extern uint8_t g_cfgTitleDoubleClick;
extern uint8_t g_cfgStartWindow;
extern uint8_t g_cfgMixedVertexFirst;
extern uint8_t g_cfgTexture16;
extern uint8_t g_cfgTextureDither;
extern uint8_t g_cfgDisableComposition;
extern uint8_t g_useDirect3DLayers;
extern int32_t g_texTileLimitA;
extern int32_t g_texTileLimitB;
// ztsfs.dat
extern int32_t g_saveFolderMode;

void App_InitPaths();
int Cfg_ReadSettings();
int Cfg_ReadSaveFolder();
