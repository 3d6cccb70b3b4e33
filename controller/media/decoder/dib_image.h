#pragma once
// One thumbnail as a 24-bit device-independent bitmap in a single memory block: the 40-byte
// bitmap information header followed directly by the pixel rows, bottom row first, each row
// padded to a multiple of 4 bytes (a 90-pixel row takes 270 bytes and is stored in 272). The
// block is exactly a BMP file without its 14-byte file header, and Bits()/Stride() describe a
// bottom-up BGR raster that a toolkit image can wrap. Drawing belongs to the user interface.

#include <cstddef>
#include <cstdint>
#include <memory>

class DibImage final {
 public:
  static constexpr int kHeaderSize = 40;
  // Create mode: top-down rows of width * 3 bytes in blue-green-red order without padding.
  static constexpr int kTopDownPacked = 0;

  DibImage() = default;
  ~DibImage() = default;
  DibImage(const DibImage&) = delete;
  DibImage& operator=(const DibImage&) = delete;
  DibImage(DibImage&& other) noexcept;
  DibImage& operator=(DibImage&& other) noexcept;

  // Builds a new block (the old one is released first). Mode kTopDownPacked takes top-down
  // packed rows and stores them bottom-up with zero padding; any other mode copies
  // Stride() * height bytes that are already bottom-up and padded. False, with the image
  // empty, when the size is not positive or too large, `pixels` is missing or memory is short.
  bool Create(int width, int height, const std::uint8_t* pixels, int mode);

  // Replaces the other image's block with a copy of this one's and sets its valid flag; its
  // stretch flag is kept. Copying an empty image empties the other. False when memory is short
  // (the other image is then empty).
  bool CopyTo(DibImage& other) const;

  bool IsPresent() const { return m_block != nullptr; }
  bool IsValid() const { return m_block != nullptr && m_valid; }
  void SetStretch(bool stretch) { m_stretch = stretch; }
  bool Stretch() const { return m_stretch; }

  // Releases the block and clears both flags.
  void Clear();

  // Accessors; 0 (or null) for an empty image.
  int Width() const;
  int Height() const;  // rows; positive: stored bottom-up
  int BitsPerPixel() const;
  int Stride() const;  // bytes per stored row
  int HeaderSize() const;
  int ColourCount() const;
  int ColourTableSize() const;  // bytes
  std::size_t ImageSize() const;
  const std::uint8_t* Bits() const;  // the pixel rows, bottom row first
  std::uint8_t* Bits();
  // The whole block: header, colour table, pixel rows.
  const std::uint8_t* Block() const { return m_block.get(); }
  std::size_t BlockSize() const { return m_blockSize; }

  // Row stride of a 24-bit bitmap `width` pixels wide.
  static int StrideFor(int width) { return ((width * 24 + 31) / 32) * 4; }

 private:
  std::uint32_t HeaderField(int offset) const;

  std::unique_ptr<std::uint8_t[]> m_block;
  std::size_t m_blockSize = 0;
  bool m_stretch = false;
  bool m_valid = false;
};
