// JPEG through libjpeg-turbo, from memory. Library errors jump back into the
// decoder (nothing with a destructor lives across the jump) and end the
// decode with -2.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "core/err.h"
#include "graphics/cg_record.h"
#include "resources/img_decode.h"

namespace {

// The in-memory source: the whole file, handed over on the first fill.
struct JpegSrcData {
  const uint8_t* data;
  uint32_t size;
};

struct JpegSource {
  jpeg_source_mgr pub;
  JpegSrcData src;
  bool handedOver;
};

struct JpegError {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

const JOCTET FAKE_EOI[2] = {0xFF, JPEG_EOI};

}  // namespace

void Img_JpegInitSource(j_decompress_ptr cinfo) {
  JpegSource* s = reinterpret_cast<JpegSource*>(cinfo->src);
  s->pub.next_input_byte = s->src.data;
  s->pub.bytes_in_buffer = 0;
  s->handedOver = false;
}

// The first request gets the whole file. A request after that means the
// data ended early: an end-of-image marker lets the library finish the rows
// it has (feeding the file again would make it decode the file twice over).
boolean Img_JpegFillInput(j_decompress_ptr cinfo) {
  JpegSource* s = reinterpret_cast<JpegSource*>(cinfo->src);
  if (!s->handedOver && s->src.size > 0) {
    s->pub.next_input_byte = s->src.data;
    s->pub.bytes_in_buffer = s->src.size;
    s->handedOver = true;
  } else {
    WARNMS(cinfo, JWRN_JPEG_EOF);
    s->pub.next_input_byte = FAKE_EOI;
    s->pub.bytes_in_buffer = 2;
  }
  return TRUE;
}

void Img_JpegSkipInput(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  while (size_t(count) > src->bytes_in_buffer) {
    count -= long(src->bytes_in_buffer);
    src->fill_input_buffer(cinfo);
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= size_t(count);
}

static void Img_JpegTermSource(j_decompress_ptr) {}

[[noreturn]] void Img_JpegErrorExit(j_common_ptr cinfo) {
  longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Library messages go nowhere.
static void JpegSilent(j_common_ptr, int) {}
static void JpegNoOutput(j_common_ptr) {}

int Img_DecodeJpegBytes(const uint8_t* data, uint32_t size, CgRecord* target, const char* name) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  JpegSource src;
  memset(&cinfo, 0, sizeof cinfo);
  memset(&src, 0, sizeof src);
  src.src = JpegSrcData{data, data ? size : 0};
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = Img_JpegErrorExit;
  err.pub.emit_message = JpegSilent;
  err.pub.output_message = JpegNoOutput;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    Err_ShowBox("", "%s", IMG_MSG_FILE_CHECK);
    return -2;
  }
  jpeg_create_decompress(&cinfo);
  src.pub.init_source = Img_JpegInitSource;
  src.pub.fill_input_buffer = Img_JpegFillInput;
  src.pub.skip_input_data = Img_JpegSkipInput;
  src.pub.resync_to_restart = jpeg_resync_to_restart;
  src.pub.term_source = Img_JpegTermSource;
  cinfo.src = &src.pub;
  jpeg_read_header(&cinfo, TRUE);
  // Three components come out as blue, green, red, 255 straight from the
  // library's (vectorised) colour conversion; anything else is read as one
  // gray sample per pixel.
  const bool color = cinfo.num_components == 3;
  if (color) cinfo.out_color_space = JCS_EXT_BGRA;
  else if (cinfo.num_components == 1) cinfo.out_color_space = JCS_GRAYSCALE;
  // The size is refused before the decompressor sets up: a progressive file
  // would first allocate coefficient buffers for the whole declared image.
  if (!Cg_ImageSizeAllowed(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    Err_ReportAtLineFmt(IMG_ERR_TOO_LARGE, 1, Img_Name(name));
    return -3;
  }
  jpeg_start_decompress(&cinfo);
  const uint32_t w = cinfo.output_width, h = cinfo.output_height;
  JSAMPARRAY sample = nullptr;
  if (!color)
    sample = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                        w * uint32_t(cinfo.output_components), 1);
  if (!Img_SetTargetSize(target, w, h, name)) {
    jpeg_destroy_decompress(&cinfo);
    return -3;
  }
  uint8_t* px = reinterpret_cast<uint8_t*>(target->pixelBuffer);
  while (cinfo.output_scanline < h) {
    uint8_t* out = px + size_t(cinfo.output_scanline) * w * 4;
    if (color) {
      JSAMPROW row = out;
      jpeg_read_scanlines(&cinfo, &row, 1);
    } else {
      jpeg_read_scanlines(&cinfo, sample, 1);
      const JSAMPLE* in = sample[0];
      for (uint32_t x = 0; x < w; x++) {
        out[x * 4] = out[x * 4 + 1] = out[x * 4 + 2] = in[x];
        out[x * 4 + 3] = 255;
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return 0;
}
