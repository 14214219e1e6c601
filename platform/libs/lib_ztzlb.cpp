// ZTZLB.DLL over zlib: uncompress and compress2 with 32-bit lengths.
#include <zlib.h>

#include "platform/libs/builtin_libs.h"
#include "platform/libs/codec_abi.h"

// The functions below return zlib's status untranslated, which is right only while both sets of
// values agree.
static_assert(Z_OK == ZTZLB_OK && Z_DATA_ERROR == ZTZLB_DATA_ERROR && Z_MEM_ERROR == ZTZLB_MEM_ERROR &&
              Z_BUF_ERROR == ZTZLB_BUF_ERROR && Z_STREAM_ERROR == ZTZLB_STREAM_ERROR);

// A null destination is accepted only with capacity 0, and a null source only with length 0.
static int ZtZlb_Uncompress(void* dst, uint32_t* dstLen, const void* src, uint32_t srcLen) {
  if (!dstLen || (!dst && *dstLen) || (!src && srcLen)) return Z_STREAM_ERROR;
  uLongf n = *dstLen;
  // The length is written back whatever the status, so after a failure *dstLen no longer reliably
  // holds the capacity and must be set again before a retry.
  int status = uncompress(static_cast<Bytef*>(dst), &n, static_cast<const Bytef*>(src), srcLen);
  *dstLen = uint32_t(n);
  return status;
}

static int ZtZlb_Compress(void* dst, uint32_t* dstLen, const void* src, uint32_t srcLen, int level) {
  if (!dstLen || (!dst && *dstLen) || (!src && srcLen)) return Z_STREAM_ERROR;
  uLongf n = *dstLen;
  // zlib checks the level itself: it takes 0 to 9, or -1 for its default, and answers others with
  // Z_STREAM_ERROR.
  int status = compress2(static_cast<Bytef*>(dst), &n, static_cast<const Bytef*>(src), srcLen, level);
  *dstLen = uint32_t(n);
  return status;
}

// Both shapes take the destination first, the reverse of the Snappy adapter's order; these typed
// constants catch a swap of unlike parameters at compile time.
static constexpr ZtZlbUncompressFn kUncompress = ZtZlb_Uncompress;
static constexpr ZtZlbCompress2Fn kCompress = ZtZlb_Compress;

PlatBuiltinLibrary Lib_ZtZlb() {
  static const PlatExport exports[] = {
      {nullptr, ZTZLB_ORD_UNCOMPRESS, reinterpret_cast<void*>(kUncompress)},
      {nullptr, ZTZLB_ORD_COMPRESS, reinterpret_cast<void*>(kCompress)},
  };
  return {"ZTZLB.DLL", exports, int(sizeof exports / sizeof exports[0])};
}
