// Commands 92, 94, 98, 103, 108 and 112: string arrays filled with one text
// or from a text file, questions about the script list and about variables,
// and appending to the message text of the text record.
#include "script/cmd_text.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/err.h"
#include "core/str.h"
#include "script/args.h"
#include "script/eval.h"
#include "script/script_files.h"
#include "script/text_record.h"
#include "script/var.h"

namespace {

constexpr size_t DECL_TEXT_SIZE = 4096;
constexpr uint32_t MESSAGE_LIMIT = 8190;     // the message text stays below this many bytes
constexpr uint32_t VALUE_LIMIT = 1024;       // one appended value
constexpr size_t LINE_LIMIT = 4094;          // a file line's bytes before its CR
constexpr int64_t INDEX_BAD = -1;

char* s_declText = nullptr;   // command 92's buffer, kept for the run

// Slot 0 means the parameter was not given; any other slot indexes the g_arg* arrays.
bool Given(uint32_t p) { return g_argSlot[p] != 0; }
// Has no check of its own: a missing parameter would read slot 0's entry, so callers test Given
// first.
int64_t Int(uint32_t p) { return g_argInt[g_argSlot[p]]; }
const char* Str(uint32_t p) {
  const char* s = Given(p) ? g_argStr[g_argSlot[p]] : nullptr;
  return s ? s : "";
}
const char* CommandName(uint32_t c) { return g_cmdNames[c] ? g_cmdNames[c] : ""; }
const char* ParamName(uint32_t c, uint32_t p) {
  const char* const* names = g_cmdParamNames[c];
  return names && p < g_cmdParamCount[c] && names[p] ? names[p] : "";
}

int BadDescriptor() {
  char name[40];
  snprintf(name, sizeof name, SCR_FILE_SCRIPT_FORMAT, int(g_curCode ? g_curCode->script : 0));
  Err_ReportAtLineFmt(SCR_ERR_DATA, 1, name);
  return -1;
}

// The bytecode of argument n, or null when it lies outside the section.
const uint8_t* ArgBytes(uint32_t n) {
  // Takes an argument number, not a parameter number. The offset is tested before the length, so
  // the subtraction cannot wrap, and no sum of offset and length is formed that could overflow.
  const ScriptCode* code = g_curCode;
  if (n < 1 || n > g_argCount || !code) return nullptr;
  if (g_argOffset[n] > code->exprSize || g_argLen[n] > code->exprSize - g_argOffset[n]) return nullptr;
  return code->expr + g_argOffset[n];
}

// The output element of parameter p.
struct Out {
  uint32_t id = 0;
  int64_t index = 0;
  bool given = false;
};
Out OutOf(uint32_t p) {
  Out o;
  if (uint8_t n = g_argSlot[p]) {
    o.id = g_argVarId[n];
    o.index = g_argVarIndex[n];
    o.given = true;
  }
  return o;
}
// A command run without an output parameter drops its answer silently.
void SetNumber(const Out& o, int64_t v) {
  if (o.given) Var_SetNumber(o.id, o.index, v);
}

// Appends text to the message text with one kind byte per character; a
// lead byte whose trail is missing counts as a single byte.
void AppendKinds(const char* bytes, size_t length, bool filter) {
  TextRecord* r = g_textRecord;
  char* text = r->textBuffer1;
  char* kinds = r->textBuffer2;
  // counters[0] counts bytes and counters[1] characters, so they drift apart with double-byte
  // text: "A" followed by one double-byte character adds 3 to the first, 2 to the second and "12"
  // to the kinds. There is no bounds check here; callers test the length against MESSAGE_LIMIT and
  // make sure the record exists first.
  uint32_t len = r->counters[0], chars = r->counters[1];
  for (size_t i = 0; i < length;) {
    uint8_t c = uint8_t(bytes[i]);
    if (Str_IsLead(c) && i + 1 < length) {
      text[len++] = char(c);
      text[len++] = bytes[i + 1];
      kinds[chars++] = '2';
      i += 2;
      continue;
    }
    // With filter on, control bytes and every single byte from 0x7F up become a space, half-width
    // katakana included. Double-byte characters were handled above and are never filtered.
    text[len++] = filter && (c < 0x20 || c >= 0x7F) ? ' ' : char(c);
    kinds[chars++] = '1';
    i++;
  }
  // The terminators are not counted, so the next append starts by overwriting them.
  text[len] = 0;
  kinds[chars] = 0;
  r->counters[0] = len;
  r->counters[1] = chars;
}

bool EnsureRecord() { return g_textRecord || Txt_InitRecord() == 0; }

// --- command 103 ---------------------------------------------------------

constexpr uint32_t C103 = 103;
enum : uint32_t {
  Q_SUBJECT = 0, Q_OUT = 1, Q_TYPE = 2, Q_KIND = 3, Q_DIMS = 4, Q_SIZE1 = 5, Q_SIZE8 = 12, Q_LENGTH = 13,
  Q_SEARCH = 14, Q_SMALLEST = 15, Q_CODE = 16, Q_SEEK_INT = 17, Q_SEEK_FLOAT = 18, Q_SEEK_STR = 19,
  Q_START = 20, Q_END = 21,
};
constexpr uint32_t ERR_EMPTY_STRING = 101450;
constexpr uint32_t ERR_NOT_STRING = 108220;

// The string element V[E], or null after the report for a variable that is
// not a string variable; an element outside the array reads as null too.
const char* StringElement(const VarRecord* v, int64_t e, bool* reported) {
  *reported = false;
  // A missing variable gets the same report as one of the wrong type. Callers must test *reported
  // before the pointer, since null alone also stands for an unset element, which is no error.
  if (!v || v->type != VAR_TYPE_STRING) {
    Var_Report(ERR_NOT_STRING);
    *reported = true;
    return nullptr;
  }
  if (e < 0 || e >= v->count || !v->strings || !v->strings[e]) return nullptr;
  return v->strings[e];
}

// Clamped to count so that callers can index the element arrays directly. Only the first dimension
// is covered: with sizes 3 and 4, the searches look at elements 0 to 2.
int64_t FirstDimension(const VarRecord* v) {
  int64_t n = v->dims > 0 ? int64_t(v->sizes[0]) : 0;
  return n < v->count ? n : v->count;
}

int64_t Search(const VarRecord* v) {
  int64_t n = FirstDimension(v);
  // Only the low 32 bits count, read as signed; a negative start then becomes 0.
  int64_t start = Given(Q_START) ? int64_t(int32_t(uint32_t(uint64_t(Int(Q_START))))) : 0;
  if (start < 0) start = 0;
  if (start >= n) return INDEX_BAD;
  switch (v->type) {
    case VAR_TYPE_INT: {
      if (!Given(Q_SEEK_INT)) return INDEX_BAD;
      int64_t want = Int(Q_SEEK_INT);
      for (int64_t i = start; i < n; i++)
        if (v->ints[i] == want) return i;
      return INDEX_BAD;
    }
    case VAR_TYPE_FLOAT: {
      if (!Given(Q_SEEK_FLOAT)) return INDEX_BAD;
      // The wanted value comes from an integer argument and is compared exactly, so an element
      // such as 2.5 can never match.
      double want = double(Int(Q_SEEK_FLOAT));
      for (int64_t i = start; i < n; i++)
        if (v->floats[i] == want) return i;
      return INDEX_BAD;
    }
    case VAR_TYPE_STRING: {
      if (!Given(Q_SEEK_STR)) return INDEX_BAD;
      const char* want = Str(Q_SEEK_STR);
      // Unset elements are skipped, so looking for "" finds only elements that hold an empty text.
      // Smallest, by contrast, reads an unset element as "".
      for (int64_t i = start; i < n; i++)
        if (v->strings[i] && strcmp(v->strings[i], want) == 0) return i;
      return INDEX_BAD;
    }
    // Other types answer 0, not INDEX_BAD.
    default: return 0;
  }
}

int64_t Smallest(const VarRecord* v) {
  int64_t n = FirstDimension(v);
  int64_t start = Given(Q_START) ? Int(Q_START) : 0;
  int64_t end = Given(Q_END) ? Int(Q_END) : n - 1;
  if (start < 0) start = 0;
  if (end > n - 1) end = n - 1;
  // A start beyond the elements is handed back unchanged and nothing is read. An end before start
  // likewise answers start, because the loop below does not run.
  if (start >= n) return start;
  int64_t best = start;
  for (int64_t i = start; i <= end; i++) {
    const char* a = v->strings[best] ? v->strings[best] : "";
    const char* b = v->strings[i] ? v->strings[i] : "";
    // Strictly greater, so the first of equal texts wins: "b", "a", "a" gives 1. The order is that
    // of the bytes, not of any language.
    if (strcmp(a, b) > 0) best = i;
  }
  return best;
}

}  // namespace

int Cmd_VarStringArray() {
  if (Vm_FetchArgs(92) != 0) return -1;
  const uint8_t* declaration = ArgBytes(1);
  const uint8_t* value = ArgBytes(2);
  if (!declaration || !value) return BadDescriptor();
  // Declaration mode covers this one evaluation and is cleared before the result is tested, so a
  // failure cannot leave it on for later expressions.
  g_exprDeclMode = 1;
  g_exprMode = EXPR_MODE_INT;
  int evaluated = Expr_Run(declaration, g_argLen[1]);
  g_exprDeclMode = 0;
  if (evaluated != 0) return -1;
  // The evaluation leaves the variable in g_lastVarId and the sizes on the integer stack above
  // entry 0: a stack depth of 3 means two dimensions, in g_exprInts[1] and [2].
  uint32_t id = g_lastVarId;
  int dims = g_exprSp > 0 ? g_exprSp - 1 : 0;
  VarRecord* r = Var_Record(id);
  if (!r) {
    Var_Report(EXPR_ERR_NO_VAR);
    return -1;
  }
  if (dims > VAR_MAX_DIMS) {
    Var_Report(EXPR_ERR_DIMS);
    return -1;
  }
  // The sizes are copied out before the initial text is evaluated, because that runs the same
  // evaluator again.
  int64_t sizes[VAR_MAX_DIMS] = {};
  for (int k = 0; k < dims; k++) sizes[k] = g_exprInts[1 + k];
  if (!s_declText) {
    s_declText = static_cast<char*>(calloc(1, DECL_TEXT_SIZE));
    if (!s_declText) {
      Err_ReportAtLine(VAR_ERR_ALLOC, 1);
      return -1;
    }
  }
  // The evaluator holds a string value to 4095 bytes, which the buffer takes.
  static_assert(DECL_TEXT_SIZE >= EXPR_STRING_SIZE);
  uint32_t length = Expr_EvalString(s_declText, value, g_argLen[2]);
  r->dims = int8_t(dims);
  // Dimensions beyond the declared ones are zeroed, so sizes from an earlier declaration do not
  // linger.
  for (int k = 0; k < VAR_MAX_DIMS; k++) r->sizes[k] = k < dims ? uint32_t(uint64_t(sizes[k])) : 0;
  // The length passed on includes the terminator.
  return Var_AllocStringArray(id, s_declText, length + 1) != 0 ? -1 : 0;
}

int Cmd_ScriptListInfo() {
  if (Vm_FetchArgs(94) != 0) return -1;
  Out out = OutOf(5);
  int64_t s = Given(4) ? int64_t(int32_t(uint32_t(uint64_t(Int(4))))) : 0;
  // Scripts are numbered from 1, hence the s - 1 in the lookups below.
  bool valid = Given(4) && s >= 1 && s <= int64_t(g_scriptCount);
  if (Given(1)) {
    SetNumber(out, g_scriptCount);
  } else if (Given(2)) {
    SetNumber(out, valid && g_scriptValues ? int64_t(int32_t(g_scriptValues[s - 1])) : 0);
  } else if (Given(0)) {
    const char* name = valid && g_scriptNames ? g_scriptNames[s - 1] : "";
    // A script in the list without a name answers the number 0, while a number outside the list
    // answers an empty text.
    if (valid && (!name || !name[0])) SetNumber(out, 0);
    else if (out.given) Var_SetString(out.id, out.index, valid ? name : "");
  } else if (Given(3)) {
    SetNumber(out, g_emoteAvailable ? 1 : 0);
  } else {
    SetNumber(out, 0);
  }
  return 0;
}

int Cmd_FileToStringArray() {
  if (Vm_FetchArgs(98) != 0) return -1;
  if (Given(0)) {
    uint32_t v = g_argVarId[g_argSlot[1]];
    // Game paths are lower-case with backslashes; the name is not cut.
    std::string name = Str(0);
    Str_LowerAscii(name.data());
    Str_ReplaceChar(name.data(), '/', '\\');
    std::vector<uint8_t> file;
    if (!g_scrLoadWholeFile(name.c_str(), &file, true)) return -1;
    // The size is taken before the padding. The loop runs over the added CR LF, so a last line
    // without a line end is still stored, and the two zeros keep the look-ahead to file[i + 1]
    // inside the buffer. A lead byte at the very end takes the CR as its trail, and the LF still
    // closes the line.
    size_t size = file.size();
    file.push_back('\r');
    file.push_back('\n');
    file.push_back(0);
    file.push_back(0);
    const VarRecord* rec = Var_Record(v);
    int64_t limit = rec && rec->dims > 0 ? int64_t(rec->sizes[0]) : 0;
    std::string line;
    int64_t k = 0;
    for (size_t i = 0; i < size + 2;) {
      uint8_t c = file[i];
      if (c == '\r' || c == '\n') {
        // CR LF, a lone CR and a lone LF each end one line. The stored text ends in a single CR
        // whichever it was: "a", LF, "b" gives "a" CR and "b" CR.
        i += (c == '\r' && file[i + 1] == '\n') ? 2 : 1;
        if (k >= limit) break;
        line += '\r';
        Var_SetString(v, k, line.c_str());
        k++;
        line.clear();
        continue;
      }
      size_t n = Str_IsLead(c) ? 2 : 1;
      // A line longer than the line buffer keeps its first bytes.
      if (line.size() + n <= LINE_LIMIT) line.append(reinterpret_cast<const char*>(&file[i]), n);
      // Advances even when the character was not kept, so the rest of an overlong line is
      // discarded and does not spill into the next element.
      i += n;
    }
    Var_SetString(v, k, line.c_str());
    Var_SetString(v, k + 1, "");
  }
  // Independent of the file part: the record can be reset without loading anything, and only the
  // value 1 does it.
  if (Given(2) && Int(2) == 1 && EnsureRecord()) {
    g_textRecord->resetPending = 1;
    Txt_ResetRecord();
  }
  return 0;
}

int Cmd_VarInfo() {
  if (Vm_FetchArgs(C103) != 0) return -1;
  Out out = OutOf(Q_OUT);
  uint32_t vid = Given(Q_SUBJECT) ? g_argVarId[g_argSlot[Q_SUBJECT]] : 0;
  int64_t e = Given(Q_SUBJECT) ? g_argVarIndex[g_argSlot[Q_SUBJECT]] : 0;
  const VarRecord* v = Var_Record(vid);
  // An unknown variable is no error; the output keeps its old value.
  if (!v) return 0;
  bool reported = false;
  if (Given(Q_TYPE)) {
    SetNumber(out, v->type);
    return 0;
  }
  if (Given(Q_KIND)) {
    const char* s = StringElement(v, e, &reported);
    if (reported) return -1;
    if (!s) return 0;
    if (!s[0]) {
      Err_ReportAtLineFmt(ERR_EMPTY_STRING, 1, CommandName(C103), ParamName(C103, Q_KIND));
      return -1;
    }
    SetNumber(out, Str_IsLead(uint8_t(s[0])) && s[1] ? 2 : 1);
    return 0;
  }
  if (Given(Q_DIMS)) {
    SetNumber(out, v->dims);
    return 0;
  }
  // The first size parameter given is the only one answered; a dimension the variable does not
  // have answers 0.
  for (uint32_t p = Q_SIZE1; p <= Q_SIZE8; p++) {
    if (!Given(p)) continue;
    int k = int(p - Q_SIZE1);
    SetNumber(out, k < v->dims ? int64_t(v->sizes[k]) : 0);
    return 0;
  }
  if (Given(Q_LENGTH)) {
    const char* s = StringElement(v, e, &reported);
    if (reported) return -1;
    if (!s) return 0;
    int64_t chars = 0;
    for (size_t i = 0; s[i];) {
      i += Str_IsLead(uint8_t(s[i])) && s[i + 1] ? 2 : 1;
      chars++;
    }
    SetNumber(out, chars);
    return 0;
  }
  // Unlike the questions above, these three do not return, so when several are given the last one
  // that writes decides the output.
  if (Given(Q_SEARCH)) SetNumber(out, Search(v));
  if (Given(Q_SMALLEST) && v->type == VAR_TYPE_STRING) SetNumber(out, Smallest(v));
  if (Given(Q_CODE)) {
    const char* s = StringElement(v, e, &reported);
    if (reported) return -1;
    if (s) {
      const uint8_t* u = reinterpret_cast<const uint8_t*>(s);
      int64_t code = 0;
      // A double-byte character gives lead * 256 + trail: bytes 0x82 0xA0 give 33440. An empty
      // text gives 0.
      if (u[0] && Str_IsLead(u[0]) && u[1]) code = int64_t(u[0]) * 256 + u[1];
      else code = u[0];
      SetNumber(out, code);
    }
  }
  return 0;
}

int Cmd_TextAppendLiteral() {
  if (Vm_FetchArgs(108) != 0) return -1;
  const uint8_t* bytes = ArgBytes(1);
  if (!bytes) return BadDescriptor();
  if (!EnsureRecord()) return -1;
  uint32_t length = g_argLen[1];
  // A total of exactly 8190 bytes still passes here, while Cmd_TextAppendValue accepts at most
  // 8189.
  if (uint64_t(g_textRecord->counters[0]) + length >= uint64_t(MESSAGE_LIMIT) + 1) {
    Err_ReportAtLine(TXT_ERR_MESSAGE_FULL, 1);
    return -1;
  }
  // The literal's bytes go in as they are; only the kind bytes follow the
  // characters.
  AppendKinds(reinterpret_cast<const char*>(bytes), length, false);
  return 0;
}

int Cmd_TextAppendValue() {
  if (Vm_FetchArgs(112) != 0) return -1;
  const uint8_t* bytes = ArgBytes(1);
  if (!bytes) return BadDescriptor();
  if (!EnsureRecord()) return -1;
  // Evaluated into a buffer the evaluator's longest string fits, so the
  // length is checked before anything is copied.
  char text[EXPR_STRING_SIZE + 64];
  uint32_t length = 0;
  switch (g_argType[1]) {
    case EXPR_MODE_INT:
      length = uint32_t(snprintf(text, sizeof text, "%" PRId64, Expr_EvalInt(bytes, g_argLen[1])));
      break;
    case EXPR_MODE_FLOAT: {
      int n = snprintf(text, sizeof text, "%f", Expr_EvalDouble(bytes, g_argLen[1]));
      // snprintf answers the length it wanted to write, or a negative number on failure, so the
      // result is brought back to what the buffer really holds.
      length = n < 0 ? 0 : (uint32_t(n) < sizeof text ? uint32_t(n) : uint32_t(sizeof text - 1));
      break;
    }
    case EXPR_MODE_STRING: length = Expr_EvalString(text, bytes, g_argLen[1]); break;
    // An argument of another type appends nothing, and the command still succeeds.
    default: text[0] = 0; break;
  }
  // Tested before the value's own limit, so a value that breaks both is reported as a full
  // message. Either way the message text is left unchanged.
  if (uint64_t(length) + g_textRecord->counters[0] >= MESSAGE_LIMIT) {
    Err_ReportAtLine(TXT_ERR_MESSAGE_FULL, 1);
    return -1;
  }
  if (length > VALUE_LIMIT) {
    Err_ReportAtLine(TXT_ERR_VALUE_LONG, 1);
    return -1;
  }
  AppendKinds(text, length, true);
  return 0;
}
