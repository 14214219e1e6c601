// The Theora library on arbitrary bytes: its Ogg layer, the header and frame
// decoding through the engine's callbacks, and the audio object's header
// reader; then the MPEG probe on the same bytes as a file.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "core/mem.h"
#include "media/movie.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/library/plat_library.h"
#include "platform/movie/plat_movie_theora.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static PlatLibrary* lib = Plat_LoadLibrary("TheoraLib.dll");
  if (!lib) return 0;
  // The allocation messages are recorded, not echoed, and not kept.
  Plat_DialogEchoToStderr(false);
  Plat_DialogLogClear();
  auto create = reinterpret_cast<TheoraMCreateFn>(Plat_GetProcByName(lib, "theoralib_m_create"));
  auto load = reinterpret_cast<TheoraMLoadFn>(Plat_GetProcByName(lib, "theoralib_m_load"));
  auto total = reinterpret_cast<TheoraMTotalFrameFn>(Plat_GetProcByName(lib, "theoralib_m_totalframe"));
  auto decode = reinterpret_cast<TheoraMDecodeFrameFn>(Plat_GetProcByName(lib, "theoralib_m_decodeframe"));
  auto freeVideo = reinterpret_cast<TheoraMFreeFn>(Plat_GetProcByName(lib, "theoralib_m_free"));
  auto wcreate = reinterpret_cast<TheoraWCreateFn>(Plat_GetProcByName(lib, "theoralib_w_create"));
  auto wload = reinterpret_cast<TheoraWLoadFn>(Plat_GetProcByName(lib, "theoralib_w_load"));
  auto wnow = reinterpret_cast<TheoraWNowSampleFn>(Plat_GetProcByName(lib, "theoralib_w_nowsample"));
  auto wfree = reinterpret_cast<TheoraWFreeFn>(Plat_GetProcByName(lib, "theoralib_w_free"));

  // The engine's own callbacks over a copy of the input.
  std::vector<uint8_t> copy(data, data + size);
  g_ogvData = copy.data();
  g_ogvDataSize = uint32_t(size);
  g_ogvWidth = g_ogvHeight = 0;
  Movie_OgvAllocFrame(1, 1);
  void* v = create();
  if (load(v, copy.data(), Movie_OgvRead, Movie_OgvSize, g_ogvFrameBuffer, Movie_OgvRow, Movie_OgvResize, 0) ==
      THEORA_LOAD_OK) {
    int frames = total(v);
    for (int f = 0; f < frames && f < 8; f++) decode(v, f);
    decode(v, frames + 1);
  }
  void* a = wcreate();
  wload(a, copy.data(), Movie_OgvRead, Movie_OgvSize);
  (void)wnow(a);
  wfree(a);
  freeVideo(v);
  Mem_Free(g_ogvRows);
  g_ogvRows = nullptr;
  Mem_Free(g_ogvFrameBuffer);
  g_ogvFrameBuffer = nullptr;
  g_ogvData = nullptr;
  g_ogvDataSize = 0;

  char name[64];
  snprintf(name, sizeof name, "/tmp/zt_probe_fuzz_%d.bin", int(getpid()));
  if (FILE* f = fopen(name, "wb")) {
    fwrite(data, 1, size, f);
    fclose(f);
    int r = Movie_ProbeMpeg(name);
    if (r != 1 && r != 2 && r != 255) __builtin_trap();
    remove(name);
  }
  return 0;
}
