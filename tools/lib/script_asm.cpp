/*
 * Assembles script source into the set of compiled files that a game loads. The source is first
 * brought to one UTF-8 form and then read line by line: directives fill the program's tables,
 * while statements, assignments and plain commands append to the current script, with their
 * expressions compiled to bytecode on the spot. Structures leave jump targets open and patch them
 * when the closing word arrives; calls are completed after the last line, as a sub may stand below
 * its callers. Label names become Shift-JIS at the very end, and the image functions, which hash
 * and store them, rely on that having happened.
 */
#include "tools/lib/script_asm.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "core/obj_tree.h"
#include "core/scramble.h"
#include "platform/file/plat_file.h"
#include "platform/text/plat_text.h"
#include "script/script_files.h"
#include "tools/lib/bytecode_writer.h"
#include "tools/lib/std_errors.h"

// ---- Little-endian output ----------------------------------------------

static void Put(std::vector<uint8_t>* out, uint64_t v, int size) {
  // Writes the low `size` bytes of v, lowest first, and drops the rest: 0x12345 in 2 bytes gives
  // 45 23.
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

// Returns false every time, so that a caller can report and leave in one statement. A null error
// just loses the text.
static bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// ---- Text helpers -------------------------------------------------------

static std::string Trim(const std::string& s) {
  // The unsigned casts below matter: isspace is undefined for negative values, and the bytes of a
  // UTF-8 character are negative where char is signed.
  size_t a = 0, b = s.size();
  while (a < b && isspace((unsigned char)s[a])) a++;
  while (b > a && isspace((unsigned char)s[b - 1])) b--;
  return s.substr(a, b - a);
}

// Takes C notation by way of base 0: "0x10" is 16 and "010" is 8. Text behind the number, no
// digits at all or an overflow make it fail, and *v is then left alone.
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
  // Gives at least one part: empty text yields one empty string, and "a,,b" yields three parts.
  // For f(1,2),"x,y" there are two, since the inner commas are protected. Quotes stay in the
  // parts.
  std::vector<std::string> parts;
  std::string cur;
  int depth = 0;
  bool quoted = false;
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (quoted) {
      cur += c;
      // The backslash takes the next character along, so \" does not end the quoted text.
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
  // Unlike SplitTop it never yields an empty word. A quote may begin inside a word: title="My
  // game" width=640 gives two words, which is what KeyValues counts on.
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
  // Looks only at the first and last character, so "a" + "b" passes as well. A caller that needs a
  // single literal must check for inner quotes itself, as Argument does for label names.
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
  out->clear();
  for (size_t i = 1; i + 1 < s.size(); i++) {
    // The bound keeps the closing quote from being read as escaped: in "a\" the backslash stays.
    // Before other characters a backslash is kept too, so \n remains two characters.
    if (s[i] == '\\' && i + 2 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\')) i++;
    *out += s[i];
  }
  return true;
}

// A mark inside quotes belongs to the text, and a backslash hides the next character only while
// inside quotes. If a quote is never closed, the marks behind it do not count.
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

// ---- Source encoding ----------------------------------------------------
//
// The parser reads UTF-8; what goes into the compiled files is Shift-JIS
// (code page 932), converted where each text leaves the parser. A source in
// Shift-JIS (".encoding sjis" first) is carried through the parser with each
// of its non-ASCII characters held as one plane-15 private-use character: a
// trail byte such as '\' or '|' then never reads as syntax, and the bytes
// come out exactly as written. A UTF-8 source cannot hold those characters
// (they have no Shift-JIS form and are refused before parsing).

static const uint32_t RAW_BASE = 0xF0000;   // + the byte, or + lead << 8 | trail

// The raw characters take the four-byte branch: RAW_BASE + 0x8140 is U+F8140 and comes out as F3
// B8 85 80.
static void PutUtf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    out->push_back(char(cp));
  } else if (cp < 0x800) {
    out->push_back(char(0xc0 | cp >> 6));
    out->push_back(char(0x80 | (cp & 0x3f)));
  } else if (cp < 0x10000) {
    out->push_back(char(0xe0 | cp >> 12));
    out->push_back(char(0x80 | (cp >> 6 & 0x3f)));
    out->push_back(char(0x80 | (cp & 0x3f)));
  } else {
    out->push_back(char(0xf0 | cp >> 18));
    out->push_back(char(0x80 | (cp >> 12 & 0x3f)));
    out->push_back(char(0x80 | (cp >> 6 & 0x3f)));
    out->push_back(char(0x80 | (cp & 0x3f)));
  }
}

// The length of the well-formed UTF-8 character at s[i] (its code point in
// *cp), or 0: no overlong forms, no surrogates, nothing past U+10FFFF.
static size_t DecodeUtf8(std::string_view s, size_t i, uint32_t* cp) {
  uint8_t c = uint8_t(s[i]);
  size_t n;
  uint32_t v, min;
  if (c < 0x80) {
    *cp = c;
    return 1;
  } else if (c >= 0xc2 && c <= 0xdf) {
    // min is the smallest code point that really needs n bytes. E0 80 AF would decode to 0x2F,
    // which lies below 0x800 and is refused at the end.
    n = 2, v = c & 0x1f, min = 0x80;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3, v = c & 0x0f, min = 0x800;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4, v = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // The text ends in the middle of the character.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; k++) {
    uint8_t t = uint8_t(s[i + k]);
    if ((t & 0xc0) != 0x80) return 0;
    v = v << 6 | (t & 0x3f);
  }
  if (v < min || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff)) return 0;
  *cp = v;
  return n;
}

// Parser text to the Shift-JIS bytes it stands for; false when a character
// has no Shift-JIS form or the text is no UTF-8.
static bool ToSjis(std::string_view text, std::string* result) {
  std::string converted, *out = &converted;   // text may be *result
  for (size_t i = 0; i < text.size();) {
    uint32_t cp;
    size_t n = DecodeUtf8(text, i, &cp);
    // *result is assigned only after the whole text has been converted, so a failure here or below
    // leaves it as it was.
    if (n == 0) return false;
    if (cp < 0x80) {
      out->push_back(char(cp));
    } else if (cp >= RAW_BASE && cp <= RAW_BASE + 0xffff) {
      // Undoes what SourceText packed. A pair has its lead byte in the high half, so U+F8140 gives
      // 81 40, while a single byte such as U+F00B1 stays below 0x100 and gives B1.
      uint32_t v = cp - RAW_BASE;
      if (v > 0xff) out->push_back(char(v >> 8));
      out->push_back(char(v & 0xff));
    } else {
      std::string one;
      if (!Plat_Utf8ToSjisStrict(text.substr(i, n), &one) || one.empty()) return false;
      *out += one;
    }
    i += n;
  }
  *result = std::move(converted);
  return true;
}

// Parser text back to UTF-8 for messages: a Shift-JIS source's characters
// show as themselves.
static std::string Readable(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    uint32_t cp;
    size_t n = DecodeUtf8(text, i, &cp);
    // A byte that decodes to nothing is passed on by itself, so that a message cut inside a
    // character still gets through and the loop advances.
    if (n == 0) {
      out.push_back(text[i++]);
      continue;
    }
    if (cp >= RAW_BASE && cp <= RAW_BASE + 0xffff) {
      std::string raw;
      uint32_t v = cp - RAW_BASE;
      if (v > 0xff) raw.push_back(char(v >> 8));
      raw.push_back(char(v & 0xff));
      out += Plat_SjisToUtf8(raw);
    } else {
      out.append(text, i, n);
    }
    i += n;
  }
  return out;
}

// Whether the Shift-JIS text holds byte q as a character of its own (not as
// the trail byte of a double-byte character).
static bool HasSjisByte(const std::string& text, char q) {
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == q) return true;
    // In 83 7C the second byte equals '|' but is half of one character, so it is stepped over and
    // does not count.
    if (Plat_IsSjisLead(uint8_t(text[i]))) i++;
  }
  return false;
}

static std::string Where(uint32_t line, uint32_t column) {
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
}

// The source as parser text. A UTF-8 byte-order mark is skipped; the first
// line that is not blank or a comment may be ".encoding sjis" (or
// ".encoding utf-8", the default). In a UTF-8 source every character must be
// well-formed, and every one outside a comment must have a Shift-JIS form:
// the error gives its line and column (counted in characters).
static bool SourceText(const std::string& source, std::string* text, std::string* error) {
  static const char BOM[] = "\xef\xbb\xbf";
  bool bom = source.compare(0, 3, BOM) == 0;
  std::string body = bom ? source.substr(3) : source;
  bool sjis = false;
  size_t lineStart = 0;
  uint32_t lineNo = 0;
  while (lineStart <= body.size()) {
    size_t end = body.find('\n', lineStart);
    if (end == std::string::npos) end = body.size();
    lineNo++;
    std::string line = Trim(StripComment(body.substr(lineStart, end - lineStart), ';'));
    if (!line.empty()) {
      std::vector<std::string> w = Words(line);
      if (w[0] == ".encoding") {
        if (w.size() == 2 && (w[1] == "sjis" || w[1] == "shift-jis" || w[1] == "cp932")) sjis = true;
        else if (w.size() != 2 || (w[1] != "utf-8" && w[1] != "utf8"))
          return Fail(error, "line " + std::to_string(lineNo) + ": .encoding utf-8|sjis");
        // The mark says UTF-8 and the directive says Shift-JIS, so the two together are refused.
        if (sjis && bom)
          return Fail(error, "line " + std::to_string(lineNo) + ": a UTF-8 byte-order mark before .encoding sjis");
        // The directive is done with: the parser sees a blank line.
        body.erase(lineStart, end - lineStart);
      }
      // Only the first line with code is looked at. A later .encoding stays in the text, and
      // AssembleText refuses it.
      break;
    }
    lineStart = end + 1;
  }
  text->clear();
  if (sjis) {
    for (size_t i = 0; i < body.size(); i++) {
      uint8_t c = uint8_t(body[i]);
      if (c < 0x80) {
        text->push_back(char(c));
        continue;
      }
      uint32_t v = c;
      // At the end of the source 0 stands for the absent trail byte. It is outside both trail
      // ranges, so a lone lead byte is carried as a single byte.
      uint8_t t = i + 1 < body.size() ? uint8_t(body[i + 1]) : 0;
      if (Plat_IsSjisLead(c) && ((t >= 0x40 && t <= 0x7e) || (t >= 0x80 && t <= 0xfc))) {
        v = uint32_t(c) << 8 | t;
        i++;
      }
      // 83 5C becomes the one character U+F835C, so its second byte can no longer be read as a
      // backslash.
      PutUtf8(text, RAW_BASE + v);
    }
    return true;
  }
  lineNo = 1;
  uint32_t column = 1;
  // A byte offset from the start of the line, while column counts characters. Behind it is comment
  // text, which must be valid UTF-8 but may hold characters without a Shift-JIS form.
  size_t code = StripComment(body.substr(0, body.find('\n')), ';').size();  // end of the line's code
  size_t lineAt = 0;
  for (size_t i = 0; i < body.size(); column++) {
    uint32_t cp;
    size_t n = DecodeUtf8(body, i, &cp);
    if (n == 0)
      return Fail(error, Where(lineNo, column) + "invalid UTF-8 (a Shift-JIS source starts with .encoding sjis)");
    std::string sj;
    if (cp >= 0x80 && i - lineAt < code &&
        (!Plat_Utf8ToSjisStrict(std::string_view(body).substr(i, n), &sj) || sj.empty()))
      return Fail(error, Where(lineNo, column) + "'" + body.substr(i, n) + "' (U+" +
                             [&] {
                               char hex[16];
                               snprintf(hex, sizeof hex, "%04X", unsigned(cp));
                               return std::string(hex);
                             }() +
                             ") has no Shift-JIS form");
    i += n;
    if (cp == '\n') {
      lineNo++;
      // The loop's own increment makes this 1 before the next character is looked at.
      column = 0;
      lineAt = i;
      // Without another newline find returns npos, and npos - i still exceeds what is left, so
      // substr takes the rest of the text.
      code = StripComment(body.substr(i, body.find('\n', i) - i), ';').size();
    }
  }
  *text = std::move(body);
  return true;
}

// ---- Command table ------------------------------------------------------

bool Asm_ParseCommandTable(const std::string& text, AsmCommandTable* out, std::string* error) {
  // Every command number gets a slot in advance, so the text may describe them in any order and
  // leave some out. Those keep an empty name.
  out->commands.assign(SCR_COMMANDS, AsmCommandDef{});
  out->strings.assign(SCR_CMD_STRINGS, std::string());
  // Keys map to themselves until a "key" line changes a single slot.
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
      // The words are joined by one blank each, so runs of blanks outside quotes shrink, and
      // quotes stay part of the string.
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
      // A parameter reads name[:kind[:check]]. "text:s:0" has kind 1 and check 0, and a bare name
      // keeps the defaults of AsmParam.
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
        // "int{1..16}" expands to int1 up to int16. A parameter's id is its position in this list,
        // so the order of the text decides the ids that Argument looks up.
        for (int i = a; i <= b; i++) {
          p.name = base + std::to_string(i);
          def.params.push_back(p);
        }
      }
      // The image stores the count in one byte.
      if (def.params.size() > 255) return Fail(error, where + "more than 255 parameters");
    }
  }
  return true;
}

bool Asm_ReadCommandTable(const char* realPath, AsmCommandTable* out, std::string* error) {
  // Binary mode leaves a carriage return before each newline, which does no harm because Words
  // treats it as white space.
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
  // Writes exactly SCR_CMD_STRINGS strings, with empty ones for those absent, because the key map
  // follows them without a count or offset of its own.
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
  // Asm_BuildFiles passes the highest script number plus one, which can be more than the records
  // that follow: scripts 1 and 5 give 6 and two records.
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
  // Begins with 16 zero bytes in place of the tag and version that PutHead writes for the other
  // files.
  std::vector<uint8_t> out(16, 0);
  Put(&out, uint32_t(p.width), 4);
  Put(&out, uint32_t(p.height), 4);
  Put(&out, p.show, 4);
  PutBytes(&out, p.imageOrder, 8);
  PutBytes(&out, p.soundOrder, 4);
  Put(&out, uint32_t(p.frameThread), 4);
  // The fields carry no names in the file, so the order of this list is part of the format.
  for (uint32_t v : {p.debugTools, p.sound, p.resizable, p.framed, p.switch60, p.looseDev, p.looseRelease})
    Put(&out, v, 4);
  Put(&out, 0, 4);
  // Counts the bytes of the title, which Project has already converted to Shift-JIS.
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
    // The form of the initial value depends on the type: a length and bytecode for strings, and 8
    // bytes for anything else.
    if (v.type == 3) {
      Put(&out, v.initCode.size(), 2);
      PutBytes(&out, v.initCode.data(), v.initCode.size());
    } else if (v.type == 2) {
      uint64_t bits;
      // Copies the bit pattern without a conversion, so 1.0 is stored as 0x3FF0000000000000 and
      // not as the integer 1.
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
  // The hash is taken over the name as stored, so the labels must have gone through Asm_Assemble's
  // conversion. The pointers stay good because the caller's list does not change here.
  for (const AsmLabel& l : labels) sorted.push_back({&l, Obj_MurmurHash2(l.name.data(), l.name.size())});
  // Orders by the top hash byte alone, which is the bucket number. The stable sort keeps labels of
  // one bucket in the order they were defined.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Entry& a, const Entry& b) { return (a.hash >> 24) < (b.hash >> 24); });
  std::vector<uint8_t> out;
  PutHead(&out);
  Put(&out, sorted.size(), 4);
  // An empty bucket starts where the next non-empty one does.
  uint32_t start[SCR_LABEL_BUCKETS];
  // Buckets are visited from the last to the first, starting with "past the end". With top bytes
  // 2, 2 and 5, buckets 6 and up start at 3, buckets 3 to 5 at 2, and buckets 0 to 2 at 0.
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
    // The cap agrees with the one-byte length in front. AddLabel has already refused longer names.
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
  // The four key bytes repeat from the start of each section, so sections must be scrambled one at
  // a time and not as a joined buffer. Running it twice restores the bytes.
  for (size_t i = 0; i < v->size(); i++) (*v)[i] ^= g_scriptKey[i & 3];
}

std::vector<uint8_t> Asm_ScriptImage(const AsmScript& script, const std::vector<AsmLabel>& labels) {
  App_BuildUnscrambleTables();
  // Four sections grow side by side: 4 bytes per command, 12 bytes per argument, the bytecode, and
  // a 4-byte line number per command. A command records just its number of arguments, so arguments
  // must be written in command order.
  std::vector<uint8_t> cmds, args, expr, lines;
  for (const AsmCommand& c : script.commands) {
    cmds.push_back(c.number);
    cmds.push_back(uint8_t(c.args.size()));
    Put(&cmds, c.aux, 2);
    Put(&lines, c.line, 4);
    for (const AsmArg& a : c.args) {
      // The offset is where this argument's code will begin, so it is read before the code is
      // appended.
      uint32_t length = uint32_t(a.code.size()), offset = uint32_t(expr.size());
      if (a.lengthOnly) {
        // The length field carries a plain number here, such as the command index that SetTarget
        // wrote, and no bytecode belongs to it.
        length = a.length;
        offset = 0;
      } else if (!a.target.empty()) {
        // An @label is turned into the index of its command within the same script. AssembleText
        // has already made sure that the label exists.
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
  // The sizes stand in the same order as the sections below, so a reader can find where each one
  // starts by adding them up.
  for (auto* s : {&cmds, &args, &expr, &lines}) Put(&out, s->size(), 4);
  Put(&out, 0, 4);
  for (auto* s : {&cmds, &args, &expr, &lines}) {
    Scramble(s);
    PutBytes(&out, s->data(), s->size());
  }
  return out;
}

// ---- Expressions --------------------------------------------------------

// The system variables that carry a call's parameters and results, by the
// names scripts read them with (one-dimensional, slots 1 to 16).
struct CallVar {
  const char* name;
  uint16_t id;
  int8_t type;
};
// The ids are repeated in PARAM_VAR and RESULT_VAR below and must be kept equal to them.
static const CallVar CALL_VARS[] = {
    {"param_int", 53, 1},  {"param_float", 54, 2},  {"param_str", 55, 3},
    {"result_int", 60, 1}, {"result_float", 61, 2}, {"result_str", 62, 3},
};

namespace {

// Recursive-descent parser that emits code while it reads, operands before their operator: 1 + 2 *
// 3 comes out as 1, 2, 3, multiply, add. The text and the name table are held by reference and
// must outlive it. Its functions return false on failure and leave the message in error.
struct ExprParser {
  const std::string& s;
  size_t pos = 0;
  const std::map<std::string, uint16_t>& names;
  const AsmAliases* aliases;
  bool* usesCallVars;
  BytecodeWriter w;
  std::string error;

  ExprParser(const std::string& text, const std::map<std::string, uint16_t>& n, const AsmAliases* a, bool* used)
      : s(text), names(n), aliases(a), usesCallVars(used) {}

  void Skip() {
    while (pos < s.size() && isspace((unsigned char)s[pos])) pos++;
  }
  // Moves past white space even when the text does not match, which is harmless because nothing
  // here gives blanks a meaning.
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
    // Keeps the first message, the one set closest to the cause, while the callers above merely
    // pass false on.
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
  // Parses one level of binary operators by reading its operands from the next higher level. As in
  // C, the bitwise operators bind more loosely than comparisons: a & b == c means a & (b == c).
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
    // Past the last table row only a sign or a single operand is left.
    if (level == (int)levels.size()) return Unary();
    if (!Level(level + 1)) return false;
    for (;;) {
      const Op* found = nullptr;
      for (const Op& op : levels[level]) {
        if (!Peek(op.text)) continue;
        size_t after = pos + strlen(op.text);
        // Stops the single '|' or '&' from biting off half of "||" or "&&", which must be left for
        // a lower level.
        if (op.notFollowedBy && s.compare(after, strlen(op.notFollowedBy), op.notFollowedBy) == 0) continue;
        found = &op;
        break;
      }
      if (!found) return true;
      pos += strlen(found->text);
      if (!Level(level + 1)) return false;
      // Emitted after both operands, and the loop goes on with the result as the left side. So 8 -
      // 3 - 2 is (8 - 3) - 2, which is 3.
      w.Op(found->code);
    }
  }
  bool Unary() {
    // Calls itself, so signs can be stacked. It binds before any binary operator: in -2 * 3 the 2
    // is negated first.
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
  // Names the game defines come first, so a script may reuse a call variable's name for its own.
  // Falling back to the built-in ones sets the flag that makes AssembleText add their records.
  bool Lookup(const std::string& name, uint16_t* id) {
    auto it = names.find(name);
    if (it != names.end()) {
      *id = it->second;
      return true;
    }
    for (const CallVar& v : CALL_VARS)
      if (name == v.name) {
        if (usesCallVars) *usesCallVars = true;
        *id = v.id;
        return true;
      }
    return Err("unknown variable " + name);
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
    // Must come before the identifier case, because Ident accepts a leading digit.
    if (isdigit((unsigned char)c) || (c == '.' && pos + 1 < s.size() && isdigit((unsigned char)s[pos + 1])))
      return Number();
    if (c == '`' || c == '$') {
      pos++;
      // Only Lookup is asked here, not the aliases, so a sub's parameter name cannot follow ` or $
      // unless a variable has the same name.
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
    // Aliases are tried before variables, so inside its sub a parameter hides a variable of the
    // same name. The second int parameter reads element 2 of variable 53.
    if (aliases) {
      auto it = aliases->find(name);
      if (it != aliases->end()) {
        if (usesCallVars) *usesCallVars = true;
        w.PushVar(it->second.first, {it->second.second});
        return true;
      }
    }
    // These two words are conversions only when a parenthesis follows. Otherwise they go on to be
    // looked up as variables.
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
    // At least one index is needed: with a[] the first Level finds no operand and fails.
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
      // A sign belongs to the number only directly after an 'e': 2e-1 is read whole, while 2-1
      // stops before the minus and leaves it to the subtraction level.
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
    // Read unsigned so that all 64 bits can be written: 0xffffffffffffffff becomes -1. Base 0
    // makes a leading 0 octal, so 010 is 8.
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
    std::string sjis;
    // Converted before a delimiter is chosen, because the choice depends on the final bytes, as
    // does the length limit.
    if (!ToSjis(text, &sjis)) return Err("string has no Shift-JIS form");
    text = std::move(sjis);
    char quote = 0;
    // Takes the first delimiter that the text does not contain: for say "hi" that is the single
    // quote.
    for (char q : {'"', '\'', '|', '`', '~', '^'})
      if (!HasSjisByte(text, q)) {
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

// Callers outside a sub pass no aliases. *out is replaced only when the whole text has compiled.
static bool CompileWith(const std::string& text, const std::map<std::string, uint16_t>& names,
                        std::vector<uint8_t>* out, std::string* error, const AsmAliases* aliases = nullptr,
                        bool* usesCallVars = nullptr) {
  ExprParser p(text, names, aliases, usesCallVars);
  if (!p.Level(0)) return Fail(error, p.error);
  p.Skip();
  // Level stops at the first thing it cannot use, so leftovers such as the b in "a b" have to be
  // caught here.
  if (p.pos != text.size()) return Fail(error, "unexpected text at '" + text.substr(p.pos) + "'");
  *out = std::move(p.w.bytes);
  return true;
}

// ---- The assembler ------------------------------------------------------

namespace {
// Command numbers and parameter ids the control-flow handlers read.
enum : uint8_t {
  // Statements emit these numbers directly and do not consult the names in the command table, so
  // renaming a command there does not affect them.
  C_ELSE_IF = 11, C_JUMP = 42, C_GOSUB = 43, C_BLOCK_BEGIN = 44, C_BLOCK_JUMP_END = 45, C_BLOCK_BREAK = 46,
  C_BLOCK_CONTINUE = 47, C_BLOCK_END = 48, C_LET = 53, C_LOOP_BEGIN = 55, C_LOOP_BREAK = 56,
  C_LOOP_CONTINUE = 57, C_LOOP_END = 58, C_RETURN = 79, C_TEXT_LITERAL = 108,
};
enum Kind : uint8_t { K_INT, K_FLOAT, K_STRING };
// Parameter id of slot (1..16) of a kind: a call's from 1, a return's from 0.
uint8_t SlotParam(uint8_t command, Kind k, int slot) {
  // For a call, int slot 1 is id 1, float slot 1 is 17 and string slot 16 is 48, as id 0 is the
  // label. For a return the same slots are 0, 16 and 47.
  int first = command == C_GOSUB ? 1 : 0;
  return uint8_t(first + 16 * int(k) + slot - 1);
}
// Both arrays are indexed by Kind, in the order int, float, string.
const uint16_t RESULT_VAR[] = {60, 61, 62};
const uint16_t PARAM_VAR[] = {53, 54, 55};

// OPEN_NAME and CLOSER are indexed by this value, so the three lists must keep one order.
enum OpenKind { OPEN_IF, OPEN_WHILE, OPEN_REPEAT, OPEN_SUB };
const char* const OPEN_NAME[] = {"if", "while", "repeat", "sub"};
const char* const CLOSER[] = {"endif", "endwhile", "endrepeat", "endsub"};
constexpr uint32_t NONE = UINT32_MAX;

// One entry of the stack of unclosed structures. Commands are remembered by index, because the
// command list grows and may move in memory.
struct Open {
  OpenKind kind;
  uint32_t line;
  uint32_t head = NONE;     // its 44 or 55
  uint32_t branch = NONE;   // if: the 44 or 11 whose next-branch target is still open
  bool hasElse = false;
};
struct SubDef {
  uint32_t line = 0;
  std::vector<Kind> params, results;
};
// A call whose sub may not be known yet. Its arguments are compiled at the line of the call and
// wait here for FinishCall, which needs the sub's parameter kinds to give them slots.
struct CallFix {
  size_t script;
  uint32_t command;            // the 43; the result copies follow it
  std::string sub;
  uint32_t line;
  std::vector<std::vector<uint8_t>> args;
  size_t targets = 0;
};
struct LabelUse {
  std::string name;
  size_t script;
  uint32_t line;
};
struct AsmState {
  AsmProgram* prog;
  AsmScript* script = nullptr;
  size_t scriptIndex = 0;
  // Set once .vartable gives max=, after which Var no longer raises the highest id.
  bool maxGiven = false;
  // The depths the next command runs at, counted from the start of the
  // routine: the depths a label there records.
  int blocks = 0, loops = 0;
  std::vector<Open> open;
  std::map<std::string, SubDef> subs;
  std::string sub;                       // the routine being assembled
  AsmAliases aliases;                    // its parameters
  std::vector<std::pair<std::string, AsmCommand>> lateReturns;
  std::vector<CallFix> calls;
  std::vector<LabelUse> labelUses;       // constant names of jumps and calls
  bool usesCallVars = false;
};
}  // namespace

static bool Compile(AsmState& st, const std::string& text, std::vector<uint8_t>* out, std::string* error) {
  if (Trim(text).empty()) return Fail(error, "an expression is missing");
  // Aliases apply only while a sub is open; elsewhere a parameter name must be a variable to be
  // found.
  return CompileWith(text, st.prog->names, out, error, st.sub.empty() ? nullptr : &st.aliases, &st.usesCallVars);
}

static bool KeyValues(const std::vector<std::string>& words, size_t from,
                      std::vector<std::pair<std::string, std::string>>* out, std::string* error) {
  for (size_t k = from; k < words.size(); k++) {
    // Splits at the first '=', so the value may contain more of them, as in title="a=b".
    size_t eq = words[k].find('=');
    if (eq == std::string::npos) return Fail(error, "expected key=value: " + words[k]);
    out->push_back({words[k].substr(0, eq), words[k].substr(eq + 1)});
  }
  return true;
}

static bool ByteList(const std::string& v, uint8_t* out, int count) {
  std::vector<std::string> parts = SplitTop(v, ',');
  if ((int)parts.size() > count) return false;
  // Entries left out at the end become 0: "1,2" for four bytes gives 1, 2, 0, 0. Too many entries
  // or one that is no number fail, and values are cut to 8 bits.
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
  // Writes straight into the program's project, so keys not named keep their values and several
  // .project lines add up.
  AsmProject& p = st.prog->project;
  for (auto& [k, v] : kv) {
    int64_t x = 0;
    if (k == "title") {
      if (!Unquote(v, &p.title)) return Fail(error, "title must be quoted");
      if (!ToSjis(p.title, &p.title)) return Fail(error, "title has no Shift-JIS form");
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
    // Every key from here on takes a number, so an unknown key with a text value is reported as a
    // bad number.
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
  // In s 10 string cat=2 = "x" the first '=' has no space before it and stays part of the option,
  // so the value begins at the second.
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
    // Dimensions have to be written without blanks: Words has already split int[3, 4] in two, and
    // the first half does not end in ']'.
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
  // The name is known from this line on. Expressions compile as they are read, so a line above the
  // .var cannot use it.
  st.prog->names[w[0]] = d.id;
  if (!init.empty()) {
    // A string's initial value is a full expression kept as bytecode. Numbers are plain constants
    // that are read right here.
    if (d.type == 3) {
      if (!CompileWith(init, st.prog->names, &d.initCode, error, nullptr, &st.usesCallVars)) return false;
    } else if (d.type == 2) {
      char* end;
      d.floatValue = strtod(init.c_str(), &end);
      if (*end) return Fail(error, "bad float value " + init);
    } else if (!ParseInt(init, &d.intValue)) {
      return Fail(error, "bad integer value " + init);
    }
  }
  st.prog->vars.push_back(d);
  // The highest id follows the variables upwards unless the source has fixed it.
  if (!st.maxGiven && d.id > st.prog->highestVar) st.prog->highestVar = d.id;
  return true;
}

static bool AddLabel(AsmState& st, const std::string& name, int blocks, int loops, std::string* error) {
  if (!st.script) return Fail(error, "a label needs a .script");
  std::string sjis;
  // The conversion is only a test here. The label keeps its parser text until Asm_Assemble
  // converts the names, so that jumps and messages can still be matched with the source.
  if (name.empty() || !ToSjis(name, &sjis) || sjis.size() > 255) return Fail(error, "bad label name");
  // Names must be unique over the whole program, not just within one script.
  for (const AsmLabel& other : st.prog->labels)
    if (other.name == name) return Fail(error, "label defined twice: " + name);
  AsmLabel l;
  l.name = name;
  l.script = uint16_t(st.script->number);
  // The index of the command that comes next. A label at the end of a script therefore gets the
  // number of commands.
  l.command = uint32_t(st.script->commands.size());
  l.blockDepth = uint8_t(std::min(blocks, 255));
  l.loopDepth = uint8_t(std::min(loops, 255));
  st.prog->labels.push_back(l);
  return true;
}

static bool Label(AsmState& st, const std::string& name, const std::vector<std::string>& opts, std::string* error) {
  // By default a label records the depths the structure around it gives;
  // block= and loop= set them by hand (for jumps into a hand-made structure).
  int blocks = st.blocks, loops = st.loops;
  for (const std::string& o : opts) {
    int64_t n;
    if (o.rfind("block=", 0) == 0 && ParseInt(o.substr(6), &n) && n >= 0 && n <= 255) blocks = int(n);
    else if (o.rfind("loop=", 0) == 0 && ParseInt(o.substr(5), &n) && n >= 0 && n <= 255) loops = int(n);
    else return Fail(error, "unknown label option " + o);
  }
  return AddLabel(st, name, blocks, loops, error);
}

// Parallel to OPERATOR_CODES. Index 8, the plain "=", is tested by number in the functions below,
// so it must stay last.
static const char* const OPERATORS[] = {"+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "="};
static const uint8_t OPERATOR_CODES[] = {1, 2, 3, 4, 5, 6, 7, 8, 0};

// The name and operator of a "name[:type] op value" argument; false when the
// text does not start so. *valueAt is where the value begins.
static bool SplitArgument(const std::string& text, std::string* name, int64_t* type, int* op, size_t* valueAt) {
  // For text:3 = "a" the name is text, the type is 3 and the value starts after the "=". Without a
  // type *type is -1; one that cannot be read becomes 256, which Argument refuses as out of range.
  size_t i = 0;
  while (i < text.size() && (isalnum((unsigned char)text[i]) || text[i] == '_' || text[i] == '#' || text[i] == '%'))
    i++;
  *name = text.substr(0, i);
  *type = -1;
  if (i < text.size() && text[i] == ':') {
    size_t a = ++i;
    while (i < text.size() && isdigit((unsigned char)text[i])) i++;
    if (!ParseInt(text.substr(a, i - a), type)) *type = 256;
  }
  while (i < text.size() && isspace((unsigned char)text[i])) i++;
  *op = -1;
  for (int k = 0; k < 9; k++)
    if (text.compare(i, strlen(OPERATORS[k]), OPERATORS[k]) == 0) {
      *op = k;
      i += strlen(OPERATORS[k]);
      break;
    }
  // "a == b" is a comparison, not an assignment.
  if (*op == 8 && i < text.size() && text[i] == '=') *op = -1;
  *valueAt = i;
  return !name->empty() && *op >= 0;
}

static bool Argument(AsmState& st, const AsmCommandDef& def, const std::string& text, AsmCommand* cmd,
                     std::string* error) {
  std::string name;
  int64_t type;
  int op;
  size_t i;
  if (!SplitArgument(text, &name, &type, &op, &i)) return Fail(error, "expected <param>=<value>: " + text);
  if (type < 0 ? false : type > 255) return Fail(error, "bad type in " + text);
  std::string value = Trim(text.substr(i));
  std::string literal;
  int64_t n;
  // These two set fields of the command itself and take up no argument.
  if (name == "%aux" || name == "%line") {
    if (!ParseInt(value, &n) || n < 0 || n > (name == "%aux" ? 0xffff : INT64_C(0xffffffff)))
      return Fail(error, "bad number " + value);
    if (name == "%aux") {
      cmd->aux = uint16_t(n);
      // From now on SlotCounts checks this word instead of computing it.
      cmd->auxGiven = true;
    } else {
      cmd->line = uint32_t(n);
    }
    return true;
  }
  AsmArg a;
  a.op = OPERATOR_CODES[op];
  int64_t id = -1;
  // "#5" names a parameter by id and works even if the table does not describe it.
  if (name[0] == '#') {
    if (!ParseInt(name.substr(1), &id) || id < 0 || id > 255) return Fail(error, "bad parameter id " + name);
  } else {
    for (size_t k = 0; k < def.params.size(); k++)
      if (def.params[k].name == name) id = int64_t(k);
    if (id < 0) return Fail(error, "command " + def.name + " has no parameter " + name);
  }
  for (const AsmArg& other : cmd->args)
    if (other.paramId == id) return Fail(error, "parameter " + name + " given twice");
  a.paramId = uint8_t(id);
  uint8_t kind = size_t(id) < def.params.size() ? def.params[size_t(id)].kind : 0;
  // A type written after the name wins. Otherwise a parameter of kind 1 gets type 3 and the others
  // get type 1.
  a.type = type >= 0 ? uint8_t(type) : (kind == 1 ? 3 : 1);
  if (value.size() > 1 && value[0] == '@') {
    // Only the name is kept, because the label may stand further down. Asm_ScriptImage puts its
    // command index in the length field.
    a.target = value.substr(1);
  } else if (value.size() > 1 && value[0] == '#') {
    if (!ParseInt(value.substr(1), &n) || n < 0 || n > UINT32_MAX) return Fail(error, "bad length " + value);
    // A number after '#' goes into the length field as it is, without any code.
    a.lengthOnly = true;
    a.length = uint32_t(n);
  } else if (cmd->number == C_TEXT_LITERAL && id == 0 && Unquote(value, &literal)) {
    // The message text's literal is stored as its own bytes, unevaluated.
    if (!ToSjis(literal, &literal)) return Fail(error, "string has no Shift-JIS form");
    a.code.assign(literal.begin(), literal.end());
  } else if (!Compile(st, value, &a.code, error)) {
    return false;
  }
  if (cmd->args.size() >= SCR_MAX_ARGS) return Fail(error, "more than 99 arguments");
  // A constant label name can be checked now; a computed one only at run time.
  if ((cmd->number == C_JUMP || cmd->number == C_GOSUB) && id == 0 && Unquote(value, &literal) &&
      value.find('"', 1) == value.size() - 1 && literal.find('\\') == std::string::npos)
    st.labelUses.push_back({literal, st.scriptIndex, cmd->srcLine});
  cmd->args.push_back(std::move(a));
  return true;
}

// The three counts of a call's or return's auxiliary word.
static uint16_t PackCounts(int ints, int floats, int strings) {
  // The float count is split: its quarter in bits 0 to 2 and its remainder in bits 14 and 15.
  // Integers start at bit 3, strings at bit 9. 2 integers, 5 floats and 1 string give 16 + 1 +
  // 16384 + 512 = 16913.
  return uint16_t(ints << 3 | (floats / 4) | (floats % 4) << 14 | strings << 9);
}
static void UnpackCounts(uint16_t aux, int* ints, int* floats, int* strings) {
  *ints = (aux >> 3) & 31;
  *floats = (aux & 7) * 4 + ((aux >> 14) & 3);
  *strings = (aux >> 9) & 31;
}

// Computes a call's or return's counts from the slots it gives, or checks
// the counts written by hand: a slot beyond them would be dropped.
static bool SlotCounts(AsmCommand* cmd, const AsmCommandDef& def, std::string* error) {
  // Holds the highest slot used of each kind, not the number of arguments: int1 and int3 together
  // need 3, as slot 2 lies between them.
  int need[3] = {0, 0, 0};
  int first = cmd->number == C_GOSUB ? 1 : 0;
  for (const AsmArg& a : cmd->args) {
    int k = int(a.paramId) - first;
    // Leaves out a call's label, which comes to -1, and any id behind the 48 slots. Otherwise 18,
    // for example, is slot 3 of the floats.
    if (k < 0 || k >= 48) continue;
    need[k / 16] = std::max(need[k / 16], k % 16 + 1);
  }
  if (!cmd->auxGiven) {
    cmd->aux = PackCounts(need[0], need[1], need[2]);
    return true;
  }
  int have[3];
  UnpackCounts(cmd->aux, &have[0], &have[1], &have[2]);
  static const char* const KIND[] = {"integer", "float", "string"};
  for (int k = 0; k < 3; k++)
    if (need[k] > have[k])
      return Fail(error, def.name + ": " + KIND[k] + " slot " + std::to_string(need[k]) + " lies beyond the " +
                             std::to_string(have[k]) + " that %aux=" + std::to_string(cmd->aux) +
                             " announces (leave %aux out to have it computed)");
  return true;
}

// Both Emit and Command come through here, so labels get right depths in hand-written and
// structured code alike. The depth does not fall below 0, even if a hand-written end has no
// beginning.
static void TrackDepth(AsmState& st, uint8_t number) {
  if (number == C_BLOCK_BEGIN) st.blocks++;
  if (number == C_BLOCK_END && st.blocks > 0) st.blocks--;
  if (number == C_LOOP_BEGIN) st.loops++;
  if (number == C_LOOP_END && st.loops > 0) st.loops--;
}

// The descriptors the handlers read by position must stand in parameter
// order, and those they read must be there.
static bool CheckStructural(AsmCommand* cmd, const AsmCommandDef& def, std::string* error) {
  auto byId = [](const AsmArg& x, const AsmArg& y) { return x.paramId < y.paramId; };
  // Spells the ids as characters, so one comparison checks both presence and order: "012" means
  // exactly parameters 0, 1 and 2.
  auto ids = [&]() {
    std::string s;
    for (const AsmArg& a : cmd->args) s += char('0' + a.paramId);
    return s;
  };
  switch (cmd->number) {
    case C_BLOCK_BEGIN:
      std::sort(cmd->args.begin(), cmd->args.end(), byId);
      if (ids() != "012")
        return Fail(error, def.name + " needs cond=, next= and end= (or write if/while ... end)");
      return true;
    case C_ELSE_IF:
      std::sort(cmd->args.begin(), cmd->args.end(), byId);
      // No arguments is the form that Statement emits for a plain else.
      if (ids() != "" && ids() != "0" && ids() != "01") return Fail(error, def.name + " needs cond= before next=");
      return true;
    case C_LOOP_BEGIN:
      std::sort(cmd->args.begin(), cmd->args.end(), byId);
      if (ids() != "01") return Fail(error, def.name + " needs count= and end= (or write repeat ... endrepeat)");
      return true;
    case C_JUMP:
      if (cmd->args.size() != 1 || cmd->args[0].paramId != 0) return Fail(error, def.name + " needs label=");
      return true;
    case C_GOSUB: {
      // The label may stand anywhere among the arguments, because the call's arguments are not
      // sorted here.
      bool label = false;
      for (const AsmArg& a : cmd->args) label = label || a.paramId == 0;
      if (!label) return Fail(error, def.name + " needs label=");
      return SlotCounts(cmd, def, error);
    }
    case C_RETURN:
      return SlotCounts(cmd, def, error);
    default:
      return true;
  }
}

static const AsmCommandDef& Def(const AsmCommandTable& table, uint8_t number) {
  // A static object, so the returned reference stays valid. It has no parameters, so a command
  // number beyond the table can take its arguments only by "#id".
  static const AsmCommandDef none;
  return number < table.commands.size() ? table.commands[number] : none;
}

static bool Command(AsmState& st, const AsmCommandTable& table, const std::string& line, uint32_t lineNo,
                    std::string* error) {
  if (!st.script) return Fail(error, "a command needs a .script");
  size_t sp = 0;
  while (sp < line.size() && !isspace((unsigned char)line[sp])) sp++;
  std::string name = line.substr(0, sp);
  AsmCommand cmd;
  // %line may change line, the number stored in the file. srcLine keeps the real one for messages.
  cmd.line = cmd.srcLine = lineNo;
  int64_t number = -1;
  if (name[0] == '#') {
    if (!ParseInt(name.substr(1), &number) || number < 0 || number > 255) return Fail(error, "bad command " + name);
  } else {
    for (size_t k = 0; k < table.commands.size(); k++)
      if (table.commands[k].name == name) number = int64_t(k);
    if (number < 0) return Fail(error, "unknown command " + name);
  }
  cmd.number = uint8_t(number);
  const AsmCommandDef& def = Def(table, cmd.number);
  std::string rest = Trim(line.substr(sp));
  if (!rest.empty())
    for (const std::string& part : SplitTop(rest, ','))
      if (!Argument(st, def, Trim(part), &cmd, error)) return false;
  // Runs before the command is stored: it may reorder the arguments and fill in aux.
  if (!CheckStructural(&cmd, def, error)) return false;
  st.script->commands.push_back(std::move(cmd));
  // After the append, so a label directly behind a block's beginning already counts that block.
  TrackDepth(st, uint8_t(number));
  return true;
}

// ---- Structured statements ------------------------------------------------

static uint32_t Here(const AsmState& st) { return uint32_t(st.script->commands.size()); }

static AsmArg ExprArg(uint8_t id, uint8_t type, std::vector<uint8_t> code) {
  AsmArg a;
  a.paramId = id;
  a.type = type;
  a.code = std::move(code);
  return a;
}
// A placeholder whose length is filled in by SetTarget as soon as the place it points to is known.
static AsmArg TargetArg(uint8_t id) {
  AsmArg a;
  a.paramId = id;
  a.lengthOnly = true;
  return a;
}
// The name travels as a string constant. Callers pass a name that IsName accepted, at most with "
// return n" added, so it needs neither escaping nor conversion.
static AsmArg LabelArg(const std::string& name) {
  BytecodeWriter w;
  w.Str(name);
  return ExprArg(0, 3, w.bytes);
}

// "float <expression>": evaluated with float arithmetic (expression type
// 2), the result cut to an integer where an integer is wanted; otherwise
// integer arithmetic (type 1), where a float value is cut when it is read.
static uint8_t ArithmeticOf(std::string* text) {
  std::string t = Trim(*text);
  // The blank after the word is required, so a variable called floats is not taken for it.
  if (t.rfind("float", 0) == 0 && t.size() > 5 && isspace((unsigned char)t[5])) {
    *text = t.substr(6);
    return 2;
  }
  return 1;
}

// Returns the index of the new command, by which callers reach it again for patching. A reference
// would not survive the next append.
static uint32_t Emit(AsmState& st, uint8_t number, uint32_t line, std::vector<AsmArg> args = {}) {
  AsmCommand c;
  c.number = number;
  c.line = c.srcLine = line;
  c.args = std::move(args);
  st.script->commands.push_back(std::move(c));
  TrackDepth(st, number);
  return Here(st) - 1;
}
static void SetTarget(AsmState& st, uint32_t command, uint8_t id, uint32_t target) {
  for (AsmArg& a : st.script->commands[command].args)
    if (a.paramId == id) a.length = target;
}

static std::string OpenedAt(const Open& o) { return std::string(OPEN_NAME[o.kind]) + " of line " + std::to_string(o.line); }

// The innermost open structure, which must be of kind k, for a statement.
static bool Innermost(AsmState& st, OpenKind k, const char* statement, std::string* error) {
  // A sub counts as nothing open here, because a structure cannot be continued across its start.
  if (st.open.empty() || (st.open.back().kind == OPEN_SUB && k != OPEN_SUB))
    return Fail(error, std::string(statement) + " without " + OPEN_NAME[k]);
  // Something else was opened later and must be closed first, so the message names that structure
  // and its missing closing word.
  if (st.open.back().kind != k)
    return Fail(error, std::string(statement) + " inside the " + OpenedAt(st.open.back()) + " (" +
                           CLOSER[st.open.back().kind] + " missing)");
  return true;
}

// break/continue [n]: the n-th enclosing loop of the routine. A while loop
// is a block, left with 46/47 over the blocks in between; a counted loop with
// 56/57 over the counted loops in between (each restores the other depth
// from the frame it reaches).
static bool LoopExit(AsmState& st, bool isBreak, const std::string& rest, uint32_t line, std::string* error) {
  const char* word = isBreak ? "break" : "continue";
  int64_t n = 1;
  if (!rest.empty() && (!ParseInt(rest, &n) || n < 1 || n > 63))
    return Fail(error, std::string(word) + " takes a loop count from 1 to 63: " + rest);
  int64_t seen = 0;
  int blocks = 0, counted = 0;
  // Walks from the innermost structure outwards and stops at the sub, so no exit can leave the
  // routine.
  for (size_t i = st.open.size(); i-- > 0;) {
    const Open& o = st.open[i];
    if (o.kind == OPEN_SUB) break;
    // An if occupies a block frame like a while does, so it has to be counted among the blocks to
    // leave, though it is no loop.
    if (o.kind == OPEN_IF || o.kind == OPEN_WHILE) blocks++;
    if (o.kind == OPEN_REPEAT) counted++;
    // For "break 2" in an if in a repeat in a while, the if is passed over, the repeat is loop 1
    // and the while is loop 2. By then blocks is 2, so the command is 46 with a count of 2.
    if (o.kind == OPEN_IF || ++seen < n) continue;
    bool isWhile = o.kind == OPEN_WHILE;
    uint8_t number = isWhile ? (isBreak ? C_BLOCK_BREAK : C_BLOCK_CONTINUE) : (isBreak ? C_LOOP_BREAK : C_LOOP_CONTINUE);
    int count = isWhile ? blocks : counted;
    BytecodeWriter w;
    w.PushInt(count);
    std::vector<AsmArg> args;
    // A count of 1 is expressed by leaving the argument out.
    if (count > 1) args.push_back(ExprArg(0, 1, w.bytes));
    Emit(st, number, line, std::move(args));
    return true;
  }
  if (seen == 0) return Fail(error, std::string(word) + " outside a loop");
  return Fail(error, std::string(word) + " " + std::to_string(n) + ": only " + std::to_string(seen) +
                         " loops are open");
}

static bool ParseKind(const std::string& word, Kind* k) {
  if (word == "int") *k = K_INT;
  else if (word == "float") *k = K_FLOAT;
  else if (word == "string") *k = K_STRING;
  else return false;
  return true;
}
static bool IsName(const std::string& s) {
  if (s.empty() || isdigit((unsigned char)s[0])) return false;
  for (char c : s)
    if (!isalnum((unsigned char)c) && c != '_') return false;
  return true;
}

// sub <name>([int|float|string] <param>, ...) [: <kind>, ...]
static bool Sub(AsmState& st, const std::string& rest, uint32_t line, std::string* error) {
  if (!st.script) return Fail(error, "a sub needs a .script");
  if (!st.open.empty()) return Fail(error, "a sub cannot stand inside the " + OpenedAt(st.open.back()));
  size_t paren = rest.find('(');
  size_t close = rest.rfind(')');
  // Without a parenthesis the whole rest is taken as the name, so a sub that declares result kinds
  // must have parentheses, even empty ones.
  std::string name = Trim(rest.substr(0, std::min(paren, rest.size())));
  std::string after = close == std::string::npos ? rest.substr(name.size()) : rest.substr(close + 1);
  if (!IsName(name)) return Fail(error, "sub <name>(<params>) [: <result kinds>] expected");
  if ((paren == std::string::npos) != (close == std::string::npos) || (close != std::string::npos && close < paren))
    return Fail(error, "sub " + name + ": unbalanced parentheses");
  SubDef def;
  def.line = line;
  st.aliases.clear();
  int slots[3] = {0, 0, 0};
  if (paren != std::string::npos) {
    std::string inside = Trim(rest.substr(paren + 1, close - paren - 1));
    if (!inside.empty())
      for (const std::string& part : SplitTop(inside, ',')) {
        std::vector<std::string> w = Words(part);
        Kind k = K_INT;
        // A parameter without a kind is an int.
        if (w.size() == 2 && ParseKind(w[0], &k)) w.erase(w.begin());
        if (w.size() != 1 || !IsName(w[0])) return Fail(error, "sub " + name + ": bad parameter '" + Trim(part) + "'");
        if (st.aliases.count(w[0])) return Fail(error, "sub " + name + ": parameter " + w[0] + " given twice");
        if (++slots[k] > 16) return Fail(error, "sub " + name + ": more than 16 parameters of one kind");
        // Slots are numbered per kind from 1: for (a, float b, c) the parameters are int 1, float
        // 1 and int 2. FinishCall counts the same way, and the two must agree.
        st.aliases[w[0]] = {PARAM_VAR[k], slots[k]};
        def.params.push_back(k);
      }
  }
  after = Trim(after);
  if (!after.empty()) {
    if (after[0] != ':') return Fail(error, "sub " + name + ": unexpected '" + after + "'");
    int counts[3] = {0, 0, 0};
    for (const std::string& part : SplitTop(after.substr(1), ',')) {
      Kind k;
      if (!ParseKind(Trim(part), &k)) return Fail(error, "sub " + name + ": bad result kind '" + Trim(part) + "'");
      if (++counts[k] > 16) return Fail(error, "sub " + name + ": more than 16 results of one kind");
      def.results.push_back(k);
    }
  }
  // Label depths count from the start of the routine.
  if (!AddLabel(st, name, 0, 0, error)) return false;
  st.blocks = st.loops = 0;
  st.subs[name] = def;
  st.sub = name;
  st.open.push_back({OPEN_SUB, line});
  // Calls write the call variables even when no expression names them, so their records are needed
  // in any case.
  st.usesCallVars = true;
  return true;
}

// The return command of a routine with its values in the result slots.
static bool ReturnCommand(AsmState& st, const std::vector<std::string>& values, uint32_t line, AsmCommand* cmd,
                          std::string* error) {
  const SubDef& def = st.subs[st.sub];
  // The number must match exactly, since the declared kinds decide by position where each value
  // goes.
  if (values.size() != def.results.size())
    return Fail(error, "return gives " + std::to_string(values.size()) + " values; sub " + st.sub + " declares " +
                           std::to_string(def.results.size()));
  cmd->number = C_RETURN;
  cmd->line = cmd->srcLine = line;
  int slots[3] = {0, 0, 0};
  for (size_t i = 0; i < values.size(); i++) {
    Kind k = def.results[i];
    std::vector<uint8_t> code;
    if (!Compile(st, values[i], &code, error)) return false;
    // With results int, string, int the values go to ids 0, 32 and 1, and the counts are 2, 0 and
    // 1.
    cmd->args.push_back(ExprArg(SlotParam(C_RETURN, k, ++slots[k]), k == K_STRING ? 3 : 1, std::move(code)));
  }
  cmd->aux = PackCounts(slots[0], slots[1], slots[2]);
  return true;
}

// return [<value>, ...] inside a sub. From inside a block or loop of the
// routine it jumps first to a return placed after the routine's body: the
// jump sets the depths back to the caller's (label depths count from the
// start of the routine), which the return command itself leaves alone.
static bool Return(AsmState& st, const std::string& rest, uint32_t line, std::string* error) {
  std::vector<std::string> values;
  if (!Trim(rest).empty())
    for (const std::string& v : SplitTop(rest, ',')) values.push_back(Trim(v));
  AsmCommand cmd;
  // Compiled at the return's own line, while the sub's parameter names still apply, even if the
  // command is placed later.
  if (!ReturnCommand(st, values, line, &cmd, error)) return false;
  if (st.open.back().kind == OPEN_SUB) {
    st.script->commands.push_back(std::move(cmd));
    return true;
  }
  // A name no source label can have: it holds a blank.
  std::string label = st.sub + " return " + std::to_string(st.lateReturns.size() + 1);
  Emit(st, C_JUMP, line, {LabelArg(label)});
  // Held until endsub appends it behind the body, with a label that records depth 0 for blocks and
  // loops.
  st.lateReturns.push_back({label, std::move(cmd)});
  return true;
}

// call <name>(<args>) [-> <variable>, ...]
static bool Call(AsmState& st, const std::string& rest, uint32_t line, std::string* error) {
  std::string head = rest, targets;
  // The last "->" outside quotes and brackets (SplitTop keeps those whole).
  size_t arrow = std::string::npos, at = 0;
  std::vector<std::string> parts = SplitTop(rest, '-');
  // In f(a-1) -> x the inner minus is protected, so the parts are "f(a-1) " and "> x". The first
  // is 7 long, which puts the arrow at index 7.
  for (size_t i = 0; i + 1 < parts.size(); i++) {
    at += parts[i].size() + 1;
    if (!parts[i + 1].empty() && parts[i + 1][0] == '>') arrow = at - 1;
  }
  if (arrow != std::string::npos) {
    head = Trim(rest.substr(0, arrow));
    targets = Trim(rest.substr(arrow + 2));
  }
  size_t paren = head.find('(');
  std::string name = Trim(head.substr(0, std::min(paren, head.size())));
  if (!IsName(name)) return Fail(error, "call <name>(<args>) [-> <variables>] expected");
  CallFix fix;
  fix.script = st.scriptIndex;
  fix.sub = name;
  fix.line = line;
  if (paren != std::string::npos) {
    if (head.back() != ')') return Fail(error, "call " + name + ": missing )");
    std::string inside = Trim(head.substr(paren + 1, head.size() - paren - 2));
    if (!inside.empty())
      for (const std::string& part : SplitTop(inside, ',')) {
        // Compiled now because the caller's own parameter names are in force only here.
        std::vector<uint8_t> code;
        if (!Compile(st, part, &code, error)) return false;
        fix.args.push_back(std::move(code));
      }
  }
  // Carries just the label for now. FinishCall adds the arguments and the counts.
  fix.command = Emit(st, C_GOSUB, line, {LabelArg(name)});
  std::vector<std::string> outs;
  if (arrow != std::string::npos) {
    for (const std::string& t : SplitTop(targets, ',')) {
      std::vector<uint8_t> code;
      if (!Compile(st, t, &code, error)) return false;
      // One assignment per target, with its value still empty. FinishCall finds them by position
      // right behind the call, so nothing else may be emitted in between.
      Emit(st, C_LET, line, {ExprArg(0, 1, std::move(code)), ExprArg(1, 1, {})});
      fix.targets++;
    }
  }
  st.calls.push_back(std::move(fix));
  st.usesCallVars = true;
  return true;
}

// Fills a call once every routine is known: parameter slots by the routine's
// parameter kinds, the counts, and the copies of its results.
static bool FinishCall(AsmProgram* prog, AsmState& st, const CallFix& fix, std::string* error) {
  std::string where = "line " + std::to_string(fix.line) + ": ";
  auto it = st.subs.find(fix.sub);
  if (it == st.subs.end()) return Fail(error, where + "call to " + fix.sub + ", which is no sub");
  const SubDef& def = it->second;
  // Arguments must match in number, whereas a caller may take fewer results than the sub gives and
  // so ignore the last ones.
  if (fix.args.size() != def.params.size())
    return Fail(error, where + "call " + fix.sub + " gives " + std::to_string(fix.args.size()) +
                           " arguments; the sub of line " + std::to_string(def.line) + " takes " +
                           std::to_string(def.params.size()));
  if (fix.targets > def.results.size())
    return Fail(error, where + "call " + fix.sub + " takes " + std::to_string(fix.targets) +
                           " results; the sub of line " + std::to_string(def.line) + " gives " +
                           std::to_string(def.results.size()));
  std::vector<AsmCommand>& cmds = prog->scripts[fix.script].commands;
  // Stays valid, because from here on no command is added to the list, only arguments to this one.
  AsmCommand& call = cmds[fix.command];
  int slots[3] = {0, 0, 0};
  for (size_t i = 0; i < fix.args.size(); i++) {
    Kind k = def.params[i];
    // The i-th argument goes to the next free slot of the kind the sub declares, whatever the
    // argument looks like.
    call.args.push_back(ExprArg(SlotParam(C_GOSUB, k, ++slots[k]), k == K_STRING ? 3 : 1, fix.args[i]));
  }
  call.aux = PackCounts(slots[0], slots[1], slots[2]);
  int results[3] = {0, 0, 0};
  for (size_t i = 0; i < fix.targets; i++) {
    Kind k = def.results[i];
    BytecodeWriter w;
    // The slot counts per kind, so a sub with results int, string and int is read back as int 1,
    // string 1 and int 2.
    w.PushVar(RESULT_VAR[k], {++results[k]});
    cmds[fix.command + 1 + i].args[1].code = w.bytes;
    if (k == K_STRING) cmds[fix.command + 1 + i].args[1].type = 3;
  }
  return true;
}

static bool Statement(AsmState& st, const std::string& word, const std::string& rest, uint32_t line,
                      std::string* error) {
  if (word == "sub") return Sub(st, rest, line, error);
  if (!st.script) return Fail(error, word + " needs a .script");
  std::vector<uint8_t> code;
  // The engine's frame tables hold 63 open blocks and 63 open loops.
  if ((word == "if" || word == "while") && st.blocks >= 63)
    return Fail(error, word + " inside 63 open blocks: the engine allows no deeper nesting");
  if (word == "repeat" && st.loops >= 63)
    return Fail(error, "repeat inside 63 open counted loops: the engine allows no deeper nesting");
  std::string expr = rest;
  // Takes a leading "float" off the expression. For words that carry no expression the outcome is
  // not used.
  uint8_t type = ArithmeticOf(&expr);
  if (word == "if" || word == "while") {
    if (!Compile(st, expr, &code, error)) return false;
    // Both targets point forward. End is set at the closing word, next by the first elseif or
    // else.
    uint32_t at = Emit(st, C_BLOCK_BEGIN, line, {ExprArg(0, type, std::move(code)), TargetArg(1), TargetArg(2)});
    Open o{word == "if" ? OPEN_IF : OPEN_WHILE, line, at};
    o.branch = word == "if" ? at : NONE;
    st.open.push_back(o);
    return true;
  }
  if (word == "elseif" || word == "else") {
    if (!Innermost(st, OPEN_IF, word.c_str(), error)) return false;
    Open& o = st.open.back();
    // Also protects the patch below: after an else there is no open branch left to set.
    if (o.hasElse) return Fail(error, word + " after the else of the " + OpenedAt(o));
    if (word == "elseif" && !Compile(st, expr, &code, error)) return false;
    if (word == "else" && !Trim(rest).empty()) return Fail(error, "else takes nothing (write elseif <condition>)");
    Emit(st, C_BLOCK_JUMP_END, line);
    // The branch before continues at the command emitted next. With one-command bodies, if,
    // elseif, else and endif put the 44 at 0 (next 3, end 8), 45 at 2, 11 at 3 (next 6), 45 at 5,
    // 11 at 6 and 48 at 8.
    SetTarget(st, o.branch, 1, Here(st));
    if (word == "else") {
      Emit(st, C_ELSE_IF, line);
      o.hasElse = true;
      o.branch = NONE;
    } else {
      o.branch = Emit(st, C_ELSE_IF, line, {ExprArg(0, type, std::move(code)), TargetArg(1)});
    }
    return true;
  }
  if (word == "repeat") {
    // A repeat without a count is compiled with -1.
    if (!Compile(st, Trim(expr).empty() ? "-1" : expr, &code, error)) return false;
    uint32_t at = Emit(st, C_LOOP_BEGIN, line, {ExprArg(0, type, std::move(code)), TargetArg(1)});
    st.open.push_back({OPEN_REPEAT, line, at});
    return true;
  }
  if (word == "break" || word == "continue") return LoopExit(st, word == "break", Trim(rest), line, error);
  static const std::map<std::string, OpenKind> CLOSERS = {
      {"endif", OPEN_IF}, {"endwhile", OPEN_WHILE}, {"endrepeat", OPEN_REPEAT}, {"endsub", OPEN_SUB}};
  auto closer = CLOSERS.find(word);
  if (closer == CLOSERS.end()) return Fail(error, "unknown statement " + word);
  if (!Trim(rest).empty()) return Fail(error, word + " takes nothing");
  if (!Innermost(st, closer->second, word.c_str(), error)) return false;
  // A copy, because the entry is removed before it is used.
  Open o = st.open.back();
  st.open.pop_back();
  switch (o.kind) {
    case OPEN_IF:
      // The target is the end command itself, not the one after it. A next target that is still
      // open in the last branch is left as TargetArg made it.
      SetTarget(st, o.head, 2, Here(st));
      Emit(st, C_BLOCK_END, line);
      return true;
    case OPEN_WHILE:
      // Ends the body by going back to the condition. With a one-command body the head is at 0,
      // this at 2 and the end command at 3, so end= becomes 3.
      Emit(st, C_BLOCK_CONTINUE, line);
      SetTarget(st, o.head, 2, Here(st));
      Emit(st, C_BLOCK_END, line);
      return true;
    case OPEN_REPEAT:
      // Here too the target is the end command itself.
      SetTarget(st, o.head, 1, Here(st));
      Emit(st, C_LOOP_END, line);
      return true;
    case OPEN_SUB: {
      // Falling off the end returns without values.
      const SubDef& def = st.subs[st.sub];
      AsmCommand ret;
      if (def.results.empty() && !ReturnCommand(st, {}, line, &ret, error)) return false;
      // A sub that declares results cannot have values made up for it, so its last return carries
      // none.
      if (!def.results.empty()) {
        ret.number = C_RETURN;
        ret.line = ret.srcLine = line;
      }
      st.script->commands.push_back(std::move(ret));
      // These come after the closing return, so they are reached only by the jumps that Return
      // emitted.
      for (auto& [label, cmd] : st.lateReturns) {
        if (!AddLabel(st, label, 0, 0, error)) return false;
        st.script->commands.push_back(std::move(cmd));
      }
      st.lateReturns.clear();
      // An empty name marks "outside a sub" for Compile and for the handling of return.
      st.sub.clear();
      st.aliases.clear();
      return true;
    }
  }
  return true;
}

// "<variable> <op> <value>" with op one of = += -= *= /= %= &= |= ^=: the
// assignment command. The variable may be an element (a[i]) or, with $, the
// whole variable. Returns 0 when the line is no assignment.
static int Assignment(AsmState& st, const std::string& line, uint32_t lineNo, std::string* error) {
  size_t i = 0;
  if (i < line.size() && line[i] == '$') i++;
  size_t identStart = i;
  while (i < line.size() && (isalnum((unsigned char)line[i]) || line[i] == '_')) i++;
  // No identifier in front means no assignment, and the caller goes on to try the line as a
  // command.
  if (i == identStart || isdigit((unsigned char)line[identStart])) return 0;
  size_t j = i;
  while (j < line.size() && isspace((unsigned char)line[j])) j++;
  if (j < line.size() && line[j] == '[') {
    // Finds the bracket that closes the index, so that operators, brackets and quotes inside it
    // are not taken for the assignment: in a[b[1]] = 2 the search ends at the last bracket.
    int depth = 0;
    bool quoted = false;
    for (; j < line.size(); j++) {
      char c = line[j];
      if (quoted) {
        if (c == '\\') j++;
        else if (c == '"') quoted = false;
        continue;
      }
      if (c == '"') quoted = true;
      if (c == '[' || c == '(') depth++;
      if ((c == ']' || c == ')') && --depth == 0) break;
    }
    if (j >= line.size()) return 0;
    j++;
    while (j < line.size() && isspace((unsigned char)line[j])) j++;
  }
  int op = -1;
  for (int k = 0; k < 9; k++)
    if (line.compare(j, strlen(OPERATORS[k]), OPERATORS[k]) == 0) {
      op = k;
      break;
    }
  // In "wait time=5" no operator follows the first word, so the line is left to Command, as is one
  // with "==".
  if (op < 0 || (op == 8 && line.compare(j, 2, "==") == 0)) return 0;
  // The comma expression turns the reported failure into -1, which the caller tells apart from 0,
  // "no assignment".
  if (!st.script) return Fail(error, "an assignment needs a .script"), -1;
  std::vector<uint8_t> target, value;
  std::string valueText = line.substr(j + strlen(OPERATORS[op]));
  uint8_t type = ArithmeticOf(&valueText);
  if (!Compile(st, line.substr(0, j), &target, error)) return -1;
  if (!Compile(st, valueText, &value, error)) return -1;
  AsmArg t = ExprArg(0, 1, std::move(target));
  // The operator is stored with the target argument, and the value argument keeps its default.
  t.op = OPERATOR_CODES[op];
  Emit(st, C_LET, lineNo, {std::move(t), ExprArg(1, type, std::move(value))});
  return 1;
}

// "return" is not in this list because its meaning depends on the place and form of the line;
// AssembleText tests it separately.
static bool IsStatement(const std::string& w) {
  static const char* const WORDS[] = {"if",     "elseif", "else",     "endif",  "while", "endwhile", "repeat",
                                      "endrepeat", "break", "continue", "sub",  "endsub", "call"};
  for (const char* k : WORDS)
    if (w == k) return true;
  return false;
}

// A return in a routine gives values by position unless it is written in
// the command form (int1=..., %aux=...).
static bool CommandForm(const std::string& rest) {
  if (Trim(rest).empty()) return false;
  for (const std::string& part : SplitTop(rest, ',')) {
    std::string name;
    int64_t type;
    int op;
    size_t at;
    // One part without a name and operator makes the whole list positional. "int1=5, int2=6" is
    // the command form, while "a == 1" is a value.
    if (!SplitArgument(Trim(part), &name, &type, &op, &at)) return false;
  }
  return true;
}

static bool CloseCheck(AsmState& st, std::string* error) {
  if (st.open.empty()) return true;
  const Open& o = st.open.back();
  return Fail(error, "line " + std::to_string(o.line) + ": " + OPEN_NAME[o.kind] + " without " + CLOSER[o.kind]);
}

bool Asm_CompileExpression(const std::string& text, const AsmProgram& program, std::vector<uint8_t>* out,
                           std::string* error) {
  // Passes no aliases, so sub parameters are unknown here and only the program's names and the
  // call variables can be used.
  return CompileWith(text, program.names, out, error);
}

static bool AssembleText(const std::string& source, AsmProgram* out, std::string* error);

bool Asm_Assemble(const std::string& source, const AsmCommandTable& table, AsmProgram* out, std::string* error) {
  *out = AsmProgram{};
  out->table = table;
  std::string text;
  // Messages from this step quote the source directly and need no Readable, unlike those of the
  // assembler proper.
  if (!SourceText(source, &text, error)) return false;
  if (!AssembleText(text, out, error)) {
    *error = Readable(*error);
    return false;
  }
  for (std::string& w : out->warnings) w = Readable(w);
  // Label names leave the parser last: the checks above compare them as
  // written.
  std::set<std::string> names;
  // Compared again after conversion, because two names that differ in the source can end up as the
  // same bytes, and the engine sees only the bytes.
  for (AsmLabel& l : out->labels) {
    std::string shown = l.name;
    if (!ToSjis(shown, &l.name) || !names.insert(l.name).second)
      return Fail(error, "label " + Readable(shown) + " has the Shift-JIS form of another");
  }
  // Targets are converted like the labels, otherwise Asm_ScriptImage would no longer find them by
  // name.
  for (AsmScript& s : out->scripts)
    for (AsmCommand& c : s.commands)
      for (AsmArg& a : c.args)
        if (!a.target.empty() && !ToSjis(a.target, &a.target))
          return Fail(error, "line " + std::to_string(c.srcLine) + ": bad label name");
  return true;
}

static bool AssembleText(const std::string& source, AsmProgram* out, std::string* error) {
  const AsmCommandTable& table = out->table;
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
    size_t sp = 0;
    while (sp < line.size() && !isspace((unsigned char)line[sp])) sp++;
    std::string rest = Trim(line.substr(sp));
    if (w[0] == ".project") {
      ok = Project(st, w, &e);
    } else if (w[0] == ".vartable") {
      std::vector<std::pair<std::string, std::string>> kv;
      ok = KeyValues(w, 1, &kv, &e);
      for (auto& [k, v] : kv) {
        int64_t x;
        // Testing ok first also catches a failure of KeyValues, which may have filled in some
        // pairs already.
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
      else if (!ToSjis(text, &text)) ok = Fail(&e, ".error text has no Shift-JIS form");
      else out->errors.push_back({uint32_t(code), text});
    } else if (w[0] == ".errors") {
      if (w.size() == 2 && w[1] == "none") out->errorsMode = AsmProgram::ERRORS_NONE;
      else if (w.size() == 2 && w[1] == "standard") out->errorsMode = AsmProgram::ERRORS_STANDARD;
      else ok = Fail(&e, ".errors none|standard");
    } else if (w[0] == ".var") {
      ok = Var(st, Trim(line.substr(4)), &e);
    } else if (w[0] == ".name") {
      int64_t id;
      if (w.size() != 3 || !ParseInt(w[2], &id) || id < 0 || id > 0xffff) ok = Fail(&e, ".name <name> <id>");
      else st.prog->names[w[1]] = uint16_t(id);
    } else if (w[0] == ".script") {
      int64_t n;
      AsmScript s;
      if (!st.open.empty()) {
        // The message already carries the line where the structure was opened, so it is returned
        // without the current line in front.
        ok = CloseCheck(st, error);
        if (!ok) return false;
      }
      if (w.size() < 3 || !ParseInt(w[1], &n) || n < 0 || n > 0xffff || !Unquote(w[2], &s.source)) {
        ok = Fail(&e, ".script <number> \"name\" expected");
      } else if (!ToSjis(s.source, &s.source)) {
        ok = Fail(&e, "script name has no Shift-JIS form");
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
          // Taken afresh after each append, since the list may have moved and an older pointer
          // would be stale.
          st.script = &out->scripts.back();
          st.scriptIndex = out->scripts.size() - 1;
          st.blocks = st.loops = 0;
        }
      }
    } else if (w[0].back() == ':' && w[0][0] != '.') {
      // Tested before statements and commands, so any first word that ends in a colon is a label,
      // even "if:".
      ok = Label(st, w[0].substr(0, w[0].size() - 1), std::vector<std::string>(w.begin() + 1, w.end()), &e);
    } else if (w[0] == ".encoding") {
      // A proper first .encoding line was blanked by SourceText, so one that arrives here stands
      // too late.
      ok = Fail(&e, ".encoding must come before every other line");
    } else if (w[0][0] == '.') {
      ok = Fail(&e, "unknown directive " + w[0]);
    } else if (IsStatement(w[0])) {
      ok = w[0] == "call" ? (st.script ? Call(st, rest, lineNo, &e) : Fail(&e, "call needs a .script"))
                          : Statement(st, w[0], rest, lineNo, &e);
    } else if (w[0] == "return" && !st.sub.empty() && !CommandForm(rest)) {
      ok = Return(st, rest, lineNo, &e);
    } else {
      // 1 means done, -1 an error already in e, and 0 lets the line be tried as a command.
      int assigned = Assignment(st, line, lineNo, &e);
      ok = assigned > 0 || (assigned == 0 && Command(st, table, line, lineNo, &e));
    }
    if (!ok) return Fail(error, where + e);
  }
  if (!CloseCheck(st, error)) return false;
  // Only now is every sub known, so a call may stand above the sub it names or in another script.
  for (const CallFix& fix : st.calls)
    if (!FinishCall(out, st, fix, error)) return false;
  // Jump targets name labels of their own script; constant label names
  // name a label of any script.
  for (const AsmScript& s : out->scripts)
    for (const AsmCommand& c : s.commands)
      for (const AsmArg& a : c.args) {
        if (a.target.empty()) continue;
        bool found = false;
        // The target is stored as a command index without a script number, so a label of another
        // script would point to the wrong place.
        for (const AsmLabel& l : out->labels) found = found || (l.name == a.target && l.script == s.number);
        if (!found)
          return Fail(error, "line " + std::to_string(c.srcLine) + ": no label " + a.target + " in script " +
                                 std::to_string(s.number));
      }
  // A jump or call to a missing constant name assembles (the engine reports
  // it when the command runs, and tests rely on that), but is worth a word.
  for (const LabelUse& u : st.labelUses) {
    bool found = false;
    for (const AsmLabel& l : out->labels) found = found || l.name == u.name;
    if (!found) out->warnings.push_back("line " + std::to_string(u.line) + ": no label " + u.name);
  }
  // The call variables read what the call commands write: give them
  // records unless the game defines them itself.
  if (st.usesCallVars)
    for (const CallVar& v : CALL_VARS) {
      bool defined = false;
      // Goes by id and not by name, so a game's own definition counts whatever it is called.
      for (const AsmVarDef& d : out->vars) defined = defined || d.id == v.id;
      if (defined) continue;
      AsmVarDef d;
      d.scope = 3;
      d.id = v.id;
      d.type = v.type;
      // Slots run from 1 to 16, so the array needs 17 elements, with element 0 left over.
      d.sizes = {17};
      if (v.type == 3) d.initCode = {EXPR_OP_STRING, 2, 0, '"', '"'};
      out->vars.push_back(d);
    }
  return true;
}

AsmFiles Asm_BuildFiles(const AsmProgram& p) {
  AsmFiles files;
  uint32_t count = 0;
  // Counts up to the highest number, gaps included, as script numbers need not be consecutive.
  for (const AsmScript& s : p.scripts) count = std::max(count, s.number + 1);
  std::vector<ZteRecord> errors = p.errors;
  // By default the standard errors are used only if the source gives none. With ".errors standard"
  // they follow the source's own, and with "none" just the source's own are written.
  if ((p.errorsMode == AsmProgram::ERRORS_DEFAULT && errors.empty()) || p.errorsMode == AsmProgram::ERRORS_STANDARD)
    for (const ZteRecord& r : Asm_StandardErrors()) errors.push_back(r);
  files.push_back({"ztbin\\zte.zbn", Zte_BuildImage(errors)});
  files.push_back({SCR_FILE_COMMAND_TABLE, Asm_CommandTableImage(p.table)});
  files.push_back({SCR_FILE_VAR_TABLE, Asm_VarTableImage(p.highestVar, p.varValue)});
  files.push_back({SCR_FILE_SCRIPT_LIST, Asm_ScriptListImage(p.scripts, count)});
  files.push_back({SCR_FILE_PROJECT, Asm_ProjectImage(p.project)});
  files.push_back({SCR_FILE_VAR_DEFS, Asm_VarDefsImage(p.vars)});
  files.push_back({SCR_FILE_LABELS, Asm_LabelImage(p.labels)});
  // Gets the labels of the whole program and picks those of its own script by number.
  for (const AsmScript& s : p.scripts) files.push_back({Asm_ScriptFileName(s.number), Asm_ScriptImage(s, p.labels)});
  return files;
}

bool Asm_WriteFiles(const AsmFiles& files, const std::string& folder, std::string* error) {
  std::string dir = folder + "/ztbin";
  if (!Plat_MakeDirectoryTree(dir.c_str())) return Fail(error, "cannot create " + dir);
  for (const auto& [name, bytes] : files) {
    std::string path = folder + "/" + name;
    // The names carry the engine's backslashes, which have to become path separators here.
    std::replace(path.begin(), path.end(), '\\', '/');
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return Fail(error, "cannot write " + path);
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that it runs even after a failed write. Its own failure counts too,
    // since buffered bytes may be lost there.
    ok = fclose(f) == 0 && ok;
    if (!ok) return Fail(error, "cannot write " + path);
  }
  return true;
}
