// The script system's entry points. Compiled scripts, tasks and the compiler
// link are not loaded yet: the SYSTEM task has nothing to run.
#include "core/err.h"
#include "core/settings.h"
#include "platform/plat_file.h"
#include "script/vm.h"

int Vm_SystemStart() { return 0; }

int64_t Vm_RunTasks(TreeNode*) { return 0; }

int Scr_LoadProjectConfig() { return 0; }

static const char COMPILER_PATH[] = "system\\ZURez\\ZURez.exe";

int Scr_CheckCompiler() {
  if (FILE* f = Plat_FOpen(COMPILER_PATH, "rb")) {
    fclose(f);
    return 0;
  }
  g_errorDialogTitle = "License Information";
  Err_Report(100000, 1);
  return 1;
}

int Scr_RunCompiler() {
  if (Scr_CheckCompiler() != 0) return 1;
  // The hand-over through shared memory is not built yet.
  // "ZANTRAコンパイラとデータ通信が出来ませんでした。"
  Err_ShowBox("", "ZANTRA\x83R\x83\x93\x83p\x83" "C\x83\x89\x82\xc6\x83" "f\x81[\x83^\x92\xca\x90M\x82"
                  "\xaa\x8fo\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B");
  return -1;
}
