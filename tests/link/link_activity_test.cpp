// The link while the recorder plays or records for it: the keys sent from one thread while the
// worker polls the status on another, also when both fail at once because the recorder is lost;
// a recording ended by the link going away; new titles longer than the 32-byte name field.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cp932.h"
#include "recorder_fixture.h"
#include "recorder_link.h"
#include "test_text.h"
#include "wait_until.h"

namespace {

using Clock = std::chrono::steady_clock;

// A virtual recorder whose command blocks are kept, with one recording of the test clip.
class ActivityRecorder {
 public:
  explicit ActivityRecorder(double time_scale, int recordings = 1) {
    sim::RecorderConfig config;
    config.m_timeScale = time_scale;
    config.m_commandObserver = [this](const sim::CommandRecord& record) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_commands.push_back(record);
    };
    m_recorder.Make(config);
    for (int i = 0; i < recordings; ++i) {
      EXPECT_TRUE(m_recorder.Import(TAVI_ACTIVITY_CLIP, "clip " + std::to_string(i)));
    }
    EXPECT_GT(m_recorder.Serve(), 0);
  }

  int Count(std::uint8_t code) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(std::count_if(m_commands.begin(), m_commands.end(),
                                          [code](const auto& c) { return c.m_code == code; }));
  }
  std::vector<sim::CommandRecord> Commands() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
  }

  simtest::RecorderFixture m_recorder;

 private:
  std::mutex m_mutex;
  std::vector<sim::CommandRecord> m_commands;
};

int WaitForWorker(CRecorderLink& link, int timeout_ms = 20000) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (link.WorkerResult() == -1 && Clock::now() < end) usleep(5000);
  return link.WorkerResult();
}

// The texts a failure of the lost connection can leave: a pipe error of the status, command or
// data pipe, or the recorder's last status code.
bool IsPipeOrStatusText(const CRecorderLink::ErrorState& error) {
  switch (error.m_code) {
    case kLinkReadPipe:
      return error.m_text.rfind("Read pipe#", 0) == 0;
    case kLinkWritePipe:
      return error.m_text.rfind("Write pipe#", 0) == 0;
    case kLinkZeroStatus:
      return error.m_text == "Zero length status returned.\r\n";
    case kLinkVendorRequest:
      return error.m_text.rfind("Vendor request error.", 0) == 0;
    case kLinkStatus:
      return !error.m_text.empty();
    default:
      return false;
  }
}

TEST(LinkActivity, KeysAndTheWorkerFailTogetherWhenTheRecorderIsLost) {
  // The recorder's clock runs slowly: the clip plays far longer than the test needs.
  ActivityRecorder recorder(0.05);
  CRecorderLink link;
  ASSERT_FALSE(link.Open()) << link.ErrorText();
  const std::string title = recorder.m_recorder->Recordings().at(0).m_title;
  ASSERT_EQ(link.Play(0, title, 0), 0);
  ASSERT_TRUE(WaitUntil([&] { return link.TransferProgress() >= 1.0; }));

  // Keys from this thread while the worker reads the status on its own; then the recorder
  // goes away under both.
  int sent = 0;
  int failed = 0;
  bool dropped = false;
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (link.WorkerResult() == -1 && Clock::now() < end) {
    const std::int32_t result = (sent + failed) % 2 == 0 ? link.Pause() : link.Resume();
    (result == 0 ? sent : failed) += 1;
    // Every snapshot is whole: a code with the text that belongs to it.
    const CRecorderLink::ErrorState error = link.ErrorSnapshot();
    if (error.m_code != kLinkOk) {
      EXPECT_TRUE(IsPipeOrStatusText(error)) << error.m_text;
    }
    if (!dropped && sent >= 20) {
      recorder.m_recorder.Stop();
      dropped = true;
    }
  }
  ASSERT_TRUE(dropped);
  EXPECT_EQ(link.WorkerResult(), 1);
  EXPECT_GE(sent, 20);
  // After the drop both threads record failures; whichever came last, the state is whole.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(link.Pause(), 1);
  const CRecorderLink::ErrorState error = link.ErrorSnapshot();
  EXPECT_EQ(error.m_code, link.LastError());
  EXPECT_EQ(error.m_text, link.ErrorText());
  EXPECT_TRUE(IsPipeOrStatusText(error)) << error.m_text;
  EXPECT_FALSE(link.Disconnect());
}

TEST(LinkActivity, RecordingEndedByTheLinkGoingAwayStopsTheRecorder) {
  ActivityRecorder recorder(1.0, 0);
  auto link = std::make_unique<CRecorderLink>();
  ASSERT_FALSE(link->Open()) << link->ErrorText();
  const std::string title = Cp932("手動録画");
  ASSERT_EQ(link->Record(0, title, 6, 0), 0);  // until stopped
  ASSERT_TRUE(WaitUntil([&] {
    return recorder.m_recorder->State().m_activity == sim::RecorderActivity::kRecording &&
           recorder.m_recorder->State().m_recordSeconds >= 1;
  }));
  EXPECT_EQ(recorder.Count(0x16), 0);
  link.reset();  // asks the worker to stop, waits for it, closes the pipes

  EXPECT_EQ(recorder.Count(0x16), 1);
  ASSERT_TRUE(recorder.m_recorder->WaitIdle());
  EXPECT_EQ(recorder.m_recorder->State().m_activity, sim::RecorderActivity::kIdle);
  const auto recordings = recorder.m_recorder->Recordings();
  ASSERT_EQ(recordings.size(), 1u);
  EXPECT_EQ(recordings[0].m_title, title);
  EXPECT_GT(recordings[0].m_bytes, 0u);
}

TEST(LinkActivity, AbortedRecordingReportsTheAbortAfterStoppingTheRecorder) {
  ActivityRecorder recorder(1.0, 0);
  CRecorderLink link;
  ASSERT_FALSE(link.Open()) << link.ErrorText();
  ASSERT_EQ(link.Record(0, "abort me", 6, 0), 0);
  ASSERT_TRUE(WaitUntil([&] {
    return recorder.m_recorder->State().m_activity == sim::RecorderActivity::kRecording;
  }));
  link.SetAbortRequest(true);
  EXPECT_EQ(WaitForWorker(link), 1);
  EXPECT_EQ(link.ErrorText(), "中断しました.\r\n");
  EXPECT_EQ(link.TransferProgress(), -1.0);
  EXPECT_EQ(recorder.Count(0x16), 1);
  EXPECT_TRUE(recorder.m_recorder->WaitIdle());
  ASSERT_EQ(recorder.m_recorder->Recordings().size(), 1u);
}

TEST(LinkActivity, NewTitleLongerThanTheFieldIsCutOnACharacterBoundary) {
  ActivityRecorder recorder(10.0, 1);
  CRecorderLink link;
  ASSERT_FALSE(link.Open()) << link.ErrorText();
  // A recorder file to send back later.
  CatalogueEntry clip;
  ASSERT_EQ(link.ReadCatalogue(&clip, 1), 1);
  const std::string local = recorder.m_recorder.File("clip.m2t");
  ASSERT_EQ(link.ReceiveFile(local, static_cast<std::uint32_t>(clip.m_size / 2), clip.m_title), 0);
  ASSERT_EQ(WaitForWorker(link), 0) << link.ErrorText();
  // "A" and sixteen double-byte characters: 33 bytes, the field's last byte would be the first
  // half of the sixteenth character.
  std::string utf8 = "A";
  for (int i = 0; i < 16; ++i) utf8 += "ア";
  const std::string title = Cp932(utf8);
  ASSERT_EQ(title.size(), 33u);
  const std::string expected = title.substr(0, 31);
  ASSERT_TRUE(IsValidCp932(expected));

  ASSERT_EQ(link.Record(2, title, 6, 0), 0);
  ASSERT_EQ(WaitForWorker(link), 0) << link.ErrorText();
  auto recordings = recorder.m_recorder->Recordings();
  ASSERT_EQ(recordings.size(), 2u);
  EXPECT_EQ(recordings[1].m_title, expected);

  // A title of exactly 32 bytes fills the field whole.
  const std::string whole = Cp932("B" + utf8.substr(1, 15 * 3) + "C");
  ASSERT_EQ(whole.size(), 32u);
  ASSERT_EQ(link.Record(2, whole, 6, 0), 0);
  ASSERT_EQ(WaitForWorker(link), 0) << link.ErrorText();

  // The same for a recording sent from the PC; sixteen double-byte characters and one more are
  // cut after the sixteenth, where a character ends.
  std::string sent_utf8;
  for (int i = 0; i < 17; ++i) sent_utf8 += "送";
  const std::string sent_title = Cp932(sent_utf8);
  ASSERT_EQ(link.SendFile(local, sent_title), 0);
  ASSERT_EQ(WaitForWorker(link), 0) << link.ErrorText();
  std::vector<std::string> names;
  for (const auto& command : recorder.Commands()) {
    if (command.m_code == 0x01 || command.m_code == 0x81) names.push_back(command.m_name1);
  }
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], expected);
  EXPECT_EQ(names[1], whole);
  EXPECT_EQ(names[2], sent_title.substr(0, 32));
  recordings = recorder.m_recorder->Recordings();
  ASSERT_EQ(recordings.size(), 4u);
  for (const auto& recording : recordings) EXPECT_TRUE(IsValidCp932(recording.m_title));
}

}  // namespace
