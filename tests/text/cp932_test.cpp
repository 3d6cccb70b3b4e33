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
  EXPECT_EQ(Cp932ToUtf8("A\xFF" "B"), "A\xEF\xBF\xBD" "B");
  EXPECT_EQ(Cp932ToUtf8("AB\x82"), "AB\xEF\xBF\xBD");
}

TEST(Cp932, RefusesWhatItCannotRepresent) {
  std::string out = "x";
  EXPECT_FALSE(Utf8ToCp932("emoji \xF0\x9F\x98\x80", out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(Utf8ToCp932("\xC3", out));  // truncated UTF-8
}

TEST(Cp932, PrefixNeverSplitsADoubleByteCharacter) {
  std::string s;
  ASSERT_TRUE(Utf8ToCp932("abあい", s));  // 2 + 2 * 2 bytes
  EXPECT_EQ(Cp932PrefixLength(s, 6), 6u);
  EXPECT_EQ(Cp932PrefixLength(s, 5), 4u);
  EXPECT_EQ(Cp932PrefixLength(s, 3), 2u);
  EXPECT_EQ(Cp932PrefixLength(s, 0), 0u);
}
