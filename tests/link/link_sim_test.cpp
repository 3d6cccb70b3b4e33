// The link against the virtual recorder over USB/IP on loopback, through the USB access
// library and the driver, at both packet sizes and at firmware 3.10 and 3.11.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "byte_order.h"
#include "recorder_fixture.h"
#include "recorder_link.h"
#include "test_files.h"
#include "test_text.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One parameter set of the suite: the packet size in use and the minor number of firmware 3.x.
struct LinkSetup {
  bool m_fullSpeed;
  int m_firmwareMinor;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages; without it
// the struct would be printed as raw bytes.
void PrintTo(const LinkSetup& setup, std::ostream* os) {
  *os << (setup.m_fullSpeed ? "full speed" : "high speed") << ", firmware 3."
      << setup.m_firmwareMinor;
}

// Test name suffixes may hold only letters, digits and underscores and must be unique, hence no
// dot in the version: {false, 11} becomes "HighSpeedFw3_11".
std::string Name(const testing::TestParamInfo<LinkSetup>& info) {
  return std::string(info.param.m_fullSpeed ? "FullSpeed" : "HighSpeed") + "Fw3_" +
         std::to_string(info.param.m_firmwareMinor);
}

// One virtual recorder with its own disk, served on an ephemeral port, and a connected link.
class Bench {
 public:
  Bench(sim::RecorderConfig config, int recordings) : m_recorder(std::move(config)) {
    for (int i = 0; i < recordings; ++i) {
      // Recording 0 gets a title with double-byte characters, which the catalogue test compares in
      // its CP932 form; the others are "clip 1", "clip 2" and so on.
      m_recorder.Import(TAVI_LINK_CLIP, i == 0 ? "01ch ニュース" : "clip " + std::to_string(i));
    }
    // Served only after the imports, so a link that connects finds the recordings already in
    // place.
    m_recorder.Serve();
  }
  // Lets go of the recorder while it still exists: m_recorder is declared after m_link and is
  // therefore destroyed before it. The worker has to end first, since it uses the connection that
  // Disconnect closes.
  ~Bench() {
    m_link.WaitForWorker();
    if (m_link.IsConnected()) m_link.Disconnect();
  }
  // Direct access to the recorder's own state, past the link, so that tests can check what a
  // command did without relying on the code under test.
  sim::VirtualRecorder& Recorder() { return m_recorder.Recorder(); }
  std::string File(const std::string& name) const { return m_recorder.File(name); }
  // Titles come back in the recorder's encoding, ready to be passed to the link. An index beyond
  // the last recording throws from at().
  std::string Title(int i = 0) const {
    return m_recorder->Recordings().at(static_cast<std::size_t>(i)).m_title;
  }

  // Waits for the worker and returns its result.
  int Wait(int timeout_ms = 20000) {
    // A result of -1 means the worker still runs, 0 success, 1 a failed or aborted operation and
    // -99 a local file failure. On a timeout this returns -1, so the caller's check fails instead
    // of the test hanging.
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (m_link.WorkerResult() == -1 && Clock::now() < end) usleep(10000);
    return m_link.WorkerResult();
  }

  CRecorderLink m_link;

 private:
  simtest::RecorderFixture m_recorder;
};

// Connects, trying again for a while: after a disconnect the USB/IP server offers the device
// again only once it has seen the previous client go.
bool OpenWithin(CRecorderLink& link, int timeout_ms) {
  // Open returns false on success, hence the negation below. The deadline is checked after an
  // attempt, so at least one is made even with a timeout of 0.
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (!link.Open()) return true;
    if (Clock::now() >= end) return false;
    usleep(20000);
  }
}

sim::RecorderConfig ConfigFor(const LinkSetup& setup) {
  sim::RecorderConfig config;
  config.m_fullSpeed = setup.m_fullSpeed;
  config.m_firmwareMajor = 3;
  config.m_firmwareMinor = setup.m_firmwareMinor;
  return config;
}

// Each TEST_P body below runs once per setup; Config() gives the matching recorder settings, which
// a test may adjust before it builds its Bench.
class LinkSim : public testing::TestWithParam<LinkSetup> {
 protected:
  sim::RecorderConfig Config() const { return ConfigFor(GetParam()); }
};

// The recording's bytes as the recorder holds them.
std::vector<std::uint8_t> StreamOf(sim::VirtualRecorder& recorder, const std::string& title) {
  for (const auto& r : recorder.Recordings()) {
    if (r.m_title == title) {
      auto bytes = ReadFileBytes(r.m_streamPath);
      // Cuts the file to the recording's byte count; the min keeps resize from padding a shorter
      // file with zeros.
      bytes.resize(std::min<std::size_t>(bytes.size(), r.m_bytes));
      return bytes;
    }
  }
  // Marks the test as failed but lets it go on, with an empty stream for the caller.
  ADD_FAILURE() << "no recording " << title;
  return {};
}

// Looks a title up through the link's catalogue, not in the recorder itself. Callers must look at
// found, because a title that is missing gives a default entry.
CatalogueEntry FindEntry(CRecorderLink& link, const std::string& title, bool* found) {
  CatalogueEntry table[200];
  const int n = link.ReadCatalogue(table, 200);
  *found = false;
  // Bounded by the table as well as by the returned count; a count of 0 or below skips the loop.
  for (int i = 0; i < std::min(n, 200); ++i) {
    if (table[i].m_title == title) {
      *found = true;
      return table[i];
    }
  }
  return {};
}

// --- Connect and catalogue ------------------------------------------------------------------

TEST_P(LinkSim, ConnectReadsSpeedModelAndFirmware) {
  auto config = Config();
  // Set explicitly so that the check of Generation() below compares with a value that the recorder
  // was given.
  config.m_generation = 11;
  Bench bench(config, 0);
  ASSERT_FALSE(bench.m_link.Open()) << bench.m_link.ErrorText();
  EXPECT_TRUE(bench.m_link.IsConnected());
  EXPECT_EQ(bench.m_link.IsHighSpeed(), !GetParam().m_fullSpeed);
  EXPECT_EQ(bench.m_link.Generation(), 11);
  EXPECT_EQ(bench.m_link.FirmwareMajor(), 3);
  EXPECT_EQ(bench.m_link.FirmwareMinor(), GetParam().m_firmwareMinor);
  // True for minor 11 and false for 10, so the suite's setups cover both sides of the comparison.
  EXPECT_EQ(bench.m_link.IsVersionAtLeast(3, 11), GetParam().m_firmwareMinor >= 11);
  // True means refused here: a second Open reports kLinkAlreadyConnected and leaves the connection
  // standing, as the successful Disconnect after it shows.
  EXPECT_TRUE(bench.m_link.Open());
  EXPECT_EQ(bench.m_link.LastError(), kLinkAlreadyConnected);
  EXPECT_FALSE(bench.m_link.Disconnect());
  // The USB/IP server offers the device again once it has seen the client go.
  EXPECT_TRUE(OpenWithin(bench.m_link, 3000)) << bench.m_link.ErrorText();
}

TEST_P(LinkSim, CatalogueOfNoneAndOneRecording) {
  // An empty disk gives a count of 0 rather than an error, and the free space can still be read
  // afterwards.
  Bench empty(Config(), 0);
  ASSERT_FALSE(empty.m_link.Open()) << empty.m_link.ErrorText();
  CatalogueEntry table[200];
  EXPECT_EQ(empty.m_link.ReadCatalogue(table, 200), 0);
  EXPECT_GT(empty.m_link.ReadFreeSpace(), 0);
  empty.m_link.Disconnect();
}

TEST_P(LinkSim, CatalogueEntryMatchesTheRecording) {
  // The recorder reports no more free space than the file system under its store has; a disk
  // far smaller than that keeps the figure its own, so that it can be compared exactly.
  sim::RecorderConfig config = Config();
  config.m_diskSize = 2'000'000'000;
  Bench bench(config, 1);
  ASSERT_FALSE(bench.m_link.Open()) << bench.m_link.ErrorText();
  CatalogueEntry table[200];
  ASSERT_EQ(bench.m_link.ReadCatalogue(table, 200), 1);
  const auto info = bench.Recorder().Recordings().at(0);
  EXPECT_EQ(table[0].m_title, Cp932("01ch ニュース"));
  EXPECT_EQ(table[0].m_packets, info.m_packets);
  // The size is in 512-byte units, rounded up, from 188-byte packets: 1000 packets are 188000
  // bytes, and (188000 + 511) / 512 gives 368. The 64-bit factor keeps the product from
  // overflowing 32 bits.
  EXPECT_EQ(table[0].m_size, (std::uint64_t{info.m_packets} * 188 + 511) / 512);
  EXPECT_EQ(table[0].m_duration, info.m_duration);
  EXPECT_EQ(table[0].m_locked, 0u);
  const std::int64_t free_kib = bench.m_link.ReadFreeSpace();
  // The link reports KiB, so the recorder's byte figure is divided by 1024 and rounded down.
  EXPECT_EQ(free_kib, static_cast<std::int64_t>(bench.Recorder().FreeBytes() / 1024));
}

TEST_P(LinkSim, MalformedRecordsAndStatusMessages) {
  // With three recordings, the malformed one at index 1 has a good record on either side.
  Bench bench(Config(), 3);
  ASSERT_FALSE(bench.m_link.Open()) << bench.m_link.ErrorText();
  CatalogueEntry table[200];
  bench.Recorder().SetMalformedRecord(sim::MalformedRecord::kUnterminatedTitle, 1);
  ASSERT_EQ(bench.m_link.ReadCatalogue(table, 200), 3);
  EXPECT_EQ(table[1].m_title.size(), 32u);  // all 32 bytes, no terminator
  // Only record 0 comes before the short one, hence the count of 1 although three recordings
  // exist.
  bench.Recorder().SetMalformedRecord(sim::MalformedRecord::kShortRecord, 1);
  EXPECT_EQ(bench.m_link.ReadCatalogue(table, 200), 1);  // the list ends quietly at the short one
  bench.Recorder().SetMalformedRecord(sim::MalformedRecord::kNone, 0);
  EXPECT_EQ(bench.m_link.ReadCatalogue(table, 200), 3);  // and the next read starts clean

  bench.Recorder().SetStatusMessage(sim::StatusMessage::kZeroLength);
  EXPECT_EQ(bench.m_link.ReadStatus(), -1);
  EXPECT_EQ(bench.m_link.ErrorText(), "Zero length status returned.\r\n");
  bench.Recorder().SetStatusMessage(sim::StatusMessage::kTwoBytes);
  // Clears the error left by the zero-length message. Only then does kLinkOk below prove that a
  // two-byte message fails the read without recording an error of its own.
  bench.m_link.SetError(kLinkOk, 0, 0);
  EXPECT_EQ(bench.m_link.ReadStatus(), -1);
  EXPECT_EQ(bench.m_link.LastError(), kLinkOk);
  bench.Recorder().SetStatusMessage(sim::StatusMessage::kNormal);
  EXPECT_EQ(bench.m_link.ReadStatus(), 0);

  bench.Recorder().SetNegativeReplyCount(true);
  // Filled with 0xEE so that a single byte written by the refused read would show up in the all_of
  // check.
  std::vector<std::uint8_t> head(4096, 0xEE);
  EXPECT_EQ(bench.m_link.ReadRecordingHead(head.data(), 4096, bench.Title()), 1);
  EXPECT_EQ(bench.m_link.TransferProgress(), -1.0);
  EXPECT_TRUE(std::all_of(head.begin(), head.end(), [](auto b) { return b == 0xEE; }));
  std::uint8_t markers[512];
  EXPECT_EQ(bench.m_link.ReadMarkers(bench.Title(), markers), 1);
  EXPECT_EQ(bench.m_link.ReceiveReservationList(bench.File("none.dat")), 1);
  bench.Recorder().SetNegativeReplyCount(false);
  // Getting all three entries again shows that the refused replies left nothing behind on the
  // pipe.
  EXPECT_EQ(bench.m_link.ReadCatalogue(table, 200), 3);
}

// --- Transfers ----------------------------------------------------------------------------

TEST_P(LinkSim, ReceiveThenSendBackMatchByteForByte) {
  Bench bench(Config(), 1);
  ASSERT_FALSE(bench.m_link.Open()) << bench.m_link.ErrorText();
  bool found = false;
  const auto entry = FindEntry(bench.m_link, bench.Title(), &found);
  ASSERT_TRUE(found);
  const auto original = StreamOf(bench.Recorder(), bench.Title());

  const std::string local = bench.File("received.m2t");
  // Returns 0 once the worker has been started; the outcome comes from Wait. As m_size counts
  // 512-byte units, half of it is the size in KiB, rounded down: 369 units give 184.
  ASSERT_EQ(bench.m_link.ReceiveFile(local, entry.m_size / 2, entry.m_title), 0);
  EXPECT_EQ(bench.m_link.TransferProgress() == -1.0 || bench.m_link.WorkerResult() == -1, true);
  ASSERT_EQ(bench.Wait(), 0) << bench.m_link.ErrorText();
  EXPECT_EQ(bench.m_link.TransferProgress(), -1.0);
  const auto received = ReadFileBytes(local);
  // A received file is a 256-byte header followed by the stream, so the comparisons start at
  // offset 256.
  ASSERT_GE(received.size(), 256 + original.size());
  EXPECT_TRUE(std::equal(original.begin(), original.end(), received.begin() + 256));
  // At 3.11 the count is whole 512-byte units: the tail beyond the stream is zero.
  EXPECT_TRUE(std::all_of(received.begin() + 256 + static_cast<long>(original.size()),
                          received.end(), [](auto b) { return b == 0; }));
  // Done counts stream bytes only, so the 256 header bytes are taken off the file's size.
  EXPECT_EQ(bench.m_link.Done(), static_cast<std::int64_t>(received.size() - 256));
  EXPECT_TRUE(CRecorderFiles::IsRecorderFile(local));

  const std::string copy_title = Cp932("送り返し");
  ASSERT_EQ(bench.m_link.SendFile(local, copy_title), 0);
  ASSERT_EQ(bench.Wait(), 0) << bench.m_link.ErrorText();
  // Equal to the original stream, so neither the local header nor a zero tail has become part of
  // the copy.
  EXPECT_EQ(StreamOf(bench.Recorder(), copy_title), original);
}

TEST_P(LinkSim, AbortOfAReceiveLeavesTheLinkUsable) {
  auto config = Config();
  // Slow enough that the half recording takes about 3 s: the abort comes well before its end.
  config.m_rateMbPerS = 0.25;
  Bench bench(config, 1);
  ASSERT_FALSE(bench.m_link.Open()) << bench.m_link.ErrorText();
  bool found = false;
  const auto entry = FindEntry(bench.m_link, bench.Title(), &found);
  ASSERT_TRUE(found);
  ASSERT_EQ(bench.m_link.ReceiveFile(bench.File("r.m2t"), entry.m_size / 2, entry.m_title), 0);
  const auto end = Clock::now() + std::chrono::seconds(10);
  // Holds the abort back until the first bytes have been counted, so that it falls inside the
  // transfer. The other two conditions end the wait if the worker stops early or nothing arrives.
  while (bench.m_link.Done() == 0 && bench.m_link.WorkerResult() == -1 && Clock::now() < end)
    usleep(2000);
  bench.m_link.SetAbortRequest(true);
  EXPECT_EQ(bench.Wait(), 1);
  EXPECT_EQ(bench.m_link.LastError(), kLinkAborted);
  EXPECT_EQ(bench.m_link.ErrorText(), "中断しました.\r\n");
  // The recorder has to be told that the transfer is over; 0x1F is the last command it sees here
  // and also after a local write failure.
  EXPECT_EQ(bench.Recorder().State().m_lastCommand, 0x1F);
  // Less than the whole recording, with m_size turned from 512-byte units into bytes, so the abort
  // really cut the transfer short.
  EXPECT_LT(bench.m_link.Done(), static_cast<std::int64_t>(entry.m_size) * 512);
  // Nothing of the aborted transfer is left on the pipe.
  CatalogueEntry table[200];
  EXPECT_EQ(bench.m_link.ReadCatalogue(table, 200), 1);
  EXPECT_EQ(table[0].m_title, entry.m_title);
  EXPECT_GT(bench.m_link.ReadFreeSpace(), 0);
}

TEST_P(LinkSim, AbortOfASend) {
  Bench bench(Config(), 1);
  ASSERT_FALSE(bench.m_link.Open()) << bench.m_link.ErrorText();
  bool found = false;
  const auto entry = FindEntry(bench.m_link, bench.Title(), &found);
  ASSERT_TRUE(found);
  const std::string local = bench.File("r.m2t");
  // A complete receive comes first because SendFile needs a recorder file on the local disk.
  ASSERT_EQ(bench.m_link.ReceiveFile(local, entry.m_size / 2, entry.m_title), 0);
  ASSERT_EQ(bench.Wait(), 0) << bench.m_link.ErrorText();

  ASSERT_EQ(bench.m_link.SendFile(local, "aborted"), 0);
  bench.m_link.SetAbortRequest(true);  // before the first block
  EXPECT_EQ(bench.Wait(), 1);
  EXPECT_EQ(bench.m_link.ErrorText(), "中断しました.\r\n");
  EXPECT_TRUE(bench.Recorder().WaitIdle());
  // Still one recording: the aborted send leaves no partial one behind. WaitIdle above lets the
  // recorder finish before the count is taken.
  EXPECT_EQ(bench.Recorder().Recordings().size(), 1u);
  CatalogueEntry table[200];
  EXPECT_EQ(bench.m_link.ReadCatalogue(table, 200), 1);
}

TEST_P(LinkSim, StatusErrorBeforeABlock) {
  Bench bench(Config(), 1);
  ASSERT_FALSE(bench.m_link.Open()) << bench.m_link.ErrorText();
  bool found = false;
  const auto entry = FindEntry(bench.m_link, bench.Title(), &found);
  ASSERT_TRUE(found);
  const std::string local = bench.File("r.m2t");

  // Makes the recorder report a full disk at a block of the next transfer, so the error arrives
  // when the receive is already under way.
  bench.Recorder().StatusAtBlock(2, sim::kStatusDiskFull);
  ASSERT_EQ(bench.m_link.ReceiveFile(local, entry.m_size / 2, entry.m_title), 0);
  EXPECT_EQ(bench.Wait(), 1);
  EXPECT_EQ(bench.m_link.LastError(), kLinkStatus);
  EXPECT_EQ(bench.m_link.ErrorText(), "ディスクが一杯です.\r\n");

  // The scripted status applies only once: the same receive now succeeds, and it supplies the file
  // for the send below.
  ASSERT_EQ(bench.m_link.ReceiveFile(local, entry.m_size / 2, entry.m_title), 0);
  ASSERT_EQ(bench.Wait(), 0) << bench.m_link.ErrorText();
  bench.Recorder().StatusAtBlock(1, sim::kStatusTooManyFiles);
  ASSERT_EQ(bench.m_link.SendFile(local, "second"), 0);
  EXPECT_EQ(bench.Wait(), 1);
  EXPECT_EQ(bench.m_link.ErrorText(), "ファイルが最大数を超えています.\r\n");
  // The failed send has added no recording.
  EXPECT_EQ(bench.Recorder().Recordings().size(), 1u);
}

TEST_P(LinkSim, LocalWriteFailureIsReportedAndTheLinkStaysUsable) {
  Bench bench(Config(), 1);
  ASSERT_FALSE(bench.m_link.Open()) << bench.m_link.ErrorText();
  bool found = false;
  const auto entry = FindEntry(bench.m_link, bench.Title(), &found);
  ASSERT_TRUE(found);
  std::string reported;
  // The lambda holds a reference to reported, so the string must outlive the worker and is read
  // only after Wait has returned.
  bench.m_link.SetFileErrorReporter([&](const FileException& e) { reported = e.what(); });
  // Every write to /dev/full fails with ENOSPC, from the header on.
  ASSERT_EQ(bench.m_link.ReceiveFile("/dev/full", entry.m_size / 2, entry.m_title), 0);
  // The result -99 sets a failure of the local file apart from pipe and recorder errors, which
  // give 1.
  EXPECT_EQ(bench.Wait(), -99);
  EXPECT_NE(reported.find("/dev/full"), std::string::npos);
  EXPECT_EQ(bench.m_link.LastError(), kLinkLocalFile);
  EXPECT_EQ(bench.m_link.LastSystemError(), static_cast<std::uint32_t>(ENOSPC));
  EXPECT_EQ(bench.Recorder().State().m_lastCommand, 0x1F);
  CatalogueEntry table[200];
  // A correct catalogue after the failure shows that the rest of the recording, which could not be
  // written, is not mistaken for the next reply.
  EXPECT_EQ(bench.m_link.ReadCatalogue(table, 200), 1);
  EXPECT_GT(bench.m_link.ReadFreeSpace(), 0);
}

TEST_P(LinkSim, MissingRecordingIsRefused) {
  Bench bench(Config(), 1);
  ASSERT_FALSE(bench.m_link.Open()) << bench.m_link.ErrorText();
  // Starting succeeds even for an unknown title; the refusal arrives later, as the worker's result
  // 1.
  ASSERT_EQ(bench.m_link.ReceiveFile(bench.File("x.m2t"), 10, "no such"), 0);
  EXPECT_EQ(bench.Wait(), 1);
  EXPECT_GT(bench.m_link.ReadFreeSpace(), 0);
}

TEST_P(LinkSim, LostConnectionEndsTheWorkerAndTheLinkReconnects) {
  auto config = Config();
  config.m_rateMbPerS = 4;
  Bench bench(config, 1);
  ASSERT_FALSE(bench.m_link.Open()) << bench.m_link.ErrorText();
  bool found = false;
  const auto entry = FindEntry(bench.m_link, bench.Title(), &found);
  ASSERT_TRUE(found);
  // The connection breaks after 300000 bytes, in the middle of the data, not between two commands.
  bench.Recorder().DropConnectionAfter(300000);
  ASSERT_EQ(bench.m_link.ReceiveFile(bench.File("r.m2t"), entry.m_size / 2, entry.m_title), 0);
  // The moment the bytes stop moving, the worker has a second to give up.
  std::int64_t last = -1;
  auto still_since = Clock::now();
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (bench.m_link.WorkerResult() == -1 && Clock::now() < end) {
    const auto done = bench.m_link.Done();
    // Each change of the count restarts the clock, so stalled measures the time from the last
    // progress seen to the end of the worker, not the length of the whole transfer.
    if (done != last) {
      last = done;
      still_since = Clock::now();
    }
    usleep(5000);
  }
  const auto stalled = Clock::now() - still_since;
  EXPECT_EQ(bench.m_link.WorkerResult(), 1);
  EXPECT_LT(stalled, std::chrono::milliseconds(1000));
  EXPECT_FALSE(bench.m_link.ErrorText().empty());
  // Which pipe fails first depends on what the worker was doing when the connection broke, so
  // either code is accepted.
  EXPECT_TRUE(bench.m_link.LastError() == kLinkReadPipe ||
              bench.m_link.LastError() == kLinkWritePipe)
      << bench.m_link.LastError() << " " << bench.m_link.ErrorText();

  // Disconnect must succeed on a dead connection too, since the link refuses a new Open while it
  // counts as connected.
  EXPECT_FALSE(bench.m_link.Disconnect());
  ASSERT_TRUE(OpenWithin(bench.m_link, 5000)) << bench.m_link.ErrorText();
  CatalogueEntry table[200];
  EXPECT_EQ(bench.m_link.ReadCatalogue(table, 200), 1);
}

// --- Recorder-side operations ---------------------------------------------------------------

TEST_P(LinkSim, DeleteRenameAndLock) {
  Bench bench(Config(), 2);
  ASSERT_FALSE(bench.m_link.Open()) << bench.m_link.ErrorText();
  // Both titles are kept up front, because the rename and the deletes below change what the
  // recorder lists.
  const std::string first = bench.Title(0);
  const std::string second = bench.Title(1);

  EXPECT_EQ(bench.m_link.SetLock(first, true), 0);
  EXPECT_TRUE(bench.Recorder().Recordings().at(0).m_locked);
  bool found = false;
  EXPECT_EQ(FindEntry(bench.m_link, first, &found).m_locked, 1u);
  const auto status = bench.m_link.DeleteFile(first);
  EXPECT_EQ(status, sim::kStatusLocked);
  // DeleteFile hands back the recorder's status as its result; it is passed to SetError here to
  // get the text that belongs to that code.
  bench.m_link.SetError(kLinkStatus, static_cast<std::uint32_t>(status), 0);
  EXPECT_EQ(bench.m_link.ErrorText(), "ファイルが保護されています.\r\n");
  EXPECT_EQ(bench.m_link.SetLock(first, false), 0);

  const std::string renamed = Cp932("改名した番組");
  EXPECT_EQ(bench.m_link.RenameFile(first, renamed), 0);
  FindEntry(bench.m_link, renamed, &found);
  // FindEntry resets found on each call, so this cannot be left over from the lookup of the old
  // title.
  EXPECT_TRUE(found);
  EXPECT_EQ(bench.m_link.RenameFile("no such", "x"), sim::kStatusNotFound);
  EXPECT_EQ(bench.m_link.DeleteFile(second), 0);
  EXPECT_EQ(bench.m_link.DeleteFile(second), sim::kStatusNotFound);
  EXPECT_EQ(bench.Recorder().Recordings().size(), 1u);
}

TEST_P(LinkSim, CopyReportsProgressUntilDone) {
  auto config = Config();
  config.m_copyRate = 0.5e6;  // about 3 s for the clip: several polls see it under way
  Bench bench(config, 1);
  ASSERT_FALSE(bench.m_link.Open()) << bench.m_link.ErrorText();
  // The copy runs in the recorder, not on the link's worker: the result is 0 if it is already
  // done, or a progress figure from 2 to 1000.
  const std::int32_t first = bench.m_link.CopyFile(bench.Title(), "copy");
  EXPECT_TRUE(first == 0 || first >= 2) << first;
  std::vector<std::int32_t> progress{first};
  std::int32_t s = first;
  const auto end = Clock::now() + std::chrono::seconds(20);
  // Ends on 0, the finished copy, and also on a negative status, which the check after the loop
  // then reports.
  while (s > 0 && Clock::now() < end) {
    usleep(100000);
    s = bench.m_link.ReadStatus();
    progress.push_back(s);
  }
  EXPECT_EQ(s, 0);
  // At least the first figure, one poll under way and the final 0; a copy that jumped straight to
  // its end would show no progress.
  EXPECT_GE(progress.size(), 3u);
  for (std::size_t i = 0; i + 1 < progress.size(); ++i) {
    // The closing 0 is lower than the figures before it, so it is left out of the rising-order
    // check.
    if (progress[i + 1] == 0) break;
    EXPECT_GE(progress[i + 1], progress[i]);
    EXPECT_GE(progress[i], 2);
    EXPECT_LE(progress[i], 1000);
  }
  EXPECT_EQ(StreamOf(bench.Recorder(), "copy"), StreamOf(bench.Recorder(), bench.Title()));
  // The target title is taken by now, and the recorder refuses to overwrite it.
  EXPECT_EQ(bench.m_link.CopyFile(bench.Title(), "copy"), sim::kStatusExists);
}

TEST_P(LinkSim, CopyWithoutANameIsNamedByTheRecorder) {
  Bench bench(Config(), 1);
  ASSERT_FALSE(bench.m_link.Open()) << bench.m_link.ErrorText();
  const std::int32_t first = bench.m_link.CopyFile(bench.Title(), "");
  EXPECT_TRUE(first == 0 || first >= 2) << first;
  EXPECT_TRUE(bench.Recorder().WaitIdle(20000));
  ASSERT_EQ(bench.Recorder().Recordings().size(), 2u);
  // The copy is appended to the list, so index 1 is the recording that the recorder named itself.
  const std::string chosen = bench.Recorder().Recordings().at(1).m_title;
  EXPECT_FALSE(chosen.empty());
  EXPECT_NE(chosen, bench.Title());
  EXPECT_EQ(StreamOf(bench.Recorder(), chosen), StreamOf(bench.Recorder(), bench.Title()));
}

TEST_P(LinkSim, JoinSplitAndTruncate) {
  Bench bench(Config(), 2);
  ASSERT_FALSE(bench.m_link.Open()) << bench.m_link.ErrorText();
  const std::string first = bench.Title(0);
  const std::string second = bench.Title(1);
  // Both streams are read before the join, which removes the second recording from the list.
  const auto a = StreamOf(bench.Recorder(), first);
  const auto b = StreamOf(bench.Recorder(), second);
  const std::uint32_t duration = bench.Recorder().Recordings().at(0).m_duration;
  // Truncating to 1 further down can only shorten the first part if it lasts at least 2.
  ASSERT_GE(duration, 2u);

  EXPECT_EQ(bench.m_link.JoinFiles(first, second), 0);
  EXPECT_TRUE(bench.Recorder().WaitIdle());
  ASSERT_EQ(bench.Recorder().Recordings().size(), 1u);
  // The expected result is the first stream directly followed by the second, under the first
  // title.
  auto joined = a;
  joined.insert(joined.end(), b.begin(), b.end());
  EXPECT_EQ(StreamOf(bench.Recorder(), first), joined);

  // Splits the joined recording at the length that its first part had before the join.
  EXPECT_EQ(bench.m_link.SplitFile(first, duration, "part two"), 0);
  EXPECT_TRUE(bench.Recorder().WaitIdle());
  ASSERT_EQ(bench.Recorder().Recordings().size(), 2u);
  const auto head = StreamOf(bench.Recorder(), first);
  const auto tail = StreamOf(bench.Recorder(), "part two");
  // Compares only the sum: no byte may be lost or doubled, but the exact place of the cut is left
  // open.
  EXPECT_EQ(head.size() + tail.size(), joined.size());

  EXPECT_EQ(bench.m_link.TruncateFile(first, 1), 0);
  EXPECT_TRUE(bench.Recorder().WaitIdle());
  EXPECT_LT(StreamOf(bench.Recorder(), first).size(), head.size());
}

TEST_P(LinkSim, MarkersStoredPictureAndPieces) {
  Bench bench(Config(), 1);
  ASSERT_FALSE(bench.m_link.Open()) << bench.m_link.ErrorText();
  const std::string title = bench.Title();

  std::uint8_t block[512];
  ASSERT_EQ(bench.m_link.ReadMarkers(title, block), 0);
  std::uint32_t words[128];
  MarkerBlock copy;
  std::memcpy(copy.m_bytes.data(), block, 512);
  // Turns the raw 512-byte block into 128 words. Word 0 is the number of markers and their
  // positions start at word 7, so a fresh recording has one marker, at 0.
  copy.ToWords(words);
  EXPECT_EQ(words[0], 1u);
  EXPECT_EQ(words[7], 0u);
  // Raises the count to match the entries: word 7 keeps the marker at the start, and words 8 and 9
  // add those at 1 s and 2 s.
  words[0] = 3;
  words[8] = SecondsToRecorderUnits(1);
  words[9] = SecondsToRecorderUnits(2);
  const auto out = MarkerBlock::FromWords(words);
  ASSERT_EQ(bench.m_link.WriteMarkers(title, out.m_bytes.data(), 512), 0);
  EXPECT_TRUE(bench.Recorder().WaitIdle());
  std::uint8_t back[512];
  ASSERT_EQ(bench.m_link.ReadMarkers(title, back), 0);
  // Compares all 512 bytes, so the parts of the block outside the markers have to survive the
  // round trip too.
  EXPECT_EQ(std::vector<std::uint8_t>(back, back + 512),
            std::vector<std::uint8_t>(out.m_bytes.begin(), out.m_bytes.end()));
  EXPECT_EQ(bench.m_link.ReadMarkers("no such", back), 1);

  std::vector<std::uint8_t> picture(0x83000);
  // As 13 is odd, the pattern runs through all 256 byte values before it repeats, so data shifted
  // by less than 256 bytes would not match.
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 13);
  std::vector<std::uint8_t> got(0x83000);
  EXPECT_EQ(bench.m_link.ReadStoredFile(got.data(), got.size(), title), 1);  // none stored yet
  ASSERT_EQ(bench.m_link.WriteStoredFile(picture.data(), title,
                                         static_cast<std::uint32_t>(picture.size())),
            0);
  // The picture can be asked for once the recorder has finished storing it.
  EXPECT_TRUE(bench.Recorder().WaitIdle());
  ReplyHeader header;
  ASSERT_EQ(bench.m_link.ReadStoredFile(got.data(), got.size(), title, &header), 0);
  EXPECT_EQ(header.ByteCount(), 0x83000);
  EXPECT_EQ(got, picture);

  const auto stream = StreamOf(bench.Recorder(), title);
  std::vector<std::uint8_t> head(1 << 20, 0xEE);
  ASSERT_EQ(bench.m_link.ReadRecordingHead(head.data(), 1 << 20, title, &header), 0);
  // The reply may be shorter than the 1 MiB buffer, so only the bytes announced in the header are
  // compared.
  const auto n = static_cast<std::size_t>(header.ByteCount());
  EXPECT_EQ(n, std::min<std::size_t>(stream.size(), 1 << 20));
  EXPECT_TRUE(std::equal(stream.begin(), stream.begin() + static_cast<long>(n), head.begin()));
  // A destination smaller than the reply is filled to its end and no further.
  std::vector<std::uint8_t> small(1000 + 64, 0xEE);
  ASSERT_EQ(bench.m_link.ReadRecordingHead(small.data(), 1000, title), 0);
  EXPECT_TRUE(std::equal(stream.begin(), stream.begin() + 1000, small.begin()));
  // Index 1000 is the first byte behind the destination given to the call; its untouched 0xEE
  // shows that the copy stopped there.
  EXPECT_EQ(small[1000], 0xEE);
  std::vector<std::uint8_t> piece(1 << 20);
  ASSERT_EQ(bench.m_link.ReadRecordingPart(piece.data(), piece.size(), title, 1, &header), 0);
  EXPECT_GT(header.ByteCount(), 0);
  EXPECT_GT(bench.m_link.ReadFreeSpace(), 0);  // nothing left over on the pipe
}

TEST_P(LinkSim, InputResolutionPassThroughAndKeys) {
  Bench bench(Config(), 1);
  ASSERT_FALSE(bench.m_link.Open()) << bench.m_link.ErrorText();
  EXPECT_EQ(bench.m_link.SelectInput(2), 0);
  EXPECT_EQ(bench.Recorder().State().m_input, 2);
  EXPECT_EQ(bench.m_link.SetResolution(3), 0);
  EXPECT_EQ(bench.Recorder().State().m_resolution, 3);
  EXPECT_EQ(bench.m_link.PassThrough(1, 9), 0);
  EXPECT_TRUE(bench.Recorder().WaitIdle());
  // WaitIdle returns while pass-through stays on; the activity goes back to idle only after Stop.
  EXPECT_EQ(bench.Recorder().State().m_activity, sim::RecorderActivity::kPassThrough);
  EXPECT_EQ(bench.m_link.Stop(), 0);
  EXPECT_TRUE(bench.Recorder().WaitIdle());
  EXPECT_EQ(bench.Recorder().State().m_activity, sim::RecorderActivity::kIdle);
}

TEST_P(LinkSim, PlaybackOnTheWorkerPublishesThePosition) {
  auto config = Config();
  // The recorder's clock runs slowly, so the 3-second recording plays for 15 seconds: the
  // keys below reach it while it still plays, however late this thread gets to send them.
  config.m_timeScale = 0.2;
  Bench bench(config, 1);
  ASSERT_FALSE(bench.m_link.Open()) << bench.m_link.ErrorText();
  const std::string title = bench.Title();
  ASSERT_EQ(bench.m_link.Play(0, title, 0), 0);
  // Progress reaches 1.0 once the worker has published a playing position; sending keys earlier
  // could reach the recorder before playback has begun.
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (bench.m_link.TransferProgress() < 1.0 && Clock::now() < end) usleep(10000);
  EXPECT_GE(bench.m_link.TransferProgress(), 1.0);
  // Still -1, so the worker is polling while the keys below go out from this thread.
  EXPECT_EQ(bench.m_link.WorkerResult(), -1);
  // Keys go out while the worker polls the status. Paused, playback stays where the seek puts
  // it, so the marker falls on a known position.
  EXPECT_EQ(bench.m_link.Pause(), 0);
  EXPECT_EQ(bench.m_link.Seek(1), 0);
  EXPECT_EQ(bench.m_link.SetMarker(), 0);
  EXPECT_EQ(bench.m_link.Resume(), 0);
  EXPECT_EQ(bench.Recorder().State().m_activity, sim::RecorderActivity::kPlaying);
  EXPECT_EQ(bench.m_link.Stop(), 0);
  // Playback ended by Stop counts as success; only a failure or an abort gives 1.
  EXPECT_EQ(bench.Wait(), 0) << bench.m_link.ErrorText();
  EXPECT_EQ(bench.m_link.TransferProgress(), -1.0);
  std::uint8_t block[512];
  ASSERT_EQ(bench.m_link.ReadMarkers(title, block), 0);
  // The marker at the start, and the one set during playback at 1 s (2 recorder units).
  ASSERT_EQ(LoadBe32(block), 2u);
  // Positions are 4-byte big-endian words from byte 28 on: the first marker is at 28 and the
  // second at 32.
  EXPECT_EQ(LoadBe32(block + 28), 0u);
  EXPECT_EQ(LoadBe32(block + 32), 2u);

  // As with ReceiveFile, starting returns 0 and the missing title is reported by the worker.
  EXPECT_EQ(bench.m_link.Play(0, "no such", 0), 0);
  EXPECT_EQ(bench.Wait(), 1);
  EXPECT_EQ(bench.m_link.ErrorText(), "ファイルが見つかりません.\r\n");
}

TEST_P(LinkSim, RecordingOnTheWorker) {
  auto config = Config();
  config.m_timeScale = 10;
  Bench bench(config, 0);
  ASSERT_FALSE(bench.m_link.Open()) << bench.m_link.ErrorText();
  EXPECT_EQ(bench.m_link.SelectInput(1), 0);
  const std::string title = Cp932("手動録画");
  // A first argument of 3 gives a recording that ends by itself, while the 0 used further down
  // records until Stop.
  ASSERT_EQ(bench.m_link.Record(3, title, 1, 9), 0);
  EXPECT_EQ(bench.Wait(), 0) << bench.m_link.ErrorText();
  ASSERT_EQ(bench.Recorder().Recordings().size(), 1u);
  EXPECT_EQ(bench.Recorder().Recordings()[0].m_title, title);

  ASSERT_EQ(bench.m_link.Record(0, "until stopped", 1, 9), 0);
  // At time scale 10, these 0.8 s are 8 s for the recorder, enough to see that the recording does
  // not end on its own.
  usleep(800000);
  EXPECT_EQ(bench.m_link.WorkerResult(), -1);
  EXPECT_EQ(bench.m_link.Stop(), 0);
  EXPECT_EQ(bench.Wait(), 0) << bench.m_link.ErrorText();
  EXPECT_EQ(bench.Recorder().Recordings().size(), 2u);

  // Recording under a title in use is refused by the recorder, so the call still returns 0 and the
  // worker ends with 1.
  ASSERT_EQ(bench.m_link.Record(3, title, 1, 9), 0);  // the title exists
  EXPECT_EQ(bench.Wait(), 1);
  EXPECT_EQ(bench.m_link.ErrorText(), "そのファイルは既に存在します.\r\n");
}

// --- Reservation list ----------------------------------------------------------------------

TEST_P(LinkSim, ReservationListRoundTrip) {
  Bench bench(Config(), 0);
  ASSERT_FALSE(bench.m_link.Open()) << bench.m_link.ErrorText();
  std::vector<std::uint8_t> list(3600);
  for (std::size_t i = 0; i < list.size(); ++i) list[i] = static_cast<std::uint8_t>(i * 31 + 7);
  WriteFileBytes(bench.File("RsvData.dat"), list);
  ASSERT_EQ(bench.m_link.SendReservationList(bench.File("RsvData.dat")), 0);
  EXPECT_TRUE(bench.Recorder().WaitIdle());
  std::vector<std::uint8_t> stored;
  // Looks at the recorder's stored copy before reading it back, so that an error made alike in
  // both directions cannot cancel itself out.
  ASSERT_TRUE(bench.Recorder().ReservationList(stored));
  EXPECT_EQ(stored, list);
  ASSERT_EQ(bench.m_link.ReceiveReservationList(bench.File("back.dat")), 0);
  EXPECT_EQ(ReadFileBytes(bench.File("back.dat")), list);

  WriteFileBytes(bench.File("empty.dat"), {});
  // An empty list is a valid one: it is sent like any other, and receiving it has to create a file
  // of 0 bytes.
  ASSERT_EQ(bench.m_link.SendReservationList(bench.File("empty.dat")), 0);
  EXPECT_TRUE(bench.Recorder().WaitIdle());
  ASSERT_EQ(bench.m_link.ReceiveReservationList(bench.File("empty_back.dat")), 0);
  EXPECT_TRUE(fs::exists(bench.File("empty_back.dat")));
  EXPECT_EQ(fs::file_size(bench.File("empty_back.dat")), 0u);

  // The command count is taken beforehand to show that a missing local file is no error and sends
  // the recorder nothing.
  const auto commands = bench.Recorder().State().m_commands;
  EXPECT_EQ(bench.m_link.SendReservationList(bench.File("missing.dat")), 0);
  EXPECT_EQ(bench.Recorder().State().m_commands, commands);
}

// Pairs both packet sizes with both firmware versions, so each test above runs four times.
INSTANTIATE_TEST_SUITE_P(Setups, LinkSim,
                         testing::Values(LinkSetup{false, 11}, LinkSetup{false, 10},
                                         LinkSetup{true, 11}, LinkSetup{true, 10}),
                         Name);

}  // namespace
