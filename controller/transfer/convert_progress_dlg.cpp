/*
 * Runs one conversion in the background and polls it from the dialog's event loop. exec resets the
 * shared progress value, StartConversion picks the runner or the job by mode and starts the timer
 * that belongs to it, and that timer's handler draws the progress until the work has ended, then
 * reports the outcome and closes the dialog. m_converting is true from the successful start to
 * that end and blocks every way of closing in between.
 */
#include "convert_progress_dlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>

#include "convert_state.h"
#include "message_box.h"

namespace {

// One step is 0.1 %, the same resolution as the one decimal of PercentText.
constexpr int kProgressRange = 1000;
constexpr auto kTimerPeriod = std::chrono::milliseconds(100);

}  // namespace

CConvertProgressDlg::CConvertProgressDlg(QWidget* parent)
    : QDialog(parent), m_startFolder(QDir::homePath()) {
  setObjectName(QStringLiteral("CConvertProgressDlg"));
  setWindowTitle(QString::fromUtf8("ﾌｧｲﾙ変換中"));
  auto* layout = new QVBoxLayout(this);
  m_progress = new QProgressBar(this);
  m_progress->setObjectName(QStringLiteral("1048"));
  m_progress->setRange(0, kProgressRange);
  m_progress->setValue(0);
  m_progress->setTextVisible(false);
  m_progress->setMinimumWidth(320);
  layout->addWidget(m_progress);
  m_text = new QLabel(this);
  m_text->setObjectName(QStringLiteral("1049"));
  layout->addWidget(m_text);
  auto* bottom = new QHBoxLayout;
  m_autoClose =
      new QCheckBox(QString::fromUtf8("変換が正常終了したら，このﾀﾞｲｱﾛｸﾞ ﾎﾞｯｸｽを閉じる"), this);
  m_autoClose->setObjectName(QStringLiteral("1186"));
  bottom->addWidget(m_autoClose, 1);
  m_cancel = new QPushButton(QString::fromUtf8("中断"), this);
  m_cancel->setObjectName(QStringLiteral("2"));
  m_cancel->setEnabled(false);
  m_cancel->setVisible(false);
  bottom->addWidget(m_cancel);
  layout->addLayout(bottom);
  // Only the periods are set here. StartConversion starts one timer after its worker has started,
  // so no handler can take an idle worker for a finished one.
  m_ts2psTimer.setInterval(kTimerPeriod);
  m_jobTimer.setInterval(kTimerPeriod);
  connect(&m_ts2psTimer, &QTimer::timeout, this, &CConvertProgressDlg::OnTs2psTimer);
  connect(&m_jobTimer, &QTimer::timeout, this, &CConvertProgressDlg::OnJobTimer);
}

CConvertProgressDlg::~CConvertProgressDlg() = default;

void CConvertProgressDlg::SetAutoClose(bool on) {
  m_autoClose->setChecked(on);
}

bool CConvertProgressDlg::AutoClose() const {
  return m_autoClose->isChecked();
}

bool CConvertProgressDlg::StartConversion() {
  switch (m_mode) {
    case static_cast<int>(ConvertDlgMode::kTs2ps):
      // Start is not reached when the choice of files is refused.
      if (!m_runner.ChooseFiles(m_startFolder, this) || !m_runner.Start(0, 1)) {
        return false;
      }
      m_ts2psOutput = m_runner.Output();
      m_ts2psTimer.start();
      return true;
    case static_cast<int>(ConvertDlgMode::kPsToTs):
    case static_cast<int>(ConvertDlgMode::kSplit): {
      const bool started = m_mode == static_cast<int>(ConvertDlgMode::kPsToTs)
                               ? m_job.StartPsToTs(m_startFolder, this)
                               : m_job.StartSplit(m_startFolder, this);
      if (!started) {
        return false;
      }
      m_jobTimer.start();
      return true;
    }
    // m_mode is a plain int, so SetMode can bring in a value outside the enum; exec then returns
    // Rejected.
    default:
      return false;
  }
}

int CConvertProgressDlg::exec() {
  m_progress->setValue(0);
  // Must come before the start: later it would overwrite the progress of the running worker, and
  // without it the first tick could show the end value of the previous run.
  ResetConvertProgress();
  m_text->setText(QString::fromUtf8("0% 完了"));
  SetConvertInputComplete(1);
  if (!StartConversion()) {
    // The event loop is never entered on this path, so the result is set by hand to keep result()
    // in step with the return value.
    setResult(QDialog::Rejected);
    return QDialog::Rejected;
  }
  // Timers fire only from the event loop entered next, so no tick can come before this flag is
  // set.
  m_converting = true;
  return QDialog::exec();
}

int CConvertProgressDlg::BarPosition(double progress) {
  // Truncation keeps the bar below full until the work is complete: 0.9999 gives 999. The limits
  // are applied to the double, since casting one too large for int is undefined; 1.25 gives 1000.
  const double position = std::trunc(progress * kProgressRange);
  return position <= 0                ? 0
         : position >= kProgressRange ? kProgressRange
                                      : static_cast<int>(position);
}

QString CConvertProgressDlg::PercentText(double percent) {
  return QString::asprintf("%5.1f%% ", percent) + QString::fromUtf8("完了");
}

void CConvertProgressDlg::ShowProgress() {
  // Read once, so that the bar and the text agree even if the worker moves on.
  const double progress = ConvertProgress.load();
  m_progress->setValue(BarPosition(progress));
  m_text->setText(PercentText(progress * 100.0));
}

void CConvertProgressDlg::OnTs2psTimer() {
  if (!m_runner.IsFinished()) {
    ShowProgress();
    return;
  }
  m_progress->setValue(0);
  m_runner.CloseHandleSlot();
  // Stopped before any report: a message box that runs its own event loop would let further ticks
  // in, and each would report again.
  m_ts2psTimer.stop();
  m_converting = false;
  if (m_runner.Result() != 0) {
    ReportFailure();
    return;
  }
  ReportSuccess();
  // The same runner starts the player, so its handle slot is closed a second time. A failed launch
  // does not change the result, as the conversion itself succeeded.
  if (m_runner.LaunchPlayer(m_ts2psOutput, m_playerPath)) {
    m_runner.CloseHandleSlot();
  }
  accept();
}

void CConvertProgressDlg::OnJobTimer() {
  if (m_job.IsRunning()) {
    ShowProgress();
    return;
  }
  m_progress->setValue(kProgressRange);
  m_text->setText(PercentText(100.0));
  m_jobTimer.stop();
  m_converting = false;
  if (m_job.Result() != 0) {
    ReportFailure();
    return;
  }
  ReportSuccess();
  accept();
}

void CConvertProgressDlg::ReportFailure() {
  m_text->setText(QString::fromUtf8("エラー"));
  ShowMessageBox(this, QString::fromUtf8("変換中エラーが発生しました"),
                 QString::fromUtf8("変換エラー"), MessageIcon::kStop);
  // Calls the base directly; both callers have already cleared m_converting.
  QDialog::reject();
}

void CConvertProgressDlg::ReportSuccess() {
  // The box is read at the end, so ticking it during the conversion still counts.
  if (!AutoClose()) {
    ShowMessageBox(this, QString::fromUtf8("変換が完了しました"), QString::fromUtf8("変換完了"),
                   MessageIcon::kInformation);
  }
}

void CConvertProgressDlg::reject() {
  // Escape and the close box end nothing while the worker writes; the dialog closes by itself.
  if (m_converting) {
    return;
  }
  QDialog::reject();
}

void CConvertProgressDlg::closeEvent(QCloseEvent* event) {
  if (m_converting) {
    event->ignore();
    return;
  }
  // The base handler goes on to reject(), which lets the call through now that m_converting is
  // false.
  QDialog::closeEvent(event);
}
