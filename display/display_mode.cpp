// Full screen is not built yet: the engine always runs in a window.
#include "display/display_mode.h"

uint8_t g_fullScreen = 0;
uint8_t g_maximized = 0;
int Disp_ToWindowed() { return 1; }
// There is no desktop composition to turn off here.
void Disp_DisableComposition() {}
