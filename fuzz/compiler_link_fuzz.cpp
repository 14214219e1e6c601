// The script compiler's answer: the control block (result, file count, data
// size, project folder) and the data block of file records, as the engine
// takes them once the compiler has ended. The handed-over files are then
// looked up and read as the resource locator does. The input is two parts
// (see fuzz_support.h): the control block, cut or zero-filled to its size,
// and the start of the data block, zero-filled to the size the control
// block gives (at most 64 KiB here: a larger block only costs time).
#include <cstring>
#include <string>
#include <vector>

#include "core/err.h"
#include "core/mem.h"
#include "core/settings.h"
#include "fuzz/fuzz_support.h"
#include "platform/dialog/plat_dialog.h"
#include "resources/locator.h"
#include "script/compiler_link.h"

constexpr uint32_t MOST_DATA = 1u << 16;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    Plat_DialogEchoToStderr(false);
    return true;
  }();
  (void)once;
  auto parts = Fuzz_SplitParts(data, size, 2);
  std::vector<uint8_t> control(LINK_BLOCK1_SIZE, 0);
  if (!parts[0].empty()) memcpy(control.data(), parts[0].data(), std::min<size_t>(parts[0].size(), LINK_BLOCK1_SIZE));
  uint32_t dataSize = uint32_t(control[LINK_OFF_DATA_SIZE]) | uint32_t(control[LINK_OFF_DATA_SIZE + 1]) << 8 |
                      uint32_t(control[LINK_OFF_DATA_SIZE + 2]) << 16 |
                      uint32_t(control[LINK_OFF_DATA_SIZE + 3]) << 24;
  if (dataSize == 0) dataSize = LINK_EMPTY_DATA_SIZE;
  if (dataSize > MOST_DATA) dataSize = MOST_DATA;
  std::vector<uint8_t> block(dataSize, 0);
  if (!parts[1].empty()) memcpy(block.data(), parts[1].data(), std::min<size_t>(parts[1].size(), dataSize));

  bool whole = false;
  int result = Scr_TakeCompilerAnswer(control.data(), block.data(), dataSize, &whole);
  if (result >= 0 && strlen(g_projectFolder) >= PATH_BUF) __builtin_trap();
  // Each lookup walks the list: the first and the last entries are enough.
  for (int32_t i = 0; i < g_linkFileCount; i++) {
    if (i == 32 && g_linkFileCount > 64) i = g_linkFileCount - 32;
    const CompiledFileEntry* e = g_linkFiles[i];
    std::string name = e->name;
    // Found under its own name (or an earlier entry of the same name), in
    // any ASCII case.
    int32_t found = Scr_FindLinkFile(name.c_str());
    if (found < 0 || found > i) __builtin_trap();
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = char(c - 32);
    Scr_FindLinkFile(name.c_str());
    ResFileRecord rec{};
    if (Res_FindInLinkFiles(&rec, e->name) && Res_CopyLinkFile(&rec, e->name) == 0) {
      if (rec.size != g_linkFiles[found]->length) __builtin_trap();
      Mem_Free(rec.data);
    }
  }
  Scr_ResetLinkFilesForTest();
  Plat_DialogLogClear();
  Err_ResetForTest();
  return 0;
}
