// The window against an in-process virtual recorder: connecting with 0, 1 and 12 recordings,
// disconnecting, refreshing, sorting, switching views, selecting with the mouse and the
// keyboard in both views, dropping files and fetching the recordings' pictures.

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app_events.h"
#include "app_settings.h"
#include "catalogue_sort.h"
#include "cp932.h"
#include "data_bar.h"
#include "dib_static.h"
#include "display_format.h"
#include "file_info_dlg.h"
#include "free_space_bar.h"
#include "main_frame.h"
#include "menus.h"
#include "qt_test_support.h"
#include "read_recording_picture.h"
#include "recorder_fixture.h"
#include "resource_ids.h"
#include "tavi_ctrl_app.h"
#include "tavi_ctrl_doc.h"
#include "tavi_index_view.h"
#include "tavi_list_view.h"
#include "view_host.h"

namespace {

const std::string kFixtures = TAVI_APP_FIXTURES;

// Hears every hint of the document.
class CHintLog final : public CDocObserver {
 public:
  // Hints are kept in order of arrival and pile up until a test clears them, so a test that wants
  // the hints of one step empties the list just before it.
  void OnDocUpdate(UpdateHint hint) override { m_hints.push_back(hint); }
  std::vector<UpdateHint> m_hints;
};

// A test imports its recordings, calls Start and then Connect, in that order: Start serves the
// recorder and creates m_app, which Frame and Doc dereference. Import also works while the window
// is connected, which the refresh test uses to change the recorder behind the document's back.
class RecorderWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    ClearSettings();
    sim::RecorderConfig config;
    // Far smaller than the file system under the store, so that the free space is the disk's
    // own and does not move between two reads with whatever else the machine writes.
    config.m_diskSize = 2'000'000'000;
    config.m_trace = true;
    // The sink runs whenever the recorder traces a line, so it takes the same mutex as
    // CountCommands and ClearTrace.
    config.m_traceSink = [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(m_traceMutex);
      m_trace.push_back(line);
    };
    m_recorder.Make(config);
  }

  void TearDown() override {
    // Null when a test ended before Start. The window goes first, while the recorder is still
    // there to answer it.
    if (m_app) {
      m_app->MainFrame()->close();
      m_app->Shutdown();
    }
    m_recorder->Stop();
  }

  // Recordings "01ch 番組 N" from 1 up, a minute apart in reverse order, every third locked.
  void Import(int count, int first = 1) {
    for (int i = first; i < first + count; ++i) {
      sim::ImportOptions clip;
      clip.m_path = kFixtures + "/clip.ts";
      clip.m_titleUtf8 = "01ch 番組 " + std::to_string(i);
      // A higher number means an older recording: number 1 is dated 1199999940 and number 2 is
      // dated 1199999880. The date sort and date range tests depend on this.
      clip.m_recordedAt = 1200000000u - static_cast<std::uint32_t>(i) * 60u;
      // Numbers 3, 6, 9 and 12 are the locked ones.
      clip.m_locked = i % 3 == 0;
      ASSERT_TRUE(m_recorder.Import(clip));
    }
  }

  void Start() {
    ASSERT_GT(m_recorder.Serve(), 0);
    m_app = std::make_unique<CTaviCtrlApp>();
    ASSERT_TRUE(StartTestWindow(*m_app));
    // Added once the window is up, so hints sent during start-up are not in the log.
    Doc()->AddObserver(&m_hintLog);
  }

  bool Connect() {
    // The command having run is not enough; the document must also report the connection. Pending
    // events are then handled, so the views are up to date when the test looks at them.
    const bool ok = Frame()->Commands().Execute(res::kConnect) && Doc()->IsConnected();
    QApplication::processEvents();
    return ok;
  }

  int CountCommands(const char* code) {
    std::lock_guard<std::mutex> lock(m_traceMutex);
    int n = 0;
    for (const std::string& line : m_trace) {
      // Searching backwards from position 0 can match only at the start of the line, which makes
      // this a prefix test. For "0x82" it counts the lines that begin with "cmd 0x82", not those
      // that mention the code further on.
      n += line.rfind(std::string("cmd ") + code, 0) == 0 ? 1 : 0;
    }
    return n;
  }
  void ClearTrace() {
    std::lock_guard<std::mutex> lock(m_traceMutex);
    m_trace.clear();
  }

  CMainFrame* Frame() const { return m_app->MainFrame(); }
  CTaviCtrlDoc* Doc() const { return m_app->Document(); }
  QString ListCell(int row, int column) const {
    QTreeWidgetItem* item = Frame()->ListView()->topLevelItem(row);
    // A row that does not exist reads as an empty string, so a missing row fails the comparison
    // instead of crashing the test.
    return item != nullptr ? item->text(column) : QString();
  }
  QPoint CellCentre(int index) const {
    CTaviIndexView* view = Frame()->IndexView();
    // The layout works in coordinates of the whole scrolled content, while mouse events want
    // viewport coordinates, hence the subtraction. A picture from 100 to 460 with the view
    // scrolled by 50 gives (100 + 460) / 2 - 50 = 230.
    const IndexRect r = view->Layout().Picture(index);
    return QPoint((r.m_left + r.m_right) / 2 - view->horizontalScrollBar()->value(),
                  (r.m_top + r.m_bottom) / 2 - view->verticalScrollBar()->value());
  }

  // Boxes are answered, never shown; a test that expects one installs its own recorder.
  CMessageRecorder m_anyBoxes;
  simtest::RecorderFixture m_recorder;
  RemoteRecord m_remote;  // outlives the window's remote controllers
  std::unique_ptr<CTaviCtrlApp> m_app;
  CHintLog m_hintLog;
  std::mutex m_traceMutex;
  std::vector<std::string> m_trace;
};

TEST_F(RecorderWindowTest, ConnectWithoutRecordings) {
  Start();
  ASSERT_TRUE(Connect());
  EXPECT_EQ(Doc()->GetCount(), 0);
  // With an empty catalogue there is no current recording, which the document reports as -1.
  EXPECT_EQ(Doc()->GetSelection(), -1);
  EXPECT_EQ(Frame()->ListView()->topLevelItemCount(), 0);
  EXPECT_EQ(Frame()->DataBar()->Text(), QString());
  const double free_kib = static_cast<double>(Doc()->GetFreeSpace());
  // The expected text comes from the document's own figure, so this checks that the bar follows
  // the document. The next check makes sure that the figure is not simply zero.
  EXPECT_EQ(Frame()->FreeSpaceBar()->Text().toStdString(),
            ToDisplayLines(FormatFreeSpace(free_kib)));
  EXPECT_GT(free_kib, 0);
  EXPECT_NE(std::find(m_hintLog.m_hints.begin(), m_hintLog.m_hints.end(), UpdateHint::kConnected),
            m_hintLog.m_hints.end());
  // Connected: connect is off, disconnect and refresh on, receive off without recordings.
  CCommandTable& commands = Frame()->Commands();
  EXPECT_FALSE(commands.State(res::kConnect).m_enabled);
  EXPECT_TRUE(commands.State(res::kDisconnect).m_enabled);
  EXPECT_TRUE(commands.State(res::kRefresh).m_enabled);
  EXPECT_FALSE(commands.State(res::kReceive).m_enabled);
}

TEST_F(RecorderWindowTest, ConnectWithOneRecordingSelectsIt) {
  Import(1);
  Start();
  ASSERT_TRUE(Connect());
  ASSERT_EQ(Doc()->GetCount(), 1);
  EXPECT_EQ(Doc()->GetSelection(), 0);
  EXPECT_EQ(Doc()->GetGeneration(), 3);
  EXPECT_EQ(Doc()->GetMaxFiles(), 200);
  ASSERT_EQ(Frame()->ListView()->topLevelItemCount(), 1);
  const CatalogueEntry& record = *Doc()->Record(0);
  // The number is padded on the left to three places.
  EXPECT_EQ(ListCell(0, 0), QStringLiteral("  1"));
  // The lock column stays empty because number 1 is not a multiple of three and was imported
  // unlocked.
  EXPECT_EQ(ListCell(0, 1), QString());
  EXPECT_EQ(ListCell(0, 2), QString::fromUtf8("01ch 番組 1"));
  EXPECT_EQ(ListCell(0, 3).toStdString(), FormatListDate(record.m_recordedAt));
  EXPECT_EQ(ListCell(0, 4).toStdString(), FormatListDuration(record.m_duration));
  EXPECT_EQ(ListCell(0, 5), QString::number(record.m_bitRate));
  EXPECT_TRUE(Frame()->ListView()->topLevelItem(0)->isSelected());
  const QString data = Frame()->DataBar()->Text();
  EXPECT_TRUE(data.startsWith(QString::fromUtf8("No.   1\r\nTitle : 01ch 番組 1\r\nDate : ")));
  // The bar must show exactly what DetailsText builds for the selected index. The check above pins
  // the beginning of that text literally, so an error in DetailsText itself would show there too.
  EXPECT_EQ(data, CDataBar::DetailsText(*Doc(), 0));
  EXPECT_TRUE(Frame()->Commands().State(res::kReceive).m_enabled);
  EXPECT_FALSE(Frame()->Commands().State(res::kJoin).m_enabled);  // needs two
}

TEST_F(RecorderWindowTest, ConnectWithTwelveRecordingsAndDisconnect) {
  Import(12);
  Start();
  ASSERT_TRUE(Connect());
  ASSERT_EQ(Doc()->GetCount(), 12);
  EXPECT_EQ(Doc()->GetSelection(), 0);
  ASSERT_EQ(Frame()->ListView()->topLevelItemCount(), 12);
  for (int row = 0; row < 12; ++row) {
    const CatalogueEntry& record = *Doc()->Record(row);
    // The rows must be in the document's order, as the row number doubles as the catalogue index
    // throughout these tests.
    EXPECT_EQ(Frame()->ListView()->topLevelItem(row)->text(2), TitleText(record.m_title));
    EXPECT_EQ(ListCell(row, 1), record.m_locked != 0 ? QString::fromUtf8("○") : QString());
    // Width 3 aligns one and two digit numbers: row 0 gives two spaces and 1, row 11 gives one
    // space and 12.
    EXPECT_EQ(ListCell(row, 0), QStringLiteral("%1").arg(row + 1, 3));
  }
  for (int i = 0; i < 12; ++i) {
    // The test never asks for a picture; connecting has to have fetched all twelve already.
    EXPECT_TRUE(Doc()->ThumbnailFor(i)->m_picture.IsValid()) << i;
  }
  EXPECT_EQ(CFileInfoDlg::ProgressText(12, 3),
            QString::fromUtf8("現在，12個のファイル中，3番目のﾌｧｲﾙ情報を取得しています..."));

  // Emptied here so that the comparison below is exact: a disconnection must send one hint and
  // nothing besides it.
  m_hintLog.m_hints.clear();
  EXPECT_TRUE(Frame()->Commands().Execute(res::kDisconnect));
  EXPECT_FALSE(Doc()->IsConnected());
  EXPECT_EQ(m_hintLog.m_hints, std::vector<UpdateHint>{UpdateHint::kDisconnected});
  // A disconnection empties the document as well as the list and both bars, so nothing of the old
  // recorder stays visible.
  EXPECT_EQ(Doc()->GetCount(), 0);
  EXPECT_EQ(Frame()->ListView()->topLevelItemCount(), 0);
  EXPECT_EQ(Frame()->DataBar()->Text(), QString());
  EXPECT_EQ(Frame()->FreeSpaceBar()->Text(), QString());
  EXPECT_TRUE(Frame()->Commands().State(res::kConnect).m_enabled);
  EXPECT_FALSE(Frame()->Commands().State(res::kLock).m_enabled);
  // And connect again.
  ASSERT_TRUE(Connect());
  EXPECT_EQ(Doc()->GetCount(), 12);
}

TEST_F(RecorderWindowTest, RefreshReadsWhatChangedOnTheRecorder) {
  Import(2);
  Start();
  ASSERT_TRUE(Connect());
  ASSERT_EQ(Doc()->GetCount(), 2);
  // One more recording, starting at number 3, is put on the recorder while the window is
  // connected. Its title therefore differs from the two that are already there.
  Import(1, 3);
  // The first connection has already logged kConnected. Without clearing, the search at the end
  // would succeed even if the refresh sent nothing.
  m_hintLog.m_hints.clear();
  EXPECT_TRUE(Frame()->Commands().Execute(res::kRefresh));
  EXPECT_EQ(Doc()->GetCount(), 3);
  EXPECT_EQ(Doc()->GetSelection(), 0);
  EXPECT_EQ(Frame()->ListView()->topLevelItemCount(), 3);
  EXPECT_NE(std::find(m_hintLog.m_hints.begin(), m_hintLog.m_hints.end(), UpdateHint::kConnected),
            m_hintLog.m_hints.end());
}

TEST_F(RecorderWindowTest, ColumnClicksSortAndAreStored) {
  Import(6);
  Start();
  ASSERT_TRUE(Connect());
  // A copy, because sorting rearranges the document's own array and would change the reference
  // along with it.
  std::vector<CatalogueEntry> before(Doc()->Catalogue(), Doc()->Catalogue() + 6);
  QHeaderView* header = Frame()->ListView()->header();
  // The number column has no order of its own: a click on it must leave the recordings where they
  // are and store mode 0.
  emit header->sectionClicked(0);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Doc()->Record(i)->m_title, before[static_cast<std::size_t>(i)].m_title);
  }
  EXPECT_EQ(Doc()->Settings().m_sortMode, 0);
  for (int column = 1; column <= 5; ++column) {
    // The title is remembered and not the index, since the sort may move the selected recording to
    // another row.
    const std::string selected = Doc()->Record(Doc()->GetSelection())->m_title;
    // The expected order is the present one put through SortCatalogue. It has to start from the
    // present order, not from `before`, so that recordings with equal keys are arranged from the
    // same starting point as in the document. The test thus checks that a click reaches the right
    // column and direction; the order itself is checked further down.
    std::vector<CatalogueEntry> expected(Doc()->Catalogue(), Doc()->Catalogue() + 6);
    SortCatalogue(expected.data(), 6, column, true);
    emit header->sectionClicked(column);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(Doc()->Record(i)->m_title, expected[static_cast<std::size_t>(i)].m_title) << column;
      EXPECT_EQ(ListCell(i, 2), TitleText(expected[static_cast<std::size_t>(i)].m_title));
    }
    EXPECT_EQ(Doc()->Record(Doc()->GetSelection())->m_title, selected);  // the selection follows
    EXPECT_EQ(Doc()->Settings().m_sortMode, column);
    // Each column is clicked for the first time in a row here, and that has to sort upwards.
    EXPECT_EQ(Doc()->Settings().m_sortAscend, 1);
  }
  // Lock first: the locked recordings (3 and 6) lead.
  emit header->sectionClicked(1);
  // Two locked recordings out of six, so rows 0 and 1 are locked and row 2 is the first that is
  // not.
  EXPECT_NE(Doc()->Record(0)->m_locked, 0u);
  EXPECT_NE(Doc()->Record(1)->m_locked, 0u);
  EXPECT_EQ(Doc()->Record(2)->m_locked, 0u);
  // Date ascending: the recording made last in this set ("1") comes last.
  emit header->sectionClicked(3);
  // Number 1 has the latest date, 1199999940 against 1199999640 for number 6, and so takes the
  // last row.
  EXPECT_EQ(TitleText(Doc()->Record(5)->m_title), QString::fromUtf8("01ch 番組 1"));
}

TEST_F(RecorderWindowTest, ViewSwitchKeepsTheSelection) {
  Import(5);
  Start();
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(Doc()->Select(3));
  // The thumbnail view is the active one after the start, so the first switch leads to the list
  // and the second one back.
  Frame()->Commands().Execute(res::kViewSwitch);
  EXPECT_EQ(Frame()->ActiveView(), Frame()->ListView());
  EXPECT_TRUE(Frame()->ListView()->topLevelItem(3)->isSelected());
  Frame()->Commands().Execute(res::kViewSwitch);
  EXPECT_EQ(Frame()->ActiveView(), Frame()->IndexView());
  EXPECT_EQ(Doc()->GetSelection(), 3);
  // The thumbnail view keeps a current cell of its own, which must agree with the document after
  // the round trip.
  EXPECT_EQ(Frame()->IndexView()->CurrentCell(), 3);
}

TEST_F(RecorderWindowTest, MouseAndKeysInTheThumbnailView) {
  Import(7);
  Start();
  ASSERT_TRUE(Connect());
  CTaviIndexView* view = Frame()->IndexView();
  const int columns = view->Layout().m_columns;
  // Left and Right need a neighbour in the same row. Down from cell 1 goes to 1 + columns, for
  // example 4 with three columns; the seven recordings leave room for that with up to five
  // columns.
  ASSERT_GE(columns, 2);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, CellCentre(1));
  EXPECT_EQ(Doc()->GetSelection(), 1);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(5, 5));  // beside the pictures
  // The click hit no picture and must not clear or move the selection.
  EXPECT_EQ(Doc()->GetSelection(), 1);
  QTest::keyClick(view, Qt::Key_Right);
  EXPECT_EQ(Doc()->GetSelection(), 2);
  QTest::keyClick(view, Qt::Key_Left);
  EXPECT_EQ(Doc()->GetSelection(), 1);
  QTest::keyClick(view, Qt::Key_Down);
  EXPECT_EQ(Doc()->GetSelection(), 1 + columns);
  QTest::keyClick(view, Qt::Key_Up);
  EXPECT_EQ(Doc()->GetSelection(), 1);
  Doc()->Select(6);
  QTest::keyClick(view, Qt::Key_Right);  // past the last recording
  EXPECT_EQ(Doc()->GetSelection(), 6);
  // Hovering a picture shows it in the DATA bar; leaving the pictures goes back to the selection.
  QTest::mouseMove(view->viewport(), CellCentre(2));
  EXPECT_EQ(Doc()->GetHover(), 2);
  EXPECT_EQ(Frame()->DataBar()->Text(), CDataBar::DetailsText(*Doc(), 2));
  // The busy recorder takes no clicks.
  Doc()->SetBusy(true);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, CellCentre(0));
  // The click was on cell 0, so an unchanged 6 shows that it was ignored and not merely repeated.
  EXPECT_EQ(Doc()->GetSelection(), 6);
  Doc()->SetBusy(false);
  // Size commands: larger up to 5, smaller down to 1.
  for (int i = 0; i < 4; ++i) {
    Frame()->Commands().Execute(res::kLarger);
  }
  EXPECT_EQ(view->SizeIndex(), 5);
  // At either end of the range the command that would go further is switched off, here and for the
  // smaller size below.
  EXPECT_FALSE(Frame()->Commands().State(res::kLarger).m_enabled);
  EXPECT_TRUE(Frame()->Commands().State(res::kSize5).m_checked);
  Frame()->Commands().Execute(res::kSize1);
  EXPECT_EQ(view->SizeIndex(), 1);
  EXPECT_FALSE(Frame()->Commands().State(res::kSmaller).m_enabled);
}

TEST_F(RecorderWindowTest, MouseAndKeysInTheListView) {
  Import(30);
  Start();
  ASSERT_TRUE(Connect());
  Frame()->Commands().Execute(res::kViewSwitch);
  QApplication::processEvents();
  CTaviListView* view = Frame()->ListView();
  view->setFocus();
  // The rectangle is in viewport coordinates, so its centre can be clicked directly.
  const QRect row2 = view->visualItemRect(view->topLevelItem(2));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row2.center());
  EXPECT_EQ(Doc()->GetSelection(), 2);
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, row2.center());
  QTest::keyClick(view, Qt::Key_Down);
  EXPECT_EQ(Doc()->GetSelection(), 3);
  QTest::keyClick(view, Qt::Key_Up);
  EXPECT_EQ(Doc()->GetSelection(), 2);
  // Page Down moves the highlight only.
  const QString data = Frame()->DataBar()->Text();
  QTest::keyClick(view, Qt::Key_PageDown);
  EXPECT_EQ(Doc()->GetSelection(), 2);
  EXPECT_EQ(Frame()->DataBar()->Text(), data);
  // The list's highlight has moved on while the document's selection and the DATA bar stayed. The
  // two are separate, and only the arrow keys and clicks tested above carry the document along.
  EXPECT_NE(view->currentItem(), view->topLevelItem(2));
  // A click below the last row does nothing.
  Doc()->Select(29);
  const QRect last = view->visualItemRect(view->topLevelItem(29));
  // The click needs empty space under the last row. With the row ending at 500 the viewport must
  // be more than 510 high; in a smaller window there is nothing to click and the check is left
  // out.
  if (last.bottom() + 10 < view->viewport()->height()) {
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(10, last.bottom() + 8));
    EXPECT_EQ(Doc()->GetSelection(), 29);
  }
}

TEST_F(RecorderWindowTest, DropOfOneM2tFileAsksToSendIt) {
  Import(1);
  Start();
  ASSERT_TRUE(Connect());
  // Builds a drag of the given files and hands it straight to the widget. The result tells whether
  // the view would take the drop. The mime data lives on the stack, which is enough because
  // sendEvent returns only after the event was handled.
  const auto drag = [](QWidget* target, const QStringList& files) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& file : files) {
      urls << QUrl::fromLocalFile(file);
    }
    data.setUrls(urls);
    QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
    return event.isAccepted();
  };
  for (QWidget* view : {static_cast<QWidget*>(Frame()->IndexView()->viewport()),
                        static_cast<QWidget*>(Frame()->ListView()->viewport())}) {
    // The extension is compared without regard to case. Another type is refused, and so are two
    // files together, even when both have the right type.
    EXPECT_TRUE(drag(view, {QStringLiteral("/tmp/x.M2T")}));
    EXPECT_FALSE(drag(view, {QStringLiteral("/tmp/x.mpg")}));
    EXPECT_FALSE(drag(view, {QStringLiteral("/tmp/x.m2t"), QStringLiteral("/tmp/y.m2t")}));
  }
  // Answers No, so that the drop ends with the question and no transfer starts.
  CMessageRecorder boxes(MessageResult::kNo);
  Frame()->DropFiles({QStringLiteral("/tmp/x.M2T")});
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  // The question names the file without its folder and keeps the case in which it was given.
  EXPECT_EQ(boxes.Boxes()[0].m_text, QString::fromUtf8("\"x.M2T\"をタビボへ送信して宜しいですか?"));
  EXPECT_EQ(boxes.Boxes()[0].m_caption, QString::fromUtf8("確認"));
  EXPECT_EQ(boxes.Boxes()[0].m_icon, MessageIcon::kQuestion);
}

TEST_F(RecorderWindowTest, PicturesAreDecodedOnceAndThenTakenFromTheRecorder) {
  Import(2);
  Start();
  ASSERT_TRUE(Connect());
  // On the first connection both commands go out once for each recording.
  EXPECT_EQ(CountCommands("0x82"), 2);
  EXPECT_EQ(CountCommands("0x87"), 2);
  const DibImage& first = Doc()->ThumbnailFor(0)->m_picture;
  ASSERT_TRUE(first.IsValid());
  EXPECT_EQ(first.Width(), 360);
  EXPECT_EQ(first.Height(), 240);
  // The pixels are copied out before the refresh, because the refresh may replace the contents of
  // the cache that `first` refers to.
  const std::vector<std::uint8_t> pixels(first.Bits(), first.Bits() + first.ImageSize());
  // From here on only the commands of the refresh are counted: one 0x86 for each recording and
  // none of the two commands seen before.
  ClearTrace();
  EXPECT_TRUE(Frame()->Commands().Execute(res::kRefresh));
  EXPECT_EQ(CountCommands("0x86"), 2);
  EXPECT_EQ(CountCommands("0x82"), 0);
  EXPECT_EQ(CountCommands("0x87"), 0);
  const DibImage& again = Doc()->ThumbnailFor(0)->m_picture;
  ASSERT_TRUE(again.IsValid());
  // The picture read back must equal the one decoded earlier byte for byte, so storing it on the
  // recorder loses nothing.
  EXPECT_EQ(std::vector<std::uint8_t>(again.Bits(), again.Bits() + again.ImageSize()), pixels);
}

TEST_F(RecorderWindowTest, UndecodableRecordingShowsOneBlackPixelAndStoresAZeroPicture) {
  sim::ImportOptions clip;
  clip.m_path = kFixtures + "/novideo.ts";
  clip.m_titleUtf8 = "in-S 音声のみ";
  ASSERT_TRUE(m_recorder.Import(clip));
  Start();
  ASSERT_TRUE(Connect());
  const DibImage& picture = Doc()->ThumbnailFor(0)->m_picture;
  ASSERT_TRUE(picture.IsValid());
  EXPECT_EQ(picture.Width(), 1);
  EXPECT_EQ(picture.Height(), 1);
  // The OR of the three colour bytes is zero only if each of them is zero, which is black.
  EXPECT_EQ(picture.Bits()[0] | picture.Bits()[1] | picture.Bits()[2], 0);
  // A picture is stored even though none could be decoded, and this is what spares the next
  // retrieval the attempt.
  EXPECT_EQ(CountCommands("0x87"), 1);
  // Filled with 0xFF beforehand, so the zeros checked below must have been read from the recorder
  // and cannot be left over from the buffer.
  std::vector<std::uint8_t> stored(kStoredPictureSize, 0xFF);
  ASSERT_EQ(Doc()->Link().ReadStoredFile(stored.data(), stored.size(), Doc()->Record(0)->m_title),
            0);
  EXPECT_EQ(stored[0] | stored[1] | stored[2] | stored[3], 0);  // width 0
  // The next retrieval finds the stored zero picture and again shows one black pixel.
  ClearTrace();
  EXPECT_TRUE(Frame()->Commands().Execute(res::kRefresh));
  // No 0x82 this time: the stored zero picture counts as an answer, and the recording is not read
  // again to try decoding it.
  EXPECT_EQ(CountCommands("0x82"), 0);
  EXPECT_EQ(Doc()->ThumbnailFor(0)->m_picture.Width(), 1);
}

// A multi-file receive window that takes every title.
class CTakeAll final : public CMultiReceiveTarget {
 public:
  // Returning true accepts the title, so m_titles mirrors the ticks. A title that is unticked
  // leaves it again through RemoveTitle.
  bool OfferTitle(const std::string& title, std::uint32_t, std::uint32_t) override {
    m_titles.push_back(title);
    return true;
  }
  void RemoveTitle(const std::string& title) override {
    m_titles.erase(std::find(m_titles.begin(), m_titles.end(), title));
  }
  void CloseWindow() override { m_closed = true; }
  void SetBulkAdd(bool) override {}
  void ResetLastAnswer() override {}
  std::vector<std::string> m_titles;
  bool m_closed = false;
};

TEST_F(RecorderWindowTest, MultiSelectionTicksWithClicksSpaceAndCtrlA) {
  Import(4);
  Start();
  ASSERT_TRUE(Connect());
  CTakeAll window;
  // The window is set before the mode is switched on, as ticking offers the titles to it.
  Doc()->SetMultiReceiveWindow(&window);
  Doc()->SetMultiMode(true);
  CTaviIndexView* view = Frame()->IndexView();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, CellCentre(2));
  std::vector<int> ticked;
  Doc()->GetMultiIndices(ticked);
  EXPECT_EQ(ticked, std::vector<int>{2});
  EXPECT_EQ(view->CurrentCell(), 2);
  QTest::keyClick(view, Qt::Key_Right);  // moves the current recording only
  EXPECT_EQ(view->CurrentCell(), 3);
  QTest::keyClick(view, Qt::Key_Space);
  Doc()->GetMultiIndices(ticked);
  EXPECT_EQ(ticked, (std::vector<int>{2, 3}));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, CellCentre(2));  // untick
  Doc()->GetMultiIndices(ticked);
  EXPECT_EQ(ticked, std::vector<int>{3});
  // Two titles were offered and one was taken back, so the window has followed the untick as well.
  EXPECT_EQ(window.m_titles.size(), 1u);
  // Most commands are off in this mode; Ctrl+A ticks the rest.
  EXPECT_FALSE(Frame()->Commands().State(res::kReceive).m_enabled);
  EXPECT_TRUE(Frame()->Commands().Execute(res::kSelectAll));
  Doc()->GetMultiIndices(ticked);
  // Ticks keep the order in which they were made. Recording 3 was ticked already and stays in
  // front; the remaining ones are appended in catalogue order.
  EXPECT_EQ(ticked, (std::vector<int>{3, 0, 1, 2}));
  // The list view shows the ticks as selected rows and moves the focus mark with the arrows.
  Frame()->Commands().Execute(res::kViewSwitch);
  CTaviListView* list = Frame()->ListView();
  for (int row = 0; row < 4; ++row) {
    EXPECT_TRUE(list->topLevelItem(row)->isSelected()) << row;
  }
  // Puts the current recording on row 1, so Down leads to row 2. Space then unticks that one,
  // which leaves 3, 0 and 1 in their old order.
  Doc()->MoveCurrent(1, true);
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(Doc()->GetSelection(), 2);
  QTest::keyClick(list, Qt::Key_Space);
  Doc()->GetMultiIndices(ticked);
  EXPECT_EQ(ticked, (std::vector<int>{3, 0, 1}));
  // The window's end leaves the mode and forgets the window: a disconnect does not reach it.
  SendAppMessage(Frame(), kWmAppMultiReceiveClosed, 0, 0);
  EXPECT_FALSE(Doc()->IsMultiMode());
  EXPECT_TRUE(Frame()->Commands().State(res::kReceive).m_enabled);
  Frame()->Commands().Execute(res::kDisconnect);
  // Still false after the disconnection, because the message above made the document drop its
  // pointer to the window.
  EXPECT_FALSE(window.m_closed);
  // A disconnect closes a receive window still open.
  ASSERT_TRUE(Connect());
  Doc()->SetMultiReceiveWindow(&window);
  Doc()->SetMultiMode(true);
  Frame()->Commands().Execute(res::kDisconnect);
  EXPECT_TRUE(window.m_closed);
  // `window` is a local of this test, while the document lives until TearDown. The pointer has to
  // be taken back before the window goes out of scope.
  Doc()->SetMultiReceiveWindow(nullptr);
}

TEST_F(RecorderWindowTest, ContextMenusFollowTheRules) {
  Import(1);
  Start();
  // Writes a menu as one line, with + after an enabled item and - after a disabled one, leaving
  // out separators. One comparison then covers the wording, the order and the state. The menu has
  // no parent, so the unique_ptr owns it.
  const auto texts = [this](int menu_id) {
    std::unique_ptr<QMenu> menu(BuildContextMenu(menu_id, Frame()->Commands(), nullptr));
    QStringList items;
    for (QAction* action : menu->actions()) {
      if (!action->isSeparator()) {
        items << action->text() + (action->isEnabled() ? QStringLiteral("+") : QStringLiteral("-"));
      }
    }
    return items.join(u' ');
  };
  // Asked for before connecting; all four commands of this menu work without a recorder.
  EXPECT_EQ(texts(140),
            QString::fromUtf8("接続(&C)+ PCで再生(&P)+ ﾋﾞｭｰ切替(&V)+ ﾃﾞｨﾚｸﾄﾘ設定(&D)+"));
  ASSERT_TRUE(Connect());
  // Only joining is disabled, because it needs two recordings and just one was imported.
  EXPECT_EQ(
      texts(138),
      QString::fromUtf8(
          "このﾌｧｲﾙを受信(&R)+ ﾘﾈｰﾑ(&N)+ ﾛｯｸ(&L)+ 削除(&D)+ コピー(&C)+ 結合(&J)- 映像編集(&E)+"));
  EXPECT_EQ(
      texts(139),
      QString::fromUtf8(
          "送信(&S)+ PCで再生(&P)+ ﾘﾓｺﾝ表示(&R)+ 録画予約(&E)+ ﾋﾞｭｰ切替(&V)+ ﾃﾞｨﾚｸﾄﾘ設定(&D)+"));
  // A menu of the main menu runs the update pass before it opens.
  QAction* connect = Frame()->Commands().Action(res::kConnect);
  // Switched on by force although the window is connected. If opening the menu did not run the
  // update pass, the wrong state would survive to the last check.
  connect->setEnabled(true);
  QMenu* menu = Frame()->menuBar()->actions().front()->menu();
  ASSERT_NE(menu, nullptr);
  // Emitting the signal runs what is attached to the opening of the menu without showing it, so
  // nothing waits for a user.
  emit menu->aboutToShow();
  EXPECT_FALSE(connect->isEnabled());
}

TEST_F(RecorderWindowTest, DraggingAPictureOutOfTheWindowReceivesIt) {
  Import(2);
  Start();
  ASSERT_TRUE(Connect());
  QStringList received;
  // The handler collects the paths, so the test sees whether a receive was asked for and where it
  // would go.
  Frame()->SetReceiveToPathHandler([&received](const QString& path) { received << path; });
  // Whether a release counts as outside is judged against the window's frame, so the window needs
  // its real place on the screen first.
  Frame()->show();
  QApplication::processEvents();
  CTaviIndexView* view = Frame()->IndexView();
  // Released over the main window: nothing.
  QTest::mousePress(view->viewport(), Qt::LeftButton, {}, CellCentre(1));
  QTest::mouseMove(view->viewport(), CellCentre(0));
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, CellCentre(0));
  EXPECT_TRUE(received.isEmpty());
  // Released outside it: the selected recording goes to the desktop under its title.
  const QPoint outside =
      view->viewport()->mapFromGlobal(Frame()->frameGeometry().bottomRight() + QPoint(50, 50));
  QTest::mousePress(view->viewport(), Qt::LeftButton, {}, CellCentre(1));
  QTest::mouseMove(view->viewport(), outside);
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, outside);
  ASSERT_EQ(received.size(), 1);
  // Index 1 is the recording that was pressed, number 2, and its title becomes the file name with
  // .m2t added.
  EXPECT_EQ(received[0], DragOutPath(Doc()->Record(1)->m_title));
  EXPECT_TRUE(received[0].endsWith(QString::fromUtf8("01ch 番組 2.m2t")));
}

TEST_F(RecorderWindowTest, PollTimerStopsAndReportsTheWorkersEnd) {
  Import(1);
  Start();
  ASSERT_TRUE(Connect());
  // Busy is set by hand with no worker behind it, so the poll finds the work finished at once.
  Doc()->SetBusy(true);
  Frame()->StartPollTimer();
  std::vector<RemoteEvent> events;
  Frame()->SetRemoteEventObserver([&events](const RemoteEvent& event) { events.push_back(event); });
  // Called directly instead of waiting for the timer, which makes the sequence of events below
  // independent of time.
  Frame()->OnPollTimer();  // no worker ran: its result is 0
  // The observer holds a reference to the local `events`, so it is removed as soon as the poll is
  // done.
  Frame()->SetRemoteEventObserver({});
  EXPECT_FALSE(Frame()->IsPolling());
  EXPECT_FALSE(Doc()->IsBusy());
  // The document's stop tells of the stop and of the current recording again; then idle.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_TRUE(events[0].Is(RemoteState::kStopped));
  EXPECT_EQ(events[1].m_code, RemoteCode::kTitle);
  EXPECT_EQ(events[2].m_code, RemoteCode::kThumbnail);
  EXPECT_EQ(events[3].m_code, RemoteCode::kDuration);
  EXPECT_TRUE(events.back().Is(RemoteState::kIdle));
  // The remote controller's messages are taken and answered as handled.
  EXPECT_TRUE(SendAppMessage(Frame(), kWmAppDocCommand, 1, 0));
  EXPECT_TRUE(SendAppMessage(Frame(), kWmAppDocCommand, 99, 0));
}

TEST_F(RecorderWindowTest, RemoteControllerHearsTheCurrentRecordingByValue) {
  Import(2);
  Start();
  ASSERT_TRUE(Connect());
  // Has to be installed before the command runs, since the factory supplies the remote controller
  // that the command opens.
  Frame()->SetRemoteControllerFactory(CRecordingRemote::Factory(&m_remote));
  EXPECT_TRUE(Frame()->Commands().Execute(res::kShowRemote));
  ASSERT_TRUE(Frame()->IsRemoteRunning());
  // Idle, then the selected recording: title bytes, a copy of its picture, its duration.
  ASSERT_EQ(m_remote.m_events.size(), 4u);
  EXPECT_TRUE(m_remote.m_events[0].Is(RemoteState::kIdle));
  const CatalogueEntry& first = *Doc()->Record(0);
  EXPECT_EQ(m_remote.m_events[1].m_code, RemoteCode::kTitle);
  EXPECT_EQ(m_remote.m_events[1].m_title, first.m_title);
  EXPECT_EQ(m_remote.m_events[2].m_code, RemoteCode::kThumbnail);
  EXPECT_EQ(m_remote.m_events[2].m_picture.size(), QSize(360, 240));
  // Compared with the document's picture after conversion, so both the contents and the
  // orientation must match.
  EXPECT_EQ(m_remote.m_events[2].m_picture, DibToQImage(Doc()->ThumbnailFor(0)->m_picture));
  EXPECT_EQ(m_remote.m_events[3].m_code, RemoteCode::kDuration);
  EXPECT_EQ(m_remote.m_events[3].m_value, static_cast<int>(first.m_duration));
  // Selecting another recording tells it again.
  m_remote.m_events.clear();
  ASSERT_TRUE(Doc()->Select(1));
  ASSERT_EQ(m_remote.m_events.size(), 3u);
  EXPECT_EQ(m_remote.m_events[0].m_title, Doc()->Record(1)->m_title);
  // A disconnection ends it and remembers that it was open; the next connection opens it again.
  EXPECT_TRUE(Frame()->Commands().Execute(res::kDisconnect));
  EXPECT_FALSE(Frame()->IsRemoteRunning());
  // The setting carries the fact that the controller was open over to the next connection.
  EXPECT_EQ(settings::kRemoteDisp.Get(), 1);
  ASSERT_TRUE(Connect());
  EXPECT_TRUE(Frame()->IsRemoteRunning());
  // One start came from the command and the second from connecting again, without the command
  // being given.
  EXPECT_EQ(m_remote.m_starts, 2);
}

TEST_F(RecorderWindowTest, TitleThatIsNotCp932StillShows) {
  Import(2);
  // Applied after the import and before the window connects, so the first retrieval already meets
  // the bad title in record 0.
  m_recorder->SetMalformedRecord(sim::MalformedRecord::kInvalidTitle, 0);
  Start();
  ASSERT_TRUE(Connect());
  ASSERT_EQ(Doc()->GetCount(), 2);
  const std::string bytes = Doc()->Record(0)->m_title;
  EXPECT_FALSE(IsValidCp932(bytes));
  // Bytes that cannot be converted appear as the Unicode replacement character, in the list as
  // well as in the DATA bar.
  EXPECT_TRUE(ListCell(0, 2).contains(QChar(0xFFFD)));
  // The lookup has to use the raw bytes, because the displayed text has lost them.
  EXPECT_EQ(Doc()->FindByTitle(bytes), 0);  // found by its bytes
  EXPECT_TRUE(Frame()->DataBar()->Text().contains(QChar(0xFFFD)));
  // Moves away and back, so that a real change of selection takes place with the bad title as its
  // target.
  EXPECT_TRUE(Doc()->Select(1));
  EXPECT_TRUE(Doc()->Select(0));
  QApplication::processEvents();
  Frame()->IndexView()->viewport()->grab();  // draws without trouble
  EXPECT_FALSE(DragOutPath(bytes).isEmpty());
}

TEST_F(RecorderWindowTest, DoubleClickEnlargesAndRightClickOffersTheMenus) {
  Import(3);
  Start();
  ASSERT_TRUE(Connect());
  CTaviIndexView* view = Frame()->IndexView();
  QString seen;
  QSize seen_size;
  // The double click opens a modal dialog and does not return until that is closed. The timer
  // fires inside the dialog's own event loop, notes its title and size and closes it; without it
  // the test would wait for ever.
  QTimer::singleShot(100, [&seen, &seen_size] {
    if (QWidget* dialog = QApplication::activeModalWidget()) {
      seen = dialog->windowTitle();
      seen_size = dialog->size();
      dialog->close();
    }
  });
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, CellCentre(2));
  EXPECT_EQ(seen, QStringLiteral("Screen Up"));
  // 360 is the width of a decoded picture, so the dialog must be wider than the picture at its own
  // size.
  EXPECT_GT(seen_size.width(), 360);

  // Sends the context menu event, then reads the name of whichever menu became visible and closes
  // it. An empty name means that no menu opened.
  const auto menu_at = [view](const QPoint& point) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, point, view->viewport()->mapToGlobal(point));
    QApplication::sendEvent(view->viewport(), &event);
    QString name;
    for (QMenu* menu : view->findChildren<QMenu*>()) {
      if (menu->isVisible()) {
        name = menu->objectName();
        menu->close();
      }
    }
    QApplication::processEvents();
    return name;
  };
  // The menu depends on the place and on the connection: 138 on a picture, 139 beside the
  // pictures, and 140 at that same point once disconnected.
  EXPECT_EQ(menu_at(CellCentre(1)), QStringLiteral("ContextMenu138"));
  EXPECT_EQ(menu_at(QPoint(5, 5)), QStringLiteral("ContextMenu139"));
  Frame()->Commands().Execute(res::kDisconnect);
  EXPECT_EQ(menu_at(QPoint(5, 5)), QStringLiteral("ContextMenu140"));
}

TEST_F(RecorderWindowTest, ThumbnailCacheAndTitleLookups) {
  Import(3);
  Start();
  ASSERT_TRUE(Connect());
  const std::string t0 = Doc()->Record(0)->m_title;
  const std::string t1 = Doc()->Record(1)->m_title;
  const std::string t2 = Doc()->Record(2)->m_title;
  // The cache starts in catalogue order, with t0, t1 and t2 in entries 0, 1 and 2. The following
  // steps rely on that.
  ASSERT_EQ(Doc()->FindThumbnail(t1), 1);
  Doc()->RemoveThumbnailOf(1);
  EXPECT_EQ(Doc()->FindThumbnail(t1), -1);
  EXPECT_EQ(Doc()->ThumbnailAt(1)->m_title, t2);  // later entries move forward
  EXPECT_FALSE(Doc()->ThumbnailAt(2)->m_picture.IsPresent());
  // ThumbnailFor takes a catalogue index and ThumbnailAt a cache entry. Recording 2 is therefore
  // still found although its picture now sits in entry 1.
  EXPECT_EQ(Doc()->ThumbnailFor(2)->m_title, t2);
  EXPECT_TRUE(Doc()->FetchThumbnail(t1));  // into the first unused entry
  EXPECT_EQ(Doc()->FindThumbnail(t1), 2);
  EXPECT_TRUE(Doc()->ThumbnailAt(2)->m_picture.Stretch());
  DibImage copy;
  Doc()->ThumbnailAt(0)->m_picture.CopyTo(copy);
  EXPECT_FALSE(Doc()->StoreThumbnail("", copy));
  EXPECT_TRUE(Doc()->StoreThumbnail("gone", copy));
  // Entries 0 to 2 are taken again by now, so the new title lands in entry 3.
  EXPECT_EQ(Doc()->FindThumbnail("gone"), 3);
  // Drops the entries whose title belongs to no recording in the catalogue, and keeps the others.
  Doc()->PruneThumbnails();
  EXPECT_EQ(Doc()->FindThumbnail("gone"), -1);
  EXPECT_EQ(Doc()->FindThumbnail(t0), 0);

  std::vector<std::string> titles;
  // All three titles begin with "01ch". The next two lines tell a refused request, -1, from a
  // valid one without a match, 0.
  EXPECT_EQ(Doc()->TitlesWithChannel(0, 1, titles), 3);
  EXPECT_EQ(Doc()->TitlesWithChannel(0, 63, titles), -1);
  EXPECT_EQ(Doc()->TitlesWithChannel(1, 13, titles), 0);
  // The last byte of t2 is the digit 3, which occurs in no other title. The digit 1 would have
  // matched all three through "01ch".
  EXPECT_EQ(Doc()->TitlesContaining(t2.substr(t2.size() - 1), titles), 1);
  EXPECT_EQ(titles, std::vector<std::string>{t2});
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  Doc()->GetDateRange(from, to);
  // Number 1 is dated 1199999940 and number 3 is dated 1199999820, which is 120 seconds apart.
  EXPECT_EQ(to - from, 120u);
  // The newest recording lies exactly on the end and drops out, leaving two of three. A range
  // given backwards is refused with -1.
  EXPECT_EQ(Doc()->TitlesInDateRange(from, to, titles), 2);  // the end is not included
  EXPECT_EQ(Doc()->TitlesInDateRange(to, from, titles), -1);
  std::vector<std::string> combined;
  // With true, the result holds the entries of the second list that also occur in the first,
  // repeats included: b is kept twice and c is dropped.
  EXPECT_EQ(CTaviCtrlDoc::CombineTitleLists({"a", "b"}, {"b", "c", "b"}, true, combined), 2);
  EXPECT_EQ(combined, (std::vector<std::string>{"b", "b"}));
  // With false, the second list is added to the first without what is already there, so b appears
  // once. The return value is the length of the result.
  EXPECT_EQ(CTaviCtrlDoc::CombineTitleLists({"a", "b"}, {"b", "c"}, false, combined), 3);
  EXPECT_EQ(combined, (std::vector<std::string>{"a", "b", "c"}));
  // Titles differing only in case are different recordings.
  EXPECT_EQ(Doc()->FindByTitle("01CH 番組 1"), -1);
}

}  // namespace
