// Writes the resource record of an engine file: the offset of the appended
// block (ZT_RES 201).
//   zt_exeres ENGINE --plain            nothing appended: ZT_RES = file size
//   zt_exeres ENGINE --appended OFFSET  a block starts at OFFSET
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/lib/exeres_writer.h"

static int Usage(const char* self) {
  fprintf(stderr, "usage: %s ENGINE --plain | --appended OFFSET\n", self);
  return 2;
}

int main(int argc, char** argv) {
  if (argc < 3) return Usage(argv[0]);
  bool plain = false;
  uint32_t offset = 0;
  if (strcmp(argv[2], "--plain") == 0 && argc == 3) {
    plain = true;
  } else if (strcmp(argv[2], "--appended") == 0 && argc == 4) {
    char* end = nullptr;
    errno = 0;
    unsigned long long v = strtoull(argv[3], &end, 0);
    if (argv[3][0] == '-' || end == argv[3] || *end || errno || v == 0 || v > 0xffffffffull) {
      fprintf(stderr, "%s: bad offset %s (1 to 4294967295)\n", argv[0], argv[3]);
      return 2;
    }
    offset = uint32_t(v);
  } else {
    return Usage(argv[0]);
  }
  std::string err;
  if (!ExeRes_PatchFile(argv[1], plain, offset, &err)) {
    fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], err.c_str());
    return 1;
  }
  return 0;
}
