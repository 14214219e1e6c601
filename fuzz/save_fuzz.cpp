// Save images from outside: the input is one save file (and, the same bytes,
// one memory stream). Every slot the directory names, plus the first byte's
// choice of slot, is loaded into each kind of target: whole variables and
// elements of every type, an image object, a group, and slot 1024 as the
// status record. A save is then written over the file, so the merge walk
// sees the same bytes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/err.h"
#include "core/mem.h"
#include "core/obj_tree.h"
#include "core/settings.h"
#include "graphics/cg_record.h"
#include "platform/dialog/plat_dialog.h"
#include "resources/codec.h"
#include "resources/save_data.h"
#include "script/var.h"
#include "tests/support/script_harness.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string s_path;
FuzzScratch s_folder;   // removed when the run ends

void Prepare() {
  if (!s_path.empty()) return;
  // Memory-backed when there is one: each input ends in a synced save.
  s_folder.Make("save_fuzz", "/dev/shm");
  snprintf(g_saveFolderReal, sizeof g_saveFolderReal, "%s/", s_folder.path.c_str());
  s_path = std::string(g_saveFolderReal) + "f.sd";
  Plat_DialogEchoToStderr(false);
  Codec_BindZlib();
  Codec_BindSnappy();
  Harness_Reset();
  AsmFiles files = Harness_Files(
      ".vartable max=1010\n.var i 1000 int[3] cat=1\n.var f 1001 float[2,2] cat=1\n"
      ".var s 1002 string[3] cat=1\n.var g 1003 int cat=4\n.var h 1004 float[2] cat=4\n"
      ".var sys 5 int[2]\n.script 0 \"main.txt\"\nnop\n");
  if (Harness_Install(files) != 0) abort();
  g_objRoot = static_cast<TreeNode*>(Mem_AllocZero(sizeof(TreeNode)));
  g_objRoot->payload = Mem_AllocZero(sizeof(CgRecord));
  strcpy(g_cgNameBase, "W0");
  TreeNode* w0 = Obj_Create(g_objRoot, "W0", 1, 1);
  if (!w0 || !Obj_NewCgPayloadChecked(w0)) abort();
}

void EnsureImage() {
  if (Obj_FindByPath(g_objRoot, "W0/pic", 0)) return;
  TreeNode* n = Obj_Create(g_objRoot, "W0/pic", 0, 1);
  if (!n || !Obj_NewCgPayloadChecked(n)) abort();
}

void LoadSlot(const uint8_t* data, size_t size, uint32_t d, bool fromFile) {
  const SaveLoadTarget targets[] = {
      {1000, 0, true, true, nullptr}, {1000, 2, false, true, nullptr}, {1001, 0, true, true, nullptr},
      {1001, 3, false, true, nullptr}, {1002, 0, true, true, nullptr}, {1002, 1, false, true, nullptr},
      {1003, 0, true, true, nullptr}, {0, 0, false, false, "W0/pic"},  {0, 0, false, false, nullptr},
  };
  for (const SaveLoadTarget& t : targets) {
    if (t.objectPath) EnsureImage();
    Err_ResetForTest();
    Plat_DialogLogClear();
    Save_LoadFromImage(data, size, d, fromFile, t, "fuzz", "load", "slot");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Prepare();
  if (size < 1) return 0;
  uint32_t chosen = data[0] % 4 == 0 ? SAVE_STATUS_SLOT : 1 + data[0] % 8;
  const uint8_t* image = data + 1;
  size_t imageSize = size - 1;

  // Slots the directory names (a few), and the chosen one, from the bytes
  // as a file and as a memory stream.
  uint32_t slots[8] = {chosen};
  int n = 1;
  for (uint32_t d = 1; d <= SAVE_SLOTS && n < 8 && 16 + 4 * d <= imageSize; d++) {
    const uint8_t* e = image + 16 + 4 * (d - 1);
    if (e[0] | e[1] | e[2] | e[3]) slots[n++] = d;
  }
  for (int i = 0; i < n; i++) {
    LoadSlot(image, imageSize, slots[i], true);
    LoadSlot(image, imageSize, slots[i], false);
  }

  // A save over these bytes: append or merge, whichever the directory says.
  FILE* f = fopen(s_path.c_str(), "wb");
  if (!f) abort();
  if (imageSize) fwrite(image, 1, imageSize, f);
  fclose(f);
  Save_FreeRecordBuffer(-1);
  Err_ResetForTest();
  if (Save_EncodeVariable(chosen == SAVE_STATUS_SLOT ? 1 : chosen, 1000, true, 0) == 0)
    Save_WritePendingToFile(s_path, "f.sd", "save");
  Save_FreeRecordBuffer(-1);
  unlink(s_path.c_str());
  return 0;
}
