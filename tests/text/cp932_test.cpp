/*
 * Checks the conversions between UTF-8 and CP932, and the prefix and search functions that must
 * not cut or match inside a two-byte character.
 */
#include "cp932.h"

#include <gtest/gtest.h>

TEST(Cp932, RoundTripsJapaneseTitles) {
  const std::string utf8 = "01ch ニュース「朝」①";
  std::string cp932;
  ASSERT_TRUE(Utf8ToCp932(utf8, cp932));
  EXPECT_EQ(cp932.substr(0, 5), "01ch ");
  EXPECT_TRUE(IsValidCp932(cp932));
  EXPECT_EQ(Cp932ToUtf8(cp932), utf8);
}

TEST(Cp932, UndecodableBytesShowAsReplacement) {
  EXPECT_FALSE(IsValidCp932("\x81"));  // lone lead byte
  // The literal is split because B would otherwise be read as another digit of the \xFF escape. EF
  // BF BD is U+FFFD in UTF-8.
  EXPECT_EQ(Cp932ToUtf8("A\xFF" "B"), "A\xEF\xBF\xBD" "B");
  EXPECT_EQ(Cp932ToUtf8("AB\x82"), "AB\xEF\xBF\xBD");
}

TEST(Cp932, RefusesWhatItCannotRepresent) {
  // Starts non-empty to show that a refused conversion clears the output.
  std::string out = "x";
  EXPECT_FALSE(Utf8ToCp932("emoji \xF0\x9F\x98\x80", out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(Utf8ToCp932("\xC3", out));  // truncated UTF-8
}

TEST(Cp932, PrefixNeverSplitsADoubleByteCharacter) {
  std::string s;
  ASSERT_TRUE(Utf8ToCp932("abあい", s));  // 2 + 2 * 2 bytes
  EXPECT_EQ(Cp932PrefixLength(s, 6), 6u);
  // Five bytes would end after the first half of い, so the length drops to 4; three would cut あ
  // and drop to 2.
  EXPECT_EQ(Cp932PrefixLength(s, 5), 4u);
  EXPECT_EQ(Cp932PrefixLength(s, 3), 2u);
  EXPECT_EQ(Cp932PrefixLength(s, 0), 0u);
}

TEST(Cp932, FindMatchesOnCharacterBoundariesOnly) {
  const auto cp = [](const char* utf8) {
    std::string out;
    EXPECT_TRUE(Utf8ToCp932(utf8, out)) << utf8;
    return out;
  };
  struct Case {
    const char* m_haystack;
    const char* m_needle;
    std::size_t m_at;
  };
  // Offsets count bytes: ース follows two double-byte characters and is found at 4. The second byte
  // of ア equals "A" and must not match.
  const Case cases[] = {
      {"アイテム", "A", std::string_view::npos},  // ア is 0x83 0x41
      {"アA", "A", 2},
      {"Alpha", "A", 0},
      {"01ch ニュース", "ニュース", 5},
      {"ニュース", "ース", 4},
      {"abc", "", 0},
      {"ab", "abc", std::string_view::npos},
      {"ｱｲｳ", "ｲ", 1},  // half-width katakana: one byte each
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp932Find(cp(c.m_haystack), cp(c.m_needle)), c.m_at) << c.m_haystack << " / " << c.m_needle;
  }
}
