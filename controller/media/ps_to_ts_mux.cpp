/*
 * Turns the 2,048-byte units of a program stream into transport packets. Each unit is walked start
 * code by start code: a pack header becomes PAT, PMT and PCR packets, while video and audio PES
 * packets are cut into packet payloads through one carry buffer per PID. A video PES that has a
 * PTS but no sequence, GOP or picture header is held until the next video PES arrives. The file
 * header needs the final counters, so zeros are written first and overwritten at the end, after
 * the held PES and both carries have gone out.
 */
#include "ps_to_ts_mux.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "byte_order.h"
#include "convert_file.h"
#include "convert_report.h"
#include "convert_state.h"
#include "m2t_header.h"
#include "mpeg_codes.h"
#include "mpeg_scan.h"
#include "ps_units.h"

namespace {

constexpr std::size_t kReadBufferSize = 1 << 17;  // small enough to stay in the cache
// The packets are built in place in the output's buffers, which its writer thread writes while
// the next one fills: one copy less than building them aside, and the kernel's write copy of
// one buffer overlaps the conversion of the next. Small enough to stay in the cache as well.
constexpr std::size_t kOutputBufferSize = 1 << 18;
// HandleUnit passes on PES packets of at most 2,048 bytes, so a held one and the payload of its
// continuation fit together: 2,048 + 2,039 = 4,087 bytes.
constexpr std::size_t kHeldSize = 4096;
constexpr std::int64_t kClock = 27'000'000;

// The packetising state of one PID. Between calls the carry holds payload bytes that do not fill a
// packet yet, and m_carryStart remembers that the first of them begins a PES, so that the start
// flag goes out with them.
struct PidOutput {
  std::uint16_t m_pid = 0;
  std::uint8_t m_counter = 0;
  std::uint8_t m_carry[kTsPayloadSize] = {};
  std::size_t m_carryLength = 0;
  bool m_carryStart = false;
};

class PsToTsMuxer final {
 public:
  int Run(const char* input_path, const char* output_path, const char* video_es_path,
          const char* audio_es_path, bool extract, bool verbose, ConvertReport& report);

 private:
  bool Allocate();
  // Room for the next packet in the output; nullptr (and the run failed) when writing failed.
  std::uint8_t* NextPacket();
  void AppendPacket(const std::uint8_t* packet);
  void EmitPayload(PidOutput& out, const std::uint8_t* data, std::size_t length, bool start);
  void Packetise(PidOutput& out, const std::uint8_t* data, std::size_t length, bool start);
  void PacketiseTwo(PidOutput& out, const std::uint8_t* first, std::size_t first_length,
                    const std::uint8_t* second, std::size_t second_length, bool start);
  void CloseCarry(PidOutput& out);
  // Returns false when the conversion must stop at this unit.
  bool HandleUnit(std::uint8_t* unit);
  void HandleVideo(std::uint8_t* pes, std::size_t size);
  void WriteVideoPes(std::uint8_t* pes, std::size_t size, const VideoScanResult& scan, bool held);
  void WriteHeld();
  void HandleAudio(std::uint8_t* pes, std::size_t size);
  void Extract(ConvertOutput& es, const std::uint8_t* pes, std::size_t size);

  ConvertInput m_input;
  ConvertOutput m_output;
  ConvertOutput m_videoEs;
  ConvertOutput m_audioEs;
  bool m_extract = false;
  bool m_verbose = false;
  bool m_writeFailed = false;

  IoBuffer m_read;  // a unit of room for a carried partial unit, then the place of every read
  std::uint8_t m_pat[kTsPacketSize] = {};
  std::uint8_t m_pmt[kTsPacketSize] = {};
  std::uint8_t m_pcrPacket[kTsPacketSize] = {};

  PidOutput m_video;
  PidOutput m_audio;
  std::uint8_t m_held[kHeldSize] = {};
  std::size_t m_heldLength = 0;
  bool m_holding = false;
  // A PES that fills a whole unit plus the 5 bytes of an inserted PTS comes to 2,053 bytes and
  // fits.
  std::uint8_t m_audioCopy[2048 + 16] = {};

  // Counts the null, PAT, PMT and PCR packets as well as those with payload; the file header is
  // built from it.
  std::uint64_t m_packets = 0;
  std::uint64_t m_accessUnits = 0;
  std::int64_t m_pesTaken = 0;
  // Kept because a program end code brings no clock of its own: the PCR written there repeats this
  // value.
  std::int64_t m_lastScr = 0;
  std::int64_t m_audioPts = 0;  // 27 MHz
  // Payload size of the previous audio PES, from which the time of a following one without a PTS
  // is reckoned.
  std::size_t m_lastAudioPayload = 0;
  std::uint32_t m_videoBitRate = 0;
  std::uint32_t m_audioKbps = 0;
  // Set by an access unit that brings a sequence header and a vbv_delay other than 0 and 0xFFFF;
  // nothing sets it back during the run.
  bool m_field24Cleared = false;
  bool m_firstPack = true;
};

bool PsToTsMuxer::Allocate() {
  m_read = AllocateIoBuffer(kPsUnitSize + kReadBufferSize);
  return static_cast<bool>(m_read);
}

// A failed write is remembered in m_writeFailed and the caller drops its packet. Run looks at the
// flag after each unit, so the rest of the current unit is still walked before the conversion
// stops.
std::uint8_t* PsToTsMuxer::NextPacket() {
  std::uint8_t* p = m_output.Space(kTsPacketSize);
  if (p == nullptr) m_writeFailed = true;
  return p;
}

void PsToTsMuxer::AppendPacket(const std::uint8_t* packet) {
  std::uint8_t* p = NextPacket();
  if (p == nullptr) return;
  std::memcpy(p, packet, kTsPacketSize);
  m_output.Commit(kTsPacketSize);
  ++m_packets;
}

// Writes one packet with at most 184 payload bytes. A shorter payload is pushed to the end of the
// packet by an adaptation field: for 100 bytes its length is 83, made of one flags byte and 82
// bytes of 0xFF, and the payload starts at 5 + 83 = 88.
void PsToTsMuxer::EmitPayload(PidOutput& out, const std::uint8_t* data, std::size_t length,
                              bool start) {
  std::uint8_t* p = NextPacket();
  if (p == nullptr) return;
  p[0] = kTsSyncByte;
  StoreTsPid(p, out.m_pid, start);
  if (length >= kTsPayloadSize) {
    p[3] = static_cast<std::uint8_t>(kTsHasPayload | out.m_counter);
    std::memcpy(p + kTsHeaderSize, data, kTsPayloadSize);
  } else {
    const std::size_t adaptation = kTsPayloadSize - 1 - length;
    p[3] = static_cast<std::uint8_t>(kTsHasAdaptation | kTsHasPayload | out.m_counter);
    p[4] = static_cast<std::uint8_t>(adaptation);
    // With 183 payload bytes the adaptation length is 0: the length byte alone fills the gap, and
    // there is no flags byte to write.
    if (adaptation >= 1) {
      p[5] = 0x00;
      std::memset(p + 6, 0xFF, adaptation - 1);
    }
    std::memcpy(p + 5 + adaptation, data, length);
  }
  // The counter moves on only after a packet with payload, which is why PCR packets go through
  // AppendPacket and leave it alone.
  out.m_counter = static_cast<std::uint8_t>((out.m_counter + 1) & kTsCounterMask);
  m_output.Commit(kTsPacketSize);
  ++m_packets;
}

// Sends the carry out as a stuffed packet. An empty carry writes nothing, so callers may close it
// without checking first.
void PsToTsMuxer::CloseCarry(PidOutput& out) {
  if (out.m_carryLength == 0) return;
  EmitPayload(out, out.m_carry, out.m_carryLength, out.m_carryStart);
  out.m_carryLength = 0;
  out.m_carryStart = false;
}

void PsToTsMuxer::Packetise(PidOutput& out, const std::uint8_t* data, std::size_t length,
                            bool start) {
  PacketiseTwo(out, data, length, nullptr, 0, start);
}

// Packetises two pieces as if they were one run of bytes, so that a PES header and a payload lying
// elsewhere need not be joined first. With a 14-byte header and 400 further bytes, the first
// packet takes 14 + 170, the second 184, and 46 bytes stay in the carry.
void PsToTsMuxer::PacketiseTwo(PidOutput& out, const std::uint8_t* first, std::size_t first_length,
                               const std::uint8_t* second, std::size_t second_length, bool start) {
  if (first_length + second_length == 0) return;
  // A new PES never shares a packet with the end of the previous one.
  if (start) CloseCarry(out);
  // Takes up to n bytes from the two pieces into dst; returns the count.
  auto take = [&](std::uint8_t* dst, std::size_t n) {
    std::size_t done = 0;
    const std::size_t a = std::min(n, first_length);
    if (a > 0) {
      std::memcpy(dst, first, a);
      first += a;
      first_length -= a;
      done = a;
    }
    const std::size_t b = std::min(n - done, second_length);
    if (b > 0) {
      std::memcpy(dst + done, second, b);
      second += b;
      second_length -= b;
      done += b;
    }
    return done;
  };
  // After a start the carry is already empty, so this step concerns continued data only. With 50
  // bytes carried and 100 new ones, a single packet of 150 bytes goes out and nothing is left for
  // the loop below.
  if (out.m_carryLength > 0) {
    // The carry is completed from the new bytes and goes out, stuffed if they do not fill it.
    out.m_carryLength += take(out.m_carry + out.m_carryLength, kTsPayloadSize - out.m_carryLength);
    CloseCarry(out);
  }
  bool start_pending = start;
  std::uint8_t packet_payload[kTsPayloadSize];
  while (first_length + second_length >= kTsPayloadSize) {
    // While the first piece still holds a full payload, it is emitted straight from its source.
    // Otherwise the payload is put together in the local buffer, which covers both the packet
    // across the seam and the whole packets of the second piece.
    if (first_length >= kTsPayloadSize) {
      EmitPayload(out, first, kTsPayloadSize, start_pending);
      first += kTsPayloadSize;
      first_length -= kTsPayloadSize;
    } else {
      take(packet_payload, kTsPayloadSize);
      EmitPayload(out, packet_payload, kTsPayloadSize, start_pending);
    }
    start_pending = false;
  }
  // At most 183 bytes remain, and the carry was emptied above, so they go to its beginning. If the
  // whole PES was shorter than a packet, start_pending is still set and travels with the carry.
  if (first_length + second_length > 0) {
    out.m_carryLength = take(out.m_carry, kTsPayloadSize);
    out.m_carryStart = start_pending;
  }
}

// Writes the bytes behind the PES header, whose length is the 9 fixed bytes plus the count in byte
// 8. A failure here sets the same flag as one in the main output and so ends the whole conversion.
void PsToTsMuxer::Extract(ConvertOutput& es, const std::uint8_t* pes, std::size_t size) {
  if (!m_extract || size < kPesFixedHeaderSize) return;
  const std::size_t header = kPesFixedHeaderSize + pes[8];
  if (header < size && !es.Write(pes + header, size - header)) m_writeFailed = true;
}

// Either opens a new video PES at the first header found or passes the payload on as a
// continuation. The PES is changed in place, so its buffer must be writable and its length field
// is gone afterwards.
void PsToTsMuxer::WriteVideoPes(std::uint8_t* pes, std::size_t size, const VideoScanResult& scan,
                                bool held) {
  const std::size_t header = kPesFixedHeaderSize + pes[8];
  // Length 0 means unbounded, which a transport stream allows for video. The new PES can take in
  // the payload of later source packets, so the source length would no longer hold.
  StoreBe16(pes + 4, 0);
  const unsigned any_header = kScanSequenceHeader | kScanGop | kScanPicture;
  // For a held PES a sequence or GOP header is enough to open a new PES; one that comes straight
  // from the input needs a picture.
  const bool picture = held ? (scan.m_flags & any_header) != 0 : (scan.m_flags & kScanPicture) != 0;
  if (!picture || scan.m_firstHeaderOffset == kScanNoOffset || scan.m_firstHeaderOffset < header ||
      scan.m_firstHeaderOffset > size) {
    // Without a usable header position the payload joins the PES already open, and its own PES
    // header is left out.
    if (header < size) Packetise(m_video, pes + header, size - header, false);
    return;
  }
  ++m_accessUnits;
  if ((scan.m_flags & kScanSequenceHeader) != 0 && scan.m_vbvDelay > 0 &&
      scan.m_vbvDelay != 0xFFFF) {
    m_field24Cleared = true;
  }
  const std::size_t first = scan.m_firstHeaderOffset;
  // Bytes before the first header still belong to the previous picture.
  Packetise(m_video, pes + header, first - header, false);
  CloseCarry(m_video);
  // The PES header moves behind those leading bytes, next to the picture it describes. With a
  // 14-byte header and the first start code at offset 20, 6 bytes end the old PES and the new one
  // is the 14 header bytes followed by the data from offset 20.
  PacketiseTwo(m_video, pes, header, pes + first, size - first, true);
}

// Rescans the held bytes, since a continuation may have been added after they were first scanned.
// The held PES is given up even if the scan fails, and then nothing of it is written.
void PsToTsMuxer::WriteHeld() {
  if (!m_holding) return;
  m_holding = false;
  VideoScanResult scan;
  if (ScanVideoStartCodes(m_held, m_heldLength, scan) < 0) return;
  WriteVideoPes(m_held, m_heldLength, scan, true);
}

// A PTS decides the route: without one the payload continues what came before, with one the PES is
// scanned for a place to start a new access unit. Extraction comes before either, so the
// elementary stream also receives bytes that the transport stream leaves out.
void PsToTsMuxer::HandleVideo(std::uint8_t* pes, std::size_t size) {
  if (size < kPesFixedHeaderSize) return;
  const std::size_t header = kPesFixedHeaderSize + pes[8];
  if (header > size) return;
  ++m_pesTaken;
  Extract(m_videoEs, pes, size);
  const bool has_pts = (pes[7] & kPesPtsFlag) != 0;
  if (!has_pts) {
    const std::uint8_t* payload = pes + header;
    const std::size_t length = size - header;
    if (length >= 4 && IsStartCodePrefix(payload) && payload[3] == kSequenceEndCode) {
      return;  // the sequence end written at a program end: the stream goes on
    }
    if (m_holding) {
      // The continuation is joined to the held PES so that the scan sees both as one run. The
      // length field grows with it: a held packet with length 94 and 50 more bytes gets 144.
      if (m_heldLength + length <= kHeldSize) {
        std::memcpy(m_held + m_heldLength, payload, length);
        m_heldLength += length;
        const std::size_t packet_length = PesPacketLength(m_held) + length;
        StoreBe16(m_held + 4, static_cast<std::uint16_t>(packet_length));
        WriteHeld();
        return;
      }
      WriteHeld();
    }
    Packetise(m_video, payload, length, false);
    return;
  }
  // A held PES comes earlier in the stream and has to go out before this one is handled.
  WriteHeld();
  VideoScanResult scan;
  if (ScanVideoStartCodes(pes, size, scan) < 0) return;
  if ((scan.m_flags & kScanSequenceHeader) != 0) m_videoBitRate = scan.m_bitRate;
  if ((scan.m_flags & (kScanSequenceHeader | kScanGop | kScanPicture)) == 0) {
    if (size <= kHeldSize) {
      std::memcpy(m_held, pes, size);
      m_heldLength = size;
      m_holding = true;
      return;
    }
  }
  WriteVideoPes(pes, size, scan, false);
}

// Each audio PES starts in a packet of its own and is closed at once, so the audio carry is empty
// between calls. m_audioPts follows the stream in 27 MHz ticks and supplies a PTS where the source
// has none.
void PsToTsMuxer::HandleAudio(std::uint8_t* pes, std::size_t size) {
  AudioParseResult parse;
  const int found = ParseAudioPes(pes, size, true, true, parse);
  if (found < 0) return;
  ++m_pesTaken;
  Extract(m_audioEs, pes, size);
  if (parse.m_bitRateKbps > 0) m_audioKbps = static_cast<std::uint32_t>(parse.m_bitRateKbps);
  const bool has_pts = (parse.m_flags & kScanPts) != 0;
  if (has_pts) {
    m_audioPts = static_cast<std::int64_t>(parse.m_pts) * 300;
  } else if (m_audioKbps > 0) {
    // The previous payload's playing time is added: 1,152 bytes at 384 kbit/s are 9,216 bits, or
    // 24 ms, or 648,000 ticks. Multiplying before dividing keeps the fraction from being lost
    // early.
    m_audioPts += static_cast<std::int64_t>(m_lastAudioPayload) * 8 * kClock /
                  (static_cast<std::int64_t>(m_audioKbps) * 1000);
  }
  m_lastAudioPayload = size - parse.m_headerLength;
  if (found == 1 || has_pts || size + 5 > sizeof m_audioCopy) {
    Packetise(m_audio, pes, size, true);
  } else {
    // A PES that starts inside a frame gets the time of its first byte as its PTS; its own
    // header data (if any) stays behind the inserted PTS.
    std::memcpy(m_audioCopy, pes, 8);
    m_audioCopy[7] = static_cast<std::uint8_t>((pes[7] & ~kPesPtsDtsMask) | kPesPtsFlag);
    // The header data grows by the 5 bytes of the PTS. What followed byte 8 therefore moves from
    // offset 9 to 14, and the length field, which leaves out the first 6 bytes, becomes 999 for a
    // PES of 1,000 bytes.
    m_audioCopy[8] = static_cast<std::uint8_t>(5 + pes[8]);
    WritePesTimestamp(m_audioCopy + 9, 0x2, static_cast<std::uint64_t>(m_audioPts / 300));
    std::memcpy(m_audioCopy + 14, pes + 9, size - 9);
    const std::size_t packet_length = size + 5 - 6;
    StoreBe16(m_audioCopy + 4, static_cast<std::uint16_t>(packet_length));
    Packetise(m_audio, m_audioCopy, size + 5, true);
  }
  CloseCarry(m_audio);
}

// Walks one unit by its start codes. Returning true with bytes left over skips them and goes on
// with the next unit; false ends the conversion, as for a packet that runs past the end of the
// unit.
bool PsToTsMuxer::HandleUnit(std::uint8_t* unit) {
  std::size_t pos = 0;
  while (pos + 4 <= kPsUnitSize) {
    const std::uint8_t* p = unit + pos;
    if (!IsStartCodePrefix(p)) return true;  // the rest of the unit is skipped
    const std::uint8_t code = p[3];
    if (code == kPackStartCode) {
      if (pos + kMpeg2PackHeaderSize > kPsUnitSize || !IsMpeg2PackHeader(p)) {
        if (m_verbose) std::printf("\nprogram stop\n");
        return false;
      }
      // The 33 bits of the clock base lie in pieces of 3, 2, 8, 5, 2, 8 and 5 bits with marker
      // bits between them. A base of 90,000 with extension 0 gives 27,000,000, one second.
      const std::int64_t base = (static_cast<std::int64_t>((p[4] >> 3) & 0x07) << 30) |
                                (static_cast<std::int64_t>(p[4] & 0x03) << 28) |
                                (static_cast<std::int64_t>(p[5]) << 20) |
                                (static_cast<std::int64_t>(p[6] >> 3) << 15) |
                                (static_cast<std::int64_t>(p[6] & 0x03) << 13) |
                                (static_cast<std::int64_t>(p[7]) << 5) | (p[8] >> 3);
      const std::int64_t ext = ((p[8] & 0x03) << 7) | (p[9] >> 1);
      m_lastScr = base * 300 + ext;
      BuildPcrPacket(m_pcrPacket, static_cast<std::uint64_t>(m_lastScr), false);
      AppendPacket(m_pat);
      AppendPacket(m_pmt);
      if (!m_firstPack) AppendPacket(m_pcrPacket);
      m_firstPack = false;
      pos += Mpeg2PackHeaderLength(p);
      continue;
    }
    if (code == kProgramEndCode) {
      // The program ends here: the end of its last picture goes out before the marked PCR, or
      // a reader would drop it as data from before the discontinuity.
      WriteHeld();
      CloseCarry(m_video);
      BuildPcrPacket(m_pcrPacket, static_cast<std::uint64_t>(m_lastScr), true);
      AppendPacket(m_pcrPacket);
      pos += 4;
      continue;
    }
    if (!IsSystemStartCode(code)) return true;  // skip the rest of the unit
    if (pos + 6 > kPsUnitSize) {
      if (m_verbose) std::printf("\nprogram stop\n");
      return false;
    }
    // The length field counts what follows the first 6 bytes. Packets that are neither video nor
    // audio are stepped over by the same size.
    const std::size_t size = 6 + PesPacketLength(p);
    if (pos + size > kPsUnitSize) {
      if (m_verbose) std::printf("\nprogram stop\n");
      return false;
    }
    if (IsVideoStreamId(code)) {
      HandleVideo(unit + pos, size);
    } else if (IsAudioStreamId(code)) {
      HandleAudio(unit + pos, size);
    }
    pos += size;
  }
  return true;
}

int PsToTsMuxer::Run(const char* input_path, const char* output_path, const char* video_es_path,
                     const char* audio_es_path, bool extract, bool verbose, ConvertReport& report) {
  m_verbose = verbose;
  m_extract = extract;
  if (!m_input.Open(input_path)) {
    if (verbose) std::printf("Error: can't open %s\n", input_path ? input_path : "");
    report.m_readError = m_input.Error();
    return -1;
  }
  if (!m_output.Create(output_path, kOutputBufferSize)) {
    if (verbose) std::printf("Error: can't create %s\n", output_path ? output_path : "");
    report.m_writeError = m_output.Error();
    return -1;
  }
  if (extract) {
    if (!m_videoEs.Create(video_es_path, 1 << 16) || !m_audioEs.Create(audio_es_path, 1 << 16)) {
      if (verbose) std::printf("Error: can't create the elementary-stream files\n");
      return -1;
    }
  }
  if (!Allocate()) {
    if (verbose) std::printf("Error: can't allocate memory\n");
    return -1;
  }

  // Keeps the place of the file header, whose counters are known only after the last packet.
  // WriteAtStart fills it in below.
  const std::uint8_t placeholder[kM2tHeaderSize] = {};
  if (!m_output.Write(placeholder, sizeof placeholder)) return -1;
  BuildFixedPatPacket(m_pat);
  BuildFixedPmtPacket(m_pmt);
  m_video.m_pid = kRecorderVideoPid;
  m_audio.m_pid = kRecorderAudioPid;
  AppendPacket(kNullTsPacket.data());
  AppendPacket(kNullTsPacket.data());

  // Whatever is converted reaches the file before the input waits for more.
  const int read_result = ForEachPsUnit(
      m_input, m_read.get(), kPsUnitSize + kReadBufferSize,
      [this](std::uint8_t* unit) { return HandleUnit(unit) && !m_writeFailed; },
      [this] { m_output.Flush(); });
  if (read_result < 0) {
    if (verbose) std::printf("\nError: can't read file (PS data)\n");
    report.m_readError = m_input.Error();
  }

  // The end of the last picture and a held PES are written too, so the last picture is whole.
  WriteHeld();
  CloseCarry(m_video);
  CloseCarry(m_audio);

  const M2tHeader header =
      M2tHeader::FromCounters(m_packets, m_accessUnits, m_videoBitRate, m_audioKbps,
                              m_field24Cleared, LocalTimeAsUtcSeconds(std::time(nullptr)));
  std::uint8_t bytes[kM2tHeaderSize];
  header.Serialize(bytes);
  bool ok = !m_writeFailed && m_output.WriteAtStart(bytes, sizeof bytes);
  if (!ok) report.m_writeError = m_output.Error();
  // Closing can fail too. An error recorded before it is kept, because it tells where the trouble
  // began.
  if (!m_output.Close()) {
    ok = false;
    if (report.m_writeError == 0) report.m_writeError = m_output.Error();
  }
  if (m_extract) {
    if (!m_videoEs.Close()) ok = false;
    if (!m_audioEs.Close()) ok = false;
  }
  report.m_bytesRead = m_input.BytesRead();
  report.m_streamItems = m_pesTaken;
  report.m_outputs = 1;
  m_input.Close();
  if (verbose) {
    std::printf("ps2ts: %llu packets, %llu access units\n",
                static_cast<unsigned long long>(m_packets),
                static_cast<unsigned long long>(m_accessUnits));
  }
  return ok ? 0 : -1;
}

}  // namespace

// Works bit by bit without a table. Run over a section together with its stored CRC it gives 0,
// which is how a reader can check one.
std::uint32_t MpegCrc32(const std::uint8_t* data, std::size_t length) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= static_cast<std::uint32_t>(data[i]) << 24;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x80000000) != 0 ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
    }
  }
  return crc;
}

namespace {

// A PSI packet whose section ends exactly at the end of the packet; the adaptation field fills
// the space in front of it.
void BuildSectionPacket(std::uint8_t out[kTsPacketSize], std::uint16_t pid,
                        const std::uint8_t* section, std::size_t length) {
  // For the 12-byte PAT section, used is 21 and the adaptation length 166. The pointer field then
  // stands at 171, and 171 + 1 + 12 + 4 = 188. A section may have at most 177 bytes, or no room is
  // left for the flags byte.
  const std::size_t used = kTsHeaderSize + 1 + length + 4;  // pointer_field, section, CRC
  const std::size_t adaptation = kTsPacketSize - used - 1;
  out[0] = kTsSyncByte;
  StoreTsPid(out, pid, true);
  out[3] = kTsHasAdaptation | kTsHasPayload;
  out[4] = static_cast<std::uint8_t>(adaptation);
  out[5] = 0x00;
  std::memset(out + 6, 0xFF, adaptation - 1);
  std::uint8_t* p = out + 5 + adaptation;
  p[0] = 0x00;
  std::memcpy(p + 1, section, length);
  StoreBe32(p + 1 + length, MpegCrc32(section, length));
}

}  // namespace

void BuildFixedPatPacket(std::uint8_t out[kTsPacketSize]) {
  // The table ends before the CRC, which BuildSectionPacket works out and appends, so changed
  // bytes get a matching checksum.
  static const std::uint8_t kSection[] = {0x00, 0xB0, 0x0D, 0x00, 0x00, 0xC1,
                                          0x00, 0x00, 0x00, 0x01, 0xE0, 0x10};
  BuildSectionPacket(out, kPidPat, kSection, sizeof kSection);
}

void BuildFixedPmtPacket(std::uint8_t out[kTsPacketSize]) {
  static const std::uint8_t kSection[] = {0x02, 0xB0, 0x17, 0x00, 0x01, 0xC1, 0x00, 0x00,
                                          0xE0, 0x21, 0xF0, 0x00, 0x02, 0xE0, 0x21, 0xF0,
                                          0x00, 0x03, 0xE0, 0x31, 0xF0, 0x00};
  BuildSectionPacket(out, kRecorderPmtPid, kSection, sizeof kSection);
}

void BuildPcrPacket(std::uint8_t out[kTsPacketSize], std::uint64_t pcr27, bool discontinuity) {
  // Splits the 27 MHz clock into 90 kHz units, wrapped to 33 bits, and a rest of 0 to 299:
  // 27,000,301 becomes base 90,001 and extension 1.
  const std::uint64_t base = (pcr27 / 300) & 0x1FFFFFFFFull;
  const std::uint64_t ext = pcr27 % 300;
  // The PCR travels on the video PID, in a packet of adaptation field only.
  out[0] = kTsSyncByte;
  StoreTsPid(out, kRecorderVideoPid, false);
  out[3] = kTsHasAdaptation;
  out[4] = kTsPayloadSize - 1;
  out[5] = discontinuity ? kTsDiscontinuityFlag | kTsPcrFlag : kTsPcrFlag;
  out[6] = static_cast<std::uint8_t>(base >> 25);
  out[7] = static_cast<std::uint8_t>(base >> 17);
  out[8] = static_cast<std::uint8_t>(base >> 9);
  out[9] = static_cast<std::uint8_t>(base >> 1);
  // This byte is shared by the lowest bit of the base, six reserved bits set to 1 and the top bit
  // of the 9-bit extension.
  out[10] = static_cast<std::uint8_t>(((base & 1) << 7) | 0x7E | (ext >> 8));
  out[11] = static_cast<std::uint8_t>(ext);
  std::memset(out + 12, 0xFF, kTsPacketSize - 12);
}

int PsToTsMux(const char* input_path, const char* output_path, const char* video_es_path,
              const char* audio_es_path, int extract, int verbose) {
  ConvertReport report;
  return PsToTsMuxWithReport(input_path, output_path, video_es_path, audio_es_path, extract,
                             verbose, report);
}

int PsToTsMuxWithReport(const char* input_path, const char* output_path, const char* video_es_path,
                        const char* audio_es_path, int extract, int verbose,
                        ConvertReport& report) {
  report = ConvertReport{};
  std::lock_guard<std::mutex> lock(ConvertMutex());
  // A new object for each call starts with empty carries and zero counters. It lives on the heap
  // because its fixed arrays take several kilobytes.
  auto muxer = std::make_unique<PsToTsMuxer>();
  return muxer->Run(input_path, output_path, video_es_path, audio_es_path, extract != 0,
                    verbose != 0, report);
}
