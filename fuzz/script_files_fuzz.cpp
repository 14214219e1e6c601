// Random bytes as each compiled file in turn (the first byte chooses which),
// in place of that file of a good set: every loader must refuse or accept it
// cleanly, and a script file that loads must survive the argument fetch of
// every one of its commands.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/err.h"
#include "core/scramble.h"
#include "display/window.h"
#include "script/args.h"
#include "script/eval.h"
#include "script/project_config.h"
#include "script/script_files.h"
#include "script/var.h"
#include "tests/support/script_harness.h"
#include "tools/lib/script_asm.h"

static const char GAME[] = R"(
.var score 1000 int[4] = 7
.var name 1001 string = "nm"
.script 0 "main.txt"
SYSTEM_START:
  wait frames=score[1], ms=2
  jump label="top"
top:
  gosub label="SYSTEM_START", int1=4, float1=1.5, str1=name + "x"
  args99 p0=1, p5="a"
  task_start name="t", label="top", key+=3
.script 1 "sub.txt"
  block_begin cond=1, next=@end, end=@end
end:
  nop
)";

static AsmFiles s_files;

static void Build() {
  // The repository's command table, wherever the run was started.
  std::string commands = Harness_SourceRoot() + "/tools/commands.txt";
  AsmCommandTable table;
  AsmProgram program;
  std::string error;
  if (!Asm_ReadCommandTable(commands.c_str(), &table, &error) || !Asm_Assemble(GAME, table, &program, &error)) {
    fprintf(stderr, "script_files_fuzz: %s\n", error.c_str());
    abort();
  }
  s_files = Asm_BuildFiles(program);
}

static std::vector<uint8_t>& File(const char* name) {
  for (auto& f : s_files)
    if (f.first == name) return f.second;
  abort();
}

static void FetchAll(uint32_t script) {
  const ScriptCode* code = Scr_Code(script);
  if (!code) return;
  g_curCode = code;
  const ScriptRecord* rec = g_scripts[script];
  for (uint32_t pc = 0; pc < code->commandCount; pc++) {
    g_curPc = pc;
    g_quitRequested = 0;
    Vm_FetchArgs(rec->file[SCR_SCRIPT_HEADER + SCR_COMMAND_SIZE * pc]);
  }
  g_curCode = nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool built = false;
  if (!built) {
    Build();
    Expr_BuildTables();
    App_BuildUnscrambleTables();
    g_windows[0].logicalWidth = 800;
    g_windows[0].logicalHeight = 600;
    built = true;
  }
  if (size < 1) return 0;
  uint8_t which = data[0] % 8;
  std::vector<uint8_t> bytes(data + 1, data + size);

  Scr_ResetForTest();
  Var_DestroyTable();
  g_quitRequested = 0;
  // The shared files in start-up order; the chosen one replaced.
  auto pick = [&](int k, const char* name) { return which == k ? bytes : File(name); };
  if (Scr_ParseCommandTable(pick(0, SCR_FILE_COMMAND_TABLE)) != 0) return 0;
  std::vector<uint8_t> f = pick(1, SCR_FILE_VAR_TABLE);
  if (Scr_ParseVarTable(f.data(), f.size()) != 0) return 0;
  f = pick(2, SCR_FILE_SCRIPT_LIST);
  if (Scr_ParseScriptList(f.data(), f.size()) != 0) return 0;
  if (Scr_ParseVarDefs(pick(3, SCR_FILE_VAR_DEFS)) != 0) return 0;
  Var_InitFromDefs(-1);
  f = pick(4, SCR_FILE_LABELS);
  if (Scr_ParseLabels(f.data(), f.size()) != 0) return 0;
  for (const char* name : {"top", "SYSTEM_START", "end", ""}) Scr_FindLabel(name, uint32_t(strlen(name)));
  if (which == 5) {
    Scr_ParseProjectConfig(bytes.data(), bytes.size());
    return 0;
  }
  Scr_InstallScript(0, which == 6 ? std::vector<uint8_t>(bytes) : File("ztbin\\ztt00000.zbn"));
  Scr_InstallScript(1, which == 7 ? std::vector<uint8_t>(bytes) : File("ztbin\\ztt00001.zbn"));
  FetchAll(0);
  FetchAll(1);
  g_quitRequested = 0;
  return 0;
}
