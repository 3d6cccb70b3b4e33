#include "recording_header.h"

#include <algorithm>

#include "byte_order.h"

namespace sim {

RecordingHeader RecordingHeader::For(std::uint64_t bytes, std::uint64_t packets,
                                     std::uint32_t duration, std::uint32_t mbps,
                                     std::uint32_t audio_kbps, std::uint32_t created) {
  RecordingHeader h;
  const std::uint64_t data = packets * 188;
  h.byte_count = static_cast<std::uint32_t>(data & 0x7FFFFFFF);
  h.units = static_cast<std::uint32_t>((std::max(bytes, data) + 511) / 512);
  h.duration = duration;
  h.packets = static_cast<std::uint32_t>(packets);
  h.total_mbps = std::min<std::uint32_t>(mbps, 16);
  h.created = created;
  h.created_again = created;
  h.audio_kbps = audio_kbps;
  return h;
}

std::array<std::uint8_t, kRecordingHeaderSize> RecordingHeader::Encode() const {
  std::array<std::uint8_t, kRecordingHeaderSize> b{};
  StoreLe32(&b[0], byte_count);
  StoreBe32(&b[4], units);
  StoreBe32(&b[8], duration);
  StoreBe32(&b[12], packets);
  StoreBe32(&b[16], total_mbps);
  StoreBe32(&b[20], one);
  StoreBe32(&b[24], still_flag);
  StoreBe32(&b[28], created);
  StoreBe32(&b[32], created_again);
  StoreBe32(&b[60], audio_kbps);
  return b;
}

RecordingHeader RecordingHeader::Decode(std::span<const std::uint8_t, kRecordingHeaderSize> b) {
  RecordingHeader h;
  h.byte_count = LoadLe32(&b[0]);
  h.units = LoadBe32(&b[4]);
  h.duration = LoadBe32(&b[8]);
  h.packets = LoadBe32(&b[12]);
  h.total_mbps = LoadBe32(&b[16]);
  h.one = LoadBe32(&b[20]);
  h.still_flag = LoadBe32(&b[24]);
  h.created = LoadBe32(&b[28]);
  h.created_again = LoadBe32(&b[32]);
  h.audio_kbps = LoadBe32(&b[60]);
  return h;
}

bool RecordingHeader::ValidForFileSize(std::uint64_t file_size) const {
  if (!FixedWordsValid() || file_size < kRecordingHeaderSize) return false;
  const std::uint64_t data = file_size - kRecordingHeaderSize;
  return std::uint64_t{units} * 512 == data || std::uint64_t{packets} * 188 == data;
}

}  // namespace sim
