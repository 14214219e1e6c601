// Command 116, the system-utility toolbox, and the services it shares: the
// folder and pack listers, the line tokeniser, the modal pause of the script
// timers and the desktop's browser.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

int Cmd_SystemUtil();

constexpr size_t SYSUTIL_TEXT_SIZE = 1024;     // buffers A, B and C
constexpr uint32_t SYSUTIL_LIST_MAX = 8192;
constexpr size_t SYSUTIL_NAME_SIZE = 521;
constexpr size_t SYSUTIL_INPUT_SIZE = 4096;

// Names of the entries of a folder (game path), sorted: folders only with
// withFolders (a '/' appended); with an extension, only files ending in "."
// and that extension (case-sensitive). At 8192 names the box is shown and
// the listing stops.
void Sys_ListFolder(const char* folder, const char* extension, bool withFolders, std::vector<std::string>* out);
// Names of the pack entries that agree with the prefix on their first nine
// characters (ASCII case ignored), each once. -1 after the report of a pack
// that cannot be opened.
int Sys_ListPackEntries(const char* prefix, std::vector<std::string>* out);
// Replaces the dropped-file list with the names (under lock 0).
void Sys_SetDroppedFiles(const std::vector<std::string>& names);

// The line tokeniser over one line: token k goes to string element
// (tokenIndex + k) of tokenVar, its code to element (codeIndex + k) of
// codeVar; *comment holds 1 while a block comment stays open across lines.
// Returns the number of tokens.
struct SysToken {
  std::string text;
  int code;          // -1: no code written (the text of a closed block comment)
  bool counted;
};
int Sys_TokeniseText(const char* text, bool* commentOpen, std::vector<SysToken>* tokens);
int64_t Sys_TokeniseLine(const char* text, int64_t commentRef, int64_t tokenRef, int64_t codeRef);

// The modal pause of the four script timer groups (lock 0).
extern uint8_t g_modalPaused;
extern uint32_t g_modalPauseStart;
void App_BeginModalPause();
void App_EndModalPause();

// Opens a web address in the desktop's browser: the opener (xdg-open from
// PATH) gets the address as one argument, never through a shell. False when
// there is no opener or it cannot start.
bool Sys_OpenUrl(const char* urlSjis);

// Sub-function 34: bytes available to the user on the file system holding
// the path (the current folder for a drive root such as "d:\").
int64_t Sys_GetDiskFree(const char* path);

extern char g_inputDialogText[SYSUTIL_INPUT_SIZE];
extern uint8_t g_inputDialogOk;

// The text field on the main window (sub-functions 10102 to 10105, 20005 and
// 20006). The rectangle is in the picture's logical pixels and follows the
// window's scaling; typing stops at SYSUTIL_EDIT_LIMIT bytes and a read
// gives at most SYSUTIL_EDIT_READ - 1 bytes, cut on a character boundary.
constexpr int SYSUTIL_EDIT_LIMIT = 256;
constexpr size_t SYSUTIL_EDIT_READ = 260;
void Sys_CreateEditBox(const char* text, int32_t x, int32_t y, int32_t width, int32_t height);
void Sys_CloseEditBox();
void Sys_SetEditText(const char* text);
std::string Sys_GetEditText();
void Sys_FocusEditBox(bool on);
