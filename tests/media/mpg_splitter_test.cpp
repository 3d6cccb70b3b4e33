/*
 * Feeds MpgSplitter inputs made of 2,048-byte units and compares the numbered output files byte
 * for byte. The units of one input differ in their fill byte, so one that is lost, doubled or put
 * in the wrong file shows up. A table gives the units of each input and the unit indexes expected
 * in each output, and the test rebuilds the expected bytes from those same units.
 */
#include "mpg_splitter.h"

#include <gtest/gtest.h>

#include "byte_order.h"
#include "convert_state.h"
#include "media_test_util.h"

namespace {

enum UnitKind { kPlain, kEnd, kTwoEnds, kMpeg1, kLongPes };

Bytes MakeUnit(UnitKind kind, std::uint8_t fill) {
  Bytes u;
  u.reserve(2048);
  if (kind == kMpeg1) {
    u = {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x00, 0x01};
  } else {
    u = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
  }
  if (kind == kEnd || kind == kTwoEnds) u.insert(u.end(), {0x00, 0x00, 0x01, 0xB9});
  if (kind == kTwoEnds) u.insert(u.end(), {0x00, 0x00, 0x01, 0xB9});
  const std::size_t rest = 2048 - u.size() - 6;
  // kLongPes claims 10 bytes more than the unit has left: 2,038 instead of 2,028 behind the
  // 14-byte pack header.
  const std::size_t length = kind == kLongPes ? rest + 10 : rest;
  u.insert(u.end(), {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00});
  StoreBe16(&u[u.size() - 2], static_cast<std::uint16_t>(length));
  u.resize(2048, fill);
  return u;
}

struct SplitCase {
  const char* m_name;
  std::vector<UnitKind> m_units;
  std::size_t m_trailing;                 // extra bytes of a partial unit at the end
  std::vector<std::vector<int>> m_files;  // unit indexes in each output file
};

TEST(MpgSplitter, CutsBehindUnitsWithAnEndCode) {
  SetConvertInputComplete(1);
  // The cut comes after the whole unit that holds an end code, not at the code itself. An end code
  // in the last unit therefore still opens a next file, which stays empty. A unit with an overlong
  // item is itself kept, but nothing after it.
  const std::vector<SplitCase> cases = {
      {"no end code", {kPlain, kPlain, kPlain}, 0, {{0, 1, 2}}},
      {"end code in the last unit", {kPlain, kPlain, kEnd}, 0, {{0, 1, 2}, {}}},
      {"two end codes start one file", {kPlain, kTwoEnds, kPlain}, 0, {{0, 1}, {2}}},
      {"partial unit dropped", {kPlain, kEnd, kPlain}, 1000, {{0, 1}, {2}}},
      {"MPEG-1 keeps the first unit", {kMpeg1, kPlain, kPlain}, 0, {{0}}},
      {"item past the unit stops", {kPlain, kLongPes, kPlain}, 0, {{0, 1}}},
  };
  for (const SplitCase& c : cases) {
    TempDir dir;
    Bytes input;
    std::vector<Bytes> units;
    for (std::size_t i = 0; i < c.m_units.size(); ++i) {
      units.push_back(MakeUnit(c.m_units[i], static_cast<std::uint8_t>(0x10 + i)));
      Append(input, units.back());
    }
    input.resize(input.size() + c.m_trailing, 0x77);
    WriteFileBytes(dir.File("in.mpg"), input);
    const std::string base = dir.File("title");
    ASSERT_EQ(MpgSplitter(dir.File("in.mpg").c_str(), base.c_str(), 0, 0), 0) << c.m_name;
    for (std::size_t f = 0; f < c.m_files.size(); ++f) {
      Bytes expected;
      for (int i : c.m_files[f]) Append(expected, units[static_cast<std::size_t>(i)]);
      const std::string name = base + std::to_string(f) + ".mpg";
      ASSERT_TRUE(std::filesystem::exists(name)) << c.m_name << " " << name;
      EXPECT_TRUE(ReadFileBytes(name) == expected) << c.m_name << " file " << f;
    }
    // The next number must not exist, or surplus files would go unnoticed.
    EXPECT_FALSE(std::filesystem::exists(base + std::to_string(c.m_files.size()) + ".mpg"))
        << c.m_name;
  }
}

TEST(MpgSplitter, Failures) {
  TempDir dir;
  EXPECT_EQ(MpgSplitter(nullptr, "x", 0, 0), -1);
  EXPECT_EQ(MpgSplitter("/nonexistent.mpg", dir.File("t").c_str(), 0, 0), -1);
  // The input is valid from here on, so the two failures below come from the output name.
  WriteFileBytes(dir.File("in.mpg"), MakeUnit(kPlain, 0));
  EXPECT_EQ(MpgSplitter(dir.File("in.mpg").c_str(), "", 0, 0), -1);
  EXPECT_EQ(MpgSplitter(dir.File("in.mpg").c_str(), "/nonexistent/dir/t", 0, 0), -1);
}

}  // namespace
