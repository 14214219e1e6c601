// The image decoders: file bytes in, the 32-bit pixels of a CgRecord out.
//
// Each decoder works on the whole file in memory (data, size) and never reads
// outside it; sizes, counts and offsets from the file are checked before they
// are used. Result 0 on success; a nonzero result has been reported (by the
// decoder, or, for 101 and 102 of the PNG library, by the decode thread). The
// record keeps a consistent size and buffer after any failure: the size is
// set only together with a buffer that holds it.
#pragma once
#include <cstdint>

#include "graphics/cg_record.h"

struct CgRecord;

// Bounded little-endian reads: every byte past the end of the data reads as 0,
// so a lying header cannot walk off the file.
struct ImgReader {
  const uint8_t* data;
  uint32_t size;
  uint32_t pos;
  uint8_t U8() { return pos < size ? data[pos++] : (pos = size, uint8_t(0)); }
  uint16_t U16() { uint16_t lo = U8(); return uint16_t(lo | uint16_t(U8()) << 8); }
  uint32_t U32() { uint32_t lo = U16(); return lo | uint32_t(U16()) << 16; }
  void Skip(uint32_t n) { pos = n > size - pos ? size : pos + n; }
  bool AtEnd() const { return pos >= size; }
};
inline uint32_t Img_PeekU32(const uint8_t* data, uint32_t size, uint32_t at) {
  ImgReader r{data, size, at < size ? at : size};
  return r.U32();
}
// Names in reports: a missing name is an empty one.
inline const char* Img_Name(const char* name) { return name ? name : ""; }

// Error codes of the decoders.
enum : uint32_t {
  IMG_ERR_NO_MEMORY = 100010,
  IMG_ERR_NOT_BMP = 100070,        // the file does not start with "BM"
  IMG_ERR_BMP_OFFSET = 100080,     // pixel-data offset outside the file
  IMG_ERR_BMP_COMPRESSED = 100090, // run-length coded 4- or 8-bit file
  IMG_ERR_TOO_LARGE = 100091,      // width or height above 8192 (or negative)
  IMG_ERR_BMP_TOP_DOWN = 100092,   // negative height
  IMG_ERR_PSD = 100220,
  IMG_ERR_FILE_NO_MEMORY = 104030,
};
constexpr int32_t IMG_MAX_SIDE = int32_t(CG_MAX_SIDE);

// Shared message texts (Shift-JIS where they are Japanese).
extern const char IMG_MSG_FILE_CHECK[];     // "File Check Error."
extern const char IMG_MSG_WEBP_MISSING[];   // "WebP の読込に対応していません。"
extern const char IMG_MSG_EMOTE_FAILED[];   // "E-mote 読込に失敗しました. = %s"

// A zero-filled buffer of width * 4 * (height + 1) + 4 bytes that replaces
// `existing` (freed once the new one is there; kept on failure). A width above
// 8192 (or negative) shows the size box and reports 100010; a failed
// allocation is traced and reports 104030 with the name, or 100010 without
// one. Null after either.
uint32_t* Img_AllocPixels(uint32_t* existing, int64_t width, int64_t height, const char* name);
// Gives the record a new width x height buffer; false after the report above
// (the record is left as it was).
bool Img_SetTargetSize(CgRecord* target, int64_t width, int64_t height, const char* name);
// Every pixel with alpha 0 becomes CG_TRANSPARENT_FILL.
void Img_FixTransparentColor(CgRecord* target);

int Img_DecodeBmpBytes(const uint8_t* data, uint32_t size, CgRecord* target, const char* name);
int Img_DecodePngBytes(const uint8_t* data, uint32_t size, CgRecord* target, const char* name);
int Img_DecodeJpegBytes(const uint8_t* data, uint32_t size, CgRecord* target, const char* name);
int Img_DecodeGifBytes(const uint8_t* data, uint32_t size, CgRecord* target, const char* name);
int Img_RejectPsdBytes(const uint8_t* data, uint32_t size, CgRecord* target, const char* name);
int Img_DecodeEmoteBytes(const uint8_t* data, uint32_t size, CgRecord* target, const char* name);
int Img_DecodeWebpBytes(const uint8_t* data, uint32_t size, CgRecord* target, const char* name);
int Img_DecodeZcgBytes(const uint8_t* data, uint32_t size, CgRecord* target, const char* name);

// Dispatch by file type code (1 BMP ... 10 WebP); other codes decode nothing
// and give 0. For tools, tests and the decode thread.
int Img_DecodeBytes(int32_t fileType, const uint8_t* data, uint32_t size, CgRecord* target,
                    const char* name);

// E-mote players are made by the player module; until it installs this, no
// player can be created and E-mote data fails with its box while the library
// is bound. The player is stored in the record by the caller.
extern void* (*g_imgEmoteCreatePlayer)(CgRecord* target, const uint8_t* data, uint32_t size);

// The zcg decoder's worker-pool body for jobs 1000..1003 (installed into
// g_poolDecodeBody when the module is linked).
struct DecodeJob;
void Zcg_DecodeBody(int32_t kind, const DecodeJob* job);
