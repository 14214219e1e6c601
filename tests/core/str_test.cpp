#include <gtest/gtest.h>

#include <cstring>

#include "core/str.h"

struct LowerCase {
  const char* in;
  const char* out;
};

TEST(Str, LowerAsciiLeavesDoubleByteCharactersAlone) {
  // 0x83 0x41 is a katakana character whose trail byte is 'A'.
  const LowerCase cases[] = {
      {"ABC", "abc"},
      {"C:\\Games\\GAME.EXE", "c:\\games\\game.exe"},
      {"\x83\x41Z", "\x83\x41z"},
      {"X\x83", "x\x83"},  // lead byte right before the end
  };
  for (const auto& c : cases) {
    char buf[64];
    strcpy(buf, c.in);
    Str_LowerAscii(buf);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
}

TEST(Str, ReplaceCharSkipsTrailBytes) {
  // 0x95 0x5C is a double-byte character whose trail byte is a backslash.
  char buf[] = "a\\\x95\x5c\\b";
  Str_ReplaceChar(buf, '\\', ':');
  EXPECT_STREQ(buf, "a:\x95\x5c:b");
}

TEST(Str, CopyTruncatesAtCharacterBoundary) {
  char buf[4];
  EXPECT_EQ(Str_Copy(buf, sizeof buf, "ab\x82\xa0"), 2u);
  EXPECT_STREQ(buf, "ab");
  EXPECT_EQ(Str_Copy(buf, sizeof buf, "abcdef"), 3u);
  EXPECT_STREQ(buf, "abc");
}

TEST(Str, BaseName) {
  struct Case {
    const char* path;
    int result;
    const char* out;
  } cases[] = {
      {"c:\\bin\\sakura.exe", 1, "sakura.exe"},
      {"/usr/bin/vim", 1, "vim"},
      {"plain", 1, "plain"},
      {"dir\\", 0, ""},
      {"", 0, ""},
      {"\x95\x5c.exe", 1, "\x95\x5c.exe"},
  };
  for (const auto& c : cases) {
    char out[64];
    EXPECT_EQ(Str_BaseName(out, sizeof out, c.path), c.result) << c.path;
    EXPECT_STREQ(out, c.out) << c.path;
  }
}
