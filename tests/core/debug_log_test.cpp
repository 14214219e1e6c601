/*
 * Checks the text log kept beside the program by comparing the whole file, byte for byte, with
 * text built here. The fixture points g_exeFolderReal at a temporary folder and fixes the clock,
 * so the dated header is predictable. The log's state lives in globals, a first-write flag and a
 * byte total, which tests set before a call and read back after it. Message boxes are recorded
 * rather than seen, and are counted from that record.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "core/err.h"
#include "core/settings.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/time/plat_time.h"

namespace {

const std::string DASHES = "//" + std::string(76, '-');
// "//■26/03/04 time=05:06:07"
const std::string HEADER = DASHES + "\n//\x81\xa1" "26/03/04 time=05:06:07\n" + DASHES + "\n";
// The literals are split after some escapes because a hex escape takes in every hex digit that
// follows: "\x81" "B" joined would read as \x81B, too large for a char.
const char WARNING_FMT[] =
    "log \x82\xaa 10MB \x82\xf0\x92\xb4\x82\xa6\x82\xdc\x82\xb5\x82\xbd\x81" "B\n\n\x82\xb1\x82\xcc\x82\xdc"
    "\x82\xdc\x91\xb1\x82\xaf\x82\xc4\x82\xa2\x82\xad\x82\xc6\x93\xae\x8d\xec\x82\xaa\x92x\x82\xad\x82\xc8"
    "\x82\xc1\x82\xc4\x82\xa2\x82\xad\x89\xc2\x94\\\x90\xab\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7\x81"
    "B\n\n\t\t\t\t\t\t\t\t\t%s \x82\xf0\x8d\xed\x8f\x9c\x82\xb5\x82\xc4\x82\xa2\x82\xbd\x82\xbe\x82\xad"
    "\x82\xa9\x81" "A\n\x95\xca\x82\xcc\x8f\xea\x8f\x8a\x82\xc9\x91\xd2\x94\xf0\x82\xb3\x82\xb9\x82\xc4"
    "\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81" "B";

std::string Warning(const char* fileName) {
  char buf[1024];
  snprintf(buf, sizeof buf, WARNING_FMT, fileName);
  return buf;
}

// A missing file reads as an empty string, so absence is tested with access() instead.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary);
  f << data;
}

class DebugLogTest : public ::testing::Test {
 protected:
  std::string dir;
  std::string logPath;

  void SetUp() override {
    char tmpl[] = "/tmp/zt_debuglog_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    logPath = dir + "/debuglog.txt";
    strcpy(g_exeFolderReal, dir.c_str());
    // These globals outlive a test, so each one starts as a fresh run with nothing counted.
    g_debugLogFirstWrite = 1;
    g_debugLogBytes = 0;
    PlatLocalTime t{2026, 3, 4, 3, 5, 6, 7, 0};
    Plat_LocalTimeOverride(&t);
    Plat_DialogEchoToStderr(false);
    Plat_DialogLogClear();
  }
  void TearDown() override {
    Plat_LocalTimeOverride(nullptr);
    // rmdir removes only an empty folder, so the log has to go first.
    remove(logPath.c_str());
    rmdir(dir.c_str());
    g_exeFolderReal[0] = 0;
    g_debugLogFirstWrite = 1;
    g_debugLogBytes = 0;
  }
  size_t Boxes() const {
    size_t n = 0;
    for (const PlatDialogRecord& r : Plat_DialogLog()) n += r.kind == 0;
    return n;
  }
};

TEST_F(DebugLogTest, FirstWriteReplacesTheFileThenAppends) {
  WriteFile(logPath, "old run\n");
  uint32_t first = Log_AppendDebugLog("debuglog.txt", 1, "%s", "hello");
  std::string expected = HEADER + "hello\n";
  EXPECT_EQ(ReadFile(logPath), expected);
  // The count includes the header: 185 bytes of it plus 6 for "hello" and its newline make 191.
  EXPECT_EQ(first, expected.size());
  EXPECT_EQ(g_debugLogFirstWrite, 0);

  uint32_t second = Log_AppendDebugLog("debuglog.txt", 1, "%s", "again");
  EXPECT_EQ(second, 6u);
  EXPECT_EQ(ReadFile(logPath), expected + "again\n");
  EXPECT_EQ(g_debugLogBytes, first + second);
  EXPECT_EQ(Boxes(), 0u);
}

TEST_F(DebugLogTest, FirstWriteWithoutDeleteKeepsTheOldFile) {
  WriteFile(logPath, "old run\n");
  Log_AppendDebugLog("debuglog.txt", 0, "%d|%s", 5, "x");
  EXPECT_EQ(ReadFile(logPath), "old run\n" + HEADER + "5|x\n");
}

TEST_F(DebugLogTest, BudgetWarning) {
  struct Case {
    uint32_t usedBefore;
    bool warns;
  } cases[] = {{ERR_DEBUG_LOG_BUDGET - 1, false}, {ERR_DEBUG_LOG_BUDGET, true}, {0xffffffffu, true}};
  for (const Case& c : cases) {
    remove(logPath.c_str());
    Plat_DialogLogClear();
    // With the flag at 0 no header is written, so the file holds just the message and any warning.
    g_debugLogFirstWrite = 0;
    g_debugLogBytes = c.usedBefore;
    uint32_t bytes = Log_AppendDebugLog("debuglog.txt", 1, "%s", "msg");
    std::string expected = "msg\n";
    if (c.warns) expected += Warning("debuglog.txt") + "\n";
    EXPECT_EQ(ReadFile(logPath), expected) << c.usedBefore;
    EXPECT_EQ(bytes, expected.size());
    ASSERT_EQ(Boxes(), c.warns ? 1u : 0u) << c.usedBefore;
    if (c.warns) {
      const PlatDialogRecord& box = Plat_DialogLog().back();
      EXPECT_EQ(box.caption, "");
      EXPECT_EQ(box.text, Warning("debuglog.txt"));
      EXPECT_EQ(box.flags, uint32_t(PLAT_MB_SYSTEMMODAL));
      // Every later write warns again.
      Log_AppendDebugLog("debuglog.txt", 1, "%s", "more");
      // This holds for 0xffffffff too, where a total that wrapped round could fall below the
      // budget and lose the second box.
      EXPECT_EQ(Boxes(), 2u);
    }
  }
}

TEST_F(DebugLogTest, UnopenablePathIsSilent) {
  std::string missing = dir + "/no/such/folder";
  strcpy(g_exeFolderReal, missing.c_str());
  EXPECT_EQ(Log_AppendDebugLog("debuglog.txt", 1, "%s", "lost"), 0u);
  EXPECT_EQ(g_debugLogBytes, 0u);
  EXPECT_EQ(Boxes(), 0u);
  Log_AppendLine((missing + "/x.txt").c_str(), "line");
  EXPECT_EQ(access(missing.c_str(), F_OK), -1);
}

TEST_F(DebugLogTest, AppendLineAndDelete) {
  Log_AppendLine(logPath.c_str(), "a\r");
  Log_AppendLine(logPath.c_str(), "b");
  // Only a newline is added, with no header, and the caller's "\r" is kept as it is.
  EXPECT_EQ(ReadFile(logPath), "a\r\nb\n");
  Log_DeleteDebugLog();
  EXPECT_EQ(access(logPath.c_str(), F_OK), -1);
}

}  // namespace
