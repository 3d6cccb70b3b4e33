/*
 * Pulls timestamps and header fields out of MPEG video and audio held in PES packets.
 * ScanVideoStartCodes hops from one start code to the next with FindStartCode and gathers what it
 * meets up to the first picture header, while ParseAudioPes checks a single PES header and looks
 * for a Layer II frame behind it. Both clear the caller's result first and fill it as they go, so
 * after a return of 0 or -1 it may be partly filled; the flags tell which parts were seen.
 */
#include "mpeg_scan.h"

#include <cstring>

namespace {

// Offset of the next 00 00 01 at or after `from`, or kScanNoOffset.
std::size_t FindStartCode(const std::uint8_t* data, std::size_t length, std::size_t from) {
  while (from + 3 <= length) {
    // Searches for the 01 byte and then checks the two bytes before it. Starting at from + 2 keeps
    // those two bytes at or after `from`.
    const void* hit = std::memchr(data + from + 2, 0x01, length - from - 2);
    if (hit == nullptr) return kScanNoOffset;
    const std::size_t one = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
    if (data[one - 1] == 0 && data[one - 2] == 0) return one - 2;
    // The next search starts at from + 2, which is one + 1, so the loop moves past this 01 and
    // skips no candidate.
    from = one - 1;
  }
  return kScanNoOffset;
}

// Layer II bit rates of ISO/IEC 11172-3 in kbit/s; index 15 is forbidden.
constexpr int kLayer2BitRates[16] = {0,   32,  48,  56,  64,  80,  96,  112,
                                     128, 160, 192, 224, 256, 320, 384, -1};
// Indexed by a 2-bit field; value 3 has no rate and is turned down through the -1.
constexpr int kSamplingRates[4] = {44100, 48000, 32000, -1};

}  // namespace

// Joins 3 + 8 + 7 + 8 + 7 bits and drops the marker bits without checking them. The caller must
// have 5 readable bytes at p.
std::uint64_t ReadPesTimestamp(const std::uint8_t* p) {
  return (static_cast<std::uint64_t>((p[0] >> 1) & 0x07) << 30) |
         (static_cast<std::uint64_t>(p[1]) << 22) | (static_cast<std::uint64_t>(p[2] >> 1) << 15) |
         (static_cast<std::uint64_t>(p[3]) << 7) | static_cast<std::uint64_t>(p[4] >> 1);
}

// Inverse of ReadPesTimestamp, with `prefix` in the top four bits. Values wrap at 33 bits.
// Example: 90000 (one second) with prefix 2 becomes 21 00 05 BF 21.
void WritePesTimestamp(std::uint8_t* p, std::uint8_t prefix, std::uint64_t value) {
  value &= 0x1FFFFFFFFull;
  p[0] = static_cast<std::uint8_t>((prefix << 4) | ((value >> 29) & 0x0E) | 0x01);
  p[1] = static_cast<std::uint8_t>(value >> 22);
  p[2] = static_cast<std::uint8_t>(((value >> 14) & 0xFE) | 0x01);
  p[3] = static_cast<std::uint8_t>(value >> 7);
  p[4] = static_cast<std::uint8_t>(((value << 1) & 0xFE) | 0x01);
}

int ScanVideoStartCodes(const std::uint8_t* data, std::size_t length, VideoScanResult& r) {
  r = VideoScanResult{};
  if (length < 4 || !IsStartCodePrefix(data)) return -1;
  std::size_t pos = 0;
  while (pos != kScanNoOffset && pos + 4 <= length) {
    const std::uint8_t code = data[pos + 3];
    std::size_t next = pos + 4;
    if (IsVideoStreamId(code)) {
      if (pos + kPesFixedHeaderSize > length) return 0;
      const std::size_t header_length = kPesFixedHeaderSize + data[pos + 8];
      if (pos + header_length > length) return 0;
      r.m_flags |= kScanPesHeader;
      // Set just for a PES header at the very start of the buffer; later ones still update the
      // timestamps.
      if (r.m_pesHeaderLength == 0 && pos == 0) r.m_pesHeaderLength = header_length;
      const unsigned pts_dts = data[pos + 7] >> 6;
      // The length test makes sure the five PTS bytes (9 to 13) lie inside the header; a DTS
      // behind them needs 19 bytes.
      if ((pts_dts & 0x02) != 0 && header_length >= 14) {
        r.m_flags |= kScanPts;
        r.m_pts = ReadPesTimestamp(data + pos + 9);
        if (pts_dts == 0x03 && header_length >= 19) {
          r.m_flags |= kScanDts;
          r.m_dts = ReadPesTimestamp(data + pos + 14);
        }
      }
      const std::size_t packet_length = PesPacketLength(data + pos);
      // A length of 0 means the packet size is left open, so there is nothing to compare with the
      // buffer.
      if (packet_length != 0 && pos + 6 + packet_length > length) return -1;
      // Steps over the PES header and not the whole packet, as the video headers of interest are
      // in the payload.
      next = pos + header_length;
    } else if (IsAudioStreamId(code)) {
      return 0;
    } else if (code == kSequenceHeaderCode) {
      if (pos + 12 > length) return 0;
      const std::uint8_t* p = data + pos;
      r.m_flags |= kScanSequenceHeader;
      if (r.m_firstHeaderOffset == kScanNoOffset) r.m_firstHeaderOffset = pos;
      // Width and height are 12 bits each and share p[5]: the bytes 5A 04 38 give 1440 x 1080.
      r.m_width = (p[4] << 4) | (p[5] >> 4);
      r.m_height = ((p[5] & 0x0F) << 8) | p[6];
      const std::uint32_t bit_rate_value = (static_cast<std::uint32_t>(p[8]) << 10) |
                                           (static_cast<std::uint32_t>(p[9]) << 2) | (p[10] >> 6);
      // The value has 18 bits, so the product stays below 105 million and fits 32 bits. Example:
      // 62500 gives 25,000,000 bit/s.
      r.m_bitRate = bit_rate_value * 400;
      r.m_vbvBufferSizeValue = ((p[10] & 0x1Fu) << 5) | (p[11] >> 3);
      next = pos + 12;
    } else if (code == kExtensionStartCode) {
      // A truncated or different extension is passed over without ending the scan.
      if (pos + 9 <= length && (data[pos + 4] >> 4) == kSequenceExtensionId) {
        r.m_hasSequenceExtension = true;
        r.m_vbvBufferSizeExtension = data[pos + 8];
      }
    } else if (code == kGroupStartCode) {
      if (pos + 8 > length) return 0;
      r.m_flags |= kScanGop;
      if (r.m_firstHeaderOffset == kScanNoOffset) r.m_firstHeaderOffset = pos;
      if (r.m_gopOffset == kScanNoOffset) r.m_gopOffset = pos;
      if ((data[pos + 7] & 0x40) != 0) r.m_flags |= kScanClosedGop;
      if ((data[pos + 7] & 0x20) != 0) r.m_flags |= kScanBrokenLink;
      next = pos + 8;
    } else if (code == kPictureStartCode) {
      if (pos + 8 > length) return 0;
      const std::uint8_t* p = data + pos;
      r.m_flags |= kScanPicture;
      if (r.m_firstHeaderOffset == kScanNoOffset) r.m_firstHeaderOffset = pos;
      r.m_pictureType = (p[5] >> 3) & 0x07;
      // The 16 bits are spread over three bytes as 3 + 8 + 5.
      r.m_vbvDelay = ((p[5] & 0x07u) << 13) | (static_cast<unsigned>(p[6]) << 5) | (p[7] >> 3);
      return 1;
    } else if (code == kSequenceEndCode) {
      r.m_flags |= kScanSequenceEnd;
    }
    pos = FindStartCode(data, length, next);
  }
  return 0;
}

int ParseAudioPes(const std::uint8_t* data, std::size_t length, bool search_whole,
                  bool require_complete, AudioParseResult& r) {
  r = AudioParseResult{};
  if (length < kPesFixedHeaderSize || !IsStartCodePrefix(data) || !IsAudioStreamId(data[3])) {
    return -1;
  }
  r.m_headerLength = kPesFixedHeaderSize + data[8];
  // A PES_packet_length of 0 gives 6 here, so with require_complete no frame can be found and the
  // result is 0.
  r.m_pesLength = PesPacketLength(data) + 6;
  if (r.m_headerLength > length) return -1;
  if (require_complete && r.m_pesLength > length) return -1;
  r.m_flags |= kScanPesHeader;
  const unsigned pts_dts = data[7] >> 6;
  if ((pts_dts & 0x02) != 0 && r.m_headerLength >= 14) {
    r.m_flags |= kScanPts;
    r.m_pts = ReadPesTimestamp(data + 9);
    if (pts_dts == 0x03 && r.m_headerLength >= 19) {
      r.m_flags |= kScanDts;
      r.m_dts = ReadPesTimestamp(data + 14);
    }
  }
  // With require_complete the search ends with this PES; otherwise it may run on to the end of the
  // buffer.
  const std::size_t end = require_complete ? r.m_pesLength : length;
  std::size_t match = kScanNoOffset;
  if (search_whole) {
    for (std::size_t i = r.m_headerLength; i + 4 <= end; ++i) {
      // FF FC and FF FD are the sync word with the MPEG-1 Layer II bits; they differ in the
      // protection bit alone.
      if (data[i] == 0xFF && (data[i + 1] == 0xFC || data[i + 1] == 0xFD)) {
        match = i;
        break;
      }
    }
  } else if (r.m_headerLength + 4 <= end && data[r.m_headerLength] == 0xFF &&
             (data[r.m_headerLength + 1] == 0xFC || data[r.m_headerLength + 1] == 0xFD)) {
    match = r.m_headerLength;
  }
  if (match == kScanNoOffset) return 0;
  const int rate = kSamplingRates[(data[match + 2] >> 2) & 0x03];
  const int kbps = kLayer2BitRates[data[match + 2] >> 4];
  // The first match decides: if its rates are unusable, the search does not resume and the frame
  // fields keep their defaults. Example of a usable byte: E4 gives 384 kbit/s at 48000 Hz.
  if (rate < 0 || kbps < 0) return 0;
  r.m_frameOffset = match;
  r.m_samplingRate = rate;
  r.m_bitRateKbps = kbps;
  if (match == r.m_headerLength) {
    r.m_flags |= kScanAudioFrameFirst;
    return 1;
  }
  r.m_flags |= kScanAudioFrameLater;
  return 0;
}
