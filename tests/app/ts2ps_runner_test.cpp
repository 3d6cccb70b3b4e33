// The conversion runner: the file choice with its overwrite questions, the worker on a complete
// and on a growing recording (judged against the converter run directly), and the player started
// with its one argument and no shell in between.

#include "ts2ps_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <thread>

#include "convert_state.h"
#include "qt_test_support.h"
#include "temp_dir.h"
#include "test_files.h"
#include "ts2ps.h"
#include "wait_until.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr int kDeadlineMs = 60000;

std::string Fixture(const char* name) {
  return std::string(TAVI_MEDIA_FIXTURE_DIR) + "/" + name;
}

QString Q(const std::string& path) {
  return QString::fromStdString(path);
}

// What the converter makes of `input` when run directly on the complete file.
Bytes DirectConversion(const std::string& input, const TempDir& dir) {
  const std::string out = dir.File("direct.mpg");
  const char* argv[] = {"ts2ps", input.c_str(), out.c_str(), "1", "1", "0"};
  SetConvertInputComplete(1);
  EXPECT_EQ(ts2ps(6, argv), 0);
  return ReadFileBytes(out);
}

// A conversion under the sanitizers on a loaded machine may take long.
bool WaitLong(const std::function<bool()>& done) {
  return WaitUntil(done, std::chrono::milliseconds(kDeadlineMs));
}

class Ts2psRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    SetConvertInputComplete(1);
  }
  void TearDown() override { SetConvertInputComplete(1); }
  TempDir m_dir{"tavi-runner"};
};

TEST_F(Ts2psRunnerTest, ConvertsACompleteRecording) {
  CTs2psRunner runner;
  EXPECT_TRUE(runner.IsFinished()) << "an empty slot counts as finished";
  EXPECT_FALSE(runner.IsRunning());
  runner.SetInput(Q(Fixture("rec.m2t")));
  runner.SetOutput(Q(m_dir.File("rec.mpg")));
  ASSERT_TRUE(runner.Start(0, 1));
  EXPECT_EQ(ConvertInputComplete.load(), 1);
  ASSERT_TRUE(WaitLong([&] { return runner.IsFinished(); }));
  EXPECT_FALSE(runner.IsRunning());
  EXPECT_EQ(runner.Result(), 0);
  runner.CloseHandleSlot();
  EXPECT_EQ(ReadFileBytes(m_dir.File("rec.mpg")), DirectConversion(Fixture("rec.m2t"), m_dir));
}

TEST_F(Ts2psRunnerTest, AFailedConversionGivesMinusOne) {
  CTs2psRunner runner;
  runner.SetInput(Q(m_dir.File("missing.m2t")));
  runner.SetOutput(Q(m_dir.File("out.mpg")));
  ASSERT_TRUE(runner.Start(0, 1));
  ASSERT_TRUE(WaitLong([&] { return runner.IsFinished(); }));
  EXPECT_EQ(runner.Result(), -1);
}

// The receive's case: the converter follows the file while it grows, and ends only when told
// that the input is complete, at the end the file has then.
TEST_F(Ts2psRunnerTest, FollowsAGrowingRecordingUntilItIsComplete) {
  const Bytes whole = ReadFileBytes(Fixture("rec.m2t"));
  ASSERT_GT(whole.size(), 400'000u);
  struct Row {
    const char* m_name;
    bool m_growToTheEnd;  // false: the flag is set while only the first part is there
  };
  for (const Row row : {Row{"grown", true}, Row{"cut", false}}) {
    SCOPED_TRACE(row.m_name);
    const std::string input = m_dir.File(std::string(row.m_name) + ".m2t");
    const std::size_t first = whole.size() / 3;
    ASSERT_TRUE(WriteFileBytes(input, {whole.data(), first}));
    CTs2psRunner runner;
    runner.SetInput(Q(input));
    runner.SetOutput(Q(m_dir.File(std::string(row.m_name) + ".mpg")));
    ResetConvertProgress();
    ASSERT_TRUE(runner.Start(0, 0));
    EXPECT_EQ(ConvertInputComplete.load(), 0);
    // Everything there has been read; the worker now waits for more and does not end.
    ASSERT_TRUE(
        WaitLong([&] { return ConvertProgressBytes.load() >= static_cast<std::int64_t>(first); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(runner.IsRunning());
    EXPECT_FALSE(runner.IsFinished());
    std::size_t end = first;
    if (row.m_growToTheEnd) {
      // The rest arrives in pieces, as a receive writes it.
      FILE* file = std::fopen(input.c_str(), "ab");
      ASSERT_NE(file, nullptr);
      const std::size_t piece = 96256;
      for (std::size_t at = first; at < whole.size(); at += piece) {
        const std::size_t n = std::min(piece, whole.size() - at);
        ASSERT_EQ(std::fwrite(whole.data() + at, 1, n, file), n);
        std::fflush(file);
        NotifyConvertInputGrown();
      }
      std::fclose(file);
      end = whole.size();
      ASSERT_TRUE(
          WaitLong([&] { return ConvertProgressBytes.load() >= static_cast<std::int64_t>(end); }));
      EXPECT_TRUE(runner.IsRunning());
    }
    SetConvertInputComplete(1);
    ASSERT_TRUE(WaitLong([&] { return runner.IsFinished(); }));
    EXPECT_EQ(runner.Result(), 0);
    runner.CloseHandleSlot();
    // The same as a conversion of the file as it stood when the flag was set.
    const std::string as_complete = m_dir.File(std::string(row.m_name) + "-complete.m2t");
    ASSERT_TRUE(WriteFileBytes(as_complete, {whole.data(), end}));
    EXPECT_EQ(ReadFileBytes(m_dir.File(std::string(row.m_name) + ".mpg")),
              DirectConversion(as_complete, m_dir));
  }
}

TEST_F(Ts2psRunnerTest, ARunnerDestroyedWhileItsWorkerWaitsLeavesItSafe) {
  const Bytes whole = ReadFileBytes(Fixture("rec.m2t"));
  const std::string input = m_dir.File("part.m2t");
  const std::size_t part = whole.size() / 4;
  ASSERT_TRUE(WriteFileBytes(input, {whole.data(), part}));
  ResetConvertProgress();
  {
    CTs2psRunner runner;
    runner.SetInput(Q(input));
    runner.SetOutput(Q(m_dir.File("part.mpg")));
    ASSERT_TRUE(runner.Start(0, 0));
    EXPECT_FALSE(runner.Start(0, 0)) << "one worker per runner at a time";
    // The worker has read what there is and waits for more.
    ASSERT_TRUE(
        WaitLong([&] { return ConvertProgressBytes.load() >= static_cast<std::int64_t>(part); }));
  }
  // The worker outlives its runner and ends once the input is complete, its output whole.
  SetConvertInputComplete(1);
  ASSERT_TRUE(WaitLong([] {
    std::unique_lock<std::mutex> lock(ConvertMutex(), std::try_to_lock);
    return lock.owns_lock();
  }));
  const std::string as_complete = m_dir.File("part-complete.m2t");
  ASSERT_TRUE(WriteFileBytes(as_complete, {whole.data(), part}));
  EXPECT_EQ(ReadFileBytes(m_dir.File("part.mpg")), DirectConversion(as_complete, m_dir));
}

// --- The file choice -----------------------------------------------------------------------

TEST_F(Ts2psRunnerTest, ChoosesTheRecordingAndItsOutputInTheStartFolder) {
  const TempDir source("tavi-runner-src");
  const std::string chosen = source.File("01ch 番組.m2t");
  ASSERT_TRUE(WriteFileText(chosen, "x"));
  CFileDialogRecorder dialogs;
  dialogs.Answer({Q(chosen)});
  CMessageRecorder boxes;
  CTs2psRunner runner;
  ASSERT_TRUE(runner.ChooseFiles(Q(m_dir.Path().string())));
  ASSERT_EQ(dialogs.Requests().size(), 1u);
  const FileDialogRequest& request = dialogs.Requests().front();
  EXPECT_EQ(request.m_kind, FileDialogKind::kOpen);
  EXPECT_EQ(request.m_filter, QString::fromUtf8("ﾄﾗﾝｽﾎﾟｰﾄｽﾄﾘｰﾑ(*.m2t)"));
  EXPECT_EQ(request.m_defaultSuffix, QStringLiteral("m2t"));
  EXPECT_EQ(request.m_folder, Q(m_dir.Path().string()));
  EXPECT_EQ(runner.Input(), Q(chosen));
  EXPECT_EQ(runner.Output(), Q(m_dir.File("01ch 番組.mpg")));
  EXPECT_TRUE(boxes.Boxes().empty());
  // Cancelled: nothing is settled.
  CTs2psRunner cancelled;
  dialogs.Cancel();
  EXPECT_FALSE(cancelled.ChooseFiles(Q(m_dir.Path().string())));
  EXPECT_TRUE(cancelled.Input().isEmpty());
}

TEST_F(Ts2psRunnerTest, AnExistingOutputIsReplacedOnlyWhenAllowedAndWritable) {
  const std::string chosen = m_dir.File("rec.m2t");
  ASSERT_TRUE(WriteFileText(chosen, "x"));
  const std::string output = m_dir.File("rec.mpg");
  struct Row {
    const char* m_name;
    MessageResult m_answer;
    bool m_readOnly;
    bool m_settled;
    std::size_t m_boxes;
  };
  const Row rows[] = {
      {"no", MessageResult::kNo, false, false, 1},
      {"yes", MessageResult::kYes, false, true, 1},
      {"yes on a read-only file", MessageResult::kYes, true, false, 2},
      {"no on a read-only file", MessageResult::kNo, true, false, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.m_name);
    ASSERT_TRUE(WriteFileText(output, "old"));
    ::chmod(output.c_str(), row.m_readOnly ? 0444 : 0644);
    CFileDialogRecorder dialogs;
    dialogs.Answer({Q(chosen)});
    CMessageRecorder boxes;
    boxes.Answer(row.m_answer);
    CTs2psRunner runner;
    EXPECT_EQ(runner.ChooseFiles(Q(m_dir.Path().string())), row.m_settled);
    ASSERT_EQ(boxes.Boxes().size(), row.m_boxes);
    const MessageBoxRequest& question = boxes.Boxes()[0];
    EXPECT_EQ(question.m_owner, nullptr);
    EXPECT_EQ(question.m_text,
              QString::fromUtf8(" rec.mpg ファイルに上書きしてもよろしいですか？"));
    EXPECT_EQ(question.m_caption, QString::fromUtf8("既にファイルが存在します"));
    EXPECT_EQ(question.m_buttons, MessageButtons::kYesNo);
    if (row.m_boxes == 2) {
      EXPECT_EQ(boxes.Boxes()[1].m_text,
                QString::fromUtf8("ファイルが読み取り専用の為、上書きできません."));
      EXPECT_EQ(boxes.Boxes()[1].m_icon, MessageIcon::kStop);
    }
    EXPECT_EQ(ReadFileText(output), "old") << "the choice itself never writes";
    ::chmod(output.c_str(), 0644);
  }
}

// --- The player ----------------------------------------------------------------------------

// A player that writes the number of its arguments and each argument, one a line, beside itself.
std::string WriteRecordingPlayer(const TempDir& dir, const std::string& name) {
  const std::string path = dir.File(name);
  EXPECT_TRUE(WriteArgumentRecorder(path));
  return path;
}

TEST_F(Ts2psRunnerTest, ThePlayerGetsTheFileAsItsOneArgumentWithoutAShell) {
  const std::string player = WriteRecordingPlayer(m_dir, "my player $HOME;x");
  // Spaces, quotes and shell metacharacters: a shell would split the name or run the command.
  const std::string file = m_dir.File("a b \"c\" 'd' $(touch pwned) `touch pwned2`; & | > e.mpg");
  ASSERT_TRUE(WriteFileText(file, "x"));
  CTs2psRunner runner;
  ASSERT_TRUE(runner.LaunchPlayer(Q(file), Q(player)));
  EXPECT_GT(runner.PlayerProcessId(), 0);
  EXPECT_TRUE(runner.IsFinished());
  const std::string record = m_dir.File("player-args.txt");
  ASSERT_TRUE(WaitLong([&] { return fs::exists(record); }));
  EXPECT_EQ(ReadFileText(record), "1\n" + file + "\n");
  EXPECT_FALSE(fs::exists(m_dir.File("pwned")));
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists("pwned2"));
}

TEST_F(Ts2psRunnerTest, ARelativeFileReachesThePlayerAsAnAbsolutePathNeverAsAnOption) {
  const std::string player = WriteRecordingPlayer(m_dir, "player");
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(Q(m_dir.Path().string())));
  CTs2psRunner runner;
  const bool launched = runner.LaunchPlayer(QStringLiteral("-rf.mpg"), Q(player));
  QDir::setCurrent(before);
  ASSERT_TRUE(launched);
  const std::string record = m_dir.File("player-args.txt");
  ASSERT_TRUE(WaitLong([&] { return fs::exists(record); }));
  EXPECT_EQ(ReadFileText(record), "1\n" + m_dir.File("-rf.mpg") + "\n");
}

TEST_F(Ts2psRunnerTest, NoPlayerWithoutAPathOrAProgram) {
  CTs2psRunner runner;
  EXPECT_FALSE(runner.LaunchPlayer(Q(m_dir.File("x.mpg")), QString()));
  EXPECT_FALSE(runner.LaunchPlayer(Q(m_dir.File("x.mpg")), Q(m_dir.File("no-such-player"))));
  EXPECT_EQ(runner.PlayerProcessId(), 0);
}

}  // namespace
