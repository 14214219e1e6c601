// Command 10: a message box with the buttons, default button and icon the
// script chooses, or the text-input dialog. Both run on the main thread (the
// dialog front hands them over) and block the script until answered.
#include "display/dialogs.h"

#include <string>

#include "display/cursor.h"
#include "display/window.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/input/plat_input.h"
#include "script/args.h"
#include "script/var.h"

constexpr uint32_t CMD_MESSAGE_BOX = 10;

static bool Given(uint32_t p) { return g_argSlot[p] != 0; }
static int64_t Int(uint32_t p) { return g_argInt[g_argSlot[p]]; }
static const char* Str(uint32_t p) { return Given(p) && g_argStr[g_argSlot[p]] ? g_argStr[g_argSlot[p]] : ""; }

// The answer into the element of parameter 11 (an integer or a float
// variable; another type is reported by the store).
static void WriteAnswer(int64_t value) {
  if (!Given(11)) return;
  uint8_t n = g_argSlot[11];
  Var_SetNumber(g_argVarId[n], g_argVarIndex[n], value);
}

static int TextInput() {
  Cur_ForceVisible();
  Cur_ApplyRequest();
  PlatTextInput d{g_mainWindow, Str(0), Str(1), Str(9), Given(17) ? int(Int(17)) : 0};
  if (d.limitBytes < 0) d.limitBytes = 0;
  std::string answer;
  if (Plat_TextInputDialog(&d, &answer) < 0) return -1;
  WriteAnswer(1);
  if (Given(10)) {
    uint8_t n = g_argSlot[10];
    std::string kept = Plat_SjisCut(answer, DLG_ANSWER_MAX);
    Var_SetString(g_argVarId[n], g_argVarIndex[n], kept.c_str());
  }
  return 0;
}

int Cmd_MessageBox() {
  if (Vm_FetchArgs(CMD_MESSAGE_BOX) != 0) return -1;
  if (Given(20)) return 0;
  if (Given(16)) return TextInput();
  uint32_t buttons = PLAT_MB_OK;
  if (Given(13)) buttons = PLAT_MB_OKCANCEL;
  if (Given(14)) buttons = PLAT_MB_YESNO;
  if (Given(15)) buttons = PLAT_MB_YESNOCANCEL;
  uint32_t flags = buttons;
  if (Given(18)) {
    if (Int(18) == 2) flags |= PLAT_MB_DEFBUTTON2;
    else if (Int(18) == 3) flags |= PLAT_MB_DEFBUTTON3;
  }
  if (Given(19)) {
    switch (Int(19)) {
      case 1: flags |= PLAT_MB_ICONINFORMATION; break;
      case 2: flags |= PLAT_MB_ICONQUESTION; break;
      case 3: flags |= PLAT_MB_ICONWARNING; break;
      case 4: flags |= PLAT_MB_ICONERROR; break;
    }
  }
  Cur_ForceVisible();
  Cur_ApplyRequest();
  int answer = Plat_MessageBox(g_mainWindow, Str(1), Str(0), flags);
  int64_t value = 0;
  if (buttons == PLAT_MB_OK || buttons == PLAT_MB_OKCANCEL) {
    value = answer == PLAT_IDOK ? 1 : answer == PLAT_IDCANCEL ? 2 : 0;
  } else {
    value = answer == PLAT_IDYES ? 1 : answer == PLAT_IDNO ? 2 : answer == PLAT_IDCANCEL ? 3 : 0;
  }
  if (value) WriteAnswer(value);
  return 0;
}
