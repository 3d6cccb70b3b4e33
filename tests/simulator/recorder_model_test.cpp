// The recorder model driven at its USB device: every command family, at both packet sizes and
// for firmware below and at 3.11.

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "recorder_fixture.h"
#include "recorder_test_support.h"

namespace simtest {
namespace {

// One combination of USB speed and firmware. The suite at the end runs every RecorderModel test
// once for each of the four combinations.
struct Variant {
  bool m_fullSpeed;
  int m_firmwareMinor;  // 3.10 or 3.11
};

// Test name suffixes may hold letters, digits and underscores only, so the version's dot becomes
// "_": {true, 10} gives "FullSpeedFirmware3_10".
std::string VariantName(const testing::TestParamInfo<Variant>& info) {
  return std::string(info.param.m_fullSpeed ? "FullSpeed" : "HighSpeed") + "Firmware3_" +
         std::to_string(info.param.m_firmwareMinor);
}

// Holds one recorder and a host driving its USB device. Tests act through m_host as the controller
// would, then check the outcome over USB or through the recorder's own calls such as Recordings()
// and State().
class RecorderModel : public testing::TestWithParam<Variant> {
 protected:
  void SetUp() override { Make(); }

  // Replaces the recorder and its host with new ones. A test may call it again for another
  // generation, disk size or clock speed. Recordings already in the store stay there: SendRefusals
  // imports a clip, calls Make with a small disk and still counts that clip.
  void Make(int generation = 3, std::uint64_t disk = 80ull * 1000 * 1000 * 1000,
            double time_scale = 20, std::uint32_t abort_drain_blocks = 0) {
    // The old host was built on the old recorder's device, so it goes before that recorder is
    // replaced.
    m_host.reset();
    sim::RecorderConfig config;
    config.m_fullSpeed = GetParam().m_fullSpeed;
    config.m_firmwareMinor = GetParam().m_firmwareMinor;
    config.m_generation = generation;
    config.m_diskSize = disk;
    config.m_timeScale = time_scale;
    config.m_copyRate = 20e6;
    config.m_abortDrainBlocks = abort_drain_blocks;
    config.m_trace = true;
    config.m_traceSink = [this](const std::string& line) { m_trace.push_back(line); };
    config.m_commandObserver = [this](const sim::CommandRecord& record) {
      std::lock_guard lock(m_commandsMutex);
      m_commands.push_back(record);
    };
    m_recorder.Make(config);
    // 64 bytes is the largest bulk packet at full speed, and 512 is the bulk packet size at high
    // speed.
    m_host = std::make_unique<DeviceHost>(m_recorder->Device(), config.m_fullSpeed ? 64 : 512);
  }

  // The ASSERT leaves only this helper. After a failed import the test is marked as failed but
  // carries on with its next line.
  void ImportClip(const std::string& utf8, bool locked = false, bool protect = false) {
    ASSERT_TRUE(m_recorder.Import(ClipAs(utf8, locked, protect)));
  }

  // Tells Receive and Send which rule to use for the length of the transfer. It has to match the
  // firmware the recorder was given, or host and recorder would disagree on where the data ends.
  bool Fw311() const { return GetParam().m_firmwareMinor >= 11; }

  // Looks a recording up by its UTF-8 title. A missing title is recorded as a failure and yields
  // an empty record, so the comparisons after it still run, on default values.
  sim::RecordingInfo Info(const std::string& utf8) {
    for (const auto& r : m_recorder->Recordings()) {
      if (r.m_titleUtf8 == utf8) return r;
    }
    ADD_FAILURE() << "no recording " << utf8;
    return {};
  }

  // Sends a command with a second name and returns the status once the recorder is no longer busy.
  // Tests that need the statuses in between call SendNameStage and poll for themselves.
  std::int32_t NameStage(std::uint8_t code, const std::string& first, const std::string& second,
                         std::uint32_t dword = 0) {
    SendNameStage(*m_host, code, first, second, dword);
    // Leaves a gap between the data stage and the first poll, so that the poll reports on this
    // command and not on the moment before it began.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return m_host->WaitWhileBusy();
  }

  RecorderFixture m_recorder;
  // Declared after m_recorder and so destroyed before it, because the host works on that
  // recorder's device.
  std::unique_ptr<DeviceHost> m_host;
  std::vector<std::string> m_trace;
  // Guards m_commands, which the observer fills. Take it after the commands have finished: a test
  // that held it while sending would block the observer.
  std::mutex m_commandsMutex;
  std::vector<sim::CommandRecord> m_commands;
};

TEST_P(RecorderModel, DescribesItselfAndAnswersVendorRequests) {
  std::vector<std::uint8_t> reply;
  // The standard request for the device descriptor: 0x80 is device to host, 6 is GET_DESCRIPTOR,
  // and type 1 sits in the high byte of 0x0100. Offsets 8 and 10 of the reply hold the vendor and
  // product ids.
  sim::UsbSetupPacket setup{0x80, 6, 0x0100, 0, 18};
  std::vector<std::uint8_t> in(18);
  std::size_t got = 0;
  ASSERT_EQ(m_recorder->Device().Control(setup, {}, in, got), sim::UrbStatus::kOk);
  EXPECT_EQ(got, 18u);
  EXPECT_EQ(LoadLe16(&in[8]), 0x1209);
  EXPECT_EQ(LoadLe16(&in[10]), 2);
  // Asks for more than there is, so the reply's length shows the whole configuration: 9 bytes of
  // configuration, 9 of interface and four endpoints of 7 bytes make 46.
  setup = {0x80, 6, 0x0200, 0, 255};
  in.assign(255, 0);
  ASSERT_EQ(m_recorder->Device().Control(setup, {}, in, got), sim::UrbStatus::kOk);
  ASSERT_EQ(got, 46u);
  EXPECT_EQ(in[9 + 5], 0xFF);  // vendor-specific interface
  const int packet = GetParam().m_fullSpeed ? 64 : 512;
  // The top bit of an endpoint address marks the direction to the host, so endpoints 1 and 3 carry
  // data in and 2 and 4 carry it out.
  const std::uint8_t addresses[] = {0x81, 0x02, 0x83, 0x04};
  for (int e = 0; e < 4; ++e) {
    // The endpoint descriptors follow the first 18 bytes. Offset 2 in each is the address, offset
    // 4 the largest packet size.
    const std::uint8_t* d = &in[18 + 7 * e];
    EXPECT_EQ(d[2], addresses[e]);
    EXPECT_EQ(LoadLe16(d + 4), packet);
  }

  ASSERT_EQ(m_host->Vendor(true, 0xB1, 0, 4, reply), sim::UrbStatus::kOk);
  ASSERT_EQ(reply.size(), 4u);
  EXPECT_EQ(reply[0] & 1, GetParam().m_fullSpeed ? 0 : 1);
  // Bit 0x10 is set while no reply waits for the host. Later tests use the same bit to see whether
  // anything is still queued.
  ASSERT_EQ(m_host->Vendor(true, 0xB4, 0, 1, reply), sim::UrbStatus::kOk);
  EXPECT_EQ(reply[0] & 0x10, 0x10);
  m_host->Command(0x84);
  ASSERT_EQ(m_host->Vendor(true, 0xB4, 0, 1, reply), sim::UrbStatus::kOk);
  EXPECT_EQ(reply[0] & 0x10, 0);  // the free-space reply waits
  m_host->ResetPipe(2);           // and a pipe reset throws it away
  ASSERT_EQ(m_host->Vendor(true, 0xB4, 0, 1, reply), sim::UrbStatus::kOk);
  EXPECT_EQ(reply[0] & 0x10, 0x10);
  // A vendor request the device does not know has to stall instead of returning made-up data.
  EXPECT_EQ(m_host->Vendor(true, 0xB7, 0, 1, reply), sim::UrbStatus::kStall);
}

TEST_P(RecorderModel, ReportsModelVersionAndFreeSpace) {
  for (int generation : {1, 2, 3, 11}) {
    Make(generation, 2'000'000'000);
    m_host->Command(0x8B);
    // The generation is in bits 24 to 27 of the word. Four bits hold up to 15, so 11 still fits.
    EXPECT_EQ((m_host->ReadWord() >> 24) & 0x0F, static_cast<std::uint32_t>(generation));
  }
  m_host->Command(0x8A);
  const auto v = m_host->Read(4);
  EXPECT_EQ(v[0], 3);
  EXPECT_EQ(v[1], GetParam().m_firmwareMinor);
  ImportClip("01ch ニュース");
  // Pipe 2 brings replies to the host and pipe 3 takes data stages. Resetting pipe 2 before a
  // command drops any older reply that could be read as the new one.
  m_host->ResetPipe(2);
  m_host->Command(0x84);
  const std::uint64_t used = m_recorder->Recordings()[0].m_bytes;
  // The bytes are subtracted before the division, so a part-used KiB counts as used. With 1000
  // bytes used the answer is 1953124, whereas dividing each number first would give 1953125.
  EXPECT_EQ(m_host->ReadWord(), (2'000'000'000 - used) / 1024);
}

TEST_P(RecorderModel, CatalogueListsEveryRecordingAsItsOwnPacket) {
  ImportClip("01ch ニュース");
  ImportClip("C13-映画", true);
  const auto rows = ReadCatalogue(*m_host);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].m_title, Cp932("01ch ニュース"));
  EXPECT_EQ(rows[1].m_title, Cp932("C13-映画"));
  // A record takes 64 bytes at either speed: a full packet at full speed, a short one in a
  // 512-byte read at high speed. Had records been packed together, a high-speed read would have
  // returned more.
  EXPECT_EQ(rows[0].m_length, 64u);
  EXPECT_EQ(rows[0].m_duration, 3u);
  EXPECT_EQ(rows[0].m_packets, ReadFileBytes(Fixture("clip.ts")).size() / 188);
  EXPECT_GE(rows[0].m_bitRate, 5u);
  EXPECT_LE(rows[0].m_bitRate, 9u);
  // Bit 0 of the flags is the lock, set here for the second recording only.
  EXPECT_EQ(rows[0].m_flags & 1, 0u);
  EXPECT_EQ(rows[1].m_flags & 1, 1u);
  EXPECT_NE(rows[0].m_date, 0u);
  ASSERT_FALSE(m_trace.empty());
  EXPECT_NE(m_trace.back().find("0x83"), std::string::npos);
}

TEST_P(RecorderModel, ReceiveSendsHeaderAndDataInBlocks) {
  ImportClip("01ch ニュース");
  std::vector<std::uint8_t> file;
  ASSERT_EQ(Receive(*m_host, Cp932("01ch ニュース"), Fw311(), file), 0);
  const auto stream = ReadFileBytes(Fixture("clip.ts"));
  // Not an equality, because firmware 3.11 sends whole 512-byte units and may pad the end. A
  // stream of 1000 packets is 188000 bytes and needs at least 368 units, which is 188416 bytes.
  ASSERT_GE(file.size(), 256 + stream.size());
  EXPECT_TRUE(std::equal(stream.begin(), stream.end(), file.begin() + 256));
  const auto h = sim::RecordingHeader::Decode(std::span<const std::uint8_t, 256>(file.data(), 256));
  EXPECT_EQ(h.m_packets, stream.size() / 188);
  EXPECT_TRUE(h.ValidForFileSize(file.size()));
  if (Fw311()) {
    EXPECT_EQ(file.size() - 256, std::uint64_t{h.m_units} * 512);
  } else {
    EXPECT_EQ(file.size() - 256, stream.size());
  }
  EXPECT_EQ(m_host->Status(), 0);
  // The trace names the command, its parameters and the title as text.
  const bool traced = std::any_of(m_trace.begin(), m_trace.end(), [](const std::string& line) {
    return line.find("0x80 ReceiveFile") != std::string::npos &&
           line.find("name=\"01ch ニュース\"") != std::string::npos;
  });
  EXPECT_TRUE(traced);
}

// Both refusals reach the host the same way: the header's first word is all ones, and Receive then
// asks for the status, which gives the reason.
TEST_P(RecorderModel, ReceiveRefusesMissingAndCopyProtectedRecordings) {
  ImportClip("in-S 保護", false, true);
  std::vector<std::uint8_t> file;
  EXPECT_EQ(Receive(*m_host, Cp932("in-S 保護"), Fw311(), file), sim::kStatusCopyProtected);
  EXPECT_EQ(Receive(*m_host, Cp932("ない"), Fw311(), file), sim::kStatusNotFound);
}

TEST_P(RecorderModel, AbortedReceiveLeavesNothingQueued) {
  ImportClip("01ch ニュース");
  std::vector<std::uint8_t> file;
  // Receive sends the abort command after three blocks. The -102 is the helper's own result for an
  // abort, not a status from the recorder.
  ASSERT_EQ(Receive(*m_host, Cp932("01ch ニュース"), Fw311(), file, 3), -102);
  std::vector<std::uint8_t> reply;
  // Checked before the catalogue is read, because ReadCatalogue resets pipe 2 and would hide
  // anything left in it.
  m_host->Vendor(true, 0xB4, 0, 1, reply);
  EXPECT_EQ(reply[0] & 0x10, 0x10);
  EXPECT_EQ(m_host->Status(), 0);
  EXPECT_EQ(ReadCatalogue(*m_host).size(), 1u);
}

TEST_P(RecorderModel, AbortedReceiveStillDeliversTheBlocksReadAhead) {
  // The last argument makes the recorder hand over two more blocks after an abort.
  Make(3, 80ull * 1000 * 1000 * 1000, 20, 2);
  ImportClip("01ch ニュース");
  std::vector<std::uint8_t> file;
  ASSERT_EQ(Receive(*m_host, Cp932("01ch ニュース"), Fw311(), file, 3), -102);
  EXPECT_EQ(m_host->Status(), 0);
  // The next two blocks of the stream still come, as the host drains the pipe; then nothing.
  std::vector<std::uint8_t> drained;
  std::vector<std::uint8_t> block(sim::kTransferBlock);
  std::vector<std::uint8_t> reply;
  // Looks at the empty bit before each read, so the loop stops without asking for data that will
  // not come.
  for (;;) {
    ASSERT_EQ(m_host->Vendor(true, 0xB4, 0, 1, reply), sim::UrbStatus::kOk);
    if (reply[0] & 0x10) break;
    std::size_t got = 0;
    ASSERT_EQ(m_host->In(block.data(), block.size(), got), sim::UrbStatus::kOk);
    drained.insert(drained.end(), block.begin(), block.begin() + static_cast<long>(got));
    // Ends the test if the recorder goes on sending. The limit is one block above the expected
    // two, so a surplus block is still caught by the exact check below.
    ASSERT_LE(drained.size(), 3u * sim::kTransferBlock);
  }
  ASSERT_EQ(drained.size(), 2u * sim::kTransferBlock);
  const auto stream = ReadFileBytes(Fixture("clip.ts"));
  // The host had blocks 0 to 2 before it aborted, so what it drains must be blocks 3 and 4 of the
  // stream, with no gap and no repeat.
  EXPECT_TRUE(std::equal(drained.begin(), drained.end(), stream.begin() + 3 * sim::kTransferBlock));
  EXPECT_EQ(m_host->Status(), 0);
  EXPECT_EQ(ReadCatalogue(*m_host).size(), 1u);
}

TEST_P(RecorderModel, SentRecordingRoundTrips) {
  const auto original = ReadFileBytes(Fixture("clip.m2t"));
  ASSERT_EQ(Send(*m_host, Cp932("in-V 送信"), original, Fw311()), 0);
  const auto rows = ReadCatalogue(*m_host);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].m_title, Cp932("in-V 送信"));
  EXPECT_EQ(rows[0].m_duration, 3u);
  const auto info = Info("in-V 送信");
  // The stored file is the bare stream. Neither the 256-byte header nor the zeros Send adds to
  // fill the last unit for firmware 3.11 may end up in it.
  EXPECT_EQ(ReadFileBytes(info.m_streamPath), ReadFileBytes(Fixture("clip.ts")));
  std::vector<std::uint8_t> back;
  ASSERT_EQ(Receive(*m_host, Cp932("in-V 送信"), Fw311(), back), 0);
  // Compares the data after the header. The original sets the length, so padding at the end of
  // what came back does not matter.
  EXPECT_TRUE(std::equal(original.begin() + 256, original.end(), back.begin() + 256));
}

TEST_P(RecorderModel, SendRefusals) {
  ImportClip("C13-保護", true);
  const auto file = ReadFileBytes(Fixture("clip.m2t"));
  EXPECT_EQ(Send(*m_host, Cp932("C13-保護"), file, Fw311()), sim::kStatusLocked);
  // 0x82 opens a double-byte character and 0xFF cannot be its second byte, so this is not a valid
  // CP932 name.
  EXPECT_EQ(Send(*m_host, "\x82\xFF\x80", file, Fw311()), sim::kStatusBadName);
  auto bad = file;
  // Words are four bytes long, so word 5 is bytes 20 to 23 and this is the last of them.
  bad[23] = 2;  // word 5 must be 1
  EXPECT_EQ(Send(*m_host, Cp932("壊れた"), bad, Fw311()), sim::kStatusBadRequest);
  // The clip imported above is still in the store and counts against the 3 MB, which leaves too
  // little room for a second one.
  Make(3, 3'000'000);
  EXPECT_EQ(Send(*m_host, Cp932("大きい"), file, Fw311()), sim::kStatusDiskFull);
  // Still just the imported clip: none of the refused sends left a recording behind.
  EXPECT_EQ(m_recorder->Recordings().size(), 1u);
}

TEST_P(RecorderModel, TooManyFilesDependsOnGeneration) {
  for (int generation : {2, 3}) {
    Make(generation);
    const std::size_t limit = generation >= 3 ? 200 : 100;
    // A tenth of a second of test signal keeps up to 200 imports quick.
    const std::string path = m_recorder.File("tiny.m2t");
    WriteFileBytes(path, WithHeader(TestSignal(0.1)));
    while (m_recorder->Recordings().size() < limit) {
      sim::ImportOptions o;
      o.m_path = path;
      // The running count gives each title its own number, starting at "t0", which the copy below
      // uses as its source.
      o.m_titleUtf8 = std::string("t").append(std::to_string(m_recorder->Recordings().size()));
      ASSERT_TRUE(m_recorder->Import(o));
    }
    // Send, copy and record are three ways to add a recording, and each has to respect the limit.
    EXPECT_EQ(Send(*m_host, "extra", ReadFileBytes(path), Fw311()), sim::kStatusTooManyFiles);
    EXPECT_EQ(NameStage(0x28, "t0", "copy"), sim::kStatusTooManyFiles);
    m_host->Command(0x01, 0, 0, 10, "rec");
    EXPECT_EQ(m_host->WaitWhileBusy(), sim::kStatusTooManyFiles);
    std::error_code ec;
    // The store outlives Make, so it is emptied here for the next generation to count from zero.
    // With the error code, a failed removal does not throw.
    std::filesystem::remove_all(m_recorder.File("store"), ec);
  }
}

TEST_P(RecorderModel, DeleteRenameLock) {
  ImportClip("01ch 一");
  ImportClip("01ch 二");
  // The arguments after the code are the sub-code, the word, the dword and the name. For 0x22,
  // sub-code 1 locks the recording and 0 unlocks it.
  m_host->Command(0x22, 1, 0, 0, Cp932("01ch 一"));
  EXPECT_EQ(m_host->WaitWhileBusy(), 0);
  EXPECT_TRUE(Info("01ch 一").m_locked);
  m_host->Command(0x20, 0, 0, 0, Cp932("01ch 一"));
  EXPECT_EQ(m_host->WaitWhileBusy(), sim::kStatusLocked);
  EXPECT_EQ(NameStage(0x21, Cp932("01ch 一"), Cp932("新")), sim::kStatusLocked);
  m_host->Command(0x22, 0, 0, 0, Cp932("01ch 一"));
  EXPECT_EQ(m_host->WaitWhileBusy(), 0);
  EXPECT_EQ(NameStage(0x21, Cp932("01ch 一"), Cp932("01ch 二")), sim::kStatusExists);
  // 0x81 is the first half of a double-byte character with nothing after it.
  EXPECT_EQ(NameStage(0x21, Cp932("01ch 一"), "\x81"), sim::kStatusBadName);
  EXPECT_EQ(NameStage(0x21, Cp932("ない"), Cp932("新")), sim::kStatusNotFound);
  EXPECT_EQ(NameStage(0x21, Cp932("01ch 一"), Cp932("新しい名前")), 0);
  // The renamed recording keeps its place at the head of the catalogue.
  EXPECT_EQ(ReadCatalogue(*m_host)[0].m_title, Cp932("新しい名前"));
  m_host->Command(0x20, 0, 0, 0, Cp932("新しい名前"));
  EXPECT_EQ(m_host->WaitWhileBusy(), 0);
  // Deleting the same title again shows that the first delete took effect: the answer changes from
  // 0 to not found.
  m_host->Command(0x20, 0, 0, 0, Cp932("新しい名前"));
  EXPECT_EQ(m_host->WaitWhileBusy(), sim::kStatusNotFound);
  EXPECT_EQ(ReadCatalogue(*m_host).size(), 1u);
}

TEST_P(RecorderModel, CommandObserverHearsEveryBlockWithItsSecondName) {
  ImportClip("01ch 一");
  const auto before = std::chrono::steady_clock::now();
  m_host->Command(0x22, 1, 0, 0, Cp932("01ch 一"));
  EXPECT_EQ(m_host->WaitWhileBusy(), 0);
  // The lock makes the recorder refuse this rename, yet the observer must still hear of it, with
  // both names.
  EXPECT_EQ(NameStage(0x21, Cp932("01ch 一"), Cp932("新")), sim::kStatusLocked);
  m_host->Command(0x7E, 0, 7, 9);  // a code the recorder does not know
  // The status is not checked. The wait is there so that the recorder has dealt with the unknown
  // code before the records are read.
  m_host->WaitWhileBusy();
  std::lock_guard lock(m_commandsMutex);
  ASSERT_EQ(m_commands.size(), 3u);
  EXPECT_EQ(m_commands[0].m_code, 0x22);
  EXPECT_EQ(m_commands[0].m_sub, 1);
  EXPECT_EQ(m_commands[0].m_name1, Cp932("01ch 一"));
  EXPECT_TRUE(m_commands[0].m_name2.empty());
  EXPECT_GE(m_commands[0].m_takenAt, before);
  EXPECT_EQ(m_commands[1].m_code, 0x21);
  EXPECT_EQ(m_commands[1].m_name1, Cp932("01ch 一"));
  EXPECT_EQ(m_commands[1].m_name2, Cp932("新"));
  EXPECT_LE(m_commands[0].m_takenAt, m_commands[1].m_takenAt);
  EXPECT_EQ(m_commands[2].m_code, 0x7E);
  EXPECT_STREQ(m_commands[2].m_name, "unknown");
  EXPECT_EQ(m_commands[2].m_word, 7);
  EXPECT_EQ(m_commands[2].m_dword, 9u);
}

TEST_P(RecorderModel, RefusalFaultAnswersOneCommandWithoutCarryingItOut) {
  ImportClip("01ch 前");
  ImportClip("01ch 後");
  ImportClip("01ch 他");
  // The second join is refused; the first goes through, and so does the one after.
  m_recorder->RefuseCommand(0x29, sim::kStatusDiskFull, 1);
  // This join removes its second recording, so three become two. The refused join after it must
  // leave those two as they are.
  EXPECT_EQ(NameStage(0x29, Cp932("01ch 前"), Cp932("01ch 後")), 0);
  EXPECT_EQ(NameStage(0x29, Cp932("01ch 前"), Cp932("01ch 他")), sim::kStatusDiskFull);
  EXPECT_EQ(ReadCatalogue(*m_host).size(), 2u);
  m_host->Command(0x20, 0, 0, 0, Cp932("01ch 他"));
  EXPECT_EQ(m_host->WaitWhileBusy(), 0);
  EXPECT_EQ(ReadCatalogue(*m_host).size(), 1u);
  // A command without a stage is refused the same way.
  m_recorder->RefuseCommand(0x20, sim::kStatusLocked);
  m_host->Command(0x20, 0, 0, 0, Cp932("01ch 前"));
  EXPECT_EQ(m_host->WaitWhileBusy(), sim::kStatusLocked);
  // The recording is still listed, so the refused delete was answered but not carried out.
  EXPECT_EQ(ReadCatalogue(*m_host).size(), 1u);
}

TEST_P(RecorderModel, CopyReportsProgressThenIdle) {
  // The copy takes about 1.2 s: long enough for the polls below to see it under way, however
  // loaded the machine.
  Make(3, 80ull * 1000 * 1000 * 1000, 0.1);
  ImportClip("01ch 元");
  // Sent without NameStage, which would wait for the end and hide the progress this test looks
  // for.
  SendNameStage(*m_host, 0x28, Cp932("01ch 元"), Cp932("01ch 写し"));
  std::vector<std::int32_t> seen;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    const std::int32_t s = m_host->Status();
    // Keeps a status only when it differs from the last, so thousands of polls leave a short list.
    if (seen.empty() || seen.back() != s) seen.push_back(s);
    // Zero means done and a negative value is an error. Either one ends the polling before the
    // deadline.
    if (s <= 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 0);
  // A status of 1 does not count as progress, since the recorder also reports it when it is merely
  // busy, as during a recording.
  const bool progressed =
      std::any_of(seen.begin(), seen.end(), [](std::int32_t s) { return s >= 2 && s <= 1000; });
  EXPECT_TRUE(progressed);
  EXPECT_EQ(ReadFileBytes(Info("01ch 写し").m_streamPath),
            ReadFileBytes(Info("01ch 元").m_streamPath));
  EXPECT_EQ(NameStage(0x28, Cp932("01ch 元"), Cp932("01ch 写し")), sim::kStatusExists);
  EXPECT_EQ(NameStage(0x28, Cp932("ない"), Cp932("x")), sim::kStatusNotFound);
}

TEST_P(RecorderModel, CopyAndSplitWithoutANameGetOneTheRecorderChooses) {
  ImportClip("01ch 元");
  // The source's title with the first free number, "(2)", then "(3)".
  EXPECT_GE(NameStage(0x28, Cp932("01ch 元"), ""), 0);
  ASSERT_TRUE(m_recorder->WaitIdle());
  EXPECT_GE(NameStage(0x28, Cp932("01ch 元"), ""), 0);
  ASSERT_TRUE(m_recorder->WaitIdle());
  EXPECT_EQ(ReadFileBytes(Info("01ch 元(2)").m_streamPath),
            ReadFileBytes(Info("01ch 元").m_streamPath));
  EXPECT_EQ(ReadFileBytes(Info("01ch 元(3)").m_streamPath),
            ReadFileBytes(Info("01ch 元").m_streamPath));
  // A long source keeps as much of its title as fits 28 bytes with the number, and never half a
  // double-byte character: of "01ch" and twelve two-byte characters, 25 bytes would end inside
  // the eleventh, so ten remain.
  const std::string long_utf8 = "01ch長長長長長長長長長長長長";
  ImportClip(long_utf8);
  EXPECT_GE(NameStage(0x28, Cp932(long_utf8), ""), 0);
  ASSERT_TRUE(m_recorder->WaitIdle());
  const std::string chosen = "01ch長長長長長長長長長長(2)";
  // Four bytes for "01ch", twenty for ten characters and three for "(2)" make 27. The 28th byte
  // stays unused because half a character would not do.
  EXPECT_EQ(Cp932(chosen).size(), 27u);
  EXPECT_EQ(Info(chosen).m_bytes, Info(long_utf8).m_bytes);
  // A split's second part is named the same way.
  EXPECT_EQ(NameStage(0x2A, Cp932("01ch 元(2)"), "", 1), 0);
  ASSERT_TRUE(m_recorder->WaitIdle());
  // The number is added to the whole title, even though that already ends in "(2)". The two parts
  // together still last the clip's 3 s.
  EXPECT_EQ(Info("01ch 元(2)").m_duration + Info("01ch 元(2)(2)").m_duration, 3u);
  std::lock_guard lock(m_commandsMutex);
  ASSERT_FALSE(m_commands.empty());
  EXPECT_EQ(m_commands.back().m_code, 0x2A);
  EXPECT_TRUE(m_commands.back().m_name2.empty());  // what travelled: no name
}

TEST_P(RecorderModel, JoinAppendsAndRemovesTheSecond) {
  ImportClip("01ch 前");
  ImportClip("01ch 後");
  // Read before the join, which makes this same file longer. Both recordings come from one clip,
  // so the result must be twice this size.
  const auto a = ReadFileBytes(Info("01ch 前").m_streamPath);
  EXPECT_EQ(NameStage(0x29, Cp932("01ch 前"), Cp932("01ch 後")), 0);
  const auto rows = ReadCatalogue(*m_host);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].m_duration, 6u);
  EXPECT_EQ(ReadFileBytes(Info("01ch 前").m_streamPath).size(), 2 * a.size());
  ImportClip("C13-鍵", true);
  // A join deletes its second recording, so the lock on that one is enough to refuse it.
  EXPECT_EQ(NameStage(0x29, Cp932("01ch 前"), Cp932("C13-鍵")), sim::kStatusLocked);
  EXPECT_EQ(NameStage(0x29, Cp932("01ch 前"), Cp932("ない")), sim::kStatusNotFound);
}

TEST_P(RecorderModel, SplitAndTruncateCutAtAPictureStart) {
  ImportClip("01ch 長い");
  const auto whole = ReadFileBytes(Info("01ch 長い").m_streamPath);
  // The dword is the cut position in seconds. The first part keeps the title and the new name goes
  // to the rest, so 3 s become 1 s and 2 s.
  EXPECT_EQ(NameStage(0x2A, Cp932("01ch 長い"), Cp932("01ch 後半"), 1), 0);
  const auto first = ReadFileBytes(Info("01ch 長い").m_streamPath);
  const auto second = ReadFileBytes(Info("01ch 後半").m_streamPath);
  EXPECT_EQ(first.size() + second.size(), whole.size());
  // With the sizes above adding up, this shows that no byte was lost, repeated or changed at the
  // cut.
  EXPECT_TRUE(
      std::equal(second.begin(), second.end(), whole.begin() + static_cast<long>(first.size())));
  EXPECT_EQ(first.size() % 188, 0u);
  // 0x47 is the sync byte of a transport stream packet, and bit 0x40 of the next byte marks the
  // start of a payload unit.
  EXPECT_EQ(second[0], 0x47);
  EXPECT_EQ(second[1] & 0x40, 0x40);  // a PES starts the second part
  EXPECT_EQ(Info("01ch 長い").m_duration, 1u);
  EXPECT_EQ(Info("01ch 後半").m_duration, 2u);

  m_host->ResetPipe(3);
  // Truncating keeps what comes before the given second: the 2 s part drops to 1 s.
  m_host->Command(0x23, 0, 0, 1, Cp932("01ch 後半"));
  EXPECT_EQ(m_host->WaitWhileBusy(), 0);
  EXPECT_LT(Info("01ch 後半").m_bytes, second.size());
  EXPECT_EQ(Info("01ch 後半").m_duration, 1u);
  // A piece of the cut recording comes from what is left of it.
  m_host->ResetPipe(2);
  m_host->Command(0x93, 0, 0, 5, Cp932("01ch 後半"));
  const auto header = m_host->Read(256);
  EXPECT_GT(LoadLe32(header.data()), 0u);
  // This also catches a refusal, which would put 0xFFFFFFFF in the word and so exceed any real
  // size.
  EXPECT_LE(LoadLe32(header.data()), Info("01ch 後半").m_bytes);
  // Just the header was read, so the piece's data is dropped before the next commands.
  m_host->ResetPipe(2);
  m_host->Command(0x22, 1, 0, 0, Cp932("01ch 後半"));
  m_host->WaitWhileBusy();
  m_host->Command(0x23, 0, 0, 1, Cp932("01ch 後半"));
  EXPECT_EQ(m_host->WaitWhileBusy(), sim::kStatusLocked);
  EXPECT_EQ(NameStage(0x2A, Cp932("01ch 後半"), Cp932("x"), 1), sim::kStatusLocked);
  EXPECT_EQ(NameStage(0x2A, Cp932("01ch 長い"), Cp932("01ch 後半"), 1), sim::kStatusExists);
}

TEST_P(RecorderModel, MarkersStartClearedAndFollowPlayback) {
  // A slow clock: playback stays within its first second for 5 s, so the pause lands there.
  Make(3, 80ull * 1000 * 1000 * 1000, 0.2);
  ImportClip("01ch 印");
  m_host->ResetPipe(2);
  m_host->Command(0x91, 0, 0, 0, Cp932("01ch 印"));
  ASSERT_EQ(m_host->ReadWord(), 512u);
  auto block = m_host->Read(512);
  // The numbers in this block have their high byte first, so byte 3 is the low end of the count in
  // word 0.
  EXPECT_EQ(block[3], 1);                   // one marker
  EXPECT_EQ(block[12], 0xFF);               // word 3 all ones
  // The OR is zero only if both end bytes of word 7, the first marker's position, are zero.
  EXPECT_EQ(block[28] | block[31], 0);      // at position 0
  EXPECT_EQ(block[32] & block[511], 0xFF);  // the rest all ones
  // Raises the count to two and writes position 4 into word 8, the next free slot, high byte
  // first.
  block[3] = 2;
  block[32] = 0;
  block[33] = 0;
  block[34] = 0;
  block[35] = 4;
  m_host->ResetPipe(3);
  m_host->Command(0x92, 0, 0, 512, Cp932("01ch 印"));
  m_host->WriteData(block);
  EXPECT_EQ(m_recorder->Recordings()[0].m_markers, (std::vector<std::uint32_t>{0, 4}));
  m_host->Command(0x02, 0, 0, 1, Cp932("01ch 印"));
  m_host->Command(0x14);  // pause at 1 s
  m_host->Command(0x50);
  // The marker set at the pause is stored as 2 and placed between 0 and 4, so the list stays in
  // order instead of growing at its end.
  EXPECT_EQ(m_recorder->Recordings()[0].m_markers, (std::vector<std::uint32_t>{0, 2, 4}));
  m_host->Command(0x16);
  m_host->Command(0x91, 0, 0, 0, Cp932("ない"));
  EXPECT_EQ(m_host->ReadWord(), 0xFFFFFFFFu);
}

TEST_P(RecorderModel, StoredPictureHeadAndPiece) {
  ImportClip("01ch 絵");
  const std::string title = Cp932("01ch 絵");
  m_host->ResetPipe(2);
  m_host->Command(0x86, 0, 0, 0, title);
  auto header = m_host->Read(256);
  // All ones in place of a length says that no picture is stored yet.
  EXPECT_EQ(LoadLe32(header.data()), 0xFFFFFFFFu);
  // 0x83000 is 536576 bytes, more than five blocks of 96256, so reading it back takes at least six
  // reads.
  std::vector<std::uint8_t> picture(0x83000);
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 7);
  m_host->ResetPipe(3);
  m_host->Command(0x87, 0, 0, static_cast<std::uint32_t>(picture.size()), title);
  m_host->WriteData(picture);
  EXPECT_TRUE(Info("01ch 絵").m_hasPicture);
  m_host->ResetPipe(2);
  m_host->Command(0x86, 0, 0, 0, title);
  header = m_host->Read(256);
  ASSERT_EQ(LoadLe32(header.data()), picture.size());
  std::vector<std::uint8_t> back(picture.size());
  // Moves on by what each read returned, so short reads are fine. A read of nothing or an error
  // ends the test instead of looping forever.
  for (std::size_t done = 0; done < back.size();) {
    const long n =
        m_host->ReadData(back.data() + done, std::min<std::size_t>(96256, back.size() - done));
    ASSERT_GT(n, 0);
    done += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(back, picture);

  const auto stream = ReadFileBytes(Fixture("clip.ts"));
  m_host->ResetPipe(2);
  // Asks for the first 1 MiB of the stream, which again follows a 256-byte header that starts with
  // the length.
  m_host->Command(0x82, 0, 0, 1 << 20, title);
  header = m_host->Read(256);
  ASSERT_EQ(LoadLe32(header.data()), 1u << 20);
  std::vector<std::uint8_t> head(1 << 20);
  for (std::size_t done = 0; done < head.size();) {
    const long n =
        m_host->ReadData(head.data() + done, std::min<std::size_t>(96256, head.size() - done));
    ASSERT_GT(n, 0);
    done += static_cast<std::size_t>(n);
  }
  EXPECT_TRUE(std::equal(head.begin(), head.end(), stream.begin()));

  m_host->ResetPipe(2);
  m_host->Command(0x93, 0, 0, 2, title);
  header = m_host->Read(256);
  const std::uint32_t count = LoadLe32(header.data());
  ASSERT_GT(count, 0u);
  ASSERT_LE(count, 1u << 20);
  std::vector<std::uint8_t> piece(count);
  for (std::size_t done = 0; done < piece.size();) {
    const long n =
        m_host->ReadData(piece.data() + done, std::min<std::size_t>(96256, piece.size() - done));
    ASSERT_GT(n, 0);
    done += static_cast<std::size_t>(n);
  }
  // The piece's first packet, 188 bytes, is enough to find where in the stream it was taken from.
  const auto at = std::search(stream.begin(), stream.end(), piece.begin(), piece.begin() + 188);
  ASSERT_NE(at, stream.end());
  // The piece has to come from inside the recording, on a packet boundary, and begin where a
  // payload unit starts.
  EXPECT_GT(at - stream.begin(), 0);
  EXPECT_EQ((at - stream.begin()) % 188, 0);
  EXPECT_EQ(piece[1] & 0x40, 0x40);
}

TEST_P(RecorderModel, ReservationListFile) {
  m_host->ResetPipe(2);
  m_host->Command(0x8F, 0, 0, 0, "rec_rsv.lst");
  // With no list stored, the length word is all ones, which reads as -1 when signed.
  EXPECT_EQ(static_cast<std::int32_t>(m_host->ReadWord()), -1);
  std::vector<std::uint8_t> list(3600);
  for (std::size_t i = 0; i < list.size(); ++i) list[i] = static_cast<std::uint8_t>(i);
  m_host->ResetPipe(3);
  m_host->Command(0x90, 0, 0, 3600, "rec_rsv.lst");
  m_host->WriteData(list);
  m_host->ResetPipe(2);
  m_host->Command(0x8F, 0, 0, 0, "rec_rsv.lst");
  ASSERT_EQ(m_host->ReadWord(), 3600u);
  EXPECT_EQ(m_host->Read(3600), list);
  std::vector<std::uint8_t> stored;
  // The recorder's own call must return the same bytes as the USB command, since both give out the
  // one stored list.
  ASSERT_TRUE(m_recorder->ReservationList(stored));
  EXPECT_EQ(stored, list);
}

TEST_P(RecorderModel, PlaybackCarriesPositionAndFollowsKeys) {
  // A slow clock: the 3-second clip plays for 6 s, so the pause reaches it while it plays.
  Make(3, 80ull * 1000 * 1000 * 1000, 0.5);
  ImportClip("01ch 再生");
  m_host->Command(0x02, 0, 0, 0, Cp932("01ch 再生"));
  EXPECT_GE(m_host->Status(), 1);
  m_host->Command(0x14);  // pause
  const std::int32_t paused = m_host->Status();
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  EXPECT_EQ(m_host->Status(), paused);
  m_host->Command(0x19, 0, 0, 2);  // seek to 2 s
  // While playing, the status is the position in seconds plus one, so second 0 can be told from
  // the idle status 0. The seek to 2 s therefore reads 3.
  EXPECT_EQ(m_host->Status(), 3);
  // The seek also ended the pause.
  EXPECT_EQ(m_recorder->State().m_activity, sim::RecorderActivity::kPlaying);
  m_host->Command(0x12, 0, 4);  // fast forward to the end
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The deadline keeps a playback that does not end from hanging the test; the check after the
  // loop then fails.
  while (m_host->Status() != 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(m_host->Status(), 0);
  m_host->Command(0x02, 0, 0, 0, Cp932("ない"));
  EXPECT_EQ(m_host->Status(), sim::kStatusNotFound);
  m_host->Command(0x02, 0, 0, 1, Cp932("01ch 再生"));
  m_host->Command(0x16);
  // Stopping brings the status back to 0, with nothing left of the earlier not-found answer.
  EXPECT_EQ(m_host->Status(), 0);
}

TEST_P(RecorderModel, RecordingGrowsUntilItsDuration) {
  m_host->Command(0x45, 1);
  EXPECT_EQ(m_host->WaitWhileBusy(), 0);
  m_host->Command(0x46, 0, 3);
  EXPECT_EQ(m_host->WaitWhileBusy(), 0);
  // The sub-code 8 comes back below as the peak rate, and the dword 4 is the duration in seconds.
  m_host->Command(0x01, 8, 2, 4, Cp932("in-S 録画"));
  EXPECT_EQ(m_host->Status(), 1);
  EXPECT_EQ(m_host->WaitWhileBusy(), 0);
  const auto info = Info("in-S 録画");
  // Allows one second either way, since the recording is timed by a clock running twenty times too
  // fast.
  EXPECT_GE(info.m_duration, 3u);
  EXPECT_LE(info.m_duration, 5u);
  EXPECT_EQ(info.m_peakRate, 8u);
  // Until stopped.
  m_host->Command(0x01, 0, 2, 0, Cp932("in-S 止める"));
  // At twenty times speed, 150 ms is about 3 s for the recorder, well over the one second checked
  // below.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  m_host->Command(0x16);
  EXPECT_EQ(m_host->WaitWhileBusy(), 0);
  EXPECT_GE(Info("in-S 止める").m_duration, 1u);
  m_host->Command(0x01, 0, 2, 1, Cp932("in-S 録画"));
  EXPECT_EQ(m_host->WaitWhileBusy(), sim::kStatusExists);
  m_host->Command(0x03, 0, 2);
  EXPECT_EQ(m_recorder->State().m_activity, sim::RecorderActivity::kPassThrough);
  m_host->Command(0x16);
  EXPECT_EQ(m_recorder->State().m_activity, sim::RecorderActivity::kIdle);
}

// A recording of the looped input clip is one continuous stream: ffmpeg decodes it across the
// seams without a complaint, and its PCRs give its length.
TEST(RecorderInput, LoopedClipRecordsAsOneStream) {
  // Declared first so that the folder outlives the recorder that stores its files there.
  TempDir dir;
  sim::RecorderConfig config;
  config.m_storeDir = dir.File("store");
  config.m_inputClip = Fixture("clip.ts");
  config.m_timeScale = 10;
  sim::VirtualRecorder recorder(config);
  DeviceHost host(recorder.Device(), 512);
  host.Command(0x01, 0, 1, 8, Cp932("in-S 入力"));
  ASSERT_EQ(host.WaitWhileBusy(20000), 0);
  const auto list = recorder.Recordings();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_GE(list[0].m_duration, 7u);
  EXPECT_LE(list[0].m_duration, 9u);
  // ffmpeg decodes the whole file and throws the pictures away. At this log level it prints errors
  // alone, and 2>&1 brings them into the output, so an empty result means a clean decode.
  EXPECT_EQ(RunCommand("ffmpeg -v error -i '" + list[0].m_streamPath + "' -map 0 -f null - 2>&1"),
            "");
}

INSTANTIATE_TEST_SUITE_P(Speeds, RecorderModel,
                         testing::Values(Variant{false, 11}, Variant{false, 10}, Variant{true, 11},
                                         Variant{true, 10}),
                         VariantName);

}  // namespace
}  // namespace simtest
