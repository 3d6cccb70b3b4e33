/*
 * Wraps the UTF-8 to CP932 conversion in a non-fatal test expectation.
 */
#include "test_text.h"

#include <gtest/gtest.h>

#include "cp932.h"

std::string Cp932(const std::string& utf8) {
  std::string out;
  EXPECT_TRUE(Utf8ToCp932(utf8, out)) << utf8;
  return out;
}
