// Shared fixture of the system-command tests: a script of one command per
// line over a fixed set of variables, run through the argument harness.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app.h"
#include "core/err.h"
#include "core/settings.h"
#include "platform/dialog/plat_dialog.h"
#include "script/args.h"
#include "script/script_files.h"
#include "script/var.h"
#include "tests/script/script_test_texts.h"
#include "tests/support/script_harness.h"

enum : uint32_t { SV_I = 1000, SV_F = 1001, SV_S = 1002, SV_A = 1003, SV_B = 1004, SV_BIG = 1005, SV_S1 = 1006 };

inline const char SYS_CMD_VARS[] = R"(
.vartable max=1100
.var i 1000 int[4]
.var f 1001 float[4]
.var s 1002 string[8]
.var a 1003 int[8]
.var b 1004 float[35]
.var big 1005 string[64]
.var s1 1006 string[1]
.error 101140 "WRONGTYPE"
.error 104010 "READFAIL[%s]"
.error 101250 "NOOBJECT %s %s"
)";

// The folders script writes stay inside, as start-up would fix them for a
// program in `program` with its saves in `save` (real paths; "" no save
// folder), and put back to the state before start-up.
inline void Test_FixWriteRoots(const std::string& program, const std::string& save) {
  snprintf(g_exeFolderReal, sizeof g_exeFolderReal, "%s/", program.c_str());
  snprintf(g_saveFolderReal, sizeof g_saveFolderReal, "%s", save.empty() ? "" : (save + "/").c_str());
  g_projectFolder[0] = 0;
  Cfg_FixWriteRoots();
}
inline void Test_ClearWriteRoots() {
  snprintf(g_exeFolderReal, sizeof g_exeFolderReal, "./");
  snprintf(g_saveFolderReal, sizeof g_saveFolderReal, "save/");
  for (char* root : g_writeRootsReal) root[0] = 0;
}

struct SysCmdTest : ::testing::Test {
  void SetUp() override {
    Harness_Reset();
    Plat_DialogLogClear();
    Plat_DialogEchoToStderr(false);
  }
  void TearDown() override {
    Harness_Reset();
    Plat_DialogEchoToStderr(true);
  }
  bool Load(const std::string& lines, const std::string& extraVars = "") {
    std::string text = std::string(SCRIPT_TEST_ERRORS) + SYS_CMD_VARS + extraVars + ".script 0 \"main.txt\"\nstart:\n" +
                       lines + "\n";
    AsmProgram p;
    std::string error;
    if (!Asm_Assemble(text, Harness_CommandTable(), &p, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    AsmFiles files = Asm_BuildFiles(p);
    int step = Harness_Install(files);
    EXPECT_EQ(step, 0);
    Var_ResetReportsForTest();
    g_quitRequested = 0;
    return step == 0;
  }
  int RunAll() {
    int result = 0;
    for (uint32_t pc = 0; pc < Scr_Code(0)->commandCount; pc++) result = Harness_Run(0, pc);
    return result;
  }
  int Run(const std::string& lines) { return Load(lines) ? RunAll() : -99; }
  static std::string Str(uint32_t id, int64_t e) {
    const char* t = Var_ElemGetString(id, e);
    return t ? t : "<null>";
  }
};
