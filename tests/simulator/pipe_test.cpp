// The virtual recorder at the pipe level: served over USB/IP on loopback and driven through the
// USB access library and the USB driver, as the controller drives it.

#include <gtest/gtest.h>

#include <thread>

#include "cp932.h"
#include "lyx_host.h"
#include "recorder_fixture.h"
#include "recorder_test_support.h"
#include "usbdriver/usb_driver.h"

namespace simtest {
namespace {

using namespace std::chrono_literals;

// One test parameter: the bus speed and the minor number of a version 3 firmware.
struct Variant {
  bool m_fullSpeed;
  int m_firmwareMinor;
};

// Test names may hold just letters, digits and underscores, hence no dot in the version: {true,
// 10} becomes FullSpeedFirmware3_10.
std::string VariantName(const testing::TestParamInfo<Variant>& info) {
  return std::string(info.param.m_fullSpeed ? "FullSpeed" : "HighSpeed") + "Firmware3_" +
         std::to_string(info.param.m_firmwareMinor);
}

// Does not derive from testing::Test itself, so that plain and parameterized fixtures can both add
// it without ending up with two Test bases.
class PipeTestBase {
 protected:
  // The disk is far smaller than the file system under the store, so that the free space the
  // recorder reports is its own and does not move with what other programs write.
  void StartRecorder(bool full_speed, int firmware_minor, int generation = 3,
                     std::uint64_t disk = 2ull * 1000 * 1000 * 1000) {
    sim::RecorderConfig config;
    config.m_fullSpeed = full_speed;
    config.m_firmwareMinor = firmware_minor;
    config.m_generation = generation;
    config.m_diskSize = disk;
    config.m_timeScale = 20;
    // Kept in step with the configured firmware, because Receive, Send and TransferBytes take it
    // to work out a transfer the way this firmware does.
    m_fw311 = firmware_minor >= 11;
    m_recorder.Make(config);
    // A failed ASSERT leaves just this helper, not the test that called it; the caller carries on
    // with its next line.
    ASSERT_GT(m_recorder.Serve(), 0);
  }

  void Connect() { ASSERT_TRUE(m_host.Connect()) << usbdriver::ErrorText(usbdriver::LastError()); }

  // The host lets go of its pipes while the server is still there, then the server stops.
  void StopRecorder() {
    m_host.Disconnect();
    m_recorder.Stop();
  }

  void Import(const std::string& utf8, bool locked = false, bool protect = false,
              const std::string& path = Fixture("clip.m2t")) {
    ASSERT_TRUE(m_recorder.Import(ClipAs(utf8, locked, protect, path)));
  }

  // Asks the recorder object directly, not over the pipes. An unknown title gives an empty
  // RecordingInfo, so a missing recording shows up as an empty title or a duration that does not
  // match.
  sim::RecordingInfo Info(const std::string& utf8) {
    for (const auto& r : m_recorder->Recordings()) {
      if (r.m_titleUtf8 == utf8) return r;
    }
    return {};
  }

  // Runs a command that needs a second name. Returns -2000 if the names could not be sent,
  // otherwise the first status that is not busy, which for a copy may be its progress.
  std::int32_t NameStage(std::uint8_t code, const std::string& first, const std::string& second,
                         std::uint32_t dword = 0) {
    if (SendNameStage(m_host, code, first, second, dword) != sim::UrbStatus::kOk) return -2000;
    // WaitWhileBusy stops at the first status other than 1, so the recorder gets time to take the
    // second name and become busy before it is asked.
    std::this_thread::sleep_for(100ms);
    return m_host.WaitWhileBusy();
  }

  // The reply starts with a 256-byte header whose first four bytes are the little-endian byte
  // count. A negative count means that no data follows, and an empty vector is returned. The data
  // is read in pieces of up to 96256 bytes: 1 << 20 bytes take ten full pieces and one of 86016.
  std::vector<std::uint8_t> ReadReply(std::uint8_t code, std::uint32_t dword,
                                      const std::string& name, std::int32_t& count) {
    m_host.ResetPipe(2);
    m_host.Command(code, 0, 0, dword, name);
    const auto header = m_host.Read(256);
    count = static_cast<std::int32_t>(LoadLe32(header.data()));
    std::vector<std::uint8_t> data;
    if (count < 0) return data;
    data.resize(static_cast<std::size_t>(count));
    for (std::size_t done = 0; done < data.size();) {
      const long n =
          m_host.ReadData(data.data() + done, std::min<std::size_t>(96256, data.size() - done));
      // Stopping early leaves the rest of the vector zero at its full size, so a broken transfer
      // fails the caller's comparison and not its size check.
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    return data;
  }

  RecorderFixture m_recorder;
  // Declared after the recorder and therefore destroyed before it, which keeps the order of
  // StopRecorder even without that call.
  LyxHost m_host;
  bool m_fw311 = true;
};

class Pipes : public PipeTestBase, public testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    StartRecorder(GetParam().m_fullSpeed, GetParam().m_firmwareMinor);
    Connect();
  }
  void TearDown() override { StopRecorder(); }
};

TEST_P(Pipes, ConnectsAndDescribesTheRecorder) {
  EXPECT_EQ(m_host.Packet(), GetParam().m_fullSpeed ? 64u : 512u);
  m_host.Command(0x8B);
  // The generation sits in the top byte of the reply word; 3 is the default of StartRecorder.
  EXPECT_EQ((m_host.ReadWord() >> 24) & 0x0F, 3u);
  m_host.Command(0x8A);
  const auto v = m_host.Read(4);
  EXPECT_EQ(v[0], 3);
  EXPECT_EQ(v[1], GetParam().m_firmwareMinor);
  std::uint8_t descriptor[18] = {};
  ASSERT_EQ(LyxUsb_GetDeviceDescriptor(m_host.DeviceNumber(), descriptor), 1);
  // Offset 10 of a USB device descriptor is idProduct, here the same product id that Connect
  // opens.
  EXPECT_EQ(LoadLe16(&descriptor[10]), 2);
  EXPECT_TRUE(m_recorder->State().m_attached);
}

TEST_P(Pipes, CatalogueFreeSpaceAndTransfers) {
  Import("01ch ニュース");
  Import("C13-映画", true);
  const auto rows = ReadCatalogue(m_host);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].m_title, Cp932("01ch ニュース"));
  EXPECT_EQ(rows[0].m_length, 64u);
  // Bit 0 of the flags is the lock, set by the second import.
  EXPECT_EQ(rows[1].m_flags & 1, 1u);
  m_host.ResetPipe(2);
  m_host.Command(0x84);
  // Free space is answered in units of 1024 bytes.
  EXPECT_EQ(m_host.ReadWord(), m_recorder->FreeBytes() / 1024);

  std::vector<std::uint8_t> file;
  ASSERT_EQ(Receive(m_host, Cp932("01ch ニュース"), m_fw311, file), 0);
  const auto stream = ReadFileBytes(Fixture("clip.ts"));
  // A received file is a 256-byte header followed by the stream. The comparison runs for the
  // length of the original stream, so bytes after it are left to the header check below.
  EXPECT_TRUE(std::equal(stream.begin(), stream.end(), file.begin() + 256));
  const auto h = sim::RecordingHeader::Decode(std::span<const std::uint8_t, 256>(file.data(), 256));
  EXPECT_TRUE(h.ValidForFileSize(file.size()));

  ASSERT_EQ(Send(m_host, Cp932("in-V 戻り"), file, m_fw311), 0);
  // The received file goes back under a new title, and what is stored has to equal the original
  // stream byte for byte.
  EXPECT_EQ(ReadFileBytes(Info("in-V 戻り").m_streamPath), stream);

  // Abort in the middle: 0x1F, then the bulk-in pipe is drained.
  ASSERT_EQ(Receive(m_host, Cp932("01ch ニュース"), m_fw311, file, 2), -102);
  std::this_thread::sleep_for(100ms);
  m_host.DrainInput();
  EXPECT_EQ(m_host.Status(), 0);
  // Two imports and the one sent back. Reading a whole catalogue after the abort also shows that
  // no old block is left in front of the new reply.
  EXPECT_EQ(ReadCatalogue(m_host).size(), 3u);
}

TEST_P(Pipes, FileOperations) {
  Import("01ch 一");
  Import("01ch 二");
  // Sub 1 sets the lock and sub 0 clears it; the delete in between has to be refused.
  m_host.Command(0x22, 1, 0, 0, Cp932("01ch 一"));
  EXPECT_EQ(m_host.WaitWhileBusy(), 0);
  m_host.Command(0x20, 0, 0, 0, Cp932("01ch 一"));
  EXPECT_EQ(m_host.WaitWhileBusy(), sim::kStatusLocked);
  m_host.Command(0x22, 0, 0, 0, Cp932("01ch 一"));
  EXPECT_EQ(m_host.WaitWhileBusy(), 0);
  EXPECT_EQ(NameStage(0x21, Cp932("01ch 一"), Cp932("01ch 改名")), 0);
  // A copy answers with its progress (2 or more) until it is done, or 0 when it finished at once.
  const std::int32_t copy = NameStage(0x28, Cp932("01ch 改名"), Cp932("01ch 写し"));
  EXPECT_TRUE(copy == 0 || copy >= 2) << copy;
  while (m_host.Status() > 1) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(m_host.Status(), 0);
  // Joining appends the second recording and removes it: 3 + 3 gives the 6 seconds checked next,
  // and the title is absent from the catalogue at the end.
  EXPECT_EQ(NameStage(0x29, Cp932("01ch 改名"), Cp932("01ch 二")), 0);
  EXPECT_EQ(Info("01ch 改名").m_duration, 6u);
  // The dword is the split point in seconds, so the 6 seconds become 3 under the old title and 3
  // under the new one.
  EXPECT_EQ(NameStage(0x2A, Cp932("01ch 改名"), Cp932("01ch 後半"), 3), 0);
  EXPECT_EQ(Info("01ch 改名").m_duration, 3u);
  EXPECT_EQ(Info("01ch 後半").m_duration, 3u);
  m_host.ResetPipe(3);
  // Shortens the second half from 3 seconds to 2.
  m_host.Command(0x23, 0, 0, 2, Cp932("01ch 後半"));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(m_host.WaitWhileBusy(), 0);
  EXPECT_EQ(Info("01ch 後半").m_duration, 2u);
  m_host.Command(0x20, 0, 0, 0, Cp932("01ch 写し"));
  EXPECT_EQ(m_host.WaitWhileBusy(), 0);
  const auto rows = ReadCatalogue(m_host);
  // The renamed recording and its second half remain: one was joined away, and the copy was
  // deleted just above.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].m_title, Cp932("01ch 改名"));
  EXPECT_EQ(rows[1].m_title, Cp932("01ch 後半"));
}

TEST_P(Pipes, MarkersPicturesPiecesAndReservations) {
  Import("01ch 絵");
  const std::string title = Cp932("01ch 絵");
  m_host.ResetPipe(2);
  m_host.Command(0x91, 0, 0, 0, title);
  ASSERT_EQ(m_host.ReadWord(), 512u);
  auto block = m_host.Read(512);
  EXPECT_EQ(block[3], 1);
  // Two bytes are changed and the whole block is compared after reading it back, so the recorder
  // has to keep the other bytes as they were sent.
  block[3] = 2;
  block[35] = 10;
  // The dword of a writing command announces how many bytes follow on pipe 3. The pipe is reset
  // before the command, so that the reset cannot discard data that belongs to it.
  m_host.ResetPipe(3);
  m_host.Command(0x92, 0, 0, 512, title);
  m_host.WriteData(block);
  m_host.ResetPipe(2);
  m_host.Command(0x91, 0, 0, 0, title);
  ASSERT_EQ(m_host.ReadWord(), 512u);
  EXPECT_EQ(m_host.Read(512), block);

  std::int32_t count = 0;
  // No picture has been stored yet, which the recorder reports as a negative count.
  ReadReply(0x86, 0, title, count);
  EXPECT_LT(count, 0);
  // 0x83000 is 536576 bytes, a whole number of packets at both speeds, so it is written without
  // padding and read back as five pieces of 96256 and one of 55296.
  std::vector<std::uint8_t> picture(0x83000, 0x5A);
  m_host.ResetPipe(3);
  m_host.Command(0x87, 0, 0, static_cast<std::uint32_t>(picture.size()), title);
  m_host.WriteData(picture);
  EXPECT_EQ(ReadReply(0x86, 0, title, count), picture);

  const auto stream = ReadFileBytes(Fixture("clip.ts"));
  // Reads the first 1 << 20 bytes of the stream itself; unlike a received file, they carry no
  // recording header.
  const auto head = ReadReply(0x82, 1 << 20, title, count);
  ASSERT_EQ(count, 1 << 20);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), stream.begin()));
  const auto piece = ReadReply(0x93, 1, title, count);
  ASSERT_GT(count, 0);
  // The search starts at offset 1 so that a piece taken from the very beginning does not match
  // there: dword 1 has to lead further into the stream. The 376 bytes compared are two 188-byte
  // transport stream packets.
  EXPECT_NE(std::search(stream.begin() + 1, stream.end(), piece.begin(), piece.begin() + 376),
            stream.end());

  m_host.ResetPipe(2);
  m_host.Command(0x8F, 0, 0, 0, "rec_rsv.lst");
  // The list does not exist before it is written, and the count word says so with -1.
  EXPECT_EQ(static_cast<std::int32_t>(m_host.ReadWord()), -1);
  // 3600 leaves a tail of 16 bytes at either packet size, so the write is padded; the recorder
  // still has to report the announced 3600 bytes.
  std::vector<std::uint8_t> list(3600, 0x33);
  m_host.ResetPipe(3);
  m_host.Command(0x90, 0, 0, 3600, "rec_rsv.lst");
  m_host.WriteData(list);
  m_host.ResetPipe(2);
  m_host.Command(0x8F, 0, 0, 0, "rec_rsv.lst");
  ASSERT_EQ(m_host.ReadWord(), 3600u);
  EXPECT_EQ(m_host.Read(3600), list);
}

TEST_P(Pipes, PlaybackRecordingAndPassThrough) {
  Import("01ch 再生");
  m_host.Command(0x02, 0, 0, 1, Cp932("01ch 再生"));
  const std::int32_t s = m_host.Status();
  EXPECT_GE(s, 2);  // position + 1
  m_host.Command(0x14);
  m_host.Command(0x19, 0, 0, 0);
  // Position 0 is reported as 0 + 1 = 1, the value that WaitWhileBusy takes for busy, so the
  // status is read directly here.
  EXPECT_EQ(m_host.Status(), 1);
  m_host.Command(0x10);
  m_host.Command(0x16);
  EXPECT_EQ(m_host.Status(), 0);

  m_host.Command(0x45, 2);
  EXPECT_EQ(m_host.WaitWhileBusy(), 0);
  m_host.Command(0x46, 0, 1);
  EXPECT_EQ(m_host.WaitWhileBusy(), 0);
  m_host.Command(0x01, 0, 1, 3, Cp932("in-V 録画"));
  // Gives the recording time to begin; a status of 0 from before its start would end the loop
  // below at once.
  std::this_thread::sleep_for(500ms);
  std::int32_t r = m_host.Status();
  // A running recording answers with positive values. The loop ends at 0 or at an error, and the
  // check after it tells the two apart.
  while (r > 0) {
    std::this_thread::sleep_for(50ms);
    r = m_host.Status();
  }
  EXPECT_EQ(r, 0);
  EXPECT_GE(Info("in-V 録画").m_duration, 2u);
  m_host.Command(0x03, 0, 1);
  EXPECT_EQ(m_recorder->State().m_activity, sim::RecorderActivity::kPassThrough);
  m_host.Command(0x16);
}

TEST_P(Pipes, StatusCodes) {
  Import("C13-鍵", true);
  Import("in-S 保護", false, true);
  const auto file = ReadFileBytes(Fixture("clip.m2t"));
  std::vector<std::uint8_t> got;
  EXPECT_EQ(Receive(m_host, Cp932("in-S 保護"), m_fw311, got), sim::kStatusCopyProtected);
  EXPECT_EQ(Receive(m_host, Cp932("ない"), m_fw311, got), sim::kStatusNotFound);
  // The title is taken and locked, and for a send the lock decides the answer. The rename to the
  // same title below is refused because it exists.
  EXPECT_EQ(Send(m_host, Cp932("C13-鍵"), file, m_fw311), sim::kStatusLocked);
  // 0x81 opens a two-byte character in CP932 and 0x20 cannot be its second byte, so the name is
  // invalid.
  EXPECT_EQ(Send(m_host, "\x81\x20", file, m_fw311), sim::kStatusBadName);
  EXPECT_EQ(NameStage(0x21, Cp932("in-S 保護"), Cp932("C13-鍵")), sim::kStatusExists);
  // Here the lock is on the second recording, the one that a join would remove.
  EXPECT_EQ(NameStage(0x29, Cp932("in-S 保護"), Cp932("C13-鍵")), sim::kStatusLocked);
  m_host.Command(0x20, 0, 0, 0, Cp932("ない"));
  EXPECT_EQ(m_host.WaitWhileBusy(), sim::kStatusNotFound);
  m_host.Command(0x77);
  EXPECT_EQ(m_host.WaitWhileBusy(), sim::kStatusBadRequest);
  // A header whose count is not the command's: refused, and nothing is stored.
  m_host.ResetPipe(3);
  m_host.Command(0x81, 0, 0, 1000, Cp932("長さ違い"));
  m_host.WriteData(file.data(), 256);
  EXPECT_EQ(m_host.Status(), sim::kStatusBadRequest);
  EXPECT_EQ(m_recorder->Recordings().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Speeds, Pipes,
                         testing::Values(Variant{false, 11}, Variant{false, 10}, Variant{true, 11},
                                         Variant{true, 10}),
                         VariantName);

// Limits that need a recorder of their own.
class PipeLimits : public PipeTestBase, public testing::Test {
 protected:
  void TearDown() override { StopRecorder(); }
};

// Fills a first-generation recorder to one below its limit of 100 recordings. The large send comes
// at 99, so that the full disk and not the count refuses it; t99 is then the hundredth and t100 is
// one too many.
TEST_F(PipeLimits, DiskFullAndTooManyFiles) {
  StartRecorder(false, 11, 1, 3'000'000);
  Connect();
  const std::string tiny = m_recorder.File("tiny.m2t");
  WriteFileBytes(tiny, WithHeader(TestSignal(0.05)));
  for (int i = 0; i < 99; ++i)
    Import(std::string("t").append(std::to_string(i)), false, false, tiny);
  EXPECT_EQ(Send(m_host, Cp932("大きい"), ReadFileBytes(Fixture("clip.m2t")), true),
            sim::kStatusDiskFull);
  ASSERT_EQ(Send(m_host, "t99", ReadFileBytes(tiny), true), 0);
  EXPECT_EQ(Send(m_host, "t100", ReadFileBytes(tiny), true), sim::kStatusTooManyFiles);
  EXPECT_EQ(m_recorder->Recordings().size(), 100u);
}

TEST_F(PipeLimits, StopEndsALongCopyThatACommandWaitsFor) {
  StartRecorder(false, 11);
  Import("01ch 元");
  Connect();
  m_recorder->Stop();  // again with a slow copy
  // The configuration is copied before Make replaces the recorder. The recording imported earlier
  // is still found afterwards, because the new recorder works with the same settings apart from
  // the copy rate.
  sim::RecorderConfig config = m_recorder->Config();
  config.m_copyRate = 200e3;  // the copy would take 12 s
  m_recorder.Make(config);
  ASSERT_GT(m_recorder.Serve(), 0);
  // The old handles belong to the server that was stopped, and Connect would overwrite them
  // without closing them.
  m_host.Disconnect();
  Connect();
  EXPECT_GE(NameStage(0x28, Cp932("01ch 元"), Cp932("01ch 写し")), 2);  // progress
  // The delete has to wait for the running copy, so it is sent from a thread of its own. The test
  // leaves m_host alone until that thread has been joined.
  std::thread waiting([&] { m_host.Command(0x20, 0, 0, 0, Cp932("01ch 元")); });
  std::this_thread::sleep_for(100ms);
  const auto start = std::chrono::steady_clock::now();
  m_recorder->Stop();
  // Well below the 12 seconds of the copy, so Stop passes just when it breaks the copy off instead
  // of waiting for it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  waiting.join();
  EXPECT_EQ(Info("01ch 写し").m_title, "");  // the copy never finished
}

// Faults, over the pipes.
class PipeFaults : public PipeTestBase, public testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    StartRecorder(GetParam().m_fullSpeed, GetParam().m_firmwareMinor);
    Import("01ch ニュース");
    Connect();
  }
  void TearDown() override { StopRecorder(); }
};

TEST_P(PipeFaults, DroppedConnectionFailsTheTransferAndTheRecorderStaysUsable) {
  m_recorder->DropConnectionAfter(300000);
  std::vector<std::uint8_t> file;
  // -2000 stands for a transfer that failed on the pipes, as opposed to a status sent by the
  // recorder.
  EXPECT_EQ(Receive(m_host, Cp932("01ch ニュース"), m_fw311, file), -2000);
  // Reconnecting at once: the server lets the new import wait for the old connection's end.
  m_host.Disconnect();
  Connect();
  // The fault applies once: the next transfer runs to its end, and its file is used for the send
  // below.
  ASSERT_EQ(Receive(m_host, Cp932("01ch ニュース"), m_fw311, file), 0);
  // During a send the half-sent recording is never listed.
  m_recorder->DropConnectionAfter(200000);
  EXPECT_NE(Send(m_host, Cp932("送信中"), file, m_fw311), 0);
  m_host.Disconnect();
  EXPECT_EQ(m_recorder->Recordings().size(), 1u);
}

TEST_P(PipeFaults, StatusAtBlockEndsTheTransferWithThatStatus) {
  // Blocks count from 0, so two of them arrive before the status takes the place of the third: 256
  // + 2 * 96256 = 192768 bytes.
  m_recorder->StatusAtBlock(2, -5);
  std::vector<std::uint8_t> file;
  EXPECT_EQ(Receive(m_host, Cp932("01ch ニュース"), m_fw311, file), -5);
  EXPECT_EQ(file.size(), 256u + 2 * 96256u);
  std::vector<std::uint8_t> b;
  m_host.Vendor(true, 0xB4, 0, 1, b);
  // The bulk-in pipe is already empty, so a transfer ended this way needs no draining.
  EXPECT_EQ(b[0] & 0x10, 0x10);
  m_recorder->StatusAtBlock(0, -8);  // before the first block: header, then the status
  EXPECT_EQ(Receive(m_host, Cp932("01ch ニュース"), m_fw311, file), -8);
  EXPECT_EQ(file.size(), 256u);
  m_recorder->StatusAtBlock(1, -9);
  EXPECT_EQ(Send(m_host, Cp932("送信"), ReadFileBytes(Fixture("clip.m2t")), m_fw311), -9);
  // The send that was cut off leaves no recording behind.
  EXPECT_EQ(m_recorder->Recordings().size(), 1u);
}

TEST_P(PipeFaults, StalledRecorderAnswersLate) {
  m_recorder->StallFor(300);
  const auto start = std::chrono::steady_clock::now();
  m_host.ResetPipe(2);
  m_host.Command(0x84);
  EXPECT_GT(m_host.ReadWord(), 0u);
  // The clock starts after the stall does, so the wait seen here can be a little under 300 ms; 250
  // leaves room for that.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
}

TEST_P(PipeFaults, ShortStatusMessages) {
  // Starts at a value that no message has, so a length that was never written would be noticed.
  std::size_t length = 99;
  m_recorder->SetStatusMessage(sim::StatusMessage::kZeroLength);
  EXPECT_EQ(m_host.Status(&length), LyxHost::kShortStatus);
  EXPECT_EQ(length, 0u);
  m_recorder->SetStatusMessage(sim::StatusMessage::kTwoBytes);
  EXPECT_EQ(m_host.Status(&length), LyxHost::kShortStatus);
  // Both short forms give the same return value, and just the length tells them apart.
  EXPECT_EQ(length, 2u);
  m_recorder->SetStatusMessage(sim::StatusMessage::kNormal);
  EXPECT_EQ(m_host.Status(&length), 0);
  EXPECT_EQ(length, 8u);
}

TEST_P(PipeFaults, MalformedCatalogueRecords) {
  m_recorder->SetMalformedRecord(sim::MalformedRecord::kUnterminatedTitle, 0);
  auto rows = ReadCatalogue(m_host);
  ASSERT_EQ(rows.size(), 1u);
  // Without a terminator the title is read to the end of its 32-byte field and no further.
  EXPECT_EQ(rows[0].m_title.size(), 32u);
  m_recorder->SetMalformedRecord(sim::MalformedRecord::kNegativePackets, 0);
  rows = ReadCatalogue(m_host);
  // The field is unsigned, so the negative count shows after the cast.
  EXPECT_LT(static_cast<std::int32_t>(rows[0].m_packets), 0);
  m_recorder->SetMalformedRecord(sim::MalformedRecord::kInvalidTitle, 0);
  rows = ReadCatalogue(m_host);
  EXPECT_FALSE(IsValidCp932(rows[0].m_title));
  m_recorder->SetMalformedRecord(sim::MalformedRecord::kShortRecord, 0);
  rows = ReadCatalogue(m_host);
  // The record states half of the usual 64 bytes as its length.
  EXPECT_EQ(rows[0].m_length, 32u);
}

TEST_P(PipeFaults, NegativeReplyCounts) {
  m_recorder->SetNegativeReplyCount(true);
  std::int32_t count = 0;
  ReadReply(0x82, 1 << 20, Cp932("01ch ニュース"), count);
  // ReadReply stops after the header in this case, so nothing waits for data that will not come.
  EXPECT_EQ(count, -1);
  std::vector<std::uint8_t> file;
  EXPECT_NE(Receive(m_host, Cp932("01ch ニュース"), m_fw311, file), 0);
  m_host.ResetPipe(2);
  m_host.Command(0x91, 0, 0, 0, Cp932("01ch ニュース"));
  EXPECT_EQ(static_cast<std::int32_t>(m_host.ReadWord()), -1);
}

TEST_P(PipeFaults, RefusedImport) {
  // The connection made in SetUp is closed first, so that the open below needs a new import, which
  // the recorder then refuses.
  m_host.Disconnect();
  m_recorder->SetRefuseImport(true);
  EXPECT_LT(LyxUsb_Open_PID(2), 0);
  m_recorder->SetRefuseImport(false);
  Connect();
}

TEST_P(PipeFaults, ShortDataStageIsGivenUpByTheNextCommand) {
  // A send that announces more than it delivers, then a new command.
  const auto file = ReadFileBytes(Fixture("clip.m2t"));
  const auto h = sim::RecordingHeader::Decode(std::span<const std::uint8_t, 256>(file.data(), 256));
  m_host.ResetPipe(3);
  // The count comes from the file's own header, so the command is accepted and just its data is
  // cut short.
  m_host.Command(0x81, 0, 0, static_cast<std::uint32_t>(h.TransferBytes(m_fw311)),
                 Cp932("途中まで"));
  m_host.WriteData(file.data(), 256);
  m_host.WriteData(file.data() + 256, 96256);
  // Status 1 shows that the recorder is still waiting for the rest of the announced data.
  EXPECT_EQ(m_host.Status(), 1);
  // A rename whose 32-byte stage never comes.
  m_host.ResetPipe(3);
  m_host.Command(0x21, 0, 0, 0, Cp932("01ch ニュース"));
  // Arrives while the recorder expects the second name; it has to drop the rename and answer this
  // command in full.
  m_host.Command(0x84);
  EXPECT_GT(m_host.ReadWord(), 0u);
  const auto rows = ReadCatalogue(m_host);
  // Neither the unfinished send nor the rename left a trace.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].m_title, Cp932("01ch ニュース"));
}

// Two of the four combinations cover each speed and each firmware once.
INSTANTIATE_TEST_SUITE_P(Speeds, PipeFaults, testing::Values(Variant{false, 11}, Variant{true, 10}),
                         VariantName);

}  // namespace
}  // namespace simtest
