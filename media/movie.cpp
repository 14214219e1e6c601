// No movie can play yet.
#include "media/movie.h"

uint8_t g_ogvPlaying = 0;
uint32_t g_ogvStartTime = 0;
uint32_t g_ogvFrame = 0;
uint32_t g_ogvFrameCount = 0;
uint8_t g_moviePlaying = 0;
uint8_t g_mciWindowExists = 0;
void Movie_ShowOgvFrame() {}
void Movie_CloseOgv() { g_ogvPlaying = 0; }
void Movie_DshowRelease() {}
void Movie_MciClose() {}
