/*
 * Converts titles to CP932 and checks the UTF-8 file names made from them, including the fallback
 * name for titles that are blank or only "." or "..".
 */
#include "title_file_name.h"

#include <gtest/gtest.h>

#include "cp932.h"

namespace {

std::string NameOf(const char* utf8) {
  std::string cp932;
  EXPECT_TRUE(Utf8ToCp932(utf8, cp932)) << utf8;
  return TitleToFileName(cp932);
}

}  // namespace

TEST(TitleFileName, StaysInsideTheFolder) {
  struct Case {
    const char* m_title;
    const char* m_name;
  };
  // Each slash becomes an underscore while dots stay, so "../../etc/passwd" ends up as one path
  // component. Three dots are an ordinary name and are kept.
  const Case cases[] = {
      {"01ch ニュース", "01ch ニュース"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"a\\b/c", "a_b_c"},
      {"..", "recording"},
      {".", "recording"},
      {"  ..  ", "recording"},
      {"", "recording"},
      {"\xE3\x80\x80ドラマ\xE3\x80\x80", "ドラマ"},  // ideographic spaces at both ends
      {"tab\there", "tab_here"},
      {"...", "..."},
  };
  for (const Case& c : cases) EXPECT_EQ(NameOf(c.m_title), c.m_name) << c.m_title;
}

TEST(TitleFileName, ControlBytesAndUndecodableBytesAreHarmless) {
  // The literal is split so that b is not taken as a digit of \x01; the length 4 covers a, 01, b
  // and 7F.
  EXPECT_EQ(TitleToFileName(std::string("a\x01"
                                        "b\x7F",
                                        4)),
            "a_b_");
  EXPECT_EQ(TitleToFileName("x\xFFy"), "x\xEF\xBF\xBDy");  // shown as U+FFFD
}
