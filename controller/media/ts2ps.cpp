#include "ts2ps.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "byte_order.h"
#include "convert_file.h"
#include "convert_report.h"
#include "convert_state.h"
#include "mpeg_codes.h"
#include "mpeg_scan.h"
#include "ts_packet_reader.h"

namespace {

constexpr std::size_t kInputBufferSize = 524288;
// Room in front of the input buffer for the partial packet that one read leaves, so that the
// next read still lands on the buffer's aligned start (a multiple of 64, at least one packet).
constexpr std::size_t kCarryRoom = 256;
// The blocks in which a complete input is read ahead: whole packets.
constexpr std::size_t kReadAheadBlock = 2048 * kTsPacketSize;
constexpr std::size_t kVideoBufferSize = 524288;
constexpr std::size_t kAudioBufferSize = 131072;
constexpr std::size_t kOutputBufferSize = 262144;
constexpr std::size_t kSectorSize = 2048;
// A 14-byte pack header without stuffing and an 18-byte system header.
constexpr std::size_t kPackAndSystemSize = 32;
// Sectors can collect pack headers up to 2,048 - 1,024 = 1,024 bytes, which is 32 of them. The
// next one closes the sector first, so WritePes finds at least this much room.
constexpr std::size_t kMinPieceRoom = 1024;
constexpr std::size_t kMaxPieceRoom = 32768;
// A padding packet has 6 bytes before its contents, so a smaller gap is closed with stuffing in
// the PES header where that has room.
constexpr std::size_t kMinPadding = 8;
constexpr std::int64_t kClock = 27'000'000;
constexpr std::uint32_t kDefaultMuxRate = 1'260'000;  // bytes/s when the bit rates are unknown

// A video PES without timestamps that holds only sequence_end_code.
const std::uint8_t kSequenceEndPes[13] = {
    0x00, 0x00, 0x01, kStreamIdVideoFirst, 0x00, 0x07, 0x80, 0x00, 0x00,
    0x00, 0x00, 0x01, kSequenceEndCode};
const std::uint8_t kProgramEnd[4] = {0x00, 0x00, 0x01, kProgramEndCode};

// The 6 bytes of a PCR: a 33-bit base at 90 kHz, six reserved bits, a 9-bit extension.
std::int64_t PcrToClock(const std::uint8_t* p) {
  // The first four bytes hold the upper 32 bits of the base and the top bit of the fifth holds the
  // lowest one. A base of 90,000 with extension 0 gives 27,000,000.
  const std::int64_t base = static_cast<std::int64_t>(LoadBe32(p)) << 1 | (p[4] >> 7);
  const std::int64_t extension = LoadBe16(p + 4) & 0x01FF;
  return base * 300 + extension;
}

// Null and text without a leading number give 0, so an optional flag written that way counts as
// off.
long ParseDecimal(const char* text) {
  if (text == nullptr) return 0;
  return std::strtol(text, nullptr, 10);
}

class Ts2PsConverter final {
 public:
  Ts2PsConverter() : m_reader(TsReaderConfig::Converter) {}

  int Run(const char* input_path, const char* output_path, std::uint16_t program_number,
          bool fixed_flag, bool verbose, bool skip_header, ConvertReport& report);

 private:
  enum class Stream { Video, Audio };

  bool Allocate();
  bool FindSync(std::uint8_t* read_at, std::size_t& carried);
  bool HandlePacket(const std::uint8_t* packet_const);
  bool HandleVideo(std::uint8_t* payload, std::size_t length, bool unit_start);
  bool HandleAudio(const std::uint8_t* payload, std::size_t length, bool unit_start);
  bool HandlePcr(const std::uint8_t* pcr_bytes);
  // Once the gathered bytes reach the size given in the PES header the audio can go out without
  // waiting for the next PES. An expected size of 0 makes whatever has been gathered complete.
  bool AudioComplete() const { return m_audioLength > 0 && m_audioLength >= m_audioExpected; }
  bool WriteGathered(Stream stream, bool at_pcr);
  bool WritePes(std::uint8_t* data, std::size_t size, std::size_t header_length,
                std::uint8_t stream_id, bool at_pcr);
  bool Append(Stream stream, const std::uint8_t* data, std::size_t length);
  bool WritePackAndSystemHeader();
  bool WritePadding(std::size_t total);
  bool PadSector();
  bool FinishOutput();
  void TakeInitialScr(bool has_dts, std::uint64_t dts, bool has_pts, std::uint64_t pts,
                      bool back_off);
  void BackOffScrAtPcr();
  std::uint32_t MuxRate() const;
  // In bits per second: the video rate is kept in bit/s and the audio rate in kbit/s.
  std::int64_t TotalBitRate() const {
    return static_cast<std::int64_t>(m_videoBitRate) +
           1000 * static_cast<std::int64_t>(m_audioKbps);
  }

  TsPacketReader m_reader;
  ConvertInput m_input;
  ConvertOutput m_output;
  IoBuffer m_in;  // kCarryRoom, then the place of every read
  std::unique_ptr<std::uint8_t[]> m_video;
  std::unique_ptr<std::uint8_t[]> m_audio;
  std::unique_ptr<std::uint8_t[]> m_fill;  // 0xFF bytes for padding and stuffing

  bool m_fixedFlag = true;
  bool m_verbose = false;
  bool m_pieceFailed = false;

  // The clock value for the next pack header. It follows the PCRs, except before the first of
  // them, when a timestamp may supply it.
  std::int64_t m_scr = 0;  // 27 MHz
  std::int64_t m_pcr = 0;  // the PCR of the packet being handled
  std::uint32_t m_videoBitRate = 0;
  int m_audioKbps = 0;
  unsigned m_vbvDelay = 0;
  unsigned m_vbvBufferSize = 0;
  bool m_firstIPicture = false;
  bool m_initialScrTaken = false;
  bool m_pcrMet = false;
  // Cleared at a program end. While it is false, WritePes puts a pack header in front of the first
  // piece itself.
  bool m_packWritten = false;
  // True while no PES of that stream is being gathered. Continuation bytes that arrive then have
  // no beginning to belong to and are dropped.
  bool m_firstVideoPending = true;
  bool m_firstAudioPending = true;
  std::size_t m_packBytes = 0;  // pack-header bytes in the current sector since the last piece

  std::size_t m_videoLength = 0;
  std::size_t m_videoHeaderLength = 0;
  std::size_t m_audioLength = 0;
  std::size_t m_audioHeaderLength = 0;
  // What is still to come of the current audio PES, counted from the last write; AudioComplete
  // compares the gathered bytes with it.
  std::size_t m_audioExpected = 0;

  std::int64_t m_packetsRead = 0;
  std::int64_t m_skippedBeforeI = 0;
  std::int64_t m_waitOrIgnoreBeforePcr = 0;
  std::int64_t m_sectorsWritten = 0;
  std::int64_t m_pesWritten = 0;
};

// Uses the non-throwing form of new, so that a lack of memory ends in a plain false that Run turns
// into its error result.
bool Ts2PsConverter::Allocate() {
  m_in = AllocateIoBuffer(kCarryRoom + kInputBufferSize);
  m_video.reset(new (std::nothrow) std::uint8_t[kVideoBufferSize]());
  m_audio.reset(new (std::nothrow) std::uint8_t[kAudioBufferSize]());
  m_fill.reset(new (std::nothrow) std::uint8_t[kSectorSize]);
  if (!m_in || !m_video || !m_audio || !m_fill) return false;
  std::memset(m_fill.get(), 0xFF, kSectorSize);
  return true;
}

// Falls back to the default while either bit rate is unknown, since a sum with one part absent
// would be too low.
std::uint32_t Ts2PsConverter::MuxRate() const {
  std::uint32_t bytes_per_second = kDefaultMuxRate;
  if (m_videoBitRate > 0 && m_audioKbps > 0) {
    bytes_per_second = static_cast<std::uint32_t>(TotalBitRate() / 8);
  }
  // Units of 50 bytes/s, rounded up so that the rate is never below the real one.
  std::uint32_t units = (bytes_per_second + 49) / 50;
  // The field has 22 bits and may not be 0. Rounding up turns 1,001 bytes/s into 21 units, and the
  // default of 1,260,000 into 25,200.
  return std::clamp<std::uint32_t>(units, 1, 0x3FFFFF);
}

// Fills exactly total bytes, the packet's own 6 header bytes included: 2,035 bytes become a length
// field of 2,029. Fewer than 8 bytes are written as plain 0xFF.
bool Ts2PsConverter::WritePadding(std::size_t total) {
  if (total == 0) return true;
  if (total < kMinPadding) return m_output.Write(m_fill.get(), total);
  const std::size_t length = total - 6;
  std::uint8_t header[6] = {0x00, 0x00, 0x01, kStreamIdPadding};
  StoreBe16(header + 4, static_cast<std::uint16_t>(length));
  if (!m_output.Write(header, 6)) return false;
  std::size_t left = length;
  while (left > 0) {
    const std::size_t n = std::min(left, kSectorSize);
    if (!m_output.Write(m_fill.get(), n)) return false;
    left -= n;
  }
  return true;
}

// Closes a sector that so far holds pack headers only. With 64 bytes of them 1,984 bytes of
// padding follow; a sector not yet begun is left alone.
bool Ts2PsConverter::PadSector() {
  if (m_packBytes == 0) return true;
  const std::size_t rest = kSectorSize - m_packBytes;
  m_packBytes = 0;
  ++m_sectorsWritten;
  return WritePadding(rest);
}

bool Ts2PsConverter::WritePackAndSystemHeader() {
  // Pack headers are never allowed to crowd a sector so much that the next PES piece would have
  // less than its minimum room: such a sector is closed with padding first.
  if (m_packBytes + kPackAndSystemSize > kSectorSize - kMinPieceRoom) {
    if (!PadSector()) return false;
  }
  // The base wraps at 33 bits as the field does, and the extension is the rest from 0 to 299.
  const std::uint64_t base = static_cast<std::uint64_t>(m_scr / 300) & 0x1FFFFFFFFull;
  const std::uint64_t ext = static_cast<std::uint64_t>(m_scr % 300);
  const std::uint32_t rate = MuxRate();
  std::uint8_t h[kPackAndSystemSize];
  StoreBe32(h, StartCode(kPackStartCode));
  // From here to h[9] the clock is spread over 33 + 9 bits. The constants joined in are the
  // leading 01 and the marker bits, which must be 1 or a reader will reject the header.
  h[4] = static_cast<std::uint8_t>(0x44 | ((base >> 27) & 0x38) | ((base >> 28) & 0x03));
  h[5] = static_cast<std::uint8_t>(base >> 20);
  h[6] = static_cast<std::uint8_t>(((base >> 12) & 0xF8) | 0x04 | ((base >> 13) & 0x03));
  h[7] = static_cast<std::uint8_t>(base >> 5);
  h[8] = static_cast<std::uint8_t>(((base << 3) & 0xF8) | 0x04 | ((ext >> 7) & 0x03));
  h[9] = static_cast<std::uint8_t>(((ext << 1) & 0xFE) | 0x01);
  h[10] = static_cast<std::uint8_t>(rate >> 14);
  h[11] = static_cast<std::uint8_t>(rate >> 6);
  // The 22-bit rate is split 8, 8 and 6, with two marker bits behind it. The byte after it
  // announces no stuffing, which keeps the header at 14 bytes.
  h[12] = static_cast<std::uint8_t>(((rate << 2) & 0xFC) | 0x03);
  h[13] = 0xF8;
  // System header: rate bound = mux rate, one audio and one video stream.
  StoreBe32(h + 14, StartCode(kSystemHeaderStartCode));
  StoreBe16(h + 18, 12);  // header_length
  h[20] = static_cast<std::uint8_t>(0x80 | (rate >> 15));
  h[21] = static_cast<std::uint8_t>(rate >> 7);
  h[22] = static_cast<std::uint8_t>(((rate << 1) & 0xFE) | 0x01);
  // Sets the audio bound to one stream in the upper six bits and the fixed flag in bit 1.
  h[23] = static_cast<std::uint8_t>(0x04 | (m_fixedFlag ? 0x02 : 0x00));
  h[24] = 0xE1;
  h[25] = 0xFF;
  // Buffer bounds: 232 x 1024 bytes for the video streams, 32 x 128 bytes for the audio ones.
  h[26] = kSystemHeaderAllVideo;
  // The top two bits are fixed and the third selects the unit: set, it means 1,024 bytes, so the
  // bound is 237,568 bytes; clear, as for audio below, it means 128 bytes, so that bound is 4,096.
  StoreBe16(h + 27, 0xE000 | 232);
  h[29] = kSystemHeaderAllAudio;
  StoreBe16(h + 30, 0xC000 | 32);
  // The headers share the sector with the next PES piece, which after one of them has 2,048 - 32 =
  // 2,016 bytes of room.
  m_packBytes += kPackAndSystemSize;
  m_packWritten = true;
  return m_output.Write(h, sizeof h);
}

// Gives the clock a starting value from a timestamp when data has to be written before any PCR was
// met. It acts once in a run, and not at all after a PCR or a pack header; DTS is preferred to
// PTS.
void Ts2PsConverter::TakeInitialScr(bool has_dts, std::uint64_t dts, bool has_pts,
                                    std::uint64_t pts, bool back_off) {
  if (m_initialScrTaken || m_packWritten || m_pcrMet) return;
  m_initialScrTaken = true;
  if (has_dts) {
    m_scr = static_cast<std::int64_t>(dts) * 300;
  } else if (has_pts) {
    m_scr = static_cast<std::int64_t>(pts) * 300;
  }
  if (!back_off) return;
  const unsigned vbv_delay = m_vbvDelay == 0xFFFF ? 0 : m_vbvDelay;
  // Data must arrive before it is decoded, so the clock starts earlier by the picture's vbv_delay,
  // in 90 kHz ticks. 0xFFFF carries no delay and counts as 0.
  if (vbv_delay > 0) {
    m_scr -= static_cast<std::int64_t>(vbv_delay) * 300;
  } else if (m_vbvBufferSize > 0 && m_videoBitRate > 0) {
    // Otherwise the time to fill the decoder buffer is used, in units of 16,384 bits. A size of
    // 112 at 8 Mbit/s is 1,835,008 bits, or 6,193,152 ticks, about 0.23 s.
    m_scr -= static_cast<std::int64_t>(m_vbvBufferSize) * 16384 * kClock / m_videoBitRate;
  }
  if (m_scr < 0) m_scr = 0;
}

// Called before the first pack header when a PCR causes the write. If the clock is not already
// behind that PCR, it is set back by the time the packets read so far took at the total bit rate.
void Ts2PsConverter::BackOffScrAtPcr() {
  if (m_scr < m_pcr) return;
  const std::int64_t rate = TotalBitRate();
  std::int64_t packets = m_packetsRead - m_skippedBeforeI - m_waitOrIgnoreBeforePcr;
  if (packets < 0) packets = 0;
  if (rate <= 0) {
    m_scr = m_pcr;
    return;
  }
  // For 100 packets at 15,040,000 bit/s this is 150,400 bits, or 10 ms, or 270,000 ticks. If that
  // leads below zero, the PCR itself is taken.
  const double back = static_cast<double>(packets) * kTsPacketSize * 8.0 *
                      static_cast<double>(kClock) / static_cast<double>(rate);
  const std::int64_t scr = m_pcr - static_cast<std::int64_t>(back);
  m_scr = scr >= 0 ? scr : m_pcr;
}

// Cuts a gathered PES into pieces that each end a sector. With 32 pack bytes, a 14-byte header and
// 5,000 payload bytes, the pieces carry 2,002, 2,039 and 959 bytes, and the last sector is filled
// with 1,080 bytes of padding. The first piece keeps the original header with its timestamps; the
// others get a bare one.
bool Ts2PsConverter::WritePes(std::uint8_t* data, std::size_t size, std::size_t header_length,
                              std::uint8_t stream_id, bool at_pcr) {
  if (size == 0) return true;
  ++m_pesWritten;
  if (!m_packWritten) {
    if (at_pcr) BackOffScrAtPcr();
    if (!WritePackAndSystemHeader()) return false;
  }
  // A header said to be longer than the data cannot be copied as one, so all bytes are treated as
  // payload behind a new header.
  if (header_length > size) header_length = 0;
  const std::uint8_t* payload = data + header_length;
  const std::size_t payload_length = size - header_length;
  std::size_t done = 0;
  bool first = true;
  // Header of one piece: the original PES header, or a new 9-byte one, plus stuffing.
  std::uint8_t header[9 + 255 + kMinPadding];
  do {
    const std::size_t room = first ? kSectorSize - m_packBytes : kSectorSize;
    // Pack headers are kept from taking more than half a sector, so this check holds unless that
    // rule or the sector size is changed.
    if (room < kMinPieceRoom || room > kMaxPieceRoom) {
      m_pieceFailed = true;
      return false;
    }
    std::size_t hlen;
    if (first && header_length >= kPesFixedHeaderSize) {
      std::memcpy(header, data, header_length);
      hlen = header_length;
    } else {
      StoreBe32(header, StartCode(stream_id));
      header[6] = 0x80;
      header[7] = 0x00;
      header[8] = 0x00;
      hlen = kPesFixedHeaderSize;
    }
    const std::size_t left = payload_length - done;
    std::size_t take = std::min(left, room - hlen);
    std::size_t gap = room - hlen - take;
    std::size_t stuffing = 0;
    // A gap exists only when the rest of the payload fits. A gap of 5 bytes becomes 5 stuffing
    // bytes in the header; if the header data already has 253 bytes, the piece gives up 3 payload
    // bytes instead, the gap grows to 8, and the loop writes those 3 in another sector.
    if (gap > 0 && gap < kMinPadding) {
      if (header[8] + gap <= 255) {
        stuffing = gap;
      } else {
        // No room for stuffing in a full header: leave enough for a padding packet instead.
        take -= kMinPadding - gap;
        gap = kMinPadding;
      }
    }
    const std::size_t padding = stuffing > 0 ? 0 : gap;
    std::memset(header + hlen, 0xFF, stuffing);
    header[8] = static_cast<std::uint8_t>(header[8] + stuffing);
    // The length field leaves out the first 6 bytes: a full sector behind a new header has 9 +
    // 2,039 - 6 = 2,042.
    const std::size_t pes_length = hlen + stuffing + take - 6;
    StoreBe16(header + 4, static_cast<std::uint16_t>(pes_length));
    if (!m_output.Write(header, hlen + stuffing) || !m_output.Write(payload + done, take) ||
        !WritePadding(padding)) {
      return false;
    }
    done += take;
    first = false;
    // The first piece has used up the sector with the pack headers; the following ones start on a
    // new sector.
    m_packBytes = 0;
    ++m_sectorsWritten;
  } while (done < payload_length);
  return true;
}

// Writes what is gathered and empties the buffer, whether the write worked or not. The PES itself
// stays open: bytes that follow are gathered with header length 0 and go out behind new headers.
bool Ts2PsConverter::WriteGathered(Stream stream, bool at_pcr) {
  bool ok;
  if (stream == Stream::Video) {
    ok = WritePes(m_video.get(), m_videoLength, m_videoHeaderLength, kStreamIdVideoFirst, at_pcr);
    m_videoLength = 0;
    m_videoHeaderLength = 0;
  } else {
    ok = WritePes(m_audio.get(), m_audioLength, m_audioHeaderLength, kStreamIdAudioFirst, at_pcr);
    // If 1,500 bytes of a 2,000-byte PES have gone out, 500 remain expected, and AudioComplete
    // measures the rest against that.
    m_audioExpected = m_audioExpected > m_audioLength ? m_audioExpected - m_audioLength : 0;
    m_audioLength = 0;
    m_audioHeaderLength = 0;
  }
  return ok;
}

bool Ts2PsConverter::Append(Stream stream, const std::uint8_t* data, std::size_t length) {
  std::uint8_t* buffer = stream == Stream::Video ? m_video.get() : m_audio.get();
  // A reference, so that the reset done by WriteGathered below is seen here and the new bytes go
  // to the start of the buffer.
  std::size_t& used = stream == Stream::Video ? m_videoLength : m_audioLength;
  const std::size_t capacity = stream == Stream::Video ? kVideoBufferSize : kAudioBufferSize;
  if (used + length > capacity) {
    // A PES larger than its buffer: what is gathered goes out now, the rest follows as pieces
    // without timestamps.
    if (!WriteGathered(stream, false)) return false;
  }
  std::memcpy(buffer + used, data, length);
  used += length;
  return true;
}

bool Ts2PsConverter::HandleVideo(std::uint8_t* payload, std::size_t length, bool unit_start) {
  // Complete audio goes out before more video is gathered, which keeps it near its place in the
  // input instead of behind a whole picture.
  if (m_audioLength > 0 && !m_firstAudioPending && AudioComplete()) {
    if (!WriteGathered(Stream::Audio, false)) return false;
  }
  VideoScanResult scan;
  // Only a payload that begins with a start code can hold headers worth scanning.
  const int found =
      length >= 4 && IsStartCodePrefix(payload) ? ScanVideoStartCodes(payload, length, scan) : -1;
  if ((scan.m_flags & kScanSequenceHeader) != 0) {
    m_videoBitRate = scan.m_bitRate;
    m_vbvBufferSize = scan.m_vbvBufferSizeValue;
  }
  if (scan.m_hasSequenceExtension) {
    // The extension supplies the bits above the 10-bit value: 112 with extension 1 becomes 1,136.
    m_vbvBufferSize = (m_vbvBufferSize & 0x3FF) | (scan.m_vbvBufferSizeExtension << 10);
  }
  if ((scan.m_flags & kScanPicture) != 0) m_vbvDelay = scan.m_vbvDelay;
  if (!m_firstIPicture) {
    if (found != 1 || scan.m_pictureType != kPictureI) {
      ++m_skippedBeforeI;
      return true;
    }
    m_firstIPicture = true;
  }
  if ((scan.m_flags & (kScanPesHeader | kScanSequenceHeader)) != 0) {
    TakeInitialScr((scan.m_flags & kScanDts) != 0, scan.m_dts, (scan.m_flags & kScanPts) != 0,
                   scan.m_pts, true);
  }
  if ((scan.m_flags & kScanGop) != 0 && m_reader.StickyDiscontinuity()) {
    // The first open GOP after a time-base discontinuity cannot show its leading B pictures.
    if ((scan.m_flags & kScanClosedGop) == 0) payload[scan.m_gopOffset + 7] |= 0x20;
    // Cleared for a closed GOP as well: only the first GOP after the discontinuity is concerned.
    m_reader.ClearStickyDiscontinuity();
  }
  if (unit_start) {
    if (!m_firstVideoPending && m_videoLength > 0) {
      if (!WriteGathered(Stream::Video, false)) return false;
    }
    m_firstVideoPending = false;
    m_videoLength = 0;
    if (!Append(Stream::Video, payload, length)) return false;
    m_videoHeaderLength = (scan.m_flags & kScanPesHeader) != 0 ? scan.m_pesHeaderLength : 0;
    return true;
  }
  // The beginning of this PES was not taken, so its remaining bytes are dropped until a new one
  // starts.
  if (m_firstVideoPending) return true;
  return Append(Stream::Video, payload, length);
}

bool Ts2PsConverter::HandleAudio(const std::uint8_t* payload, std::size_t length, bool unit_start) {
  if (!m_firstIPicture) {
    ++m_skippedBeforeI;
    return true;
  }
  if (!unit_start) {
    if (m_firstAudioPending) return true;
    return Append(Stream::Audio, payload, length);
  }
  AudioParseResult parse;
  const int found = ParseAudioPes(payload, length, false, false, parse);
  if (parse.m_bitRateKbps > 0) m_audioKbps = parse.m_bitRateKbps;
  if (found >= 0) {
    TakeInitialScr((parse.m_flags & kScanDts) != 0, parse.m_dts, (parse.m_flags & kScanPts) != 0,
                   parse.m_pts, false);
  }
  // The next PES has begun, so the gathered one can grow no further and is written even if it is
  // shorter than its header said.
  if (!m_firstAudioPending && m_audioLength > 0) {
    if (!WriteGathered(Stream::Audio, false)) return false;
  }
  m_audioLength = 0;
  if (found < 0) {
    // Not an audio PES start: nothing is gathered until the next one.
    m_firstAudioPending = true;
    return true;
  }
  m_firstAudioPending = false;
  m_audioExpected = parse.m_pesLength;
  if (!Append(Stream::Audio, payload, length)) return false;
  m_audioHeaderLength = parse.m_headerLength;
  return true;
}

// The order matters: gathered data goes out under the old clock, then a program end if the time
// base breaks, and only then does the clock take the new value for the next pack header.
bool Ts2PsConverter::HandlePcr(const std::uint8_t* pcr_bytes) {
  m_pcr = PcrToClock(pcr_bytes);
  m_pcrMet = true;
  const bool end_program = m_reader.Discontinuity() && m_firstIPicture;
  // Before a program end the audio goes first, so that the sequence end directly follows the
  // last picture: players then finish that picture cleanly.
  if (end_program && !m_firstAudioPending && AudioComplete()) {
    if (!WriteGathered(Stream::Audio, true)) return false;
  }
  // Video is written even in the middle of a PES; what comes after the PCR follows as pieces
  // without timestamps. Audio waits until it is complete.
  if (!m_firstVideoPending && m_videoLength > 0) {
    if (!WriteGathered(Stream::Video, true)) return false;
  }
  if (!m_firstAudioPending && AudioComplete()) {
    if (!WriteGathered(Stream::Audio, true)) return false;
  }
  if (end_program) {
    // End the program here: players reset their clocks at the end code, and a splitter can cut
    // the file at it.
    if (!PadSector()) return false;
    if (!m_output.Write(kSequenceEndPes, sizeof kSequenceEndPes) ||
        !WritePadding(kSectorSize - sizeof kSequenceEndPes)) {
      return false;
    }
    if (!m_output.Write(kProgramEnd, sizeof kProgramEnd) ||
        !WritePadding(kSectorSize - sizeof kProgramEnd)) {
      return false;
    }
    m_sectorsWritten += 2;
    // Both streams must start again with a new PES. Audio that was incomplete at the break is
    // dropped here.
    m_firstVideoPending = true;
    m_firstAudioPending = true;
    m_videoLength = 0;
    m_audioLength = 0;
    m_packWritten = false;
  }
  m_scr = m_pcr;
  if (!m_firstIPicture) {
    ++m_skippedBeforeI;
    return true;
  }
  return WritePackAndSystemHeader();
}

bool Ts2PsConverter::HandlePacket(const std::uint8_t* packet_const) {
  // The input buffer is ours: a GOP header's broken_link may be set in place.
  std::uint8_t* packet = const_cast<std::uint8_t*>(packet_const);
  ++m_packetsRead;
  if (m_reader.ClassifyVideoContinuation(packet)) {
    // Most packets continue the video PES being gathered: the same steps as HandleVideo takes
    // for a payload without a start code at its beginning, with a fixed-size copy.
    std::uint8_t* payload = packet + kTsHeaderSize;
    if (!m_firstIPicture || IsStartCodePrefix(payload) ||
        m_videoLength + kTsPayloadSize > kVideoBufferSize) {
      return HandleVideo(payload, kTsPayloadSize, false);
    }
    if (m_audioLength > 0 && !m_firstAudioPending && AudioComplete()) {
      if (!WriteGathered(Stream::Audio, false)) return false;
    }
    if (m_firstVideoPending) return true;
    std::memcpy(m_video.get() + m_videoLength, payload, kTsPayloadSize);
    m_videoLength += kTsPayloadSize;
    return true;
  }
  const TsPacketKind kind = m_reader.Classify(packet);
  const StreamPids& pids = m_reader.Pids();
  // A PCR packet can carry payload too. The PCR is handled first, so that the pack header with its
  // time stands in front of that payload.
  if (m_reader.IsPcr()) {
    if (!HandlePcr(packet + m_reader.UsefulOffset())) return false;
    const TsPacketKind payload_kind = m_reader.PayloadKind();
    if (payload_kind == pids.m_video) {
      return HandleVideo(packet + m_reader.PayloadOffset(), m_reader.PayloadLength(),
                         m_reader.PayloadUnitStart());
    }
    if (payload_kind == pids.m_audio) {
      return HandleAudio(packet + m_reader.PayloadOffset(), m_reader.PayloadLength(),
                         m_reader.PayloadUnitStart());
    }
    return true;
  }
  if (kind == KindWaitStart || kind == KindIgnore) {
    // Packets that bring no stream data before the first PCR are counted, to be left out when the
    // clock is set back by the packets read.
    if (!m_pcrMet) ++m_waitOrIgnoreBeforePcr;
    return true;
  }
  if (kind == KindError || kind == KindPat || kind == pids.m_pmt) return true;
  if (kind == pids.m_video) {
    return HandleVideo(packet + m_reader.UsefulOffset(), m_reader.UsefulLength(),
                       m_reader.PayloadUnitStart());
  }
  if (kind == pids.m_audio) {
    return HandleAudio(packet + m_reader.UsefulOffset(), m_reader.UsefulLength(),
                       m_reader.PayloadUnitStart());
  }
  return true;
}

bool Ts2PsConverter::FinishOutput() {
  // The last PES is written too: dropping it would lose the end of the last picture. An audio
  // PES still incomplete is a cut frame and is left out.
  if (m_firstIPicture) {
    if (!m_firstVideoPending && m_videoLength > 0 && !WriteGathered(Stream::Video, false)) {
      return false;
    }
    if (!m_firstAudioPending && AudioComplete() && !WriteGathered(Stream::Audio, false)) {
      return false;
    }
  }
  if (!PadSector()) return false;
  if (!m_output.Write(kProgramEnd, sizeof kProgramEnd) ||
      !WritePadding(kSectorSize - sizeof kProgramEnd)) {
    return false;
  }
  ++m_sectorsWritten;
  return true;
}

// Reads packet-sized pieces until one holds the sync byte; what follows it is carried just in
// front of read_at.
bool Ts2PsConverter::FindSync(std::uint8_t* read_at, std::size_t& carried) {
  std::uint8_t* in = read_at;
  for (;;) {
    const std::int64_t got = m_input.ReadFull(in, kTsPacketSize);
    if (got <= 0) {
      carried = 0;
      // The end of the input is not an error: nothing is carried and the read loops find no
      // packet.
      return got == 0;
    }
    const std::size_t n = static_cast<std::size_t>(got);
    const void* hit = std::memchr(in, kTsSyncByte, n);
    if (hit != nullptr) {
      // With the sync byte at offset 40 of 188 bytes, 148 are carried, and the next read supplies
      // the 40 that complete the packet.
      const std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - in);
      carried = n - at;
      std::memmove(read_at - carried, in + at, carried);
      return true;
    }
    if (n < kTsPacketSize) {
      carried = 0;
      return true;
    }
  }
}

int Ts2PsConverter::Run(const char* input_path, const char* output_path,
                        std::uint16_t program_number, bool fixed_flag, bool verbose,
                        bool skip_header, ConvertReport& report) {
  m_fixedFlag = fixed_flag;
  m_verbose = verbose;
  if (!m_input.Open(input_path)) {
    report.m_readError = m_input.Error();
    return -1;
  }
  if (skip_header && !m_input.SkipHeader()) return -1;
  if (!m_output.Create(output_path, kOutputBufferSize)) {
    report.m_writeError = m_output.Error();
    return -1;
  }
  if (!Allocate()) return -1;
  // Unfinished output can reach the file while the input waits. The pointer is withdrawn after the
  // read loops, before the output is finished and closed.
  m_input.SetOutputToFlush(&m_output);
  m_reader.Reset(program_number);

  bool read_error = false;
  bool stopped = false;
  std::size_t carried = 0;
  // Every read lands at read_at; the partial packet it leaves moves to just before it.
  std::uint8_t* const read_at = m_in.get() + kCarryRoom;
  if (!FindSync(read_at, carried)) read_error = true;
  // A complete input is read ahead in blocks of whole packets from the first sync byte on.
  if (!read_error && m_input.StartReadAhead(kReadAheadBlock, carried)) {
    for (;;) {
      std::uint8_t* block = nullptr;
      const std::int64_t got = m_input.NextBlock(&block);
      if (got <= 0) {
        read_error = got < 0;
        break;
      }
      // Blocks are made of whole packets, so a remainder can arise only at the end of the input,
      // where the cut packet is left out.
      for (std::size_t pos = 0; pos + kTsPacketSize <= static_cast<std::size_t>(got);
           pos += kTsPacketSize) {
        if (!HandlePacket(block + pos)) {
          stopped = true;
          break;
        }
      }
      if (stopped) break;
    }
    carried = 0;
  }
  // Reads in line when no read-ahead is active, which is the way for an input that may still grow.
  while (!read_error && !stopped && !m_input.ReadingAhead()) {
    const std::int64_t got = m_input.Read(read_at, kInputBufferSize);
    if (got < 0) {
      read_error = true;
      break;
    }
    if (got == 0) break;
    std::uint8_t* const start = read_at - carried;
    const std::size_t available = carried + static_cast<std::size_t>(got);
    std::size_t pos = 0;
    while (pos + kTsPacketSize <= available) {
      if (!HandlePacket(start + pos)) {
        stopped = true;
        break;
      }
      pos += kTsPacketSize;
    }
    if (stopped) break;
    // A full read of 524,288 bytes with nothing carried holds 2,788 packets and leaves 144 bytes
    // for the next round.
    carried = available - pos;  // less than one packet
    if (carried > 0) std::memmove(read_at - carried, start + pos, carried);
  }
  m_input.SetOutputToFlush(nullptr);

  bool ok = !read_error && !stopped;
  // After a read error the output is still brought to a proper end with what was gathered. If a
  // packet handler failed, nothing more is added.
  if (!stopped) {
    if (!FinishOutput()) ok = false;
  }
  if (m_output.Failed()) report.m_writeError = m_output.Error();
  if (!m_output.Close()) {
    ok = false;
    // Close may be the first call to fail; an error recorded earlier is kept.
    if (report.m_writeError == 0) report.m_writeError = m_output.Error();
  }
  if (read_error) report.m_readError = m_input.Error();
  report.m_bytesRead = m_input.BytesRead();
  report.m_streamItems = m_pesWritten;
  report.m_outputs = 1;
  m_input.Close();
  if (m_verbose) {
    std::printf("ts2ps: %lld packets, %lld skipped before the first I picture, %lld sectors%s\n",
                static_cast<long long>(m_packetsRead), static_cast<long long>(m_skippedBeforeI),
                static_cast<long long>(m_sectorsWritten),
                m_pieceFailed ? ", stopped at a PES piece without room" : "");
  }
  return ok ? 0 : -1;
}

}  // namespace

int ts2ps(int argc, const char* const argv[]) {
  ConvertReport report;
  return Ts2PsWithReport(argc, argv, report);
}

// Takes the arguments by position: input, output, program number, fixed flag and verbose flag must
// be given, the two after them may be left out. The report is cleared first, so it holds no old
// values even when the arguments are refused.
int Ts2PsWithReport(int argc, const char* const argv[], ConvertReport& report) {
  report = ConvertReport{};
  if (argc < 6 || argc > 8 || argv == nullptr) return -1;
  for (int i = 0; i < argc; ++i) {
    if (argv[i] == nullptr) return -1;
  }
  std::lock_guard<std::mutex> lock(ConvertMutex());
  const auto program_number = static_cast<std::uint16_t>(ParseDecimal(argv[3]));
  const bool fixed_flag = ParseDecimal(argv[4]) != 0;
  const bool verbose = ParseDecimal(argv[5]) != 0;
  // Without the seventh argument the file header is skipped; only an explicit 0 makes reading
  // start at the first byte.
  const bool skip_header = argc < 7 || ParseDecimal(argv[6]) != 0;
  if (argc >= 8 && ParseDecimal(argv[7]) > 0) {
    for (const char* name : {"TS_EXTRACT.M2A", "TS_EXTRACT.M2V"}) {
      if (std::FILE* f = std::fopen(name, "wb")) std::fclose(f);
    }
  }
  auto converter = std::make_unique<Ts2PsConverter>();
  return converter->Run(argv[1], argv[2], program_number, fixed_flag, verbose, skip_header, report);
}
