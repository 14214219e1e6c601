// Writes the resource record of an engine file: the offset of the appended
// block (ZT_RES 201) and the ZT_BIN 148 value.
//   zt_exeres ENGINE --plain            nothing appended: ZT_RES = file size
//   zt_exeres ENGINE --appended OFFSET  a block starts at OFFSET
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/plat_exeres.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s ENGINE --plain | --appended OFFSET\n", argv[0]);
    return 2;
  }
  FILE* f = fopen(argv[1], "r+b");
  if (!f) {
    perror(argv[1]);
    return 1;
  }
  std::vector<char> data;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  long found = -1;
  for (size_t i = 0; i + sizeof(PlatExeResRecord) <= data.size(); i++) {
    if (memcmp(&data[i], PLAT_EXERES_MARKER, sizeof PLAT_EXERES_MARKER) != 0) continue;
    // The marker text also shows up in debug information; only the record
    // itself carries flag words of 0 or 1 and a small size.
    PlatExeResRecord probe;
    memcpy(&probe, &data[i], sizeof probe);
    if (probe.hasRes201 <= 1 && probe.hasBin148 <= 1 && probe.bin148Size <= sizeof probe.bin148) {
      if (found >= 0) {
        fprintf(stderr, "%s: the resource record appears twice\n", argv[1]);
        fclose(f);
        return 1;
      }
      found = long(i);
    }
  }
  if (found < 0) {
    fprintf(stderr, "%s: no resource record found\n", argv[1]);
    fclose(f);
    return 1;
  }
  PlatExeResRecord rec;
  memcpy(&rec, &data[size_t(found)], sizeof rec);
  rec.hasRes201 = 1;
  if (strcmp(argv[2], "--plain") == 0) {
    rec.res201 = uint32_t(data.size());
  } else if (strcmp(argv[2], "--appended") == 0 && argc > 3) {
    rec.res201 = uint32_t(strtoul(argv[3], nullptr, 0));
  } else {
    fprintf(stderr, "unknown option %s\n", argv[2]);
    fclose(f);
    return 2;
  }
  fseek(f, found, SEEK_SET);
  fwrite(&rec, sizeof rec, 1, f);
  fclose(f);
  return 0;
}
