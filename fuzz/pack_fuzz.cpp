// Packs from outside: the input is one pack file in an otherwise empty game
// folder. The index is built over it, and every entry it admits is read (as
// is one entry header at a position the input chooses), so both the index
// walk and the entry reader see arbitrary bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/app.h"
#include "core/err.h"
#include "core/mem.h"
#include "platform/dialog/plat_dialog.h"
#include "resources/codec.h"
#include "resources/pack.h"
#include "resources/pack_index.h"

#include "fuzz/fuzz_support.h"

// The game folder: each input runs in it, and the fuzzer gets its own folder
// back before it reads the next seed or writes a new one (corpus folders
// given relatively still work). Removed when the run ends.
static FuzzScratch s_game;

static void Prepare() {
  if (!s_game.path.empty()) return;
  s_game.Make("pack_fuzz");
  Plat_DialogEchoToStderr(false);
  Codec_BindZlib();
}

// Enters the game folder for one input and leaves it at the end.
struct InGameFolder {
  InGameFolder() { s_game.Enter(); }
  ~InGameFolder() { s_game.Leave(); }
};

static void ReadOne(int pack, uint64_t headerPos) {
  ResFileRecord rec{};
  rec.packNumber = pack;
  rec.packHeaderPos = headerPos;
  Pack_ReadEntry(&rec, "fuzz");
  Mem_Free(rec.data);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Prepare();
  InGameFolder inFolder;
  FILE* f = fopen("game.zpf", "wb");
  if (!f) abort();
  if (size) fwrite(data, 1, size, f);
  fclose(f);

  Err_ResetForTest();
  Plat_DialogLogClear();
  g_quitRequested = 0;
  g_releaseData = 0;
  g_singleFile = 0;
  Pack_BuildIndex();

  for (uint32_t i = 0; i < g_packFileCount && i < 64; i++) {
    PackStream s;
    if (Pack_OpenForRead(&s, int(g_packOwner[i])) != 0) continue;
    uint8_t lengthByte = 0;
    uint64_t pos = 0;
    if (Pack_Seek(&s, g_packEntryOffsets[i]) && Pack_ReadU8(&s, &lengthByte))
      pos = uint64_t(g_packEntryOffsets[i]) + 1 + Pack_DescrambleLength(lengthByte) + 1;
    Pack_Close(&s);
    ReadOne(int(g_packOwner[i]), pos);
  }
  if (g_packCount > 0 && size >= 2) ReadOne(0, (uint64_t(data[0]) | uint64_t(data[1]) << 8) % (size + 8));
  Pack_ResetIndex();
  return 0;
}
