// The parts of tavictl that need no recorder: search conditions, the check of a received file,
// the progress line's text, the command line and the reservation form.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalogue_filter.h"
#include "cli_output.h"
#include "command_line.h"
#include "cp932.h"
#include "m2t_header.h"
#include "progress_line.h"
#include "receive_job.h"
#include "received_file_check.h"
#include "reservation_json.h"
#include "temp_dir.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

// Feeds small in-memory inputs to the parsing, selecting, checking and formatting functions and
// compares what comes back with literal results. Catalogue titles are converted from UTF-8 to code
// page 932 first, and recordings are assembled as a header followed by transport packets, then
// passed to the received-file check both as arriving bytes and as a file on disk. Channel kinds
// and reservations are taken through text and back. Refused inputs mostly sit in tables next to
// the accepted ones. Tests share no state, but inside a test conditions and output variables carry
// over between expectations, so statement order matters.
CatalogueEntry Entry(const char* title_utf8, RecorderTime recorded_at) {
  std::string title;
  EXPECT_TRUE(Utf8ToCp932(title_utf8, title));
  CatalogueEntry e;
  e.Set(title, 10, 5, 100, 4, 0, 0, recorded_at, 0, 0);
  return e;
}

// A text that does not parse is reported and yields 0 unless the parser changed t. EXPECT is
// needed here because the fatal ASSERT macros work only in functions returning void.
RecorderTime At(const char* text) {
  RecorderTime t = 0;
  std::string error;
  EXPECT_TRUE(ParseRecordingDate(text, false, t, error)) << text << ": " << error;
  return t;
}

// The accepted numbers are pinned at both edges: 1 to 62 for tv, and 13 and 63 for catv, with 12,
// 0 and 63 refused where they fall outside. The two line inputs take no number, so "video:3" is
// refused while "video" passes.
TEST(CatalogueFilter, ChannelKinds) {
  struct Case {
    const char* m_text;
    bool m_ok;
    const char* m_prefix;
  };
  const Case cases[] = {
      {"tv:1", true, "01ch"},    {"tv:62", true, "62ch"},   {"tv:0", false, ""},
      {"tv:63", false, ""},      {"catv:13", true, "C13-"}, {"catv:12", false, ""},
      {"catv:63", true, "C63-"}, {"s-video", true, "in-S"}, {"video", true, "in-V"},
      {"video:3", false, ""},    {"tv", false, ""},         {"tv:x", false, ""},
      {"radio:1", false, ""},
  };
  // An accepted text goes through kind and number twice: to the title prefix, which pads to two
  // digits ("tv:1" gives "01ch"), and back to the same text without padding. The error string is
  // new for each case, so a refusal has to fill it itself.
  for (const Case& c : cases) {
    int kind = -1;
    int number = -1;
    std::string error;
    EXPECT_EQ(ParseChannelKind(c.m_text, kind, number, error), c.m_ok) << c.m_text;
    if (c.m_ok) {
      EXPECT_EQ(ChannelPrefix(kind, number), c.m_prefix) << c.m_text;
      EXPECT_EQ(ChannelKindText(kind, number), c.m_text);
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(CatalogueFilter, Dates) {
  std::string error;
  RecorderTime t = 0;
  ASSERT_TRUE(ParseRecordingDate("1972-03-01", false, t, error));
  // 790 days after 1970-01-01 (365 + 365 + 31 + 29), times 86400 seconds; no time zone offset
  // enters.
  EXPECT_EQ(t, 68256000u);
  ASSERT_TRUE(ParseRecordingDate("1972-02-29", true, t, error));
  EXPECT_EQ(t, 68256000u);  // the end of the day is the start of the next
  ASSERT_TRUE(ParseRecordingDate("1972-03-01 00:01:05", false, t, error));
  EXPECT_EQ(t, 68256065u);
  ASSERT_TRUE(ParseRecordingDate("1972-03-01T00:01", true, t, error));
  EXPECT_EQ(t, 68256060u);  // a time is itself
  // Covers a day the month lacks, years on both sides of the accepted range, missing leading
  // zeros, hour 24, second 60, trailing text and empty input.
  for (const char* bad : {"1972-02-30", "1969-12-31", "2100-01-01", "1972-3-1", "1972-03-01 24:00",
                          "1972-03-01 10:00:60", "1972-03-01x", "tomorrow", ""}) {
    EXPECT_FALSE(ParseRecordingDate(bad, false, t, error)) << bad;
  }
}

TEST(CatalogueFilter, SelectsByAllOrAnyCondition) {
  const std::vector<CatalogueEntry> catalogue = {
      Entry("01ch ニュース", At("2024-05-01 21:00")), Entry("アイテム", At("2024-05-02 08:00")),
      Entry("Alpha", At("2024-05-03 10:00")),         Entry("C13-映画", At("2024-05-02 23:59")),
      Entry("in-V", At("2024-05-04 00:00")),
  };
  // Search text has to be in code page 932 like the titles, or its bytes would not match; plain
  // ASCII such as "A" is the same in both encodings.
  const auto cp = [](const char* utf8) {
    std::string out;
    EXPECT_TRUE(Utf8ToCp932(utf8, out));
    return out;
  };
  CatalogueConditions c;
  c.m_all = true;
  EXPECT_EQ(SelectRecordings(catalogue, c), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  c = {};
  // Matching must step by whole characters: a plain byte search would also find 0x41 as the second
  // byte of ア and wrongly return entry 1.
  c.m_titleText = "A";  // not inside ア (0x83 0x41)
  EXPECT_EQ(SelectRecordings(catalogue, c), (std::vector<std::size_t>{2}));
  c.m_titleText = cp("イ");
  EXPECT_EQ(SelectRecordings(catalogue, c), (std::vector<std::size_t>{1}));
  c = {};
  c.m_from = At("2024-05-02 00:00");
  c.m_to = At("2024-05-03 00:00");
  EXPECT_EQ(SelectRecordings(catalogue, c), (std::vector<std::size_t>{1, 3}));
  // Added to the period set above, not replacing it: entries 1 and 3 lie in the period, and of
  // these just 3 has the prefix.
  c.m_channelPrefix = "C13-";
  EXPECT_EQ(SelectRecordings(catalogue, c), (std::vector<std::size_t>{3}));
  // The two date bounds count as one condition even here. Taken separately, entry 0 would match by
  // lying before the end and entry 2 by lying after the start, and all five would be selected.
  c.m_any = true;
  EXPECT_EQ(SelectRecordings(catalogue, c), (std::vector<std::size_t>{1, 3}));
  c = {};
  c.m_to = At("2024-05-04 00:00");  // exclusive
  // Entry 4 was recorded exactly at the excluded end, so it is selected through its prefix alone;
  // once both conditions must hold, nothing is left.
  c.m_channelPrefix = "in-V";
  c.m_any = true;
  EXPECT_EQ(SelectRecordings(catalogue, c), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  c.m_any = false;
  EXPECT_TRUE(SelectRecordings(catalogue, c).empty());
  // No condition at all selects nothing; the whole catalogue has to be asked for with m_all.
  EXPECT_TRUE(SelectRecordings(catalogue, CatalogueConditions{}).empty());
}

// A recording file of `packets` transport packets behind a header that announces them.
std::string RecordingFile(std::uint32_t packets, std::uint32_t padding = 0) {
  std::uint8_t header[kM2tHeaderSize];
  M2tHeader::FromCounters(packets, 30, 4000000, 192, false, 0).Serialize(header);
  std::string file(reinterpret_cast<const char*>(header), sizeof header);
  for (std::uint32_t p = 0; p < packets; ++p) {
    // Filling with the packet's number makes neighbouring packets differ; the values repeat after
    // 256 packets.
    std::string packet(188, static_cast<char>(p));
    packet[0] = 0x47;
    file += packet;
  }
  // The padding is not passed to the header, which still announces just the packets.
  file += std::string(padding, '\0');
  return file;
}

class ReceivedFileCheckTest : public testing::Test {
 protected:
  // Hands the bytes over in pieces of `step` as a receive does, with `file` as what the
  // receive wrote.
  bool Check(const std::string& bytes, bool firmware_311, std::string& reason,
             std::size_t step = 5000, const std::string* file = nullptr) {
    const fs::path path = m_dir.Path() / "r.m2t.part";
    WriteFileText(path, file != nullptr ? *file : bytes);
    CReceivedFileCheck check;
    check.Reset();
    for (std::size_t at = 0; at < bytes.size(); at += step) {
      check.Received(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at,
                     std::min(step, bytes.size() - at));
    }
    return check.Finish(path.string(), firmware_311, reason);
  }

  TempDir m_dir{"tavictl-check"};
};

TEST_F(ReceivedFileCheckTest, SoundFilesPass) {
  std::string reason;
  EXPECT_TRUE(Check(RecordingFile(100), false, reason)) << reason;
  // From firmware 3.11 the data is counted in 512-byte units: the last one is padded.
  const std::uint32_t padding = (100 * 188 + 511) / 512 * 512 - 100 * 188;
  // 18800 bytes of packets round up to 37 units, 18944 bytes, so the padding is 144. A step of 1
  // splits the header too, while the next two steps exceed the 19200-byte file and deliver it in
  // one call.
  EXPECT_TRUE(Check(RecordingFile(100, padding), true, reason, 1)) << reason;
  EXPECT_TRUE(Check(RecordingFile(100, padding), true, reason, 1 << 20)) << reason;
  EXPECT_TRUE(Check(RecordingFile(100, padding), true, reason, 96256)) << reason;
}

TEST_F(ReceivedFileCheckTest, DamageIsNamed) {
  struct Case {
    std::string m_bytes;
    bool m_firmware311;
    const char* m_says;
    std::string m_file;  // what the receive wrote, when it differs from what arrived
  };
  std::string bad_sync = RecordingFile(100);
  // Packet 57 starts at 256 + 57 * 188 = 10972, the byte position the reason must quote.
  bad_sync[256 + 57 * 188] = 0x46;
  std::string bad_first = RecordingFile(10);
  bad_first[256] = 0;
  std::string overstated = RecordingFile(10);
  overstated[15] = 11;  // the packet count (big-endian at 12) says 11, the byte count 10
  std::string other_header = RecordingFile(10);
  // Leaves the length unchanged, so comparing sizes cannot reveal the difference; the header bytes
  // themselves must be compared.
  other_header[100] = 1;
  const Case cases[] = {
      {RecordingFile(100).substr(0, 200), false, "shorter than its 256-byte header", {}},
      {RecordingFile(100).substr(0, 256 + 99 * 188), false, "announces 18800 bytes but 18612", {}},
      {RecordingFile(100) + "x", false, "announces 18800 bytes but 18801", {}},
      {RecordingFile(100), true, "announces 18944 bytes but 18800", {}},
      {bad_sync, false, "packet 57 (at byte 10972) does not start with the sync byte 0x47", {}},
      {bad_first, false, "packet 0 (at byte 256)", {}},
      {overstated, false, "announces 11 packets but only 10 arrived", {}},
      {RecordingFile(10), false, "the file holds 2135 bytes but 2136 arrived",
       RecordingFile(10).substr(0, 2135)},
      {RecordingFile(10), false, "the header in the file is not the one that arrived",
       other_header},
  };
  for (const Case& c : cases) {
    std::string reason;
    // An empty m_file stands for a disk copy identical to the arrived bytes.
    const bool sound =
        Check(c.m_bytes, c.m_firmware311, reason, 5000, c.m_file.empty() ? nullptr : &c.m_file);
    EXPECT_FALSE(sound) << c.m_says;
    EXPECT_NE(reason.find(c.m_says), std::string::npos) << reason;
  }
}

TEST(ProgressLine, Text) {
  // Half of the data in 2 seconds gives 25 MB/s and 2 more seconds. With the last argument true,
  // the byte counts and rate are dropped and the percentage gains a decimal.
  EXPECT_EQ(CProgressLine::Format("news", 50'000'000, 100'000'000, 2.0, false),
            "news  50%  50.0 MB of 100.0 MB  25.0 MB/s  0:02 left");
  EXPECT_EQ(CProgressLine::Format("copy", 500, 1000, 20.0, true), "copy  50.0%  0:20 left");
  // With nothing done there is no rate to divide by, so the remaining time is shown as unknown.
  EXPECT_EQ(CProgressLine::Format("x", 0, 1000, 0.0, false),
            "x   0%  0 B of 1.0 kB  0 B/s  --:-- left");
  // More done than the total is capped at 100%; the number is padded to three places, so the
  // columns stay put.
  EXPECT_EQ(CProgressLine::Format("x", 2000, 1000, 1.0, false).substr(0, 6), "x 100%");
  // A long label is cut at a character boundary.
  const std::string label = CProgressLine::Format("とても長い録画のタイトルです", 1, 2, 1.0, true);
  // Eleven characters of three UTF-8 bytes each make 33 bytes, followed by the dots.
  EXPECT_EQ(label.substr(0, 33), "とても長い録画のタイト");
  EXPECT_EQ(label.substr(33, 3), "...");
  EXPECT_EQ(FormatClock(3725), "1:02:05");
  EXPECT_EQ(FormatClock(59), "0:59");
  EXPECT_EQ(FormatBytes(1.07e9), "1.07 GB");
}

TEST(CommandLine, OptionsAndPositionals) {
  const OptionDef options[] = {{"into", true}, {"all", false}, {"quiet", false, 'q'}};
  CCommandLine line;
  std::string error;
  const std::vector<std::string> args = {"a", "--into", "dir", "-q", "--all", "--", "--b"};
  ASSERT_TRUE(line.Parse(args, options, error)) << error;
  // "--" ends the options, so "--b" after it is an argument, while "dir" is used up as the value
  // of --into.
  EXPECT_EQ(line.Positionals(), (std::vector<std::string>{"a", "--b"}));
  EXPECT_EQ(*line.Value("into"), "dir");
  EXPECT_TRUE(line.Has("quiet"));
  EXPECT_TRUE(line.Has("all"));
  const std::vector<std::string> inline_value = {"--into=x y"};
  ASSERT_TRUE(line.Parse(inline_value, options, error));
  EXPECT_EQ(*line.Value("into"), "x y");
  EXPECT_EQ(line.Value("all"), nullptr);
  // In turn: a missing value, an unknown name, a value for an option that takes none, and an
  // unknown letter.
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{"--into"}, {"--nope"}, {"--all=1"}, {"-x"}}) {
    EXPECT_FALSE(line.Parse(bad, options, error)) << bad[0];
  }
  // A single dash is an argument (standard input in many tools).
  ASSERT_TRUE(line.Parse(std::vector<std::string>{"-"}, options, error));
  // One, not three: Parse drops the arguments of the earlier call on the same object.
  EXPECT_EQ(line.Positionals().size(), 1u);
}

TEST(CliOutput, OneLine) {
  EXPECT_EQ(OneLine("ファイルが保護されています.\r\n"), "ファイルが保護されています.");
  // A run of line breaks becomes a single space, and breaks at the end vanish.
  EXPECT_EQ(OneLine("a\r\nb\r\n\r\nc"), "a b c");
  EXPECT_EQ(OneLine("\r\n"), "");
  // Only the ending of the file name is replaced, in either case; the same text in a directory
  // name stays, and another ending is kept with .mpg appended.
  EXPECT_EQ(MpgPathFor("/x.m2t.d/a.m2t"), "/x.m2t.d/a.mpg");
  EXPECT_EQ(MpgPathFor("a.M2T"), "a.mpg");
  EXPECT_EQ(MpgPathFor("a.ts"), "a.ts.mpg");
}

TEST(ReservationJson, RoundTripAndRefusals) {
  ReserveEntry entry;
  entry.m_start = {2030, 3, 0, 10, 21, 0, 0, 0};
  entry.m_end = {2030, 3, 0, 10, 22, 30, 0, 0};
  entry.m_channelType = kChannelCatv;
  entry.m_channelNumber = 40;
  entry.m_weekly = kWeeklyMonday | kWeeklySaturday;
  entry.m_quality = 2;
  entry.m_peakRate = 12;
  entry.m_rateCode = 8;
  entry.m_audioKbps = 384;
  entry.m_resolution = 1;
  const nlohmann::ordered_json json = ReservationToJson(entry, 3, 1);
  EXPECT_EQ(json["channel"], "catv:40");
  EXPECT_EQ(json["weekly"], nlohmann::ordered_json::array({"mon", "sat"}));
  EXPECT_EQ(json["quality_name"], "高画質");
  ReserveEntry back;
  std::string error;
  ASSERT_TRUE(ReservationFromJson(json, back, error)) << error;
  // A weekly reservation keeps its times; its dates follow from the days when it is stored.
  ReserveEntry weekly_only = entry;
  // Year, month and day are cleared and the time of day stays; everything else must survive the
  // round trip.
  weekly_only.m_start = {0, 0, 0, 0, 21, 0, 0, 0};
  weekly_only.m_end = {0, 0, 0, 0, 22, 30, 0, 0};
  EXPECT_EQ(back, weekly_only);

  entry.m_weekly = 0;
  entry.m_quality = 12;  // a preset of generations 1 and 2: no rates of its own
  const nlohmann::ordered_json preset = ReservationToJson(entry, 2, 1);
  EXPECT_FALSE(preset.contains("peak_rate"));
  EXPECT_EQ(preset["quality_name"], "標準　ドラマ");
  ASSERT_TRUE(ReservationFromJson(preset, back, error)) << error;
  EXPECT_EQ(back.m_start, entry.m_start);
  EXPECT_EQ(back.m_quality, 12);
  // The entry written still had 12, and so did `back` from the first round trip; 0 shows that
  // reading overwrites the old value when the key is absent.
  EXPECT_EQ(back.m_peakRate, 0);

  // In turn: times without dates or weekdays, no quality, a channel that is not text, an
  // unreadable end, an unknown weekday, a fractional quality, and an array in place of an object.
  // All are valid JSON, so parse succeeds and the refusal comes from ReservationFromJson.
  const char* bad[] = {
      R"({"start": "21:00", "end": "22:00", "channel": "tv:1", "quality": 1})",
      R"({"start": "2030-03-10 21:00", "end": "2030-03-10 22:00", "channel": "tv:1"})",
      R"({"start": "2030-03-10 21:00", "end": "2030-03-10 22:00", "channel": 4, "quality": 1})",
      R"({"start": "2030-03-10 21:00", "end": "x", "channel": "tv:1", "quality": 1})",
      R"({"start": "21:00", "end": "22:00", "weekly": ["someday"], "channel": "tv:1", "quality": 1})",
      R"({"start": "2030-03-10 21:00", "end": "2030-03-10 22:00", "channel": "tv:1", "quality": 1.5})",
      R"([1])",
  };
  for (const char* text : bad) {
    EXPECT_FALSE(ReservationFromJson(nlohmann::ordered_json::parse(text), back, error)) << text;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
