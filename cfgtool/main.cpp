// The configuration tool's program: the desktop when there is one (message
// boxes and the dialog in GTK), else the texts on standard error only.
#include "cfgtool/tool.h"
#ifdef ZT_HAVE_GTK
#include "cfgtool/tool_gtk.h"
#endif
#include "platform/plat_backend.h"
#include "platform/process/plat_process.h"

int main(int argc, char** argv) {
  Plat_NoteStartPath(argc > 0 ? argv[0] : nullptr);
  Plat_InstallSignalHandlers();
#ifdef ZT_HAVE_GTK
  const PlatBackend* gtk = ToolGtk_Backend();
  if (Plat_ChooseBackend(gtk) == gtk) Tool_SetDialogHost(ToolGtk_DialogHost());
#else
  Plat_ChooseBackend(nullptr);
#endif
  int code = Tool_WinMain(argc, argv);
  Plat_ShutdownBackend();
  return code;
}
