// The file-read thread: one request slot, served one request at a time.
#include "resources/io_threads.h"

#include <sys/types.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/app.h"
#include "core/err.h"
#include "core/mem.h"
#include "core/str.h"
#include "platform/file/plat_file.h"
#include "platform/thread/plat_thread.h"
#include "resources/locator.h"

// "%s ファイルを読み込めませんでした。"
static const char BOX_NOT_READ[] =
    "%s\x20\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1"
    "\x82\xc5\x82\xb5\x82\xbd\x81\x42";
// "メモリ不足のためファイルを読み込めませんでした。"
static const char BOX_NO_MEMORY[] =
    "\x83\x81\x83\x82\x83\x8a\x95\x73\x91\xab\x82\xcc\x82\xbd\x82\xdf\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0"
    "\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42";
static const char BOX_READ_ERROR[] = "%s read Error.";

enum : int32_t { IO_NONE = 0, IO_LOOSE = 1, IO_PACK = 2 };

struct IoRequest {
  int32_t code;
  char path[RES_PATH_SIZE];
  ResFileRecord* rec;
  int32_t status;
  PlatEvent* request;  // auto-reset
  PlatEvent* started;  // auto-reset
  PlatEvent* done;     // auto-reset, created set
};

static IoRequest s_io;
static PlatThread* s_ioThread;
// Written under the resource lock, so a requester holding it sees either a
// running thread that will serve it or none (and reads on its own thread).
static std::atomic<bool> s_ioRunning{false};

static void DropBuffer(ResFileRecord* rec) {
  Mem_Free(rec->data);
  rec->data = nullptr;
  rec->size = 0;
}

int Io_ReadLooseFile(ResFileRecord* rec, const char* path) {
  FILE* f = Plat_FOpen(path, "rb");
  if (!f) {
    Err_ShowBox("", BOX_NOT_READ, path);
    return -3;
  }
  setvbuf(f, nullptr, _IONBF, 0);
  off_t length = -1;
  if (fseeko(f, 0, SEEK_END) == 0) length = ftello(f);
  if (length < 0 || fseeko(f, 0, SEEK_SET) != 0) {
    fclose(f);
    Err_ShowBox("", BOX_NOT_READ, path);
    return -3;
  }
  // The record's size is 32 bits; larger files cannot be held.
  if (uint64_t(length) > PLAT_MAX_WHOLE_FILE) {
    fclose(f);
    Err_ShowBox("", "%s", BOX_NO_MEMORY);
    return -3;
  }
  // One byte more, so an empty file still gets a buffer of its own. Not
  // zero-filled: a whole read overwrites every byte, and a short one clears
  // the buffer it leaves with the record.
  uint8_t* buffer = static_cast<uint8_t*>(malloc(size_t(length) + 1));
  if (!buffer) {
    fclose(f);
    Err_ShowBox("", "%s", BOX_NO_MEMORY);
    return -3;
  }
  buffer[length] = 0;
  rec->data = buffer;
  rec->size = uint32_t(length);
  size_t got = length ? fread(buffer, 1, size_t(length), f) : 0;
  fclose(f);
  if (got != size_t(length)) {
    memset(buffer, 0, size_t(length));
    Err_ShowBox("", BOX_READ_ERROR, path);
    return -3;
  }
  return 0;
}

static int32_t RunRead(int32_t code, ResFileRecord* rec, const char* path) {
  return code == IO_LOOSE ? Io_ReadLooseFile(rec, path) : Pack_ReadEntry(rec, path);
}

static void IoThreadMain(void*) {
  for (;;) {
    g_threadWaiting[2] = 1;
    Plat_EventWait(s_io.request, PLAT_INFINITE);
    g_threadWaiting[2] = 0;
    Plat_EventReset(s_io.done);
    if (s_io.code == IO_NONE) {
      // Only the stop wakes the thread without work; a request that is
      // waiting is always served first, or its requester would wait forever.
      Plat_EventSet(s_io.done);
      if (!s_ioRunning || g_quitRequested) return;
      continue;
    }
    Plat_EventSet(s_io.started);
    s_io.status = RunRead(s_io.code, s_io.rec, s_io.path);
    s_io.code = IO_NONE;
    Plat_EventSet(s_io.done);
  }
}

static int Request(int32_t code, ResFileRecord* rec, const char* path) {
  if (!rec || !path) return -3;
  AppLockGuard lock(LOCK_RESOURCE);
  if (strlen(path) >= RES_PATH_SIZE) {
    Err_ShowBox("", BOX_NOT_READ, path);
    return -3;
  }
  int32_t status;
  if (!s_ioRunning) {
    status = RunRead(code, rec, path);
  } else {
    Str_Copy(s_io.path, sizeof s_io.path, path);
    s_io.rec = rec;
    s_io.code = code;
    Plat_EventSet(s_io.request);
    Plat_EventWait(s_io.started, PLAT_INFINITE);
    Plat_EventWait(s_io.done, PLAT_INFINITE);
    status = s_io.status;
  }
  if (status != 0) DropBuffer(rec);
  return status;
}

int Io_RequestLooseFile(ResFileRecord* rec, const char* path) { return Request(IO_LOOSE, rec, path); }
int Io_RequestPackEntry(ResFileRecord* rec, const char* name) { return Request(IO_PACK, rec, name); }

void Io_StartThread() {
  g_threadWaiting[2] = 1;
  if (s_ioThread) return;
  s_io = IoRequest{};
  s_io.request = Plat_EventCreate(false, false);
  s_io.started = Plat_EventCreate(false, false);
  s_io.done = Plat_EventCreate(false, true);
  if (s_io.request && s_io.started && s_io.done) s_ioThread = Plat_ThreadStart(IoThreadMain, nullptr);
  if (!s_ioThread) {
    // Without the thread every read runs on its caller's thread.
    Plat_EventDestroy(s_io.request);
    Plat_EventDestroy(s_io.started);
    Plat_EventDestroy(s_io.done);
    s_io = IoRequest{};
    return;
  }
  AppLockGuard lock(LOCK_RESOURCE);
  s_ioRunning = true;
}

void Io_StopThread() {
  // Shutdown comes here after the preload thread reported its end; reaping it
  // here keeps no finished thread behind.
  Preload_JoinThread();
  if (!s_ioThread) return;
  {
    // A request in progress finishes first; later ones read on their own
    // thread.
    AppLockGuard lock(LOCK_RESOURCE);
    s_ioRunning = false;
  }
  Plat_EventSet(s_io.request);
  Plat_ThreadJoin(s_ioThread);
  s_ioThread = nullptr;
  Plat_EventDestroy(s_io.request);
  Plat_EventDestroy(s_io.started);
  Plat_EventDestroy(s_io.done);
  s_io = IoRequest{};
  g_threadWaiting[2] = 1;
}
