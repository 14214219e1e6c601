// A fixture that runs assembled scripts as tasks: the set is written into a
// temporary game folder, started with Vm_SystemStart, and run pass by pass
// as the frame tick runs it. Command 53 is bound to a recorder: "let
// value=v" appends v to the trace; "let target=x, value=v" stores v in x.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/err.h"
#include "core/mem.h"
#include "core/obj_tree.h"
#include "platform/time/plat_time.h"
#include "script/args.h"
#include "script/command_table.h"
#include "script/script_files.h"
#include "script/tasks.h"
#include "script/var.h"
#include "script/vm.h"
#include "tests/script/script_test_texts.h"
#include "tests/support/script_harness.h"

inline std::vector<int64_t> g_trace;

inline int TestRecord() {
  if (Vm_FetchArgs(53) != 0) return -1;
  int64_t value = g_argSlot[1] ? g_argInt[g_argSlot[1]] : 0;
  if (uint8_t t = g_argSlot[0]) Var_SetNumber(g_argVarId[t], g_argVarIndex[t], value);
  else g_trace.push_back(value);
  return 0;
}

// Error texts of the scheduler and the control flow, so reports compare as
// text.
inline const char TASK_TEST_ERRORS[] = R"(
.error 101293 "GROUP %s %s"
.error 101400 "NOTASK %s %s"
.error 101420 "SYSTEMTASK %s"
.error 108180 "NOLABEL %s"
.error 900000 "RESUME"
.error 102130 "RESUMESCRIPT %s %s"
.error 101300 "STRUCT %s %s %s"
.error 101600 "DEEP %s %s %d"
.error 108120 "LOOPEND"
.error 101010 "BELOW %s %s %lld %lld"
)";

struct TaskRun : ::testing::Test {
  std::unique_ptr<HarnessGameFolder> folder;

  static inline VmHandler s_savedLet = nullptr;

  void SetUp() override {
    s_savedLet = g_commandTable[53];
    Harness_Reset();
    Vm_ResetTasksForTest();
    g_trace.clear();
    g_runPass = 0;
    g_rerunRequested = 0;
    g_cfgDebugTools = 0;
    g_running = 1;
    Obj_BuildPathTable();
    Plat_ClockSetManual(true);
    Plat_ClockSet(5000);
    NewTree();
  }
  void TearDown() override {
    FreeTree();
    Vm_ResetTasksForTest();
    Plat_ClockSetManual(false);
    Err_SetLocationHook(nullptr);
    folder.reset();
    Harness_Reset();
    g_commandTable[53] = s_savedLet;
  }

  // The task tree as start-up builds it: the group "" and SYSTEM, key 100.
  static void NewTree() {
    g_taskRoot = static_cast<TreeNode*>(Mem_AllocZero(sizeof(TreeNode)));
    g_taskRoot->payload = Mem_AllocZero(sizeof(TaskRecord));
    g_taskBasePath[0] = 0;
    Obj_NewTaskPayload(Obj_Create(g_taskRoot, "", 1, 100));
    Obj_NewTaskPayload(Obj_Create(g_taskRoot, "SYSTEM", 0, 100))->isSystem = 1;
  }
  static void FreeTree() {
    if (!g_taskRoot) return;
    while (g_taskRoot->firstChild) Vm_DeleteTaskNode(g_taskRoot->firstChild);
    Vm_FreeDeletedTasks();
    Mem_Free(g_taskRoot->payload);
    Obj_FreeNode(g_taskRoot);
    g_taskRoot = nullptr;
  }

  // Assembles the text (with the error texts), writes the set into a fresh
  // game folder and starts the SYSTEM task. Returns Vm_SystemStart's result.
  int Start(const std::string& text, AsmFiles* edit = nullptr) {
    AsmFiles files = Harness_Files(std::string(SCRIPT_TEST_ERRORS) + TASK_TEST_ERRORS + text);
    EXPECT_FALSE(files.empty());
    if (edit) *edit = files;
    return StartFiles(files);
  }
  int StartFiles(const AsmFiles& files) {
    folder = std::make_unique<HarnessGameFolder>();
    if (!folder->Write(files)) return 99;
    int r = Vm_SystemStart();
    BindRecorder();
    return r;
  }
  // Command 53 of every script loaded now or later records.
  static void BindRecorder() {
    g_commandTable[53] = TestRecord;
    for (uint32_t s = 0; g_scripts && s < g_scriptCount; s++) {
      ScriptRecord* rec = g_scripts[s];
      if (!rec || rec->state != SCR_SCRIPT_LOADED) continue;
      uint32_t k = rec->code.commandCount;
      for (uint32_t i = 0; i < k; i++)
        if (rec->file[SCR_SCRIPT_HEADER + SCR_COMMAND_SIZE * i] == 53) rec->handlerTables[k + i] = TestRecord;
    }
  }

  // One frame's passes, as the frame tick runs them.
  static void Frame() {
    do {
      g_rerunRequested = 0;
      g_runPass++;
      Vm_RunTasks(g_taskRoot);
    } while (g_rerunRequested != 0 && !g_quitRequested);
  }
  static void Frames(int n) {
    for (int i = 0; i < n; i++) Frame();
  }

  static TreeNode* Node(const char* path) { return Obj_FindByPath(g_taskRoot, path, 2); }
  static TaskRecord* Task(const char* path) {
    TreeNode* n = Node(path);
    return n ? static_cast<TaskRecord*>(n->payload) : nullptr;
  }
  // The last report's message, without the location prefix.
  static std::string ErrorText() {
    std::string text = g_errorText;
    static const char BODY[] = "[\x93\xe0\x97" "e]\n\n";
    size_t at = g_errorScript ? text.find(BODY) : std::string::npos;
    return at == std::string::npos ? text : text.substr(at + strlen(BODY));
  }
};
