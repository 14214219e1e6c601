// Windows bitmaps: bottom-up rows of 1, 4, 8, 24 or 32 bits per pixel.
#include <cstring>

#include "core/err.h"
#include "graphics/cg_record.h"
#include "resources/img_decode.h"

namespace {

constexpr uint32_t FILE_HEADER = 14;
constexpr uint32_t INFO_HEADER = 40;

// Bytes of one stored row: bits rounded up to whole 32-bit words.
uint64_t RowBytes(uint32_t width, uint32_t bits) { return (uint64_t(width) * bits + 31) / 32 * 4; }

}  // namespace

int Img_DecodeBmpBytes(const uint8_t* data, uint32_t size, CgRecord* target, const char* name) {
  const char* nm = Img_Name(name);
  if (!data) size = 0;
  ImgReader r{data, size, 0};
  if (r.U8() != 'B' || r.U8() != 'M') {
    Err_ReportAtLineFmt(IMG_ERR_NOT_BMP, 1, nm);
    return -1;
  }
  r.Skip(8);
  const uint32_t offset = r.U32();
  // An offset at or past the end of the file has no pixels behind it.
  if (offset < 11 || offset >= size) {
    Err_ReportAtLineFmt(IMG_ERR_BMP_OFFSET, 1, nm);
    return -1;
  }
  const uint32_t headerSize = r.U32();
  const int32_t width = int32_t(r.U32());
  const int32_t height = int32_t(r.U32());
  r.Skip(2);  // planes
  const uint32_t bits = r.U16();
  const uint32_t compression = r.U32();
  r.Skip(12);  // image size, resolution
  const uint32_t colorsUsed = r.U32();
  // A negative width is no image size at all: the same refusal as too wide.
  if (!Cg_ImageSizeAllowed(width, height < 0 ? 0 : height)) {
    Err_ReportAtLineFmt(IMG_ERR_TOO_LARGE, 1, nm);
    return -1;
  }
  if (height < 0) {
    Err_ReportAtLineFmt(IMG_ERR_BMP_TOP_DOWN, 1, nm);
    return -1;
  }
  if (!Img_SetTargetSize(target, width, height, name)) return -1;

  // The palette follows the information header, whatever its version (the
  // 40-byte header puts it at byte 54). Its length is bounded by 256 entries
  // and by the bytes that are there; entries the file does not hold stay
  // opaque black, so no index reads outside the table.
  uint32_t palette[256];
  for (uint32_t& c : palette) c = 0xff000000u;
  uint32_t paletteStart = FILE_HEADER + INFO_HEADER;
  if (headerSize > INFO_HEADER && headerSize < size) paletteStart = FILE_HEADER + headerSize;
  uint64_t count = colorsUsed;
  if (count == 0) count = bits <= 8 ? (uint64_t(1) << bits) : 0;
  if (count > 256) count = 256;
  ImgReader pr{data, size, paletteStart < size ? paletteStart : size};
  for (uint32_t i = 0; i < count && !pr.AtEnd(); i++) {
    uint32_t b = pr.U8(), g = pr.U8(), rr = pr.U8();
    pr.U8();
    palette[i] = 0xff000000u | rr << 16 | g << 8 | b;
  }

  const uint32_t w = uint32_t(width), h = uint32_t(height);
  uint8_t* const px = reinterpret_cast<uint8_t*>(target->pixelBuffer);
  if ((bits == 4 || bits == 8) && compression != 0) {
    Err_ReportFmt(IMG_ERR_BMP_COMPRESSED, 1, nm);
    return -1;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return 0;
  if (bits == 32) target->hasAlpha = 1;

  const uint64_t rowBytes = bits == 32 ? uint64_t(w) * 4 : RowBytes(w, bits);
  for (uint32_t row = 0; row < h; row++) {
    uint8_t* out = px + uint64_t(h - 1 - row) * w * 4;
    const uint64_t start = offset + rowBytes * row;
    if (start >= size) break;  // a short file leaves its missing rows unwritten
    const uint8_t* in = data + start;
    const uint64_t avail = size - start < rowBytes ? size - start : rowBytes;
    // Bytes beyond the file's end read as 0, like every other read here.
    auto at = [&](uint64_t i) -> uint32_t { return i < avail ? in[i] : 0; };
    switch (bits) {
      case 1:
        for (uint32_t x = 0; x < w; x++)
          memcpy(out + x * 4, &palette[(at(x >> 3) >> (7 - (x & 7))) & 1], 4);
        break;
      case 4:
        for (uint32_t x = 0; x < w; x++)
          memcpy(out + x * 4, &palette[(at(x >> 1) >> ((x & 1) ? 0 : 4)) & 15], 4);
        break;
      case 8:
        for (uint32_t x = 0; x < w; x++) memcpy(out + x * 4, &palette[at(x)], 4);
        break;
      case 24:
        for (uint32_t x = 0; x < w; x++) {
          out[x * 4] = uint8_t(at(uint64_t(x) * 3));
          out[x * 4 + 1] = uint8_t(at(uint64_t(x) * 3 + 1));
          out[x * 4 + 2] = uint8_t(at(uint64_t(x) * 3 + 2));
          out[x * 4 + 3] = 255;
        }
        break;
      case 32:
        memcpy(out, in, size_t(avail));
        break;
    }
  }
  return 0;
}
