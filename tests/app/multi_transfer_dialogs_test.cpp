// The multi-file send dialog and the multi-file receive window on their own: the send checks in
// their order with each refusal, the refusal message's order, unique names, rename and removal,
// the drop target's decision; the receive window's proposed paths, refusals and questions.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <array>
#include <memory>

#include "choice_dlg.h"
#include "cp932.h"
#include "m2t_header.h"
#include "multi_receive_dlg.h"
#include "multi_send_dlg.h"
#include "multi_transfer_support.h"
#include "name_dlg.h"
#include "qt_test_support.h"
#include "send_drop_target.h"
#include "tavi_ctrl_doc.h"
#include "temp_dir.h"
#include "test_files.h"
#include "test_text.h"

namespace {

using multitest::ChoiceAnswers;
using multitest::WriteRecorderFile;

// The size in KiB the send dialog counts for a file of `bytes` bytes.
int KibOf(std::size_t bytes) {
  // The 1 is added even when the division leaves no rest: 4,016 bytes give 3 + 1 = 4, and exactly
  // 1,024 bytes give 2, so no file counts as 0 KiB.
  return static_cast<int>(bytes / 1024 + 1);
}

// Holds one file for each kind of check. GoogleTest builds a new fixture for each test, so the
// files and the recorded message boxes start afresh and a test may count boxes from zero.
class MultiSendDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before the tests build their dialogs, because Qt needs an application object
    // before the first widget.
    TestApp();
    m_good = WriteRecorderFile(m_dir.File("good.m2t"), 20);  // 4,016 bytes: 4 KiB
    // The header plus 20 packets of 188 bytes. The tests derive their free-space limits from this
    // value, so changing the packet count above means changing it here too.
    m_goodKib = KibOf(kM2tHeaderSize + 188 * 20);
    m_upper = WriteRecorderFile(m_dir.File("upper.M2T"), 5);
    m_text = WriteRecorderFile(m_dir.File("good.txt"), 20);
    // The right extension but no recorder header, so only the content check can refuse it. 3,000
    // bytes count as 2 + 1 = 3 KiB.
    WriteFileText(m_dir.File("broken.m2t"), std::string(3000, 'x'));
    m_broken = QString::fromStdString(m_dir.File("broken.m2t"));
    // Only the path is formed; nothing is written there, so opening it fails.
    m_missing = QString::fromStdString(m_dir.File("missing.m2t"));
  }

  TempDir m_dir{"tavi-multisend"};
  QString m_good;
  int m_goodKib = 0;
  QString m_upper;
  QString m_text;
  QString m_broken;
  QString m_missing;
  CMessageRecorder m_boxes;
};

// Most refused rows break two rules at once, and the expected reason is that of the earlier check.
// The order pinned down is: path given, places, extension, already listed, can be opened, free
// space, header. Moving a check in CheckSendFile changes the reason the user is told.
TEST_F(MultiSendDlgTest, ChecksRunInOrderAndTheFirstThatFailsGivesTheReason) {
  struct Row {
    const char* m_what;
    QString m_path;
    int m_freePlaces;
    int m_freeSpace;
    int m_otherRows;
    bool m_pathListed;
    bool m_ok;
    // Compared only for refused rows; in the accepted ones it is a filler.
    RefusalReason m_reason;
  };
  // Large enough that the free-space check cannot be what refuses a row that uses it.
  const int big = 1000000;
  const Row rows[] = {
      {"no path, even with no place left", QString(), 0, big, 0, false, false,
       RefusalReason::kOther},
      {"no place: before the extension", m_text, 1, big, 1, false, false, RefusalReason::kLimit},
      {"free places -1 refuses", m_good, -1, big, 0, false, false, RefusalReason::kLimit},
      {"the extension before the list", m_text, 5, big, 0, true, false, RefusalReason::kExtension},
      {"listed before unopenable", m_missing, 5, big, 0, true, false, RefusalReason::kListed},
      {"unopenable before the free space", m_missing, 5, 0, 0, false, false,
       RefusalReason::kUnopenable},
      {"free space before the header", m_broken, 5, KibOf(3000), 0, false, false,
       RefusalReason::kLimit},
      {"not a recorder file", m_broken, 5, KibOf(3000) + 1, 0, false, false,
       RefusalReason::kBroken},
      {"free space exactly reached", m_good, 5, m_goodKib, 0, false, false, RefusalReason::kLimit},
      {"free space reached with the total", m_good, 5, m_goodKib + 10, 1, false, false,
       RefusalReason::kLimit},
      {"free space -1 refuses", m_good, 5, -1, 0, false, false, RefusalReason::kLimit},
      {"one KiB below the free space fits", m_good, 5, m_goodKib + 1, 0, false, true,
       RefusalReason::kOther},
      {"the extension in any letter case", m_upper, 5, big, 0, false, true, RefusalReason::kOther},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.m_what);
    // A new dialog for each row keeps the listed files and the total of one case out of the next.
    CMultiSendDlg dialog(nullptr);
    dialog.SetFreePlaces(row.m_freePlaces);
    dialog.SetFreeSpaceKB(row.m_freeSpace);
    // These rows use up both limits. With one place and one row, the next file is refused; with 10
    // KiB listed and a 4 KiB file, a free space of 14 is refused too, because the sum has to stay
    // below the limit and not just reach it.
    for (int i = 0; i < row.m_otherRows; ++i) {
      // Each earlier row counts 10 KiB.
      std::string name = "r";  // appended, not "r" + ...: GCC 12 warns falsely about the latter
      name += std::to_string(i);
      ASSERT_TRUE(dialog.AddRow(name, 10, QStringLiteral("/r%1.m2t").arg(i)));
    }
    if (row.m_pathListed) {
      // The row's name differs from the file's name, so a kListed refusal can only come from
      // comparing paths.
      ASSERT_TRUE(dialog.AddRow("listed", 1, row.m_path));
    }
    // No file size gives -1, so an accepted file whose size was never filled in fails the
    // comparison below.
    int size = -1;
    RefusalReason reason = RefusalReason::kOther;
    EXPECT_EQ(dialog.CheckSendFile(row.m_path, size, reason), row.m_ok);
    if (row.m_ok) {
      EXPECT_EQ(size, KibOf(static_cast<std::size_t>(QFileInfo(row.m_path).size())));
    } else {
      EXPECT_EQ(reason, row.m_reason);
    }
  }
}

TEST_F(MultiSendDlgTest, RefusedFilesAreListedByReasonInTheMessagesOrder) {
  RefusedFiles refused;
  EXPECT_TRUE(CMultiSendDlg::BuildRefusalText(refused).isEmpty());
  // Two files for each reason also check that files under one heading keep the order in which they
  // were added.
  for (int reason = 0; reason < kRefusalReasons; ++reason) {
    refused[static_cast<std::size_t>(reason)] = {QStringLiteral("f%1a.m2t").arg(reason),
                                                 QStringLiteral("f%1b.m2t").arg(reason)};
  }
  QString expected = QString::fromUtf8("以下のﾌｧｲﾙはﾘｽﾄに追加できませんでした。\r\n");
  const char* headings[] = {"\r\nﾌｧｲﾙが開けません:\r\n",
                            "\r\nTS形式(拡張子がm2t)ではありません:\r\n",
                            "\r\nﾌｧｲﾙが壊れています:\r\n",
                            "\r\n既に送信ﾘｽﾄに登録されています:\r\n",
                            "\r\nﾀﾋﾞﾎﾞに送信可能なﾌｧｲﾙ数･ﾌｧｲﾙ ｻｲｽﾞを超えました:\r\n",
                            "\r\n何らかの異常でﾌｧｲﾙが送れません:\r\n"};
  // Maps each heading's position to its index in RefusedFiles, which is the number of the
  // RefusalReason. The first heading, for files that cannot be opened, takes index 4 and so lists
  // f4a.m2t and f4b.m2t. A change to the enum's numbering or to the message's order has to be
  // repeated here.
  const int order[] = {4, 2, 5, 3, 1, 0};
  for (int i = 0; i < 6; ++i) {
    expected +=
        QString::fromUtf8(headings[i]) + QStringLiteral("f%1a.m2t\r\nf%1b.m2t\r\n").arg(order[i]);
  }
  EXPECT_EQ(CMultiSendDlg::BuildRefusalText(refused), expected);

  // Only the reasons with files appear.
  RefusedFiles two;
  // Index 1 is the limit and index 3 is already listed. The message shows them the other way
  // round, so its order does not follow the index.
  two[1] = {QStringLiteral("full.m2t")};
  two[3] = {QStringLiteral("twice.m2t")};
  EXPECT_EQ(
      CMultiSendDlg::BuildRefusalText(two),
      QString::fromUtf8("以下のﾌｧｲﾙはﾘｽﾄに追加できませんでした。\r\n"
                        "\r\n既に送信ﾘｽﾄに登録されています:\r\ntwice.m2t\r\n"
                        "\r\nﾀﾋﾞﾎﾞに送信可能なﾌｧｲﾙ数･ﾌｧｲﾙ ｻｲｽﾞを超えました:\r\nfull.m2t\r\n"));
}

TEST_F(MultiSendDlgTest, ADropListsWhatPassesAndNamesEveryRefusalInOneMessage) {
  TempDir other("tavi-multisend-other");
  // The same file name as m_good in another folder and with another length, so the two rows can be
  // told apart by path and by size.
  const QString same = WriteRecorderFile(other.File("good.m2t"), 3);
  const std::string long_name(40, 'n');
  const QString longer = WriteRecorderFile(m_dir.File(long_name + ".m2t"), 2);
  CMultiSendDlg dialog(nullptr);
  dialog.SetFreePlaces(10);
  dialog.SetFreeSpaceKB(1000000);
  // Seven paths, of which three pass. The second m_good is refused because the first has been
  // listed by then: each file is checked against the list as it stands after the files before it.
  dialog.AddDroppedFiles({m_good, same, m_good, m_text, m_missing, m_broken, longer});
  ASSERT_EQ(dialog.FileCount(), 3);
  // The same file name from two folders: the second gets "A"; a 40-byte name keeps 29 bytes.
  EXPECT_EQ(dialog.RowName(0), "good");
  EXPECT_EQ(dialog.RowPath(0), m_good);
  EXPECT_EQ(dialog.RowName(1), "goodA");
  EXPECT_EQ(dialog.RowPath(1), same);
  // No other row has this name. It is cut because 40 bytes are more than a usable name may have,
  // and it then gets a letter just as a duplicate does.
  EXPECT_EQ(dialog.RowName(2), std::string(29, 'n') + "A");
  // 4 KiB for good.m2t, 1 for the 820 bytes of its namesake and 1 for the 632 bytes of the long
  // name: 6 in all. The refused files add nothing.
  const int total = m_goodKib + KibOf(256 + 188 * 3) + KibOf(256 + 188 * 2);
  EXPECT_EQ(dialog.TotalKB(), total);
  EXPECT_EQ(dialog.TotalEdit()->text().toStdString(), std::to_string(total));
  EXPECT_EQ(dialog.FileCountEdit()->text(), QStringLiteral("3"));
  EXPECT_EQ(dialog.List()->topLevelItem(0)->text(CMultiSendDlg::kSizeColumn),
            QString::number(m_goodKib));
  ASSERT_EQ(m_boxes.Boxes().size(), 1u);
  EXPECT_EQ(m_boxes.Boxes()[0].m_caption, QString::fromUtf8("追加ｴﾗｰ"));
  EXPECT_EQ(m_boxes.Boxes()[0].m_icon, MessageIcon::kStop);
  // The message names files without their folders, so the refused second m_good appears as plain
  // good.m2t.
  RefusedFiles refused;
  refused[2] = {QStringLiteral("good.txt")};
  refused[3] = {QStringLiteral("good.m2t")};
  refused[4] = {QStringLiteral("missing.m2t")};
  refused[5] = {QStringLiteral("broken.m2t")};
  EXPECT_EQ(m_boxes.Boxes()[0].m_text, CMultiSendDlg::BuildRefusalText(refused));

  // "送信開始": one item per row, the size read back from its column.
  dialog.accept();
  // The items follow the order of the rows. The unique name goes out as the remote name, while the
  // local path still points to the file under its own name.
  ASSERT_EQ(dialog.Items().size(), 3u);
  EXPECT_EQ(dialog.Items()[1].m_remoteName, "goodA");
  EXPECT_EQ(dialog.Items()[1].m_localPath, same);
  EXPECT_EQ(dialog.Items()[1].m_sizeKib, static_cast<std::uint32_t>(KibOf(256 + 188 * 3)));
}

TEST_F(MultiSendDlgTest, UniqueNamesNeverCutACharacterAndStopAtY) {
  CMultiSendDlg dialog(nullptr);
  // 15 double-byte characters are 30 bytes: 29 would cut the last one, so 28 stay.
  const std::string kanji = Cp932("番組番組番組番組番組番組番組番組");  // 16 characters
  ASSERT_EQ(kanji.size(), 32u);
  EXPECT_EQ(dialog.MakeUniqueName(kanji), kanji.substr(0, 28) + "A");
  std::string mixed = "x";
  mixed += Cp932("番組番組番組番組番組番組番組番組");  // 33 bytes
  // The single-byte x shifts the character boundaries: 1 + 14 × 2 = 29 ends exactly between two
  // characters, so all 29 bytes stay.
  EXPECT_EQ(dialog.MakeUniqueName(mixed), mixed.substr(0, 29) + "A");
  EXPECT_EQ(dialog.MakeUniqueName(std::string(29, 'a')), std::string(29, 'a') + "A");
  // The list is still empty, yet a letter is added: MakeUniqueName does not ask whether the plain
  // name is free. AddRow has to settle that first, as the plain "good" in the drop test shows.
  EXPECT_EQ(dialog.MakeUniqueName("show"), "showA");
  for (char c = 'A'; c <= 'X'; ++c) {
    ASSERT_TRUE(dialog.AddRow(std::string("show") + c, 1, QStringLiteral("/p%1").arg(c)));
  }
  EXPECT_EQ(dialog.MakeUniqueName("show"), "showY");
  ASSERT_TRUE(dialog.AddRow("showY", 1, QStringLiteral("/pY")));
  // With A to Y taken the search ends without trying Z, and the empty string reports that no name
  // is left.
  EXPECT_EQ(dialog.MakeUniqueName("show"), "");
  // The plain name is still free, so this row is added although no letter is left for it.
  ASSERT_TRUE(dialog.AddRow("show", 1, QStringLiteral("/p")));
  // Every name is taken: the row cannot be added.
  EXPECT_FALSE(dialog.AddRow("show", 1, QStringLiteral("/q")));
  // 24 rows from A to X, then showY and show. The refused row left nothing behind.
  EXPECT_EQ(dialog.FileCount(), 26);
  // The limit is 31 bytes, not characters. A name from MakeUniqueName has at most 29 + 1 = 30 and
  // so stays within it.
  EXPECT_TRUE(dialog.IsNameUsable(std::string(31, 'z')));
  EXPECT_FALSE(dialog.IsNameUsable(std::string(32, 'z')));
  EXPECT_FALSE(dialog.IsNameUsable(""));
}

TEST_F(MultiSendDlgTest, RemovingARowLowersTheTotalByItsSize) {
  CMultiSendDlg dialog(nullptr);
  ASSERT_TRUE(dialog.AddRow("one", 1234, QStringLiteral("/one.m2t")));
  ASSERT_TRUE(dialog.AddRow("two", 5, QStringLiteral("/two.m2t")));
  // The column holds grouped text, so code that reads a size back from it has to cope with the
  // comma. Stopping there would take 1 off the total instead of 1,234, and the 5 expected after
  // the removal would not come out.
  EXPECT_EQ(dialog.List()->topLevelItem(0)->text(1), QStringLiteral("1,234"));
  EXPECT_EQ(dialog.TotalEdit()->text(), QStringLiteral("1,239"));
  // Index 2 is one past the last row. Both bad indexes have to be refused without touching the
  // list or the total.
  EXPECT_FALSE(dialog.RemoveRow(2));
  EXPECT_FALSE(dialog.RemoveRow(-1));
  EXPECT_TRUE(dialog.RemoveRow(0));
  EXPECT_EQ(dialog.TotalKB(), 5);
  EXPECT_EQ(dialog.FileCount(), 1);
  EXPECT_EQ(dialog.RowName(0), "two");
  // The remove button with nothing selected removes nothing.
  dialog.List()->clearSelection();
  dialog.RemoveButton()->click();
  EXPECT_EQ(dialog.FileCount(), 1);
}

TEST_F(MultiSendDlgTest, RenameRefusesANameTheListHoldsAndCancelKeepsTheRow) {
  CModalScript script({QStringLiteral("CNameDlg")});
  CMultiSendDlg dialog(nullptr);
  ASSERT_TRUE(dialog.AddRow("one", 1, QStringLiteral("/one.m2t")));
  ASSERT_TRUE(dialog.AddRow("two", 1, QStringLiteral("/two.m2t")));
  dialog.RenameRow();  // nothing selected: no dialog
  EXPECT_TRUE(script.Seen().isEmpty());
  dialog.List()->setCurrentItem(dialog.List()->topLevelItem(0));
  QStringList shown;
  // Captures the list by reference, so shown has to outlive every scripted step that uses it.
  const auto type = [&shown](const char* utf8) { return multitest::TypeName(shown, utf8); };
  // The row's own name and another row's are refused; Cancel keeps the name.
  script.Then(QStringLiteral("CNameDlg"), type("one"));
  script.Then(QStringLiteral("CNameDlg"), type("two"));
  script.Then(QStringLiteral("CNameDlg"), [&shown](QDialog* d) {
    shown << static_cast<CNameDlg*>(d)->NameEdit()->text();
    d->reject();
  });
  // One call runs all three steps, because a refused name opens the dialog again. The steps have
  // to be queued beforehand, since the call returns only after the last dialog is closed.
  dialog.RenameRow();
  EXPECT_EQ(dialog.RowName(0), "one");
  // The first dialog opens with the row's name. Each later one opens with the text just refused,
  // so the user can correct it instead of typing it again.
  EXPECT_EQ(shown,
            (QStringList{QStringLiteral("one"), QStringLiteral("one"), QStringLiteral("two")}));
  ASSERT_EQ(m_boxes.Boxes().size(), 2u);
  EXPECT_EQ(m_boxes.Boxes()[0].m_text, QString::fromUtf8("既にリストに存在するファイル名です"));
  EXPECT_EQ(m_boxes.Boxes()[0].m_caption, QString::fromUtf8("入力ｴﾗｰ"));
  // A free name is taken.
  script.Then(QStringLiteral("CNameDlg"), type("番組"));
  dialog.RenameRow();
  // The row's name is kept as CP932 bytes, while the list shows the same name as Unicode text.
  EXPECT_EQ(dialog.RowName(0), Cp932("番組"));
  EXPECT_EQ(dialog.List()->topLevelItem(0)->text(0), QString::fromUtf8("番組"));
  // A step still pending would mean that an expected dialog never opened.
  EXPECT_EQ(script.Pending(), 0);
}

// The decision rests on the names alone, as none of these files exist. One .m2t name in any letter
// case is enough for a mixed selection; files of other types are sorted out only when the drop is
// carried out. "/a/m2t" has no dot and therefore no extension.
TEST_F(MultiSendDlgTest, TheDropTargetOffersCopyOnlyForAnM2tFile) {
  struct Row {
    QStringList m_files;
    bool m_offered;
  };
  const Row rows[] = {
      {{QStringLiteral("/a/x.m2t")}, true},
      {{QStringLiteral("/a/x.txt"), QStringLiteral("/a/y.M2t")}, true},
      {{QStringLiteral("/a/x.txt")}, false},
      {{QStringLiteral("/a/m2t")}, false},
      {{}, false},
  };
  for (const Row& row : rows) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& file : row.m_files) {
      urls << QUrl::fromLocalFile(file);
    }
    // For the empty row the URL list is not set at all, so the data carries no URL format instead
    // of an empty list.
    if (!urls.isEmpty()) {
      data.setUrls(urls);
    }
    EXPECT_EQ(CSendDropTarget::CarriesSendableFile(&data), row.m_offered)
        << row.m_files.join(u' ').toStdString();
  }
  // A path that arrives as plain text is not a file, even if it ends in .m2t.
  QMimeData text;
  text.setText(QStringLiteral("/a/x.m2t"));
  EXPECT_FALSE(CSendDropTarget::CarriesSendableFile(&text));
}

// --- CMultiReceiveDlg ---------------------------------------------------------------------

class MultiReceiveDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    // Runs before the document and the window are created, so that settings left by an earlier
    // test cannot affect them.
    ClearSettings();
    m_doc = std::make_unique<CTaviCtrlDoc>();
    m_folder = QString::fromStdString(m_dir.File("rec"));
    // The tests put files here to make paths taken, which needs the folder to exist.
    QDir().mkpath(m_folder);
    m_window = new CMultiReceiveDlg(m_doc.get(), m_folder);
  }
  // Deletes the window while m_doc is still alive, because the window was given a bare pointer to
  // it. If the window has already deleted itself, the QPointer is null and the delete does
  // nothing.
  void TearDown() override { delete m_window.data(); }

  QString PathIn(const char* name) const {
    return m_folder + QStringLiteral("/") + QString::fromUtf8(name);
  }

  TempDir m_dir{"tavi-multireceive"};
  std::unique_ptr<CTaviCtrlDoc> m_doc;
  QString m_folder;
  QPointer<CMultiReceiveDlg> m_window;
  CMessageRecorder m_boxes;
  ChoiceAnswers m_choices;
};

TEST_F(MultiReceiveDlgTest, ProposedPathsStayInsideTheFolder) {
  ASSERT_TRUE(m_window->AddRecording("abc", 10, 3725));
  EXPECT_EQ(m_window->RowPath(0), PathIn("abc.m2t"));
  // The window adds the closing slash itself; the folder was passed in without one.
  EXPECT_EQ(m_window->Folder(), m_folder + QStringLiteral("/"));
  // A title that reads as a path is one file name inside the folder.
  for (const char* title : {"../../etc/passwd", "a/b", "..", "/abs"}) {
    const QString path = m_window->ProposedPath(title);
    // Comparing the parent folder catches any separator left in the name: an unchanged "a/b" would
    // give the subfolder a as the parent.
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(m_folder).absoluteFilePath()) << title;
    EXPECT_TRUE(path.endsWith(QStringLiteral(".m2t")));
  }
  // The row's texts.
  QTreeWidgetItem* row = m_window->List()->topLevelItem(0);
  EXPECT_EQ(row->text(1), QStringLiteral("10"));
  // 3,725 seconds are 1 × 3,600 + 2 × 60 + 5. The hours are padded to three places, hence the two
  // leading spaces.
  EXPECT_EQ(row->text(2), QStringLiteral("  1:02:05"));
  EXPECT_EQ(m_window->FileCountEdit()->text(), QStringLiteral("1"));
  EXPECT_TRUE(m_choices.m_asked.empty());
}

TEST_F(MultiReceiveDlgTest, OffersThatCannotBeListedAreRefused) {
  EXPECT_FALSE(m_window->AddRecording("", 10, 1));
  EXPECT_FALSE(m_window->AddRecording("zero", 0, 1));
  EXPECT_FALSE(m_window->AddRecording("negative", 10, -1));
  // A length of 0 seconds is accepted, unlike a size of 0.
  EXPECT_TRUE(m_window->AddRecording("once", 1, 0));
  // The title alone decides: a different size does not make it a new recording. It is refused
  // without a question, and the total stays at 1.
  EXPECT_FALSE(m_window->AddRecording("once", 5, 0));
  EXPECT_EQ(m_window->FileCount(), 1);
  EXPECT_EQ(m_window->TotalKB(), 1);
  EXPECT_TRUE(m_window->RemoveTitleRow("once"));
  EXPECT_FALSE(m_window->RemoveTitleRow("once"));
  EXPECT_EQ(m_window->TotalKB(), 0);
  EXPECT_TRUE(m_choices.m_asked.empty());
}

TEST_F(MultiReceiveDlgTest, ATakenPathIsAskedAboutAndTheAnswerDecides) {
  // A path another row uses counts as taken although no file exists yet.
  ASSERT_TRUE(m_window->AddRecording("first", 1, 1, PathIn("same.m2t")));
  m_choices.Answer(4);  // 受信しない
  EXPECT_FALSE(m_window->AddRecording("second", 1, 1, PathIn("same.m2t")));
  ASSERT_EQ(m_choices.m_asked.size(), 1u);
  EXPECT_EQ(m_choices.m_asked[0].m_mode, 1);
  // Outside a bulk add the question comes without the answers meant for several files.
  EXPECT_FALSE(m_choices.m_asked[0].m_several);
  EXPECT_EQ(m_choices.m_asked[0].m_fileName, PathIn("same.m2t"));
  m_choices.Answer(1);  // 上書き
  // Overwriting leaves both rows in the list with the same path.
  EXPECT_TRUE(m_window->AddRecording("second", 1, 1, PathIn("same.m2t")));
  // ﾌｧｲﾙ名変更: the chosen path; Cancel of the save dialog leaves the recording out.
  WriteFileText(PathIn("exists.m2t").toStdString(), "x");
  CFileDialogRecorder files;
  // The two replies are used in order: the first save dialog returns a path and the second is
  // cancelled.
  files.Answer({PathIn("other.m2t")});
  files.Cancel();
  // Clears the 1 left by the overwrite above, so the 1 expected below has to come from the next
  // add.
  m_window->ResetLastAnswer();
  m_choices.Answer(3);
  EXPECT_TRUE(m_window->AddRecording("exists", 1, 1));
  EXPECT_EQ(m_window->RowPath(2), PathIn("other.m2t"));
  // The answer 3 is not what remains. A newly chosen path is remembered as 1, overwrite, and a
  // cancelled save dialog as 4, do not receive.
  EXPECT_EQ(m_window->LastAnswer(), 1);
  m_choices.Answer(3);
  EXPECT_FALSE(m_window->AddRecording("exists2", 1, 1, PathIn("exists.m2t")));
  EXPECT_EQ(m_window->LastAnswer(), 4);
  ASSERT_EQ(files.Requests().size(), 2u);
  EXPECT_EQ(files.Requests()[0].m_kind, FileDialogKind::kSave);
  EXPECT_EQ(files.Requests()[0].m_caption, QString::fromUtf8("PC保存先変更"));
  EXPECT_EQ(files.Requests()[0].m_fileName, PathIn("exists.m2t"));
}

TEST_F(MultiReceiveDlgTest, OverwriteAllInABulkAddHoldsUntilTheAddEnds) {
  for (const char* name : {"a.m2t", "b.m2t", "c.m2t", "d.m2t"}) {
    WriteFileText(PathIn(name).toStdString(), "x");
  }
  m_window->ResetLastAnswer();
  m_window->SetBulkAdd(true);
  // Only one answer is queued for three taken paths; b and c have to be added on the strength of
  // it.
  m_choices.Answer(2);  // 全て上書き
  EXPECT_TRUE(m_window->AddRecording("a", 1, 1));
  EXPECT_TRUE(m_window->AddRecording("b", 1, 1));
  EXPECT_TRUE(m_window->AddRecording("c", 1, 1));
  ASSERT_EQ(m_choices.m_asked.size(), 1u);
  EXPECT_TRUE(m_choices.m_asked[0].m_several);
  m_window->SetBulkAdd(false);
  // Ending the bulk add and forgetting its answer are two separate calls, and the next add is
  // expected to start from both.
  m_window->ResetLastAnswer();
  // A later single tick asks again, without the answers for all files.
  m_choices.Answer(5);
  EXPECT_FALSE(m_window->AddRecording("d", 1, 1));
  ASSERT_EQ(m_choices.m_asked.size(), 2u);
  EXPECT_FALSE(m_choices.m_asked[1].m_several);
  // The answer 5 kept d out, so only the three rows of the bulk add remain.
  EXPECT_EQ(m_window->FileCount(), 3);
}

TEST_F(MultiReceiveDlgTest, ThePathOfTheSelectedRowChangesThroughTheSaveDialog) {
  ASSERT_TRUE(m_window->AddRecording("one", 1, 1));
  ASSERT_TRUE(m_window->AddRecording("two", 1, 1));
  CFileDialogRecorder files;
  m_window->ChangePath();  // nothing selected: no dialog
  EXPECT_TRUE(files.Requests().empty());
  m_window->List()->setCurrentItem(m_window->List()->topLevelItem(1));
  // The new path is not checked against the other rows; Cancel keeps the path.
  files.Answer({PathIn("one.m2t")});
  files.Cancel();
  m_window->ChangePath();
  EXPECT_EQ(m_window->RowPath(1), PathIn("one.m2t"));
  m_window->ChangePath();
  EXPECT_EQ(m_window->RowPath(1), PathIn("one.m2t"));
  // The call with nothing selected made no request, so request 0 is the first real change and
  // opens with the path the row had then, two.m2t.
  ASSERT_EQ(files.Requests().size(), 2u);
  EXPECT_EQ(files.Requests()[0].m_kind, FileDialogKind::kSave);
  EXPECT_EQ(files.Requests()[0].m_fileName, PathIn("two.m2t"));
  EXPECT_EQ(files.Requests()[0].m_folder, m_folder + QStringLiteral("/"));
  EXPECT_EQ(files.Requests()[0].m_defaultSuffix, QStringLiteral("m2t"));
  // Even though the new path belongs to another row, the question about taken paths is not asked
  // here.
  EXPECT_TRUE(m_choices.m_asked.empty());
}

TEST_F(MultiReceiveDlgTest, ItemsReadTheRowsBack) {
  ASSERT_TRUE(m_window->AddRecording(Cp932("01ch 番組"), 1234567, 90000));
  ASSERT_TRUE(m_window->AddRecording("short", 1, 59));
  const std::vector<TransferItem> items = m_window->BuildItems();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].m_remoteName, Cp932("01ch 番組"));
  // The remote name stays in CP932 bytes, while the local path carries the same title as Unicode
  // text.
  EXPECT_EQ(items[0].m_localPath, PathIn("01ch 番組.m2t"));
  EXPECT_EQ(items[0].m_sizeKib, 1234567u);
  EXPECT_EQ(items[0].m_duration, 90000u);
  // 90,000 seconds are 25 hours: the hours run on past 24 instead of turning into days.
  EXPECT_EQ(m_window->List()->topLevelItem(0)->text(2), QStringLiteral(" 25:00:00"));
  EXPECT_EQ(items[1].m_duration, 59u);
  EXPECT_EQ(m_window->TotalEdit()->text(), QStringLiteral("1,234,568"));
}

TEST_F(MultiReceiveDlgTest, WithoutADocumentTheWindowClosesAsItOpens) {
  // Nothing here deletes the window, since it is expected to delete itself on closing. The
  // QPointer turns null when that happens, which is what the test looks for.
  QPointer<CMultiReceiveDlg> alone = new CMultiReceiveDlg(nullptr, QString());
  alone->show();
  // The limit of 20 rounds makes a window that stays open fail the test instead of hanging it.
  for (int i = 0; i < 20 && alone; ++i) {
    // processEvents on its own does not carry out deletions requested with deleteLater when no
    // event loop is running, so they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
  EXPECT_TRUE(alone.isNull());
}

}  // namespace
