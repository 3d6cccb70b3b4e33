#pragma once
// Reads one 188-byte transport-stream packet at a time (ISO/IEC 13818-1): learns the stream's
// PIDs from the PAT and PMT, checks continuity of the video and audio streams, and tells the
// caller what the packet is and where its useful bytes lie. It never buffers packet data;
// gathering elementary-stream data is the caller's business.
//
// Two configurations exist: the thumbnail decoder's (reads a buffer from the recorder; the video
// PID 0x0021 is known from the start, and a packet of the video PID is always video) and the
// converter's (learns every PID; a packet of the PCR PID that carries a PCR is reported as PCR).

#include <cstddef>
#include <cstdint>

#include "mpeg_codes.h"

inline constexpr std::uint16_t kPidUnknown = 0xFFFF;

// What a packet is. PAT is 0; PMT, video, audio and PCR packets carry their PID as the kind; the
// three special codes lie above the 13-bit PID range.
using TsPacketKind = std::uint16_t;
inline constexpr TsPacketKind KindPat = 0x0000;
inline constexpr TsPacketKind KindWaitStart = 0x3FFF;
inline constexpr TsPacketKind KindIgnore = 0x7FFF;
inline constexpr TsPacketKind KindError = 0xFFFF;

// The PIDs learnt so far; kPidUnknown when not known yet.
struct StreamPids {
  std::uint16_t m_pmt = kPidUnknown;
  std::uint16_t m_video = kPidUnknown;
  std::uint16_t m_audio = kPidUnknown;
  std::uint16_t m_pcr = kPidUnknown;
};

enum class TsReaderConfig { Thumbnail, Converter };

class TsPacketReader final {
 public:
  explicit TsPacketReader(TsReaderConfig config);

  // Back to the configuration's initial PIDs, both streams not started, the wanted
  // program_number stored for the PAT lookup.
  void Reset(std::uint16_t program_number);

  // Examines one packet; the caller guarantees kTsPacketSize readable bytes. Reads nothing
  // outside the packet and keeps no pointer to it. Returns the kind (also kept as Kind()).
  TsPacketKind Classify(const std::uint8_t* packet);

  // The common packet, classified without the general path: a packet of the video PID with
  // payload only (no adaptation field), not a unit start, continuing a started stream in order.
  // Returns true and sets every result as Classify would (kind = the video PID); false when the
  // packet is anything else, leaving all state untouched for Classify.
  bool ClassifyVideoContinuation(const std::uint8_t* packet) {
    const std::uint16_t pid = TsPid(packet);
    const std::uint8_t counter = packet[3] & kTsCounterMask;
    // Sync byte, no transport error, no unit start, payload only, the next counter.
    if (packet[0] != kTsSyncByte || (packet[1] & (kTsTransportError | kTsUnitStart)) != 0 ||
        (packet[3] & (kTsHasAdaptation | kTsHasPayload)) != kTsHasPayload ||
        pid != m_pids.m_video || !m_video.m_started ||
        counter != ((m_video.m_lastCounter + 1) & kTsCounterMask) || pid <= kPidCat ||
        pid == kPidNull || pid == m_pids.m_pmt) {
      return false;
    }
    m_video.m_lastCounter = counter;
    m_kind = pid;
    m_usefulOffset = kTsHeaderSize;
    m_usefulLength = kTsPayloadSize;
    m_headerByte1 = packet[1];
    m_adaptationLength = -1;
    m_pcrPresent = false;
    m_isPcr = false;
    if (m_config == TsReaderConfig::Converter) m_discontinuity = false;
    m_payloadKind = KindIgnore;
    m_payloadOffset = 0;
    m_payloadLength = 0;
    return true;
  }

  // Per-packet results of the last Classify.
  TsPacketKind Kind() const { return m_kind; }
  // Offset of the first useful byte in the packet and the count of useful bytes (at most 184).
  // For a PCR packet these are the 6 bytes of the PCR field.
  std::size_t UsefulOffset() const { return m_usefulOffset; }
  std::size_t UsefulLength() const { return m_usefulLength; }
  // Header byte 1 as it was in the packet: bit 0x40 is payload_unit_start_indicator.
  std::uint8_t HeaderByte1() const { return m_headerByte1; }
  bool PayloadUnitStart() const { return (m_headerByte1 & kTsUnitStart) != 0; }
  // adaptation_field_length, or -1 when the packet has no adaptation field.
  int AdaptationFieldLength() const { return m_adaptationLength; }

  // Converter configuration only.
  // The adaptation field carries a PCR.
  bool PcrPresent() const { return m_pcrPresent; }
  // The packet was classified as PCR (the kind alone cannot tell a PCR from video when both use
  // one PID).
  bool IsPcr() const { return m_isPcr; }
  // The PCR of this packet was marked with discontinuity_indicator.
  bool Discontinuity() const { return m_discontinuity; }
  // Set with Discontinuity() and kept until the converter clears it.
  bool StickyDiscontinuity() const { return m_stickyDiscontinuity; }
  void ClearStickyDiscontinuity() { m_stickyDiscontinuity = false; }
  // A PCR packet on the video or audio PID may also carry payload. Its payload is classified as
  // the stream's packet would be (the stream's PID, KindWaitStart or KindIgnore) and lies at
  // PayloadOffset()/PayloadLength(), so that no elementary-stream data is lost and continuity
  // stays intact. For every other packet PayloadKind() is KindIgnore.
  TsPacketKind PayloadKind() const { return m_payloadKind; }
  std::size_t PayloadOffset() const { return m_payloadOffset; }
  std::size_t PayloadLength() const { return m_payloadLength; }

  const StreamPids& Pids() const { return m_pids; }

 private:
  struct StreamState {
    bool m_started = false;
    std::uint8_t m_lastCounter = 0;
  };

  TsPacketKind ClassifyStream(StreamState& state, std::uint16_t pid, bool unit_start,
                              std::uint8_t counter);
  bool ParsePat(const std::uint8_t* payload, std::size_t length);
  bool ParsePmt(const std::uint8_t* payload, std::size_t length);

  TsReaderConfig m_config;
  StreamPids m_pids;
  std::uint16_t m_programNumber = 1;
  StreamState m_video;
  StreamState m_audio;

  TsPacketKind m_kind = KindIgnore;
  std::size_t m_usefulOffset = 0;
  std::size_t m_usefulLength = 0;
  std::uint8_t m_headerByte1 = 0;
  int m_adaptationLength = -1;
  bool m_pcrPresent = false;
  bool m_isPcr = false;
  bool m_discontinuity = false;
  bool m_stickyDiscontinuity = false;
  TsPacketKind m_payloadKind = KindIgnore;
  std::size_t m_payloadOffset = 0;
  std::size_t m_payloadLength = 0;
};
