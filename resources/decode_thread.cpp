// The image-decode thread: one request slot, decoders chosen by file type.
#include <atomic>
#include <cstring>

#include "core/app.h"
#include "core/err.h"
#include "core/mem.h"
#include "core/str.h"
#include "graphics/cg_record.h"
#include "platform/thread/plat_thread.h"
#include "resources/img_decode.h"
#include "resources/io_threads.h"
#include "resources/locator.h"

constexpr uint32_t ERR_FILE_NOT_READ = 104010;
constexpr uint32_t ERR_DECODE_NO_MEMORY = 100200;
constexpr uint32_t ERR_BAD_IMAGE = 100091;

struct DecodeRequest {
  char name[RES_PATH_SIZE];
  ResFileRecord* rec;
  CgRecord* target;     // null while the slot is empty
  int32_t fileType;
  int32_t result;
  PlatEvent* request;   // manual reset
  PlatEvent* taken;     // manual reset
  PlatEvent* done;      // manual reset, created set
};

static DecodeRequest s_dec;
static PlatThread* s_decThread;
// Written under the decode lock (see the file-read thread).
static std::atomic<bool> s_decRunning{false};
static std::atomic<ImgDecodeFn> s_decoders[IMG_DECODER_SLOTS];

void Img_SetDecoder(int fileType, ImgDecodeFn fn) {
  if (fileType >= 0 && fileType < IMG_DECODER_SLOTS) s_decoders[fileType] = fn;
}

// One decode, on whichever thread serves it. The file bytes are freed here,
// whatever the outcome.
static int32_t DecodeOne(const char* name, ResFileRecord* file, CgRecord* target, int32_t type) {
  ImgDecodeFn fn = type >= 0 && type < IMG_DECODER_SLOTS ? s_decoders[type].load() : nullptr;
  int32_t result = 0;
  if (fn) {
    result = fn(file, target, name);
  } else if (Cg_IsImageType(type)) {
    // An image type whose decoder is not built in cannot become pixels.
    Err_ReportFmt(ERR_FILE_NOT_READ, 1, name);
    result = -1;
  }
  Img_FixTransparentColor(target);
  Mem_Free(file->data);
  file->data = nullptr;
  file->size = 0;
  if (result == 101) Err_Report(ERR_DECODE_NO_MEMORY, 1);
  else if (result == 102) Err_ReportAtLineFmt(ERR_BAD_IMAGE, 1, name);
  // A failed decode ends this image, not the thread: the next load is served
  // as usual and the record is no longer being filled.
  target->decodeBusy = 0;
  return result;
}

static void DecodeThreadMain(void*) {
  char name[RES_PATH_SIZE];
  for (;;) {
    g_threadWaiting[3] = 1;
    Plat_EventWait(s_dec.request, PLAT_INFINITE);
    g_threadWaiting[3] = 0;
    Plat_EventReset(s_dec.done);
    if (!s_dec.target) {
      // Only the stop wakes the thread without work.
      Plat_EventReset(s_dec.request);
      Plat_EventSet(s_dec.done);
      if (!s_decRunning || g_quitRequested) return;
      continue;
    }
    // Take everything out of the slot before the long work, so the requester
    // may go on to wait for the end.
    memcpy(name, s_dec.name, sizeof name);
    ResFileRecord file = *s_dec.rec;
    CgRecord* target = s_dec.target;
    int32_t type = s_dec.fileType;
    s_dec.target = nullptr;
    Plat_EventSet(s_dec.taken);
    s_dec.result = DecodeOne(name, &file, target, type);
    Plat_EventReset(s_dec.request);
    Plat_EventSet(s_dec.done);
  }
}

int Img_RequestDecode(const char* name, ResFileRecord* rec, CgRecord* target, int32_t fileType) {
  if (!rec || !target) return -1;
  if (!name) name = "";
  AppLockGuard lock(LOCK_DECODE);
  target->decodeBusy = 1;
  int32_t result;
  if (!s_decRunning) {
    ResFileRecord file = *rec;
    result = DecodeOne(name, &file, target, fileType);
  } else {
    Plat_EventWait(s_dec.done, PLAT_INFINITE);
    Str_Copy(s_dec.name, sizeof s_dec.name, name);
    s_dec.rec = rec;
    s_dec.fileType = fileType;
    s_dec.target = target;
    Plat_EventSet(s_dec.request);
    Plat_EventWait(s_dec.taken, PLAT_INFINITE);
    Plat_EventReset(s_dec.taken);
    Plat_EventWait(s_dec.done, PLAT_INFINITE);
    result = s_dec.result;
  }
  rec->data = nullptr;
  rec->size = 0;
  return result;
}

void Img_StartDecodeThread() {
  Io_InstallImageLoader();
  g_threadWaiting[3] = 1;
  if (s_decThread) return;
  s_dec = DecodeRequest{};
  s_dec.request = Plat_EventCreate(true, false);
  s_dec.taken = Plat_EventCreate(true, false);
  s_dec.done = Plat_EventCreate(true, true);
  if (s_dec.request && s_dec.taken && s_dec.done) s_decThread = Plat_ThreadStart(DecodeThreadMain, nullptr);
  if (!s_decThread) {
    // Without the thread every decode runs on its caller's thread.
    Plat_EventDestroy(s_dec.request);
    Plat_EventDestroy(s_dec.taken);
    Plat_EventDestroy(s_dec.done);
    s_dec = DecodeRequest{};
    return;
  }
  AppLockGuard lock(LOCK_DECODE);
  s_decRunning = true;
}

void Img_StopDecodeThread() {
  if (!s_decThread) return;
  {
    AppLockGuard lock(LOCK_DECODE);
    s_decRunning = false;
  }
  Plat_EventSet(s_dec.request);
  Plat_ThreadJoin(s_decThread);
  s_decThread = nullptr;
  Plat_EventDestroy(s_dec.request);
  Plat_EventDestroy(s_dec.taken);
  Plat_EventDestroy(s_dec.done);
  s_dec = DecodeRequest{};
  g_threadWaiting[3] = 1;
}
