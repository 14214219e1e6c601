// The preload thread: a ring of requests filled by the script, worked off in
// the background into four caches of decoded images, oldest first.
#include <cstring>

#include "core/app.h"
#include "core/err.h"
#include "core/mem.h"
#include "core/str.h"
#include "graphics/cg_record.h"
#include "platform/thread/plat_thread.h"
#include "platform/time/plat_time.h"
#include "resources/io_threads.h"
#include "resources/locator.h"

constexpr uint32_t ERR_OUT_OF_MEMORY = 100010;

// "あれ？"
static const char BOX_NO_PIXELS[] = "\x82\xa0\x82\xea\x81\x48";

struct PreloadRequest {
  char name[RES_NAME_SIZE];
  int32_t cache;
  uint8_t kind;
};

// One decoded image. The name is the normalised name it was found under, so
// the locator's lookups (which search normalised names) find it.
struct PreloadEntry {
  char name[RES_NAME_SIZE];
  uint64_t byteSize;   // (height + 1) * width * 4 + 4
  int32_t fileType;
  uint32_t* pixels;
  int32_t width, height;
  uint8_t hasAlpha;
};

// Everything below is guarded by the preload lock.
static PreloadRequest s_ring[PRELOAD_RING_SIZE];
static int32_t s_readIndex, s_writeIndex, s_queueCount;
static PreloadEntry s_caches[PRELOAD_CACHES][PRELOAD_CACHE_ENTRIES + 1];
static int32_t s_counts[PRELOAD_CACHES];

static PlatThread* s_preloadThread;

bool Preload_Enqueue(const char* name, int cache) {
  if (!name || cache < 0 || cache >= PRELOAD_CACHES) return false;
  if (strlen(name) >= RES_NAME_SIZE) return false;
  AppLockGuard lock(LOCK_PRELOAD);
  if (s_queueCount >= PRELOAD_RING_SIZE) return false;
  PreloadRequest& r = s_ring[s_writeIndex];
  Str_Copy(r.name, sizeof r.name, name);
  r.cache = cache;
  r.kind = RES_KIND_IMAGE;
  s_writeIndex = (s_writeIndex + 1) % PRELOAD_RING_SIZE;
  s_queueCount++;
  return true;
}

void Preload_ClearQueue() {
  AppLockGuard lock(LOCK_PRELOAD);
  for (PreloadRequest& r : s_ring) r.name[0] = 0;
}

int Preload_QueueCount() {
  AppLockGuard lock(LOCK_PRELOAD);
  return s_queueCount;
}

int Preload_CacheCount(int cache) {
  if (cache < 0 || cache >= PRELOAD_CACHES) return 0;
  AppLockGuard lock(LOCK_PRELOAD);
  return s_counts[cache];
}

bool Preload_CacheEntryName(int cache, int entry, char* out, size_t outSize) {
  out[0] = 0;
  if (cache < 0 || cache >= PRELOAD_CACHES) return false;
  AppLockGuard lock(LOCK_PRELOAD);
  if (entry < 0 || entry >= s_counts[cache]) return false;
  Str_Copy(out, outSize, s_caches[cache][entry].name);
  return true;
}

int Res_FindInPreload(ResFileRecord* rec, const char* name) {
  AppLockGuard lock(LOCK_PRELOAD);
  for (int c = 0; c < PRELOAD_CACHES; c++) {
    for (int e = 0; e < s_counts[c]; e++) {
      if (Str_CompareNoCase(s_caches[c][e].name, name) != 0) continue;
      rec->sourceKind = RES_SOURCE_PRELOAD;
      rec->preloadCache = c;
      rec->preloadEntry = e;
      rec->fileType = int8_t(s_caches[c][e].fileType);
      return RES_SOURCE_PRELOAD;
    }
  }
  return 0;
}

// Under the preload lock: the entry of cache c named `name`, or -1. The hint
// is tried first; the entries may have moved since it was taken.
static int FindEntryLocked(int c, int hint, const char* name) {
  if (hint >= 0 && hint < s_counts[c] && Str_CompareNoCase(s_caches[c][hint].name, name) == 0) return hint;
  for (int e = 0; e < s_counts[c]; e++)
    if (Str_CompareNoCase(s_caches[c][e].name, name) == 0) return e;
  return -1;
}

// Removes entry e of cache c, moving the later ones down (the pixels stay
// with the caller); the count is left to the caller.
static void RemoveEntryLocked(int c, int e) {
  int n = s_counts[c];
  for (int i = e; i + 1 < n; i++) s_caches[c][i] = s_caches[c][i + 1];
  if (n > 0) s_caches[c][n - 1] = PreloadEntry{};
}

int Preload_CopyToLayer(const ResFileRecord* rec, CgRecord* target, const char* name) {
  AppLockGuard lock(LOCK_PRELOAD);
  int c = rec->preloadCache;
  int e = c >= 0 && c < PRELOAD_CACHES ? FindEntryLocked(c, rec->preloadEntry, name) : -1;
  if (e < 0) return -4;  // evicted since it was found: the caller looks again
  if (!s_caches[c][e].pixels) {
    Err_ShowBox("", "%s", BOX_NO_PIXELS);
    return -3;
  }
  const PreloadEntry& src = s_caches[c][e];
  uint32_t* copy = Cg_AllocPixels(src.width, src.height, name);
  if (!copy) return -3;
  memcpy(copy, src.pixels, size_t(src.byteSize));
  Cg_SetPixelBuffer(target, copy, uint32_t(src.width), uint32_t(src.height));
  target->hasAlpha = src.hasAlpha;
  return 0;
}

static int PreloadResolve(ResFileRecord* rec, char* out, const char* name, uint8_t kind) {
  return Res_ResolveFile(rec, out, name, kind);
}

static void FreeTarget(CgRecord* target) {
  Mem_Free(target->pixelBuffer);
  Mem_Free(target->tonedPixels);
  Mem_Free(target);
}

int Preload_LoadOne(int c, const char* name, uint8_t kind) {
  if (c < 0 || c >= PRELOAD_CACHES) return -1;
  ResFileRecord rec{};
  char resolved[RES_NAME_SIZE];
  int r = PreloadResolve(&rec, resolved, name, kind);
  if (r < 0) return -1;
  if (r == 1) return 0;  // nothing to cache

  if (rec.sourceKind == RES_SOURCE_PRELOAD && rec.preloadCache == c) {
    // Asked again: it becomes the newest without being read again.
    AppLockGuard lock(LOCK_PRELOAD);
    int e = FindEntryLocked(c, rec.preloadEntry, resolved);
    if (e >= 0) {
      PreloadEntry keep = s_caches[c][e];
      RemoveEntryLocked(c, e);
      s_caches[c][s_counts[c] - 1] = keep;
    }
    return 0;
  }
  // A name held by another cache is refused here (its bytes are gone).
  if (Res_LoadFile(&rec, resolved, 1, 0) != 0) return -1;

  CgRecord* target = static_cast<CgRecord*>(Mem_AllocZero(sizeof(CgRecord)));
  if (!target) {
    Mem_Free(rec.data);
    Err_Report(ERR_OUT_OF_MEMORY, 1);
    return 1;
  }
  if (Img_RequestDecode(resolved, &rec, target, rec.fileType) != 0) {
    // A failed decode is not cached; it was reported.
    FreeTarget(target);
    return -1;
  }

  PreloadEntry entry{};
  Str_Copy(entry.name, sizeof entry.name, resolved);
  entry.fileType = rec.fileType;
  entry.pixels = target->pixelBuffer;
  entry.width = int32_t(target->width);
  entry.height = int32_t(target->height);
  entry.hasAlpha = target->hasAlpha;
  entry.byteSize = entry.pixels ? (uint64_t(entry.height) + 1) * uint64_t(entry.width) * 4 + 4 : 0;
  Mem_Free(target->tonedPixels);
  Mem_Free(target);  // its pixel buffer now belongs to the cache
  {
    AppLockGuard lock(LOCK_PRELOAD);
    if (s_counts[c] < PRELOAD_CACHE_ENTRIES) {
      s_caches[c][s_counts[c]++] = entry;
    } else {
      // The least recently requested image makes room.
      Mem_Free(s_caches[c][0].pixels);
      RemoveEntryLocked(c, 0);
      s_caches[c][PRELOAD_CACHE_ENTRIES - 1] = entry;
    }
  }
  return 0;
}

int Preload_ServeOne() {
  PreloadRequest req;
  int32_t count;
  {
    AppLockGuard lock(LOCK_PRELOAD);
    count = s_queueCount;
    if (count) req = s_ring[s_readIndex];
  }
  if (!count) return 0;
  // The slot stays ours until the count drops: no producer reuses it.
  Preload_LoadOne(req.cache, req.name, req.kind);
  {
    AppLockGuard lock(LOCK_PRELOAD);
    s_readIndex = (s_readIndex + 1) % PRELOAD_RING_SIZE;
    s_queueCount--;
  }
  return 1;
}

static void PreloadLoop() {
  for (;;) {
    {
      AppLockGuard lock(LOCK_STATE);
      if (g_quitRequested) return;
    }
    Plat_SleepMs(Preload_ServeOne() ? 3 : 20);
  }
}

static void PreloadThreadMain(void*) {
  {
    AppLockGuard lock(LOCK_STATE);
    g_preloadThreadState = 0;
  }
  PreloadLoop();
  {
    AppLockGuard lock(LOCK_STATE);
    g_preloadThreadState = 9;
  }
}

void Preload_StartThread() {
  if (s_preloadThread) return;
  Preload_ClearQueue();
  {
    // Running from here on, so that shutdown waits for the end even when it
    // comes before the thread was first scheduled.
    AppLockGuard lock(LOCK_STATE);
    g_preloadThreadState = 0;
  }
  s_preloadThread = Plat_ThreadStart(PreloadThreadMain, nullptr);
  if (!s_preloadThread) {
    AppLockGuard lock(LOCK_STATE);
    g_preloadThreadState = 0xff;
  }
}

void Preload_JoinThread() {
  if (!s_preloadThread) return;
  Plat_ThreadJoin(s_preloadThread);
  s_preloadThread = nullptr;
}

void Preload_ResetForTest() {
  AppLockGuard lock(LOCK_PRELOAD);
  for (int c = 0; c < PRELOAD_CACHES; c++) {
    for (int e = 0; e < s_counts[c]; e++) Mem_Free(s_caches[c][e].pixels);
    for (PreloadEntry& e : s_caches[c]) e = PreloadEntry{};
    s_counts[c] = 0;
  }
  s_readIndex = s_writeIndex = s_queueCount = 0;
  for (PreloadRequest& r : s_ring) r = PreloadRequest{};
}
