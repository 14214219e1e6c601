// The scalers are not built yet: a composed window is not shown.
#include "display/present.h"

#include "display/window.h"

uint8_t* g_transferBuffer = nullptr;
int64_t g_transferBufferSize = 0;
Size64 g_clientSize;
Size64 g_outputSize;

int Soft_PresentWindow(WindowRecord*) { return 0; }
