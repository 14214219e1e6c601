// Defaults only; reading the files replaces this.
#include "core/settings.h"

char g_exePath[PATH_BUF];
char g_exeFolder[PATH_BUF];
char g_instanceName[PATH_BUF];
char g_folderInstanceName[PATH_BUF];
char g_appDataFolder[PATH_BUF];
char g_documentsFolder[PATH_BUF];
char g_projectFolder[PATH_BUF];
char g_saveFolder[PATH_BUF] = "save\\";
char g_exeFolderReal[4096];
char g_exePathReal[4096];

uint8_t g_cfgUseDirectShow = 1;
uint8_t g_useSse = 1;
uint8_t g_useSse2 = 1;
uint8_t g_cfgFullScreenScale = 1;
uint8_t g_cfgDrawMode = 0;
uint8_t g_cfgSmooth = 1;
uint8_t g_cfgTitleDoubleClick = 0;
uint8_t g_cfgStartWindow = 0;
uint8_t g_cfgMixedVertexFirst = 0;
uint8_t g_cfgTexture16 = 0;
uint8_t g_cfgTextureDither = 1;
uint8_t g_cfgDisableComposition = 0;
uint8_t g_useDirect3DLayers = 1;
int32_t g_texTileLimitA = 0;
int32_t g_texTileLimitB = 0;
int32_t g_saveFolderMode = 0;

void App_InitPaths() {}
int Cfg_ReadSettings() { return 0; }
int Cfg_ReadSaveFolder() { return 0; }
