// The engine program: chooses the platform backend and runs the engine.
#include "app/app.h"
#include "platform/font/plat_font.h"
#include "platform/library/plat_library.h"
#include "platform/plat_backend.h"
#include "platform/sound/plat_sound.h"

int main(int argc, char** argv) {
  // The installed fonts are listed while the desktop starts.
  Plat_FontPrepare();
#ifdef ZT_HAVE_SDL
  Plat_ChooseBackend(Plat_SdlBackend());
  Plat_SndSetDesktopBackend(Plat_SndSdlBackend());
  Plat_SetDesktopLibraryLoader(Plat_SdlLoadDesktopLibraries);
#else
  Plat_ChooseBackend(nullptr);
#endif
  int code = App_Main(argc, argv);
  Plat_ShutdownBackend();
  return code;
}
