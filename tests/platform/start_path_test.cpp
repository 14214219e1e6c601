// The path the program was started by: argv[0] as the starting program
// resolved it, the last component kept, so a link in a game folder keeps that
// folder as the program's folder.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process/plat_process.h"
#include "tests/platform/plat_test_util.h"

namespace {

void MakeFile(const std::string& path, mode_t mode) {
  std::ofstream(path) << "#!/bin/sh\n";
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

TEST(PlatStartPath, ArgumentZeroAsTheStarterFoundIt) {
  TempDir t;
  ASSERT_EQ(mkdir((t / "inst").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((t / "game").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((t / "game/sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((t / "noexec").c_str(), 0755), 0);
  MakeFile(t / "inst/engine", 0755);
  MakeFile(t / "noexec/engine", 0644);
  // The game folder holds a link to the installed engine; a linked folder
  // leads to the game folder too.
  ASSERT_EQ(symlink((t / "inst/engine").c_str(), (t / "game/engine").c_str()), 0);
  ASSERT_EQ(symlink((t / "game").c_str(), (t / "gamelink").c_str()), 0);
  const std::string link = t / "game/engine";

  struct Case {
    const char* label;
    std::string argv0, start, path, want;
  };
  const Case cases[] = {
      {"absolute link", link, "/", "/usr/bin", link},
      {"relative link", "./engine", t / "game", "", link},
      {"relative from below", "../engine", t / "game/sub", "", link},
      {"dot-dot inside", "sub/../engine", t / "game", "", link},
      {"linked folder resolved, link kept", t / "gamelink/engine", "/", "", link},
      {"target itself", t / "inst/engine", "/", "", t / "inst/engine"},
      {"bare name on PATH, non-executable skipped", "engine", "/",
       "/no/such:" + (t / "noexec") + ":" + (t / "game") + ":" + (t / "inst"), link},
      {"empty PATH entry is the start folder", "engine", t / "game", "/no/such::", link},
      {"bare name not on PATH", "engine", t / "game", "/no/such", ""},
      {"relative without a start folder", "./engine", "", "", ""},
      {"missing file", t / "game/none", "/", "", ""},
      {"not executable", t / "noexec/engine", "/", "", ""},
      {"empty", "", "/", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Plat_ResolveStartPath(c.argv0.c_str(), c.start.empty() ? nullptr : c.start.c_str(), c.path.c_str()),
              c.want)
        << c.label;
  }
}

// Only a path to this very program is taken; anything else leaves the file's
// own path.
TEST(PlatStartPath, OnlyThisProgramCounts) {
  std::string self = Plat_ExecutablePath();
  TempDir t;
  ASSERT_EQ(symlink(self.c_str(), (t / "linked").c_str()), 0);
  MakeFile(t / "other", 0755);

  Plat_NoteStartPath((t / "other").c_str());
  EXPECT_EQ(Plat_ExecutablePath(), self);
  Plat_NoteStartPath((t / "linked").c_str());
  EXPECT_EQ(Plat_ExecutablePath(), t / "linked");
  // An override (tests) still wins.
  Plat_SetExecutablePathOverride("/games/x/GAME");
  EXPECT_EQ(Plat_ExecutablePath(), "/games/x/GAME");
  Plat_SetExecutablePathOverride(nullptr);
  Plat_NoteStartPath("-no-such-program");
  EXPECT_EQ(Plat_ExecutablePath(), self);
}

}  // namespace
