// WebP through the optional WebP library.
#include <cstring>

#include "core/err.h"
#include "graphics/cg_record.h"
#include "resources/codec.h"
#include "resources/img_decode.h"

// Checks the library, the container header and the declared size in that order, so the target is
// resized only for a plausible file, then decodes straight into its pixel buffer; each failure
// returns -1.
int Img_DecodeWebpBytes(const uint8_t* data, uint32_t size, CgRecord* target, const char* name) {
  if (!g_webpAvailable || !g_webpGetSize || !g_webpDecode) {
    Err_ShowBox("", "%s", IMG_MSG_WEBP_MISSING);
    return -1;
  }
  int width = 0, height = 0;
  // The size test must come first: the compares read up to byte 11, with WEBP at offset 8.
  if (!data || size < 12 || memcmp(data, "RIFF", 4) != 0 || memcmp(data + 8, "WEBP", 4) != 0 ||
      !g_webpGetSize(data, size, &width, &height)) {
    Err_ShowBox("", "%s", IMG_MSG_FILE_CHECK);
    return -1;
  }
  if (!Cg_ImageSizeAllowed(width, height)) {
    Err_ReportAtLineFmt(IMG_ERR_TOO_LARGE, 1, Img_Name(name));
    return -1;
  }
  if (!Img_SetTargetSize(target, width, height, name)) return -1;
  target->hasAlpha = 1;
  // A file whose image data is damaged would leave a silently empty image.
  if (!g_webpDecode(data, target->pixelBuffer, size, width, height)) {
    Err_ShowBox("", "%s", IMG_MSG_FILE_CHECK);
    return -1;
  }
  return 0;
}
