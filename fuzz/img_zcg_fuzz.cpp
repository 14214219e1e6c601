// The engine's own image format on arbitrary bytes. The first byte chooses
// one worker (decoded on this thread) or two pool workers.
#include "fuzz/img_fuzz_common.h"
#include "graphics/worker_pool.h"
#include "platform/library/plat_library.h"
#include "resources/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ImgFuzz_Quiet();
  static bool ready = [] {
    Plat_ResetLibraries();
    Codec_BindZlib();
    Codec_BindSnappy();
    Webp_Bind();
    g_workerCount = 2;
    return Pool_StartWorkers() == 0;
  }();
  if (!ready || size < 1) return 0;
  g_workerCount = (data[0] & 1) ? 2 : 1;
  ImgFuzz_Decode(CG_TYPE_ZCG, data + 1, size - 1);
  return 0;
}
