// Source encodings of the assembler: UTF-8 sources (the default) give
// Shift-JIS texts in the compiled set, characters without a Shift-JIS form
// and malformed UTF-8 are errors with their line and column, and a legacy
// Shift-JIS source keeps its bytes exactly.
#include <functional>

#include "platform/text/plat_text.h"
#include "script/eval.h"
#include "script/var.h"
#include "tests/script/task_test_util.h"

namespace {

std::string Assemble(const std::string& text, AsmProgram* p) {
  std::string error;
  if (Asm_Assemble(text, Harness_CommandTable(), p, &error)) return "";
  return error.empty() ? "failed without a message" : error;
}

// The text of the first string literal in a compiled expression (between
// its delimiters).
std::string Literal(const std::vector<uint8_t>& code) {
  if (code.size() < 5 || code[0] != EXPR_OP_STRING) return "<no string literal>";
  return std::string(code.begin() + 4, code.end() - 1);
}

TEST(SourceEncoding, TextsReachTheCompiledSetAsShiftJis) {
  using Get = std::function<std::string(const AsmProgram&)>;
  Get firstString = [](const AsmProgram& p) { return Literal(p.scripts.at(0).commands.at(0).args.at(1).code); };
  Get title = [](const AsmProgram& p) { return p.project.title; };
  Get errorText = [](const AsmProgram& p) { return p.errors.at(0).text; };
  Get scriptName = [](const AsmProgram& p) { return p.scripts.at(0).source; };
  Get label = [](const AsmProgram& p) { return p.labels.at(0).name; };
  Get stringInit = [](const AsmProgram& p) { return Literal(p.vars.at(0).initCode); };
  struct Case {
    const char* name;
    std::string text;
    Get get;
    std::string sjis;
  } cases[] = {
      {"string literal", ".var s 1000 string\n.script 0 \"a\"\n  s = \"日本語\"\n", firstString,
       "\x93\xfa\x96\x7b\x8c\xea"},
      // Trail bytes '\' at the end of the literal and before another character.
      {"backslash trail bytes", ".var s 1000 string\n.script 0 \"a\"\n  s = \"表示ソ\"\n", firstString,
       "\x95\x5c\x8e\xa6\x83\x5c"},
      {"half-width katakana", ".var s 1000 string\n.script 0 \"a\"\n  s = \"ｱｲ\"\n", firstString, "\xb1\xb2"},
      {"string initial value", ".var s 1000 string = \"ソ\"\n", stringInit, "\x83\x5c"},
      {"title", ".project title=\"ゲーム\"\n", title, "\x83\x51\x81\x5b\x83\x80"},
      {".error text", ".error 108180 \"エラー %s\"\n", errorText, "\x83\x47\x83\x89\x81\x5b %s"},
      {"script name", ".script 0 \"メイン.zts\"\n", scriptName, "\x83\x81\x83\x43\x83\x93.zts"},
      {"label", ".script 0 \"a\"\n開始:\n  nop\n", label, "\x8a\x4a\x8e\x6e"},
      {"byte-order mark skipped", "\xef\xbb\xbf.project title=\"表\"\n", title, "\x95\x5c"},
      {"comments may hold anything well-formed", "; 🎮 ☃\n.project title=\"a\" ; 😀\n", title, "a"},
      {".encoding utf-8 said outright", "; first\n.encoding utf-8\n.project title=\"表\"\n", title, "\x95\x5c"},
      // Legacy Shift-JIS: the bytes as written, trail bytes '\' and '|'
      // included, and a half-width character.
      {"legacy string literal",
       "; old\n.encoding sjis\n.var s 1000 string\n.script 0 \"a\"\n  s = \"\x95\x5c\xb1\x83\x7c\x83\x5c\"\n",
       firstString, "\x95\x5c\xb1\x83\x7c\x83\x5c"},
      {"legacy title", ".encoding sjis\n.project title=\"\x83\x51\x81\x5b\x83\x80\"\n", title,
       "\x83\x51\x81\x5b\x83\x80"},
      {"legacy .error text", ".encoding sjis\n.error 108180 \"\x83\x5c %s\"\n", errorText, "\x83\x5c %s"},
      {"legacy label", ".encoding sjis\n.script 0 \"\x83\x5c\"\n\x8a\x4a\x8e\x6e:\n  nop\n", label,
       "\x8a\x4a\x8e\x6e"},
      {"legacy script name", ".encoding sjis\n.script 0 \"\x83\x5c\"\n", scriptName, "\x83\x5c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AsmProgram p;
    ASSERT_EQ(Assemble(c.text, &p), "");
    EXPECT_EQ(c.get(p), c.sjis);
  }
}

TEST(SourceEncoding, WhatHasNoShiftJisFormIsAnErrorWithLineAndColumn) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  } cases[] = {
      {"Shift-JIS bytes in a UTF-8 source", ".var s 1000 string\n.script 0 \"a\"\n  s = \"\x93\xfa\"\n",
       "line 3, column 8: invalid UTF-8"},
      {"cut-off character at the end", ".project title=\"\xe6\x97", "line 1, column 17: invalid UTF-8"},
      {"overlong form", ".project title=\"\xc0\xaf\"\n", "line 1, column 17: invalid UTF-8"},
      {"surrogate", ".project title=\"\xed\xa0\x80\"\n", "line 1, column 17: invalid UTF-8"},
      {"malformed in a comment", "; \xff\n", "line 1, column 3: invalid UTF-8"},
      {"emoji in a string, columns count characters",
       ".var s 1000 string\n.script 0 \"a\"\n  s = \"日本😀\"\n",
       "line 3, column 10: '😀' (U+1F600) has no Shift-JIS form"},
      {"emoji in the title", ".project title=\"😀\"\n", "line 1, column 17: '😀' (U+1F600) has no Shift-JIS form"},
      {"emoji in .error", "\n.error 108180 \"x😀\"\n", "line 2, column 17: '😀' (U+1F600) has no Shift-JIS form"},
      {"emoji in a label", ".script 0 \"a\"\nx😀:\n", "line 2, column 2: '😀' (U+1F600) has no Shift-JIS form"},
      {"emoji after a byte-order mark", "\xef\xbb\xbf.project title=\"😀\"\n", "line 1, column 17:"},
      {"hangul", ".project title=\"한\"\n", "line 1, column 17: '한' (U+D55C) has no Shift-JIS form"},
      // The characters that carry a Shift-JIS source through the parser are
      // no text of a UTF-8 source.
      {"plane-15 private use", ".project title=\"\xf3\xb0\x80\x80\"\n", "line 1, column 17:"},
      {".encoding not first", ".project title=\"a\"\n.encoding sjis\n", "line 2: .encoding must come before"},
      {"unknown encoding", ".encoding latin1\n", "line 1: .encoding utf-8|sjis"},
      {"byte-order mark with sjis", "\xef\xbb\xbf.encoding sjis\n", "line 1: a UTF-8 byte-order mark"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AsmProgram p;
    std::string error = Assemble(c.text, &p);
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

// A message about a legacy source's text shows its characters, not bytes.
TEST(SourceEncoding, MessagesShowLegacyTextInUtf8) {
  AsmProgram p;
  EXPECT_EQ(Assemble(".encoding sjis\n.script 0 \"a\"\n  \x8a\x4a:\n\x8a\x4a:\n", &p),
            "line 4: label defined twice: 開");
}

struct EncodingRun : TaskRun {
  AsmProgram program;
  int Run(const std::string& text) {
    std::string error = Assemble(text, &program);
    EXPECT_EQ(error, "");
    if (!error.empty()) return 98;
    folder = std::make_unique<HarnessGameFolder>();
    if (!folder->Write(Asm_BuildFiles(program))) return 99;
    return Vm_SystemStart();
  }
  std::string Str(const std::string& name) {
    const char* s = Var_ElemGetString(program.names.at(name), 0);
    return s ? s : "";
  }
};

// A constant jump by a Japanese label name finds the label (the name in the
// literal and in the label table agree), and the Japanese literal reaches
// the variable as Shift-JIS.
TEST_F(EncodingRun, AUtf8SourcesJapaneseStringReachesAVariableAsShiftJis) {
  ASSERT_EQ(Run("\xef\xbb\xbf; 日本語のゲーム\n.project title=\"ゲーム\"\n.var s 1000 string\n"
                ".script 0 \"メイン.zts\"\nSYSTEM_START:\n  jump label=\"次へ\"\n  s = \"wrong\"\n"
                "次へ:\n  s = \"日本語の表示ソ\"\n  wait frames=100000\n"),
            0);
  Frame();
  EXPECT_EQ(ErrorText(), "");
  EXPECT_EQ(Str("s"), "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\x5c\x8e\xa6\x83\x5c");
  EXPECT_EQ(Plat_SjisToUtf8(Str("s")), "日本語の表示ソ");
}

}  // namespace
