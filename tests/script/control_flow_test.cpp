// Blocks, loops, jumps, calls and returns run as small programs; each leaves
// a trace of recorded values and the task's depths.
#include <cstring>

#include "script/control_flow.h"
#include "tests/script/task_test_util.h"

namespace {

using Trace = std::vector<int64_t>;

// One table row: a program and the state it must leave behind. A let without a target adds its
// value to the trace, while a let with target=i only writes the variable, so the trace shows just
// the values a program chose to record.
struct Program {
  const char* name;
  std::string body;   // script 0 after "SYSTEM_START:"; ends in a long wait
  Trace trace;        // after one frame
  // Depths left on the SYSTEM task after that frame. A program that closes what it opened ends at
  // 0, 0, 0; only the rows that jump out of open structures leave something here.
  int blocks, loops, calls;
};

// The declaration goes in front of the script text, so x already holds its value when SYSTEM_START
// runs and picks the branch of IF_CHAIN.
std::string WithX(int x, const char* body) { return ".var x 1000 int = " + std::to_string(x) + "\n" + body; }

// The assembler lays the chain out as the handlers expect (44 next/end,
// 45, 11 with its next, a plain 11 for else, 48).
const char IF_CHAIN[] = R"(
  if x == 1
    let value=1
  elseif x == 2
    let value=2
  else
    let value=3
  endif
  let value=9
)";

// The two jump rows with non-zero depths need working out. In "a jump in a call" two blocks are
// open when sub is called and the label states block=1, so the depth becomes 2 + 1 = 3 with one
// call still open. In "a jump takes the label's depths" no call is open, so the label's own
// figures replace the current ones: the open block is dropped (0) and loop=1 stands.
const Program PROGRAMS[] = {
    {"false block without else continues at its end", R"(
  block_begin cond=0, next=#0, end=@e
  let value=1
e:
  block_end
  let value=2
)", {2}, 0, 0, 0},
    {"true block runs its body", R"(
  block_begin cond=5, next=#0, end=@e
  let value=1
e:
  block_end
  let value=2
)", {1, 2}, 0, 0, 0},
    {"while through continue", R"(
  let target=i, value=0
  while i < 3
    let target=i, value=i+1
    let value=i
  endwhile
  let value=9
)", {1, 2, 3, 9}, 0, 0, 0},
    {"break 2 leaves both blocks", R"(
  block_begin cond=1, next=#0, end=@e1
  block_begin cond=1, next=#0, end=@e2
  block_break n=2
  let value=1
e2:
  block_end
  let value=2
e1:
  block_end
  let value=3
)", {3}, 0, 0, 0},
    {"break 1 leaves the inner block", R"(
  block_begin cond=1, next=#0, end=@e1
  block_begin cond=1, next=#0, end=@e2
  block_break
  let value=1
e2:
  block_end
  let value=2
e1:
  block_end
  let value=3
)", {2, 3}, 0, 0, 0},
    {"break 0 does nothing", R"(
  block_begin cond=1, next=#0, end=@e
  block_break n=0
  let value=1
e:
  block_end
)", {1}, 0, 0, 0},
    {"loop of 3", R"(
  loop_begin count=3, end=@le
  let value=1
le:
  loop_end
  let value=9
)", {1, 1, 1, 9}, 0, 0, 0},
    {"loop of 0 never runs", R"(
  loop_begin count=0, end=@le
  let value=1
le:
  loop_end
  let value=9
)", {9}, 0, 0, 0},
    {"endless loop until a break inside a block", R"(
  let target=i, value=0
  loop_begin count=-1, end=@le
  let target=i, value=i+1
  let value=i
  block_begin cond=i==4, next=#0, end=@be
  loop_break
be:
  block_end
le:
  loop_end
  let value=9
)", {1, 2, 3, 4, 9}, 0, 0, 0},
    {"loop continue skips the rest of a pass", R"(
  let target=i, value=0
  loop_begin count=3, end=@le
  let target=i, value=i+1
  block_begin cond=i==2, next=#0, end=@be
  loop_continue
be:
  block_end
  let value=i
le:
  loop_end
  let value=9
)", {1, 3, 9}, 0, 0, 0},
    {"break 2 out of nested loops", R"(
  loop_begin count=5, end=@o
  loop_begin count=5, end=@i
  let value=1
  loop_break n=2
i:
  loop_end
o:
  loop_end
  let value=9
)", {1, 9}, 0, 0, 0},
    {"nested loops multiply", R"(
  loop_begin count=2, end=@o
  loop_begin count=3, end=@i
  let value=1
i:
  loop_end
  let value=2
o:
  loop_end
)", {1, 1, 1, 2, 1, 1, 1, 2}, 0, 0, 0},
    {"call and return", R"(
  gosub label="sub"
  let value=2
  wait frames=100000
sub:
  let value=1
  return
)", {1, 2}, 0, 0, 0},
    {"call into another script and back", R"(
  gosub label="far"
  let value=2
  wait frames=100000
.script 1 "far.txt"
far:
  let value=1
  return
)", {1, 2}, 0, 0, 0},
    {"call by a computed name", R"(
  let target=i, value=2
  gosub label="sub" + str(i)
  let value=9
  wait frames=100000
sub1:
  let value=1
  return
sub2:
  let value=2
  return
)", {2, 9}, 0, 0, 0},
    {"a jump in a call adds the caller's depths", R"(
  block_begin cond=1, next=#0, end=@x1
  block_begin cond=1, next=#0, end=@x2
  gosub label="sub"
x2:
  block_end
x1:
  block_end
sub:
  jump label="inner"
inner: block=1
  let value=1
)", {1}, 3, 0, 1},
    {"a jump takes the label's depths", R"(
  block_begin cond=1, next=#0, end=@x
  loop_begin count=2, end=@y
  jump label="out"
y:
  loop_end
x:
  block_end
out: loop=1
  let value=1
)", {1}, 0, 1, 0},
    {"a jump by a computed name", R"(
  let target=i, value=3
  jump label="to" + str(i)
to2:
  let value=2
to3:
  let value=3
)", {3}, 0, 0, 0},
};

TEST_F(TaskRun, Programs) {
  for (const Program& p : PROGRAMS) {
    SCOPED_TRACE(p.name);
    // All rows share one test body, so the fixture is rebuilt by hand for each. Tearing down first
    // pairs with the SetUp the framework ran before the body, and the last SetUp is matched by the
    // framework's own TearDown.
    TearDown();
    SetUp();
    std::string text = ".var i 1001 int\n.script 0 \"main.txt\"\nSYSTEM_START:\n" + p.body;
    // Script 0's part ends in a long wait.
    size_t other = text.find(".script 1");
    // The wait outlasts the single frame run below, so SYSTEM is still there, with its depths
    // intact, when they are checked.
    std::string tail = "  wait frames=100000\n";
    // Text from ".script 1" on belongs to the other script, so the wait is inserted before it.
    // Appended at the very end it would fall into script 1 and leave script 0 without it.
    text = other == std::string::npos ? text + tail : text.substr(0, other) + tail + text.substr(other);
    ASSERT_EQ(Start(text), 0);
    Frame();
    EXPECT_EQ(g_trace, p.trace);
    TaskRecord* sys = Task("SYSTEM");
    EXPECT_EQ(sys->blockDepth, p.blocks);
    EXPECT_EQ(sys->loopDepth, p.loops);
    EXPECT_EQ(sys->callDepth, p.calls);
    EXPECT_FALSE(g_quitRequested) << ErrorText();
  }
}

// Each branch records its own number, so x = 1, 2 and 3 take the if, else-if and else branches and
// record x itself. The 9 after endif shows that all three paths meet again, and a block depth of 0
// that the chain was closed.
TEST_F(TaskRun, IfElseIfElseTakesOneBranch) {
  for (int x : {1, 2, 3}) {
    SCOPED_TRACE(x);
    TearDown();
    SetUp();
    ASSERT_EQ(Start(WithX(x, ".script 0 \"main.txt\"\nSYSTEM_START:\n") + IF_CHAIN + "  wait frames=100000\n"), 0);
    Frame();
    EXPECT_EQ(g_trace, (Trace{x, 9}));
    EXPECT_EQ(Task("SYSTEM")->blockDepth, 0);
  }
}

// Call with integer parameters 1 and 3 given and 2 absent, a float and a
// string; the callee returns an integer and a string.
TEST_F(TaskRun, CallParametersAndReturnValues) {
  // The assembler packs the counts: 3 integers, 1 float, 1 string.
  ASSERT_EQ(Start(".script 0 \"main.txt\"\nSYSTEM_START:\n"
                  "  gosub label=\"sub\", int1=5, int3=7, float1=2.5, str1=\"hey\"\n"
                  "  let value=9\n  wait frames=100000\n"
                  "sub:\n  wait frames=1\n  return int1=42, str1=\"back\"\n"),
            0);
  // The callee waits for one frame before it returns, which keeps its call frame open for the
  // checks on the parameters.
  Frame();
  TaskRecord* t = Task("SYSTEM");
  ASSERT_EQ(t->callDepth, 1);
  // Frames are indexed by call depth: 0 is the top level, 1 the first call. Values inside a frame
  // are numbered from 1 as in the script, but the "given" flags start at 0, so int3 is
  // intParams[3] with intParamGiven[2].
  const GosubFrame* callee = t->callFrames[1];
  EXPECT_EQ(callee->intParamCount, 3);
  EXPECT_EQ(callee->floatParamCount, 1);
  EXPECT_EQ(callee->stringParamCount, 1);
  EXPECT_EQ(callee->intParams[1], 5);
  // An absent parameter below the highest one given still counts towards the 3, reads as 0 and is
  // told apart from a real 0 only by its flag.
  EXPECT_EQ(callee->intParams[2], 0);
  EXPECT_EQ(callee->intParams[3], 7);
  EXPECT_EQ(callee->intParamGiven[0], 1);
  EXPECT_EQ(callee->intParamGiven[1], 0);
  EXPECT_EQ(callee->intParamGiven[2], 1);
  EXPECT_EQ(callee->floatParams[1], 2.5);
  EXPECT_STREQ(callee->stringParams[1], "hey");
  // The return position is kept in the caller's frame, not the callee's: gosub is instruction 0,
  // so execution resumes at 1, the let that records 9.
  EXPECT_EQ(t->callFrames[0]->returnPc, 1u);
  Frame();
  EXPECT_EQ(t->callDepth, 0);
  EXPECT_EQ(g_trace, (Trace{9}));
  // Return values are delivered into the caller's frame, so they can still be read after the
  // callee's frame is closed and the depth is back at 0.
  const GosubFrame* top = t->callFrames[0];
  EXPECT_EQ(top->intReturnCount, 1);
  EXPECT_EQ(top->intReturns[1], 42);
  EXPECT_EQ(top->intReturnGiven[0], 1);
  EXPECT_STREQ(top->stringReturns[1], "back");
  EXPECT_FALSE(g_quitRequested) << ErrorText();
}

TEST_F(TaskRun, CountsAbove16AreCutToTheFrame) {
  // 31 integers, 31 floats and 31 strings announced; 16 slots each.
  const int aux = 31 << 3 | 7 | 3 << 14 | 31 << 9;
  // The explicit %aux takes the place of the counts that would follow from int16 alone. Its value
  // is 65279: one count lies in bits 3 to 7, one in bits 9 to 13, and the third is split, with its
  // low three bits at 0 to 2 and its upper two at 14 and 15.
  ASSERT_EQ(Start(".script 0 \"main.txt\"\nSYSTEM_START:\n  gosub label=\"sub\", int16=4, %aux=" +
                  std::to_string(aux) + "\nsub:\n  wait frames=100000\n"),
            0);
  Frame();
  const GosubFrame* callee = Task("SYSTEM")->callFrames[1];
  EXPECT_EQ(callee->intParamCount, 16);
  EXPECT_EQ(callee->floatParamCount, 16);
  EXPECT_EQ(callee->stringParamCount, 16);
  // Slots run from 1 to 16, so the cut must still let the last one through.
  EXPECT_EQ(callee->intParams[16], 4);
  EXPECT_FALSE(g_quitRequested) << ErrorText();
}

// A return with no call open simply ends a task other than SYSTEM: its node goes away, the let
// after the return never runs and no error is raised. The same return in SYSTEM is refused, as
// StructureErrors checks.
TEST_F(TaskRun, ReturnAtTheTopLevelEndsATask) {
  ASSERT_EQ(Start(R"(
.script 0 "main.txt"
SYSTEM_START:
  task_start name="t", key=5, label="T"
  wait frames=100000
T:
  let value=1
  return
  let value=2
)"),
            0);
  Frames(2);
  EXPECT_EQ(g_trace, (Trace{1}));
  EXPECT_EQ(Node("t"), nullptr);
  EXPECT_FALSE(g_quitRequested) << ErrorText();
}

std::string Repeat(const std::string& line, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += line;
  return s;
}

// A refused instruction must report its exact error, request the quit and leave the depths as they
// were. "break 2 in one block" therefore keeps its one block instead of leaving it halfway. The
// limit is 63 open levels: with 64 begins the last is refused at depth 63. A jump is measured by
// the sum, so 2 caller blocks plus block=62 make 64 and are refused, with the depth still 2.
TEST_F(TaskRun, StructureErrors) {
  struct Case {
    const char* name;
    std::string body;
    const char* error;
    int blocks, loops, calls;   // after the refusal
  } cases[] = {
      {"block end outside a block", "  block_end\n", "STRUCT block_end block_end block_begin", 0, 0, 0},
      {"branch end outside a block", "  block_jump_end\n", "STRUCT block_jump_end block_jump_end block_begin", 0, 0,
       0},
      {"else-if outside a block", "  block_else_if cond=1\n", "STRUCT block_else_if block_else_if block_begin", 0,
       0, 0},
      {"break 2 in one block", "  block_begin cond=1, next=#0, end=#0\n  block_break n=2\n",
       "STRUCT block_break block_break block_begin", 1, 0, 0},
      {"continue outside a block", "  block_continue\n", "STRUCT block_continue block_continue block_begin", 0, 0,
       0},
      {"loop break outside a loop", "  loop_break\n", "STRUCT loop_break loop_break loop_begin", 0, 0, 0},
      {"loop continue 2 in one loop", "  loop_begin count=2, end=#0\n  loop_continue n=2\n",
       "STRUCT loop_continue loop_continue loop_begin", 0, 1, 0},
      {"loop end outside a loop", "  loop_end\n", "LOOPEND", 0, 0, 0},
      {"return at the top of SYSTEM", "  return\n", "STRUCT return return gosub", 0, 0, 0},
      {"jump to a missing label", "  jump label=\"nowhere\"\n", "NOLABEL nowhere", 0, 0, 0},
      {"call to a missing label", "  gosub label=\"nowhere\"\n", "NOLABEL nowhere", 0, 0, 0},
      {"64 blocks", Repeat("  block_begin cond=1, next=#0, end=#0\n", 64), "DEEP block_begin block_begin 64", 63, 0,
       0},
      {"64 loops", Repeat("  loop_begin count=1, end=#0\n", 64), "DEEP loop_begin loop_begin 64", 0, 63, 0},
      {"64 calls", "  gosub label=\"rec\"\nrec:\n  gosub label=\"rec\"\n",
       "DEEP gosub gosub 64", 0, 0, 63},
      {"a jump past 63 blocks", Repeat("  block_begin cond=1, next=#0, end=#0\n", 2) +
                                    "  gosub label=\"sub\"\nsub:\n  jump label=\"deep\"\ndeep: block=62\n",
       "DEEP block_begin block_begin 64", 2, 0, 1},
      {"a jump past 63 loops", "  jump label=\"deep\"\ndeep: loop=64\n", "DEEP loop_begin loop_begin 64", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // The let after the body is a tripwire: if the faulty instruction were passed over, or a too
    // deep jump taken, 1 would appear in the trace, which must stay empty.
    ASSERT_EQ(Start(".script 0 \"main.txt\"\nSYSTEM_START:\n" + c.body + "  let value=1\n  wait frames=9\n"), 0);
    Frame();
    EXPECT_EQ(ErrorText(), c.error);
    EXPECT_TRUE(g_quitRequested);
    EXPECT_TRUE(g_trace.empty());
    TaskRecord* t = Task("SYSTEM");
    EXPECT_EQ(t->blockDepth, c.blocks);
    EXPECT_EQ(t->loopDepth, c.loops);
    EXPECT_EQ(t->callDepth, c.calls);
  }
}

// Ending a message and resetting the text fall in different turns. The first frame calls the end
// hook and only marks the reset as pending; the second performs it, clears the mark and goes on to
// the let.
TEST_F(TaskRun, EndOfMessageYieldsAndResetsTheTextAtTheNextTurn) {
  // Static counters can be reached by lambdas without captures. They keep their values between
  // runs of the test, hence the explicit zeroing.
  static int ended, resets;
  ended = resets = 0;
  g_vmTextEndMessage = [] { ended++; };
  g_vmTextReset = [] { resets++; };
  ASSERT_EQ(Start(".script 0 \"main.txt\"\nSYSTEM_START:\n  end mark=#77\n  let value=1\n  wait frames=9\n"), 0);
  Frame();
  TaskRecord* t = Task("SYSTEM");
  EXPECT_TRUE(g_trace.empty()) << "the turn ended";
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(resets, 0);
  EXPECT_EQ(t->textResetPending, 1);
  EXPECT_EQ(t->messageMark[1], 77u) << "the descriptor's length word";
  EXPECT_EQ(t->messageMark[0] & 0xff, 0u) << "parameter id 0";
  Frame();
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(t->textResetPending, 0);
  EXPECT_EQ(g_trace, (Trace{1}));
  // The hooks are globals and would otherwise stay installed for later tests in the same process.
  g_vmTextEndMessage = nullptr;
  g_vmTextReset = nullptr;
}

// The cursor is requested only when mouse_keys changes. Going from 1 to 0 sends one request, the
// repeated 0 sends none, and the return to 1 after the wait sends the second.
TEST_F(TaskRun, RunModesAndTheCursorRequest) {
  static std::vector<int> requests;
  requests.clear();
  g_vmCursorRequest = [](int show) { requests.push_back(show); };
  // All modes must start at 1, or the first instruction would change nothing and send no cursor
  // request.
  g_cfgKeysOn = g_cfgJoystickOn = g_cfgMouseKeysOn = 1;
  ASSERT_EQ(Start(R"(
.script 0 "main.txt"
SYSTEM_START:
  set_run_modes keys=0, joystick=0, mouse_keys=0
  set_run_modes mouse_keys=0
  wait frames=1
  set_run_modes mouse_keys=1
  wait frames=9
)"),
            0);
  Frame();
  EXPECT_EQ(g_cfgKeysOn, 0);
  EXPECT_EQ(g_cfgJoystickOn, 0);
  EXPECT_EQ(g_cfgMouseKeysOn, 0);
  EXPECT_EQ(requests, (std::vector<int>{0}));
  Frame();
  EXPECT_EQ(requests, (std::vector<int>{0, 1}));
  g_vmCursorRequest = nullptr;
  g_cfgKeysOn = g_cfgJoystickOn = g_cfgMouseKeysOn = 1;
}

}  // namespace
