// Full screen and window mode.
#pragma once
#include <cstdint>

extern uint8_t g_fullScreen;
extern uint8_t g_maximized;
// Nonzero on success.
int Disp_ToWindowed();
void Disp_DisableComposition();
