// The file and folder choosers and the one-line input dialog. Texts are
// Shift-JIS; chosen paths come back in the engine's form (Shift-JIS, '\'
// separators). The desktop backend shows GTK 3 dialogs on the main thread
// (a caller on another thread waits); without one (headless, tests) the
// answers come from a script, and with none scripted the choosers are
// cancelled and the input dialog cannot be shown.
#pragma once
#include <string>
#include <vector>

struct PlatWindow;

// True with the chosen path; false when cancelled.
bool Plat_SaveFileDialog(PlatWindow* owner, const char* initialSjis, const char* filterNameSjis,
                         const char* patternSjis, const char* titleSjis, std::string* chosenSjis);
bool Plat_BrowseFolder(PlatWindow* owner, const char* initialSjis, const char* titleSjis, std::string* chosenSjis);
// 1 OK (text set), 0 cancelled, -1 the dialog could not be shown.
int Plat_InputDialog(PlatWindow* owner, const char* initialSjis, int maxChars, std::string* textSjis);

// Backend entries, UTF-8 texts and real paths.
struct PlatChooserOps {
  bool (*saveFile)(const char* initial, const char* filterName, const char* pattern, const char* title,
                   std::string* chosen);
  bool (*browseFolder)(const char* initial, const char* title, std::string* chosen);
  int (*input)(const char* title, const char* initial, int maxChars, std::string* text);
};
void Plat_SetChooserOps(const PlatChooserOps* ops);

// Tests: each dialog takes the next scripted answer ({1, text} chosen or OK,
// {0, ""} cancelled, {-1, ""} not shown) and is recorded.
struct PlatChooserAnswer {
  int result;
  std::string text;   // Shift-JIS
};
struct PlatChooserCall {
  int kind;           // 0 save file, 1 folder, 2 input
  std::string initial, title, filter;
};
void Plat_ChooserScript(const std::vector<PlatChooserAnswer>& answers);
std::vector<PlatChooserCall> Plat_ChooserCalls();
