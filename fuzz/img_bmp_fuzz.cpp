// The BMP decoder on arbitrary bytes.
#include "fuzz/img_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ImgFuzz_Quiet();
  ImgFuzz_Decode(CG_TYPE_BMP, data, size);
  return 0;
}
