/*
 * Converts the fixed-size .m2t header between its fields and its bytes, and computes the values
 * that go into it. FromCounters derives the fields from final counters, Serialize places them at
 * fixed offsets and Parse reads the same offsets back, so a change of layout has to be made in
 * both. LocalTimeAsUtcSeconds yields a time in the form that createdTime holds.
 */
#include "m2t_header.h"

#include <cstring>

namespace {

void PutBig(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

std::uint32_t GetBig(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

}  // namespace

M2tHeader M2tHeader::FromCounters(std::uint64_t packet_count, std::uint64_t access_units,
                                  std::uint64_t video_bit_rate, std::uint32_t audio_kbps,
                                  bool field24_cleared, std::uint32_t created_time) {
  M2tHeader h;
  const std::uint64_t bytes = packet_count * 188;
  // The mask keeps 31 bits, so this field wraps at 2 GiB, while units512 is computed from the
  // unmasked 64-bit count.
  h.streamBytes = static_cast<std::uint32_t>(bytes & 0x7FFFFFFF);
  // Rounds up to whole 512-byte units: 10,000 packets are 1,880,000 bytes, or 3671.9 units, stored
  // as 3672.
  h.units512 = static_cast<std::uint32_t>((bytes + 511) / 512);
  h.durationSeconds = static_cast<std::uint32_t>(access_units / 30);
  h.packets = static_cast<std::uint32_t>(packet_count);
  // Truncates to whole megabits: 25,000,000 bit/s of video with 384 kbit/s of audio gives 25.
  h.bitRateMbps = static_cast<std::uint32_t>(
      (video_bit_rate + 1000 * static_cast<std::uint64_t>(audio_kbps)) / 1'000'000);
  h.field24 = field24_cleared ? 0 : 1;
  h.createdTime = created_time;
  h.audioKbps = audio_kbps;
  return h;
}

void M2tHeader::Serialize(std::uint8_t out[kM2tHeaderSize]) const {
  // Offsets 36 to 59 and 64 to 255 are not written below and rely on this for their zeros.
  std::memset(out, 0, kM2tHeaderSize);
  out[0] = static_cast<std::uint8_t>(streamBytes);
  out[1] = static_cast<std::uint8_t>(streamBytes >> 8);
  out[2] = static_cast<std::uint8_t>(streamBytes >> 16);
  out[3] = static_cast<std::uint8_t>(streamBytes >> 24);
  PutBig(out + 4, units512);
  PutBig(out + 8, durationSeconds);
  PutBig(out + 12, packets);
  PutBig(out + 16, bitRateMbps);
  PutBig(out + 20, field20);
  PutBig(out + 24, field24);
  // The time is stored twice; Parse takes the copy at offset 28.
  PutBig(out + 28, createdTime);
  PutBig(out + 32, createdTime);
  PutBig(out + 60, audioKbps);
}

bool M2tHeader::Parse(const std::uint8_t* data, std::size_t length) {
  // Returning before the first assignment leaves the fields as they were.
  if (data == nullptr || length < kM2tHeaderSize) return false;
  streamBytes = static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8) |
                (static_cast<std::uint32_t>(data[2]) << 16) |
                (static_cast<std::uint32_t>(data[3]) << 24);
  units512 = GetBig(data + 4);
  durationSeconds = GetBig(data + 8);
  packets = GetBig(data + 12);
  bitRateMbps = GetBig(data + 16);
  field20 = GetBig(data + 20);
  field24 = GetBig(data + 24);
  createdTime = GetBig(data + 28);
  audioKbps = GetBig(data + 60);
  return true;
}

std::uint32_t LocalTimeAsUtcSeconds(std::time_t when) {
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return 0;
  const long year = local.tm_year + 1900;
  // Years outside this range give 0, just like a failed conversion. The division by 4 below counts
  // leap years correctly up to 2099, as 2100 is not one.
  if (year < 1970 || year > 2099) return 0;
  // Days since 1900-01-01, then moved to 1970-01-01 (25,567 days later).
  const long days = 365 * (year - 1900) + (year - 1901) / 4 + local.tm_yday - 25567;
  const long seconds = days * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  return static_cast<std::uint32_t>(seconds);
}
