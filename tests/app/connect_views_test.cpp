// What a new user meets first, against an in-process virtual recorder: the picture retrieval
// after connecting keeps the event loop running and can be stopped, a failed refresh empties
// the views and bars, the empty views say how to connect, the list view fits its columns and
// keeps its horizontal position, the thumbnail view's selection shows and its pictures are
// scaled smoothly.

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "data_bar.h"
#include "dib_image.h"
#include "dib_static.h"
#include "file_info_dlg.h"
#include "free_space_bar.h"
#include "main_frame.h"
#include "qt_test_support.h"
#include "recorder_fixture.h"
#include "resource_ids.h"
#include "tavi_ctrl_app.h"
#include "tavi_ctrl_doc.h"
#include "tavi_index_view.h"
#include "tavi_list_view.h"
#include "thumbnail_entry.h"
#include "usb_target.h"

namespace {

const std::string kClip = std::string(TAVI_APP_FIXTURES) + "/clip.ts";

class ConnectViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    ClearSettings();
    sim::RecorderConfig config;
    config.m_commandObserver = [this](const sim::CommandRecord& command) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_codes.push_back(command.m_code);
    };
    m_recorder.Make(config);
  }

  void TearDown() override {
    if (m_app) {
      m_app->MainFrame()->close();
      m_app->Shutdown();
    }
    m_recorder.Stop();
  }

  void Import(int count) {
    for (int i = 1; i <= count; ++i) {
      ASSERT_TRUE(m_recorder.Import(kClip, "01ch 番組 " + std::to_string(i)));
    }
  }

  // The window at its default size, the recorder served.
  void Start() {
    ASSERT_GT(m_recorder.Serve(), 0);
    m_app = std::make_unique<CTaviCtrlApp>();
    ASSERT_TRUE(StartWithoutSplash(*m_app));
    QApplication::processEvents();
  }

  // Connects while `tick` runs on every turn of the event loop (a zero timer).
  bool ConnectWhile(const std::function<void()>& tick) {
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, tick);
    timer.start();
    const bool ok = Frame()->Commands().Execute(res::kConnect) && Doc()->IsConnected();
    timer.stop();
    QApplication::processEvents();
    return ok;
  }

  int Pictures() {
    int n = 0;
    for (int i = 0; i < Doc()->GetCount(); ++i) {
      n += Doc()->Thumbnails()[i].m_picture.IsPresent() ? 1 : 0;
    }
    return n;
  }

  int Commands(std::uint8_t code) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(std::count(m_codes.begin(), m_codes.end(), code));
  }

  static CFileInfoDlg* OpenRetrieval() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* dialog = qobject_cast<CFileInfoDlg*>(widget); dialog && dialog->isVisible()) {
        return dialog;
      }
    }
    return nullptr;
  }

  CMainFrame* Frame() const { return m_app->MainFrame(); }
  CTaviCtrlDoc* Doc() const { return m_app->Document(); }

  CMessageRecorder m_boxes;
  simtest::RecorderFixture m_recorder;
  std::unique_ptr<CTaviCtrlApp> m_app;
  std::mutex m_mutex;
  std::vector<std::uint8_t> m_codes;
};

constexpr std::uint8_t kReadHead = 0x82;
constexpr std::uint8_t kReadStored = 0x86;
constexpr std::uint8_t kWriteStored = 0x87;

TEST_F(ConnectViewsTest, RetrievalLetsTheEventLoopRunBetweenRecordings) {
  constexpr int kCount = 6;
  Import(kCount);
  Start();
  // On each turn: how many pictures have come, and what the dialog says meanwhile.
  std::set<int> seen;
  int paints = 0;
  int mismatches = 0;
  struct CPaintCounter final : QObject {
    int* m_paints = nullptr;
    bool eventFilter(QObject*, QEvent* event) override {
      *m_paints += event->type() == QEvent::Paint ? 1 : 0;
      return false;
    }
  } counter;
  counter.m_paints = &paints;
  QProgressBar* watched = nullptr;
  ASSERT_TRUE(ConnectWhile([&] {
    CFileInfoDlg* dialog = OpenRetrieval();
    if (dialog == nullptr) {
      return;
    }
    auto* bar = dialog->findChild<QProgressBar*>(QStringLiteral("1047"));
    if (bar != watched) {
      bar->installEventFilter(&counter);
      watched = bar;
    }
    const int done = Pictures();
    seen.insert(done);
    const QString text = dialog->findChild<QLabel*>(QStringLiteral("1046"))->text();
    if (done < kCount &&
        (bar->value() != done || text != CFileInfoDlg::ProgressText(kCount, done + 1))) {
      ++mismatches;
    }
  }));
  EXPECT_EQ(Pictures(), kCount);
  // Turns came between the recordings, not only before and after the whole run.
  int between = 0;
  for (int done : seen) {
    between += done > 0 && done < kCount ? 1 : 0;
  }
  EXPECT_GE(between, kCount - 2);
  EXPECT_EQ(mismatches, 0);
  EXPECT_GE(paints, kCount / 2);
  EXPECT_EQ(Commands(kReadStored), kCount);
  EXPECT_EQ(Commands(kWriteStored), kCount);
}

TEST_F(ConnectViewsTest, StoppingTheRetrievalEndsAfterTheCurrentRecording) {
  constexpr int kCount = 6;
  constexpr int kStopAt = 2;
  // The stop button, Escape and the close box stop it alike.
  const std::vector<std::function<void(CFileInfoDlg*)>> ways = {
      [](CFileInfoDlg* d) { d->findChild<QPushButton*>(QStringLiteral("Stop"))->click(); },
      [](CFileInfoDlg* d) { QTest::keyClick(d, Qt::Key_Escape); },
      [](CFileInfoDlg* d) { d->close(); },
  };
  Import(kCount);
  Start();
  for (std::size_t way = 0; way < ways.size(); ++way) {
    SCOPED_TRACE(way);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_codes.clear();
    }
    bool stopped = false;
    ASSERT_TRUE(ConnectWhile([&] {
      CFileInfoDlg* dialog = OpenRetrieval();
      if (dialog != nullptr && !stopped && Pictures() == kStopAt) {
        stopped = true;
        ways[way](dialog);
      }
    }));
    ASSERT_TRUE(stopped);
    // The connection goes on without the rest of the pictures.
    EXPECT_EQ(Doc()->GetCount(), kCount);
    EXPECT_EQ(Doc()->GetSelection(), 0);
    EXPECT_EQ(Frame()->ListView()->topLevelItemCount(), kCount);
    EXPECT_EQ(Pictures(), kStopAt);
    for (int i = kStopAt; i < kCount; ++i) {
      EXPECT_FALSE(Doc()->Thumbnails()[i].m_picture.IsPresent()) << i;
    }
    // The recorder was asked for the pictures of the first two only.
    EXPECT_EQ(Commands(kReadStored), kStopAt);
    if (way == 0) {
      // First run: the two were decoded and stored on the recorder, the others not.
      EXPECT_EQ(Commands(kReadHead), kStopAt);
      EXPECT_EQ(Commands(kWriteStored), kStopAt);
      const auto recordings = m_recorder->Recordings();
      int stored = 0;
      for (const sim::RecordingInfo& r : recordings) {
        stored += r.m_hasPicture ? 1 : 0;
      }
      EXPECT_EQ(stored, kStopAt);
    }
    ASSERT_TRUE(Frame()->Commands().Execute(res::kDisconnect));
  }
}

TEST_F(ConnectViewsTest, ARecorderThatFreezesDuringTheRetrievalLeavesTheWindowResponsive) {
  // A short transfer deadline, so that the test does not wait long.
  constexpr auto kDeadline = std::chrono::milliseconds(1000);
  constexpr int kCount = 4;
  Import(kCount);
  Start();
  UseUsbIpServer(m_recorder->Port(), kDeadline);
  // The picture of the second recording is asked for and never answered.
  m_recorder->FreezeAtCommand(kReadStored, 1);
  using Clock = std::chrono::steady_clock;
  Clock::time_point last = Clock::now();
  Clock::duration longest{};
  const auto start = Clock::now();
  EXPECT_TRUE(ConnectWhile([&] {
    const auto now = Clock::now();
    longest = std::max(longest, now - last);
    last = now;
  }));
  const auto took = Clock::now() - start;
  // The window stopped for one deadline (and the unlink's grace), not once per recording:
  // the recorder that does not answer is not asked again.
  EXPECT_LE(longest, kDeadline + std::chrono::milliseconds(1000));
  EXPECT_LE(took, kDeadline + std::chrono::milliseconds(3000));
  EXPECT_EQ(Doc()->GetCount(), kCount);
  EXPECT_EQ(Frame()->ListView()->topLevelItemCount(), kCount);
  EXPECT_EQ(Pictures(), 1);
  EXPECT_EQ(Commands(kReadStored), 2);
  // The window answers at once again.
  bool fired = false;
  QTimer::singleShot(0, [&] { fired = true; });
  const auto asked = Clock::now();
  while (!fired && Clock::now() - asked < std::chrono::seconds(5)) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_TRUE(fired);
  EXPECT_LE(Clock::now() - asked, std::chrono::milliseconds(500));
  // Thawed, the recorder takes a new connection and still holds its recordings, one picture
  // stored.
  ASSERT_TRUE(Frame()->Commands().Execute(res::kDisconnect));
  m_recorder->Thaw();
  EXPECT_TRUE(ConnectWhile([] {}));
  EXPECT_EQ(Doc()->GetCount(), kCount);
  EXPECT_EQ(Pictures(), kCount);
  EXPECT_EQ(m_recorder->Recordings().size(), static_cast<std::size_t>(kCount));
}

TEST_F(ConnectViewsTest, FailedRefreshLeavesTheViewsAndBarsEmpty) {
  Import(3);
  Start();
  ASSERT_TRUE(ConnectWhile([] {}));
  ASSERT_EQ(Frame()->ListView()->topLevelItemCount(), 3);
  ASSERT_FALSE(Frame()->DataBar()->Text().isEmpty());
  ASSERT_FALSE(Frame()->FreeSpaceBar()->Text().isEmpty());
  // The catalogue read of the refresh loses the connection.
  m_recorder->DropConnectionAfter(0);
  EXPECT_TRUE(Frame()->Commands().Execute(res::kRefresh));
  QApplication::processEvents();
  ASSERT_EQ(m_boxes.Boxes().size(), 1u);
  EXPECT_EQ(m_boxes.Boxes()[0].m_textId, 28719);
  EXPECT_EQ(Doc()->GetCount(), 0);
  EXPECT_EQ(Frame()->ListView()->topLevelItemCount(), 0);
  EXPECT_EQ(Frame()->IndexView()->Layout().m_rows, 0);
  EXPECT_EQ(Frame()->IndexView()->verticalScrollBar()->maximum(), 0);
  EXPECT_TRUE(Frame()->DataBar()->Text().isEmpty());
  EXPECT_TRUE(Frame()->FreeSpaceBar()->Text().isEmpty());
}

// Whether a view's viewport shows anything but its ground.
bool ShowsSomething(QWidget* viewport) {
  const QImage image = viewport->grab().toImage();
  const QRgb ground = image.pixel(1, 1);
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) {
      if (image.pixel(x, y) != ground) {
        return true;
      }
    }
  }
  return false;
}

TEST_F(ConnectViewsTest, EmptyViewsSayHowToConnectUntilConnected) {
  Start();
  EXPECT_TRUE(ShowsSomething(Frame()->IndexView()->viewport()));
  Frame()->SwitchView();
  EXPECT_TRUE(ShowsSomething(Frame()->ListView()->viewport()));
  EXPECT_TRUE(ConnectWhile([] {}));  // a recorder without recordings
  EXPECT_FALSE(ShowsSomething(Frame()->ListView()->viewport()));
  Frame()->SwitchView();
  EXPECT_FALSE(ShowsSomething(Frame()->IndexView()->viewport()));
}

TEST_F(ConnectViewsTest, ListViewFitsItsColumnsAndKeepsItsHorizontalPositionWhenSorted) {
  Import(12);
  Start();
  ASSERT_TRUE(ConnectWhile([] {}));
  Frame()->SwitchView();
  QApplication::processEvents();
  CTaviListView* list = Frame()->ListView();
  // The default window size: all six columns in view.
  EXPECT_EQ(Frame()->frameGeometry().size(), QSize(800, 550));
  int widths = 0;
  for (int c = 0; c < 6; ++c) {
    widths += list->columnWidth(c);
  }
  EXPECT_LE(widths, list->viewport()->width());
  EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
  // A narrow window needs the scroll bar; sorting and moving the selection keep its place.
  Frame()->resize(520, Frame()->height());
  QApplication::processEvents();
  QScrollBar* scroll = list->horizontalScrollBar();
  ASSERT_GT(scroll->maximum(), 0);
  scroll->setValue(scroll->maximum());
  const int scrolled = scroll->value();
  emit list->header()->sectionClicked(3);
  EXPECT_EQ(Doc()->Settings().m_sortMode, 3);
  EXPECT_EQ(scroll->value(), scrolled);
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(Doc()->GetSelection(), 1);
  EXPECT_EQ(scroll->value(), scrolled);
}

TEST_F(ConnectViewsTest, ThumbnailSelectionShowsInTheSelectionColour) {
  Import(3);
  Start();
  ASSERT_TRUE(ConnectWhile([] {}));
  CTaviIndexView* view = Frame()->IndexView();
  ASSERT_EQ(Doc()->GetSelection(), 0);
  const QImage image = view->viewport()->grab().toImage();
  const QColor highlight = view->palette().color(QPalette::Highlight);
  const auto ring = [&](int index) {
    const IndexRect p = view->Layout().Picture(index);
    return image.pixelColor((p.m_left + p.m_right) / 2, p.m_top - 2);
  };
  EXPECT_EQ(ring(0), highlight);
  EXPECT_EQ(ring(1), QColor(Qt::white));
  Doc()->Select(1);
  const QImage after = view->viewport()->grab().toImage();
  const IndexRect p = view->Layout().Picture(1);
  EXPECT_EQ(after.pixelColor((p.m_left + p.m_right) / 2, p.m_top - 2), highlight);
}

TEST(DibDrawing, APictureMadeSmallerIsAveragedNotSampled) {
  TestApp();
  // A picture of the decoder's size in one-pixel black and white stripes, at the two larger
  // thumbnail sizes: averaged, every pixel comes out a middle grey; sampled, they would be
  // black or white in bands.
  constexpr int kWidth = 360;
  constexpr int kHeight = 240;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(kWidth * kHeight * 3));
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const unsigned char v = (x + y) % 2 == 0 ? 255 : 0;
      for (int c = 0; c < 3; ++c) {
        pixels[static_cast<std::size_t>((y * kWidth + x) * 3 + c)] = v;
      }
    }
  }
  DibImage picture;
  ASSERT_TRUE(picture.Create(kWidth, kHeight, pixels.data(), 0));
  picture.SetStretch(true);
  for (const QSize size : {QSize(160, 120), QSize(200, 150)}) {
    QImage target(size, QImage::Format_RGB32);
    target.fill(Qt::red);
    QPainter painter(&target);
    DrawDibImage(painter, picture, QRect(QPoint(0, 0), size));
    painter.end();
    int worst = 0;
    for (int y = 0; y < size.height(); ++y) {
      for (int x = 0; x < size.width(); ++x) {
        const QColor c = target.pixelColor(x, y);
        worst = std::max(
            {worst, std::abs(c.red() - 128), std::abs(c.green() - 128), std::abs(c.blue() - 128)});
      }
    }
    EXPECT_LE(worst, 40) << size.width();
  }
}

}  // namespace
