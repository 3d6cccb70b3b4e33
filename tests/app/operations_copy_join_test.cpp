// Copy and join from the window against the in-process virtual recorder, the copy's progress
// dialog as the recorder reports progress, and a recorder lost during a copy; each test ends
// with what the recorder now holds.

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <algorithm>

#include "copy_progress_dlg.h"
#include "cp932.h"
#include "dib_static.h"
#include "join_dlg.h"
#include "name_dlg.h"
#include "operations_fixture.h"
#include "recorder_link.h"
#include "resource_ids.h"
#include "tavi_list_view.h"
#include "test_files.h"
#include "test_text.h"
#include "thumbnail_entry.h"

namespace optest {
namespace {

using CopyTest = OperationsTest;
using JoinTest = OperationsTest;

// The text is copied into the step, which runs later when the name dialog opens. An empty string
// is a real entry in a copy: the dialog accepts it and the recorder picks the name.
CModalScript::Step Type(const std::string& utf8) {
  return [utf8](QDialog* dialog) {
    auto* names = static_cast<CNameDlg*>(dialog);
    names->NameEdit()->setText(QString::fromStdString(utf8));
    names->accept();
  };
}

// What the copy's progress dialog showed, read every 20 ms while it is open.
class CProgressWatch final {
 public:
  struct Reading {
    // The bar counts tenths of a percent, from 0 to 1000: a label of 45.3 goes with a bar value of
    // 453.
    int m_bar = 0;
    QString m_percent;
    QString m_remaining;
  };
  // `on_reading` runs at each new reading with the dialog (may be empty).
  explicit CProgressWatch(std::function<void(CCopyProgressDlg*, const Reading&)> on_reading = {})
      : m_onReading(std::move(on_reading)) {
    // The timer needs a running event loop. During a copy that is the modal dialog's own loop, so
    // the readings are taken while the test is blocked inside Execute or exec().
    m_timer.setInterval(20);
    // The lambda holds `this`, so the watch must stay where it was built. The timer is a member,
    // and its destruction ends the connection along with the watch.
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start();
  }
  const std::vector<Reading>& Readings() const { return m_readings; }
  bool Opened() const { return m_opened; }

 private:
  void Poll() {
    // The cast gives null when no modal widget is open or when it is another dialog, such as the
    // name dialog, and that poll is skipped.
    auto* dialog = qobject_cast<CCopyProgressDlg*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      return;
    }
    m_opened = true;
    const Reading reading{dialog->Progress()->value(), dialog->PercentLabel()->text(),
                          dialog->RemainingLabel()->text()};
    // A reading is kept when the percent text differs from the last one kept. A change in the
    // remaining time alone adds nothing, and the callback runs once for each kept reading, not
    // once for each poll.
    if (m_readings.empty() || m_readings.back().m_percent != reading.m_percent) {
      m_readings.push_back(reading);
      if (m_onReading) {
        m_onReading(dialog, reading);
      }
    }
  }

  std::function<void(CCopyProgressDlg*, const Reading&)> m_onReading;
  std::vector<Reading> m_readings;
  bool m_opened = false;
  QTimer m_timer;
};

// The wording is spelt out here and not taken from a resource id, so a change to the text itself
// fails the tests.
Box CopyDone() {
  return BoxOf("ファイルのコピーが完了しました。", "ｺﾋﾟｰ 完了", MessageIcon::kInformation);
}
Box CopyFailed() {
  return BoxOf("ファイルのコピーに失敗しました。", "ｺﾋﾟｰ 失敗", MessageIcon::kStop);
}

// --- Copy ---------------------------------------------------------------------------------

// The recorder reports 700,000 or 600,000 KiB free; the document holds the recording as
// 600,000 KiB.
class CopyFreeSpaceTest : public OperationsTest, public ::testing::WithParamInterface<int> {};

TEST_P(CopyFreeSpaceTest, TheRecordingMustBeSmallerThanTheFreeSpace) {
  const int free_kib = GetParam();
  Import("01ch 大作");
  // Read before the recorder is set up again below, because the disk size is built from it.
  const std::uint64_t used = Held().at(0).m_bytes;
  MakeRecorder([&](sim::RecorderConfig& config) {
    // The disk is made as large as the recording plus the wanted free space. For 700,000 KiB that
    // adds 716,800,000 bytes, and the document must then report 700,000 free.
    config.m_diskSize = used + static_cast<std::uint64_t>(free_kib) * 1024;
  });
  StartConnected();
  ASSERT_EQ(Doc()->GetFreeSpace(), free_kib);
  // Changes the document's copy of the size and leaves the real recording small. 1,200,000 units
  // of 512 bytes are 614,400,000 bytes, or 600,000 KiB, so the space check sees a large recording
  // while the copy stays quick.
  Doc()->Catalogue()[0].m_size = 1200000;  // 512-byte units: 600,000 KiB
  m_dialogs.Then(QStringLiteral("CNameDlg"), Type("01ch 大作の写し"));
  const bool copied = Doc()->CopyRecording(CTaviCtrlDoc::kSelectedRecording);
  // The comparison is strict. With 700,000 KiB free the copy runs; with exactly 600,000, the size
  // of the recording, it is refused.
  if (free_kib > 600000) {
    EXPECT_TRUE(copied);
    EXPECT_EQ(BoxesOf(m_boxes), std::vector<Box>{CopyDone()});
    EXPECT_EQ(HeldTitles(), (std::vector<std::string>{"01ch 大作", "01ch 大作の写し"}));
  } else {
    EXPECT_FALSE(copied);
    EXPECT_EQ(
        BoxesOf(m_boxes),
        std::vector<Box>{BoxOf(res::kStrCopyNoSpace, res::kStrFreeSpaceError, MessageIcon::kStop)});
    // The queued name step was never used, so the space check comes before the name dialog.
    EXPECT_EQ(m_dialogs.Pending(), 1);  // nothing was asked
    EXPECT_EQ(CountCommands(0x28), 0);
    EXPECT_EQ(HeldTitles(), std::vector<std::string>{"01ch 大作"});
  }
}

// One value lies above the recording's size and the other is equal to it, so a change from
// "smaller" to "smaller or equal" would fail the second case.
INSTANTIATE_TEST_SUITE_P(Kib, CopyFreeSpaceTest, ::testing::Values(700000, 600000));

TEST_F(CopyTest, TheMostRecordingsTheRecorderHoldsAreRefused) {
  // Generation 1 holds 100 recordings.
  MakeRecorder([](sim::RecorderConfig& config) { config.m_generation = 1; });
  for (int i = 1; i <= 100; ++i) {
    Import("in-S " + std::to_string(i), false, Clip::kNoVideo);
  }
  StartConnected();
  ASSERT_EQ(Doc()->GetCount(), 100);
  // Makes sure the document knows the limit and has reached it; otherwise the refusal below might
  // have another cause.
  ASSERT_EQ(Doc()->GetMaxFiles(), 100);
  // One more recording would make 101, so the copy is refused before a name is asked for or a
  // command is sent.
  EXPECT_FALSE(Doc()->CopyRecording(CTaviCtrlDoc::kSelectedRecording));
  EXPECT_EQ(BoxesOf(m_boxes), std::vector<Box>{BoxOf(res::kStrCopyTooManyFiles,
                                                     res::kStrFileCountError, MessageIcon::kStop)});
  EXPECT_TRUE(m_dialogs.Seen().isEmpty());
  EXPECT_EQ(CountCommands(0x28), 0);
  EXPECT_EQ(Held().size(), 100u);
}

TEST_F(CopyTest, NamedCopyHoldsTheSourcesBytesAndIsSelected) {
  Import("01ch 原本");
  Import("01ch 別");
  StartConnected();
  ASSERT_TRUE(SelectTitle("01ch 原本"));
  ASSERT_TRUE(Execute(res::kShowRemote));
  // Starts as true, the failing value, so the test cannot pass if the dialog step never runs.
  bool remote_during_copy = true;
  // Starts as a text the dialog would not show. An empty start value would look the same as the
  // expected empty first round.
  QString first_shown = QStringLiteral("unset");
  m_dialogs.Then(QStringLiteral("CNameDlg"), [&](QDialog* dialog) {
    remote_during_copy = Frame()->IsRemoteRunning();
    auto* names = static_cast<CNameDlg*>(dialog);
    first_shown = names->NameEdit()->text();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("File Copy"));
    names->NameEdit()->setText(QString::fromUtf8("01ch 別"));  // taken: asked again
    names->accept();
  });
  QString second_shown;
  m_dialogs.Then(QStringLiteral("CNameDlg"), [&](QDialog* dialog) {
    auto* names = static_cast<CNameDlg*>(dialog);
    second_shown = names->NameEdit()->text();
    names->NameEdit()->setText(QString::fromUtf8("01ch 原本の写し"));
    names->accept();
  });
  EXPECT_TRUE(Execute(res::kCopy));
  EXPECT_EQ(first_shown, QString());                      // the first round starts empty
  EXPECT_EQ(second_shown, QString::fromUtf8("01ch 別"));  // later rounds keep what was typed
  EXPECT_EQ(BoxesOf(m_boxes),
            (std::vector<Box>{BoxOf(res::kStrNameExists, res::kStrInputError, MessageIcon::kStop),
                              CopyDone()}));
  // The remote controller was closed for the copy and is open again.
  EXPECT_FALSE(remote_during_copy);
  EXPECT_TRUE(Frame()->IsRemoteRunning());
  // One stop for the copy and two starts: the first from the command above, the second when the
  // copy was over.
  EXPECT_EQ(m_remote.m_stops, 1);
  EXPECT_EQ(m_remote.m_starts, 2);

  EXPECT_EQ(HeldTitles(), (std::vector<std::string>{"01ch 原本", "01ch 別", "01ch 原本の写し"}));
  EXPECT_EQ(HeldBytes("01ch 原本の写し"), HeldBytes("01ch 原本"));
  EXPECT_EQ(DocTitles(), HeldTitles());
  EXPECT_EQ(ListTitles(), HeldTitles());
  // The copy is added after the two existing recordings, so it gets index 2, and the selection
  // moves there from the source at 0.
  EXPECT_EQ(Doc()->GetSelection(), 2);
  EXPECT_TRUE(Doc()->ThumbnailFor(2)->m_picture.IsValid());
  EXPECT_EQ(Doc()->ThumbnailFor(2)->m_title, Cp932("01ch 原本の写し"));
  // Received back, the copy is the source's recording byte for byte.
  const TempDir folder("operations-copy");
  CRecorderLink& link = Doc()->Link();
  // Taken by value so that the size and title stay fixed while the file is received.
  const CatalogueEntry copy = *Doc()->Record(2);
  // The size is in 512-byte units, so half of it is the size in KiB: 3,000 units become 1,500. The
  // 0 returned here means that the transfer was started, not that it has finished.
  ASSERT_EQ(link.ReceiveFile(folder.File("copy.m2t"), copy.m_size / 2, copy.m_title), 0);
  // A result of -1 means the worker is still running, so the outcome may be read only after it
  // changes.
  ASSERT_TRUE(WaitFor([&link] { return link.WorkerResult() != -1; }));
  ASSERT_EQ(link.WorkerResult(), 0) << link.ErrorText();
  std::vector<std::uint8_t> received = ReadFileBytes(folder.File("copy.m2t"));
  // Makes sure the 256 bytes removed next are there; erasing past the end would be undefined.
  ASSERT_GT(received.size(), 256u);
  // The received file has 256 bytes in front of the stream. They have no counterpart in the held
  // bytes and must go before the comparison.
  received.erase(received.begin(), received.begin() + 256);
  // The recorder sends whole 512-byte units; what follows the stream is zero.
  const std::vector<std::uint8_t> source = HeldBytes("01ch 原本");
  // Must come first: std::equal reads as many received bytes as the source has and does not check
  // the end of the second range.
  ASSERT_GE(received.size(), source.size());
  // The filling is always less than one unit: a stream of 1,000 bytes arrives as 1,024, with 24
  // zero bytes at the end.
  ASSERT_LT(received.size(), source.size() + 512);
  EXPECT_TRUE(std::equal(source.begin(), source.end(), received.begin()));
  EXPECT_TRUE(std::all_of(received.begin() + static_cast<long>(source.size()), received.end(),
                          [](std::uint8_t b) { return b == 0; }));
}

TEST_F(CopyTest, AnEmptyNameLetsTheRecorderChoose) {
  Import("01ch 元");
  StartConnected();
  m_dialogs.Then(QStringLiteral("CNameDlg"), Type(""));
  EXPECT_TRUE(Execute(res::kCopy));
  EXPECT_EQ(BoxesOf(m_boxes), std::vector<Box>{CopyDone()});
  // Guards the index 1 used on the next line.
  ASSERT_EQ(Held().size(), 2u);
  const std::string chosen = HeldTitles()[1];
  EXPECT_FALSE(chosen.empty());
  EXPECT_NE(chosen, "01ch 元");
  EXPECT_EQ(HeldBytes(chosen), HeldBytes("01ch 元"));
  std::vector<sim::CommandRecord> copies;
  for (const sim::CommandRecord& record : Commands()) {
    // Keeps the copy commands alone, so that their two names can be checked apart from the rest of
    // the traffic.
    if (record.m_code == 0x28) copies.push_back(record);
  }
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].m_name1, Cp932("01ch 元"));
  EXPECT_TRUE(copies[0].m_name2.empty());  // sent as empty: the recorder named it
  // The catalogue shows the name the recorder chose, selected, with its picture.
  EXPECT_EQ(DocTitles(), HeldTitles());
  // The name was not known when the command was sent, so the new row has to be found from what the
  // recorder reports afterwards.
  EXPECT_EQ(Doc()->GetSelection(), 1);
  EXPECT_EQ(Doc()->ThumbnailFor(1)->m_title, Cp932(chosen));
}

TEST_F(CopyTest, TheSourcesOwnNameEndsTheFlow) {
  Import("01ch 同名");
  StartConnected();
  ASSERT_TRUE(Execute(res::kShowRemote));
  m_dialogs.Then(QStringLiteral("CNameDlg"), Type("01ch 同名"));
  EXPECT_TRUE(Execute(res::kCopy));
  EXPECT_EQ(m_dialogs.Pending(), 0);
  // One dialog was seen in total: the name was recognised as the source's own before the copy was
  // started.
  EXPECT_EQ(m_dialogs.Seen(), QStringList{QStringLiteral("CNameDlg")});  // no progress dialog
  EXPECT_TRUE(m_boxes.Boxes().empty());
  EXPECT_EQ(CountCommands(0x28), 0);
  EXPECT_TRUE(Frame()->IsRemoteRunning());  // open again
  // The remote controller is closed before the name is asked for, so it has to be started again
  // even when no copy takes place.
  EXPECT_EQ(m_remote.m_starts, 2);
  EXPECT_EQ(HeldTitles(), std::vector<std::string>{"01ch 同名"});
}

TEST_F(CopyTest, ACopyTheRecorderRefusesIsReportedAsFailed) {
  Import("01ch 元");
  StartConnected();
  // Recorded meanwhile: the recorder holds a name the catalogue does not know yet.
  Import("01ch 新着");
  // The document compares names with its own catalogue, which was read before the second import.
  // The name therefore passes here, and the refusal comes from the recorder.
  m_dialogs.Then(QStringLiteral("CNameDlg"), Type("01ch 新着"));
  EXPECT_FALSE(Doc()->CopyRecording(0));
  EXPECT_EQ(BoxesOf(m_boxes), std::vector<Box>{CopyFailed()});
  EXPECT_EQ(HeldTitles(), (std::vector<std::string>{"01ch 元", "01ch 新着"}));
  EXPECT_EQ(DocTitles(), std::vector<std::string>{"01ch 元"});
  // A failed copy always reports, even with the box ticked to close by itself.
  m_boxes.Clear();
  // Closing by itself applies to a completed copy. The same refused copy is run again to show that
  // the failure box still appears.
  Doc()->Settings().m_autoClose = 1;
  m_dialogs.Then(QStringLiteral("CNameDlg"), Type("01ch 新着"));
  EXPECT_FALSE(Doc()->CopyRecording(0));
  EXPECT_EQ(BoxesOf(m_boxes), std::vector<Box>{CopyFailed()});
}

TEST_F(CopyTest, TheProgressDialogFollowsTheRecordersProgress) {
  // About 5 s for the copy of some megabytes: the recorder reports it in several steps, and the
  // dialog's 500 ms polls see each of them.
  MakeRecorder([](sim::RecorderConfig& config) { config.m_copyRate = 0.8e6; });
  Import("01ch 長め", false, Clip::kLong);
  StartConnected();
  // Three places of spaces or digits, a point and one decimal, which keeps the width constant: "
  // 0.0", " 45.3", "100.0".
  const QRegularExpression percent(QStringLiteral("^[ \\d]{3}\\.\\d$"));
  const QString remaining_prefix = QString::fromUtf8("完了まで 残り時間：約 ");
  // The checks in this callback run while the dialog is open, because its title and tick box
  // cannot be looked up once the flow has closed it.
  CProgressWatch watch([&](CCopyProgressDlg* dialog, const CProgressWatch::Reading&) {
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("ﾌｧｲﾙ ｺﾋﾟｰ中"));
    EXPECT_FALSE(dialog->findChild<QCheckBox*>()->isChecked());
  });
  m_dialogs.Then(QStringLiteral("CNameDlg"), Type("01ch 長めの写し"));
  EXPECT_TRUE(Execute(res::kCopy));
  ASSERT_TRUE(watch.Opened());
  const auto& readings = watch.Readings();
  ASSERT_GE(readings.size(), 4u);  // 0.0, two steps or more under way, 100.0
  EXPECT_EQ(readings.front().m_percent, QStringLiteral("  0.0"));
  // Starts below zero so that the first reading, 0.0, passes the rising check.
  double last = -1;
  int under_way = 0;
  for (const CProgressWatch::Reading& reading : readings) {
    EXPECT_TRUE(percent.match(reading.m_percent).hasMatch()) << reading.m_percent.toStdString();
    const double value = reading.m_percent.toDouble();
    EXPECT_GE(value, last);
    last = value;
    // The two ends are left out, since the bar and the remaining time are compared here just for a
    // copy under way.
    if (value > 0 && value < 100) {
      ++under_way;
      // The half is needed because the product can fall just below the whole number: 452.9999
      // would be cut to 452, while adding 0.5 first gives 453.
      EXPECT_EQ(reading.m_bar, static_cast<int>(value * 10 + 0.5));
      EXPECT_TRUE(reading.m_remaining.startsWith(remaining_prefix))
          << reading.m_remaining.toStdString();
      // The remaining time ends in seconds or in minutes, and which of the two depends on the
      // speed of the run, so both are accepted.
      EXPECT_TRUE(reading.m_remaining.endsWith(QString::fromUtf8("秒")) ||
                  reading.m_remaining.endsWith(QString::fromUtf8("分")));
    }
  }
  EXPECT_GE(under_way, 2);
  EXPECT_EQ(BoxesOf(m_boxes), std::vector<Box>{CopyDone()});
  EXPECT_EQ(HeldBytes("01ch 長めの写し"), HeldBytes("01ch 長め"));
  // Once the copy is complete the dialog shows all of it.
  CCopyProgressDlg direct(&Doc()->Link(), Cp932("01ch 長め"), Cp932("01ch 長め 3"), nullptr,
                          false, Frame());
  // Here the test owns the dialog, so its labels can still be read after exec() returns. In the
  // flow above the dialog is out of reach by then, and the last reading depends on when a poll
  // happened.
  EXPECT_EQ(direct.exec(), QDialog::Accepted);
  EXPECT_TRUE(direct.Succeeded());
  EXPECT_EQ(direct.PercentLabel()->text(), QStringLiteral("100.0"));
  EXPECT_EQ(direct.Progress()->value(), 1000);
  // The dialog shows the completion box itself: run without the document's flow, it still adds a
  // second one.
  EXPECT_EQ(BoxesOf(m_boxes), (std::vector<Box>{CopyDone(), CopyDone()}));
  EXPECT_EQ(HeldBytes("01ch 長め 3"), HeldBytes("01ch 長め"));
}

TEST_F(CopyTest, AutoCloseSkipsTheCompletionAndIsTakenBack) {
  Import("01ch 自動");
  StartConnected();
  Doc()->Settings().m_autoClose = 1;
  bool ticked = false;
  CProgressWatch watch([&](CCopyProgressDlg* dialog, const CProgressWatch::Reading&) {
    // Stores what the dialog shows, which proves that the setting reached the box before the copy
    // ended.
    ticked = dialog->AutoClose();
  });
  m_dialogs.Then(QStringLiteral("CNameDlg"), Type("01ch 自動 2"));
  EXPECT_TRUE(Execute(res::kCopy));
  EXPECT_TRUE(ticked);
  EXPECT_TRUE(m_boxes.Boxes().empty());
  EXPECT_EQ(Doc()->Settings().m_autoClose, 1);
  // Unticked while the copy runs: the completion is reported and the setting follows the box.
  CProgressWatch untick([](CCopyProgressDlg* dialog, const CProgressWatch::Reading&) {
    // Runs at each new reading, the first of them included, so the box is unticked early enough to
    // count when the copy completes. Unticking it again changes nothing.
    dialog->findChild<QCheckBox*>()->setChecked(false);
  });
  m_dialogs.Then(QStringLiteral("CNameDlg"), Type("01ch 自動 3"));
  EXPECT_TRUE(Execute(res::kCopy));
  // The first copy showed no box, so this one belongs to the second copy.
  EXPECT_EQ(BoxesOf(m_boxes), std::vector<Box>{CopyDone()});
  EXPECT_EQ(Doc()->Settings().m_autoClose, 0);
  EXPECT_EQ(HeldTitles(), (std::vector<std::string>{"01ch 自動", "01ch 自動 2", "01ch 自動 3"}));
}

TEST_F(CopyTest, TheRecorderLostDuringACopyEndsTheDialogWithTheFailure) {
  // About 6 s for the copy; the recorder goes once the dialog has shown progress.
  MakeRecorder([](sim::RecorderConfig& config) { config.m_copyRate = 0.1e6; });
  Import("01ch 途中");
  StartConnected();
  QElapsedTimer since_lost;
  CProgressWatch watch([&](CCopyProgressDlg*, const CProgressWatch::Reading& reading) {
    // The elapsed timer also serves as a flag: it is invalid until started, so the recorder is
    // stopped once. Waiting for a bar above 0 makes sure the copy is really under way.
    if (!since_lost.isValid() && reading.m_bar > 0) {
      m_recorder.Stop();
      since_lost.start();
    }
  });
  m_dialogs.Then(QStringLiteral("CNameDlg"), Type("01ch 途中の写し"));
  EXPECT_FALSE(Doc()->CopyRecording(0));
  // An unstarted timer has no meaningful elapsed time, and without the stop the failure would have
  // another cause.
  ASSERT_TRUE(since_lost.isValid());
  // The whole copy takes about 6 s, so ending within 2 s of the loss shows that the dialog noticed
  // it and did not wait out the expected time.
  EXPECT_LT(since_lost.elapsed(), 2000);
  EXPECT_EQ(BoxesOf(m_boxes), std::vector<Box>{CopyFailed()});
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // The recorder gave the copy up and kept only complete recordings.
  EXPECT_EQ(HeldTitles(), std::vector<std::string>{"01ch 途中"});
  EXPECT_EQ(DocTitles(), std::vector<std::string>{"01ch 途中"});
}

// --- Join ---------------------------------------------------------------------------------

TEST_F(JoinTest, WithoutACandidateNothingCanBeJoined) {
  Import("01ch 前");
  Import("01ch 鍵", true);
  StartConnected();
  // The command stays enabled although nothing can be joined: the lack of candidates is found out
  // when it runs. The one other recording is locked and does not count.
  ASSERT_TRUE(Frame()->Commands().State(res::kJoin).m_enabled);
  EXPECT_TRUE(Execute(res::kJoin));
  EXPECT_EQ(BoxesOf(m_boxes), std::vector<Box>{BoxOf("結合可能なファイルがありません。",
                                                     "結合不可能", MessageIcon::kStop)});
  EXPECT_TRUE(m_dialogs.Seen().isEmpty());  // no dialog remains
  EXPECT_EQ(CountCommands(0x29), 0);
  EXPECT_EQ(HeldTitles(), (std::vector<std::string>{"01ch 前", "01ch 鍵"}));
}

TEST_F(JoinTest, TheSecondIsJoinedAfterTheFirstAndLeavesTheCatalogue) {
  Import("01ch 前編");
  Import("01ch 鍵", true);
  Import("01ch 後編");
  Import("01ch 番外");
  StartConnected();
  ASSERT_TRUE(SelectTitle("01ch 前編"));
  ASSERT_TRUE(Execute(res::kShowRemote));
  // Both streams are saved before the join, because the second recording is gone afterwards and
  // the first has grown.
  const std::vector<std::uint8_t> first = HeldBytes("01ch 前編");
  const std::vector<std::uint8_t> second = HeldBytes("01ch 後編");
  // Copied by value, since the join changes the catalogue these records come from.
  const CatalogueEntry first_record = *Doc()->Record(0);
  const CatalogueEntry second_record = *Doc()->Record(2);
  QStringList candidates;
  bool remote_during_join = true;
  m_dialogs.Then(QStringLiteral("CJoinDlg"), [&](QDialog* dialog) {
    remote_during_join = Frame()->IsRemoteRunning();
    auto* join = static_cast<CJoinDlg*>(dialog);
    for (int i = 0; i < join->Candidates()->count(); ++i) {
      candidates << join->Candidates()->item(i)->text();
    }
    // Nothing is selected when the dialog opens, so there is no second recording to join and the
    // button is off.
    EXPECT_FALSE(join->JoinButton()->isEnabled());
    EXPECT_EQ(join->FirstDate()->text(), CJoinDlg::DateText(first_record.m_recordedAt));
    EXPECT_EQ(join->FirstLength()->text(), CJoinDlg::LengthText(first_record.m_duration));
    // The list skips the first recording and the locked one. Candidate 0 is therefore record 2 of
    // the catalogue, and the date and length below are compared with that record.
    join->Candidates()->item(0)->setSelected(true);
    EXPECT_TRUE(join->JoinButton()->isEnabled());
    EXPECT_EQ(join->SecondDate()->text(), CJoinDlg::DateText(second_record.m_recordedAt));
    EXPECT_EQ(join->SecondLength()->text(), CJoinDlg::LengthText(second_record.m_duration));
    EXPECT_NE(join->SecondPicture()->Image(), nullptr);
    // The click asks the question at once, which is why its answer is queued before Execute,
    // although it stands further down than this step.
    join->JoinButton()->click();
  });
  m_boxes.Answer(MessageResult::kYes);
  EXPECT_TRUE(Execute(res::kJoin));
  EXPECT_EQ(candidates,
            (QStringList{QString::fromUtf8("01ch 後編"), QString::fromUtf8("01ch 番外")}));
  EXPECT_FALSE(remote_during_join);
  EXPECT_TRUE(Frame()->IsRemoteRunning());
  const QString question =
      CJoinDlg::QuestionText(QString::fromUtf8("01ch 前編"), QString::fromUtf8("01ch 後編"));
  EXPECT_EQ(BoxesOf(m_boxes),
            (std::vector<Box>{
                Box{question, QString::fromUtf8("結合 確認"), MessageIcon::kQuestion},
                BoxOf(res::kStrJoinDone, res::kStrJoinDoneCaption, MessageIcon::kInformation)}));
  EXPECT_EQ(m_boxes.Boxes()[0].m_buttons, MessageButtons::kYesNo);

  // The expected result is the first stream with the second appended, byte for byte, with nothing
  // between them.
  std::vector<std::uint8_t> joined = first;
  joined.insert(joined.end(), second.begin(), second.end());
  EXPECT_EQ(HeldTitles(), (std::vector<std::string>{"01ch 前編", "01ch 鍵", "01ch 番外"}));
  EXPECT_EQ(HeldBytes("01ch 前編"), joined);
  EXPECT_EQ(DocTitles(), HeldTitles());
  EXPECT_EQ(ListTitles(), HeldTitles());
  EXPECT_EQ(Doc()->GetSelection(), 0);
  EXPECT_EQ(Doc()->FindThumbnail(Cp932("01ch 後編")), -1);
  // The catalogue's record must be refreshed as well; the old length would no longer fit the
  // longer recording.
  EXPECT_GT(Doc()->Record(0)->m_duration, first_record.m_duration);
}

TEST_F(JoinTest, ARefusalShowsTheFailure) {
  Import("01ch 前");
  Import("01ch 後");
  StartConnected();
  // Locked on the recorder behind the catalogue's back: the recorder refuses the join.
  ASSERT_EQ(Doc()->Link().SetLock(Cp932("01ch 後"), true), 0);
  const std::vector<std::uint8_t> first = HeldBytes("01ch 前");
  m_dialogs.Then(QStringLiteral("CJoinDlg"), [](QDialog* dialog) {
    auto* join = static_cast<CJoinDlg*>(dialog);
    join->Candidates()->item(0)->setSelected(true);
    join->JoinButton()->click();
  });
  m_boxes.Answer(MessageResult::kYes);
  EXPECT_FALSE(Doc()->JoinRecordings(CTaviCtrlDoc::kSelectedRecording));
  // The question comes first and the failure second; the size is asserted before index 1 is read.
  ASSERT_EQ(m_boxes.Boxes().size(), 2u);
  EXPECT_EQ(BoxesOf(m_boxes)[1],
            BoxOf(res::kStrJoinFailed, res::kStrJoinFailedCaption, MessageIcon::kStop));
  // The command did go out, so the refusal came from the recorder. Both recordings and the first
  // one's bytes must be as before.
  EXPECT_EQ(CountCommands(0x29), 1);
  EXPECT_EQ(HeldTitles(), (std::vector<std::string>{"01ch 前", "01ch 後"}));
  EXPECT_EQ(HeldBytes("01ch 前"), first);
  EXPECT_EQ(DocTitles(), HeldTitles());
}

TEST_F(JoinTest, ASecondTitleLongerThanTheJoinCarriesIsRefused) {
  // 30 bytes: cut to 28 it would name the other recording, which must not be joined instead.
  const std::string cut = "0123456789012345678901234567";
  // The shorter title is imported next to the longer one on purpose: a cut title would match it
  // exactly, and the wrong recording would be appended and lost.
  Import("01ch 前");
  Import(cut);
  Import(cut + "XY");
  StartConnected();
  m_dialogs.Then(QStringLiteral("CJoinDlg"), [](QDialog* dialog) {
    auto* join = static_cast<CJoinDlg*>(dialog);
    // Candidate 1 is the 30-byte title; candidate 0 is the 28-byte one.
    join->Candidates()->item(1)->setSelected(true);
    join->JoinButton()->click();
  });
  m_boxes.Answer(MessageResult::kYes);
  EXPECT_FALSE(Doc()->JoinRecordings(0));
  ASSERT_EQ(m_boxes.Boxes().size(), 2u);
  EXPECT_EQ(BoxesOf(m_boxes)[1],
            BoxOf(res::kStrJoinFailed, res::kStrJoinFailedCaption, MessageIcon::kStop));
  // Refused before sending, even though the question was answered with Yes, because a command with
  // a shortened title could not be told from a valid one.
  EXPECT_EQ(CountCommands(0x29), 0);
  EXPECT_EQ(HeldTitles(), (std::vector<std::string>{"01ch 前", cut, cut + "XY"}));
}

TEST_F(JoinTest, NoOrCancelJoinsNothing) {
  Import("01ch 前");
  Import("01ch 後");
  StartConnected();
  bool stayed_open = false;
  m_dialogs.Then(QStringLiteral("CJoinDlg"), [&](QDialog* dialog) {
    auto* join = static_cast<CJoinDlg*>(dialog);
    join->Candidates()->item(0)->setSelected(true);
    join->JoinButton()->click();  // answered No: the dialog stays
    // Read before reject(), which would hide the dialog in either case.
    stayed_open = dialog->isVisible();
    dialog->reject();
  });
  m_boxes.Answer(MessageResult::kNo);
  // As with a cancelled delete, the command returns true when the user backs out; the recorder's
  // titles show that nothing was joined.
  EXPECT_TRUE(Execute(res::kJoin));
  EXPECT_TRUE(stayed_open);
  EXPECT_EQ(m_boxes.Boxes().size(), 1u);  // the question only
  EXPECT_EQ(CountCommands(0x29), 0);
  EXPECT_EQ(HeldTitles(), (std::vector<std::string>{"01ch 前", "01ch 後"}));
}

}  // namespace
}  // namespace optest
