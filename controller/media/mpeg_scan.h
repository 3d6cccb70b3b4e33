#pragma once
// Start-code scans of MPEG-2 video (ISO/IEC 13818-2) and MPEG-1 Layer II audio (ISO/IEC 11172-3)
// inside PES packets, shared by the TS->PS converter and the PS->TS muxer. Every read is checked
// against the buffer's length.

#include <cstddef>
#include <cstdint>

#include "mpeg_codes.h"

// Flags reported by the scans.
inline constexpr unsigned kScanPesHeader = 0x001;
inline constexpr unsigned kScanSequenceHeader = 0x002;  // audio: frame header right behind
inline constexpr unsigned kScanPicture = 0x004;
inline constexpr unsigned kScanGop = 0x008;
inline constexpr unsigned kScanSequenceEnd = 0x010;
inline constexpr unsigned kScanBrokenLink = 0x020;  // audio: frame header found further on
inline constexpr unsigned kScanClosedGop = 0x040;
inline constexpr unsigned kScanDts = 0x100;
inline constexpr unsigned kScanPts = 0x200;

inline constexpr unsigned kScanAudioFrameFirst = 0x002;
inline constexpr unsigned kScanAudioFrameLater = 0x020;

inline constexpr std::size_t kScanNoOffset = static_cast<std::size_t>(-1);

struct VideoScanResult {
  unsigned m_flags = 0;
  int m_pictureType = 0;
  std::size_t m_pesHeaderLength = 0;                // 9 + PES_header_data_length, 0 if none
  std::size_t m_firstHeaderOffset = kScanNoOffset;  // first sequence, GOP or picture header
  std::size_t m_gopOffset = kScanNoOffset;          // first GOP header
  std::uint64_t m_pts = 0;                          // 90 kHz
  std::uint64_t m_dts = 0;
  int m_width = 0;
  int m_height = 0;
  std::uint32_t m_bitRate = 0;  // bit/s, bit_rate_value x 400
  unsigned m_vbvBufferSizeValue = 0;
  unsigned m_vbvBufferSizeExtension = 0;
  bool m_hasSequenceExtension = false;
  unsigned m_vbvDelay = 0;
};

// Scans a buffer that begins with a start code: a video PES header, sequence header and its
// extension, GOP, picture header, sequence end. Stops at the first picture header (1), at an
// audio PES header or the end of the buffer (0). -1 when the buffer does not begin with a start
// code or a video PES header's non-zero PES_packet_length runs past the buffer.
int ScanVideoStartCodes(const std::uint8_t* data, std::size_t length, VideoScanResult& result);

struct AudioParseResult {
  unsigned m_flags = 0;
  std::size_t m_headerLength = 0;  // 9 + PES_header_data_length
  std::size_t m_pesLength = 0;     // PES_packet_length + 6
  std::uint64_t m_pts = 0;         // 90 kHz
  std::uint64_t m_dts = 0;
  std::size_t m_frameOffset = kScanNoOffset;
  int m_samplingRate = 0;
  int m_bitRateKbps = 0;
};

// Parses a buffer that begins with an audio PES header (stream_id C0 to DF) and looks for an
// MPEG-1 Layer II frame header behind it: only at the first position, or (search_whole) byte by
// byte up to 4 bytes before the end. With require_complete the buffer must hold the whole PES.
// 1 when the PES header and a frame header right behind it were found, 0 when the PES header is
// good but no usable frame header starts right behind it, -1 when the PES header is unusable.
int ParseAudioPes(const std::uint8_t* data, std::size_t length, bool search_whole,
                  bool require_complete, AudioParseResult& result);

// A 33-bit timestamp of a PES header (5 bytes) and back.
std::uint64_t ReadPesTimestamp(const std::uint8_t* p);
void WritePesTimestamp(std::uint8_t* p, std::uint8_t prefix, std::uint64_t value);
