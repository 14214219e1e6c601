// Converts a PNG or BMP image into the engine's own image format.
//   zt_zcg [-k none|zlib|snappy|webp] [-s SPLITROW] [-q QUALITY] INPUT OUTPUT
// The input is read with the engine's own decoders, so the .zcg holds exactly
// the pixels the engine would show for the original.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/mem.h"
#include "graphics/cg_record.h"
#include "platform/dialog/plat_dialog.h"
#include "resources/codec.h"
#include "resources/img_decode.h"
#include "tools/lib/zcg_writer.h"

static int Usage(const char* self) {
  fprintf(stderr, "usage: %s [-k none|zlib|snappy|webp] [-s SPLITROW] [-q QUALITY] INPUT.png|INPUT.bmp OUTPUT.zcg\n",
          self);
  // Status 2 marks a bad command line; main returns 1 when reading, decoding, encoding or writing
  // fails.
  return 2;
}

// Appends the file to out in chunks of up to 64 KiB. fread returns 0 both at the end and on an
// error, so ferror tells them apart; an empty file succeeds and adds nothing.
static bool ReadAll(const char* path, std::vector<uint8_t>* out) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  const bool ok = !ferror(f);
  fclose(f);
  return ok;
}

int main(int argc, char** argv) {
  ZcgWriteOptions opt;
  int i = 1;
  // Options come in pairs before the file names: with "-k zlib a.png b.zcg", argc is 5 and i stops
  // at 3, leaving the two names required below.
  for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
    const char* v = argv[i + 1];
    if (!strcmp(argv[i], "-k")) {
      static const char* const KINDS[] = {"none", "zlib", "snappy", "webp"};
      uint32_t k = 0;
      while (k < 4 && strcmp(v, KINDS[k]) != 0) k++;
      if (k == 4) return Usage(argv[0]);
      // The position in KINDS is the stored value ("zlib" gives 1), so reordering the table
      // changes the kind passed to Zcg_Encode.
      opt.kind = k;
    } else if (!strcmp(argv[i], "-s")) {
      opt.splitRow = atoi(v);
    } else if (!strcmp(argv[i], "-q")) {
      opt.webpQuality = atoi(v);
    } else {
      return Usage(argv[0]);
    }
  }
  if (argc - i != 2) return Usage(argv[0]);
  const char* in = argv[i];
  const char* outPath = argv[i + 1];
  std::vector<uint8_t> file;
  if (!ReadAll(in, &file) || file.size() < 8) {
    fprintf(stderr, "%s: cannot read %s\n", argv[0], in);
    return 1;
  }
  // The size check above keeps these two reads in bounds. Whatever lacks the "BM" signature goes
  // to the decoder as PNG.
  int32_t type = file[0] == 'B' && file[1] == 'M' ? CG_TYPE_BMP : CG_TYPE_PNG;
  if (type == CG_TYPE_PNG) Codec_BindPng();
  // Zeroed because the failure path below hands pixelBuffer to Mem_Free even if decoding never set
  // it.
  CgRecord rec{};
  const int r = Img_DecodeBytes(type, file.data(), uint32_t(file.size()), &rec, in);
  if (r != 0 || !Cg_HasPixels(&rec)) {
    fprintf(stderr, "%s: %s is not a readable PNG or BMP image\n", argv[0], in);
    Mem_Free(rec.pixelBuffer);
    return 1;
  }
  std::vector<uint8_t> zcg;
  const bool ok = Zcg_Encode(reinterpret_cast<const uint8_t*>(rec.pixelBuffer), rec.width, rec.height, opt, &zcg);
  // Released before ok is tested, so success and failure share this one call.
  Mem_Free(rec.pixelBuffer);
  if (!ok || !Zcg_WriteFile(outPath, zcg)) {
    fprintf(stderr, "%s: cannot write %s\n", argv[0], outPath);
    return 1;
  }
  return 0;
}
