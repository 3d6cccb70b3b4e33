// The reservation dialog: its date lists, the detail lists per generation and quality, the
// entry read back from its controls, the entry of an existing reservation shown again, the
// confirmation texts and the boxes of OK.

#include "reserve_dlg.h"

#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "activity_test_support.h"
#include "qt_test_support.h"
#include "reserve_choices.h"
#include "reserve_test_support.h"
#include "reserve_time.h"

namespace {

// Returns the item texts in list order, so comparing the result checks the content, the order and
// the count of a combo box at once. A list without items gives an empty QStringList.
QStringList Items(const QComboBox* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->itemText(i);
  return out;
}

// Builds the texts the number lists are expected to hold: "%2d" puts a space before a single
// digit, so Numbers(9, 11) is " 9", "10", "11". The tests must select by the same padded text, for
// example " 8". A last below first gives an empty list.
QStringList Numbers(int first, int last) {
  QStringList out;
  for (int n = first; n <= last; ++n) out << QString::asprintf("%2d", n);
  return out;
}

// A list and a clock for one dialog.
class ReserveDlgTest : public ::testing::Test {
 protected:
  // Runs before each test body and so ahead of the first dialog; Qt allows widgets only once an
  // application object exists.
  void SetUp() override { TestApp(); }
  // Sets the clock, the list and m_generation together. Make hands the generation to the dialog
  // apart from the list, so setting just one of them would leave the two disagreeing. Call it
  // before Make, because the date lists start from the clock's day.
  void Configure(const SystemTime& now, int generation) {
    m_clock.Set(now);
    m_list.SetGeneration(generation);
    m_generation = generation;
  }
  // The defaults stand for a new reservation: a blank entry, quality 1 and the default detail
  // table. The dialog gets a plain pointer to m_list, so it must not outlive the fixture.
  std::unique_ptr<CReserveDlg> Make(const ReserveEntry& entry = {}, int quality = 1,
                                    const DetailTable& detail = kDefaultDetailData) {
    return std::make_unique<CReserveDlg>(&m_list, m_generation, detail, quality, entry);
  }
  // Sets the four time boxes and leaves the date lists alone. An end earlier than the start is
  // therefore a valid input, and ReadEntry takes it as the next day.
  static void SetTimes(CReserveDlg& dlg, int sh, int sm, int eh, int em) {
    dlg.StartHour()->setValue(sh);
    dlg.StartMinute()->setValue(sm);
    dlg.EndHour()->setValue(eh);
    dlg.EndMinute()->setValue(em);
  }

  // Must stay declared before m_list, which is constructed from it: members are initialised in the
  // order of their declaration.
  CManualClock m_clock;
  CReserveList m_list{m_clock};
  int m_generation = 11;
};

// Reservations reach from today to the day before the same date next year. From 1 January that is
// 31 December of the same year, so this is the day on which the year list has one item.
TEST_F(ReserveDlgTest, OpenedOnTheFirstOfJanuaryOffersThisYearOnly) {
  Configure(At(2027, 1, 1, 10, 0), 11);
  auto dlg = Make();
  EXPECT_EQ(dlg->windowTitle(), QString::fromUtf8("タビボ録画予約"));
  EXPECT_EQ(Items(dlg->YearList()), QStringList{QStringLiteral("2027")});
  EXPECT_EQ(Items(dlg->MonthList()), Numbers(1, 12));
  EXPECT_EQ(Items(dlg->DayList()), Numbers(1, 31));
  EXPECT_EQ(dlg->DayList()->currentText(), QStringLiteral(" 1"));
  // Now, and 30 minutes later.
  EXPECT_EQ(dlg->StartHour()->value(), 10);
  EXPECT_EQ(dlg->EndMinute()->value(), 30);
  EXPECT_EQ(dlg->Calendar()->minimumDate(), QDate(2027, 1, 1));
  EXPECT_EQ(dlg->Calendar()->maximumDate(), QDate(2027, 12, 31));
}

TEST_F(ReserveDlgTest, DateListsOnTheFifteenth) {
  Configure(At(2026, 6, 15, 23, 45), 11);
  auto dlg = Make();
  EXPECT_EQ(Items(dlg->YearList()), (QStringList{QStringLiteral("2026"), QStringLiteral("2027")}));
  EXPECT_EQ(Items(dlg->MonthList()), Numbers(6, 12));
  // Today is still offered, and June ends the list at 30: 16 days in all.
  EXPECT_EQ(Items(dlg->DayList()), Numbers(15, 30));
  EXPECT_EQ(dlg->EndHour()->value(), 0);  // 23:45 + 30 minutes
  EXPECT_EQ(dlg->EndMinute()->value(), 15);
  // Next year: up to this month; this month of next year ends the day before today.
  dlg->YearList()->setCurrentIndex(1);
  EXPECT_EQ(Items(dlg->MonthList()), Numbers(1, 6));
  // Next year's months start at 1, so row 5 is June, the month in which the reservable period
  // ends.
  dlg->MonthList()->setCurrentIndex(5);
  EXPECT_EQ(Items(dlg->DayList()), Numbers(1, 14));
  // Next year's next month (typed: the list does not offer it) has no days.
  dlg->MonthList()->setCurrentText(QStringLiteral("7"));
  EXPECT_TRUE(Items(dlg->DayList()).isEmpty());
  // A later month of this year has all its days.
  dlg->YearList()->setCurrentIndex(0);
  // Going back to this year fills the month list with 6 to 12 again, which puts September at row
  // 3. Looking it up by its padded text keeps the test independent of that offset.
  dlg->MonthList()->setCurrentIndex(dlg->MonthList()->findText(QStringLiteral(" 9")));
  EXPECT_EQ(Items(dlg->DayList()), Numbers(1, 30));
  // A year typed that is neither: no months.
  dlg->YearList()->setCurrentText(QStringLiteral("2030"));
  EXPECT_TRUE(Items(dlg->MonthList()).isEmpty());

  // On the 1st, next year's same month has no days; a later month of this year, or an earlier
  // one of next year, has all of them; February of a leap year has 29.
  EXPECT_TRUE(DayChoices(At(2026, 6, 1, 0, 0), 2027, 6).empty());
  EXPECT_EQ(DayChoices(At(2026, 6, 1, 0, 0), 2027, 5).size(), 31u);
  // From the 10th to the 29th, both included, makes 20 days.
  EXPECT_EQ(DayChoices(At(2024, 2, 10, 0, 0), 2024, 2).size(), 20u);
  EXPECT_EQ(DayChoices(At(2024, 2, 10, 0, 0), 2024, 2).back(), 29);
  // A month of this year that is already over offers nothing.
  EXPECT_TRUE(DayChoices(At(2026, 6, 15, 0, 0), 2026, 5).empty());
  // June is left out because on the 1st it would have no days next year, which agrees with the
  // empty DayChoices result above.
  EXPECT_EQ(MonthChoices(At(2026, 6, 1, 0, 0), 2027), (std::vector<int>{1, 2, 3, 4, 5}));
  // 29 February has no counterpart in 2029, so the last date is worked out from 1 March less one
  // day: 28 February 2029.
  EXPECT_EQ(LastReservableDate(At(2028, 2, 29, 0, 0)), AddDays(At(2029, 3, 1, 0, 0), -1));
}

TEST_F(ReserveDlgTest, CalendarShowsTheListsDateAndWritesThePickedOne) {
  Configure(At(2026, 6, 15, 9, 0), 11);
  auto dlg = Make();
  // The month is set before the day because the day list depends on it: in June the list would
  // start at 15 and hold no " 3".
  dlg->MonthList()->setCurrentText(QStringLiteral(" 8"));
  dlg->DayList()->setCurrentText(QStringLiteral(" 3"));
  dlg->CalendarButton()->click();
  EXPECT_FALSE(dlg->Calendar()->isHidden());
  EXPECT_EQ(dlg->Calendar()->selectedDate(), QDate(2026, 8, 3));
  dlg->Calendar()->setSelectedDate(QDate(2027, 2, 20));
  // setSelectedDate moves the selection but does not emit clicked, which Qt sends for a mouse
  // press. The test emits it by hand, since that is what makes the dialog take the date over and
  // hide the calendar.
  emit dlg->Calendar()->clicked(QDate(2027, 2, 20));
  EXPECT_TRUE(dlg->Calendar()->isHidden());
  EXPECT_EQ(dlg->YearList()->currentText(), QStringLiteral("2027"));
  EXPECT_EQ(dlg->MonthList()->currentText(), QStringLiteral(" 2"));
  EXPECT_EQ(dlg->DayList()->currentText(), QStringLiteral("20"));
  // Writing the picked year also refilled the months: 2027 is next year, so they run from January
  // to June instead of from June to December.
  EXPECT_EQ(Items(dlg->MonthList()), Numbers(1, 6));
  // Any change of the date lists hides it again.
  dlg->CalendarButton()->click();
  EXPECT_FALSE(dlg->Calendar()->isHidden());
  // The day stood at 20, row 19 of February, so choosing row 0 is a real change; selecting the
  // current row again would send no change signal.
  dlg->DayList()->setCurrentIndex(0);
  EXPECT_TRUE(dlg->Calendar()->isHidden());
}

TEST_F(ReserveDlgTest, QualityAndDetailListsPerGeneration) {
  const struct {
    int m_generation;
    int m_qualities;
    bool m_details;
  } generations[] = {{1, 6, false}, {2, 6, false}, {3, 3, true}, {11, 4, true}};
  for (const auto& g : generations) {
    Configure(At(2026, 6, 15, 9, 0), g.m_generation);
    // With 9 passed in, the selected row becomes the last one: 5 for generations 1 and 2, 2 for
    // generation 3 and 3 for generation 11.
    auto dlg = Make({}, 9);  // a remembered quality beyond the list is clamped
    EXPECT_EQ(dlg->QualityList()->count(), g.m_qualities) << g.m_generation;
    EXPECT_EQ(dlg->QualityList()->currentIndex(), g.m_qualities - 1);
    // Asks isHidden and not isVisible because the dialog is never shown here, and a child of an
    // unshown window is not visible whatever its own state.
    EXPECT_EQ(!dlg->DetailGroup()->isHidden(), g.m_details);
    if (!g.m_details) {
      EXPECT_EQ(dlg->QualityList()->itemText(2), QString::fromUtf8("標準　ドラマ"));
      EXPECT_EQ(dlg->OkButton()->pos(), QPoint(398, 275));
      EXPECT_EQ(dlg->CancelButton()->pos(), QPoint(398, 310));
      // Without the detail group the dialog is narrower: 560 * 9 / 10 is 504, less 20 gives 484.
      EXPECT_EQ(dlg->width(), 560 * 9 / 10 - 20);
      EXPECT_EQ(dlg->QualityList()->width(), 240);
    }
  }

  // Within each quality the VBR rates come first and the CBR rates follow. Qualities 0, 1 and 2
  // split the range into 4+4, 4+4 and 2+5 entries. Quality 3 joins them as 10 VBR and 13 CBR
  // entries, 23 in total, so its CBR rates begin at row 10.
  const struct {
    int m_quality;
    int m_count;
    const char* m_first;
    const char* m_last;
  } rates[] = {
      {0, 8, "VBR 512Kbps", "CBR    3Mbps"},
      {1, 8, "VBR    4Mbps", "CBR    7Mbps"},
      {2, 7, "VBR    8Mbps", "CBR   12Mbps"},
      {3, 23, "VBR 512Kbps", "CBR   12Mbps"},
  };
  for (const auto& r : rates) {
    const auto texts = RateChoiceTexts(r.m_quality);
    // An assertion that stops the test, since front and back below are undefined on an empty list.
    ASSERT_EQ(static_cast<int>(texts.size()), r.m_count);
    EXPECT_EQ(texts.front(), r.m_first);
    EXPECT_EQ(texts.back(), r.m_last);
  }
  EXPECT_EQ(RateChoiceTexts(0)[5], "CBR    1Mbps");
  EXPECT_EQ(RateChoiceTexts(2)[2], "CBR    8Mbps");
  EXPECT_EQ(RateChoiceTexts(3)[9], "VBR    9Mbps");

  // Rate list index -> rate code and peak, and back.
  const struct {
    // A peak of 0 marks a CBR rate. The code alone does not identify a row: in quality 2, code 8
    // is row 0 with peak 12 and row 2 with peak 0.
    int m_quality;
    int m_index;
    int m_code;
    int m_peak;
  } values[] = {
      {0, 0, 0, 1},  {0, 1, 1, 2}, {0, 3, 3, 6}, {0, 4, 0, 0},  {0, 7, 3, 0},  {1, 0, 4, 8},
      {1, 3, 7, 12}, {1, 4, 4, 0}, {1, 7, 7, 0}, {2, 0, 8, 12}, {2, 1, 9, 12}, {2, 2, 8, 0},
      {2, 6, 12, 0}, {3, 0, 0, 1}, {3, 4, 4, 8}, {3, 9, 9, 12}, {3, 10, 0, 0}, {3, 22, 12, 0},
  };
  for (const auto& v : values) {
    const RateChoice choice = RateChoiceAt(v.m_quality, v.m_index);
    EXPECT_EQ(choice.m_rateCode, v.m_code) << v.m_quality << "/" << v.m_index;
    EXPECT_EQ(choice.m_peakRate, v.m_peak) << v.m_quality << "/" << v.m_index;
    // The way back must give the same row, because an existing reservation stores code and peak
    // while the dialog has to select a row.
    EXPECT_EQ(RateChoiceIndex(v.m_quality, v.m_code, v.m_peak), v.m_index);
  }
}

TEST_F(ReserveDlgTest, LowRatesOfferFewerAudioRatesAndResolutions) {
  Configure(At(2026, 6, 15, 9, 0), 11);
  auto dlg = Make({}, 0);
  // "長時間" with "CBR 512Kbps".
  dlg->RateList()->setCurrentIndex(4);
  EXPECT_EQ(Items(dlg->AudioList()), QStringList{QStringLiteral(" 64Kbps")});
  EXPECT_EQ(Items(dlg->ResolutionList()),
            (QStringList{QStringLiteral("SIF (360 x 240)"), QStringLiteral("QSIF (180 x 120)")}));
  SetTimes(*dlg, 10, 0, 11, 0);
  ReserveEntry entry = dlg->ReadEntry();
  EXPECT_EQ(entry.m_quality, 0);
  EXPECT_EQ(entry.m_rateCode, 0);
  EXPECT_EQ(entry.m_peakRate, 0);
  EXPECT_EQ(entry.m_audioKbps, 64u);
  // The stored resolution is not the row. The short list drops entries from the front of the four,
  // so with two left, row 0 stands for 2 and row 1 for 3.
  EXPECT_EQ(entry.m_resolution, 2);
  dlg->ResolutionList()->setCurrentIndex(1);
  EXPECT_EQ(dlg->ReadEntry().m_resolution, 3);
  // "CBR    1Mbps": two audio rates, three resolutions; "VBR    2Mbps": six audio rates.
  dlg->RateList()->setCurrentIndex(5);
  EXPECT_EQ(dlg->AudioList()->count(), 2);
  EXPECT_EQ(dlg->ResolutionList()->count(), 3);
  // With three resolutions the first of the four is missing, so row 0 is the one stored as 1.
  EXPECT_EQ(dlg->ResolutionList()->itemText(0), QString::fromUtf8("ハーフD1 (360 x 480)"));
  dlg->RateList()->setCurrentIndex(2);
  EXPECT_EQ(dlg->AudioList()->count(), 6);
  EXPECT_EQ(dlg->ResolutionList()->count(), 4);

  // "カスタム" with "VBR    4Mbps": rate 4, peak 8, every audio rate and resolution.
  dlg->QualityList()->setCurrentIndex(3);
  // The quality change has replaced the rate list, so row 4 now means the fifth VBR rate and no
  // longer the first CBR one.
  dlg->RateList()->setCurrentIndex(4);
  EXPECT_EQ(dlg->AudioList()->count(), 10);
  EXPECT_EQ(dlg->ResolutionList()->count(), 4);
  entry = dlg->ReadEntry();
  EXPECT_EQ(entry.m_quality, 3);
  EXPECT_EQ(entry.m_rateCode, 4);
  EXPECT_EQ(entry.m_peakRate, 8);
  // "標準" and "高画質" list everything whatever the rate.
  EXPECT_EQ(AudioChoiceCount(1, 4), 10);
  EXPECT_EQ(ResolutionChoiceCount(2, 8), 4);
  // The choices are remembered per quality.
  EXPECT_EQ(dlg->DetailData()[3][0], 4);
  EXPECT_EQ(dlg->DetailData()[0][0], 2);
  dlg->QualityList()->setCurrentIndex(0);
  EXPECT_EQ(dlg->RateList()->currentIndex(), 2);
}

TEST_F(ReserveDlgTest, EntryReadBack) {
  Configure(At(2026, 6, 15, 9, 0), 11);
  {
    auto dlg = Make();
    dlg->DayList()->setCurrentText(QStringLiteral("30"));
    // The end lies before the start on the clock, so it moves to the next day, which here also
    // crosses into July. The confirmation says 翌日 instead of giving a second date.
    SetTimes(*dlg, 23, 50, 0, 10);
    const ReserveEntry entry = dlg->ReadEntry();
    EXPECT_EQ(entry.m_start, At(2026, 6, 30, 23, 50));
    EXPECT_EQ(entry.m_end, At(2026, 7, 1, 0, 10));
    const std::string text = ReserveConfirmationText(entry, 11);
    EXPECT_NE(text.find("録画時間:2026年6月30日　23時50分 ～ 翌日 0時10分\r\n"), std::string::npos)
        << text;
  }
  {
    auto dlg = Make();
    // Ten minutes earlier than the start is enough to move the end to the next day.
    SetTimes(*dlg, 10, 30, 10, 20);
    const ReserveEntry entry = dlg->ReadEntry();
    EXPECT_EQ(entry.m_start, At(2026, 6, 15, 10, 30));
    EXPECT_EQ(entry.m_end, At(2026, 6, 16, 10, 20));
    EXPECT_NE(ReserveConfirmationText(entry, 11).find("～ 翌日 10時20分"), std::string::npos);
    // Accepted as 23 h 50 min, not longer than a day.
    CMessageRecorder boxes;
    // The list is empty, so there is no overlap to ask about, and the confirmation is the one box
    // that opens.
    dlg->accept();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].m_caption, QString::fromUtf8("予約確認"));
    EXPECT_EQ(dlg->Entry(), entry);
  }
  {
    auto dlg = Make();
    // The channel constants serve as rows of the type list, so the order of its items must match
    // their values. An input without channels empties and disables the number list, and the number
    // then reads as 0.
    dlg->ChannelTypeList()->setCurrentIndex(kChannelSVideo);
    EXPECT_EQ(dlg->ChannelNumberList()->count(), 0);
    EXPECT_FALSE(dlg->ChannelNumberList()->isEnabled());
    ReserveEntry entry = dlg->ReadEntry();
    EXPECT_EQ(entry.m_channelType, kChannelSVideo);
    EXPECT_EQ(entry.m_channelNumber, 0);
    dlg->ChannelTypeList()->setCurrentIndex(kChannelCatv);
    EXPECT_EQ(Items(dlg->ChannelNumberList()), Numbers(13, 63));
    EXPECT_TRUE(dlg->ChannelNumberList()->isEnabled());
    dlg->ChannelTypeList()->setCurrentIndex(kChannelTv);
    EXPECT_EQ(Items(dlg->ChannelNumberList()), Numbers(1, 62));
    // The TV list starts at 1, so row 11 is channel 12. The same row of the CATV list, which
    // starts at 13, would be 24.
    dlg->ChannelNumberList()->setCurrentIndex(11);
    EXPECT_EQ(dlg->ReadEntry().m_channelNumber, 12);
    // An hour box holding no value reads as 24: the dates stay 0.
    dlg->StartHour()->findChild<QLineEdit*>()->clear();
    entry = dlg->ReadEntry();
    EXPECT_EQ(entry.m_start.m_hour, 24);
    EXPECT_EQ(entry.m_start.m_year, 0);
    // The end hour was left alone, yet the end has no date either: one unreadable hour leaves both
    // dates unset.
    EXPECT_EQ(entry.m_end.m_year, 0);
  }
}

TEST_F(ReserveDlgTest, WeeklyDaysDisableTheDateAndShowInTheConfirmation) {
  Configure(At(2026, 6, 15, 9, 0), 11);
  auto dlg = Make();
  dlg->WeeklyBox(1)->setChecked(true);  // Monday
  dlg->WeeklyBox(3)->setChecked(true);  // Wednesday
  // One ticked day is enough to make the date meaningless, so all four date controls go off
  // together.
  EXPECT_FALSE(dlg->YearList()->isEnabled());
  EXPECT_FALSE(dlg->MonthList()->isEnabled());
  EXPECT_FALSE(dlg->DayList()->isEnabled());
  EXPECT_FALSE(dlg->CalendarButton()->isEnabled());
  SetTimes(*dlg, 21, 0, 22, 0);
  const ReserveEntry entry = dlg->ReadEntry();
  EXPECT_EQ(entry.m_weekly, kWeeklyMonday | kWeeklyWednesday);
  EXPECT_EQ(entry.m_start.m_year, 0);  // the list gives a weekly reservation its dates
  EXPECT_EQ(ReserveConfirmationText(entry, 11),
            "以下の内容で予約します。宜しいですか？\r\n\r\n録画時間: 21時0分 ～ 22時0分\r\n"
            "毎週録画： 月 水 \r\n予約チャンネル： 1ch\r\n録画画質： 標準\r\n");
  // Both boxes are cleared before the check, since the date becomes usable only when no weekday is
  // left.
  dlg->WeeklyBox(1)->setChecked(false);
  dlg->WeeklyBox(3)->setChecked(false);
  EXPECT_TRUE(dlg->YearList()->isEnabled());
  EXPECT_TRUE(dlg->CalendarButton()->isEnabled());
}

// Builds entries by hand and calls the text function directly, so it covers combinations without
// going through the controls. Hours and minutes appear without padding: 9:05 is 9時5分.
TEST_F(ReserveDlgTest, ConfirmationTexts) {
  ReserveEntry catv;
  catv.m_start = At(2026, 12, 24, 9, 5);
  catv.m_end = At(2026, 12, 24, 10, 0);
  catv.m_channelType = kChannelCatv;
  catv.m_channelNumber = 20;
  catv.m_quality = 3;
  EXPECT_EQ(ReserveConfirmationText(catv, 11),
            "以下の内容で予約します。宜しいですか？\r\n\r\n"
            "録画時間:2026年12月24日　9時5分 ～ 10時0分\r\n"
            "予約チャンネル： CATV 20ch\r\n録画画質： カスタム\r\n");
  ReserveEntry composite = catv;
  composite.m_channelType = kChannelComposite;
  composite.m_channelNumber = 0;
  // For generation 2, quality 12 gives the text found at row 2 of that generation's quality list,
  // so the stored number is not simply the row.
  composite.m_quality = 12;
  composite.m_weekly = kWeeklySunday | kWeeklySaturday;
  // Both dates stay 24 December, so the 翌日 in this text follows from 1:00 being earlier than 23:05
  // and not from the dates. The weekly line replaces the date altogether.
  composite.m_start.m_hour = 23;
  composite.m_end.m_hour = 1;
  EXPECT_EQ(ReserveConfirmationText(composite, 2),
            "以下の内容で予約します。宜しいですか？\r\n\r\n録画時間: 23時5分 ～ 翌日 1時0分\r\n"
            "毎週録画： 日 土 \r\n予約チャンネル： ビデオ端子\r\n録画画質： 標準　ドラマ\r\n");
  composite.m_channelType = kChannelSVideo;
  EXPECT_NE(ReserveConfirmationText(composite, 2).find("予約チャンネル： S端子\r\n"),
            std::string::npos);
}

TEST_F(ReserveDlgTest, AnExistingReservationIsShownWithItsDetails) {
  Configure(At(2026, 6, 15, 9, 0), 11);
  // The first five columns are stored values, the last three the rows they must select. In {1, 6,
  // 0, 128, 2, ...}, peak 0 means CBR, and after four VBR rows the codes 4, 5, 6 make row 6. In
  // {0, 0, 1, 64, 3, ...} the rate offers just two resolutions, so stored 3 is row 1.
  const struct {
    int m_quality;
    int m_code;
    int m_peak;
    std::uint32_t m_audio;
    int m_resolution;
    int m_rateIndex;
    int m_audioIndex;
    int m_resolutionIndex;
  } cases[] = {
      {3, 4, 8, 192, 0, 4, 5, 0}, {3, 12, 0, 384, 1, 22, 9, 1}, {1, 6, 0, 128, 2, 6, 3, 2},
      {2, 9, 12, 64, 0, 1, 0, 0}, {2, 10, 0, 96, 3, 4, 1, 3},   {0, 0, 1, 64, 3, 0, 0, 1},
      {0, 1, 0, 96, 2, 5, 1, 1},  {0, 3, 6, 999, 0, 3, 0, 0},  // an unknown audio rate: 0
  };
  for (const auto& c : cases) {
    ReserveEntry entry;
    entry.m_start = At(2026, 8, 3, 20, 0);
    entry.m_end = At(2026, 8, 3, 21, 0);
    entry.m_channelType = kChannelCatv;
    entry.m_channelNumber = 40;
    entry.m_quality = c.m_quality;
    entry.m_rateCode = c.m_code;
    entry.m_peakRate = c.m_peak;
    entry.m_audioKbps = c.m_audio;
    entry.m_resolution = c.m_resolution;
    // Quality 1 is passed as the remembered one, and the entry's own quality has to win over it.
    auto dlg = Make(entry, 1);
    EXPECT_EQ(dlg->YearList()->currentText(), QStringLiteral("2026"));
    EXPECT_EQ(dlg->MonthList()->currentText(), QStringLiteral(" 8"));
    EXPECT_EQ(dlg->DayList()->currentText(), QStringLiteral(" 3"));
    EXPECT_EQ(dlg->ChannelTypeList()->currentIndex(), kChannelCatv);
    EXPECT_EQ(dlg->ChannelNumberList()->currentText(), QStringLiteral("40"));
    EXPECT_EQ(dlg->QualityList()->currentIndex(), c.m_quality);
    const auto& detail = dlg->DetailData()[static_cast<std::size_t>(c.m_quality)];
    EXPECT_EQ(detail[0], c.m_rateIndex) << c.m_quality << "/" << c.m_code;
    EXPECT_EQ(detail[1], c.m_audioIndex) << c.m_quality << "/" << c.m_code;
    EXPECT_EQ(detail[2], c.m_resolutionIndex) << c.m_quality << "/" << c.m_code;
    EXPECT_EQ(dlg->RateList()->currentIndex(), c.m_rateIndex);
    // Read back, the entry is the one given (an unknown audio rate becomes the first).
    ReserveEntry back = dlg->ReadEntry();
    // Row 0 reads back as 64, so the unknown rate is put back by hand to let the comparison cover
    // all the other fields.
    if (c.m_audio == 999) back.m_audioKbps = 999;
    EXPECT_EQ(back, entry) << c.m_quality << "/" << c.m_code;
  }
}

TEST_F(ReserveDlgTest, OkValidatesChecksOverlapsAndConfirms) {
  Configure(At(2026, 6, 15, 9, 0), 11);
  const ReserveEntry existing = OneTime(At(2026, 6, 20, 19, 0), At(2026, 6, 20, 20, 0));
  ASSERT_TRUE(m_list.Add(existing));
  // Setting the day is enough: the clock stands in June 2026, so year and month already match the
  // existing reservation.
  const auto on_20th = [&](CReserveDlg& dlg, int sh, int sm, int eh, int em) {
    dlg.DayList()->setCurrentText(QStringLiteral("20"));
    SetTimes(dlg, sh, sm, eh, em);
  };
  {
    // A start in the past: the validation box, the dialog stays.
    CMessageRecorder boxes;
    auto dlg = Make();
    // The clock stands at 9:00 and the date is today, so 8:00 has passed.
    SetTimes(*dlg, 8, 0, 8, 30);
    dlg->accept();
    EXPECT_NE(dlg->result(), QDialog::Accepted);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(BoxTexts(boxes)[0], "開始時刻が既に経過しています。\r\n");
    EXPECT_EQ(boxes.Boxes()[0].m_caption, QString::fromUtf8("入力ｴﾗｰ"));
    EXPECT_EQ(boxes.Boxes()[0].m_icon, MessageIcon::kStop);
  }
  {
    // A partial overlap asks; No keeps the dialog, Yes goes on to the confirmation.
    CMessageRecorder boxes;
    // Answers are used up in order, one for each box. Over three calls of accept this makes:
    // overlap No; overlap Yes, confirmation Cancel; overlap Yes, confirmation OK. Boxes 0, 1 and 3
    // are therefore overlap questions, 2 and 4 confirmations.
    boxes.Answer(MessageResult::kNo);
    auto dlg = Make();
    on_20th(*dlg, 19, 30, 20, 30);
    dlg->accept();
    EXPECT_NE(dlg->result(), QDialog::Accepted);
    boxes.Answer(MessageResult::kYes);
    boxes.Answer(MessageResult::kCancel);  // the confirmation cancelled: still open
    dlg->accept();
    EXPECT_NE(dlg->result(), QDialog::Accepted);
    boxes.Answer(MessageResult::kYes);
    boxes.Answer(MessageResult::kOk);
    dlg->accept();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    ASSERT_EQ(boxes.Boxes().size(), 5u);
    EXPECT_EQ(BoxTexts(boxes)[0],
              "登録済みの予約と重複する録画時間帯がありますが\r\n予約を登録しますか?");
    EXPECT_EQ(boxes.Boxes()[0].m_buttons, MessageButtons::kYesNo);
    EXPECT_EQ(boxes.Boxes()[0].m_icon, MessageIcon::kInformation);
    EXPECT_EQ(boxes.Boxes()[2].m_buttons, MessageButtons::kOkCancel);
    // rfind with position 0 matches only at the very start, so this checks how the text begins.
    EXPECT_EQ(BoxTexts(boxes)[2].rfind("以下の内容で予約します。", 0), 0u);
  }
  {
    // The same span as a one-time reservation: refused.
    CMessageRecorder boxes;
    auto dlg = Make();
    on_20th(*dlg, 19, 0, 20, 0);
    dlg->accept();
    EXPECT_NE(dlg->result(), QDialog::Accepted);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].m_caption, QString::fromUtf8("予約失敗"));
  }
  {
    // Changing only the channel of the existing one: no overlap check against itself.
    CMessageRecorder boxes;
    auto dlg = Make(existing);
    // Row 4 is channel 5. The times stay as they were, and they would clash with the stored
    // reservation if the check ran.
    dlg->ChannelNumberList()->setCurrentIndex(4);
    dlg->accept();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(boxes.Boxes().size(), 1u);  // the confirmation only
    EXPECT_EQ(dlg->Entry().m_channelNumber, 5);
  }
  // Without a list or a generation the dialog ends at once.
  CReserveDlg without(nullptr, 11, kDefaultDetailData, 1, {});
  // exec must come back by itself: no step is set up to close the dialog, so an event loop started
  // here would never end.
  EXPECT_EQ(without.exec(), QDialog::Rejected);
  CReserveDlg unknown(&m_list, 5, kDefaultDetailData, 1, {});
  // 5 is not among the generations the dialog knows, and this ends it in the same way as a missing
  // list.
  EXPECT_EQ(unknown.exec(), QDialog::Rejected);
}

}  // namespace
