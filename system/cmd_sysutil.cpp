// Command 116 (see cmd_sysutil.h).
#include "system/cmd_sysutil.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/app.h"
#include "core/err.h"
#include "core/str.h"
#include "display/window.h"
#include "graphics/cmd_cg.h"
#include "platform/dialog/plat_chooser.h"
#include "platform/file/plat_file.h"
#include "platform/process/plat_process.h"
#include "platform/registry/plat_registry.h"
#include "platform/text/plat_text.h"
#include "platform/time/plat_time.h"
#include "platform/window/plat_window.h"
#include "resources/pack.h"
#include "resources/res_load.h"
#include "resources/write_place.h"
#include "script/args.h"
#include "script/tasks.h"
#include "script/var.h"

// Runs command 116, a switch over sub-function numbers that reach files, packs, the registry,
// dialogs and the main window. The command copies its arguments into one Inputs block, and the
// chosen case works on that copy and writes at most one result variable directly. The folder and
// pack listers fill a vector, which Sys_SetDroppedFiles turns into the global dropped-file list.
// The modal pause and the input dialog keep their state in globals between calls, so a later
// sub-function can end the pause or fetch the entered text.
uint8_t g_modalPaused = 0;
// Meaningful only while g_modalPaused is 1; both are changed under LOCK_STATE.
uint32_t g_modalPauseStart = 0;
// Keeps the last confirmed text: a dialog that was not confirmed leaves it alone, and sub-function
// 10205 reads it back.
char g_inputDialogText[SYSUTIL_INPUT_SIZE];
uint8_t g_inputDialogOk = 0;

// "リストが %d 個に達しました. 取得を中断します。"
static const char MSG_LIST_FULL[] =
    "\x83\x8a\x83\x58\x83\x67\x82\xaa %d \x8c\xc2\x82\xc9\x92\x42\x82\xb5\x82\xdc\x82\xb5\x82\xbd. "
    "\x8e\xe6\x93\xbe\x82\xf0\x92\x86\x92\x66\x82\xb5\x82\xdc\x82\xb7\x81\x42";
// "保存する場所を指定してください。"
static const char MSG_SAVE_TITLE[] =
    "\x95\xdb\x91\xb6\x82\xb7\x82\xe9\x8f\xea\x8f\x8a\x82\xf0\x8e\x77\x92\xe8\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3"
    "\x82\xa2\x81\x42";

// --- Listers -------------------------------------------------------------

void Sys_ListFolder(const char* folder, const char* extension, bool withFolders, std::vector<std::string>* out) {
  // The result is emptied before the directory is read, so a folder that cannot be listed gives an
  // empty list, not the caller's old entries.
  out->clear();
  std::vector<std::string> names;
  if (!Plat_ListDirectory(folder, &names)) return;
  std::string base(folder ? folder : "");
  if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '\\';
  // The extension comes without its dot: "txt" becomes the suffix ".txt". An empty one lets every
  // file through.
  std::string suffix = extension && extension[0] ? std::string(".") + extension : std::string();
  for (const std::string& name : names) {
    bool isFolder = Plat_IsDirectory((base + name).c_str());
    if (isFolder && !withFolders) continue;
    // Folders skip the suffix test. The length is compared first, because the start position of
    // the comparison would wrap around for a name shorter than the suffix. The comparison respects
    // case.
    if (!isFolder && !suffix.empty() &&
        (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0))
      continue;
    // Tested after the filters, so the message appears only when a further matching entry would
    // not fit, not when the list is exactly full.
    if (out->size() >= SYSUTIL_LIST_MAX) {
      Err_ShowBox("", MSG_LIST_FULL, int(SYSUTIL_LIST_MAX));
      return;
    }
    std::string n = isFolder ? name + "/" : name;
    if (n.size() > SYSUTIL_NAME_SIZE - 1) n.resize(Str_CharBoundary(n.c_str(), SYSUTIL_NAME_SIZE - 1));
    out->push_back(n);
  }
}

// Returns -1 as soon as one pack cannot be opened; the names gathered from earlier packs are then
// still in the vector. A read failure inside a pack only ends that pack, and the walk goes on with
// the next one.
int Sys_ListPackEntries(const char* prefix, std::vector<std::string>* out) {
  out->clear();
  // Entries are read through the index the start-up built and checked, one
  // pack at a time in the order of their entries in the pack.
  for (int32_t p = 0; p < g_packCount; p++) {
    std::vector<uint64_t> offsets;
    for (uint32_t k = 0; k < g_packFileCount; k++)
      if (g_packOwner && int32_t(g_packOwner[k]) == p) offsets.push_back(g_packEntryOffsets[k]);
    if (offsets.empty()) continue;
    // The index need not follow the order of the entries in the pack; sorting the offsets restores
    // it, and the reads then move forward through the file.
    std::sort(offsets.begin(), offsets.end());
    PackStream s{};
    if (Pack_OpenForRead(&s, p) != 0) {
      Err_ReportFmt(901040, 1, g_packPaths[p] ? g_packPaths[p] : "");
      return -1;
    }
    for (uint64_t at : offsets) {
      uint8_t stored, raw[256];
      char name[257];
      if (!Pack_Seek(&s, at) || !Pack_ReadU8(&s, &stored)) break;
      uint32_t n = Pack_DescrambleLength(stored);
      // The limit of 255 keeps the name inside raw and leaves room in name for the terminator set
      // below.
      if (n > 255 || !Pack_ReadBytes(&s, raw, n)) break;
      Pack_DescrambleName(raw, n, name);
      name[n] = 0;
      if (Str_CompareNoCaseN(name, prefix ? prefix : "", 9) != 0) continue;
      bool seen = false;
      // Names are unique across all packs, ignoring case; the entry met first keeps its spelling.
      for (const std::string& e : *out) seen = seen || Str_CompareNoCase(e.c_str(), name) == 0;
      if (seen) continue;
      if (out->size() >= SYSUTIL_LIST_MAX) {
        Err_ShowBox("", MSG_LIST_FULL, int(SYSUTIL_LIST_MAX));
        break;
      }
      out->push_back(name);
    }
    Pack_Close(&s);
  }
  return 0;
}

// Replaces the whole global list under the state lock. The array and its strings are heap blocks
// owned by the globals, and the next call frees them, so a pointer taken from the list must not be
// kept beyond that.
void Sys_SetDroppedFiles(const std::vector<std::string>& names) {
  AppLockGuard g(LOCK_STATE);
  for (uint32_t i = 0; i < g_droppedFileCount; i++) free(g_droppedFiles[i]);
  free(g_droppedFiles);
  g_droppedFiles = nullptr;
  g_droppedFileCount = 0;
  if (names.empty()) return;
  g_droppedFiles = static_cast<char**>(calloc(names.size(), sizeof(char*)));
  if (!g_droppedFiles) return;
  for (const std::string& n : names) {
    char* b = static_cast<char*>(calloc(1, SYSUTIL_NAME_SIZE));
    if (!b) break;
    Str_Copy(b, SYSUTIL_NAME_SIZE, n.c_str());
    // The count grows only once a buffer is in place. If an allocation fails midway, the list is
    // shorter but each counted entry is valid.
    g_droppedFiles[g_droppedFileCount++] = b;
  }
}

// --- Tokeniser -----------------------------------------------------------

static bool IsLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
static bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Splits a text into tokens and returns how many are counted. "x+=10" followed by a CR gives x
// (32), += (12), 10 (32) and the CR (16), so 4. Without the CR the word 10 is still open at the
// end and only 2 tokens come out, so callers need a delimiter after the last word. commentOpen is
// read and updated, which lets a block comment run over several calls.
int Sys_TokeniseText(const char* text, bool* commentOpen, std::vector<SysToken>* tokens) {
  tokens->clear();
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text ? text : "");
  int count = 0;
  auto put = [&](std::string t, int code, bool counted) {
    tokens->push_back({std::move(t), code, counted});
    if (counted) count++;
  };
  // Inside a block comment: up to its end, or to the end of the line.
  auto comment = [&]() {
    std::string body;
    // If the text ends inside the comment, its body is not written and commentOpen stays true for
    // the next call. Each CR passed still gives an uncounted token with code 0.
    while (*p) {
      if (p[0] == '*' && p[1] == '/') {
        p += 2;
        *commentOpen = false;
        put(body, -1, false);
        return;
      }
      if (*p == '\r') put("\r", 0, false);
      if (Str_IsLead(*p) && p[1]) body += char(*p++);
      body += char(*p++);
    }
  };
  if (*commentOpen) comment();
  while (*p) {
    if (*p == ' ' || *p == '\t' || *p == ';') {
      p++;
      continue;
    }
    uint8_t c = p[0], d = p[1];
    if (c == '/' && d == '/') {
      // A line comment becomes a single CR token with code 0 and ends the scan: whatever follows
      // in the text is not read, even after a line end.
      put("\r", 0, true);
      return count;
    }
    if (c == '/' && d == '*') {
      p += 2;
      *commentOpen = true;
      comment();
      continue;
    }
    static const struct {
      char a, b;
      int code;
    } OPS[] = {{'+', '+', 11}, {'+', '=', 12}, {'-', '=', 13}, {'*', '=', 14}, {'/', '=', 15}};
    bool op = false;
    // Pairs must be tried before words and single characters, since '-' can also start a word:
    // "-=" would otherwise split into "-" and "=".
    for (const auto& o : OPS)
      if (c == uint8_t(o.a) && d == uint8_t(o.b)) {
        put(std::string{o.a, o.b}, o.code, true);
        p += 2;
        op = true;
        break;
      }
    if (op) continue;
    if (c == '"') {
      const uint8_t* q = p + 1;
      while (*q && *q != '"' && *q != '\r') q += (Str_IsLead(*q) && q[1]) ? 2 : 1;
      if (!*q) return count;   // open at the end of the text: not written
      if (*q == '"') q++;      // a CR ends it without being part of it
      put(std::string(reinterpret_cast<const char*>(p), size_t(q - p)), 31, true);
      p = q;
      continue;
    }
    // A minus sign is accepted only as the first character, so "-5" is one word while "a-b"
    // becomes "a" and "-b". A slash is accepted only after the first character, which keeps
    // "dir/file" together.
    if (IsDigit(c) || c == '-' || IsLetter(c) || c == '_' || c == '.' || Str_IsLead(c)) {
      const uint8_t* q = p;
      // Double-byte characters are stepped over whole. A trail byte can have the value of an ASCII
      // character, such as 0x5C for the backslash, and would end the word if it were looked at
      // alone.
      q += (Str_IsLead(*q) && q[1]) ? 2 : 1;
      while (*q && (IsDigit(*q) || IsLetter(*q) || *q == '_' || *q == '.' || *q == '/' || Str_IsLead(*q)))
        q += (Str_IsLead(*q) && q[1]) ? 2 : 1;
      if (!*q) return count;   // a word still open at the end is not written
      put(std::string(reinterpret_cast<const char*>(p), size_t(q - p)), 32, true);
      p = q;
      continue;
    }
    int code = 16;
    switch (c) {
      case '\\': code = 51; break;
      case '(': code = 52; break;
      case ')': code = 53; break;
      case ',': code = 54; break;
      case '@': code = 55; break;
      case '$': code = 56; break;
      case '#': code = 57; break;
    }
    size_t len = (code == 16 && Str_IsLead(c) && d) ? 2 : 1;
    put(std::string(reinterpret_cast<const char*>(p), len), code, true);
    p += len;
    if (c == '#' && *p == '=') p++;   // "#=" is written as "#"
  }
  return count;
}

// A reference packs a variable id into the upper 32 bits and an element index into the lower 32:
// 0x0000000500000003 is element 3 of variable 5. The index is widened without a sign, so it cannot
// become negative.
static uint32_t RefId(int64_t ref) { return uint32_t(uint64_t(ref) >> 32); }
static int64_t RefIndex(int64_t ref) { return int64_t(uint32_t(uint64_t(ref))); }

// Tokenises one line into script arrays. The comment flag lives in a script variable, read before
// and written back after, so the script must pass the same reference for consecutive lines.
int64_t Sys_TokeniseLine(const char* text, int64_t commentRef, int64_t tokenRef, int64_t codeRef) {
  bool open = Var_GetInt(RefId(commentRef), RefIndex(commentRef)) != 0;
  std::vector<SysToken> tokens;
  int count = Sys_TokeniseText(text, &open, &tokens);
  uint32_t codeId = RefId(codeRef);
  const VarRecord* codeVar = Var_Record(codeId);
  int64_t k = 0;
  for (const SysToken& t : tokens) {
    Var_SetString(RefId(tokenRef), RefIndex(tokenRef) + k, t.text.c_str());
    if (t.code >= 0) {
      int64_t e = RefIndex(codeRef) + k;
      if (codeVar && codeVar->type == VAR_TYPE_FLOAT) Var_SetDouble(codeId, e, t.code);
      else if (codeVar && codeVar->type == VAR_TYPE_INT) Var_SetNumber(codeId, e, t.code);
      else if (codeVar) Var_Report(VAR_ERR_WRONG_TYPE);
    }
    if (t.counted) k++;
  }
  Var_SetNumber(RefId(commentRef), RefIndex(commentRef), open ? 1 : 0);
  return count;
}

// --- Services ------------------------------------------------------------

void App_BeginModalPause() {
  AppLockGuard g(LOCK_STATE);
  // A second begin during a pause is ignored, so the first start time holds. Pauses do not nest:
  // one end closes them all.
  if (g_modalPaused) return;
  g_modalPaused = 1;
  g_modalPauseStart = Plat_TimeMs();
}

void App_EndModalPause() {
  AppLockGuard g(LOCK_STATE);
  if (!g_modalPaused) return;
  g_modalPaused = 0;
  // Unsigned subtraction survives a wrap of the millisecond counter: from 0xFFFFFFF0 to 0x10 gives
  // 32.
  uint32_t paused = Plat_TimeMs() - g_modalPauseStart;
  // Moving the start forward hides the pause from running timers: a group started at 1000 and
  // paused for 500 ms then counts from 1500. Stopped groups keep their start.
  for (int i = 0; i < 4; i++)
    if (g_timerGroupRunning[i]) g_timerGroupStart[i] += paused;
}

static std::string FindInPath(const char* program) {
  const char* path = getenv("PATH");
  std::string all = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t i = 0;
  // The comparison includes the end of the string so that an empty last entry is visited too; an
  // empty PATH entry stands for the current directory.
  while (i <= all.size()) {
    size_t j = all.find(':', i);
    if (j == std::string::npos) j = all.size();
    std::string candidate = (j > i ? all.substr(i, j - i) : std::string(".")) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    i = j + 1;
  }
  return std::string();
}

// True means that the opener was started, not that the address was shown.
bool Sys_OpenUrl(const char* urlSjis) {
  std::string opener = FindInPath("xdg-open");
  if (opener.empty()) return false;
  std::string url = Plat_SjisToUtf8(urlSjis ? urlSjis : "");
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  return Plat_Spawn(opener.c_str(), argv, false) > 0;
}

int64_t Sys_GetDiskFree(const char* path) {
  std::string p(path ? path : "");
  // A drive root ("d:\") names nothing here: the game's own file system.
  bool drive = p.size() >= 2 && p[1] == ':';
  std::string real = drive || p.empty() ? std::string(".") : Plat_RealPath(p.c_str());
  struct statvfs st;
  if (statvfs(real.c_str(), &st) != 0) return 0;
  // Widened before multiplying, since 2,000,000 blocks of 4096 bytes are already 8,192,000,000.
  // These are the blocks open to ordinary users; a failed query returns 0, just like a full disk.
  return int64_t(uint64_t(st.f_bavail) * st.f_frsize);
}

// --- The command ---------------------------------------------------------

namespace {

// Parameter numbers used as indexes into g_argSlot, where a slot of 0 means that the parameter was
// not given.
enum : uint32_t { P_SUB = 0, P_OUT = 1, P_2 = 2, P_3 = 3, P_4 = 4, P_5 = 5, P_A = 22, P_B = 23, P_C = 24 };

// The texts are copies, so a case may rewrite them in place. p2 to p4 stay 64 bits wide because
// sub-functions 22 and 23 receive packed variable references in them.
struct Inputs {
  char a[SYSUTIL_TEXT_SIZE], b[SYSUTIL_TEXT_SIZE], c[SYSUTIL_TEXT_SIZE];
  int64_t p2, p3, p4;
  uint32_t p5;
  uint32_t outId;
  int64_t outIndex;
  bool outGiven;
};

void ReadText(uint32_t param, char* out) {
  out[0] = 0;
  // Longer texts are cut at 1023 bytes, on a character boundary.
  if (uint8_t n = g_argSlot[param]) Str_Copy(out, SYSUTIL_TEXT_SIZE, g_argStr[n]);
}

int64_t ReadInt(uint32_t param) {
  uint8_t n = g_argSlot[param];
  return n ? g_argInt[n] : 0;
}

void PathForm(char* s) { Str_ReplaceChar(s, '/', '\\'); }

void OutNumber(const Inputs& in, int64_t v) {
  if (in.outGiven) Var_SetNumber(in.outId, in.outIndex, v);
}
void OutString(const Inputs& in, const char* s) {
  if (in.outGiven) Var_SetString(in.outId, in.outIndex, s);
}

void Box(const char* text) { Err_ShowBox("", "%s", text); }

// Writes bytes to a script path inside the game or save folder, whole or
// not at all.
void WriteConfined(const char* path, const void* data, size_t size) {
  ResPlace place;
  if (!Res_OpenWritePlace(path, nullptr, &place)) return;
  ResTempFile t;
  if (!Res_TempOpen(place, &t)) return;
  // A short write makes ok false, and Res_TempFinish is told so. An empty file counts as success,
  // and its data pointer may be null, so fwrite is skipped.
  bool ok = size == 0 || fwrite(data, 1, size, t.f) == size;
  Res_TempFinish(&t, ok);
}

// Expects backslashes, so callers run PathForm first. The subkey points into key and is valid only
// as long as that buffer is unchanged.
int RegRoot(const char* key, const char** sub, int fallback) {
  // The key path may carry its root's name; without one the sub-function's
  // own root is used.
  int r = -1;
  for (int k = 0; k < PLAT_REG_ROOTS && r < 0; k++) {
    size_t n = strlen(Plat_RegRootName(k));
    if (strncmp(key, Plat_RegRootName(k), n) == 0 && key[n] == '\\') {
      r = k;
      *sub = key + n + 1;
    }
  }
  if (r < 0) *sub = key;
  return r < 0 ? fallback : r;
}

// Returns 0 whether a file was chosen or not. On a cancel the result variable keeps its value and
// any earlier permission for a chosen path is dropped.
int SaveDialog(Inputs& in, const char* filterName, const char* pattern) {
  std::string chosen;
  if (!Plat_SaveFileDialog(g_mainWindow, in.a, filterName, pattern, MSG_SAVE_TITLE, &chosen)) {
    Res_ForgetChosenPath();
    return 0;
  }
  // The player's choice may lie outside the game's folders: the write that
  // follows may go there.
  Res_AllowChosenPath(chosen.c_str());
  OutString(in, chosen.c_str());
  return 0;
}

}  // namespace

// Returns -1 when the arguments cannot be fetched, a pack cannot be opened for listing, or the
// input dialog reports a negative result. Other failures end quietly with 0, as does an unknown or
// absent sub-function number.
int Cmd_SystemUtil() {
  if (Vm_FetchArgs(116) != 0) return -1;
  Inputs in{};
  ReadText(P_A, in.a);
  ReadText(P_B, in.b);
  ReadText(P_C, in.c);
  in.p2 = ReadInt(P_2);
  in.p3 = ReadInt(P_3);
  in.p4 = ReadInt(P_4);
  in.p5 = uint32_t(ReadInt(P_5));
  if (uint8_t n = g_argSlot[P_OUT]) {
    in.outGiven = true;
    in.outId = g_argVarId[n];
    in.outIndex = g_argVarIndex[n];
  }
  int64_t sub = g_argSlot[P_SUB] ? g_argInt[g_argSlot[P_SUB]] : 0;
  switch (sub) {
    case 1: OutNumber(in, 502); break;
    case 2: Err_ShowBox("", "= %s", in.a); break;
    case 10: Box("COM:10 Deleted."); break;
    case 30: Box("COM:30 Deleted."); break;
    case 31: Box("COM:31 Deleted."); break;
    // Copies a file. Only the source name is lower-cased for the loader; the target keeps its
    // case.
    case 12: {
      PathForm(in.a);
      PathForm(in.b);
      Str_LowerAscii(in.a);
      std::vector<uint8_t> data;
      if (Res_LoadWholeFile(in.a, &data, true)) WriteConfined(in.b, data.data(), data.size());
      break;
    }
    case 15: {
      PathForm(in.a);
      // Built in a separate string, as a text that fills its buffer has no room for the line end.
      std::string text = std::string(in.b) + "\r\n";
      WriteConfined(in.a, text.data(), text.size());
      break;
    }
    case 21: {
      PathForm(in.a);
      std::vector<std::string> names;
      Sys_ListFolder(in.a, in.b, in.p2 != 0, &names);
      Sys_SetDroppedFiles(names);
      break;
    }
    // Here p2 refers to the comment flag, p3 to the first token element and p4 to the first code
    // element.
    case 22: OutNumber(in, Sys_TokeniseLine(in.a, in.p2, in.p3, in.p4)); break;
    case 23: OutNumber(in, Var_StoreStringLengths(RefId(in.p2), RefIndex(in.p2), RefId(in.p3), RefIndex(in.p3))); break;
    case 24: {
      PathForm(in.a);
      std::vector<std::string> names;
      if (Sys_ListPackEntries(in.a, &names) != 0) return -1;
      Sys_SetDroppedFiles(names);
      break;
    }
    case 25: return SaveDialog(in, "BMP File(*.bmp)", "*.bmp");
    case 26: return SaveDialog(in, "PNG File(*.png)", "*.png");
    case 27: g_drawDuringMovie = 1; break;
    case 28: g_drawDuringMovie = 0; break;
    case 29: OutNumber(in, g_releaseData); break;
    case 32:
      PathForm(in.a);
      Plat_ChangeDirectory(Plat_RealPath(in.a).c_str());
      break;
    case 33: {
      PathForm(in.a);
      const char* key;
      int root = RegRoot(in.a, &key, PLAT_REG_CURRENT_USER);
      // The key is deleted only after its value was, so a wrong value name leaves the key in
      // place. Sub-functions 36 and 37 do the two steps separately and fall back to the
      // local-machine root.
      if (Plat_RegDeleteValue(root, key, in.b) == 0) Plat_RegDeleteKey(root, key);
      break;
    }
    case 34:
      PathForm(in.a);
      OutNumber(in, Sys_GetDiskFree(in.a));
      break;
    case 36: {
      PathForm(in.a);
      const char* key;
      int root = RegRoot(in.a, &key, PLAT_REG_LOCAL_MACHINE);
      Plat_RegDeleteValue(root, key, in.b);
      break;
    }
    case 37: {
      PathForm(in.a);
      const char* key;
      int root = RegRoot(in.a, &key, PLAT_REG_LOCAL_MACHINE);
      Plat_RegDeleteKey(root, key);
      break;
    }
    case 38: OutNumber(in, geteuid() == 0 ? 1 : 0); break;
    case 51: Log_DeleteDebugLog(); break;
    case 52: Log_AppendDebugLog("debuglog.txt", 1, "%s", in.a); break;
    case 80: g_gpuDirectDraw = 1; break;
    case 81: g_gpuDirectDraw = 0; break;
    case 100:
      if (g_mainWindow) Plat_WindowShow(g_mainWindow, PLAT_SW_HIDE);
      break;
    case 110:
      if (g_mainWindow) Plat_WindowShow(g_mainWindow, PLAT_SW_SHOW);
      break;
    case 120: Sys_OpenUrl(in.a); break;
    case 1001:
    case 1002: break;   // the optional library is never present here
    case 10102: Sys_CreateEditBox(in.a, int32_t(in.p2), int32_t(in.p3), int32_t(in.p4), int32_t(in.p5)); break;
    case 10103: Sys_CloseEditBox(); break;
    case 10104: Sys_SetEditText(in.a); break;
    case 10105: OutString(in, Sys_GetEditText().c_str()); break;
    case 20005: Sys_FocusEditBox(true); break;
    case 20006: Sys_FocusEditBox(false); break;
    case 10201: {
      std::string text;
      int r = Plat_InputDialog(g_mainWindow, in.a, 256, &text);
      // Leaves before the globals are touched, so both the earlier text and the earlier result
      // remain.
      if (r < 0) return -1;
      g_inputDialogOk = uint8_t(r);
      if (r == 1) Str_Copy(g_inputDialogText, sizeof g_inputDialogText, text.c_str());
      OutNumber(in, g_inputDialogOk);
      break;
    }
    case 10205: OutString(in, g_inputDialogText); break;
    case 20011: g_pauseOnCaptionDrag = 1; break;
    case 20012: g_pauseOnCaptionDrag = 0; break;
    case 20013: App_BeginModalPause(); break;
    case 20014: App_EndModalPause(); break;
    case 20021: OutNumber(in, 0); break;
    case 21000: {
      PathForm(in.a);
      std::string chosen;
      // Unlike the save dialogs, a cancel here stores an empty string in the result variable.
      if (!Plat_BrowseFolder(g_mainWindow, in.a, in.b, &chosen)) chosen.clear();
      OutString(in, chosen.c_str());
      break;
    }
    case 21031: OutString(in, ""); break;   // there is no system folder of that kind
    default: break;
  }
  return 0;
}
