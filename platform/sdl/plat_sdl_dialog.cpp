// The SDL backend's dialogs: the message box and the window's system menu
// shown as GTK dialogs (plat_gtk_dialog.cpp) in the shapes of the backend
// table. The error dialog goes to GTK directly.
#include <string>
#include <utility>
#include <vector>

#include "platform/text/plat_text.h"
#include "platform/window/plat_window.h"
#include "platform/sdl/plat_gtk_dialog.h"
#include "platform/sdl/plat_sdl_internal.h"

int SdlMessageBox(PlatWindow*, const char* text, const char* caption, uint32_t flags) {
  return GtkDlg_MessageBox(text, caption, flags);
}

uint32_t SdlSystemMenu(PlatWindow* w, const std::vector<std::pair<uint32_t, std::string>>& items) {
  return GtkDlg_SystemMenu(Plat_SjisToUtf8(Plat_WindowTitle(w)).c_str(), items);
}
