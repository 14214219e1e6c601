// The CPU scalers. The bilinear ones build their maps here and run the pixel
// rows through the same row body the workers run, so the single-threaded and
// the threaded scalers give the same bytes by construction.
#include "graphics/scaler.h"

#include <cmath>
#include <cstring>

#include "graphics/pixel_kernels.h"
#include "graphics/worker_pool.h"

// Scales pixels by first working out, for each destination row and column, which source row and
// column it reads, and then passing those maps to the pixel workers as a job. The bilinear entry
// points share PrepareBilinear and differ in their map storage and in whether Pool_RunJob or
// Pool_ScaleBilinear takes the job; the nearest one builds simpler maps. Destination rows without
// a source are zeroed before the job starts. Jobs hold raw pointers into these long-lived vectors,
// and both threaded scalers use the same ones, so their calls must not overlap.
std::vector<int32_t> g_resizeRowMap;
std::vector<int32_t> g_resizeColMap;
std::vector<int32_t> g_resizeColWeight;

// Pushes a blend fraction away from the middle, which narrows the soft zone between two pixels: 64
// becomes 48, 192 becomes 208, and both ends clamp to 0 and 255.
void Pres_BuildSharpenTable(uint8_t table[256]) {
  for (int f = 0; f < 256; f++) {
    double v = std::trunc((f - 128) * 1.25 + 128);
    table[f] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

namespace {

// The maps and sharpening tables one bilinear scaler owns.
struct BilinearState {
  // Pointers rather than vectors, so that the threaded state can use the global maps while A and B
  // use file-local ones.
  std::vector<int32_t>* row;
  std::vector<int32_t>* colOffset;
  std::vector<int32_t>* colWeight;
  uint8_t sharpenX[256], sharpenY[256];
  // Set by the first PrepareBilinear on this state; the tables do not depend on the image and are
  // kept.
  bool tablesBuilt;
};

std::vector<int32_t> s_rowA, s_colA, s_weightA, s_rowB, s_colB, s_weightB;
BilinearState s_stateA = {&s_rowA, &s_colA, &s_weightA, {}, {}, false};
BilinearState s_stateB = {&s_rowB, &s_colB, &s_weightB, {}, {}, false};
BilinearState s_stateThreaded = {&g_resizeRowMap, &g_resizeColMap, &g_resizeColWeight, {}, {}, false};

void ZeroRows(uint8_t* dst, int64_t width, int64_t first, int64_t end) {
  if (end > first) memset(dst + first * width * 4, 0, size_t((end - first) * width * 4));
}

// One axis of the bilinear maps: entry i = span * (256 i + mul) / divisor + add,
// sharpened; [first, end) the entries whose source index (entry >> 8) + whole
// lies inside 0 .. size - 1.
void BilinearAxis(std::vector<int32_t>& map, const uint8_t sharpen[256], int64_t start100, int64_t end100,
                  int64_t size100, int64_t srcSize, int64_t count, int32_t* first, int32_t* end) {
  // The whole part of the start stays out of the map and is added by the caller; the rest becomes
  // 256ths. A start of 150 gives whole 1 and frac 128.
  const int64_t whole = start100 / 100;
  const int64_t frac = (start100 % 100) * 256 / 100;
  const int64_t span = end100 - start100;
  const bool shrinking = size100 < span;
  // When shrinking, the start fraction is scaled along with the position; otherwise it is added
  // after scaling.
  const int64_t mul = shrinking ? frac : 0, add = shrinking ? 0 : frac;
  // Dividing by one pixel less than the output size makes the last output pixel reach the end of
  // the rectangle. An output of exactly one pixel would divide by zero, so 100 stands in.
  const int64_t divisor = size100 - 100 != 0 ? size100 - 100 : 100;
  map.resize(size_t(count));
  int64_t f = count, e = count;
  for (int64_t i = 0; i < count; i++) {
    // Three source pixels (span 200) onto five (size100 500) give 200 * 256 i / 400 = 128 i, so i
    // = 1 lies halfway between pixels 0 and 1, and i = 4 is exactly pixel 2.
    int64_t v = span * (256 * i + mul) / divisor + add;
    // Only the low eight bits are sharpened; the source index above them stays as it was.
    v = (v & ~int64_t(255)) | sharpen[v & 255];
    map[size_t(i)] = int32_t(v);
    const int64_t source = (v >> 8) + whole;
    if (f == count && source >= 0) f = i;
    // Taking the first entry past the source as the end relies on entries not decreasing with i.
    if (f != count && e == count && source >= srcSize) e = i;
  }
  *first = int32_t(f);
  *end = int32_t(e < f ? f : e);
}

// Builds the maps and the row job; false when there is nothing to write.
bool PrepareBilinear(BilinearState& st, BilinearJob* job, uint8_t* dst, const uint8_t* src, int64_t x0,
                     int64_t y0, int64_t x1, int64_t y1, int64_t sw, int64_t sh, int64_t dw100, int64_t dh100) {
  const int64_t W = dw100 / 100, H = dh100 / 100;
  if (!dst || !src || W <= 0 || H <= 0 || sw <= 0 || sh <= 0) return false;
  if (!st.tablesBuilt) {
    Pres_BuildSharpenTable(st.sharpenX);
    Pres_BuildSharpenTable(st.sharpenY);
    st.tablesBuilt = true;
  }
  int32_t firstRow, endRow, firstCol, endCol;
  BilinearAxis(*st.row, st.sharpenY, y0, y1, dh100, sh, H, &firstRow, &endRow);
  BilinearAxis(*st.colOffset, st.sharpenX, x0, x1, dw100, sw, W, &firstCol, &endCol);
  // The column map becomes the byte offset of the left source pixel, with
  // the fraction beside it.
  std::vector<int32_t>& col = *st.colOffset;
  std::vector<int32_t>& weight = *st.colWeight;
  weight.resize(size_t(W));
  const int64_t wholeX = x0 / 100;
  for (int64_t x = 0; x < W; x++) {
    // The fraction has to be saved before the next line overwrites the entry with a byte offset.
    weight[size_t(x)] = col[size_t(x)] & 255;
    col[size_t(x)] = int32_t(((col[size_t(x)] >> 8) + wholeX) * 4);
  }
  // The job covers only firstRow to endRow, so the rows above and below are cleared here.
  ZeroRows(dst, W, 0, firstRow);
  ZeroRows(dst, W, endRow, H);
  *job = BilinearJob{};
  job->firstRow = firstRow;
  job->endRow = endRow;
  job->firstCol = firstCol;
  job->endCol = endCol;
  // The column offsets already contain the whole start column, while the row map does not contain
  // the start row; hence 0 here and y0 / 100 below.
  job->srcX = 0;
  job->srcY = int32_t(y0 / 100);
  job->srcStride = int32_t(sw);
  job->dstWidth = int32_t(W);
  job->dst = dst;
  job->src = src;
  // These pointers hold until the next call on the same state, which may resize the vectors.
  job->rowMap = st.row->data();
  job->colOffset = col.data();
  job->colWeight = weight.data();
  return true;
}

void ScaleBilinearHere(BilinearState& st, uint8_t* dst, const uint8_t* src, int64_t x0, int64_t y0, int64_t x1,
                       int64_t y1, int64_t sw, int64_t sh, int64_t dw100, int64_t dh100) {
  WorkerJob job{};
  job.kind = POOL_JOB_BILINEAR;
  if (!PrepareBilinear(st, &job.bilinear, dst, src, x0, y0, x1, y1, sw, sh, dw100, dh100)) return;
  Pool_RunJob(job);
}

// One nearest axis: a 16.16 accumulator stepping by n * 65536 / count.
void NearestAxis(std::vector<int32_t>& map, int64_t start, int64_t last, int64_t srcSize, int64_t count,
                 int32_t* first, int32_t* end) {
  map.resize(size_t(count));
  // last is inclusive, hence the + 1. Four source pixels onto eight give a step of 32768 and the
  // map 0, 0, 1, 1, 2, 2, 3, 3. The step is rounded down, so the index cannot pass last - start.
  // count must be above zero.
  const uint64_t step = uint64_t(last - start + 1) * 65536u / uint64_t(count);
  uint64_t acc = 0;
  int64_t f = count, e = count;
  for (int64_t i = 0; i < count; i++) {
    map[size_t(i)] = int32_t(acc >> 16);
    acc += step;
    // Map entries are relative to start, so it is added back for the range test.
    const int64_t source = map[size_t(i)] + start;
    if (f == count && source >= 0) f = i;
    if (f != count && e == count && source >= srcSize) e = i;
  }
  *first = int32_t(f);
  *end = int32_t(e < f ? f : e);
}

}  // namespace

void Pres_ScaleBilinearA(uint8_t* dst, const uint8_t* src, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                         int64_t, int64_t, int64_t sw, int64_t sh, int64_t dw100, int64_t dh100) {
  ScaleBilinearHere(s_stateA, dst, src, x0, y0, x1, y1, sw, sh, dw100, dh100);
}

void Pres_ScaleBilinearB(uint8_t* dst, const uint8_t* src, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                         int64_t, int64_t, int64_t sw, int64_t sh, int64_t dw100, int64_t dh100) {
  ScaleBilinearHere(s_stateB, dst, src, x0, y0, x1, y1, sw, sh, dw100, dh100);
}

void Pres_ScaleBilinearThreaded(uint8_t* dst, const uint8_t* src, int64_t x0, int64_t y0, int64_t x1,
                                int64_t y1, int64_t, int64_t, int64_t sw, int64_t sh, int64_t dw100,
                                int64_t dh100) {
  BilinearJob job;
  // Building the maps with the same code as A and B is what keeps the results equal.
  if (!PrepareBilinear(s_stateThreaded, &job, dst, src, x0, y0, x1, y1, sw, sh, dw100, dh100)) return;
  Pool_ScaleBilinear(job);
}

void Pres_ScaleNearestThreaded(uint8_t* dst, const uint8_t* src, int64_t x0, int64_t y0, int64_t x1,
                               int64_t y1, int64_t, int64_t, int64_t sw, int64_t sh, int64_t dw, int64_t dh) {
  // Also keeps zero counts away from the division in NearestAxis.
  if (!dst || !src || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  NearestJob job{};
  NearestAxis(g_resizeColMap, x0, x1, sw, dw, &job.firstCol, &job.endCol);
  NearestAxis(g_resizeRowMap, y0, y1, sh, dh, &job.firstRow, &job.endRow);
  ZeroRows(dst, dw, 0, job.firstRow);
  ZeroRows(dst, dw, job.endRow, dh);
  // The maps start at 0 for the rectangle's own corner, so the job carries that corner separately,
  // in whole pixels.
  job.colOffset = int32_t(x0);
  job.rowOffset = int32_t(y0);
  job.srcStride = int32_t(sw);
  job.dstStride = int32_t(dw);
  job.dst = dst;
  job.src = src;
  job.rowMap = g_resizeRowMap.data();
  job.colMap = g_resizeColMap.data();
  Pool_ScaleNearest(job);
}
