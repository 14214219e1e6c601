#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/text/plat_text.h"

struct RoundTrip {
  const char* sjis;
  const char* utf8;
};

TEST(PlatText, RoundTrips) {
  const RoundTrip cases[] = {
      {"", ""},
      {"abc \\~", "abc \\~"},  // 0x5C and 0x7E stay ASCII
      // メモリ不足です。
      {"\x83\x81\x83\x82\x83\x8a\x95\x73\x91\xab\x82\xc5\x82\xb7\x81\x42",
       "\xe3\x83\xa1\xe3\x83\xa2\xe3\x83\xaa\xe4\xb8\x8d\xe8\xb6\xb3\xe3\x81\xa7\xe3\x81\x99\xe3\x80\x82"},
      {"\x83\x5c\x95\x5c", "\xe3\x82\xbd\xe8\xa1\xa8"},  // ソ表: trail bytes 0x5C
      {"\xb6\xc5", "\xef\xbd\xb6\xef\xbe\x85"},          // half-width ｶﾅ
      {"\x87\x40", "\xe2\x91\xa0"},                      // ① (a code page 932 extension)
  };
  for (const RoundTrip& c : cases) {
    EXPECT_EQ(Plat_SjisToUtf8(c.sjis), c.utf8) << c.sjis;
    EXPECT_EQ(Plat_Utf8ToSjis(c.utf8), c.sjis) << c.utf8;
    std::string out;
    EXPECT_TRUE(Plat_SjisToUtf8Strict(c.sjis, &out));
    EXPECT_EQ(out, c.utf8);
    EXPECT_TRUE(Plat_Utf8ToSjisStrict(c.utf8, &out));
    EXPECT_EQ(out, c.sjis);
  }
  // Bytes after a NUL are part of the view.
  EXPECT_EQ(Plat_SjisToUtf8(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

struct Bad {
  std::string_view in;
  const char* lenient;
};

TEST(PlatText, BadBytesBecomeOneQuestionMarkPerCharacter) {
  const Bad fromSjis[] = {
      {"a\x80z", "a?z"},
      {"a\xa0z", "a?z"},
      {"a\x85\x40z", "a?z"},        // unassigned pair: one '?', the trail not read alone
      {"a\x85\x5c\x83\x41", "a?\xe3\x82\xa2"},  // ... even when the trail is '\'
      {"a\x81 z", "a? z"},         // a lead byte without a trail: the next byte stands
      {"ab\x83", "ab?"},           // cut off at the end
  };
  for (const Bad& c : fromSjis) {
    EXPECT_EQ(Plat_SjisToUtf8(c.in), c.lenient) << c.in;
    std::string out;
    EXPECT_FALSE(Plat_SjisToUtf8Strict(c.in, &out)) << c.in;
  }
  const Bad fromUtf8[] = {
      {"a\xf0\x9f\x98\x80z", "a?z"},  // not in code page 932: one '?'
      {"a\xe2\x82\xacz", "a?z"},      // euro sign
      {"a\xffz", "a?z"},
      {"a\xe3\x83", "a?"},            // cut off at the end
      {"a\xc0\xafz", "a??z"},         // overlong '/'
  };
  for (const Bad& c : fromUtf8) {
    EXPECT_EQ(Plat_Utf8ToSjis(c.in), c.lenient) << c.in;
    std::string out;
    EXPECT_FALSE(Plat_Utf8ToSjisStrict(c.in, &out)) << c.in;
  }
}

TEST(PlatText, ConversionsFromManyThreads) {
  const std::string sjis = "\x83\x81\x83\x82\x83\x8a\x95\x73\x91\xab";
  const std::string utf8 = Plat_SjisToUtf8(sjis);
  std::vector<std::thread> threads;
  std::vector<int> bad(4, 0);
  for (int t = 0; t < 4; t++)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; i++)
        if (Plat_Utf8ToSjis(Plat_SjisToUtf8(sjis)) != sjis || Plat_SjisToUtf8(sjis) != utf8) bad[t]++;
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; t++) EXPECT_EQ(bad[t], 0);
}
