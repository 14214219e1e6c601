// The off-screen drawing device (only with the animation-player library).
#pragma once
#include <cstdint>

extern uint8_t g_useDirect3D;
extern uint8_t g_gpuPresent;
// 0 success, 1 fall back to the processor, -1 fail.
int Gpu_Init();
void Gpu_ReleaseAll();
