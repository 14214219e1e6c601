// The engine's own image format: two independently compressed parts, decoded
// on the calling thread or by two pixel workers at once.
#include <cstring>

#include "core/app.h"
#include "core/err.h"
#include "graphics/cg_record.h"
#include "graphics/worker_pool.h"
#include "resources/codec.h"
#include "resources/img_decode.h"
#include "resources/zcg_format.h"

namespace {

const char MSG_PART_FAILED[2][32] = {"Uncompress Status Error 1.", "Uncompress Status Error 2."};

// One part, after its sizes were checked against the header and the file:
// src holds `stored` bytes, dst has room for `raw`.
struct ZcgPart {
  const uint8_t* src;
  uint32_t stored;
  uint8_t* dst;
  uint32_t raw;
};

// 0 when the part decoded completely.
int DecodePart(uint32_t kind, const ZcgPart& p, uint32_t width) {
  switch (kind) {
    case ZCG_KIND_NONE:
      memcpy(p.dst, p.src, p.raw);
      return 0;
    case ZCG_KIND_ZLIB:
      return Codec_InflateExact(p.dst, p.raw, p.src, p.stored);
    case ZCG_KIND_SNAPPY:
      return Codec_SnpUncompressExact(p.dst, p.raw, p.src, p.stored);
    case ZCG_KIND_WEBP: {
      // The band's own size places it; it must span the image's width and fit
      // into the part's share of the buffer.
      int w = 0, h = 0;
      if (!g_webpGetSize || !g_webpDecode || !g_webpGetSize(p.src, p.stored, &w, &h)) return -1;
      if (w <= 0 || h <= 0 || uint32_t(w) != width || uint64_t(w) * uint64_t(h) * 4 > p.raw) return -1;
      return g_webpDecode(p.src, p.dst, p.stored, w, h) ? 0 : -1;
    }
  }
  return 0;
}

// Whether `stored` compressed bytes can hold `raw` bytes at all: deflate
// expands at most about 1032 to 1 and Snappy about 21 to 1, so a part that
// claims more is refused before the image is allocated. (A WebP band of one
// colour is tiny at any size: its own header is checked when it decodes.)
bool CanExpandTo(uint32_t kind, uint32_t stored, uint32_t raw) {
  if (kind == ZCG_KIND_ZLIB) return raw <= uint64_t(stored) * 1100 + 4096;
  if (kind == ZCG_KIND_SNAPPY) return raw <= uint64_t(stored) * 22 + 64;
  return true;
}

}  // namespace

void Zcg_DecodeBody(int32_t kind, const DecodeJob* job) {
  if (!job || kind < POOL_JOB_DECODE_FIRST || kind > POOL_JOB_DECODE_LAST || !job->dst || !job->src)
    return;
  // Failures are not reported from a worker: the part's rows stay as they
  // were (zero, so transparent).
  ZcgPart p{job->src, uint32_t(job->values[1]), job->dst, uint32_t(job->values[0])};
  DecodePart(uint32_t(kind - POOL_JOB_DECODE_FIRST), p, uint32_t(job->width));
}

// The pool calls this module's body for its decode jobs.
static const bool s_bodyInstalled = (g_poolDecodeBody = Zcg_DecodeBody, true);

int Img_DecodeZcgBytes(const uint8_t* data, uint32_t size, CgRecord* target, const char* name) {
  (void)s_bodyInstalled;
  ZcgHeader h;
  if (!Zcg_ReadHeader(data, size, &h)) {
    // Not even a header: there is nothing to go on with.
    Err_ShowBox("", "%s", IMG_MSG_FILE_CHECK);
    return -1;
  }
  if (!h.magicOk) Err_ShowBox("", "%s", IMG_MSG_FILE_CHECK);
  if (!Cg_ImageSizeAllowed(h.width, h.height)) {
    Err_ReportAtLineFmt(IMG_ERR_TOO_LARGE, 1, Img_Name(name));
    return -1;
  }
  const bool decodes = h.kind <= ZCG_KIND_WEBP;
  if (h.kind == ZCG_KIND_WEBP && !g_webpAvailable) {
    Err_ShowBox("", "%s", IMG_MSG_WEBP_MISSING);
    return -1;
  }

  // No size in the header is trusted: the parts must lie inside the file and
  // together fill exactly the image, so no part can write past the buffer or
  // read past the data. They are checked before the pixels are allocated: a
  // header of a few bytes may claim 8192 x 8192.
  const uint64_t total = uint64_t(h.width) * h.height * 4;
  const uint64_t avail = size - ZCG_HEADER_SIZE;
  int bad = -1;
  if (!decodes) {
    // Another kind reads nothing of the file: an image of its size is made.
  } else if (h.raw[0] > total || h.stored[0] > avail) bad = 0;
  else if (h.raw[0] + uint64_t(h.raw[1]) != total || h.stored[1] > avail - h.stored[0]) bad = 1;
  else if (h.kind == ZCG_KIND_NONE && h.raw[0] > h.stored[0]) bad = 0;
  else if (h.kind == ZCG_KIND_NONE && h.raw[1] > h.stored[1]) bad = 1;
  else if (!CanExpandTo(h.kind, h.stored[0], h.raw[0])) bad = 0;
  else if (!CanExpandTo(h.kind, h.stored[1], h.raw[1])) bad = 1;
  if (bad >= 0) {
    Err_ShowBox("", "%s", MSG_PART_FAILED[bad]);
    return -1;
  }

  if (!Img_SetTargetSize(target, h.width, h.height, name)) return -1;
  target->hasAlpha = 1;
  if (!decodes) return 0;

  uint8_t* px = reinterpret_cast<uint8_t*>(target->pixelBuffer);
  const uint8_t* body = data + ZCG_HEADER_SIZE;
  const ZcgPart parts[2] = {{body, h.stored[0], px, h.raw[0]},
                            {body + h.stored[0], h.stored[1], px + h.raw[0], h.raw[1]}};

  if (g_workerCount >= 2) {
    const int32_t kinds[2] = {int32_t(POOL_JOB_DECODE_FIRST + h.kind),
                              int32_t(POOL_JOB_DECODE_FIRST + h.kind)};
    DecodeJob halves[2] = {};
    for (int i = 0; i < 2; i++) {
      halves[i].values[0] = int32_t(parts[i].raw);
      halves[i].values[1] = int32_t(parts[i].stored);
      halves[i].values[2] = i;
      halves[i].width = int32_t(h.width);
      halves[i].height = int32_t(h.height);
      halves[i].dst = parts[i].dst;
      halves[i].src = parts[i].src;
    }
    Pool_DecodeHalves(kinds, halves);
    return 0;
  }

  if (h.kind == ZCG_KIND_NONE) {
    memcpy(px, body, size_t(total));  // within the file: checked above
    return 0;
  }
  for (int i = 0; i < 2; i++) {
    const int status = DecodePart(h.kind, parts[i], h.width);
    // WebP statuses are not checked: a damaged band stays transparent.
    if (status != 0 && h.kind != ZCG_KIND_WEBP) {
      Err_ShowBox("", "%s", MSG_PART_FAILED[i]);
      return -1;
    }
  }
  return 0;
}
