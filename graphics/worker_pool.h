// The pixel worker pool: one to four threads that split a large pixel job into
// horizontal bands. A post fills every worker's record, starts the workers one
// after another and waits for all of them, so a pooled job is an ordinary
// synchronous call for the poster. Posts are serialised by one lock, so two
// threads (the compositor and the image decoder) may post without overlapping.
#pragma once
#include <cstdint>

#include "graphics/blend.h"
#include "graphics/pixel_kernels.h"

constexpr int POOL_MAX_WORKERS = 64;   // room in the tables
constexpr int POOL_WORKER_LIMIT = 4;   // the count never exceeds this

enum : int32_t {
  POOL_JOB_NONE = 0,
  POOL_JOB_NEAREST = 11,
  POOL_JOB_BILINEAR = 21,
  POOL_JOB_SMOOTH = 41,
  POOL_JOB_TEXTURE = 42,             // posted by the layer texture upload; no body
  POOL_JOB_ROWS = 43,                // rows of a module's own kernel (RowsJob)
  POOL_JOB_BLEND_OPACITY = 101,      // blend-row kind 0
  POOL_JOB_BLEND_MASK = 102,         // kind 2
  POOL_JOB_BLEND_ALPHA = 103,        // kind 1
  POOL_JOB_BLEND_MASK_ALPHA = 104,   // kind 3
  POOL_JOB_DECODE_FIRST = 1000,      // 1000..1003: one half of an engine image part
  POOL_JOB_DECODE_LAST = 1003,
};

// Blend bands: rows [firstRow, endRow) of the rectangle, relative to it. The
// poster copies the layer's values from its records; the body takes its row
// function from g_blendRowTable once per job, by the job kind (101 -> row kind
// 0, 103 -> 1, 102 -> 2, 104 -> 3), the blend mode and the opacity.
struct BlendBandJob {
  int32_t firstRow, endRow;
  int32_t width;                    // rectangle width in pixels
  int32_t srcX, srcY, dstX, dstY;   // rectangle origins
  uint8_t* dstPixels;
  int32_t dstWidth;                 // row stride of the destination, pixels
  const uint8_t* srcPixels;
  int32_t srcWidth;
  const uint8_t* maskPixels;        // addressed with the source's coordinates
  int32_t maskWidth;
  int32_t blendMode;
  int32_t opacity, maskProgress, maskSharpness;
};

// A clipped rectangle of a layer: origin in the source, origin in the
// destination, size in pixels.
struct BlendRect {
  int32_t srcX, srcY, dstX, dstY, width, height;
};

// Nearest rows: destination[x] = source row (rowOffset + rowMap[y]) at column
// colMap[x] + colOffset; columns outside [firstCol, endCol) become zero.
struct NearestJob {
  int32_t firstRow, endRow, firstCol, endCol;
  int32_t colOffset, rowOffset;
  int32_t srcStride, dstStride;     // pixels
  uint8_t* dst;
  const uint8_t* src;
  const int32_t* rowMap;
  const int32_t* colMap;
};

// Bilinear rows. rowMap holds per output row the source row in 24.8 fixed
// point (fraction already sharpened), relative to srcY; colOffset the byte
// offset of each column's left source pixel relative to srcX, colWeight its
// (sharpened) fraction 0..255. Columns outside [firstCol, endCol) of the
// dstWidth become zero. The source must carry the spare pixel and row that
// every pixel buffer has, because weight-0 neighbours are read.
struct BilinearJob {
  int32_t firstRow, endRow, firstCol, endCol;
  int32_t srcX, srcY;
  int32_t srcStride, dstWidth;      // pixels
  uint8_t* dst;
  const uint8_t* src;
  const int32_t* rowMap;
  const int32_t* colOffset;
  const int32_t* colWeight;
};

// Smooth resize rows (the 2x2 supersampling resize). Geometry in hundredths.
struct SmoothJob {
  int32_t firstRow, endRow, firstCol, endCol;
  int32_t x0, y0, x1, y1;
  int32_t srcStride, srcHeight;
  int32_t dstWidth100, dstHeight100;
  uint8_t* dst;
  const uint8_t* src;
};

// Rows [firstRow, endRow) of a kernel that keeps its own state in context;
// the body must give the same bytes however the rows are split.
struct RowsJob {
  int32_t firstRow, endRow;
  void (*body)(void* context, int32_t firstRow, int32_t endRow);
  void* context;
};

// One half of an engine image part; the decoder owns the meaning of the
// values.
struct DecodeJob {
  int32_t values[4];
  int32_t width, height;
  uint8_t* dst;
  const uint8_t* src;
  void* context;
};

struct WorkerJob {
  int32_t workerIndex;   // set once at start
  int32_t kind;
  BlendBandJob blend;
  NearestJob nearest;
  BilinearJob bilinear;
  SmoothJob smooth;
  DecodeJob decode;
  RowsJob rows;
};

// Bodies that live with the modules that own them; a kind whose body is not
// installed completes without work.
typedef void (*PoolSmoothBodyFn)(const SmoothJob* job);
typedef void (*PoolDecodeBodyFn)(int32_t kind, const DecodeJob* job);
extern PoolSmoothBodyFn g_poolSmoothBody;
extern PoolDecodeBodyFn g_poolDecodeBody;

extern WorkerJob g_workerJobs[POOL_MAX_WORKERS];

// min(g_workerMax, max(g_workerMin, g_cpuCount)), kept within 1..4.
int8_t Pool_ChooseWorkerCount();
// Starts g_workerCount workers (clamped to 1..4). 0, or -1 after showing the
// error box (anything already started is stopped again).
int Pool_StartWorkers();
// Wakes every worker with the stop flag, joins them and frees their events.
// Safe to call when nothing runs.
void Pool_StopWorkers();
int Pool_RunningWorkers();

// The band of worker i of n over the rows [first, first + rows).
inline int32_t Pool_BandStart(int32_t first, int32_t rows, int i, int n) {
  return first + int32_t(int64_t(rows) * i / n);
}

// Runs one record per worker (count records, count <= the running workers)
// and waits for all. Without running workers the records run here, in order.
void Pool_Run(const WorkerJob* jobs, int count);

// The posters: each splits [proto's firstRow, proto's endRow) into one band
// per worker and runs them.
void Pool_BlendBands(int32_t kind, const BlendBandJob& proto);
// The row kind (0..3) a blend job kind runs; -1 for any other job kind.
int Pool_BlendRowKind(int32_t jobKind);
// The row entry a blend band job runs (kind 3 always variant 0; a bad mode or
// opacity is mended by Blend_SelectRow).
int Pool_BlendRowIndex(int32_t jobKind, const BlendBandJob& job);

// The compositor's posters of one layer: the destination image, the source
// image (its mode, opacity, mask progress and sharpness), for the masked ones
// the mask image, and the clipped rectangle. Jobs 101 (constant opacity), 102
// (mask), 103 (source alpha), 104 (mask and source alpha). A record without
// pixels, or a masked post without mask pixels, draws nothing.
struct CgRecord;
void Soft_BlendRowsThreaded(CgRecord* dst, const CgRecord* src, const BlendRect& r);
void Soft_BlendRowsMaskedThreaded(CgRecord* dst, const CgRecord* src, const CgRecord* mask,
                                  const BlendRect& r);
void Soft_BlendRowsThreadedB(CgRecord* dst, const CgRecord* src, const BlendRect& r);
void Soft_BlendRowsMaskedThreadedB(CgRecord* dst, const CgRecord* src, const CgRecord* mask,
                                   const BlendRect& r);
void Pool_ScaleNearest(const NearestJob& proto);
void Pool_ScaleBilinear(const BilinearJob& proto);
void Pool_ResizeSmooth(const SmoothJob& proto);
void Pool_RunRows(const RowsJob& proto);
// The two halves go to workers 0 and 1; with fewer than two workers they run
// on the calling thread.
void Pool_DecodeHalves(const int32_t kinds[2], const DecodeJob halves[2]);

// The job bodies, also callable directly (single-thread paths and tests).
void Pool_RunJob(const WorkerJob& job);
// One bilinear output row: the per-pixel rule of the window scalers.
void Pix_BilinearRow(uint8_t* dstRow, int32_t dstWidth, const uint8_t* srcRow,
                     int64_t srcStrideBytes, const int32_t* colOffset, const int32_t* colWeight,
                     int32_t firstCol, int32_t endCol, int32_t fy);
