// The name dialog, the join dialog and the copy's progress dialog on their own: their texts,
// formats and edge cases as tables, the name's byte limit while typing, and what each hands
// back.

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <array>

#include "catalogue_entry.h"
#include "copy_progress_dlg.h"
#include "dib_static.h"
#include "join_dlg.h"
#include "name_dlg.h"
#include "qt_test_support.h"
#include "recorder_link.h"
#include "resource_ids.h"
#include "string_table.h"
#include "test_text.h"
#include "thumbnail_entry.h"

namespace {

// Runs `dialog` modally and hands it to `step` once it shows.
template <typename Dialog>
int RunWith(Dialog& dialog, const std::function<void(Dialog&)>& step) {
  QTimer::singleShot(0, &dialog, [&dialog, step] { step(dialog); });
  return dialog.exec();
}

// --- CNameDlg -------------------------------------------------------------------------------

TEST(NameDlg, EachModeHasItsTexts) {
  TestApp();
  struct Row {
    NameDlgMode m_mode;
    int m_message;
    int m_button;
    int m_caption;
  };
  const Row rows[] = {
      {NameDlgMode::kRename, 28820, 28822, 28824},
      {NameDlgMode::kCopy, 28821, 28823, 28825},
  };
  for (const Row& row : rows) {
    CNameDlg dialog(row.m_mode, Cp932("01ch 番組"));
    EXPECT_EQ(dialog.windowTitle(), LoadTaviString(row.m_caption));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("1101"))->text(),
              LoadTaviString(row.m_message).remove(u'\r'));
    EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("1"))->text(),
              LoadTaviString(row.m_button));
    EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("2"))->text(),
              QString::fromUtf8("ｷｬﾝｾﾙ"));
    // Opened: the given name, all of it selected, in the focused edit.
    QString selected;
    const int result = RunWith<CNameDlg>(dialog, [&selected](CNameDlg& shown) {
      selected = shown.NameEdit()->selectedText();
      shown.accept();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(selected, QString::fromUtf8("01ch 番組"));
    EXPECT_EQ(dialog.Name(), Cp932("01ch 番組"));
  }
  EXPECT_EQ(LoadTaviString(28824), QStringLiteral("File Rename"));
  EXPECT_EQ(LoadTaviString(28825), QStringLiteral("File Copy"));
}

TEST(NameDlg, AnotherModeClosesAtOnceAsCancelled) {
  TestApp();
  CNameDlg dialog(static_cast<NameDlgMode>(2), "x");
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
  EXPECT_FALSE(dialog.isVisible());
}

TEST(NameDlg, AnEmptyNameIsRefusedInRenameAndTakenInCopy) {
  TestApp();
  CMessageRecorder boxes;
  CNameDlg rename(NameDlgMode::kRename, Cp932("元の名前"));
  bool open_after_refusal = false;
  QString put_back;
  RunWith<CNameDlg>(rename, [&](CNameDlg& dialog) {
    dialog.NameEdit()->clear();
    dialog.accept();
    open_after_refusal = dialog.isVisible();
    put_back = dialog.NameEdit()->selectedText();
    dialog.reject();
  });
  EXPECT_TRUE(open_after_refusal);
  EXPECT_EQ(put_back, QString::fromUtf8("元の名前"));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].m_textId, res::kStrNameMissing);
  EXPECT_EQ(boxes.Boxes()[0].m_captionId, res::kStrInputError);
  EXPECT_EQ(boxes.Boxes()[0].m_icon, MessageIcon::kStop);

  CNameDlg copy(NameDlgMode::kCopy, "");
  EXPECT_EQ(RunWith<CNameDlg>(copy, [](CNameDlg& dialog) { dialog.accept(); }), QDialog::Accepted);
  EXPECT_EQ(copy.Name(), "");
  EXPECT_EQ(boxes.Boxes().size(), 1u);
}

TEST(NameDlg, TextWithoutACp932FormIsRefused) {
  TestApp();
  CMessageRecorder boxes;
  for (NameDlgMode mode : {NameDlgMode::kRename, NameDlgMode::kCopy}) {
    CNameDlg dialog(mode, "");
    bool open = false;
    RunWith<CNameDlg>(dialog, [&open](CNameDlg& shown) {
      shown.NameEdit()->setText(QString::fromUtf8("絵文字😀"));
      shown.accept();
      open = shown.isVisible();
      shown.reject();
    });
    EXPECT_TRUE(open);
  }
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_EQ(boxes.Boxes()[0].m_caption, LoadTaviString(res::kStrInputError));
  EXPECT_EQ(boxes.Boxes()[0].m_icon, MessageIcon::kStop);
  EXPECT_FALSE(boxes.Boxes()[0].m_text.isEmpty());
  // A title that does not decode, left as it was shown, goes back as its own bytes.
  const std::string undecodable = "ab\x81";
  CNameDlg untouched(NameDlgMode::kRename, undecodable);
  EXPECT_EQ(RunWith<CNameDlg>(untouched, [](CNameDlg& shown) { shown.accept(); }),
            QDialog::Accepted);
  EXPECT_EQ(untouched.Name(), undecodable);
  EXPECT_EQ(boxes.Boxes().size(), 2u);
}

TEST(NameDlg, EditsStopAt31Cp932BytesWithoutCuttingACharacter) {
  struct Row {
    std::string m_before;
    std::string m_after;
    std::string m_kept;
  };
  const std::string a30(30, 'a');
  const Row rows[] = {
      // Within the limit: as typed.
      {"", "abc", "abc"},
      {"", "ｱｲｳｴｵｱｲｳｴｵｱｲｳｴｵｱｲｳｴｵｱｲｳｴｵｱｲｳｴｵｱ", "ｱｲｳｴｵｱｲｳｴｵｱｲｳｴｵｱｲｳｴｵｱｲｳｴｵｱｲｳｴｵｱ"},  // 31 x 1
      // A pasted text keeps what fits.
      {"", "0123456789012345678901234567890123456789", "0123456789012345678901234567890"},
      // Double-byte characters: 30 bytes fit, the 16th would need 32.
      {"", "番組番組番組番組番組番組番組番組", "番組番組番組番組番組番組番組番"},
      // At 30 bytes a one-byte character fits, a double-byte one does not.
      {a30, a30 + "b", a30 + "b"},
      {a30, a30 + "番", a30},
      // Typed in the middle: what follows is kept, the insertion is cut.
      {"ab", "a12345678901234567890123456789012345b", "a12345678901234567890123456789b"},
      {"番組番組番組番組番組番組番組番", "番組番組X番組番組番組番組番組番",
       "番組番組X番組番組番組番組番組番"},
      {"番組番組番組番組番組番組番組番", "番組番組番字組番組番組番組番組番",
       "番組番組番組番組番組番組番組番"},
      // A name given at opening may be longer (32 bytes); an edit never adds to it.
      {"番組番組番組番組番組番組番組番組", "番組番組X番組番組番組番組番組番組",
       "番組番組番組番組番組番組番組番組"},
      // A character without a CP932 form counts two bytes until OK refuses it.
      {a30, a30 + "😀", a30},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(CNameDlg::LimitEdit(QString::fromStdString(row.m_before),
                                  QString::fromStdString(row.m_after), CNameDlg::kMaxNameBytes)
                  .toStdString(),
              row.m_kept)
        << row.m_after;
  }
}

// Types `text` into `edit` as a keyboard would, one character a key press.
void TypeText(QWidget* edit, const QString& text) {
  for (const QChar character : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
    QApplication::sendEvent(edit, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(character));
    QApplication::sendEvent(edit, &release);
  }
}

TEST(NameDlg, TypingStopsAtTheLimit) {
  TestApp();
  CNameDlg dialog(NameDlgMode::kCopy, "");
  RunWith<CNameDlg>(dialog, [](CNameDlg& shown) {
    TypeText(shown.NameEdit(), QString::fromUtf8("録画録画録画録画録画録画録画録画"));
    TypeText(shown.NameEdit(), QStringLiteral("xy"));
    shown.accept();
  });
  // Fifteen double-byte characters (30 bytes), then "x"; "y" finds no room.
  EXPECT_EQ(dialog.Name(), Cp932("録画録画録画録画録画録画録画録x"));
  EXPECT_EQ(dialog.Name().size(), 31u);
}

// --- CCopyProgressDlg -----------------------------------------------------------------------

TEST(CopyProgressDlg, PercentAndRemainingTexts) {
  struct Row {
    int m_perMille;
    std::int64_t m_elapsedMs;
    const char* m_percent;
    const char* m_remaining;
  };
  const Row rows[] = {
      {500, 20000, " 50.0", "完了まで 残り時間：約 20秒"},   // 40 - 20
      {1, 1000, "  0.1", "完了まで 残り時間：約 16分39秒"},  // 1000 - 1 = 999 s
      {1000, 5000, "100.0", "完了まで 残り時間：約  0秒"},
      {250, 10000, " 25.0", "完了まで 残り時間：約 30秒"},      // 40 - 10
      {100, 60000, " 10.0", "完了まで 残り時間：約  9分00秒"},  // 600 - 60 = 540 s
      {5, 60000, "  0.5", "完了まで 残り時間：約  3時間19分"},  // 12000 - 60 = 11940 s
      {2, 10000, "  0.2", "完了まで 残り時間：約  1時間23分"},  // 5000 - 10 = 4990 s
      {30, 60000, "  3.0", "完了まで 残り時間：約 32分"},       // 2000 - 60 = 1940 s
      {999, 999, " 99.9", "完了まで 残り時間：約  1秒"},        // 1 - 0
      {3, 0, "  0.3", "完了まで 残り時間：約  0秒"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(CCopyProgressDlg::PercentText(row.m_perMille), QString::fromUtf8(row.m_percent))
        << row.m_perMille;
    EXPECT_EQ(CCopyProgressDlg::RemainingText(row.m_perMille, row.m_elapsedMs),
              QString::fromUtf8(row.m_remaining))
        << row.m_perMille << " after " << row.m_elapsedMs;
  }
}

TEST(CopyProgressDlg, ClosesAtOnceWithoutALinkOrASource) {
  TestApp();
  CMessageRecorder boxes;
  CRecorderLink link;
  CCopyProgressDlg without_link(nullptr, "a", "b", nullptr, false);
  EXPECT_EQ(without_link.exec(), QDialog::Rejected);
  CCopyProgressDlg without_source(&link, "", "b", nullptr, true);
  EXPECT_EQ(without_source.exec(), QDialog::Rejected);
  EXPECT_TRUE(without_source.AutoClose());
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(CopyProgressDlg, ACopyThatNeverReachesTheRecorderFails) {
  TestApp();
  // A link that is not connected cannot send the copy: the result is 1, never a completion.
  CMessageRecorder boxes;
  CRecorderLink link;
  CCopyProgressDlg dialog(&link, "a", "", nullptr, true);
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
  EXPECT_FALSE(dialog.Succeeded());
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].m_text, QString::fromUtf8("ファイルのコピーに失敗しました。"));
  EXPECT_EQ(boxes.Boxes()[0].m_caption, QString::fromUtf8("ｺﾋﾟｰ 失敗"));
  EXPECT_EQ(boxes.Boxes()[0].m_icon, MessageIcon::kStop);
}

// --- CJoinDlg -------------------------------------------------------------------------------

TEST(JoinDlg, DateAndLengthFormats) {
  const std::pair<std::uint32_t, const char*> dates[] = {
      {0u, "1970/01/01 00:00:00"},          {951782400u, "2000/02/29 00:00:00"},
      {1200000000u, "2008/01/10 21:20:00"}, {1234567890u, "2009/02/13 23:31:30"},
      {4102444799u, "2099/12/31 23:59:59"},
  };
  for (const auto& [seconds, text] : dates) {
    EXPECT_EQ(CJoinDlg::DateText(seconds), QString::fromUtf8(text)) << seconds;
  }
  const std::pair<std::uint32_t, const char*> lengths[] = {
      {0u, "0秒"},
      {59u, "59秒"},
      {60u, "1分 00秒"},
      {3599u, "59分 59秒"},
      {3600u, "1時間 00分 00秒"},
      {3725u, "1時間 02分 05秒"},
      {36005u, "10時間 00分 05秒"},
  };
  for (const auto& [seconds, text] : lengths) {
    EXPECT_EQ(CJoinDlg::LengthText(seconds), QString::fromUtf8(text)) << seconds;
  }
  EXPECT_EQ(CJoinDlg::QuestionText(QStringLiteral("A"), QStringLiteral("B")),
            QString::fromUtf8("A と\r\nB を\r\n結合しても宜しいですか?\r\n\r\n"
                              "「はい」を選択した後で元に戻すことはできません。"));
}

// A catalogue of four recordings made by hand, with a picture for each but the last.
struct JoinInputs {
  JoinInputs() {
    const char* titles[] = {"前", "鍵", "後", "外"};
    for (int i = 0; i < 4; ++i) {
      m_catalogue[i].Set(Cp932(titles[i]), 1000, 100u * (i + 1), 0, 6, 0, 0, 1200000000u + 60u * i,
                         0, i == 1 ? 1 : 0);
      if (i < 3) {
        const std::uint8_t pixel[3] = {static_cast<std::uint8_t>(i), 0, 0};
        m_thumbnails[i].m_title = m_catalogue[i].m_title;
        m_thumbnails[i].m_picture.Create(1, 1, pixel, DibImage::kTopDownPacked);
      }
    }
  }
  std::array<CatalogueEntry, 4> m_catalogue;
  std::array<ThumbnailEntry, kCatalogueCapacity> m_thumbnails;
};

TEST(JoinDlg, CandidatesSelectionAndConfirmation) {
  TestApp();
  CMessageRecorder boxes(MessageResult::kNo);
  JoinInputs in;
  CJoinDlg dialog(Cp932("前"), &in.m_thumbnails[0].m_picture, in.m_thumbnails.data(),
                  in.m_catalogue.data(), 4);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("File Join"));
  const int result = RunWith<CJoinDlg>(dialog, [&](CJoinDlg& shown) {
    // Not the first, not the locked one; in catalogue order; nothing selected yet.
    ASSERT_EQ(shown.Candidates()->count(), 2);
    EXPECT_EQ(shown.Candidates()->item(0)->text(), QString::fromUtf8("後"));
    EXPECT_EQ(shown.Candidates()->item(1)->text(), QString::fromUtf8("外"));
    EXPECT_TRUE(shown.Candidates()->selectedItems().isEmpty());
    EXPECT_FALSE(shown.JoinButton()->isEnabled());
    EXPECT_EQ(shown.FirstDate()->text(), QStringLiteral("2008/01/10 21:20:00"));
    EXPECT_EQ(shown.FirstLength()->text(), QString::fromUtf8("1分 40秒"));
    // The second's details follow the selection; "外" has no picture.
    shown.Candidates()->item(1)->setSelected(true);
    EXPECT_TRUE(shown.JoinButton()->isEnabled());
    EXPECT_EQ(shown.SecondDate()->text(), QStringLiteral("2008/01/10 21:23:00"));
    EXPECT_EQ(shown.SecondLength()->text(), QString::fromUtf8("6分 40秒"));
    EXPECT_EQ(shown.SecondPicture()->Image(), nullptr);
    shown.Candidates()->item(0)->setSelected(true);
    EXPECT_EQ(shown.SecondPicture()->Image(), &in.m_thumbnails[2].m_picture);
    shown.Candidates()->clearSelection();
    EXPECT_FALSE(shown.JoinButton()->isEnabled());
    EXPECT_EQ(shown.SecondDate()->text(), QString());
    // No to the question keeps the dialog; Yes closes it with both names.
    shown.Candidates()->item(0)->setSelected(true);
    shown.JoinButton()->click();
    EXPECT_TRUE(shown.isVisible());
    boxes.Answer(MessageResult::kYes);
    shown.JoinButton()->click();
  });
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(dialog.FirstTitle(), Cp932("前"));
  EXPECT_EQ(dialog.SecondTitle(), Cp932("後"));
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_EQ(boxes.Boxes()[0].m_text,
            CJoinDlg::QuestionText(QString::fromUtf8("前"), QString::fromUtf8("後")));
  EXPECT_EQ(boxes.Boxes()[0].m_caption, QString::fromUtf8("結合 確認"));
  EXPECT_EQ(boxes.Boxes()[0].m_icon, MessageIcon::kQuestion);
  EXPECT_EQ(boxes.Boxes()[0].m_buttons, MessageButtons::kYesNo);
}

TEST(JoinDlg, WithoutCandidatesOrInputsItCloses) {
  TestApp();
  CMessageRecorder boxes;
  JoinInputs in;
  // Only the locked recording besides the first.
  CJoinDlg nothing(Cp932("前"), nullptr, in.m_thumbnails.data(), in.m_catalogue.data(), 2);
  EXPECT_EQ(nothing.exec(), QDialog::Rejected);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].m_text, QString::fromUtf8("結合可能なファイルがありません。"));
  EXPECT_EQ(boxes.Boxes()[0].m_caption, QString::fromUtf8("結合不可能"));
  EXPECT_EQ(boxes.Boxes()[0].m_icon, MessageIcon::kStop);
  // Without a first name, a catalogue or a cache: closed without a word.
  CJoinDlg no_name("", nullptr, in.m_thumbnails.data(), in.m_catalogue.data(), 4);
  EXPECT_EQ(no_name.exec(), QDialog::Rejected);
  CJoinDlg no_catalogue(Cp932("前"), nullptr, in.m_thumbnails.data(), nullptr, 4);
  EXPECT_EQ(no_catalogue.exec(), QDialog::Rejected);
  CJoinDlg no_cache(Cp932("前"), nullptr, nullptr, in.m_catalogue.data(), 4);
  EXPECT_EQ(no_cache.exec(), QDialog::Rejected);
  EXPECT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_FALSE(no_name.isVisible());
}

}  // namespace
