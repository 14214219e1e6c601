// The graphics records' image loader: the locator finds the file, the
// file-read thread reads it (or a preload cache hands over its pixels), the
// decode thread decodes it.
#include "core/mem.h"
#include "graphics/cg_record.h"
#include "resources/io_threads.h"
#include "resources/locator.h"

// One load is resolve, read, decode on the same thread; the record found by
// the first step is kept here for the next two.
static thread_local ResFileRecord t_rec;
static thread_local char t_name[RES_NAME_SIZE];

static int LoaderResolve(const char* name, int32_t* fileType) {
  t_rec = ResFileRecord{};
  int r = Res_ResolveFile(&t_rec, t_name, name, RES_KIND_IMAGE);
  if (r < 0) return -1;
  if (r == 1) return 0;
  *fileType = t_rec.fileType;
  return 1;
}

// Runs under the resource lock, taken by the caller.
static int LoaderRead(CgRecord* rec, const char* name, int32_t, void** file) {
  *file = nullptr;
  if (t_rec.sourceKind == RES_SOURCE_PRELOAD) {
    int r = Preload_CopyToLayer(&t_rec, rec, t_name);
    if (r != -4) return r == 0 ? 0 : 1;
    // The preload thread evicted the image since the lookup: look again,
    // now under the resource lock; the file itself is still there.
    t_rec = ResFileRecord{};
    if (Res_ResolveFile(&t_rec, t_name, name, RES_KIND_IMAGE) != 0) return 1;
    if (t_rec.sourceKind == RES_SOURCE_PRELOAD) return Preload_CopyToLayer(&t_rec, rec, t_name) == 0 ? 0 : 1;
  }
  if (Res_LoadFile(&t_rec, t_name, 1, 0) != 0) return 1;
  *file = &t_rec;
  return 0;
}

// The type is the one of the source that was read (a second lookup may
// have found another).
static int LoaderDecode(CgRecord* rec, const char*, int32_t, void* file) {
  ResFileRecord* f = static_cast<ResFileRecord*>(file);
  return Img_RequestDecode(t_name, f, rec, f->fileType);
}

void Io_InstallImageLoader() {
  g_cgImageLoader.resolve = LoaderResolve;
  g_cgImageLoader.read = LoaderRead;
  g_cgImageLoader.decode = LoaderDecode;
}
