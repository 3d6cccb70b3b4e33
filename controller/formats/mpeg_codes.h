#pragma once
// The numbers of MPEG-2 systems (ISO/IEC 13818-1) and video (ISO/IEC 13818-2) that the reader,
// the converters, the splitter and the decoder compare bytes with: transport packets, PIDs and
// table ids, start codes and stream ids. A start code is the prefix 00 00 01 followed by one
// byte; the constants below are that byte, and StartCode() gives the whole 32-bit code.

#include <array>
#include <cstddef>
#include <cstdint>

#include "byte_order.h"

// --- Transport stream ---

inline constexpr std::size_t kTsPacketSize = 188;
inline constexpr std::size_t kTsHeaderSize = 4;
inline constexpr std::size_t kTsPayloadSize = kTsPacketSize - kTsHeaderSize;
inline constexpr std::uint8_t kTsSyncByte = 0x47;

// Header byte 1: transport_error_indicator and payload_unit_start_indicator above the PID.
inline constexpr std::uint8_t kTsTransportError = 0x80;
inline constexpr std::uint8_t kTsUnitStart = 0x40;
inline constexpr std::uint16_t kTsPidMask = 0x1FFF;

// Header byte 3: the two bits of adaptation_field_control above continuity_counter.
inline constexpr std::uint8_t kTsHasAdaptation = 0x20;
inline constexpr std::uint8_t kTsHasPayload = 0x10;
inline constexpr std::uint8_t kTsCounterMask = 0x0F;

// The adaptation field's flags byte.
inline constexpr std::uint8_t kTsDiscontinuityFlag = 0x80;
inline constexpr std::uint8_t kTsPcrFlag = 0x10;

// The 13-bit PID of a packet.
constexpr std::uint16_t TsPid(const std::uint8_t* packet) {
  return LoadBe16(packet + 1) & kTsPidMask;
}
// Writes header bytes 1 and 2: no transport error, payload_unit_start_indicator and the PID.
constexpr void StoreTsPid(std::uint8_t* packet, std::uint16_t pid, bool unit_start) {
  StoreBe16(packet + 1, static_cast<std::uint16_t>((unit_start ? kTsUnitStart << 8 : 0) | pid));
}

// PIDs with a fixed meaning.
inline constexpr std::uint16_t kPidPat = 0x0000;
inline constexpr std::uint16_t kPidCat = 0x0001;
inline constexpr std::uint16_t kPidReservedFirst = 0x0002;
inline constexpr std::uint16_t kPidReservedLast = 0x000F;
inline constexpr std::uint16_t kPidNull = 0x1FFF;

// The recorder's own streams: program 1, its PMT, the video (which carries the PCR), the audio.
inline constexpr std::uint16_t kRecorderProgramNumber = 1;
inline constexpr std::uint16_t kRecorderPmtPid = 0x0010;
inline constexpr std::uint16_t kRecorderVideoPid = 0x0021;
inline constexpr std::uint16_t kRecorderAudioPid = 0x0031;

// Table ids of the program-specific information.
inline constexpr std::uint8_t kTableIdPat = 0x00;
inline constexpr std::uint8_t kTableIdPmt = 0x02;

// stream_type values of a PMT entry.
inline constexpr std::uint8_t kStreamTypeMpeg1Video = 0x01;
inline constexpr std::uint8_t kStreamTypeMpeg2Video = 0x02;
inline constexpr std::uint8_t kStreamTypeMpeg1Audio = 0x03;
inline constexpr std::uint8_t kStreamTypeMpeg2Audio = 0x04;

// The null packet: PID 0x1FFF, payload only, 184 bytes of 0xFF.
inline constexpr std::array<std::uint8_t, kTsPacketSize> kNullTsPacket = [] {
  std::array<std::uint8_t, kTsPacketSize> packet{};
  packet.fill(0xFF);
  packet[0] = kTsSyncByte;
  StoreTsPid(packet.data(), kPidNull, false);
  packet[3] = kTsHasPayload;
  return packet;
}();

// --- Start codes ---

// True when p[0..2] is the start-code prefix 00 00 01.
constexpr bool IsStartCodePrefix(const std::uint8_t* p) {
  return p[0] == 0x00 && p[1] == 0x00 && p[2] == 0x01;
}

// The four bytes 00 00 01 `code` as one big-endian word.
constexpr std::uint32_t StartCode(std::uint8_t code) {
  return 0x00000100u | code;
}

// Video start codes.
inline constexpr std::uint8_t kPictureStartCode = 0x00;
inline constexpr std::uint8_t kSliceStartCodeFirst = 0x01;
inline constexpr std::uint8_t kSliceStartCodeLast = 0xAF;
inline constexpr std::uint8_t kSequenceHeaderCode = 0xB3;
inline constexpr std::uint8_t kExtensionStartCode = 0xB5;
inline constexpr std::uint8_t kSequenceEndCode = 0xB7;
inline constexpr std::uint8_t kGroupStartCode = 0xB8;

constexpr bool IsSliceStartCode(std::uint8_t code) {
  return code >= kSliceStartCodeFirst && code <= kSliceStartCodeLast;
}

// extension_start_code_identifier: the high four bits of the byte after an extension start code.
inline constexpr unsigned kSequenceExtensionId = 1;
inline constexpr unsigned kQuantMatrixExtensionId = 3;
inline constexpr unsigned kSequenceScalableExtensionId = 5;
inline constexpr unsigned kPictureCodingExtensionId = 8;

// System start codes: everything from 0xB9 up belongs to the system layer.
inline constexpr std::uint8_t kProgramEndCode = 0xB9;
inline constexpr std::uint8_t kPackStartCode = 0xBA;
inline constexpr std::uint8_t kSystemHeaderStartCode = 0xBB;

constexpr bool IsSystemStartCode(std::uint8_t code) {
  return code >= kProgramEndCode;
}

// Pack header: the byte behind the start code begins with the bits 01 in MPEG-2 and 0010 in
// MPEG-1. An MPEG-2 pack header is 14 bytes plus pack_stuffing_length (the low three bits of its
// last byte).
inline constexpr std::size_t kMpeg2PackHeaderSize = 14;
constexpr bool IsMpeg2PackHeader(const std::uint8_t* pack) {
  return (pack[4] & 0xC0) == 0x40;
}
constexpr bool IsMpeg1PackHeader(const std::uint8_t* pack) {
  return (pack[4] & 0xF0) == 0x20;
}
constexpr std::size_t Mpeg2PackHeaderLength(const std::uint8_t* pack) {
  return kMpeg2PackHeaderSize + (pack[13] & 0x07);
}

// Stream ids of PES packets.
inline constexpr std::uint8_t kStreamIdPadding = 0xBE;
inline constexpr std::uint8_t kStreamIdAudioFirst = 0xC0;
inline constexpr std::uint8_t kStreamIdAudioLast = 0xDF;
inline constexpr std::uint8_t kStreamIdVideoFirst = 0xE0;
inline constexpr std::uint8_t kStreamIdVideoLast = 0xEF;

constexpr bool IsAudioStreamId(std::uint8_t id) {
  return id >= kStreamIdAudioFirst && id <= kStreamIdAudioLast;
}
constexpr bool IsVideoStreamId(std::uint8_t id) {
  return id >= kStreamIdVideoFirst && id <= kStreamIdVideoLast;
}
// The high four bits of a stream id: kStreamIdVideoFirst for every video stream,
// kStreamIdAudioFirst for audio streams 0xC0..0xCF.
constexpr std::uint8_t StreamIdClass(std::uint8_t id) {
  return id & 0xF0;
}

// Stream ids that stand for every stream of a kind in a system header's buffer bounds.
inline constexpr std::uint8_t kSystemHeaderAllAudio = 0xB8;
inline constexpr std::uint8_t kSystemHeaderAllVideo = 0xB9;

// --- PES header ---

// The fixed part: start code, stream_id, PES_packet_length, two flag bytes and
// PES_header_data_length.
inline constexpr std::size_t kPesFixedHeaderSize = 9;
// Byte 7: PTS_DTS_flags in the top two bits.
inline constexpr std::uint8_t kPesPtsFlag = 0x80;
inline constexpr std::uint8_t kPesPtsDtsMask = 0xC0;

// PES_packet_length, the big-endian word at bytes 4 and 5.
constexpr std::size_t PesPacketLength(const std::uint8_t* pes) {
  return LoadBe16(pes + 4);
}

// --- Video ---

// picture_coding_type.
enum PictureCodingType { kPictureI = 1, kPictureP = 2, kPictureB = 3, kPictureD = 4 };
