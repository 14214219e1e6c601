/*
 * Writes packs into a temporary game folder, builds the index over them and compares the names
 * Sys_ListPackEntries gives for a prefix with a fixed list. Each test needs its packs on disk
 * before Pack_BuildIndex, and the index before any query.
 */
#include <algorithm>

#include "system/cmd_sysutil.h"
#include "tests/resources/pack_test_fixture.h"

namespace {

class PackListTest : public PackFolderTest {};

TEST_F(PackListTest, NineCharacterPrefixAndOneNamePerEntryTable) {
  // The first nine characters of "ztbin\abz.txt" end in z, not c, so "ztbin\abc" must pass it
  // over.
  WritePack("a.zpf", {PackEntry("ztbin\\abcdef.txt", SampleBytes(10, 1)), PackEntry("save", SampleBytes(5, 2)),
                      PackEntry("save\\x.sd", SampleBytes(5, 3)), PackEntry("ztbin\\abz.txt", SampleBytes(5, 4))});
  // "ztbin\abcdef.txt" is now in both packs, yet the expected lists hold it once.
  WritePack("update1.zpf", {PackEntry("ztbin\\abcdef.txt", SampleBytes(10, 5)), PackEntry("ztbin\\abcxyz", SampleBytes(7, 6))});
  ASSERT_EQ(Pack_BuildIndex(), 0) << Pack_LastReport().code;
  struct Case {
    const char* prefix;
    std::vector<std::string> names;
  } cases[] = {
      {"ztbin\\abc", {"ztbin\\abcdef.txt", "ztbin\\abcxyz"}},
      {"ZTBIN\\ABCD", {"ztbin\\abcdef.txt", "ztbin\\abcxyz"}},   // only nine characters count
      {"save", {"save"}},                                       // a shorter prefix is the whole name
      {"nothing", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    std::vector<std::string> got;
    ASSERT_EQ(Sys_ListPackEntries(c.prefix, &got), 0);
    // The names are compared in sorted order, so a new case must list its names sorted.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.names);
  }
}

// ア is 83 41 and ヂ 83 61: the trail byte reads as 'A' or 'a', but the two
// are different characters, so neither prefix lists the other's entry.
TEST_F(PackListTest, DoubleByteNamesDoNotFoldTrailBytes) {
  WritePack("a.zpf", {PackEntry("kana\\\x83\x41.txt", SampleBytes(4, 1)), PackEntry("KANA\\\x83\x61.txt", SampleBytes(4, 2))});
  ASSERT_EQ(Pack_BuildIndex(), 0) << Pack_LastReport().code;
  struct Case {
    const char* prefix;
    std::vector<std::string> names;
  } cases[] = {
      {"kana/\x83\x61.txt", {"KANA\\\x83\x61.txt"}},
      {"Kana\\\x83\x41.txt", {"kana\\\x83\x41.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    std::string prefix = c.prefix;
    // A Shift-JIS trail byte is 0x40 or above, so replacing '/' (0x2f) byte by byte cannot split a
    // character.
    for (char& ch : prefix)
      if (ch == '/') ch = '\\';
    std::vector<std::string> got;
    ASSERT_EQ(Sys_ListPackEntries(prefix.c_str(), &got), 0);
    EXPECT_EQ(got, c.names);
  }
}

}  // namespace
