#include "resources/res_load.h"

#include "platform/plat_file.h"

bool Res_LoadWholeFile(const char* gamePath, std::vector<uint8_t>* out) {
  return Plat_ReadWholeFile(gamePath, out);
}

uint8_t g_folderWritable = 0;

void Res_TestWritable() {
  // Creating and removing a probe file is the only sure test of a folder
  // that may be read-only for this user.
  const char* probe = "zt_write_test.tmp";
  FILE* f = Plat_FOpen(probe, "wb");
  g_folderWritable = f != nullptr;
  if (f) {
    fclose(f);
    Plat_RemoveFile(probe);
  }
}
