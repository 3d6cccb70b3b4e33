// The recorder's activity against the in-process virtual recorder, driven as a user drives it:
// playback from the remote controller with its slider and keys, next and previous file, a
// recording started from the remote controller, the name check, pass-through, the reservation
// list through its dialogs, the recorder lost under a playback or a recording, and closing the
// window while the recorder plays. Each flow ends by checking what the recorder now holds.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "activity_test_support.h"
#include "app_events.h"
#include "app_settings.h"
#include "byte_order.h"
#include "cp932.h"
#include "data_bar.h"
#include "main_frame.h"
#include "qt_test_support.h"
#include "record_dlg.h"
#include "recorder_fixture.h"
#include "reserve_dlg.h"
#include "reserve_list_dlg.h"
#include "reserve_test_support.h"
#include "resource_ids.h"
#include "rmt_ctrl_thread.h"
#include "tavi_ctrl_app.h"
#include "tavi_ctrl_doc.h"
#include "test_files.h"
#include "test_text.h"

namespace {

using namespace remote_ids;

const std::string kClip = TAVI_ACTIVITY_FIXTURES "/clip.ts";

// These values are compared with m_code of the commands the recorder reports to its observer, so
// they check what reached the recorder and not what the application meant to send.
constexpr std::uint8_t kCmdPlay = 0x02;
constexpr std::uint8_t kCmdRecord = 0x01;
constexpr std::uint8_t kCmdPassThrough = 0x03;
constexpr std::uint8_t kCmdSlow = 0x11;
constexpr std::uint8_t kCmdFastForward = 0x12;
constexpr std::uint8_t kCmdRewind = 0x13;
constexpr std::uint8_t kCmdPause = 0x14;
constexpr std::uint8_t kCmdStill = 0x15;
constexpr std::uint8_t kCmdStop = 0x16;
constexpr std::uint8_t kCmdSeek = 0x19;
constexpr std::uint8_t kCmdDelete = 0x20;
constexpr std::uint8_t kCmdSelectInput = 0x45;
constexpr std::uint8_t kCmdSetResolution = 0x46;
constexpr std::uint8_t kCmdSendReservations = 0x90;

// Runs the application and the virtual recorder in one process and checks both ends: the document,
// the frame and the remote controller on one side, the commands taken and the recorder's state on
// the other. A test calls Import for its recordings, then Start or StartWithRemote, then drives
// the widgets. The recorder works on threads of its own, so its effects are awaited with WaitUntil
// or Took, while effects inside the application can often be checked at once.
class ActivityFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The Qt application has to be there before settings and widgets are used. Clearing the
    // settings keeps choices stored by one test, such as the bit rate, out of the next.
    TestApp();
    ClearSettings();
    MakeRecorder(1.0);
  }

  void TearDown() override {
    // Tests that end the program themselves reset m_app, and this part is then skipped.
    if (m_app) {
      Frame()->close();
      m_app->Shutdown();
    }
    // The observer writes to m_commands, which is declared after m_recorder and so destroyed
    // before it. Stopping here ends the recorder's work while the list and its mutex still exist.
    m_recorder->Stop();
  }

  // Replaces the recorder SetUp made when a test calls it again, so such a call belongs before
  // Import and Start. The time scale sets how fast the recorder's playing and recording time runs:
  // 1.0 is normal, and 0.02 makes one second take about fifty.
  void MakeRecorder(double time_scale, int generation = 3) {
    sim::RecorderConfig config;
    config.m_timeScale = time_scale;
    config.m_generation = generation;
    config.m_inputClip = kClip;  // the recorder's input while it records
    config.m_commandObserver = [this](const sim::CommandRecord& record) {
      // The recorder may report a command from one of its own threads while the test reads the
      // list.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_commands.push_back(record);
    };
    m_recorder.Make(config);
  }

  // Recordings "01ch 番組 1", "01ch 番組 2", ... a minute apart, the newest first.
  void Import(int count, const std::vector<int>& locked = {}) {
    // The times fall as i grows: recording 1 gets 1199999940 and recording 3 gets 1199999820, so
    // recording 1 is the newest and comes first in the catalogue. The numbers in locked count from
    // 1 like the titles, not from 0 like the catalogue's indexes.
    for (int i = 1; i <= count; ++i) {
      sim::ImportOptions clip;
      clip.m_path = kClip;
      clip.m_titleUtf8 = "01ch 番組 " + std::to_string(i);
      clip.m_recordedAt = 1200000000u - static_cast<std::uint32_t>(i) * 60u;
      clip.m_locked = std::find(locked.begin(), locked.end(), i) != locked.end();
      ASSERT_TRUE(m_recorder.Import(clip));
    }
  }

  // The recorder must be serving before a test connects. The assertions here leave this helper
  // alone, not the calling test, which is why some callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE.
  void Start() {
    ASSERT_GT(m_recorder.Serve(), 0);
    m_app = std::make_unique<CTaviCtrlApp>();
    ASSERT_TRUE(StartTestWindow(*m_app));
    // The factory is set before the remote controller is first shown, so the test can note the
    // thread it makes. Ownership passes to the frame with the returned pointer; m_thread merely
    // observes and is good while the remote controller runs.
    Frame()->SetRemoteControllerFactory([this](QWidget* main_window) {
      auto thread = std::make_unique<CRmtCtrlThread>(main_window);
      m_thread = thread.get();
      return thread;
    });
    Doc()->SetClock(m_clock);
  }

  bool Connect() {
    // The command being carried out is not enough, the document must also say it is connected. The
    // events posted on the way are then handled, so the widgets are up to date when this returns.
    const bool ok = Frame()->Commands().Execute(res::kConnect) && Doc()->IsConnected();
    QApplication::processEvents();
    return ok;
  }

  // Starts the app, connects and shows the remote controller.
  CRmtCtrlDlg* StartWithRemote() {
    Start();
    // An ASSERT macro cannot be used in a function that returns a value, so failures come back as
    // null and the tests check the result with ASSERT_NE.
    if (!Connect()) return nullptr;
    Frame()->Commands().Execute(res::kShowRemote);
    return Frame()->IsRemoteRunning() && m_thread != nullptr ? m_thread->Window() : nullptr;
  }

  // Returns copies in the order the recorder took them. The lock is released on return, so the
  // caller can examine the result while further commands arrive; indexing it needs a check that it
  // is not empty, usually by Took.
  std::vector<sim::CommandRecord> Commands(std::uint8_t code) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<sim::CommandRecord> out;
    for (const auto& c : m_commands) {
      if (c.m_code == code) out.push_back(c);
    }
    return out;
  }
  // Keeps the order across different commands, for checks of which went out first and of whether
  // anything went out at all.
  std::vector<std::uint8_t> CommandCodes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::uint8_t> out;
    for (const auto& c : m_commands) out.push_back(c.m_code);
    return out;
  }
  // Draws a line: checks after this see just the commands that arrive later.
  void ClearCommands() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_commands.clear();
  }
  // Posts the key as the remote controller's button does and lets the main window take it.
  void Press(CRmtCtrlDlg* remote, int id) {
    // Clicking a disabled button does nothing in Qt, so a wrong button state would otherwise show
    // up later as a missing command. The posted command is then delivered at once, which means the
    // document has dealt with the key when Press returns. A key that opens a dialog runs it inside
    // this call, so its CDialogSteps must be set up beforehand.
    ASSERT_TRUE(remote->Button(id)->isEnabled()) << id;
    remote->Button(id)->click();
    QCoreApplication::sendPostedEvents(Frame(), kWmAppDocCommand);
  }
  // Both parts matter after a stop: the document stops being busy as soon as the key is handled,
  // while the frame goes on polling until it has seen the activity end.
  bool PlaybackEnded() { return !Doc()->IsBusy() && !Frame()->IsPolling(); }
  // Waits until the recorder has taken `count` blocks of the command (the worker sends some).
  bool Took(std::uint8_t code, std::size_t count = 1) {
    // Waits for at least count commands, then demands exactly that many, so a command sent twice
    // fails as well as one that is missing.
    return WaitUntil([&] { return Commands(code).size() >= count; }, 10000) &&
           Commands(code).size() == count;
  }

  // Valid after Start, and until the test resets m_app.
  CMainFrame* Frame() const { return m_app->MainFrame(); }
  CTaviCtrlDoc* Doc() const { return m_app->Document(); }
  sim::RecorderState State() { return m_recorder->State(); }

  // Takes the message boxes in place of a user and gives the answers queued with Answer. Flows
  // that should run without a message end by checking that it is empty.
  CMessageRecorder m_boxes;
  simtest::RecorderFixture m_recorder;
  // A fixed time, 17 December 2026, 09:05. The proposed recording name is built from it, and the
  // reservations the tests make lie after it.
  CManualClock m_clock{At(2026, 12, 17, 9, 5)};
  std::unique_ptr<CTaviCtrlApp> m_app;
  CRmtCtrlThread* m_thread = nullptr;
  std::mutex m_mutex;
  std::vector<sim::CommandRecord> m_commands;
};

TEST_F(ActivityFlowTest, PlayFromTheSliderPositionSeekByADragAndStop) {
  Import(2);
  CRmtCtrlDlg* remote = StartWithRemote();
  ASSERT_NE(remote, nullptr);
  // A copy, because the title is compared again after the playback has ended. The length check
  // makes sure the clip is long enough to start at 4 and still be playing at 6.
  const CatalogueEntry selected = *Doc()->Record(Doc()->GetSelection());
  ASSERT_GE(selected.m_duration, 10u);
  EXPECT_EQ(remote->TitleText(), QString::fromStdString(Cp932ToUtf8(selected.m_title)));
  EXPECT_EQ(remote->Slider()->maximum(), static_cast<int>(selected.m_duration));

  remote->Slider()->setValue(4);
  Press(remote, kPlay);
  // The wait comes before the indexing below, since the play command can reach the recorder after
  // Press has returned.
  ASSERT_TRUE(Took(kCmdPlay));
  EXPECT_EQ(Commands(kCmdPlay)[0].m_dword, 4u);
  EXPECT_EQ(Commands(kCmdPlay)[0].m_name1, selected.m_title);
  EXPECT_TRUE(Doc()->IsBusy());
  // The modes that appear in these tests are 1 for play, 3 for fast forward, 5 for pause, 6 for
  // still and 7 for stopped.
  EXPECT_EQ(Doc()->PlayMode(), 1);
  EXPECT_TRUE(Frame()->IsPolling());
  EXPECT_TRUE(remote->IsPlaying());
  EXPECT_TRUE(remote->Button(kPause)->isEnabled());
  EXPECT_FALSE(remote->Button(kRecord)->isEnabled());
  // The recorder plays from there, and the slider follows its position.
  ASSERT_TRUE(WaitUntil([&] { return State().m_activity == sim::RecorderActivity::kPlaying; }));
  EXPECT_GE(State().m_playPosition, 4u);
  // Starting from 4, reaching 6 shows that the slider is moved by the recorder's progress and not
  // just left where the test put it.
  ASSERT_TRUE(WaitUntil([&] { return remote->Slider()->value() >= 6; }));
  // The slider shows a position polled earlier, so it may lag behind the recorder but must not be
  // ahead of it.
  EXPECT_LE(static_cast<std::uint32_t>(remote->Slider()->value()), State().m_playPosition);
  EXPECT_EQ(remote->TimeText(), CRmtCtrlDlg::FormatTime(remote->Slider()->value()));

  // A drag pauses at its start and seeks where it ends.
  QSlider* slider = remote->Slider();
  // Pressing the slider down and moving it in two steps imitates a drag without mouse events. The
  // posted commands are delivered once during the drag and once after the release, so the pause
  // can be seen before the seek.
  slider->setSliderDown(true);
  slider->setSliderPosition(3);
  slider->setSliderPosition(2);
  QCoreApplication::sendPostedEvents(Frame(), kWmAppDocCommand);
  EXPECT_EQ(Doc()->PlayMode(), 5);
  slider->setSliderDown(false);
  QCoreApplication::sendPostedEvents(Frame(), kWmAppDocCommand);
  // Took demands exactly one pause and one seek, so passing over 3 on the way must not send
  // commands of its own. The seek carries 2, the place of the release.
  ASSERT_TRUE(Took(kCmdPause));
  ASSERT_TRUE(Took(kCmdSeek));
  EXPECT_EQ(Commands(kCmdSeek)[0].m_dword, 2u);
  EXPECT_EQ(State().m_playPosition, 2u);
  EXPECT_EQ(State().m_playSpeed, 0);  // still paused where the seek put it
  ASSERT_TRUE(WaitUntil([&] { return slider->value() == 2; }));

  // Play while playing goes back to normal play.
  Press(remote, kPlay);
  ASSERT_TRUE(WaitUntil([&] { return State().m_playSpeed == 1; }));
  // Normal speed came back without a second play command, which would have carried a start
  // position again.
  EXPECT_EQ(Commands(kCmdPlay).size(), 1u);

  Press(remote, kStop);
  ASSERT_TRUE(WaitUntil([&] { return !Commands(kCmdStop).empty(); }));
  // The document is free at once after the key. The end of the poll and the recorder's idle state
  // come later and need the wait below.
  EXPECT_FALSE(Doc()->IsBusy());
  EXPECT_EQ(Doc()->PlayMode(), 7);
  ASSERT_TRUE(WaitUntil([&] { return PlaybackEnded(); }));
  EXPECT_EQ(State().m_activity, sim::RecorderActivity::kIdle);
  // Idle again: the remote controller offers play, record and the file keys.
  EXPECT_FALSE(remote->IsPlaying());
  EXPECT_TRUE(remote->Button(kRecord)->isEnabled());
  EXPECT_FALSE(remote->Button(kStop)->isEnabled());
  EXPECT_EQ(remote->TitleText(), QString::fromStdString(Cp932ToUtf8(selected.m_title)));
  EXPECT_TRUE(m_boxes.Boxes().empty());
}

TEST_F(ActivityFlowTest, PlayAtTheEndPlaysFromTheStartAndKeysDoubleTheirSpeeds) {
  // Must come before Import, so that the recording and the later Start use this slow recorder. At
  // normal speed a short clip could reach its end during the many key presses.
  MakeRecorder(0.02);  // the recorder hardly moves on while the keys go out
  Import(1);
  CRmtCtrlDlg* remote = StartWithRemote();
  ASSERT_NE(remote, nullptr);
  const std::uint32_t duration = Doc()->Record(0)->m_duration;
  // With the slider at its maximum there is nothing left to play, so the command must carry
  // position 0 and not the duration.
  remote->Slider()->setValue(static_cast<int>(duration));
  Press(remote, kPlay);
  ASSERT_TRUE(Took(kCmdPlay));
  EXPECT_EQ(Commands(kCmdPlay)[0].m_dword, 0u);
  ASSERT_TRUE(WaitUntil([&] { return State().m_activity == sim::RecorderActivity::kPlaying; }));

  // The first press gives 2 and the ninth 512. The tenth would give 1024 but is held at 999, and
  // the eleventh stays there.
  for (int i = 0; i < 11; ++i) Press(remote, kFastForward);
  ASSERT_TRUE(Took(kCmdFastForward, 11));
  std::vector<int> speeds;
  for (const auto& c : Commands(kCmdFastForward)) speeds.push_back(c.m_word);
  EXPECT_EQ(speeds, (std::vector<int>{2, 4, 8, 16, 32, 64, 128, 256, 512, 999, 999}));
  EXPECT_EQ(Doc()->PlayMode(), 3);
  // Slow after fast forward starts again at 2 and doubles up to 32.
  for (int i = 0; i < 6; ++i) Press(remote, kSlow);
  // Six presses give 2, 4, 8, 16 and 32, and the sixth is held at 32. That the first is 2 shows
  // that the 999 of fast forward is not carried over.
  ASSERT_TRUE(Took(kCmdSlow, 6));
  speeds.clear();
  for (const auto& c : Commands(kCmdSlow)) speeds.push_back(c.m_word);
  EXPECT_EQ(speeds, (std::vector<int>{2, 4, 8, 16, 32, 32}));
  EXPECT_EQ(State().m_playSlow, 32);
  Press(remote, kRewind);
  Press(remote, kRewind);
  ASSERT_TRUE(Took(kCmdRewind, 2));
  // The second press gives 4, so rewind too began again at 2 rather than going on from the slow
  // value of 32.
  EXPECT_EQ(Commands(kCmdRewind)[1].m_word, 4);
  EXPECT_EQ(Doc()->Speed(), 4);
  Press(remote, kStill);
  EXPECT_EQ(Doc()->PlayMode(), 6);
  Press(remote, kPause);
  EXPECT_EQ(Doc()->PlayMode(), 5);
  EXPECT_TRUE(Took(kCmdStill));
  EXPECT_TRUE(Took(kCmdPause));
  // Code 3 and codes outside 1..10 do nothing.
  ClearCommands();
  // The list was cleared just before, so the check after this loop sees whatever these calls might
  // have sent. The return value alone would not show a command that went out anyway.
  for (int code : {3, 0, 11, -1}) EXPECT_FALSE(Doc()->RecorderKey(code));
  EXPECT_TRUE(CommandCodes().empty());
  // The next and previous keys do nothing while the recorder plays.
  EXPECT_FALSE(Doc()->RecorderKey(static_cast<int>(RemoteKey::kNextFile)));
  // Stops through the document and not through the remote controller's key; the poll has to notice
  // the end in the same way.
  Doc()->StopPlayback();
  ASSERT_TRUE(WaitUntil([&] { return PlaybackEnded(); }));
  // While idle the speed and mode keys do nothing.
  ClearCommands();
  // These keys act on a running playback. Without one they must report false and send nothing,
  // which is why the list is cleared after the playback has ended and its stop has gone out.
  EXPECT_FALSE(Doc()->SpeedKey(RemoteKey::kFastForward));
  EXPECT_FALSE(Doc()->ModeKey(RemoteKey::kPause));
  EXPECT_FALSE(Doc()->SeekPlayback(1));
  EXPECT_TRUE(CommandCodes().empty());
}

TEST_F(ActivityFlowTest, NextAndPreviousFileWrapAround) {
  Import(3);
  CRmtCtrlDlg* remote = StartWithRemote();
  ASSERT_NE(remote, nullptr);
  ASSERT_EQ(Doc()->GetSelection(), 0);
  // Reads the title from the catalogue when called, so the expected text follows the catalogue's
  // order instead of assuming it.
  const auto title = [&](int i) {
    return QString::fromStdString(Cp932ToUtf8(Doc()->Record(i)->m_title));
  };
  // With three recordings the indexes run from 0 to 2. Previous from 0 goes to 2, next from 2
  // returns to 0, and two more steps reach 2 again, so both ends are crossed.
  Press(remote, kPreviousFile);
  EXPECT_EQ(Doc()->GetSelection(), 2);
  EXPECT_EQ(remote->TitleText(), title(2));
  Press(remote, kNextFile);
  EXPECT_EQ(Doc()->GetSelection(), 0);
  Press(remote, kNextFile);
  Press(remote, kNextFile);
  EXPECT_EQ(Doc()->GetSelection(), 2);
  EXPECT_EQ(remote->TitleText(), title(2));
  EXPECT_FALSE(remote->Picture().isNull());
  Press(remote, kNextFile);
  EXPECT_EQ(Doc()->GetSelection(), 0);
  // Busy: both keys do nothing.
  Doc()->SetBusy(true);
  // The busy flag is set by hand here, so the refusal is tested without starting the recorder. It
  // is taken back at the end so that the test closes an idle application.
  EXPECT_FALSE(Doc()->SelectNext());
  EXPECT_FALSE(Doc()->SelectPrevious());
  EXPECT_EQ(Doc()->GetSelection(), 0);
  Doc()->SetBusy(false);
}

TEST_F(ActivityFlowTest, RecordingFromTheRemoteControllerEndsInTheCatalogueWithAThumbnail) {
  Import(1);
  CRmtCtrlDlg* remote = StartWithRemote();
  ASSERT_NE(remote, nullptr);
  const std::string name = "手動録画 テスト";
  CDialogSteps steps;
  // The dialog opens and closes inside Press, so its step is registered before the key. AllRan
  // right after the key proves that the dialog really appeared.
  steps.On<CRecordDlg>([&](CRecordDlg* d) {
    EXPECT_EQ(d->NameEdit()->text(), QStringLiteral("NewRecord-20261217-0905-"));
    d->NameEdit()->setText(QString::fromUtf8(name.c_str()));
    // Zero seconds means no fixed length: the record command then carries 0 and the recording goes
    // on until the stop key.
    d->SecondsEdit()->setText(QStringLiteral("0"));
    d->RateList()->setCurrentIndex(15);  // "VBR 2M"
    d->ResolutionList()->setCurrentIndex(1);
    d->VideoButton()->setChecked(true);
    d->OkButton()->click();
  });
  Press(remote, kRecord);
  ASSERT_TRUE(steps.AllRan());
  // Input, resolution, then the recording with the dialog's values.
  ASSERT_TRUE(Took(kCmdRecord));
  const std::vector<std::uint8_t> codes = CommandCodes();
  // Gives the position of the first command with the code, or the size of the list when there is
  // none. A missing input or resolution command therefore fails the comparison where it stands on
  // the left.
  const auto at = [&](std::uint8_t code) {
    return std::find(codes.begin(), codes.end(), code) - codes.begin();
  };
  EXPECT_LT(at(kCmdSelectInput), at(kCmdSetResolution));
  EXPECT_LT(at(kCmdSetResolution), at(kCmdRecord));
  // The video button arrives at the recorder as input 2. The recorder reports the same number in
  // its state at the end of the test.
  EXPECT_EQ(Commands(kCmdSelectInput).back().m_sub, 2);
  EXPECT_EQ(Commands(kCmdSetResolution).back().m_word, 1);
  ASSERT_TRUE(Took(kCmdRecord));
  EXPECT_EQ(Commands(kCmdRecord)[0].m_name1, Cp932(name));
  // Entry 15 of the rate list turns into rate 2 and peak 4 in the command; the list index itself
  // is not sent.
  EXPECT_EQ(Commands(kCmdRecord)[0].m_word, 2);    // rate code
  EXPECT_EQ(Commands(kCmdRecord)[0].m_sub, 4);     // peak rate
  EXPECT_EQ(Commands(kCmdRecord)[0].m_dword, 0u);  // until stopped
  EXPECT_TRUE(Doc()->IsBusy());
  // From now until the catalogue has been read again, the document's list lacks the new recording.
  EXPECT_TRUE(Doc()->IsCatalogueChanged());
  EXPECT_EQ(Doc()->LastRecordName(), Cp932(name));
  EXPECT_EQ(Frame()->DataBar()->Text(), QString());
  // The remote controller shows the recording: its title, no picture, the stop key only.
  EXPECT_TRUE(remote->IsRecording());
  EXPECT_EQ(remote->TitleText(), QString::fromUtf8(name.c_str()));
  EXPECT_TRUE(remote->Picture().isNull());
  EXPECT_TRUE(remote->Button(kStop)->isEnabled());
  EXPECT_FALSE(remote->Button(kPlay)->isEnabled());
  // The recording grows on the recorder.
  ASSERT_TRUE(WaitUntil([&] { return State().m_recordSeconds >= 1; }));
  // The second wait needs at least two seconds beyond the first reading: from 1 it waits for 3.
  // That proves that the recording grows, and it makes the check for a duration of 2 or more hold
  // after the stop.
  const std::uint32_t first = State().m_recordSeconds;
  ASSERT_TRUE(WaitUntil([&] { return State().m_recordSeconds > first + 1; }));
  EXPECT_EQ(State().m_activity, sim::RecorderActivity::kRecording);

  Press(remote, kStop);
  // Reading the catalogue again is part of handling the stop key, so the new entry, its selection
  // and its picture are checked without a wait.
  EXPECT_FALSE(Doc()->IsBusy());
  EXPECT_FALSE(Doc()->IsCatalogueChanged());
  // The catalogue is read again; the new recording is selected and has its picture.
  ASSERT_EQ(Doc()->GetCount(), 2);
  const CatalogueEntry* made = Doc()->Record(Doc()->GetSelection());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->m_title, Cp932(name));
  EXPECT_GE(made->m_duration, 2u);
  ASSERT_NE(Doc()->ThumbnailFor(Doc()->GetSelection()), nullptr);
  EXPECT_TRUE(Doc()->ThumbnailFor(Doc()->GetSelection())->m_picture.IsValid());
  EXPECT_EQ(remote->TitleText(), QString::fromUtf8(name.c_str()));
  EXPECT_FALSE(remote->Picture().isNull());
  ASSERT_TRUE(WaitUntil([&] { return PlaybackEnded(); }));
  EXPECT_FALSE(remote->IsRecording());
  EXPECT_TRUE(remote->Button(kRecord)->isEnabled());
  // On the recorder: the recording, complete.
  const auto recordings = m_recorder->Recordings();
  ASSERT_EQ(recordings.size(), 2u);
  const auto it = std::find_if(recordings.begin(), recordings.end(),
                               [&](const auto& r) { return r.m_title == Cp932(name); });
  ASSERT_NE(it, recordings.end());
  EXPECT_GT(it->m_bytes, 0u);
  EXPECT_EQ(State().m_activity, sim::RecorderActivity::kIdle);
  EXPECT_EQ(State().m_input, 2);
  // The dialog's choices are the settings of the next recording.
  EXPECT_EQ(Doc()->Settings().m_bitrate, 15);
  EXPECT_EQ(Doc()->Settings().m_reso, 1);
  // The setting numbers the inputs differently from the command: video is stored as 0 but sent as
  // 2.
  EXPECT_EQ(Doc()->Settings().m_inputPort, 0);
  EXPECT_EQ(Doc()->Settings().m_recTime, 0);
  EXPECT_TRUE(m_boxes.Boxes().empty());
}

TEST_F(ActivityFlowTest, NameCheckRefusesALockedNameAndAsksForAnUnlockedOne) {
  Import(3, {3});
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(Connect());
  // Runs the whole name check once: answers the recording dialog with the given name, and returns
  // whether a recording started. The steps belong to the one call, so AllRan also shows that the
  // dialog opened each time. The length of 2 seconds lets an accepted recording end without a stop
  // key.
  const auto record_as = [&](const std::string& name) {
    CDialogSteps steps;
    steps.On<CRecordDlg>([&](CRecordDlg* d) {
      d->NameEdit()->setText(QString::fromUtf8(name.c_str()));
      d->SecondsEdit()->setText(QStringLiteral("2"));
      d->OkButton()->click();
    });
    const bool started = Doc()->StartRecording();
    EXPECT_TRUE(steps.AllRan());
    return started;
  };
  const std::string locked = "01ch 番組 3";
  const std::string unlocked = "01ch 番組 1";
  // Locked: refused with its box, nothing sent.
  ClearCommands();
  // The dialog was confirmed, as AllRan inside the helper shows, and the refusal comes after it.
  // The name belongs to recording 3, the one imported as locked.
  EXPECT_FALSE(record_as(locked));
  ASSERT_EQ(m_boxes.Boxes().size(), 1u);
  EXPECT_EQ(BoxTexts(m_boxes)[0], locked + " はすでに存在し，ロックが掛かっています。");
  EXPECT_EQ(m_boxes.Boxes()[0].m_caption, QString::fromUtf8("ファイル名 ｴﾗｰ"));
  EXPECT_EQ(m_boxes.Boxes()[0].m_icon, MessageIcon::kStop);
  EXPECT_TRUE(Commands(kCmdRecord).empty());
  EXPECT_FALSE(Doc()->IsBusy());

  // Unlocked, answered No: nothing happens.
  m_boxes.Clear();
  // The answer is queued beforehand because the question is asked while StartRecording runs.
  m_boxes.Answer(MessageResult::kNo);
  EXPECT_FALSE(record_as(unlocked));
  ASSERT_EQ(m_boxes.Boxes().size(), 1u);
  EXPECT_EQ(BoxTexts(m_boxes)[0], unlocked + " はすでに存在します.\n上書きしてもよろしいですか？");
  EXPECT_EQ(m_boxes.Boxes()[0].m_caption, QString::fromUtf8("上書き確認"));
  EXPECT_EQ(m_boxes.Boxes()[0].m_buttons, MessageButtons::kYesNo);
  EXPECT_TRUE(Commands(kCmdRecord).empty());
  EXPECT_EQ(Doc()->GetCount(), 3);

  // Yes: the old recording leaves the catalogue before the recording starts, and the new one
  // takes its name.
  m_boxes.Clear();
  m_boxes.Answer(MessageResult::kYes);
  // The stream size of the recording now held under the name, or 0 when there is none. It tells
  // the old recording from the new one, which has the same title.
  const auto old_bytes = [&] {
    for (const auto& r : m_recorder->Recordings()) {
      if (r.m_title == Cp932(unlocked)) return r.m_bytes;
    }
    return std::uint64_t{0};
  };
  const std::uint64_t before = old_bytes();
  ASSERT_TRUE(record_as(unlocked));
  // Three recordings became two: the old one has been deleted and the new one is not listed until
  // it ends and the catalogue is read again.
  EXPECT_EQ(Doc()->FindByTitle(Cp932(unlocked)), -1);
  EXPECT_EQ(Doc()->GetCount(), 2);
  ASSERT_EQ(Commands(kCmdDelete).size(), 1u);
  EXPECT_EQ(Commands(kCmdDelete)[0].m_name1, Cp932(unlocked));
  ASSERT_TRUE(Took(kCmdRecord));
  // The two-second recording ends by itself; the poll stops and the catalogue has it again.
  ASSERT_TRUE(WaitUntil([&] { return PlaybackEnded(); }));
  EXPECT_EQ(Doc()->GetCount(), 3);
  // The index is looked up afresh, because the catalogue has been rebuilt and the new recording
  // need not stand where the old one stood.
  const int index = Doc()->FindByTitle(Cp932(unlocked));
  ASSERT_GE(index, 0);
  EXPECT_EQ(Doc()->GetSelection(), index);
  const auto recordings = m_recorder->Recordings();
  EXPECT_EQ(recordings.size(), 3u);
  // The count and the title were checked above, so a different size here means a replaced
  // recording and not a missing one.
  EXPECT_NE(old_bytes(), before);  // the recorder holds the new recording under the name
}

TEST_F(ActivityFlowTest, PassThroughSetsTheInputAndResolution) {
  Import(1);
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(Connect());
  CDialogSteps steps;
  steps.On<CRecordDlg>([](CRecordDlg* d) {
    // Pass-through uses the same dialog class as recording, in another mode. Nothing is stored, so
    // the name field is hidden.
    EXPECT_EQ(d->Mode(), RecordMode::kPassThrough);
    EXPECT_TRUE(d->NameEdit()->isHidden());
    d->RateList()->setCurrentIndex(16);  // "VBR 3M"
    d->ResolutionList()->setCurrentIndex(2);
    d->VideoButton()->setChecked(true);
    d->OkButton()->click();
  });
  ASSERT_TRUE(Frame()->Commands().State(res::kPassThrough).m_enabled);
  Frame()->Commands().Execute(res::kPassThrough);
  ASSERT_TRUE(steps.AllRan());
  ASSERT_EQ(Commands(kCmdSelectInput).size(), 1u);
  EXPECT_EQ(Commands(kCmdSelectInput)[0].m_sub, 2);
  ASSERT_EQ(Commands(kCmdSetResolution).size(), 1u);
  EXPECT_EQ(Commands(kCmdSetResolution)[0].m_word, 2);
  ASSERT_TRUE(Took(kCmdPassThrough));
  // Entry 16 of the rate list gives rate 3 and peak 6, one step above the entry used in the
  // recording test.
  EXPECT_EQ(Commands(kCmdPassThrough)[0].m_word, 3);
  EXPECT_EQ(Commands(kCmdPassThrough)[0].m_sub, 6);
  ASSERT_TRUE(WaitUntil([&] { return State().m_activity == sim::RecorderActivity::kPassThrough; }));
  EXPECT_EQ(State().m_input, 2);
  EXPECT_EQ(State().m_resolution, 2);
  // Pass-through does not count as an activity of the document: the recorder passes the picture
  // on, yet the application neither blocks its other commands as busy nor polls for an end.
  EXPECT_FALSE(Doc()->IsBusy());
  EXPECT_FALSE(Frame()->IsPolling());
  EXPECT_EQ(Doc()->Settings().m_bitrate, 16);
  EXPECT_EQ(Doc()->Settings().m_reso, 2);
  EXPECT_EQ(Doc()->Settings().m_inputPort, 0);
  EXPECT_TRUE(m_boxes.Boxes().empty());
}

// --- Reservations -----------------------------------------------------------------------------

// The recorder's list file: the records (slot numbers filled in) with bytes 1..35 of the
// recorder's own, then unused slots.
std::vector<std::uint8_t> RecorderList(const std::vector<ReserveEntry>& entries, int generation,
                                       const LocalClock& clock) {
  // The list class writes the file, and then bytes 1 to 35 of each used 72-byte record are
  // overwritten with a pattern. The value depends on slot and position: slot 0 starts with 0xA1,
  // slot 1 with 0xA8. A test can so tell whether a record kept its own bytes. With fifty records
  // the sum passes 255, and the cast keeps its low byte. Byte 0 stays as Save wrote it.
  CReserveList list(clock);
  list.SetGeneration(generation);
  for (const ReserveEntry& e : entries) EXPECT_TRUE(list.Add(e));
  TempDir dir("tavi-rsv");
  EXPECT_TRUE(list.Save(dir.File("list")));
  std::vector<std::uint8_t> bytes = ReadFileBytes(dir.File("list"));
  for (std::size_t slot = 0; slot < entries.size(); ++slot) {
    for (std::size_t i = 1; i < 36; ++i) {
      bytes[slot * 72 + i] = static_cast<std::uint8_t>(0xA0 + slot * 7 + i);
    }
  }
  return bytes;
}

// A one-time reservation of 45 minutes in December 2026.
ReserveEntry Reservation(int day, int hour, int channel = 1) {
  // Reservations on different hours or days cannot overlap, as each ends 15 minutes before the
  // next full hour.
  return WithChannel(OneTime(At(2026, 12, day, hour, 0), At(2026, 12, day, hour, 45)), kChannelTv,
                     channel);
}

// Adds access to both copies of the reservation list: the one in the recorder's store and the
// local file the application edits.
class ReservationFlowTest : public ActivityFlowTest {
 protected:
  // Places the file in the store folder directly, as if the recorder had stored it earlier. The
  // tests do this before Start, when the folder may not exist yet, so it is created first.
  void PutList(const std::vector<std::uint8_t>& bytes) {
    const std::filesystem::path store = m_recorder->Config().m_storeDir;
    std::filesystem::create_directories(store);
    ASSERT_TRUE(WriteFileBytes(store / "rec_rsv.lst", bytes));
  }
  std::vector<std::uint8_t> StoredList() {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(m_recorder->ReservationList(bytes));
    return bytes;
  }
  // The path as bytes in the system's file name encoding, for the helpers that do not take Qt
  // strings.
  static std::string LocalFile() {
    return QFile::encodeName(CTaviCtrlDoc::ReservationFilePath()).toStdString();
  }
};

TEST_F(ReservationFlowTest, AddChangeDeleteAndStoreWhatTheDialogsBuilt) {
  const std::vector<ReserveEntry> entries = {Reservation(20, 19), Reservation(21, 7),
                                             Reservation(22, 23, 12)};
  const std::vector<std::uint8_t> original = RecorderList(entries, 3, m_clock);
  PutList(original);
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(Connect());

  CDialogSteps steps;
  // The list dialog's step changes, deletes, adds and saves; each reservation dialog it opens
  // is one of the steps after it.
  steps.On<CReserveListDlg>([&](CReserveListDlg* d) {
    // Each click on Change or Add returns after the reservation dialog it opened has been answered
    // by the next step, so the steps must stand in the order of the clicks. The list goes from
    // three lines to two by the deletion and back to three by the addition.
    EXPECT_EQ(d->Lines()->count(), 3);
    d->Lines()->setCurrentRow(0);
    d->ChangeButton()->click();
    d->Lines()->setCurrentRow(1);
    d->DeleteButton()->click();
    d->AddButton()->click();
    EXPECT_EQ(d->Lines()->count(), 3);
    d->SaveButton()->click();
  });
  steps.On<CReserveDlg>([](CReserveDlg* d) {
    d->ChannelNumberList()->setCurrentIndex(4);  // channel 5
    d->OkButton()->click();
  });
  steps.On<CReserveDlg>([](CReserveDlg* d) {
    d->DayList()->setCurrentText(QStringLiteral("24"));
    d->StartHour()->setValue(21);
    d->StartMinute()->setValue(0);
    d->EndHour()->setValue(22);
    d->EndMinute()->setValue(30);
    d->ChannelTypeList()->setCurrentIndex(kChannelCatv);
    d->ChannelNumberList()->setCurrentIndex(7);  // CATV 20
    d->QualityList()->setCurrentIndex(2);
    d->OkButton()->click();
  });
  ASSERT_TRUE(Frame()->Commands().State(res::kReservation).m_enabled);
  Frame()->Commands().Execute(res::kReservation);
  ASSERT_TRUE(steps.AllRan());
  // The commands have gone out, but the recorder may still be busy with the list; comparing
  // earlier could read the old file.
  ASSERT_TRUE(m_recorder->WaitIdle());

  // What the dialogs built, done again on the list rules: change, delete, add, save.
  TempDir dir("tavi-rsv-expected");
  WriteFileBytes(dir.File("list"), original);
  // The same clock and generation as the application and the recorder use, so that equal
  // operations lead to equal bytes.
  CReserveList expected(m_clock);
  expected.SetGeneration(3);
  ASSERT_TRUE(expected.Load(dir.File("list")));
  // The first entry was made with channel 1. Change takes the new entry first and the old one,
  // which it has to find, second.
  ReserveEntry changed = entries[0];
  changed.m_channelNumber = 5;
  ASSERT_TRUE(expected.Change(changed, entries[0]));
  ASSERT_TRUE(expected.Delete(entries[1]));
  ReserveEntry added =
      WithChannel(OneTime(At(2026, 12, 24, 21, 0), At(2026, 12, 24, 22, 30)), kChannelCatv, 20);
  added.m_quality = 2;  // "高画質" with its remembered details: VBR 8 Mbps, 384 kbps, D1
  added.m_peakRate = 12;
  added.m_rateCode = 8;
  added.m_audioKbps = 384;
  ASSERT_TRUE(expected.Add(added));
  ASSERT_TRUE(expected.Save(dir.File("expected")));
  const std::vector<std::uint8_t> stored = StoredList();
  // Compares whole files, so an error in the order, in an unused slot or in a record's hidden
  // bytes shows as well as a wrong time or channel.
  EXPECT_EQ(stored, ReadFileBytes(dir.File("expected")));
  // The untouched record keeps the recorder's own bytes.
  ASSERT_EQ(stored.size(), 3600u);
  // Looks for bytes 1 to 71 of the third record anywhere in the stored file. The record may have
  // moved to another slot after the deletion, and byte 0 is left out because it holds the slot
  // number, which may change with the move.
  const auto kept = std::search(stored.begin(), stored.end(), original.begin() + 2 * 72 + 1,
                                original.begin() + 3 * 72);
  EXPECT_NE(kept, stored.end());
  EXPECT_EQ(Commands(kCmdSendReservations).size(), 1u);
  EXPECT_EQ(Commands(kCmdSendReservations)[0].m_dword, 3600u);
  // The local copy is gone; the detail choices are kept for the next time.
  EXPECT_FALSE(QFile::exists(CTaviCtrlDoc::ReservationFilePath()));
  EXPECT_EQ(settings::kPrvQuality.Get(), 2);
}

TEST_F(ReservationFlowTest, CancelLeavesTheLocalFileAndSendsNothing) {
  // A single reservation is enough here; its patterned bytes make an accidental rewrite of the
  // file visible.
  const std::vector<std::uint8_t> original = RecorderList({Reservation(20, 19)}, 3, m_clock);
  PutList(original);
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(Connect());
  const QString path = CTaviCtrlDoc::ReservationFilePath();
  EXPECT_TRUE(path.endsWith(QStringLiteral("/RsvData.dat")));
  EXPECT_TRUE(path.startsWith(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
  CDialogSteps steps;
  steps.On<CReserveListDlg>([](CReserveListDlg* d) {
    // The dialog shows the recorder's reservation, so the list had been fetched into the local
    // file before the cancel.
    EXPECT_EQ(d->Lines()->count(), 1);
    d->CancelButton()->click();
  });
  EXPECT_FALSE(Doc()->EditReservations());
  ASSERT_TRUE(steps.AllRan());
  EXPECT_TRUE(QFile::exists(path));
  // The fetched copy remains byte for byte as the recorder sent it, and the recorder's own file is
  // compared separately below.
  EXPECT_EQ(ReadFileBytes(LocalFile()), original);
  EXPECT_TRUE(Commands(kCmdSendReservations).empty());
  EXPECT_EQ(StoredList(), original);
}

TEST_F(ReservationFlowTest, AFullListRefusesToAdd) {
  std::vector<ReserveEntry> fifty;
  // Fills all fifty slots, ten a day on five days: i = 0 is the 18th at 8:00 and i = 49 the 22nd
  // at 17:00. Every start is a different hour, so no entry is refused for an overlap.
  for (int i = 0; i < 50; ++i) fifty.push_back(Reservation(18 + i / 10, 8 + i % 10));
  const std::vector<std::uint8_t> original = RecorderList(fifty, 3, m_clock);
  PutList(original);
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(Connect());
  CDialogSteps steps;  // no reservation dialog opens
  steps.On<CReserveListDlg>([](CReserveListDlg* d) {
    EXPECT_EQ(d->Lines()->count(), 50);
    // The add must be answered by a message box. If a reservation dialog opened instead, no step
    // would be there for it.
    d->AddButton()->click();
    d->SaveButton()->click();
  });
  EXPECT_TRUE(Doc()->EditReservations());
  ASSERT_TRUE(steps.AllRan());
  ASSERT_EQ(m_boxes.Boxes().size(), 1u);
  EXPECT_EQ(m_boxes.Boxes()[0].m_caption, QString::fromUtf8("予約件数最大"));
  // Saved unchanged: the recorder's own bytes of each record stay.
  EXPECT_EQ(StoredList(), original);
}

TEST_F(ReservationFlowTest, WithoutAListOnTheRecorderTheDialogReportsTheLoad) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(Connect());
  // A local file left by an earlier edit, such as a cancelled one, could otherwise be found in
  // place of the missing list. No dialog step is set up, since the edit must end with the message.
  QFile::remove(CTaviCtrlDoc::ReservationFilePath());
  EXPECT_FALSE(Doc()->EditReservations());
  ASSERT_EQ(m_boxes.Boxes().size(), 1u);
  EXPECT_EQ(BoxTexts(m_boxes)[0], "予約一覧ファイルの取得に失敗しました。");
  EXPECT_TRUE(Commands(kCmdSendReservations).empty());
}

// --- The recorder lost, and the window closed ------------------------------------------------

TEST_F(ActivityFlowTest, RecorderLostDuringPlaybackAndRecordingLeavesNothingHanging) {
  Import(1);
  CRmtCtrlDlg* remote = StartWithRemote();
  ASSERT_NE(remote, nullptr);
  // Both rounds use the same application and window, so the second also shows that the first left
  // it able to connect and work again.
  for (const bool recording : {false, true}) {
    SCOPED_TRACE(recording ? "recording" : "playback");
    if (recording) {
      CDialogSteps steps;
      steps.On<CRecordDlg>([](CRecordDlg* d) {
        d->NameEdit()->setText(QStringLiteral("lost"));
        d->OkButton()->click();
      });
      Press(remote, kRecord);
      ASSERT_TRUE(steps.AllRan());
    } else {
      Press(remote, kPlay);
    }
    ASSERT_TRUE(Doc()->IsBusy());
    ASSERT_TRUE(WaitUntil([&] {
      // One state is taken and then examined, so activity and seconds belong together. The
      // recording needs two seconds before the loss, so that there is something for the recorder
      // to keep.
      const sim::RecorderState state = State();
      return recording ? state.m_activity == sim::RecorderActivity::kRecording &&
                             state.m_recordSeconds >= 2
                       : state.m_activity == sim::RecorderActivity::kPlaying;
    }));
    m_recorder.Stop();  // the cable is pulled
    // The worker fails, the poll ends the activity and tells the remote controller.
    ASSERT_TRUE(WaitUntil([&] { return PlaybackEnded(); }));
    EXPECT_EQ(Doc()->PlayMode(), 7);
    // A lost recording must not leave the document waiting for a catalogue it can no longer read.
    EXPECT_FALSE(Doc()->IsCatalogueChanged());
    EXPECT_FALSE(remote->IsPlaying());
    EXPECT_FALSE(remote->IsRecording());
    EXPECT_TRUE(remote->Button(kPlay)->isEnabled());
    // A disconnect works and the remote controller shows it.
    Frame()->Commands().Execute(res::kDisconnect);
    EXPECT_FALSE(Doc()->IsConnected());
    // Disconnecting ends the remote controller, so the pointer to its window must not be used
    // after this. It is fetched again below, once the remote controller has been shown anew.
    EXPECT_FALSE(Frame()->IsRemoteRunning());
    // The recorder comes back: a later Connect works.
    ASSERT_GT(m_recorder.Serve(), 0);
    ASSERT_TRUE(Connect());
    // After the playback round there is still the one imported recording. After the recording
    // round there are two: the part recorded before the loss was kept.
    EXPECT_EQ(Doc()->GetCount(), recording ? 2 : 1);
    Frame()->Commands().Execute(res::kShowRemote);
    ASSERT_TRUE(Frame()->IsRemoteRunning());
    remote = m_thread->Window();
    EXPECT_TRUE(remote->Button(kPlay)->isEnabled());
  }
  // Covers both rounds: losing the recorder ends the activity without a message box.
  EXPECT_TRUE(m_boxes.Boxes().empty());
}

TEST_F(ActivityFlowTest, ClosingTheWindowWhilePlayingStopsTheRecorderFirst) {
  Import(1);
  CRmtCtrlDlg* remote = StartWithRemote();
  ASSERT_NE(remote, nullptr);
  Press(remote, kPlay);
  ASSERT_TRUE(WaitUntil([&] { return State().m_activity == sim::RecorderActivity::kPlaying; }));
  // Cleared after playback has begun, so a stop command found below must come from closing the
  // window.
  ClearCommands();
  Frame()->close();
  // Checked without a wait: the close has to finish the stop and the disconnect before it returns.
  EXPECT_FALSE(Doc()->IsConnected());
  EXPECT_FALSE(Doc()->IsBusy());
  ASSERT_FALSE(Commands(kCmdStop).empty());
  ASSERT_TRUE(m_recorder->WaitIdle());
  EXPECT_EQ(State().m_activity, sim::RecorderActivity::kIdle);
  // Ends the application here and empties the pointer, so TearDown does not close it a second
  // time.
  m_app->Shutdown();
  m_app.reset();
}

TEST_F(ActivityFlowTest, EndingTheProgramWhileRecordingStopsTheRecorderFirst) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(Connect());
  CDialogSteps steps;
  steps.On<CRecordDlg>([](CRecordDlg* d) {
    d->NameEdit()->setText(QStringLiteral("kept"));
    d->OkButton()->click();
  });
  // Started through the document without a remote controller; the recording must be stopped at the
  // end of the program even so.
  ASSERT_TRUE(Doc()->StartRecording());
  ASSERT_TRUE(WaitUntil([&] { return State().m_recordSeconds >= 2; }));
  ClearCommands();
  // Unlike the test before, no close event is sent, so the stop must come from the shutdown
  // itself.
  m_app->Shutdown();  // the window and the document go without a close
  m_app.reset();
  // The command list belongs to the test and not to the application, so it can still be read after
  // m_app is gone.
  EXPECT_FALSE(Commands(kCmdStop).empty());
  ASSERT_TRUE(m_recorder->WaitIdle());
  EXPECT_EQ(State().m_activity, sim::RecorderActivity::kIdle);
  const auto recordings = m_recorder->Recordings();
  ASSERT_EQ(recordings.size(), 1u);
  // The title is plain ASCII, which has the same bytes in CP932, so no conversion is needed. Its
  // presence shows that the stop kept the recording instead of discarding it.
  EXPECT_EQ(recordings[0].m_title, "kept");
}

}  // namespace
