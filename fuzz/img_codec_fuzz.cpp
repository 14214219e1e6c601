// PNG, JPEG and WebP through the engine's decoders and the library adapters;
// the first byte chooses the format.
#include "fuzz/img_fuzz_common.h"
#include "platform/library/plat_library.h"
#include "resources/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ImgFuzz_Quiet();
  static bool ready = [] {
    Plat_ResetLibraries();
    Codec_BindZlib();
    Codec_BindPng();
    Webp_Bind();
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  static const int32_t TYPES[3] = {CG_TYPE_PNG, CG_TYPE_JPEG, CG_TYPE_WEBP};
  ImgFuzz_Decode(TYPES[data[0] % 3], data + 1, size - 1);
  return 0;
}
