// Image-set files on arbitrary bytes: the header and tables are checked, the
// runs unscrambled, and up to four frames (the first, the last and two the
// input picks) decoded into a record with the shared decompressor.
#include <cstdint>
#include <vector>

#include "core/app.h"
#include "core/err.h"
#include "core/mem.h"
#include "graphics/cg_record.h"
#include "platform/dialog/plat_dialog.h"
#include "resources/image_set.h"

static uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    Plat_DialogEchoToStderr(false);
    return true;
  }();
  (void)quiet;
  std::vector<uint8_t> file(data, data + size);
  ImageSetRecord set{};
  if (!ImgSet_Parse(file.data(), file.size(), &set)) return 0;
  CgRecord rec{};
  rec.width = rec.height = 1;
  uint32_t picks[4] = {0, set.entryCount - 1, size > 0 ? data[0] : 0u, size > 1 ? data[1] : 0u};
  for (uint32_t k : picks) {
    k %= set.entryCount;
    const uint8_t* entry = set.fileImage + U32(set.offsets + 4 * k);
    uint32_t colorLength = U32(set.colorLengths + 4 * k), alphaLength = U32(set.alphaLengths + 4 * k);
    if (ImgSet_DecodeColorJpeg(nullptr, &rec, entry, colorLength) == 0)
      ImgSet_DecodeAlphaJpeg(&rec, entry + colorLength, alphaLength);
  }
  if (rec.pixelBuffer) {
    volatile uint32_t sink = rec.pixelBuffer[uint64_t(rec.width) * rec.height - 1];
    (void)sink;
  }
  Mem_Free(rec.pixelBuffer);
  Plat_DialogLogClear();
  Err_ResetForTest();
  g_quitRequested = 0;
  return 0;
}
