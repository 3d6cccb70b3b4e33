/*
 * Builds, stores, loads and checks the 256-byte header in front of a transport stream.
 * FromCounters turns the muxer's totals into fields, Serialize and FromBytes share one byte layout
 * whose offsets must stay in step, and IsHeaderInvalid weighs the loaded fields against a file
 * size. IsRecorderFile joins opening, loading and checking for a path.
 */
#include "m2t_header.h"

#include <cstring>

#include "byte_order.h"
#include "large_file.h"
#include "mpeg_codes.h"

M2tHeader M2tHeader::FromCounters(std::uint64_t packet_count, std::uint64_t access_units,
                                  std::uint64_t video_bit_rate, std::uint32_t audio_kbps,
                                  bool field24_cleared, std::uint32_t created_time) {
  M2tHeader h;
  const std::uint64_t bytes = packet_count * kTsPacketSize;
  // Only 31 bits are kept, so a stream of 2 GiB or more wraps here.
  h.m_streamBytes = static_cast<std::uint32_t>(bytes & 0x7FFFFFFF);
  // Rounds up to a whole unit: 1,000 packets are 188,000 bytes, which gives 368 units or 188,416
  // bytes.
  h.m_units512 = static_cast<std::uint32_t>((bytes + kM2tUnitSize - 1) / kM2tUnitSize);
  h.m_durationSeconds = static_cast<std::uint32_t>(access_units / 30);
  h.m_packets = static_cast<std::uint32_t>(packet_count);
  h.m_bitRateMbps = static_cast<std::uint32_t>(
      (video_bit_rate + 1000 * static_cast<std::uint64_t>(audio_kbps)) / 1'000'000);
  h.m_field24 = field24_cleared ? 0 : 1;
  h.m_createdTime = created_time;
  h.m_audioKbps = audio_kbps;
  return h;
}

M2tHeader M2tHeader::FromBytes(const std::uint8_t* bytes) {
  M2tHeader h;
  h.m_streamBytes = LoadLe32(bytes);
  h.m_units512 = LoadBe32(bytes + 4);
  h.m_durationSeconds = LoadBe32(bytes + 8);
  h.m_packets = LoadBe32(bytes + 12);
  h.m_bitRateMbps = LoadBe32(bytes + 16);
  h.m_field20 = LoadBe32(bytes + 20);
  h.m_field24 = LoadBe32(bytes + 24);
  h.m_createdTime = LoadBe32(bytes + 28);
  h.m_audioKbps = LoadBe32(bytes + 60);
  return h;
}

void M2tHeader::Serialize(std::uint8_t out[kM2tHeaderSize]) const {
  // Bytes 36 to 59 and 64 to 255 have no field and stay zero.
  std::memset(out, 0, kM2tHeaderSize);
  StoreLe32(out, m_streamBytes);
  StoreBe32(out + 4, m_units512);
  StoreBe32(out + 8, m_durationSeconds);
  StoreBe32(out + 12, m_packets);
  StoreBe32(out + 16, m_bitRateMbps);
  StoreBe32(out + 20, m_field20);
  StoreBe32(out + 24, m_field24);
  StoreBe32(out + 28, m_createdTime);
  StoreBe32(out + 32, m_createdTime);
  StoreBe32(out + 60, m_audioKbps);
}

bool M2tHeader::Parse(const std::uint8_t* data, std::size_t length) {
  // On failure the fields keep their previous values.
  if (data == nullptr || length < kM2tHeaderSize) return false;
  *this = FromBytes(data);
  return true;
}

bool M2tHeader::IsHeaderInvalid(std::int64_t file_size) const {
  if (m_field20 != 1 || m_bitRateMbps > 16 || m_field24 > 16) return true;
  // For a file shorter than the header this is negative and matches neither product below.
  const std::int64_t data = file_size - static_cast<std::int64_t>(kM2tHeaderSize);
  // Accepts data padded to whole units; the packet test below accepts unpadded data. With 1,000
  // packets, 188,416 and 188,000 bytes both pass.
  if (static_cast<std::int64_t>(m_units512) * static_cast<std::int64_t>(kM2tUnitSize) == data) {
    return false;
  }
  if (static_cast<std::int64_t>(m_packets) * static_cast<std::int64_t>(kTsPacketSize) == data) {
    return false;
  }
  return true;
}

bool M2tHeader::IsRecorderFile(const std::string& path) {
  CLargeFile file;
  if (!file.Open(path, CLargeFile::kModeRead | CLargeFile::kShareDenyWrite)) return false;
  std::uint8_t header[kM2tHeaderSize] = {};
  std::int64_t length = 0;
  try {
    file.Read(header, sizeof header);
    length = file.GetLength();
  } catch (const FileException&) {
    return false;
  }
  file.Abort();
  return !FromBytes(header).IsHeaderInvalid(length);
}

std::uint64_t M2tHeader::TransferByteCount(bool counts_units) const {
  // Widened before multiplying, so counts from 8,388,608 units up do not overflow 32 bits.
  if (counts_units) return static_cast<std::uint64_t>(m_units512) * kM2tUnitSize;
  return m_streamBytes;
}

std::uint32_t LocalTimeAsUtcSeconds(std::time_t when) {
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return 0;
  const long year = local.tm_year + 1900;
  // A leap day every fourth year holds through 2099. For 1 January 1970 the sum below is 365 x 70
  // + 17 + 0 - 25,567 = 0.
  if (year < 1970 || year > 2099) return 0;
  // Days since 1900-01-01, then moved to 1970-01-01 (25,567 days later).
  const long days = 365 * (year - 1900) + (year - 1901) / 4 + local.tm_yday - 25567;
  const long seconds = days * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  return static_cast<std::uint32_t>(seconds);
}
