/*
 * Builds, serialises and checks the header of a recording. For derives the fields from the
 * recording's sizes, and ValidForFileSize holds them against the length of a file. Encode and
 * Decode share one byte layout and must change together; Decode takes the words as they come and
 * checks nothing.
 */
#include "m2t_header.h"

#include <algorithm>

namespace sim {
namespace {

void PutBe(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}
std::uint32_t GetBe(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

}  // namespace

M2tHeader M2tHeader::For(std::uint64_t bytes, std::uint64_t packets, std::uint32_t duration,
                         std::uint32_t mbps, std::uint32_t audio_kbps, std::uint32_t created) {
  M2tHeader h;
  const std::uint64_t data = packets * 188;
  h.byte_count = static_cast<std::uint32_t>(data & 0x7FFFFFFF);
  // Rounded up to whole 512-byte units: 1000 packets are 188000 bytes and take 368 units, unless
  // `bytes` needs more.
  h.units = static_cast<std::uint32_t>((std::max(bytes, data) + 511) / 512);
  h.duration = duration;
  h.packets = static_cast<std::uint32_t>(packets);
  h.total_mbps = std::min<std::uint32_t>(mbps, 16);
  h.created = created;
  h.created_again = created;
  h.audio_kbps = audio_kbps;
  return h;
}

std::array<std::uint8_t, kM2tHeaderSize> M2tHeader::Encode() const {
  // Zeroed first, since bytes 36 to 59 are not written below. byte_count goes out low byte first,
  // the other words high byte first.
  std::array<std::uint8_t, kM2tHeaderSize> b{};
  b[0] = static_cast<std::uint8_t>(byte_count);
  b[1] = static_cast<std::uint8_t>(byte_count >> 8);
  b[2] = static_cast<std::uint8_t>(byte_count >> 16);
  b[3] = static_cast<std::uint8_t>(byte_count >> 24);
  PutBe(&b[4], units);
  PutBe(&b[8], duration);
  PutBe(&b[12], packets);
  PutBe(&b[16], total_mbps);
  PutBe(&b[20], one);
  PutBe(&b[24], still_flag);
  PutBe(&b[28], created);
  PutBe(&b[32], created_again);
  PutBe(&b[60], audio_kbps);
  return b;
}

M2tHeader M2tHeader::Decode(std::span<const std::uint8_t, kM2tHeaderSize> b) {
  M2tHeader h;
  h.byte_count = std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
                 (std::uint32_t{b[3]} << 24);
  h.units = GetBe(&b[4]);
  h.duration = GetBe(&b[8]);
  h.packets = GetBe(&b[12]);
  h.total_mbps = GetBe(&b[16]);
  h.one = GetBe(&b[20]);
  h.still_flag = GetBe(&b[24]);
  h.created = GetBe(&b[28]);
  h.created_again = GetBe(&b[32]);
  h.audio_kbps = GetBe(&b[60]);
  return h;
}

bool M2tHeader::ValidForFileSize(std::uint64_t file_size) const {
  // The size test has to come before the subtraction, which would wrap for a shorter file.
  if (!FixedWordsValid() || file_size < kM2tHeaderSize) return false;
  const std::uint64_t data = file_size - kM2tHeaderSize;
  // Either exact length will do: 1000 packets and 368 units accept 188000 or 188416 data bytes.
  // The 64-bit products keep large counts from wrapping.
  return std::uint64_t{units} * 512 == data || std::uint64_t{packets} * 188 == data;
}

}  // namespace sim
