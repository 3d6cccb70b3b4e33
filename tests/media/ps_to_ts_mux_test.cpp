/*
 * Checks PsToTsMux by converting small hand-built program streams and looking at the transport
 * packets that come out. Unit fills 2,048 bytes with a pack header and PES packets, the fixture's
 * Mux sends the units through files and the converter, and Packets splits the result behind its
 * 256-byte header. Tests then pick packets by PID: 0x21 carries video and PCR, 0x31 audio. The
 * fixed packet builders and M2tHeader are tested directly, without files.
 */
#include "ps_to_ts_mux.h"

#include <gtest/gtest.h>

#include "byte_order.h"
#include "convert_state.h"
#include "m2t_header.h"
#include "media_test_util.h"
#include "mpeg_codes.h"

namespace {

// An MPEG-2 pack header with the given SCR (27 MHz).
Bytes PackHeader(std::uint64_t scr) {
  // The SCR is a 90 kHz count times 300 plus a remainder: 27,000,000 gives base 90000 and ext 0,
  // stored as 44 00 16 FC 84 01 in hex. The four constant bytes at the end give a mux rate of
  // 25200 and no stuffing.
  const std::uint64_t base = scr / 300, ext = scr % 300;
  return {0x00,
          0x00,
          0x01,
          0xBA,
          static_cast<std::uint8_t>(0x44 | ((base >> 27) & 0x38) | ((base >> 28) & 3)),
          static_cast<std::uint8_t>(base >> 20),
          static_cast<std::uint8_t>(((base >> 12) & 0xF8) | 4 | ((base >> 13) & 3)),
          static_cast<std::uint8_t>(base >> 5),
          static_cast<std::uint8_t>(((base << 3) & 0xF8) | 4 | ((ext >> 7) & 3)),
          static_cast<std::uint8_t>(((ext << 1) & 0xFE) | 1),
          0x01,
          0x89,
          0xC3,
          0xF8};
}

// A 2,048-byte unit: the items, then a padding packet (or stuffing) to the end.
Bytes Unit(std::initializer_list<Bytes> items) {
  Bytes unit;
  for (const Bytes& item : items) Append(unit, item);
  // The items may take at most 2,048 bytes, else this unsigned difference wraps. A padding packet
  // needs 6 bytes for its own header, so a smaller rest is filled with 0xFF alone.
  const std::size_t rest = 2048 - unit.size();
  if (rest >= 6) {
    unit.insert(unit.end(), {0x00, 0x00, 0x01, 0xBE, 0x00, 0x00});
    StoreBe16(&unit[unit.size() - 2], static_cast<std::uint16_t>(rest - 6));
  }
  unit.resize(2048, 0xFF);
  return unit;
}

// A PS video PES (PES_packet_length set) with PTS and DTS and a picture header.
Bytes PsVideoPes(std::size_t data_bytes, std::uint64_t pts, bool sequence = false) {
  // data_bytes counts everything behind the 19-byte header, the sequence and picture headers
  // included. The length is stored last, once the size is known: 1,000 data bytes give 1,019 in
  // all and a length of 1,013.
  Bytes pes = PesHeader(0xE0, 0, true, pts, true, pts - 3003);
  if (sequence) Append(pes, SequenceHeader());
  Append(pes, PictureHeader(kPictureI, 0xFFFF));
  while (pes.size() < 19 + data_bytes) pes.push_back(0x11);
  StoreBe16(&pes[4], static_cast<std::uint16_t>(pes.size() - 6));
  return pes;
}

Bytes PsAudioPes(std::size_t payload, bool pts_on, std::uint64_t pts, bool frame_first) {
  Bytes pes = PesHeader(0xC0, 0, pts_on, pts);
  // The header has 9 bytes without a PTS and 14 with one, so its size is noted before the payload
  // is counted. The four frame header bytes belong to that payload.
  const std::size_t header = pes.size();
  if (frame_first) pes.insert(pes.end(), {0xFF, 0xFD, 0xC4, 0x04});  // Layer II, 256 kbit/s, 48 kHz
  while (pes.size() < header + payload) pes.push_back(0x22);
  StoreBe16(&pes[4], static_cast<std::uint16_t>(pes.size() - 6));
  return pes;
}

std::vector<TsPacket> Packets(const Bytes& m2t) {
  std::vector<TsPacket> out;
  for (std::size_t pos = 256; pos + 188 <= m2t.size(); pos += 188) {
    TsPacket p;
    std::copy(m2t.begin() + static_cast<long>(pos), m2t.begin() + static_cast<long>(pos + 188),
              p.begin());
    out.push_back(p);
  }
  return out;
}

int PidOf(const TsPacket& p) {
  return TsPid(p.data());
}

class PsToTs : public ::testing::Test {
 protected:
  void SetUp() override { SetConvertInputComplete(1); }
  Bytes Mux(const Bytes& ps, int* rc = nullptr) {
    WriteFileBytes(m_dir.File("in.mpg"), ps);
    const int result =
        PsToTsMux(m_dir.File("in.mpg").c_str(), m_dir.File("out.m2t").c_str(), "", "", 0, 0);
    if (rc) *rc = result;
    return ReadFileBytes(m_dir.File("out.m2t"));
  }
  TempDir m_dir;
};

TEST(PsToTsPackets, FixedPatAndPmtCarryTheirCrc) {
  std::uint8_t pat[188], pmt[188];
  BuildFixedPatPacket(pat);
  BuildFixedPmtPacket(pmt);
  EXPECT_EQ(Bytes(pat, pat + 4), (Bytes{0x47, 0x40, 0x00, 0x30}));
  // Four header bytes, the length byte and 166 adaptation field bytes put the pointer field at 171
  // and the section at 172, so its 16 bytes end exactly with the packet. The PMT does the same
  // with 156 and 26 bytes.
  EXPECT_EQ(pat[4], 166);
  EXPECT_EQ(Bytes(pat + 172, pat + 188), (Bytes{0x00, 0xB0, 0x0D, 0x00, 0x00, 0xC1, 0x00, 0x00,
                                                0x00, 0x01, 0xE0, 0x10, 0x2D, 0x50, 0x98, 0x1B}));
  EXPECT_EQ(Bytes(pmt, pmt + 4), (Bytes{0x47, 0x40, 0x10, 0x30}));
  EXPECT_EQ(pmt[4], 156);
  EXPECT_EQ(Bytes(pmt + 162, pmt + 188),
            (Bytes{0x02, 0xB0, 0x17, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xE0, 0x21, 0xF0, 0x00, 0x02,
                   0xE0, 0x21, 0xF0, 0x00, 0x03, 0xE0, 0x31, 0xF0, 0x00, 0x3C, 0x6C, 0xE0, 0x38}));
  std::uint8_t pcr[188];
  BuildPcrPacket(pcr, 27'000'000, true);
  // With length 183 the adaptation field fills the whole packet; 0x90 is the discontinuity flag
  // 0x80 plus the PCR flag 0x10.
  EXPECT_EQ(Bytes(pcr, pcr + 6), (Bytes{0x47, 0x00, 0x21, 0x20, 183, 0x90}));
}

TEST(PsToTsPackets, HeaderFieldsFromCounters) {
  const M2tHeader header = M2tHeader::FromCounters(100, 95, 6'000'000, 192, true, 0x01020304);
  std::uint8_t bytes[256];
  header.Serialize(bytes);
  EXPECT_EQ(Bytes(bytes, bytes + 8), (Bytes{0x70, 0x49, 0x00, 0x00, 0x00, 0x00, 0x00, 0x25}));
  EXPECT_EQ(Bytes(bytes + 8, bytes + 36), (Bytes{0, 0, 0, 3, 0, 0, 0, 100, 0, 0, 0, 6, 0, 0,
                                                 0, 1, 0, 0, 0, 0, 1, 2,   3, 4, 1, 2, 3, 4}));
  EXPECT_EQ(Bytes(bytes + 60, bytes + 64), (Bytes{0, 0, 0, 192}));
  M2tHeader back;
  ASSERT_TRUE(back.Parse(bytes, sizeof bytes));
  EXPECT_EQ(back.m_packets, 100u);
  EXPECT_EQ(back.m_streamBytes, 18'800u);
  // The creation time counts local wall-clock time as if it were UTC.
  EXPECT_EQ(LocalTimeAsUtcSeconds(0) % 60, 0u);
}

TEST_F(PsToTs, OnePackGivesPatPmtAndVideoPackets) {
  const Bytes pes = PsVideoPes(1000, 90000, true);
  int rc = -2;
  const Bytes m2t = Mux(Unit({PackHeader(27'000'000), pes}), &rc);
  EXPECT_EQ(rc, 0);
  const std::vector<TsPacket> packets = Packets(m2t);
  ASSERT_GE(packets.size(), 4u);
  EXPECT_EQ(PidOf(packets[0]), 0x1FFF);
  EXPECT_EQ(PidOf(packets[1]), 0x1FFF);
  EXPECT_EQ(PidOf(packets[2]), 0x0000);
  EXPECT_EQ(PidOf(packets[3]), 0x0010);
  // No PCR for the first pack; then the PES in full packets, the rest stuffed at the end.
  const std::size_t full = pes.size() / 184;
  // The PES has 1,019 bytes: five packets of 184 take 920 and a sixth carries the last 99. The + 1
  // holds only while the size is not a multiple of 184.
  ASSERT_EQ(packets.size(), 4u + full + 1);
  for (std::size_t i = 0; i <= full; ++i) {
    const TsPacket& p = packets[4 + i];
    EXPECT_EQ(PidOf(p), 0x21);
    EXPECT_EQ((p[1] & 0x40) != 0, i == 0);
    EXPECT_EQ(p[3] & 0x0F, static_cast<int>(i));
  }
  EXPECT_EQ(packets[4][3] & 0x30, 0x10);
  EXPECT_EQ(packets[4][4 + 4], 0x00) << "PES_packet_length 0";
  EXPECT_EQ(packets[4][4 + 5], 0x00);
  M2tHeader header;
  ASSERT_TRUE(header.Parse(m2t.data(), m2t.size()));
  EXPECT_EQ(header.m_packets, packets.size());
  EXPECT_EQ(header.m_field24, 1u);
  // The 22500 from SequenceHeader times 400 bit/s is 9,000,000 bit/s.
  EXPECT_EQ(header.m_bitRateMbps, 9u);
}

TEST_F(PsToTs, ShortPictureWaitsInTheCarryUntilTheNextPicture) {
  // 19-byte header with PTS and DTS, 100 bytes of data starting with the picture header.
  Bytes first = PesHeader(0xE0, 0, true, 90000, true, 87000);
  Append(first, PictureHeader(kPictureI));
  first.resize(119, 0x11);
  first[4] = 0;
  // 113 is the 119 bytes less the 6 up to the end of the length field.
  first[5] = 113;
  const Bytes second = PsVideoPes(500, 93003);
  const Bytes m2t =
      Mux(Unit({PackHeader(27'000'000), first}) + Unit({PackHeader(27'100'000), second}));
  std::vector<TsPacket> video;
  for (const TsPacket& p : Packets(m2t)) {
    // PCR packets share PID 0x21 but have no payload, so the payload bit filters them out.
    if (PidOf(p) == 0x21 && (p[3] & 0x10) != 0) video.push_back(p);
  }
  ASSERT_GE(video.size(), 2u);
  const TsPacket& carry = video[0];
  EXPECT_NE(carry[1] & 0x40, 0);
  EXPECT_EQ(carry[3] & 0x30, 0x30);
  // 4 + 1 + 64 leaves room for 119 bytes, the whole first PES, so none of the second picture is
  // mixed into this packet.
  EXPECT_EQ(carry[4], 64);
  first[5] = 0;  // PES_packet_length 0 in the transport stream
  EXPECT_EQ(Bytes(carry.begin() + 69, carry.end()), first);
  // The second picture starts its own packet.
  EXPECT_NE(video[1][1] & 0x40, 0);
}

TEST_F(PsToTs, AudioWithoutPtsGetsOneComputedFromTheBitRate) {
  const Bytes a1 = PsAudioPes(2000, true, 90000, true);
  const Bytes a2 = PsAudioPes(1000, false, 0, false);
  const Bytes m2t = Mux(Unit({PackHeader(27'000'000), a1}) + Unit({PackHeader(27'100'000), a2}));
  std::vector<TsPacket> starts;
  for (const TsPacket& p : Packets(m2t)) {
    if (PidOf(p) == 0x31 && (p[1] & 0x40) != 0) starts.push_back(p);
  }
  ASSERT_EQ(starts.size(), 2u);
  const TsPacket& p = starts[1];
  const std::size_t payload = (p[3] & 0x20) != 0 ? 5u + p[4] : 4u;
  const std::uint8_t* pes = p.data() + payload;
  EXPECT_EQ(pes[7], 0x80);
  EXPECT_EQ(pes[8], 5);
  EXPECT_EQ(pes[9] >> 4, 0x2);
  // 2,000 bytes at 256 kbit/s last 62.5 ms, which is 5,625 ticks of 90 kHz on top of 90000.
  EXPECT_EQ(GetTimestamp(pes + 9), 95'625u);
  // The length grows with the added PTS: 3 bytes of flags and header length and 5 of PTS count
  // along with the 1,000 of payload.
  EXPECT_EQ(LoadBe16(pes + 4), 1000 + 3 + 5);
  // Every audio PES ends at a packet boundary: the first one's last packet is stuffed.
  M2tHeader header;
  ASSERT_TRUE(header.Parse(m2t.data(), m2t.size()));
  EXPECT_EQ(header.m_audioKbps, 256u);
}

TEST_F(PsToTs, AudioWithoutBitRateKeepsItsTime) {
  const Bytes a1 = PsAudioPes(500, true, 90000, false);  // no frame header: no bit rate
  const Bytes a2 = PsAudioPes(500, false, 0, false);
  int rc = -2;
  const Bytes m2t = Mux(Unit({PackHeader(0), a1, a2}), &rc);
  EXPECT_EQ(rc, 0);
  std::vector<TsPacket> starts;
  for (const TsPacket& p : Packets(m2t)) {
    if (PidOf(p) == 0x31 && (p[1] & 0x40) != 0) starts.push_back(p);
  }
  ASSERT_EQ(starts.size(), 2u);
  const TsPacket& p = starts[1];
  const std::uint8_t* pes = p.data() + ((p[3] & 0x20) != 0 ? 5u + p[4] : 4u);
  // Without a bit rate the size of the first PES cannot be turned into time, so the second gets
  // the same PTS.
  EXPECT_EQ(GetTimestamp(pes + 9), 90'000u);
}

TEST_F(PsToTs, ProgramEndGivesAMarkedPcrAndMalformedUnitsStop) {
  Bytes end_code{0x00, 0x00, 0x01, 0xB9};
  const Bytes m2t = Mux(Unit({PackHeader(27'000'000), PsVideoPes(300, 90000)}) +
                        Unit({PackHeader(54'000'000), end_code}));
  bool marked = false;
  for (const TsPacket& p : Packets(m2t)) {
    // Matches a packet that has an adaptation field but no payload, with the discontinuity and PCR
    // flags set.
    if (PidOf(p) == 0x21 && (p[3] & 0x30) == 0x20 && p[5] == 0x90) marked = true;
  }
  EXPECT_TRUE(marked);

  // A PES running past its unit stops the conversion; what came before is kept and counted.
  Bytes long_pes = PsVideoPes(300, 93003);
  // The low byte stays 0x39, so the length reads 2,361, more than the 2,028 bytes the unit has
  // behind that field.
  long_pes[4] = 0x09;  // 2,300 bytes
  Bytes bad = Unit({PackHeader(0), long_pes});
  int rc = -2;
  const Bytes stopped = Mux(Unit({PackHeader(0), PsVideoPes(300, 90000)}) + bad +
                                Unit({PackHeader(0), PsVideoPes(300, 96006)}),
                            &rc);
  EXPECT_EQ(rc, 0);
  M2tHeader header;
  ASSERT_TRUE(header.Parse(stopped.data(), stopped.size()));
  EXPECT_EQ(header.m_packets, (stopped.size() - 256) / 188);
  int pictures = 0;
  for (const TsPacket& p : Packets(stopped)) pictures += PidOf(p) == 0x21 && (p[1] & 0x40) != 0;
  // The one picture is from the first unit: the overlong PES starts no packet, and the well-formed
  // unit after it gives none either.
  EXPECT_EQ(pictures, 1);
}

TEST_F(PsToTs, MissingFilesFail) {
  EXPECT_EQ(PsToTsMux("/nonexistent.mpg", m_dir.File("x.m2t").c_str(), "", "", 0, 0), -1);
  WriteFileBytes(m_dir.File("in.mpg"), Unit({PackHeader(0)}));
  EXPECT_EQ(PsToTsMux(m_dir.File("in.mpg").c_str(), "/nonexistent/dir/x.m2t", "", "", 0, 0), -1);
  EXPECT_EQ(PsToTsMux(m_dir.File("in.mpg").c_str(), m_dir.File("x.m2t").c_str(), "", "", 1, 0), -1)
      << "extracting needs both elementary-stream paths";
}

}  // namespace
