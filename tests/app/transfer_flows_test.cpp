// Receiving and sending recordings from the window against the virtual recorder: the transfer
// dialog's texts and numbers, the single receive (with and without conversion), the drag out,
// the single send with its name dialog, replacing and locked names, "中断", the recorder lost in
// the middle, local write failures, the player after a receive, and the dropped-file rules.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "choice_dlg.h"
#include "convert_state.h"
#include "cp932.h"
#include "m2t_header.h"
#include "operations_fixture.h"
#include "resource_ids.h"
#include "send_name_dlg.h"
#include "string_table.h"
#include "tavictl_process.h"
#include "temp_dir.h"
#include "test_files.h"
#include "transfer_dlg.h"

namespace {

using optest::Box;
using optest::BoxesOf;
using optest::BoxOf;

// A name that has no CP932 form fails the test through EXPECT_TRUE, yet the helper still returns
// whatever `out` holds and the caller goes on.
std::string Cp932(const std::string& utf8) {
  std::string out;
  EXPECT_TRUE(Utf8ToCp932(utf8, out)) << utf8;
  return out;
}

QString Q(const std::string& path) {
  return QString::fromStdString(path);
}

// --- The dialog's texts and numbers ---

TEST(TransferDlgTexts, RemainingTimes) {
  struct Row {
    std::int64_t m_seconds;
    const char* m_text;
  };
  // -1 stands for "not known yet". Seconds are padded to two places, 95 s splits into 1 x 60 + 35,
  // and 1830 s (30 min 30 s) has dropped its seconds. With hours, the minutes get a leading zero:
  // 3725 s is 1 h 02 min, the last 5 s being dropped.
  const Row rows[] = {
      {-1, "完了までの残り時間を計算中です."}, {0, "完了まで 残り時間：約  0秒"},
      {20, "完了まで 残り時間：約 20秒"},      {95, "完了まで 残り時間：約  1分35秒"},
      {1830, "完了まで 残り時間：約 30分"},    {3725, "完了まで 残り時間：約  1時間02分"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(CTransferDlg::RemainingText(row.m_seconds), QString::fromUtf8(row.m_text))
        << row.m_seconds;
  }
}

TEST(TransferDlgTexts, FormulasAndPercentages) {
  // At 500 per mille after 20 s: trunc(100 x 20 / 50) - 20.
  EXPECT_EQ(CTransferDlg::FileRemaining(500, 20000), 20);
  // With nothing done there is no speed to project from, so the result is -1, the value that
  // RemainingText turns into the "still calculating" text.
  EXPECT_EQ(CTransferDlg::FileRemaining(0, 20000), -1);
  EXPECT_EQ(CTransferDlg::FileRemaining(1000, 7000), 0);
  // Both terms are truncated on their own: 42 - 10 = 32. Truncating the difference 42 - 10.5 =
  // 31.5 would give 31.
  EXPECT_EQ(CTransferDlg::FileRemaining(250, 10500), 32);  // trunc(42) - trunc(10.5)
  // Total: trunc((1000 - 200 - 100) x 30 / (200 + 100)).
  EXPECT_EQ(CTransferDlg::TotalRemaining(1000, 200, 100, 200, 30000), 70);
  // More is done than the total holds: (1000 - 1000 - 1) x 30 / 1001 is about -0.03 and must come
  // out as 0, never as the -1 that means "unknown".
  EXPECT_EQ(CTransferDlg::TotalRemaining(1000, 1000, 1, 1000, 30000), 0);
  struct Row {
    double m_percent;
    const char* m_text;
  };
  // One decimal, padded to five places so that the text keeps its width. Rounding lets 99.96
  // already read as 100.0, before the transfer is complete.
  const Row rows[] = {
      {0.0, "  0.0% 完了"}, {12.34, " 12.3% 完了"}, {99.96, "100.0% 完了"}, {100.0, "100.0% 完了"}};
  for (const Row& row : rows) {
    EXPECT_EQ(CTransferDlg::PercentText(row.m_percent), QString::fromUtf8(row.m_text));
  }
}

TEST(TransferDlgTexts, FileBarSteps) {
  struct Row {
    TransferDirection m_direction;
    std::uint32_t m_duration;
    int m_steps;
  };
  // A receive shorter than a minute gets one step per second of the recording. An unknown length
  // (0), a longer recording and a send get 60 steps.
  const Row rows[] = {
      {TransferDirection::kReceive, 45, 45}, {TransferDirection::kReceive, 1, 1},
      {TransferDirection::kReceive, 59, 59}, {TransferDirection::kReceive, 60, 60},
      {TransferDirection::kReceive, 0, 60},  {TransferDirection::kReceive, 3600, 60},
      {TransferDirection::kSend, 45, 60},    {TransferDirection::kSend, 0, 60},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(CTransferDlg::FileBarSteps(row.m_direction, row.m_duration), row.m_steps)
        << row.m_duration;
  }
}

TEST(TransferDlgTexts, MpgFileBesideTheM2tFile) {
  struct Row {
    const char* m_m2t;
    const char* m_mpg;
  };
  // Each ".m2t" in the file name is replaced, not just the last one, so a.m2t.m2t becomes
  // a.mpg.mpg. A name without an exact ".m2t" gets ".mpg" appended, which keeps the two paths
  // different.
  const Row rows[] = {
      {"/home/u/rec.m2t", "/home/u/rec.mpg"},     {"/home/u/a.m2t.m2t", "/home/u/a.mpg.mpg"},
      {"/home/u/REC.M2T", "/home/u/REC.M2T.mpg"},  // the letters must match exactly
      {"/home/u/rec.ts", "/home/u/rec.ts.mpg"},    // never the file being received
      {"/x.m2t/rec.m2t", "/x.m2t/rec.mpg"},        // the folder stays
  };
  for (const Row& row : rows) {
    EXPECT_EQ(MpgPathOf(QString::fromUtf8(row.m_m2t)), QString::fromUtf8(row.m_mpg));
  }
}

TEST(TransferDlgTexts, SendSizes) {
  // Whole KiB plus one, so an empty file still counts as 1: 1023 / 1024 + 1 = 1 and 1024 / 1024 +
  // 1 = 2.
  EXPECT_EQ(SendSizeKib(0), 1u);
  EXPECT_EQ(SendSizeKib(1023), 1u);
  EXPECT_EQ(SendSizeKib(1024), 2u);
  // The value needs 64 bits, since 3 << 30 does not fit in an int. 3 x 2^30 bytes are 3 x 2^20
  // KiB, plus one.
  EXPECT_EQ(SendSizeKib(std::int64_t{3} << 30), (3u << 20) + 1);
}

TEST(TransferDlgTexts, MissingSettingsCloseAsCancelled) {
  // Qt needs its application object before a widget is constructed, so this comes ahead of the
  // dialog.
  TestApp();
  CTransferDlg dialog;
  // Items alone are not enough to run: no link or direction is set. exec() then returns without a
  // script to close the dialog, and the item lands in neither result list.
  dialog.SetItems({TransferItem{}});
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
  EXPECT_TRUE(dialog.Succeeded().empty());
  EXPECT_TRUE(dialog.Failed().empty());
}

TEST(TransferDlgTexts, DroppedAddressesAreNoFiles) {
  TestApp();
  QMimeData local;
  local.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.m2t"))});
  EXPECT_EQ(DroppedFiles(&local), QStringList{QStringLiteral("/tmp/a.m2t")});
  QMimeData remote;
  remote.setUrls({QUrl(QStringLiteral("https://example.org/a.m2t"))});
  EXPECT_TRUE(DroppedFiles(&remote).isEmpty());
  // One address that is not a local file empties the whole list; the local file beside it is not
  // picked out.
  QMimeData mixed;
  mixed.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.m2t")),
                 QUrl(QStringLiteral("https://example.org/b.m2t"))});
  EXPECT_TRUE(DroppedFiles(&mixed).isEmpty());
}

// --- Flows against the virtual recorder ---

// Answers every conversion question with a queued answer and records the questions.
class CChoiceRecorder final {
 public:
  // The hook captures `this`, so the object has to stay where it is for as long as the hook is
  // set.
  CChoiceRecorder() {
    SetChoiceHook([this](const ChoiceRequest& request) {
      m_requests.push_back(request);
      // Without a queued answer the hook returns -1, the same value as Cancel, so an unexpected
      // question does not block the test. It is still recorded and shows up in Requests().
      if (m_answers.empty()) return -1;
      const int answer = m_answers.front();
      m_answers.erase(m_answers.begin());
      return answer;
    });
  }
  // Takes the hook out before the members it uses are destroyed, which also lets a loop create a
  // new recorder in each round.
  ~CChoiceRecorder() { SetChoiceHook({}); }
  void Answer(int answer) { m_answers.push_back(answer); }
  const std::vector<ChoiceRequest>& Requests() const { return m_requests; }

 private:
  std::vector<int> m_answers;
  std::vector<ChoiceRequest> m_requests;
};

// The usual order in a test is Firmware (where the version or speed matters), Import,
// StartConnected, SelectTitle, then the queued answers and dialog scripts, and last the command
// itself. Answers must be queued first because the command blocks inside its dialogs.
class TransferFlowTest : public optest::OperationsTest {
 protected:
  void SetUp() override {
    OperationsTest::SetUp();
    // Set before each test body, so that a test does not depend on the value an earlier conversion
    // left.
    SetConvertInputComplete(1);
  }

  // Sets up the recorder as version 3.`minor`, with an optional transfer rate. Tests call it
  // before Import and StartConnected, so that the recordings and the connection belong to this
  // recorder.
  void Firmware(int minor, double rate_mb_per_s = 0) {
    MakeRecorder([minor, rate_mb_per_s](sim::RecorderConfig& config) {
      config.m_firmwareMajor = 3;
      config.m_firmwareMinor = minor;
      config.m_rateMbPerS = rate_mb_per_s;
    });
  }

  std::string Out(const std::string& name) const { return m_dir.File(name); }

  // The received file holds the recorder's stream behind its 256-byte header, then at most the
  // zeros that fill the last 512-byte unit.
  void ExpectReceivedCopy(const std::string& path, const std::string& title_utf8) {
    // Works for a recording the virtual recorder still holds, as the expected bytes are read from
    // there. The ASSERTs below leave this helper, not the calling test.
    const std::vector<std::uint8_t> held = HeldBytes(title_utf8);
    const std::vector<std::uint8_t> file = ReadFileBytes(path);
    // An empty recording would make the comparison below succeed without comparing a byte.
    ASSERT_FALSE(held.empty());
    // Must come before std::equal, which reads held.size() bytes behind the header without
    // checking where the file ends.
    ASSERT_GE(file.size(), kM2tHeaderSize + held.size()) << path;
    EXPECT_TRUE(std::equal(held.begin(), held.end(), file.begin() + kM2tHeaderSize)) << path;
    // Strictly less than one unit: a whole unit of zeros at the end would be surplus and not
    // padding.
    EXPECT_LT(file.size() - kM2tHeaderSize - held.size(), kM2tUnitSize);
    EXPECT_TRUE(
        std::all_of(file.begin() + static_cast<std::ptrdiff_t>(kM2tHeaderSize + held.size()),
                    file.end(), [](std::uint8_t b) { return b == 0; }));
    // The header is judged against the real file size, so one that was never completed after the
    // stream had been written would be noticed here.
    EXPECT_FALSE(
        M2tHeader::FromBytes(file.data()).IsHeaderInvalid(static_cast<std::int64_t>(file.size())));
  }

  // A .m2t file of the recorder's stream of a recording: a valid header, then the stream.
  void WriteM2tOf(const std::string& title_utf8, const std::string& path) {
    // Builds the file from the recorder's own bytes and not through a receive, so it sends no
    // commands and takes no transfer time even with a slow recorder.
    std::vector<std::uint8_t> stream = HeldBytes(title_utf8);
    M2tHeader header;
    // The division drops a partial packet at the end: 1000 bytes give 5 packets, thus 940 stream
    // bytes. The stream is cut to that length below, so that header and content agree.
    header.m_packets = static_cast<std::uint32_t>(stream.size() / 188);
    header.m_streamBytes = header.m_packets * 188;
    // Rounded up to whole units: 3 packets are 564 bytes, and (564 + 511) / 512 = 2.
    header.m_units512 = (header.m_streamBytes + 511) / 512;
    header.m_bitRateMbps = 8;
    stream.resize(header.m_streamBytes);
    std::vector<std::uint8_t> file(kM2tHeaderSize);
    header.Serialize(file.data());
    file.insert(file.end(), stream.begin(), stream.end());
    ASSERT_TRUE(WriteFileBytes(path, file));
    ASSERT_TRUE(M2tHeader::IsRecorderFile(path));
  }

  // Receives a recording into `path` through the drag-out flow, the dialog closing by itself.
  void ReceiveQuietly(const std::string& title_utf8, const std::string& path) {
    // The setting stays on after this helper returns, so later transfer dialogs that the document
    // opens in the same test also close by themselves.
    Doc()->Settings().m_autoClose = 1;
    ASSERT_TRUE(Doc()->ReceiveToPath(Q(path), Cp932(title_utf8)));
    ASSERT_TRUE(std::filesystem::exists(path));
  }

  // Hides the base version to add the observer. It is set after connecting, so m_notified starts
  // with what follows the connection.
  void StartConnected() {
    OperationsTest::StartConnected();
    Frame()->SetRemoteEventObserver([this](const RemoteEvent& e) { m_notified.push_back(e); });
  }

  bool SawRemoteState(RemoteState state) const {
    return std::any_of(m_notified.begin(), m_notified.end(),
                       [state](const RemoteEvent& e) { return e.Is(state); });
  }

  // True once a transfer runs on `link` and has moved some of its bytes.
  static bool Moving(const CRecorderLink& link) {
    // Requiring a running worker rules out a transfer that has already ended. The 200 KiB take
    // about 0.4 s at 0.5 MB/s, which leaves most of a long clip still to come.
    return link.IsWorkerRunning() && link.Done() > 200 * 1024;
  }

  // Waits inside a scripted transfer dialog until its run has finished.
  static bool WaitForEnd(CTransferDlg* dialog) {
    // OK is disabled while files are moving and becomes enabled at the end, after a failure as
    // well as after a success.
    return WaitFor([dialog] { return dialog->OkButton()->isEnabled(); });
  }

  std::vector<RemoteEvent> m_notified;  // every notification, remote controller open or not
  CFileDialogRecorder m_files;
  TempDir m_dir{"tavi-transfer-test"};
};

// The parameter is the minor firmware number; the major one is fixed at 3 in Firmware().
class TransferFirmwareTest : public TransferFlowTest, public testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(Firmware, TransferFirmwareTest, testing::Values(10, 11),
                         [](const testing::TestParamInfo<int>& info) {
                           // Gives readable test names such as v3_10 and v3_11.
                           return "v3_" + std::to_string(info.param);
                         });

TEST_P(TransferFirmwareTest, ReceiveSelectedWritesTheRecordingAsItIs) {
  Firmware(GetParam());
  Import("01ch 朝", false, Clip::kLong);
  Import("01ch 夜");
  StartConnected();
  ASSERT_TRUE(SelectTitle("01ch 朝"));
  // No script is queued for the transfer dialog here, so it has to close by itself or Execute
  // would not return.
  Doc()->Settings().m_autoClose = 1;
  const std::string path = Out("morning.m2t");
  m_files.Answer({Q(path)});
  ASSERT_TRUE(Execute(res::kReceive));
  ExpectReceivedCopy(path, "01ch 朝");
  // The save dialog: in "CurDir", the title as the name, .m2t files.
  ASSERT_EQ(m_files.Requests().size(), 1u);
  const FileDialogRequest& request = m_files.Requests()[0];
  EXPECT_EQ(request.m_kind, FileDialogKind::kSave);
  EXPECT_EQ(request.m_folder, Doc()->Settings().m_curDir);
  EXPECT_EQ(request.m_fileName, QString::fromUtf8("01ch 朝.m2t"));
  EXPECT_EQ(request.m_filter, QString::fromUtf8("ﾄﾗﾝｽﾎﾟｰﾄｽﾄﾘｰﾑ(*.m2t)"));
  EXPECT_EQ(request.m_defaultSuffix, QStringLiteral("m2t"));
  // One 0x80 command goes out for each recording received, which makes the count a measure of how
  // many receives were really started.
  EXPECT_EQ(CountCommands(0x80), 1);
  EXPECT_TRUE(SawRemoteState(RemoteState::kBusy));
  EXPECT_TRUE(SawRemoteState(RemoteState::kIdle));
  EXPECT_FALSE(std::filesystem::exists(Out("morning.mpg")));
  EXPECT_TRUE(BoxesOf(m_boxes).empty());
}

TEST_P(TransferFirmwareTest, ReceiveWithConvertWritesTheProgramStreamAsTheConverterDoes) {
  // Slow enough that the converter follows the growing file.
  Firmware(GetParam(), 4);
  Import("01ch 朝", false, Clip::kLong);
  StartConnected();
  ASSERT_TRUE(SelectTitle("01ch 朝"));
  Doc()->Settings().m_autoClose = 1;
  Doc()->Settings().m_convert = 1;
  const std::string path = Out("morning.m2t");
  m_files.Answer({Q(path)});
  ASSERT_TRUE(Execute(res::kReceive));
  ExpectReceivedCopy(path, "01ch 朝");
  const std::string mpg = Out("morning.mpg");
  ASSERT_TRUE(std::filesystem::exists(mpg));
  // The expected result comes from converting the finished .m2t file in one go. Equal bytes show
  // that following a growing file neither lost nor repeated input where the converter had to wait.
  const std::string oracle = Out("oracle.mpg");
  const clitest::RunResult converted = clitest::Run(TAVI_MEDIA_CLI, {"ts2ps", path, oracle});
  ASSERT_EQ(converted.m_exitCode, 0) << converted.m_err;
  EXPECT_TRUE(ReadFileBytes(mpg) == ReadFileBytes(oracle)) << "the .mpg differs from tavi-media's";
  // The checks above have run by now. A failure among them still fails the test, as a skip does
  // not hide it.
  if (!std::filesystem::exists("/usr/bin/ffprobe")) {
    GTEST_SKIP() << "no ffprobe";
  }
  const clitest::RunResult probe = clitest::Run(
      "/usr/bin/ffprobe", {"-v", "error", "-show_entries", "stream=codec_name,codec_type", "-of",
                           "compact=p=0:nk=1", mpg});
  EXPECT_EQ(probe.m_exitCode, 0) << probe.m_err;
  // One line per stream (side data of a stream adds a field and an empty line).
  std::vector<std::string> streams;
  // The first two fields are kept: a line "mpeg2video|video|extra" becomes "mpeg2video|video".
  // Empty parts are skipped, so trailing separators do not matter.
  for (const QString& line : QString::fromStdString(probe.m_out).split(u'\n', Qt::SkipEmptyParts)) {
    QStringList fields = line.split(u'|', Qt::SkipEmptyParts);
    streams.push_back(fields.mid(0, 2).join(u'|').toStdString());
  }
  EXPECT_EQ(streams, (std::vector<std::string>{"mpeg2video|video", "mp2|audio"})) << probe.m_out;
  const clitest::RunResult decode =
      clitest::Run("/usr/bin/ffmpeg", {"-v", "error", "-i", mpg, "-f", "null", "-"});
  EXPECT_EQ(decode.m_exitCode, 0);
  // With "-v error" ffmpeg prints errors alone, so empty output means that the whole file decoded
  // without complaint, which the exit code by itself does not show.
  EXPECT_EQ(decode.m_err, "");
}

TEST_P(TransferFirmwareTest, AbortIsOfferedFromFirmware311) {
  // About ten seconds for the long clip, so that the receive is seen while it runs.
  Firmware(GetParam(), 0.5);
  Import("01ch 朝", false, Clip::kLong);
  StartConnected();
  ASSERT_TRUE(SelectTitle("01ch 朝"));
  const std::string path = Out("morning.m2t");
  const bool newer = GetParam() >= 11;
  std::int64_t full_size = 0;
  bool rejected = false;
  // The script runs while Execute is blocked in the dialog, so capturing locals by reference is
  // fine: they outlive it. An ASSERT in here leaves the script, not the test, and the dialog would
  // then stay open.
  m_dialogs.Then(QStringLiteral("CTransferDlg"), [&](QDialog* d) {
    auto* dialog = static_cast<CTransferDlg*>(d);
    CRecorderLink& link = Doc()->Link();
    ASSERT_TRUE(WaitFor([&] { return Moving(link); }));
    EXPECT_EQ(dialog->AbortButton()->isEnabled(), newer);
    EXPECT_FALSE(dialog->OkButton()->isEnabled());
    EXPECT_EQ(dialog->StatusLine()->text(),
              QString::fromUtf8("タビボからパソコンにファイルを受信しています...(1/1)"));
    EXPECT_EQ(dialog->FileName()->text(), QStringLiteral("morning.m2t"));
    if (newer) {
      dialog->AbortButton()->click();
      // click() runs the handler before it returns, so the dialog must already be closed and
      // rejected here, without further waiting.
      rejected = dialog->result() == QDialog::Rejected && !dialog->isVisible();
      // The worker has finished before the dialog closed.
      EXPECT_NE(link.WorkerResult(), -1);
      return;
    }
    // Without an abort the receive has to run to its end. Auto-close was not switched on in this
    // test, so the script presses OK itself.
    ASSERT_TRUE(WaitForEnd(dialog));
    EXPECT_FALSE(dialog->AbortButton()->isEnabled());
    dialog->OkButton()->click();
  });
  m_files.Answer({Q(path)});
  ASSERT_TRUE(Execute(res::kReceive));
  // Shows that the script really ran. Otherwise the checks inside it would be missing without a
  // failure.
  EXPECT_EQ(m_dialogs.Pending(), 0);
  // The size without padding, header included: a lower bound for a complete file, so an aborted
  // one must be smaller.
  full_size = static_cast<std::int64_t>(HeldBytes("01ch 朝").size() + kM2tHeaderSize);
  ASSERT_TRUE(std::filesystem::exists(path));
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
  if (newer) {
    EXPECT_TRUE(rejected);
    // The part received so far stays on disk; the link is usable again.
    EXPECT_LT(size, full_size);
    EXPECT_TRUE(Doc()->ReloadCatalogue());
    EXPECT_GE(Doc()->GetFreeSpace(), 0);
  } else {
    ExpectReceivedCopy(path, "01ch 朝");
  }
}

TEST_F(TransferFlowTest, TickingAutoCloseDuringTheRunClosesAtTheEnd) {
  Firmware(11, 2);
  Import("01ch 朝", false, Clip::kLong);
  StartConnected();
  ASSERT_TRUE(SelectTitle("01ch 朝"));
  Doc()->Settings().m_autoClose = 0;
  // The script ends without pressing a button. Execute can return just because the box ticked
  // during the run is read again at the end.
  m_dialogs.Then(QStringLiteral("CTransferDlg"), [&](QDialog* d) {
    auto* dialog = static_cast<CTransferDlg*>(d);
    EXPECT_FALSE(dialog->AutoCloseBox()->isChecked());
    EXPECT_TRUE(dialog->IsTransferring());
    dialog->AutoCloseBox()->setChecked(true);
  });
  m_files.Answer({Q(Out("morning.m2t"))});
  ASSERT_TRUE(Execute(res::kReceive));
  EXPECT_EQ(m_dialogs.Pending(), 0);
  ExpectReceivedCopy(Out("morning.m2t"), "01ch 朝");
  // The check box is taken back.
  EXPECT_EQ(Doc()->Settings().m_autoClose, 1);
}

TEST_F(TransferFlowTest, ASendEndedWithCancelReadsNothingAfterwards) {
  Firmware(11, 0.5);
  Import("01ch 長", false, Clip::kLong);
  StartConnected();
  const std::string path = Out("long.m2t");
  // At this rate a real receive of the long clip would take about ten seconds; writing the file
  // directly avoids that.
  WriteM2tOf("01ch 長", path);
  Doc()->Settings().m_autoClose = 0;
  // The scripts follow the order of the dialogs: the name is asked first, then the transfer
  // starts.
  m_dialogs.Then(QStringLiteral("CSendNameDlg"), [](QDialog* d) {
    static_cast<CSendNameDlg*>(d)->NameEdit()->setText(QString::fromUtf8("01ch 送信"));
    d->accept();
  });
  m_dialogs.Then(QStringLiteral("CTransferDlg"), [&](QDialog* d) {
    auto* dialog = static_cast<CTransferDlg*>(d);
    ASSERT_TRUE(WaitFor([&] { return Moving(Doc()->Link()); }));
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("Send File (PC→タビボ)"));
    EXPECT_EQ(dialog->StatusLine()->text(),
              QString::fromUtf8("パソコンからタビボへファイルを送信しています...(1/1)"));
    EXPECT_EQ(dialog->FileBar()->maximum(), 60);
    dialog->AbortButton()->click();
  });
  const int selection = Doc()->GetSelection();
  // Connecting has read the catalogue, so the log is emptied here. The zero counts below then
  // speak of this send alone.
  ClearCommands();
  // The result is true although the send is aborted: it does not tell whether the file arrived.
  ASSERT_TRUE(Doc()->SendLocalFile(Q(path), QStringLiteral("long")));
  EXPECT_EQ(m_dialogs.Pending(), 0);
  EXPECT_EQ(CountCommands(0x81), 1);
  EXPECT_EQ(CountCommands(0x83), 0);  // no catalogue read
  EXPECT_EQ(CountCommands(0x86), 0);  // no picture fetched
  EXPECT_EQ(Doc()->GetSelection(), selection);
  EXPECT_EQ(Doc()->Settings().m_autoClose, 0);
}

TEST_F(TransferFlowTest, SeveralReceivesInOneRunConvertTheMarkedOnes) {
  Import("01ch 朝", false, Clip::kLong);
  Import("01ch 夜");
  Import("01ch 昼");
  StartConnected();
  Doc()->Settings().m_autoClose = 1;
  // The title must be in the catalogue, as its record is dereferenced here. The field after
  // `convert` is the failure text, empty at the start.
  auto item = [&](const std::string& title, const std::string& file, int convert) {
    const CatalogueEntry* record = Doc()->Record(DocIndex(title));
    return TransferItem{record->m_title,    Q(Out(file)), record->m_size / 2,
                        record->m_duration, convert,      {}};
  };
  // The unmarked item stands between two marked ones, so a conversion flag carried over from the
  // item before would leave a b.mpg behind.
  const CTaviCtrlDoc::TransferOutcome outcome = Doc()->RunTransfers(
      TransferDirection::kReceive,
      {item("01ch 朝", "a.m2t", 1), item("01ch 夜", "b.m2t", 0), item("01ch 昼", "c.m2t", 1)});
  EXPECT_TRUE(outcome.m_accepted);
  EXPECT_EQ(outcome.m_succeeded.size(), 3u);
  EXPECT_TRUE(outcome.m_failed.empty());
  ExpectReceivedCopy(Out("a.m2t"), "01ch 朝");
  ExpectReceivedCopy(Out("b.m2t"), "01ch 夜");
  ExpectReceivedCopy(Out("c.m2t"), "01ch 昼");
  for (const char* name : {"a", "c"}) {
    const std::string oracle = Out(std::string(name) + "-oracle.mpg");
    ASSERT_EQ(
        clitest::Run(TAVI_MEDIA_CLI, {"ts2ps", Out(std::string(name) + ".m2t"), oracle}).m_exitCode,
        0);
    EXPECT_TRUE(ReadFileBytes(Out(std::string(name) + ".mpg")) == ReadFileBytes(oracle)) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(Out("b.mpg")));
  EXPECT_EQ(CountCommands(0x80), 3);
}

TEST_F(TransferFlowTest, TitlesProposeFileNamesInsideTheFolder) {
  Import("../../etc/番組");
  StartConnected();
  ASSERT_TRUE(SelectTitle("../../etc/番組"));
  // The proposal is all that matters here. Cancelling leaves Execute true but sends no receive
  // command.
  m_files.Cancel();
  ASSERT_TRUE(Execute(res::kReceive));
  ASSERT_EQ(m_files.Requests().size(), 1u);
  const QString name = m_files.Requests()[0].m_fileName;
  // A slash kept from the title would make the proposed name point to another folder than the one
  // the dialog opens in.
  EXPECT_FALSE(name.contains(u'/')) << name.toStdString();
  EXPECT_TRUE(name.endsWith(QStringLiteral(".m2t")));
  EXPECT_EQ(CountCommands(0x80), 0);
}

TEST_F(TransferFlowTest, ConversionQuestionForAnExistingMpgFile) {
  Import("01ch 朝");
  StartConnected();
  ASSERT_TRUE(SelectTitle("01ch 朝"));
  Doc()->Settings().m_autoClose = 1;
  const std::string path = Out("morning.m2t");
  const std::string mpg = Out("morning.mpg");
  struct Row {
    int m_convert;
    int m_answer;  // 0: none is asked
    bool m_converted;
  };
  const Row rows[] = {
      {0, 0, false},   // "Convert" off: an existing .mpg is never asked about
      {1, 4, false},   // 変換しない
      {1, -1, false},  // Cancel drops only the conversion
      {1, 1, true},    // 上書き
  };
  for (const Row& row : rows) {
    // "old" marks an untouched .mpg. Both files are reset in each round, so that the copy checked
    // below cannot be one from the round before.
    ASSERT_TRUE(WriteFileText(mpg, "old"));
    std::filesystem::remove(path);
    Doc()->Settings().m_convert = row.m_convert;
    CChoiceRecorder choices;
    // For the rows with 0 nothing is queued. A question asked all the same would get -1 and be
    // caught by the count below.
    if (row.m_answer != 0) choices.Answer(row.m_answer);
    m_files.Answer({Q(path)});
    ASSERT_TRUE(Execute(res::kReceive));
    ExpectReceivedCopy(path, "01ch 朝");
    EXPECT_EQ(ReadFileText(mpg) != "old", row.m_converted) << row.m_answer;
    ASSERT_EQ(choices.Requests().size(), row.m_answer != 0 ? 1u : 0u);
    if (row.m_answer != 0) {
      const ChoiceRequest& asked = choices.Requests()[0];
      EXPECT_EQ(asked.m_mode, static_cast<int>(ChoiceMode::kConvert));
      // With a single item the answers that apply to all files are not offered.
      EXPECT_FALSE(asked.m_several);
      EXPECT_EQ(asked.m_fileName, QStringLiteral("morning.mpg"));
    }
  }
}

TEST_F(TransferFlowTest, SeveralItemsAskWithTheAnswersForAll) {
  Import("01ch 朝");
  StartConnected();
  Doc()->Settings().m_convert = 1;
  // The items carry just a local path. The .mpg files written beside those paths are what raises
  // the question.
  std::vector<TransferItem> items(3);
  for (int i = 0; i < 3; ++i) {
    items[static_cast<std::size_t>(i)].m_localPath = Q(Out("f" + std::to_string(i) + ".m2t"));
    ASSERT_TRUE(WriteFileText(Out("f" + std::to_string(i) + ".mpg"), "old"));
  }
  CChoiceRecorder choices;
  // One answer for three conflicts: it has to be remembered for the second and third file, since
  // another question would raise the count to 2.
  choices.Answer(5);  // 全て変換しない
  Doc()->DecideConversions(items);
  ASSERT_EQ(choices.Requests().size(), 1u);
  EXPECT_TRUE(choices.Requests()[0].m_several);
  for (const TransferItem& item : items) EXPECT_EQ(item.m_convert, 0);
}

TEST_F(TransferFlowTest, DragOutOntoAnExistingFile) {
  Import("01ch 朝");
  StartConnected();
  ASSERT_TRUE(SelectTitle("01ch 朝"));
  Doc()->Settings().m_autoClose = 1;
  const std::string path = Out("morning.m2t");
  ASSERT_TRUE(WriteFileText(path, "kept"));
  // Drops the notifications gathered so far, so that an empty list after the Cancel means this
  // drag caused none.
  m_notified.clear();
  const Box question = BoxOf("[morning.m2t]は既に存在します。\r\n上書きしますか?", "上書き確認",
                             MessageIcon::kQuestion);
  // Cancel: nothing is received and the remote controller hears nothing.
  m_boxes.Answer(MessageResult::kCancel);
  Frame()->ReceiveToPath(Q(path));
  EXPECT_EQ(BoxesOf(m_boxes), std::vector<Box>{question});
  // Cancel is the default button, so pressing Enter without reading keeps the existing file.
  EXPECT_EQ(m_boxes.Boxes()[0].m_buttons, MessageButtons::kOkCancelDefaultCancel);
  EXPECT_EQ(ReadFileText(path), "kept");
  EXPECT_EQ(CountCommands(0x80), 0);
  EXPECT_TRUE(m_notified.empty());
  // OK: the file is replaced by the recording.
  m_boxes.Clear();
  // No answer is queued this time; the box recorder's own reply lets the overwriting go ahead.
  Frame()->ReceiveToPath(Q(path));
  EXPECT_EQ(BoxesOf(m_boxes), std::vector<Box>{question});
  ExpectReceivedCopy(path, "01ch 朝");
  EXPECT_TRUE(SawRemoteState(RemoteState::kBusy));
  // A path or title missing, or a title the recorder lacks: nothing.
  EXPECT_FALSE(Doc()->ReceiveToPath(QString(), Cp932("01ch 朝")));
  EXPECT_FALSE(Doc()->ReceiveToPath(Q(path), Cp932("01ch ない")));
}

TEST_F(TransferFlowTest, SendUnderANewName) {
  Import("01ch 朝");
  StartConnected();
  const std::string path = Out("source.m2t");
  // Besides supplying the file, this leaves auto-close on, which is why the send below needs no
  // script for its transfer dialog.
  ReceiveQuietly("01ch 朝", path);
  m_files.Answer({Q(path)});
  QString proposed;
  m_dialogs.Then(QStringLiteral("CSendNameDlg"), [&](QDialog* d) {
    auto* dialog = static_cast<CSendNameDlg*>(d);
    proposed = dialog->NameEdit()->text();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Send File"));
    dialog->NameEdit()->setText(QString::fromUtf8("01ch 送信"));
    dialog->accept();
  });
  ClearCommands();
  ASSERT_TRUE(Execute(res::kSend));
  // The proposed name is the file's name without folder and suffix.
  EXPECT_EQ(proposed, QStringLiteral("source"));
  // The recorder holds the file's stream under the new name; the catalogue was read again and
  // the new recording is selected with its picture.
  EXPECT_EQ(HeldBytes("01ch 送信"), HeldBytes("01ch 朝"));
  const int index = DocIndex("01ch 送信");
  // Stops here when the title is missing, since a negative index could otherwise match an empty
  // selection below.
  ASSERT_GE(index, 0);
  EXPECT_EQ(Doc()->GetSelection(), index);
  EXPECT_GE(Doc()->FindThumbnail(Cp932("01ch 送信")), 0);
  const std::vector<std::string> listed = ListTitles();
  EXPECT_NE(std::find(listed.begin(), listed.end(), "01ch 送信"), listed.end());
  EXPECT_EQ(CountCommands(0x81), 1);
  // The open dialog: existing .m2t files in "CurDir".
  ASSERT_EQ(m_files.Requests().size(), 1u);
  EXPECT_EQ(m_files.Requests()[0].m_kind, FileDialogKind::kOpen);
  EXPECT_EQ(m_files.Requests()[0].m_folder, Doc()->Settings().m_curDir);
}

TEST_F(TransferFlowTest, SendNameDialogRefusesEmptyAndExistingNames) {
  Import("01ch 朝");
  StartConnected();
  const std::string path = Out("source.m2t");
  ReceiveQuietly("01ch 朝", path);
  m_boxes.Clear();
  QString second_round;
  // Both refusals happen in one script because they differ: the empty name keeps this dialog open,
  // while the existing name closes it and brings up a second one after the message.
  m_dialogs.Then(QStringLiteral("CSendNameDlg"), [&](QDialog* d) {
    auto* dialog = static_cast<CSendNameDlg*>(d);
    // Empty: refused by the dialog itself, which stays open.
    dialog->NameEdit()->setText(QString());
    dialog->accept();
    EXPECT_TRUE(dialog->isVisible());
    dialog->NameEdit()->setText(QString::fromUtf8("01ch 朝"));
    dialog->accept();
  });
  m_dialogs.Then(QStringLiteral("CSendNameDlg"), [&](QDialog* d) {
    auto* dialog = static_cast<CSendNameDlg*>(d);
    // The second dialog starts from the refused name, so the user can change it without typing it
    // again.
    second_round = dialog->NameEdit()->text();
    dialog->reject();
  });
  ClearCommands();
  // Giving up in the name dialog still returns true, as an aborted transfer does.
  ASSERT_TRUE(Doc()->SendLocalFile(Q(path), QStringLiteral("source")));
  EXPECT_EQ(
      BoxesOf(m_boxes),
      (std::vector<Box>{BoxOf(res::kStrNameMissing, res::kStrInputError, MessageIcon::kStop),
                        BoxOf(res::kStrNameExists, res::kStrInputError, MessageIcon::kStop)}));
  EXPECT_EQ(second_round, QString::fromUtf8("01ch 朝"));
  EXPECT_EQ(CountCommands(0x81), 0);
  EXPECT_EQ(HeldTitles(), std::vector<std::string>{"01ch 朝"});
}

TEST_F(TransferFlowTest, SendReplacesAnUnlockedNameAndSkipsALockedOne) {
  Import("01ch 開", false);
  Import("01ch 鍵", true);
  Import("01ch 長", false, Clip::kLong);
  StartConnected();
  const std::string path = Out("long.m2t");
  ReceiveQuietly("01ch 長", path);
  const std::vector<std::uint8_t> locked_before = HeldBytes("01ch 鍵");
  // The same rule as SendSizeKib: whole KiB plus one.
  const auto size_kib = static_cast<std::uint32_t>(std::filesystem::file_size(path) / 1024 + 1);
  // The locked name comes first, so the second send also shows that a skipped item does not end
  // the run.
  std::vector<TransferItem> items = {{Cp932("01ch 鍵"), Q(path), size_kib, 0, 0, {}},
                                     {Cp932("01ch 開"), Q(path), size_kib, 0, 0, {}}};
  // The dialog is driven directly, because this run needs two items with chosen remote names.
  // Everything set below has to be in place before exec().
  CTransferDlg dialog(Frame());
  dialog.SetDirection(TransferDirection::kSend);
  dialog.SetLink(&Doc()->Link());
  dialog.SetNewerProtocol(true);
  dialog.SetItems(items);
  dialog.SetCatalogue(Doc()->Catalogue(), Doc()->GetCount());
  int total_at_second = -1;
  m_dialogs.Then(QStringLiteral("CTransferDlg"), [&](QDialog* d) {
    auto* transfer = static_cast<CTransferDlg*>(d);
    ASSERT_TRUE(
        WaitFor([&] { return transfer->StatusLine()->text().endsWith(QStringLiteral("(2/2)")); }));
    // Read as soon as the second file is announced, while the first one's share is what the bar
    // mainly shows.
    total_at_second = transfer->TotalBar()->value();
    ASSERT_TRUE(WaitForEnd(transfer));
    EXPECT_EQ(transfer->StatusLine()->text(), QString::fromUtf8("送信が終了しました。"));
    EXPECT_EQ(transfer->TotalPercent()->text(), QString::fromUtf8("100.0% 完了"));
    transfer->OkButton()->click();
  });
  ClearCommands();
  // One failed item does not turn the result into Rejected: OK was pressed, and the failure is
  // reported through Failed().
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Send File (PC→タビボ)"));
  // The locked recording's size moved the total bar on before the second file.
  EXPECT_GE(total_at_second, static_cast<int>(size_kib));
  ASSERT_EQ(dialog.Failed().size(), 1u);
  EXPECT_EQ(dialog.Failed()[0].m_remoteName, Cp932("01ch 鍵"));
  // The item went in with m_convert 0 and comes back with -9, the mark of a name skipped because
  // it is locked.
  EXPECT_EQ(dialog.Failed()[0].m_convert, -9);
  ASSERT_EQ(dialog.Succeeded().size(), 1u);
  EXPECT_EQ(dialog.Succeeded()[0].m_remoteName, Cp932("01ch 開"));
  EXPECT_EQ(HeldBytes("01ch 開"), HeldBytes("01ch 長"));
  EXPECT_EQ(HeldBytes("01ch 鍵"), locked_before);
  EXPECT_TRUE(HeldRecording("01ch 鍵")->m_locked);
  // One send for two items: the locked recording was passed over before a send command went out.
  EXPECT_EQ(CountCommands(0x81), 1);
}

TEST_F(TransferFlowTest, ConvertPlayStartsThePlayerOnlyAfterOk) {
  Import("01ch 朝");
  StartConnected();
  ASSERT_TRUE(SelectTitle("01ch 朝"));
  const std::string player = Out("player.sh");
  // The script appends its argument count and each argument, every one followed by "|", and then a
  // newline. One argument x gives "1|x|". The file is named after the script itself, with ".args"
  // added.
  ASSERT_TRUE(WriteFileText(player,
                            "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" >> \"$0.args\"\n"
                            "echo >> \"$0.args\"\n"));
  ::chmod(player.c_str(), 0755);
  // The new name decides where the script writes: started as "player" it writes "player.args", the
  // path that is checked below.
  std::filesystem::rename(player, Out("player"));
  Doc()->Settings().m_appPath = Q(Out("player"));
  Doc()->Settings().m_convert = 1;
  Doc()->Settings().m_convertPlay = 1;
  Doc()->Settings().m_autoClose = 0;
  const std::string path = Out("morning.m2t");
  const std::string played = Out("player.args");
  // Cancel comes first, so a player started by mistake would be noticed in the second round or as
  // an extra line at the end.
  for (const bool ok : {false, true}) {
    std::filesystem::remove(path);
    // Without the old files neither round has to ask about overwriting.
    std::filesystem::remove(Out("morning.mpg"));
    m_dialogs.Then(QStringLiteral("CTransferDlg"), [&, ok](QDialog* d) {
      auto* dialog = static_cast<CTransferDlg*>(d);
      ASSERT_TRUE(WaitForEnd(dialog));
      EXPECT_FALSE(std::filesystem::exists(played));
      if (ok) {
        dialog->OkButton()->click();
      } else {
        dialog->reject();  // Escape or the close box after the end: Cancel
      }
    });
    m_files.Answer({Q(path)});
    ASSERT_TRUE(Execute(res::kReceive));
  }
  // The player is a process of its own and may write after Execute has returned, so its file has
  // to be waited for.
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(played); }));
  // The script writes in two steps, and the newline comes last. Reading before it is there could
  // find half a record.
  ASSERT_TRUE(WaitFor([&] { return ReadFileText(played).find('\n') != std::string::npos; }));
  // One start, after OK, with the .mpg file as its one argument.
  EXPECT_EQ(ReadFileText(played), "1|" + Out("morning.mpg") + "|\n");
}

TEST_F(TransferFlowTest, RecorderLostDuringAReceive) {
  Firmware(11, 0.5);
  Import("01ch 朝", false, Clip::kLong);
  StartConnected();
  ASSERT_TRUE(SelectTitle("01ch 朝"));
  const std::string path = Out("morning.m2t");
  std::int64_t failed_after_ms = -1;
  QString failure;
  m_dialogs.Then(QStringLiteral("CTransferDlg"), [&](QDialog* d) {
    auto* dialog = static_cast<CTransferDlg*>(d);
    ASSERT_TRUE(WaitFor([&] { return Moving(Doc()->Link()); }));
    QElapsedTimer clock;
    clock.start();
    m_recorder.Stop();
    // OK becoming enabled is the sign that the dialog noticed the loss and did not keep waiting
    // for data.
    ASSERT_TRUE(WaitForEnd(dialog));
    failed_after_ms = clock.elapsed();
    ASSERT_EQ(dialog->Failed().size(), 1u);
    failure = dialog->Failed()[0].m_failure;
    EXPECT_TRUE(dialog->FailureLine()->isVisible());
    dialog->OkButton()->click();
  });
  Doc()->Settings().m_autoClose = 1;  // a failure keeps the dialog open all the same
  m_files.Answer({Q(path)});
  ASSERT_TRUE(Execute(res::kReceive));
  EXPECT_EQ(m_dialogs.Pending(), 0);
  // The start value -1 survives if the script left early, so this tells "never measured" from a
  // quick failure.
  EXPECT_GE(failed_after_ms, 0);
  EXPECT_LE(failed_after_ms, 2000);
  EXPECT_FALSE(failure.isEmpty());
  // The recorder is back: a new connection works.
  Doc()->DisconnectRecorder();
  // The recordings outlast the stop: the title list read after the new connection is the same as
  // before.
  ASSERT_GT(m_recorder.Serve(), 0);
  ASSERT_TRUE(Execute(res::kConnect));
  EXPECT_TRUE(Doc()->IsConnected());
  EXPECT_EQ(DocTitles(), std::vector<std::string>{"01ch 朝"});
}

TEST_F(TransferFlowTest, LocalWriteFailuresCarryTheSystemsMessage) {
  Import("01ch 朝");
  StartConnected();
  // A folder this process cannot write: one without write permission, or for a process that
  // may write anywhere, a file system that takes no new files.
  std::string folder = Out("locked");
  std::filesystem::create_directory(folder);
  ::chmod(folder.c_str(), 0555);
  // Root is not held back by permission bits, so the 0555 folder would accept the file.
  if (::geteuid() == 0) folder = "/sys";
  const std::string unwritable = folder + "/morning.m2t";
  // Tries the same kind of open beforehand to learn the system's error for this folder, which
  // differs between the two cases. If it succeeds, the test has no unwritable place and stops.
  const int fd = ::open(unwritable.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_LT(fd, 0) << unwritable << " can be written here";
  // Kept at once, because later calls may change errno.
  const int open_error = errno;
  struct Row {
    std::string m_path;
    int m_errno;
  };
  // The two rows fail at different points: the first when the file is opened, while /dev/full
  // opens normally and refuses the data with ENOSPC when it is written.
  const Row rows[] = {{unwritable, open_error}, {"/dev/full", ENOSPC}};
  for (const Row& row : rows) {
    QString failure;
    m_dialogs.Then(QStringLiteral("CTransferDlg"), [&](QDialog* d) {
      auto* dialog = static_cast<CTransferDlg*>(d);
      ASSERT_TRUE(WaitForEnd(dialog));
      ASSERT_EQ(dialog->Failed().size(), 1u);
      failure = dialog->Failed()[0].m_failure;
      EXPECT_TRUE(dialog->FailureLine()->text().contains(failure));
      dialog->OkButton()->click();
    });
    Doc()->Settings().m_autoClose = 1;
    // True although the file could not be written: the failure is reported in the dialog, not
    // through the result.
    ASSERT_TRUE(Doc()->ReceiveToPath(Q(row.m_path), Cp932("01ch 朝")));
    EXPECT_TRUE(failure.contains(QString::fromUtf8(std::strerror(row.m_errno))))
        << row.m_path << ": " << failure.toStdString();
    // The link is usable afterwards.
    EXPECT_TRUE(Doc()->ReloadCatalogue());
  }
  ::chmod(Out("locked").c_str(), 0755);
}

TEST_F(TransferFlowTest, DropsAreRefusedWhileTheRecorderIsBusyOrInMultiMode) {
  Import("01ch 朝");
  StartConnected();
  const QStringList file{Q(Out("a.m2t"))};
  // Each state is set and cleared on its own, so both refusals are tested separately and neither
  // can cover for the other.
  Doc()->SetBusy(true);
  Frame()->DropFiles(file);
  Doc()->SetBusy(false);
  Doc()->SetMultiMode(true);
  Frame()->DropFiles(file);
  Doc()->SetMultiMode(false);
  // A refused drop is silent: neither a question nor an error message appears.
  EXPECT_TRUE(m_boxes.Boxes().empty());
  EXPECT_TRUE(Doc()->AcceptsDrop());
  // Idle again: the question is asked; No sends nothing.
  m_boxes.Answer(MessageResult::kNo);
  // a.m2t is never created. The question comes before the file is needed, and No ends the matter
  // there.
  Frame()->DropFiles(file);
  EXPECT_EQ(m_boxes.Boxes().size(), 1u);
  EXPECT_EQ(CountCommands(0x81), 0);
}

}  // namespace
