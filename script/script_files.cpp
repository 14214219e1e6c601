// Loaders of the shared compiled files: command table, variable table, script
// list, variable definitions and labels, and the label lookup.
#include "script/script_files.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/err.h"
#include "core/obj_tree.h"
#include "script/byte_reader.h"
#include "script/command_table.h"
#include "script/var.h"

// Reads the shared compiled files, checks them and builds the global tables for commands,
// variables, scripts and labels. Each loader gets one file through Scr_ReadFile and passes the
// bytes to its parser, which returns 0 on success. The command table and the variable definitions
// keep their file image, because pointers into it stay in use, while script and label names are
// copied. The script list must be parsed before the labels, whose script numbers are checked
// against g_scriptCount.
const char SCR_FILE_COMMAND_TABLE[] = "ztbin\\ztc.zbn";
const char SCR_FILE_VAR_TABLE[] = "ztbin\\ztt.zbn";
const char SCR_FILE_SCRIPT_LIST[] = "ztbin\\ztt_list.zbn";
const char SCR_FILE_PROJECT[] = "ztbin\\ztcfg.zbn";
const char SCR_FILE_VAR_DEFS[] = "ztbin\\ztv.zbn";
const char SCR_FILE_LABELS[] = "ztbin\\ztl.zbn";
const char SCR_FILE_SCRIPT_FORMAT[] = "ztbin\\ztt%05d.zbn";

uint32_t g_cmdCount = 0;
const char* g_cmdNames[SCR_COMMAND_NUMBERS];
uint8_t g_cmdParamCount[SCR_COMMAND_NUMBERS];
const char* const* g_cmdParamNames[SCR_COMMAND_NUMBERS];
const uint8_t* g_cmdParamKinds[SCR_COMMAND_NUMBERS];
const uint8_t* g_cmdParamChecks[SCR_COMMAND_NUMBERS];
const char* g_cmdStrings[SCR_CMD_STRINGS];
uint8_t g_cmdBytes[SCR_KEY_MAP];

uint32_t g_varTableValue = 0;

uint32_t g_scriptCount = 0;
ScriptRecord** g_scripts = nullptr;
const char** g_scriptNames = nullptr;
uint32_t* g_scriptValues = nullptr;

uint32_t g_labelCount = 0;
LabelRecord* g_labels = nullptr;
uint32_t g_labelBuckets[SCR_LABEL_BUCKETS];

// Kept file images and the arrays that point into them.
static std::vector<uint8_t> s_cmdFile;
// The three parameter pools grow in step, so one offset finds a parameter's name, kind and check.
static std::vector<const char*> s_cmdParamNamePool;
static std::vector<uint8_t> s_cmdKindPool;
static std::vector<uint8_t> s_cmdCheckPool;
// Owns the name copies; g_scriptNames holds plain pointers to them.
static std::vector<std::unique_ptr<char[]>> s_scriptNameStore;
static std::vector<uint8_t> s_varDefsFile;
static std::vector<char> s_labelNamePool;

// Shared placeholder that keeps name entries non-null, so it must not be freed.
static const char EMPTY_NAME[] = "";

bool Scr_ReadFile(const char* name, bool report, std::vector<uint8_t>* out) {
  out->clear();
  // A missing file is reported by the loader, a failed read by its reader.
  if (g_scrLoadWholeFile(name, out, report)) return true;
  // Drops whatever a failed read left behind, so the caller sees an empty buffer.
  out->clear();
  return false;
}

// Returns -1 in every case, so a parser can report and fail in one return statement.
static int BadFile(const char* name) {
  Err_ReportFmt(SCR_ERR_DATA, 1, name);
  return -1;
}

// ---- Command table ------------------------------------------------------

static void ClearCommandTable() {
  // Every pointer into the pools and the kept image is reset together with them; one left over
  // would dangle.
  g_cmdCount = 0;
  for (int c = 0; c < SCR_COMMAND_NUMBERS; c++) {
    g_cmdNames[c] = EMPTY_NAME;
    g_cmdParamCount[c] = 0;
    g_cmdParamNames[c] = nullptr;
    g_cmdParamKinds[c] = nullptr;
    g_cmdParamChecks[c] = nullptr;
  }
  for (auto& s : g_cmdStrings) s = EMPTY_NAME;
  memset(g_cmdBytes, 0, sizeof g_cmdBytes);
  s_cmdParamNamePool.clear();
  s_cmdKindPool.clear();
  s_cmdCheckPool.clear();
  s_cmdFile.clear();
}

int Scr_ParseCommandTable(std::vector<uint8_t>&& file) {
  ClearCommandTable();
  // The image moves into static storage before reading because the names stay pointers into it.
  s_cmdFile = std::move(file);
  ByteReader r(s_cmdFile.data(), s_cmdFile.size(), SCR_FILE_HEAD);
  uint32_t n = r.U32();
  r.U32();
  // Descriptions past the last compiled command number could never be used.
  bool ok = r.ok && n <= SCR_COMMAND_NUMBERS;
  // Holds pool offsets rather than pointers, since push_back may move the pools. With 2 parameters
  // for command 0 and 3 for command 1, first[0] is 0 and first[1] is 2.
  uint32_t first[SCR_COMMAND_NUMBERS + 1] = {};
  for (uint32_t c = 0; ok && c < n; c++) {
    g_cmdNames[c] = r.CStr();
    uint8_t p = r.U8();
    g_cmdParamCount[c] = p;
    first[c] = uint32_t(s_cmdKindPool.size());
    for (uint32_t k = 0; r.ok && k < p; k++) {
      const char* pname = r.CStr();
      uint8_t kind = r.U8();
      uint8_t check = r.U8();
      // A kind or check out of range fails the whole table. The loop may finish this command's
      // parameters, but the outer loop then stops.
      if (kind > SCR_KIND_RAW || check >= SCR_CHECK_KINDS) ok = false;
      // Only integer values are range-checked.
      if (kind != SCR_KIND_INT) check = 0;
      s_cmdParamNamePool.push_back(pname);
      s_cmdKindPool.push_back(kind);
      s_cmdCheckPool.push_back(check);
    }
    ok = ok && r.ok;
  }
  for (int s = 0; ok && s < SCR_CMD_STRINGS; s++) g_cmdStrings[s] = r.CStr();
  const uint8_t* keys = ok ? r.Take(SCR_KEY_MAP) : nullptr;
  // Names may already be filled in when a later field fails, so the table is wiped rather than
  // left half built.
  if (!ok || !r.ok || !keys) {
    ClearCommandTable();
    return BadFile(SCR_FILE_COMMAND_TABLE);
  }
  memcpy(g_cmdBytes, keys, SCR_KEY_MAP);
  g_cmdCount = n;
  // The pools are complete: point each command at its slice.
  for (uint32_t c = 0; c < n; c++) {
    // Commands without parameters keep the null slices set by ClearCommandTable.
    if (!g_cmdParamCount[c]) continue;
    g_cmdParamNames[c] = s_cmdParamNamePool.data() + first[c];
    g_cmdParamKinds[c] = s_cmdKindPool.data() + first[c];
    g_cmdParamChecks[c] = s_cmdCheckPool.data() + first[c];
  }
  // Comes last, when names, counts and slices are all in place.
  Vm_InstallCommandTable();
  return 0;
}

int Scr_LoadCommandTable() {
  std::vector<uint8_t> file;
  if (!Scr_ReadFile(SCR_FILE_COMMAND_TABLE, true, &file)) return -1;
  return Scr_ParseCommandTable(std::move(file));
}

// ---- Variable table -----------------------------------------------------

int Scr_ParseVarTable(const uint8_t* data, size_t size) {
  // Reading starts at byte 4, not after the usual 8-byte head, because the version is checked
  // here.
  ByteReader r(data, size, 4);
  uint32_t version = r.U32();
  uint32_t highest = r.U32();
  uint32_t value = r.U32();
  if (!r.ok) return BadFile(SCR_FILE_VAR_TABLE);
  // A wrong version is the one check the format itself asks for; ids are 16
  // bits wherever they are compiled.
  if (version != SCR_VAR_TABLE_VERSION || highest >= VAR_MAX_TABLE) return BadFile(SCR_FILE_VAR_TABLE);
  g_varTableValue = value;
  // Ids start at 0, so a highest id of 199 needs 200 entries. The bound checked above also keeps
  // the addition from wrapping.
  return Var_CreateTable(highest + 1) == 0 ? 0 : -1;
}

int Scr_LoadVarTable() {
  std::vector<uint8_t> file;
  if (!Scr_ReadFile(SCR_FILE_VAR_TABLE, true, &file)) return -1;
  return Scr_ParseVarTable(file.data(), file.size());
}

// ---- Script list --------------------------------------------------------

constexpr uint32_t LIST_MIN_RECORD = 4 + 4 + 16 + 4;
// Script numbers are 16 bits in labels and call frames.
constexpr uint32_t SCR_MAX_SCRIPTS = 65536;

// Deletes records by g_scriptCount, so the count must still match the table here and is zeroed
// last.
static void ClearScripts() {
  if (g_scripts) {
    for (uint32_t i = 0; i < g_scriptCount; i++) delete g_scripts[i];
    free(g_scripts);
  }
  g_scripts = nullptr;
  free(g_scriptNames);
  g_scriptNames = nullptr;
  free(g_scriptValues);
  g_scriptValues = nullptr;
  s_scriptNameStore.clear();
  g_scriptCount = 0;
}

// An old table is freed by the current g_scriptCount, so a caller that changes the count must
// clear the table first, as Scr_ParseScriptList does.
int Scr_AllocScriptTable() {
  if (g_scripts) {
    for (uint32_t i = 0; i < g_scriptCount; i++) delete g_scripts[i];
    free(g_scripts);
  }
  // At least one entry is requested, because calloc may return null for zero and that would look
  // like a failed allocation.
  g_scripts = (ScriptRecord**)calloc(g_scriptCount ? g_scriptCount : 1, sizeof(ScriptRecord*));
  if (!g_scripts) {
    Err_Report(SCR_ERR_ALLOC, 1);
    return -1;
  }
  return 0;
}

int Scr_ParseScriptList(const uint8_t* data, size_t size) {
  ClearScripts();
  ByteReader r(data, size, SCR_FILE_HEAD);
  uint32_t count = r.U32();
  // The smallest record takes 28 bytes, so 100 bytes left allow at most 3 scripts. This bounds the
  // allocations below by the file's real size, and dividing avoids an overflowing product.
  if (!r.ok || count > SCR_MAX_SCRIPTS || count > r.Left() / LIST_MIN_RECORD)
    return BadFile(SCR_FILE_SCRIPT_LIST);
  g_scriptCount = count;
  if (Scr_AllocScriptTable() != 0) {
    g_scriptCount = 0;
    return -1;
  }
  g_scriptNames = (const char**)calloc(count ? count : 1, sizeof(const char*));
  g_scriptValues = (uint32_t*)calloc(count ? count : 1, sizeof(uint32_t));
  if (!g_scriptNames || !g_scriptValues) {
    ClearScripts();
    Err_Report(SCR_ERR_ALLOC, 1);
    return -1;
  }
  s_scriptNameStore.reserve(count);
  for (uint32_t k = 0; k < count; k++) {
    int32_t index = r.I32();
    uint32_t length = r.U32();
    const uint8_t* name = r.Take(length);
    // These 16 bytes of the record are skipped; the value follows them.
    r.Take(16);
    uint32_t value = r.U32();
    if (!r.ok) {
      ClearScripts();
      return BadFile(SCR_FILE_SCRIPT_LIST);
    }
    // The sign is tested before the cast, and the index must fit the table because it selects the
    // slot written below.
    if (index < 0 || uint32_t(index) >= count) {
      ClearScripts();
      Err_Report(SCR_ERR_SCRIPT_INDEX, 1);
      return -1;
    }
    std::unique_ptr<char[]> copy(new (std::nothrow) char[size_t(length) + 1]);
    if (!copy) {
      ClearScripts();
      Err_Report(SCR_ERR_ALLOC, 1);
      return -1;
    }
    memcpy(copy.get(), name, length);
    copy[length] = 0;
    // Names go by the index in the record, values by the record's position k. Moving the
    // unique_ptr afterwards leaves the characters where they are, so this pointer stays valid. If
    // an index repeats, the later name wins and the earlier copy stays in the store until the next
    // clear.
    g_scriptNames[index] = copy.get();
    s_scriptNameStore.push_back(std::move(copy));
    g_scriptValues[k] = value;
  }
  // A list that names some index twice leaves others without a name; error
  // locations and resume states then see an empty name.
  for (uint32_t i = 0; i < count; i++)
    if (!g_scriptNames[i]) g_scriptNames[i] = EMPTY_NAME;
  return 0;
}

int Scr_LoadScriptList() {
  std::vector<uint8_t> file;
  if (!Scr_ReadFile(SCR_FILE_SCRIPT_LIST, true, &file)) return -1;
  return Scr_ParseScriptList(file.data(), file.size());
}

// ---- Variable definitions -----------------------------------------------

int Scr_ParseVarDefs(std::vector<uint8_t>&& file) {
  // The old definitions are withdrawn before their buffer is replaced, and they stay withdrawn if
  // the new file is rejected.
  Var_SetDefs(nullptr, 0);
  s_varDefsFile = std::move(file);
  // The records themselves are checked one by one as variables are created.
  if (s_varDefsFile.size() < SCR_FILE_HEAD + 2 || s_varDefsFile.size() > UINT32_MAX) {
    s_varDefsFile.clear();
    return BadFile(SCR_FILE_VAR_DEFS);
  }
  // The size check above makes this narrowing to 32 bits lossless.
  Var_SetDefs(s_varDefsFile.data(), uint32_t(s_varDefsFile.size()));
  return 0;
}

int Scr_LoadVarDefs() {
  std::vector<uint8_t> file;
  if (!Scr_ReadFile(SCR_FILE_VAR_DEFS, true, &file)) return -1;
  return Scr_ParseVarDefs(std::move(file));
}

// ---- Labels -------------------------------------------------------------

constexpr uint32_t LABEL_MIN_RECORD = 1 + 4 + 4 + 2 + 1 + 1;

static void ClearLabels() {
  free(g_labels);
  g_labels = nullptr;
  g_labelCount = 0;
  memset(g_labelBuckets, 0, sizeof g_labelBuckets);
  s_labelNamePool.clear();
}

// Needs the script list in place: with g_scriptCount still 0, the first label would be rejected.
int Scr_ParseLabels(const uint8_t* data, size_t size) {
  ClearLabels();
  ByteReader r(data, size, SCR_FILE_HEAD);
  uint32_t count = r.U32();
  uint32_t buckets[SCR_LABEL_BUCKETS];
  // Read into a local array so that g_labelBuckets stays zeroed until every record has passed.
  for (auto& b : buckets) b = r.U32();
  if (!r.ok || count > r.Left() / LABEL_MIN_RECORD) return BadFile(SCR_FILE_LABELS);
  g_labels = (LabelRecord*)calloc(count ? count : 1, sizeof(LabelRecord));
  if (!g_labels) {
    Err_ReportAtLine(SCR_ERR_ALLOC, 1);
    return -1;
  }
  // Names go to one pool; the pointers are set once it stops growing.
  std::vector<size_t> nameAt(count);
  // Enough for all names: a label with a 5-character name takes 18 bytes in the file but 6 in the
  // pool, terminator included.
  s_labelNamePool.reserve(r.Left());
  for (uint32_t i = 0; i < count; i++) {
    uint8_t n = r.U8();
    const uint8_t* name = r.Take(n);
    LabelRecord& l = g_labels[i];
    l.hash = r.U32();
    l.command = r.U32();
    l.script = r.U16();
    l.blockDepth = r.U8();
    l.loopDepth = r.U8();
    // Checked before name is used, since a short read leaves no valid bytes to copy.
    if (!r.ok || l.script >= g_scriptCount) {
      ClearLabels();
      return BadFile(SCR_FILE_LABELS);
    }
    nameAt[i] = s_labelNamePool.size();
    s_labelNamePool.insert(s_labelNamePool.end(), (const char*)name, (const char*)name + n);
    s_labelNamePool.push_back(0);
  }
  for (uint32_t i = 0; i < count; i++) g_labels[i].name = s_labelNamePool.data() + nameAt[i];
  memcpy(g_labelBuckets, buckets, sizeof buckets);
  // Bucket 0 starts at the first label whatever the file says.
  g_labelBuckets[0] = 0;
  // Set last, so lookups see labels only once names and buckets are ready.
  g_labelCount = count;
  return 0;
}

int Scr_LoadLabels() {
  std::vector<uint8_t> file;
  // A game without labels cannot start; the file is read without a report.
  if (!Scr_ReadFile(SCR_FILE_LABELS, false, &file)) return -1;
  return Scr_ParseLabels(file.data(), file.size());
}

int32_t Scr_FindLabel(const char* name, uint32_t length) {
  if (!g_labels || (!name && length)) return -1;
  uint32_t hash = Obj_MurmurHash2(name, length);
  // The top byte of the hash picks the bucket, so 0x3A000001 starts at g_labelBuckets[58]. Labels
  // before that start are not looked at, and a start at or past g_labelCount finds nothing.
  uint32_t start = g_labelBuckets[hash >> 24];
  // The scan runs on past the bucket to the end of the table.
  for (uint32_t i = start; i < g_labelCount; i++) {
    const LabelRecord& l = g_labels[i];
    // The hash rules out most entries cheaply. Equal lengths are required before memcmp, which
    // keeps it inside the stored name and stops "go" from matching "gone".
    if (l.hash == hash && strlen(l.name) == length && memcmp(l.name, name, length) == 0) return int32_t(i);
  }
  return -1;
}

// ---- Reset --------------------------------------------------------------

void Scr_ResetForTest() {
  ClearCommandTable();
  ClearScripts();
  ClearLabels();
  // The definitions are withdrawn before the buffer behind them is emptied.
  Var_SetDefs(nullptr, 0);
  s_varDefsFile.clear();
  g_varTableValue = 0;
}
