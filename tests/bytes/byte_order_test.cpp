/*
 * Checks the big- and little-endian loads and stores of 16, 32 and 64 bits against fixed byte
 * patterns. The pointer forms are tried first, in part by the compiler itself through
 * static_assert. The span forms follow; they return false for a word that does not fit and then
 * leave the output as it was.
 */
#include "byte_order.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// All eight bytes differ, so a swapped or skipped byte changes the result.
constexpr std::array<std::uint8_t, 8> kBytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// The loads are usable in constant expressions, where the compiler checks them.
static_assert(LoadBe16(kBytes.data()) == 0x0123);
static_assert(LoadLe16(kBytes.data()) == 0x2301);
static_assert(LoadBe32(kBytes.data()) == 0x01234567u);
static_assert(LoadLe32(kBytes.data()) == 0x67452301u);
static_assert(LoadBe64(kBytes.data()) == 0x0123456789ABCDEFull);
static_assert(LoadLe64(kBytes.data()) == 0xEFCDAB8967452301ull);

TEST(ByteOrder, StoresAreTheInverseOfLoads) {
  std::array<std::uint8_t, 8> b{};
  StoreBe64(b.data(), 0x0123456789ABCDEFull);
  EXPECT_EQ(b, kBytes);
  StoreLe64(b.data(), 0xEFCDAB8967452301ull);
  EXPECT_EQ(b, kBytes);
  // The top bit is set here and below, which would show a sign extension on the way.
  StoreBe32(b.data(), 0xFFFFFFFEu);
  EXPECT_EQ(LoadBe32(b.data()), 0xFFFFFFFEu);
  StoreLe32(b.data() + 4, 0x80000001u);
  EXPECT_EQ(LoadLe32(b.data() + 4), 0x80000001u);
  StoreBe16(b.data(), 0xBEEF);
  EXPECT_EQ(b[0], 0xBE);
  EXPECT_EQ(b[1], 0xEF);
  StoreLe16(b.data(), 0xBEEF);
  EXPECT_EQ(b[0], 0xEF);
  EXPECT_EQ(b[1], 0xBE);
}

TEST(ByteOrder, SpanFormsRefuseWordsOutsideTheSpan) {
  std::uint32_t v32 = 7;
  // Offset 4 is the last that fits a 32-bit word: 4 + 4 = 8. Offset 5 would need a ninth byte.
  EXPECT_TRUE(LoadBe32(std::span<const std::uint8_t>(kBytes), 4, v32));
  EXPECT_EQ(v32, 0x89ABCDEFu);
  v32 = 7;
  EXPECT_FALSE(LoadBe32(std::span<const std::uint8_t>(kBytes), 5, v32));
  EXPECT_EQ(v32, 7u);  // untouched
  // An offset past the end, and one so large that offset + width would wrap around.
  EXPECT_FALSE(LoadLe32(std::span<const std::uint8_t>(kBytes), 9, v32));
  // SIZE_MAX - 1 + 4 wraps to 2, which a plain offset + width <= size test would accept.
  EXPECT_FALSE(LoadLe32(std::span<const std::uint8_t>(kBytes), SIZE_MAX - 1, v32));
  std::uint64_t v64 = 0;
  EXPECT_TRUE(LoadLe64(std::span<const std::uint8_t>(kBytes), 0, v64));
  EXPECT_FALSE(LoadLe64(std::span<const std::uint8_t>(kBytes).first(7), 0, v64));
  std::uint16_t v16 = 0;
  EXPECT_FALSE(LoadBe16(std::span<const std::uint8_t>(), 0, v16));

  std::array<std::uint8_t, 4> out{0xAA, 0xAA, 0xAA, 0xAA};
  // Bytes 1 to 3 exist, yet none is written: a store is done whole or not at all.
  EXPECT_FALSE(StoreBe32(std::span<std::uint8_t>(out), 1, 0x01020304u));
  EXPECT_EQ(out, (std::array<std::uint8_t, 4>{0xAA, 0xAA, 0xAA, 0xAA}));
  EXPECT_TRUE(StoreBe16(std::span<std::uint8_t>(out), 2, 0x0102));
  EXPECT_EQ(out, (std::array<std::uint8_t, 4>{0xAA, 0xAA, 0x01, 0x02}));
  EXPECT_TRUE(StoreLe32(std::span<std::uint8_t>(out), 0, 0x01020304u));
  EXPECT_EQ(out, (std::array<std::uint8_t, 4>{0x04, 0x03, 0x02, 0x01}));
}

}  // namespace
