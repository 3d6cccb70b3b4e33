/*
 * Walks an MPEG transport stream packet by packet and derives its time line, entry points, audio
 * rate and bit rates. ScanFile reads blocks and passes them to Feed, which cuts them into packets
 * and carries a partial one over to the next block. Packet updates the clock from the PCR before
 * it looks for an entry point, so entry times extend from the latest PCR. The totals are not reset
 * here, so feeding more data adds to them, and the queries are meant for after the last block.
 */
#include "ts_index.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "byte_order.h"

namespace sim {
namespace {

constexpr double kPcrHz = 27e6;
// A PCR is a 33-bit base times 300 plus an extension, so it starts over after 2,576,980,377,600
// ticks, about 26.5 hours.
constexpr std::int64_t kPcrWrap = (std::int64_t{1} << 33) * 300;
// A PCR step larger than this (or backwards) is a discontinuity, such as the seam of a join.
constexpr double kMaxPcrStep = 1.0;

int Pid(const std::uint8_t* p) {
  return LoadBe16(p + 1) & 0x1FFF;
}

// Offset of the payload in a packet, or -1 when there is none.
int PayloadOffset(const std::uint8_t* p) {
  const int control = (p[3] >> 4) & 3;
  if ((control & 1) == 0) return -1;
  int offset = 4;
  // The adaptation field is its length byte plus that many bytes: a length of 7 puts the payload
  // at 4 + 1 + 7 = 12. A length of 183 fills the packet and gives -1.
  if (control & 2) offset += 1 + p[4];
  return offset < static_cast<int>(kTsPacket) ? offset : -1;
}

std::uint32_t Layer2Kbps(const std::uint8_t* h) {
  // MPEG-1 audio frame header: 0xFFF sync, version, layer, bit-rate index.
  static constexpr std::uint16_t kLayer2[16] = {0,   32,  48,  56,  64,  80,  96,  112,
                                                128, 160, 192, 224, 256, 320, 384, 0};
  static constexpr std::uint16_t kLayer1[16] = {0,   32,  64,  96,  128, 160, 192, 224,
                                                256, 288, 320, 352, 384, 416, 448, 0};
  if (h[0] != 0xFF || (h[1] & 0xF0) != 0xF0) return 0;
  // The two layer bits count backwards: 2 is Layer II and 3 is Layer I. FF FD C4 has layer 2 and
  // index 12, so 256 kbit/s. Indexes 0 and 15 give 0, which callers take as no header here.
  const int layer = (h[1] >> 1) & 3;
  const int index = h[2] >> 4;
  if (layer == 2) return kLayer2[index];
  if (layer == 3) return kLayer1[index];
  return 0;
}

}  // namespace

std::int64_t PacketPcr(const std::uint8_t* p) {
  // The adaptation field must be present, hold at least the flags byte and the six PCR bytes, and
  // have its PCR flag set.
  if (p[0] != 0x47 || (p[3] & 0x20) == 0 || p[4] < 7 || (p[5] & 0x10) == 0) return -1;
  // Widened to 64 bits before the shift, or the top bit of the 33-bit base would be lost.
  const std::int64_t base = (std::int64_t{LoadBe32(p + 6)} << 1) | (p[10] >> 7);
  const std::int64_t ext = ((p[10] & 1) << 8) | p[11];
  return base * 300 + ext;
}

bool TsIndex::ScanFile(const std::string& path, std::uint64_t offset, std::uint64_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<std::uint8_t> buffer(kTsPacket * 5577);  // about 1 MiB of whole packets
  std::uint64_t left = limit;
  bool ok = true;
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left));
    const ssize_t n = ::pread(fd, buffer.data(), want, static_cast<off_t>(offset));
    if (n < 0) {
      ok = false;
      break;
    }
    // The file ending before the limit is normal and not a failure.
    if (n == 0) break;
    Feed({buffer.data(), static_cast<std::size_t>(n)});
    offset += static_cast<std::uint64_t>(n);
    left -= static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  Finish();
  return ok;
}

void TsIndex::Feed(std::span<const std::uint8_t> data) {
  m_bytes += data.size();
  std::size_t i = 0;
  if (!m_carry.empty()) {
    // With 100 bytes carried over, 88 more complete the packet. If the block has fewer, they join
    // the carry and wait for the next one.
    const std::size_t need = kTsPacket - m_carry.size();
    const std::size_t take = std::min(need, data.size());
    m_carry.insert(m_carry.end(), data.begin(), data.begin() + static_cast<long>(take));
    i = take;
    if (m_carry.size() < kTsPacket) return;
    Packet(m_carry.data());
    m_carry.clear();
  }
  for (; i + kTsPacket <= data.size(); i += kTsPacket) Packet(data.data() + i);
  if (i < data.size()) m_carry.assign(data.begin() + static_cast<long>(i), data.end());
}

void TsIndex::Finish() {
  // A trailing partial packet counts as bytes but not as a packet.
  m_carry.clear();
}

void TsIndex::Packet(const std::uint8_t* p) {
  // Counted before the sync check, so that number x 188 stays the packet's byte offset even after
  // damaged packets.
  const std::uint64_t number = m_packets++;
  if (p[0] != 0x47) return;
  const int pid = Pid(p);
  const std::int64_t pcr = PacketPcr(p);
  // The first PID seen with a PCR becomes the clock for good; other programs run on clocks of
  // their own and would look like jumps.
  if (pcr >= 0 && (m_pcrPid < 0 || pid == m_pcrPid)) {
    m_pcrPid = pid;
    TakePcr(number, pcr);
  }
  if ((p[1] & 0x40) == 0) return;  // no PES starts here
  const int offset = PayloadOffset(p);
  if (offset < 0 || offset + 9 > static_cast<int>(kTsPacket)) return;
  const std::uint8_t* pes = p + offset;
  if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1) return;
  const std::uint8_t stream_id = pes[3];
  // Nine fixed header bytes, then as many optional ones as pes[8] says: payload at 4 and pes[8] =
  // 5 give 18.
  const int body = offset + 9 + pes[8];
  if ((stream_id & 0xF0) == 0xE0) {
    if (m_videoPid < 0) m_videoPid = pid;
    if (pid == m_videoPid) FindEntryPoint(p, body, number);
  } else if ((stream_id & 0xE0) == 0xC0 && m_audioKbps == 0) {
    FindAudioRate(p, body);
  }
}

void TsIndex::TakePcr(std::uint64_t number, std::int64_t pcr) {
  if (m_lastPcr >= 0) {
    std::int64_t step = pcr - m_lastPcr;
    // If the last PCR was 100 ticks before the wrap and this one is 100 after it, the step becomes
    // 200.
    if (step < -kPcrWrap / 2) step += kPcrWrap;  // the 33-bit base wrapped
    const double seconds = static_cast<double>(step) / kPcrHz;
    const std::uint64_t packets = number - m_lastPcrPacket;
    if (seconds >= 0 && seconds <= kMaxPcrStep) {
      m_time += seconds;
      if (packets > 0) m_secondsPerPacket = seconds / static_cast<double>(packets);
    } else {
      // Across a discontinuity the clock says nothing about elapsed time, so the packets since the
      // last PCR are counted at the last known pace.
      m_time += static_cast<double>(packets) * m_secondsPerPacket;
    }
  }
  m_lastPcr = pcr;
  m_lastPcrPacket = number;
  // Peak rate over windows of at least a second of the time line.
  if (m_time - m_windowStart >= 1.0) {
    // 10,000 packets in a window of 1.25 seconds are 1,504,000 bytes per second, which PeakMbps
    // rounds to 12.
    const double rate =
        static_cast<double>(number - m_windowStartPacket) * kTsPacket / (m_time - m_windowStart);
    m_peakBytesPerS = std::max(m_peakBytesPerS, rate);
    m_windowStart = m_time;
    m_windowStartPacket = number;
  }
}

// A video PES packet whose first transport packet holds a sequence header or a group-of-pictures
// header is a place where a decoder can start.
void TsIndex::FindEntryPoint(const std::uint8_t* p, int body, std::uint64_t number) {
  for (int i = body; i + 4 <= static_cast<int>(kTsPacket); ++i) {
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && (p[i + 3] == 0xB3 || p[i + 3] == 0xB8)) {
      // Extends the time line from the last PCR at the current pace; before the first PCR an entry
      // point gets time 0.
      const double t = m_lastPcr < 0 ? 0
                                     : m_time + static_cast<double>(number - m_lastPcrPacket) *
                                                    m_secondsPerPacket;
      m_entries.push_back({number, t});
      return;
    }
  }
}

void TsIndex::FindAudioRate(const std::uint8_t* p, int body) {
  for (int i = body; i + 3 <= static_cast<int>(kTsPacket); ++i) {
    const std::uint32_t kbps = Layer2Kbps(p + i);
    if (kbps != 0) {
      m_audioKbps = kbps;
      return;
    }
  }
}

double TsIndex::Seconds() const {
  if (m_lastPcr < 0) return 0;
  // Packets are numbered from 0, so m_packets - 1 is the last one; the time runs on to it from the
  // last PCR.
  return m_time + static_cast<double>(m_packets - 1 - m_lastPcrPacket) * m_secondsPerPacket;
}

std::uint32_t TsIndex::DurationSeconds() const {
  return static_cast<std::uint32_t>(std::lround(std::max(0.0, Seconds())));
}

std::uint32_t TsIndex::AverageMbps() const {
  const double s = Seconds();
  // Without a time line there is nothing to divide by, and the rate is 0.
  if (s <= 0) return 0;
  return static_cast<std::uint32_t>(std::lround(static_cast<double>(m_bytes) * 8 / s / 1e6));
}

std::uint32_t TsIndex::PeakMbps() const {
  return static_cast<std::uint32_t>(std::lround(m_peakBytesPerS * 8 / 1e6));
}

// With entry points at 0, 0.5 and 1.0 seconds in packets 0, 4000 and 8000, asking for 0.7 gives
// 1,504,000 with after set and 752,000 without. If none qualifies, the result is the end of the
// last whole packet or 0.
std::uint64_t TsIndex::OffsetAt(double seconds, bool after) const {
  if (after) {
    for (const EntryPoint& e : m_entries) {
      if (e.m_seconds >= seconds) return e.m_packet * kTsPacket;
    }
    return m_packets * kTsPacket;
  }
  std::uint64_t offset = 0;
  for (const EntryPoint& e : m_entries) {
    if (e.m_seconds > seconds) break;
    offset = e.m_packet * kTsPacket;
  }
  return offset;
}

}  // namespace sim
