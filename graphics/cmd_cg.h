// Command 1 creates a graphics object or changes its display attributes
// (image, group canvas, position, visibility, opacity, Z order, tone, blend
// mode, mask, canvas size, Direct3D values, user values); command 3 deletes
// graphics objects.
#pragma once
#include <cstdint>

struct TreeNode;
struct CgRecord;

// Handlers of the command table: 0, or -1 after a report.
int Cmd_CgCreate();
int Cmd_CgDelete();

// The object that receives each Direct3D frame (null: none).
extern TreeNode* g_captureLayer;
// Set while the Direct3D frame draws the objects itself; moving an object
// then marks no old area dirty.
extern uint8_t g_gpuDirectDraw;

// The Direct3D drawing code, linked by the display module; null does nothing
// and succeeds. Rebuild: the record's texture tiles (tile value, largest
// tile width and height): 0, or nonzero after its own report. Draw: one
// frame now.
extern int (*g_cgRebuildLayerTexturesHook)(CgRecord* rec, int64_t tile, int limitX, int limitY);
extern void (*g_cgDrawFrameHook)();
