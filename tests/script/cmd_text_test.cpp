// Commands 92, 94, 98, 103, 108 and 112 through compiled scripts: string
// arrays, the script list, text files read into arrays, variable queries and
// the message text of the text record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app.h"
#include "core/err.h"
#include "graphics/text_style.h"
#include "graphics/emote.h"
#include "script/args.h"
#include "script/script_files.h"
#include "script/sysvar.h"
#include "script/var.h"
#include "tests/resources/locator_test_fixture.h"
#include "tests/script/script_test_texts.h"
#include "tests/support/script_harness.h"

namespace {

// These numbers repeat the ids of the .var lines below; a variable renumbered in one place has to
// change in the other, or the tests read a different variable.
enum : uint32_t { I = 1000, F = 1001, S = 1002, L = 1003, N = 1004, O = 1005, OS = 1006, FO = 1007, T = 1008 };

// Placed after the shared test errors at the head of each script. The report texts are short words
// that the tests search for in g_errorText; EMPTY takes the command and parameter name, as in
// "EMPTY var_info char_kind". msg and kinds are declared at 122 and 123 so that a script can reach
// the text record's buffers by name.
const char VARS[] = R"(
.error 101140 "TYPE"
.error 101450 "EMPTY %s %s"
.error 102000 "FULL"
.error 102030 "LONG"
.error 108220 "NOTSTRING"
.error 107010 "INDEX"
.vartable max=1100
.var i 1000 int[3]
.var f 1001 float[3]
.var s 1002 string[4]
.var lines 1003 string[10]
.var n 1004 int
.var o 1005 int[1]
.var os 1006 string[1]
.var fo 1007 float[1]
.var t 1008 string[2]
.var msg 122 string
.var kinds 123 string
)";

class CmdText : public LocatorTest {
 protected:
  void SetUp() override {
    LocatorTest::SetUp();
    Harness_Reset();
    // The record is a global that Load leaves alone, so text appended by one Run is still there
    // for the next Run of the same test. It starts fresh here, and TearDown undoes the set-up in
    // reverse order.
    Txt_FreeRecord();
    ASSERT_EQ(Txt_InitRecord(), 0);
  }
  void TearDown() override {
    Txt_FreeRecord();
    Harness_Reset();
    LocatorTest::TearDown();
  }
  // Adds a second script, so script_list_info counts 2 and knows "b.txt" as script 2. A negative
  // step returns false without recording a failure here; the caller has to check the result.
  bool Load(const std::string& lines) {
    Err_ResetForTest();
    int step = Harness_Load(std::string(SCRIPT_TEST_ERRORS) + VARS + ".script 0 \"main.txt\"\nstart:\n" + lines +
                            "\n.script 1 \"b.txt\"\nnop\n");
    if (step < 0) return false;
    EXPECT_EQ(step, 0);
    g_quitRequested = 0;
    return step == 0;
  }
  // Runs every command in order; the last result.
  int Run(const std::string& lines) {
    if (!Load(lines)) return -99;
    return Harness_RunAll();
  }
  static std::string Str(uint32_t id, int64_t e) {
    const char* t = Var_ElemGetString(id, e);
    return t ? t : "<null>";
  }
  static std::string Message() { return g_textRecord->textBuffer1; }
  static std::string Kinds() { return g_textRecord->textBuffer2; }
};

TEST_F(CmdText, StringArrayDeclaration) {
  ASSERT_EQ(Run("var_string_array var=t[2, 3], text=\"abc\""), 0) << g_errorText;
  // t was declared with two elements, and the command gives it a new shape. The elements are also
  // reached by one flat index, so 2 * 3 gives 0 to 5.
  const VarRecord* r = Var_Record(T);
  EXPECT_EQ(r->type, VAR_TYPE_STRING);
  EXPECT_EQ(r->dims, 2);
  EXPECT_EQ(r->sizes[0], 2u);
  EXPECT_EQ(r->sizes[1], 3u);
  ASSERT_EQ(r->count, 6);
  for (int k = 0; k < 6; k++) EXPECT_EQ(Str(T, k), "abc") << k;
  // A bare variable becomes a scalar; an integer variable turns into a
  // string one.
  ASSERT_EQ(Run("var_string_array var=n, text=\"x\" + \"y\""), 0) << g_errorText;
  EXPECT_EQ(Var_Record(N)->dims, 0);
  EXPECT_EQ(Str(N, 0), "xy");
  // The longest string value fills the buffer without running past it.
  ASSERT_EQ(Run("s[0] = \"" + std::string(4000, 'q') + "\"\nvar_string_array var=t[2], text=s[0] + s[0]"), 0);
  // The two halves make 8000 bytes, and what is stored is cut to at most 4095. The exact cut is
  // left open between 4000 and 4095.
  EXPECT_GE(Str(T, 1).size(), 4000u);
  EXPECT_LE(Str(T, 1).size(), 4095u);
}

TEST_F(CmdText, ScriptListQueries) {
  struct Case {
    const char* what;
    std::string params;
    bool toString;
    std::string text;
    int64_t number;
  };
  g_emoteAvailable = 1;
  const Case cases[] = {
      {"count", "count=1", false, "", 2},
      {"the name of script 2", "name_of=1, script=2", true, "b.txt", 0},
      {"name with script 0: empty", "name_of=1, script=0", true, "", 0},
      {"name without a script number: empty", "name_of=1", true, "", 0},
      {"name beyond the count: empty", "name_of=1, script=3", true, "", 0},
      {"value beyond the count: 0", "value=1, script=9", false, "", 0},
      {"count wins over name", "count=1, name_of=1, script=1", false, "", 2},
      {"E-mote library", "emote=1", false, "", 1},
      {"nothing asked: 0", "script=1", false, "", 0},
  };
  for (const Case& c : cases) {
    std::string out = c.toString ? "os[0]" : "o[0]";
    // Both outputs start with values that no case expects, so a result of 0 or "" proves that the
    // command wrote it.
    ASSERT_EQ(Run("o[0] = 77\nos[0] = \"old\"\nscript_list_info " + c.params + ", out=" + out), 0) << c.what;
    if (c.toString) EXPECT_EQ(Str(OS, 0), c.text) << c.what;
    else EXPECT_EQ(Var_GetInt(O, 0), c.number) << c.what;
  }
  g_emoteAvailable = 0;
}

// A script's value is a signed 32-bit number: a value with its top bit set
// reads negative, never as a large positive one.
TEST_F(CmdText, ScriptValuesAreSigned32BitTable) {
  struct Case {
    uint32_t stored;
    int64_t read;
  } cases[] = {{7, 7}, {0x7fffffffu, 0x7fffffff}, {0x80000000u, -2147483648LL}, {0xffffffffu, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_TRUE(Load("script_list_info value=1, script=2, out=o[0]"));
    ASSERT_NE(g_scriptValues, nullptr);
    // Script numbers start at 1, so script=2 reads index 1. The value is put in between Load and
    // Harness_RunAll, because Run would load and go straight on to the commands.
    g_scriptValues[1] = c.stored;
    EXPECT_EQ(Harness_RunAll(), 0);
    EXPECT_EQ(Var_GetInt(O, 0), c.read);
  }
}

// Each line is stored with a trailing "\r", whatever ended it in the file. A final line end gives
// one more line, a bare "\r", and after the text two elements are set to ""; the next one keeps
// its old content. For "a\r\nb" that makes "a\r", "b\r", "", "", "old".
TEST_F(CmdText, FileIntoStringArray) {
  struct Case {
    const char* what;
    std::string file;
    std::string array;   // the variable given
    std::vector<std::string> expect;   // elements 0.. of lines
  };
  const std::string old = "old";
  const Case cases[] = {
      {"CR LF lines", "a\r\nb\r\n", "lines", {"a\r", "b\r", "\r", "", "", old}},
      {"no final line end", "a\r\nb", "lines", {"a\r", "b\r", "", "", old}},
      {"lone CR and lone LF", "a\rb\nc", "lines", {"a\r", "b\r", "c\r", "", "", old}},
      {"an empty file", "", "lines", {"\r", "", "", old}},
      {"double-byte characters whose trail is a line-end byte value stay whole",
       "\x82\x0d" "x\r\n", "lines", {"\x82\x0dx\r", "\r", "", "", old}},
  };
  for (const Case& c : cases) {
    WriteLoose("data/list.txt", c.file);
    std::string init;
    // All ten are filled first, so an element the command did not touch shows as "old". The file
    // is then asked for in another letter case than it was written in, so the lookup has to ignore
    // case.
    for (int k = 0; k < 10; k++) init += "lines[" + std::to_string(k) + "] = \"old\"\n";
    ASSERT_EQ(Run(init + "file_to_string_array file=\"Data/List.TXT\", array=`lines"), 0) << c.what << g_errorText;
    for (size_t k = 0; k < c.expect.size(); k++) EXPECT_EQ(Str(L, int64_t(k)), c.expect[k]) << c.what << " element " << k;
  }
  // Into an array of one element: only the first line, then "" has no place.
  WriteLoose("one.txt", "first\r\nsecond\r\n");
  ASSERT_EQ(Run("os[0] = \"x\"\nfile_to_string_array file=\"one.txt\", array=`os"), 0);
  EXPECT_EQ(Str(OS, 0), "first\r");
  // A line longer than the line buffer keeps its first 4094 bytes.
  WriteLoose("long.txt", std::string(10000, 'z') + "\r\nnext\r\n");
  ASSERT_EQ(Run("file_to_string_array file=\"long.txt\", array=`lines"), 0);
  // 4094 bytes and the added "\r" make 4095. The other 5906 bytes of the line are dropped and do
  // not spill into the next element.
  EXPECT_EQ(Str(L, 0), std::string(4094, 'z') + "\r");
  EXPECT_EQ(Str(L, 1), "next\r");
  // A missing file: -1 after the loader's report.
  EXPECT_EQ(Run("file_to_string_array file=\"none.txt\", array=`lines"), -1);
  EXPECT_NE(std::string(g_errorText).find("none.txt"), std::string::npos) << g_errorText;
}

TEST_F(CmdText, SwitchOneClearsTheMessageText) {
  ASSERT_EQ(Run("text_append_literal text=\"hello\""), 0);
  EXPECT_EQ(Message(), "hello");
  // With switch=1 the command needs neither file nor array, and the byte counter goes back to 0
  // together with the text. switch=2 below leaves the text as it was.
  ASSERT_EQ(Run("file_to_string_array switch=1"), 0);
  EXPECT_EQ(Message(), "");
  EXPECT_EQ(g_textRecord->counters[0], 0u);
  EXPECT_EQ(g_textRecord->resetPending, 0);
  ASSERT_EQ(Run("text_append_literal text=\"hi\"\nfile_to_string_array switch=2"), 0);
  EXPECT_EQ(Message(), "hi");
}

// System variables 122 and 123 are the record's two buffers: scripts read
// what the commands appended and may replace it.
TEST_F(CmdText, TheBuffersAreSystemVariables) {
  // Links variables 122 and 123 to the record's buffers. The test takes the link away at its end
  // with SysVar_SetTextBuffers(nullptr).
  Txt_InstallSysVarBuffers();
  ASSERT_EQ(Run("text_append_literal text=\"hello\"\ns[0] = msg\ns[1] = kinds"), 0) << g_errorText;
  EXPECT_EQ(Str(S, 0), "hello");
  EXPECT_EQ(Str(S, 1), Kinds());
  EXPECT_EQ(Str(S, 1).size(), 5u);
  ASSERT_EQ(Run("msg = \"bye\"\ns[2] = msg"), 0) << g_errorText;
  EXPECT_EQ(Message(), "bye");
  EXPECT_EQ(Str(S, 2), "bye");
  // Without a record they read empty and take no write.
  Txt_FreeRecord();
  ASSERT_EQ(Run("msg = \"x\"\ns[3] = msg"), 0) << g_errorText;
  EXPECT_EQ(Str(S, 3), "");
  SysVar_SetTextBuffers(nullptr);
}

TEST_F(CmdText, VariableQueries) {
  // The queries rest on i = {5, 7, 7} and s = {b, a, c, a}. The repeated values show that the
  // first match wins: searching 7 from 0 gives 1, and the smallest string is element 1, not 3.
  const std::string fill =
      "i[0] = 5\ni[1] = 7\ni[2] = 7\nf[1] = 2.5\ns[0] = \"b\"\ns[1] = \"a\"\ns[2] = \"c\"\ns[3] = \"a\"\n";
  struct Case {
    const char* what;
    std::string query;
    int64_t result;
  };
  // type keeps its result whatever is asked with it, while search and char_code both write:
  // searching "a" gives 1, then 99, the code of "c" in s[2], replaces it. For smallest, an end
  // past the array does no harm, and an end below the start gives the start itself, 2.
  const Case cases[] = {
      {"type of a float variable", "subject=f[0], type=1", 2},
      {"type of a string variable", "subject=s[0], type=1", 3},
      {"dimensions", "subject=i[0], dims=1", 1},
      {"size 1", "subject=s[0], size1=1", 4},
      {"size 2 of a one-dimensional array", "subject=s[0], size2=1", 0},
      {"search 7 from 0", "subject=i[0], search=1, seek_int=7", 1},
      {"search 7 from 2", "subject=i[0], search=1, seek_int=7, start=2", 2},
      {"search 7 from the size", "subject=i[0], search=1, seek_int=7, start=3", -1},
      {"search 7 from beyond the size", "subject=i[0], search=1, seek_int=7, start=5", -1},
      {"search from a negative start begins at 0", "subject=i[0], search=1, seek_int=5, start=-4", 0},
      {"search a float", "subject=f[0], search=1, seek_float=2", -1},
      {"search a string", "subject=s[0], search=1, seek_str=\"c\"", 2},
      {"search a string without a value", "subject=s[0], search=1", -1},
      {"smallest string", "subject=s[0], smallest=1", 1},
      {"smallest from 2", "subject=s[0], smallest=1, start=2", 3},
      {"smallest with an end past the array", "subject=s[0], smallest=1, start=2, end=99", 3},
      {"smallest with the end below the start", "subject=s[0], smallest=1, start=2, end=0", 2},
      {"smallest of an integer array: nothing written", "subject=i[0], smallest=1", 77},
      {"search, then the code: the last stands", "subject=s[2], search=1, seek_str=\"a\", char_code=1", 99},
      {"code of a single byte", "subject=s[2], char_code=1", 99},
      {"kind of a single byte", "subject=s[1], char_kind=1", 1},
      {"length", "subject=s[0], length=1", 1},
      {"type wins over everything after it", "subject=s[0], type=1, length=1, search=1", 3},
  };
  for (const Case& c : cases) {
    // 77 stays in the output when the command writes nothing, as with smallest on an integer
    // array, which still returns 0.
    ASSERT_EQ(Run(fill + "o[0] = 77\nvar_info " + c.query + ", out=o[0]"), 0) << c.what << ": " << g_errorText;
    EXPECT_EQ(Var_GetInt(O, 0), c.result) << c.what;
  }
  // Double-byte characters: the code, the kind and the count.
  ASSERT_EQ(Run("s[0] = \"\xe3\x81\x82z\"\nvar_info subject=s[0], char_code=1, out=o[0]"), 0);
  // The script text is UTF-8 but strings are held as Shift-JIS: the character is 0x82 0xA0, and
  // with the lead byte high that is 0x82A0 = 33440.
  EXPECT_EQ(Var_GetInt(O, 0), 33440);
  ASSERT_EQ(Run("s[0] = \"\xe3\x81\x82z\"\nvar_info subject=s[0], char_kind=1, out=fo[0]"), 0);
  EXPECT_EQ(Var_GetFloat(FO, 0), 2.0);
  ASSERT_EQ(Run("s[0] = \"\xe3\x81\x82z\xef\xbd\xb1\"\nvar_info subject=s[0], length=1, out=o[0]"), 0);
  EXPECT_EQ(Var_GetInt(O, 0), 3) << "a double-byte character and a half-width kana count once each";
  ASSERT_EQ(Run("s[0] = \"\"\nvar_info subject=s[0], char_code=1, out=o[0]"), 0);
  // An empty string has the code 0 without an error, whereas char_kind on one is reported and
  // fails.
  EXPECT_EQ(Var_GetInt(O, 0), 0);
}

TEST_F(CmdText, VariableQueryErrors) {
  struct Case {
    const char* what;
    std::string lines;
    const char* report;
  };
  const Case cases[] = {
      {"kind of an empty string", "s[0] = \"\"\nvar_info subject=s[0], char_kind=1, out=o[0]", "EMPTY var_info char_kind"},
      {"length of an integer variable", "var_info subject=i[0], length=1, out=o[0]", "NOTSTRING"},
      {"kind of an integer variable", "var_info subject=i[0], char_kind=1, out=o[0]", "NOTSTRING"},
      {"code of a float variable", "var_info subject=f[0], char_code=1, out=o[0]", "NOTSTRING"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.lines), -1) << c.what;
    EXPECT_NE(std::string(g_errorText).find(c.report), std::string::npos) << c.what << ": " << g_errorText;
  }
  // A number into a string output is the store's report.
  ASSERT_EQ(Run("var_info subject=i[0], type=1, out=os[0]"), 0);
  // Run returned 0 although the store reported the mismatch, so the command's result alone does
  // not reveal a wrong output type.
  EXPECT_NE(std::string(g_errorText).find("TYPE"), std::string::npos) << g_errorText;
}

// text_append_value turns a tab, 0x7F and half-width kana into spaces, while text_append_literal
// keeps tab and kana. The kinds buffer gets one digit per character, 2 for a double-byte one and 1
// for the others here, so it can be shorter than the text: the kana case has 3 bytes and 2 digits.
TEST_F(CmdText, MessageText) {
  struct Case {
    const char* what;
    std::string lines;
    std::string text;
    std::string kinds;
  };
  const Case cases[] = {
      {"float value", "text_append_value value:2=1.5", "1.500000", "11111111"},
      {"integer value", "text_append_value value=-12", "-12", "111"},
      {"string value: a tab and 0x7F become spaces", "s[0] = \"a\tb\x7f\"\ntext_append_value value:3=s[0]", "a b ", "1111"},
      {"literal keeps the tab", "text_append_literal text=\"a\tb\"", "a\tb", "111"},
      {"double-byte and half-width kana", "text_append_literal text=\"\xe3\x81\x82\xef\xbd\xb1\"", "\x82\xa0\xb1", "21"},
      {"a half-width kana through a value becomes a space", "s[0] = \"\xef\xbd\xb1" "x\"\ntext_append_value value:3=s[0]", " x", "11"},
      {"appends add up", "text_append_literal text=\"ab\"\ntext_append_value value=3", "ab3", "111"},
  };
  for (const Case& c : cases) {
    // The record outlives each Run, and Txt_ResetRecord does nothing unless this flag is set;
    // without it the cases would add to one another.
    g_textRecord->resetPending = 1;
    Txt_ResetRecord();
    ASSERT_EQ(Run(c.lines), 0) << c.what << ": " << g_errorText;
    EXPECT_EQ(Message(), c.text) << c.what;
    EXPECT_EQ(Kinds(), c.kinds) << c.what;
    EXPECT_EQ(g_textRecord->counters[0], c.text.size()) << c.what;
    EXPECT_EQ(g_textRecord->counters[1], c.kinds.size()) << c.what;
  }
}

TEST_F(CmdText, MessageTextLimits) {
  struct Case {
    const char* what;
    uint32_t before;     // bytes already held
    std::string line;
    int result;
    const char* report;
    uint32_t after;
  };
  // The two commands stop at different totals: a value may fill the text up to 8189 bytes, a
  // literal up to 8190. A single value may bring at most 1024 bytes, even into an empty record. A
  // refused append adds nothing.
  const Case cases[] = {
      {"value up to 8189 bytes", 8188, "text_append_value value=1", 0, nullptr, 8189},
      {"value reaching 8190", 8189, "text_append_value value=1", -1, "FULL", 8189},
      {"literal reaching 8190", 8189, "text_append_literal text=\"x\"", 0, nullptr, 8190},
      {"literal past 8190", 8190, "text_append_literal text=\"x\"", -1, "FULL", 8190},
      {"a value of 1025 bytes", 0, "s[0] = \"" + std::string(1025, 'v') + "\"\ntext_append_value value:3=s[0]", -1, "LONG", 0},
      {"a value of 1024 bytes", 0, "s[0] = \"" + std::string(1024, 'v') + "\"\ntext_append_value value:3=s[0]", 0, nullptr, 1024},
      {"the longest string value", 0, "s[0] = \"" + std::string(4000, 'v') + "\"\ntext_append_value value:3=s[0] + s[0]", -1, "LONG", 0},
  };
  for (const Case& c : cases) {
    g_textRecord->resetPending = 1;
    Txt_ResetRecord();
    // memset writes no terminator, so the strlen below depends on the byte after the filled part
    // being zero already. Both buffers and both counters get the same length, as if that many
    // single-byte characters had been appended.
    memset(g_textRecord->textBuffer1, 'm', c.before);
    memset(g_textRecord->textBuffer2, '1', c.before);
    g_textRecord->counters[0] = g_textRecord->counters[1] = c.before;
    EXPECT_EQ(Run(c.line), c.result) << c.what;
    if (c.report) {
      EXPECT_NE(std::string(g_errorText).find(c.report), std::string::npos) << c.what << ": " << g_errorText;
    }
    EXPECT_EQ(g_textRecord->counters[0], c.after) << c.what;
    EXPECT_EQ(strlen(g_textRecord->textBuffer1), c.after) << c.what;
  }
}

TEST_F(CmdText, ResetOnlyWhenPending) {
  ASSERT_EQ(Run("text_append_literal text=\"keep\""), 0);
  // The same call is made twice: with no reset pending it keeps the text, and with the flag at 1
  // it empties both buffers.
  Txt_ResetRecord();
  EXPECT_EQ(Message(), "keep");
  g_textRecord->resetPending = 1;
  Txt_ResetRecord();
  EXPECT_EQ(Message(), "");
  EXPECT_EQ(Kinds(), "");
}

}  // namespace
