/*
 * Settles the file names through dialogs on the caller's thread, then converts or splits a program
 * stream on a worker thread. The two Start methods fill m_input and m_output, and StartWorker
 * copies them into m_job, the block the worker reads. The worker stores its outcome in
 * m_job.m_result and then raises m_done, which IsRunning looks at before it joins the ended
 * thread. Each start passes through IsRunning first, so m_job is not rewritten under a working
 * thread.
 */
#include "ps_convert_job.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <system_error>

#include "file_dialog.h"
#include "message_box.h"
#include "mpg_splitter.h"
#include "ps_to_ts_mux.h"
#include "ts2ps_runner.h"

namespace {

std::string LocalPath(const QString& path) {
  return QFile::encodeName(QDir::toNativeSeparators(path)).toStdString();
}

QString KindOf(const QFileInfo& info) {
  return info.isDir() ? QString::fromUtf8("フォルダ") : QString::fromUtf8("ファイル");
}

void ShowReadOnly(QWidget* owner, const QFileInfo& info) {
  ShowMessageBox(owner,
                 QString::fromUtf8("%1 %2は読み取り専用のため，上書きすることができません")
                     .arg(info.fileName(), KindOf(info)),
                 QString(), MessageIcon::kStop);
}

}  // namespace

CPsConvertJob::CPsConvertJob() = default;

// Destroying a std::thread that is still joinable ends the program, so the join is needed even for
// a worker that has finished. It blocks until the conversion is through.
CPsConvertJob::~CPsConvertJob() {
  if (m_worker.joinable()) {
    m_worker.join();
  }
}

bool CPsConvertJob::ChooseSource(const QString& folder, QWidget* owner) {
  m_input = GetOpenFileName(owner, QString::fromUtf8("Step1 変換元PS形式ﾌｧｲﾙ選択"), folder,
                            QString::fromUtf8("ﾌﾟﾛｸﾞﾗﾑｽﾄﾘｰﾑ(*.mpg)"), QStringLiteral("mpg"));
  return !m_input.isEmpty();
}

bool CPsConvertJob::ChooseTarget(QWidget* owner) {
  const QFileInfo source(m_input);
  // The save dialog itself asks before an existing file is chosen.
  m_output = GetSaveFileName(owner, QString::fromUtf8("Step2 変換後TS形式ﾌｧｲﾙ名を指定"),
                             source.absolutePath(), source.completeBaseName(),
                             QString::fromUtf8("ﾄﾗﾝｽﾎﾟｰﾄｽﾄﾘｰﾑ(*.m2t)"), QStringLiteral("m2t"));
  if (m_output.isEmpty()) {
    return false;
  }
  // Canonical paths resolve links, so a link that leads to the source is refused as well. They are
  // empty for a missing file, hence the exists test before the comparison.
  const QFileInfo target(m_output);
  if (target.exists() && IsReadOnlyPath(m_output)) {
    ShowReadOnly(owner, target);
    return false;
  }
  // Writing the output truncates it first: the source itself would be lost.
  if (target.exists() && QFileInfo(m_input).canonicalFilePath() == target.canonicalFilePath()) {
    ShowMessageBox(owner,
                   QString::fromUtf8("%1 は変換元のファイルのため，変換後のファイルにできません")
                       .arg(target.fileName()),
                   QString(), MessageIcon::kStop);
    return false;
  }
  return true;
}

bool CPsConvertJob::SettleSplitFolder(QWidget* owner) {
  const QFileInfo source(m_input);
  // For /rec/a.b.mpg the title is "a.b", the folder /rec/a.b and the output base path
  // /rec/a.b/a.b; only the last suffix is dropped.
  m_splitTitle = source.completeBaseName();
  m_splitFolder = QDir(source.absolutePath()).filePath(m_splitTitle);
  const QFileInfo folder(m_splitFolder);
  if (folder.exists()) {
    if (IsReadOnlyPath(m_splitFolder)) {
      ShowReadOnly(owner, folder);
      return false;
    }
    const QString name = folder.fileName();
    const QString kind = KindOf(folder);
    const QString question =
        QString::fromUtf8("既に%1 %2が存在します。\n\n%3 %4に上書きしてもよろしいですか?")
            .arg(name, kind, name, kind);
    if (ShowMessageBox(owner, question, QString(), MessageIcon::kQuestion,
                       MessageButtons::kYesNo) != MessageResult::kYes) {
      return false;
    }
  }
  // An existing folder is fine; a file of that name is not.
  if (!QDir().mkpath(m_splitFolder) || !QFileInfo(m_splitFolder).isDir()) {
    return false;
  }
  m_output = QDir(m_splitFolder).filePath(m_splitTitle);
  return true;
}

bool CPsConvertJob::StartPsToTs(const QString& folder, QWidget* owner) {
  // IsRunning comes first for its side effect too: it joins an ended worker, and assigning a new
  // thread to a joinable m_worker would end the program.
  if (IsRunning() || !ChooseSource(folder, owner) || !ChooseTarget(owner)) {
    return false;
  }
  return StartWorker(Work::kPsToTs);
}

bool CPsConvertJob::StartSplit(const QString& folder, QWidget* owner) {
  if (IsRunning() || !ChooseSource(folder, owner) || !SettleSplitFolder(owner)) {
    return false;
  }
  return StartWorker(Work::kSplit);
}

bool CPsConvertJob::StartWorker(Work work) {
  m_job.m_input = LocalPath(m_input);
  m_job.m_output = LocalPath(m_output);
  m_job.m_videoEs.clear();
  m_job.m_audioEs.clear();
  m_job.m_extract = 0;
  m_job.m_verbose = 0;
  m_job.m_spare = 0;
  m_job.m_result.store(0);
  // Lowered before the thread exists: a flag left raised by the previous run would make IsRunning
  // block in join.
  m_done.store(false);
  try {
    m_worker = std::thread([this, work] {
      const int result =
          work == Work::kPsToTs
              ? PsToTsMux(m_job.m_input.c_str(), m_job.m_output.c_str(), m_job.m_videoEs.c_str(),
                          m_job.m_audioEs.c_str(), m_job.m_extract, m_job.m_verbose)
              : MpgSplitter(m_job.m_input.c_str(), m_job.m_output.c_str(), m_job.m_verbose, 0);
      // The result goes in before the flag, so whoever sees m_done raised also reads this run's
      // result.
      m_job.m_result.store(result);
      m_done.store(true);
    });
  } catch (const std::system_error&) {
    // No thread was started, so m_worker stays unjoinable and IsRunning answers false.
    m_done.store(true);
    return false;
  }
  return true;
}

bool CPsConvertJob::IsRunning() {
  if (!m_worker.joinable()) {
    return false;
  }
  if (!m_done.load()) {
    return true;
  }
  m_worker.join();
  return false;
}
