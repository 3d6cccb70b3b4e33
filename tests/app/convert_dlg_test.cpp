// The conversion dialog in its three modes on real streams (the outputs judged against the
// converters run directly and by ffprobe and ffmpeg), its questions and refusals, closing by
// itself, the player of mode 0, and Escape and the close box while the worker runs; the
// conversion commands through the document.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "convert_progress_dlg.h"
#include "convert_state.h"
#include "main_frame.h"
#include "mpg_splitter.h"
#include "ps_to_ts_mux.h"
#include "qt_test_support.h"
#include "resource_ids.h"
#include "tavi_ctrl_app.h"
#include "tavi_ctrl_doc.h"
#include "temp_dir.h"
#include "test_files.h"
#include "ts2ps.h"
#include "wait_until.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::string Fixture(const char* name) {
  return std::string(TAVI_MEDIA_FIXTURE_DIR) + "/" + name;
}

// fromStdString reads the bytes as UTF-8, which keeps the Japanese file names intact on their way
// into Qt.
QString Q(const fs::path& path) {
  return QString::fromStdString(path.string());
}

// A plain name for a file whose path holds shell metacharacters, for the tools' command lines.
std::string PlainLink(const fs::path& file, const TempDir& dir, const std::string& name) {
  // A hard link gives the same data a second name without copying it. It works only within one
  // file system, which holds here because the callers link files that lie in the same temporary
  // directory. An old link is removed first, since creating one over an existing name fails.
  const fs::path link = dir.Path() / name;
  fs::remove(link);
  fs::create_hard_link(file, link);
  return link.string();
}

// The number of streams ffprobe finds, then each codec once, one a line ("2\nmpeg2video\nmp2\n").
std::string Streams(const std::string& path) {
  // The path goes into the shell command between single quotes, so it must not contain one itself.
  // Callers with such a path pass a PlainLink. The options nw=1 and nk=1 make ffprobe print bare
  // values, one a line.
  std::string out = RunCommand(
      "ffprobe -v error -show_entries format=nb_streams -of default=nw=1:nk=1 '" + path + "'");
  // A transport stream lists its streams once more under its program.
  const std::string codecs = RunCommand(
      "ffprobe -v error -show_entries stream=codec_name -of default=nw=1:nk=1 '" + path + "'");
  // Keeps the order of first appearance. The codec list "mpeg2video\nmp2\nmpeg2video\nmp2\n" adds
  // just "mpeg2video\nmp2\n" to the result.
  std::vector<std::string> seen;
  std::size_t at = 0;
  while (at < codecs.size()) {
    const std::size_t end = codecs.find('\n', at);
    const std::string line = codecs.substr(at, end == std::string::npos ? end : end - at);
    if (!line.empty() && std::find(seen.begin(), seen.end(), line) == seen.end()) {
      seen.push_back(line);
      out += line + "\n";
    }
    // A last line without a newline ends the loop here. Without this break, npos + 1 would wrap to
    // 0 and the scan would start over without end.
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

// What ffmpeg reports while decoding the whole file (nothing when it decodes cleanly).
std::string DecodeErrors(const std::string& path) {
  // The null output makes ffmpeg decode every stream and throw the frames away. Its messages go to
  // stderr, so 2>&1 is what brings them into the returned text; without it a broken file would
  // look clean.
  return RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -map 0 -f null - 2>&1");
}

// A player that writes the number of its arguments and each argument, one a line, beside itself.
std::string WriteRecordingPlayer(const TempDir& dir) {
  // Through a shell this name would fall apart at the semicolon and run the touch command, leaving
  // a file that the test can look for.
  const std::string path = dir.File("the player; $(touch pwned) & 'x'");
  EXPECT_TRUE(WriteArgumentRecorder(path));
  return path;
}

// The player is started detached: its record appears when it has run.
bool WaitForFile(const fs::path& path) {
  return WaitUntil([&] { return fs::exists(path); }, std::chrono::seconds(60));
}

// A test queues its answers in m_files and m_boxes, calls Run, and then reads the recorded
// requests and boxes and what Run kept of the dialog. gtest builds a new fixture for each test, so
// the directory, the recordings and the queues start fresh.
class ConvertDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    // This is set through a free function and not on the dialog, so it is put to 1 before each
    // test and does not depend on what an earlier one left behind.
    SetConvertInputComplete(1);
  }
  // Runs the dialog in `mode` from `start`, recording its questions; the answers queued before.
  int Run(int mode, const fs::path& start, bool auto_close = false, const QString& player = {}) {
    CConvertProgressDlg dialog;
    dialog.SetMode(mode);
    dialog.SetStartFolder(Q(start));
    dialog.SetPlayerPath(player);
    dialog.SetAutoClose(auto_close);
    // The settings must be in place before exec, which picks the files, converts, and returns
    // after the dialog has closed.
    const int result = dialog.exec();
    // Text and auto-close state are copied now because the dialog is destroyed when Run returns.
    m_lastText = dialog.ProgressText()->text();
    m_autoClose = dialog.AutoClose();
    return result;
  }
  // The texts come in the order the boxes were shown, so a question stands before the refusal or
  // completion that follows it.
  QStringList BoxTexts() const {
    QStringList texts;
    for (const MessageBoxRequest& box : m_boxes.Boxes()) texts << box.m_text;
    return texts;
  }

  TempDir m_dir{"tavi-convert"};
  CFileDialogRecorder m_files;
  // Yes is the answer for tests that queue none of their own.
  CMessageRecorder m_boxes{MessageResult::kYes};
  QString m_lastText;
  bool m_autoClose = false;
};

// Both functions are static, so this test needs neither a dialog nor TestApp.
TEST(ConvertDlgFormat, BarAndTextFollowTheProgress) {
  struct Row {
    double m_progress;
    int m_bar;
    const char* m_text;
  };
  // The bar counts thousandths, cut off and held within 0 to 1000; the text is rounded to one
  // decimal and not limited. So 0.99999 gives bar 999 (from 999.99) but the text 100.0% (from
  // 99.999), and 1.5 gives bar 1000 beside 150.0%. Shorter numbers are padded to five characters.
  const Row rows[] = {
      {0.0, 0, "  0.0% 完了"},
      {0.0004, 0, "  0.0% 完了"},
      {0.0015, 1, "  0.1% 完了"},
      {0.1234, 123, " 12.3% 完了"},
      {0.99999, 999, "100.0% 完了"},
      {1.0, 1000, "100.0% 完了"},
      // A followed input may be read past the size it had when it was opened.
      {1.5, 1000, "150.0% 完了"},
      {-0.1, 0, "-10.0% 完了"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.m_progress);
    EXPECT_EQ(CConvertProgressDlg::BarPosition(row.m_progress), row.m_bar);
    // BarPosition takes a fraction and PercentText a percentage, hence the factor of 100.
    EXPECT_EQ(CConvertProgressDlg::PercentText(row.m_progress * 100.0),
              QString::fromUtf8(row.m_text));
  }
}

TEST(ConvertDlgFormat, TheDialogOpensWithItsControls) {
  TestApp();
  CConvertProgressDlg dialog;
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("ﾌｧｲﾙ変換中"));
  EXPECT_EQ(dialog.ProgressBar()->minimum(), 0);
  EXPECT_EQ(dialog.ProgressBar()->maximum(), 1000);
  EXPECT_EQ(dialog.AutoCloseBox()->text(),
            QString::fromUtf8("変換が正常終了したら，このﾀﾞｲｱﾛｸﾞ ﾎﾞｯｸｽを閉じる"));
  // The button is looked up by its object name. It exists but is both hidden and disabled; the two
  // states are independent in Qt, so both are checked.
  auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("2"));
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->text(), QString::fromUtf8("中断"));
  EXPECT_TRUE(cancel->isHidden());
  EXPECT_FALSE(cancel->isEnabled());
  dialog.SetAutoClose(true);
  EXPECT_TRUE(dialog.AutoClose());
}

// --- Mode 0 ----------------------------------------------------------------------------------

TEST_F(ConvertDlgTest, PlayModeConvertsTheRecordingAndStartsThePlayerOnIt) {
  // Folder, recording and player named with spaces and shell metacharacters: only a program
  // started without a shell gets the path whole and runs nothing else.
  const fs::path start = m_dir.Path() / "out dir $(touch pwned); `touch pwned2` & 'q'";
  fs::create_directories(start);
  const fs::path source = m_dir.Path() / "01ch 番組 \"a\";b.m2t";
  fs::copy_file(Fixture("rec.m2t"), source);
  const std::string player = WriteRecordingPlayer(m_dir);
  m_files.Answer({Q(source)});
  // The output takes the base name of the recording and goes into the start folder, not beside the
  // source. Auto-close is off, so the completion box is expected below.
  ASSERT_EQ(Run(0, start, false, QString::fromStdString(player)), QDialog::Accepted);
  const fs::path output = start / "01ch 番組 \"a\";b.mpg";
  ASSERT_EQ(m_boxes.Boxes().size(), 1u) << BoxTexts().join(u'|').toStdString();
  EXPECT_EQ(m_boxes.Boxes()[0].m_text, QString::fromUtf8("変換が完了しました"));
  EXPECT_EQ(m_boxes.Boxes()[0].m_caption, QString::fromUtf8("変換完了"));
  EXPECT_EQ(m_boxes.Boxes()[0].m_icon, MessageIcon::kInformation);
  ASSERT_TRUE(WaitForFile(m_dir.Path() / "player-args.txt"));
  // The leading 1 is the argument count. Had the path been split at its spaces, the count would be
  // higher and the path would be spread over several lines.
  EXPECT_EQ(ReadFileText(m_dir.Path() / "player-args.txt"), "1\n" + output.string() + "\n");
  // A command run by accident would leave its file in its working directory. The places searched
  // are the temporary directory, the output folder and the directory of the test process itself.
  for (const char* trap : {"pwned", "pwned2"}) {
    EXPECT_FALSE(fs::exists(m_dir.Path() / trap));
    EXPECT_FALSE(fs::exists(start / trap));
    EXPECT_FALSE(fs::exists(trap));
  }
  // The .mpg is what the converter makes of the recording, and a clean program stream.
  const std::string direct = m_dir.File("direct.mpg");
  const std::string input = source.string();
  // ts2ps takes its arguments as a main function does, with the program name first and counted
  // among the six. The options must keep giving the same output as the dialog's own run, since the
  // two files are compared byte for byte.
  const char* argv[] = {"ts2ps", input.c_str(), direct.c_str(), "1", "1", "0"};
  ASSERT_EQ(ts2ps(6, argv), 0);
  EXPECT_EQ(ReadFileBytes(output), ReadFileBytes(direct));
  // The output path holds a single quote, which would end the quoting in the ffprobe and ffmpeg
  // commands, so they get a plain name for the same file.
  const std::string plain = PlainLink(output, m_dir, "plain.mpg");
  EXPECT_EQ(Streams(plain), "2\nmpeg2video\nmp2\n");
  EXPECT_EQ(DecodeErrors(plain), "");
}

TEST_F(ConvertDlgTest, AutoCloseEndsWithoutAMessageAndAnEmptyPlayerStartsNothing) {
  const fs::path source = m_dir.Path() / "rec.m2t";
  fs::copy_file(Fixture("rec.m2t"), source);
  m_files.Answer({Q(source)});
  ASSERT_EQ(Run(0, m_dir.Path(), true, QString()), QDialog::Accepted);
  EXPECT_TRUE(m_boxes.Boxes().empty()) << BoxTexts().join(u'|').toStdString();
  EXPECT_TRUE(m_autoClose);
  // A lower bound shows that real content was written without tying the test to an exact size.
  EXPECT_GT(fs::file_size(m_dir.Path() / "rec.mpg"), 100'000u);
}

TEST_F(ConvertDlgTest, PlayModeAsksBeforeReplacingAndRefusesAReadOnlyOutput) {
  const fs::path source = m_dir.Path() / "src" / "rec.m2t";
  fs::create_directories(source.parent_path());
  fs::copy_file(Fixture("rec.m2t"), source);
  const fs::path output = m_dir.Path() / "rec.mpg";
  struct Row {
    const char* m_name;
    MessageResult m_answer;
    mode_t m_mode;
    int m_result;
    int m_boxes;  // the question, then the refusal or the completion
  };
  // The box counts show the order of the checks: the question comes first, and the read-only test
  // follows only after a yes. "No" therefore ends with one box even though the file is writable,
  // while "yes" on mode 0444 gives the question and then the refusal.
  const Row rows[] = {
      {"no", MessageResult::kNo, 0644, QDialog::Rejected, 1},
      {"yes on a read-only file", MessageResult::kYes, 0444, QDialog::Rejected, 2},
      {"yes", MessageResult::kYes, 0644, QDialog::Accepted, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.m_name);
    ::chmod(output.c_str(), 0644);
    // The chmod above has to come first, because the second row leaves the file read-only and it
    // could not be rewritten for the third. In the first row the file does not exist yet and the
    // chmod has no effect.
    ASSERT_TRUE(WriteFileText(output, "old"));
    ::chmod(output.c_str(), row.m_mode);
    m_boxes.Clear();
    m_boxes.Answer(row.m_answer);
    m_files.Answer({Q(source)});
    EXPECT_EQ(Run(0, m_dir.Path()), row.m_result);
    const QStringList texts = BoxTexts();
    ASSERT_EQ(texts.size(), row.m_boxes) << texts.join(u'|').toStdString();
    EXPECT_EQ(texts[0], QString::fromUtf8(" rec.mpg ファイルに上書きしてもよろしいですか？"));
    if (row.m_result == QDialog::Rejected) {
      // The three bytes written before the run are still there, so a refusal comes before the
      // output is opened for writing.
      EXPECT_EQ(ReadFileText(output), "old") << "nothing started";
      if (row.m_boxes == 2) {
        EXPECT_EQ(texts[1], QString::fromUtf8("ファイルが読み取り専用の為、上書きできません."));
      }
    } else {
      EXPECT_GT(fs::file_size(output), 100'000u);
      EXPECT_EQ(texts[1], QString::fromUtf8("変換が完了しました"));
    }
  }
  ::chmod(output.c_str(), 0644);
}

TEST_F(ConvertDlgTest, AFailedConversionShowsTheErrorAndCloses) {
  // A recording that went away between the choice and the conversion.
  m_files.Answer({Q(m_dir.Path() / "gone.m2t")});
  // Auto-close is on, yet the error box below still appears: the setting suppresses the completion
  // message, not a failure.
  EXPECT_EQ(Run(0, m_dir.Path(), true, QStringLiteral("/bin/true")), QDialog::Rejected);
  ASSERT_EQ(m_boxes.Boxes().size(), 1u);
  EXPECT_EQ(m_boxes.Boxes()[0].m_text, QString::fromUtf8("変換中エラーが発生しました"));
  EXPECT_EQ(m_boxes.Boxes()[0].m_caption, QString::fromUtf8("変換エラー"));
  EXPECT_EQ(m_boxes.Boxes()[0].m_icon, MessageIcon::kStop);
  EXPECT_EQ(m_lastText, QString::fromUtf8("エラー"));
}

TEST_F(ConvertDlgTest, CancelledChoicesAndUnknownModesCloseAtOnce) {
  m_files.Cancel();
  EXPECT_EQ(Run(0, m_dir.Path()), QDialog::Rejected);
  m_files.Cancel();
  EXPECT_EQ(Run(1, m_dir.Path()), QDialog::Rejected);
  m_files.Cancel();
  EXPECT_EQ(Run(2, m_dir.Path()), QDialog::Rejected);
  // No cancel is queued for the two unknown modes, because they must close before a file dialog is
  // asked for. The count of three below is one request for each known mode; mode 1 does not go on
  // to its save dialog after the first is cancelled.
  EXPECT_EQ(Run(3, m_dir.Path()), QDialog::Rejected);
  EXPECT_EQ(Run(-1, m_dir.Path()), QDialog::Rejected);
  EXPECT_EQ(m_files.Requests().size(), 3u) << "an unknown mode asks nothing";
  EXPECT_TRUE(m_boxes.Boxes().empty());
  EXPECT_TRUE(fs::is_empty(m_dir.Path()));
}

TEST_F(ConvertDlgTest, EscapeAndTheCloseBoxDoNotEndARunningConversion) {
  const fs::path source = m_dir.Path() / "rec.m2t";
  fs::copy_file(Fixture("rec.m2t"), source);
  m_files.Answer({Q(source)});
  // Built here and not through Run, because the test has to reach the dialog while exec is running
  // and look at its runner afterwards.
  CConvertProgressDlg dialog;
  dialog.SetMode(0);
  dialog.SetStartFolder(Q(m_dir.Path()));
  dialog.SetAutoClose(true);
  // Each flag starts at the value that fails its check, so the test cannot pass if the timer's
  // function does not run.
  bool converting = false;
  bool visible_after = false;
  bool cancel_shown = true;
  // The first event of the dialog's loop comes before its first 100 ms poll, so the worker has
  // not been seen to end yet.
  QTimer::singleShot(0, &dialog, [&] {
    converting = dialog.IsConverting();
    cancel_shown = dialog.findChild<QPushButton*>(QStringLiteral("2"))->isVisible() ||
                   dialog.findChild<QPushButton*>(QStringLiteral("2"))->isEnabled();
    // Three ways to end a dialog are tried in a row: the Escape key, the close box and a direct
    // reject. If one of them got through, the dialog would be hidden at once and visible_after
    // would be false.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &escape);
    dialog.close();
    dialog.reject();
    visible_after = dialog.isVisible();
  });
  // Accepted shows that the conversion ran to its end and closed the dialog itself; a reject that
  // was merely delayed would give Rejected.
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_TRUE(converting);
  EXPECT_TRUE(visible_after);
  EXPECT_FALSE(cancel_shown);
  EXPECT_FALSE(dialog.IsConverting());
  EXPECT_EQ(dialog.Runner().Result(), 0);
  EXPECT_GT(fs::file_size(m_dir.Path() / "rec.mpg"), 100'000u);
}

// --- Modes 1 and 2 ---------------------------------------------------------------------------

TEST_F(ConvertDlgTest, ProgramStreamModeWritesTheRecordersFormat) {
  // The source lies in a subfolder so that the start folder and the source's folder differ. The
  // open dialog must begin in the first and the save dialog in the second.
  const fs::path source = m_dir.Path() / "src" / "rec.mpg";
  fs::create_directories(source.parent_path());
  fs::copy_file(Fixture("rec.mpg"), source);
  const fs::path output = m_dir.Path() / "src" / "rec.m2t";
  // The answers are used in the order they are queued: the source for the open dialog, then the
  // target for the save dialog.
  m_files.Answer({Q(source)});
  m_files.Answer({Q(output)});
  ASSERT_EQ(Run(1, m_dir.Path()), QDialog::Accepted);
  EXPECT_EQ(m_lastText, QString::fromUtf8("100.0% 完了"));
  ASSERT_EQ(m_files.Requests().size(), 2u);
  const FileDialogRequest& open = m_files.Requests()[0];
  EXPECT_EQ(open.m_kind, FileDialogKind::kOpen);
  EXPECT_EQ(open.m_caption, QString::fromUtf8("Step1 変換元PS形式ﾌｧｲﾙ選択"));
  EXPECT_EQ(open.m_filter, QString::fromUtf8("ﾌﾟﾛｸﾞﾗﾑｽﾄﾘｰﾑ(*.mpg)"));
  EXPECT_EQ(open.m_defaultSuffix, QStringLiteral("mpg"));
  EXPECT_EQ(open.m_folder, Q(m_dir.Path()));
  const FileDialogRequest& save = m_files.Requests()[1];
  EXPECT_EQ(save.m_kind, FileDialogKind::kSave);
  EXPECT_EQ(save.m_caption, QString::fromUtf8("Step2 変換後TS形式ﾌｧｲﾙ名を指定"));
  EXPECT_EQ(save.m_filter, QString::fromUtf8("ﾄﾗﾝｽﾎﾟｰﾄｽﾄﾘｰﾑ(*.m2t)"));
  EXPECT_EQ(save.m_defaultSuffix, QStringLiteral("m2t"));
  EXPECT_EQ(save.m_folder, Q(source.parent_path()));
  // The proposed name is the source's without its suffix; the suffix for the new file is passed
  // separately.
  EXPECT_EQ(save.m_fileName, QStringLiteral("rec"));
  ASSERT_EQ(m_boxes.Boxes().size(), 1u);
  EXPECT_EQ(m_boxes.Boxes()[0].m_text, QString::fromUtf8("変換が完了しました"));
  const std::string direct = m_dir.File("direct.m2t");
  ASSERT_EQ(PsToTsMux(source.c_str(), direct.c_str(), "", "", 0, 0), 0);
  // The same but for the creation time in the header (words at 28 and 32), which may have
  // moved on by a second.
  Bytes mine = ReadFileBytes(output);
  Bytes theirs = ReadFileBytes(direct);
  ASSERT_EQ(mine.size(), theirs.size());
  // The two words cover bytes 28 to 35, so the fills below need at least 36 bytes. The size check
  // before this one extends the guarantee to the second buffer.
  ASSERT_GT(mine.size(), 36u);
  std::fill(mine.begin() + 28, mine.begin() + 36, 0);
  std::fill(theirs.begin() + 28, theirs.begin() + 36, 0);
  EXPECT_EQ(mine, theirs);
  // ffmpeg finds the transport stream behind the recording header.
  EXPECT_EQ(Streams(output.string()), "2\nmpeg2video\nmp2\n");
}

TEST_F(ConvertDlgTest, ProgramStreamModeRefusesAReadOnlyTargetAndTheSourceItself) {
  const fs::path source = m_dir.Path() / "rec.mpg";
  fs::copy_file(Fixture("rec.mpg"), source);
  const fs::path target = m_dir.Path() / "rec.m2t";
  ASSERT_TRUE(WriteFileText(target, "old"));
  ::chmod(target.c_str(), 0444);
  m_files.Answer({Q(source)});
  m_files.Answer({Q(target)});
  // Here the target has already been chosen in the save dialog, so a read-only file is refused
  // with a single box and no question about overwriting.
  EXPECT_EQ(Run(1, m_dir.Path()), QDialog::Rejected);
  ::chmod(target.c_str(), 0644);
  ASSERT_EQ(m_boxes.Boxes().size(), 1u);
  EXPECT_EQ(m_boxes.Boxes()[0].m_text,
            QString::fromUtf8("rec.m2t ファイルは読み取り専用のため，上書きすることができません"));
  EXPECT_EQ(m_boxes.Boxes()[0].m_icon, MessageIcon::kStop);
  EXPECT_EQ(ReadFileText(target), "old");
  // Written over itself the source would be gone before it was read.
  m_boxes.Clear();
  // The same path answers both dialogs, which makes the source its own target.
  m_files.Answer({Q(source)});
  m_files.Answer({Q(source)});
  EXPECT_EQ(Run(1, m_dir.Path()), QDialog::Rejected);
  ASSERT_EQ(m_boxes.Boxes().size(), 1u);
  EXPECT_EQ(m_boxes.Boxes()[0].m_icon, MessageIcon::kStop);
  EXPECT_EQ(ReadFileBytes(source), ReadFileBytes(Fixture("rec.mpg")));
}

TEST_F(ConvertDlgTest, SplitModeWritesThePiecesIntoAFolderNamedAfterTheSource) {
  const fs::path source = m_dir.Path() / "rec.mpg";
  fs::copy_file(Fixture("rec.mpg"), source);
  m_files.Answer({Q(source)});
  ASSERT_EQ(Run(2, m_dir.Path(), true), QDialog::Accepted);
  EXPECT_TRUE(m_boxes.Boxes().empty());
  const fs::path folder = m_dir.Path() / "rec";
  ASSERT_TRUE(fs::is_directory(folder));
  // The same pieces as the splitter makes when run directly.
  const TempDir direct("tavi-split");
  // The splitter takes a name prefix, not a folder: from "rec" it makes rec0.mpg and so on. With
  // the same prefix as the dialog's run, the pieces can be matched by file name.
  const std::string base = direct.File("rec");
  ASSERT_EQ(MpgSplitter(source.c_str(), base.c_str(), 0, 0), 0);
  int pieces = 0;
  for (const auto& entry : fs::directory_iterator(direct.Path())) {
    ++pieces;
    const fs::path mine = folder / entry.path().filename();
    ASSERT_TRUE(fs::exists(mine)) << mine;
    EXPECT_EQ(ReadFileBytes(mine), ReadFileBytes(entry.path()));
  }
  // Without this the loop above would also pass on an empty directory. The loop shows that each
  // direct piece has its equal in the dialog's folder, and the count below shows that the folder
  // holds nothing more.
  EXPECT_GE(pieces, 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), pieces);
  EXPECT_EQ(Streams(PlainLink(folder / "rec0.mpg", m_dir, "piece.mpg")), "2\nmpeg2video\nmp2\n");
}

TEST_F(ConvertDlgTest, SplitModeAsksAboutAnExistingFolderAndRefusesAReadOnlyOne) {
  const fs::path source = m_dir.Path() / "rec.mpg";
  fs::copy_file(Fixture("rec.mpg"), source);
  const fs::path folder = m_dir.Path() / "rec";
  fs::create_directories(folder);
  const QString question = QString::fromUtf8(
      "既にrec フォルダが存在します。\n\nrec フォルダに上書きしてもよろしいですか?");
  // No: nothing is written.
  m_boxes.Answer(MessageResult::kNo);
  m_files.Answer({Q(source)});
  EXPECT_EQ(Run(2, m_dir.Path(), true), QDialog::Rejected);
  EXPECT_EQ(BoxTexts(), QStringList{question});
  EXPECT_TRUE(fs::is_empty(folder));
  // Read-only: refused without the question.
  m_boxes.Clear();
  ::chmod(folder.c_str(), 0555);
  m_files.Answer({Q(source)});
  // The order is the reverse of mode 0: a read-only folder is refused before the question is
  // asked. The refusal is shown although auto-close is on. The write permission is given back
  // afterwards because the next case puts its pieces into this folder.
  EXPECT_EQ(Run(2, m_dir.Path(), true), QDialog::Rejected);
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(BoxTexts(), QStringList{QString::fromUtf8(
                            "rec フォルダは読み取り専用のため，上書きすることができません")});
  EXPECT_TRUE(fs::is_empty(folder));
  // Yes: the pieces go into the folder that is there.
  m_boxes.Clear();
  m_boxes.Answer(MessageResult::kYes);
  m_files.Answer({Q(source)});
  EXPECT_EQ(Run(2, m_dir.Path(), true), QDialog::Accepted);
  EXPECT_EQ(BoxTexts(), QStringList{question});
  EXPECT_TRUE(fs::exists(folder / "rec0.mpg"));
}

// --- Through the document --------------------------------------------------------------------

TEST_F(ConvertDlgTest, TheDocumentRunsTheDialogWithItsSettingsAndTakesAutoCloseBack) {
  // Stored settings are cleared before the document is built, so values from an earlier test
  // cannot get in.
  ClearSettings();
  CTaviCtrlDoc doc;
  const fs::path source = m_dir.Path() / "src" / "rec.m2t";
  fs::create_directories(source.parent_path());
  fs::copy_file(Fixture("rec.m2t"), source);
  doc.Settings().m_curDir = Q(m_dir.Path());
  doc.Settings().m_appPath = QString::fromStdString(WriteRecordingPlayer(m_dir));
  // Starting from 0 means that the 1 expected at the end can only have come back from the dialog's
  // check box.
  doc.Settings().m_autoClose = 0;
  m_files.Answer({Q(source)});
  // The user ticks auto-close as the dialog opens: no completion box, and the tick is kept.
  QTimer::singleShot(0, [] {
    // The timer is queued before RunConversion blocks, and its function runs inside the dialog's
    // loop. If another window is active the cast gives null and nothing is ticked, which the check
    // of m_autoClose then reports.
    auto* dialog = qobject_cast<CConvertProgressDlg*>(QApplication::activeModalWidget());
    if (dialog != nullptr) dialog->AutoCloseBox()->setChecked(true);
  });
  EXPECT_TRUE(doc.RunConversion(0));
  EXPECT_EQ(doc.Settings().m_autoClose, 1);
  EXPECT_TRUE(m_boxes.Boxes().empty());
  EXPECT_EQ(m_files.Requests().at(0).m_folder, Q(m_dir.Path()));
  ASSERT_TRUE(WaitForFile(m_dir.Path() / "player-args.txt"));
  // The player got a file in m_curDir and not in the source's src folder, which shows that the
  // document's folder setting reached the conversion.
  EXPECT_EQ(ReadFileText(m_dir.Path() / "player-args.txt"),
            "1\n" + (m_dir.Path() / "rec.mpg").string() + "\n");
}

TEST_F(ConvertDlgTest, TheMainWindowsCommandsOpenTheirDialogsExceptInMultiSelection) {
  ClearSettings();
  CTaviCtrlApp app;
  ASSERT_TRUE(StartTestWindow(app));
  CMainFrame* frame = app.MainFrame();
  app.Document()->Settings().m_curDir = Q(m_dir.Path());
  struct Row {
    int m_command;
    const char* m_caption;  // of the first file dialog
  };
  const Row rows[] = {
      {res::kPlayOnPc, ""},
      {res::kConvertToM2t, "Step1 変換元PS形式ﾌｧｲﾙ選択"},
      {res::kSplitMpg, "Step1 変換元PS形式ﾌｧｲﾙ選択"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.m_command);
    // The queued cancel ends each conversion dialog at its first file dialog, so no file has to be
    // prepared for these commands.
    m_files.Cancel();
    const std::size_t before = m_files.Requests().size();
    EXPECT_TRUE(frame->Commands().State(row.m_command).m_enabled);
    // Execute returns true although the user cancelled: it reports that the command was carried
    // out, not how the dialog ended.
    EXPECT_TRUE(frame->Commands().Execute(row.m_command));
    ASSERT_EQ(m_files.Requests().size(), before + 1);
    EXPECT_EQ(m_files.Requests().back().m_caption, QString::fromUtf8(row.m_caption));
    EXPECT_EQ(m_files.Requests().back().m_folder, Q(m_dir.Path()));
  }
  // The script must exist before the command runs, since Execute does not return until the modal
  // dialog is closed, and it is the script that rejects it.
  CModalScript script({QStringLiteral("CDirSettingsDlg")});
  script.Then(QStringLiteral("CDirSettingsDlg"), [](QDialog* dialog) { dialog->reject(); });
  EXPECT_TRUE(frame->Commands().State(res::kDirectorySettings).m_enabled);
  EXPECT_TRUE(frame->Commands().Execute(res::kDirectorySettings));
  EXPECT_EQ(script.Seen(), QStringList{QStringLiteral("CDirSettingsDlg")});
  app.Document()->SetMultiMode(true);
  // The command states are refreshed after the mode change and before they are read. The three
  // conversion commands go off, while the directory settings stay available.
  frame->Commands().UpdateUi();
  for (const Row& row : rows) {
    EXPECT_FALSE(frame->Commands().State(row.m_command).m_enabled);
  }
  EXPECT_TRUE(frame->Commands().State(res::kDirectorySettings).m_enabled);
  app.Document()->SetMultiMode(false);
}

}  // namespace
