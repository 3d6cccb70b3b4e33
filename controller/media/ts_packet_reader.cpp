/*
 * Sorts single transport packets by kind and records where their bytes of interest lie. PIDs are
 * learnt in a chain: the PAT entry of the wanted program gives the PMT's PID, and the PMT gives
 * the video, audio and PCR PIDs that later packets are matched against. Packets must therefore
 * arrive in stream order, because the PIDs and the two streams' continuity state carry over from
 * call to call. The per-packet results are overwritten by the next call, so the caller has to use
 * them before that.
 */
#include "ts_packet_reader.h"

namespace {

bool IsReservedPid(std::uint16_t pid) {
  return pid >= kPidReservedFirst && pid <= kPidReservedLast;
}

// The bits above the 13-bit PID are flags or reserved and are masked off: bytes E0 21 give PID
// 0x0021.
std::uint16_t Pid13(const std::uint8_t* p) {
  return LoadBe16(p) & kTsPidMask;
}

// section_length, program_info_length and ES_info_length: 12 bits below four reserved ones.
std::uint16_t Length12(const std::uint8_t* p) {
  return LoadBe16(p) & 0x0FFF;
}

}  // namespace

TsPacketReader::TsPacketReader(TsReaderConfig config) : m_config(config) {
  // Program 1 is looked up in the PAT until the caller passes another number to Reset.
  Reset(1);
}

void TsPacketReader::Reset(std::uint16_t program_number) {
  m_pids = StreamPids{};
  // Only a starting value: a PMT that lists a video stream replaces it.
  if (m_config == TsReaderConfig::Thumbnail) m_pids.m_video = kRecorderVideoPid;
  m_programNumber = program_number;
  m_video = StreamState{};
  m_audio = StreamState{};
  m_kind = KindIgnore;
  m_usefulOffset = 0;
  m_usefulLength = 0;
  m_headerByte1 = 0;
  m_adaptationLength = -1;
  m_pcrPresent = false;
  m_isPcr = false;
  m_discontinuity = false;
  m_stickyDiscontinuity = false;
  m_payloadKind = KindIgnore;
  m_payloadOffset = 0;
  m_payloadLength = 0;
}

// Returns the PID when the packet's payload may be taken, KindWaitStart otherwise. Until the
// stream has started, counters are not compared, and the first unit start sets the one to count
// from.
TsPacketKind TsPacketReader::ClassifyStream(StreamState& state, std::uint16_t pid, bool unit_start,
                                            std::uint8_t counter) {
  if (!state.m_started) {
    if (!unit_start) return KindWaitStart;
    state.m_started = true;
    state.m_lastCounter = counter;
    return pid;
  }
  // The counter has four bits, so the mask makes 0 the successor of 15.
  if (counter != ((state.m_lastCounter + 1) & kTsCounterMask)) {
    // Data resumes at the next unit start. A packet that is itself a unit start (the first
    // packet behind a join, for example) restarts the stream at once; a repeated counter is a
    // duplicate packet and is never taken.
    if (unit_start && counter != state.m_lastCounter) {
      state.m_lastCounter = counter;
      return pid;
    }
    state.m_started = false;
    state.m_lastCounter = 0;
    return KindWaitStart;
  }
  state.m_lastCounter = counter;
  return pid;
}

bool TsPacketReader::ParsePat(const std::uint8_t* payload, std::size_t length) {
  // The pointer field counts the bytes that lie between it and the start of the section.
  const std::size_t pointer = payload[0];
  if (1 + pointer >= length) return false;
  const std::uint8_t* section = payload + 1 + pointer;
  const std::size_t available = length - 1 - pointer;
  if (available <= 8 || section[0] != kTableIdPat) return false;
  const std::size_t section_length = Length12(section + 1);
  if (section_length <= 12) return false;
  // section_length counts 5 header bytes behind itself and 4 CRC bytes besides the 4-byte entries:
  // 17 gives (17 - 9) / 4 = 2 entries.
  const std::size_t entries = (section_length - 9) / 4;
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t offset = 8 + 4 * i;
    if (offset + 4 > available) return false;  // the section must lie in this one packet
    const std::uint16_t program = LoadBe16(section + offset);
    if (program == m_programNumber) {
      m_pids.m_pmt = Pid13(section + offset + 2);
      return true;
    }
  }
  return false;
}

bool TsPacketReader::ParsePmt(const std::uint8_t* payload, std::size_t length) {
  const std::size_t pointer = payload[0];
  if (1 + pointer >= length) return false;
  const std::uint8_t* section = payload + 1 + pointer;
  const std::size_t available = length - 1 - pointer;
  if (available < 13 || section[0] != kTableIdPmt) return false;
  m_pids.m_pcr = Pid13(section + 8);
  const int section_length = Length12(section + 1);
  // The smallest section with one stream has 9 header bytes, 5 entry bytes and 4 CRC bytes, which
  // makes 18.
  if (section_length <= 17) return false;
  const int program_info_length = Length12(section + 10);
  std::size_t offset = 12 + static_cast<std::size_t>(program_info_length);
  // The count includes the CRC_32, so fewer than 6 bytes left means the loop is done.
  int remaining = section_length - program_info_length - 9;
  // With section_length 23 and no descriptors, remaining runs 14, 9, 4: two entries, then only the
  // CRC. It is signed so that a program_info_length larger than the section makes it negative and
  // skips the loop instead of wrapping round.
  while (remaining >= 6) {
    if (offset + 5 > available) return false;
    const std::uint8_t stream_type = section[offset];
    const std::uint16_t pid = Pid13(section + offset + 1);
    if (stream_type == kStreamTypeMpeg1Video || stream_type == kStreamTypeMpeg2Video) {
      m_pids.m_video = pid;
    } else if (stream_type == kStreamTypeMpeg1Audio || stream_type == kStreamTypeMpeg2Audio) {
      m_pids.m_audio = pid;
    } else {
      return false;
    }
    const int entry_size = 5 + Length12(section + offset + 3);
    // An entry is at least 5 bytes long, even with no descriptors, so the loop always advances and
    // ends.
    offset += static_cast<std::size_t>(entry_size);
    remaining -= entry_size;
  }
  return true;
}

TsPacketKind TsPacketReader::Classify(const std::uint8_t* packet) {
  m_kind = KindIgnore;
  m_usefulOffset = 0;
  m_usefulLength = 0;
  m_headerByte1 = packet[1];
  m_adaptationLength = -1;
  m_pcrPresent = false;
  m_isPcr = false;
  m_payloadKind = KindIgnore;
  m_payloadOffset = 0;
  m_payloadLength = 0;
  const bool converter = m_config == TsReaderConfig::Converter;
  if (converter) m_discontinuity = false;

  // A damaged packet returns before any stream state is touched; its PID and counter cannot be
  // relied on.
  if (packet[0] != kTsSyncByte || (packet[1] & kTsTransportError) != 0) return m_kind;

  const std::uint16_t pid = TsPid(packet);
  const std::uint8_t counter = packet[3] & kTsCounterMask;
  const bool unit_start = (packet[1] & kTsUnitStart) != 0;
  const bool has_adaptation = (packet[3] & kTsHasAdaptation) != 0;
  std::size_t payload_offset = kTsHeaderSize;
  std::size_t payload_length = kTsPayloadSize;
  int adaptation_length = -1;
  if (has_adaptation) {
    adaptation_length = packet[4];
    // A length beyond the packet would make every later offset point outside it.
    if (adaptation_length > 183) return m_kind;
    // Header and length byte take 5 bytes: an adaptation length of 7 puts the payload at 12 with
    // 176 bytes, and 183 leaves none.
    payload_offset = 5 + static_cast<std::size_t>(adaptation_length);
    payload_length = 183 - static_cast<std::size_t>(adaptation_length);
  }
  m_adaptationLength = adaptation_length;
  // A payload of no bytes (adaptation field filling the packet) counts as no payload.
  const bool has_payload = (packet[3] & kTsHasPayload) != 0 && payload_length > 0;
  // An adaptation field of length 0 has no flags byte; packet[5] would then already be payload.
  const std::uint8_t af_flags = adaptation_length >= 1 ? packet[5] : 0;
  if (converter) m_pcrPresent = adaptation_length >= 1 && (af_flags & kTsPcrFlag) != 0;

  auto set_payload_useful = [&] {
    if (has_payload) {
      m_usefulOffset = payload_offset;
      m_usefulLength = payload_length;
    }
  };

  auto handle_section = [&](bool is_pat) {
    // A packet that continues a section stays KindIgnore rather than KindError.
    if (!has_payload || !unit_start) return;
    const bool ok = is_pat ? ParsePat(packet + payload_offset, payload_length)
                           : ParsePmt(packet + payload_offset, payload_length);
    if (!ok) {
      m_kind = KindError;
      return;
    }
    m_kind = is_pat ? KindPat : m_pids.m_pmt;
    set_payload_useful();
  };

  auto handle_stream = [&](StreamState& state) {
    // The continuity counter does not advance on packets without payload, so checking it here
    // would report a false gap.
    if (!has_payload) return;
    // The range is set even if the result is KindWaitStart, so the caller must look at the kind
    // before taking the bytes.
    set_payload_useful();
    m_kind = ClassifyStream(state, pid, unit_start, counter);
  };

  // Returns true when the packet is a PCR packet.
  auto handle_pcr = [&]() -> bool {
    if (adaptation_length < 6) return false;
    if (converter) {
      if ((af_flags & kTsDiscontinuityFlag) != 0) {
        m_discontinuity = true;
        m_stickyDiscontinuity = true;
      }
    }
    if ((af_flags & kTsPcrFlag) == 0) return false;
    m_kind = pid;
    // The PCR field follows the 4 header bytes, the length byte and the flags byte.
    m_usefulOffset = 6;
    m_usefulLength = 6;
    if (converter) m_isPcr = true;
    return true;
  };

  if (pid == kPidPat) {
    handle_section(true);
  } else if (pid == kPidCat) {
    if (!converter && !unit_start) return m_kind;
    set_payload_useful();
  } else if (pid == kPidNull) {
    // nothing to look at
  } else if (pid == m_pids.m_pmt) {
    // Before a PAT has been read m_pmt is kPidUnknown, which no 13-bit PID can equal.
    handle_section(false);
  } else if (converter) {
    // Tested ahead of video and audio because the PCR may share a PID with one of them. Without a
    // PCR the packet falls through to the branches below and counts as ordinary stream data.
    if (pid == m_pids.m_pcr && m_pcrPresent && handle_pcr()) {
      // Keep the payload of a PCR packet on an elementary stream's PID as well.
      if (has_payload && (pid == m_pids.m_video || pid == m_pids.m_audio)) {
        StreamState& state = pid == m_pids.m_video ? m_video : m_audio;
        // The stream's counter must move on here too. If packet 5 were skipped after 4, packet 6
        // would look like a gap and stop the stream until its next unit start.
        m_payloadKind = ClassifyStream(state, pid, unit_start, counter);
        m_payloadOffset = payload_offset;
        m_payloadLength = payload_length;
      }
    } else if (pid == m_pids.m_video && has_payload) {
      handle_stream(m_video);
    } else if (pid == m_pids.m_audio && has_payload) {
      handle_stream(m_audio);
    } else if (!IsReservedPid(pid)) {
      // The kind stays KindIgnore, yet the payload range is filled in.
      set_payload_useful();
    }
  } else {
    // Here video and audio come first, so a PCR is reported only from a PID of its own.
    if (pid == m_pids.m_video) {
      handle_stream(m_video);
    } else if (pid == m_pids.m_audio) {
      handle_stream(m_audio);
    } else if (pid == m_pids.m_pcr) {
      handle_pcr();
    } else if (!IsReservedPid(pid)) {
      set_payload_useful();
    }
  }
  return m_kind;
}
