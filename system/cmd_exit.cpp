// Command 13: end the program, optionally starting it again afterwards.
#include "core/app.h"
#include "script/args.h"
#include "system/cmd_sys.h"

int Cmd_Exit() {
  if (Vm_FetchArgs(13) != 0) return -1;
  // An earlier command 13 with a restart byte stays in force when this one
  // names none.
  if (uint8_t n = g_argSlot[0]) g_restartRequested = uint8_t(g_argInt[n]);
  g_quitRequested = 1;
  return 0;
}
