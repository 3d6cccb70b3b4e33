#pragma once
// Big-endian bit reader over a buffer that the decoder owns. Reads are unaligned 64-bit loads,
// so the buffer must hold at least 8 readable bytes beyond the last position it may reach; the
// position is clamped to a limit that the owner sets accordingly, which keeps every read inside
// the buffer whatever the bits say.

#include <cstddef>
#include <cstdint>

#include "byte_order.h"

class BitReader final {
 public:
  // `limit_bytes` is the furthest byte position the reader may reach; the buffer must have
  // limit_bytes + 8 readable bytes.
  void Reset(const uint8_t* data, size_t limit_bytes) {
    m_data = data;
    m_pos = 0;
    m_limit = limit_bytes * 8;
  }

  // The next n bits (1..32) without consuming them.
  uint32_t Peek(int n) const {
    const uint64_t word = LoadBe64(m_data + (m_pos >> 3));
    return static_cast<uint32_t>((word << (m_pos & 7)) >> (64 - n));
  }

  void Skip(int n) {
    m_pos += static_cast<size_t>(n);
    if (m_pos > m_limit) m_pos = m_limit;
  }

  // For inner loops whose caller bounds how far they can read (see the owner's padding).
  void SkipUnchecked(int n) { m_pos += static_cast<size_t>(n); }
  void Clamp() {
    if (m_pos > m_limit) m_pos = m_limit;
  }

  uint32_t Get(int n) {
    uint32_t value = Peek(n);
    Skip(n);
    return value;
  }

  bool Get1() { return Get(1) != 0; }

  void AlignToByte() { Skip(static_cast<int>((8 - (m_pos & 7)) & 7)); }

  const uint8_t* Data() const { return m_data; }
  void SetBitPosition(size_t bit) { m_pos = bit < m_limit ? bit : m_limit; }

  size_t BytePosition() const { return (m_pos + 7) >> 3; }
  size_t BitPosition() const { return m_pos; }
  void SetBytePosition(size_t byte) {
    m_pos = byte * 8;
    if (m_pos > m_limit) m_pos = m_limit;
  }
  bool AtLimit() const { return m_pos >= m_limit; }

 private:
  const uint8_t* m_data = nullptr;
  size_t m_pos = 0;
  size_t m_limit = 0;
};
