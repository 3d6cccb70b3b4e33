#include "ts2ps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <thread>

#include "convert_state.h"
#include "media_test_util.h"

namespace {

// Runs the converter on a plain transport stream (no recording header).
int Convert(const std::string& in, const std::string& out, bool header = false) {
  // The last argument says whether a 256-byte recording header comes before the stream.
  const char* argv[] = {"ts2ps", in.c_str(), out.c_str(), "1", "1", "0", header ? "1" : "0"};
  return ts2ps(7, argv);
}

Bytes ConvertBytes(const TempDir& dir, const Bytes& ts, int* result = nullptr) {
  WriteFileBytes(dir.File("in.ts"), ts);
  const int rc = Convert(dir.File("in.ts"), dir.File("out.mpg"));
  if (result) *result = rc;
  return ReadFileBytes(dir.File("out.mpg"));
}

Bytes EndSector() {
  // An end code, then a padding packet over the rest: 0x07F6 is 2,038, and 4 + 6 + 2,038 = 2,048.
  const std::uint8_t head[] = {0x00, 0x00, 0x01, 0xB9, 0x00, 0x00, 0x01, 0xBE, 0x07, 0xF6};
  Bytes s(2048, 0xFF);
  std::copy(std::begin(head), std::end(head), s.begin());
  return s;
}

class Ts2Ps : public ::testing::Test {
 protected:
  void SetUp() override { SetConvertInputComplete(1); }
  TempDir m_dir;
};

TEST_F(Ts2Ps, RejectsBadArguments) {
  const char* five[] = {"ts2ps", "a", "b", "1", "1"};
  EXPECT_EQ(ts2ps(5, five), -1);
  const std::string out = m_dir.File("out.mpg");
  const char* missing[] = {"ts2ps", "/nonexistent/in.m2t", out.c_str(), "1", "1", "0"};
  EXPECT_EQ(ts2ps(6, missing), -1);
  EXPECT_FALSE(std::filesystem::exists(out)) << "no output without an input";
  WriteFileBytes(m_dir.File("in.ts"), TsStart());
  const std::string bad_out = m_dir.File("no/such/dir/out.mpg");
  const std::string in = m_dir.File("in.ts");
  const char* uncreatable[] = {"ts2ps", in.c_str(), bad_out.c_str(), "1", "1", "0"};
  EXPECT_EQ(ts2ps(6, uncreatable), -1);
}

TEST_F(Ts2Ps, NoIPictureGivesOneEndSector) {
  Bytes ts = TsStart();
  std::uint8_t cc = 0;
  Append(ts, PcrPacketBytes(27'000'000));
  // A P picture cannot start the output, so the video and both clocks are dropped and only the
  // closing sector remains.
  Append(ts, Packetize(0x21, VideoPes(700, kPictureP, 90000), cc));
  Append(ts, PcrPacketBytes(28'000'000));
  int rc = -2;
  EXPECT_EQ(ConvertBytes(m_dir, ts, &rc), EndSector());
  EXPECT_EQ(rc, 0);
  // An empty input as well.
  EXPECT_EQ(ConvertBytes(m_dir, {}, &rc), EndSector());
  EXPECT_EQ(rc, 0);
}

TEST_F(Ts2Ps, VideoPesLengthBeyondThePacketNeverFindsAnIPicture) {
  Bytes ts = TsStart();
  Bytes pes = VideoPes(1000, kPictureI, 90000, true, true);
  // 994 is the true length, 1,000 - 6, in place of the 0 that VideoPes writes; one transport
  // packet holds at most 184 bytes of payload.
  pes[4] = 0x03;  // PES_packet_length 994: more than one packet holds
  pes[5] = 0xE2;
  std::uint8_t cc = 0;
  Append(ts, PcrPacketBytes(0));
  Append(ts, Packetize(0x21, pes, cc));
  Append(ts, PcrPacketBytes(27'000'000));
  EXPECT_EQ(ConvertBytes(m_dir, ts), EndSector());
}

TEST_F(Ts2Ps, PesAfterPackHeaderIsCutIntoSectorPieces) {
  Bytes ts = TsStart();
  std::uint8_t cc = 0;
  Append(ts, PcrPacketBytes(27'000'000));  // before the I picture: only the clock is taken
  Append(ts, Packetize(0x21, VideoPes(5000, kPictureI, 93003), cc));
  Append(ts, PcrPacketBytes(27'900'000));
  const Bytes out = ConvertBytes(m_dir, ts);
  // Three sectors of picture data, one for the second pack header and one for the end.
  ASSERT_EQ(out.size(), 5u * 2048);
  const PsWalk w = WalkProgramStream(out);
  ASSERT_TRUE(w.m_ok) << w.m_error;
  // Pack + system header, then pieces of 2,016, 2,048 and 2,048 bytes, the last with padding.
  ASSERT_EQ(w.m_packOffsets.size(), 2u);
  EXPECT_EQ(w.m_packOffsets[0], 0u);
  EXPECT_EQ(out[14 + 3], 0xBB);
  ASSERT_EQ(w.m_videoPesSizes.size(), 3u);
  // The first sector gives 14 bytes to the pack header and 18 to the system header, which leaves
  // 2,016.
  EXPECT_EQ(w.m_videoPesSizes[0], 2016u);
  EXPECT_EQ(w.m_videoPesSizes[1], 2048u);
  EXPECT_EQ(w.m_videoPesSizes[2] + w.m_paddingSizes[0], 2048u);
  // The first piece carries 2,016 - 19 = 1,997 bytes of data and the second 2,048 - 9 = 2,039
  // behind a header without time stamps. That leaves 945, so this piece has 954 bytes and its
  // padding 1,094.
  EXPECT_EQ(w.m_videoPesSizes[2], 9u + (5000 - 19 - 1997 - 2039));
  const Bytes pes = VideoPes(5000, kPictureI, 93003);
  EXPECT_EQ(w.m_video, Bytes(pes.begin() + 19, pes.end()));
  // The first piece keeps its PTS; later ones have none.
  ASSERT_EQ(w.m_videoPts.size(), 1u);
  EXPECT_EQ(w.m_videoPts[0], 93003u);
  // The second pack header comes from the PCR, inside the next sector; then padding; then the
  // end sector.
  EXPECT_EQ(w.m_packOffsets[1], 3u * 2048);
  EXPECT_EQ(w.m_scrs[1], 27'900'000u);
  EXPECT_EQ(Bytes(out.end() - 2048, out.end()), EndSector());
  // Without a sequence header or audio the mux rate is 1,260,000 bytes/s.
  EXPECT_EQ(w.m_muxRates[0], 25200u);
  // The system header: rate bound, one audio stream, fixed flag, one video stream, bounds.
  const Bytes system(out.begin() + 14, out.begin() + 32);
  const std::uint32_t rate_bound =
      ((system[6] & 0x7Fu) << 15) | (system[7] << 7) | (system[8] >> 1);
  EXPECT_EQ(rate_bound, 25200u);
  EXPECT_EQ(Bytes(system.begin() + 9, system.end()),
            (Bytes{0x06, 0xE1, 0xFF, 0xB9, 0xE0, 0xE8, 0xB8, 0xC0, 0x20}));
}

TEST_F(Ts2Ps, SmallGapIsStuffedInsideThePesHeader) {
  // 2,016 room - 19 header = 1,997; a PES of 19 + 1,992 bytes leaves a gap of 5.
  Bytes ts = TsStart();
  std::uint8_t cc = 0;
  Append(ts, PcrPacketBytes(0));
  Append(ts, Packetize(0x21, VideoPes(19 + 1992, kPictureI, 93003), cc));
  Append(ts, PcrPacketBytes(27'000'000));
  const Bytes out = ConvertBytes(m_dir, ts);
  const PsWalk w = WalkProgramStream(out);
  ASSERT_TRUE(w.m_ok) << w.m_error;
  ASSERT_EQ(w.m_videoPesSizes.size(), 1u);
  // A gap of 5 cannot hold a padding packet, whose header alone takes 6 bytes, so the PES packet
  // itself grows to fill the sector.
  EXPECT_EQ(w.m_videoPesSizes[0], 2016u);
  // The PES starts at 32 and has header_data_length at its byte 8; the 10 are the PTS and DTS.
  EXPECT_EQ(out[32 + 8], 10 + 5) << "header_data_length grows by the stuffing";
  EXPECT_EQ(w.m_video.size(), 1992u);
}

TEST_F(Ts2Ps, StartsAtTheFirstIPictureAndDropsEarlierAudio) {
  Bytes ts = TsStart();
  std::uint8_t vcc = 0, acc = 0;
  Bytes audio = PesHeader(0xC0, 0, true, 0);
  Append(ts, PcrPacketBytes(0));
  Append(ts, Packetize(0x21, VideoPes(400, kPictureP, 90000), vcc));
  Append(ts, Packetize(0x21, VideoPes(400, kPictureB, 93003), vcc));
  Bytes early_audio = PesHeader(0xC0, 300 - 6, true, 80000);
  early_audio.resize(300, 0x22);
  Append(ts, Packetize(0x31, early_audio, acc));
  Append(ts, PcrPacketBytes(2'700'000));
  Append(ts, Packetize(0x21, VideoPes(600, kPictureI, 99009, true, true), vcc));
  Bytes late_audio = PesHeader(0xC0, 300 - 6, true, 95000);
  late_audio.resize(300, 0x33);
  Append(ts, Packetize(0x31, late_audio, acc));
  Append(ts, PcrPacketBytes(5'400'000));
  Append(ts, Packetize(0x21, VideoPes(400, kPictureB, 96006), vcc));
  Append(ts, PcrPacketBytes(8'100'000));
  const PsWalk w = WalkProgramStream(ConvertBytes(m_dir, ts));
  ASSERT_TRUE(w.m_ok) << w.m_error;
  ASSERT_FALSE(w.m_videoPts.empty());
  EXPECT_EQ(w.m_videoPts[0], 99009u);
  EXPECT_EQ(w.m_audioPts, (std::vector<std::uint64_t>{95000}));
  EXPECT_EQ(w.m_audio, Bytes(late_audio.begin() + 14, late_audio.end()));
  // Equal clocks may follow each other, but the SCR must not step back.
  for (std::size_t i = 1; i < w.m_scrs.size(); ++i) EXPECT_LE(w.m_scrs[i - 1], w.m_scrs[i]);
}

TEST_F(Ts2Ps, DiscontinuityEndsTheProgramAndMarksTheNextOpenGop) {
  Bytes ts = TsStart();
  std::uint8_t cc = 0;
  Append(ts, PcrPacketBytes(0));
  Append(ts, Packetize(0x21, VideoPes(600, kPictureI, 90000, true, true, false), cc));
  Append(ts, PcrPacketBytes(2'700'000));
  Append(ts, Packetize(0x21, VideoPes(300, kPictureP, 93003), cc));
  // The clock jumps from 2,700,000 to 500,000,000 with the discontinuity flag set, which closes
  // the first program.
  Append(ts, PcrPacketBytes(500'000'000, true));
  Append(ts, Packetize(0x21, VideoPes(600, kPictureI, 1'900'000, true, true, false), cc));
  Append(ts, PcrPacketBytes(502'700'000));
  Append(ts, Packetize(0x21, VideoPes(600, kPictureI, 1'910'000, true, true, false), cc));
  Append(ts, PcrPacketBytes(505'400'000));
  const Bytes out = ConvertBytes(m_dir, ts);
  const PsWalk w = WalkProgramStream(out);
  ASSERT_TRUE(w.m_ok) << w.m_error;
  ASSERT_EQ(w.m_sequenceEndOffsets.size(), 1u);
  ASSERT_EQ(w.m_endCodeOffsets.size(), 2u);  // at the discontinuity and at the end
  const std::size_t seq_end = w.m_sequenceEndOffsets[0];
  EXPECT_EQ(seq_end % 2048, 0u) << "the sequence end starts a sector";
  EXPECT_EQ(w.m_endCodeOffsets[0], seq_end + 2048) << "the end code has the next sector";
  // A new pack header follows, with the new clock.
  bool found = false;
  for (std::size_t i = 0; i < w.m_packOffsets.size(); ++i) {
    if (w.m_packOffsets[i] == seq_end + 4096) {
      EXPECT_EQ(w.m_scrs[i], 500'000'000u);
      found = true;
    }
  }
  EXPECT_TRUE(found);
  // broken_link: not on the first GOP, on the first open GOP after the discontinuity only.
  std::vector<std::uint8_t> gop_flags;
  // The joined payload can be searched for GOP headers because the filler of VideoPes, 0x11 to
  // 0x17, never forms a start code. Byte 7 of a GOP header holds the flags.
  for (std::size_t i = 0; i + 8 <= w.m_video.size(); ++i) {
    if (w.m_video[i] == 0 && w.m_video[i + 1] == 0 && w.m_video[i + 2] == 1 &&
        w.m_video[i + 3] == 0xB8) {
      gop_flags.push_back(w.m_video[i + 7]);
    }
  }
  // All three GOPs went in open, with 0x00; 0x20 is broken_link, which the converter sets on the
  // second alone.
  EXPECT_EQ(gop_flags, (std::vector<std::uint8_t>{0x00, 0x20, 0x00}));
}

TEST_F(Ts2Ps, PesLargerThanItsBufferIsWrittenInParts) {
  Bytes ts = TsStart();
  std::uint8_t cc = 0;
  // 700,000 bytes take 3,805 transport packets, and the payload compared below must come out
  // joined without a gap or a repeat.
  const Bytes pes = VideoPes(700'000, kPictureI, 90000, true, true);
  Append(ts, PcrPacketBytes(0));
  Append(ts, Packetize(0x21, pes, cc));
  Append(ts, PcrPacketBytes(27'000'000));
  const PsWalk w = WalkProgramStream(ConvertBytes(m_dir, ts));
  ASSERT_TRUE(w.m_ok) << w.m_error;
  EXPECT_EQ(w.m_video, Bytes(pes.begin() + 19, pes.end()));
}

TEST_F(Ts2Ps, ManyPcrsWithoutDataKeepSectorsWhole) {
  Bytes ts = TsStart();
  std::uint8_t cc = 0;
  Append(ts, PcrPacketBytes(0));
  Append(ts, Packetize(0x21, VideoPes(600, kPictureI, 90000, true, true), cc));
  // 200 pack headers of 14 bytes make 2,800 bytes, more than one sector, with no PES between them.
  for (int i = 1; i <= 200; ++i)
    Append(ts, PcrPacketBytes(static_cast<std::uint64_t>(i) * 900'000));
  Append(ts, Packetize(0x21, VideoPes(600, kPictureP, 93003), cc));
  Append(ts, PcrPacketBytes(300'000'000));
  int rc = -2;
  const Bytes out = ConvertBytes(m_dir, ts, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out.size() % 2048, 0u);
  const PsWalk w = WalkProgramStream(out);
  ASSERT_TRUE(w.m_ok) << w.m_error;
  EXPECT_EQ(w.m_packOffsets.size(), 202u);
}

TEST_F(Ts2Ps, SkipsTheRecordingHeaderAndFindsSync) {
  Bytes ts = TsStart();
  std::uint8_t cc = 0;
  Append(ts, PcrPacketBytes(0));
  Append(ts, Packetize(0x21, VideoPes(3000, kPictureI, 90000, true, true), cc));
  Append(ts, PcrPacketBytes(27'000'000));
  WriteFileBytes(m_dir.File("plain.ts"), ts);
  // With 256 zero bytes as the header and three bytes of garbage, the first sync byte lies at
  // offset 259.
  Bytes recording(256, 0x00);
  recording.insert(recording.end(), {0x12, 0x34, 0x56});  // garbage before the first sync byte
  Append(recording, ts);
  WriteFileBytes(m_dir.File("rec.m2t"), recording);
  ASSERT_EQ(Convert(m_dir.File("plain.ts"), m_dir.File("a.mpg")), 0);
  ASSERT_EQ(Convert(m_dir.File("rec.m2t"), m_dir.File("b.mpg"), true), 0);
  const Bytes a = ReadFileBytes(m_dir.File("a.mpg"));
  // There must be more than the end sector, otherwise two conversions that found no picture would
  // compare equal.
  EXPECT_GT(a.size(), 2048u);
  EXPECT_EQ(a, ReadFileBytes(m_dir.File("b.mpg")));
}

}  // namespace
