/*
 * Does nothing: no kernels are set up and no worker starts.
 */
#include "core/pending_stubs.h"
void Pix_InitKernels() {}
int Pool_StartWorkers() { return 0; }
void Pool_StopWorkers() {}
