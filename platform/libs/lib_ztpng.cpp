// ZTPNG.DLL over libpng's classic interface. The classic interface applies no
// gamma or colour conversion unless asked, so every pixel comes out as
// stored: 8 bits per channel, blue, green, red, alpha.
//
// libpng reports errors by longjmp. The functions that set a jump point hold
// no object with a destructor between the jump point and the libpng calls,
// and every local changed after it is volatile or not read after the jump.
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "platform/libs/builtin_libs.h"
#include "platform/libs/codec_abi.h"

struct PngMemReader {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

// What a successful preload keeps until the end call. Reading is one image
// at a time on the image-decode thread.
struct PngReadState {
  png_structp png;
  png_infop info;
  PngMemReader reader;
  int width;
  int height;
};
static PngReadState s_read;

static void PngError(png_structp png, png_const_charp) { longjmp(png_jmpbuf(png), 1); }
static void PngWarning(png_structp, png_const_charp) {}

static void PngReadMem(png_structp png, png_bytep out, size_t length) {
  PngMemReader* r = static_cast<PngMemReader*>(png_get_io_ptr(png));
  if (length > r->size - r->pos) png_error(png, "read past the end of the file");
  memcpy(out, r->data + r->pos, length);
  r->pos += length;
}

static void ZtPng_End() {
  if (s_read.png) png_destroy_read_struct(&s_read.png, &s_read.info, nullptr);
  s_read = {};
}

static int ZtPng_Preload(const char*, const void* data, uint32_t size, int* width, int* height,
                         uint8_t* noAlpha) {
  ZtPng_End();  // a preload without its end call must not keep the old image
  if (!data || !width || !height || !noAlpha) return ZTPNG_ERROR;
  if (size < 8 || png_sig_cmp(static_cast<png_const_bytep>(data), 0, 8) != 0) return ZTPNG_ERROR;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!png) return ZTPNG_ERROR;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return ZTPNG_ERROR;
  }
  s_read.png = png;
  s_read.info = info;
  s_read.reader = {static_cast<const uint8_t*>(data), size, 0};
  if (setjmp(png_jmpbuf(png))) {
    ZtPng_End();
    return ZTPNG_ERROR;
  }
  // Let any header through so that a large image is told apart (102) from a
  // damaged one (101).
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_read_fn(png, &s_read.reader, PngReadMem);
  png_read_info(png, info);

  png_uint_32 w = png_get_image_width(png, info);
  png_uint_32 h = png_get_image_height(png, info);
  if (w > png_uint_32(ZTPNG_MAX_SIDE) || h > png_uint_32(ZTPNG_MAX_SIDE)) {
    ZtPng_End();
    return ZTPNG_TOO_LARGE;
  }
  int colorType = png_get_color_type(png, info);
  int depth = png_get_bit_depth(png, info);
  bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || trns;

  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (trns) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  if (!alpha) png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t(w) * 4) {
    ZtPng_End();
    return ZTPNG_ERROR;
  }
  s_read.width = int(w);
  s_read.height = int(h);
  *width = int(w);
  *height = int(h);
  *noAlpha = alpha ? 0 : 1;
  return ZTPNG_OK;
}

static int ZtPng_Load(void* dst, int height, int stride) {
  png_structp png = s_read.png;
  if (!png || !dst || height <= 0 || stride < s_read.width * 4) return ZTPNG_ERROR;
  int rows = height < s_read.height ? height : s_read.height;
  // An interlaced image is read in passes over every row, so all rows need a
  // place even when the caller asked for fewer; those go to a scratch row.
  png_bytep* rowPointers = static_cast<png_bytep*>(malloc(sizeof(png_bytep) * size_t(s_read.height)));
  png_bytep scratch = static_cast<png_bytep>(malloc(size_t(s_read.width) * 4 + 1));
  if (!rowPointers || !scratch) {
    free(rowPointers);
    free(scratch);
    return ZTPNG_ERROR;
  }
  for (int y = 0; y < s_read.height; y++)
    rowPointers[y] = y < rows ? static_cast<png_bytep>(dst) + size_t(y) * size_t(stride) : scratch;
  if (setjmp(png_jmpbuf(png))) {
    free(rowPointers);
    free(scratch);
    memset(dst, 0, size_t(stride) * size_t(rows));
    return ZTPNG_ERROR;
  }
  png_read_image(png, rowPointers);
  free(rowPointers);
  free(scratch);
  return ZTPNG_OK;
}

struct PngWriteState {
  png_structp png;
  png_infop info;
};

static int ZtPng_Save(FILE* stream, const void* pixels, int width, int height, int hasAlpha, int level) {
  if (!stream || !pixels || width <= 0 || height <= 0 || level < 0 || level > 9) return ZTPNG_ERROR;
  // Each row pointer is computed as it is written, so nothing is allocated
  // here that a jump out of libpng could leak.
  PngWriteState st{};
  st.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!st.png) return ZTPNG_ERROR;
  st.info = png_create_info_struct(st.png);
  if (!st.info) {
    png_destroy_write_struct(&st.png, nullptr);
    return ZTPNG_ERROR;
  }
  if (setjmp(png_jmpbuf(st.png))) {
    png_destroy_write_struct(&st.png, &st.info);
    return ZTPNG_ERROR;
  }
  png_init_io(st.png, stream);
  png_set_compression_level(st.png, level);
  png_set_IHDR(st.png, st.info, png_uint_32(width), png_uint_32(height), 8,
               hasAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(st.png, st.info);
  png_set_bgr(st.png);
  if (!hasAlpha) png_set_filler(st.png, 0, PNG_FILLER_AFTER);  // drops the fourth byte
  const uint8_t* base = static_cast<const uint8_t*>(pixels);
  for (int y = 0; y < height; y++)
    png_write_row(st.png, base + size_t(y) * size_t(width) * 4);
  png_write_end(st.png, st.info);
  png_destroy_write_struct(&st.png, &st.info);
  return ZTPNG_OK;
}

static constexpr ZtPngPreloadFn kPreload = ZtPng_Preload;
static constexpr ZtPngLoadFn kLoad = ZtPng_Load;
static constexpr ZtPngEndFn kEnd = ZtPng_End;
static constexpr ZtPngSaveFn kSave = ZtPng_Save;

PlatBuiltinLibrary Lib_ZtPng() {
  static const PlatExport exports[] = {
      {nullptr, ZTPNG_ORD_PRELOAD, reinterpret_cast<void*>(kPreload)},
      {nullptr, ZTPNG_ORD_LOAD, reinterpret_cast<void*>(kLoad)},
      {nullptr, ZTPNG_ORD_END, reinterpret_cast<void*>(kEnd)},
      {nullptr, ZTPNG_ORD_SAVE, reinterpret_cast<void*>(kSave)},
  };
  return {"ZTPNG.DLL", exports, int(sizeof exports / sizeof exports[0])};
}
