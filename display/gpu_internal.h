// Shared by the files of the off-screen drawing module.
#pragma once
#include <cstdint>

#include "display/gpu.h"

// Passes the text to Log_Trace and to g_gpuTraceHook.
void Gpu_Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The device's transforms for an E-mote player drawn on a target of width x
// height with offsets a, b and rotation c (Emote_ComputeTransforms).
void Gpu_SetEmoteTransforms(float width, float height, float a, float b, float c);
// Neutral transforms (1 x 1 target) when the library is bound.
void Gpu_InitEmoteTransforms();
// Releases and clears one pointer of each kind.
void Gpu_ReleaseTexture(SoftTexture*& t);
void Gpu_ReleaseSurface(SoftSurface*& s);
// Window 0's logical size (at least 1 x 1).
int32_t Gpu_WindowWidth();
int32_t Gpu_WindowHeight();
// The sampler filters of stages 0 and 1 from g_samplerFilters.
void Gpu_ApplySamplerFilters();
// A record is drawn as an E-mote object.
bool Gpu_IsEmoteRecord(const CgRecord* rec);
// The staging buffer of tile uploads (tests).
void Gpu_FreeStaging();
