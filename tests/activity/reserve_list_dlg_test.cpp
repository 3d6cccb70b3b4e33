// The reservation list dialog on local list files: opening, the lines and their filter, add,
// change and delete through the reservation dialog, the full list, saving with the profile, and
// the question when the user cancels after a change.

#include "reserve_list_dlg.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <algorithm>
#include <filesystem>

#include "activity_test_support.h"
#include "app_settings.h"
#include "qt_test_support.h"
#include "reserve_display.h"
#include "reserve_dlg.h"
#include "reserve_test_support.h"
#include "temp_dir.h"
#include "test_files.h"

namespace {

// A one-time reservation of 30 minutes in June 2026.
ReserveEntry Reservation(int day, int hour, int channel = 1) {
  return WithChannel(OneTime(At(2026, 6, day, hour, 0), At(2026, 6, day, hour, 30)), kChannelTv,
                     channel);
}

class ReserveListDlgTest : public ::testing::Test {
 protected:
  // Clears the stored settings before each test, because the dialog can write the profile and
  // several tests rely on the default quality and detail values.
  void SetUp() override {
    TestApp();
    ClearSettings();
  }
  // A list file of the reservations (generation 11).
  std::string ListFile(const std::vector<ReserveEntry>& entries, const std::string& name = "rsv") {
    // Writes the file through a list of its own, so the dialog under test starts from nothing but
    // the file. The saved records are in start order, whatever the order of the argument. A
    // refused entry or a failed save is reported here and not later as a puzzling count.
    CReserveList list(m_clock);
    list.SetGeneration(11);
    for (const ReserveEntry& e : entries) EXPECT_TRUE(list.Add(e));
    const std::string path = m_dir.File(name);
    EXPECT_TRUE(list.Save(path));
    return path;
  }
  static QStringList Lines(const CReserveListDlg& dlg) {
    QStringList out;
    for (int i = 0; i < dlg.Lines()->count(); ++i) out << dlg.Lines()->item(i)->text();
    return out;
  }

  // 9:00 on 15 June 2026 is "today" for each dialog and list here; the reservations lie after it
  // so that they are still ahead.
  CManualClock m_clock{At(2026, 6, 15, 9, 0)};
  TempDir m_dir{"tavi-reserve-list"};
};

TEST_F(ReserveListDlgTest, OpensWithOneLinePerReservationAndTheFirstSelected) {
  const std::string path = ListFile({Reservation(20, 21), Reservation(18, 7, 12)});
  CDialogSteps steps;
  CMessageRecorder boxes;
  QStringList lines;
  // Starts at -2 because -1 is a real answer, "no selection"; a step that never ran cannot pass
  // for a result.
  int selected = -2;
  // exec blocks until the dialog closes, so the step has to be registered beforehand. It works on
  // the open dialog, must close it itself, and copies out what is checked afterwards.
  steps.On<CReserveListDlg>([&](CReserveListDlg* d) {
    lines = Lines(*d);
    selected = d->Lines()->currentRow();
    d->CancelButton()->click();
  });
  CReserveListDlg dlg(path, path, 11, nullptr, m_clock);
  EXPECT_EQ(dlg.exec(), QDialog::Rejected);
  // Without this check, a step that never ran would take its expectations with it unnoticed.
  EXPECT_TRUE(steps.AllRan());
  EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("タビボ　録画予約一覧"));
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0].toStdString(), FormatReserveLine(1, Reservation(18, 7, 12)));
  EXPECT_EQ(lines[1].toStdString(), FormatReserveLine(2, Reservation(20, 21)));
  EXPECT_EQ(selected, 0);
  EXPECT_TRUE(boxes.Boxes().empty());  // nothing changed: no question
}

TEST_F(ReserveListDlgTest, EndsAtOnceWithoutAGenerationOrAFile) {
  CMessageRecorder boxes;
  const std::string empty = ListFile({}, "empty");
  // Even an empty list has the full size: 50 slots of 72 bytes.
  EXPECT_EQ(std::filesystem::file_size(empty), 3600u);
  {
    // Generation -1 ends the dialog silently, whereas the cases below report a read error first.
    CReserveListDlg dlg(empty, empty, -1, nullptr, m_clock);
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    EXPECT_TRUE(boxes.Boxes().empty());
  }
  const std::string missing = m_dir.File("missing");
  for (int generation : {11, 7}) {  // a generation the list does not know fails to load too
    boxes.Clear();
    CReserveListDlg dlg(missing, missing, generation, nullptr, m_clock);
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(BoxTexts(boxes)[0], "予約一覧ファイルの取得に失敗しました。");
    EXPECT_EQ(boxes.Boxes()[0].m_caption, QString::fromUtf8("ﾌｧｲﾙ読込ｴﾗｰ"));
  }
  // 50 unused slots: an empty list, nothing selected.
  boxes.Clear();
  CDialogSteps steps;
  int rows = -1;
  int selected = -2;
  steps.On<CReserveListDlg>([&](CReserveListDlg* d) {
    rows = d->Lines()->count();
    selected = d->Lines()->currentRow();
    d->DeleteButton()->click();  // nothing to delete
    d->ChangeButton()->click();  // nothing to change
    d->CancelButton()->click();
  });
  CReserveListDlg dlg(empty, empty, 11, nullptr, m_clock);
  EXPECT_EQ(dlg.exec(), QDialog::Rejected);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(selected, -1);
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ReserveListDlgTest, AFullListRefusesToAdd) {
  std::vector<ReserveEntry> fifty;
  // Spreads the entries over hourly starts, 20 to a day: i = 45 gives day 18 at 5:00. Each lasts
  // 30 minutes, so no two overlap and all 50 can be added.
  for (int i = 0; i < 50; ++i) fifty.push_back(Reservation(16 + i / 20, i % 20));
  const std::string path = ListFile(fifty);
  CDialogSteps steps;  // no reservation dialog may open
  CMessageRecorder boxes;
  steps.On<CReserveListDlg>([&](CReserveListDlg* d) {
    EXPECT_EQ(d->Lines()->count(), 50);
    d->AddButton()->click();
    d->CancelButton()->click();
  });
  CReserveListDlg dlg(path, path, 11, nullptr, m_clock);
  EXPECT_EQ(dlg.exec(), QDialog::Rejected);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(BoxTexts(boxes)[0],
            "予約件数が一杯です(50件まで)。\r\n不要な予約を削除してから，再度選択してください。");
  EXPECT_EQ(boxes.Boxes()[0].m_caption, QString::fromUtf8("予約件数最大"));
  EXPECT_EQ(boxes.Boxes()[0].m_icon, MessageIcon::kStop);
}

TEST_F(ReserveListDlgTest, DeleteSelectsTheLineThatTakesItsPlace) {
  std::vector<ReserveEntry> five;
  // The starts rise from 10:00 to 14:00, so the index in the vector is also the row in the dialog.
  for (int i = 0; i < 5; ++i) five.push_back(Reservation(20, 10 + i));
  const std::string path = ListFile(five);
  CDialogSteps steps;
  CMessageRecorder boxes(MessageResult::kNo);  // the question at Cancel: close without saving
  steps.On<CReserveListDlg>([&](CReserveListDlg* d) {
    // Nothing follows the last line, so after its removal the selection moves up to row 3.
    d->Lines()->setCurrentRow(4);
    d->DeleteButton()->click();
    EXPECT_EQ(d->Lines()->count(), 4);
    EXPECT_EQ(d->Lines()->currentRow(), 3);
    EXPECT_TRUE(d->IsModified());
    d->Lines()->setCurrentRow(1);
    d->DeleteButton()->click();
    EXPECT_EQ(d->Lines()->currentRow(), 1);
    // With 0, 1, 2 and 3 left, deleting row 1 moves five[2] into its place, and the line is
    // numbered 2 anew.
    EXPECT_EQ(d->Lines()->item(1)->text().toStdString(), FormatReserveLine(2, five[2]));
    // Works without selecting again because each deletion leaves a line selected for the next,
    // until the list is empty.
    for (int left = 3; left > 0; --left) d->DeleteButton()->click();
    EXPECT_EQ(d->Lines()->count(), 0);
    EXPECT_EQ(d->Lines()->currentRow(), -1);
    d->DeleteButton()->click();  // nothing selected: nothing happens
    d->CancelButton()->click();
  });
  const auto before = ReadFileBytes(path);
  CReserveListDlg dlg(path, path, 11, nullptr, m_clock);
  EXPECT_EQ(dlg.exec(), QDialog::Rejected);
  EXPECT_TRUE(steps.AllRan());
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(BoxTexts(boxes)[0], "予約データが変更されていますが，保存しますか?");
  EXPECT_EQ(boxes.Boxes()[0].m_buttons, MessageButtons::kYesNoCancel);
  EXPECT_EQ(ReadFileBytes(path), before);  // No: nothing written
}

TEST_F(ReserveListDlgTest, TodayFilterNumbersItsLinesAndChangesTheRightRecord) {
  // Records 3 and 7 of the file are today's; the recorder's file need not be in start order.
  std::vector<ReserveEntry> entries;
  for (int i = 0; i < 8; ++i) {
    // Entries 2 and 6 fall on the 15th at 12:00 and 16:00, later than the clock's 9:00; the others
    // are spread from the 16th to the 23rd.
    entries.push_back(Reservation(i == 2 || i == 6 ? 15 : 16 + i, 10 + i));
  }
  const std::string sorted = ListFile(entries, "sorted");
  std::vector<std::uint8_t> bytes = ReadFileBytes(sorted);
  ASSERT_EQ(bytes.size(), 3600u);
  // Sorted, today's two come first; put them back at slots 2 and 6.
  const int from_sorted[8] = {2, 3, 0, 4, 5, 6, 1, 7};
  // Works on a copy, since the loop still reads records from bytes after their old places have
  // been overwritten.
  std::vector<std::uint8_t> file(bytes);
  for (int slot = 0; slot < 8; ++slot) {
    std::copy_n(bytes.begin() + from_sorted[slot] * 72, 72, file.begin() + slot * 72);
    // The first byte of a record is its slot number. The copied record brings its old one along,
    // so it is set to the new position.
    file[static_cast<std::size_t>(slot) * 72] = static_cast<std::uint8_t>(slot);
  }
  const std::string path = m_dir.File("unsorted");
  ASSERT_TRUE(WriteFileBytes(path, file));

  CDialogSteps steps;
  CMessageRecorder boxes;  // the confirmation: OK
  steps.On<CReserveListDlg>([&](CReserveListDlg* d) {
    d->TodayButton()->click();
    EXPECT_EQ(d->Lines()->count(), 2);
    // Switching the filter leaves nothing selected, so a row has to be chosen before Change can do
    // anything.
    EXPECT_EQ(d->Lines()->currentRow(), -1);
    if (d->Lines()->count() == 2) {
      EXPECT_EQ(d->Lines()->item(0)->text().toStdString(), FormatReserveLine(1, entries[2]));
      EXPECT_EQ(d->Lines()->item(1)->text().toStdString(), FormatReserveLine(2, entries[6]));
    }
    // Row 1 of the filtered lines is the record in slot 6. Taking the row for the slot would
    // change entries[1] instead, which the search for the untouched entries at the end would show.
    d->Lines()->setCurrentRow(1);
    d->ChangeButton()->click();  // the reservation dialog's step below
    d->AllButton()->click();
    EXPECT_EQ(d->Lines()->count(), 8);
    d->SaveButton()->click();
  });
  steps.On<CReserveDlg>([](CReserveDlg* d) {
    d->ChannelNumberList()->setCurrentIndex(6);  // channel 7
    d->OkButton()->click();
  });
  CReserveListDlg dlg(path, path, 11, nullptr, m_clock);
  EXPECT_EQ(dlg.exec(), QDialog::Accepted);
  EXPECT_TRUE(steps.AllRan());
  CReserveList saved(m_clock);
  saved.SetGeneration(11);
  ASSERT_TRUE(saved.Load(path));
  ASSERT_EQ(saved.Count(), 8);
  ReserveEntry changed = entries[6];
  changed.m_channelNumber = 7;
  // The changed record must be there and its old form gone, so the change replaced it and did not
  // add a second one.
  EXPECT_GE(saved.Find(changed), 0);
  EXPECT_LT(saved.Find(entries[6]), 0);
  for (int i : {0, 1, 2, 3, 4, 5, 7})
    EXPECT_GE(saved.Find(entries[static_cast<std::size_t>(i)]), 0);
}

TEST_F(ReserveListDlgTest, AddThenCancelAsksAndNoLeavesFileAndProfile) {
  const std::string path = ListFile({Reservation(20, 21)});
  const auto before = ReadFileBytes(path);
  CDialogSteps steps;
  CMessageRecorder boxes;
  boxes.Answer(MessageResult::kOk);  // the confirmation
  boxes.Answer(MessageResult::kNo);  // save? No
  steps.On<CReserveListDlg>([](CReserveListDlg* d) {
    // The click returns only after the reservation dialog has closed, so the next line already
    // sees the result.
    d->AddButton()->click();  // the reservation dialog's step below
    EXPECT_EQ(d->Lines()->count(), 2);
    EXPECT_EQ(d->Lines()->currentRow(), -1);
    // The choice made in the reservation dialog comes back to the list dialog and is kept there;
    // the checks after exec show that the profile is still as before.
    EXPECT_EQ(d->Quality(), 3);
    EXPECT_EQ(d->DetailData()[3][0], 12);
    d->CancelButton()->click();
  });
  steps.On<CReserveDlg>([](CReserveDlg* d) {
    d->QualityList()->setCurrentIndex(3);
    d->RateList()->setCurrentIndex(12);
    d->DayList()->setCurrentText(QStringLiteral("22"));
    d->OkButton()->click();
  });
  CReserveListDlg dlg(path, path, 11, nullptr, m_clock);
  EXPECT_EQ(dlg.exec(), QDialog::Rejected);
  EXPECT_TRUE(steps.AllRan());
  EXPECT_EQ(ReadFileBytes(path), before);
  EXPECT_EQ(settings::kPrvQuality.Get(), 1);
  EXPECT_EQ(settings::kDetailData[3][0].Get(), 6);
  QSettings store;
  // Get gives 1 for an untouched setting as well, so the store is asked directly whether the key
  // was written.
  EXPECT_FALSE(store.contains(QStringLiteral("ReserveData/PrvQuality")));
}

TEST_F(ReserveListDlgTest, SaveWritesTheFileAndTheProfileAndAFailedSaveStaysOpen) {
  const std::string path = ListFile({Reservation(20, 21)});
  // The parent folder does not exist, so the file cannot be created.
  const std::string unwritable = m_dir.File("no such folder/rsv");
  CMessageRecorder boxes;
  boxes.Answer(MessageResult::kOk);   // the confirmation of the added reservation
  boxes.Answer(MessageResult::kYes);  // save? Yes, which fails
  boxes.Answer(MessageResult::kOk);   // the save error
  boxes.Answer(MessageResult::kNo);   // save? No
  {
    CDialogSteps steps;
    steps.On<CReserveListDlg>([](CReserveListDlg* d) {
      d->AddButton()->click();     // the reservation dialog's step below
      d->CancelButton()->click();  // Yes: the save fails and the dialog stays
      EXPECT_TRUE(d->isVisible());
      d->CancelButton()->click();  // No
    });
    steps.On<CReserveDlg>([](CReserveDlg* d) {
      d->QualityList()->setCurrentIndex(0);
      d->RateList()->setCurrentIndex(5);
      d->OkButton()->click();
    });
    // Loads from the first path and saves to the second, which lets the opening succeed and the
    // saving fail.
    CReserveListDlg dlg(path, unwritable, 11, nullptr, m_clock);
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    EXPECT_TRUE(steps.AllRan());
  }
  // Confirmation, question, error, question: the second question shows that the failed save left
  // the list marked as changed.
  ASSERT_EQ(boxes.Boxes().size(), 4u);
  EXPECT_EQ(BoxTexts(boxes)[2], "予約一覧ファイルの保存に失敗しました。");
  EXPECT_EQ(boxes.Boxes()[2].m_caption, QString::fromUtf8("ﾌｧｲﾙ保存ｴﾗｰ"));
  EXPECT_FALSE(std::filesystem::exists(unwritable));
  QSettings store;
  EXPECT_FALSE(store.contains(QStringLiteral("ReserveData/PrvQuality")));

  // "予約確定" writes the list and the twelve detail values and the quality.
  boxes.Clear();
  CDialogSteps save;
  save.On<CReserveListDlg>([](CReserveListDlg* d) {
    d->AddButton()->click();  // the reservation dialog's step below
    d->SaveButton()->click();
  });
  save.On<CReserveDlg>([](CReserveDlg* d) {
    d->QualityList()->setCurrentIndex(0);
    d->RateList()->setCurrentIndex(5);
    d->OkButton()->click();
  });
  CReserveListDlg dlg(path, path, 11, nullptr, m_clock);
  EXPECT_EQ(dlg.exec(), QDialog::Accepted);
  EXPECT_TRUE(save.AllRan());
  EXPECT_EQ(settings::kPrvQuality.Get(), 0);
  EXPECT_EQ(settings::kDetailData[0][0].Get(), 5);
  for (int q = 0; q < 4; ++q) {
    for (int item = 0; item < 3; ++item) {
      // QSettings objects of one process share their data, so store sees the keys although it was
      // created before the dialog wrote them. The names run from DetailData-00 to DetailData-32,
      // quality first, then item.
      EXPECT_TRUE(store.contains(QStringLiteral("ReserveData/DetailData-%1%2").arg(q).arg(item)));
    }
  }
  CReserveList saved(m_clock);
  saved.SetGeneration(11);
  ASSERT_TRUE(saved.Load(path));
  // The reservation from the file and the one just added. A third would mean that the first part,
  // which ended in No, had changed the file at path.
  EXPECT_EQ(saved.Count(), 2);
}

}  // namespace
