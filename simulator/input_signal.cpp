/*
 * Turns a finite transport stream clip into an endless one. Load and UseTestSignal fill m_clip
 * with whole packets and end in Prepare, which measures the clip and rewinds playback. Produce
 * then copies packets out and edits only the copies, so m_clip keeps its own stamps and the shift
 * of a turn is worked out from them. The local helpers build the test signal, and Produce shares
 * those that write PCRs and time stamps.
 */
#include "input_signal.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "byte_order.h"
#include "recorder_store.h"
#include "recording_header.h"
#include "ts_index.h"

namespace sim {
namespace {

constexpr std::int64_t kPcrWrap = (std::int64_t{1} << 33) * 300;
constexpr std::int64_t kPtsWrap = std::int64_t{1} << 33;

// `pcr` must lie in 0 to kPcrWrap - 1. The upper 32 bits of the 33-bit base fill bytes 6 to 9; its
// last bit tops byte 10, where 0x7E sets the six reserved bits and the ninth bit of the extension
// follows.
void PutPcr(std::uint8_t* p, std::int64_t pcr) {
  const std::int64_t base = pcr / 300;
  const std::int64_t ext = pcr % 300;
  StoreBe32(p + 6, static_cast<std::uint32_t>(base >> 1));
  p[10] = static_cast<std::uint8_t>(((base & 1) << 7) | 0x7E | (ext >> 8));
  p[11] = static_cast<std::uint8_t>(ext);
}

std::int64_t GetTimestamp(const std::uint8_t* t) {
  return (std::int64_t{(t[0] >> 1) & 7} << 30) | (std::int64_t{t[1]} << 22) |
         (std::int64_t{t[2] >> 1} << 15) | (std::int64_t{t[3]} << 7) | (t[4] >> 1);
}

void PutTimestamp(std::uint8_t* t, std::int64_t v) {
  // The mask keeps the four prefix bits and the marker bit already there, so the caller must have
  // them in place; the other two marker bits are set anew.
  t[0] = static_cast<std::uint8_t>((t[0] & 0xF1) | ((v >> 29) & 0x0E));
  t[1] = static_cast<std::uint8_t>(v >> 22);
  t[2] = static_cast<std::uint8_t>(((v >> 14) & 0xFE) | 1);
  t[3] = static_cast<std::uint8_t>(v >> 7);
  t[4] = static_cast<std::uint8_t>(((v << 1) & 0xFE) | 1);
}

void MakePacket(std::uint8_t* p, int pid, bool start) {
  std::memset(p, 0xFF, kTsPacket);
  p[0] = 0x47;
  p[1] = static_cast<std::uint8_t>((start ? 0x40 : 0) | (pid >> 8));
  p[2] = static_cast<std::uint8_t>(pid);
  p[3] = 0x10;
}

void Append(std::vector<std::uint8_t>& clip, const std::uint8_t* p) {
  clip.insert(clip.end(), p, p + kTsPacket);
}

// The PAT and the PMT of the test signal's program (video 0x21 with the PCR, audio 0x31).
void AppendTables(std::vector<std::uint8_t>& clip) {
  static constexpr std::uint8_t kPat[] = {0x00, 0x00, 0xB0, 0x0D, 0x00, 0x00, 0xC1, 0x00, 0x00,
                                          0x00, 0x01, 0xE0, 0x10, 0x2D, 0x50, 0x98, 0x1B};
  static constexpr std::uint8_t kPmt[] = {0x00, 0x02, 0xB0, 0x17, 0x00, 0x01, 0xC1, 0x00, 0x00,
                                          0xE0, 0x21, 0xF0, 0x00, 0x02, 0xE0, 0x21, 0xF0, 0x00,
                                          0x03, 0xE0, 0x31, 0xF0, 0x00, 0x3C, 0x6C, 0xE0, 0x38};
  std::uint8_t p[kTsPacket];
  MakePacket(p, 0, true);
  std::memcpy(p + 4, kPat, sizeof kPat);
  Append(clip, p);
  MakePacket(p, 0x10, true);
  std::memcpy(p + 4, kPmt, sizeof kPmt);
  Append(clip, p);
}

void AppendPcr(std::vector<std::uint8_t>& clip, std::int64_t pcr) {
  std::uint8_t p[kTsPacket];
  MakePacket(p, 0x21, false);
  p[3] = 0x20;  // adaptation field only
  // The 4 header bytes, this length byte and 183 more make 188, so there is no payload and Produce
  // leaves the counter alone.
  p[4] = 183;
  p[5] = 0x10;
  PutPcr(p, pcr);
  Append(clip, p);
}

// A PES packet of `packets` transport packets on `pid`: `header` (its time stamp set to `pts`)
// at the start of the first, the payload of the others filled with `fill`.
void AppendPes(std::vector<std::uint8_t>& clip, int pid, std::span<const std::uint8_t> header,
               int packets, std::int64_t pts, std::uint8_t fill) {
  std::uint8_t p[kTsPacket];
  for (int i = 0; i < packets; ++i) {
    MakePacket(p, pid, i == 0);
    if (i == 0) {
      std::memcpy(p + 4, header.data(), header.size());
      p[13] = 0x21;
      PutTimestamp(p + 13, pts);
    } else {
      std::memset(p + 4, fill, kTsPacket - 4);
    }
    Append(clip, p);
  }
}

// A video frame: its PES header, then a sequence header or another start code.
void AppendVideo(std::vector<std::uint8_t>& clip, std::int64_t pts, bool sequence_header) {
  const std::uint8_t header[] = {
      0x00, 0x00, 0x01, 0xE0, 0x00, 0x00,
      0x80, 0x80, 0x05, 0x21, 0,    0,
      0,    0,    0x00, 0x00, 0x01, static_cast<std::uint8_t>(sequence_header ? 0xB3 : 0x00)};
  AppendPes(clip, 0x21, header, 40, pts, 0);
}

// An audio frame: its PES header and the MPEG audio frame header of 192 kbit/s.
void AppendAudio(std::vector<std::uint8_t>& clip, std::int64_t pts) {
  static constexpr std::uint8_t kHeader[] = {0x00, 0x00, 0x01, 0xC0, 0x00, 0x00, 0x80, 0x80, 0x05,
                                             0x21, 0,    0,    0,    0,    0xFF, 0xFD, 0xA4, 0x00};
  AppendPes(clip, 0x31, kHeader, 2, pts, 0xFF);
}

}  // namespace

bool InputSignal::Load(const std::string& clip) {
  std::vector<std::uint8_t> bytes;
  if (clip.empty() || !ReadWholeFile(clip, bytes, 64u << 20)) return false;
  std::size_t start = 0;
  // A file that does not start with the sync byte is taken to have a recording header. The size
  // test keeps the subtraction below from wrapping.
  if (bytes.size() > kRecordingHeaderSize && bytes[0] != 0x47) start = kRecordingHeaderSize;
  const std::size_t packets = (bytes.size() - start) / kTsPacket;
  if (packets < 2 || bytes[start] != 0x47) return false;
  // An incomplete last packet is cut off. The failures above return before this, so they leave the
  // former clip in place.
  m_clip.assign(bytes.begin() + static_cast<long>(start),
                bytes.begin() + static_cast<long>(start + packets * kTsPacket));
  Prepare();
  return m_bytesPerSecond > 0;
}

void InputSignal::UseTestSignal() {
  // One second at 30 frames: per frame a PCR packet, a video PES of 40 packets (a sequence
  // header at the first frame of each half second) and an audio PES of 2 packets.
  m_clip.clear();
  for (int frame = 0; frame < 30; ++frame) {
    // Time stamps run one second ahead of the PCR: frame 1 has PTS 93003 and PCR 900900, which is
    // 3003 at 90 kHz.
    const std::int64_t pts = 90000 + frame * 3003;
    const std::int64_t pcr = static_cast<std::int64_t>(frame) * 3003 * 300;
    if (frame % 15 == 0) AppendTables(m_clip);
    AppendPcr(m_clip, pcr);
    AppendVideo(m_clip, pts, frame % 15 == 0);
    AppendAudio(m_clip, pts);
  }
  Prepare();
}

void InputSignal::Prepare() {
  TsIndex index;
  index.Feed(m_clip);
  index.Finish();
  // N packets have N - 1 gaps, and a turn also needs the gap from the last packet back to the
  // first: 5 packets over 4 seconds give a period of 5.
  const double per_packet = index.Packets() > 1 ? index.Seconds() / (index.Packets() - 1) : 0;
  m_period = index.Seconds() + per_packet;
  // Without a measurable length a turn counts as one second, which also keeps the division below
  // from dividing by zero.
  if (m_period <= 0) m_period = 1;
  m_bytesPerSecond = static_cast<double>(m_clip.size()) / m_period;
  m_next = 0;
  m_turn = 0;
  std::memset(m_counters, 0, sizeof m_counters);
}

void InputSignal::Produce(std::vector<std::uint8_t>& out, std::size_t packets) {
  if (m_clip.empty()) UseTestSignal();
  const std::size_t total = m_clip.size() / kTsPacket;
  for (std::size_t n = 0; n < packets; ++n) {
    if (m_next == total) {
      m_next = 0;
      ++m_turn;
    }
    const std::size_t at = out.size();
    out.insert(out.end(), m_clip.begin() + static_cast<long>(m_next * kTsPacket),
               m_clip.begin() + static_cast<long>((m_next + 1) * kTsPacket));
    ++m_next;
    std::uint8_t* p = out.data() + at;
    if (p[0] != 0x47) continue;
    const int pid = LoadBe16(p + 1) & 0x1FFF;
    if (pid == 0x1FFF) continue;
    // Only packets with a payload advance their PID's counter. The stored byte wraps at 256, a
    // multiple of 16, so its low four bits run on without a jump.
    if (p[3] & 0x10) {
      p[3] = static_cast<std::uint8_t>((p[3] & 0xF0) | (m_counters[pid] & 0x0F));
      ++m_counters[pid];
    }
    if (m_turn == 0) continue;
    // Multiplied out from the turn, not added up, so rounding does not pile up. With a period of 1
    // second, turn 2 moves a PCR by 54000000 and a time stamp by 180000.
    const double shift = m_period * static_cast<double>(m_turn);
    const std::int64_t pcr = PacketPcr(p);
    if (pcr >= 0) PutPcr(p, (pcr + static_cast<std::int64_t>(shift * 27e6)) % kPcrWrap);
    if ((p[1] & 0x40) == 0 || (p[3] & 0x10) == 0) continue;
    int offset = 4;
    if (p[3] & 0x20) offset += 1 + p[4];
    // A PTS and a DTS end 19 bytes into the PES header, so at offset 169 they just fit; beyond
    // that the packet keeps its stamps.
    if (offset + 19 > static_cast<int>(kTsPacket)) continue;
    std::uint8_t* pes = p + offset;
    if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || pes[3] < 0xC0 || pes[3] > 0xEF) continue;
    const int flags = pes[7] >> 6;
    const std::int64_t ticks = static_cast<std::int64_t>(shift * 90000);
    // 2 means a PTS alone and 3 a PTS followed by a DTS, so this bit test covers the PTS of both.
    if (flags & 2) PutTimestamp(pes + 9, (GetTimestamp(pes + 9) + ticks) % kPtsWrap);
    if (flags == 3) PutTimestamp(pes + 14, (GetTimestamp(pes + 14) + ticks) % kPtsWrap);
  }
}

}  // namespace sim
