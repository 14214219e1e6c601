// Pool mechanics: the workers, their events, the post protocol and the band
// split. The job bodies are in pixel_jobs.cpp.
#include "graphics/worker_pool.h"

#include <atomic>
#include <mutex>

#include "core/app.h"
#include "core/err.h"
#include "graphics/cg_record.h"
#include "platform/thread/plat_thread.h"

WorkerJob g_workerJobs[POOL_MAX_WORKERS];

namespace {

// "[エラー]\n\nイベントが作成できませんでした。" and "...スレッドが起動できませんでした。"
// in Shift-JIS.
const char MSG_EVENTS[] =
    "[\x83\x47\x83\x89\x81\x5b]\n\n\x83\x43\x83\x78\x83\x93\x83\x67\x82\xaa\x8d\xec\x90\xac"
    "\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42";
const char MSG_THREADS[] =
    "[\x83\x47\x83\x89\x81\x5b]\n\n\x83\x58\x83\x8c\x83\x62\x83\x68\x82\xaa\x8b\x4e\x93\xae"
    "\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42";

PlatEvent* s_start[POOL_MAX_WORKERS];
PlatEvent* s_done[POOL_MAX_WORKERS];
PlatThread* s_threads[POOL_MAX_WORKERS];
// Each thread's own index, kept apart from the records the posters rewrite.
int32_t s_indexes[POOL_MAX_WORKERS];
int s_running;
std::atomic<bool> s_stop{false};
// One poster at a time: the records and events are shared by every post.
std::mutex s_postLock;

// The frame-thread handshake reads slot 1 as "a pixel worker last went to
// sleep" (it says nothing about which one).
std::atomic<uint32_t>& WorkerIdle() { return g_threadWaiting[1]; }

void Pool_WorkerThread(void* arg) {
  const int i = *static_cast<int32_t*>(arg);
  for (;;) {
    WorkerIdle().store(1);
    Plat_EventWait(s_start[i], PLAT_INFINITE);
    WorkerIdle().store(0);
    if (s_stop.load()) break;
    // After a quit request the record is not run, but the worker stays, so a
    // post that still comes is answered instead of waiting forever.
    if (!g_quitRequested.load()) Pool_RunJob(g_workerJobs[i]);
    Plat_EventSet(s_done[i]);
  }
  Plat_EventSet(s_done[i]);
}

void FreeEvents(int count) {
  for (int i = 0; i < count; i++) {
    Plat_EventDestroy(s_start[i]);
    Plat_EventDestroy(s_done[i]);
    s_start[i] = s_done[i] = nullptr;
  }
}

// Stops and joins the first `count` workers; the caller holds the post lock.
void StopLocked(int count) {
  s_stop.store(true);
  for (int i = 0; i < count; i++) Plat_EventSet(s_start[i]);
  for (int i = 0; i < count; i++) {
    Plat_ThreadJoin(s_threads[i]);
    s_threads[i] = nullptr;
  }
  s_stop.store(false);
}

int WorkerCountLocked() { return s_running > 0 ? s_running : 1; }

void RunLocked(const WorkerJob* jobs, int count) {
  if (count <= 0) return;
  if (count > s_running) {
    for (int i = 0; i < count; i++) Pool_RunJob(jobs[i]);
    return;
  }
  // The poster clears each done event itself before starting the worker, so
  // the wait below cannot see an earlier job's signal, and no worker has to
  // acknowledge its start: every worker begins at once instead of one wake-up
  // after the other. (The previous post's wait took every done signal, and an
  // idle worker touches nothing until it is started.)
  for (int i = 0; i < count; i++) {
    g_workerJobs[i] = jobs[i];
    g_workerJobs[i].workerIndex = i;
    Plat_EventReset(s_done[i]);
    Plat_EventSet(s_start[i]);
  }
  Plat_EventWaitAll(s_done, count, PLAT_INFINITE);
}

}  // namespace

int8_t Pool_ChooseWorkerCount() {
  int n = g_cpuCount < g_workerMin ? g_workerMin : g_cpuCount;
  if (n > g_workerMax) n = g_workerMax;
  if (n < 1) n = 1;
  if (n > POOL_WORKER_LIMIT) n = POOL_WORKER_LIMIT;
  return int8_t(n);
}

int Pool_StartWorkers() {
  std::lock_guard<std::mutex> lock(s_postLock);
  if (s_running > 0) return 0;
  int count = g_workerCount;
  if (count < 1) count = 1;
  if (count > POOL_WORKER_LIMIT) count = POOL_WORKER_LIMIT;
  for (int i = 0; i < count; i++) {
    s_start[i] = Plat_EventCreate(false, false);
    // Created set, so a worker that never ran counts as finished.
    s_done[i] = Plat_EventCreate(false, true);
    if (!s_start[i] || !s_done[i]) {
      FreeEvents(i + 1);
      Err_ShowBox("", "%s", MSG_EVENTS);
      return -1;
    }
  }
  for (int i = 0; i < count; i++) {
    g_workerJobs[i].workerIndex = i;
    g_workerJobs[i].kind = POOL_JOB_NONE;
    // The processor hint of the original has no portable equivalent worth a
    // pin; the scheduler spreads the workers.
    s_indexes[i] = i;
    s_threads[i] = Plat_ThreadStart(Pool_WorkerThread, &s_indexes[i]);
    if (!s_threads[i]) {
      StopLocked(i);
      FreeEvents(count);
      Err_ShowBox("", "%s", MSG_THREADS);
      return -1;
    }
  }
  s_running = count;
  return 0;
}

void Pool_StopWorkers() {
  std::lock_guard<std::mutex> lock(s_postLock);
  if (s_running == 0) return;
  StopLocked(s_running);
  FreeEvents(s_running);
  s_running = 0;
}

int Pool_RunningWorkers() {
  std::lock_guard<std::mutex> lock(s_postLock);
  return s_running;
}

void Pool_Run(const WorkerJob* jobs, int count) {
  std::lock_guard<std::mutex> lock(s_postLock);
  RunLocked(jobs, count);
}

// Each poster copies its prototype into one record per worker and gives each
// its band of the prototype's rows.
template <class Job>
static void PostBands(int32_t kind, const Job& proto, Job WorkerJob::*member) {
  std::lock_guard<std::mutex> lock(s_postLock);
  const int n = WorkerCountLocked();
  WorkerJob jobs[POOL_WORKER_LIMIT] = {};
  const int32_t rows = proto.endRow > proto.firstRow ? proto.endRow - proto.firstRow : 0;
  for (int i = 0; i < n; i++) {
    jobs[i].kind = kind;
    jobs[i].*member = proto;
    (jobs[i].*member).firstRow = Pool_BandStart(proto.firstRow, rows, i, n);
    (jobs[i].*member).endRow = Pool_BandStart(proto.firstRow, rows, i + 1, n);
  }
  RunLocked(jobs, n);
}

void Pool_BlendBands(int32_t kind, const BlendBandJob& proto) {
  PostBands(kind, proto, &WorkerJob::blend);
}

// One layer's bands: the values the body needs are copied from the records,
// which nothing changes while the post runs.
static void PostLayer(int32_t kind, CgRecord* dst, const CgRecord* src, const CgRecord* mask,
                      const BlendRect& r) {
  if (!dst || !src || !dst->pixels || !src->pixels || r.width <= 0 || r.height <= 0) return;
  BlendBandJob j{};
  j.firstRow = 0;
  j.endRow = r.height;
  j.width = r.width;
  j.srcX = r.srcX, j.srcY = r.srcY, j.dstX = r.dstX, j.dstY = r.dstY;
  j.dstPixels = reinterpret_cast<uint8_t*>(dst->pixels);
  j.dstWidth = int32_t(dst->width);
  j.srcPixels = reinterpret_cast<const uint8_t*>(src->pixels);
  j.srcWidth = int32_t(src->width);
  if (mask) {
    if (!mask->pixels) return;
    j.maskPixels = reinterpret_cast<const uint8_t*>(mask->pixels);
    j.maskWidth = int32_t(mask->width);
  }
  j.blendMode = src->blendMode;
  j.opacity = src->opacity;
  j.maskProgress = src->maskLevel;
  j.maskSharpness = src->maskSoftness;
  Pool_BlendBands(kind, j);
}

void Soft_BlendRowsThreaded(CgRecord* dst, const CgRecord* src, const BlendRect& r) {
  PostLayer(POOL_JOB_BLEND_OPACITY, dst, src, nullptr, r);
}

void Soft_BlendRowsMaskedThreaded(CgRecord* dst, const CgRecord* src, const CgRecord* mask,
                                  const BlendRect& r) {
  if (mask) PostLayer(POOL_JOB_BLEND_MASK, dst, src, mask, r);
}

void Soft_BlendRowsThreadedB(CgRecord* dst, const CgRecord* src, const BlendRect& r) {
  PostLayer(POOL_JOB_BLEND_ALPHA, dst, src, nullptr, r);
}

void Soft_BlendRowsMaskedThreadedB(CgRecord* dst, const CgRecord* src, const CgRecord* mask,
                                   const BlendRect& r) {
  if (mask) PostLayer(POOL_JOB_BLEND_MASK_ALPHA, dst, src, mask, r);
}

void Pool_ScaleNearest(const NearestJob& proto) {
  PostBands(POOL_JOB_NEAREST, proto, &WorkerJob::nearest);
}

void Pool_ScaleBilinear(const BilinearJob& proto) {
  PostBands(POOL_JOB_BILINEAR, proto, &WorkerJob::bilinear);
}

void Pool_ResizeSmooth(const SmoothJob& proto) {
  PostBands(POOL_JOB_SMOOTH, proto, &WorkerJob::smooth);
}

void Pool_RunRows(const RowsJob& proto) {
  PostBands(POOL_JOB_ROWS, proto, &WorkerJob::rows);
}

void Pool_DecodeHalves(const int32_t kinds[2], const DecodeJob halves[2]) {
  std::lock_guard<std::mutex> lock(s_postLock);
  WorkerJob jobs[2] = {};
  for (int i = 0; i < 2; i++) {
    jobs[i].kind = kinds[i];
    jobs[i].decode = halves[i];
  }
  RunLocked(jobs, 2);  // on this thread when fewer than two workers run
}
