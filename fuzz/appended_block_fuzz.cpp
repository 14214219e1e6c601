// The engine file as start-up reads it: the resource record (the appended
// block's offset, ZT_BIN 148), the appended block's header and, when a pack
// follows it, that pack's index and entries. The packer's own search for the
// record in an engine image runs over the same bytes. Two parts (see
// fuzz_support.h): the resource record (its marker is always there: the
// engine finds it by symbol, not by search) and the engine file.
#include <cstring>
#include <string>
#include <vector>

#include "core/app.h"
#include "app/app.h"
#include "core/err.h"
#include "core/mem.h"
#include "core/settings.h"
#include "core/str.h"
#include "fuzz/fuzz_support.h"
#include "platform/plat_backend.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/exeres/plat_exeres.h"
#include "resources/codec.h"
#include "resources/pack.h"
#include "resources/pack_index.h"
#include "tools/lib/exeres_writer.h"

static FuzzScratch s_dir;

static void ReadEntries() {
  for (uint32_t i = 0; i < g_packFileCount && i < 64; i++) {
    PackStream s;
    if (Pack_OpenForRead(&s, int(g_packOwner[i])) != 0) continue;
    uint8_t lengthByte = 0;
    uint64_t pos = 0;
    if (Pack_Seek(&s, g_packEntryOffsets[i]) && Pack_ReadU8(&s, &lengthByte))
      pos = uint64_t(g_packEntryOffsets[i]) + 1 + Pack_DescrambleLength(lengthByte) + 1;
    Pack_Close(&s);
    ResFileRecord rec{};
    rec.packNumber = int32_t(g_packOwner[i]);
    rec.packHeaderPos = pos;
    Pack_ReadEntry(&rec, "fuzz");
    Mem_Free(rec.data);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (s_dir.path.empty()) {
    s_dir.Make("appended_fuzz");
    Plat_UseBackend(Plat_HeadlessBackend());
    Plat_DialogEchoToStderr(false);
    Codec_BindZlib();
    std::string exe = s_dir.path + "/engine";
    Str_Copy(g_exePathReal, REAL_PATH_BUF, exe.c_str());
    Str_Copy(g_exePath, PATH_BUF, "\\game\\engine");
  }
  auto parts = Fuzz_SplitParts(data, size, 2);
  PlatExeResRecord rec{};
  if (!parts[0].empty()) memcpy(&rec, parts[0].data(), std::min(parts[0].size(), sizeof rec));
  memcpy(rec.marker, PLAT_EXERES_MARKER, sizeof rec.marker);
  Plat_SetExeResources(&rec);
  if (!s_dir.Write("engine", parts[1])) abort();

  Err_ResetForTest();
  Plat_DialogLogClear();
  g_quitRequested = 0;
  g_releaseData = g_singleFile = g_screenSaver = 0;
  g_appendedOffset = 0;
  g_embeddedPackOffset = 0;

  App_GetBinResourceSize();
  int8_t appended = App_CheckAppendedData();
  if (appended == 1) {
    if (!g_singleFile || !g_releaseData) __builtin_trap();
    if (Pack_BuildIndex() == 0) ReadEntries();
    Pack_ResetIndex();
  }
  std::string err;
  std::vector<uint8_t> image = parts[1];
  if (ExeRes_FindRecord(image, &err) >= 0) ExeRes_PatchImage(&image, 0x1234, &err);

  g_releaseData = g_singleFile = g_screenSaver = 0;
  Plat_SetExeResources(nullptr);
  return 0;
}
