// ZTWBP.DLL over libwebp.
#include <webp/decode.h>
#include <webp/encode.h>

#include <cstring>

#include "platform/libs/builtin_libs.h"
#include "platform/libs/codec_abi.h"

static int ZtWbp_Version() { return WebPGetDecoderVersion(); }

// Works from the header alone: a 1 gives the size but doesn't promise that the pixels will decode.
static int ZtWbp_GetSize(const void* data, uint32_t size, int* width, int* height) {
  if (!data || !width || !height) return 0;
  return WebPGetInfo(static_cast<const uint8_t*>(data), size, width, height) ? 1 : 0;
}

static int ZtWbp_Decode(const void* data, void* dst, uint32_t size, int width, int height) {
  if (!data || !dst || width <= 0 || height <= 0) return 0;
  // The caller's width sets the stride: an image of another size would land
  // skewed, so it is refused.
  int w = 0, h = 0;
  if (!WebPGetInfo(static_cast<const uint8_t*>(data), size, &w, &h) || w != width || h != height) return 0;
  // The first factor is widened so that the whole product is computed in size_t, not int.
  size_t bytes = size_t(width) * size_t(height) * 4;
  // Decoding goes straight into dst, so damaged data may leave some rows written although the
  // result is 0.
  uint8_t* out = WebPDecodeBGRAInto(static_cast<const uint8_t*>(data), size, static_cast<uint8_t*>(dst),
                                    bytes, width * 4);
  return out ? 1 : 0;
}

// Writes the encoder's output straight into the caller's buffer and stops the
// encoding as soon as it would not fit.
struct WbpBoundedWriter {
  uint8_t* dst;
  size_t capacity;
  // Bytes written so far, never above capacity; after a successful encode this is the file's
  // length.
  size_t used;
};

// libwebp hands over the file in successive pieces, each appended after the last. Returning 0
// makes WebPEncode fail.
static int WbpWrite(const uint8_t* data, size_t size, const WebPPicture* picture) {
  WbpBoundedWriter* w = static_cast<WbpBoundedWriter*>(picture->custom_ptr);
  // Comparing with the space left can't wrap, since used never exceeds capacity. With capacity 100
  // and 60 used, a piece of 40 is taken and one of 41 refused.
  if (size > w->capacity - w->used) return 0;
  memcpy(w->dst + w->used, data, size);
  w->used += size;
  return 1;
}

static uint32_t ZtWbp_Encode(const void* pixels, void* dst, uint32_t dstCapacity, int width, int height,
                             int method, int quality) {
  // The dimension limit also keeps width * 4 within an int for the import below.
  if (!pixels || !dst || width <= 0 || height <= 0 || width > WEBP_MAX_DIMENSION ||
      height > WEBP_MAX_DIMENSION)
    return 0;
  WebPConfig config;
  if (!WebPConfigInit(&config)) return 0;
  config.method = method < 0 ? 0 : method > 6 ? 6 : method;
  // Every negative quality selects lossless, not just -1, while values above 100 count as 100.
  if (quality < 0) {
    config.lossless = 1;
    config.exact = 1;  // keep the colour under fully transparent pixels
    // In lossless mode quality sets the compression effort, not the fidelity of the pixels.
    config.quality = 75;
  } else {
    config.quality = float(quality > 100 ? 100 : quality);
  }
  if (!WebPValidateConfig(&config)) return 0;

  WebPPicture picture;
  if (!WebPPictureInit(&picture)) return 0;
  picture.width = width;
  picture.height = height;
  // Must be set before the import, which uses it to choose between ARGB storage for lossless and
  // YUV for lossy.
  picture.use_argb = config.lossless;
  if (!WebPPictureImportBGRA(&picture, static_cast<const uint8_t*>(pixels), width * 4)) {
    WebPPictureFree(&picture);
    return 0;
  }
  // The writer lives on this stack frame, which is enough because the encoder calls it only during
  // WebPEncode.
  WbpBoundedWriter writer{static_cast<uint8_t*>(dst), dstCapacity, 0};
  picture.writer = WbpWrite;
  picture.custom_ptr = &writer;
  int ok = WebPEncode(&config, &picture);
  // Frees the imported pixels on success and failure alike; the encoded bytes are already in dst
  // and aren't owned by the picture.
  WebPPictureFree(&picture);
  return ok ? uint32_t(writer.used) : 0;
}

static constexpr ZtWbpVersionFn kVersion = ZtWbp_Version;
static constexpr ZtWbpGetSizeFn kGetSize = ZtWbp_GetSize;
static constexpr ZtWbpDecodeFn kDecode = ZtWbp_Decode;
static constexpr ZtWbpEncodeFn kEncode = ZtWbp_Encode;

// The table is static because the returned record points to it after this function ends.
PlatBuiltinLibrary Lib_ZtWbp() {
  static const PlatExport exports[] = {
      {nullptr, ZTWBP_ORD_VERSION, reinterpret_cast<void*>(kVersion)},
      {nullptr, ZTWBP_ORD_GET_SIZE, reinterpret_cast<void*>(kGetSize)},
      {nullptr, ZTWBP_ORD_DECODE, reinterpret_cast<void*>(kDecode)},
      {nullptr, ZTWBP_ORD_ENCODE, reinterpret_cast<void*>(kEncode)},
  };
  return {"ZTWBP.DLL", exports, int(sizeof exports / sizeof exports[0])};
}
