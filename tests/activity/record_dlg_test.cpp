// The manual recording dialog in both modes: its rate table, defaults, proposed name, the
// pass-through arrangement, and what OK gives or refuses.

#include "record_dlg.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "activity_test_support.h"
#include "qt_test_support.h"
#include "reserve_test_support.h"

namespace {

// Plays the user without an event loop: each test builds dialogs directly, sets their widgets,
// calls accept() itself and then reads the result, the start values and the title. The dialogs
// take their time from the fixture's fixed clock, which makes the proposed name predictable. Where
// a test checks message boxes, a recorder declared before the dialogs collects them, so a refusal
// shows up as a recorded box together with a result other than Accepted.
class RecordDlgTest : public ::testing::Test {
 protected:
  // Comes before any dialog is built, because Qt needs an application object before the first
  // widget.
  void SetUp() override { TestApp(); }
  // The single-digit hour and minute also check the zero padding: 9:05 must appear as 0905 in the
  // name.
  CManualClock m_clock{At(2026, 12, 17, 9, 5)};
};

TEST_F(RecordDlgTest, RateTable) {
  // For the constant rates the code equals the index and the peak is 0. From index 13 the codes
  // start again at 0, and the peak is twice the code, capped at 12: index 18 gives 5 and 10, index
  // 20 gives 7 and 12. Code 0 is the exception with peak 1. Index -1, no selection, has an empty
  // text but still gives the values of index 6.
  const struct {
    int m_index;
    const char* m_text;
    int m_code;
    int m_peak;
  } rows[] = {
      {0, "CBR 512K", 0, 0},  {1, "CBR 1M", 1, 0},   {6, "CBR 6M", 6, 0},   {12, "CBR 12M", 12, 0},
      {13, "VBR 512K", 0, 1}, {14, "VBR 1M", 1, 2},  {15, "VBR 2M", 2, 4},  {16, "VBR 3M", 3, 6},
      {17, "VBR 4M", 4, 8},   {18, "VBR 5M", 5, 10}, {19, "VBR 6M", 6, 12}, {20, "VBR 7M", 7, 12},
      {21, "VBR 8M", 8, 12},  {22, "VBR 9M", 9, 12}, {-1, "", 6, 0},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(RecordRateText(row.m_index), QString::fromUtf8(row.m_text)) << row.m_index;
    const RecordStart start = RecordRateValues(row.m_index);
    EXPECT_EQ(start.m_rateCode, row.m_code) << row.m_index;
    EXPECT_EQ(start.m_peakRate, row.m_peak) << row.m_index;
  }
  CRecordDlg dlg(RecordMode::kRecord, {}, nullptr, m_clock);
  // Stops the test on a wrong count, since the loop below relies on it for its item indexes.
  ASSERT_EQ(dlg.RateList()->count(), kRecordRateCount);
  for (int i = 0; i < kRecordRateCount; ++i) {
    EXPECT_EQ(dlg.RateList()->itemText(i), RecordRateText(i));
  }
}

TEST_F(RecordDlgTest, DefaultsAndTheProposedName) {
  CRecordDlg dlg(RecordMode::kRecord, {}, nullptr, m_clock);
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("File Record"));
  EXPECT_EQ(dlg.NameEdit()->text(), QStringLiteral("NewRecord-20261217-0905-"));
  // Month and day are padded too: 2 January becomes 0102.
  EXPECT_EQ(ProposedRecordName(At(2027, 1, 2, 23, 59)), QStringLiteral("NewRecord-20270102-2359-"));
  EXPECT_EQ(dlg.RateList()->currentText(), QStringLiteral("CBR 6M"));
  EXPECT_EQ(dlg.ResolutionList()->currentText(), QString::fromUtf8("標準"));
  EXPECT_TRUE(dlg.SVideoButton()->isChecked());
  EXPECT_FALSE(dlg.VideoButton()->isChecked());
  EXPECT_EQ(dlg.SecondsEdit()->text(), QStringLiteral("0"));

  // Remembered choices are shown as they were, and a given name is kept.
  RecordDlgValues values;
  values.m_fileName = QStringLiteral("mine");
  values.m_recordSeconds = 1800;
  values.m_rateIndex = 16;
  values.m_resolutionIndex = 2;
  // Port index 0 selects the video button; the default above is the other one, so this proves the
  // value is used.
  values.m_portIndex = 0;
  CRecordDlg remembered(RecordMode::kRecord, values, nullptr, m_clock);
  EXPECT_EQ(remembered.NameEdit()->text(), QStringLiteral("mine"));
  EXPECT_EQ(remembered.SecondsEdit()->text(), QStringLiteral("1800"));
  EXPECT_EQ(remembered.RateList()->currentText(), QStringLiteral("VBR 3M"));
  EXPECT_EQ(remembered.ResolutionList()->currentText(), QString::fromUtf8("１／４"));
  EXPECT_TRUE(remembered.VideoButton()->isChecked());
}

TEST_F(RecordDlgTest, OkGivesTheRecordersValues) {
  CMessageRecorder boxes;
  // The expected input number runs opposite to the port index: video has index 0 and input 2,
  // S-video has index 1 and input 1.
  const struct {
    int m_rate;
    int m_resolution;
    bool m_video;
    int m_code;
    int m_peak;
    int m_input;
  } cases[] = {
      {16, 1, false, 3, 6, 1},   // "VBR 3M", S-video
      {13, 0, true, 0, 1, 2},    // "VBR 512K", composite video
      {22, 2, true, 9, 12, 2},   // "VBR 9M"
      {12, 0, false, 12, 0, 1},  // "CBR 12M"
  };
  for (const auto& c : cases) {
    CRecordDlg dlg(RecordMode::kRecord, {}, nullptr, m_clock);
    dlg.RateList()->setCurrentIndex(c.m_rate);
    dlg.ResolutionList()->setCurrentIndex(c.m_resolution);
    (c.m_video ? dlg.VideoButton() : dlg.SVideoButton())->setChecked(true);
    dlg.SecondsEdit()->setText(QStringLiteral("0"));  // until stopped
    dlg.accept();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Start().m_rateCode, c.m_code);
    EXPECT_EQ(dlg.Start().m_peakRate, c.m_peak);
    EXPECT_EQ(dlg.Start().m_resolution, c.m_resolution);
    EXPECT_EQ(dlg.Start().m_inputPort, c.m_input);
    EXPECT_EQ(dlg.Values().m_rateIndex, c.m_rate);
    EXPECT_EQ(dlg.Values().m_portIndex, c.m_video ? 0 : 1);
    EXPECT_EQ(dlg.Values().m_recordSeconds, 0u);
    // The name was not edited, so the title is the one proposed from the clock.
    EXPECT_EQ(dlg.TitleCp932(), "NewRecord-20261217-0905-");
  }
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(RecordDlgTest, BadNamesAndTimesKeepTheDialogOpen) {
  CMessageRecorder boxes;
  // The last column holds only the start of the expected text. The emoji has no CP932 form, and
  // 99999999999 exceeds 32 bits.
  const struct {
    const char* m_name;
    const char* m_seconds;
    const char* m_box;
  } cases[] = {
      {"", "10", "ファイル名が入力されていません。\nファイル名を入力してください。"},
      // 17 double-byte characters: 34 bytes, more than the recorder's name field holds.
      {"あいうえおかきくけこさしすせそたち", "10", "ファイル名が長すぎます。"},
      {"録画 \xF0\x9F\x98\x80", "10", "ファイル名にタビボで使えない文字が含まれています。"},
      {"ok", "", "録画時間には 0 以上の整数（秒）を入力してください。"},
      {"ok", "99999999999", "録画時間には 0 以上の整数（秒）を入力してください。"},
  };
  for (const auto& c : cases) {
    // Drops the previous case's box, so that the count of one below belongs to this case alone.
    boxes.Clear();
    CRecordDlg dlg(RecordMode::kRecord, {}, nullptr, m_clock);
    dlg.NameEdit()->setText(QString::fromUtf8(c.m_name));
    dlg.SecondsEdit()->setText(QString::fromUtf8(c.m_seconds));
    dlg.accept();
    // A new QDialog already has the result Rejected, so this holds as long as accept() returned
    // without accepting.
    EXPECT_NE(dlg.result(), QDialog::Accepted) << c.m_name;
    ASSERT_EQ(boxes.Boxes().size(), 1u) << c.m_name;
    // rfind with position 0 matches only at the start, which makes this a prefix check.
    EXPECT_EQ(BoxTexts(boxes)[0].rfind(c.m_box, 0), 0u) << BoxTexts(boxes)[0];
    EXPECT_EQ(boxes.Boxes()[0].m_caption, QString::fromUtf8("入力ｴﾗｰ"));
  }
  // 16 double-byte characters fill the 32 bytes exactly and pass.
  boxes.Clear();
  CRecordDlg dlg(RecordMode::kRecord, {}, nullptr, m_clock);
  dlg.NameEdit()->setText(QString::fromUtf8("あいうえおかきくけこさしすせそた"));
  dlg.accept();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  // The size counts CP932 bytes, two for each of the 16 characters.
  EXPECT_EQ(dlg.TitleCp932().size(), 32u);
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(RecordDlgTest, PassThroughModeHidesTheNameAndNeverAsksForOne) {
  CMessageRecorder boxes;
  // Built only to compare sizes with the pass-through dialog.
  CRecordDlg record(RecordMode::kRecord, {}, nullptr, m_clock);
  CRecordDlg dlg(RecordMode::kPassThrough, {}, nullptr, m_clock);
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Path Through"));
  EXPECT_EQ(dlg.NameEdit()->text(), QString());
  // isHidden() tells an explicitly hidden field apart here; isVisible() would be false for every
  // child, as the dialog is never shown.
  EXPECT_TRUE(dlg.NameEdit()->isHidden());
  EXPECT_TRUE(dlg.SecondsEdit()->isHidden());
  EXPECT_EQ(dlg.width(), record.width() / 2 + 10);
  EXPECT_EQ(dlg.height(), record.height());
  EXPECT_EQ(dlg.RateList()->pos(), QPoint(10, 20));
  EXPECT_EQ(dlg.ResolutionList()->pos(), QPoint(130, 20));
  EXPECT_EQ(dlg.PortGroup()->pos(), QPoint(10, 55));
  EXPECT_EQ(dlg.VideoButton()->pos(), QPoint(25, 75));
  EXPECT_EQ(dlg.SVideoButton()->pos(), QPoint(25, 100));
  EXPECT_EQ(dlg.OkButton()->pos(), QPoint(130, 65));
  EXPECT_EQ(dlg.CancelButton()->pos(), QPoint(130, 100));
  // The name is still empty, which recording mode refuses with a box.
  dlg.accept();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_EQ(dlg.Start().m_rateCode, 6);
  EXPECT_EQ(dlg.Start().m_inputPort, 1);
}

}  // namespace
