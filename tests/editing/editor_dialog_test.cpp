// The recording editor offscreen against the virtual recorder: opening with the marker pictures,
// the buttons on the bar's selection, the bar's context menu, marker edits, the edit operations
// with their questions and messages (a refusal in the middle included), playback steered from
// the editor, and the recorder lost while the worker fetches pictures. Every question is
// answered through the message box hook; the recorder's log and its recordings are the judge.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <memory>
#include <optional>

#include "display_format.h"
#include "edit_test_support.h"
#include "marker_bar.h"
#include "marker_place_dlg.h"
#include "qt_test_support.h"
#include "record_edit_dlg.h"

namespace edittest {
namespace {

// Drives the real editor dialog through synthetic mouse events and button clicks and checks it
// against the recorder behind the link. A test usually calls OpenAndWait, which imports a clip,
// connects, writes markers, opens the dialog and lets the picture worker finish; then it selects
// cells, clicks a button and compares message boxes, the log, the cells on the bar and the markers
// the recorder kept. A CMessageRecorder has to exist before a click that asks something, because
// it supplies the answer. Derived fixtures change the recorder's clock or its transfer rate.
const std::string kTitle = "01ch 番組";

QString Utf8(const char* text) {
  return QString::fromUtf8(text);
}

// The member order matters: the application is obtained before any widget exists, and the dialog
// comes last, so that it is destroyed before the link and the catalogue it was given pointers to.
class EditorDialogTest : public ::testing::Test {
 protected:
  explicit EditorDialogTest(double rate = 0, double time_scale = 1)
      : m_app(TestApp()), m_rig(rate, time_scale) {}

  // The dialog is closed while the rig is still connected, because the rig's destructor
  // disconnects the link. The pointer is empty when a test failed before the dialog was made.
  void TearDown() override {
    if (m_dlg) {
      m_dlg->close();
      m_dlg.reset();
    }
  }

  // The recording of `seconds` with markers, `fillers` other recordings, and the editor open
  // on it (not yet waited for).
  void Open(int seconds, const std::vector<int>& markers, int fillers = 0) {
    ASSERT_TRUE(m_rig.Import(Clip(seconds), kTitle));
    for (int i = 0; i < fillers; ++i) {
      ASSERT_TRUE(m_rig.Import(Clip(1), "filler " + std::to_string(i)));
    }
    ASSERT_TRUE(m_rig.Connect());
    // An empty list writes nothing and leaves the table the recorder made for the import, which
    // has one marker at 0. It does not mean a recording without markers.
    if (!markers.empty()) {
      ASSERT_TRUE(m_rig.SetMarkers(kTitle, markers));
    }
    m_catalogue = m_rig.Catalogue();
    int index = -1;
    for (std::size_t i = 0; i < m_catalogue.size(); ++i) {
      // Catalogue titles are CP932 bytes while the tests write UTF-8, so the title is converted
      // before comparing. The order of the catalogue is not relied on.
      if (m_catalogue[i].m_title == Cp932(kTitle)) index = static_cast<int>(i);
    }
    ASSERT_GE(index, 0);
    // The log is emptied before the dialog exists, so commands from connecting, writing markers
    // and reading the catalogue do not count. What it holds afterwards comes from the editor,
    // including the picture requests of its opening.
    m_rig.ClearLog();
    m_dlg = std::make_unique<CRecordEditDlg>(&m_rig.Link(), static_cast<int>(m_catalogue.size()),
                                             m_catalogue.data(), index);
    ASSERT_TRUE(m_dlg->Open());
    m_dlg->show();
  }
  void OpenAndWait(int seconds, const std::vector<int>& markers, int fillers = 0) {
    Open(seconds, markers, fillers);
    // A failed ASSERT inside Open returns from Open alone. Without this check the wait below would
    // use a dialog that may never have been created.
    if (HasFailure()) return;
    ASSERT_TRUE(WaitForWorker());
  }
  bool WaitForWorker() {
    // The wait keeps the event loop running, so what the worker posts to the window can be handled
    // in the meantime; a plain sleep would hold it back.
    return QTest::qWaitFor([this] { return !m_dlg->IsWorkerRunning(); }, 30000);
  }

  CMarkerBar* Bar() { return m_dlg->Bar(); }
  QAbstractButton* Button(EditButton id) { return m_dlg->Button(id); }
  void Click(EditButton id) {
    // Qt ignores click() on a disabled button. Checking first makes the test stop here with the
    // button's name and not later on a missing effect.
    ASSERT_TRUE(Button(id)->isEnabled()) << Button(id)->objectName().toStdString();
    Button(id)->click();
  }
  // A point in cell `cell`'s column, scrolling it into view first.
  QPoint CellPoint(int cell) {
    // The point lies 60 pixels into the cell. If it would be outside the view the bar is scrolled,
    // and the point is then worked out again from the real scroll position, since the scroll bar
    // may have limited the value. A point obtained earlier is stale after such a scroll.
    const int x = Bar()->CellX(cell) - Bar()->Scroll();
    if (x < 0 || x + 60 >= Bar()->width()) {
      m_dlg->BarScroll()->setValue(Bar()->CellX(cell) - 10);
    }
    return QPoint(Bar()->CellX(cell) - Bar()->Scroll() + 60, 50);
  }
  void Mouse(QEvent::Type type, const QPoint& p, Qt::MouseButton button) {
    // Qt reports no button as the cause of a move, but lists it among those held down; on a
    // release it is the other way round. The event is sent directly, so the bar's handler, with
    // any question it asks, has finished when this returns.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent event(type, QPointF(p), QPointF(Bar()->mapToGlobal(p)),
                      type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(Bar(), &event);
  }
  void ClickCell(int cell, Qt::MouseButton button = Qt::LeftButton) {
    const QPoint p = CellPoint(cell);
    Mouse(QEvent::MouseButtonPress, p, button);
    Mouse(QEvent::MouseButtonRelease, p, button);
  }
  // Selects cells `from` to `to` by dragging across them.
  void DragSelect(int from, int to) {
    // The start point is used before the target is looked up, because looking up a far cell may
    // scroll the bar and leave this point on another cell.
    const QPoint a = CellPoint(from);
    Mouse(QEvent::MouseButtonPress, a, Qt::LeftButton);
    Mouse(QEvent::MouseMove, CellPoint(to), Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, CellPoint(to), Qt::LeftButton);
  }
  std::vector<int> Cells() {
    // These are the times shown on the bar. TableSeconds reads the dialog's own table and the
    // rig's MarkerSeconds reads what the recorder stored, so a test can tell which of the three an
    // edit failed to reach.
    std::vector<int> seconds;
    for (int i = 0; i < Bar()->Count(); ++i) seconds.push_back(Bar()->GetCell(i).m_seconds);
    return seconds;
  }
  std::vector<int> TableSeconds() {
    std::vector<int> seconds;
    for (int i = 0; i < m_dlg->Markers().Count(); ++i) {
      seconds.push_back(m_dlg->Markers().Seconds(i));
    }
    return seconds;
  }
  // The link's worker sends the play command on its own thread: the keys come after it.
  bool PlayStarted() {
    return QTest::qWaitFor([this] { return !Taken(0x02).empty(); }, 20000);
  }
  // Commands of one code the recorder took, with their words and dwords.
  std::vector<sim::CommandRecord> Taken(std::uint8_t code) {
    std::vector<sim::CommandRecord> taken;
    // Commands() hands out a copy made under the rig's lock, so the loop is not disturbed by
    // commands that arrive on the recorder's thread meanwhile.
    for (const auto& c : m_rig.Commands()) {
      if (c.m_code == code) taken.push_back(c);
    }
    return taken;
  }

  QApplication* m_app;
  EditRig m_rig;
  std::vector<CatalogueEntry> m_catalogue;
  std::unique_ptr<CRecordEditDlg> m_dlg;
};

TEST_F(EditorDialogTest, OpensWithAPictureForEveryMarker) {
  CMessageRecorder boxes;
  Open(300, {0, 100, 200});
  EXPECT_EQ(m_dlg->windowTitle(), QStringLiteral("File Edit"));
  EXPECT_EQ(m_dlg->findChild<QLabel*>(QStringLiteral("title"))->text(), Utf8("01ch 番組"));
  ASSERT_TRUE(WaitForWorker());
  EXPECT_EQ(m_dlg->ButtonMode(), EditButtonMode::kIdle);
  EXPECT_EQ(Cells(), (std::vector<int>{0, 100, 200}));
  for (int i = 0; i < Bar()->Count(); ++i) {
    const DibImage* picture = Bar()->GetCell(i).m_picture;
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->IsPresent()) << i;
    // Pictures are half the coded size: 176 / 2 = 88 wide and 128 / 2 = 64 high.
    EXPECT_EQ(picture->Width(), 88);
    EXPECT_EQ(picture->Height(), 64);  // 120 lines are coded as 128
  }
  // One piece per marker, at its time.
  std::vector<std::uint32_t> pieces;
  for (const auto& c : Taken(0x93)) pieces.push_back(c.m_dword);
  EXPECT_EQ(pieces, (std::vector<std::uint32_t>{0, 100, 200}));
  EXPECT_EQ(m_dlg->Slider()->maximum(), m_dlg->Length());
  EXPECT_EQ(m_dlg->Slider()->tickInterval(), 60);
  EXPECT_EQ(m_dlg->TimeText()->text(), QStringLiteral("00:00:00"));
  EXPECT_EQ(Button(EditButton::kSlow)->toolTip(), Utf8("ｽﾛｰ"));
  EXPECT_EQ(Button(EditButton::kPause)->toolTip(), Utf8("一時停止"));
  EXPECT_EQ(Button(EditButton::kMarker)->toolTip(), Utf8("ﾏｰｶｰ ｾｯﾄ"));
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(EditorDialogTest, OneMarkerAtTheStartAllowsNoCut) {
  CMessageRecorder boxes;
  OpenAndWait(300, {});  // a new recording's table: one marker at 0
  EXPECT_EQ(Cells(), (std::vector<int>{0}));
  ClickCell(0);
  EXPECT_TRUE(Bar()->HasSingle());
  // Right of the only cell there is no cell: the menu offers the placement alone.
  std::unique_ptr<QMenu> menu = m_dlg->BarMenu(QPoint(300, 50));
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions()[0]->text(), Utf8("マーカー位置設定(&M)"));
  for (EditButton id : {EditButton::kTruncate, EditButton::kSplit, EditButton::kDeleteMarker,
                        EditButton::kSplitAll, EditButton::kDeleteRange, EditButton::kStop}) {
    EXPECT_FALSE(Button(id)->isEnabled()) << Button(id)->objectName().toStdString();
  }
  for (EditButton id : {EditButton::kPlay, EditButton::kPlaceMarkers, EditButton::kClose,
                        EditButton::kDeleteAllMarkers}) {
    EXPECT_TRUE(Button(id)->isEnabled()) << Button(id)->objectName().toStdString();
  }
}

TEST_F(EditorDialogTest, ButtonsFollowTheSelection) {
  CMessageRecorder boxes;
  OpenAndWait(300, {0, 100, 200});
  ClickCell(1);
  // Selecting a cell also moves the slider to its time: 100 s, shown as 00:01:40.
  EXPECT_EQ(m_dlg->Slider()->value(), 100);
  EXPECT_EQ(m_dlg->TimeText()->text(), QStringLiteral("00:01:40"));
  EXPECT_TRUE(Button(EditButton::kTruncate)->isEnabled());
  EXPECT_TRUE(Button(EditButton::kSplit)->isEnabled());
  EXPECT_TRUE(Button(EditButton::kDeleteMarker)->isEnabled());
  EXPECT_FALSE(Button(EditButton::kDeleteRange)->isEnabled());
  EXPECT_TRUE(Button(EditButton::kSplitAll)->isEnabled());
  DragSelect(2, 0);  // backwards
  // The start is the lower cell whichever way the drag went, so later code can take the two ends
  // as an ordered range.
  EXPECT_EQ(Bar()->SelectionStart(), 0);
  EXPECT_EQ(Bar()->SelectionEnd(), 2);
  EXPECT_TRUE(Button(EditButton::kDeleteRange)->isEnabled());
  EXPECT_FALSE(Button(EditButton::kTruncate)->isEnabled());
  // A click inside the range starts a move, on its end cell selects that cell; a right click
  // on a cell while one is selected selects it instead.
  ClickCell(2);
  EXPECT_TRUE(Bar()->HasSingle());
  ClickCell(1, Qt::RightButton);
  EXPECT_TRUE(Bar()->HasSingle());
  EXPECT_EQ(Bar()->SelectionStart(), 1);
}

TEST_F(EditorDialogTest, DraggingAtTheBarsEdgeScrollsAndExtendsTheSelection) {
  CMessageRecorder boxes;
  std::vector<int> markers;
  for (int t = 0; t < 10; ++t) markers.push_back(t * 20);
  OpenAndWait(300, markers);
  // Ten cells on a bar 420 pixels wide: the scroll bar shows the 840 pixels beyond it.
  QScrollBar* scroll = m_dlg->BarScroll();
  EXPECT_TRUE(scroll->isVisibleTo(m_dlg.get()));
  // Ten cells make 1260 pixels, 126 for each. The scroll range is what does not fit in the bar's
  // width.
  EXPECT_EQ(scroll->maximum(), 1260 - Bar()->width());
  Mouse(QEvent::MouseButtonPress, CellPoint(1), Qt::LeftButton);
  // This is the last mouse event until the end is reached. The scrolling has to go on by a timer
  // while the pointer rests within the edge zone.
  Mouse(QEvent::MouseMove, QPoint(Bar()->width() - 2, 50), Qt::LeftButton);
  // Every 20 ms the view moves 10 pixels right and the selection follows to the last cell in
  // sight, until the end.
  EXPECT_TRUE(QTest::qWaitFor([&] { return scroll->value() == scroll->maximum(); }, 20000));
  EXPECT_EQ(Bar()->Scroll(), scroll->maximum());
  EXPECT_EQ(Bar()->SelectionStart(), 1);
  EXPECT_EQ(Bar()->SelectionEnd(), 9);
  // Back to the left edge: the view returns to 0 and the selection to the first cell in sight.
  Mouse(QEvent::MouseMove, QPoint(2, 50), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return scroll->value() == 0; }, 20000));
  // The cell where the drag began stays the anchor. Coming back past it turns the range from 1..9
  // into 0..1.
  EXPECT_EQ(Bar()->SelectionStart(), 0);
  EXPECT_EQ(Bar()->SelectionEnd(), 1);
  Mouse(QEvent::MouseButtonRelease, QPoint(2, 50), Qt::LeftButton);
  const int before = scroll->value();
  // 100 ms is five scroll steps, enough to show a timer that kept running after the release.
  QTest::qWait(100);
  EXPECT_EQ(scroll->value(), before);  // the drag has ended
  // A click on a cell left of the view scrolls it back into sight.
  scroll->setValue(400);
  Mouse(QEvent::MouseButtonPress, QPoint(5, 50), Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, QPoint(5, 50), Qt::LeftButton);
  const int cell = Bar()->SelectionStart();
  // At 126 pixels a cell, a scroll of 400 cuts through the fourth cell, and the click at x = 5
  // hits what is left of it. Selecting it brings its left edge to 2 pixels inside the view.
  EXPECT_EQ(Bar()->Scroll(), Bar()->CellX(cell) - 2);
}

TEST_F(EditorDialogTest, TwoCellsNeedNoScrollBar) {
  CMessageRecorder boxes;
  OpenAndWait(300, {0, 100});
  EXPECT_FALSE(m_dlg->BarScroll()->isVisibleTo(m_dlg.get()));
  EXPECT_EQ(Bar()->Scroll(), 0);
}

TEST_F(EditorDialogTest, ContextMenuByPosition) {
  CMessageRecorder boxes;
  OpenAndWait(600, {0, 60, 120, 180, 240});
  // Turns a menu into plain lines: a separator becomes "-", and a disabled item gets "(off)"
  // added, so order and enabled state are compared in one go.
  const auto texts = [](QMenu* menu) {
    std::vector<std::string> items;
    for (QAction* a : menu->actions()) {
      items.push_back(
          a->isSeparator() ? "-" : a->text().toStdString() + (a->isEnabled() ? "" : " (off)"));
    }
    return items;
  };
  // Nothing selected.
  EXPECT_EQ(texts(m_dlg->BarMenu(CellPoint(1)).get()),
            (std::vector<std::string>{"マーカー位置設定(&M)"}));
  ClickCell(2);
  EXPECT_EQ(texts(m_dlg->BarMenu(CellPoint(2)).get()),
            (std::vector<std::string>{"切詰(&T)", "分割(&V)", "-", "マーカー削除(&D)",
                                      "マーカー位置設定(&M)"}));
  DragSelect(1, 3);
  EXPECT_EQ(texts(m_dlg->BarMenu(CellPoint(1)).get()),
            (std::vector<std::string>{"この部分を削除(&D)"}));
  EXPECT_EQ(texts(m_dlg->BarMenu(CellPoint(2)).get()),
            (std::vector<std::string>{"この部分を削除(&D)"}));
  // A range runs from the marker of its first cell up to the marker of its last one. The part
  // after 180 s is therefore not selected, and cell 3 offers neither deleting nor a move onto
  // itself.
  EXPECT_EQ(m_dlg->BarMenu(CellPoint(3)), nullptr);  // the range's end cell
  EXPECT_EQ(texts(m_dlg->BarMenu(CellPoint(4)).get()),
            (std::vector<std::string>{"選択範囲をここに移動(&M)"}));
  // At a cell with time 0 the cut items are off, as their buttons are.
  ClickCell(0);
  EXPECT_EQ(texts(m_dlg->BarMenu(CellPoint(0)).get()),
            (std::vector<std::string>{"切詰(&T) (off)", "分割(&V) (off)", "-",
                                      "マーカー削除(&D) (off)", "マーカー位置設定(&M)"}));
}

TEST_F(EditorDialogTest, TruncateAtTheEndIsRefusedAndBeforeItAsked) {
  // The markers must be known before the editor opens, but they depend on the exact length. The
  // same clip under another title supplies it beforehand.
  ASSERT_TRUE(m_rig.Import(Clip(300), "dummy"));  // the duration is read below
  const int length = m_rig.Duration("dummy");
  OpenAndWait(300, {0, length - 1, length});
  {
    // The answer would be yes, yet one box appears: the end of the recording is refused before the
    // question is asked.
    CMessageRecorder boxes(MessageResult::kYes);
    ClickCell(2);
    Click(EditButton::kTruncate);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].m_text, Utf8("映像の終了位置のため，切詰できません。"));
    EXPECT_EQ(boxes.Boxes()[0].m_caption, Utf8("切詰 不可能"));
  }
  {
    CMessageRecorder no(MessageResult::kNo);
    ClickCell(1);
    Click(EditButton::kTruncate);
    ASSERT_EQ(no.Boxes().size(), 1u);
    EXPECT_EQ(no.Boxes()[0].m_text.toStdString(),
              FormatMarkerTime(length - 1) +
                  " 以降の部分を削除してもよろしいですか?\r\n\r\n「はい」を選択した後で元に戻すこと"
                  "はできません。");
    EXPECT_EQ(no.Boxes()[0].m_caption, Utf8("切詰　確認"));
    EXPECT_EQ(no.Boxes()[0].m_icon, MessageIcon::kQuestion);
  }
  EXPECT_TRUE(m_rig.Operations().empty());
  EXPECT_TRUE(m_dlg->isVisible());
  CMessageRecorder yes(MessageResult::kYes);
  // The selection survived the refused question, so the same marker is cut without clicking its
  // cell again. Success closes the editor and leaves the result for its caller.
  Click(EditButton::kTruncate);
  ASSERT_EQ(yes.Boxes().size(), 2u);
  EXPECT_EQ(yes.Boxes()[1].m_text, Utf8("ファイルの切詰に成功しました。"));
  EXPECT_EQ(yes.Boxes()[1].m_icon, MessageIcon::kInformation);
  EXPECT_EQ(m_rig.Operations(), (std::vector<std::string>{"truncate(" + kTitle + ", " +
                                                          std::to_string(length - 1) + ")"}));
  EXPECT_EQ(m_dlg->Result(), EditResult::kTruncated);
  EXPECT_FALSE(m_dlg->isVisible());
}

TEST_F(EditorDialogTest, SplitAsksTheRecorderToNameTheNewPart) {
  OpenAndWait(300, {0, 100});
  CMessageRecorder yes(MessageResult::kYes);
  ClickCell(1);
  Click(EditButton::kSplit);
  ASSERT_GE(yes.Boxes().size(), 1u);
  EXPECT_EQ(yes.Boxes()[0].m_text.toStdString(),
            "00:01:40 の所でファイルを分割してもよろしいですか?\r\n\r\n「はい」を選択した後で元に"
            "戻すことはできません。");
  EXPECT_EQ(yes.Boxes()[0].m_caption, Utf8("分割　確認"));
  // The second name is empty, which leaves naming the new part to the recorder; the dialog does
  // not invent a title.
  EXPECT_EQ(m_rig.Operations(), (std::vector<std::string>{"split(" + kTitle + ", 100, )"}));
  ASSERT_EQ(yes.Boxes().size(), 2u);
  EXPECT_EQ(yes.Boxes()[1].m_text, Utf8("ファイルの分割に成功しました。"));
  EXPECT_EQ(m_dlg->Result(), EditResult::kSplit);
  EXPECT_EQ(m_rig.Titles().size(), 2u);
}

TEST_F(EditorDialogTest, DeleteRangeFromTheDialog) {
  OpenAndWait(1000, {0, 300, 450, 600, 900});
  // The pictures fetched on opening are in the log too. They are cleared so that the last check
  // can show that the deletion itself fetched none.
  m_rig.ClearLog();
  const int length = m_dlg->Length();
  DragSelect(1, 3);
  CMessageRecorder yes(MessageResult::kYes);
  Click(EditButton::kDeleteRange);
  ASSERT_EQ(yes.Boxes().size(), 2u);
  EXPECT_EQ(yes.Boxes()[0].m_text.toStdString(),
            "00:05:00 ～ 00:10:00 の部分を削除してもよろしいですか?\r\n\r\n「はい」を選択した後"
            "で元に戻すことはできません。");
  EXPECT_EQ(yes.Boxes()[0].m_caption, Utf8("指定範囲削除　確認"));
  EXPECT_EQ(yes.Boxes()[1].m_text, Utf8("指定された部分の削除に成功しました。"));
  EXPECT_EQ(yes.Boxes()[1].m_caption, Utf8("指定部分削除 成功"));
  // The steps are a split at the range's end, a truncation at its start and a join of the two
  // remaining parts. Deleting 300..600 thus needs a free file for a while, although no recording
  // is added in the end.
  EXPECT_EQ(m_rig.Operations().size(), 3u);
  // Markers 0, 300 (was 600), 600 (was 900), written back; the recording 300 s shorter.
  EXPECT_EQ(Cells(), (std::vector<int>{0, 300, 600}));
  EXPECT_EQ(m_rig.MarkerSeconds(kTitle), (std::vector<int>{0, 300, 600}));
  EXPECT_EQ(m_dlg->Length(), length - 300);
  EXPECT_EQ(m_dlg->Slider()->maximum(), length - 300);
  EXPECT_TRUE(m_dlg->isVisible());
  EXPECT_EQ(m_dlg->Result(), EditResult::kNone);
  // The pictures of the markers that stayed were kept: none fetched again.
  EXPECT_TRUE(Taken(0x93).empty());
}

TEST_F(EditorDialogTest, MoveRangeByDraggingItOntoAMarker) {
  OpenAndWait(600, {0, 60, 90, 120, 200, 300});
  DragSelect(1, 3);
  CMessageRecorder yes(MessageResult::kYes);
  // Press inside the range, drag onto 300 s, let go.
  Mouse(QEvent::MouseButtonPress, CellPoint(1), Qt::LeftButton);
  Mouse(QEvent::MouseMove, CellPoint(2), Qt::LeftButton);
  EXPECT_EQ(Bar()->cursor().shape(), Qt::ForbiddenCursor);  // inside the range
  // Cell 5 starts about 630 pixels in, beyond the bar's width, so this call scrolls. The point is
  // therefore fetched after the earlier moves have been sent.
  const QPoint target = CellPoint(5);
  Mouse(QEvent::MouseMove, target, Qt::LeftButton);
  EXPECT_EQ(Bar()->MoveTarget(), 5);
  EXPECT_EQ(Bar()->cursor().shape(), Qt::UpArrowCursor);
  Mouse(QEvent::MouseButtonRelease, target, Qt::LeftButton);
  ASSERT_EQ(yes.Boxes().size(), 2u);
  EXPECT_EQ(yes.Boxes()[0].m_text.toStdString(),
            "00:01:00 ～ 00:02:00 の範囲を 00:05:00 の直前に移動して宜しいですか？\r\n\r\n「はい"
            "」を選択した後で元に戻すことはできません。");
  EXPECT_EQ(yes.Boxes()[0].m_caption, Utf8("移動 確認"));
  EXPECT_EQ(yes.Boxes()[0].m_icon, MessageIcon::kInformation);
  EXPECT_EQ(yes.Boxes()[1].m_text, Utf8("指定範囲の移動に成功しました。"));
  EXPECT_EQ(m_rig.Operations().size(), 6u);
  // The part of 60 s goes before 300: 60 and 90 become 240 and 270, while 120 and 200 move up to
  // 60 and 140. The bar and the recorder must both show the sorted result.
  EXPECT_EQ(Cells(), (std::vector<int>{0, 60, 140, 240, 270, 300}));
  EXPECT_EQ(m_rig.MarkerSeconds(kTitle), (std::vector<int>{0, 60, 140, 240, 270, 300}));
  EXPECT_EQ(Bar()->MoveTarget(), -1);
  EXPECT_TRUE(m_dlg->isVisible());
}

TEST_F(EditorDialogTest, MoveRangeFromTheContextMenu) {
  OpenAndWait(600, {0, 60, 120, 300});
  DragSelect(1, 2);
  // With a range selected, a right click on a cell outside it marks the target and keeps the
  // range, whereas with a single selection it would select the cell.
  ClickCell(0, Qt::RightButton);  // the target
  EXPECT_EQ(Bar()->MoveTarget(), 0);
  CMessageRecorder yes(MessageResult::kYes);
  std::unique_ptr<QMenu> menu = m_dlg->BarMenu(CellPoint(0));
  ASSERT_NE(menu, nullptr);
  menu->actions().at(0)->trigger();
  // After two splits the title holds 0..60, the name ending in C holds 60..120 and the one in B
  // the rest. The rest is joined to the title, the title to C, and C takes over the title. The
  // final rename is needed because the joined recording grew from the moved part, not from the
  // original.
  EXPECT_EQ(m_rig.Operations(), (std::vector<std::string>{
                                    "split(" + kTitle + ", 120, !!!FILE_MOVE_DEFAULT_TITLE_B)",
                                    "split(" + kTitle + ", 60, !!!FILE_MOVE_DEFAULT_TITLE_C)",
                                    "join(" + kTitle + ", !!!FILE_MOVE_DEFAULT_TITLE_B)",
                                    "join(!!!FILE_MOVE_DEFAULT_TITLE_C, " + kTitle + ")",
                                    "rename(!!!FILE_MOVE_DEFAULT_TITLE_C, " + kTitle + ")",
                                }));
  EXPECT_EQ(m_rig.Titles(), (std::vector<std::string>{kTitle}));
}

TEST_F(EditorDialogTest, ARefusalInTheMiddleOfAMoveLeavesTheMarkersAndTheEditor) {
  OpenAndWait(600, {0, 60, 90, 120, 300});
  DragSelect(1, 3);
  m_rig.Recorder().RefuseCommand(0x2A, sim::kStatusDiskFull, 1);  // the second split
  CMessageRecorder yes(MessageResult::kYes);
  Mouse(QEvent::MouseButtonPress, CellPoint(1), Qt::LeftButton);
  Mouse(QEvent::MouseMove, CellPoint(4), Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, CellPoint(4), Qt::LeftButton);
  ASSERT_EQ(yes.Boxes().size(), 2u);
  EXPECT_EQ(yes.Boxes()[1].m_text, Utf8("指定範囲の移動に失敗しました。"));
  EXPECT_EQ(yes.Boxes()[1].m_caption, Utf8("移動 失敗"));
  EXPECT_EQ(yes.Boxes()[1].m_icon, MessageIcon::kStop);
  // The refused command appears in the log, as it did reach the recorder, and nothing follows it:
  // the sequence ends at the first failure.
  EXPECT_EQ(m_rig.Operations(),
            (std::vector<std::string>{"split(" + kTitle + ", 120, !!!FILE_MOVE_DEFAULT_TITLE_B)",
                                      "split(" + kTitle + ", 60, !!!FILE_MOVE_DEFAULT_TITLE_C)"}));
  // Markers are changed after the last file operation has succeeded, so a failure before that
  // leaves both the bar and the recorder's table with the old times.
  EXPECT_EQ(Cells(), (std::vector<int>{0, 60, 90, 120, 300}));
  EXPECT_EQ(m_rig.MarkerSeconds(kTitle), (std::vector<int>{0, 60, 90, 120, 300}));
  EXPECT_TRUE(m_dlg->isVisible());
  EXPECT_EQ(m_dlg->Result(), EditResult::kNone);
  EXPECT_TRUE(Button(EditButton::kClose)->isEnabled());
}

TEST_F(EditorDialogTest, ARefusalInTheMiddleOfADeleteRangeLeavesTheMarkersAndTheEditor) {
  OpenAndWait(1000, {0, 300, 600, 900});
  DragSelect(1, 2);
  // Refusing the join stops the deletion at its last step, after the split and the truncation were
  // carried out.
  m_rig.Recorder().RefuseCommand(0x29, sim::kStatusDiskFull);
  CMessageRecorder yes(MessageResult::kYes);
  Click(EditButton::kDeleteRange);
  ASSERT_EQ(yes.Boxes().size(), 2u);
  EXPECT_EQ(yes.Boxes()[1].m_text, Utf8("指定された部分の削除に失敗しました。"));
  EXPECT_EQ(yes.Boxes()[1].m_caption, Utf8("指定部分削除 失敗"));
  EXPECT_EQ(m_rig.Operations().size(), 3u);  // split, truncate, the refused join
  EXPECT_EQ(Cells(), (std::vector<int>{0, 300, 600, 900}));
  EXPECT_EQ(TableSeconds(), (std::vector<int>{0, 300, 600, 900}));
  EXPECT_TRUE(m_dlg->isVisible());
  EXPECT_TRUE(Button(EditButton::kDeleteRange)->isEnabled());
}

TEST_F(EditorDialogTest, SplitAtAllMarkersIsRefusedBeyondTheFileLimit) {
  // 190 recordings and 11 markers.
  std::vector<int> markers;
  for (int t = 0; t <= 100; t += 10) markers.push_back(t);
  // 189 fillers and the edited recording make 190, so 10 of 200 places are free. Eleven markers
  // are one too many, and the refusal comes without a question before it.
  OpenAndWait(300, markers, 189);
  ASSERT_EQ(m_catalogue.size(), 190u);
  CMessageRecorder yes(MessageResult::kYes);
  Click(EditButton::kSplitAll);
  ASSERT_EQ(yes.Boxes().size(), 1u);
  EXPECT_EQ(yes.Boxes()[0].m_text.toStdString(),
            "ﾀﾋﾞﾎﾞに保存できる残りﾌｧｲﾙ数が10で，\r\n現在設定されているﾏｰｶｰ数が11のため，\r\n全分"
            "割を行うことができません。");
  EXPECT_EQ(yes.Boxes()[0].m_caption, Utf8("ﾌｧｲﾙ最大数"));
  EXPECT_TRUE(m_rig.Operations().empty());
  EXPECT_TRUE(m_dlg->isVisible());
}

TEST_F(EditorDialogTest, SplitAtAllMarkersKeepsThePicturesForTheDocument) {
  OpenAndWait(300, {0, 100, 200});
  CMessageRecorder yes(MessageResult::kYes);
  Click(EditButton::kSplitAll);
  ASSERT_EQ(yes.Boxes().size(), 2u);
  // No is the default button here, so pressing Enter by habit does not start the splitting.
  EXPECT_EQ(yes.Boxes()[0].m_buttons, MessageButtons::kYesNoDefaultNo);
  EXPECT_EQ(yes.Boxes()[0].m_caption, Utf8("分割　確認"));
  EXPECT_EQ(yes.Boxes()[1].m_text, Utf8("マーカー位置全分割が成功しました"));
  EXPECT_EQ(m_dlg->Result(), EditResult::kSplitAll);
  EXPECT_FALSE(m_dlg->isVisible());
  EXPECT_EQ(m_dlg->SplitBase(), Cp932(kTitle));
  // Each split cuts the piece made by the one before, so its time counts from that piece's start:
  // the marker at 200 becomes 200 - 100 = 100 in piece 001. The original gets its number last, as
  // the first split still needs its title.
  EXPECT_EQ(m_rig.Operations(), (std::vector<std::string>{
                                    "split(" + kTitle + ", 100, " + kTitle + "-001)",
                                    "split(" + kTitle + "-001, 100, " + kTitle + "-002)",
                                    "rename(" + kTitle + ", " + kTitle + "-000)",
                                }));
  // Each piece's picture is the one of the marker where it starts.
  const auto slot_picture = [this](int seconds) {
    const int slot = m_dlg->Slots().FindSeconds(seconds);
    return slot >= 0 ? &m_dlg->Slots()[slot].m_picture : nullptr;
  };
  // Addresses are compared, not contents: the dialog hands out the picture in its own slot, so the
  // caller must keep the dialog object until it has finished with the picture.
  EXPECT_EQ(m_dlg->PictureForPiece(Cp932(kTitle + "-000")), slot_picture(0));
  EXPECT_EQ(m_dlg->PictureForPiece(Cp932(kTitle + "-001")), slot_picture(100));
  EXPECT_EQ(m_dlg->PictureForPiece(Cp932(kTitle + "-002")), slot_picture(200));
  EXPECT_NE(slot_picture(200), nullptr);
  EXPECT_EQ(m_dlg->PictureForPiece(Cp932(kTitle + "-003")), nullptr);
  EXPECT_EQ(m_dlg->PictureForPiece(Cp932("other-001")), nullptr);
}

TEST_F(EditorDialogTest, SplitAtAllMarkersWithNoPlaceToCut) {
  // Markers at the start and past the end only.
  OpenAndWait(300, {0, 400});
  CMessageRecorder yes(MessageResult::kYes);
  Click(EditButton::kSplitAll);
  // Unlike the file limit, this is found out after the question was answered with yes, hence two
  // boxes. 0 is the start and 400 lies past the end, so no cut is left.
  ASSERT_EQ(yes.Boxes().size(), 2u);
  EXPECT_EQ(yes.Boxes()[1].m_text.toStdString(),
            "分割できる位置がありません\r\n\r\n映像の最初と最後は分割できません");
  EXPECT_EQ(yes.Boxes()[1].m_caption, Utf8("分割ｴﾗｰ"));
  EXPECT_TRUE(m_rig.Operations().empty());
  EXPECT_TRUE(m_dlg->isVisible());
  EXPECT_EQ(m_dlg->Result(), EditResult::kNone);
}

TEST_F(EditorDialogTest, DeleteAllMarkersLeavesOneAtTheStartWithItsPicture) {
  CMessageRecorder boxes;
  OpenAndWait(300, {0, 100, 200});
  m_rig.ClearLog();
  Click(EditButton::kDeleteAllMarkers);
  EXPECT_EQ(Cells(), (std::vector<int>{0}));
  EXPECT_EQ(m_rig.MarkerSeconds(kTitle), (std::vector<int>{0}));
  EXPECT_EQ(m_dlg->Markers().Words()[3], 0xFFFFFFFFu);
  // The picture at 0 is kept: nothing is fetched.
  EXPECT_TRUE(Taken(0x93).empty());
  EXPECT_FALSE(m_dlg->IsWorkerRunning());
  EXPECT_TRUE(Bar()->GetCell(0).m_picture->IsPresent());
}

TEST_F(EditorDialogTest, DeleteMarkerRemovesTheSelectedOne) {
  CMessageRecorder boxes;
  OpenAndWait(300, {0, 100, 200});
  ClickCell(1);
  Click(EditButton::kDeleteMarker);
  EXPECT_EQ(Cells(), (std::vector<int>{0, 200}));
  EXPECT_EQ(m_rig.MarkerSeconds(kTitle), (std::vector<int>{0, 200}));
  // The selection falls back to the marker before.
  EXPECT_EQ(Bar()->SelectionStart(), 0);
}

TEST_F(EditorDialogTest, PlaceMarkersThroughThePlacementDialog) {
  CMessageRecorder boxes;
  OpenAndWait(300, {0});
  const int length = m_dlg->Length();
  bool seen = false;
  // The click below does not return while the placement dialog is open. The timer must be set
  // first, so that its function runs inside the dialog's own event loop, fills it in and closes
  // it.
  QTimer::singleShot(0, [&] {
    auto* place = qobject_cast<CMarkerPlaceDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(place, nullptr);
    seen = true;
    place->findChild<QComboBox*>(QStringLiteral("interval"))->setEditText(QStringLiteral("100"));
    place->findChild<QPushButton*>(QStringLiteral("ok"))->click();
  });
  Click(EditButton::kPlaceMarkers);
  EXPECT_TRUE(seen);
  std::vector<int> expected;
  // The end is included when a step lands on it. The marker at 0 exists already and is not added
  // twice.
  for (int t = 0; t <= length; t += 100) expected.push_back(t);
  EXPECT_EQ(Cells(), expected);
  EXPECT_EQ(m_rig.MarkerSeconds(kTitle), expected);
  // The new markers' pictures are fetched.
  ASSERT_TRUE(WaitForWorker());
  // The log still holds the picture request for 0 from the opening. One for each added marker
  // brings the total to the number of markers, so 0 was not fetched again.
  EXPECT_EQ(Taken(0x93).size(), expected.size());
}

TEST_F(EditorDialogTest, PlacementOpensPresetForASelectedRange) {
  CMessageRecorder boxes;
  OpenAndWait(300, {0, 100, 150});
  DragSelect(1, 2);
  // The choice "seconds from" counts from the current position, so the slider is put on the
  // range's start. The preset is then the range's length, 150 - 100 = 50.
  m_dlg->Slider()->setValue(100);
  int preset = -1;
  QTimer::singleShot(0, [&] {
    auto* place = qobject_cast<CMarkerPlaceDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(place, nullptr);
    if (place->findChild<QRadioButton*>(QStringLiteral("secondsFrom"))->isChecked()) {
      preset = place->findChild<QSpinBox*>(QStringLiteral("seconds"))->value();
    }
    place->reject();
  });
  Click(EditButton::kPlaceMarkers);
  EXPECT_EQ(preset, 50);
  EXPECT_EQ(Cells(), (std::vector<int>{0, 100, 150}));
}

TEST_F(EditorDialogTest, WithTheMostMarkersPlacementIsRefusedBeforeTheDialog) {
  std::vector<int> markers;
  for (int t = 0; t < 120; ++t) markers.push_back(t);
  Open(300, markers);
  // The placement button is off while the worker runs, so without this wait the click would fail
  // its own check.
  ASSERT_TRUE(WaitForWorker());
  CMessageRecorder boxes;
  bool opened = false;
  // If the placement dialog did open, its event loop would hold the test for good. The timer looks
  // every 50 ms, notes the dialog and dismisses it.
  QTimer guard;
  guard.setInterval(50);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    if (auto* place = qobject_cast<CMarkerPlaceDlg*>(QApplication::activeModalWidget())) {
      opened = true;
      place->reject();
    }
  });
  guard.start();
  Click(EditButton::kPlaceMarkers);
  guard.stop();
  EXPECT_FALSE(opened);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].m_caption, Utf8("ﾏｰｶｰ最大ｴﾗｰ"));
  EXPECT_EQ(boxes.Boxes()[0].m_text.toStdString(),
            "ﾏｰｶｰの設定個数が最大になっていて，これ以上設定できません。\r\n(ﾏｰｶｰは120個まで設定"
            "できます)\r\n\r\n不必要なﾏｰｶｰを削除してください。");
}

TEST_F(EditorDialogTest, CloseStopsTheWorker) {
  CMessageRecorder boxes;
  std::vector<int> markers;
  for (int t = 0; t < 60; ++t) markers.push_back(t * 4);
  // The worker is not waited for: sixty pictures keep it busy long enough to see the buttons in
  // worker mode and to close in the middle of it.
  Open(300, markers);
  EXPECT_EQ(m_dlg->ButtonMode(), EditButtonMode::kWorker);
  EXPECT_FALSE(Button(EditButton::kPlay)->isEnabled());
  EXPECT_TRUE(Button(EditButton::kClose)->isEnabled());
  Click(EditButton::kClose);
  // The worker has ended by the time the click returns, so the link and the catalogue can be torn
  // down after closing.
  EXPECT_FALSE(m_dlg->IsWorkerRunning());
  EXPECT_EQ(m_dlg->Result(), EditResult::kNone);
  EXPECT_FALSE(m_dlg->isVisible());
}

// Playback runs on the recorder's clock at ten times real time.
class EditorPlaybackTest : public EditorDialogTest {
 protected:
  EditorPlaybackTest() : EditorDialogTest(0, 10) {}
};

TEST_F(EditorPlaybackTest, PlaybackIsSteeredFromTheEditor) {
  CMessageRecorder boxes;
  OpenAndWait(1000, {0});
  // The slider position when play is pressed is the start time sent with the play command.
  m_dlg->Slider()->setValue(100);
  Click(EditButton::kPlay);
  EXPECT_TRUE(m_dlg->IsPlaying());
  EXPECT_EQ(m_dlg->ButtonMode(), EditButtonMode::kPlaying);
  ASSERT_TRUE(PlayStarted());
  EXPECT_EQ(Taken(0x02)[0].m_dword, 100u);
  EXPECT_EQ(Taken(0x02)[0].m_name1, Cp932(kTitle));
  // The slider follows the recorder's position.
  EXPECT_TRUE(QTest::qWaitFor([this] { return m_dlg->Slider()->value() > 110; }, 20000));
  // Repeated clicks double the speed: 2, 4, 8. Slow motion starts again at 2 although fast forward
  // was at 8, and stays at 32 from the fifth click on. Rewind begins at 2 as well.
  for (int i = 0; i < 3; ++i) Click(EditButton::kFastForward);
  for (int i = 0; i < 7; ++i) Click(EditButton::kSlow);
  Click(EditButton::kRewind);
  Click(EditButton::kPause);
  // From pause, play sends the resume command 0x10 and not a second 0x02, which would start the
  // recording anew.
  Click(EditButton::kPlay);  // resumes
  const auto words = [this](std::uint8_t code) {
    std::vector<int> w;
    for (const auto& c : Taken(code)) w.push_back(c.m_word);
    return w;
  };
  EXPECT_EQ(words(0x12), (std::vector<int>{2, 4, 8}));
  EXPECT_EQ(words(0x11), (std::vector<int>{2, 4, 8, 16, 32, 32, 32}));
  EXPECT_EQ(words(0x13), (std::vector<int>{2}));
  EXPECT_EQ(Taken(0x14).size(), 1u);
  EXPECT_EQ(Taken(0x10).size(), 1u);
  EXPECT_EQ(Taken(0x02).size(), 1u);
  // The bar takes no clicks while the recording plays.
  ClickCell(0);
  EXPECT_EQ(Bar()->SelectionStart(), -1);
}

TEST_F(EditorPlaybackTest, AStopRightAfterPlayStillEndsThePlayback) {
  CMessageRecorder boxes;
  OpenAndWait(1000, {0});
  // The stop can reach the recorder before the play command that the link's worker sends.
  Click(EditButton::kPlay);
  Click(EditButton::kStop);
  EXPECT_TRUE(
      QTest::qWaitFor([this] { return m_dlg->ButtonMode() == EditButtonMode::kIdle; }, 20000));
  EXPECT_NE(m_rig.Link().WorkerResult(), -1);
  EXPECT_TRUE(m_rig.Recorder().WaitIdle(5000));
  EXPECT_FALSE(m_dlg->IsPlaying());
}

TEST_F(EditorPlaybackTest, DraggingTheSliderPausesAndReleasingSeeks) {
  CMessageRecorder boxes;
  OpenAndWait(1000, {0});
  Click(EditButton::kPlay);
  ASSERT_TRUE(PlayStarted());
  QSlider* slider = m_dlg->Slider();
  // Taking hold of the thumb pauses the playback, changing the value updates the text alone, and
  // letting go sends one seek with the final value and resumes. Dragging therefore does not flood
  // the recorder with seeks.
  slider->setSliderDown(true);
  EXPECT_EQ(Taken(0x14).size(), 1u);  // paused
  slider->setValue(500);
  EXPECT_EQ(m_dlg->TimeText()->text(), QStringLiteral("00:08:20"));
  // The position poll leaves a dragged thumb alone.
  QTest::qWait(300);
  EXPECT_EQ(slider->value(), 500);
  slider->setSliderDown(false);
  ASSERT_EQ(Taken(0x19).size(), 1u);
  EXPECT_EQ(Taken(0x19)[0].m_dword, 500u);
  EXPECT_EQ(m_dlg->PlayMode(), EditPlayMode::kPlay);
  // A page step beside the thumb moves the time text only.
  slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(Taken(0x19).size(), 1u);
  EXPECT_EQ(Taken(0x14).size(), 1u);
}

TEST_F(EditorPlaybackTest, AMarkerSetDuringPlaybackShowsAfterStop) {
  CMessageRecorder boxes;
  OpenAndWait(1000, {0});
  m_dlg->Slider()->setValue(200);
  Click(EditButton::kPlay);
  ASSERT_TRUE(QTest::qWaitFor([this] { return m_dlg->Slider()->value() >= 220; }, 20000));
  Click(EditButton::kMarker);
  EXPECT_EQ(Taken(0x50).size(), 1u);
  Click(EditButton::kStop);
  EXPECT_FALSE(m_dlg->IsPlaying());
  // After stop the buttons remain off until the end of the playback has been handled; they come
  // back once the markers have been read again.
  EXPECT_EQ(m_dlg->ButtonMode(), EditButtonMode::kAllOff);
  // The end of the playback re-reads the markers (and fetches the new one's picture).
  ASSERT_TRUE(QTest::qWaitFor([this] { return Bar()->Count() == 2; }, 20000));
  ASSERT_TRUE(WaitForWorker());
  EXPECT_EQ(m_dlg->ButtonMode(), EditButtonMode::kIdle);
  const int marker = Cells()[1];
  // The marker's exact time depends on timing. It cannot be before 220, where the click was
  // allowed, and at ten times real time the bound of 400 leaves about 18 seconds of delay.
  EXPECT_GE(marker, 220);
  EXPECT_LT(marker, 400);
  EXPECT_EQ(m_rig.MarkerSeconds(kTitle), (std::vector<int>{0, marker}));
  EXPECT_TRUE(Bar()->GetCell(1).m_picture->IsPresent());
  EXPECT_TRUE(Button(EditButton::kPlay)->isEnabled());
}

TEST_F(EditorPlaybackTest, ClosingWhilePlayingStopsThePlayback) {
  CMessageRecorder boxes;
  OpenAndWait(1000, {0});
  Click(EditButton::kPlay);
  ASSERT_TRUE(m_dlg->IsPlaying());
  ASSERT_TRUE(PlayStarted());
  // The playback has to end even though the window refuses to close now. One stop command goes
  // out, and TearDown closes the dialog afterwards.
  m_dlg->close();  // the window's close: rejected
  EXPECT_NE(m_rig.Link().WorkerResult(), -1);
  EXPECT_EQ(Taken(0x16).size(), 1u);
  EXPECT_TRUE(m_rig.Recorder().WaitIdle(5000));
}

// Pieces come at 2 MB/s: half a second each.
class EditorLostRecorderTest : public EditorDialogTest {
 protected:
  EditorLostRecorderTest() : EditorDialogTest(2, 1) {}
};

TEST_F(EditorLostRecorderTest, TheWorkerEndsAndTheEditorStillCloses) {
  CMessageRecorder boxes;
  std::vector<int> markers;
  for (int t = 0; t < 20; ++t) markers.push_back(t * 10);
  Open(300, markers);
  ASSERT_TRUE(m_dlg->IsWorkerRunning());
  // Waiting for the first picture makes sure the connection is lost in the middle of the fetching
  // and not before it began.
  ASSERT_TRUE(QTest::qWaitFor([this] { return Bar()->GetCell(0).m_picture->IsPresent(); }, 20000));
  m_rig.Fixture().Stop();
  EXPECT_TRUE(QTest::qWaitFor([this] { return !m_dlg->IsWorkerRunning(); }, 30000));
  EXPECT_EQ(m_dlg->ButtonMode(), EditButtonMode::kIdle);
  // Fewer requests than markers shows that the worker gave up after the loss and did not ask for
  // the remaining pieces.
  EXPECT_LT(Taken(0x93).size(), markers.size());
  // Still usable: a marker can be selected, and the editor closes.
  ClickCell(1);
  EXPECT_TRUE(Bar()->HasSingle());
  Click(EditButton::kClose);
  EXPECT_FALSE(m_dlg->isVisible());
  EXPECT_EQ(m_dlg->Result(), EditResult::kNone);
}

}  // namespace
}  // namespace edittest
