// GTK 3 dialogs of the SDL backend. Texts are UTF-8. The caller (the dialog
// front) lets one dialog run at a time.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/dialog/plat_dialog.h"
#include "platform/input/plat_input.h"

// Starts GTK once (keeping the C locale); false without a display.
bool GtkDlg_Init();
// The box's answer (PLAT_IDOK ...), or -1 when GTK cannot reach a display.
int GtkDlg_MessageBox(const char* textUtf8, const char* captionUtf8, uint32_t flags);
// Returns when Exit is pressed, or at once when GTK cannot reach a display.
void GtkDlg_ErrorDialog(const PlatErrorDialog* dUtf8);
// The window's system menu: one button per item; the id of the item chosen,
// or 0 when the box is closed (or GTK cannot reach a display).
uint32_t GtkDlg_SystemMenu(const char* captionUtf8, const std::vector<std::pair<uint32_t, std::string>>& items);
// The text-input dialog (texts UTF-8): 1 and the text after OK, -1 when GTK
// cannot reach a display.
int GtkDlg_TextInput(const PlatTextInput* dUtf8, std::string* answerUtf8);
