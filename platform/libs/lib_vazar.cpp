// The touch library: the maker's calls, answered from the fingers the
// desktop backend saw (plat_input.h). A point is the finger's id and its
// client x and y; points without a finger read -1.
#include "platform/libs/builtin_libs.h"
#include "platform/input/plat_input.h"

namespace {

int DllVersion() { return 1; }
int RegisterTouchWindow(PlatWindow*, int) { return 1; }
int UnregisterTouchWindow(PlatWindow*) { return 1; }

int TouchInfo(uintptr_t, intptr_t, PlatWindow* w, int32_t* points) {
  if (!points) return 0;
  PlatTouchPoint fingers[PLAT_TOUCH_MAX];
  int n = Plat_TouchGet(w, fingers);
  for (int i = 0; i < PLAT_TOUCH_MAX; i++) {
    points[3 * i] = i < n ? fingers[i].id : -1;
    points[3 * i + 1] = i < n ? fingers[i].x : -1;
    points[3 * i + 2] = i < n ? fingers[i].y : -1;
  }
  return n;
}

}  // namespace

PlatBuiltinLibrary Lib_Vazar() {
  static const PlatExport s_exports[] = {
      {"VAZAR_DLLVersion", 0, reinterpret_cast<void*>(DllVersion)},
      {"VAZAR_RegisterTouchWindow", 0, reinterpret_cast<void*>(RegisterTouchWindow)},
      {"VAZAR_UnregisterTouchWindow", 0, reinterpret_cast<void*>(UnregisterTouchWindow)},
      {"VAZAR_TouchInfo", 0, reinterpret_cast<void*>(TouchInfo)},
  };
  return {"vazar.dll", s_exports, int(sizeof s_exports / sizeof s_exports[0])};
}
