// The device exists only when the animation-player library binds, which it
// cannot here; start-up never asks for it.
#include "display/gpu.h"

uint8_t g_useDirect3D = 0;
uint8_t g_gpuPresent = 0;
int Gpu_Init() { return 1; }
void Gpu_ReleaseAll() {}
