// A fuzzed compiled game, handed over as the script compiler would hand it
// (files in memory, no folder), started and run headless through its command
// handlers for a bounded number of frames. The input is up to 16 parts (see
// fuzz_support.h), each one file: its name up to a NUL, then its bytes. The
// command table file, large and fuzzed on its own elsewhere, is the
// repository's unless the input holds one. Images, sounds and movies are
// not among what the compiler hands over: a file with one of their
// extensions is written into the game folder instead, where the locator
// finds it as a loose file.
//
// Bounds: at most FRAMES frames on the settable clock (16 ms each), games
// whose variable definitions declare more than MOST_ELEMENTS elements in all
// are not started (each string element is its own allocation: a game of a
// few million takes tens of seconds under the sanitizers), at most STEPS
// handler calls per input (a script looping within one frame is then
// ended as a quit would end it), nothing written outside a scratch folder
// (the game folder and working folder while the game runs), no program
// started (spawns are refused), no window (the backend is headless).
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/app.h"
#include "core/err.h"
#include "core/obj_tree.h"
#include "core/scramble.h"
#include "core/settings.h"
#include "core/str.h"
#include "display/window.h"
#include "fuzz/fuzz_support.h"
#include "graphics/cg_record.h"
#include "platform/plat_backend.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/process/plat_process.h"
#include "platform/time/plat_time.h"
#include "platform/thread/plat_thread.h"
#include "resources/codec.h"
#include "resources/io_threads.h"
#include "resources/locator.h"
#include "script/args.h"
#include "script/command_table.h"
#include "script/compiler_link.h"
#include "script/eval.h"
#include "script/project_config.h"
#include "script/script_files.h"
#include "script/tasks.h"
#include "script/var.h"
#include "script/vm.h"
#include "tests/support/script_harness.h"
#include "tools/lib/script_asm.h"

constexpr int FRAMES = 60;
constexpr uint32_t STEPS = 20000;
constexpr size_t MOST_FILES = 16;
constexpr uint64_t MOST_ELEMENTS = 1u << 20;

static FuzzScratch s_dir;
static std::vector<uint8_t> s_commandTable;
static uint32_t s_steps = 0;
static VmHandler s_real[SCR_COMMANDS];

// Every handler call is counted; past the budget the game is asked to quit.
template <int N>
static int CountedStep() {
  if (++s_steps > STEPS) {
    g_quitRequested = 1;
    return 1;
  }
  return s_real[N]();
}
template <int... N>
static constexpr std::array<VmHandler, sizeof...(N)> MakeSteps(std::integer_sequence<int, N...>) {
  return {CountedStep<N>...};
}
static constexpr auto STEP_HANDLERS = MakeSteps(std::make_integer_sequence<int, SCR_COMMANDS>{});

// Wraps the installed command table, and the handlers of scripts already
// loaded (scripts loaded later take the wrapped table).
static void CountHandlers() {
  for (int c = 0; c < SCR_COMMANDS; c++) {
    s_real[c] = Vm_HandlerFor(uint32_t(c));
    g_commandTable[c] = STEP_HANDLERS[size_t(c)];
  }
  for (uint32_t s = 0; g_scripts && s < g_scriptCount; s++) {
    ScriptRecord* rec = g_scripts[s];
    if (!rec) continue;
    const size_t k = rec->handlerTables.size() / 2;
    for (size_t i = 0; i < k; i++) {
      const uint8_t number = rec->file[SCR_SCRIPT_HEADER + SCR_COMMAND_SIZE * i];
      if (number < SCR_COMMANDS) rec->handlerTables[k + i] = STEP_HANDLERS[number];
    }
  }
}

static bool IsLooseName(const char* name) {
  static const char* const EXTS[] = {".png", ".bmp", ".jpg", ".gif", ".webp", ".zcg", ".psb", ".zis",
                                     ".wav", ".ogg", ".ogv", ".mpg", ".swf"};
  for (const char* e : EXTS)
    if (Str_EndsWith(name, e)) return true;
  return false;
}

// A file of the game folder under its game name: '\' separators become
// folders; names that would leave the folder are dropped.
static void WriteLoose(const CompiledFileEntry& e) {
  std::string rel;
  for (const char* p = e.name; *p; p++) rel += *p == '\\' ? '/' : *p;
  if (rel.empty() || rel[0] == '/' || rel.find("..") != std::string::npos || rel.size() > 200) return;
  s_dir.Write(rel, std::vector<uint8_t>(e.data, e.data + e.length));
}

// A game may ask to start a program or open a document: here nothing starts
// (the engine sees a program that cannot be started).
static int RefuseSpawn(const char*, const char* const*, bool) { return -1; }

// Elements the variable-definition file declares, all scopes together
// (records as the engine reads them: u16 count at 8, records from 10, each
// scope, category, script, id, type, dimension count, the sizes, then an
// 8-byte value or a u16-sized string expression). Stops at a damaged record,
// which the engine refuses.
static uint64_t DeclaredElements(const CompiledFileEntry& e) {
  const uint8_t* p = e.data;
  const uint32_t n = e.length;
  auto u16 = [&](uint32_t at) { return uint32_t(p[at] | p[at + 1] << 8); };
  if (n < 10) return 0;
  uint64_t total = 0;
  uint32_t pos = 10;
  for (uint32_t r = 0, records = u16(8); r < records; r++) {
    if (n - pos < 8) break;
    const int type = int8_t(p[pos + 6]), dims = int8_t(p[pos + 7]);
    if (dims < 0 || dims > 8 || n - pos < 8 + 4u * uint32_t(dims) + 2) break;
    uint64_t count = 1;
    for (int k = 0; k < dims; k++) {
      const uint32_t at = pos + 8 + 4 * uint32_t(k);
      const uint64_t size = uint64_t(u16(at)) | uint64_t(u16(at + 2)) << 16;
      count = std::min<uint64_t>(count * std::max<uint64_t>(size, 1), uint64_t(1) << 32);
    }
    total += count;
    uint32_t size = 8 + 4 * uint32_t(dims);
    size += type == VAR_TYPE_STRING ? 2 + u16(pos + size) : 8;
    if (n - pos < size) break;
    pos += size;
  }
  return total;
}

static void Setup() {
  s_dir.Make("game_fuzz");
  Plat_SetSpawnHook(RefuseSpawn);
  // The repository's command table, wherever the run was started.
  std::string commands = Harness_SourceRoot() + "/tools/commands.txt";
  AsmCommandTable table;
  std::string error;
  if (!Asm_ReadCommandTable(commands.c_str(), &table, &error)) {
    fprintf(stderr, "game_run_fuzz: %s\n", error.c_str());
    abort();
  }
  s_commandTable = Asm_CommandTableImage(table);
  Plat_UseBackend(Plat_HeadlessBackend());
  Plat_SetMainThread();
  Plat_DialogEchoToStderr(false);
  Plat_ClockSetManual(true);
  Plat_ClockSet(5000);
  Codec_BindZlib();
  Codec_BindPng();
  Codec_BindSnappy();
  Webp_Bind();
  App_InitLocks();
  Obj_BuildPathTable();
  Img_InstallDecoders();
  Img_StartDecodeThread();
  Io_StartThread();
  for (WindowRecord& w : g_windows) w = WindowRecord{};
  g_windows[0].logicalWidth = 64;
  g_windows[0].logicalHeight = 48;
  Obj_CreateRoots();
  std::string folder = s_dir.path + "/";
  Str_Copy(g_exeFolderReal, REAL_PATH_BUF, folder.c_str());
  Str_Copy(g_exeFolder, PATH_BUF, "\\game\\");
  Cfg_FixWriteRoots();
}

// Everything a run leaves behind: graphics objects below the roots, tasks,
// scripts, variables, reports.
static void Clean() {
  TreeNode* w0 = Obj_FindByPath(g_objRoot, "W0", 1);
  for (TreeNode* c = g_objRoot->firstChild; c;) {
    TreeNode* next = c->next;
    if (c == w0) Obj_DeleteChildren(c);
    else Obj_DeleteWithChildren(c);
    c = next;
  }
  g_windows[0].root = w0;
  while (TreeNode* t = g_taskRoot->firstChild) Vm_DeleteTaskNode(t);
  Vm_FreeDeletedTasks();
  Vm_ResetTasksForTest();
  g_taskBasePath[0] = 0;
  Obj_NewTaskPayload(Obj_Create(g_taskRoot, "", 1, 100));
  if (TaskRecord* sys = Obj_NewTaskPayload(Obj_Create(g_taskRoot, "SYSTEM", 0, 100))) sys->isSystem = 1;
  Scr_ResetForTest();
  Vm_ResetArgsForTest();
  Var_DestroyTable();
  Var_SetSystemHooks(nullptr);
  Err_ResetForTest();
  Err_SetLocationHook(nullptr);
  Plat_DialogLogClear();
  g_vmPreStep = Vm_PreStepDirect;
  g_linkFiles = nullptr;
  g_linkFileCount = 0;
  g_quitRequested = 0;
  g_restartRequested = 0;
  g_releaseData = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    Setup();
    Expr_BuildTables();
    App_BuildUnscrambleTables();
    return true;
  }();
  (void)ready;
  auto parts = Fuzz_SplitParts(data, size, MOST_FILES);
  std::vector<CompiledFileEntry> entries;
  std::vector<CompiledFileEntry*> list;
  entries.reserve(parts.size() + 1);
  for (auto& p : parts) {
    if (p.empty()) continue;
    const uint8_t* nul = static_cast<const uint8_t*>(memchr(p.data(), 0, p.size()));
    if (!nul || nul == p.data()) continue;
    const size_t at = size_t(nul - p.data()) + 1;
    entries.push_back({reinterpret_cast<const char*>(p.data()), uint32_t(p.size() - at), p.data() + at});
  }
  for (auto& e : entries)
    if (strcmp(e.name, SCR_FILE_VAR_DEFS) == 0 && DeclaredElements(e) > MOST_ELEMENTS) return 0;
  // Later entries only answer names the input did not give.
  entries.push_back({SCR_FILE_COMMAND_TABLE, uint32_t(s_commandTable.size()), s_commandTable.data()});
  for (auto& e : entries) {
    if (!IsLooseName(e.name)) list.push_back(&e);
  }
  g_linkFiles = list.data();
  g_linkFileCount = int32_t(list.size());
  s_steps = 0;
  g_runPass = 0;
  g_running = 1;

  s_dir.Clear();
  for (auto& e : entries)
    if (IsLooseName(e.name)) WriteLoose(e);
  memset(g_imageExtOrder, 0, sizeof g_imageExtOrder);
  memset(g_soundExtOrder, 0, sizeof g_soundExtOrder);
  g_preferLooseDev = g_preferLooseRelease = 0;
  g_windows[0].logicalWidth = 64;
  g_windows[0].logicalHeight = 48;

  s_dir.Enter();
  // Start-up reads the project settings first and stops when it cannot.
  int started = Scr_LoadProjectConfig() == 0 ? Vm_SystemStart() : -2;
  int frame = 0;
  if (started == 0) {
    CountHandlers();
    for (; frame < FRAMES && !g_quitRequested; frame++) {
      g_runPass++;
      Vm_RunTasks(g_taskRoot);
      Plat_ClockAdvance(16);
    }
    for (int c = 0; c < SCR_COMMANDS; c++) g_commandTable[c] = s_real[c];
  }
  s_dir.Leave();
  // ZT_FUZZ_VERBOSE=1 tells how far an input got (for seeds and findings).
  static const bool verbose = getenv("ZT_FUZZ_VERBOSE") != nullptr;
  if (verbose)
    fprintf(stderr, "game_run_fuzz: %zu files, start %d, %d frames, %u steps, quit %d, %zu reports\n",
            entries.size(), started, frame, s_steps, int(g_quitRequested), Plat_DialogLog().size());
  if (verbose)
    for (const PlatDialogRecord& r : Plat_DialogLog()) fprintf(stderr, "  report: %s / %s\n", r.caption.c_str(), r.text.c_str());
  Clean();
  return 0;
}
