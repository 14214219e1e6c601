// The I/O threads do not exist yet: loads run on the caller's thread. Their
// waiting flags stay set so the frame-thread handshake sees them idle.
#include "resources/io_threads.h"

#include "core/app.h"

void Img_StartDecodeThread() { g_threadWaiting[3] = 1; }
void Io_StartThread() { g_threadWaiting[2] = 1; }
void Preload_StartThread() {}
void Io_StopThread() {}
void Img_StopDecodeThread() {}
