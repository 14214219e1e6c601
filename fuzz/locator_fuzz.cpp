// The resource locator's name handling: a script's name (any case, '/' or
// '\', "." and "..", Shift-JIS, names under the engine's own folders, with
// or without an extension) is normalised and searched for in the files the
// compiler handed over, a pack and loose files, in the order the project
// settings give, and read from where it was found. Parts (see
// fuzz_support.h):
//   0  settings: the kind asked for (image, sound, any, or another number),
//      seven image and two sound extension codes, loose-first flags for
//      development and release, and whether the data counts as released
//   1  the name looked up
//   2  the game form of the save folder (names under it keep their root)
#include <cstring>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/err.h"
#include "core/mem.h"
#include "core/obj_tree.h"
#include "core/settings.h"
#include "core/str.h"
#include "fuzz/fuzz_support.h"
#include "platform/plat_backend.h"
#include "platform/dialog/plat_dialog.h"
#include "resources/codec.h"
#include "resources/locator.h"
#include "resources/pack.h"
#include "resources/pack_index.h"
#include "script/compiler_link.h"
#include "tools/lib/pack_writer.h"

static FuzzScratch s_dir;

// The handed-over files: names and bytes live for the whole run.
static const char* const LINK_NAMES[] = {"ztbin\\ztt00000.zbn", "cg\\link.png", "se\\Link.OGG",
                                         "\x83\x5c\\\x95\\x.bmp"};
static CompiledFileEntry s_linkEntries[std::size(LINK_NAMES)];
static CompiledFileEntry* s_linkList[std::size(LINK_NAMES)];
static const uint8_t LINK_BYTES[] = "handed over";

static void MakeGame() {
  s_dir.Make("locator_fuzz");
  Plat_UseBackend(Plat_HeadlessBackend());
  Plat_DialogEchoToStderr(false);
  Codec_BindZlib();
  App_InitLocks();
  Obj_BuildPathTable();

  std::vector<PackWriterEntry> entries;
  const char* const packed[] = {"cg/title.png", "cg/Title.webp", "se/click.ogg", "bgm/theme.wav",
                                "ztbin/ztt00001.zbn", "\x83\x5c/\x95\\.png", "a b/c.d.jpg"};
  for (const char* name : packed) {
    PackWriterEntry e;
    e.name = name;
    e.data = Fuzz_Bytes(std::string("packed ") + name);
    e.compression = PACK_WRITE_AUTO;
    entries.push_back(e);
  }
  std::vector<uint8_t> pack;
  PackLayout layout;
  std::string err;
  if (!PackWriter_Build(entries, PackWriterOptions{}, &pack, &layout, &err) || !s_dir.Write("game.zpf", pack)) abort();
  const char* const loose[] = {"cg/Loose.BMP", "cg/title.png", "BGM/Song.wav", "se/click.wav",
                               "save/s.dat", "dir.png/x", "cg/\x83\x5c.gif"};
  for (const char* name : loose) s_dir.Write(name, Fuzz_Bytes(std::string("loose ") + name));

  std::string folder = s_dir.path + "/";
  Str_Copy(g_exeFolderReal, REAL_PATH_BUF, folder.c_str());
  Str_Copy(g_exeFolder, PATH_BUF, "\\game\\");
  s_dir.Enter();
  if (Pack_BuildIndex() != 0 || g_packFileCount != std::size(packed)) abort();
  s_dir.Leave();

  for (size_t i = 0; i < std::size(LINK_NAMES); i++) {
    s_linkEntries[i] = CompiledFileEntry{LINK_NAMES[i], uint32_t(sizeof LINK_BYTES - 1), LINK_BYTES};
    s_linkList[i] = &s_linkEntries[i];
  }
  g_linkFiles = s_linkList;
  g_linkFileCount = int32_t(std::size(LINK_NAMES));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (s_dir.path.empty()) MakeGame();
  auto parts = Fuzz_SplitParts(data, size, 3);
  std::vector<uint8_t> cfg = parts[0];
  cfg.resize(14, 0);
  static const int KINDS[] = {RES_KIND_IMAGE, RES_KIND_SOUND, RES_KIND_ANY, 2, -1};
  int kind = KINDS[cfg[0] % std::size(KINDS)];
  for (int i = 0; i < 7; i++) g_imageExtOrder[i] = cfg[1 + i] % 8;
  for (int i = 0; i < 2; i++) g_soundExtOrder[i] = cfg[8 + i] % 4;
  g_preferLooseDev = cfg[10] & 1;
  g_preferLooseRelease = cfg[11] & 1;
  g_releaseData = cfg[12] & 1;
  std::string name(parts[1].begin(), parts[1].end());
  std::string save(parts[2].begin(), parts[2].end());
  Str_Copy(g_saveFolder, PATH_BUF, save.c_str());

  Err_ResetForTest();
  Plat_DialogLogClear();
  g_quitRequested = 0;
  s_dir.Enter();
  char normal[RES_NAME_SIZE];
  bool normalised = Res_NormalizeName(normal, name.c_str()) == 0;
  if (normalised && !memchr(normal, 0, sizeof normal)) __builtin_trap();
  ResFileRecord rec{};
  char found[RES_NAME_SIZE];
  if (Res_ResolveFile(&rec, found, name.c_str(), kind) == 0) {
    if (!memchr(found, 0, sizeof found)) __builtin_trap();
    if (Res_LoadFile(&rec, found, cfg[13] & 1, 0) == 0) Mem_Free(rec.data);
  }
  ResFileRecord again{};
  if (normalised && Res_LoadFile(&again, normal, 0, 1) == 0) Mem_Free(again.data);
  s_dir.Leave();
  g_releaseData = 0;
  g_saveFolder[0] = 0;
  return 0;
}
