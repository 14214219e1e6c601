#include "cfgtool/tool.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cfgtool/tool_texts.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/process/plat_process.h"

SettingsFile g_toolSettings;
std::string g_toolFolder;
std::string g_toolFolderMutex;
std::string g_toolFolderReal;
PlatNamedMutex* g_toolMutexes[2];
std::string g_toolArgs[TOOL_MAX_ARGS];

static const ToolDialogHost* s_host = nullptr;

static constexpr uint32_t TOOL_DEFAULTS[SETTINGS_WORD_COUNT] = {1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0,
                                                                2, 2, 1};

void Tool_SetDialogHost(const ToolDialogHost* host) { s_host = host; }

// ---- mutexes ----------------------------------------------------------------

int Tool_CreateMutex(int slot, const char* name) {
  if (slot < 0 || slot > 1) return -1;
  if (!name[0]) return 0;   // an unnamed mutex keeps nobody out
  bool held = false;
  PlatNamedMutex* m = Plat_NamedMutexCreate(name, &held);
  if (!m) return -1;   // held elsewhere, or no lock could be made: either way not ours
  g_toolMutexes[slot] = m;
  return 0;
}

void Tool_ReleaseMutexes(int upTo) {
  for (int i = 0; i <= upTo && i < 2; i++) {
    Plat_NamedMutexRelease(g_toolMutexes[i]);
    g_toolMutexes[i] = nullptr;
  }
}

// ---- program folder and arguments -------------------------------------------

int Tool_FindProgramFolder() {
  std::string exe = Plat_ExecutablePath();
  size_t slash = exe.rfind('/');
  g_toolFolderReal = slash == std::string::npos ? "" : exe.substr(0, slash + 1);
  if (g_toolFolderReal.empty()) {
    g_toolFolder.clear();
    g_toolFolderMutex.clear();
    Plat_MessageBox(nullptr, TXT_BAD_START_PATH, TXT_CAPTION_ERROR, PLAT_MB_OK);
    return 0;
  }
  // The lower-cased Shift-JIS form names the mutex the engine of this folder
  // also takes; files are opened through the real folder.
  g_toolFolder = SettingsFile_FolderName(g_toolFolderReal);
  g_toolFolderMutex = SettingsFile_ColonForm(g_toolFolder);
  return 1;
}

void Tool_CopyArguments(int argc, char** argv) {
  for (int i = 0; i < TOOL_MAX_ARGS; i++) g_toolArgs[i] = i < argc && argv[i] ? argv[i] : "";
}

// ---- system version -----------------------------------------------------------

uint8_t Tool_OsCodeOfBuild(int build) {
  switch (build) {
    case 950: return 1;
    case 1111: return 2;
    case 1212: return 3;
    case 1214: return 4;
    case 1057: return 12;
    case 1381: return 13;
    case 1998: return 20;
    case 2222: return 21;
    case 3000: return 30;
    case 2195: return 40;
    case 2211: case 2223: case 2239: case 2247: case 2250: case 2257: return 45;
    case 2600: return 50;
    case 3790: return 60;
    default: return 255;
  }
}

// No Windows build number exists here: the version query fails, which the
// table answers as the newest system.
uint8_t Tool_GetOsCode() { return Tool_OsCodeOfBuild(-1); }

// ---- the settings file -----------------------------------------------------------

std::string Tool_SettingsPath() { return SettingsFile_PathInFolder(g_toolFolderReal.c_str(), "ztcfg.dat"); }

void Tool_SetDefaults() {
  for (int i = 0; i < SETTINGS_WORD_COUNT; i++) g_toolSettings.words[i] = TOOL_DEFAULTS[i];
}

int Tool_LoadSettings() {
  std::string path = Tool_SettingsPath();
  bool notRegular = false;
  int fd = SettingsFile_OpenRegular(path.c_str(), O_RDONLY, &notRegular);
  if (fd < 0 && !notRegular && errno == ENOENT) {
    Tool_SetDefaults();
    return Tool_SaveSettings(0);
  }
  if (fd < 0) {
    // There, but not a file we can read (no permission, a folder, a pipe):
    // replacing it with the defaults would lose what it is.
    Plat_MessageBox(nullptr, TXT_CANNOT_CREATE, "", PLAT_MB_OK);
    return -1;
  }
  // The bytes read replace the start of the words; a short file leaves the
  // rest as it was.
  uint8_t bytes[SETTINGS_FILE_SIZE];
  SettingsFile_Encode(g_toolSettings, bytes);
  SettingsFile_ReadBytes(fd, bytes, sizeof bytes);
  close(fd);
  SettingsFile_Decode(bytes, sizeof bytes, &g_toolSettings);
  g_toolSettings.words[1] = 1;
  return 0;
}

// errno is left as the failing call set it.
static bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w == 0) errno = EIO;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

static ToolSaveResult Failed(ToolSaveFailure failure, int err) { return ToolSaveResult{failure, err}; }

static bool IsPermissionError(int err) { return err == EACCES || err == EPERM || err == EROFS; }

// The settings overwrite the start of the file where it lies: for a file the
// player may write in a folder he may not (no temporary file can be made
// there). The 128 bytes lie in one block, so a crash is unlikely to tear
// them; a safe replacement is not possible in such a folder.
static ToolSaveResult WriteInPlace(const std::string& target, const uint8_t bytes[SETTINGS_FILE_SIZE]) {
  bool notRegular = false;
  int fd = SettingsFile_OpenRegular(target.c_str(), O_WRONLY, &notRegular);
  if (fd < 0) {
    if (notRegular) return Failed(TOOL_SAVE_NOT_A_FILE, 0);
    return Failed(IsPermissionError(errno) ? TOOL_SAVE_FILE_READ_ONLY : TOOL_SAVE_SYSTEM_ERROR, errno);
  }
  int err = 0;
  if (!WriteAll(fd, bytes, SETTINGS_FILE_SIZE) || fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && !err) err = errno;
  return err ? Failed(TOOL_SAVE_SYSTEM_ERROR, err) : Failed(TOOL_SAVED, 0);
}

ToolSaveResult Tool_WriteFileSafely(const std::string& path, const uint8_t bytes[SETTINGS_FILE_SIZE]) {
  std::string target = path;
  mode_t mode;
  int old = -1;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    // Replace what a link points at, not the link.
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) return Failed(TOOL_SAVE_SYSTEM_ERROR, errno);
    target = resolved;
    bool notRegular = false;
    old = SettingsFile_OpenRegular(target.c_str(), O_RDONLY, &notRegular);
    if (old < 0) {
      if (notRegular) return Failed(TOOL_SAVE_NOT_A_FILE, 0);
      return Failed(IsPermissionError(errno) ? TOOL_SAVE_FILE_READ_ONLY : TOOL_SAVE_SYSTEM_ERROR, errno);
    }
    if (fstat(old, &st) != 0) {
      int err = errno;
      close(old);
      return Failed(TOOL_SAVE_SYSTEM_ERROR, err);
    }
    // A file nobody may write is a read-only file, even to a user (root)
    // whom the system would let write it.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(target.c_str(), W_OK) != 0) {
      int err = errno;
      close(old);
      return Failed(TOOL_SAVE_FILE_READ_ONLY, err);
    }
    mode = st.st_mode & 07777;
  } else if (errno == ENOENT) {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  } else {
    return Failed(TOOL_SAVE_SYSTEM_ERROR, errno);
  }

  size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  std::string temp = (slash == std::string::npos ? std::string() : folder) + ".ztcfg.dat.XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (old >= 0) {
      close(old);
      return WriteInPlace(target, bytes);
    }
    // Nothing to write into: the file has to be made, and the folder is
    // where that failed.
    return Failed(IsPermissionError(err) || err == ENOENT ? TOOL_SAVE_FOLDER_UNWRITABLE : TOOL_SAVE_SYSTEM_ERROR,
                  err);
  }
  int err = 0;
  if (!WriteAll(fd, bytes, SETTINGS_FILE_SIZE)) err = errno;
  // Whatever the old file held past the settings stays, as an in-place write
  // would have left it.
  if (!err && old >= 0 && lseek(old, off_t(SETTINGS_FILE_SIZE), SEEK_SET) == off_t(SETTINGS_FILE_SIZE)) {
    uint8_t buf[65536];
    for (;;) {
      ssize_t n = read(old, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) err = errno;
      if (n <= 0) break;
      if (!WriteAll(fd, buf, size_t(n))) {
        err = errno;
        break;
      }
    }
  }
  if (old >= 0) close(old);
  if (!err && fchmod(fd, mode) != 0) err = errno;
  if (!err && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && !err) err = errno;
  if (!err && rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err) {
    unlink(temp.c_str());
    return Failed(TOOL_SAVE_SYSTEM_ERROR, err);
  }
  // The rename itself reaches the disk with the folder.
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return Failed(TOOL_SAVED, 0);
}

std::string Tool_SaveFailureText(int messageKind, ToolSaveResult result) {
  switch (result.failure) {
    case TOOL_SAVED: return "";
    case TOOL_SAVE_FILE_READ_ONLY: return TXT_CANNOT_SAVE;
    case TOOL_SAVE_FOLDER_UNWRITABLE: return TXT_CANNOT_CREATE;
    default: break;
  }
  // Neither of the two likely causes: the player is told what the system
  // said (in its own, plain ASCII words, whatever the desktop's language).
  std::string text = messageKind == 0 ? TXT_CANNOT_CREATE : TXT_CANNOT_SAVE;
  const char* why = result.failure == TOOL_SAVE_NOT_A_FILE ? "not a regular file" : strerrordesc_np(result.err);
  text += "\r\n\r\n(ztcfg.dat: ";
  text += why ? why : "unknown error";
  text += ")";
  return text;
}

int Tool_SaveSettings(int messageKind) {
  uint8_t bytes[SETTINGS_FILE_SIZE];
  SettingsFile_Encode(g_toolSettings, bytes);
  ToolSaveResult r = Tool_WriteFileSafely(Tool_SettingsPath(), bytes);
  if (r.failure == TOOL_SAVED) return 0;
  Plat_MessageBox(nullptr, Tool_SaveFailureText(messageKind, r).c_str(), "", PLAT_MB_OK);
  return -1;
}

// ---- the dialog ---------------------------------------------------------------

void Tool_SettingsToDialog() {
  // A check box shows only the value 1 as checked; any other word reads as
  // unchecked, and OK then writes 0.
  for (int w = 0; w < 5; w++) s_host->check(TOOL_CHECK_IDS[w], g_toolSettings.words[w] == 1);
  for (const ToolRadioGroup& g : TOOL_RADIO_GROUPS) {
    uint32_t value = g_toolSettings.words[g.word];
    for (int i = 0; i < g.count; i++) s_host->check(g.firstId + i, false);
    if (value < uint32_t(g.count)) s_host->check(g.firstId + int(value), true);
  }
}

static void DialogToSettings() {
  for (int w = 0; w < 5; w++) g_toolSettings.words[w] = s_host->isChecked(TOOL_CHECK_IDS[w]) ? 1 : 0;
  g_toolSettings.words[5] = 0;
  for (const ToolRadioGroup& g : TOOL_RADIO_GROUPS)
    for (int i = 0; i < g.count; i++)
      if (s_host->isChecked(g.firstId + i)) g_toolSettings.words[g.word] = uint32_t(i);
}

int Tool_DialogProc(ToolDialogMessage msg, int id) {
  if (msg == TOOL_MSG_INITDIALOG) {
    s_host->focus(TOOL_ID_OK);
    Tool_SettingsToDialog();
    return 0;
  }
  switch (id) {
    case TOOL_ID_OK:
      DialogToSettings();
      Tool_SaveSettings(1);
      s_host->end(1);   // the dialog closes also when the file could not be saved
      return 1;
    case TOOL_ID_CANCEL:
      s_host->end(2);
      return 1;
    case TOOL_ID_RESET:
      Tool_SetDefaults();
      Tool_SettingsToDialog();
      return 1;
    case TOOL_ID_CHECK_DSHOW:
      if (!s_host->isChecked(TOOL_ID_CHECK_DSHOW))
        Plat_MessageBox(nullptr, TXT_DSHOW_NOTE, TXT_CAPTION_INFO, PLAT_MB_OK);
      return 1;
    default:
      return 0;
  }
}

// ---- start-up -------------------------------------------------------------------

void Tool_Run() {
  uint8_t os = Tool_GetOsCode();
  if (os >= 1 && os <= 19) {
    Plat_MessageBox(nullptr, TXT_OLD_WINDOWS, TXT_CAPTION_ERROR, PLAT_MB_OK);
    return;
  }
  if (Tool_LoadSettings() != 0) return;
  if (!s_host) {
    fprintf(stderr, "cfgtool: no display to show the settings dialog on\n");
    return;
  }
  s_host->run();
}

int Tool_WinMain(int argc, char** argv) {
  g_toolSettings = SettingsFile{};
  if (Tool_CreateMutex(0, TXT_MUTEX_CONFIG) != 0) return 0;
  Tool_FindProgramFolder();
  if (Tool_CreateMutex(1, g_toolFolderMutex.c_str()) != 0) {
    Plat_MessageBox(nullptr, TXT_ENGINE_RUNNING, TXT_CAPTION_TOOL, PLAT_MB_OK);
    Tool_ReleaseMutexes(0);
    return 0;
  }
  Tool_ReleaseMutexes(0);
  Tool_CopyArguments(argc, argv);
  Tool_Run();
  Tool_ReleaseMutexes(1);
  return 0;
}
