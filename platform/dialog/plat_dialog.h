// Message boxes and the error dialog. Texts are Shift-JIS. Every backend also
// writes the text to standard error in UTF-8, so a player without a desktop
// (and CI) still reads what went wrong. The SDL backend shows GTK dialogs,
// which render Japanese text through fontconfig; the headless backend records
// each call and answers from a script. Any thread may call: a desktop dialog
// always runs on the main thread, and a caller on another thread waits for
// its answer (the main thread serves it even while it waits for that caller).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum : uint32_t {
  PLAT_MB_OK = 0x0,
  PLAT_MB_OKCANCEL = 0x1,
  PLAT_MB_YESNOCANCEL = 0x3,
  PLAT_MB_YESNO = 0x4,
  PLAT_MB_ICONERROR = 0x10,
  PLAT_MB_ICONQUESTION = 0x20,
  PLAT_MB_ICONWARNING = 0x30,
  PLAT_MB_ICONINFORMATION = 0x40,
  PLAT_MB_DEFBUTTON2 = 0x100,
  PLAT_MB_DEFBUTTON3 = 0x200,
  PLAT_MB_SYSTEMMODAL = 0x1000,
};
enum : int { PLAT_IDOK = 1, PLAT_IDCANCEL = 2, PLAT_IDYES = 6, PLAT_IDNO = 7 };

struct PlatWindow;
int Plat_MessageBox(PlatWindow* owner, const char* textSjis, const char* captionSjis, uint32_t flags);

// The error dialog: a read-only, scrollable text with the buttons "Edit" (its
// state: absent, disabled or enabled, and default when enabled) and "Exit".
// Each press of Edit calls onEdit and keeps the dialog open; the call returns
// when Exit is pressed.
enum PlatEditState { PLAT_EDIT_ABSENT = 0, PLAT_EDIT_DISABLED = 1, PLAT_EDIT_ENABLED = 2 };
struct PlatErrorDialog {
  PlatWindow* owner;
  const char* titleSjis;
  const char* textSjis;
  const char* editLabelSjis;
  const char* exitLabelSjis;
  PlatEditState editState;
  void (*onEdit)(void* ctx);
  void* ctx;
};
void Plat_ShowErrorDialog(const PlatErrorDialog* d);

// Headless recording (tests).
struct PlatDialogRecord {
  int kind;            // 0 message box, 1 error dialog
  std::string caption; // Shift-JIS, as passed
  std::string text;
  uint32_t flags;      // message box flags
  PlatEditState editState;
  std::string editLabel;  // error dialog buttons, Shift-JIS, as passed
  std::string exitLabel;
};
const std::vector<PlatDialogRecord>& Plat_DialogLog();
void Plat_DialogLogClear();
// Scripted answers, for every backend: while answers remain, each message box
// takes the next one instead of showing itself. Without one the headless
// backend answers with the box's default button (the first unless
// PLAT_MB_DEFBUTTON2 or 3 says otherwise) and a real backend shows the box. With `editPresses` of 0 or more,
// each error dialog presses Edit that many times (when Edit is enabled), then
// Exit; a negative count hands error dialogs back to the backend (the headless
// backend then presses Exit at once).
void Plat_DialogScriptAnswers(const std::vector<int>& answers);
void Plat_DialogScriptEditPresses(int editPresses);
// Whether the text is also written to standard error (on by default).
void Plat_DialogEchoToStderr(bool on);
