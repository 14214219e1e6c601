// The configuration tool: a small program beside the engine that edits the
// engine's machine settings (ztcfg.dat in its own folder) in one dialog. It
// shares the settings-file layout and the folder mutex with the engine, and
// nothing else.
#pragma once
#include <cstdint>
#include <string>

#include "core/settings_file.h"

struct PlatNamedMutex;

// Control ids of the dialog, as the engine's settings words know them.
enum : int {
  TOOL_ID_OK = 1,
  TOOL_ID_CANCEL = 2,
  TOOL_ID_RESET = 3,
  TOOL_ID_CHECK_SSE_OLD = 1031,   // referenced by the dialog code, never shown
  TOOL_ID_CHECK_SSE = 1032,
  TOOL_ID_CHECK_SSE2 = 1033,
  TOOL_ID_CHECK_MULTICORE = 1034,
  TOOL_ID_CHECK_DSHOW = 1035,
  TOOL_ID_FIRST_RADIO = 1036,
  TOOL_ID_LAST_RADIO = 1049,
};

// Messages the dialog procedure answers.
enum ToolDialogMessage { TOOL_MSG_INITDIALOG, TOOL_MSG_COMMAND };

// What the dialog procedure needs of a dialog on screen. The real one is a
// GTK window; tests drive the procedure through a table of their own.
struct ToolDialogHost {
  // Shows the dialog modally; sends TOOL_MSG_INITDIALOG first and every click
  // afterwards; returns the code given to `end`.
  int (*run)();
  void (*check)(int id, bool on);   // an absent control is ignored
  bool (*isChecked)(int id);        // an absent control reads as unchecked
  void (*focus)(int id);
  void (*end)(int code);
};

// One radio group: the settings word it edits and its buttons, whose values
// are 0, 1, ... in order.
struct ToolRadioGroup {
  int word;
  int firstId;
  int count;
};
inline constexpr ToolRadioGroup TOOL_RADIO_GROUPS[] = {
    {6, 1036, 2}, {7, 1038, 4}, {8, 1042, 4}, {9, 1046, 2}, {10, 1048, 2},
};
// Check boxes in word order: words 0 to 4.
inline constexpr int TOOL_CHECK_IDS[5] = {TOOL_ID_CHECK_DSHOW, TOOL_ID_CHECK_SSE_OLD, TOOL_ID_CHECK_SSE,
                                          TOOL_ID_CHECK_SSE2, TOOL_ID_CHECK_MULTICORE};

constexpr int TOOL_MAX_ARGS = 9;

extern SettingsFile g_toolSettings;
extern std::string g_toolFolder;        // Shift-JIS, lower-cased, '\' separated, ends in '\'
extern std::string g_toolFolderMutex;   // the same with ':' for '\' (shared with the engine)
extern std::string g_toolFolderReal;    // the real folder, '/' separated, ends in '/'
extern PlatNamedMutex* g_toolMutexes[2];
extern std::string g_toolArgs[TOOL_MAX_ARGS];

// The whole program after the backend was chosen. Exit code 0.
int Tool_WinMain(int argc, char** argv);
// The dialog the tool shows; without one (no display) it cannot run.
void Tool_SetDialogHost(const ToolDialogHost* host);

int Tool_CreateMutex(int slot, const char* name);
void Tool_ReleaseMutexes(int upTo);
int Tool_FindProgramFolder();
void Tool_CopyArguments(int argc, char** argv);
void Tool_Run();
uint8_t Tool_GetOsCode();
uint8_t Tool_OsCodeOfBuild(int build);
int Tool_LoadSettings();
int Tool_SaveSettings(int messageKind);
void Tool_SetDefaults();
void Tool_SettingsToDialog();
int Tool_DialogProc(ToolDialogMessage msg, int id);
// The real path of ztcfg.dat in the tool's folder (its spelling on disk when
// one in another letter case exists).
std::string Tool_SettingsPath();

// Why the settings could not be written; the message names the cause.
enum ToolSaveFailure {
  TOOL_SAVED,
  TOOL_SAVE_FILE_READ_ONLY,      // the file is there and may not be written
  TOOL_SAVE_FOLDER_UNWRITABLE,   // the file is missing and cannot be made in the folder
  TOOL_SAVE_NOT_A_FILE,          // a folder, pipe or device carries the file's name
  TOOL_SAVE_SYSTEM_ERROR,        // anything else the system reported (err)
};
struct ToolSaveResult {
  ToolSaveFailure failure;
  int err;   // errno of the failing call, 0 when none applies
};

// Replaces the file with the 128 bytes followed by whatever the old file held
// past them, through a temporary file in the same folder that is flushed to
// disk and renamed over the old one, so a crash leaves either the old or the
// new file, never a torn one. Where no temporary file can be made (a folder
// the player may not write) the bytes are written into the file in place. A
// file without write permission is refused, as a read-only file is. Only a
// regular file is opened, never waiting on it. On failure the old file is
// untouched.
ToolSaveResult Tool_WriteFileSafely(const std::string& path, const uint8_t bytes[SETTINGS_FILE_SIZE]);
// The message box text for a failed save of the given kind (0 creating the
// file, 1 saving on OK).
std::string Tool_SaveFailureText(int messageKind, ToolSaveResult result);
