#pragma once
// The 256-byte header at the start of every .m2t file: written by the muxer, checked by the link
// before a send and read back by the tools. The first field is little-endian, every other
// multi-byte field big-endian.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

inline constexpr std::size_t kM2tHeaderSize = 256;
// The size unit of the second field.
inline constexpr std::size_t kM2tUnitSize = 512;

struct M2tHeader {
  std::uint32_t m_streamBytes = 0;      // 0: packet count x 188, masked with 0x7FFFFFFF
  std::uint32_t m_units512 = 0;         // 4: (packet count x 188 + 511) / 512
  std::uint32_t m_durationSeconds = 0;  // 8: video access units / 30
  std::uint32_t m_packets = 0;          // 12: number of 188-byte packets
  std::uint32_t m_bitRateMbps = 0;      // 16: (video bit/s + 1,000 x audio kbit/s) / 1,000,000
  std::uint32_t m_field20 = 1;          // 20: always 1
  std::uint32_t m_field24 = 1;          // 24: 0 once a sequence header came with a real vbv_delay
  std::uint32_t m_createdTime = 0;      // 28 and 32: local time as seconds since 1970, as if UTC
  std::uint32_t m_audioKbps = 0;        // 60

  // Fills the counting fields from the muxer's final counters.
  static M2tHeader FromCounters(std::uint64_t packet_count, std::uint64_t access_units,
                                std::uint64_t video_bit_rate, std::uint32_t audio_kbps,
                                bool field24_cleared, std::uint32_t created_time);
  // The fields of kM2tHeaderSize bytes at `bytes`.
  static M2tHeader FromBytes(const std::uint8_t* bytes);

  void Serialize(std::uint8_t out[kM2tHeaderSize]) const;
  // Reads the fields back; false when the buffer is too short.
  bool Parse(const std::uint8_t* data, std::size_t length);

  // True unless field 20 is 1, fields 16 and 24 are at most 16 and either the unit count x 512
  // or the packet count x 188 equals the data behind the header (file_size - 256).
  bool IsHeaderInvalid(std::int64_t file_size) const;
  // True when the file can be opened for reading and its header is valid for its size.
  static bool IsRecorderFile(const std::string& path);
  // The bytes of data a transfer of this file moves: the unit count x 512 for a recorder that
  // counts in units (firmware 3.11 and later), else the little-endian byte count.
  std::uint64_t TransferByteCount(bool counts_units) const;
};

// Local wall-clock time of `when` counted as seconds since 1970-01-01 00:00 as if it were UTC
// (valid for the years 1901 to 2099).
std::uint32_t LocalTimeAsUtcSeconds(std::time_t when);
