// The multi-file join window: its list on its own (additions, removal, order, sorting, formats),
// and against the in-process virtual recorder the multi-selection mode it keeps, its search and
// add, and the joins in list order; each flow ends with what the recorder holds.

#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "cp932.h"
#include "multi_join_dlg.h"
#include "operations_fixture.h"
#include "resource_ids.h"
#include "search_add_dlg.h"
#include "tavi_index_view.h"
#include "tavi_list_view.h"
#include "test_text.h"

namespace optest {
namespace {

CatalogueEntry RecordOf(const std::string& title_utf8, std::uint32_t recorded_at,
                        std::uint32_t duration) {
  CatalogueEntry record;
  record.m_title = Cp932(title_utf8);
  record.m_recordedAt = recorded_at;
  record.m_duration = duration;
  return record;
}

std::vector<std::string> ListedTitles(const CMultiJoinDlg& window) {
  std::vector<std::string> titles;
  for (const std::string& title : window.Titles()) {
    titles.push_back(Cp932ToUtf8(title));
  }
  return titles;
}

void SelectRow(CMultiJoinDlg& window, int row) {
  window.List()->setCurrentItem(window.List()->topLevelItem(row), 0,
                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// --- The window's list on its own ------------------------------------------------------------

TEST(MultiJoinDlg, FormatsOfItsColumns) {
  // 2024-05-01 06:07:08 in recorder time.
  EXPECT_EQ(CMultiJoinDlg::DateText(1714543628u), QStringLiteral("24/05/01 06:07:08"));
  EXPECT_EQ(CMultiJoinDlg::DateText(946684800u), QStringLiteral("00/01/01 00:00:00"));
  EXPECT_EQ(CMultiJoinDlg::LengthText(3599), QStringLiteral("00:59:59"));
  EXPECT_EQ(CMultiJoinDlg::LengthText(90061), QStringLiteral("25:01:01"));
}

TEST(MultiJoinDlg, ListAddsOnceRemovesReordersAndSorts) {
  TestApp();
  ClearSettings();
  CTaviCtrlDoc doc;
  auto* window = new CMultiJoinDlg(&doc);
  EXPECT_EQ(window->windowTitle(), QString::fromUtf8("複数ﾌｧｲﾙ結合"));
  EXPECT_FALSE(window->JoinButton()->isEnabled());
  EXPECT_FALSE(window->AddItem(RecordOf("", 0, 0)));
  EXPECT_TRUE(window->AddItem(RecordOf("b 一時間", 1714543628u, 3600)));
  EXPECT_FALSE(window->JoinButton()->isEnabled());
  EXPECT_FALSE(window->AddItem(RecordOf("b 一時間", 1, 1)));  // listed already
  EXPECT_TRUE(window->AddItem(RecordOf("a 短い", 1714543000u, 3599)));
  EXPECT_TRUE(window->JoinButton()->isEnabled());
  EXPECT_TRUE(window->AddItem(RecordOf("c 長い", 1700000000u, 7200)));
  QTreeWidgetItem* first = window->List()->topLevelItem(0);
  EXPECT_EQ(first->text(0), QString::fromUtf8("b 一時間"));
  EXPECT_EQ(first->text(1), QStringLiteral("24/05/01 06:07:08"));
  EXPECT_EQ(first->text(2), QStringLiteral("01:00:00"));

  using Titles = std::vector<std::string>;
  // "↑" on the first item and "↓" on the last change nothing; a moved item stays selected.
  SelectRow(*window, 0);
  window->UpButton()->click();
  SelectRow(*window, 2);
  window->DownButton()->click();
  EXPECT_EQ(ListedTitles(*window), (Titles{"b 一時間", "a 短い", "c 長い"}));
  window->UpButton()->click();
  EXPECT_EQ(ListedTitles(*window), (Titles{"b 一時間", "c 長い", "a 短い"}));
  window->UpButton()->click();
  EXPECT_EQ(ListedTitles(*window), (Titles{"c 長い", "b 一時間", "a 短い"}));
  EXPECT_EQ(window->List()->currentItem(), window->List()->topLevelItem(0));
  EXPECT_TRUE(window->List()->topLevelItem(0)->isSelected());
  window->DownButton()->click();
  EXPECT_EQ(ListedTitles(*window), (Titles{"b 一時間", "c 長い", "a 短い"}));

  // Sorting compares the texts: 00:59:59 before 01:00:00; each click sorts ascending again.
  window->SortByColumn(2);
  EXPECT_EQ(ListedTitles(*window), (Titles{"a 短い", "b 一時間", "c 長い"}));
  window->SortByColumn(2);
  EXPECT_EQ(ListedTitles(*window), (Titles{"a 短い", "b 一時間", "c 長い"}));
  window->SortByColumn(1);
  EXPECT_EQ(ListedTitles(*window), (Titles{"c 長い", "a 短い", "b 一時間"}));
  window->SortByColumn(0);
  EXPECT_EQ(ListedTitles(*window), (Titles{"a 短い", "b 一時間", "c 長い"}));

  // Removing down to one item disables "結合".
  EXPECT_TRUE(window->RemoveByName(Cp932("b 一時間")));
  EXPECT_FALSE(window->RemoveByName(Cp932("b 一時間")));
  EXPECT_TRUE(window->JoinButton()->isEnabled());
  EXPECT_TRUE(window->RemoveByName(Cp932("a 短い")));
  EXPECT_FALSE(window->JoinButton()->isEnabled());
  delete window;
}

// --- Against the recorder ---------------------------------------------------------------------

class MultiJoinTest : public OperationsTest {
 protected:
  CMultiJoinDlg* Window() const { return Frame()->findChild<CMultiJoinDlg*>(); }
  // Clicks (or double-clicks) the row of a recording in the list view.
  void ClickRow(const std::string& title_utf8, bool twice = false) {
    CTaviListView* list = Frame()->ListView();
    QTreeWidgetItem* item = list->topLevelItem(DocIndex(title_utf8));
    ASSERT_NE(item, nullptr) << title_utf8;
    const QPoint at = list->visualItemRect(item).center();
    if (twice) {
      // Through the window, as the platform delivers it: press, release, and a second press
      // that is also a double click.
      QTest::mouseDClick(Frame()->windowHandle(), Qt::LeftButton, {},
                         list->viewport()->mapTo(Frame(), at));
    } else {
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    }
  }
  std::vector<std::string> Ticked() const {
    std::vector<int> indices;
    Doc()->GetMultiIndices(indices);
    std::vector<std::string> titles;
    for (int index : indices) {
      titles.push_back(Cp932ToUtf8(Doc()->Record(index)->m_title));
    }
    return titles;
  }
  // Waits until the closed window has been deleted.
  bool WindowGone() {
    return WaitFor([this] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return Window() == nullptr;
    });
  }
  std::vector<std::uint8_t> Joined(const std::vector<std::string>& titles_utf8) {
    std::vector<std::uint8_t> bytes;
    for (const std::string& title : titles_utf8) {
      const std::vector<std::uint8_t> part = HeldBytes(title);
      bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
  }
};

Box JoinQuestion() {
  return BoxOf(
      "ﾘｽﾄの順に結合を行っても宜しいですか?\r\n結合後のﾌｧｲﾙ名は一番先頭のﾌｧｲﾙ名になります\r\n\r\n"
      "「はい」を押すと元に戻すことはできません",
      "確認", MessageIcon::kQuestion);
}

TEST_F(MultiJoinTest, ThreeRecordingsAreJoinedInTheReorderedListOrder) {
  Import("01ch 第1話");
  Import("01ch 第2話");
  Import("01ch 第3話");
  Import("01ch 別番組");
  StartConnected();
  const std::vector<std::uint8_t> joined = Joined({"01ch 第3話", "01ch 第2話", "01ch 第1話"});
  ASSERT_TRUE(Execute(res::kMultiJoin));
  CMultiJoinDlg* window = Window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  // Ticked in the list view: 3, 1, 2; then the second and third change places.
  ClickRow("01ch 第3話");
  ClickRow("01ch 第1話");
  ClickRow("01ch 第2話");
  EXPECT_EQ(ListedTitles(*window),
            (std::vector<std::string>{"01ch 第3話", "01ch 第1話", "01ch 第2話"}));
  SelectRow(*window, 2);
  window->UpButton()->click();
  EXPECT_EQ(ListedTitles(*window),
            (std::vector<std::string>{"01ch 第3話", "01ch 第2話", "01ch 第1話"}));
  m_boxes.Answer(MessageResult::kYes);
  window->JoinButton()->click();
  EXPECT_EQ(BoxesOf(m_boxes),
            (std::vector<Box>{JoinQuestion(), BoxOf("結合が完了しました", "結合 完了",
                                                    MessageIcon::kInformation)}));
  EXPECT_EQ(m_boxes.Boxes()[0].m_buttons, MessageButtons::kYesNoDefaultNo);
  EXPECT_EQ(CountCommands(0x29), 2);
  // The recorder holds the three as one, under the first one's name, in list order.
  EXPECT_EQ(HeldTitles(), (std::vector<std::string>{"01ch 第3話", "01ch 別番組"}));
  EXPECT_EQ(HeldBytes("01ch 第3話"), joined);
  EXPECT_EQ(DocTitles(), HeldTitles());
  EXPECT_EQ(ListTitles(), HeldTitles());
  EXPECT_EQ(Doc()->GetSelection(), DocIndex("01ch 第3話"));
  // The window has gone and with it the mode.
  EXPECT_TRUE(WindowGone());
  EXPECT_FALSE(Doc()->IsMultiMode());
  EXPECT_FALSE(Doc()->HasMultiJoinWindow());
  EXPECT_EQ(Frame()->ListView()->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_TRUE(Frame()->Commands().State(res::kMultiJoin).m_enabled);
}

TEST_F(MultiJoinTest, ARefusedSecondJoinLeavesTheFirstTwoJoinedAndReportsIt) {
  Import("01ch 前");
  Import("01ch 中");
  Import("01ch 後");
  StartConnected();
  const std::vector<std::uint8_t> first_two = Joined({"01ch 前", "01ch 中"});
  const std::vector<std::uint8_t> last = HeldBytes("01ch 後");
  ASSERT_TRUE(Doc()->StartMultiJoin());
  for (const char* title : {"01ch 前", "01ch 中", "01ch 後"}) {
    ASSERT_TRUE(Doc()->MultiToggle(DocIndex(title), MultiOp::kToggle));
  }
  m_recorder->RefuseCommand(0x29, sim::kStatusDiskFull, 1);
  m_boxes.Answer(MessageResult::kYes);
  Window()->JoinButton()->click();
  EXPECT_EQ(BoxesOf(m_boxes),
            (std::vector<Box>{
                JoinQuestion(),
                BoxOf("結合が失敗しました\r\n結合中のﾌｧｲﾙがﾀﾋﾞﾎﾞ内に残っている可能性があります\r\n",
                      "結合 失敗", MessageIcon::kStop)}));
  EXPECT_EQ(CountCommands(0x29), 2);
  EXPECT_EQ(HeldTitles(), (std::vector<std::string>{"01ch 前", "01ch 後"}));
  EXPECT_EQ(HeldBytes("01ch 前"), first_two);
  EXPECT_EQ(HeldBytes("01ch 後"), last);
  EXPECT_EQ(DocTitles(), HeldTitles());
  EXPECT_EQ(Doc()->GetSelection(), 0);
  EXPECT_TRUE(WindowGone());
  EXPECT_FALSE(Doc()->IsMultiMode());
}

TEST_F(MultiJoinTest, RefusalsAndNoLeaveTheWindowOpenAndTheRecorderAsItWas) {
  Import("01ch 前");
  Import("01ch 後");
  Import("01ch 鍵", true);
  StartConnected();
  ASSERT_TRUE(Doc()->StartMultiJoin());
  CMultiJoinDlg* window = Window();
  ASSERT_NE(window, nullptr);
  // A locked recording is not listed when it is ticked.
  ASSERT_TRUE(Doc()->MultiToggle(DocIndex("01ch 鍵"), MultiOp::kToggle));
  EXPECT_TRUE(window->Titles().empty());
  EXPECT_TRUE(Ticked().empty());
  ASSERT_TRUE(Doc()->MultiToggle(DocIndex("01ch 前"), MultiOp::kToggle));
  EXPECT_FALSE(Doc()->JoinMultiple(window->Titles()));
  // Locked behind the list's back.
  ASSERT_TRUE(Doc()->MultiToggle(DocIndex("01ch 後"), MultiOp::kToggle));
  ASSERT_TRUE(Doc()->SetRecordingLock(true, DocIndex("01ch 後")));
  window->JoinButton()->click();
  ASSERT_TRUE(Doc()->SetRecordingLock(false, DocIndex("01ch 後")));
  m_boxes.Answer(MessageResult::kNo);
  window->JoinButton()->click();
  EXPECT_EQ(BoxesOf(m_boxes),
            (std::vector<Box>{BoxOf("ﾌｧｲﾙを2つ以上選択して下さい", "選択ｴﾗｰ", MessageIcon::kStop),
                              BoxOf("ﾛｯｸされたﾌｧｲﾙが含まれているため結合できません", "選択ｴﾗｰ",
                                    MessageIcon::kStop),
                              JoinQuestion()}));
  EXPECT_EQ(CountCommands(0x29), 0);
  EXPECT_EQ(Window(), window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(Doc()->IsMultiMode());
  EXPECT_EQ(HeldTitles(), (std::vector<std::string>{"01ch 前", "01ch 後", "01ch 鍵"}));
}

TEST_F(MultiJoinTest, FewerThanTwoUnlockedRecordingsOpenNoWindow) {
  Import("01ch 前");
  Import("01ch 鍵", true);
  StartConnected();
  ASSERT_TRUE(Frame()->Commands().State(res::kMultiJoin).m_enabled);
  EXPECT_TRUE(Execute(res::kMultiJoin));
  EXPECT_EQ(BoxesOf(m_boxes), std::vector<Box>{BoxOf("結合可能なファイルがありません。",
                                                     "結合不可能", MessageIcon::kStop)});
  EXPECT_EQ(Window(), nullptr);
  EXPECT_FALSE(Doc()->IsMultiMode());
}

TEST_F(MultiJoinTest, TheModeEntersAndLeavesWithTheWindow) {
  Import("01ch 一");
  Import("01ch 二");
  Import("01ch 三", true);
  StartConnected();
  ASSERT_TRUE(Execute(res::kShowRemote));
  ASSERT_EQ(m_remote.m_starts, 1);
  ASSERT_TRUE(Execute(res::kMultiJoin));
  CMultiJoinDlg* window = Window();
  ASSERT_NE(window, nullptr);
  // Ticks offered: the views in multi-selection mode, the lock marks on, the remote controller
  // ended through the main window, the commands that need the single mode off.
  EXPECT_TRUE(Doc()->IsMultiMode());
  EXPECT_TRUE(Frame()->IndexView()->LockMarks());
  EXPECT_EQ(Frame()->ListView()->selectionMode(), QAbstractItemView::MultiSelection);
  EXPECT_FALSE(Frame()->IsRemoteRunning());
  EXPECT_EQ(m_remote.m_stops, 1);
  EXPECT_FALSE(Frame()->Commands().State(res::kMultiJoin).m_enabled);
  EXPECT_FALSE(Frame()->Commands().State(res::kShowRemote).m_enabled);
  // A double click ticks once; a click on a ticked row unticks it and takes it off the list.
  ClickRow("01ch 二", true);
  EXPECT_EQ(Ticked(), std::vector<std::string>{"01ch 二"});
  EXPECT_EQ(ListedTitles(*window), std::vector<std::string>{"01ch 二"});
  EXPECT_TRUE(Frame()->ListView()->topLevelItem(DocIndex("01ch 二"))->isSelected());
  ClickRow("01ch 二");
  EXPECT_TRUE(Ticked().empty());
  EXPECT_TRUE(window->Titles().empty());
  // Ctrl+A offers every recording: the locked one stays out.
  ASSERT_TRUE(Execute(res::kSelectAll));
  EXPECT_EQ(Ticked(), (std::vector<std::string>{"01ch 一", "01ch 二"}));
  EXPECT_EQ(ListedTitles(*window), (std::vector<std::string>{"01ch 一", "01ch 二"}));
  // "ﾘｽﾄから削除" unticks the recording in the views.
  SelectRow(*window, 0);
  window->RemoveButton()->click();
  EXPECT_EQ(Ticked(), std::vector<std::string>{"01ch 二"});
  EXPECT_EQ(ListedTitles(*window), std::vector<std::string>{"01ch 二"});
  EXPECT_FALSE(Frame()->ListView()->topLevelItem(DocIndex("01ch 一"))->isSelected());
  // A second request brings the one window forward.
  EXPECT_TRUE(Doc()->StartMultiJoin());
  EXPECT_EQ(Frame()->findChildren<CMultiJoinDlg*>().size(), 1);

  // Cancel: the closing notice ends the mode, withdraws the ticks and reopens the remote
  // controller; the document no longer knows the window.
  window->CancelButton()->click();
  EXPECT_FALSE(Doc()->IsMultiMode());
  EXPECT_FALSE(Doc()->HasMultiJoinWindow());
  EXPECT_TRUE(Ticked().empty());
  EXPECT_FALSE(Frame()->IndexView()->LockMarks());
  EXPECT_EQ(Frame()->ListView()->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_TRUE(Frame()->IsRemoteRunning());
  EXPECT_EQ(m_remote.m_starts, 2);
  EXPECT_TRUE(WindowGone());

  // Disconnecting leaves an open join window open; closed later, it ends the mode as before.
  ASSERT_TRUE(Execute(res::kMultiJoin));
  ASSERT_NE(Window(), nullptr);
  EXPECT_EQ(m_remote.m_stops, 2);
  ASSERT_TRUE(Execute(res::kDisconnect));
  EXPECT_FALSE(Doc()->IsConnected());
  ASSERT_NE(Window(), nullptr);
  EXPECT_TRUE(Doc()->HasMultiJoinWindow());
  EXPECT_FALSE(Doc()->JoinMultiple(Window()->Titles()));
  Window()->CancelButton()->click();
  EXPECT_FALSE(Doc()->IsMultiMode());
  EXPECT_FALSE(Doc()->HasMultiJoinWindow());
  EXPECT_FALSE(Frame()->IsRemoteRunning());
  EXPECT_TRUE(WindowGone());
  // A later disconnection of a new connection reaches no window.
  ASSERT_TRUE(Execute(res::kConnect));
  ASSERT_TRUE(Execute(res::kDisconnect));
  EXPECT_FALSE(Doc()->IsConnected());
}

TEST_F(MultiJoinTest, SearchAndAddTicksWhatItFindsAndLeavesLockedOnesOut) {
  Import("01ch ドラマ 第1話");
  Import("01ch ニュース");
  Import("C13-ドラマ 特別編", true);
  Import("01ch ドラマ 第2話");
  StartConnected();
  ASSERT_TRUE(Doc()->StartMultiJoin());
  CMultiJoinDlg* window = Window();
  ASSERT_NE(window, nullptr);
  QDate from;
  QDate to;
  m_dialogs.Then(QStringLiteral("CSearchAddDlg"), [&](QDialog* dialog) {
    auto* search = static_cast<CSearchAddDlg*>(dialog);
    from = search->StartDate()->minimumDate();
    to = search->EndDate()->maximumDate();
    search->ByName()->click();
    search->NameEdit()->setText(QString::fromUtf8("ドラマ"));
    search->ShowFirst()->click();
    search->accept();
  });
  m_boxes.Answer(MessageResult::kYes);
  window->SearchButton()->click();
  EXPECT_EQ(from, QDate(2000, 1, 1));
  EXPECT_EQ(to, QDate(2099, 12, 31));
  EXPECT_EQ(
      BoxesOf(m_boxes),
      (std::vector<Box>{
          BoxOf("検索結果をﾘｽﾄに追加しますか?\r\n\r\n01ch ドラマ 第1話\r\nC13-ドラマ 特別編\r\n"
                "01ch ドラマ 第2話\r\n",
                "検索結果", MessageIcon::kQuestion),
          BoxOf("以下のﾌｧｲﾙはﾛｯｸされているため，結合できません。\r\n\r\nC13-ドラマ 特別編\n",
                "ﾛｯｸ ﾌｧｲﾙ検出", MessageIcon::kStop)}));
  EXPECT_EQ(ListedTitles(*window),
            (std::vector<std::string>{"01ch ドラマ 第1話", "01ch ドラマ 第2話"}));
  EXPECT_EQ(Ticked(), ListedTitles(*window));

  // Nothing found: the message, and the list as it was.
  m_boxes.Clear();
  m_dialogs.Then(QStringLiteral("CSearchAddDlg"), [](QDialog* dialog) {
    auto* search = static_cast<CSearchAddDlg*>(dialog);
    search->ByName()->click();
    search->NameEdit()->setText(QString::fromUtf8("映画"));
    search->accept();
  });
  window->SearchButton()->click();
  EXPECT_EQ(BoxesOf(m_boxes), std::vector<Box>{BoxOf("追加するファイルはありません", "検索結果",
                                                     MessageIcon::kInformation)});
  EXPECT_EQ(window->Titles().size(), 2u);
  window->CancelButton()->click();
  EXPECT_TRUE(WindowGone());
  EXPECT_EQ(Held().size(), 4u);
}

}  // namespace
}  // namespace optest
