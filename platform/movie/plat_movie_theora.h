// The Theora movie library ("TheoraLib.dll"): a built-in adapter over
// libtheora and libogg with the calling shape the engine binds by name.
//
// The video object parses the whole Ogg file at load (through the read and
// size callbacks), keeps the Theora packets and decodes forward on request:
// a frame at or below the last decoded one gives 0, a decoded frame writes
// its picture as BGRA (alpha 255) through the row callback and gives 1. The
// frame buffer handed to load is never written: it is stale after the first
// resize, so every pixel goes through the row callback.
//
// The audio object only reads the Vorbis identification header. Its position
// is the time of the last frame decoded by the video object loaded from the
// same data, in samples of the audio stream's rate (0 without Vorbis).
#pragma once
#include <cstdint>

#include "platform/library/plat_library.h"

extern "C" {
typedef uint32_t (*TheoraReadFn)(const void* data, void* dst, uint32_t offset, uint32_t length);
typedef uint32_t (*TheoraSizeFn)(void);
typedef void* (*TheoraRowFn)(void* context, int n);
typedef int (*TheoraResizeFn)(void* context, int width, int height);

typedef void* (*TheoraMCreateFn)(void);
typedef void (*TheoraMFreeFn)(void* video);
typedef int (*TheoraMSetVReversFn)(void* video, int flag);
typedef int (*TheoraMLoadFn)(void* video, const void* data, TheoraReadFn read, TheoraSizeFn size, void* frameBuffer,
                             TheoraRowFn row, TheoraResizeFn resize, int context);
typedef int (*TheoraMTotalFrameFn)(void* video);
typedef int (*TheoraMDecodeFrameFn)(void* video, int frame);
typedef void* (*TheoraWCreateFn)(void);
typedef void (*TheoraWFreeFn)(void* audio);
typedef int (*TheoraWLoadFn)(void* audio, const void* data, TheoraReadFn read, TheoraSizeFn size);
typedef int (*TheoraWNowSampleFn)(void* audio);
}

// The largest movie picture the adapter accepts (the engine's image limit).
constexpr int THEORA_MAX_SIDE = 8192;

// Load results.
enum : int { THEORA_LOAD_OK = 1, THEORA_LOAD_FAILED = 0 };

PlatBuiltinLibrary Lib_Theora();
