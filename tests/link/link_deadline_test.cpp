// The link against a virtual recorder that freezes (its connection open, nothing answered) in
// the middle of each exchange: every operation ends with "the recorder does not answer" within
// the driver's transfer deadline plus one second, an abort ends a frozen transfer within one
// second, and after a thaw or a restart a new Connect works.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "recorder_fixture.h"
#include "recorder_link.h"
#include "recorder_records.h"
#include "usb_target.h"
#include "wait_until.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Short, so that the tests do not wait long; far above what the virtual recorder needs.
constexpr milliseconds kDeadline{1000};
// What every operation against a frozen recorder may take at most.
constexpr milliseconds kBound = kDeadline + milliseconds(1000);
constexpr const char* kNoAnswer = "the recorder does not answer";

milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

class LinkDeadline : public testing::Test {
 protected:
  void SetUp() override {
    sim::RecorderConfig config;
    // Slow enough that a receive or a send of the clip is under way for seconds.
    config.m_rateMbPerS = 1.0;
    m_recorder.Make(config);
    ASSERT_TRUE(m_recorder.Import(TAVI_LINK_CLIP, "01ch ニュース"));
    Serve();
  }
  void TearDown() override {
    m_link.SetAbortRequest(true);
    m_link.WaitForWorker();
    if (m_link.IsConnected()) m_link.Disconnect();
  }

  // Serves the recorder with the driver's transfer deadline at m_deadline.
  void Serve() {
    const int port = m_recorder.Serve();
    ASSERT_GT(port, 0);
    UseUsbIpServer(port, m_deadline);
  }

  std::string Title() const { return m_recorder->Recordings().at(0).m_title; }

  // Connects, trying again for a while: the server offers the device again only once it has
  // seen the previous client go.
  bool OpenWithin(milliseconds most = milliseconds(10000)) {
    return WaitUntil([&] { return !m_link.Open(); }, most);
  }

  // After a frozen exchange: the link is closed, the recorder thawed or restarted, and a new
  // Connect lists the catalogue again.
  void ExpectConnectWorksAfter(bool restart) {
    if (m_link.IsConnected()) m_link.Disconnect();
    if (restart) {
      m_recorder.Stop();
      Serve();
    } else {
      m_recorder->Thaw();
    }
    ASSERT_TRUE(OpenWithin()) << m_link.ErrorText();
    // A copy or a send may have gone through before the freeze.
    CatalogueEntry table[4];
    EXPECT_GE(m_link.ReadCatalogue(table, 4), 1) << m_link.ErrorText();
    EXPECT_EQ(table[0].m_title, Title());
  }

  void ExpectNoAnswer(milliseconds took) {
    EXPECT_LE(took, kBound);
    EXPECT_NE(m_link.ErrorText().find(kNoAnswer), std::string::npos) << m_link.ErrorText();
  }

  milliseconds m_deadline = kDeadline;
  simtest::RecorderFixture m_recorder;
  CRecorderLink m_link;
};

TEST_F(LinkDeadline, ConnectEndsWhenTheRecorderFreezesInTheMiddle) {
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "restarted" : "thawed");
    // The transport opens; the model information is never answered.
    m_recorder->FreezeAtCommand(kCmdReadModelInfo);
    const auto start = Clock::now();
    EXPECT_TRUE(m_link.Open());
    ExpectNoAnswer(Since(start));
    EXPECT_FALSE(m_link.IsConnected());
    ExpectConnectWorksAfter(restart);
    m_link.Disconnect();
  }
}

// The exchanges the user interface thread makes itself: each call returns its failure.
struct FrozenCall {
  const char* m_name;
  std::uint8_t m_freezeAt;  // the command that freezes the recorder
  std::function<bool(CRecorderLink&, const std::string&)> m_fails;  // true: it failed
};

TEST_F(LinkDeadline, CallsEndWhenTheRecorderFreezesInTheMiddle) {
  std::vector<std::uint8_t> picture(0x83000);
  const FrozenCall calls[] = {
      {"catalogue", kCmdReadCatalogue,
       [](CRecorderLink& link, const std::string&) {
         CatalogueEntry table[4];
         return link.ReadCatalogue(table, 4) < 0;
       }},
      {"free space", kCmdReadFreeSpace,
       [](CRecorderLink& link, const std::string&) { return link.ReadFreeSpace() < 0; }},
      {"stored picture", kCmdReadStoredFile,
       [&](CRecorderLink& link, const std::string& title) {
         return link.ReadStoredFile(picture.data(), picture.size(), title) != 0;
       }},
      {"recording head", kCmdReadRecordingHead,
       [&](CRecorderLink& link, const std::string& title) {
         return link.ReadRecordingHead(picture.data(), 65536, title) != 0;
       }},
      {"copy", kCmdCopyFile,
       [](CRecorderLink& link, const std::string& title) {
         return link.CopyFile(title, "copy") == 1;
       }},
  };
  bool restart = false;
  for (const FrozenCall& call : calls) {
    SCOPED_TRACE(call.m_name);
    ASSERT_TRUE(OpenWithin()) << m_link.ErrorText();
    m_recorder->FreezeAtCommand(call.m_freezeAt);
    const auto start = Clock::now();
    EXPECT_TRUE(call.m_fails(m_link, Title()));
    ExpectNoAnswer(Since(start));
    ExpectConnectWorksAfter(restart);
    m_link.Disconnect();
    restart = !restart;
  }
}

TEST_F(LinkDeadline, CopyProgressPollEndsWhenTheRecorderFreezesDuringTheCopy) {
  ASSERT_TRUE(OpenWithin()) << m_link.ErrorText();
  const std::int32_t first = m_link.CopyFile(Title(), "copy");
  ASSERT_TRUE(first == 0 || first >= 2) << first;
  m_recorder->Freeze();
  const auto start = Clock::now();
  EXPECT_EQ(m_link.ReadStatus(), -1);
  ExpectNoAnswer(Since(start));
  ExpectConnectWorksAfter(false);
}

// The worker's operations, frozen once they are under way.
struct FrozenWork {
  const char* m_name;
  std::function<std::int32_t(CRecorderLink&, const std::string& title, const std::string& file)>
      m_start;
  std::function<bool(CRecorderLink&)> m_underWay;
  // How long the worker may pause between two looks at the recorder (playback polls its
  // status every half second) before it meets the frozen one.
  milliseconds m_pause{0};
};

class LinkDeadlineWork : public LinkDeadline {
 protected:
  // A received copy of the recording, for the sends.
  std::string Received() {
    const std::string path = m_recorder.File("received.m2t");
    CatalogueEntry table[4];
    EXPECT_EQ(m_link.ReadCatalogue(table, 4), 1);
    EXPECT_EQ(m_link.ReceiveFile(path, table[0].m_size / 2, table[0].m_title), 0);
    EXPECT_TRUE(WaitUntil([&] { return !m_link.IsWorkerRunning(); }));
    EXPECT_EQ(m_link.WorkerResult(), 0) << m_link.ErrorText();
    return path;
  }

  std::vector<FrozenWork> Work() {
    auto moving = [](CRecorderLink& link) { return link.Done() > 0; };
    return {
        {"receive",
         [](CRecorderLink& link, const std::string& title, const std::string& file) {
           CatalogueEntry table[4];
           if (link.ReadCatalogue(table, 4) != 1) return 1;
           return link.ReceiveFile(file + ".again", table[0].m_size / 2, title);
         },
         moving, milliseconds(0)},
        {"send",
         [](CRecorderLink& link, const std::string&, const std::string& file) {
           return link.SendFile(file, "sent back");
         },
         moving, milliseconds(0)},
        {"playback",
         [](CRecorderLink& link, const std::string& title, const std::string&) {
           return link.Play(0, title, 0);
         },
         [](CRecorderLink& link) { return link.TransferProgress() >= 1.0; }, milliseconds(500)},
    };
  }
};

TEST_F(LinkDeadlineWork, WorkersEndWhenTheRecorderFreezesUnderWay) {
  ASSERT_TRUE(OpenWithin()) << m_link.ErrorText();
  const std::string file = Received();
  bool restart = true;
  for (const FrozenWork& work : Work()) {
    SCOPED_TRACE(work.m_name);
    ASSERT_EQ(work.m_start(m_link, Title(), file), 0) << m_link.ErrorText();
    ASSERT_TRUE(WaitUntil([&] { return work.m_underWay(m_link) || !m_link.IsWorkerRunning(); }));
    ASSERT_TRUE(m_link.IsWorkerRunning()) << m_link.ErrorText();
    m_recorder->Freeze();
    const auto start = Clock::now();
    ASSERT_TRUE(WaitUntil([&] { return !m_link.IsWorkerRunning(); }));
    EXPECT_EQ(m_link.WorkerResult(), 1);
    ExpectNoAnswer(Since(start) - work.m_pause);
    ExpectConnectWorksAfter(restart);
    restart = !restart;
  }
}

TEST_F(LinkDeadlineWork, AnAbortEndsAFrozenTransferWithinASecond) {
  // A deadline far beyond the second: the abort, not the deadline, ends the transfer.
  m_deadline = milliseconds(30000);
  m_recorder.Stop();
  Serve();
  ASSERT_TRUE(OpenWithin()) << m_link.ErrorText();
  const std::string file = Received();
  bool restart = false;
  for (const FrozenWork& work : Work()) {
    if (std::string(work.m_name) == "playback") continue;
    SCOPED_TRACE(work.m_name);
    ASSERT_EQ(work.m_start(m_link, Title(), file), 0) << m_link.ErrorText();
    ASSERT_TRUE(WaitUntil([&] { return work.m_underWay(m_link) || !m_link.IsWorkerRunning(); }));
    ASSERT_TRUE(m_link.IsWorkerRunning()) << m_link.ErrorText();
    m_recorder->Freeze();
    // Let the worker meet the frozen recorder; if it has not yet, the abort request stops it
    // at its next look all the same.
    usleep(200000);
    const auto start = Clock::now();
    m_link.SetAbortRequest(true);
    EXPECT_LE(Since(start), milliseconds(100));  // the request itself does not wait
    ASSERT_TRUE(WaitUntil([&] { return !m_link.IsWorkerRunning(); }));
    EXPECT_LE(Since(start), milliseconds(1000));
    EXPECT_EQ(m_link.WorkerResult(), 1);
    EXPECT_EQ(m_link.LastError(), kLinkAborted);
    EXPECT_EQ(m_link.ErrorText(), "中断しました.\r\n");
    ExpectConnectWorksAfter(restart);
    restart = !restart;
  }
}

}  // namespace
