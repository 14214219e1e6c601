// What every decoder shares: the pixel allocation, the transparent-colour
// pass, the refusal of layered files and the dispatch by file type.
#include "resources/img_decode.h"

#include "core/err.h"
#include "core/mem.h"
#include "graphics/cg_record.h"

const char IMG_MSG_FILE_CHECK[] = "File Check Error.";
// "WebP の読込に対応していません。"
const char IMG_MSG_WEBP_MISSING[] =
    "WebP \x82\xcc\x93\xc7\x8d\x9e\x82\xc9\x91\xce\x89\x9e\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb9"
    "\x82\xf1\x81\x42";
// "E-mote 読込に失敗しました. = %s"
const char IMG_MSG_EMOTE_FAILED[] =
    "E-mote \x93\xc7\x8d\x9e\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd. = %s";
// "メモリ確保エラーです。[%s](%d, %d)"
static const char ALLOC_TRACE_TEXT[] =
    "\x83\x81\x83\x82\x83\x8a\x8a\x6d\x95\xdb\x83\x47\x83\x89\x81\x5b\x82\xc5\x82\xb7\x81\x42"
    "[%s](%d, %d)";

uint32_t* Img_AllocPixels(uint32_t* existing, int64_t width, int64_t height, const char* name) {
  if (!Cg_CheckImageSize(width, height)) return nullptr;
  uint64_t bytes = 0;
  void* buf = nullptr;
  // Always a fresh zeroed buffer: rows a decoder leaves unwritten (damaged
  // data, pixels outside a first GIF frame) read as transparent, never as
  // what the heap held.
  if (Cg_PixelBufferBytes(width, height, &bytes)) buf = Mem_AllocZero(size_t(bytes));
  if (!buf) {
    Log_Trace(0, ALLOC_TRACE_TEXT, name ? name : "", int(width), int(height));
    if (name) Err_ReportAtLineFmt(IMG_ERR_FILE_NO_MEMORY, 1, name);
    else Err_Report(IMG_ERR_NO_MEMORY, 1);
    return nullptr;
  }
  Mem_Free(existing);
  return static_cast<uint32_t*>(buf);
}

bool Img_SetTargetSize(CgRecord* target, int64_t width, int64_t height, const char* name) {
  uint32_t* old = target->pixelBuffer;
  uint32_t* px = Img_AllocPixels(old, width, height, name);
  if (!px) return false;
  // A toned copy belongs to the old image; its owner drops it after the load.
  target->pixelBuffer = target->pixels = px;
  target->width = uint32_t(width);
  target->height = uint32_t(height);
  return true;
}

void Img_FixTransparentColor(CgRecord* target) {
  if (!Cg_HasPixels(target)) return;
  uint64_t n = uint64_t(target->width) * target->height;
  uint32_t* p = target->pixelBuffer;
  for (uint64_t i = 0; i < n; i++)
    if ((p[i] >> 24) == 0) p[i] = CG_TRANSPARENT_FILL;
}

int Img_RejectPsdBytes(const uint8_t*, uint32_t, CgRecord*, const char* name) {
  Err_ReportAtLineFmt(IMG_ERR_PSD, 1, name ? name : "");
  return -1;
}

int Img_DecodeBytes(int32_t fileType, const uint8_t* data, uint32_t size, CgRecord* target,
                    const char* name) {
  if (!target) return 0;
  switch (fileType) {
    case CG_TYPE_BMP: return Img_DecodeBmpBytes(data, size, target, name);
    case CG_TYPE_PNG: return Img_DecodePngBytes(data, size, target, name);
    case CG_TYPE_JPEG: return Img_DecodeJpegBytes(data, size, target, name);
    case CG_TYPE_GIF: return Img_DecodeGifBytes(data, size, target, name);
    case CG_TYPE_PSD: return Img_RejectPsdBytes(data, size, target, name);
    case CG_TYPE_ZCG: return Img_DecodeZcgBytes(data, size, target, name);
    case CG_TYPE_EMOTE: return Img_DecodeEmoteBytes(data, size, target, name);
    case CG_TYPE_WEBP: return Img_DecodeWebpBytes(data, size, target, name);
  }
  return 0;
}
