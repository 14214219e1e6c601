// Resampling a rectangle of an image into a new width and height: nearest
// and bilinear through the window scalers, bicubic, a 2 x 2 supersampled
// bilinear on the pixel workers, and separable Lanczos-2.
#pragma once
#include <cstdint>

struct TreeNode;

enum : uint8_t {
  RESIZE_NEAREST = 10, RESIZE_BILINEAR = 21, RESIZE_BICUBIC = 31, RESIZE_SMOOTH = 41,
  RESIZE_LANCZOS = 51,
};

// first supplies the pixels; with flag set the result goes to second.
// Rectangle and output size in hundredths of a pixel. 0, or -1 when no
// output buffer could be had (reported; nothing changed).
int Cg_Resize(TreeNode* first, TreeNode* second, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
              int64_t width, int64_t height, uint8_t flag, uint8_t mode);

// Resamplers: output (rows of W pixels), source pixels (a pixel buffer with
// its spare row), rectangle, source width and height, output W and H.
// Bicubic and Lanczos take pixels, smooth hundredths (rectangle and W, H).
void Cg_ResizeBicubic(uint32_t* out, const uint32_t* src, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                      int64_t srcWidth, int64_t srcHeight, int64_t W, int64_t H);
void Cg_ResizeSmooth(uint32_t* out, const uint32_t* src, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                     int64_t srcWidth, int64_t srcHeight, int64_t W100, int64_t H100);
// Lanczos resamples the whole source (the rectangle is not used). 0, or -1
// when its intermediate image could not be had (reported; nothing written).
int Cg_ResizeLanczos(uint32_t* out, const uint32_t* src, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                     int64_t srcWidth, int64_t srcHeight, int64_t W, int64_t H);

// Lanczos rows run in 32-bit lanes on AVX2 where the processor has it and
// the weights allow; the plain rows are the reference and give the same
// bytes. Set to keep to the plain rows (tests compare the two).
extern bool g_lanczosPlainOnly;

// 513 bicubic weights (built on first use).
extern int32_t g_bicubicWeights[513];
void Cg_BuildBicubicWeights();

// Lanczos set-up for one axis of S source and N output positions: scale g,
// support s and the tap count.
void Cg_SetupLanczos(int64_t S, int64_t N, double* g, double* support, int64_t* taps);
double Math_Lanczos2(double x);
double Math_Sinc(double x);
