// Tables built once at start-up and read-only afterwards.
#pragma once
#include <cstdint>

extern char g_scratchText[64];
extern uint8_t g_productTable256[256][256];   // trunc(r * c / 256)
extern uint8_t g_productTable[256][256];      // trunc(r * c / 255)
extern uint8_t g_optionBytes[128];
extern int32_t g_directXVersion;
