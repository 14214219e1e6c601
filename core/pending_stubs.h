// Entry points that the modules being written in parallel provide; this
// header goes away as they land.
#pragma once
#include <cstdint>
void Pix_InitKernels();
int Pool_StartWorkers();
void Pool_StopWorkers();
