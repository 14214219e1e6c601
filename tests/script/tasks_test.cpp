// The task scheduler run over assembled scripts: start-up of SYSTEM, the
// order of a pass, waits, the task commands, re-runs in the same frame,
// resume states and the location of reports.
#include <cstring>

#include "app/app.h"
#include "display/window.h"
#include "platform/plat_backend.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/thread/plat_thread.h"
#include "platform/window/plat_window.h"
#include "tests/script/task_test_util.h"

namespace {

using Trace = std::vector<int64_t>;

// Covers the label lookup at start-up and the simplest wait loop. The clock stays at 5000
// throughout, so the script advances by passes alone.
TEST_F(TaskRun, SystemStartRunsFromItsLabel) {
  ASSERT_EQ(Start(R"(
.script 0 "main.txt"
  let value=1
SYSTEM_START:
  let value=2
  wait frames=1
  let value=3
  wait frames=1
  jump label="SYSTEM_START"
)"), 0);
  TaskRecord* sys = Task("SYSTEM");
  ASSERT_NE(sys, nullptr);
  // "let value=1" is command 0 and the label stands before command 1, so the start leaves pc at 1
  // and the 1 is not traced. The start itself runs no command; the first frame does.
  EXPECT_EQ(sys->pc, 1u);
  Frame();
  EXPECT_EQ(g_trace, (Trace{2}));
  Frames(2);
  // Pass 2 goes on after the first wait and records 3. Pass 3 goes on after the second wait, jumps
  // back, records 2 and waits again.
  EXPECT_EQ(g_trace, (Trace{2, 3, 2}));
  // SetUp zeroes g_runPass and Frame adds one per pass, so the third frame's turn is stamped 3.
  EXPECT_EQ(sys->lastPass, 3);
  EXPECT_FALSE(g_quitRequested);
  EXPECT_EQ(g_curTask, nullptr) << "no task is current between passes";
}

// A failed start is told by its return value: 1 when the scripts or the label cannot be had, -1
// when there is no SYSTEM task to start.
TEST_F(TaskRun, SystemStartFailures) {
  struct Case {
    const char* name;
    const char* text;
    const char* dropFile;   // erased from the set
    bool dropSystem;        // the tree lacks SYSTEM
    int result;
    const char* error;
  } cases[] = {
      {"no label", ".script 0 \"main.txt\"\nother:\n  wait frames=1\n", nullptr, false, 1, "NOLABEL SYSTEM_START"},
      {"no labels file", ".script 0 \"main.txt\"\nSYSTEM_START:\n  wait frames=1\n", "ztbin\\ztl.zbn", false, 1,
       nullptr},
      {"no script file", ".script 0 \"main.txt\"\nSYSTEM_START:\n  wait frames=1\n", "ztbin\\ztt00000.zbn", false, 1,
       "DATA[ztbin\\ztt00000.zbn]"},
      {"no SYSTEM task", ".script 0 \"main.txt\"\nSYSTEM_START:\n  wait frames=1\n", nullptr, true, -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is already set up when the body begins, so each row tears down first. SetUp
    // alone would overwrite g_taskRoot while the old tree still exists, and would save the
    // recorder as the original handler of command 53.
    TearDown();
    SetUp();
    // Done by hand instead of through Start, because the set and the tree must be altered between
    // assembling and starting.
    AsmFiles files = Harness_Files(std::string(SCRIPT_TEST_ERRORS) + TASK_TEST_ERRORS + c.text);
    if (c.dropFile) std::erase_if(files, [&](auto& f) { return f.first == c.dropFile; });
    // SYSTEM is taken out of the tree that SetUp has just built; StartFiles does not build a new
    // one, so Vm_SystemStart finds it missing.
    if (c.dropSystem) {
      TreeNode* sys = Node("SYSTEM");
      Vm_DeleteTaskNode(sys);
      Vm_FreeDeletedTasks();
    }
    // StartFiles gives 99 when the folder cannot be written, a value no row expects, so a harness
    // failure cannot pass for a start failure.
    EXPECT_EQ(StartFiles(files), c.result);
    // Rows with a null error check the result alone.
    if (c.error) {
      EXPECT_EQ(ErrorText(), c.error);
    }
  }
}

// A wait given both limits needs both to be over. With "frames=2, ms=10" the second frame comes
// 100 ms later but is just one pass on, so the task still waits; the third frame releases it. A
// wait with no limit, or with zeros, does not end the turn, so both values appear in the first
// frame.
TEST_F(TaskRun, Waits) {
  // Each row: the wait, then per step the clock advance and the trace
  // length expected after one frame.
  struct Step {
    // Added to the clock before the frame, so the pass already sees the new time.
    uint32_t advanceMs;
    size_t traced;
  };
  struct Case {
    const char* wait;
    std::vector<Step> steps;
  } cases[] = {
      {"wait frames=1", {{0, 1}, {0, 2}}},
      {"wait frames=3", {{0, 1}, {0, 1}, {0, 1}, {0, 2}}},
      {"wait", {{0, 2}}},
      {"wait frames=0, ms=0", {{0, 2}}},
      {"wait ms=50", {{0, 1}, {49, 1}, {1, 2}}},
      {"wait frames=2, ms=10", {{0, 1}, {100, 1}, {0, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wait);
    TearDown();
    SetUp();
    // The long last wait keeps SYSTEM from running past its last command, which would be reported
    // as an error.
    ASSERT_EQ(Start(std::string(".script 0 \"main.txt\"\nSYSTEM_START:\n  let value=1\n  ") + c.wait +
                    "\n  let value=2\n  wait frames=100000\n"),
              0);
    // For "wait ms=50" the wait begins at 5000. At 5049 the trace still has one entry, and at 5050
    // it has two: reaching the deadline exactly is enough.
    for (const Step& s : c.steps) {
      Plat_ClockAdvance(s.advanceMs);
      Frame();
      EXPECT_EQ(g_trace.size(), s.traced);
    }
  }
}

// The clock is a 32-bit millisecond count that wraps, so a deadline can land on any value, 0
// included.
TEST_F(TaskRun, ADeadlineThatWrapsToZeroStillWaits) {
  ASSERT_EQ(Start(".script 0 \"main.txt\"\nSYSTEM_START:\n  wait ms=10\n  let value=1\n  wait frames=9\n"), 0);
  Plat_ClockSet(0xFFFFFFF6u);   // now + 10 wraps to exactly 0
  Frame();
  // The plain sum would be 0, so the stored deadline has to be moved off it. The next frame, at
  // the same clock value, must still find the task waiting.
  EXPECT_NE(Task("SYSTEM")->deadline, 0u);
  Frame();
  EXPECT_TRUE(g_trace.empty());
  // 0xFFFFFFF6 + 11 wraps to 1. That is one millisecond more than the wait asks for, which leaves
  // room for a deadline moved from 0 to 1.
  Plat_ClockAdvance(11);
  Frame();
  EXPECT_EQ(g_trace, (Trace{1}));
}

// Each task records its own number once per pass, so the trace reads as the running order. b and c
// share key 20 to show how a tie is settled, and d starts disabled.
const char ORDER_GAME[] = R"(
.script 0 "main.txt"
SYSTEM_START:
  task_start name="a", key=10, label="A"
  task_start name="b", key=20, label="B"
  task_start name="c", key=20, label="C"
  task_start name="d", key=50, enable1=1, enable2=2, label="D"
  wait frames=100000
A:
  let value=10
  wait frames=1
  jump label="A"
B:
  let value=20
  wait frames=1
  jump label="B"
C:
  let value=30
  wait frames=1
  jump label="C"
D:
  let value=40
  wait frames=1
  jump label="D"
)";

// Run order is from the highest key down. Among equal keys the one created last runs first, so c
// (30) comes before b (20).
TEST_F(TaskRun, HigherKeysRunFirstAndLaterEqualKeysBeforeEarlier) {
  ASSERT_EQ(Start(ORDER_GAME), 0);
  // SYSTEM stands at position 2 of 2 (after the group ""); the four new
  // tasks sort in before it, so position 1 is now a, which runs at once.
  Frame();
  EXPECT_EQ(g_trace, (Trace{10}));
  Frame();
  EXPECT_EQ(g_trace, (Trace{10, 30, 20, 10})) << "d has enable bytes 1 & 2 = 0";
  // 1 & 3 is 1, so d now takes part. Its key 50 puts it ahead of c, b and a, and since it has had
  // no turn yet it begins at its label with 40.
  Task("d")->enable2 = 3;
  Frame();
  EXPECT_EQ(g_trace, (Trace{10, 30, 20, 10, 40, 30, 20, 10}));
}

// The walk goes by position over the children counted when it began: a task
// created with a key below its creator's moves into a position still to come
// and runs in the same pass; one at or above it waits for the next pass.
TEST_F(TaskRun, TasksCreatedDuringAPassRunWhenTheirPositionIsStillAhead) {
  // When the pass begins SYSTEM is at position 2 and the group "" at 1. Key 200 or 100 places t at
  // position 3, behind the walk, so the first trace is empty. Key 5 places it at position 1, which
  // the walk reaches next.
  struct Case {
    const char* keys;   // task_start lines of SYSTEM (key 100)
    Trace first;        // the first frame
    Trace second;       // the second frame
  } cases[] = {
      {"  task_start name=\"t\", key=5, label=\"T\"\n", {5}, {5}},
      {"  task_start name=\"t\", key=200, label=\"T\"\n", {}, {200}},
      {"  task_start name=\"t\", key=100, label=\"T\"\n", {}, {100}},
      // Both sort below SYSTEM, but only one position (1) is left.
      {"  task_start name=\"t\", key=5, label=\"T\"\n  task_start name=\"u\", key=6, label=\"T\"\n", {5},
       {6, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    TearDown();
    SetUp();
    // task_info without a name asks about the running task, so T records its own key and the trace
    // tells which task ran. SYSTEM itself records nothing.
    ASSERT_EQ(Start(std::string(".var k 1000 int\n.script 0 \"main.txt\"\nSYSTEM_START:\n") + c.keys +
                    "  wait frames=100000\n"
                    "T:\n"
                    "  task_info out=k, key=1\n"
                    "  let value=k\n"
                    "  wait frames=1\n"
                    "  jump label=\"T\"\n"),
              0);
    Frame();
    EXPECT_EQ(g_trace, c.first);
    // Cleared so that the second frame is compared by itself.
    g_trace.clear();
    Frame();
    EXPECT_EQ(g_trace, c.second);
    EXPECT_FALSE(g_quitRequested) << ErrorText();
  }
}

// The operators work on the existing key, here 10, and the result is kept at 1 or more: 10 - 50
// gives 1, and so does 10 * 0. Division drops the fraction (10 / 3 is 3), and division by 0 leaves
// the key at 10.
TEST_F(TaskRun, KeyOperators) {
  struct Case {
    const char* change;
    int64_t key;
  } cases[] = {
      {"key=7", 7},   {"key+=5", 15}, {"key-=50", 1}, {"key*=0", 1},
      {"key*=3", 30}, {"key/=3", 3},  {"key/=0", 10}, {"key-=-4", 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    TearDown();
    SetUp();
    // The second task_start has no label. For a task that exists this changes the key; for a
    // missing one it is the NOTASK error of TaskCommandErrors.
    ASSERT_EQ(Start(std::string(".script 0 \"main.txt\"\nSYSTEM_START:\n"
                                "  task_start name=\"a\", key=10, label=\"A\"\n"
                                "  task_start name=\"a\", ") +
                    c.change + "\n  wait frames=100000\nA:\n  wait frames=100000\n"),
              0);
    Frame();
    ASSERT_NE(Node("a"), nullptr);
    // The tree node keeps the key in z, the value its siblings are sorted by.
    EXPECT_EQ(Node("a")->z, c.key);
    EXPECT_FALSE(g_quitRequested) << ErrorText();
  }
}

// In pass 2 SYSTEM runs first and asks for a re-run with stamp 15. The pass still goes on through
// 30, 20, 15 and 10; then the extra pass runs just the keys up to 15, giving 15 and 10 again.
TEST_F(TaskRun, RunNowRunsTheKeysAtOrBelowTheStampAgain) {
  ASSERT_EQ(Start(R"(
.script 0 "main.txt"
SYSTEM_START:
  task_start name="t30", key=30, label="T30"
  task_start name="t20", key=20, label="T20"
  task_start name="t15", key=15, label="T15"
  task_start name="t10", key=10, label="T10"
  wait frames=1
  task_start name="t15", key=15, now=1
  wait frames=100000
T30:
  let value=30
  wait frames=1
  jump label="T30"
T20:
  let value=20
  wait frames=1
  jump label="T20"
T15:
  let value=15
  wait frames=1
  jump label="T15"
T10:
  let value=10
  wait frames=1
  jump label="T10"
)"),
            0);
  Frame();
  EXPECT_EQ(g_trace, (Trace{10})) << "t10 took the position below SYSTEM";
  Frame();
  EXPECT_EQ(g_trace, (Trace{10, 30, 20, 15, 10, 15, 10}));
  // The first frame took one pass. The second took two, because Frame repeats while
  // g_rerunRequested is set.
  EXPECT_EQ(g_runPass, 3);
  EXPECT_EQ(g_resumeStamp, 0);
  EXPECT_EQ(Node("t15")->z, 15) << "with run-now the key is the stamp, not a new key";
}

// The digits in the parameter name are the slot index itself, so int1 goes to intSlots[1] and
// int10 to intSlots[10]. Slots not named stay 0, and a whole number given to a float slot is
// stored as a double.
TEST_F(TaskRun, TaskParametersAndSlots) {
  ASSERT_EQ(Start(R"(
.script 0 "main.txt"
SYSTEM_START:
  task_start name="a", key=10, label="A", int1=5, int10=-3, float2=7
  wait frames=100000
A:
  wait frames=100000
)"),
            0);
  Frame();
  TaskRecord* a = Task("a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->intSlots[1], 5);
  EXPECT_EQ(a->intSlots[2], 0);
  EXPECT_EQ(a->intSlots[10], -3);
  EXPECT_EQ(a->floatSlots[2], 7.0);
  // No enable bytes were given, so this checks that the defaults let a new task run.
  EXPECT_EQ(a->enable1 & a->enable2, 1);
}

// task_delete without a name means the running task, which here is SYSTEM, so it fails just as
// when SYSTEM is named. A name ending in "/" means a group, and grp does not exist in this tree.
TEST_F(TaskRun, TaskCommandErrors) {
  struct Case {
    const char* line;
    const char* error;
  } cases[] = {
      {"task_delete", "SYSTEMTASK task_delete"},
      {"task_delete name=\"SYSTEM\"", "SYSTEMTASK task_delete"},
      {"task_delete name=\"nope\"", "NOTASK task_delete nope"},
      {"task_start name=\"nope\", key=3", "NOTASK task_start nope"},
      {"task_start name=\"grp/\", label=\"A\"", "GROUP task_start grp"},
      {"task_start name=\"x\", label=\"nowhere\"", "NOLABEL nowhere"},
      {"wait frames=-1", "BELOW wait frames -1 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TearDown();
    SetUp();
    ASSERT_EQ(Start(std::string(".script 0 \"main.txt\"\nSYSTEM_START:\n  ") + c.line +
                    "\n  let value=1\n  wait frames=100000\nA:\n  wait frames=100000\n"),
              0);
    Frame();
    EXPECT_EQ(ErrorText(), c.error);
    EXPECT_TRUE(g_quitRequested) << "fatal";
    EXPECT_TRUE(g_trace.empty()) << "the failed command ended the turn";
    // A task_start that fails on its label must leave no task x behind in the tree.
    EXPECT_EQ(Node("x"), nullptr);
    EXPECT_NE(Node("SYSTEM"), nullptr);
  }
}

// A task that deletes itself, or the group it is in, ends its turn there, so the 2 is not traced.
// A task that deletes a sibling goes on with its next command.
TEST_F(TaskRun, DeletingTasksDuringAPass) {
  // In the group g the walk visits z (key 40, position 3), a (30, 2) and
  // b (20, 1). The walk goes on by position after a removal, so the task
  // that moved into the next position runs.
  struct Case {
    const char* name;
    const char* taskBody;   // the body of task "a"
    Trace trace;            // after three frames
    // Which nodes must be missing after the three frames.
    bool aGone, bGone, zGone, groupGone;
  } cases[] = {
      {"itself by name", "let value=1\n  task_delete name=\"g/a\"\n  let value=2\n", {1, 20, 20, 20}, true, false,
       false, false},
      {"itself without a name", "let value=1\n  task_delete\n  let value=2\n", {1, 20, 20, 20}, true, false, false,
       false},
      {"its own group", "let value=1\n  task_delete name=\"g/\"\n  let value=2\n", {1}, true, true, true, true},
      // a goes on; then position 1 holds a itself, whose turn finds it waiting.
      {"a later task", "let value=1\n  task_delete name=\"g/b\"\n  let value=2\n", {1, 2}, false, true, false,
       false},
      {"an earlier task", "let value=1\n  wait frames=1\n  task_delete name=\"g/z\"\n  wait frames=10\n",
       {1, 20, 20, 20}, false, false, true, false},
      // Both neighbours, before and after its own position, in one turn.
      {"both siblings", "let value=1\n  task_delete name=\"g/z\"\n  task_delete name=\"g/b\"\n  let value=2\n",
       {1, 2}, false, true, true, false},
      // Removing the later task b moves a down to position 1, which the walk
      // reaches next: a takes a second turn in the same pass, and its wait of
      // one pass is over there.
      {"a later task, then on", "let value=1\n  task_delete name=\"g/b\"\n  let value=2\n  wait frames=1\n"
       "  let value=3\n", {1, 2, 3}, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // The group must be there before SYSTEM runs, since task_start does not create one. Key 50
    // sorts it below SYSTEM (100), so the walk enters g in the same pass that fills it, and a
    // records its 1 in the first frame.
    TreeNode* g = Obj_Create(g_taskRoot, "g", 1, 50);
    ASSERT_NE(Obj_NewTaskPayload(g), nullptr);
    ASSERT_EQ(Start(std::string(R"(
.script 0 "main.txt"
SYSTEM_START:
  task_start name="g/a", key=30, label="A"
  task_start name="g/b", key=20, label="B"
  task_start name="g/z", key=40, label="Z"
  wait frames=100000
B:
  let value=20
  wait frames=1
  jump label="B"
Z:
  wait frames=100000
A:
  )") + c.taskBody + "  wait frames=100000\n"),
              0);
    Frames(3);
    // When a deletes itself, b still runs in each of the three frames, which gives the three 20s
    // after the 1.
    EXPECT_EQ(g_trace, c.trace);
    EXPECT_EQ(Node("g/a") == nullptr, c.aGone);
    EXPECT_EQ(Node("g/b") == nullptr, c.bGone);
    EXPECT_EQ(Node("g/z") == nullptr, c.zGone);
    EXPECT_EQ(Obj_FindByPath(g_taskRoot, "g", 1) == nullptr, c.groupGone);
    EXPECT_FALSE(g_quitRequested) << ErrorText();
  }
}

// Task a is parked inside a call from script 0 into script 1, so that its own script and line
// differ from those of its call site. The %line values fix the line numbers the answers are
// compared with.
TEST_F(TaskRun, TaskInfoSelectors) {
  ASSERT_EQ(Start(R"(
.var out 1000 int
.var text 1001 string
.var real 1002 float
.script 0 "main.txt"
SYSTEM_START:
  task_start name="a", key=25, enable1=3, label="A"
  wait frames=2
  task_info name="a", out=out, exists=1
  let value=out
  task_info name="a", out=out, key=1
  let value=out
  task_info name="a", out=out, enable1=1
  let value=out
  task_info name="a", out=out, call_depth=1
  let value=out
  task_info name="a", out=out, script=1
  let value=out
  task_info name="a", out=out, line=1
  let value=out
  task_info name="a", out=out, call_line=1
  let value=out
  task_info name="a", out=out, call_script=1
  let value=out
  task_info name="gone", out=out, key=1
  let value=out
  task_info out=out, line=1, %line=26
  let value=out
  task_info name="a", out=out, script=1, line=1
  let value=out
  task_info out=out, resume=1, call_script=1
  let value=out
  task_info name="a", out=out, call_script=1, call_line=1
  let value=out
  task_info name="a", out=out, resume=1, call_script=1, exists=1
  let value=out
  task_info name="gone", out=out, script_name=1
  let value=out
  task_info name="gone", out=text, key=1
  task_info name="gone", out=real, exists=1
  task_info name="a", out=text, call_script_name=1
  task_info name="a", out=out, script_name=1
  wait frames=100000
A:
  gosub label="sub", %aux=0, %line=71
.script 1 "sub.txt"
sub:
  wait frames=100000, %line=90
)"),
            0);
  // Starting values that no expected answer matches, so a write that did not happen would show.
  // They are set after Start, which loads the variables, and before the first command runs.
  Var_SetNumber(1000, 0, 77);
  Var_SetString(1001, 0, "old");
  Var_SetDouble(1002, 0, 2.5);
  // SYSTEM waits two passes, so its queries run in pass 3. Task a has by then made its call in
  // pass 1 and is waiting in sub.
  Frames(3);
  EXPECT_FALSE(g_quitRequested) << ErrorText();
  // The line of task a is the line of its last command (the wait); the call
  // site is line 71 of script 0; SYSTEM's own line is that of its command.
  // Selectors given together: line before script, call line before call
  // script, exists before everything; SYSTEM (no call) serves its own script
  // for call_script and not the resume state. A missing task writes the
  // output's own empty value whatever the selector.
  EXPECT_EQ(g_trace, (Trace{1, 25, 3, 1, 1, 90, 71, 0, 0, 26, 90, 0, 71, 1, 0}));
  // The caller's script name, not sub.txt, where a is standing.
  EXPECT_STREQ(Var_ElemGetString(1001, 0), "main.txt");
  EXPECT_EQ(Var_GetFloat(1002, 0), 0.0);
}

// The output is a string, so a selector that yields a number is reported as 101140 and leaves the
// text alone, while the resume state can be stored. That makes visible which selectors were
// served.
TEST_F(TaskRun, TaskInfoServesTheResumeStateAfterTheCallSiteScript) {
  struct Case {
    const char* info;
    uint32_t report;   // 0 for none
    bool resumeWritten;
  } cases[] = {
      // Inside a call: the call site's script goes to the output first (a
      // number into a string: reported), then the resume state.
      {"task_info name=\"a\", out=text, resume=1, call_script=1", 101140, true},
      // The script number comes first in the order and is the only one served.
      {"task_info name=\"a\", out=text, resume=1, script=1", 101140, false},
      {"task_info name=\"a\", out=text, resume=1", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info);
    TearDown();
    SetUp();
    // Forgets the report of the row before, so that an expected 0 really means no report.
    Var_ResetReportsForTest();
    ASSERT_EQ(Start(std::string(R"(
.var text 1001 string
.script 0 "main.txt"
SYSTEM_START:
  task_start name="a", key=25, label="A"
  wait frames=1
  )") + c.info + R"(
  wait frames=100000
A:
  gosub label="sub", %aux=0
.script 1 "sub.txt"
sub:
  wait frames=100000
)"),
              0);
    Var_SetString(1001, 0, "old");
    // Pass 1 brings a into sub and pass 2 runs the query.
    Frames(2);
    const char* text = Var_ElemGetString(1001, 0);
    ASSERT_NE(text, nullptr);
    // rfind with position 0 is a starts-with test. The eight bytes 1 to 8 are the marker that
    // opens a resume state.
    EXPECT_EQ(std::string(text).rfind("\x01\x02\x03\x04\x05\x06\x07\x08", 0) == 0, c.resumeWritten) << text;
    if (!c.resumeWritten) {
      EXPECT_STREQ(text, "old");
    }
    EXPECT_EQ(Var_LastReportForTest(), c.report);
  }
}

// ---- Resume states ------------------------------------------------------

TEST_F(TaskRun, ResumeStateCarriesAPositionToAnotherTask) {
  // u sorts above SYSTEM, so it first runs in the pass after its creation.
  ASSERT_EQ(Start(R"(
.var st 1000 string
.script 0 "main.txt"
SYSTEM_START:
  task_start name="t", key=5, label="T"
  wait frames=1
  task_info name="t", out=st, resume=1
  task_start name="u", key=300, label="U", resume=st
  wait frames=100000
T:
  let value=1
  wait frames=1
  let value=2
  wait frames=100000
U:
  let value=99
  wait frames=100000
)"),
            0);
  // t has key 5, below SYSTEM, so it runs in the pass that creates it and stops at its first wait.
  Frame();
  EXPECT_EQ(g_trace, (Trace{1}));
  // SYSTEM runs before t in this pass, so the state is taken while t still stands at "let
  // value=2". Only afterwards does t run that command itself.
  Frame();
  EXPECT_EQ(g_trace, (Trace{1, 2}));
  const char* st = Var_ElemGetString(1000, 0);
  ASSERT_NE(st, nullptr);
  // 8 for the marker, 3 * 2 for the depths and 3 * 8 for mark, pc and name length make 38; the
  // name follows without a terminator being counted.
  EXPECT_EQ(strlen(st), 38 + strlen("main.txt")) << "depth 0: marker, three depths, mark, pc, length";
  EXPECT_EQ(memcmp(st, "\x01\x02\x03\x04\x05\x06\x07\x08", 8), 0);
  // Since the state was taken t has run two commands, the let and the wait.
  EXPECT_EQ(Task("u")->pc, Task("t")->pc - 2) << "u stands where t stood";
  Frame();
  EXPECT_EQ(g_trace, (Trace{1, 2, 2})) << "u went on at t's position, not at its label";
  EXPECT_FALSE(g_quitRequested) << ErrorText();
}

// Writes the low 4 * n bits of v as n letters, highest first, with a for 0 up to p for 15:
// Letters(64, 2) is "ea". This is how a resume state spells its numbers.
std::string Letters(uint32_t v, int n) {
  std::string s;
  for (int i = n - 1; i >= 0; i--) s += char('a' + ((v >> (4 * i)) & 15));
  return s;
}

// Script 1 has two commands, so pc 1 is its last valid position and pc 2 is just past the end. The
// ten letters of second.txt enter the length sums below.
const char TWO_SCRIPTS[] = R"(
.script 0 "main.txt"
SYSTEM_START:
  wait frames=1
  wait frames=1
  wait frames=1
.script 1 "second.txt"
here:
  wait frames=1
  wait frames=1
)";

// A task with three blocks, two calls and two loops in script 1.
void FillDeep(TaskRecord* t) {
  // The values differ from field to field and frame to frame, so a swapped or shifted field shows
  // up after decoding.
  t->blockDepth = 3;
  for (int i = 0; i < 3; i++) *Vm_BlockFrame(t, i) = BlockFrame{uint8_t(i), uint32_t(10 + i), uint32_t(20 + i)};
  t->callDepth = 2;
  for (int i = 0; i < 2; i++) {
    GosubFrame* f = Vm_CallFrame(t, i);
    f->blockDepth = uint8_t(i + 1);
    f->loopDepth = uint8_t(i);
    f->returnPc = uint32_t(30 + i);
    f->returnScript = uint16_t(i);
  }
  t->loopDepth = 2;
  *Vm_LoopFrame(t, 0) = LoopFrame{1, 40, 41, 2, -1};
  *Vm_LoopFrame(t, 1) = LoopFrame{2, 42, 43, -5, 0x100000003LL};
  t->messageMark[0] = 0xDEADBEEF;
  t->pc = 1;
  // Script 1 must be loaded by now, so both callers run Scr_LoadScript(1) first.
  Vm_EnterScript(t, 1);
}

TEST_F(TaskRun, ResumeStateRoundTripAtDepth) {
  ASSERT_EQ(Start(TWO_SCRIPTS), 0);
  ASSERT_EQ(Scr_LoadScript(1), 1);
  TaskRecord* from = Task("SYSTEM");
  FillDeep(from);
  static char text[VM_RESUME_MAX];
  size_t n = Vm_EncodeResumeState(text, from);
  // A block frame takes 2 + 8 + 8 letters, a call frame 2 + 2 + 8 + 8 and a loop frame 2 + 4 * 8.
  // Each list is led by a two-letter depth. With the marker, the 24 letters of mark, pc and name
  // length, and the name, n is 210.
  EXPECT_EQ(n, 8 + 2 + 3 * 18 + 2 + 2 * 20 + 2 + 2 * 34 + 24 + strlen("second.txt"));

  TreeNode* node = Obj_Create(g_taskRoot, "to", 0, 1);
  TaskRecord* to = Obj_NewTaskPayload(node);
  // On success the decoder returns the number of characters it used; a refusal gives 0.
  ASSERT_EQ(Vm_DecodeResumeState(text, n, to), n);
  EXPECT_EQ(to->script, 1);
  // The state carries the script's name, and decoding has to resolve it and enter the script, not
  // merely store its number.
  EXPECT_EQ(to->code.commandCount, 2u);
  EXPECT_EQ(to->pc, 1u);
  EXPECT_EQ(to->messageMark[0], 0xDEADBEEFu);
  ASSERT_EQ(to->blockDepth, 3);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(to->blockFrames[i]->loopDepth, i);
    EXPECT_EQ(to->blockFrames[i]->head, uint32_t(10 + i));
    EXPECT_EQ(to->blockFrames[i]->endTarget, uint32_t(20 + i));
  }
  ASSERT_EQ(to->callDepth, 2);
  EXPECT_EQ(to->callFrames[1]->blockDepth, 2);
  EXPECT_EQ(to->callFrames[1]->returnPc, 31u);
  EXPECT_EQ(to->callFrames[1]->returnScript, 1);
  ASSERT_EQ(to->loopDepth, 2);
  EXPECT_EQ(to->loopFrames[0]->repeat, -1) << "sign-extended";
  EXPECT_EQ(to->loopFrames[1]->count, -5);
  // 0x100000003 is cut to its low 32 bits and comes back as 3. The -1 of the other loop survives
  // the same cut because the 32-bit value is sign-extended on reading.
  EXPECT_EQ(to->loopFrames[1]->repeat, 3) << "only the low 32 bits travel";
  EXPECT_EQ(to->loopFrames[1]->head, 42u);
}

// Decoding must be all or nothing: each broken text is refused with an error before the target
// task is touched. Every row except the empty and the cut ones alters a single field of a good
// text.
TEST_F(TaskRun, HostileResumeStatesChangeNothing) {
  ASSERT_EQ(Start(TWO_SCRIPTS), 0);
  ASSERT_EQ(Scr_LoadScript(1), 1);
  static char text[VM_RESUME_MAX];
  size_t n = Vm_EncodeResumeState(text, [] {
    TaskRecord* t = Task("SYSTEM");
    FillDeep(t);
    return t;
  }());
  const std::string good(text, n);
  const size_t afterBlocks = 8 + 2 + 3 * 18;
  const size_t afterCalls = afterBlocks + 2 + 2 * 20;
  const size_t afterLoops = afterCalls + 2 + 2 * 34;
  // The offsets come to 64, 106 and 176, so pc starts at 184, the name length at 192 and the name
  // at 200. A change in the format must be carried into these sums, or the rows would damage other
  // fields than they name.
  const size_t pcAt = afterLoops + 8;
  // Overwrites in place and keeps the length, so nothing after the field moves.
  auto replaced = [&](size_t at, const std::string& with) { return good.substr(0, at) + with + good.substr(at + with.size()); };
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  } cases[] = {
      {"no marker", "x" + good.substr(1), "RESUME"},
      {"empty", "", "RESUME"},
      {"cut in the blocks", good.substr(0, 30), "RESUME"},
      {"cut in the name", good.substr(0, n - 3), "RESUME"},
      {"a letter past p", replaced(12, "q"), "RESUME"},
      {"an upper-case letter", replaced(12, "A"), "RESUME"},
      {"block depth 64", replaced(8, Letters(64, 2)), "RESUME"},
      {"block depth 255", replaced(8, Letters(255, 2)), "RESUME"},
      {"call depth 64", replaced(afterBlocks, Letters(64, 2)), "RESUME"},
      {"loop depth 200", replaced(afterCalls, Letters(200, 2)), "RESUME"},
      {"a frame's loop depth 64", replaced(10, Letters(64, 2)), "RESUME"},
      {"return script past the list", replaced(afterBlocks + 2 + 12, Letters(7, 8)), "RESUME"},
      {"pc past the script", replaced(pcAt, Letters(2, 8)), "RESUME"},
      {"name length past 262", replaced(pcAt + 8, Letters(263, 8)), "RESUME"},
      {"name length past the text", replaced(pcAt + 8, Letters(11, 8)), "RESUME"},
      {"unknown script", replaced(pcAt + 16, "X"), "RESUMESCRIPT task_start Xecond.txt"},
  };
  // One task takes the whole series of texts. It runs no command, so the decoder is the one thing
  // that could change it.
  TreeNode* node = Obj_Create(g_taskRoot, "victim", 0, 1);
  TaskRecord* v = Obj_NewTaskPayload(node);
  AsmFiles errors = Harness_Files(std::string(SCRIPT_TEST_ERRORS) + TASK_TEST_ERRORS);
  const std::vector<uint8_t> zte = Harness_File(errors, "ztbin\\zte.zbn");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Err_ResetForTest();
    g_quitRequested = 0;
    // Loaded again after each reset, so that the message texts are there to be compared.
    Err_LoadMessageFile(zte.data(), uint32_t(zte.size()));
    // A byte copy of the record, frame pointers included, so even a newly attached frame would
    // count as a change.
    TaskRecord before = *v;
    EXPECT_EQ(Vm_DecodeResumeState(c.text.data(), c.text.size(), v), 0u);
    EXPECT_EQ(ErrorText(), c.error);
    EXPECT_EQ(memcmp(&before, v, sizeof before), 0) << "the task is unchanged";
  }
  // Shows that the refusals came from the damage, and that the refused texts left the task usable.
  EXPECT_EQ(Vm_DecodeResumeState(good.data(), good.size(), v), n) << "the good text still reads";
}

// ---- Reports, pc checks, pause, debug corners -----------------------------

TEST_F(TaskRun, ReportsShowTheRunningScriptAndLine) {
  ASSERT_EQ(Start(R"(
.script 0 "main.txt"
SYSTEM_START:
  gosub label="sub", %aux=0
.script 1 "sub.txt"
sub:
  wait frames=1
  task_delete name="nope", %line=42
)"),
            0);
  // Pass 1 makes the call and stops at the wait in sub; pass 2 runs the task_delete that fails.
  Frames(2);
  EXPECT_STREQ(g_errorScript, "sub.txt");
  EXPECT_EQ(g_errorLine, 42);
  // The raw text instead of ErrorText(), which would cut off the location prefix checked here.
  std::string text = g_errorText;
  EXPECT_NE(text.find("\nsub.txt\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n42 "), std::string::npos) << text;
  EXPECT_NE(text.find("NOTASK task_delete nope"), std::string::npos) << text;
}

// With no wait, jump or return at the end, pc reaches 2 in a script of two commands. The report
// names the data file of script 0, and the program is asked to quit.
TEST_F(TaskRun, ATaskThatRunsOffItsScriptStops) {
  ASSERT_EQ(Start(".script 0 \"main.txt\"\nSYSTEM_START:\n  let value=1\n  let value=2\n"), 0);
  Frame();
  EXPECT_EQ(g_trace, (Trace{1, 2}));
  EXPECT_EQ(ErrorText(), "DATA[ztbin\\ztt00000.zbn]");
  EXPECT_TRUE(g_quitRequested);
}

TEST_F(TaskRun, InactivePauseHoldsCommandsAndShiftsRunningTimerGroups) {
  ASSERT_EQ(Start(".script 0 \"main.txt\"\nSYSTEM_START:\n  let value=1\n  wait frames=100\n"), 0);
  // Equal starts for all groups, so that after the pause the groups can be told apart by whether
  // they moved.
  for (auto& s : g_timerGroupStart) s = 100;
  g_timerGroupRunning[2] = 0;
  g_runWhileInactive = 0;
  g_mainWindowActive = 0;
  // Takes the time of the pause from the clock, which SetUp put at 5000.
  Wnd_UpdateInactivePause();
  EXPECT_EQ(g_enginePaused, 1);
  EXPECT_EQ(g_pauseStart, 5000u);
  Plat_ClockAdvance(250);
  // The window gets the focus back while the pre-step waits: the command runs.
  g_mainWindowActive = 1;
  Frame();
  EXPECT_EQ(g_trace, (Trace{1}));
  EXPECT_EQ(g_enginePaused, 0);
  // 100 plus the 250 ms spent paused. Moving the start forward keeps the pause out of the group's
  // elapsed time.
  EXPECT_EQ(g_timerGroupStart[0], 350u);
  EXPECT_EQ(g_timerGroupStart[2], 100u) << "a stopped group keeps its start";
  EXPECT_EQ(g_timerGroupStart[3], 350u);
  // Put back so that the stopped group does not carry over into later tests.
  g_timerGroupRunning[2] = 1;
}

// The script jumps to itself without a wait, so the frame ends only because the corner check asks
// to quit.
TEST_F(TaskRun, DebugCornersAskToQuit) {
  ASSERT_EQ(Start(".script 0 \"main.txt\"\nSYSTEM_START:\n  jump label=\"SYSTEM_START\"\n"), 0);
  g_cfgDebugTools = 1;
  // The check reads the platform's desktop pointer: here the headless one,
  // led through the four corners, one point per sample.
  PlatDesktopMode m{};
  Plat_GetDesktopMode(&m);
  // The points lie up to 8 pixels from the edges, which must still count as a corner. The order is
  // top left, bottom left, top right, bottom right.
  Plat_HeadlessSetPointerPath({{0, 8}, {3, m.height - 9}, {m.width - 1, 0}, {m.width - 9, m.height - 1}});
  // Emptied so that the count below covers this frame's boxes alone.
  Plat_DialogLogClear();
  Frame();
  Plat_HeadlessSetPointerPath({});
  EXPECT_TRUE(g_quitRequested) << "the headless box answers Yes";
  // The pointer is sampled once per 1024 steps, so four corners take 4096.
  EXPECT_EQ(g_debugStepCount, 4 * 1024);
  ASSERT_EQ(Plat_DialogLog().size(), 1u);
  EXPECT_EQ(Plat_DialogLog()[0].caption, "[\x83\x66\x83\x6f\x83\x62\x83\x4f\x8b\x40\x94\x5c]");
  // The mask keeps the low byte, which holds the button set and the icon, and drops higher flags.
  EXPECT_EQ(Plat_DialogLog()[0].flags & 0xff, uint32_t(PLAT_MB_YESNO | PLAT_MB_ICONINFORMATION));
  EXPECT_EQ(g_debugCorners, 0);
}

// ---- The engine's frame tick --------------------------------------------

TEST_F(TaskRun, EngineFramesRunTheGame) {
  // SetUp froze the clock, but App_FrameTick is run here against real time.
  Plat_ClockSetManual(false);
  Plat_UseBackend(Plat_HeadlessBackend());
  Plat_SetMainThread();
  App_ResetForTest();
  App_InitLocks();
  ASSERT_EQ(App_CreateWindowRecords(), 0);
  ASSERT_EQ(Start(R"(
.var frames 1000 int
.var ticks 1001 int
.script 0 "main.txt"
SYSTEM_START:
  task_start name="counter", key=10, label="C"
each:
  let target=frames, value=frames+1
  wait frames=1
  jump label="each"
.script 1 "counter.txt"
C:
  loop_begin count=3, end=@ce
  let target=ticks, value=ticks+10
  wait frames=1
ce:
  loop_end
  return
)"),
            0);
  // A high rate keeps each tick short, so ten of them take little time.
  g_fps = 1000;
  for (int i = 0; i < 10; i++) ASSERT_EQ(App_FrameTick(), 0) << ErrorText();
  // One pass per tick, as nothing here asks for a re-run.
  EXPECT_EQ(g_runPass, 10);
  EXPECT_EQ(Var_GetInt(1000, 0), 10);
  // The counter adds 10 in each of its three loop rounds, in passes 1 to 3. Pass 4 finds the loop
  // finished and runs the return.
  EXPECT_EQ(Var_GetInt(1001, 0), 30);
  EXPECT_EQ(Node("counter"), nullptr) << "its top-level return ended it";
  Wnd_DestroyAll();
  PlatMsg m;
  // Removes the messages left over from the destroyed windows, so that they do not reach a later
  // test.
  while (Plat_PeekMessage(&m, true)) {
  }
  App_DeleteLocks();
  App_ResetForTest();
}

}  // namespace
