// The settings files and the paths of the game folder, as a game copied from
// Windows meets them: ztcfg.dat and ztsfs.dat under any letter case beside
// the engine, the save folder built from them, the program folder's name,
// and game paths (Shift-JIS, backslashes, "." and "..") looked up without
// regard to case over names stored in UTF-8 or as raw Shift-JIS bytes.
// Parts (see fuzz_support.h):
//   0  a byte per letter of each settings file's name: bit 0 upper-cases it
//   1  ztcfg.dat             2  ztsfs.dat
//   3  the documents folder's game name (the save folder may be under it)
//   4  names stored on disk, one per line: '/' separates folders, a final
//      '/' makes a folder, anything else a file holding the line
//   5  game paths to look up, one per line
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/settings.h"
#include "core/settings_file.h"
#include "core/str.h"
#include "fuzz/fuzz_support.h"
#include "platform/file/plat_file.h"

static FuzzScratch s_dir;

static std::vector<std::string> Lines(const std::vector<uint8_t>& part, size_t most) {
  std::vector<std::string> lines;
  std::string cur;
  for (uint8_t c : part) {
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
      if (lines.size() >= most) return lines;
    } else {
      cur += char(c);
    }
  }
  if (!cur.empty() && lines.size() < most) lines.push_back(cur);
  return lines;
}

static std::string Spelled(const char* name, const std::vector<uint8_t>& cases, size_t at) {
  std::string s = name;
  for (size_t i = 0; i < s.size(); i++)
    if (at + i < cases.size() && (cases[at + i] & 1) && s[i] >= 'a' && s[i] <= 'z') s[i] = char(s[i] - 32);
  return s;
}

// Lays a line out on disk below the scratch folder; lines naming nothing
// that may be created there ("", ".", "..", a NUL) are skipped.
static void MakeOnDisk(const std::string& line) {
  if (line.size() > 200 || line.find('\0') != std::string::npos) return;
  std::string path = s_dir.path;
  size_t start = 0;
  while (start <= line.size()) {
    size_t slash = line.find('/', start);
    std::string comp = line.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (comp.empty() || comp == "." || comp == "..") return;
    path += "/" + comp;
    if (slash == std::string::npos) {
      if (FILE* f = fopen(path.c_str(), "wb")) {
        fwrite(line.data(), 1, line.size(), f);
        fclose(f);
      }
      return;
    }
    mkdir(path.c_str(), 0700);
    if (slash + 1 == line.size()) return;
    start = slash + 1;
  }
}

static void CheckText(const char* s, size_t cap) {
  if (!memchr(s, 0, cap)) __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (s_dir.path.empty()) s_dir.Make("settings_fuzz");
  auto parts = Fuzz_SplitParts(data, size, 6);
  s_dir.Clear();
  const std::vector<uint8_t>& cases = parts[0];
  s_dir.Write(Spelled("ztcfg.dat", cases, 0), parts[1]);
  s_dir.Write(Spelled("ztsfs.dat", cases, 9), parts[2]);
  for (const std::string& line : Lines(parts[4], 12)) MakeOnDisk(line);

  std::string folder = s_dir.path + "/";
  Str_Copy(g_exeFolderReal, REAL_PATH_BUF, folder.c_str());
  Str_Copy(g_exeFolder, PATH_BUF, SettingsFile_FolderName(s_dir.path).c_str());
  std::string docs(parts[3].begin(), parts[3].end());
  Str_Copy(g_documentsFolder, PATH_BUF, docs.c_str());
  std::string docsReal = s_dir.path + "/docs";
  Str_Copy(g_documentsFolderReal, REAL_PATH_BUF, docs.empty() ? "" : docsReal.c_str());
  Str_Copy(g_appDataFolder, PATH_BUF, docs.c_str());
  Str_Copy(g_appDataFolderReal, REAL_PATH_BUF, docs.empty() ? "" : docsReal.c_str());

  Cfg_SetDefaults();
  g_saveFolderMode = 0;
  Cfg_ReadSettings();
  if (g_cfgFullScreenScale > 3 || g_cfgDrawMode > 3 || g_workerMax < 1) __builtin_trap();
  Cfg_ReadSaveFolder();
  if (g_saveFolderMode < 0 || g_saveFolderMode > 3) __builtin_trap();
  CheckText(g_saveFolder, PATH_BUF);
  CheckText(g_saveFolderReal, REAL_PATH_BUF);

  // The program folder's name from a real folder of any bytes.
  std::string raw(parts[5].begin(), parts[5].end());
  std::string name = SettingsFile_FolderName(raw);
  if (name.size() > SETTINGS_FOLDER_NAME_MAX || name.back() != '\\') __builtin_trap();
  SettingsFile_ColonForm(name);

  s_dir.Enter();
  for (const std::string& line : Lines(parts[5], 8)) {
    const char* p = line.c_str();
    std::string real = Plat_RealPath(p);
    // A relative game path never leaves the folder it is taken from.
    if (!line.empty() && line[0] != '\\' && line[0] != '/' && !real.empty() && real[0] == '/') __builtin_trap();
    Plat_FileExists(p);
    // Listing and reading stay inside the scratch folder (no device files,
    // no large folders).
    bool inside = !real.empty() && real[0] != '/' && real != ".." && real.rfind("../", 0) != 0;
    if (!inside) continue;
    if (Plat_IsDirectory(p)) {
      std::vector<std::string> names;
      Plat_ListDirectory(p, &names);
    } else {
      std::vector<uint8_t> bytes;
      Plat_ReadWholeFile(p, &bytes);
    }
  }
  s_dir.Leave();
  return 0;
}
