// Commands 89, 90 and 91 through compiled scripts, on a sound tree of the
// test's own (no thread: queued commands are drained by the test).
#include "media/sound_cmd.h"

#include <gtest/gtest.h>

#include <string>

#include "core/app.h"
#include "core/err.h"
#include "core/obj_tree.h"
#include "media/sound.h"
#include "media/sound_object.h"
#include "platform/dialog/plat_dialog.h"
#include "script/args.h"
#include "script/script_files.h"
#include "script/var.h"
#include "tests/media/sound_test_support.h"
#include "tests/support/script_harness.h"

namespace {

// The ids repeat the numbers in the .var lines of TEXT, so a change to one side needs the same
// change on the other.
enum : uint32_t { I = 1000, F = 1001, S = 1002 };

// Heads each program that Load assembles. It ends on the start label, so the lines a test appends
// become the commands of script 0, the first at index 0. The error texts are short marks that the
// tests search for in the dialog log.
const char TEXT[] = R"(
.error 100010 "MEMORY"
.error 101140 "WRONGTYPE"
.error 101292 "GROUPFILE %s"
.vartable max=1100
.var i 1000 int[1]
.var f 1001 float[1]
.var s 1002 string[1]
.script 0 "main.txt"
start:
)";

class SoundCmd : public ::testing::Test {
 protected:
  void SetUp() override {
    Harness_Reset();
    Obj_BuildPathTable();
    Plat_DialogLogClear();
    g_quitRequested = 0;
    g_soundThreadState = 0xff;
    // The setting is global and SoundOffDoesNothing clears it, so TearDown puts the saved value
    // back.
    savedSoundOn = g_cfgSoundOn;
    g_cfgSoundOn = 1;
    ASSERT_EQ(Snd_InitQueue(), 0);
    // The root is built by hand, zeroed so that it starts without children, and TearDown has to
    // free it by hand as well.
    g_soundRoot = static_cast<TreeNode*>(Mem_AllocZero(sizeof(TreeNode)));
    Obj_NewSoundPayload(g_soundRoot);
    // Names in a script are relative to this base: name="a" is the node "S0/a", which is the path
    // the tests look up.
    strcpy(g_soundNameBase, "S0");
    s0 = Obj_Create(g_soundRoot, "S0", 1, 1);
    Obj_NewSoundPayload(s0);
  }
  void TearDown() override {
    // The queue is emptied while the tree still stands, before the nodes go. The root goes last,
    // its payload ahead of the node that points to it.
    Snd_DrainCommands();
    while (g_soundRoot->firstChild) DeleteTree(g_soundRoot->firstChild);
    Obj_FreeSoundPayload(static_cast<SoundObject*>(g_soundRoot->payload));
    Obj_FreeNode(g_soundRoot);
    g_soundRoot = nullptr;
    g_cfgSoundOn = savedSoundOn;
    g_quitRequested = 0;
    Harness_Reset();
  }
  // Children go before their parent. The loop reads firstChild afresh after each deletion, so it
  // ends because Snd_DeleteObject unlinks the node it frees.
  static void DeleteTree(TreeNode* n) {
    while (n->firstChild) DeleteTree(n->firstChild);
    Snd_DeleteObject(n);
  }
  // Assembles TEXT plus the given lines and installs the result without running it, which leaves a
  // test room to preset variables before Harness_Run.
  bool Load(const std::string& lines) {
    AsmProgram p;
    std::string error;
    if (!Asm_Assemble(std::string(TEXT) + lines + "\n", Harness_CommandTable(), &p, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    AsmFiles files = Asm_BuildFiles(p);
    EXPECT_EQ(Harness_Install(files), 0);
    g_quitRequested = 0;
    return true;
  }
  // Runs the first command of the line. A failed load gives -99, which cannot be mistaken for the
  // 0 or -1 that the tests expect from a command.
  int Run(const std::string& line) { return Load(line) ? Harness_Run(0, 0) : -99; }
  TreeNode* Find(const char* path, int mode = 2) { return Obj_FindByPath(g_soundRoot, path, mode); }
  static SoundObject* Obj(TreeNode* n) { return static_cast<SoundObject*>(n->payload); }
  TreeNode* s0 = nullptr;
  uint8_t savedSoundOn = 0;
};

TEST_F(SoundCmd, CreatesOnlyWhatTheParametersAsk) {
  EXPECT_EQ(Run("sound_object name=\"a\", volume=10"), 0);   // plain name without a file
  EXPECT_EQ(Find("S0/a"), nullptr);
  EXPECT_EQ(Run("sound_object name=\"g/\", volume=100"), 0);  // a group is made
  TreeNode* g = Find("S0/g", 1);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->group, 1);
  // The volume reaches the payload through the queue, so it is read after the drain.
  Snd_DrainCommands();
  EXPECT_EQ(Obj(g)->volume, 100);
  EXPECT_TRUE(Plat_DialogLog().empty());
  // The refusal comes before anything is built: the result is -1, no node "h" exists, and the %s
  // of the message holds the command name.
  EXPECT_EQ(Run("sound_object name=\"h/\", file=\"x.wav\""), -1);   // a group with a file
  EXPECT_EQ(Find("S0/h", 1), nullptr);
  ASSERT_FALSE(Plat_DialogLog().empty());
  EXPECT_NE(Plat_DialogLog().back().text.find("GROUPFILE sound_object"), std::string::npos);
}

// With sound off the command still reports success, so the missing group is the sole sign that it
// was skipped.
TEST_F(SoundCmd, SoundOffDoesNothing) {
  g_cfgSoundOn = 0;
  EXPECT_EQ(Run("sound_object name=\"g/\", volume=100"), 0);
  EXPECT_EQ(Find("S0/g", 1), nullptr);
}

TEST_F(SoundCmd, InfoAnswersByPrecedence) {
  TreeNode* a = Obj_Create(g_soundRoot, "S0/a", 0, 1);
  // The fields hold different values, so the number that comes back tells which parameter
  // answered: 100 can come from volume alone.
  SoundObject* so = Obj_NewSoundPayload(a);
  so->volume = 100;
  so->pan = 200;
  so->speed = 300;
  so->format = 2;
  so->startMs = 40;
  so->lengthMs = 900;
  strcpy(so->fileName, "se\\a.wav");
  struct Case {
    const char* params;
    int64_t want;
  } cases[] = {
      {"speed=1, pan=1, volume=1", 100},   // 1..7: the first in that order
      {"speed=1, assigned=1", 1},
      {"length=1, start=1, format=1", 900},   // 9, 8, 10 ... 22: the last in that order
      {"format=1, start=1", 40},
      {"start=1, format=1", 40},
      {"format=1", 2},
      {"position=1", 0},      // no rate yet: an integer gets 0
      {"level_first=1", -1},  // no buffer
  };
  for (auto& c : cases) {
    ASSERT_TRUE(Load(std::string("sound_info name=\"a\", ") + c.params + ", out=i[0]"));
    // 77 is no expected answer, so a 0 in the variable proves that the command wrote it.
    Var_SetNumber(I, 0, 77);
    EXPECT_EQ(Harness_Run(0, 0), 0) << c.params;
    EXPECT_EQ(Var_GetInt(I, 0), c.want) << c.params;
  }
  ASSERT_TRUE(Load("sound_info name=\"a\", file=1, out=s[0]"));
  EXPECT_EQ(Harness_Run(0, 0), 0);
  EXPECT_STREQ(Var_ElemGetString(S, 0), "se\\a.wav");
  // Position without a rate into a string variable is a fatal report.
  ASSERT_TRUE(Load("sound_info name=\"a\", position=1, out=s[0]"));
  Harness_Run(0, 0);
  ASSERT_FALSE(Plat_DialogLog().empty());
  EXPECT_NE(Plat_DialogLog().back().text.find("WRONGTYPE"), std::string::npos);
}

TEST_F(SoundCmd, InfoWithFileNameAndFormatTogether) {
  // Parameter 9 is written before 8: each variable keeps the one of its type
  // and the other write is a wrong-type report, whichever order they come in.
  TreeNode* a = Obj_Create(g_soundRoot, "S0/a", 0, 1);
  SoundObject* so = Obj_NewSoundPayload(a);
  so->format = 2;
  strcpy(so->fileName, "se\\a.wav");
  // Both lines load as one program: index 0 writes to the string, where the name fits and the 2 is
  // refused, and index 1 writes to the integer, where the 2 fits and the name is refused.
  for (const char* params : {"file=1, format=1", "format=1, file=1"}) {
    SCOPED_TRACE(params);
    // Reporting stops after the first report of a run, so without this reset the second pass would
    // find an empty log.
    Err_ResetForTest();
    Plat_DialogLogClear();
    ASSERT_TRUE(Load(std::string("sound_info name=\"a\", ") + params + ", out=s[0]\n" +
                     "sound_info name=\"a\", " + params + ", out=i[0]"));
    Var_SetString(S, 0, "x");
    Var_SetNumber(I, 0, 77);
    EXPECT_EQ(Harness_Run(0, 0), 0);
    EXPECT_STREQ(Var_ElemGetString(S, 0), "se\\a.wav");
    ASSERT_EQ(Plat_DialogLog().size(), 1u);   // the first report of the run shows
    EXPECT_NE(Plat_DialogLog().back().text.find("WRONGTYPE"), std::string::npos);
    Err_ResetForTest();
    EXPECT_EQ(Harness_Run(0, 1), 0);
    EXPECT_EQ(Var_GetInt(I, 0), 2);
  }
}

TEST_F(SoundCmd, InfoOnAMissingObjectWritesTheTypesZero) {
  ASSERT_TRUE(Load("sound_info name=\"none\", volume=1, out=i[0]\n"
                   "sound_info name=\"none\", volume=1, out=f[0]\n"
                   "sound_info name=\"none\", file=1, out=s[0]"));
  // The presets differ from zero and from the empty string, so leftovers cannot pass for the
  // written result.
  Var_SetNumber(I, 0, 5);
  Var_SetDouble(F, 0, 5.5);
  Var_SetString(S, 0, "x");
  // The index picks one of the three loaded lines. A missing object is no error: the result stays
  // 0 and the log stays empty.
  for (uint32_t pc = 0; pc < 3; pc++) EXPECT_EQ(Harness_Run(0, pc), 0);
  EXPECT_EQ(Var_GetInt(I, 0), 0);
  EXPECT_EQ(Var_GetFloat(F, 0), 0.0);
  EXPECT_STREQ(Var_ElemGetString(S, 0), "");
  EXPECT_TRUE(Plat_DialogLog().empty());
}

TEST_F(SoundCmd, DeleteTakesAGroupDepthFirst) {
  // The tree is g with h and y below it, and x below h, so deleting g has to go down two levels.
  // The node z stands beside g and must survive.
  TreeNode* g = Obj_Create(g_soundRoot, "S0/g", 1, 1);
  Obj_NewSoundPayload(g);
  Obj_NewSoundPayload(Obj_Create(g_soundRoot, "S0/g/h", 1, 1));
  Obj_NewSoundPayload(Obj_Create(g_soundRoot, "S0/g/h/x", 0, 1));
  Obj_NewSoundPayload(Obj_Create(g_soundRoot, "S0/g/y", 0, 1));
  Obj_NewSoundPayload(Obj_Create(g_soundRoot, "S0/z", 0, 1));
  EXPECT_EQ(Run("sound_delete name=\"g/\""), 0);
  EXPECT_EQ(Find("S0/g", 1), nullptr);
  EXPECT_NE(Find("S0/z", 0), nullptr);
  // Deleting an unknown name counts as success too.
  EXPECT_EQ(Run("sound_delete name=\"nothing\""), 0);
}

}  // namespace
