// Putting the windows' pictures on the screen: a 1:1 copy of what the
// compositor drew, or a CPU scale into the transfer buffer and its copy.
#pragma once
#include <cstdint>

#include "core/window_state.h"   // the main window's geometry
#include "graphics/scaler.h"

struct WindowRecord;
struct CgRecord;

extern uint8_t* g_transferBuffer;
extern int64_t g_transferBufferSize;
// The main window's geometry (g_clientSize, g_outputSize, g_outputOffset)
// is core state: core/window_state.h.

// Nonzero results end the program. Drawing is the compositor's.
int Soft_DrawWindow(WindowRecord* w);
// Per frame: paints a window with nothing to show black, or asks for a paint
// when its picture changed. Returns g_quitRequested.
int Soft_PresentWindow(WindowRecord* w);
// A paint request: the whole picture is presented, and drawn again next frame.
void Pres_RepaintWindow(WindowRecord* w);
// Asks for that paint through the window's queue, so requests made before it
// comes give one present; without a platform window it paints at once.
void Pres_RequestRepaint(WindowRecord* w);
void Pres_PresentWindow(WindowRecord* w, CgRecord* picture);
// Paints the client area (g_clientSize) black; 0.
int Wnd_BlankClient(WindowRecord* w);
// One 84-byte vertex of the layer drawing: x, y, z, rhw 1.0, the diffuse
// colour, u, v; the further texture coordinates stay as they are.
void Pres_FillScreenVertex(void* vertex, float x, float y, float z, uint32_t colour, float u, float v);

// What Pres_PresentWindow does with a picture in the current mode.
enum PresAction : int {
  PRES_COPY_DRAWN = 0,      // 1:1 copy of the drawn rectangle
  PRES_SCALE_AT_ROOT = 1,   // scale into the transfer buffer, copy at the root's position
  PRES_SCALE_CENTRED = 2,   // scale into the transfer buffer, copy at the output offset
  PRES_STRETCH_CENTRED = 3, // the platform stretches the whole picture onto the output
};
struct PresChoice {
  PresAction action;
  PresScaleFn scaler;       // null for the two copies without a scaler
};
PresChoice Pres_Choose(const WindowRecord* w, const CgRecord* picture);

// Makes the transfer buffer hold the output size (4 w h + 4 w + 4 bytes),
// re-allocating it when that size changed. False, after the report, when the
// width is above 8192 or memory runs out (the buffer is then null).
bool Pres_FitTransferBuffer(int64_t width, int64_t height);
