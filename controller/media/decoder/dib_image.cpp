/*
 * Builds a 24-bit bitmap in one heap block and reads its properties back from that block. The
 * header inside the block is the only record of width, height and depth, so the accessors decode
 * it on each call through HeaderField and the offsets below serve both the writes in Create and
 * the later reads. A new block is filled completely before it becomes the member, so a failed
 * allocation leaves an empty image rather than a partly written one.
 */
#include "dib_image.h"

#include <cstring>
#include <new>
#include <utility>

#include "byte_order.h"

namespace {

// Keeps width * 3 and stride * height far from overflow; thumbnails are a few hundred pixels.
constexpr int kMaxSide = 16384;

// Offsets in the bitmap information header.
constexpr int kOffSize = 0;
constexpr int kOffWidth = 4;
constexpr int kOffHeight = 8;
constexpr int kOffPlanes = 12;
constexpr int kOffBitCount = 14;
constexpr int kOffImageSize = 20;
constexpr int kOffColoursUsed = 32;

}  // namespace

// Moving the pointer leaves the source without a block; the exchanges reset its size and flags to
// match, so it reads as an empty image.
DibImage::DibImage(DibImage&& other) noexcept
    : m_block(std::move(other.m_block)),
      m_blockSize(std::exchange(other.m_blockSize, 0)),
      m_stretch(std::exchange(other.m_stretch, false)),
      m_valid(std::exchange(other.m_valid, false)) {}

DibImage& DibImage::operator=(DibImage&& other) noexcept {
  if (this != &other) {
    m_block = std::move(other.m_block);
    m_blockSize = std::exchange(other.m_blockSize, 0);
    m_stretch = std::exchange(other.m_stretch, false);
    m_valid = std::exchange(other.m_valid, false);
  }
  return *this;
}

bool DibImage::Create(int width, int height, const std::uint8_t* pixels, int mode) {
  m_block.reset();
  m_blockSize = 0;
  m_valid = false;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || !pixels) return false;
  const std::size_t stride = static_cast<std::size_t>(StrideFor(width));
  const std::size_t image = stride * static_cast<std::size_t>(height);
  const std::size_t size = kHeaderSize + image;
  // The trailing parentheses zero the block. That supplies the row padding for packed input and
  // the header fields not stored below, whose zeros ColourCount and ImageSize depend on.
  std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[size]());
  if (!block) return false;
  std::uint8_t* h = block.get();
  StoreLe32(h + kOffSize, kHeaderSize);
  StoreLe32(h + kOffWidth, static_cast<std::uint32_t>(width));
  StoreLe32(h + kOffHeight, static_cast<std::uint32_t>(height));
  StoreLe16(h + kOffPlanes, 1);
  StoreLe16(h + kOffBitCount, 24);
  std::uint8_t* bits = h + kHeaderSize;
  if (mode == kTopDownPacked) {
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    for (int y = 0; y < height; ++y) {
      // With height 3, input row 0 lands in stored row 2. Only the pixel bytes are copied, so
      // padding stays zero.
      std::memcpy(bits + static_cast<std::size_t>(height - 1 - y) * stride,
                  pixels + static_cast<std::size_t>(y) * row, row);
    }
  } else {
    std::memcpy(bits, pixels, image);
  }
  m_block = std::move(block);
  m_blockSize = size;
  m_valid = true;
  return true;
}

bool DibImage::CopyTo(DibImage& other) const {
  // Without this test the reset below would release the very block that is to be copied.
  if (&other == this) return true;
  other.m_block.reset();
  other.m_blockSize = 0;
  other.m_valid = false;
  if (!m_block) return true;
  std::unique_ptr<std::uint8_t[]> copy(new (std::nothrow) std::uint8_t[m_blockSize]);
  if (!copy) return false;
  std::memcpy(copy.get(), m_block.get(), m_blockSize);
  other.m_block = std::move(copy);
  other.m_blockSize = m_blockSize;
  other.m_valid = true;
  return true;
}

void DibImage::Clear() {
  m_block.reset();
  m_blockSize = 0;
  m_stretch = false;
  m_valid = false;
}

std::uint32_t DibImage::HeaderField(int offset) const {
  if (!m_block) return 0;
  return LoadLe32(m_block.get() + offset);
}

int DibImage::Width() const {
  return static_cast<int>(HeaderField(kOffWidth));
}
int DibImage::Height() const {
  return static_cast<int>(HeaderField(kOffHeight));
}
int DibImage::BitsPerPixel() const {
  // The 32-bit load at offset 14 also takes in two bytes of the next field, which the mask drops.
  return static_cast<int>(HeaderField(kOffBitCount) & 0xFFFF);
}
int DibImage::HeaderSize() const {
  return static_cast<int>(HeaderField(kOffSize));
}

int DibImage::Stride() const {
  if (!m_block) return 0;
  return ((Width() * BitsPerPixel() + 31) / 32) * 4;
}

int DibImage::ColourCount() const {
  if (!m_block) return 0;
  const std::uint32_t used = HeaderField(kOffColoursUsed);
  if (used != 0) return static_cast<int>(used);
  // A zero count means a full palette at 8 bits but no table at 24, so Bits() then starts directly
  // after the header.
  return BitsPerPixel() == 8 ? 256 : 0;
}

int DibImage::ColourTableSize() const {
  return ColourCount() * 4;
}

std::size_t DibImage::ImageSize() const {
  if (!m_block) return 0;
  const std::uint32_t stored = HeaderField(kOffImageSize);
  // Create leaves the stored size at 0, so its blocks take this calculation.
  if (stored != 0) return stored;
  return static_cast<std::size_t>(Stride()) * static_cast<std::size_t>(Height());
}

const std::uint8_t* DibImage::Bits() const {
  if (!m_block) return nullptr;
  return m_block.get() + HeaderSize() + ColourTableSize();
}

std::uint8_t* DibImage::Bits() {
  if (!m_block) return nullptr;
  return m_block.get() + HeaderSize() + ColourTableSize();
}
