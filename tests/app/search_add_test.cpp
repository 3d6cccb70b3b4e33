// The search-and-add dialog: its validation messages and enabling rules as tables, the channel
// numbers it offers, the day range in recorder time, and RunSearch's orders against the
// catalogue of an in-process virtual recorder, with the title search on CP932 characters.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimeZone>

#include "cp932.h"
#include "operations_fixture.h"
#include "search_add_dlg.h"
#include "test_text.h"

namespace optest {
namespace {

// Recorder time is local wall-clock time counted as if it were UTC.
std::uint32_t RecorderTime(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
  // The date is read as UTC, so the host's time zone and daylight saving cannot shift an expected
  // value. Unsigned 32 bits hold the whole range used here: 2100-01-01 is 4102444800, below the
  // limit of 4294967295.
  return static_cast<std::uint32_t>(
      QDateTime(QDate(y, m, d), QTime(hh, mm, ss), QTimeZone::utc()).toSecsSinceEpoch());
}

// Brings titles from the recorder's encoding to that of the string literals here. Order and
// duplicates are kept, so an EXPECT_EQ on the result also checks the order.
std::vector<std::string> Utf8(const std::vector<std::string>& cp932) {
  std::vector<std::string> out;
  for (const std::string& title : cp932) {
    out.push_back(Cp932ToUtf8(title));
  }
  return out;
}

// --- Validation -------------------------------------------------------------------------------

struct ValidationRow {
  const char* m_what;
  // Applied to fresh values whose two dates are both 2024-05-01 and whose conditions start off, so
  // a row states just what differs from a valid input.
  std::function<void(SearchValues&)> m_set;
  const char* m_wrong;  // the names of the wrong conditions, in order
};

TEST(SearchAddValidation, NamesEveryWrongConditionInOrder) {
  // Start one day after end with the date condition on. Rows that call this and then change one
  // flag show which flag alone makes the same dates acceptable.
  const auto late_start = [](SearchValues& v) {
    v.m_byDate = true;
    v.m_startDate = QDate(2024, 5, 2);
    v.m_endDate = QDate(2024, 5, 1);
  };
  const ValidationRow rows[] = {
      {"no condition", [](SearchValues&) {}, ""},
      {"a start after the end", late_start, "「録画日時による検索」"},
      {"the same day",
       [](SearchValues& v) {
         v.m_byDate = true;
         // The boundary case: equal dates are a valid one-day range, so the check has to be start
         // > end and not start >= end.
         v.m_startDate = v.m_endDate = QDate(2024, 5, 1);
       },
       ""},
      {"a start after the end, start not given",
       [&](SearchValues& v) {
         late_start(v);
         v.m_startUnset = true;
       },
       ""},
      {"a start after the end, end not given",
       [&](SearchValues& v) {
         late_start(v);
         v.m_endUnset = true;
       },
       ""},
      {"a start after the end, no date condition",
       [&](SearchValues& v) {
         late_start(v);
         v.m_byDate = false;
       },
       ""},
      {"TV 1",
       [](SearchValues& v) {
         v.m_byChannel = true;
         // The leading space is the form the number list offers, so parsing has to accept the
         // padding.
         v.m_channelNumber = QStringLiteral(" 1");
       },
       ""},
      {"TV 62",
       [](SearchValues& v) {
         v.m_byChannel = true;
         v.m_channelNumber = QStringLiteral("62");
       },
       ""},
      {"TV 63",
       [](SearchValues& v) {
         v.m_byChannel = true;
         // The first number past the end for kind 0. The same text is valid for kind 1 further
         // down, so the limits depend on the kind.
         v.m_channelNumber = QStringLiteral("63");
       },
       "「チャンネル番号」"},
      {"TV unreadable",
       [](SearchValues& v) {
         v.m_byChannel = true;
         v.m_channelNumber = QStringLiteral("abc");
       },
       "「チャンネル番号」"},
      {"CATV 12",
       [](SearchValues& v) {
         v.m_byChannel = true;
         v.m_channelKind = 1;
         // Kind 1 starts at 13; 12 would pass under kind 0.
         v.m_channelNumber = QStringLiteral("12");
       },
       "「チャンネル番号」"},
      {"CATV 13 and 63",
       [](SearchValues& v) {
         v.m_byChannel = true;
         v.m_channelKind = 1;
         v.m_channelNumber = QStringLiteral("63");
       },
       ""},
      {"S-video takes no number",
       [](SearchValues& v) {
         v.m_byChannel = true;
         v.m_channelKind = 2;
         // 99 lies outside both numbered ranges, so this row passes only if the number is ignored
         // for kind 2.
         v.m_channelNumber = QStringLiteral("99");
       },
       ""},
      {"video takes no number",
       [](SearchValues& v) {
         v.m_byChannel = true;
         v.m_channelKind = 3;
       },
       ""},
      {"an empty title piece", [](SearchValues& v) { v.m_byName = true; }, "「検索文字列」"},
      {"30 bytes of title piece",
       [](SearchValues& v) {
         v.m_byName = true;
         // Fifteen characters of two bytes each in CP932 make 30, the longest accepted text.
         // Counted in UTF-8 it would be 45 bytes, so this row also pins which encoding is
         // measured.
         v.m_nameText = QString::fromUtf8("ドラマドラマドラマドラマドラマ");
       },
       ""},
      {"31 bytes of title piece",
       [](SearchValues& v) {
         v.m_byName = true;
         // One single-byte letter more gives 31 bytes in just 16 characters: the limit is on
         // bytes, not on characters.
         v.m_nameText = QString::fromUtf8("ドラマドラマドラマドラマドラマA");
       },
       "「検索文字列」"},
      {"a character CP932 cannot write",
       [](SearchValues& v) {
         v.m_byName = true;
         // Short enough, so the length is not what fails here. Text that cannot be converted is
         // reported under the same name as text that is empty or too long.
         v.m_nameText = QString::fromUtf8("🎬");
       },
       "「検索文字列」"},
      {"date and empty text",
       [&](SearchValues& v) {
         late_start(v);
         v.m_byName = true;
       },
       "「録画日時による検索」「検索文字列」"},
      {"all three wrong",
       [&](SearchValues& v) {
         late_start(v);
         v.m_byChannel = true;
         // Just below the lowest number of kind 0. With all three conditions wrong, the names come
         // out in the order date, channel, text with nothing between them.
         v.m_channelNumber = QStringLiteral("0");
         v.m_byName = true;
       },
       "「録画日時による検索」「チャンネル番号」「検索文字列」"},
  };
  for (const ValidationRow& row : rows) {
    SearchValues values;
    // Equal dates keep the date condition valid until a row changes them, so a row that tests the
    // channel or the text cannot pick up a date error.
    values.m_startDate = values.m_endDate = QDate(2024, 5, 1);
    row.m_set(values);
    EXPECT_EQ(SearchInputErrors(values), QString::fromUtf8(row.m_wrong)) << row.m_what;
  }
}

TEST(SearchAddDialog, WrongConditionsAreRefusedWithOneMessageAndTheDialogStays) {
  TestApp();
  CMessageRecorder boxes;
  CSearchAddDlg dialog;
  // Set before the dates, because a date picker holds its value within its range. The 10th and the
  // 20th both lie in May, so only their order is wrong.
  dialog.SetDateRange(QDate(2024, 5, 1), QDate(2024, 5, 31));
  dialog.ByDate()->setChecked(true);
  dialog.StartDate()->setDate(QDate(2024, 5, 20));
  dialog.EndDate()->setDate(QDate(2024, 5, 10));
  dialog.ByName()->setChecked(true);
  // Gives the result a known value, since the dialog is never run with exec(). If accept() closed
  // the dialog in spite of the errors, the result would change to Accepted.
  dialog.setResult(QDialog::Rejected);
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  // Two wrong conditions share one box. ASSERT stops the test here if there is none, because the
  // next lines index the first box.
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(
      boxes.Boxes()[0].m_text,
      QString::fromUtf8("「録画日時による検索」「検索文字列」がおかしいため，検索できません"));
  EXPECT_EQ(boxes.Boxes()[0].m_caption, QString::fromUtf8("入力ｴﾗｰ"));
  EXPECT_EQ(boxes.Boxes()[0].m_icon, MessageIcon::kStop);
  // The values stay for correction; once corrected the dialog closes with OK.
  EXPECT_EQ(dialog.Values().m_startDate, QDate(2024, 5, 20));
  dialog.EndDate()->setDate(QDate(2024, 5, 25));
  dialog.NameEdit()->setText(QString::fromUtf8("ドラマ"));
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // Still the one box from the first attempt: the accepted attempt raised no message.
  EXPECT_EQ(boxes.Boxes().size(), 1u);
}

// --- Opening, enabling rules and channel numbers ---------------------------------------------

TEST(SearchAddDialog, OpensWithTheGivenRangeAndEverythingOff) {
  TestApp();
  CSearchAddDlg dialog;
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("検索して追加"));
  EXPECT_EQ(dialog.Values().m_startDate, QDate::currentDate());
  dialog.SetDateRange(QDate(2000, 1, 1), QDate(2099, 12, 31));
  // Queued before exec(), which blocks in its own event loop. The timer fires once that loop runs
  // and closes the dialog; without it the test would hang.
  QTimer::singleShot(0, &dialog, [&dialog] { dialog.reject(); });
  dialog.exec();
  const SearchValues v = dialog.Values();
  EXPECT_FALSE(v.m_byDate || v.m_byChannel || v.m_byName || v.m_startUnset || v.m_endUnset ||
               v.m_matchAny || v.m_showFirst);
  EXPECT_EQ(v.m_startDate, QDate(2000, 1, 1));
  EXPECT_EQ(v.m_endDate, QDate(2099, 12, 31));
  EXPECT_EQ(v.m_channelKind, 0);
  EXPECT_EQ(v.m_channelNumber, QStringLiteral(" 1"));  // the first number is selected
  // The pickers stay within the range.
  EXPECT_EQ(dialog.StartDate()->minimumDate(), QDate(2000, 1, 1));
  EXPECT_EQ(dialog.EndDate()->maximumDate(), QDate(2099, 12, 31));
  // The edit counts characters while validation counts CP932 bytes, so 31 full-width characters
  // can still be typed here and are refused when the dialog is accepted.
  EXPECT_EQ(dialog.NameEdit()->maxLength(), 31);
  EXPECT_TRUE(dialog.MatchAll()->isChecked());
  EXPECT_FALSE(dialog.StartDate()->isEnabled());
  EXPECT_FALSE(dialog.ChannelKindList()->isEnabled());
  EXPECT_FALSE(dialog.NameEdit()->isEnabled());
}

TEST(SearchAddDialog, EnablingRules) {
  TestApp();
  struct Row {
    // These six values are put into the dialog; the seven after them are what it must show.
    bool m_byDate, m_startUnset, m_endUnset, m_byChannel;
    int m_kind;
    bool m_byName;
    // Expected: date labels and unset boxes, start picker, end picker, kind list, number list
    // and "Ch" enabled, "Ch" shown, text edit and "を含む".
    bool m_dateParts, m_start, m_end, m_kindList, m_number, m_chShown, m_name;
  };
  // A date picker needs the date condition on and its own "unset" box off: in the third row the
  // start picker is off while the end picker stays on. The number list needs the channel condition
  // and kind 0 or 1. Whether "Ch" is shown depends on the kind alone, as the row with kind 2 and
  // the channel condition off shows.
  const Row rows[] = {
      {false, false, false, false, 0, false, false, false, false, false, false, true, false},
      {true, false, false, false, 0, false, true, true, true, false, false, true, false},
      {true, true, false, false, 0, false, true, false, true, false, false, true, false},
      {true, false, true, false, 0, false, true, true, false, false, false, true, false},
      {false, true, true, false, 0, false, false, false, false, false, false, true, false},
      {false, false, false, true, 0, false, false, false, false, true, true, true, false},
      {false, false, false, true, 1, false, false, false, false, true, true, true, false},
      {false, false, false, true, 2, false, false, false, false, true, false, false, false},
      {false, false, false, true, 3, false, false, false, false, true, false, false, false},
      {false, false, false, false, 2, false, false, false, false, false, false, false, false},
      {false, false, false, false, 0, true, false, false, false, false, false, true, true},
  };
  int n = 0;
  for (const Row& row : rows) {
    CSearchAddDlg dialog;
    dialog.ByDate()->setChecked(row.m_byDate);
    dialog.StartUnset()->setChecked(row.m_startUnset);
    dialog.EndUnset()->setChecked(row.m_endUnset);
    dialog.ByChannel()->setChecked(row.m_byChannel);
    dialog.ChannelKindList()->setCurrentIndex(row.m_kind);
    dialog.ByName()->setChecked(row.m_byName);
    // setChecked() does not emit clicked(), so the rules are applied by hand and the table holds
    // whichever signals the dialog listens to. The next test covers real clicks.
    dialog.ApplyRules();
    SCOPED_TRACE(n++);
    EXPECT_EQ(dialog.StartLabel()->isEnabled(), row.m_dateParts);
    EXPECT_EQ(dialog.EndLabel()->isEnabled(), row.m_dateParts);
    EXPECT_EQ(dialog.StartUnset()->isEnabled(), row.m_dateParts);
    EXPECT_EQ(dialog.EndUnset()->isEnabled(), row.m_dateParts);
    EXPECT_EQ(dialog.StartDate()->isEnabled(), row.m_start);
    EXPECT_EQ(dialog.EndDate()->isEnabled(), row.m_end);
    EXPECT_EQ(dialog.ChannelKindList()->isEnabled(), row.m_kindList);
    EXPECT_EQ(dialog.ChannelNumberList()->isEnabled(), row.m_number);
    EXPECT_EQ(dialog.ChannelLabel()->isEnabled(), row.m_number);
    // The dialog is never shown, so isVisible() would be false in each row. isVisibleTo() tells
    // whether the label would appear if the dialog did.
    EXPECT_EQ(dialog.ChannelLabel()->isVisibleTo(&dialog), row.m_chShown);
    EXPECT_EQ(dialog.NameEdit()->isEnabled(), row.m_name);
    EXPECT_EQ(dialog.NameLabel()->isEnabled(), row.m_name);
  }
}

TEST(SearchAddDialog, ClickingTheBoxesAppliesTheRules) {
  TestApp();
  CSearchAddDlg dialog;
  dialog.ApplyRules();
  // From here on ApplyRules() is not called directly, so the changes below have to come from the
  // dialog's own signal connections.
  dialog.ByDate()->click();
  EXPECT_TRUE(dialog.StartDate()->isEnabled());
  // click() does nothing on a disabled button, so this step works only because the click on the
  // date box has just enabled this one.
  dialog.StartUnset()->click();
  EXPECT_FALSE(dialog.StartDate()->isEnabled());
  EXPECT_TRUE(dialog.EndDate()->isEnabled());
  dialog.StartUnset()->click();
  EXPECT_TRUE(dialog.StartDate()->isEnabled());
  dialog.ByName()->click();
  EXPECT_TRUE(dialog.NameEdit()->isEnabled());
  dialog.ByChannel()->click();
  EXPECT_TRUE(dialog.ChannelNumberList()->isEnabled());
}

TEST(SearchAddDialog, FillChannelNumbers) {
  TestApp();
  struct Row {
    int m_kind;
    int m_count;
    const char* m_first;
    const char* m_last;
  };
  // Both ends are included: 1 to 62 gives 62 entries, and 13 to 63 gives 63 - 13 + 1 = 51. Kinds 2
  // and 3 have no numbers.
  const Row rows[] = {{0, 62, " 1", "62"}, {1, 51, "13", "63"}, {2, 0, "", ""}, {3, 0, "", ""}};
  for (const Row& row : rows) {
    CSearchAddDlg dialog;
    // Without the channel condition the number list would be disabled for kinds 0 and 1 too, and
    // the isEnabled() check below would fail.
    dialog.ByChannel()->click();
    dialog.ChannelKindList()->setCurrentIndex(row.m_kind);  // refills the list
    QComboBox* numbers = dialog.ChannelNumberList();
    SCOPED_TRACE(row.m_kind);
    ASSERT_EQ(numbers->count(), row.m_count);
    EXPECT_EQ(numbers->isEnabled(), row.m_count > 0);
    EXPECT_EQ(numbers->currentText(), QString::fromLatin1(row.m_first));
    if (row.m_count > 0) {
      EXPECT_EQ(numbers->itemText(0), QString::fromLatin1(row.m_first));
      EXPECT_EQ(numbers->itemText(row.m_count - 1), QString::fromLatin1(row.m_last));
      EXPECT_EQ(numbers->currentIndex(), 0);
    } else {
      // A number typed before is not kept, nor read.
      numbers->setEditText(QStringLiteral("5"));
      EXPECT_EQ(dialog.Values().m_channelNumber, QString());
    }
    // Filling again must replace the entries, not append to them: kind 0 stays at 62 and does not
    // grow to 124.
    dialog.FillChannelNumbers(row.m_kind);
    EXPECT_EQ(numbers->count(), row.m_count);
  }
}

// --- Day range ---------------------------------------------------------------------------------

TEST(SearchAddDayRange, OneDayRunsFromItsMidnightToTheNext) {
  const auto [from, to] = DayRangeToRecorderTimes(QDate(2024, 5, 1), QDate(2024, 5, 1));
  EXPECT_EQ(from, RecorderTime(2024, 5, 1));
  // The last day is inclusive for the caller, but the returned end is the first second after it,
  // so a range is read as from <= time < to.
  EXPECT_EQ(to, RecorderTime(2024, 5, 2));
  EXPECT_EQ(to - from, 86400u);
  // The end of a year and of a leap February, and the join window's whole range.
  EXPECT_EQ(DayRangeToRecorderTimes(QDate(2023, 12, 31), QDate(2023, 12, 31)).second,
            RecorderTime(2024, 1, 1));
  EXPECT_EQ(DayRangeToRecorderTimes(QDate(2024, 2, 29), QDate(2024, 2, 29)).second,
            RecorderTime(2024, 3, 1));
  const auto whole = DayRangeToRecorderTimes(QDate(2000, 1, 1), QDate(2099, 12, 31));
  EXPECT_EQ(whole.first, 946684800u);
  // Midnight of 2100-01-01, past the signed 32-bit maximum of 2147483647, so these times have to
  // stay unsigned.
  EXPECT_EQ(whole.second, 4102444800u);
}

// --- RunSearch against the recorder -------------------------------------------------------------

class RunSearchTest : public OperationsTest {
 protected:
  void SetUp() override {
    OperationsTest::SetUp();
    // The times surround 1 May: two recordings fall inside it, one at the very midnight that ends
    // it and one a second before it begins. The earliest is imported last, so an expected list in
    // catalogue order differs from one sorted by time.
    ImportAt("01ch 朝のニュース", RecorderTime(2024, 5, 1, 6, 0));
    ImportAt("C13-ドラマ 第1話", RecorderTime(2024, 5, 1, 21, 0));
    ImportAt("in-S 映画", RecorderTime(2024, 5, 2, 0, 0));
    ImportAt("01ch ドラマ 第2話", RecorderTime(2024, 5, 8, 21, 0));
    ImportAt("in-V アニメ", RecorderTime(2024, 4, 30, 23, 59, 59));
    StartConnected();
    // Stops the test if the catalogue is incomplete, since a missing title would otherwise look
    // like a search fault.
    ASSERT_EQ(DocTitles().size(), 5u);
  }
  // Both dates start at 1 May 2024, so a caller that only sets m_byDate searches that one day. The
  // values go straight to RunSearch without passing SearchInputErrors.
  std::vector<std::string> Search(const std::function<void(SearchValues&)>& set) {
    SearchValues values;
    values.m_startDate = values.m_endDate = QDate(2024, 5, 1);
    set(values);
    return Utf8(RunSearch(values, *Doc()));
  }
};

TEST_F(RunSearchTest, OrdersOfEachConditionAndTheirCombinations) {
  using Titles = std::vector<std::string>;
  const auto may_first = [](SearchValues& v) { v.m_byDate = true; };
  const auto drama = [](SearchValues& v) {
    v.m_byName = true;
    v.m_nameText = QString::fromUtf8("ドラマ");
  };
  // One day: from its midnight up to the next, the second before and the midnight after left out.
  EXPECT_EQ(Search(may_first), (Titles{"01ch 朝のニュース", "C13-ドラマ 第1話"}));
  EXPECT_EQ(Search([](SearchValues& v) { v.m_byDate = v.m_startUnset = v.m_endUnset = true; }),
            DocTitles());
  // Only the end limits the search, so the recording of 30 April joins in, while the one at
  // midnight of 2 May stays out. It comes last because the catalogue order is kept.
  EXPECT_EQ(Search([](SearchValues& v) { v.m_byDate = v.m_startUnset = true; }),
            (Titles{"01ch 朝のニュース", "C13-ドラマ 第1話", "in-V アニメ"}));
  // The parentheses around a list of several titles are needed: the preprocessor would otherwise
  // split the macro's arguments at the commas inside the braces.
  EXPECT_EQ(Search(drama), (Titles{"C13-ドラマ 第1話", "01ch ドラマ 第2話"}));
  EXPECT_EQ(Search([](SearchValues& v) {
              v.m_byChannel = true;
              v.m_channelNumber = QStringLiteral(" 1");
            }),
            (Titles{"01ch 朝のニュース", "01ch ドラマ 第2話"}));
  EXPECT_EQ(Search([](SearchValues& v) {
              v.m_byChannel = true;
              v.m_channelKind = 1;
              v.m_channelNumber = QStringLiteral("13");
            }),
            Titles{"C13-ドラマ 第1話"});
  EXPECT_EQ(Search([](SearchValues& v) {
              v.m_byChannel = true;
              v.m_channelKind = 2;
            }),
            Titles{"in-S 映画"});
  // AND keeps the later list's order; OR lists the later list, then the earlier titles it lacks.
  EXPECT_EQ(Search([&](SearchValues& v) {
              may_first(v);
              drama(v);
            }),
            Titles{"C13-ドラマ 第1話"});
  // The text list is the later one and gives C13 and the second 01ch title; the date list then
  // adds the morning news. C13 is in both lists and appears once.
  EXPECT_EQ(Search([&](SearchValues& v) {
              may_first(v);
              drama(v);
              v.m_matchAny = true;
            }),
            (Titles{"C13-ドラマ 第1話", "01ch ドラマ 第2話", "01ch 朝のニュース"}));
  // The channel list comes after the date list, so the in-V title leads although the date
  // condition is set first.
  EXPECT_EQ(Search([&](SearchValues& v) {
              may_first(v);
              v.m_byChannel = true;
              v.m_channelKind = 3;
              v.m_matchAny = true;
            }),
            (Titles{"in-V アニメ", "01ch 朝のニュース", "C13-ドラマ 第1話"}));
  EXPECT_EQ(Search([&](SearchValues& v) {
              v.m_byChannel = true;
              v.m_channelNumber = QStringLiteral("1");
              drama(v);
              v.m_matchAny = true;
            }),
            (Titles{"C13-ドラマ 第1話", "01ch ドラマ 第2話", "01ch 朝のニュース"}));
  // Date and channel leave just the morning news, which the text condition then removes. Any two
  // of the three conditions still share a title, so an empty result needs all three to be applied.
  EXPECT_EQ(Search([&](SearchValues& v) {
              may_first(v);
              v.m_byChannel = true;
              v.m_channelNumber = QStringLiteral("1");
              drama(v);
            }),
            Titles{});
  // No condition finds nothing.
  EXPECT_EQ(Search([](SearchValues&) {}), Titles{});
}

TEST_F(RunSearchTest, TheTitleIsSearchedOnCharacters) {
  // "ア" is 0x83 0x41, "ニ" 0x83 0x6A: neither "A" nor "j" is in it.
  std::vector<std::string> found;
  // A byte search would find 0x41 as the second byte of "ア" and report a match; 0x6A in "ニ" is the
  // same trap for "j".
  EXPECT_EQ(Doc()->TitlesContaining("A", found), 0);
  EXPECT_EQ(Doc()->TitlesContaining("j", found), 0);
  // The piece is passed in CP932, the encoding of the titles, so it is converted from the UTF-8
  // literal first.
  EXPECT_EQ(Doc()->TitlesContaining(Cp932("アニ"), found), 1);
  EXPECT_EQ(Utf8(found), std::vector<std::string>{"in-V アニメ"});
  EXPECT_EQ(Doc()->TitlesContaining("in-", found), 2);
  // An empty piece gives -1, which a caller can tell from 0, the answer when no title matches.
  EXPECT_EQ(Doc()->TitlesContaining("", found), -1);
  // The same trap through RunSearch, which has to keep the character-wise matching when it takes
  // the text from the search values.
  EXPECT_EQ(Search([](SearchValues& v) {
              v.m_byName = true;
              v.m_nameText = QStringLiteral("A");
            }),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace optest
