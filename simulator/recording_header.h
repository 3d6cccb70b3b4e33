#pragma once
// The 256-byte header in front of every recording file (.m2t) and of a recording's data on the
// pipes: word 0 little-endian, the other words big-endian.

#include <array>
#include <cstdint>
#include <span>

namespace sim {

inline constexpr std::size_t kRecordingHeaderSize = 256;

struct RecordingHeader {
  std::uint32_t m_byteCount = 0;  // packets x 188, masked with 0x7FFFFFFF (little-endian)
  std::uint32_t m_units = 0;      // 512-byte units of data
  std::uint32_t m_duration = 0;   // seconds
  std::uint32_t m_packets = 0;
  std::uint32_t m_totalMbps = 0;  // at most 16
  std::uint32_t m_one = 1;
  std::uint32_t m_stillFlag = 1;  // at most 16
  std::uint32_t m_created = 0;    // RecorderTime
  std::uint32_t m_createdAgain = 0;
  std::uint32_t m_audioKbps = 0;

  // Header for `packets` transport packets of `bytes` bytes.
  static RecordingHeader For(std::uint64_t bytes, std::uint64_t packets, std::uint32_t duration,
                             std::uint32_t mbps, std::uint32_t audio_kbps, std::uint32_t created);

  std::array<std::uint8_t, kRecordingHeaderSize> Encode() const;
  static RecordingHeader Decode(std::span<const std::uint8_t, kRecordingHeaderSize> bytes);

  // The fixed words are in range (word 5 = 1, words 4 and 6 at most 16).
  bool FixedWordsValid() const { return m_one == 1 && m_totalMbps <= 16 && m_stillFlag <= 16; }
  // Valid for a file of `file_size` bytes: the fixed words, and the units or the packets
  // matching the data that follows the header.
  bool ValidForFileSize(std::uint64_t file_size) const;
  // Bytes of data a transfer moves: units x 512 from firmware 3.11 on, else the byte count.
  std::uint64_t TransferBytes(bool firmware_311) const {
    return firmware_311 ? std::uint64_t{m_units} * 512 : m_byteCount;
  }
};

}  // namespace sim
