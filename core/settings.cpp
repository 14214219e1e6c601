// Settings files and program paths: read once at start-up.
#include "core/settings.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/app.h"
#include "core/settings_file.h"
#include "core/str.h"
#include "platform/file/plat_file.h"
#include "platform/process/plat_process.h"
#include "platform/text/plat_text.h"

char g_exePath[PATH_BUF];
char g_exeFolder[PATH_BUF];
char g_instanceName[PATH_BUF];
char g_folderInstanceName[PATH_BUF];
char g_appDataFolder[PATH_BUF];
char g_documentsFolder[PATH_BUF];
char g_projectFolder[PATH_BUF];
char g_saveFolder[PATH_BUF] = "save\\";
char g_exeFolderReal[REAL_PATH_BUF] = "./";
char g_exePathReal[REAL_PATH_BUF];
char g_appDataFolderReal[REAL_PATH_BUF];
char g_documentsFolderReal[REAL_PATH_BUF];
char g_saveFolderReal[REAL_PATH_BUF] = "save/";
uint8_t g_folderNotWritable = 0;
char g_writeRootsReal[WRITE_ROOTS][REAL_PATH_BUF];

// Defaults here and in Cfg_SetDefaults must agree.
uint8_t g_cfgUseDirectShow = 1;
uint8_t g_cfgStoredWord1 = 1;
uint8_t g_useSse = 1;
uint8_t g_useSse2 = 1;
uint8_t g_cfgStoredWord5 = 0;
uint8_t g_cfgFullScreenScale = 1;
uint8_t g_cfgDrawMode = 0;
uint8_t g_cfgSmooth = 1;
uint8_t g_cfgTitleDoubleClick = 0;
uint8_t g_cfgStartWindow = 0;
uint8_t g_cfgMixedVertexFirst = 0;
uint8_t g_cfgTexture16 = 0;
uint8_t g_cfgTextureDither = 1;
uint8_t g_cfgStoredWord15 = 0;
uint8_t g_cfgDisableComposition = 0;
uint8_t g_useDirect3DLayers = 1;
int32_t g_texTileLimitA = 0;
int32_t g_texTileLimitB = 0;
int32_t g_saveFolderMode = 0;

const char* const CFG_VENDOR_NAME = "BRAMBLE-HOUSE";
const char* const CFG_TITLE_NAME = "moonbloom";

void Cfg_SetDefaults() {
  g_cfgUseDirectShow = 1;
  g_cfgStoredWord1 = 1;
  g_useSse = 1;
  g_useSse2 = 1;
  g_workerMax = 4;
  g_cfgStoredWord5 = 0;
  g_cfgFullScreenScale = 1;
  g_cfgDrawMode = 0;
  g_cfgSmooth = 1;
  g_cfgTitleDoubleClick = 0;
  g_cfgStartWindow = 0;
  g_cfgMixedVertexFirst = 0;
  g_cfgTexture16 = 0;
  g_cfgTextureDither = 1;
  g_cfgStoredWord15 = 0;
  g_cfgDisableComposition = 0;
  g_useDirect3DLayers = 1;
  g_texTileLimitA = 0;
  g_texTileLimitB = 0;
  g_saveFolderMode = 0;
}

// ---------------------------------------------------------------------------
// Program paths

// Shift-JIS with '\' separators (double-byte characters whose trail byte is
// 0x5C are left alone).
static std::string EngineForm(const std::string& real) {
  std::string s = Plat_Utf8ToSjis(real);
  Str_ReplaceChar(s.data(), '/', '\\');
  return s;
}

// The colon forms are shared with the configuration tool, which must name
// the folder mutex exactly as the engine does.
static void SetColonForm(char* dst, const char* name) {
  std::string colon = SettingsFile_ColonForm(name);
  Str_Copy(dst, PATH_BUF, colon.c_str());
}

// A special folder without its trailing '/'. A folder that is the root, or
// whose real or engine form does not fit, counts as none: both forms empty.
static void SetSpecialFolder(std::string real, char* realDst, char* nameDst) {
  while (!real.empty() && real.back() == '/') real.pop_back();
  std::string name = EngineForm(real);
  realDst[0] = nameDst[0] = 0;
  if (real.empty() || real.size() >= REAL_PATH_BUF || name.size() >= PATH_BUF) return;
  memcpy(realDst, real.c_str(), real.size() + 1);
  memcpy(nameDst, name.c_str(), name.size() + 1);
}

void App_InitPaths() {
  std::string real = Plat_ExecutablePath();
  // Only a test can hand in a path longer than PATH_MAX; it is taken as
  // unknown rather than cut, since the real forms open files.
  if (real.size() >= REAL_PATH_BUF) real.clear();
  memcpy(g_exePathReal, real.c_str(), real.size() + 1);
  size_t slash = real.rfind('/');
  std::string realFolder = slash == std::string::npos ? "./" : real.substr(0, slash + 1);
  memcpy(g_exeFolderReal, realFolder.c_str(), realFolder.size() + 1);

  // The names: lower-cased, cut at a character boundary when too long.
  std::string name = EngineForm(real);
  Str_LowerAscii(name.data());
  Str_Copy(g_exePath, PATH_BUF, name.c_str());
  std::string folder = SettingsFile_FolderName(realFolder);
  Str_Copy(g_exeFolder, PATH_BUF, folder.c_str());
  SetColonForm(g_instanceName, g_exePath);
  SetColonForm(g_folderInstanceName, g_exeFolder);

  SetSpecialFolder(Plat_AppDataFolder(), g_appDataFolderReal, g_appDataFolder);
  SetSpecialFolder(Plat_DocumentsFolder(), g_documentsFolderReal, g_documentsFolder);
}

// ---------------------------------------------------------------------------
// ztcfg.dat

static void ApplyWorkers(uint32_t v) {
  if (v == 0) g_workerMax = 1;
}

static void ApplyDrawMethod(uint32_t v) {
  struct Method {
    uint8_t drawMode, smooth, direct3DLayers;
  };
  static constexpr Method METHODS[4] = {
      {3, 1, 1},  // GPU bicubic
      {2, 1, 1},  // GPU bilinear
      {1, 1, 0},  // CPU bilinear
      {0, 0, 0},  // CPU nearest
  };
  if (v >= 4) return;
  g_cfgDrawMode = METHODS[v].drawMode;
  g_cfgSmooth = METHODS[v].smooth;
  if (!METHODS[v].direct3DLayers) g_useDirect3DLayers = 0;
}

static constexpr uint8_t SCALE_MAP[4] = {1, 2, 3, 0};  // fit, cover, stretch, none

// One word of ztcfg.dat: either a global that takes values 0 .. count-1 (as
// they are, or through map), or a function for the words with side effects.
struct CfgRule {
  uint8_t word;
  uint8_t* target;
  uint8_t count;
  const uint8_t* map;
  void (*apply)(uint32_t value);
};

// In the order they are applied.
static const CfgRule CFG_RULES[] = {
    {0, &g_cfgUseDirectShow, 2, nullptr, nullptr},
    {22, &g_cfgDisableComposition, 2, nullptr, nullptr},
    {1, &g_cfgStoredWord1, 2, nullptr, nullptr},
    {2, &g_useSse, 2, nullptr, nullptr},
    {3, &g_useSse2, 2, nullptr, nullptr},
    {4, nullptr, 0, nullptr, ApplyWorkers},
    {5, &g_cfgStoredWord5, 2, nullptr, nullptr},
    {7, &g_cfgFullScreenScale, 4, SCALE_MAP, nullptr},
    {8, nullptr, 0, nullptr, ApplyDrawMethod},
    {9, &g_cfgTitleDoubleClick, 2, nullptr, nullptr},
    {10, &g_cfgStartWindow, 2, nullptr, nullptr},
    {12, &g_cfgMixedVertexFirst, 2, nullptr, nullptr},
    {13, &g_cfgTexture16, 2, nullptr, nullptr},
    {14, &g_cfgTextureDither, 2, nullptr, nullptr},
    {15, &g_cfgStoredWord15, 3, nullptr, nullptr},
};

void Cfg_ApplySettings(const SettingsFile& file) {
  for (const CfgRule& r : CFG_RULES) {
    uint32_t v = file.words[r.word];
    if (r.apply) {
      r.apply(v);
    } else if (v < r.count) {
      *r.target = r.map ? r.map[v] : uint8_t(v);
    }
  }
  g_texTileLimitA = 512;
  g_texTileLimitB = 256;
}

int Cfg_ReadSettings() {
  SettingsFile file;
  std::string path = SettingsFile_PathInFolder(g_exeFolderReal, "ztcfg.dat");
  if (SettingsFile_Read(path.c_str(), &file)) Cfg_ApplySettings(file);
  return 0;
}

// ---------------------------------------------------------------------------
// ztsfs.dat and the save folder

constexpr int SAVE_MODE_WORD = 21;

int Cfg_ReadSaveFolder() {
  SettingsFile file;
  std::string path = SettingsFile_PathInFolder(g_exeFolderReal, "ztsfs.dat");
  if (SettingsFile_Read(path.c_str(), &file) && file.words[SAVE_MODE_WORD] <= 3)
    g_saveFolderMode = int32_t(file.words[SAVE_MODE_WORD]);

  char suffix[PATH_BUF];
  snprintf(suffix, sizeof suffix, "\\%s_SaveData\\%s\\save\\", CFG_VENDOR_NAME, CFG_TITLE_NAME);
  std::string realSuffix = suffix;  // the names are ASCII: only the separators differ
  for (char& c : realSuffix)
    if (c == '\\') c = '/';

  std::string name, real;
  switch (g_saveFolderMode) {
    case 1:
      name = g_appDataFolder;
      real = g_appDataFolderReal;
      break;
    case 2:
      name = g_documentsFolder;
      real = g_documentsFolderReal;
      break;
    case 3:
      if (g_documentsFolder[0]) {
        name = std::string(g_documentsFolder) + "\\My Games";
        real = std::string(g_documentsFolderReal) + "/My Games";
      }
      break;
    default:
      break;
  }
  // Without its special folder (or past the buffers) the save folder would
  // start at the file-system root; it stays beside the program instead.
  if (!name.empty() && !real.empty()) {
    name += suffix;
    real += realSuffix;
  }
  if (name.empty() || real.empty() || name.size() >= PATH_BUF || real.size() >= REAL_PATH_BUF) {
    name = "save\\";
    real = std::string(g_exeFolderReal) + "save/";
    if (real.size() >= REAL_PATH_BUF) real = "save/";
  }
  memcpy(g_saveFolder, name.c_str(), name.size() + 1);
  memcpy(g_saveFolderReal, real.c_str(), real.size() + 1);
  return 0;
}

// ---------------------------------------------------------------------------
// The folders script writes stay inside

void Cfg_FixWriteRoots() {
  const std::string folders[WRITE_ROOTS] = {
      g_exeFolderReal,
      g_projectFolder[0] ? Plat_RealPath(g_projectFolder) : std::string(),
      g_saveFolderReal,
  };
  for (int k = 0; k < WRITE_ROOTS; k++) {
    std::string where = folders[k].empty() ? std::string() : Plat_SystemPath(folders[k].c_str());
    if (where.size() >= REAL_PATH_BUF) where.clear();
    memcpy(g_writeRootsReal[k], where.c_str(), where.size() + 1);
  }
}
