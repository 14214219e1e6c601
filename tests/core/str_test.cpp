#include <gtest/gtest.h>

#include <cstring>
#include <string>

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

// Every case-insensitive comparison of names runs through this one rule: a
// trail byte that reads as a letter belongs to its character.
TEST(Str, CompareNoCaseStepsOverDoubleByteCharacters) {
  struct Case {
    const char* a;
    const char* b;
    size_t n;   // 0: whole names
    bool equal;
  } cases[] = {
      {"Data\\BG.png", "data\\bg.PNG", 0, true},
      {"\x83\x41", "\x83\x61", 0, false},                   // ア against ヂ
      {"kana\\\x83\x41.txt", "KANA\\\x83\x61.txt", 0, false},
      {"kana\\\x83\x41.txt", "KANA\\\x83\x41.TXT", 0, true},
      {"\x95\x5c" "A", "\x95\x5c" "a", 0, true},          // a letter after a double-byte character still folds
      {"abc", "abcd", 0, false},
      {"ztbin\\abcdef", "ZTBIN\\ABCxyz", 9, true},          // the first nine bytes
      {"ztbin\\\x83\x41x", "ztbin\\\x83\x61y", 9, false},
      {"ztbin\\ab", "ztbin\\abc", 9, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    int r = c.n ? Str_CompareNoCaseN(c.a, c.b, c.n) : Str_CompareNoCase(c.a, c.b);
    EXPECT_EQ(r == 0, c.equal);
    int back = c.n ? Str_CompareNoCaseN(c.b, c.a, c.n) : Str_CompareNoCase(c.b, c.a);
    EXPECT_EQ(back == 0, c.equal);
    if (!c.equal) EXPECT_EQ(r < 0, back > 0);   // an order, for sorting
  }
}
