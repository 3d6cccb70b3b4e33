// The multi-file receive window and the multi-file send against the in-process virtual
// recorder: multi-selection mode entering and leaving with the window (ticks offered and
// withdrawn in both views, the remote controller closed and reopened, Disconnect closing an
// open window), and the transfers judged by what the recorder and the folder hold afterwards.

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "cp932.h"
#include "file_dialog.h"
#include "index_layout.h"
#include "multi_receive_dlg.h"
#include "multi_send_dlg.h"
#include "multi_transfer_support.h"
#include "name_dlg.h"
#include "operations_fixture.h"
#include "recorder_records.h"
#include "recording_import.h"
#include "resource_ids.h"
#include "search_add_dlg.h"
#include "tavi_index_view.h"
#include "tavi_list_view.h"
#include "temp_dir.h"
#include "test_files.h"
#include "test_text.h"
#include "transfer_dlg.h"

namespace {

using multitest::ChoiceAnswers;
using optest::OperationsTest;

const std::string kClip = std::string(TAVI_APP_FIXTURES) + "/clip.ts";

// The short clip as a local .m2t file `name` (UTF-8) in `dir`.
QString LocalRecording(const TempDir& dir, const std::string& name) {
  const std::string path = dir.File(name);
  std::string error;
  EXPECT_TRUE(sim::WrapTransportStream(kClip, path, 1200000000u, error)) << error;
  return QString::fromStdString(path);
}

class MultiModeTest : public OperationsTest {
 protected:
  CMultiReceiveDlg* Window() const {
    return static_cast<CMultiReceiveDlg*>(Doc()->MultiReceiveWindow());
  }
  // Clicks the recording at `index` in the list view, then in the thumbnail view.
  void ClickListRow(int index) {
    CTaviListView* view = Frame()->ListView();
    const QRect row = view->visualItemRect(view->topLevelItem(index));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row.center());
  }
  void ClickPicture(int index) {
    CTaviIndexView* view = Frame()->IndexView();
    const IndexRect r = view->Layout().Picture(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      QPoint((r.m_left + r.m_right) / 2 - view->horizontalScrollBar()->value(),
                             (r.m_top + r.m_bottom) / 2 - view->verticalScrollBar()->value()));
  }
  std::vector<std::string> WindowTitles() const {
    std::vector<std::string> titles;
    for (int row = 0; row < Window()->List()->topLevelItemCount(); ++row) {
      titles.push_back(Cp932ToUtf8(Window()->RowTitle(row)));
    }
    return titles;
  }
  // Lets the closed window's deferred deletion happen.
  static void SettleDeletes() {
    for (int i = 0; i < 5; ++i) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QApplication::processEvents();
    }
  }
};

TEST_F(MultiModeTest, TheReceiveWindowHoldsTheModeWhileItIsOpen) {
  for (const char* title : {"01ch 一", "01ch 二", "01ch 三", "01ch 四"}) {
    Import(title);
  }
  StartConnected();
  Frame()->ShowRemote(true);
  ASSERT_TRUE(m_remote.m_running);
  const int starts = m_remote.m_starts;

  ASSERT_TRUE(Execute(res::kMultiReceive));
  ASSERT_NE(Window(), nullptr);
  EXPECT_TRUE(Doc()->IsMultiMode());
  EXPECT_FALSE(m_remote.m_running);
  EXPECT_FALSE(Frame()->Commands().State(res::kMultiReceive).m_enabled);
  EXPECT_FALSE(Frame()->Commands().State(res::kMultiSend).m_enabled);
  EXPECT_EQ(Frame()->ListView()->selectionMode(), QAbstractItemView::MultiSelection);
  QPointer<CMultiReceiveDlg> window = Window();
  EXPECT_TRUE(window->isVisible());
  // A second request keeps the one window.
  Doc()->StartMultiReceive();
  EXPECT_EQ(Window(), window.data());

  // Ticks in the list view, then in the thumbnail view; a second tick withdraws.
  const std::string first = DocTitles()[0];
  const std::string second = DocTitles()[1];
  const std::string third = DocTitles()[2];
  ClickListRow(0);
  ClickListRow(1);
  Frame()->SwitchView();
  QApplication::processEvents();
  ClickPicture(2);
  EXPECT_EQ(WindowTitles(), (std::vector<std::string>{first, second, third}));
  std::vector<int> ticked;
  Doc()->GetMultiIndices(ticked);
  EXPECT_EQ(ticked, (std::vector<int>{0, 1, 2}));
  ClickPicture(1);
  EXPECT_EQ(WindowTitles(), (std::vector<std::string>{first, third}));
  Doc()->GetMultiIndices(ticked);
  EXPECT_EQ(ticked, (std::vector<int>{0, 2}));
  // Removing a row in the window unticks it in the views.
  window->List()->setCurrentItem(window->List()->topLevelItem(0));
  window->findChild<QPushButton*>(QStringLiteral("1191"))->click();
  EXPECT_EQ(WindowTitles(), (std::vector<std::string>{third}));
  EXPECT_FALSE(Doc()->IsMultiSelected(0));
  EXPECT_TRUE(Doc()->IsMultiSelected(2));

  // Cancel: the mode ends at once, ticks are withdrawn, the remote controller runs again.
  window->findChild<QPushButton*>(QStringLiteral("2"))->click();
  EXPECT_FALSE(Doc()->IsMultiMode());
  EXPECT_EQ(Doc()->MultiReceiveWindow(), nullptr);
  EXPECT_FALSE(Doc()->IsMultiSelected(2));
  EXPECT_TRUE(m_remote.m_running);
  EXPECT_EQ(m_remote.m_starts, starts + 1);
  Frame()->SwitchView();
  QApplication::processEvents();
  EXPECT_NE(Frame()->ListView()->selectionMode(), QAbstractItemView::MultiSelection);
  SettleDeletes();
  EXPECT_TRUE(window.isNull());
  EXPECT_TRUE(Frame()->Commands().State(res::kMultiReceive).m_enabled);

  // A later Disconnect reaches no window that has gone.
  ASSERT_TRUE(Execute(res::kDisconnect));
  EXPECT_FALSE(Doc()->IsConnected());
  EXPECT_TRUE(m_boxes.Boxes().empty());
}

TEST_F(MultiModeTest, DisconnectClosesAnOpenReceiveWindow) {
  Import("01ch 一");
  Import("01ch 二");
  StartConnected();
  Frame()->ShowRemote(true);
  ASSERT_TRUE(Execute(res::kMultiReceive));
  QPointer<CMultiReceiveDlg> window = Window();
  ASSERT_FALSE(window.isNull());
  ClickListRow(1);
  EXPECT_EQ(window->FileCount(), 1);
  EXPECT_FALSE(m_remote.m_running);
  const int starts = m_remote.m_starts;

  ASSERT_TRUE(Execute(res::kDisconnect));
  EXPECT_FALSE(Doc()->IsConnected());
  EXPECT_FALSE(Doc()->IsMultiMode());
  EXPECT_EQ(Doc()->MultiReceiveWindow(), nullptr);
  EXPECT_TRUE(window.isNull() || !window->isVisible());
  SettleDeletes();
  EXPECT_TRUE(window.isNull());
  // The remote controller ends with the connection: the window's end does not bring it back.
  EXPECT_EQ(m_remote.m_starts, starts);
  EXPECT_FALSE(m_remote.m_running);
  // Connecting again and leaving again touches no old window.
  ASSERT_TRUE(Execute(res::kConnect));
  ASSERT_TRUE(Execute(res::kMultiReceive));
  ASSERT_NE(Window(), nullptr);
  EXPECT_EQ(Window()->FileCount(), 0);
  ASSERT_TRUE(Execute(res::kDisconnect));
  SettleDeletes();
  EXPECT_EQ(Doc()->MultiReceiveWindow(), nullptr);
}

// --- Transfers ------------------------------------------------------------------------------

// A received recording holds the recording's stream behind the 256-byte header, then the zeros
// that fill its last 512-byte unit.
void ExpectReceived(const QString& path, const std::vector<std::uint8_t>& held) {
  const std::vector<std::uint8_t> file = ReadFileBytes(path.toStdString());
  ASSERT_GE(file.size(), 256 + held.size()) << path.toStdString();
  EXPECT_TRUE(std::equal(held.begin(), held.end(), file.begin() + 256))
      << path.toStdString() << " differs from the recording";
  EXPECT_TRUE(std::all_of(file.begin() + 256 + static_cast<std::ptrdiff_t>(held.size()), file.end(),
                          [](std::uint8_t b) { return b == 0; }))
      << path.toStdString();
}

// Presses the transfer dialog's OK once every file is done.
void OkWhenDone(QDialog* dialog) {
  auto* transfer = static_cast<CTransferDlg*>(dialog);
  auto* timer = new QTimer(transfer);
  QObject::connect(timer, &QTimer::timeout, transfer, [transfer] {
    if (!transfer->IsTransferring() && transfer->OkButton()->isEnabled()) {
      transfer->OkButton()->click();
    }
  });
  timer->start(20);
}

// The stream of a local .m2t file: what the recorder holds once it is sent.
std::vector<std::uint8_t> StreamOf(const QString& path) {
  std::vector<std::uint8_t> bytes = ReadFileBytes(path.toStdString());
  bytes.erase(bytes.begin(), bytes.begin() + std::min<std::size_t>(256, bytes.size()));
  return bytes;
}

TEST_F(MultiModeTest, FiveRecordingsGatheredByTicksAndASearchArriveWithoutConversion) {
  for (const char* title :
       {"01ch 一", "01ch 二", "01ch 三", "03ch 検索 甲", "05ch 検索 乙", "07ch 残り"}) {
    Import(title);
  }
  StartConnected();
  TempDir dir("tavi-multireceive-flow");
  const QString folder = QString::fromStdString(dir.Path().string());
  Doc()->Settings().m_curDir = folder;
  Doc()->Settings().m_convert = 1;
  Doc()->Settings().m_autoClose = 1;
  const std::vector<std::string> wanted = {"01ch 一", "01ch 三", "01ch 二", "03ch 検索 甲",
                                           "05ch 検索 乙"};
  // Every .mpg file exists already; one answer settles them all.
  for (const std::string& title : wanted) {
    WriteFileText(dir.File(title + ".mpg"), "old");
  }
  ChoiceAnswers choices;
  choices.Answer(5);  // 全て変換しない

  ASSERT_TRUE(Execute(res::kMultiReceive));
  QPointer<CMultiReceiveDlg> window = Window();
  ASSERT_FALSE(window.isNull());
  ClickListRow(DocIndex("01ch 一"));
  ClickListRow(DocIndex("01ch 三"));
  Frame()->SwitchView();
  QApplication::processEvents();
  ClickPicture(DocIndex("01ch 二"));
  m_dialogs.Then(QStringLiteral("CSearchAddDlg"), [](QDialog* d) {
    auto* search = static_cast<CSearchAddDlg*>(d);
    search->ByName()->setChecked(true);
    search->NameEdit()->setText(QString::fromUtf8("検索"));
    search->accept();
  });
  window->findChild<QPushButton*>(QStringLiteral("1192"))->click();
  EXPECT_EQ(m_dialogs.Pending(), 0);
  ASSERT_EQ(WindowTitles(), wanted);
  for (int row = 0; row < 5; ++row) {
    EXPECT_EQ(window->RowPath(row), folder + QStringLiteral("/") +
                                        QString::fromStdString(wanted[row]) +
                                        QStringLiteral(".m2t"));
  }

  window->findChild<QPushButton*>(QStringLiteral("1"))->click();
  EXPECT_FALSE(Doc()->IsMultiMode());
  EXPECT_EQ(Doc()->MultiReceiveWindow(), nullptr);
  // One question, with the answers for all files; none after 全て変換しない.
  ASSERT_EQ(choices.m_asked.size(), 1u);
  EXPECT_EQ(choices.m_asked[0].m_mode, 2);
  EXPECT_TRUE(choices.m_asked[0].m_several);
  EXPECT_EQ(choices.m_asked[0].m_fileName, QString::fromUtf8("01ch 一.mpg"));
  for (const std::string& title : wanted) {
    SCOPED_TRACE(title);
    ExpectReceived(QString::fromStdString(dir.File(title + ".m2t")), HeldBytes(title));
    EXPECT_EQ(ReadFileText(dir.File(title + ".mpg")), "old");
  }
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir.File("07ch 残り.m2t"))));
  EXPECT_TRUE(m_boxes.Boxes().empty());
  SettleDeletes();
  EXPECT_TRUE(window.isNull());
}

TEST_F(MultiModeTest, FiveFilesSentWithOneNameReplacedAndOneLockedListedAsFailed) {
  Import("held");
  Import("locked", true);
  Import("other");
  StartConnected();
  Doc()->Settings().m_autoClose = 1;
  Frame()->ShowRemote(true);
  TempDir dir("tavi-multisend-flow");
  const std::string long_clip = std::string(TAVI_APP_FIXTURES) + "/long.ts";
  std::string error;
  ASSERT_TRUE(sim::WrapTransportStream(long_clip, dir.File("held.m2t"), 1200000000u, error));
  const QStringList paths = {LocalRecording(dir, "new1.m2t"),
                             QString::fromStdString(dir.File("held.m2t")),
                             LocalRecording(dir, "locked.m2t"), LocalRecording(dir, "new2.m2t"),
                             LocalRecording(dir, "new3.m2t")};
  const std::vector<std::uint8_t> locked_before = HeldBytes("locked");
  ChoiceAnswers choices;
  choices.Answer(2);  // 全て上書き
  CFileDialogRecorder files;
  files.Answer(paths);
  m_dialogs.Then(QStringLiteral("CMultiSendDlg"), [](QDialog* d) {
    auto* send = static_cast<CMultiSendDlg*>(d);
    send->AddButton()->click();
    send->accept();
  });
  // A failure keeps the transfer dialog open until its OK.
  m_dialogs.Then(QStringLiteral("CTransferDlg"), OkWhenDone);
  ASSERT_TRUE(Execute(res::kMultiSend));
  EXPECT_EQ(m_dialogs.Pending(), 0);
  // 全て上書き once: the locked name is listed without another question.
  ASSERT_EQ(choices.m_asked.size(), 1u);
  EXPECT_EQ(choices.m_asked[0].m_fileName, QStringLiteral("held"));

  // What the recorder holds: the new files, "held" replaced, "locked" as it was.
  for (const char* name : {"new1", "new2", "new3", "held"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(HeldBytes(name),
              StreamOf(QString::fromStdString(dir.File(std::string(name) + ".m2t"))));
  }
  EXPECT_EQ(HeldBytes("locked"), locked_before);
  EXPECT_TRUE(HeldRecording("other").has_value());
  EXPECT_EQ(Held().size(), 6u);
  // The catalogue re-read, the last sent recording selected, the remote controller back.
  EXPECT_EQ(DocTitles().size(), 6u);
  EXPECT_EQ(ListTitles().size(), 6u);
  EXPECT_EQ(Doc()->GetSelection(), DocIndex("new3"));
  EXPECT_TRUE(m_remote.m_running);
  EXPECT_EQ(optest::BoxesOf(m_boxes),
            (std::vector<optest::Box>{
                optest::BoxOf("ﾀﾋﾞﾎﾞへの送信が失敗したﾌｧｲﾙがあります\r\n\r\nlocked.m2t\r\n",
                              "未送信ﾌｧｲﾙ", MessageIcon::kStop)}));
}

TEST_F(MultiModeTest, ASendEndedByAbortReReadsTheCatalogueAndSelectsTheFirstRecording) {
  Import("one");
  Import("two");
  StartConnected();
  ASSERT_TRUE(SelectTitle("two"));
  TempDir dir("tavi-multisend-abort");
  CFileDialogRecorder files;
  files.Answer({LocalRecording(dir, "new1.m2t"), LocalRecording(dir, "new2.m2t")});
  m_dialogs.Then(QStringLiteral("CMultiSendDlg"), [](QDialog* d) {
    auto* send = static_cast<CMultiSendDlg*>(d);
    send->AddButton()->click();
    send->accept();
  });
  m_dialogs.Then(QStringLiteral("CTransferDlg"), [](QDialog* d) { d->reject(); });
  ClearCommands();
  ASSERT_TRUE(Execute(res::kMultiSend));
  EXPECT_EQ(m_dialogs.Pending(), 0);
  // The catalogue is read again whatever the end, and the first recording is selected.
  EXPECT_GE(CountCommands(static_cast<std::uint8_t>(kCmdReadCatalogue)), 1);
  EXPECT_EQ(Doc()->GetSelection(), 0);
  EXPECT_EQ(DocTitles().size(), Held().size());
  EXPECT_FALSE(HeldRecording("new2").has_value());
}

// --- The send dialog's questions against the recorder's names ------------------------------

using MultiSendChoiceTest = OperationsTest;

TEST_F(MultiSendChoiceTest, OverwriteAllAddsEveryLaterHeldNameWithoutAsking) {
  for (const char* title : {"held1", "held2", "held3"}) {
    Import(title);
  }
  StartConnected();
  TempDir dir("tavi-multisend-choice");
  const QStringList paths = {LocalRecording(dir, "held1.m2t"), LocalRecording(dir, "new.m2t"),
                             LocalRecording(dir, "held2.m2t"), LocalRecording(dir, "held3.m2t")};
  ChoiceAnswers choices;
  choices.Answer(2);  // 全て上書き
  CFileDialogRecorder files;
  files.Answer(paths);
  CMultiSendDlg dialog(Doc());
  dialog.SetFreePlaces(Doc()->GetMaxFiles() - Doc()->GetCount());
  dialog.SetFreeSpaceKB(Doc()->GetFreeSpace());
  dialog.SetFolder(QStringLiteral("/some/folder"));
  dialog.AddButton()->click();
  ASSERT_EQ(files.Requests().size(), 1u);
  EXPECT_EQ(files.Requests()[0].m_kind, FileDialogKind::kOpenMultiple);
  EXPECT_EQ(files.Requests()[0].m_folder, QStringLiteral("/some/folder"));
  EXPECT_EQ(files.Requests()[0].m_filter, QString::fromUtf8("ﾄﾗﾝｽﾎﾟｰﾄｽﾄﾘｰﾑ(*.m2t)"));
  ASSERT_EQ(choices.m_asked.size(), 1u);
  EXPECT_EQ(choices.m_asked[0].m_mode, 0);
  EXPECT_TRUE(choices.m_asked[0].m_several);
  EXPECT_EQ(choices.m_asked[0].m_fileName, QStringLiteral("held1"));
  ASSERT_EQ(dialog.FileCount(), 4);
  EXPECT_EQ(dialog.RowName(0), "held1");
  EXPECT_EQ(dialog.RowName(1), "new");
  EXPECT_EQ(dialog.RowName(2), "held2");
  EXPECT_EQ(dialog.RowName(3), "held3");
  EXPECT_TRUE(m_boxes.Boxes().empty());
}

TEST_F(MultiSendChoiceTest, RenameAsksUntilTheNameIsFreeAndSkipAllSkipsTheRest) {
  for (const char* title : {"held1", "held2", "held3", "taken"}) {
    Import(title);
  }
  StartConnected();
  TempDir dir("tavi-multisend-rename");
  const QStringList paths = {LocalRecording(dir, "held1.m2t"), LocalRecording(dir, "held2.m2t"),
                             LocalRecording(dir, "held3.m2t")};
  ChoiceAnswers choices;
  choices.Answer(3);  // ﾌｧｲﾙ名変更
  choices.Answer(5);  // 全て送信しない
  QStringList shown;
  const auto type = [&shown](const char* utf8) { return multitest::TypeName(shown, utf8); };
  // A name the recorder holds is refused, and the dialog shows the entered text again.
  m_dialogs.Then(QStringLiteral("CNameDlg"), type("taken"));
  m_dialogs.Then(QStringLiteral("CNameDlg"), type("fresh"));
  CMultiSendDlg dialog(Doc());
  dialog.SetFreePlaces(10);
  dialog.SetFreeSpaceKB(Doc()->GetFreeSpace());
  dialog.AddDroppedFiles(paths);
  EXPECT_EQ(shown, (QStringList{QStringLiteral("held1"), QStringLiteral("taken")}));
  ASSERT_EQ(dialog.FileCount(), 1);
  EXPECT_EQ(dialog.RowName(0), "fresh");
  EXPECT_EQ(dialog.RowPath(0), paths[0]);
  // The rename's success counts as 上書き: the next held name is asked; 全て送信しない skips the
  // last without asking. A drop of several asks with the answers for all files each time.
  ASSERT_EQ(choices.m_asked.size(), 2u);
  EXPECT_EQ(choices.m_asked[1].m_fileName, QStringLiteral("held2"));
  EXPECT_TRUE(choices.m_asked[0].m_several);
  EXPECT_TRUE(choices.m_asked[1].m_several);
  EXPECT_EQ(optest::BoxesOf(m_boxes),
            (std::vector<optest::Box>{
                optest::BoxOf("既に存在するファイル名です", "入力ｴﾗｰ", MessageIcon::kStop)}));
  EXPECT_EQ(m_dialogs.Pending(), 0);

  // One dropped file is asked without the answers for all files; Cancel of the question
  // leaves it out.
  CMultiSendDlg single(Doc());
  single.SetFreePlaces(10);
  single.SetFreeSpaceKB(Doc()->GetFreeSpace());
  single.AddDroppedFiles({paths[1]});
  ASSERT_EQ(choices.m_asked.size(), 3u);
  EXPECT_FALSE(choices.m_asked[2].m_several);
  EXPECT_EQ(single.FileCount(), 0);
}

}  // namespace
