// The assembler's structured forms: the commands and targets they compile
// to, the errors an author gets (with their lines), and whole programs run
// through the engine's scheduler and handlers, checked by the variables they
// set.
#include <fstream>
#include <sstream>

#include "platform/text/plat_text.h"
#include "script/control_flow.h"
#include "script/eval.h"
#include "script/var.h"
#include "tests/script/task_test_util.h"
#include "tools/lib/std_errors.h"

namespace {

// Returns "" on success, so a test can compare the result with "" and see the message when it
// fails. A failure that leaves `error` empty gets a text of its own; otherwise it would look like
// success.
std::string Assemble(const std::string& text, AsmProgram* p) {
  std::string error;
  if (Asm_Assemble(text, Harness_CommandTable(), p, &error)) return "";
  return error.empty() ? "failed without a message" : error;
}

// ---- Errors -----------------------------------------------------------------

TEST(StructuredAsm, ErrorsGiveTheirLine) {
  // `error` is the start of the expected message, not all of it: the check below asks for a match
  // at position 0. So a case pins the line number and the wording up to where its text ends, and
  // "return: string slot 2 lies beyond the 1" may go on after that.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {".script 0 \"a\"\nnop\n  block_begin cond=1, next=#0, end=@nowhere\nnowhere2:",
       "line 3: no label nowhere in script 0"},
      {".script 0 \"a\"\ncall f(1)", "line 2: call to f, which is no sub"},
      {".script 0 \"a\"\nsub f(a, b)\nendsub\ncall f(1)", "line 4: call f gives 1 arguments; the sub of line 2 takes 2"},
      {".var r 1000 int\n.script 0 \"a\"\nsub f() : int\nreturn 1\nendsub\ncall f() -> r, r",
       "line 6: call f takes 2 results; the sub of line 3 gives 1"},
      {".script 0 \"a\"\nsub f() : int, string\n  return 1\nendsub", "line 3: return gives 1 values; sub f declares 2"},
      {".script 0 \"a\"\nsub f()\n  return 1\nendsub", "line 3: return gives 1 values; sub f declares 0"},
      {".script 0 \"a\"\nnop\nendif", "line 3: endif without if"},
      {".script 0 \"a\"\nif 1\nwhile 1\nendif", "line 4: endif inside the while of line 3 (endwhile missing)"},
      {".script 0 \"a\"\nnop\nif 1\nnop\n", "line 3: if without endif"},
      {".script 0 \"a\"\nrepeat 2\n.script 1 \"b\"\nnop", "line 2: repeat without endrepeat"},
      {".script 0 \"a\"\nsub f()\nnop", "line 2: sub without endsub"},
      {".script 0 \"a\"\nif 1\nelse\nelseif 2\nendif", "line 4: elseif after the else of the if of line 2"},
      {".script 0 \"a\"\nif 1\nelse\nelse\nendif", "line 4: else after the else of the if of line 2"},
      {".script 0 \"a\"\nelse", "line 2: else without if"},
      {".script 0 \"a\"\nif 1\nbreak\nendif", "line 3: break outside a loop"},
      {".script 0 \"a\"\nwhile 1\nif 1\ncontinue 2\nendif\nendwhile", "line 4: continue 2: only 1 loops are open"},
      {".script 0 \"a\"\nrepeat 2\nbreak 0\nendrepeat", "line 3: break takes a loop count from 1 to 63: 0"},
      {".script 0 \"a\"\nwhile 1\nsub f()\nendsub\nendwhile", "line 3: a sub cannot stand inside the while of line 2"},
      {".script 0 \"a\"\nif\nendif", "line 2: an expression is missing"},
      {".script 0 \"a\"\nsub f(int a, int a)\nendsub", "line 2: sub f: parameter a given twice"},
      {".script 0 \"a\"\nsub f(list a)\nendsub", "line 2: sub f: bad parameter 'list a'"},
      {".script 0 \"a\"\nsub f() : list\nendsub", "line 2: sub f: bad result kind 'list'"},
      {".script 0 \"a\"\nsub f()\nendsub\nsub f()\nendsub", "line 4: label defined twice: f"},
      {".script 0 \"a\"\nsub f()\nendsub\nnop\nsub g()\n  call f()\n  break\nendsub", "line 7: break outside a loop"},
      {".script 0 \"a\"\nwhile 1\nsub_call_later:\nendwhile\nendwhile", "line 5: endwhile without while"},
      {".script 0 \"a\"\nnothing = 1", "line 2: unknown variable nothing"},
      {".var x 1000 int\n.script 0 \"a\"\nx += ", "line 3: an expression is missing"},
      // The low-level forms are checked where the engine would fail.
      {".script 0 \"a\"\nblock_begin cond=1, end=@e\ne:\nblock_end", "line 2: block_begin needs cond=, next= and end="},
      {".script 0 \"a\"\nloop_begin count=1\nloop_end", "line 2: loop_begin needs count= and end="},
      {".script 0 \"a\"\nblock_else_if next=#4", "line 2: block_else_if needs cond= before next="},
      {".script 0 \"a\"\ngosub label=\"s\", int3=1, %aux=16\ns:",
       "line 2: gosub: integer slot 3 lies beyond the 2 that %aux=16 announces"},
      {".script 0 \"a\"\nreturn str2=\"x\", %aux=512", "line 2: return: string slot 2 lies beyond the 1"},
      {".script 0 \"a\"\ngosub int1=1", "line 2: gosub needs label="},
      {".script 0 \"a\"\nwait frames=1, frames=2", "line 2: parameter frames given twice"},
      {".errors some", "line 1: .errors none|standard"},
  };
  std::string deep = ".script 0 \"a\"\n", deepLoops = deep;
  for (int i = 0; i < 64; i++) deep += "if 1\n";
  for (int i = 0; i < 64; i++) deepLoops += "repeat 1\n";
  AsmProgram scratch;
  EXPECT_EQ(Assemble(deep, &scratch).find("line 65: if inside 63 open blocks"), 0u);
  EXPECT_EQ(Assemble(deepLoops, &scratch).find("line 65: repeat inside 63 open counted loops"), 0u);
  // Each case gets a fresh AsmProgram, so nothing a failed text left behind can change the next
  // result.
  for (const Case& c : cases) {
    AsmProgram p;
    std::string error = Assemble(c.text, &p);
    // When a text assembles after all, `error` is "" and find gives npos, so the case fails here
    // as well.
    EXPECT_EQ(error.find(c.error), 0u) << c.text << "\n  gave: " << error;
  }
}

// Two labels are missing, yet assembly succeeds. The third jump builds its label with an
// expression, so no warning is expected for it though "ab" is not defined either. "here" is
// defined after its gosub, so the check has to see the whole script before it warns.
TEST(StructuredAsm, AMissingConstantLabelIsAWarningWithItsLine) {
  AsmProgram p;
  ASSERT_EQ(Assemble(".script 0 \"a\"\nnop\njump label=\"nowhere\"\ngosub label=\"gone\"\n"
                     "jump label=\"a\" + \"b\"\ngosub label=\"here\"\nhere:\n",
                     &p),
            "");
  EXPECT_EQ(p.warnings, (std::vector<std::string>{"line 3: no label nowhere", "line 4: no label gone"}));
}

// ---- What the forms compile to -------------------------------------------------

struct Shape {
  // The command number, as in AsmCommand; the tests compare it with the plain numbers of the
  // handlers.
  uint8_t number;
  // A target is the index of a command within its script, counted from 0. The value 0 stands where
  // there is no next branch to go to.
  std::vector<uint32_t> targets;   // the length fields of target descriptors, in order
};

// Reduces a script to what the layout tests compare. Arguments with a value of their own, such as
// conditions and counts, are left out; those marked lengthOnly carry the target in `length`.
std::vector<Shape> Shapes(const AsmScript& s) {
  std::vector<Shape> out;
  for (const AsmCommand& c : s.commands) {
    Shape sh{c.number, {}};
    for (const AsmArg& a : c.args)
      if (a.lengthOnly) sh.targets.push_back(a.length);
    // A command without targets is kept with an empty list, so positions in the result equal
    // command indexes and the targets can be read against them.
    out.push_back(sh);
  }
  return out;
}

// EXPECT_EQ on a vector of Shape needs this comparison, and the stream operator below makes a
// failure readable: an if with two targets prints as "44 @3 @8". Both must stay in the namespace
// of Shape so that the templates find them by argument lookup.
bool operator==(const Shape& a, const Shape& b) { return a.number == b.number && a.targets == b.targets; }
std::ostream& operator<<(std::ostream& o, const Shape& s) {
  o << int(s.number);
  for (uint32_t t : s.targets) o << " @" << t;
  return o;
}

// In the first case the commands have the indexes 0 to 8. The opening 44 points at 3, the 11 of
// the elseif, for a false condition, and at 8, the closing 48, for the end. The 11 at index 3
// points at 6, the 11 of the else, which has no target itself. Each 45 closes the branch before
// it. An added or dropped command shifts the indexes behind it, so the targets of the case change
// with it.
TEST(StructuredAsm, FormsCompileToTheHandlersLayout) {
  struct Case {
    const char* name;
    const char* body;
    std::vector<Shape> shapes;
  } cases[] = {
      {"if, elseif, else", "if x == 1\nnop\nelseif x == 2\nnop\nelse\nnop\nendif\n",
       {{44, {3, 8}}, {0, {}}, {45, {}}, {11, {6}}, {0, {}}, {45, {}}, {11, {}}, {0, {}}, {48, {}}}},
      {"if alone", "if x\nnop\nendif\n", {{44, {0, 2}}, {0, {}}, {48, {}}}},
      {"if and elseif", "if x\nelseif 1\nnop\nendif\n", {{44, {2, 4}}, {45, {}}, {11, {0}}, {0, {}}, {48, {}}}},
      {"while", "while x\nnop\nendwhile\n", {{44, {0, 3}}, {0, {}}, {47, {}}, {48, {}}}},
      {"counted loop", "repeat 3\nnop\nendrepeat\n", {{55, {2}}, {0, {}}, {58, {}}}},
      {"break from a while through an if", "while 1\nif x\nbreak\nendif\nendwhile\n",
       {{44, {0, 5}}, {44, {0, 3}}, {46, {}}, {48, {}}, {47, {}}, {48, {}}}},
      {"continue of a counted loop", "repeat 2\ncontinue\nendrepeat\n", {{55, {2}}, {57, {}}, {58, {}}}},
  };
  for (const Case& c : cases) {
    AsmProgram p;
    // The declaration of x and the .script line yield no commands, so the body starts at index 0.
    // ASSERT is needed because scripts[0] is read next, which a failed assembly may not have
    // produced.
    ASSERT_EQ(Assemble(std::string(".var x 1000 int\n.script 0 \"a\"\n") + c.body, &p), "") << c.name;
    EXPECT_EQ(Shapes(p.scripts[0]), c.shapes) << c.name;
  }
}

TEST(StructuredAsm, BreakAndContinueCountTheLevelsTheyLeave) {
  // while > if > repeat: break 2 leaves the repeat and reaches the while,
  // a block two block levels out (the if between): 46 with n = 2. Inside
  // the inner repeat, break 2 reaches the outer repeat: 56 with n = 2.
  AsmProgram p;
  // The commands by index: 0 while, 1 if, 2 outer repeat, 3 break 2, 4 continue, 5 inner repeat, 6
  // break 2. The checks below use these positions, so a line added to the script moves them.
  ASSERT_EQ(Assemble(".script 0 \"a\"\nwhile 1\nif 1\nrepeat 3\nbreak 2\ncontinue\nrepeat 1\nbreak 2\nendrepeat\n"
                     "endrepeat\nendif\nendwhile\n",
                     &p),
            "");
  const std::vector<AsmCommand>& c = p.scripts[0].commands;
  // These two are ASSERTs because args[0] is read next; an empty argument list would be indexed
  // out of bounds.
  ASSERT_EQ(c[3].number, 46);
  ASSERT_EQ(c[3].args.size(), 1u);
  EXPECT_EQ(c[3].args[0].code, (std::vector<uint8_t>{EXPR_OP_INT8, 1, 0, 2}));
  EXPECT_EQ(c[4].number, 57);
  EXPECT_TRUE(c[4].args.empty()) << "n = 1 is the handler's default";
  EXPECT_EQ(c[6].number, 56);
  EXPECT_EQ(c[6].args[0].code, (std::vector<uint8_t>{EXPR_OP_INT8, 1, 0, 2}));
}

// Blocks (if, while) and counted loops (repeat) are counted apart. in3 stands in an if, a repeat
// and a while, which makes 2 blocks and 1 loop; after the endwhile, in2 is down to 1 and 1. A
// label written by hand with block= and loop= keeps the numbers given, here 5 and 6, whatever
// surrounds it.
TEST(StructuredAsm, LabelsRecordTheDepthsAroundThem) {
  AsmProgram p;
  ASSERT_EQ(Assemble(".script 0 \"a\"\nif 1\nrepeat 2\nwhile 1\nin3:\nnop\nendwhile\nin2:\nendrepeat\nendif\n"
                     "out:\nnop\nsub s()\n  if 1\n  deep:\n  endif\nendsub\nhand: block=5 loop=6\n",
                     &p),
            "");
  struct Want {
    const char* name;
    int blocks, loops;
  } wants[] = {{"in3", 2, 1}, {"in2", 1, 1}, {"out", 0, 0}, {"s", 0, 0}, {"deep", 1, 0}, {"hand", 5, 6}};
  for (const Want& w : wants) {
    // Without this flag a label that is absent from p.labels would pass, because the depth checks
    // inside the loop would simply not run.
    bool found = false;
    for (const AsmLabel& l : p.labels)
      if (l.name == w.name) {
        found = true;
        EXPECT_EQ(l.blockDepth, w.blocks) << w.name;
        EXPECT_EQ(l.loopDepth, w.loops) << w.name;
      }
    EXPECT_TRUE(found) << w.name;
  }
}

// The count of a kind is its highest slot number, not how many slots are given: int1 and int3
// announce 3 integers, with slot 2 left out between them. The errors for a hand-written %aux rest
// on the same fields: 16 is 2 << 3, so integer slot 3 lies beyond it, and 512 is 1 << 9, one
// string.
TEST(StructuredAsm, CallAndReturnCountsAreComputed) {
  AsmProgram p;
  ASSERT_EQ(Assemble(".script 0 \"a\"\ngosub label=\"s\", int1=1, int3=2, float2=1.5, str1=\"a\"\n"
                     "s:\nreturn int2=1, float5=2, str3=\"b\"\nreturn\n",
                     &p),
            "");
  const std::vector<AsmCommand>& c = p.scripts[0].commands;
  // integers bits 3-7, floats (bits 0-2) * 4 + bits 14-15, strings bits 9-13.
  EXPECT_EQ(c[0].aux, 3 << 3 | 2 << 14 | 1 << 9);
  // Five floats do not fit in the two upper bits, so the count is split: 5 = 1 * 4 + 1, which puts
  // 1 in bits 0-2 and 1 in bits 14-15. The two floats of the gosub above need bits 14-15 alone.
  EXPECT_EQ(c[1].aux, 2 << 3 | 1 | 1 << 14 | 3 << 9);
  // A bare return announces nothing, so its word is 0.
  EXPECT_EQ(c[2].aux, 0);
}

// ---- Standard error texts ------------------------------------------------------

TEST(StructuredAsm, StandardErrorTextsFormatWithTheirArguments) {
  // `args` of a table row has one letter for each argument: 's' is a string, any other letter is
  // passed as an integer. This ties the letters to the placeholders in the text, which nothing
  // checks at compile time.
  for (const StdErrorText& t : Asm_StandardErrorTable()) {
    std::vector<ErrArg> args;
    for (const char* k = t.args; *k; k++) args.push_back(*k == 's' ? Err_Arg("name") : Err_Arg(int64_t(42)));
    // The engine formats Shift-JIS, so the UTF-8 text of the table is converted first. A character
    // that cannot be converted must show up here rather than in a game; an empty result stops the
    // test.
    std::string sjis = Plat_Utf8ToSjis(t.utf8);
    ASSERT_FALSE(sjis.empty()) << t.code;
    char out[ERR_TEXT_SIZE];
    EXPECT_TRUE(Err_FormatChecked(out, sizeof out, sjis.c_str(), args.data(), int(args.size()))) << t.code;
    // A '%' in the output would mean a placeholder that was not filled. It also means that no
    // standard text may print a percent sign of its own.
    EXPECT_EQ(std::string(out).find('%'), std::string::npos) << t.code;
    std::string u8 = Plat_SjisToUtf8(out);
    // The values "name" and "42" must appear in the result, so a text that ignores one of its
    // argument kinds fails even though the formatting succeeded.
    for (const char* k = t.args; *k; k++) EXPECT_NE(u8.find(*k == 's' ? "name" : "42"), std::string::npos) << t.code;
  }
}

// Builds a game from the text and reads its error file back by hand, without the engine's loader.
// After the header come the records: a code of four bytes, low byte first, and a text ended by a
// zero byte. A file shorter than the header gives an empty list.
std::vector<ZteRecord> ErrorRecords(const std::string& text) {
  AsmFiles files = Harness_Files(text);
  std::vector<uint8_t>& zte = Harness_File(files, "ztbin\\zte.zbn");
  std::vector<ZteRecord> out;
  if (zte.size() < ZTE_HEADER_SIZE) return out;
  // The number of records stands at offset 8, low byte first. The top byte is widened to uint32_t
  // before the shift, because as an int a value of 128 or more would be shifted into the sign bit.
  uint32_t count = zte[8] | zte[9] << 8 | zte[10] << 16 | uint32_t(zte[11]) << 24;
  size_t pos = ZTE_HEADER_SIZE;
  // The second condition ends the loop when the file is shorter than its count claims, so the four
  // code bytes are not read past the end. The caller then sees fewer records than it expects.
  for (uint32_t i = 0; i < count && pos + 4 <= zte.size(); i++) {
    uint32_t code = zte[pos] | zte[pos + 1] << 8 | zte[pos + 2] << 16 | uint32_t(zte[pos + 3]) << 24;
    pos += 4;
    std::string text(reinterpret_cast<const char*>(zte.data() + pos));
    // The 1 skips the zero byte that ends the text; the next code follows directly, with no
    // padding.
    pos += text.size() + 1;
    out.push_back({code, text});
  }
  return out;
}

TEST(StructuredAsm, TheErrorFileHoldsTheStandardTextsUnlessTheGameGivesItsOwn) {
  size_t standard = Asm_StandardErrorTable().size();
  std::vector<ZteRecord> r = ErrorRecords(".script 0 \"a\"\nnop\n");
  ASSERT_EQ(r.size(), standard);
  EXPECT_EQ(r[0].code, Asm_StandardErrorTable()[0].code);
  EXPECT_EQ(r[0].text, Plat_Utf8ToSjis(Asm_StandardErrorTable()[0].utf8));
  r = ErrorRecords(".error 108180 \"mine %s\"\n.script 0 \"a\"\nnop\n");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].text, "mine %s");
  r = ErrorRecords(".errors standard\n.error 108180 \"mine %s\"\n.script 0 \"a\"\nnop\n");
  // The own record is added and does not take the place of a standard one, so the count is exactly
  // one higher. Only the order decides between two records of the same code.
  ASSERT_EQ(r.size(), standard + 1);
  EXPECT_EQ(r[0].text, "mine %s") << "the game's own text comes first and wins";
  EXPECT_TRUE(ErrorRecords(".errors none\n.script 0 \"a\"\nnop\n").empty());
}

// ---- Programs run through the engine ---------------------------------------------

struct StructuredRun : TaskRun {
  // Kept after Run because Int and Str look up variable names in it. TearDown and SetUp do not
  // rebuild the fixture object, so in the tests that loop, each round passes the same object to
  // Assemble again.
  AsmProgram program;

  // Assembles the text, writes the set and starts SYSTEM with the engine's
  // own handlers (command 53 included).
  int Run(const std::string& text) {
    // The result is 98 when the text does not assemble and 99 when the files cannot be written;
    // otherwise it is what Vm_SystemStart returns, where the tests expect 0. EXPECT_EQ does not
    // leave the function, and ASSERT_EQ cannot be used in one that returns a value, hence the
    // separate test of `error`.
    std::string error = Assemble(text, &program);
    EXPECT_EQ(error, "");
    if (!error.empty()) return 98;
    folder = std::make_unique<HarnessGameFolder>();
    if (!folder->Write(Asm_BuildFiles(program))) return 99;
    return Vm_SystemStart();
  }
  // Reads an element after the script has run. An unknown name fails the test and gives -999, so
  // the end iterator is not dereferenced.
  int64_t Int(const std::string& name, int64_t index = 0) {
    auto it = program.names.find(name);
    EXPECT_NE(it, program.names.end()) << name;
    return it == program.names.end() ? -999 : Var_GetInt(it->second, index);
  }
  // An unknown name and a null pointer both give "", since a std::string must not be built from
  // null. Unlike Int, this reports no failure itself; the caller's comparison does.
  std::string Str(const std::string& name) {
    auto it = program.names.find(name);
    const char* s = it == program.names.end() ? nullptr : Var_ElemGetString(it->second, 0);
    return s ? s : "";
  }
};

struct Program {
  const char* name;
  const char* text;   // after ".script 0" and "SYSTEM_START:"; ends waiting
  // The variables expected once the program waits. A name of "out" followed by one digit means
  // that element, so "out3" is out[3], and plain "out" is out[0].
  std::vector<std::pair<const char*, int64_t>> values;
};

// The text starts and ends with a line break, so it can be joined with other directives on both
// sides without running two lines together.
const char VARS[] = R"(
.var x 1000 int
.var y 1001 int
.var n 1002 int
.var sum 1003 int
.var out 1004 int[8]
.var i 1005 int
.var j 1006 int
.var s 1007 string
.var f 1008 float
)";

// The expected values tell apart paths that look alike. In the arithmetic program f is 0.7:
// without the word float, `f > 0.5` compares whole numbers and x stays 1, and `f * 10` gives 0
// where the float form gives 7. In the nested loops, break 2 leaves both loops in round 3 after
// adding 31 and 33, so n ends at 3 and not 4. The subs stand behind a jump to "after", so that
// control does not run into their bodies.
const Program PROGRAMS[] = {
    {"nested if, elseif and else", R"(
  i = 0
  while i < 6
    if i < 2
      if i == 0
        out[i] = 10
      else
        out[i] = 11
      endif
    elseif i == 2
      out[i] = 20
    elseif i < 5
      if i == 3
        out[i] = 30
      elseif i == 4
        out[i] = 40
      endif
    else
      out[i] = 50
    endif
    i += 1
  endwhile
)", {{"out", 10}, {"out1", 11}, {"out2", 20}, {"out3", 30}, {"out4", 40}, {"out5", 50}}},
    {"while with break and continue", R"(
  i = 0
  sum = 0
  while 1
    i += 1
    if i % 2 == 0
      continue
    endif
    if i > 9
      break
    endif
    sum += i
  endwhile
)", {{"sum", 1 + 3 + 5 + 7 + 9}, {"i", 11}}},
    {"counted loops, nested, with continue and break 2", R"(
  sum = 0
  n = 0
  repeat 4
    n += 1
    j = 0
    repeat 5
      j += 1
      if j == 2
        continue
      endif
      if n == 3
        if j == 4
          break 2
        endif
      endif
      sum += 10 * n + j
    endrepeat
  endrepeat
  x = 0
  repeat 0
    x = 1
  endrepeat
  y = 0
  repeat
    y += 1
    if y == 7
      break
    endif
  endrepeat
)", {{"sum", (11 + 13 + 14 + 15) + (21 + 23 + 24 + 25) + (31 + 33)}, {"n", 3}, {"x", 0}, {"y", 7}}},
    {"a while inside a counted loop and the reverse", R"(
  sum = 0
  repeat 3
    i = 0
    while i < 10
      i += 1
      if i == 3
        break
      endif
      sum += 1
    endwhile
  endrepeat
  n = 0
  while n < 2
    n += 1
    repeat 5
      sum += 100
      break
    endrepeat
  endwhile
  i = 0
  while 1
    repeat 3
      i += 1
      if i == 2
        break 2
      endif
    endrepeat
  endwhile
)", {{"sum", 6 + 200}, {"i", 2}}},
    {"integer and float arithmetic", R"(
  f = 0.7
  x = 1
  if f > 0.5
    x = 2
  endif
  if float f > 0.5
    y = 1
  endif
  n = float f * 10
  sum = f * 10
  i = 0
  while float i < f * 3
    i += 1
  endwhile
)", {{"x", 1}, {"y", 1}, {"n", 7}, {"sum", 0}, {"i", 3}}},
    {"calls with parameters and results", R"(
  call add(2, 40) -> x
  call divide(17, 5) -> y, n
  call greet("zt", 2.5) -> s
  call nothing()
  sum = 7
  jump label="after"

sub add(a, b) : int
  return a + b
endsub

sub divide(int a, int b) : int, int
  return a / b, a % b
endsub

sub greet(string who, float k) : string
  return "hi " + who + str(num(k * 2))
endsub

sub nothing()
  sum = 99
endsub

after:
)", {{"x", 42}, {"y", 3}, {"n", 2}, {"sum", 7}}},
    {"recursion", R"(
  call fact(10) -> x
  call fib(15) -> y
  call depth(60) -> n
  jump label="after"

sub fact(k) : int
  if k <= 1
    return 1
  endif
  call fact(k - 1) -> j
  return k * j
endsub

; Globals are shared by every level: what must survive a call travels
; as a parameter.
sub fib(k) : int
  if k < 2
    return k
  endif
  call fib(k - 1) -> i
  call fib_plus(k - 2, i) -> j
  return j
endsub

sub fib_plus(k, plus) : int
  call fib(k) -> i
  return i + plus
endsub

; Returns from inside a loop and a block at every level.
sub depth(k) : int
  repeat 2
    while 1
      if k == 0
        return 0
      endif
      call depth(k - 1) -> i
      return i + 1
    endwhile
  endrepeat
endsub

after:
)", {{"x", 3628800}, {"y", 610}, {"n", 60}}},
};

TEST_F(StructuredRun, ProgramsSetTheirVariables) {
  for (const Program& p : PROGRAMS) {
    SCOPED_TRACE(p.name);
    // gtest has already called SetUp once, so each round first tears down and then sets up again.
    // The calls stay paired, and gtest's own TearDown ends the last round. Each program thus
    // starts on a fresh engine state.
    TearDown();
    SetUp();
    // The added wait keeps SYSTEM alive after the program, so the variables and the task record
    // can still be read. One Frame must be enough to get there: the programs contain no wait of
    // their own.
    ASSERT_EQ(Run(std::string(VARS) + ".script 0 \"main.zts\"\nSYSTEM_START:\n" + p.text + "  wait frames=100000\n"), 0);
    Frame();
    EXPECT_FALSE(g_quitRequested) << ErrorText();
    for (auto& [name, value] : p.values) {
      std::string n = name;
      int64_t index = 0;
      // Only names longer than "out" itself are split. "out4" gives index 4 from its one digit,
      // which is enough for the eight elements declared in VARS.
      if (n.size() > 3 && n.rfind("out", 0) == 0) {
        index = n[3] - '0';
        n = "out";
      }
      EXPECT_EQ(Int(n, index), value) << name;
    }
    // At the wait each block, loop and call must have been left again. This catches a break,
    // continue or return that jumps to the right place but leaves a depth behind, as the recursion
    // program could with its returns from inside a repeat, a while and an if.
    TaskRecord* t = Task("SYSTEM");
    EXPECT_EQ(t->blockDepth, 0);
    EXPECT_EQ(t->loopDepth, 0);
    EXPECT_EQ(t->callDepth, 0);
  }
}

// What a routine sees of how it was called, and the caller of what came
// back: the given-flags of each kind (index 0: the kind has slots).
TEST_F(StructuredRun, GivenFlagsOfParametersAndResults) {
  ASSERT_EQ(Run(std::string(VARS) + R"(
.var any_given 56 int[17] keep
.var int_given 57 int[17] keep
.var float_given 58 int[17] keep
.var str_given 59 int[17] keep
.var any_back 63 int[17] keep
.var int_back 64 int[17] keep
.var a 1010 int[16]
.script 0 "main.zts"
SYSTEM_START:
  a[0] = int_given[0]
  gosub label="s", int1=5, int3=7, float1=2.5, str2="x"
  a[12] = int_back[1]
  a[13] = int_back[2]
  a[14] = any_back[1]
  a[15] = result_int[1]
  wait frames=100000
s:
  a[1] = int_given[0]
  a[2] = int_given[1]
  a[3] = int_given[2]
  a[4] = int_given[3]
  a[5] = int_given[4]
  a[6] = float_given[1]
  a[7] = str_given[1]
  a[8] = str_given[2]
  a[9] = any_given[2]
  a[10] = any_given[4]
  a[11] = param_int[3] + param_int[2]
  return int1=param_int[1] * 2
)"),
            0);
  Frame();
  EXPECT_FALSE(g_quitRequested) << ErrorText();
  // a[0] is read before the gosub, so nothing is given yet. The call gives slots 1 and 3 of the
  // integers but slot 2 of the strings: a[3] and a[7] are 0, a[8] is 1, and a[9] is 1 because
  // any_given[2] counts the string. a[11] is 7 + 0, as the integer slot not given reads 0. The
  // return gives one integer, 5 * 2, so a[12] and a[14] are 1, a[13] is 0 and a[15] is 10.
  const int64_t want[16] = {0, 1, 1, 0, 1, 0, 1, 0, 1, 1, 0, 7, 1, 0, 1, 10};
  for (int i = 0; i < 16; i++) EXPECT_EQ(Int("a", i), want[i]) << i;
}

TEST_F(StructuredRun, StringAndFloatResults) {
  ASSERT_EQ(Run(std::string(VARS) + R"(
.script 0 "main.zts"
SYSTEM_START:
  call greet("zt", 2.5) -> s, f
  wait frames=100000
sub greet(string who, float k) : string, float
  return "hi " + who, k * 2
endsub
)"),
            0);
  Frame();
  EXPECT_FALSE(g_quitRequested) << ErrorText();
  EXPECT_EQ(Str("s"), "hi zt");
  // Exact comparison is sound here because 2.5 and 5.0 have exact binary forms.
  EXPECT_EQ(Var_GetFloat(program.names["f"], 0), 5.0);
}

TEST_F(StructuredRun, RecursionStopsAtTheEnginesCallDepth) {
  // 63 nested calls run; the 64th is refused by the engine.
  for (int levels : {63, 64}) {
    SCOPED_TRACE(levels);
    TearDown();
    SetUp();
    // down(k) calls itself until k is 1, so down(63) nests exactly 63 calls, and each level adds 1
    // on the way back, which makes x equal to the number of levels.
    ASSERT_EQ(Run(std::string(TASK_TEST_ERRORS) + VARS + ".script 0 \"main.zts\"\nSYSTEM_START:\n  call down(" +
                  std::to_string(levels) + ") -> x\n  wait frames=100000\n"
                  "sub down(k) : int\n  if k == 1\n    return 1\n  endif\n  call down(k - 1) -> i\n"
                  "  return i + 1\nendsub\n"),
              0);
    Frame();
    if (levels == 63) {
      EXPECT_FALSE(g_quitRequested) << ErrorText();
      EXPECT_EQ(Int("x"), 63);
    } else {
      EXPECT_TRUE(g_quitRequested);
      EXPECT_EQ(ErrorText(), "DEEP gosub gosub 64");
    }
  }
}

// The scripts have no .error line, so the standard table is written into the game. Both commands
// assemble and fail only when they run; the label is joined from two strings, so it takes shape at
// run time.
TEST_F(StructuredRun, AGameWithoutItsOwnTextsShowsTheStandardOnes) {
  struct Case {
    const char* command;
    const char* text;
  } cases[] = {
      {"jump label=\"no\" + \"where\"", "ラベル[nowhere]が見つかりません。"},
      {"save file=\"a/b\"", "[save]\nファイル名[a/b]にフォルダの区切りは使えません。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    TearDown();
    SetUp();
    ASSERT_EQ(Run(std::string(".script 0 \"main.zts\"\nSYSTEM_START:\n  ") + c.command + "\n"), 0);
    Frame();
    EXPECT_TRUE(g_quitRequested);
    // The engine keeps its message in Shift-JIS while the expected texts are UTF-8. They are
    // searched for rather than compared whole, because the message also names the script, which is
    // checked separately.
    std::string text = Plat_SjisToUtf8(g_errorText);
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    EXPECT_NE(text.find("main.zts"), std::string::npos) << text;
  }
}

// The reference beside the tool holds one complete game between the lines
// "```zts" and "```": it assembles and runs.
TEST_F(StructuredRun, TheReferencesExampleGameRuns) {
  // Cuts the test data path at its last "/tests/" to get the root of the repository; the last one
  // counts, so a folder of that name higher up does no harm.
  std::string doc = std::string(ZT_TEST_DATA).substr(0, std::string(ZT_TEST_DATA).rfind("/tests/")) +
                    "/tools/ASSEMBLER.md";
  std::ifstream in(doc);
  ASSERT_TRUE(in) << doc;
  std::stringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  size_t start = text.find("```zts\n");
  ASSERT_NE(start, std::string::npos);
  // 7 is the length of the opening mark with its line break. The search for the closing mark must
  // start behind it, or it would find the opening one again.
  start += 7;
  size_t end = text.find("```", start);
  ASSERT_NE(end, std::string::npos);
  ASSERT_EQ(Run(text.substr(start, end - start)), 0);
  // The game gets at most 200 frames and may end sooner by itself. A quit is no failure here, so
  // the empty error text is what tells a normal end from an engine error.
  for (int i = 0; i < 200 && !g_quitRequested; i++) Frame();
  EXPECT_EQ(ErrorText(), "");
  EXPECT_EQ(Int("score"), 55);
  EXPECT_EQ(Str("verdict"), "fizzbuzz done");
}

}  // namespace
