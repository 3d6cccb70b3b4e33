#pragma once
// What the recorder's firmware learns from a transport stream by scanning it: the packet count,
// the time line from the PCRs, bit rates, and the places where a decoder can start (video PES
// packets that open with a sequence header). Positions in seconds map to byte offsets through
// these places.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sim {

inline constexpr std::size_t kTsPacket = 188;

// 27 MHz PCR value of a packet, or -1 when it carries none.
std::int64_t PacketPcr(const std::uint8_t* packet);

class TsIndex final {
 public:
  struct EntryPoint {
    std::uint64_t m_packet = 0;  // packet number in the stream
    double m_seconds = 0;        // time since the first PCR
  };

  // Scans `path` from byte `offset` (its first `limit` bytes; ~0 = to the end). False when the
  // file cannot be read.
  bool ScanFile(const std::string& path, std::uint64_t offset = 0, std::uint64_t limit = ~0ull);
  // Feeds whole packets in stream order (the index of an in-memory or growing stream).
  void Feed(std::span<const std::uint8_t> packets);
  void Finish();

  std::uint64_t Packets() const { return m_packets; }
  std::uint64_t Bytes() const { return m_bytes; }
  double Seconds() const;                 // duration from the PCR time line
  std::uint32_t DurationSeconds() const;  // rounded
  std::uint32_t AverageMbps() const;
  std::uint32_t PeakMbps() const;  // busiest one-second window
  std::uint32_t AudioKbps() const { return m_audioKbps; }
  const std::vector<EntryPoint>& EntryPoints() const { return m_entries; }

  // Byte offset of the last entry point at or before `seconds` (0 when none); with `after`,
  // the first entry point at or after it (the stream's end when none).
  std::uint64_t OffsetAt(double seconds, bool after = false) const;

 private:
  void Packet(const std::uint8_t* p);
  void TakePcr(std::uint64_t number, std::int64_t pcr);
  void FindEntryPoint(const std::uint8_t* p, int body, std::uint64_t number);
  void FindAudioRate(const std::uint8_t* p, int body);

  std::uint64_t m_packets = 0;
  std::uint64_t m_bytes = 0;
  int m_pcrPid = -1;
  int m_videoPid = -1;
  std::int64_t m_lastPcr = -1;
  std::uint64_t m_lastPcrPacket = 0;
  double m_time = 0;              // seconds at the last PCR
  double m_secondsPerPacket = 0;  // from the last good PCR interval
  std::uint32_t m_audioKbps = 0;
  std::vector<EntryPoint> m_entries;
  // Peak rate: bytes counted per one-second window of the time line.
  double m_windowStart = 0;
  std::uint64_t m_windowStartPacket = 0;
  double m_peakBytesPerS = 0;
  std::vector<std::uint8_t> m_carry;  // partial packet between Feed calls
};

}  // namespace sim
