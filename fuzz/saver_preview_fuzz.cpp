// The preview bitmap of a screen-saver build as the preview reads it: the
// engine file (the fuzzed bytes) with the appended block at the offset the
// first four bytes give, its size field, and the bitmap after it.
#include <cstring>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/settings.h"
#include "core/str.h"
#include "display/saver.h"
#include "fuzz/fuzz_support.h"

static FuzzScratch s_dir;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (s_dir.path.empty()) {
    s_dir.Make("saver_fuzz");
    std::string exe = s_dir.path + "/engine";
    Str_Copy(g_exePathReal, REAL_PATH_BUF, exe.c_str());
  }
  if (size < 4) return 0;
  uint32_t offset;
  memcpy(&offset, data, 4);
  std::vector<uint8_t> file(data + 4, data + size);
  // Mostly inside the file, sometimes anywhere.
  g_appendedOffset = (offset & 0x80000000u) || file.empty() ? offset : offset % uint32_t(file.size());
  if (!s_dir.Write("engine", file)) abort();

  std::vector<uint8_t> bmp;
  if (Wnd_SaverLoadPreviewBitmap(&bmp, nullptr) && Wnd_SaverTakeBitmap(bmp.data(), bmp.size(), nullptr)) {
    // Every row lies inside the copy.
    const uint8_t* begin = g_saverPreview.pixels.data();
    const uint8_t* end = begin + g_saverPreview.pixels.size();
    if (g_saverPreview.rows.size() != size_t(g_saverPreview.height)) __builtin_trap();
    for (const uint8_t* row : g_saverPreview.rows)
      if (row < begin || row + g_saverPreview.width * 3 > end) __builtin_trap();
  }
  Wnd_SaverFreeBuffers();
  return 0;
}
