// PNG through the PNG library's three reading calls.
#include "core/err.h"
#include "graphics/cg_record.h"
#include "resources/codec.h"
#include "resources/img_decode.h"

int Img_DecodePngBytes(const uint8_t* data, uint32_t size, CgRecord* target, const char* name) {
  // Without the reading entries nothing may be called; the decode thread
  // reports the library's general failure.
  if (!Codec_PngReadable() || !data) return ZTPNG_ERROR;
  int width = 0, height = 0;
  uint8_t noAlpha = 1;
  const int status = g_pngPreload(Img_Name(name), data, size, &width, &height, &noAlpha);
  if (status != 0) return status;
  if (!Img_SetTargetSize(target, width, height, name)) {
    g_pngEnd();
    return -1;  // reported by the allocation
  }
  target->hasAlpha = noAlpha ? 0 : 1;
  // Damaged image data is no failure of the decode: the image keeps its
  // size with what the library made of the rows, and the game goes on. The
  // box says the file is damaged, so the gap in the picture is explained.
  const int load = g_pngLoad(target->pixelBuffer, height, width * 4);
  g_pngEnd();
  if (load != 0) Err_ShowBox("", "%s", IMG_MSG_FILE_CHECK);
  return 0;
}
