// Movies as the frame loop and shutdown see them.
#pragma once
#include <cstdint>

extern uint8_t g_ogvPlaying;
extern uint32_t g_ogvStartTime;
extern uint32_t g_ogvFrame;
extern uint32_t g_ogvFrameCount;
extern uint8_t g_moviePlaying;
extern uint8_t g_mciWindowExists;
void Movie_ShowOgvFrame();
void Movie_CloseOgv();
void Movie_DshowRelease();
void Movie_MciClose();
void Flash_Release();
