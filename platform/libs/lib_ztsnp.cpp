// ZTSNP.DLL over snappy-c: raw Snappy blocks with 32-bit lengths.
#include <snappy-c.h>

#include "platform/libs/builtin_libs.h"
#include "platform/libs/codec_abi.h"

// The adapter's own argument checks answer with the same status as a damaged block, so a caller
// can't tell a bad pointer from bad data.
constexpr int SNP_INVALID = SNAPPY_INVALID_INPUT;

// The capacity must reach Snappy's worst-case bound, not just the final size, or snappy_compress
// reports the buffer as too small: 600 source bytes need 600 + 600/6 + 32 = 732. On failure
// *dstLen keeps the capacity.
static int ZtSnp_Compress(const void* src, uint32_t srcLen, void* dst, uint32_t* dstLen) {
  if (!dstLen || !dst || (!src && srcLen)) return SNP_INVALID;
  // Snappy writes a size_t through this pointer, which may be wider than the caller's 32-bit
  // length, hence the local copy.
  size_t n = *dstLen;
  snappy_status status = snappy_compress(static_cast<const char*>(src), srcLen, static_cast<char*>(dst), &n);
  if (status == SNAPPY_OK) *dstLen = uint32_t(n);
  return status;
}

static int ZtSnp_Uncompress(const void* src, uint32_t srcLen, void* dst, uint32_t* dstLen) {
  if (!dstLen || (!dst && *dstLen) || (!src && srcLen)) return SNP_INVALID;
  size_t n = *dstLen;
  // snappy_uncompress takes a null destination as "no room" only through
  // the length check; give it a valid pointer for a zero capacity.
  char none = 0;
  char* out = dst ? static_cast<char*>(dst) : &none;
  snappy_status status = snappy_uncompress(static_cast<const char*>(src), srcLen, out, &n);
  if (status == SNAPPY_OK) *dstLen = uint32_t(n);
  return status;
}

static uint32_t ZtSnp_CompressedLength(uint32_t srcLen) {
  // The bound is srcLen + srcLen/6 + 32, so with a 64-bit size_t 4000000000 gives 4666666698,
  // which doesn't fit and becomes 0. An empty source still gives 32.
  size_t bound = snappy_max_compressed_length(srcLen);
  return bound > UINT32_MAX ? 0 : uint32_t(bound);
}

static int ZtSnp_UncompressedLength(const void* src, uint32_t srcLen, uint32_t* result) {
  if (!result || (!src && srcLen)) return SNP_INVALID;
  size_t n = 0;
  // Only the length header is read, so success here doesn't mean that the block will decompress.
  snappy_status status = snappy_uncompressed_length(static_cast<const char*>(src), srcLen, &n);
  if (status != SNAPPY_OK) return status;
  if (n > UINT32_MAX) return SNP_INVALID;
  *result = uint32_t(n);
  return SNAPPY_OK;
}

// These typed constants make the compiler compare each signature with codec_abi.h, since the cast
// to void* below would hide a mismatch.
static constexpr ZtSnpCompressFn kCompress = ZtSnp_Compress;
static constexpr ZtSnpUncompressFn kUncompress = ZtSnp_Uncompress;
static constexpr ZtSnpCompressedLengthFn kCompressedLength = ZtSnp_CompressedLength;
static constexpr ZtSnpUncompressedLengthFn kUncompressedLength = ZtSnp_UncompressedLength;

PlatBuiltinLibrary Lib_ZtSnp() {
  static const PlatExport exports[] = {
      {ZTSNP_NAME_COMPRESSED_LENGTH, 1, reinterpret_cast<void*>(kCompressedLength)},
      {ZTSNP_NAME_COMPRESS, 2, reinterpret_cast<void*>(kCompress)},
      {ZTSNP_NAME_UNCOMPRESSED_LENGTH, 3, reinterpret_cast<void*>(kUncompressedLength)},
      {ZTSNP_NAME_UNCOMPRESS, 4, reinterpret_cast<void*>(kUncompress)},
  };
  return {"ZTSNP.DLL", exports, int(sizeof exports / sizeof exports[0])};
}
