// The marker bar and the marker placement dialog on their own, offscreen: the bar's geometry,
// selection, move target, hit and edge tests and painting, and the placement dialog's enabling
// rule, validation and range question.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "dib_image.h"
#include "marker_bar.h"
#include "marker_place_dlg.h"
#include "qt_test_support.h"

namespace {

// Makes an 88 by 60 picture of one grey at three bytes a pixel; a row is 264 bytes, already a
// multiple of four, so the buffer needs no row padding. Stretching is on because the bar draws
// into a 100 by 66 rectangle.
DibImage Picture(std::uint8_t grey) {
  DibImage image;
  std::vector<std::uint8_t> pixels(88 * 60 * 3, grey);
  EXPECT_TRUE(image.Create(88, 60, pixels.data(), 0));
  image.SetStretch(true);
  return image;
}

// Bar tests at a fixed size of 400 by 95. The expected coordinates follow from a 10 pixel left
// margin and cells 125 pixels wide, so cell i starts at 10 + 125 * i before scrolling.
class MarkerBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_bar.resize(400, 95);
    ASSERT_TRUE(m_bar.CreateResources());
  }
  // Adds cells at 0, 10, 20... seconds without pictures and hands back what the last Insert
  // returned, which is the scroll limit; with no cells it is 0.
  int Fill(int cells) {
    int limit = 0;
    for (int i = 0; i < cells; ++i) limit = m_bar.Insert(MarkerCell{i * 10, nullptr});
    return limit;
  }
  // Members are built in declaration order, so this must stay above m_bar: Qt needs the
  // application object before a widget is constructed.
  QApplication* m_app = TestApp();  // before any widget
  CMarkerBar m_bar;
};

TEST_F(MarkerBarTest, InsertOfAnExistingTimeReplacesItsPicture) {
  const DibImage a = Picture(10);
  const DibImage b = Picture(20);
  m_bar.Insert(MarkerCell{30, &a});
  m_bar.Insert(MarkerCell{10, nullptr});
  m_bar.Insert(MarkerCell{30, &b});
  ASSERT_EQ(m_bar.Count(), 2);
  EXPECT_EQ(m_bar.GetCell(0).m_seconds, 10);
  // The addresses are compared: a cell keeps the caller's pointer, so the image must live as long
  // as the bar may paint it.
  EXPECT_EQ(m_bar.GetCell(1).m_picture, &b);
  EXPECT_EQ(m_bar.FindByTime(30), 1);
  EXPECT_EQ(m_bar.FindByTime(20), -1);
}

TEST_F(MarkerBarTest, ScrollLimitIsTheContentBeyondTheClient) {
  // Two cells take 10 + 2 * 125 = 260 pixels, less than the client's 400, so there is nothing to
  // scroll.
  EXPECT_EQ(Fill(2), 0);
  m_bar.Clear();
  EXPECT_EQ(Fill(10), 1260 - 400);
  EXPECT_EQ(m_bar.ContentWidth(), 1260);
  EXPECT_EQ(m_bar.CellX(3), 385);
}

TEST_F(MarkerBarTest, HitAndEdgeTests) {
  Fill(3);
  struct Case {
    int m_x, m_y, m_scroll, m_cell;
  };
  // Columns are x, y, scroll and the expected cell. In the scrolled case 3 + 140 = 143 lies past
  // 135, hence cell 1. Three cells are only 385 wide and need no scrolling, so that case also
  // relies on SetScroll accepting a value above the limit.
  const Case cases[] = {
      {3, 50, 0, 0},                                       // the left margin belongs to cell 0
      {134, 50, 0, 0},                                     // 10 + 125 - 1
      {135, 50, 0, 1}, {384, 50, 0, 2}, {386, 50, 0, -1},  // past the last cell
      {50, 95, 0, -1},                                     // below the bar
      {-1, 50, 0, -1},                                     // left of it
      {3, 50, 140, 1},                                     // scrolled
  };
  for (const Case& c : cases) {
    m_bar.SetScroll(c.m_scroll);
    EXPECT_EQ(m_bar.HitTest(c.m_x, c.m_y), c.m_cell)
        << c.m_x << "," << c.m_y << " scroll " << c.m_scroll;
  }
  m_bar.SetScroll(0);
  // The left edge zone is x 0 to 5 and the right one starts at 395, five pixels before the
  // client's end. A y outside the bar gives 0 even at a right-edge x.
  EXPECT_EQ(m_bar.EdgeTest(5, 10), -1);
  EXPECT_EQ(m_bar.EdgeTest(6, 10), 0);
  EXPECT_EQ(m_bar.EdgeTest(395, 10), 1);
  EXPECT_EQ(m_bar.EdgeTest(394, 10), 0);
  EXPECT_EQ(m_bar.EdgeTest(395, 95), 0);
  EXPECT_EQ(m_bar.FirstVisible(), 0);
}

TEST_F(MarkerBarTest, MoveTargetOnlyOutsideASelectedRange) {
  Fill(6);
  m_bar.SetSelection(3);
  EXPECT_FALSE(m_bar.SetMoveTarget(5));  // a single marker has no range to move
  m_bar.SetSelection(1, 3);
  for (int inside : {1, 2, 3}) EXPECT_FALSE(m_bar.SetMoveTarget(inside)) << inside;
  EXPECT_EQ(m_bar.MoveTarget(), -1);
  EXPECT_FALSE(m_bar.SetMoveTarget(6));  // no such cell
  EXPECT_TRUE(m_bar.SetMoveTarget(5));
  EXPECT_EQ(m_bar.MoveTarget(), 5);
  EXPECT_TRUE(m_bar.SetMoveTarget(0));
  // A refused target also clears the one set before, so -1 serves to drop the mark.
  EXPECT_FALSE(m_bar.SetMoveTarget(-1));
  EXPECT_EQ(m_bar.MoveTarget(), -1);
}

TEST_F(MarkerBarTest, ARangeSelectedBackwardsIsPaintedForwards) {
  // Cell 5 starts at 10 + 5 * 125 = 635 and is sampled at 685, which the fixture's 400 pixels
  // would cut off.
  m_bar.resize(700, 95);
  Fill(6);
  m_bar.SetSelection(5, 2);
  EXPECT_EQ(m_bar.SelectionStart(), 2);
  EXPECT_EQ(m_bar.SelectionEnd(), 5);
  EXPECT_TRUE(m_bar.HasRange());
  EXPECT_TRUE(m_bar.SetMoveTarget(1));
  const QImage image = m_bar.grab().toImage();
  const QColor face = m_bar.palette().color(QPalette::Button);
  // The red line's left column lies before the inverted span, which starts at x(start).
  EXPECT_EQ(image.pixelColor(m_bar.CellX(2) - 1, 50), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(m_bar.CellX(5), 50), QColor(0, 0, 255));
  EXPECT_EQ(image.pixelColor(m_bar.CellX(1), 50), QColor(255, 255, 0));
  // Inverted between start and end, the face colour outside.
  const QColor inverted(255 - face.red(), 255 - face.green(), 255 - face.blue());
  // Row 92 lies below the pictures' rectangle, which ends at 87, so only the background is
  // sampled. The inverted span stops at the end marker's line: cell 5 is the selection's end, yet
  // its own body keeps the face colour.
  EXPECT_EQ(image.pixelColor(m_bar.CellX(3) + 50, 92), inverted);
  EXPECT_EQ(image.pixelColor(m_bar.CellX(1) + 50, 92), face);
  EXPECT_EQ(image.pixelColor(m_bar.CellX(5) + 50, 92), face);
}

TEST_F(MarkerBarTest, PicturesCoverTheInvertedSpan) {
  m_bar.resize(700, 95);
  const DibImage grey = Picture(128);
  for (int i = 0; i < 4; ++i) m_bar.Insert(MarkerCell{i, &grey});
  m_bar.SetSelection(0, 3);
  const QImage image = m_bar.grab().toImage();
  const QRect picture = m_bar.PictureRect(1);
  // Cell 1 starts at 135 and its picture 10 pixels further in.
  EXPECT_EQ(picture, QRect(145, 22, 100, 66));
  // An inverted 128 would read 127, so this exact match shows that the inversion leaves the
  // picture alone.
  EXPECT_EQ(image.pixelColor(picture.center()), QColor(128, 128, 128));
}

TEST_F(MarkerBarTest, RemovingTheSelectedLastCellSelectsTheNewLast) {
  Fill(4);
  m_bar.SetSelection(3);
  // Here -1 removes cell 3, which is both the selected and the last one.
  m_bar.Remove(-1);
  EXPECT_EQ(m_bar.Count(), 3);
  EXPECT_EQ(m_bar.SelectionStart(), 2);
  EXPECT_EQ(m_bar.SelectionEnd(), 2);
  m_bar.SetSelection(1, 2);
  // The remaining times are 0, 10 and 20, so this takes cell 2, the range's end, and the range
  // shrinks to the single cell 1.
  m_bar.RemoveByTime(20);
  EXPECT_EQ(m_bar.SelectionStart(), 1);
  EXPECT_EQ(m_bar.SelectionEnd(), 1);
  m_bar.Clear();
  m_bar.Insert(MarkerCell{0, nullptr});
  m_bar.SetSelection(0);
  m_bar.Remove(0);
  EXPECT_EQ(m_bar.SelectionStart(), -1);
}

// Drives the dialog through its child widgets, found by object name, so renaming one in the dialog
// breaks these tests. Except in the last test the dialog is never run: clicking its button sets
// result() without an event loop.
class MarkerPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override { TestApp(); }
  template <typename T>
  T* Find(CMarkerPlaceDlg& dlg, const char* name) {
    T* widget = dlg.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  void Ok(CMarkerPlaceDlg& dlg) { Find<QPushButton>(dlg, "ok")->click(); }
  void Interval(CMarkerPlaceDlg& dlg, const char* text) {
    Find<QComboBox>(dlg, "interval")->setEditText(QString::fromUtf8(text));
  }
};

TEST_F(MarkerPlaceTest, WholeRecordingEverySixtySeconds) {
  CMessageRecorder boxes;
  CMarkerPlaceDlg dlg;
  dlg.SetInputs(0, 600, 1);
  EXPECT_TRUE(Find<QRadioButton>(dlg, "whole")->isChecked());
  Interval(dlg, "60");
  Ok(dlg);
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(dlg.Start(), 0);
  EXPECT_EQ(dlg.Interval(), 60);
  // Both ends count: 600 / 60 + 1 = 11.
  EXPECT_EQ(dlg.MarkerCount(), 11);
}

TEST_F(MarkerPlaceTest, TooManyMarkersAskToShortenTheRange) {
  {
    // The block ends this recorder's life before the one answering Yes is created.
    CMessageRecorder no(MessageResult::kNo);
    CMarkerPlaceDlg dlg;
    dlg.SetInputs(0, 3600, 1);
    Ok(dlg);
    ASSERT_EQ(no.Boxes().size(), 1u);
    EXPECT_NE(dlg.result(), QDialog::Accepted);  // No: the dialog stays
  }
  CMessageRecorder yes(MessageResult::kYes);
  CMarkerPlaceDlg dlg;
  dlg.SetInputs(0, 3600, 1);
  Ok(dlg);
  ASSERT_EQ(yes.Boxes().size(), 1u);
  const MessageBoxRequest& box = yes.Boxes()[0];
  EXPECT_EQ(box.m_caption, QString::fromUtf8("マーカー設定範囲 確認"));
  EXPECT_EQ(box.m_icon, MessageIcon::kQuestion);
  EXPECT_EQ(box.m_buttons, MessageButtons::kYesNo);
  EXPECT_EQ(box.m_text.toStdString(),
            "指定された範囲・間隔ではマーカーの設定可能個数をオーバーします。\r\n\r\n"
            "00:00:00 から 00:01:58 まで 1 秒間隔で\r\nで設定して宜しいですか?\r\n\r\n"
            "(マーカーは120個まで設定できます。必要ないマーカーは消すなどして下さい)");
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(dlg.Start(), 0);
  // One marker exists and 120 are allowed, which leaves 119. At one second apart they cover 0 to
  // 118, the 00:01:58 in the question.
  EXPECT_EQ(dlg.MarkerCount(), 119);
}

// With the position at 0 the span before it is empty, so that choice is disabled and the selection
// moves to the span up to the end.
TEST_F(MarkerPlaceTest, PositionAtTheStartMovesTheChoiceAfterIt) {
  CMarkerPlaceDlg dlg;
  dlg.SetInputs(0, 600, 1);
  Find<QRadioButton>(dlg, "fromPosition")->click();
  EXPECT_FALSE(Find<QRadioButton>(dlg, "toPosition")->isEnabled());
  EXPECT_TRUE(Find<QRadioButton>(dlg, "toEnd")->isChecked());
  EXPECT_TRUE(Find<QRadioButton>(dlg, "secondsFrom")->isEnabled());
  EXPECT_TRUE(Find<QSpinBox>(dlg, "seconds")->isEnabled());
  EXPECT_EQ(Find<QRadioButton>(dlg, "fromPosition")->text(),
            QString::fromUtf8("00:00:00 を基準にマーカーを設定"));
}

TEST_F(MarkerPlaceTest, PositionAtTheEndLeavesOnlyTheSpanBeforeIt) {
  CMarkerPlaceDlg dlg;
  // The preset comes before the inputs here and after them in PresetOpensOnSecondsFromThePosition;
  // the dialog must cope with either order.
  dlg.SetPresetSeconds(30);
  dlg.SetInputs(600, 600, 1);
  // The preset chose "N seconds from P"; at the end only "to P" remains.
  EXPECT_TRUE(Find<QRadioButton>(dlg, "fromPosition")->isChecked());
  EXPECT_TRUE(Find<QRadioButton>(dlg, "toPosition")->isChecked());
  EXPECT_TRUE(Find<QRadioButton>(dlg, "toPosition")->isEnabled());
  EXPECT_FALSE(Find<QRadioButton>(dlg, "toEnd")->isEnabled());
  EXPECT_FALSE(Find<QRadioButton>(dlg, "secondsFrom")->isEnabled());
  EXPECT_FALSE(Find<QSpinBox>(dlg, "seconds")->isEnabled());
  EXPECT_EQ(Find<QRadioButton>(dlg, "toPosition")->text(),
            QString::fromUtf8("映像の先頭から 00:10:00 まで"));
  // The whole recording: nothing below it is enabled.
  Find<QRadioButton>(dlg, "whole")->click();
  EXPECT_FALSE(Find<QRadioButton>(dlg, "toPosition")->isEnabled());
}

TEST_F(MarkerPlaceTest, PresetOpensOnSecondsFromThePosition) {
  CMessageRecorder boxes;
  CMarkerPlaceDlg dlg;
  dlg.SetInputs(100, 600, 3);
  dlg.SetPresetSeconds(50);
  EXPECT_TRUE(Find<QRadioButton>(dlg, "secondsFrom")->isChecked());
  EXPECT_EQ(Find<QSpinBox>(dlg, "seconds")->value(), 50);
  // Only 600 - 100 = 500 seconds remain after the position.
  EXPECT_EQ(Find<QSpinBox>(dlg, "seconds")->maximum(), 500);
  Interval(dlg, "10");
  Ok(dlg);
  EXPECT_EQ(dlg.Start(), 100);
  // Markers at 100, 110 and so on to 150, both ends included.
  EXPECT_EQ(dlg.MarkerCount(), 6);
}

TEST_F(MarkerPlaceTest, LettersAsIntervalAreRefused) {
  CMessageRecorder boxes;
  CMarkerPlaceDlg dlg;
  dlg.SetInputs(0, 600, 1);
  Interval(dlg, "abc");
  Ok(dlg);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].m_text,
            QString::fromUtf8("「設定間隔」で入力された値がおかしいです。"));
  EXPECT_EQ(boxes.Boxes()[0].m_caption, QString::fromUtf8("入力ｴﾗｰ"));
  EXPECT_EQ(boxes.Boxes()[0].m_icon, MessageIcon::kStop);
  EXPECT_NE(dlg.result(), QDialog::Accepted);
}

TEST_F(MarkerPlaceTest, AnUnreadableSecondsBoxIsRefused) {
  CMessageRecorder boxes;
  CMarkerPlaceDlg dlg;
  dlg.SetPresetSeconds(30);
  dlg.SetInputs(100, 600, 1);
  // Empties the inner line edit directly, since setting a value would always leave a readable
  // number. The preset matters: it selects the choice that uses this box.
  Find<QSpinBox>(dlg, "seconds")->findChild<QLineEdit*>()->setText(QString());
  Ok(dlg);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].m_text,
            QString::fromUtf8("「設定方法」で入力された数値がおかしいです。"));
}

// With 119 markers present only one more fits. The span 0 to 100 would need 11 and keeps its
// start, 0; the span 100 to 600 would need 51 and keeps its end, 600. Each dialog asks once, hence
// two boxes.
TEST_F(MarkerPlaceTest, RoomForOneMarkerCutsTheRangeToItsStartOrEnd) {
  CMessageRecorder yes(MessageResult::kYes);
  {
    CMarkerPlaceDlg dlg;
    dlg.SetInputs(100, 600, 119);
    Find<QRadioButton>(dlg, "fromPosition")->click();
    Find<QRadioButton>(dlg, "toPosition")->click();
    Interval(dlg, "10");
    Ok(dlg);
    EXPECT_EQ(dlg.Start(), 0);
    EXPECT_EQ(dlg.MarkerCount(), 1);
  }
  CMarkerPlaceDlg dlg;
  dlg.SetInputs(100, 600, 119);
  Find<QRadioButton>(dlg, "fromPosition")->click();
  Find<QRadioButton>(dlg, "toEnd")->click();
  Interval(dlg, "10");
  Ok(dlg);
  EXPECT_EQ(dlg.Start(), 600);
  EXPECT_EQ(dlg.MarkerCount(), 1);
  EXPECT_EQ(yes.Boxes().size(), 2u);
}

TEST_F(MarkerPlaceTest, UnsetInputsCloseAtOnce) {
  CMarkerPlaceDlg dlg;
  dlg.SetInputs(-1, 600, 1);
  // A position of -1 counts as unset. exec() has to return by itself, as nothing here would close
  // the dialog.
  EXPECT_EQ(dlg.exec(), QDialog::Rejected);
}

}  // namespace
