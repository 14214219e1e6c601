// Every code the engine can report has a standard text. The codes are read
// from the engine's own sources, so a new report without a text fails here
// with its code and place, and so does a text that no report uses any more.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "core/err.h"
#include "tests/support/script_harness.h"
#include "tools/lib/std_errors.h"
#include "tools/lib/zte_writer.h"

namespace {

// The engine program's folders; the tools and the configuration tool report
// none of its codes.
const char* const ENGINE_FOLDERS[] = {"app",   "core",    "script", "resources", "graphics",
                                      "media", "display", "system", "platform"};

// The reporting functions: each takes the code as its first argument.
const char* const REPORTERS[] = {"Err_Report",        "Err_ReportFmt", "Err_ReportAtLine",
                                 "Err_ReportAtLineFmt", "Err_ReportArgs", "Err_BuildText",
                                 "Err_BuildTextWithLocation", "Err_MessageForCode"};

struct SourceText {
  std::string path;  // relative to the repository
  std::string text;
};

enum TokenKind : uint8_t { TOK_NAME, TOK_NUMBER, TOK_PUNCT };
struct Token {
  TokenKind kind;
  std::string text;
  int line;
};

bool IsNameChar(char c) { return isalnum(uint8_t(c)) || c == '_'; }

// Names, numbers and single punctuation characters of C++ text; comments
// and string and character literals are dropped.
std::vector<Token> Tokenize(const std::string& s) {
  std::vector<Token> out;
  int line = 1;
  size_t i = 0;
  auto skipQuoted = [&](char quote) {
    for (i++; i < s.size() && s[i] != quote; i++) {
      if (s[i] == '\\') i++;
      else if (s[i] == '\n') line++;
    }
    i++;
  };
  while (i < s.size()) {
    char c = s[i];
    if (c == '\n') {
      line++;
      i++;
    } else if (isspace(uint8_t(c))) {
      i++;
    } else if (s.compare(i, 2, "//") == 0) {
      i = s.find('\n', i);
      if (i == std::string::npos) i = s.size();
    } else if (s.compare(i, 2, "/*") == 0) {
      size_t end = s.find("*/", i + 2);
      end = end == std::string::npos ? s.size() : end + 2;
      for (; i < end; i++) line += s[i] == '\n';
    } else if (c == '"' || c == '\'') {
      skipQuoted(c);
    } else if (isalpha(uint8_t(c)) || c == '_') {
      size_t start = i;
      while (i < s.size() && IsNameChar(s[i])) i++;
      std::string name = s.substr(start, i - start);
      bool prefix = i < s.size() && (s[i] == '"' || s[i] == '\'');
      if (prefix && name.back() == 'R' && s[i] == '"') {
        // A raw string: R"delim( ... )delim".
        size_t open = s.find('(', i);
        std::string close = ")" + s.substr(i + 1, open - i - 1) + "\"";
        size_t end = s.find(close, open);
        end = end == std::string::npos ? s.size() : end + close.size();
        for (; i < end; i++) line += s[i] == '\n';
      } else if (!prefix) {
        out.push_back({TOK_NAME, name, line});
      }
    } else if (isdigit(uint8_t(c))) {
      std::string number;
      for (; i < s.size() && (IsNameChar(s[i]) || s[i] == '.' || s[i] == '\''); i++)
        if (s[i] != '\'') number += s[i];
      out.push_back({TOK_NUMBER, number, line});
    } else {
      out.push_back({TOK_PUNCT, std::string(1, c), line});
      i++;
    }
  }
  return out;
}

bool Is(const Token& t, const char* punct) { return t.kind == TOK_PUNCT && t.text == punct; }

// A six-digit decimal number: the form of every error code.
bool IsCode(const Token& t, uint32_t* code) {
  if (t.kind != TOK_NUMBER || t.text.size() != 6 || t.text[0] == '0') return false;
  for (char c : t.text)
    if (!isdigit(uint8_t(c))) return false;
  *code = uint32_t(std::stoul(t.text));
  return true;
}

// The index of the bracket that closes the one at `open`.
size_t Closing(const std::vector<Token>& t, size_t open) {
  int depth = 0;
  for (size_t i = open; i < t.size(); i++) {
    if (Is(t[i], "(") || Is(t[i], "[") || Is(t[i], "{")) depth++;
    if (Is(t[i], ")") || Is(t[i], "]") || Is(t[i], "}"))
      if (--depth == 0) return i;
  }
  return t.size();
}

// The arguments between the parenthesis at `open` and its partner, as
// token ranges [first, last).
std::vector<std::pair<size_t, size_t>> Arguments(const std::vector<Token>& t, size_t open) {
  std::vector<std::pair<size_t, size_t>> args;
  size_t close = Closing(t, open), start = open + 1;
  for (size_t i = start; i < close; i++) {
    if (Is(t[i], "(") || Is(t[i], "[") || Is(t[i], "{")) {
      i = Closing(t, i);
    } else if (Is(t[i], ",")) {
      args.push_back({start, i});
      start = i + 1;
    }
  }
  if (close > start) args.push_back({start, close});
  return args;
}

struct Constant {
  std::string name;
  uint32_t value;
  size_t file;
  int line;
};

// Every code that reaches a reporting function, with the places that report
// it ("file:line"). A code counts when it is
//   - a six-digit number or a constant passed as the code of a reporting
//     function, or of a wrapper found in the sources that hands one of its
//     parameters on as the code (Pack_Report, Var_Report, ...);
//   - the value of a used constant named ..._ERR_... or ERR_...: the modules
//     name their codes so, and such a constant reaches the reports through
//     variables, tables and results (Save_CheckName's result, a table row).
// A constant defined in a .cpp file is its own; one in a header is seen by
// every file. Other six-digit numbers (limits, rates) do not count.
std::map<uint32_t, std::set<std::string>> ReportedCodes(const std::vector<SourceText>& sources) {
  std::vector<std::vector<Token>> files;
  std::vector<std::map<std::string, int>> uses(sources.size());
  std::vector<Constant> constants;
  for (size_t f = 0; f < sources.size(); f++) {
    files.push_back(Tokenize(sources[f].text));
    const std::vector<Token>& t = files.back();
    for (size_t i = 0; i < t.size(); i++) {
      if (t[i].kind == TOK_NAME) uses[f][t[i].text]++;
      uint32_t code;
      if (i + 3 < t.size() && t[i].kind == TOK_NAME && Is(t[i + 1], "=") && IsCode(t[i + 2], &code) &&
          (Is(t[i + 3], ",") || Is(t[i + 3], ";") || Is(t[i + 3], "}")))
        constants.push_back({t[i].text, code, f, t[i].line});
    }
  }
  auto isHeader = [&](size_t f) { return sources[f].path.ends_with(".h"); };
  auto visible = [&](const Constant& c, size_t f) { return c.file == f || isHeader(c.file); };

  std::map<uint32_t, std::set<std::string>> codes;
  auto place = [&](size_t f, const Token& t) { return sources[f].path + ":" + std::to_string(t.line); };

  for (const Constant& c : constants) {
    if (c.name.find("ERR_") == std::string::npos) continue;
    int n = -1;  // the definition itself
    for (size_t f = 0; f < files.size(); f++)
      if (visible(c, f)) n += uses[f].count(c.name) ? uses[f].at(c.name) : 0;
    if (n > 0) codes[c.value].insert(sources[c.file].path + ":" + std::to_string(c.line) + " " + c.name);
  }

  // The position of the code among each reporting function's arguments.
  std::map<std::string, size_t> codeArg;
  for (const char* r : REPORTERS) codeArg[r] = 0;
  static const std::set<std::string> KEYWORDS = {"if", "for", "while", "switch", "catch", "return", "sizeof"};
  for (bool grew = true; grew;) {
    grew = false;
    for (const std::vector<Token>& t : files)
      for (size_t i = 0; i + 1 < t.size(); i++) {
        if (t[i].kind != TOK_NAME || !Is(t[i + 1], "(") || KEYWORDS.count(t[i].text) || codeArg.count(t[i].text))
          continue;
        size_t body = Closing(t, i + 1) + 1;
        while (body < t.size() && t[body].kind == TOK_NAME && (t[body].text == "const" || t[body].text == "noexcept"))
          body++;
        if (body >= t.size() || !Is(t[body], "{")) continue;
        std::vector<std::pair<size_t, size_t>> params = Arguments(t, i + 1);
        size_t end = Closing(t, body);
        for (size_t k = body; k + 1 < end; k++) {
          auto r = codeArg.find(t[k].text);
          if (t[k].kind != TOK_NAME || r == codeArg.end() || !Is(t[k + 1], "(")) continue;
          std::vector<std::pair<size_t, size_t>> args = Arguments(t, k + 1);
          if (r->second >= args.size() || args[r->second].second != args[r->second].first + 1) continue;
          const std::string& passed = t[args[r->second].first].text;
          for (size_t p = 0; p < params.size(); p++) {
            size_t last = params[p].second;
            for (size_t q = params[p].first; q < params[p].second; q++)
              if (Is(t[q], "=")) last = q;  // a default value follows
            if (last > params[p].first && t[last - 1].text == passed && !codeArg.count(t[i].text)) {
              codeArg[t[i].text] = p;
              grew = true;
            }
          }
        }
      }
  }

  for (size_t f = 0; f < files.size(); f++) {
    const std::vector<Token>& t = files[f];
    for (size_t i = 0; i + 1 < t.size(); i++) {
      auto r = codeArg.find(t[i].text);
      if (t[i].kind != TOK_NAME || r == codeArg.end() || !Is(t[i + 1], "(")) continue;
      std::vector<std::pair<size_t, size_t>> args = Arguments(t, i + 1);
      if (r->second >= args.size()) continue;
      for (size_t k = args[r->second].first; k < args[r->second].second; k++) {
        uint32_t code;
        if (IsCode(t[k], &code)) codes[code].insert(place(f, t[k]));
        if (t[k].kind != TOK_NAME) continue;
        for (const Constant& c : constants)
          if (c.name == t[k].text && visible(c, f)) codes[c.value].insert(place(f, t[k]));
      }
    }
  }
  return codes;
}

std::vector<SourceText> EngineSources() {
  std::vector<SourceText> out;
  std::string root = Harness_SourceRoot();
  for (const char* folder : ENGINE_FOLDERS)
    for (const auto& e : std::filesystem::recursive_directory_iterator(root + "/" + folder)) {
      std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      std::ifstream in(e.path());
      std::stringstream text;
      text << in.rdbuf();
      out.push_back({std::filesystem::relative(e.path(), root).string(), text.str()});
    }
  return out;
}

TEST(StdErrors, TheScanFindsTheCodesThatReachAReport) {
  std::vector<SourceText> sources = {
      {"m/a.h", "enum : uint32_t { MOD_ERR_TABLE = 100001, MOD_ERR_ELSEWHERE = 100002, MOD_ERR_UNUSED = 100003 };"},
      {"m/a.cpp", R"src(
// Err_Report(100009, 1) in a comment is no report.
constexpr uint32_t ERR_LOCAL = 100004;
constexpr uint32_t OTHER_CODE = 100006;
constexpr uint32_t LIMIT = 100007;
static const Row ROWS[] = {{1, MOD_ERR_TABLE}};
static void Fail(int where, uint32_t code, const char* why = "") { Err_ReportAtLineFmt(code, 1, where, why); }
void F(int n) {
  Fail(1, 100005);
  Fail(2, OTHER_CODE, "Err_Report(100010, 1)");
  Err_ReportFmt(ERR_LOCAL, 1, "x", LIMIT, 100008);
  if (n > LIMIT) Err_Report(100011,
                            1);
})src"},
      {"m/b.cpp", "constexpr uint32_t ERR_LOCAL = 100012;\nvoid G() { Err_Report(MOD_ERR_ELSEWHERE, 0); }"},
  };
  std::map<uint32_t, std::set<std::string>> codes = ReportedCodes(sources);
  std::set<uint32_t> found;
  for (const auto& [code, where] : codes) found.insert(code);
  EXPECT_EQ(found, (std::set<uint32_t>{100001, 100002, 100004, 100005, 100006, 100011}));
  EXPECT_EQ(codes[100011], (std::set<std::string>{"m/a.cpp:12"}));
}

TEST(StdErrors, EveryCodeTheEngineReportsHasAStandardText) {
  std::map<uint32_t, std::set<std::string>> codes = ReportedCodes(EngineSources());
  // The engine's own lookup on the file a game gets by default: a code it
  // does not know shows the text for unknown codes (code 0 is nobody's).
  std::vector<uint8_t> image = Zte_BuildImage(Asm_StandardErrors());
  Err_ResetForTest();
  const std::string unknown = Err_MessageForCode(0);
  ASSERT_TRUE(Err_LoadMessageFile(image.data(), uint32_t(image.size())));
  std::string missing;
  for (const auto& [code, where] : codes) {
    std::string text = Err_MessageForCode(code);
    if (text != unknown && !text.empty()) continue;
    missing += "\n" + std::to_string(code) + " (" + *where.begin() + (where.size() > 1 ? ", ..." : "") + ")";
  }
  Err_ResetForTest();
  EXPECT_EQ(missing, "") << "codes without a standard text";

  std::string unused;
  for (const StdErrorText& t : Asm_StandardErrorTable())
    if (!codes.count(t.code)) unused += " " + std::to_string(t.code);
  EXPECT_EQ(unused, "") << "standard texts of codes nothing reports";
}

}  // namespace
