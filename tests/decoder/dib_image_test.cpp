/*
 * Checks that DibImage keeps a picture as one memory block, a 40-byte header followed directly by
 * the pixel rows, and that its size accessors agree with that layout. Pictures are built from a
 * computed byte pattern, then read back through the raw block, so row order and padding are
 * compared byte by byte. The later tests cover how copying, clearing and a refused Create change
 * an image that already holds something.
 */
#include "dib_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "byte_order.h"

namespace {

std::vector<std::uint8_t> Pattern(int width, int height) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return pixels;
}

TEST(DibImage, StoresTopDownRowsBottomUpWithPadding) {
  const std::vector<std::uint8_t> pixels = Pattern(90, 60);
  DibImage image;
  ASSERT_TRUE(image.Create(90, 60, pixels.data(), DibImage::kTopDownPacked));
  EXPECT_TRUE(image.IsPresent());
  EXPECT_TRUE(image.IsValid());
  EXPECT_EQ(image.Width(), 90);
  EXPECT_EQ(image.Height(), 60);
  EXPECT_EQ(image.BitsPerPixel(), 24);
  // A row has 90 * 3 = 270 bytes, rounded up to a multiple of four: 272.
  EXPECT_EQ(image.Stride(), 272);
  EXPECT_EQ(image.HeaderSize(), 40);
  EXPECT_EQ(image.ColourCount(), 0);
  EXPECT_EQ(image.ColourTableSize(), 0);
  EXPECT_EQ(image.ImageSize(), 272u * 60);
  EXPECT_EQ(image.BlockSize(), 40u + 272 * 60);
  const std::uint8_t* header = image.Block();
  EXPECT_EQ(LoadLe32(header), 40u);
  EXPECT_EQ(LoadLe16(header + 12), 1);   // planes
  EXPECT_EQ(LoadLe16(header + 14), 24);  // bits per pixel
  // The size field inside the header stays 0 too, although ImageSize() reports 16320.
  for (int offset = 16; offset < 40; ++offset) EXPECT_EQ(header[offset], 0) << offset;
  const std::uint8_t* bits = image.Bits();
  EXPECT_EQ(bits, header + 40);
  for (int y = 0; y < 60; ++y) {
    // Source row 0 is stored last, at offset 59 * 272 = 16048.
    const std::uint8_t* stored = bits + (59 - y) * 272;
    ASSERT_TRUE(std::equal(stored, stored + 270, pixels.begin() + y * 270)) << y;
    EXPECT_EQ(stored[270], 0);
    EXPECT_EQ(stored[271], 0);
  }
}

TEST(DibImage, OtherModesCopyStoredRowsAsTheyAre) {
  // In this mode the input must already carry its padding: 5 * 3 = 15 bytes become 16 per row, 48
  // in all.
  std::vector<std::uint8_t> stored(DibImage::StrideFor(5) * 3);
  for (std::size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<std::uint8_t>(i);
  DibImage image;
  ASSERT_TRUE(image.Create(5, 3, stored.data(), 1));
  EXPECT_EQ(image.Stride(), 16);
  EXPECT_TRUE(std::equal(stored.begin(), stored.end(), image.Bits()));
}

TEST(DibImage, CopyToReplacesALargerPictureAndKeepsTheStretchFlag) {
  const std::vector<std::uint8_t> big = Pattern(120, 80);
  const std::vector<std::uint8_t> small = Pattern(90, 60);
  DibImage target;
  ASSERT_TRUE(target.Create(120, 80, big.data(), DibImage::kTopDownPacked));
  target.SetStretch(true);
  DibImage source;
  ASSERT_TRUE(source.Create(90, 60, small.data(), DibImage::kTopDownPacked));
  ASSERT_TRUE(source.CopyTo(target));
  EXPECT_TRUE(target.IsValid());
  // The source never set the flag, so the target's own value survives the copy.
  EXPECT_TRUE(target.Stretch());
  EXPECT_EQ(target.Width(), 90);
  EXPECT_EQ(target.Height(), 60);
  ASSERT_EQ(target.BlockSize(), source.BlockSize());
  EXPECT_TRUE(std::equal(source.Block(), source.Block() + source.BlockSize(), target.Block()));
  // The target owns separate memory, so clearing one image leaves the other intact.
  EXPECT_NE(target.Block(), source.Block());
}

TEST(DibImage, ClearEmptiesAndRefusedCreateLeavesItEmpty) {
  const std::vector<std::uint8_t> pixels = Pattern(4, 4);
  DibImage image;
  EXPECT_FALSE(image.IsPresent());
  EXPECT_EQ(image.Bits(), nullptr);
  EXPECT_EQ(image.Width(), 0);
  ASSERT_TRUE(image.Create(4, 4, pixels.data(), DibImage::kTopDownPacked));
  image.SetStretch(true);
  image.Clear();
  EXPECT_FALSE(image.IsPresent());
  EXPECT_FALSE(image.IsValid());
  EXPECT_FALSE(image.Stretch());
  EXPECT_EQ(image.ImageSize(), 0u);

  ASSERT_TRUE(image.Create(4, 4, pixels.data(), DibImage::kTopDownPacked));
  // The first refusal also drops the 4 x 4 picture created just before. Sizes must be rejected
  // before any pixel is read, since the buffer holds only 48 bytes.
  for (auto [w, h] : {std::pair{0, 4}, std::pair{4, -1}, std::pair{100000, 4}}) {
    EXPECT_FALSE(image.Create(w, h, pixels.data(), DibImage::kTopDownPacked));
    EXPECT_FALSE(image.IsPresent());
  }
  EXPECT_FALSE(image.Create(4, 4, nullptr, DibImage::kTopDownPacked));

  // Copying an empty image empties the target.
  DibImage target;
  ASSERT_TRUE(target.Create(4, 4, pixels.data(), DibImage::kTopDownPacked));
  ASSERT_TRUE(image.CopyTo(target));
  EXPECT_FALSE(target.IsPresent());
}

}  // namespace
