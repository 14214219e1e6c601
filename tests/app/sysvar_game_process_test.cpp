// A packed game run by the engine program checks the system variables a
// call, a loop and the constants show it. Every check that fails ends the
// game through a refused frame rate whose value names the check (so
// standard error says which); a game whose checks all hold ends normally.
#include "tests/app/engine_process.h"
#include "tests/support/event_wait.h"

namespace {

const char SELF_CHECKING_GAME[] = R"(
.vartable max=1100 value=424242
.var r 1000 int
.var f 1001 float
.var s 1002 string
.var k 1003 int
.var given 56 int[17]
.var igiven 57 int[17]
.var fgiven 58 int[17]
.var sgiven 59 int[17]
.var rgiven 63 int[17]
.var rigiven 64 int[17]
.var rfgiven 65 int[17]
.var rsgiven 66 int[17]
.var loopcount 48 int
.var k999 49 int
.var version 108 int
.var vtvalue 124 int
.script 0 "main.zts"
SYSTEM_START:
  if k999 != 999
    frame_rate fps=-1
  endif
  if version != 555
    frame_rate fps=-2
  endif
  if vtvalue != 424242
    frame_rate fps=-3
  endif
  if igiven[0] != 0 || loopcount != 0
    frame_rate fps=-4
  endif
  call probe(40, 2.5, "abc") -> r, f, s
  if r != 80 || result_int[1] != 80 || rigiven[1] != 1 || rfgiven[1] != 1 || rsgiven[1] != 1 || rgiven[2] != 0
    frame_rate fps=-5
  endif
  if float result_float[1] != 5.0
    frame_rate fps=-6
  endif
  if result_str[1] != "abc!"
    frame_rate fps=-7
  endif
  k = 0
  repeat 3
    k += loopcount
    repeat 2
      k += loopcount * 10
    endrepeat
  endrepeat
  if k != 96 || loopcount != 0
    frame_rate fps=-8
  endif
  exit

sub probe(a, float b, string c) : int, float, string
  if a != 40 || param_int[1] != 40 || igiven[1] != 1 || given[1] != 1 || igiven[2] != 0
    frame_rate fps=-10
  endif
  if fgiven[1] != 1 || sgiven[1] != 1 || sgiven[0] != 1
    frame_rate fps=-11
  endif
  if float b != 2.5
    frame_rate fps=-12
  endif
  if c != "abc"
    frame_rate fps=-13
  endif
  return a * 2, b * 2, c + "!"
endsub
)";

TEST(SysVarGameProcess, CallLoopAndConstantsHoldInTheEngine) {
  GameFolder game;
  std::string exe = game.CopyEngine();
  std::string err;
  ASSERT_TRUE(PackWriter_WriteFile((game.path + "/game.zpf").c_str(), GamePack(SELF_CHECKING_GAME), &err)) << err;
  Running r = Start(exe, {}, game.path + "/stderr.txt");
  Reaper reaper{r.pid};
  EXPECT_EQ(Wait(r, EVENT_CEILING_MS), 0) << game.Read("stderr.txt");
  EXPECT_EQ(game.Read("stderr.txt"), "") << "a check of the game failed";
}

// The same game with one expectation broken reports that check: the test
// above would see a failing check.
TEST(SysVarGameProcess, AFailingCheckIsSeen) {
  std::string broken = SELF_CHECKING_GAME;
  size_t at = broken.find("if version != 555");
  ASSERT_NE(at, std::string::npos);
  broken.replace(at, 17, "if version != 556");
  GameFolder game;
  std::string exe = game.CopyEngine();
  std::string err;
  ASSERT_TRUE(PackWriter_WriteFile((game.path + "/game.zpf").c_str(), GamePack(broken.c_str()), &err)) << err;
  Running r = Start(exe, {}, game.path + "/stderr.txt");
  Reaper reaper{r.pid};
  Wait(r, EVENT_CEILING_MS);
  EXPECT_NE(game.Read("stderr.txt").find("-2"), std::string::npos) << game.Read("stderr.txt");
}

}  // namespace
