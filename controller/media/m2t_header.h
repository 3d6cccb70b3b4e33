#pragma once
// The 256-byte header at the start of every .m2t file. The first field is little-endian, every
// other multi-byte field big-endian.

#include <cstddef>
#include <cstdint>
#include <ctime>

inline constexpr std::size_t kM2tHeaderSize = 256;

struct M2tHeader {
  std::uint32_t streamBytes = 0;      // 0: packet count x 188, masked with 0x7FFFFFFF
  std::uint32_t units512 = 0;         // 4: (packet count x 188 + 511) / 512
  std::uint32_t durationSeconds = 0;  // 8: video access units / 30
  std::uint32_t packets = 0;          // 12: number of 188-byte packets
  std::uint32_t bitRateMbps = 0;      // 16: (video bit/s + 1,000 x audio kbit/s) / 1,000,000
  std::uint32_t field20 = 1;          // 20: always 1
  std::uint32_t field24 = 1;          // 24: 0 once a sequence header came with a real vbv_delay
  std::uint32_t createdTime = 0;      // 28 and 32: local time as seconds since 1970, as if UTC
  std::uint32_t audioKbps = 0;        // 60

  // Fills the counting fields from the muxer's final counters.
  static M2tHeader FromCounters(std::uint64_t packet_count, std::uint64_t access_units,
                                std::uint64_t video_bit_rate, std::uint32_t audio_kbps,
                                bool field24_cleared, std::uint32_t created_time);

  void Serialize(std::uint8_t out[kM2tHeaderSize]) const;
  // Reads the fields back; false when the buffer is too short.
  bool Parse(const std::uint8_t* data, std::size_t length);
};

// Local wall-clock time of `when` counted as seconds since 1970-01-01 00:00 as if it were UTC
// (valid for the years 1901 to 2099).
std::uint32_t LocalTimeAsUtcSeconds(std::time_t when);
