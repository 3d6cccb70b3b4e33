#include "ts2ps_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <atomic>
#include <chrono>
#include <string>
#include <system_error>

#include "convert_state.h"
#include "file_dialog.h"
#include "message_box.h"
#include "ts2ps.h"

namespace {

// The conversion's fixed arguments: program 1, the system header's fixed flag, no trace.
constexpr const char* kProgramNumber = "1";
constexpr const char* kFixedFlag = "1";
constexpr const char* kVerbose = "0";
constexpr auto kStartDelay = std::chrono::milliseconds(100);

std::string LocalPath(const QString& path) {
  return QFile::encodeName(QDir::toNativeSeparators(path)).toStdString();
}

}  // namespace

bool IsReadOnlyPath(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) {
    return false;
  }
  // WriteUser is left out: it says what this process may do, which isWritable asks.
  const QFile::Permissions write_bits = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
  return (info.permissions() & write_bits) == 0 || !info.isWritable();
}

// What the worker reads and writes; it holds a reference of its own while it runs.
struct CTs2psRunner::WorkerState {
  std::string m_input;
  std::string m_output;
  std::atomic<int> m_result{-1};
  std::atomic<bool> m_done{false};
};

CTs2psRunner::CTs2psRunner() = default;

CTs2psRunner::~CTs2psRunner() {
  CloseHandleSlot();
}

bool CTs2psRunner::ChooseFiles(const QString& folder, QWidget* owner) {
  const QString chosen = GetOpenFileName(
      owner, QString(), folder, QString::fromUtf8("ﾄﾗﾝｽﾎﾟｰﾄｽﾄﾘｰﾑ(*.m2t)"), QStringLiteral("m2t"));
  if (chosen.isEmpty()) {
    return false;
  }
  const QString output =
      QDir(folder).filePath(QFileInfo(chosen).completeBaseName() + QStringLiteral(".mpg"));
  if (QFileInfo::exists(output)) {
    const QString question = QString::fromUtf8(" %1 ファイルに上書きしてもよろしいですか？")
                                 .arg(QFileInfo(output).fileName());
    if (ShowMessageBox(nullptr, question, QString::fromUtf8("既にファイルが存在します"),
                       MessageIcon::kQuestion, MessageButtons::kYesNo) != MessageResult::kYes) {
      return false;
    }
    if (IsReadOnlyPath(output)) {
      ShowMessageBox(nullptr, QString::fromUtf8("ファイルが読み取り専用の為、上書きできません."),
                     QString(), MessageIcon::kStop);
      return false;
    }
  }
  m_input = chosen;
  m_output = output;
  return true;
}

bool CTs2psRunner::Start(int /*reserved*/, int input_complete) {
  if (IsRunning()) {
    return false;
  }
  CloseHandleSlot();
  auto state = std::make_shared<WorkerState>();
  state->m_input = LocalPath(m_input);
  state->m_output = LocalPath(m_output);
  SetConvertInputComplete(input_complete != 0 ? 1 : 0);
  try {
    m_worker = std::thread([state] {
      std::this_thread::sleep_for(kStartDelay);
      const char* const argv[] = {
          "ts2ps", state->m_input.c_str(), state->m_output.c_str(), kProgramNumber, kFixedFlag,
          kVerbose};
      state->m_result.store(ts2ps(6, argv));
      state->m_done.store(true);
    });
  } catch (const std::system_error&) {
    return false;
  }
  m_state = std::move(state);
  m_slot = Slot::kWorker;
  return true;
}

bool CTs2psRunner::IsFinished() const {
  return !IsRunning();
}

bool CTs2psRunner::IsRunning() const {
  return m_slot == Slot::kWorker && m_state && !m_state->m_done.load();
}

void CTs2psRunner::CloseHandleSlot() {
  if (m_worker.joinable()) {
    if (m_state && m_state->m_done.load()) {
      m_worker.join();
    } else {
      // The worker owns a reference to its state, so it may go on alone.
      m_worker.detach();
    }
  }
  m_slot = Slot::kNone;
}

bool CTs2psRunner::LaunchPlayer(const QString& file, const QString& player_path) {
  if (player_path.isEmpty()) {
    return false;
  }
  // The file goes as an absolute path, so that a name that starts with "-" (a recording's title
  // becomes one) is never taken for an option of the player.
  const QString argument = file.isEmpty() ? file : QFileInfo(file).absoluteFilePath();
  qint64 pid = 0;
  if (!QProcess::startDetached(player_path, QStringList{argument}, QString(), &pid)) {
    return false;
  }
  CloseHandleSlot();
  m_playerPid = pid;
  m_slot = Slot::kPlayer;
  return true;
}

int CTs2psRunner::Result() const {
  return m_state ? m_state->m_result.load() : -1;
}
