/*
 * Builds a recording's fixed-size header from its stream counts, converts it to and from bytes,
 * and checks it against a file's size. Encode and Decode must keep the same offsets and byte
 * orders; bytes without a field are written as zero and ignored on reading.
 */
#include "recording_header.h"

#include <algorithm>

#include "byte_order.h"

namespace sim {

RecordingHeader RecordingHeader::For(std::uint64_t bytes, std::uint64_t packets,
                                     std::uint32_t duration, std::uint32_t mbps,
                                     std::uint32_t audio_kbps, std::uint32_t created) {
  RecordingHeader h;
  const std::uint64_t data = packets * 188;
  // Only the low 31 bits are kept, so the count wraps at 2 GiB; m_packets still gives the full
  // length.
  h.m_byteCount = static_cast<std::uint32_t>(data & 0x7FFFFFFF);
  // Rounds up to whole 512-byte units: 1000 packets are 188000 bytes, giving 368.
  h.m_units = static_cast<std::uint32_t>((std::max(bytes, data) + 511) / 512);
  h.m_duration = duration;
  h.m_packets = static_cast<std::uint32_t>(packets);
  h.m_totalMbps = std::min<std::uint32_t>(mbps, 16);
  h.m_created = created;
  h.m_createdAgain = created;
  h.m_audioKbps = audio_kbps;
  return h;
}

std::array<std::uint8_t, kRecordingHeaderSize> RecordingHeader::Encode() const {
  std::array<std::uint8_t, kRecordingHeaderSize> b{};
  // This word alone is little-endian.
  StoreLe32(&b[0], m_byteCount);
  StoreBe32(&b[4], m_units);
  StoreBe32(&b[8], m_duration);
  StoreBe32(&b[12], m_packets);
  StoreBe32(&b[16], m_totalMbps);
  StoreBe32(&b[20], m_one);
  StoreBe32(&b[24], m_stillFlag);
  StoreBe32(&b[28], m_created);
  StoreBe32(&b[32], m_createdAgain);
  StoreBe32(&b[60], m_audioKbps);
  return b;
}

RecordingHeader RecordingHeader::Decode(std::span<const std::uint8_t, kRecordingHeaderSize> b) {
  RecordingHeader h;
  h.m_byteCount = LoadLe32(&b[0]);
  h.m_units = LoadBe32(&b[4]);
  h.m_duration = LoadBe32(&b[8]);
  h.m_packets = LoadBe32(&b[12]);
  h.m_totalMbps = LoadBe32(&b[16]);
  h.m_one = LoadBe32(&b[20]);
  h.m_stillFlag = LoadBe32(&b[24]);
  h.m_created = LoadBe32(&b[28]);
  h.m_createdAgain = LoadBe32(&b[32]);
  h.m_audioKbps = LoadBe32(&b[60]);
  return h;
}

bool RecordingHeader::ValidForFileSize(std::uint64_t file_size) const {
  if (!FixedWordsValid() || file_size < kRecordingHeaderSize) return false;
  const std::uint64_t data = file_size - kRecordingHeaderSize;
  // Either count may match, since rounded units miss most sizes: 368 units make 188416, but 1000
  // packets make exactly 188000. Widening first prevents 32-bit overflow.
  return std::uint64_t{m_units} * 512 == data || std::uint64_t{m_packets} * 188 == data;
}

}  // namespace sim
