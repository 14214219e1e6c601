// Drawing the windows' object trees and presenting them.
#pragma once
#include <cstdint>

struct WindowRecord;

extern uint8_t* g_transferBuffer;
extern int64_t g_transferBufferSize;
// Main window geometry: client and output size of the logical picture.
struct Size64 { int64_t width, height; };
extern Size64 g_clientSize;
extern Size64 g_outputSize;

// Nonzero results end the program. Drawing is the compositor's.
int Soft_DrawWindow(WindowRecord* w);
int Soft_PresentWindow(WindowRecord* w);
