/*
 * Runs one-line exit scripts and checks that each requests quitting, and that the restart byte
 * changes just when the command gives a restart value.
 */
#include <gtest/gtest.h>

#include "core/app.h"
#include "app/app.h"
#include "system/cmd_sys.h"
#include "tests/support/script_harness.h"

namespace {

struct ExitCase {
  const char* script;
  uint8_t restartBefore;
  uint8_t restartAfter;
};

TEST(CmdExit, EndsAndKeepsOrSetsTheRestartByte) {
  const ExitCase cases[] = {
      {"exit", 0, 0},
      {"exit restart=1", 0, 1},
      {"exit restart=0", 1, 0},
      {"exit", 1, 1},          // an earlier restart stays in force
      {"exit restart=258", 0, 2},  // the low byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    Harness_Reset();
    App_ResetForTest();
    AsmFiles files = Harness_Files(std::string(".script 0 \"main.zts\"\nstart:\n") + c.script + "\n");
    ASSERT_EQ(Harness_Install(files), 0);
    // Set after both resets, so they cannot overwrite the starting value. 258 is 0x102, hence the
    // expected 2.
    g_restartRequested = c.restartBefore;
    EXPECT_EQ(Harness_Run(0, 0), 0);
    EXPECT_EQ(g_quitRequested.load(), 1);
    EXPECT_EQ(g_restartRequested, c.restartAfter);
  }
  App_ResetForTest();
}

}  // namespace
