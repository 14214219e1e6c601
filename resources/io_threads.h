// The file-read, image-decode and preload threads.
#pragma once

void Img_StartDecodeThread();
void Io_StartThread();
void Preload_StartThread();
// Shutdown: wake and join the file-read and decode threads (the preload thread
// ends by itself once the quit flag is set).
void Io_StopThread();
void Img_StopDecodeThread();
