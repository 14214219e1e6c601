// Image decoding through the engine's decoders against the libraries called
// directly (libpng, libjpeg-turbo), and the engine's own format with two
// workers against one. Each run decodes a 1920 x 1080 picture into a new
// pixel buffer, as a load does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "core/app.h"
#include "core/mem.h"
#include "graphics/cg_record.h"
#include "graphics/worker_pool.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/library/plat_library.h"
#include "resources/codec.h"
#include "resources/img_decode.h"
#include "resources/zcg_format.h"
#include "tools/lib/zcg_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int W = 1920, H = 1080;

// A photograph stand-in: smooth gradients, a few hard edges and fine noise,
// so that neither codec sees a trivial picture.
const std::vector<uint32_t>& Picture() {
  // Built on the first call and shared afterwards. The benchmarks fetch their encoded file before
  // the timed loop, so neither drawing nor encoding is measured.
  static const std::vector<uint32_t> px = [] {
    std::vector<uint32_t> p(size_t(W) * H);
    uint32_t seed = 1;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        seed = seed * 1664525u + 1013904223u;
        // The top four bits of the generator give noise from 0 to 15, added to green and blue but
        // not to red.
        const uint32_t n = (seed >> 28);
        // Flipping bit 0x40 on alternate 160 x 120 tiles makes the hard edges. At x = 160, y = 0
        // the gradient value 21 becomes 85.
        const uint32_t r = uint32_t((x * 255) / W) ^ ((x / 160 + y / 120) % 2 ? 0x40 : 0);
        const uint32_t g = uint32_t((y * 255) / H) + n;
        const uint32_t b = uint32_t(((x + y) * 255) / (W + H)) + n;
        // The masks let bright values wrap: green 254 plus noise 15 is 269 and is stored as 13,
        // instead of spilling into the red byte.
        p[size_t(y) * W + x] = 0xff000000u | (r & 255) << 16 | (g & 255) << 8 | (b & 255);
      }
    return p;
  }();
  return px;
}

const Bytes& PngFile() {
  static const Bytes file = [] {
    png_image img;
    memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = W;
    img.height = H;
    img.format = PNG_FORMAT_BGR;
    std::vector<uint8_t> bgr(size_t(W) * H * 3);
    // Takes the low three bytes of each pixel, which are blue, green and red in little-endian
    // memory. Alpha is left out, so the file has three channels and a decoder has to supply the
    // fourth.
    for (size_t i = 0; i < size_t(W) * H; i++) memcpy(&bgr[i * 3], &Picture()[i], 3);
    png_alloc_size_t n = 0;
    // With a null buffer this call only computes the size. The second call writes the file and
    // sets n to the bytes really used, to which the buffer is then trimmed.
    png_image_write_to_memory(&img, nullptr, &n, 0, bgr.data(), 0, nullptr);
    Bytes out(n);
    png_image_write_to_memory(&img, out.data(), &n, 0, bgr.data(), 0, nullptr);
    out.resize(n);
    return out;
  }();
  return file;
}

const Bytes& JpegFile() {
  static const Bytes file = [] {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error manager must be in place before jpeg_create_compress, which may already report
    // through it. The standard one ends the process on a fatal error, so no call below checks for
    // failure.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // Starting from a null pointer and size 0, the library allocates and grows the buffer itself.
    // Pointer and size are final only after jpeg_finish_compress, and the caller has to free the
    // memory.
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = W;
    c.image_height = H;
    c.input_components = 4;
    // A libjpeg-turbo colour space that reads the engine's pixels directly and ignores their
    // fourth byte. It must be set before jpeg_set_defaults, which derives the file's colour space
    // from it.
    c.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
      JSAMPROW row = const_cast<JSAMPROW>(reinterpret_cast<const uint8_t*>(&Picture()[size_t(c.next_scanline) * W]));
      jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    Bytes out(mem, mem + size);
    jpeg_destroy_compress(&c);
    free(mem);
    return out;
  }();
  return file;
}

// The static initialiser runs its steps on the first call only. RunEngine calls this ahead of its
// loop, so binding the codec libraries never counts as decoding time.
void Quiet() {
  static bool once = [] {
    Plat_DialogEchoToStderr(false);
    Plat_ResetLibraries();
    Codec_BindZlib();
    Codec_BindPng();
    Codec_BindSnappy();
    Webp_Bind();
    return true;
  }();
  (void)once;
}

// Times Img_DecodeBytes on a file held in memory. One record passes through all iterations, and
// the buffer it holds at the end is freed after the loop. A nonzero result marks the run as failed
// and leaves the loop.
void RunEngine(benchmark::State& state, int32_t type, const Bytes& file) {
  Quiet();
  CgRecord rec{};
  for (auto _ : state) {
    if (Img_DecodeBytes(type, file.data(), uint32_t(file.size()), &rec, "bench") != 0) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(rec.pixelBuffer);
  }
  Mem_Free(rec.pixelBuffer);
  state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
}

void BM_PngEngine(benchmark::State& state) { RunEngine(state, CG_TYPE_PNG, PngFile()); }

struct PngMem {
  const Bytes* file;
  size_t pos;
};
// Serves libpng from memory. pos never passes the file size, so the subtraction cannot wrap, and
// comparing n with the remainder avoids an overflowing sum. png_error does not return, so the copy
// runs only when enough bytes are left.
void PngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* m = static_cast<PngMem*>(png_get_io_ptr(png));
  if (n > m->file->size() - m->pos) png_error(png, "short");
  memcpy(out, m->file->data() + m->pos, n);
  m->pos += n;
}

// libpng straight into a new blue, green, red, alpha buffer.
void BM_PngLibpng(benchmark::State& state) {
  const Bytes& file = PngFile();
  for (auto _ : state) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    PngMem mem{&file, 0};
    png_set_read_fn(png, &mem, PngRead);
    png_read_info(png, info);
    const uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    // Both conversions must be requested before png_read_update_info, which works out the row
    // layout from them. They turn the file's three channels into four bytes per pixel with alpha
    // 0xff last.
    png_set_bgr(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    // The size includes a spare row and pixel, as the engine's pixel buffers have: 1920 * 1081 * 4
    // + 4 = 8302084 bytes. Allocation and clearing are part of the measured time.
    uint8_t* px = static_cast<uint8_t*>(calloc(size_t(w) * (h + 1) * 4 + 4, 1));
    std::vector<png_bytep> rows(h);
    for (uint32_t y = 0; y < h; y++) rows[y] = px + size_t(y) * w * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(px);
    free(px);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
}

void BM_JpegEngine(benchmark::State& state) { RunEngine(state, CG_TYPE_JPEG, JpegFile()); }

// libjpeg-turbo straight into a new blue, green, red, alpha buffer.
void BM_JpegLibjpeg(benchmark::State& state) {
  const Bytes& file = JpegFile();
  for (auto _ : state) {
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), file.size());
    jpeg_read_header(&d, TRUE);
    // Set between the two calls around it: jpeg_read_header would overwrite the choice with its
    // default, and jpeg_start_decompress fixes the output format. libjpeg-turbo fills alpha with
    // 0xff here.
    d.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&d);
    const uint32_t w = d.output_width, h = d.output_height;
    uint8_t* px = static_cast<uint8_t*>(calloc(size_t(w) * (h + 1) * 4 + 4, 1));
    // jpeg_read_scanlines advances output_scanline, which both picks the target row and ends the
    // loop. jpeg_finish_decompress needs every row to have been read.
    while (d.output_scanline < h) {
      JSAMPROW row = px + size_t(d.output_scanline) * w * 4;
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    benchmark::DoNotOptimize(px);
    free(px);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
}

// Args: compression kind, workers (1 on this thread, 2 pool workers).
void BM_ZcgDecode(benchmark::State& state) {
  Quiet();
  // Encoded files are kept by kind, so the runs with one and two workers decode the same bytes and
  // encoding happens once, before the timing. The kind is used directly as an index and must stay
  // below 4.
  static Bytes files[4];
  const uint32_t kind = uint32_t(state.range(0));
  if (files[kind].empty()) {
    ZcgWriteOptions opt;
    opt.kind = kind;
    Zcg_Encode(reinterpret_cast<const uint8_t*>(Picture().data()), W, H, opt, &files[kind]);
  }
  const int8_t saved = g_workerCount;
  g_workerCount = int8_t(state.range(1));
  // With one worker the pool is not started and decoding stays on the calling thread. Only the run
  // with two needs the threads.
  if (g_workerCount >= 2 && Pool_StartWorkers() != 0) state.SkipWithError("no workers");
  RunEngine(state, CG_TYPE_ZCG, files[kind]);
  Pool_StopWorkers();
  g_workerCount = saved;
}

BENCHMARK(BM_PngEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegLibjpeg)->Unit(benchmark::kMillisecond);
// Four kinds times two worker counts make eight runs. Real time is used because processor time of
// the calling thread would miss what the pool workers do.
BENCHMARK(BM_ZcgDecode)
    ->ArgsProduct({{ZCG_KIND_NONE, ZCG_KIND_ZLIB, ZCG_KIND_SNAPPY, ZCG_KIND_WEBP}, {1, 2}})
    ->ArgNames({"kind", "workers"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
