// Calling shapes of the codec libraries' exports: what the engine casts a
// looked-up entry to, and what each built-in adapter must match. Sizes and
// capacities are u32, pixels are 32-bit blue, green, red, alpha, top row first.
#pragma once
#include <cstdint>
#include <cstdio>

// ZTZLB.DLL, by ordinal. Status codes are zlib's.
enum : int { ZTZLB_ORD_UNCOMPRESS = 1, ZTZLB_ORD_COMPRESS = 2 };
enum : int { ZTZLB_OK = 0, ZTZLB_STREAM_ERROR = -2, ZTZLB_DATA_ERROR = -3, ZTZLB_MEM_ERROR = -4,
             ZTZLB_BUF_ERROR = -5 };
// *dstLen holds the capacity and receives the bytes written.
typedef int (*ZtZlbUncompressFn)(void* dst, uint32_t* dstLen, const void* src, uint32_t srcLen);
typedef int (*ZtZlbCompress2Fn)(void* dst, uint32_t* dstLen, const void* src, uint32_t srcLen,
                                int level);

// ZTSNP.DLL, by name. Status 0 success, 1 damaged input, 2 destination too
// small (snappy-c's values).
#define ZTSNP_NAME_COMPRESS "ZTSnp_Compress"
#define ZTSNP_NAME_UNCOMPRESS "ZTSnp_Uncompress"
#define ZTSNP_NAME_COMPRESSED_LENGTH "ZTSnp_CompressedLength"
#define ZTSNP_NAME_UNCOMPRESSED_LENGTH "ZTSnp_UncompressedLength"
typedef int (*ZtSnpCompressFn)(const void* src, uint32_t srcLen, void* dst, uint32_t* dstLen);
typedef int (*ZtSnpUncompressFn)(const void* src, uint32_t srcLen, void* dst, uint32_t* dstLen);
// 0 when the bound does not fit in 32 bits (no buffer can be large enough).
typedef uint32_t (*ZtSnpCompressedLengthFn)(uint32_t srcLen);
// Reads the raw length from a block's header into *result.
typedef int (*ZtSnpUncompressedLengthFn)(const void* src, uint32_t srcLen, uint32_t* result);

// ZTPNG.DLL, by ordinal. Reading is preload, load, end, one image at a time.
enum : int { ZTPNG_ORD_PRELOAD = 1, ZTPNG_ORD_LOAD = 2, ZTPNG_ORD_END = 3, ZTPNG_ORD_SAVE = 4 };
// Preload results: 0 success, 102 width or height above ZTPNG_MAX_SIDE, 101
// any other failure.
enum : int { ZTPNG_OK = 0, ZTPNG_ERROR = 101, ZTPNG_TOO_LARGE = 102 };
constexpr int ZTPNG_MAX_SIDE = 8192;
// The file's size is passed so that a damaged or truncated file can never be
// read past its end. *noAlpha receives 1 when the image has no alpha channel
// (nor a transparency chunk), 0 when it has one.
typedef int (*ZtPngPreloadFn)(const char* name, const void* data, uint32_t size, int* width,
                              int* height, uint8_t* noAlpha);
// Writes `height` rows (at most the preloaded height) of stride bytes; the
// stride must hold width * 4. Returns 0, or 101 when the image data is damaged
// (the destination is then cleared to zero, so no row is left undefined).
typedef int (*ZtPngLoadFn)(void* dst, int height, int stride);
typedef void (*ZtPngEndFn)();
// Writes one PNG (8 bits per channel, RGBA or RGB) of width * height pixels
// with stride width * 4 into the stream at a zlib level 0-9. Returns 0 on
// success; the caller closes the stream.
typedef int (*ZtPngSaveFn)(FILE* stream, const void* pixels, int width, int height, int hasAlpha,
                           int level);

// ZTWBP.DLL, by ordinal.
enum : int { ZTWBP_ORD_VERSION = 1, ZTWBP_ORD_GET_SIZE = 2, ZTWBP_ORD_DECODE = 3,
             ZTWBP_ORD_ENCODE = 4 };
typedef int (*ZtWbpVersionFn)();
// Returns 1 and the size when the data is a WebP image, else 0.
typedef int (*ZtWbpGetSizeFn)(const void* data, uint32_t size, int* width, int* height);
// Decodes into width * height pixels; returns 1, or 0 when the data is damaged
// or its size is not width x height (nothing beyond the pixels is written).
typedef int (*ZtWbpDecodeFn)(const void* data, void* dst, uint32_t size, int width, int height);
// Encodes a complete WebP file into dst and returns its length, or 0 when the
// encoding fails or would not fit in dstCapacity (never written past it).
// quality 0-100, or -1 for lossless; method 0-6.
typedef uint32_t (*ZtWbpEncodeFn)(const void* pixels, void* dst, uint32_t dstCapacity, int width,
                                  int height, int method, int quality);
