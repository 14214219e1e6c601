#include "resources/res_load.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/err.h"
#include "core/mem.h"
#include "core/settings.h"
#include "platform/file/plat_file.h"
#include "resources/locator.h"

constexpr uint32_t ERR_FILE_NOT_FOUND = 104060;

bool Res_LoadWholeFile(const char* gamePath, std::vector<uint8_t>* out, bool report) {
  if (!gamePath || !out) return false;
  ResFileRecord rec{};
  char name[RES_NAME_SIZE];
  const int found = Res_ResolveFile(&rec, name, gamePath, RES_KIND_ANY);
  if (found != 0) {
    // -1: the locator has reported what went wrong; one report is enough.
    if (found == 1 && report) Err_ReportFmt(ERR_FILE_NOT_FOUND, 1, gamePath);
    return false;
  }
  if (Res_LoadFile(&rec, name, 0, 0) != 0) {
    // The reader has reported; a buffer it left behind is the caller's.
    Mem_Free(rec.data);
    return false;
  }
  out->assign(rec.data, rec.data + rec.size);
  Mem_Free(rec.data);
  return true;
}

bool Res_LoadWholeFile(const char* gamePath, std::vector<uint8_t>* out) {
  return Res_LoadWholeFile(gamePath, out, false);
}

void Res_TestWritable() {
  // Creating and removing a new file is the only sure test of a folder that
  // may be read-only for this user.
  std::string folder = g_projectFolder[0] ? Plat_RealPath(g_projectFolder) : std::string(".");
  if (folder.empty()) folder = ".";
  std::string path = folder + "/iniXXXXXX";
  int fd = mkstemp(path.data());
  bool ok = fd >= 0;
  if (ok) {
    close(fd);
    FILE* f = fopen(path.c_str(), "wb");
    ok = f != nullptr;
    if (f) ok = fclose(f) == 0 && ok;
    ok = unlink(path.c_str()) == 0 && ok;
  }
  g_folderNotWritable = ok ? 0 : 1;
}
