// Keyboard, mouse and joystick input as the frame loop sees it.
#pragma once
#include <cstdint>

extern uint8_t g_joyEnabled;
void In_PollKeyboardMouse();
void In_UpdateFrameInput();
int In_InitJoysticks();
