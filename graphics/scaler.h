// The CPU scalers of present (and of the image resize): bilinear with
// sharpened weights, and nearest neighbour. Every scaler writes exactly
// destination width x destination height pixels; its maps are sized from
// those, so any output size (also one far taller than wide) stays inside them.
#pragma once
#include <cstdint>
#include <vector>

// Shared with the resize of images: the maps of the threaded scalers.
extern std::vector<int32_t> g_resizeRowMap;
extern std::vector<int32_t> g_resizeColMap;
extern std::vector<int32_t> g_resizeColWeight;   // bilinear only: sharpened column fraction

// T[f] = clamp(trunc((f - 128) * 1.25 + 128), 0, 255).
void Pres_BuildSharpenTable(uint8_t table[256]);

// Parameters of every scaler: destination pixels, source pixels, source
// rectangle x0, y0, x1, y1, destination origin (always 0, 0), source width and
// height, destination width and height. The bilinear scalers take the source
// rectangle and the destination size in hundredths of a pixel (a whole
// picture is (0, 0)-((w - 1) * 100, (h - 1) * 100) onto (W * 100, H * 100)),
// the nearest scaler whole pixels. The source must be a pixel buffer with its
// spare row and pixel (weight-0 neighbours at the edge are addressed).
typedef void (*PresScaleFn)(uint8_t* dst, const uint8_t* src, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                            int64_t dstX, int64_t dstY, int64_t srcWidth, int64_t srcHeight, int64_t dstWidth,
                            int64_t dstHeight);

// Single-threaded bilinear, each with maps and tables of its own: A serves
// present in frame-thread mode, B present without SSE and the resize.
void Pres_ScaleBilinearA(uint8_t* dst, const uint8_t* src, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                         int64_t dstX, int64_t dstY, int64_t srcWidth, int64_t srcHeight, int64_t dstWidth,
                         int64_t dstHeight);
void Pres_ScaleBilinearB(uint8_t* dst, const uint8_t* src, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                         int64_t dstX, int64_t dstY, int64_t srcWidth, int64_t srcHeight, int64_t dstWidth,
                         int64_t dstHeight);
// The same bilinear result split over the pixel workers (job 21).
void Pres_ScaleBilinearThreaded(uint8_t* dst, const uint8_t* src, int64_t x0, int64_t y0, int64_t x1,
                                int64_t y1, int64_t dstX, int64_t dstY, int64_t srcWidth, int64_t srcHeight,
                                int64_t dstWidth, int64_t dstHeight);
// Nearest neighbour over the pixel workers (job 11).
void Pres_ScaleNearestThreaded(uint8_t* dst, const uint8_t* src, int64_t x0, int64_t y0, int64_t x1,
                               int64_t y1, int64_t dstX, int64_t dstY, int64_t srcWidth, int64_t srcHeight,
                               int64_t dstWidth, int64_t dstHeight);
