// The pack reader's inflate against the bound one-shot decompress: the
// input is a 4-byte output size (bounded) and then a stream, often a real
// zlib stream the input's own bytes were compressed into and then damaged,
// so that both the ends of a stream and arbitrary bytes are met. Both must
// give the same status and, on success, the same bytes.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dialog/plat_dialog.h"
#include "resources/codec.h"
#include "resources/pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool bound = [] {
    Plat_DialogEchoToStderr(false);
    return Codec_BindZlib() == 1;
  }();
  if (!bound || size < 5) return 0;
  const uint8_t mode = data[0];
  uint32_t want = uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16;
  want %= 1u << 18;
  data += 4;
  size -= 4;
  std::vector<uint8_t> stream;
  if (mode & 1) {
    // Compress the bytes, then flip one byte and cut or extend per the mode.
    uLongf n = compressBound(size);
    stream.resize(n);
    if (compress2(stream.data(), &n, data, size, (mode >> 1) % 10) != Z_OK) return 0;
    stream.resize(n);
    if (mode & 0x20) stream[(size_t(mode) * 7919 + want) % stream.size()] ^= uint8_t(1u << (mode >> 5));
    if (mode & 0x40) stream.resize(stream.size() - stream.size() / 8);
    if (mode & 0x80) want = uint32_t(size) + (mode & 0x10 ? 1 : 0) - (mode & 0x08 && size ? 1 : 0);
  } else {
    stream.assign(data, data + size);
  }
  std::vector<uint8_t> a(want + 1, 0xa5), b(want + 1, 0xa5);
  const int expected = Codec_InflateExact(a.data(), want, stream.data(), uint32_t(stream.size()));
  const int got = Pack_Inflate(b.data(), want, stream.data(), uint32_t(stream.size()));
  if (got != expected) abort();
  if (expected == 0 && memcmp(a.data(), b.data(), want) != 0) abort();
  return 0;
}
