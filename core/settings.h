// Settings files (ztcfg.dat, ztsfs.dat) and the program paths.
#pragma once
#include <cstdint>

constexpr int PATH_BUF = 288;
constexpr int REAL_PATH_BUF = 4096;

// Paths in the engine's own form: Shift-JIS, '\' separators, no longer than
// PATH_BUF - 1 bytes (cut at a character boundary; a folder keeps its final
// '\'). g_exePath and g_exeFolder are lower-cased (ASCII letters only); they
// and the colon forms serve as names (mutexes, window class, script text),
// never to open files.
extern char g_exePath[PATH_BUF];
extern char g_exeFolder[PATH_BUF];          // ends in exactly one '\'
extern char g_instanceName[PATH_BUF];       // g_exePath with '\' -> ':'
extern char g_folderInstanceName[PATH_BUF]; // g_exeFolder with '\' -> ':'
extern char g_appDataFolder[PATH_BUF];      // empty when there is none
extern char g_documentsFolder[PATH_BUF];    // empty when there is none
extern char g_projectFolder[PATH_BUF];
extern char g_saveFolder[PATH_BUF];         // ends in '\'
// The same places as real paths (UTF-8, real case, '/'), for every file
// operation. Folders end in '/'; the special folders do not (empty when
// there is none).
extern char g_exeFolderReal[REAL_PATH_BUF];
extern char g_exePathReal[REAL_PATH_BUF];
extern char g_appDataFolderReal[REAL_PATH_BUF];
extern char g_documentsFolderReal[REAL_PATH_BUF];
extern char g_saveFolderReal[REAL_PATH_BUF];
// The folders script writes stay inside, fixed once start-up has settled
// them (Cfg_FixWriteRoots) and never moved by a later change of the current
// folder: the program folder, the game's project folder and the save folder,
// each where the system takes it (absolute, symbolic links resolved). An
// empty entry is no folder; before they are fixed every entry is empty.
constexpr int WRITE_ROOTS = 3;
extern char g_writeRootsReal[WRITE_ROOTS][REAL_PATH_BUF];
// Set when the working folder does not accept new files: the resource
// loader's start-up test writes it (Res_TestWritable), a system variable
// reads it.
extern uint8_t g_folderNotWritable;

// ztcfg.dat
extern uint8_t g_cfgUseDirectShow;      // word 0
extern uint8_t g_cfgStoredWord1;        // word 1, kept only
extern uint8_t g_useSse;                // word 2
extern uint8_t g_useSse2;               // word 3
extern uint8_t g_cfgStoredWord5;        // word 5, kept only
extern uint8_t g_cfgFullScreenScale;    // word 7: 0 none, 1 fit, 2 cover, 3 stretch
extern uint8_t g_cfgDrawMode;           // word 8: 0 CPU nearest .. 3 GPU bicubic
extern uint8_t g_cfgSmooth;             // word 8
extern uint8_t g_cfgTitleDoubleClick;   // word 9
extern uint8_t g_cfgStartWindow;        // word 10
extern uint8_t g_cfgMixedVertexFirst;   // word 12
extern uint8_t g_cfgTexture16;          // word 13
extern uint8_t g_cfgTextureDither;      // word 14
extern uint8_t g_cfgStoredWord15;       // word 15, kept only
extern uint8_t g_cfgDisableComposition; // word 22
extern uint8_t g_useDirect3DLayers;     // word 8 = 2 or 3 turns them off
// Tile limits of the Direct3D layer textures: 512 and 256 once ztcfg.dat was
// read, 0 without it.
extern int32_t g_texTileLimitA;
extern int32_t g_texTileLimitB;
// ztsfs.dat word 21: 0 beside the program, 1 application data, 2 documents,
// 3 documents\My Games.
extern int32_t g_saveFolderMode;

// Built-in names of the save folder.
extern const char* const CFG_VENDOR_NAME;  // "BRAMBLE-HOUSE"
extern const char* const CFG_TITLE_NAME;   // "moonbloom"

// Every path except g_projectFolder and the save folder.
void App_InitPaths();
// Reads ztcfg.dat from the program folder; a missing file keeps the defaults.
int Cfg_ReadSettings();
// Applies the words of a ztcfg.dat that was read (and sets the tile limits).
struct SettingsFile;
void Cfg_ApplySettings(const SettingsFile& file);
// Reads ztsfs.dat and builds g_saveFolder and g_saveFolderReal.
int Cfg_ReadSaveFolder();
// Fixes g_writeRootsReal from g_exeFolderReal, g_projectFolder (when set)
// and g_saveFolderReal; relative ones are taken from the current folder, so
// this runs once start-up has entered the game's folder.
void Cfg_FixWriteRoots();
// Puts every settings global (and the worker maximum) back to its built-in
// default, as at process start.
void Cfg_SetDefaults();
