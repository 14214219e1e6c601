#include "tools/lib/script_asm.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "core/obj_tree.h"
#include "core/scramble.h"
#include "platform/plat_file.h"
#include "script/script_files.h"
#include "tools/lib/bytecode_writer.h"

// ---- Little-endian output ----------------------------------------------

static void Put(std::vector<uint8_t>* out, uint64_t v, int size) {
  for (int k = 0; k < size; k++) out->push_back(uint8_t(v >> (8 * k)));
}
static void PutBytes(std::vector<uint8_t>* out, const void* p, size_t n) {
  out->insert(out->end(), (const uint8_t*)p, (const uint8_t*)p + n);
}
static void PutCStr(std::vector<uint8_t>* out, const std::string& s) {
  PutBytes(out, s.data(), s.size());
  out->push_back(0);
}
// The unchecked head of the shared files: a tag and the version word.
static void PutHead(std::vector<uint8_t>* out, uint32_t version = SCR_VAR_TABLE_VERSION) {
  PutBytes(out, "ZTB0", 4);
  Put(out, version, 4);
}

static bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// ---- Text helpers -------------------------------------------------------

static std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && isspace((unsigned char)s[a])) a++;
  while (b > a && isspace((unsigned char)s[b - 1])) b--;
  return s.substr(a, b - a);
}

static bool ParseInt(const std::string& s, int64_t* v) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long x = strtoll(s.c_str(), &end, 0);
  if (errno || *end) return false;
  *v = x;
  return true;
}

// Splits at the separator outside quotes and brackets.
static std::vector<std::string> SplitTop(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string cur;
  int depth = 0;
  bool quoted = false;
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (quoted) {
      cur += c;
      if (c == '\\' && i + 1 < s.size()) cur += s[++i];
      else if (c == '"') quoted = false;
      continue;
    }
    if (c == '"') quoted = true;
    if (c == '(' || c == '[') depth++;
    if (c == ')' || c == ']') depth--;
    if (c == sep && depth == 0) {
      parts.push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  parts.push_back(cur);
  return parts;
}

// Whitespace-separated words, keeping quoted strings whole.
static std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> words;
  std::string cur;
  bool quoted = false;
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (quoted) {
      cur += c;
      if (c == '\\' && i + 1 < s.size()) cur += s[++i];
      else if (c == '"') quoted = false;
      continue;
    }
    if (c == '"') quoted = true;
    if (isspace((unsigned char)c) && !quoted) {
      if (!cur.empty()) words.push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  if (!cur.empty()) words.push_back(cur);
  return words;
}

// A "quoted" text with \" and \\ taken as the characters themselves.
static bool Unquote(const std::string& s, std::string* out) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
  out->clear();
  for (size_t i = 1; i + 1 < s.size(); i++) {
    if (s[i] == '\\' && i + 2 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\')) i++;
    *out += s[i];
  }
  return true;
}

static std::string StripComment(const std::string& line, char mark) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); i++) {
    if (quoted && line[i] == '\\') {
      i++;
      continue;
    }
    if (line[i] == '"') quoted = !quoted;
    if (!quoted && line[i] == mark) return line.substr(0, i);
  }
  return line;
}

// ---- Command table ------------------------------------------------------

bool Asm_ParseCommandTable(const std::string& text, AsmCommandTable* out, std::string* error) {
  out->commands.assign(SCR_COMMANDS, AsmCommandDef{});
  out->strings.assign(SCR_CMD_STRINGS, std::string());
  for (int i = 0; i < 256; i++) out->keyMap[i] = uint8_t(i);
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  std::vector<bool> seen(SCR_COMMANDS, false);
  while (std::getline(in, line)) {
    lineNo++;
    std::string where = "commands line " + std::to_string(lineNo) + ": ";
    std::vector<std::string> w = Words(StripComment(line, '#'));
    if (w.empty()) continue;
    if (w[0] == "string") {
      int64_t i;
      if (w.size() < 2 || !ParseInt(w[1], &i) || i < 0 || i >= SCR_CMD_STRINGS)
        return Fail(error, where + "bad string line");
      std::string t;
      for (size_t k = 2; k < w.size(); k++) t += (k > 2 ? " " : "") + w[k];
      out->strings[size_t(i)] = t;
      continue;
    }
    if (w[0] == "key") {
      int64_t slot, key;
      if (w.size() != 3 || !ParseInt(w[1], &slot) || !ParseInt(w[2], &key) || slot < 0 || slot > 255 ||
          key < 0 || key > 255)
        return Fail(error, where + "bad key line");
      out->keyMap[slot] = uint8_t(key);
      continue;
    }
    int64_t number;
    if (!ParseInt(w[0], &number) || number < 0 || number >= SCR_COMMANDS || w.size() < 2)
      return Fail(error, where + "expected <number> <name>");
    if (seen[size_t(number)]) return Fail(error, where + "command described twice");
    seen[size_t(number)] = true;
    AsmCommandDef& def = out->commands[size_t(number)];
    def.name = w[1];
    for (size_t k = 2; k < w.size(); k++) {
      std::vector<std::string> f = SplitTop(w[k], ':');
      AsmParam p;
      if (f.size() > 3) return Fail(error, where + "bad parameter " + w[k]);
      if (f.size() >= 2) {
        if (f[1] == "i") p.kind = 0;
        else if (f[1] == "s") p.kind = 1;
        else if (f[1] == "r") p.kind = 2;
        else return Fail(error, where + "bad kind in " + w[k]);
      }
      if (f.size() == 3) {
        int64_t c;
        if (!ParseInt(f[2], &c) || c < 0 || c >= SCR_CHECK_KINDS) return Fail(error, where + "bad check in " + w[k]);
        p.check = uint8_t(c);
      }
      std::string name = f[0];
      size_t brace = name.find('{');
      if (brace == std::string::npos) {
        p.name = name;
        def.params.push_back(p);
      } else {
        int a, b;
        std::string base = name.substr(0, brace);
        if (sscanf(name.c_str() + brace, "{%d..%d}", &a, &b) != 2 || a > b || b - a > 255)
          return Fail(error, where + "bad range in " + w[k]);
        for (int i = a; i <= b; i++) {
          p.name = base + std::to_string(i);
          def.params.push_back(p);
        }
      }
      if (def.params.size() > 255) return Fail(error, where + "more than 255 parameters");
    }
  }
  return true;
}

bool Asm_ReadCommandTable(const char* realPath, AsmCommandTable* out, std::string* error) {
  std::ifstream f(realPath, std::ios::binary);
  if (!f) return Fail(error, std::string("cannot read ") + realPath);
  std::stringstream ss;
  ss << f.rdbuf();
  return Asm_ParseCommandTable(ss.str(), out, error);
}

std::vector<uint8_t> Asm_CommandTableImage(const AsmCommandTable& table) {
  std::vector<uint8_t> out;
  PutHead(&out);
  Put(&out, table.commands.size(), 4);
  Put(&out, 0, 4);
  for (const AsmCommandDef& c : table.commands) {
    PutCStr(&out, c.name);
    out.push_back(uint8_t(c.params.size()));
    for (const AsmParam& p : c.params) {
      PutCStr(&out, p.name);
      out.push_back(p.kind);
      out.push_back(p.check);
    }
  }
  for (int i = 0; i < SCR_CMD_STRINGS; i++) PutCStr(&out, i < (int)table.strings.size() ? table.strings[i] : "");
  PutBytes(&out, table.keyMap, 256);
  return out;
}

// ---- The other shared files ---------------------------------------------

std::vector<uint8_t> Asm_VarTableImage(uint32_t highest, uint32_t value, uint32_t version) {
  std::vector<uint8_t> out;
  PutHead(&out, version);
  Put(&out, highest, 4);
  Put(&out, value, 4);
  return out;
}

std::vector<uint8_t> Asm_ScriptListImage(const std::vector<AsmScript>& scripts, uint32_t count) {
  std::vector<uint8_t> out;
  PutHead(&out);
  Put(&out, count, 4);
  for (const AsmScript& s : scripts) {
    Put(&out, s.number, 4);
    Put(&out, s.source.size(), 4);
    PutBytes(&out, s.source.data(), s.source.size());
    out.insert(out.end(), 16, 0);
    Put(&out, s.value, 4);
  }
  return out;
}

std::vector<uint8_t> Asm_ProjectImage(const AsmProject& p) {
  std::vector<uint8_t> out(16, 0);
  Put(&out, uint32_t(p.width), 4);
  Put(&out, uint32_t(p.height), 4);
  Put(&out, p.show, 4);
  PutBytes(&out, p.imageOrder, 8);
  PutBytes(&out, p.soundOrder, 4);
  Put(&out, uint32_t(p.frameThread), 4);
  for (uint32_t v : {p.debugTools, p.sound, p.resizable, p.framed, p.switch60, p.looseDev, p.looseRelease})
    Put(&out, v, 4);
  Put(&out, 0, 4);
  Put(&out, p.title.size(), 2);
  PutBytes(&out, p.title.data(), p.title.size());
  return out;
}

std::vector<uint8_t> Asm_VarDefsImage(const std::vector<AsmVarDef>& vars) {
  std::vector<uint8_t> out;
  PutHead(&out);
  Put(&out, vars.size(), 2);
  for (const AsmVarDef& v : vars) {
    out.push_back(uint8_t(v.scope));
    out.push_back(v.category);
    Put(&out, v.script, 2);
    Put(&out, v.id, 2);
    out.push_back(uint8_t(v.type));
    out.push_back(uint8_t(v.sizes.size()));
    for (uint32_t s : v.sizes) Put(&out, s, 4);
    if (v.type == 3) {
      Put(&out, v.initCode.size(), 2);
      PutBytes(&out, v.initCode.data(), v.initCode.size());
    } else if (v.type == 2) {
      uint64_t bits;
      memcpy(&bits, &v.floatValue, 8);
      Put(&out, bits, 8);
    } else {
      Put(&out, uint64_t(v.intValue), 8);
    }
  }
  return out;
}

std::vector<uint8_t> Asm_LabelImage(const std::vector<AsmLabel>& labels) {
  struct Entry {
    const AsmLabel* label;
    uint32_t hash;
  };
  std::vector<Entry> sorted;
  for (const AsmLabel& l : labels) sorted.push_back({&l, Obj_MurmurHash2(l.name.data(), l.name.size())});
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Entry& a, const Entry& b) { return (a.hash >> 24) < (b.hash >> 24); });
  std::vector<uint8_t> out;
  PutHead(&out);
  Put(&out, sorted.size(), 4);
  // An empty bucket starts where the next non-empty one does.
  uint32_t start[SCR_LABEL_BUCKETS];
  uint32_t at = uint32_t(sorted.size());
  for (int b = SCR_LABEL_BUCKETS - 1; b >= 0; b--) {
    for (uint32_t i = 0; i < sorted.size(); i++)
      if ((sorted[i].hash >> 24) == uint32_t(b)) {
        at = i;
        break;
      }
    start[b] = at;
  }
  for (uint32_t s : start) Put(&out, s, 4);
  for (const Entry& e : sorted) {
    out.push_back(uint8_t(e.label->name.size()));
    PutBytes(&out, e.label->name.data(), std::min<size_t>(e.label->name.size(), 255));
    Put(&out, e.hash, 4);
    Put(&out, e.label->command, 4);
    Put(&out, e.label->script, 2);
    out.push_back(e.label->blockDepth);
    out.push_back(e.label->loopDepth);
  }
  return out;
}

std::string Asm_ScriptFileName(uint32_t n) {
  char name[40];
  snprintf(name, sizeof name, SCR_FILE_SCRIPT_FORMAT, int(n));
  return name;
}

static void Scramble(std::vector<uint8_t>* v) {
  for (size_t i = 0; i < v->size(); i++) (*v)[i] ^= g_scriptKey[i & 3];
}

std::vector<uint8_t> Asm_ScriptImage(const AsmScript& script, const std::vector<AsmLabel>& labels) {
  App_BuildUnscrambleTables();
  std::vector<uint8_t> cmds, args, expr, lines;
  for (const AsmCommand& c : script.commands) {
    cmds.push_back(c.number);
    cmds.push_back(uint8_t(c.args.size()));
    Put(&cmds, c.aux, 2);
    Put(&lines, c.line, 4);
    for (const AsmArg& a : c.args) {
      uint32_t length = uint32_t(a.code.size()), offset = uint32_t(expr.size());
      if (a.lengthOnly) {
        length = a.length;
        offset = 0;
      } else if (!a.target.empty()) {
        length = 0;
        offset = 0;
        for (const AsmLabel& l : labels)
          if (l.name == a.target && l.script == script.number) length = l.command;
      }
      args.push_back(a.paramId);
      args.push_back(0);
      args.push_back(a.type);
      args.push_back(a.op);
      Put(&args, length, 4);
      Put(&args, offset, 4);
      if (!a.lengthOnly && a.target.empty()) PutBytes(&expr, a.code.data(), a.code.size());
    }
  }
  std::vector<uint8_t> out;
  PutHead(&out);
  Put(&out, script.commands.size(), 4);
  for (auto* s : {&cmds, &args, &expr, &lines}) Put(&out, s->size(), 4);
  Put(&out, 0, 4);
  for (auto* s : {&cmds, &args, &expr, &lines}) {
    Scramble(s);
    PutBytes(&out, s->data(), s->size());
  }
  return out;
}

// ---- Expressions --------------------------------------------------------

namespace {

struct ExprParser {
  const std::string& s;
  size_t pos = 0;
  const std::map<std::string, uint16_t>& names;
  BytecodeWriter w;
  std::string error;

  ExprParser(const std::string& text, const std::map<std::string, uint16_t>& n) : s(text), names(n) {}

  void Skip() {
    while (pos < s.size() && isspace((unsigned char)s[pos])) pos++;
  }
  bool Peek(const char* t) {
    Skip();
    return s.compare(pos, strlen(t), t) == 0;
  }
  bool Eat(const char* t) {
    if (!Peek(t)) return false;
    pos += strlen(t);
    return true;
  }
  bool Err(const std::string& e) {
    if (error.empty()) error = e + " at '" + s.substr(std::min(pos, s.size())) + "'";
    return false;
  }

  // Binary levels, lowest first; each entry: text, opcode. Longer texts
  // first so "<=" is not taken as "<".
  struct Op {
    const char* text;
    uint8_t code;
    const char* notFollowedBy;
  };
  bool Level(int level) {
    static const std::vector<std::vector<Op>> levels = {
        {{"||", EXPR_OP_OR, nullptr}},
        {{"&&", EXPR_OP_AND, nullptr}},
        {{"|", EXPR_OP_BIT_OR, "|"}},
        {{"^", EXPR_OP_BIT_XOR, nullptr}},
        {{"&", EXPR_OP_BIT_AND, "&"}},
        {{"==", EXPR_OP_EQ, nullptr}, {"!=", EXPR_OP_NE, nullptr}},
        {{"<=", EXPR_OP_LE, nullptr}, {">=", EXPR_OP_GE, nullptr}, {"<", EXPR_OP_LT, nullptr}, {">", EXPR_OP_GT, nullptr}},
        {{"+", EXPR_OP_ADD, nullptr}, {"-", EXPR_OP_SUB, nullptr}},
        {{"*", EXPR_OP_MUL, nullptr}, {"/", EXPR_OP_DIV, nullptr}, {"%", EXPR_OP_MOD, nullptr}},
    };
    if (level == (int)levels.size()) return Unary();
    if (!Level(level + 1)) return false;
    for (;;) {
      const Op* found = nullptr;
      for (const Op& op : levels[level]) {
        if (!Peek(op.text)) continue;
        size_t after = pos + strlen(op.text);
        if (op.notFollowedBy && s.compare(after, strlen(op.notFollowedBy), op.notFollowedBy) == 0) continue;
        found = &op;
        break;
      }
      if (!found) return true;
      pos += strlen(found->text);
      if (!Level(level + 1)) return false;
      w.Op(found->code);
    }
  }
  bool Unary() {
    if (Eat("-")) {
      if (!Unary()) return false;
      w.Op(EXPR_OP_NEGATE);
      return true;
    }
    return Primary();
  }
  std::string Ident() {
    Skip();
    size_t a = pos;
    while (pos < s.size() && (isalnum((unsigned char)s[pos]) || s[pos] == '_')) pos++;
    return s.substr(a, pos - a);
  }
  bool Lookup(const std::string& name, uint16_t* id) {
    auto it = names.find(name);
    if (it == names.end()) return Err("unknown variable " + name);
    *id = it->second;
    return true;
  }
  bool Primary() {
    Skip();
    if (pos >= s.size()) return Err("expression ends early");
    char c = s[pos];
    if (c == '(') {
      pos++;
      if (!Level(0)) return false;
      return Eat(")") || Err("missing )");
    }
    if (c == '"') return String();
    if (isdigit((unsigned char)c) || (c == '.' && pos + 1 < s.size() && isdigit((unsigned char)s[pos + 1])))
      return Number();
    if (c == '`' || c == '$') {
      pos++;
      std::string name = Ident();
      uint16_t id;
      if (!Lookup(name, &id)) return false;
      if (c == '$') w.Target(id);
      else if (Peek("[")) return Indexed(id, EXPR_PREFIX_REF);
      else w.Ref(id);
      return true;
    }
    std::string name = Ident();
    if (name.empty()) return Err("unexpected character");
    if ((name == "str" || name == "num") && Eat("(")) {
      if (!Level(0)) return false;
      if (!Eat(")")) return Err("missing )");
      w.Op(name == "str" ? EXPR_OP_TO_STRING : EXPR_OP_TO_NUMBER);
      return true;
    }
    uint16_t id;
    if (!Lookup(name, &id)) return false;
    if (Peek("[")) return Indexed(id, 0);
    w.Var(id);
    return true;
  }
  bool Indexed(uint16_t id, uint8_t prefix) {
    Eat("[");
    w.IndexBegin(id, prefix);
    do {
      if (!Level(0)) return false;
    } while (Eat(","));
    if (!Eat("]")) return Err("missing ]");
    w.IndexEnd();
    return true;
  }
  bool Number() {
    size_t a = pos;
    bool isFloat = false;
    if (s.compare(pos, 2, "0x") == 0 || s.compare(pos, 2, "0X") == 0) {
      pos += 2;
      while (pos < s.size() && isxdigit((unsigned char)s[pos])) pos++;
    } else {
      while (pos < s.size() && (isdigit((unsigned char)s[pos]) || s[pos] == '.' || s[pos] == 'e' ||
                                ((s[pos] == '-' || s[pos] == '+') && (s[pos - 1] == 'e')))) {
        if (s[pos] == '.' || s[pos] == 'e') isFloat = true;
        pos++;
      }
    }
    std::string t = s.substr(a, pos - a);
    if (isFloat) {
      w.Double(strtod(t.c_str(), nullptr));
      return true;
    }
    errno = 0;
    unsigned long long v = strtoull(t.c_str(), nullptr, 0);
    if (errno) return Err("number out of range");
    w.PushInt(int64_t(v));
    return true;
  }
  bool String() {
    // The evaluator cannot escape its delimiter: \" in the source becomes a
    // plain quote inside another delimiter.
    size_t a = pos++;
    std::string text;
    for (;;) {
      if (pos >= s.size()) return Err("missing closing quote");
      char c = s[pos++];
      if (c == '"') break;
      if (c == '\\' && pos < s.size()) {
        if (s[pos] == '"') {
          text += '"';
          pos++;
          continue;
        }
        text += c;
        text += s[pos++];
        continue;
      }
      text += c;
    }
    (void)a;
    char quote = 0;
    for (char q : {'"', '\'', '|', '`', '~', '^'})
      if (text.find(q) == std::string::npos) {
        quote = q;
        break;
      }
    if (!quote) return Err("string uses every delimiter");
    if (text.size() > 4095) return Err("string longer than 4095 bytes");
    w.Str(text, quote);
    return true;
  }
};

}  // namespace

static bool CompileWith(const std::string& text, const std::map<std::string, uint16_t>& names,
                        std::vector<uint8_t>* out, std::string* error) {
  ExprParser p(text, names);
  if (!p.Level(0)) return Fail(error, p.error);
  p.Skip();
  if (p.pos != text.size()) return Fail(error, "unexpected text at '" + text.substr(p.pos) + "'");
  *out = std::move(p.w.bytes);
  return true;
}

// ---- The assembler ------------------------------------------------------

namespace {
struct AsmState {
  AsmProgram* prog;
  AsmScript* script = nullptr;
  std::vector<AsmLabel> pendingLabels;
  bool maxGiven = false;
};
}  // namespace

static bool KeyValues(const std::vector<std::string>& words, size_t from,
                      std::vector<std::pair<std::string, std::string>>* out, std::string* error) {
  for (size_t k = from; k < words.size(); k++) {
    size_t eq = words[k].find('=');
    if (eq == std::string::npos) return Fail(error, "expected key=value: " + words[k]);
    out->push_back({words[k].substr(0, eq), words[k].substr(eq + 1)});
  }
  return true;
}

static bool ByteList(const std::string& v, uint8_t* out, int count) {
  std::vector<std::string> parts = SplitTop(v, ',');
  if ((int)parts.size() > count) return false;
  for (int i = 0; i < count; i++) {
    int64_t x = 0;
    if (i < (int)parts.size() && !ParseInt(Trim(parts[i]), &x)) return false;
    out[i] = uint8_t(x);
  }
  return true;
}

static bool Project(AsmState& st, const std::vector<std::string>& w, std::string* error) {
  std::vector<std::pair<std::string, std::string>> kv;
  if (!KeyValues(w, 1, &kv, error)) return false;
  AsmProject& p = st.prog->project;
  for (auto& [k, v] : kv) {
    int64_t x = 0;
    if (k == "title") {
      if (!Unquote(v, &p.title)) return Fail(error, "title must be quoted");
      continue;
    }
    if (k == "images") {
      if (!ByteList(v, p.imageOrder, 8)) return Fail(error, "bad images list");
      continue;
    }
    if (k == "sounds") {
      if (!ByteList(v, p.soundOrder, 4)) return Fail(error, "bad sounds list");
      continue;
    }
    if (!ParseInt(v, &x)) return Fail(error, "bad number for " + k);
    if (k == "width") p.width = int32_t(x);
    else if (k == "height") p.height = int32_t(x);
    else if (k == "show") p.show = uint32_t(x);
    else if (k == "framethread") p.frameThread = int32_t(x);
    else if (k == "debug") p.debugTools = uint32_t(x);
    else if (k == "sound") p.sound = uint32_t(x);
    else if (k == "resizable") p.resizable = uint32_t(x);
    else if (k == "framed") p.framed = uint32_t(x);
    else if (k == "switch60") p.switch60 = uint32_t(x);
    else if (k == "loosedev") p.looseDev = uint32_t(x);
    else if (k == "looserelease") p.looseRelease = uint32_t(x);
    else return Fail(error, "unknown project key " + k);
  }
  return true;
}

static bool Var(AsmState& st, const std::string& rest, std::string* error) {
  // The initial value follows the first "=" that stands after a space.
  std::string head = rest, init;
  for (size_t i = 1; i < rest.size(); i++)
    if (rest[i] == '=' && isspace((unsigned char)rest[i - 1])) {
      head = rest.substr(0, i);
      init = Trim(rest.substr(i + 1));
      break;
    }
  std::vector<std::string> w = Words(head);
  int64_t id;
  if (w.size() < 3 || !ParseInt(w[1], &id) || id < 0 || id > 0xffff)
    return Fail(error, ".var <name> <id> <type> expected");
  AsmVarDef d;
  d.id = uint16_t(id);
  std::string type = w[2], dims;
  size_t br = type.find('[');
  if (br != std::string::npos) {
    if (type.back() != ']') return Fail(error, "bad dimensions " + type);
    dims = type.substr(br + 1, type.size() - br - 2);
    type = type.substr(0, br);
    for (const std::string& p : SplitTop(dims, ',')) {
      int64_t n;
      if (!ParseInt(Trim(p), &n) || n < 0 || n > UINT32_MAX) return Fail(error, "bad dimension " + p);
      d.sizes.push_back(uint32_t(n));
    }
  }
  if (type == "int") d.type = 1;
  else if (type == "float") d.type = 2;
  else if (type == "string") d.type = 3;
  else return Fail(error, "unknown type " + type);
  for (size_t k = 3; k < w.size(); k++) {
    int64_t n;
    if (w[k] == "global") d.scope = 1;
    else if (w[k] == "keep") d.scope = 3;
    else if (w[k] == "local") {
      if (!st.script) return Fail(error, "a local variable needs a .script");
      d.scope = 2;
      d.script = uint16_t(st.script->number);
    } else if (w[k].rfind("cat=", 0) == 0 && ParseInt(w[k].substr(4), &n)) d.category = uint8_t(n);
    else return Fail(error, "unknown variable option " + w[k]);
  }
  st.prog->names[w[0]] = d.id;
  if (!init.empty()) {
    if (d.type == 3) {
      if (!CompileWith(init, st.prog->names, &d.initCode, error)) return false;
    } else if (d.type == 2) {
      char* end;
      d.floatValue = strtod(init.c_str(), &end);
      if (*end) return Fail(error, "bad float value " + init);
    } else if (!ParseInt(init, &d.intValue)) {
      return Fail(error, "bad integer value " + init);
    }
  }
  st.prog->vars.push_back(d);
  if (!st.maxGiven && d.id > st.prog->highestVar) st.prog->highestVar = d.id;
  return true;
}

static bool Label(AsmState& st, const std::string& name, const std::vector<std::string>& opts, std::string* error) {
  if (!st.script) return Fail(error, "a label needs a .script");
  if (name.empty() || name.size() > 255) return Fail(error, "bad label name");
  AsmLabel l;
  l.name = name;
  l.script = uint16_t(st.script->number);
  l.command = uint32_t(st.script->commands.size());
  for (const std::string& o : opts) {
    int64_t n;
    if (o.rfind("block=", 0) == 0 && ParseInt(o.substr(6), &n)) l.blockDepth = uint8_t(n);
    else if (o.rfind("loop=", 0) == 0 && ParseInt(o.substr(5), &n)) l.loopDepth = uint8_t(n);
    else return Fail(error, "unknown label option " + o);
  }
  for (const AsmLabel& other : st.prog->labels)
    if (other.name == name) return Fail(error, "label defined twice: " + name);
  st.prog->labels.push_back(l);
  return true;
}

static const char* const OPERATORS[] = {"+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "="};
static const uint8_t OPERATOR_CODES[] = {1, 2, 3, 4, 5, 6, 7, 8, 0};

static bool Argument(AsmState& st, const AsmCommandDef& def, const std::string& text, AsmCommand* cmd,
                     std::string* error) {
  // name[:type] op value
  size_t i = 0;
  while (i < text.size() && (isalnum((unsigned char)text[i]) || text[i] == '_' || text[i] == '#' || text[i] == '%'))
    i++;
  std::string name = text.substr(0, i);
  int64_t type = -1;
  if (i < text.size() && text[i] == ':') {
    size_t a = ++i;
    while (i < text.size() && isdigit((unsigned char)text[i])) i++;
    if (!ParseInt(text.substr(a, i - a), &type) || type < 0 || type > 255) return Fail(error, "bad type in " + text);
  }
  while (i < text.size() && isspace((unsigned char)text[i])) i++;
  int op = -1;
  for (int k = 0; k < 9; k++)
    if (text.compare(i, strlen(OPERATORS[k]), OPERATORS[k]) == 0) {
      op = k;
      i += strlen(OPERATORS[k]);
      break;
    }
  if (name.empty() || op < 0) return Fail(error, "expected <param>=<value>: " + text);
  std::string value = Trim(text.substr(i));
  int64_t n;
  if (name == "%aux" || name == "%line") {
    if (!ParseInt(value, &n)) return Fail(error, "bad number " + value);
    if (name == "%aux") cmd->aux = uint16_t(n);
    else cmd->line = uint32_t(n);
    return true;
  }
  AsmArg a;
  a.op = OPERATOR_CODES[op];
  int64_t id = -1;
  if (name[0] == '#') {
    if (!ParseInt(name.substr(1), &id) || id < 0 || id > 255) return Fail(error, "bad parameter id " + name);
  } else {
    for (size_t k = 0; k < def.params.size(); k++)
      if (def.params[k].name == name) id = int64_t(k);
    if (id < 0) return Fail(error, "command " + def.name + " has no parameter " + name);
  }
  a.paramId = uint8_t(id);
  uint8_t kind = size_t(id) < def.params.size() ? def.params[size_t(id)].kind : 0;
  a.type = type >= 0 ? uint8_t(type) : (kind == 1 ? 3 : 1);
  if (value.size() > 1 && value[0] == '@') {
    a.target = value.substr(1);
  } else if (value.size() > 1 && value[0] == '#') {
    if (!ParseInt(value.substr(1), &n) || n < 0 || n > UINT32_MAX) return Fail(error, "bad length " + value);
    a.lengthOnly = true;
    a.length = uint32_t(n);
  } else if (!CompileWith(value, st.prog->names, &a.code, error)) {
    return false;
  }
  if (cmd->args.size() >= SCR_MAX_ARGS) return Fail(error, "more than 99 arguments");
  cmd->args.push_back(std::move(a));
  return true;
}

static bool Command(AsmState& st, const AsmCommandTable& table, const std::string& line, uint32_t lineNo,
                    std::string* error) {
  if (!st.script) return Fail(error, "a command needs a .script");
  size_t sp = 0;
  while (sp < line.size() && !isspace((unsigned char)line[sp])) sp++;
  std::string name = line.substr(0, sp);
  AsmCommand cmd;
  cmd.line = lineNo;
  int64_t number = -1;
  if (name[0] == '#') {
    if (!ParseInt(name.substr(1), &number) || number < 0 || number > 255) return Fail(error, "bad command " + name);
  } else {
    for (size_t k = 0; k < table.commands.size(); k++)
      if (table.commands[k].name == name) number = int64_t(k);
    if (number < 0) return Fail(error, "unknown command " + name);
  }
  cmd.number = uint8_t(number);
  static const AsmCommandDef none;
  const AsmCommandDef& def = size_t(number) < table.commands.size() ? table.commands[size_t(number)] : none;
  std::string rest = Trim(line.substr(sp));
  if (!rest.empty())
    for (const std::string& part : SplitTop(rest, ','))
      if (!Argument(st, def, Trim(part), &cmd, error)) return false;
  st.script->commands.push_back(std::move(cmd));
  return true;
}

bool Asm_CompileExpression(const std::string& text, const AsmProgram& program, std::vector<uint8_t>* out,
                           std::string* error) {
  return CompileWith(text, program.names, out, error);
}

bool Asm_Assemble(const std::string& source, const AsmCommandTable& table, AsmProgram* out, std::string* error) {
  *out = AsmProgram{};
  out->table = table;
  AsmState st;
  st.prog = out;
  std::istringstream in(source);
  std::string raw;
  uint32_t lineNo = 0;
  while (std::getline(in, raw)) {
    lineNo++;
    std::string line = Trim(StripComment(raw, ';'));
    if (line.empty()) continue;
    std::string where = "line " + std::to_string(lineNo) + ": ";
    std::string e;
    bool ok = true;
    std::vector<std::string> w = Words(line);
    if (w[0] == ".project") {
      ok = Project(st, w, &e);
    } else if (w[0] == ".vartable") {
      std::vector<std::pair<std::string, std::string>> kv;
      ok = KeyValues(w, 1, &kv, &e);
      for (auto& [k, v] : kv) {
        int64_t x;
        if (!ok || !ParseInt(v, &x) || (k != "max" && k != "value")) {
          ok = Fail(&e, "bad .vartable");
          break;
        }
        if (k == "max") {
          out->highestVar = uint32_t(x);
          st.maxGiven = true;
        } else {
          out->varValue = uint32_t(x);
        }
      }
    } else if (w[0] == ".error") {
      int64_t code;
      std::string text;
      if (w.size() != 3 || !ParseInt(w[1], &code) || !Unquote(w[2], &text)) ok = Fail(&e, ".error <code> \"text\"");
      else out->errors.push_back({uint32_t(code), text});
    } else if (w[0] == ".var") {
      ok = Var(st, Trim(line.substr(4)), &e);
    } else if (w[0] == ".name") {
      int64_t id;
      if (w.size() != 3 || !ParseInt(w[2], &id) || id < 0 || id > 0xffff) ok = Fail(&e, ".name <name> <id>");
      else st.prog->names[w[1]] = uint16_t(id);
    } else if (w[0] == ".script") {
      int64_t n;
      AsmScript s;
      if (w.size() < 3 || !ParseInt(w[1], &n) || n < 0 || n > 0xffff || !Unquote(w[2], &s.source)) {
        ok = Fail(&e, ".script <number> \"name\" expected");
      } else {
        s.number = uint32_t(n);
        for (size_t k = 3; ok && k < w.size(); k++) {
          int64_t v;
          if (w[k].rfind("value=", 0) == 0 && ParseInt(w[k].substr(6), &v)) s.value = uint32_t(v);
          else ok = Fail(&e, "unknown script option " + w[k]);
        }
        for (const AsmScript& other : out->scripts)
          if (other.number == s.number) ok = Fail(&e, "script defined twice");
        if (ok) {
          out->scripts.push_back(s);
          st.script = &out->scripts.back();
        }
      }
    } else if (w[0].back() == ':' && w[0][0] != '.') {
      ok = Label(st, w[0].substr(0, w[0].size() - 1), std::vector<std::string>(w.begin() + 1, w.end()), &e);
    } else if (w[0][0] == '.') {
      ok = Fail(&e, "unknown directive " + w[0]);
    } else {
      ok = Command(st, table, line, lineNo, &e);
    }
    if (!ok) return Fail(error, where + e);
  }
  // Jump targets name labels of their own script.
  for (const AsmScript& s : out->scripts)
    for (const AsmCommand& c : s.commands)
      for (const AsmArg& a : c.args) {
        if (a.target.empty()) continue;
        bool found = false;
        for (const AsmLabel& l : out->labels) found = found || (l.name == a.target && l.script == s.number);
        if (!found) return Fail(error, "no label " + a.target + " in script " + std::to_string(s.number));
      }
  return true;
}

AsmFiles Asm_BuildFiles(const AsmProgram& p) {
  AsmFiles files;
  uint32_t count = 0;
  for (const AsmScript& s : p.scripts) count = std::max(count, s.number + 1);
  files.push_back({"ztbin\\zte.zbn", Zte_BuildImage(p.errors)});
  files.push_back({SCR_FILE_COMMAND_TABLE, Asm_CommandTableImage(p.table)});
  files.push_back({SCR_FILE_VAR_TABLE, Asm_VarTableImage(p.highestVar, p.varValue)});
  files.push_back({SCR_FILE_SCRIPT_LIST, Asm_ScriptListImage(p.scripts, count)});
  files.push_back({SCR_FILE_PROJECT, Asm_ProjectImage(p.project)});
  files.push_back({SCR_FILE_VAR_DEFS, Asm_VarDefsImage(p.vars)});
  files.push_back({SCR_FILE_LABELS, Asm_LabelImage(p.labels)});
  for (const AsmScript& s : p.scripts) files.push_back({Asm_ScriptFileName(s.number), Asm_ScriptImage(s, p.labels)});
  return files;
}

bool Asm_WriteFiles(const AsmFiles& files, const std::string& folder, std::string* error) {
  std::string dir = folder + "/ztbin";
  if (!Plat_MakeDirectoryTree(dir.c_str())) return Fail(error, "cannot create " + dir);
  for (const auto& [name, bytes] : files) {
    std::string path = folder + "/" + name;
    std::replace(path.begin(), path.end(), '\\', '/');
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return Fail(error, "cannot write " + path);
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = fclose(f) == 0 && ok;
    if (!ok) return Fail(error, "cannot write " + path);
  }
  return true;
}
