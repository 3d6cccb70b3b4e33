/*
 * Feeds hand-built 188-byte packets to TsPacketReader and checks what it reports for them.
 * Classify returns the PID for packets of the known PMT, video and PCR PIDs, or a Kind value for
 * the PAT, errors, ignored packets and waiting. The order of packets matters: the PAT supplies the
 * PMT PID, the PMT supplies the video, audio and PCR PIDs, and each video packet moves the
 * continuity state on. The accessors describe the packet classified last, except for the sticky
 * discontinuity, which lasts until it is cleared.
 */
#include "ts_packet_reader.h"

#include <gtest/gtest.h>

#include "ts_test_packets.h"

namespace {

// 184 bytes fill a packet after its 4-byte header. With fewer, MakeTsPacket adds an adaptation
// field, so the size passed here also selects the packet layout.
std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t value = 0xAA) {
  return std::vector<std::uint8_t>(n, value);
}

// The PAT has to go first, because the reader learns from it that PID 0x20 carries the PMT of
// program 1. Afterwards video and PCR are on 0x21 and audio is on 0x31.
TsPacketReader ConverterWithPids() {
  TsPacketReader reader(TsReaderConfig::Converter);
  reader.Reset(1);
  reader.Classify(MakeSectionPacket(0x0000, PatSection({{1, 0x0020}})).data());
  reader.Classify(
      MakeSectionPacket(0x0020, PmtSection(0x0021, {{0x02, 0x0021}, {0x03, 0x0031}})).data());
  return reader;
}

// The thumbnail configuration starts with video PID 0x21 already set, while the converter has to
// learn it from the tables.
TEST(TsPacketReader, InitialPidsPerConfiguration) {
  TsPacketReader thumbnail(TsReaderConfig::Thumbnail);
  EXPECT_EQ(thumbnail.Pids().m_video, 0x0021);
  EXPECT_EQ(thumbnail.Pids().m_pmt, kPidUnknown);
  EXPECT_EQ(thumbnail.Pids().m_audio, kPidUnknown);
  EXPECT_EQ(thumbnail.Pids().m_pcr, kPidUnknown);
  TsPacketReader converter(TsReaderConfig::Converter);
  EXPECT_EQ(converter.Pids().m_video, kPidUnknown);
}

TEST(TsPacketReader, PatAndPmtGiveThePids) {
  TsPacketReader reader(TsReaderConfig::Converter);
  reader.Reset(1);
  // Program 0 comes first in this PAT and names the network PID, not a PMT. The reader has to pass
  // over 0x10 and take 0x20 from the entry for program 1.
  EXPECT_EQ(reader.Classify(MakeSectionPacket(0, PatSection({{0, 0x0010}, {1, 0x0020}})).data()),
            KindPat);
  EXPECT_EQ(reader.Pids().m_pmt, 0x0020);
  EXPECT_EQ(reader.Classify(
                MakeSectionPacket(0x20, PmtSection(0x21, {{0x02, 0x21}, {0x03, 0x31}})).data()),
            0x0020);
  EXPECT_EQ(reader.Pids().m_video, 0x0021);
  EXPECT_EQ(reader.Pids().m_audio, 0x0031);
  EXPECT_EQ(reader.Pids().m_pcr, 0x0021);
}

TEST(TsPacketReader, PatWithoutTheProgramIsAnError) {
  TsPacketReader reader(TsReaderConfig::Converter);
  reader.Reset(1);
  // Reset(1) asked for program 1 and this PAT lists only program 2, so no PMT PID may be taken
  // from it.
  EXPECT_EQ(reader.Classify(MakeSectionPacket(0, PatSection({{2, 0x0020}})).data()), KindError);
  EXPECT_EQ(reader.Pids().m_pmt, kPidUnknown);
  // PMT packets on that PID are now just another PID.
  EXPECT_EQ(reader.Classify(MakeSectionPacket(0x20, PmtSection(0x21, {{0x02, 0x21}})).data()),
            KindIgnore);
  EXPECT_EQ(reader.Pids().m_video, kPidUnknown);
}

TEST(TsPacketReader, UnknownStreamTypeEndsThePmtButKeepsEarlierEntries) {
  TsPacketReader reader(TsReaderConfig::Converter);
  reader.Reset(1);
  reader.Classify(MakeSectionPacket(0, PatSection({{1, 0x0020}})).data());
  EXPECT_EQ(reader.Classify(MakeSectionPacket(
                                0x20, PmtSection(0x21, {{0x02, 0x21}, {0x06, 0x40}, {0x03, 0x31}}))
                                .data()),
            KindError);
  // Entries are read in order until type 0x06: video on 0x21 is already stored, audio on 0x31 is
  // not reached. The PCR PID survives as well, since it stands in the section header ahead of the
  // entries.
  EXPECT_EQ(reader.Pids().m_video, 0x0021);
  EXPECT_EQ(reader.Pids().m_audio, kPidUnknown);
  EXPECT_EQ(reader.Pids().m_pcr, 0x0021);
}

TEST(TsPacketReader, SectionPointerPastThePayloadIsAnError) {
  TsPacketReader reader(TsReaderConfig::Converter);
  reader.Reset(1);
  // A full payload leaves no adaptation field, so payload[0] becomes packet byte 4, the
  // pointer_field. With 200 the section would start at 5 + 200 = 205, past the 188 bytes.
  std::vector<std::uint8_t> payload(184, 0xFF);
  payload[0] = 200;  // pointer_field beyond the packet
  EXPECT_EQ(reader.Classify(MakeTsPacket(0, true, 0, payload).data()), KindError);
}

// m_packets and m_kinds run in parallel, so both need the same length.
struct ContinuityCase {
  const char* m_name;
  std::vector<std::pair<bool, std::uint8_t>> m_packets;  // (unit start, counter)
  std::vector<TsPacketKind> m_kinds;
};

// Delivery begins at a unit start and goes on while the 4-bit counter rises by one, with 15
// followed by 0. A break yields KindWaitStart until a unit start arrives: in 5, 6, 6, 7, 8 the
// second 6 breaks, 7 is still held back and the unit start 8 is delivered. A unit start is
// accepted after a gap, but not when it repeats the previous counter.
TEST(TsPacketReader, VideoContinuity) {
  const TsPacketKind v = 0x0021;
  const std::vector<ContinuityCase> cases = {
      {"wait for unit start", {{false, 0}, {true, 1}, {false, 2}}, {KindWaitStart, v, v}},
      {"repeated counter breaks",
       {{true, 5}, {false, 6}, {false, 6}, {false, 7}, {true, 8}},
       {v, v, KindWaitStart, KindWaitStart, v}},
      {"wrap around", {{true, 15}, {false, 0}, {false, 1}}, {v, v, v}},
      {"gap breaks", {{true, 3}, {false, 5}, {true, 9}}, {v, KindWaitStart, v}},
      {"unit start after a gap restarts", {{true, 3}, {true, 9}, {false, 10}}, {v, v, v}},
      {"repeated unit start is a duplicate",
       {{true, 3}, {true, 3}, {false, 4}},
       {v, KindWaitStart, KindWaitStart}},
  };
  for (const auto& c : cases) {
    for (auto config : {TsReaderConfig::Thumbnail, TsReaderConfig::Converter}) {
      // Each case gets a fresh reader, so no counter carries over from the case before.
      TsPacketReader reader = ConverterWithPids();
      if (config == TsReaderConfig::Thumbnail) {
        reader = TsPacketReader(TsReaderConfig::Thumbnail);
        reader.Reset(1);
      }
      for (std::size_t i = 0; i < c.m_packets.size(); ++i) {
        auto [start, counter] = c.m_packets[i];
        EXPECT_EQ(reader.Classify(MakeTsPacket(0x21, start, counter, Bytes(184)).data()),
                  c.m_kinds[i])
            << c.m_name << " packet " << i;
      }
    }
  }
}

TEST(TsPacketReader, ThumbnailDeliversVideoWithoutPatOrPmt) {
  TsPacketReader reader(TsReaderConfig::Thumbnail);
  reader.Reset(1);
  // 100 payload bytes leave an adaptation field of 183 - 100 = 83, so the payload starts at 4 + 1
  // + 83 = 88 and ends at 188.
  const TsPacket p = MakeTsPacket(0x21, true, 0, Bytes(100, 0x11));
  EXPECT_EQ(reader.Classify(p.data()), 0x0021);
  EXPECT_TRUE(reader.PayloadUnitStart());
  EXPECT_EQ(reader.UsefulLength(), 100u);
  EXPECT_EQ(reader.UsefulOffset(), 88u);
  EXPECT_EQ(reader.AdaptationFieldLength(), 83);
}

TEST(TsPacketReader, AdaptationOnlyVideoPacketIsIgnored) {
  for (auto config : {TsReaderConfig::Thumbnail, TsReaderConfig::Converter}) {
    TsPacketReader reader = ConverterWithPids();
    if (config == TsReaderConfig::Thumbnail) {
      reader = TsPacketReader(TsReaderConfig::Thumbnail);
      reader.Reset(1);
    }
    TsPacket p = MakeTsPacket(0x21, true, 0, {});
    // MakeTsPacket sets the payload bit even for an empty payload, so byte 3 is rewritten. Without
    // a PCR flag the converter has nothing to report either, although 0x21 is also its PCR PID.
    p[3] = 0x20;  // adaptation field only
    p[5] = 0x00;  // no PCR
    EXPECT_EQ(reader.Classify(p.data()), KindIgnore);
  }
}

TEST(TsPacketReader, BadPacketsAreIgnored) {
  TsPacketReader reader = ConverterWithPids();
  TsPacket bad_sync = MakeTsPacket(0x21, true, 0, Bytes(184));
  bad_sync[0] = 0x46;
  TsPacket error = MakeTsPacket(0x21, true, 0, Bytes(184));
  error[1] |= 0x80;
  TsPacket long_adaptation = MakeTsPacket(0x21, true, 0, Bytes(10));
  long_adaptation[4] = 0xF0;  // longer than the packet
  TsPacket null = MakeTsPacket(0x1FFF, false, 0, Bytes(184));
  TsPacket reserved = MakeTsPacket(0x0005, true, 0, Bytes(184));
  TsPacket other = MakeTsPacket(0x0100, true, 0, Bytes(184));
  for (const TsPacket* p : {&bad_sync, &error, &long_adaptation, &null, &reserved, &other}) {
    EXPECT_EQ(reader.Classify(p->data()), KindIgnore);
    // The useful range has to stay inside the packet even when it is ignored; taking the length
    // 0xF0 at face value would put the offset at 5 + 240 = 245.
    EXPECT_LE(reader.UsefulOffset() + reader.UsefulLength(), 188u);
  }
}

TEST(TsPacketReader, ConverterReportsPcrAndDiscontinuity) {
  TsPacketReader reader = ConverterWithPids();
  EXPECT_EQ(reader.Classify(MakePcrPacket(0x21, 27'000'000, false).data()), 0x0021);
  EXPECT_TRUE(reader.IsPcr());
  EXPECT_TRUE(reader.PcrPresent());
  EXPECT_FALSE(reader.Discontinuity());
  // For a packet with only a PCR the useful range is the PCR field itself: six bytes after the
  // header, the length byte and the flags byte.
  EXPECT_EQ(reader.UsefulOffset(), 6u);
  EXPECT_EQ(reader.UsefulLength(), 6u);

  EXPECT_EQ(reader.Classify(MakePcrPacket(0x21, 27'000'000, true).data()), 0x0021);
  EXPECT_TRUE(reader.Discontinuity());
  EXPECT_TRUE(reader.StickyDiscontinuity());
  reader.Classify(MakePcrPacket(0x21, 27'000'000, false).data());
  // Discontinuity follows the latest packet, while the sticky flag still remembers the one before
  // it.
  EXPECT_FALSE(reader.Discontinuity());
  EXPECT_TRUE(reader.StickyDiscontinuity());
  reader.ClearStickyDiscontinuity();
  EXPECT_FALSE(reader.StickyDiscontinuity());

  // A video packet of the PCR PID without a PCR is video.
  EXPECT_EQ(reader.Classify(MakeTsPacket(0x21, true, 0, Bytes(184)).data()), 0x0021);
  EXPECT_FALSE(reader.IsPcr());
}

TEST(TsPacketReader, ConverterKeepsPayloadOfPcrPacket) {
  TsPacketReader reader = ConverterWithPids();
  // 176 payload bytes leave a field of 183 - 176 = 7, just enough for the flags byte and a 6-byte
  // PCR. The payload then starts at 5 + 7 = 12.
  TsPacket p = MakeTsPacket(0x21, true, 4, Bytes(176, 0x22));
  p[5] = 0x10;  // PCR in the 7-byte adaptation field
  EXPECT_EQ(reader.Classify(p.data()), 0x0021);
  EXPECT_TRUE(reader.IsPcr());
  // One packet can carry both a PCR and video, so the payload is reported separately from the PCR.
  EXPECT_EQ(reader.PayloadKind(), 0x0021);
  EXPECT_EQ(reader.PayloadOffset(), 12u);
  EXPECT_EQ(reader.PayloadLength(), 176u);
  // Continuity goes on through the PCR packet.
  EXPECT_EQ(reader.Classify(MakeTsPacket(0x21, false, 5, Bytes(184)).data()), 0x0021);
}

TEST(TsPacketReader, ThumbnailTreatsPcrOnVideoPidAsVideo) {
  TsPacketReader reader(TsReaderConfig::Thumbnail);
  reader.Reset(1);
  reader.Classify(MakeSectionPacket(0, PatSection({{1, 0x0020}})).data());
  reader.Classify(MakeSectionPacket(0x20, PmtSection(0x21, {{0x02, 0x21}, {0x03, 0x31}})).data());
  TsPacket p = MakeTsPacket(0x21, true, 0, Bytes(176));
  p[5] = 0x10;
  EXPECT_EQ(reader.Classify(p.data()), 0x0021);
  // The useful range is the 176 payload bytes and not the 6 PCR bytes, although the PMT put the
  // PCR on this PID.
  EXPECT_EQ(reader.UsefulLength(), 176u);
  // A PCR on a PID of its own is reported as PCR.
  reader.Classify(MakeSectionPacket(0x20, PmtSection(0x40, {{0x02, 0x21}, {0x03, 0x31}})).data());
  // The second PMT moved the PCR from 0x21 to 0x40. It has the same counter as the first, so a
  // repeated counter does not stop a table from being read.
  EXPECT_EQ(reader.Classify(MakePcrPacket(0x40, 0, false).data()), 0x0040);
}

// The shortcut for plain video continuations takes exactly those packets and leaves every result
// as the general path would; any other packet is left to Classify.
TEST(TsPacketReader, VideoContinuationShortcutMatchesClassify) {
  struct Step {
    TsPacket m_packet;
    bool m_shortcut;
  };
  auto with_byte = [](TsPacket p, std::size_t at, std::uint8_t value) {
    p[at] = value;
    return p;
  };
  // The steps share reader state, so their order matters. Counter 6 goes through Classify and
  // still moves continuity on; the damaged packets and the PCR packet do not, so counter 7 is then
  // a plain continuation. 0xD3 sets the scrambling bits but keeps "payload only" and counter 3.
  const std::vector<Step> steps = {
      {MakeTsPacket(0x21, false, 0, Bytes(184)), false},                     // not started yet
      {MakeTsPacket(0x21, true, 1, Bytes(184)), false},                      // unit start
      {MakeTsPacket(0x21, false, 2, Bytes(184)), true},                      // plain continuation
      {with_byte(MakeTsPacket(0x21, false, 3, Bytes(184)), 3, 0xD3), true},  // scrambling bits
      {MakeTsPacket(0x21, false, 3, Bytes(184)), false},                     // repeated counter
      {MakeTsPacket(0x21, true, 5, Bytes(184)), false},   // restart at a unit start
      {MakeTsPacket(0x21, false, 6, Bytes(100)), false},  // adaptation field
      {MakeTsPacket(0x31, true, 0, Bytes(184)), false},   // audio
      {MakeTsPacket(0x31, false, 1, Bytes(184)), false},
      {with_byte(MakeTsPacket(0x21, false, 7, Bytes(184)), 1, 0x80), false},  // transport error
      {with_byte(MakeTsPacket(0x21, false, 7, Bytes(184)), 0, 0x00), false},  // no sync byte
      {MakePcrPacket(0x21, 27'000'000, true), false},
      {MakeTsPacket(0x21, false, 7, Bytes(184)), true},
      {MakeTsPacket(0x21, false, 9, Bytes(184)), false},   // counter gap
      {MakeTsPacket(0x21, false, 10, Bytes(184)), false},  // waits for a unit start
  };
  TsPacketReader general = ConverterWithPids();
  TsPacketReader fast = ConverterWithPids();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    const std::uint8_t* packet = steps[i].m_packet.data();
    general.Classify(packet);
    const bool took = fast.ClassifyVideoContinuation(packet);
    EXPECT_EQ(took, steps[i].m_shortcut);
    // A refused packet is classified again from the start, so a refusal must leave the reader's
    // state as it was, or the two readers would drift apart.
    if (!took) fast.Classify(packet);
    EXPECT_EQ(fast.Kind(), general.Kind());
    EXPECT_EQ(fast.UsefulOffset(), general.UsefulOffset());
    EXPECT_EQ(fast.UsefulLength(), general.UsefulLength());
    EXPECT_EQ(fast.HeaderByte1(), general.HeaderByte1());
    EXPECT_EQ(fast.AdaptationFieldLength(), general.AdaptationFieldLength());
    EXPECT_EQ(fast.IsPcr(), general.IsPcr());
    EXPECT_EQ(fast.Discontinuity(), general.Discontinuity());
    EXPECT_EQ(fast.StickyDiscontinuity(), general.StickyDiscontinuity());
    EXPECT_EQ(fast.PayloadKind(), general.PayloadKind());
  }
}

}  // namespace
