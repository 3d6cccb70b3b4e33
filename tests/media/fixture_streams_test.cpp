// Conversions of the ffmpeg-made fixture streams, judged by ffmpeg and ffprobe.

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "byte_order.h"
#include "convert_state.h"
#include "media_test_util.h"
#include "mpg_splitter.h"
#include "ps_to_ts_mux.h"
#include "ts2ps.h"

namespace {

std::string Fixture(const std::string& name) {
  return std::string(TAVI_MEDIA_FIXTURE_DIR) + "/" + name;
}

int ConvertTs(const std::string& in, const std::string& out, bool header = true) {
  const char* argv[] = {"ts2ps", in.c_str(), out.c_str(), "1", "1", "0", header ? "1" : "0"};
  return ts2ps(7, argv);
}

struct StreamInfo {
  std::string m_format;
  std::vector<std::string> m_codecs;  // per stream, in order
  std::vector<std::string> m_ids;
  std::vector<int> m_packets;
};

StreamInfo Probe(const std::string& file) {
  StreamInfo info;
  info.m_format =
      RunCommand("ffprobe -v error -show_entries format=format_name -of csv=p=0 '" + file + "'");
  while (!info.m_format.empty() && info.m_format.back() == '\n') info.m_format.pop_back();
  // Flat output names the top-level streams "streams.stream.N.key" (programs list them again).
  std::istringstream lines(RunCommand(
      "ffprobe -v error -count_packets -show_entries stream=codec_name,id,nb_read_packets "
      "-of flat '" +
      file + "'"));
  std::string line;
  const std::string prefix = "streams.stream.";
  while (std::getline(lines, line)) {
    if (line.rfind(prefix, 0) != 0) continue;
    const std::size_t dot = line.find('.', prefix.size());
    const std::size_t eq = line.find('=');
    if (dot == std::string::npos || eq == std::string::npos) continue;
    const std::size_t index = std::stoul(line.substr(prefix.size(), dot - prefix.size()));
    const std::string key = line.substr(dot + 1, eq - dot - 1);
    std::string value = line.substr(eq + 1);
    if (!value.empty() && value.front() == '"') value = value.substr(1, value.size() - 2);
    if (info.m_codecs.size() <= index) {
      info.m_codecs.resize(index + 1);
      info.m_ids.resize(index + 1);
      info.m_packets.resize(index + 1);
    }
    if (key == "codec_name") info.m_codecs[index] = value;
    if (key == "id") info.m_ids[index] = value;
    if (key == "nb_read_packets") info.m_packets[index] = std::atoi(value.c_str());
  }
  return info;
}

// Everything ffmpeg says while decoding the file (nothing for a good file). `strict` adds
// ffmpeg's bitstream checks; `map` picks the streams.
std::string DecodeErrors(const std::string& file, bool strict = true,
                         const std::string& map = "0") {
  return RunCommand(std::string("ffmpeg -nostdin -v error -threads 1 ") +
                    (strict ? "-err_detect crccheck+bitstream+buffer " : "") + "-i '" + file +
                    "' -map " + map + " -f null - 2>&1");
}

// Decoding timestamps of one stream as ffprobe reads them, in file order.
std::vector<long long> Dts(const std::string& file, const std::string& stream) {
  std::istringstream lines(RunCommand("ffprobe -v error -select_streams " + stream +
                                      " -show_entries packet=dts -of csv=p=0 '" + file + "'"));
  std::vector<long long> out;
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line != "N/A") out.push_back(std::atoll(line.c_str()));
  }
  return out;
}

class FixtureStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    SetConvertInputComplete(1);
    if (!std::filesystem::exists(Fixture("rec.m2t"))) GTEST_SKIP() << "fixtures not made";
  }
  TempDir m_dir;
};

TEST_F(FixtureStreams, RecordingBecomesAPlayableProgramStream) {
  const std::string out = m_dir.File("rec.mpg");
  ASSERT_EQ(ConvertTs(Fixture("rec.m2t"), out), 0);
  const StreamInfo source = Probe(Fixture("rec.ts"));
  const StreamInfo info = Probe(out);
  EXPECT_EQ(info.m_format, "mpeg");
  ASSERT_EQ(info.m_codecs, (std::vector<std::string>{"mpeg2video", "mp2"}));
  // The fixture starts with an I picture, so every picture and audio frame is kept.
  EXPECT_EQ(info.m_packets, source.m_packets);
  EXPECT_EQ(DecodeErrors(out), "");
  const Bytes ps = ReadFileBytes(out);
  EXPECT_EQ(ps.size() % 2048, 0u);
  const PsWalk w = WalkProgramStream(ps);
  ASSERT_TRUE(w.m_ok) << w.m_error;
  for (std::size_t i = 1; i < w.m_scrs.size(); ++i)
    ASSERT_LE(w.m_scrs[i - 1], w.m_scrs[i]) << "pack " << i;
  for (const char* stream : {"v", "a"}) {
    const std::vector<long long> dts = Dts(out, stream);
    ASSERT_FALSE(dts.empty());
    for (std::size_t i = 1; i < dts.size(); ++i)
      ASSERT_LT(dts[i - 1], dts[i]) << stream << " " << i;
  }
  // The mux rate comes from the sequence header (9 Mbit/s) and the audio (192 kbit/s).
  EXPECT_EQ(w.m_muxRates.back(), (9'000'000u + 192'000u) / 8 / 50);
  // A plain transport stream without the recording header gives the same program stream.
  ASSERT_EQ(ConvertTs(Fixture("rec.ts"), m_dir.File("plain.mpg"), false), 0);
  EXPECT_EQ(ReadFileBytes(m_dir.File("plain.mpg")), ps);
}

TEST_F(FixtureStreams, RecordingCutInsideAGopStartsAtItsFirstIPicture) {
  // Drop the first 200 packets: the stream then begins inside the first GOP.
  const Bytes ts = ReadFileBytes(Fixture("rec.ts"));
  Bytes cut(ts.begin(), ts.begin() + 2 * 188);  // PAT and PMT
  cut.insert(cut.end(), ts.begin() + 200 * 188, ts.end());
  WriteFileBytes(m_dir.File("cut.ts"), cut);
  ASSERT_EQ(ConvertTs(m_dir.File("cut.ts"), m_dir.File("cut.mpg"), false), 0);
  // ffmpeg's own count of pictures from the first key frame on.
  std::istringstream lines(
      RunCommand("ffprobe -v error -select_streams v -show_entries packet=flags "
                 "-of csv=p=0 '" +
                 m_dir.File("cut.ts") + "'"));
  std::string line;
  int from_key = 0;
  bool key_seen = false;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    if (line.find('K') != std::string::npos) key_seen = true;
    if (key_seen) ++from_key;
  }
  ASSERT_GT(from_key, 0);
  const StreamInfo info = Probe(m_dir.File("cut.mpg"));
  ASSERT_EQ(info.m_codecs.size(), 2u);
  EXPECT_EQ(info.m_packets[0], from_key);
  EXPECT_EQ(DecodeErrors(m_dir.File("cut.mpg")), "");
}

TEST_F(FixtureStreams, JoinedRecordingEndsTheProgramAtTheJoin) {
  const std::string out = m_dir.File("joined.mpg");
  ASSERT_EQ(ConvertTs(Fixture("joined.m2t"), out), 0);
  const StreamInfo a = Probe(Fixture("partA.ts"));
  const StreamInfo b = Probe(Fixture("partB_cut.ts"));
  const StreamInfo info = Probe(out);
  ASSERT_EQ(info.m_codecs, (std::vector<std::string>{"mpeg2video", "mp2"}));
  EXPECT_EQ(info.m_packets[0], a.m_packets[0] + b.m_packets[0]);
  EXPECT_EQ(info.m_packets[1], a.m_packets[1] + b.m_packets[1]);
  // Each stream decodes cleanly on its own. (Decoding both at once across the join makes
  // ffmpeg's null muxer complain about the audio clock, for its own remux of the joined
  // recording just the same; each piece cut at the join below decodes cleanly as a whole.)
  EXPECT_EQ(DecodeErrors(out, false, "0:v"), "");
  EXPECT_EQ(DecodeErrors(out, false, "0:a"), "");
  const PsWalk w = WalkProgramStream(ReadFileBytes(out));
  ASSERT_TRUE(w.m_ok) << w.m_error;
  ASSERT_EQ(w.m_endCodeOffsets.size(), 2u);
  ASSERT_EQ(w.m_sequenceEndOffsets.size(), 1u);
  // SCRs grow within each program; the join starts a new time base.
  int drops = 0;
  for (std::size_t i = 1; i < w.m_scrs.size(); ++i) {
    if (w.m_scrs[i] < w.m_scrs[i - 1]) {
      ++drops;
      EXPECT_GT(w.m_packOffsets[i], w.m_endCodeOffsets[0]);
    }
  }
  EXPECT_LE(drops, 1);

  // The splitter cuts at the join: part A whole, part B whole, and an empty last file.
  const std::string base = m_dir.File("piece");
  ASSERT_EQ(MpgSplitter(out.c_str(), base.c_str(), 0, 0), 0);
  const StreamInfo p0 = Probe(base + "0.mpg");
  const StreamInfo p1 = Probe(base + "1.mpg");
  ASSERT_EQ(p0.m_packets.size(), 2u);
  ASSERT_EQ(p1.m_packets.size(), 2u);
  EXPECT_EQ(p0.m_packets[0], a.m_packets[0]);
  EXPECT_EQ(p1.m_packets[0], b.m_packets[0]);
  EXPECT_EQ(std::filesystem::file_size(base + "2.mpg"), 0u);
  EXPECT_FALSE(std::filesystem::exists(base + "3.mpg"));
  EXPECT_EQ(DecodeErrors(base + "0.mpg", false), "");
  EXPECT_EQ(DecodeErrors(base + "1.mpg", false), "");
}

TEST_F(FixtureStreams, ProgramStreamBecomesARecordingThatPlays) {
  const std::string out = m_dir.File("rec.m2t");
  ASSERT_EQ(PsToTsMux(Fixture("rec.mpg").c_str(), out.c_str(), "", "", 0, 0), 0);
  const Bytes m2t = ReadFileBytes(out);
  ASSERT_GT(m2t.size(), 256u);
  EXPECT_EQ((m2t.size() - 256) % 188, 0u);
  WriteFileBytes(m_dir.File("rec.ts"), Bytes(m2t.begin() + 256, m2t.end()));
  const StreamInfo source = Probe(Fixture("rec.mpg"));
  const StreamInfo info = Probe(m_dir.File("rec.ts"));
  EXPECT_EQ(info.m_format, "mpegts");
  ASSERT_EQ(info.m_codecs, (std::vector<std::string>{"mpeg2video", "mp2"}));
  EXPECT_EQ(info.m_ids, (std::vector<std::string>{"0x21", "0x31"}));
  EXPECT_EQ(info.m_packets, source.m_packets);
  EXPECT_EQ(DecodeErrors(m_dir.File("rec.ts")), "");
  // The header counts what was written.
  const std::uint64_t packets = (m2t.size() - 256) / 188;
  EXPECT_EQ(LoadBe32(&m2t[12]), packets);
  EXPECT_EQ(LoadLe32(&m2t[0]), packets * 188);
  EXPECT_EQ(LoadBe32(&m2t[60]), 192u);
}

TEST_F(FixtureStreams, RoundTripKeepsEveryPicture) {
  const std::string ps1 = m_dir.File("1.mpg"), ts = m_dir.File("2.m2t"), ps2 = m_dir.File("3.mpg");
  ASSERT_EQ(ConvertTs(Fixture("rec.m2t"), ps1), 0);
  ASSERT_EQ(PsToTsMux(ps1.c_str(), ts.c_str(), "", "", 0, 0), 0);
  ASSERT_EQ(ConvertTs(ts, ps2), 0);
  const StreamInfo first = Probe(ps1);
  const StreamInfo second = Probe(ps2);
  ASSERT_EQ(second.m_codecs, (std::vector<std::string>{"mpeg2video", "mp2"}));
  EXPECT_EQ(second.m_packets[0], first.m_packets[0]);
  EXPECT_EQ(DecodeErrors(ps2, false), "");
  // The video elementary stream comes through byte for byte. The end code of the first program
  // stream became a marked PCR, so the second one ends its program with a sequence end there.
  const PsWalk a = WalkProgramStream(ReadFileBytes(ps1));
  const PsWalk b = WalkProgramStream(ReadFileBytes(ps2));
  ASSERT_TRUE(a.m_ok && b.m_ok);
  Bytes expected = a.m_video;
  Append(expected, {0x00, 0x00, 0x01, 0xB7});
  EXPECT_TRUE(b.m_video == expected);
  EXPECT_EQ(a.m_videoPts, b.m_videoPts);
}

TEST_F(FixtureStreams, Mpeg1ProgramStreamStopsTheMuxer) {
  const std::string out = m_dir.File("m1.m2t");
  ASSERT_EQ(PsToTsMux(Fixture("mpeg1.mpg").c_str(), out.c_str(), "", "", 0, 0), 0);
  const Bytes m2t = ReadFileBytes(out);
  ASSERT_EQ(m2t.size(), 256u + 2 * 188);
  EXPECT_EQ(m2t[256 + 1], 0x1F);
  EXPECT_EQ(m2t[256 + 188 + 2], 0xFF);
  EXPECT_EQ(LoadBe32(&m2t[12]), 2u);
  // The splitter keeps only the first unit of it.
  const std::string base = m_dir.File("m1_");
  ASSERT_EQ(MpgSplitter(Fixture("mpeg1.mpg").c_str(), base.c_str(), 0, 0), 0);
  EXPECT_EQ(std::filesystem::file_size(base + "0.mpg"), 2048u);
}

// Writes `data` to `path` in pieces, like a receive does, then marks the input complete.
void WriteGrowing(const std::string& path, const Bytes& data, std::size_t pieces, int pause_ms,
                  bool notify, const std::string& output, bool* output_seen) {
  std::FILE* f = std::fopen(path.c_str(), "ab");
  const std::size_t step = (data.size() + pieces - 1) / pieces;
  for (std::size_t pos = 0; pos < data.size(); pos += step) {
    const std::size_t n = std::min(step, data.size() - pos);
    std::fwrite(data.data() + pos, 1, n, f);
    std::fflush(f);
    if (notify) NotifyConvertInputGrown();
    if (pos == 0 && output_seen != nullptr) {
      // While the converter waits for more input, what it converted is in the output file.
      for (int i = 0; i < 400 && !*output_seen; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::error_code ec;
        *output_seen = std::filesystem::file_size(output, ec) > 0;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
  }
  std::fclose(f);
  SetConvertInputComplete(1);
}

TEST_F(FixtureStreams, FollowingAGrowingRecordingGivesTheSameOutput) {
  const std::string complete = m_dir.File("complete.mpg");
  ASSERT_EQ(ConvertTs(Fixture("rec.m2t"), complete), 0);
  const Bytes data = ReadFileBytes(Fixture("rec.m2t"));
  struct Case {
    std::size_t m_pieces;
    int m_pauseMs;
    bool m_notify;
  };
  for (const Case c : {Case{40, 5, true}, Case{2, 300, false}}) {
    const std::string in = m_dir.File("growing.m2t");
    const std::string out = m_dir.File("growing.mpg");
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    // The receive has created the file and written its header when the conversion starts.
    WriteFileBytes(in, Bytes(data.begin(), data.begin() + 256));
    SetConvertInputComplete(0);
    bool output_seen = false;
    std::thread writer(WriteGrowing, in, Bytes(data.begin() + 256, data.end()), c.m_pieces,
                       c.m_pauseMs, c.m_notify, out, &output_seen);
    const int rc = ConvertTs(in, out);
    writer.join();
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(output_seen);
    EXPECT_TRUE(ReadFileBytes(out) == ReadFileBytes(complete)) << c.m_pieces << " pieces";
    EXPECT_GE(ConvertProgress.load(), 1.0) << "progress counts the bytes read";
  }
}

// The program-stream tools follow a growing input too; reads that end inside a unit carry the
// partial unit over, and the result is the same as from the complete file.
TEST_F(FixtureStreams, FollowingAGrowingProgramStreamGivesTheSameOutput) {
  const Bytes data = ReadFileBytes(Fixture("rec.mpg"));
  const std::string complete = m_dir.File("complete.m2t");
  ASSERT_EQ(PsToTsMux(Fixture("rec.mpg").c_str(), complete.c_str(), "", "", 0, 0), 0);
  const std::string in = m_dir.File("growing.mpg");
  const std::string out = m_dir.File("growing.m2t");
  // 37 pieces: nearly every read ends inside a 2,048-byte unit.
  SetConvertInputComplete(0);
  std::thread writer(WriteGrowing, in, data, 37, 5, true, out, nullptr);
  // The receive has created the file when the conversion starts.
  for (int i = 0; i < 500 && !std::filesystem::exists(in); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const int rc = PsToTsMux(in.c_str(), out.c_str(), "", "", 0, 0);
  writer.join();
  ASSERT_EQ(rc, 0);
  // The creation time in the header may differ by the second the runs took.
  Bytes a = ReadFileBytes(out);
  Bytes b = ReadFileBytes(complete);
  ASSERT_EQ(a.size(), b.size());
  std::fill(a.begin() + 28, a.begin() + 36, 0);
  std::fill(b.begin() + 28, b.begin() + 36, 0);
  EXPECT_TRUE(a == b);
  // The splitter likewise.
  std::filesystem::remove(in);
  SetConvertInputComplete(0);
  std::thread again(WriteGrowing, in, data, 37, 5, true, out, nullptr);
  for (int i = 0; i < 500 && !std::filesystem::exists(in); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string base = m_dir.File("piece");
  const int split_rc = MpgSplitter(in.c_str(), base.c_str(), 0, 0);
  again.join();
  ASSERT_EQ(split_rc, 0);
  EXPECT_TRUE(ReadFileBytes(base + "0.mpg") == data) << "no end code inside: one piece";
}

TEST_F(FixtureStreams, CommandLineProgram) {
  const std::string cli = TAVI_MEDIA_CLI;
  int status = -1;
  const std::string usage = RunCommand(cli + " 2>&1", &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(usage.find("usage: tavi-media ts2ps"), std::string::npos);
  RunCommand(cli + " ts2ps only-one-arg 2>&1", &status);
  EXPECT_EQ(status, 1);
  const std::string missing =
      RunCommand(cli + " ts2ps /nonexistent.m2t '" + m_dir.File("x.mpg") + "' 2>&1", &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(std::count(missing.begin(), missing.end(), '\n'), 1) << missing;
  RunCommand(cli + " ts2ps '" + Fixture("rec.m2t") + "' '" + m_dir.File("a.mpg") + "'", &status);
  EXPECT_EQ(status, 0);
  RunCommand(cli + " ts2ps '" + Fixture("rec.ts") + "' '" + m_dir.File("b.mpg") + "' --no-header",
             &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFileBytes(m_dir.File("a.mpg")), ReadFileBytes(m_dir.File("b.mpg")));
  RunCommand(cli + " ps2ts '" + m_dir.File("a.mpg") + "' '" + m_dir.File("c.m2t") + "'", &status);
  EXPECT_EQ(status, 0);
  RunCommand(cli + " split '" + m_dir.File("a.mpg") + "' '" + m_dir.File("part") + "'", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFileBytes(m_dir.File("part0.mpg")), ReadFileBytes(m_dir.File("a.mpg")));
  RunCommand(cli + " ps2ts '" + m_dir.File("a.mpg") + "' /nonexistent/dir/c.m2t 2>&1", &status);
  EXPECT_EQ(status, 1);
  // An output that is the input itself is refused before anything is written.
  const Bytes before = ReadFileBytes(m_dir.File("a.mpg"));
  RunCommand(cli + " ps2ts '" + m_dir.File("a.mpg") + "' '" + m_dir.File("a.mpg") + "' 2>&1",
             &status);
  EXPECT_EQ(status, 1);
  RunCommand(cli + " split '" + m_dir.File("part0.mpg") + "' '" + m_dir.File("part") + "' 2>&1",
             &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(ReadFileBytes(m_dir.File("a.mpg")), before);
  EXPECT_EQ(ReadFileBytes(m_dir.File("part0.mpg")), before);
}

}  // namespace
