/*
 * Encodes a block of four-byte pixels as a header followed by two separately compressed horizontal
 * bands, and writes finished bytes to disk. Zcg_Encode picks the split row, runs CompressPart on
 * each band, then fills the header from the resulting sizes, so both bands must be compressed
 * before the header is written. A failure in either band leaves the caller's output untouched.
 */
#include "tools/lib/zcg_writer.h"

#include <snappy-c.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cstdio>

#include "resources/zcg_format.h"

namespace {

struct WebpSink {
  std::vector<uint8_t>* out;
};

// May be called several times per encode, so it appends; returning 1 tells the encoder to
// continue.
int WebpWrite(const uint8_t* data, size_t size, const WebPPicture* picture) {
  auto* sink = static_cast<WebpSink*>(picture->custom_ptr);
  sink->out->insert(sink->out->end(), data, data + size);
  return 1;
}

bool CompressPart(const uint8_t* src, uint32_t width, uint32_t rows, const ZcgWriteOptions& opt,
                  std::vector<uint8_t>* part) {
  const size_t raw = size_t(width) * rows * 4;
  part->clear();
  switch (opt.kind) {
    case ZCG_KIND_NONE:
      part->assign(src, src + raw);
      return true;
    case ZCG_KIND_ZLIB: {
      uLongf n = compressBound(uLong(raw));
      part->resize(n);
      if (compress2(part->data(), &n, src, uLong(raw), opt.zlibLevel) != Z_OK) return false;
      // The buffer was sized for the worst case; n now holds the real length, which becomes the
      // stored size.
      part->resize(n);
      return true;
    }
    case ZCG_KIND_SNAPPY: {
      size_t n = snappy_max_compressed_length(raw);
      part->resize(n);
      if (snappy_compress(reinterpret_cast<const char*>(src), raw, reinterpret_cast<char*>(part->data()),
                          &n) != SNAPPY_OK)
        return false;
      part->resize(n);
      return true;
    }
    case ZCG_KIND_WEBP: {
      if (rows == 0) return true;  // an empty band is an empty part
      WebPConfig config;
      WebPPicture pic;
      if (!WebPConfigInit(&config) || !WebPPictureInit(&pic)) return false;
      if (opt.webpQuality < 0) {
        config.lossless = 1;
        // Without exact, lossless mode may change the colour values under fully transparent
        // pixels.
        config.exact = 1;
      } else {
        config.quality = float(opt.webpQuality > 100 ? 100 : opt.webpQuality);
      }
      // Must be set before the import, which then fills the ARGB plane instead of converting to
      // YUV.
      pic.use_argb = 1;
      pic.width = int(width);
      pic.height = int(rows);
      if (!WebPPictureImportBGRA(&pic, src, int(width) * 4)) return false;
      WebpSink sink{part};
      pic.writer = WebpWrite;
      pic.custom_ptr = &sink;
      const bool ok = WebPEncode(&config, &pic) != 0;
      WebPPictureFree(&pic);
      return ok;
    }
  }
  return false;
}

}  // namespace

bool Zcg_Encode(const uint8_t* pixels, uint32_t width, uint32_t height, const ZcgWriteOptions& opt,
                std::vector<uint8_t>* out) {
  if (!out || (!pixels && width && height) || width > 8192 || height > 8192 || opt.kind > ZCG_KIND_WEBP)
    return false;
  // A negative splitRow halves the image, rounding down: height 5 gives bands of 2 and 3 rows.
  uint32_t split = opt.splitRow < 0 ? height / 2 : uint32_t(opt.splitRow);
  if (split > height) split = height;
  std::vector<uint8_t> parts[2];
  const uint32_t rows[2] = {split, height - split};
  const uint8_t* src[2] = {pixels, pixels ? pixels + size_t(width) * split * 4 : nullptr};
  for (int i = 0; i < 2; i++)
    if (!CompressPart(src[i], width, rows[i], opt, &parts[i])) return false;
  ZcgHeader h{};
  h.magicOk = true;
  h.width = width;
  h.height = height;
  h.kind = opt.kind;
  for (int i = 0; i < 2; i++) {
    // Fits 32 bits: the 8192 limits cap it at 268435456.
    h.raw[i] = width * rows[i] * 4;
    h.stored[i] = uint32_t(parts[i].size());
  }
  out->assign(ZCG_HEADER_SIZE, 0);
  Zcg_WriteHeader(out->data(), h);
  for (const auto& p : parts) out->insert(out->end(), p.begin(), p.end());
  return true;
}

bool Zcg_WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closing flushes buffered bytes, so its result counts too; it runs even after a short write.
  return fclose(f) == 0 && ok;
}
