// Inflating a pack entry's zlib stream. The answers are those of the bound
// one-shot decompress (Codec_InflateExact); the work is less: each reading
// thread keeps one inflate state instead of allocating a new one (and its
// window) per entry, and the stream's Adler-32 is checked here, sixteen
// bytes at a time, instead of byte by byte inside the library.
#include <zlib.h>

#include <cstring>

#include "resources/codec.h"
#include "resources/pack.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static constexpr uint32_t ADLER_BASE = 65521;
// The most bytes after which the sums still fit 32 bits before reduction.
static constexpr size_t ADLER_NMAX = 5552;

uint32_t Pack_Adler32(uint32_t adler, const uint8_t* p, size_t n) {
  uint32_t a = adler & 0xffff, b = adler >> 16;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i weightsFirst = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i weightsLast = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  while (n >= 16) {
    const size_t blocks = (n < ADLER_NMAX ? n : ADLER_NMAX) / 16;
    n -= blocks * 16;
    // Over a run of 16-byte blocks: a grows by every byte; b by 16 times the
    // a each block starts from, plus each byte weighted by how many of the
    // block's sums it enters (16 for the first byte, 1 for the last).
    __m128i sums = zero;     // bytes so far, two 64-bit halves
    __m128i earlier = zero;  // per block, the bytes before it, added up
    __m128i weighted = zero;
    for (size_t k = 0; k < blocks; k++, p += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      earlier = _mm_add_epi64(earlier, sums);
      sums = _mm_add_epi64(sums, _mm_sad_epu8(v, zero));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weightsFirst));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weightsLast));
    }
    uint64_t s[2], e[2];
    uint32_t w[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s), sums);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(e), earlier);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), weighted);
    const uint64_t bb = uint64_t(b) + uint64_t(a) * 16 * blocks + 16 * (e[0] + e[1]) + w[0] + w[1] + w[2] + w[3];
    a = uint32_t((a + s[0] + s[1]) % ADLER_BASE);
    b = uint32_t(bb % ADLER_BASE);
  }
#endif
  while (n > 0) {
    size_t run = n < ADLER_NMAX ? n : ADLER_NMAX;
    n -= run;
    while (run--) {
      a += *p++;
      b += a;
    }
    a %= ADLER_BASE;
    b %= ADLER_BASE;
  }
  return b << 16 | a;
}

namespace {
// One inflate state per reading thread, ended with the thread.
struct KeptInflate {
  z_stream stream{};
  bool ready = false;
  ~KeptInflate() {
    if (ready) inflateEnd(&stream);
  }
};
thread_local KeptInflate t_inflate;
}  // namespace

int Pack_Inflate(uint8_t* dst, uint32_t size, const uint8_t* src, uint32_t srcLen) {
  // Without the bound library there is nothing to inflate with; an empty
  // result is rare enough to take the one-shot path's own handling.
  if (!g_zlibUncompress || size == 0) return Codec_InflateExact(dst, size, src, srcLen);
  KeptInflate& k = t_inflate;
  z_stream& z = k.stream;
  if (!k.ready) {
    z = z_stream{};
    if (inflateInit(&z) != Z_OK) return Z_MEM_ERROR;
    k.ready = true;
  } else if (inflateReset(&z) != Z_OK) {
    return Z_STREAM_ERROR;
  }
  // The check value is compared below, over the whole output at once.
  inflateValidate(&z, 0);
  z.next_in = const_cast<Bytef*>(src);
  z.avail_in = srcLen;
  z.next_out = dst;
  z.avail_out = size;
  int err;
  do err = inflate(&z, Z_NO_FLUSH);
  while (err == Z_OK);
  // As the one-shot decompress answers: a preset dictionary is a data
  // error, and so is input that ends while output room is left; a full
  // output before the stream's end is a buffer too small.
  if (err == Z_NEED_DICT) return Z_DATA_ERROR;
  if (err == Z_BUF_ERROR) return z.avail_out ? Z_DATA_ERROR : Z_BUF_ERROR;
  if (err != Z_STREAM_END) return err;
  if (z.total_out != size) return Z_DATA_ERROR;
  // The trailer is the last four bytes the stream took, most significant
  // first.
  const uint8_t* t = z.next_in - 4;
  const uint32_t stored = uint32_t(t[0]) << 24 | uint32_t(t[1]) << 16 | uint32_t(t[2]) << 8 | t[3];
  return Pack_Adler32(1, dst, size) == stored ? Z_OK : Z_DATA_ERROR;
}
