// The engine program: chooses the platform backend and runs the engine.
#include "app/app.h"
#include "platform/plat_backend.h"
#include "platform/sound/plat_sound.h"

int main(int argc, char** argv) {
#ifdef ZT_HAVE_SDL
  Plat_ChooseBackend(Plat_SdlBackend());
  Plat_SndSetDesktopBackend(Plat_SndSdlBackend());
#else
  Plat_ChooseBackend(nullptr);
#endif
  int code = App_Main(argc, argv);
  Plat_ShutdownBackend();
  return code;
}
