// The image writers (see img_write.h).
#include "resources/img_write.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "core/app.h"
#include "core/err.h"
#include "graphics/cg_record.h"
#include "platform/file/plat_file.h"
#include "resources/codec.h"
#include "resources/write_place.h"

// Turns a record's four-byte pixels into BMP, PNG, JPEG or WebP files. The entry points that take
// a path open a place for it and pass through one format switch, which a caller with an opened
// place can enter directly. Each format's writer fetches the pixels first, so a record without any
// creates no file, then fills a temporary file and hands the outcome to Res_TempFinish. WebP is
// encoded in memory before its file is opened; the others write as they go.
const char IMG_MSG_CREATE_ERROR[] = "File Create Error.";
const char IMG_MSG_PNG_CREATE_ERROR[] = "[SavePNG] File Create Error.\r\n\r\n%s";
const char IMG_MSG_WEBP_CREATE_ERROR[] = "[SaveWEBP] File Create Error.\r\n\r\n%s";
const char IMG_MSG_ENCODE_ERROR[] = "\x83\x47\x83\x93\x83\x52\x81\x5b\x83\x68\x83\x47\x83\x89\x81\x5b.";

// Prefers pixels over pixelBuffer when pixels is set. Null means no record or no image, which the
// writers turn into -2.
static const uint8_t* Pixels(const CgRecord* rec) {
  if (!rec || !Cg_HasPixels(rec)) return nullptr;
  return reinterpret_cast<const uint8_t*>(rec->pixels ? rec->pixels : rec->pixelBuffer);
}

// Low byte first whatever the host's byte order, as BMP wants: 0x1234 is stored as 34 12.
static void PutU16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
static void PutU32(uint8_t* p, uint32_t v) {
  PutU16(p, v);
  PutU16(p + 2, v >> 16);
}

static int SaveBmpIn(const CgRecord* rec, const ResPlace& place) {
  const uint8_t* px = Pixels(rec);
  if (!px) return -2;
  ResTempFile t;
  if (!Res_TempOpen(place, &t)) {
    Err_ShowBox("", "%s", IMG_MSG_CREATE_ERROR);
    return -1;
  }
  uint32_t w = rec->width, h = rec->height;
  // BMP rows are padded to a multiple of four bytes: w = 5 needs 15 bytes, and (15 + 3) & ~3 gives
  // 16.
  uint32_t stride = (w * 3 + 3) & ~3u;
  uint8_t head[54] = {'B', 'M'};
  // 54 is the 14-byte file header plus the 40-byte info header, so it is also the offset of the
  // pixels below.
  PutU32(head + 2, uint32_t(54 + uint64_t(stride) * h));
  PutU32(head + 10, 54);
  PutU32(head + 14, 40);
  PutU32(head + 18, w);
  PutU32(head + 22, h);
  PutU16(head + 26, 1);
  PutU16(head + 28, 24);
  bool ok = fwrite(head, 1, sizeof head, t.f) == sizeof head;
  // One buffer serves each row; the padding past w * 3 is never written and stays zero.
  std::vector<uint8_t> row(stride, 0);
  for (uint32_t r = 0; ok && r < h; r++) {
    // A positive height in the header means bottom row first, so r = 0 reads image row h - 1.
    const uint8_t* src = px + size_t(h - 1 - r) * w * 4;
    for (uint32_t x = 0; x < w; x++) memcpy(&row[x * 3], src + x * 4, 3);   // blue, green, red
    ok = fwrite(row.data(), 1, stride, t.f) == stride;
  }
  return Res_TempFinish(&t, ok) ? 0 : -2;
}

static int SavePngIn(const CgRecord* rec, const ResPlace& place, const char* path, int level) {
  const uint8_t* px = Pixels(rec);
  if (!px || !g_pngSave) return -2;
  ResTempFile t;
  if (!Res_TempOpen(place, &t)) {
    Err_ShowBox("", IMG_MSG_PNG_CREATE_ERROR, path ? path : "");
    return -1;
  }
  level = level < 0 ? 0 : level > 9 ? 9 : level;
  int r = g_pngSave(t.f, px, int(rec->width), int(rec->height), rec->hasAlpha ? 1 : 0, level);
  if (!Res_TempFinish(&t, r == 0)) return -2;
  // The file is already in place here, so 1 does not mean a failed write.
  return g_quitRequested ? 1 : 0;
}

namespace {
// pub must stay the first member: the library hands back only cinfo->err, and the exit handler
// casts that pointer to the whole struct to reach jump.
struct JpegWriteError {
  jpeg_error_mgr pub;
  jmp_buf jump;
};
// The library requires that error_exit does not return; the jump lands at the setjmp in
// CompressJpeg.
[[noreturn]] void JpegWriteErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegWriteError*>(cinfo->err)->jump, 1); }
void JpegWriteSilent(j_common_ptr, int) {}
void JpegWriteNoOutput(j_common_ptr) {}

// The compression itself, kept free of anything with a destructor so the
// library's jump back leaves nothing behind.
bool CompressJpeg(FILE* out, const uint8_t* px, uint32_t w, uint32_t h, int quality, uint8_t* row) {
  jpeg_compress_struct cinfo;
  JpegWriteError err;
  // The error manager must be set before jpeg_create_compress, which can already report errors
  // through it.
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JpegWriteErrorExit;
  err.pub.emit_message = JpegWriteSilent;
  err.pub.output_message = JpegWriteNoOutput;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, out);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so it is set before this call; the quality comes after,
  // or the defaults would replace it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  for (uint32_t y = 0; y < h; y++) {
    const uint8_t* src = px + size_t(y) * w * 4;
    for (uint32_t x = 0; x < w; x++) {
      // Swaps blue and red for JCS_RGB and drops the fourth byte: 10 20 30 FF becomes 30 20 10.
      row[x * 3] = src[x * 4 + 2];
      row[x * 3 + 1] = src[x * 4 + 1];
      row[x * 3 + 2] = src[x * 4];
    }
    JSAMPROW r = row;
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}
}  // namespace

static int SaveJpegIn(const CgRecord* rec, const ResPlace& place, int quality) {
  const uint8_t* px = Pixels(rec);
  if (!px) return -2;
  ResTempFile t;
  if (!Res_TempOpen(place, &t)) {
    Err_ShowBox("", "%s", IMG_MSG_CREATE_ERROR);
    return -1;
  }
  quality = quality < 1 ? 1 : quality > 100 ? 100 : quality;
  // Owned here and not in CompressJpeg, so it is still freed normally after a library error.
  std::vector<uint8_t> row(size_t(rec->width) * 3);
  bool ok = CompressJpeg(t.f, px, rec->width, rec->height, quality, row.data());
  // A library error leaves no partial file: the temporary one is dropped.
  return Res_TempFinish(&t, ok) ? 0 : -2;
}

static int SaveWebpIn(const CgRecord* rec, const ResPlace& place, const char* path, int quality) {
  const uint8_t* px = Pixels(rec);
  if (!px) return -2;
  if (!g_webpAvailable || !g_webpEncode) return -3;
  // Room for 1.2 times the raw pixels, rounded, but at least 1 MiB and at most what the encoder's
  // 32-bit size can hold: 1000 x 1000 gives 4800000, while 100 x 100 gives 48000 and is raised to
  // 1048576.
  double want = double(rec->width) * rec->height * 4 * 1.2 + 0.5;
  uint64_t cap = uint64_t(want);
  if (cap < 1048576) cap = 1048576;
  if (cap > UINT32_MAX) cap = UINT32_MAX;
  std::vector<uint8_t> out;
  try {
    out.resize(size_t(cap));
  } catch (...) {
    Err_ShowBox("", "%s", IMG_MSG_ENCODE_ERROR);
    return 0;
  }
  // Values above 101 also end up as 101, which is passed to the encoder as -1 for lossless.
  quality = quality < 0 ? 0 : quality > 101 ? 101 : quality;
  uint32_t n = g_webpEncode(px, out.data(), uint32_t(cap), int(rec->width), int(rec->height), 6,
                            quality == 101 ? -1 : quality);
  ResTempFile t;
  if (!Res_TempOpen(place, &t)) {
    Err_ShowBox("", IMG_MSG_WEBP_CREATE_ERROR, path ? path : "");
    return -1;
  }
  // An encoder that gave nothing writes nothing: the old file stays.
  bool ok = n > 0 && fwrite(out.data(), 1, n, t.f) == n;
  return Res_TempFinish(&t, ok) ? 0 : -2;
}

// BMP ignores level, and each other writer clamps it to its own range. A format value outside the
// first three goes to WebP.
int Img_SaveInPlace(const CgRecord* rec, const ResPlace& place, const char* path, ImgFormat format, int level) {
  switch (format) {
    case IMG_FORMAT_BMP: return SaveBmpIn(rec, place);
    case IMG_FORMAT_PNG: return SavePngIn(rec, place, path, level);
    case IMG_FORMAT_JPEG: return SaveJpegIn(rec, place, level);
    default: return SaveWebpIn(rec, place, path, level);
  }
}

// Called with a path alone (tools and tests), a writer writes wherever the
// path leads: the folders a script may write in are the commands' rule.
static int SaveAt(const CgRecord* rec, const char* path, ImgFormat format, int level) {
  ResPlace place;
  Res_OpenPlace(path, &place);
  return Img_SaveInPlace(rec, place, path, format, level);
}

int Img_SaveBmp(const CgRecord* rec, const char* path) { return SaveAt(rec, path, IMG_FORMAT_BMP, 0); }
int SavePNG(const CgRecord* rec, const char* path, int level) { return SaveAt(rec, path, IMG_FORMAT_PNG, level); }
int Img_SaveJpeg(const CgRecord* rec, const char* path, int quality) {
  return SaveAt(rec, path, IMG_FORMAT_JPEG, quality);
}
int SaveWEBP(const CgRecord* rec, const char* path, int quality) { return SaveAt(rec, path, IMG_FORMAT_WEBP, quality); }
