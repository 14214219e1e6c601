// The packs of a game folder: several packs in the folder and its "pac"
// folders (any letter case, nested), update packs, files that only look like
// packs. The walk registers them, the index is built over all of them (update
// packs overriding earlier entries), and every entry is then looked up by its
// stored name and read. Parts (see fuzz_support.h): part 0 places the packs,
// two bytes each (folder, file name, from the tables below); parts 1 to 6 are
// the packs' bytes.
#include <cstring>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/err.h"
#include "core/mem.h"
#include "core/settings.h"
#include "core/str.h"
#include "fuzz/fuzz_support.h"
#include "platform/plat_backend.h"
#include "platform/dialog/plat_dialog.h"
#include "resources/codec.h"
#include "resources/pack.h"
#include "resources/pack_index.h"

static const char* const FOLDERS[] = {"", "pac/", "PAC/", "pac/pac/", "Pac/pAc/", "pac/pac/pac/", "other/", "pac/x/"};
static const char* const NAMES[] = {"a.zpf",       "B.ZPF",        "data.zpf",   "update1.zpf",
                                    "UPDATE2.ZPF", "update9.zpf",  "a.zpx",      "update10.zpf",
                                    "update0.zpf", "upd@te1.zpf",  "z.Zpf",      "pac"};
constexpr int PACKS = 6;

static FuzzScratch s_dir;

static void LookUpAndRead() {
  for (uint32_t i = 0; i < g_packFileCount && i < 64; i++) {
    PackStream s;
    if (Pack_OpenForRead(&s, int(g_packOwner[i])) != 0) continue;
    uint8_t lengthByte = 0, stored[PACK_MAX_NAME];
    std::string name;
    if (Pack_Seek(&s, g_packEntryOffsets[i]) && Pack_ReadU8(&s, &lengthByte)) {
      uint32_t n = Pack_DescrambleLength(lengthByte);
      if (n <= PACK_MAX_NAME && Pack_ReadBytes(&s, stored, n)) {
        name.resize(n);
        Pack_DescrambleName(stored, n, name.data());
      }
    }
    Pack_Close(&s);
    if (name.empty() || name.find('\0') != std::string::npos) continue;
    Pack_LowerName(name.data(), name.size());
    ResFileRecord rec{};
    if (Pack_FindEntry(&rec, name.c_str()) == 2) {
      Pack_ReadEntry(&rec, name.c_str());
      Mem_Free(rec.data);
    }
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (s_dir.path.empty()) {
    s_dir.Make("pack_folder_fuzz");
    Plat_UseBackend(Plat_HeadlessBackend());
    Plat_DialogEchoToStderr(false);
    Codec_BindZlib();
    std::string folder = s_dir.path + "/";
    Str_Copy(g_exeFolderReal, REAL_PATH_BUF, folder.c_str());
  }
  auto parts = Fuzz_SplitParts(data, size, PACKS + 1);
  s_dir.Clear();
  const std::vector<uint8_t>& place = parts[0];
  for (int p = 0; p < PACKS; p++) {
    if (parts[p + 1].empty()) continue;
    uint8_t f = size_t(2 * p) < place.size() ? place[2 * p] : 0;
    uint8_t n = size_t(2 * p + 1) < place.size() ? place[2 * p + 1] : uint8_t(p);
    std::string rel = std::string(FOLDERS[f % std::size(FOLDERS)]) + NAMES[n % std::size(NAMES)];
    s_dir.Write(rel, parts[p + 1]);  // a name taken twice keeps the later pack
  }

  Err_ResetForTest();
  Plat_DialogLogClear();
  g_quitRequested = 0;
  g_releaseData = 0;
  g_singleFile = 0;
  s_dir.Enter();
  if (Pack_BuildIndex() == 0) {
    for (uint32_t i = 1; i < g_packFileCount; i++)
      if (g_packHashes[i - 1] > g_packHashes[i]) __builtin_trap();
    LookUpAndRead();
  }
  Pack_ResetIndex();
  s_dir.Leave();
  g_releaseData = 0;
  return 0;
}
