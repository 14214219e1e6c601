// What the image fuzz targets share: a quiet error module, one decode into a
// fresh record, and a walk over the result that the sanitizers watch.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/app.h"
#include "core/err.h"
#include "core/mem.h"
#include "graphics/cg_record.h"
#include "platform/dialog/plat_dialog.h"
#include "resources/img_decode.h"

inline void ImgFuzz_Quiet() {
  static bool once = [] {
    Plat_DialogEchoToStderr(false);
    return true;
  }();
  (void)once;
}

// Decodes, then reads every pixel the record claims to have (through the
// transparent-colour pass) and frees it again.
inline void ImgFuzz_Decode(int32_t type, const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return;
  CgRecord rec{};
  rec.width = rec.height = 1;
  Img_DecodeBytes(type, data, uint32_t(size), &rec, "fuzz");
  if (rec.pixelBuffer) {
    Img_FixTransparentColor(&rec);
    // The spare row and bytes are part of the buffer too.
    volatile uint32_t sink = rec.pixelBuffer[uint64_t(rec.width) * (rec.height + 1)];
    (void)sink;
  }
  Mem_Free(rec.pixelBuffer);
  Plat_DialogLogClear();
  Err_ResetForTest();
  g_quitRequested = 0;
}
