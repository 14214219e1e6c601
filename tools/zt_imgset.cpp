// zt_imgset: writes an image-set file from PNG frames.
//   zt_imgset [-a MODE] [-v A,B,C] [-q QUALITY] out frame.png...
// MODE 0 (default) stores no alpha; any other mode stores each frame's alpha
// channel as a grayscale JPEG (mode 1 marks the frames as transparent).
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/lib/image_set_writer.h"

// Decodes each PNG to BGRA, encodes it as one or two JPEGs and collects the results in
// command-line order. The packed file is built in memory and the output is opened only after every
// frame has succeeded, so a bad PNG leaves an existing output file untouched.
static bool ReadPng(const char* path, std::vector<uint8_t>* px, uint32_t* w, uint32_t* h) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path)) return false;
  // The format must be set between the begin and finish calls, since PNG_IMAGE_SIZE depends on it:
  // at four bytes per pixel, a 10x5 image needs 200 bytes.
  img.format = PNG_FORMAT_BGRA;
  px->resize(PNG_IMAGE_SIZE(img));
  *w = img.width;
  *h = img.height;
  return png_image_finish_read(&img, nullptr, px->data(), 0, nullptr) != 0;
}

int main(int argc, char** argv) {
  uint32_t mode = 0, a = 0, b = 0, c = 0;
  int quality = 90;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; i += 2) {
    if (i + 1 >= argc) break;
    if (!strcmp(argv[i], "-a")) mode = uint32_t(strtoul(argv[i + 1], nullptr, 10));
    else if (!strcmp(argv[i], "-q")) quality = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "-v")) sscanf(argv[i + 1], "%u,%u,%u", &a, &b, &c);
    else break;
  }
  if (argc - i < 2 || quality < 1 || quality > 100) {
    fprintf(stderr, "usage: zt_imgset [-a mode] [-v A,B,C] [-q quality] out frame.png...\n");
    return 2;
  }
  const char* outPath = argv[i++];
  std::vector<ImgSetFrame> frames;
  for (; i < argc; i++) {
    std::vector<uint8_t> px;
    uint32_t w, h;
    if (!ReadPng(argv[i], &px, &w, &h)) {
      fprintf(stderr, "zt_imgset: %s: not a readable PNG\n", argv[i]);
      return 1;
    }
    ImgSetFrame f;
    // With mode 0 the second encode is short-circuited, so f.alpha stays as constructed.
    if (!ImgSet_EncodeJpeg(px.data(), w, h, quality, false, &f.color) ||
        (mode != 0 && !ImgSet_EncodeJpeg(px.data(), w, h, quality, true, &f.alpha))) {
      fprintf(stderr, "zt_imgset: %s: cannot encode\n", argv[i]);
      return 1;
    }
    frames.push_back(std::move(f));
  }
  std::vector<uint8_t> file = ImgSet_Build(frames, mode, a, b, c);
  FILE* f = fopen(outPath, "wb");
  // Closing is part of the check because buffered bytes may only reach the disk, and fail, at that
  // point.
  if (!f || fwrite(file.data(), 1, file.size(), f) != file.size() || fclose(f) != 0) {
    fprintf(stderr, "zt_imgset: %s: cannot write\n", outPath);
    return 1;
  }
  return 0;
}
