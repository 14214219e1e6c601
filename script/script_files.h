// The compiled script files of a game ("ztbin\..."), their loaders and the
// tables they build: command descriptions, script names, labels and, per
// script, the compiled commands bound to their handlers.
//
// Every loader reads its file through the resource loader and checks every
// count, length, index and offset against the file and the table it indexes.
// A file that does not hold what it claims is reported (105000, fatal, with
// the file's name as the message's one argument) and the load fails; the
// caller ends start-up.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct ExprProgram;
void Expr_FreeProgram(ExprProgram* program);
struct CmdRegion;
void Vm_FreeRegion(CmdRegion* region);
struct CmdCall;
void Vm_FreeCall(CmdCall* call);

// The decoded expressions of one loaded script (script/eval_compiled.h), one
// per argument descriptor, decoded when the descriptor's expression first runs.
struct ExprProgramCache {
  std::vector<ExprProgram*> programs;
  ExprProgramCache() = default;
  ExprProgramCache(const ExprProgramCache&) = delete;
  ExprProgramCache& operator=(const ExprProgramCache&) = delete;
  ~ExprProgramCache() { Reset(0); }
  void Reset(size_t descriptors) {
    for (ExprProgram* p : programs) Expr_FreeProgram(p);
    programs.assign(descriptors, nullptr);
  }
};

// A command handler: 0 goes on with the task's next command, nonzero ends the
// task's turn (a wait, a task switch, or -1 after a report).
typedef int (*VmHandler)();

// How the scheduler runs one command without its handler (script/cmd_plan.h):
// built the first time the command runs, kept while its script is loaded.
struct CmdPlan {
  uint8_t kind;                // CMD_PLAN_*; 0 until built
  uint8_t op;                  // assignment operator
  uint32_t id;                 // assignment target variable
  uint32_t next;               // block: where a false condition leads
  uint32_t end;                // block: the command after its end
  const ExprProgram* first;    // element target, or the condition
  const ExprProgram* value;    // assigned value
  uint8_t floatCond;           // block: the condition runs in float arithmetic
  VmHandler handler;           // the handler the plan stands in for
  uint64_t varEpoch;           // the variable epoch at which its programs' variables last held
  // The run of planned commands from this one on, compiled into one code,
  // for a task that starts running planned commands here; null when none.
  CmdRegion* region;
  uint8_t regionTried;
  CmdCall* call;               // call and return: their arguments and slots
};

// The plans of one loaded script, one per command.
struct CmdPlanCache {
  std::vector<CmdPlan> plans;
  CmdPlanCache() = default;
  CmdPlanCache(const CmdPlanCache&) = delete;
  CmdPlanCache& operator=(const CmdPlanCache&) = delete;
  ~CmdPlanCache() { Reset(0); }
  void Reset(size_t commands) {
    for (CmdPlan& p : plans) {
      Vm_FreeRegion(p.region);
      Vm_FreeCall(p.call);
    }
    plans.assign(commands, CmdPlan{});
  }
};

constexpr int SCR_COMMANDS = 121;          // command numbers 0..120 have slots
constexpr int SCR_COMMAND_NUMBERS = 256;   // compiled command numbers are u8
constexpr int SCR_MAX_ARGS = 99;           // arguments of one compiled command
constexpr int SCR_PARAM_IDS = 256;         // parameter ids are u8
constexpr int SCR_CHECK_KINDS = 29;        // range-check kinds 0..28
constexpr int SCR_CMD_STRINGS = 37;
constexpr int SCR_KEY_MAP = 256;
constexpr int SCR_LABEL_BUCKETS = 256;
constexpr int SCR_TITLE_MAX = 128;
constexpr uint32_t SCR_VAR_TABLE_VERSION = 555;
constexpr uint32_t SCR_FILE_HEAD = 8;            // unchecked head of the shared files
constexpr uint32_t SCR_SCRIPT_HEADER = 32;       // per-script file header
constexpr uint32_t SCR_COMMAND_SIZE = 4;
constexpr uint32_t SCR_DESCRIPTOR_SIZE = 12;
constexpr uint32_t SCR_LABEL_TABLE_START = 12 + 4 * SCR_LABEL_BUCKETS;  // 1036
constexpr uint32_t SCR_PROJECT_TITLE_AT = 78;
// A jump descriptor whose length has any of the top four bits set carries a
// resolved label index (length & SCR_LABEL_INDEX_MASK); the loader writes
// index + SCR_LABEL_RESOLVED for constant label names.
constexpr uint32_t SCR_LABEL_RESOLVED = 0x10000000;
constexpr uint32_t SCR_LABEL_RESOLVED_BITS = 0xF0000000;
constexpr uint32_t SCR_LABEL_INDEX_MASK = 0x0FFFFFFF;

// Command numbers the loader treats specially.
enum : uint8_t { SCR_CMD_JUMP = 42, SCR_CMD_CALL = 43 };

enum : uint32_t {
  SCR_ERR_ALLOC = 100010,
  SCR_ERR_MISSING = 104060,       // "[%s]..." with the file name
  SCR_ERR_DATA = 105000,          // a compiled file is not what it claims (file name)
  SCR_ERR_TITLE = 901000,
  SCR_ERR_SCREEN = 901020,
  SCR_ERR_SCRIPT_INDEX = 901030,
};

// Request names of the files.
extern const char SCR_FILE_COMMAND_TABLE[];   // "ztbin\ztc.zbn"
extern const char SCR_FILE_VAR_TABLE[];       // "ztbin\ztt.zbn"
extern const char SCR_FILE_SCRIPT_LIST[];     // "ztbin\ztt_list.zbn"
extern const char SCR_FILE_PROJECT[];         // "ztbin\ztcfg.zbn"
extern const char SCR_FILE_VAR_DEFS[];        // "ztbin\ztv.zbn"
extern const char SCR_FILE_LABELS[];          // "ztbin\ztl.zbn"
extern const char SCR_FILE_SCRIPT_FORMAT[];   // "ztbin\ztt%05d.zbn"

// ---- Compiled records (the file layout, little-endian) -----------------

// One compiled command.
struct CompiledCommand {
  uint8_t number;     // index into g_commandTable
  uint8_t argCount;   // descriptors of this command (at most SCR_MAX_ARGS)
  uint16_t aux;       // packed parameter counts of commands 43 and 79, else 0
};
static_assert(sizeof(CompiledCommand) == 4);

// One argument of a compiled command. Commands of the control flow reuse
// length (jump targets, resolved labels) and type + op (command 43's label
// index, read as one little-endian u16 with Scr_DescLabelIndex).
struct ArgDescriptor {
  uint8_t paramId;    // index into the command's parameter list
  uint8_t unused;
  uint8_t type;       // expression type 1..14
  uint8_t op;         // assignment operator 0 =, 1 +=, 2 -=, 3 *=, 4 /=
  uint32_t length;    // expression length in bytes
  uint32_t offset;    // expression offset in the expression section
};
static_assert(sizeof(ArgDescriptor) == 12);

inline uint16_t Scr_DescLabelIndex(const ArgDescriptor* d) { return uint16_t(d->type | d->op << 8); }
inline void Scr_SetDescLabelIndex(ArgDescriptor* d, uint16_t v) {
  d->type = uint8_t(v);
  d->op = uint8_t(v >> 8);
}

// What a task keeps of the script it runs (it copies this record whenever it
// enters a script). All arrays have commandCount entries and live as long as
// the process.
struct ScriptCode {
  VmHandler* handlers[2];          // [0] pre-step, [1] the command's handler
  const uint16_t* aux;             // auxiliary words
  const uint8_t* argCounts;        // argument counts
  ArgDescriptor* const* firstArg;  // command i's first descriptor (argCounts[i] follow it)
  const uint8_t* expr;             // expression section
  const uint32_t* lines;           // source line of each command
  uint32_t commandCount;           // K: a pc must stay below it
  uint32_t exprSize;               // bytes of the expression section
  uint32_t script;                 // script number
  // The decoded expressions of the descriptors (script/eval_compiled.h),
  // indexed from argBase; null for code built by hand.
  ExprProgram** programs = nullptr;
  const ArgDescriptor* argBase = nullptr;
  uint32_t programCount = 0;
  // One plan per command; null for code built by hand.
  CmdPlan* plans = nullptr;
};

// True when descriptor d's expression lies inside the code's expression
// section (offset + length within exprSize).
inline bool Scr_ExprInSection(const ScriptCode* code, const ArgDescriptor* d) {
  return d->offset <= code->exprSize && d->length <= code->exprSize - d->offset;
}

enum : uint8_t {
  SCR_SCRIPT_EMPTY = 0,    // not loaded yet
  SCR_SCRIPT_LOADED = 1,
  SCR_SCRIPT_FAILED = 2,   // the file was missing or bad: the script must not run
};

struct ScriptRecord {
  ScriptCode code;
  ExprProgramCache programs;
  CmdPlanCache plans;
  uint8_t state;
  std::vector<uint8_t> file;            // the descrambled file, kept for the run
  std::vector<VmHandler> handlerTables; // 2 x K
  std::vector<uint16_t> aux;
  std::vector<uint8_t> argCounts;
  std::vector<ArgDescriptor> descriptors;
  std::vector<ArgDescriptor*> firstArg;
  std::vector<uint32_t> lines;
};

struct LabelRecord {
  const char* name;     // NUL-terminated copy
  uint32_t hash;        // MurmurHash2 of the name, seed 0
  uint32_t command;     // index of the command the label stands before
  uint16_t script;      // below g_scriptCount (checked at load)
  uint8_t blockDepth;
  uint8_t loopDepth;
};

// ---- Tables -------------------------------------------------------------

// Command descriptions by command number (0..255; numbers the file does not
// describe have the name "" and no parameters).
extern uint32_t g_cmdCount;   // N of the file
extern const char* g_cmdNames[SCR_COMMAND_NUMBERS];
extern uint8_t g_cmdParamCount[SCR_COMMAND_NUMBERS];
extern const char* const* g_cmdParamNames[SCR_COMMAND_NUMBERS];
extern const uint8_t* g_cmdParamKinds[SCR_COMMAND_NUMBERS];   // 0 integer, 1 string, 2 raw
extern const uint8_t* g_cmdParamChecks[SCR_COMMAND_NUMBERS];  // 0..28
extern const char* g_cmdStrings[SCR_CMD_STRINGS];
extern uint8_t g_cmdBytes[SCR_KEY_MAP];

enum : uint8_t { SCR_KIND_INT = 0, SCR_KIND_STRING = 1, SCR_KIND_RAW = 2 };

// The value the variable-table file keeps for system variable 124.
extern uint32_t g_varTableValue;

extern uint32_t g_scriptCount;
extern ScriptRecord** g_scripts;      // null until a script is first entered
extern const char** g_scriptNames;    // every entry non-null ("" when the list has none)
extern uint32_t* g_scriptValues;      // by record order

extern uint32_t g_labelCount;
extern LabelRecord* g_labels;
extern uint32_t g_labelBuckets[SCR_LABEL_BUCKETS];

// The pre-step bound in handler table 0 of every loaded command. The task
// scheduler points it at its pause pump before scripts load; the default runs
// the command's handler (table 1 at g_curPc of g_curCode).
extern VmHandler g_vmPreStep;
int Vm_PreStepDirect();

// ---- Loaders (0 on success, nonzero after a report) ---------------------
int Scr_LoadCommandTable();
int Scr_LoadVarTable();
int Scr_LoadScriptList();
int Scr_LoadVarDefs();
int Scr_LoadLabels();
// The same from a file image (tests, fuzzing, the compiler link); name is
// the request name used in reports.
int Scr_ParseCommandTable(std::vector<uint8_t>&& file);
int Scr_ParseVarTable(const uint8_t* data, size_t size);
int Scr_ParseScriptList(const uint8_t* data, size_t size);
int Scr_ParseVarDefs(std::vector<uint8_t>&& file);
int Scr_ParseLabels(const uint8_t* data, size_t size);

// Allocates g_scripts: g_scriptCount null entries. Nonzero after a report.
int Scr_AllocScriptTable();

// Loads script n on first use: 1 when it is loaded (now or before), 0 when
// n is outside the script list or its file is missing or bad (missing: no
// report; bad: 105000). A failed script stays failed and is never run.
int Scr_LoadScript(uint32_t n);
// The same from a file image (scrambled as on disk).
int Scr_InstallScript(uint32_t n, std::vector<uint8_t>&& file);
// The code of a loaded script, or null.
const ScriptCode* Scr_Code(uint32_t n);

// Label index of name (length bytes, compared exactly), or -1.
int32_t Scr_FindLabel(const char* name, uint32_t length);

// Loads a whole game file by its game path: the resource loader's
// Res_LoadWholeFile, which lives above the interpreter, so the program binds
// it (app/script_files.cpp). With report set, a file that no source holds is
// reported (104060, fatal, with the name).
extern bool (*const g_scrLoadWholeFile)(const char* gamePath, std::vector<uint8_t>* out, bool report);
// Reads a compiled file; with report set a missing file is reported (104060,
// fatal, with the name). False when it could not be read (a failed read is
// reported once, by the locator or the reader that met it).
bool Scr_ReadFile(const char* name, bool report, std::vector<uint8_t>* out);
// Loads the game's error-message file (ztbin\zte.zbn); -1 after a report
// when it is missing or damaged.
int Scr_LoadErrorMessages();

// Forgets every table built by the loaders (tests, fuzzing).
void Scr_ResetForTest();
