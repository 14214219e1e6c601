/*
 * Assembles image-set files in memory and encodes the JPEGs that go into them. A file is a header,
 * three tables with one 32-bit entry per frame (offset, colour size, alpha size), and then the
 * frame data. The encoder turns one pixel buffer into either a colour or an alpha JPEG, so a frame
 * with transparency takes two calls before the build.
 */
#include "tools/lib/image_set_writer.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "resources/image_set_format.h"

static void PutU32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; i++) v[at + i] = uint8_t(x >> (8 * i));
}

std::vector<uint8_t> ImgSet_Build(const std::vector<ImgSetFrame>& frames, uint32_t alphaMode, uint32_t a, uint32_t b,
                                  uint32_t c) {
  size_t n = frames.size();
  // Header and tables are reserved up front, so the data offsets are final as soon as they are
  // known. With 2 frames the offsets lie at 0 and 4 past the header, the colour sizes at 8 and 12,
  // and the alpha sizes at 16 and 20.
  std::vector<uint8_t> out(IMGSET_HEADER_SIZE + 12 * n, 0);
  PutU32(out, IMGSET_OFF_COUNT, uint32_t(n));
  PutU32(out, IMGSET_OFF_ALPHA_MODE, alphaMode);
  PutU32(out, IMGSET_OFF_VALUE_A, a);
  PutU32(out, IMGSET_OFF_VALUE_B, b);
  PutU32(out, IMGSET_OFF_VALUE_C, c);
  for (size_t k = 0; k < n; k++) {
    const ImgSetFrame& f = frames[k];
    // Must run before the inserts below, while the end of the buffer is still where this frame's
    // colour data will start.
    PutU32(out, IMGSET_HEADER_SIZE + 4 * k, uint32_t(out.size()));
    PutU32(out, IMGSET_HEADER_SIZE + 4 * (n + k), uint32_t(f.color.size()));
    PutU32(out, IMGSET_HEADER_SIZE + 4 * (2 * n + k), uint32_t(f.alpha.size()));
    size_t at = out.size();
    out.insert(out.end(), f.color.begin(), f.color.end());
    ImgSet_Scramble(out.data() + at, f.color.size());
    // Alpha directly follows colour and has no offset entry: its start is the frame offset plus
    // the colour size. The data pointer is fetched again after the insert, which may have moved
    // the buffer.
    at = out.size();
    out.insert(out.end(), f.alpha.begin(), f.alpha.end());
    ImgSet_Scramble(out.data() + at, f.alpha.size());
  }
  return out;
}

bool ImgSet_EncodeJpeg(const uint8_t* bgra, uint32_t width, uint32_t height, int quality, bool alphaOnly,
                       std::vector<uint8_t>* out) {
  if (!bgra || width == 0 || height == 0) return false;
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);   // the tool's own inputs: a library error ends it
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = alphaOnly ? 1 : 3;
  c.in_color_space = alphaOnly ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on the input colour space, so that must be set first, and the quality
  // afterwards.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  // Sized for three components; an alpha row uses just the first third.
  std::vector<uint8_t> row(size_t(width) * 3);
  for (uint32_t y = 0; y < height; y++) {
    const uint8_t* s = bgra + size_t(y) * width * 4;
    for (uint32_t x = 0; x < width; x++) {
      if (alphaOnly) {
        row[x] = s[x * 4 + 3];
      } else {
        // The source order is blue, green, red, while JCS_RGB wants red first.
        row[x * 3] = s[x * 4 + 2];
        row[x * 3 + 1] = s[x * 4 + 1];
        row[x * 3 + 2] = s[x * 4];
      }
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // The library allocates the output with malloc, and its pointer and size are final only after
  // the compressor has finished. It is therefore copied here and then freed.
  out->assign(mem, mem + size);
  free(mem);
  return true;
}
