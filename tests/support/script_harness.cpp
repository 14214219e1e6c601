/*
 * Turns script text into compiled files, loads them into the engine's global tables and runs
 * single commands by calling their handlers directly. Text goes through the assembler to a set of
 * named file images, which are either parsed from memory or written to a temporary folder. The
 * engine state is global to the process, and installing doesn't clear it, so a test that needs a
 * fresh start resets first. Fetching or running a command first points the engine's current code
 * and position at it.
 */
#include "tests/support/script_harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/app.h"
#include "core/err.h"
#include "core/scramble.h"
#include "script/args.h"
#include "script/eval.h"
#include "script/script_files.h"
#include "script/var.h"

// Absolute: tests and fuzz targets change their working folder, and a
// compiler cache may have turned __FILE__ into a path relative to the build.
std::string Harness_SourceRoot() {
#ifdef ZT_SOURCE_DIR
  return ZT_SOURCE_DIR;
#else
  // Strips the file name, then support, then tests: /r/tests/support/script_harness.cpp gives /r.
  // A relative path is resolved against the folder that is current at the time of the call.
  std::filesystem::path here(__FILE__);
  return std::filesystem::absolute(here).parent_path().parent_path().parent_path().string();
#endif
}

static std::string CommandsPath() { return Harness_SourceRoot() + "/tools/commands.txt"; }

const AsmCommandTable& Harness_CommandTable() {
  static AsmCommandTable table;
  static bool loaded = false;
  // The table is read once and shared by later calls. A failed read leaves loaded false, so the
  // next call tries again and reports again.
  if (!loaded) {
    std::string error;
    loaded = Asm_ReadCommandTable(CommandsPath().c_str(), &table, &error);
    EXPECT_TRUE(loaded) << error;
  }
  return table;
}

bool Harness_Assemble(const std::string& text, AsmProgram* out) {
  std::string error;
  bool ok = Asm_Assemble(text, Harness_CommandTable(), out, &error);
  EXPECT_TRUE(ok) << error;
  return ok;
}

AsmFiles Harness_Files(const std::string& text) {
  AsmProgram p;
  if (!Harness_Assemble(text, &p)) return {};
  return Asm_BuildFiles(p);
}

// The result refers into files, so it lasts only as long as that set is unchanged. Missing names
// all share one static buffer, emptied on each miss so that bytes written to it earlier don't
// linger.
std::vector<uint8_t>& Harness_File(AsmFiles& files, const std::string& name) {
  for (auto& f : files)
    if (f.first == name) return f.second;
  static std::vector<uint8_t> none;
  none.clear();
  return none;
}

void Harness_Reset() {
  Scr_ResetForTest();
  Vm_ResetArgsForTest();
  Var_DestroyTable();
  Var_SetSystemHooks(nullptr);
  Err_ResetForTest();
  Expr_BuildTables();
  App_BuildUnscrambleTables();
  g_vmPreStep = Vm_PreStepDirect;
  g_quitRequested = 0;
}

int Harness_Install(AsmFiles& files) {
  auto& zte = Harness_File(files, "ztbin\\zte.zbn");
  if (!Err_LoadMessageFile(zte.data(), uint32_t(zte.size()))) return 1;
  // Parsers that take a vector get a copy, which leaves the set intact for another install.
  if (Scr_ParseCommandTable(std::vector<uint8_t>(Harness_File(files, SCR_FILE_COMMAND_TABLE))) != 0) return 2;
  auto& vt = Harness_File(files, SCR_FILE_VAR_TABLE);
  if (Scr_ParseVarTable(vt.data(), vt.size()) != 0) return 3;
  auto& sl = Harness_File(files, SCR_FILE_SCRIPT_LIST);
  if (Scr_ParseScriptList(sl.data(), sl.size()) != 0) return 4;
  if (Scr_ParseVarDefs(std::vector<uint8_t>(Harness_File(files, SCR_FILE_VAR_DEFS))) != 0) return 5;
  if (Var_InitFromDefs(-1) != 0) return 6;
  auto& lb = Harness_File(files, SCR_FILE_LABELS);
  if (Scr_ParseLabels(lb.data(), lb.size()) != 0) return 7;
  for (auto& f : files) {
    unsigned n;
    // sscanf returns 1 once the number is read, even if the ending differs, so the length is
    // checked too: 6 for the folder, 3 for ztt, 5 digits and 4 for .zbn make 18.
    if (sscanf(f.first.c_str(), "ztbin\\ztt%05u.zbn", &n) == 1 && f.first.size() == 18)
      if (Scr_InstallScript(n, std::vector<uint8_t>(f.second)) != 1) return 8;
  }
  return 0;
}

int Harness_Load(const std::string& text) {
  AsmProgram p;
  if (!Harness_Assemble(text, &p)) return -1;
  AsmFiles files = Asm_BuildFiles(p);
  return Harness_Install(files);
}

// The loop keeps its own pc, so neither a handler's result nor a change it makes to g_curPc alters
// the order.
int Harness_RunAll(uint32_t script) {
  int result = 0;
  // The length is read again after every command, as a command may replace
  // the loaded scripts.
  for (uint32_t pc = 0; Scr_Code(script) && pc < Scr_Code(script)->commandCount; pc++)
    result = Harness_Run(script, pc);
  return result;
}

void Harness_Select(uint32_t script, uint32_t pc) {
  g_curCode = Scr_Code(script);
  g_curPc = pc;
}

// Reads the number from the first byte of the command in the script's file image; 0 stands for a
// script that isn't loaded or a pc past its end.
static uint8_t NumberOf(uint32_t script, uint32_t pc) {
  const ScriptRecord* rec = g_scripts && script < g_scriptCount ? g_scripts[script] : nullptr;
  if (!rec || pc >= rec->code.commandCount) return 0;
  return rec->file[SCR_SCRIPT_HEADER + SCR_COMMAND_SIZE * pc];
}

int Harness_Fetch(uint32_t script, uint32_t pc) {
  Harness_Select(script, pc);
  EXPECT_NE(g_curCode, nullptr);
  return Vm_FetchArgs(NumberOf(script, pc));
}

int Harness_Run(uint32_t script, uint32_t pc) {
  Harness_Select(script, pc);
  EXPECT_NE(g_curCode, nullptr);
  // The expectation above doesn't stop the test, so this check keeps a null script or a pc past
  // the end from being followed; -2 marks that case.
  if (!g_curCode || pc >= g_curCode->commandCount) return -2;
  return g_curCode->handlers[1][pc]();
}

HarnessGameFolder::HarnessGameFolder() {
  // mkdtemp writes the final name over the X's, so this must be a writable array and not a
  // literal.
  char tmpl[] = "/tmp/zt_scripts_XXXXXX";
  const char* p = mkdtemp(tmpl);
  EXPECT_NE(p, nullptr);
  path = p ? p : "";
  char cwd[4096];
  previous = getcwd(cwd, sizeof cwd) ? cwd : "/";
  EXPECT_EQ(chdir(path.c_str()), 0);
}

// Goes back to the previous folder before deleting, so the process isn't left in a removed one.
// The error_code form reports a failed removal without throwing from a destructor.
HarnessGameFolder::~HarnessGameFolder() {
  (void)!chdir(previous.c_str());
  std::error_code ec;
  if (!path.empty()) std::filesystem::remove_all(path, ec);
}

// Writes to the stored absolute path, so it still works if the test has changed folders since.
bool HarnessGameFolder::Write(const AsmFiles& files) {
  std::string error;
  bool ok = Asm_WriteFiles(files, path, &error);
  EXPECT_TRUE(ok) << error;
  return ok;
}
