// Input is not read yet.
#include "display/input.h"

uint8_t g_joyEnabled = 0;
void In_PollKeyboardMouse() {}
void In_UpdateFrameInput() {}
int In_InitJoysticks() { return 0; }
