// The remote controller's window alone: what its keys and slider post to the main window, the
// button modes, the notification table, the picture toggle and what it keeps in the profile;
// and CRmtCtrlThread's start, notifications and stop.

#include "rmt_ctrl_dlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QSettings>
#include <QSlider>
#include <QTest>
#include <utility>
#include <vector>

#include "app_events.h"
#include "app_settings.h"
#include "qt_test_support.h"
#include "resource_ids.h"
#include "rmt_ctrl_thread.h"
#include "string_table.h"
#include "window_placement.h"

namespace {

using namespace remote_ids;

// Stands for the main window: keeps every WM_APP_DOC_COMMAND it is posted.
class CCommandLog final : public QObject {
 public:
  bool event(QEvent* event) override {
    if (static_cast<int>(event->type()) != kWmAppDocCommand) return QObject::event(event);
    const auto* message = static_cast<CAppMessageEvent*>(event);
    m_commands.emplace_back(static_cast<int>(message->WParam()),
                            static_cast<int>(message->LParam()));
    return true;
  }
  // The commands posted so far (delivered first).
  std::vector<std::pair<int, int>> Take() {
    QCoreApplication::sendPostedEvents(this, kWmAppDocCommand);
    return std::exchange(m_commands, {});
  }

 private:
  std::vector<std::pair<int, int>> m_commands;
};

using Commands = std::vector<std::pair<int, int>>;

class RemoteDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    ClearSettings();
  }
  void Send(CRmtCtrlDlg& dlg, const RemoteEvent& event) {
    CRemoteEventMessage message(event);
    QCoreApplication::sendEvent(&dlg, &message);
  }
  // The keys that the window offers now, by control id.
  static std::vector<int> EnabledKeys(CRmtCtrlDlg& dlg) {
    std::vector<int> on;
    for (int id : {kPlay, kStop, kRewind, kFastForward, kPause, kRecord, kSlow, kStill, kNextFile,
                   kPreviousFile}) {
      if (dlg.Button(id)->isEnabled()) on.push_back(id);
    }
    if (dlg.Slider()->isEnabled()) on.push_back(kSlider);
    return on;
  }
  CCommandLog m_log;
};

TEST_F(RemoteDlgTest, StartsDisconnectedWithItsTextsIconsAndTooltips) {
  CRmtCtrlDlg dlg(&m_log);
  EXPECT_TRUE(dlg.IsReady());
  EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("ﾀﾋﾞﾎﾞ ﾘﾓｰﾄｺﾝﾄﾛｰﾗｰ"));
  EXPECT_TRUE(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(dlg.parent(), nullptr);
  EXPECT_EQ(dlg.TitleText(), QString::fromUtf8("タビボと接続されていません"));
  EXPECT_EQ(dlg.TimeText(), QStringLiteral("--:--:--"));
  EXPECT_TRUE(EnabledKeys(dlg).empty());
  EXPECT_TRUE(dlg.ShowsPicture());
  const std::pair<int, const char*> tips[] = {
      {kPlay, "再生"},
      {kStop, "停止"},
      {kRewind, "巻戻し"},
      {kFastForward, "早送り"},
      {kPause, "一時停止"},
      {kRecord, "録画"},
      {kSlow, "ｽﾛｰ"},
      {kStill, "ｽﾁﾙ"},
      {kNextFile, "次のﾌｧｲﾙ"},
      {kPreviousFile, "前のﾌｧｲﾙ"},
      {kPictureToggle, "ｻﾑﾈｲﾙ 表示切替"},
  };
  for (const auto& [id, tip] : tips) {
    EXPECT_EQ(dlg.Button(id)->toolTip(), QString::fromUtf8(tip)) << id;
    EXPECT_FALSE(dlg.Button(id)->icon().isNull()) << id;
  }
  EXPECT_EQ(dlg.Button(kClose)->text(), QString::fromUtf8("閉じる"));
}

TEST_F(RemoteDlgTest, ButtonModesFollowTheStateValues) {
  CRmtCtrlDlg dlg(&m_log);
  const std::vector<int> idle = {kPlay, kRecord, kNextFile, kPreviousFile, kSlider};
  const std::vector<int> playing = {kPlay,  kStop, kRewind, kFastForward,
                                    kPause, kSlow, kStill,  kSlider};
  const std::vector<int> stopped = {kStop};
  const struct {
    RemoteState m_state;
    std::vector<int> m_keys;
  } cases[] = {
      {RemoteState::kIdle, idle},       {RemoteState::kDisconnected, {}},
      {RemoteState::kPlaying, playing}, {RemoteState::kStopped, stopped},
      {RemoteState::kBusy, {}},         {RemoteState::kIdle, idle},
      {RemoteState::kNoTime, {}},  // shows the buttons of the disconnected state
  };
  for (const auto& c : cases) {
    Send(dlg, RemoteEvent::State(c.m_state));
    EXPECT_EQ(EnabledKeys(dlg), c.m_keys) << static_cast<int>(c.m_state);
  }
  // A larger state value leaves the buttons as they are and empties the title.
  Send(dlg, RemoteEvent::State(RemoteState::kIdle));
  Send(dlg, RemoteEvent::Title("title"));
  Send(dlg, RemoteEvent{RemoteCode::kState, 9, {}, {}});
  EXPECT_EQ(EnabledKeys(dlg), idle);
  EXPECT_EQ(dlg.TitleText(), QString());
  // A recording started: the buttons of mode 3.
  Send(dlg, RemoteEvent::RecordingStarted(60));
  EXPECT_EQ(EnabledKeys(dlg), stopped);
}

TEST_F(RemoteDlgTest, EventTable) {
  CRmtCtrlDlg dlg(&m_log);
  QSlider* slider = dlg.Slider();
  Send(dlg, RemoteEvent::State(RemoteState::kIdle));

  // Code 5: range, ticks and the time of 0 seconds.
  const std::pair<int, int> ticks[] = {{45, 1}, {60, 1}, {3000, 60}, {3600, 60}, {4000, 3600}};
  for (const auto& [duration, frequency] : ticks) {
    Send(dlg, RemoteEvent::Duration(static_cast<std::uint32_t>(duration)));
    EXPECT_EQ(slider->maximum(), duration);
    EXPECT_EQ(slider->tickInterval(), frequency) << duration;
    EXPECT_EQ(CRmtCtrlDlg::TickFrequency(duration), frequency);
    EXPECT_NE(slider->tickPosition(), QSlider::NoTicks);
    EXPECT_EQ(slider->value(), 0);
    EXPECT_EQ(dlg.TimeText(), QStringLiteral("00:00:00"));
  }
  // Code 6: the position is the value less one.
  Send(dlg, RemoteEvent::Position(61));
  EXPECT_EQ(slider->value(), 60);
  EXPECT_EQ(dlg.TimeText(), QStringLiteral("00:01:00"));
  Send(dlg, RemoteEvent::Position(3662));
  EXPECT_EQ(dlg.TimeText(), QStringLiteral("01:01:01"));
  Send(dlg, RemoteEvent::Position(-4));  // ignored
  EXPECT_EQ(slider->value(), 3661);
  // Code 2 with 5: no time, the buttons of the disconnected state.
  Send(dlg, RemoteEvent::State(RemoteState::kNoTime));
  EXPECT_EQ(dlg.TimeText(), QStringLiteral("--:--:--"));
  EXPECT_TRUE(EnabledKeys(dlg).empty());
  // Code 2 with 4 and with 1: the texts, no picture, an empty slider.
  Send(dlg, RemoteEvent::Thumbnail(QImage(8, 6, QImage::Format_RGB888)));
  EXPECT_FALSE(dlg.Picture().isNull());
  Send(dlg, RemoteEvent::State(RemoteState::kBusy));
  EXPECT_EQ(dlg.TitleText(), QString::fromUtf8("タビボとUSB通信中です"));
  EXPECT_TRUE(dlg.Picture().isNull());
  EXPECT_EQ(slider->maximum(), 1);
  EXPECT_EQ(slider->value(), 0);
  EXPECT_EQ(dlg.TimeText(), QStringLiteral("--:--:--"));
  Send(dlg, RemoteEvent::State(RemoteState::kDisconnected));
  EXPECT_EQ(dlg.TitleText(), QString::fromUtf8("タビボと接続されていません"));
  // Code 3: the title, given as CP932 bytes.
  Send(dlg, RemoteEvent::Title("01ch \x83\x5e\x83\x72"));
  EXPECT_EQ(dlg.TitleText(), QString::fromUtf8("01ch タビ"));
  // Code 4: a copy of the picture, or none.
  QImage picture(16, 12, QImage::Format_RGB888);
  picture.fill(Qt::red);
  Send(dlg, RemoteEvent::Thumbnail(picture));
  picture.fill(Qt::blue);
  EXPECT_EQ(dlg.Picture().pixelColor(3, 3), QColor(Qt::red));
  Send(dlg, RemoteEvent::Thumbnail(QImage()));
  EXPECT_TRUE(dlg.Picture().isNull());
  // Code 8: a recording of 90 seconds; positions do not move the slider while it runs.
  Send(dlg, RemoteEvent::RecordingStarted(90));
  EXPECT_TRUE(dlg.IsRecording());
  EXPECT_EQ(slider->maximum(), 90);
  EXPECT_EQ(slider->tickPosition(), QSlider::NoTicks);
  EXPECT_EQ(dlg.TimeText(), QStringLiteral("--:--:--"));
  Send(dlg, RemoteEvent::Position(30));
  EXPECT_EQ(slider->value(), 0);
  Send(dlg, RemoteEvent::RecordingStarted(0));
  EXPECT_EQ(slider->maximum(), 1);
  // State 0 ends playing and recording; code 7 changes nothing.
  Send(dlg, RemoteEvent::State(RemoteState::kPlaying));
  EXPECT_TRUE(dlg.IsPlaying());
  Send(dlg, RemoteEvent::State(RemoteState::kIdle));
  EXPECT_FALSE(dlg.IsPlaying());
  EXPECT_FALSE(dlg.IsRecording());
  Send(dlg, RemoteEvent::Failed());
  EXPECT_TRUE(m_log.Take().empty());
}

TEST_F(RemoteDlgTest, KeysPostTheirCommands) {
  CRmtCtrlDlg dlg(&m_log);
  Send(dlg, RemoteEvent::State(RemoteState::kPlaying));
  Send(dlg, RemoteEvent::Duration(200));
  dlg.Slider()->setValue(125);
  const std::pair<int, std::pair<int, int>> keys[] = {
      {kPlay, {3, 125}},      {kRecord, {2, 1}},        {kStop, {2, 2}},  {kRewind, {2, 4}},
      {kFastForward, {2, 5}}, {kPause, {2, 6}},         {kStill, {2, 7}}, {kSlow, {2, 8}},
      {kNextFile, {2, 9}},    {kPreviousFile, {2, 10}},
  };
  for (const auto& [id, command] : keys) {
    dlg.Button(id)->setEnabled(true);
    dlg.Button(id)->click();
    EXPECT_EQ(m_log.Take(), Commands{command}) << id;
  }
}

TEST_F(RemoteDlgTest, DragWhilePlayingPausesOnceAndSeeksOnceAtItsEnd) {
  CRmtCtrlDlg dlg(&m_log);
  Send(dlg, RemoteEvent::State(RemoteState::kPlaying));
  Send(dlg, RemoteEvent::Duration(300));
  QSlider* slider = dlg.Slider();
  slider->setSliderDown(true);
  for (int position : {10, 20, 30, 40}) slider->setSliderPosition(position);
  EXPECT_TRUE(dlg.IsDragging());
  EXPECT_EQ(dlg.TimeText(), QStringLiteral("00:00:40"));
  // Positions from the recorder do not move the slider under the user's hand.
  Send(dlg, RemoteEvent::Position(100));
  EXPECT_EQ(slider->sliderPosition(), 40);
  slider->setSliderDown(false);
  EXPECT_FALSE(dlg.IsDragging());
  EXPECT_EQ(m_log.Take(), (Commands{{2, 6}, {11, 40}}));

  // Clicks on the track and keys move the slider without seeking.
  slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
  slider->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_TRUE(m_log.Take().empty());
  // A drag while idle only moves the slider and its time.
  Send(dlg, RemoteEvent::State(RemoteState::kIdle));
  slider->setSliderDown(true);
  slider->setSliderPosition(125);
  slider->setSliderDown(false);
  EXPECT_EQ(dlg.TimeText(), QStringLiteral("00:02:05"));
  EXPECT_TRUE(m_log.Take().empty());
  // A real mouse drag on the handle does the same as above.
  Send(dlg, RemoteEvent::State(RemoteState::kPlaying));
  Send(dlg, RemoteEvent::Duration(300));
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  const QPoint start(3, slider->height() / 2);
  QTest::mousePress(slider, Qt::LeftButton, {}, start);
  QTest::mouseMove(slider, start + QPoint(40, 0));
  QTest::mouseMove(slider, start + QPoint(80, 0));
  QTest::mouseRelease(slider, Qt::LeftButton, {}, start + QPoint(80, 0));
  const Commands drag = m_log.Take();
  ASSERT_EQ(drag.size(), 2u);
  EXPECT_EQ(drag[0], std::make_pair(2, 6));
  EXPECT_EQ(drag[1].first, 11);
  EXPECT_GT(drag[1].second, 0);
}

TEST_F(RemoteDlgTest, PictureToggleWidensAndNarrowsTheWindowAndIsKept) {
  {
    CRmtCtrlDlg dlg(&m_log);
    const int width = dlg.width();
    QAbstractButton* toggle = dlg.Button(kPictureToggle);
    ASSERT_TRUE(toggle->isChecked());
    toggle->click();
    EXPECT_FALSE(dlg.ShowsPicture());
    EXPECT_EQ(dlg.width(), width - 160);
    toggle->click();
    EXPECT_EQ(dlg.width(), width);
    toggle->click();
    dlg.move(40, 50);
  }
  // The placement and the picture setting are in the profile for the next window.
  EXPECT_EQ(settings::kRemoteDispPic.Get(), 0);
  WindowPlacement stored;
  settings::kRemotePlacement.Read(stored, WindowPlacement{});
  EXPECT_EQ(stored.m_left, 40);
  EXPECT_EQ(stored.m_top, 50);
  CRmtCtrlDlg again(&m_log);
  EXPECT_FALSE(again.ShowsPicture());
  EXPECT_FALSE(again.Button(kPictureToggle)->isChecked());
  EXPECT_EQ(again.width(), stored.m_right - stored.m_left);
  EXPECT_EQ(again.x(), 40);
}

TEST_F(RemoteDlgTest, ClosingPostsTheWindowsEnd) {
  auto* dlg = new CRmtCtrlDlg(&m_log);
  dlg->show();
  QPointer<CRmtCtrlDlg> alive(dlg);
  dlg->Button(kClose)->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 5000));
  EXPECT_EQ(m_log.Take(), (Commands{{1, 0}}));
  QSettings store;
  EXPECT_TRUE(store.contains(QStringLiteral("RmtCtrl/rcNormalPosition.right")));
  EXPECT_TRUE(store.contains(QStringLiteral("RmtCtrl/DispPic")));
}

TEST_F(RemoteDlgTest, ThreadStartsNotifiesAndStops) {
  QWidget main_window;
  CRmtCtrlThread thread(&main_window);
  EXPECT_FALSE(thread.IsReady());
  EXPECT_FALSE(thread.IsRunning());
  ASSERT_TRUE(thread.Start());
  EXPECT_TRUE(thread.IsReady());
  EXPECT_TRUE(thread.IsRunning());
  ASSERT_NE(thread.Window(), nullptr);
  EXPECT_TRUE(thread.Window()->isVisible());
  thread.Notify(RemoteEvent::Title("abc"));
  EXPECT_EQ(thread.Window()->TitleText(), QStringLiteral("abc"));
  // The thread message 0x1400 ends the window before Stop returns.
  thread.Stop(true);
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_FALSE(thread.IsReady());
  thread.Notify(RemoteEvent::Title("nobody"));  // nothing to tell
  // Stop without waiting: the window goes when the message is delivered.
  ASSERT_TRUE(thread.Start());
  thread.Stop(false);
  EXPECT_TRUE(thread.IsRunning());
  QCoreApplication::sendPostedEvents(&thread, kWmAppRemoteQuit);
  EXPECT_FALSE(thread.IsRunning());
}

}  // namespace
