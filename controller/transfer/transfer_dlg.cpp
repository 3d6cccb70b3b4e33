/*
 * Runs a list of transfers one after another in a modal dialog, driven by timers while the link's
 * worker moves the data. exec resets the totals and starts the start timer; StartNextItem launches
 * an item, OnPollTimer shows progress until the worker has a result, and FinishItem books it and
 * goes on to the next, until FinishAll enables OK. A received file may be converted while it still
 * grows, and then the item ends only when the converter has ended too. m_current, m_doneKib and
 * m_movedKib carry the position between these steps, so exactly one step may advance them per
 * item.
 */
#include "transfer_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "catalogue_entry.h"
#include "convert_state.h"
#include "cp932.h"
#include "display_format.h"
#include "recorder_link.h"
#include "resource_ids.h"
#include "string_table.h"
#include "ts2ps_runner.h"

namespace {

constexpr int kStartPeriodMs = 10;   // timer 101: the first file starts once the dialog shows
constexpr int kPollPeriodMs = 500;   // timer 100: the worker's progress
constexpr int kEndWatchMs = 20;      // the worker's end, seen sooner than the next poll
constexpr int kFinishPeriodMs = 1;   // the converter's end after a file
constexpr int kCancelStepMs = 10;    // the worker's end after an abort
constexpr int kFileAppearMs = 2000;  // longest wait for a receive to create its file
constexpr int kFullSteps = 60;
// Reported for a file skipped because a locked recording has its name; it is set here and does not
// come from the link.
constexpr int kLockedCode = -9;

// String ids of the dialog's texts.
constexpr int kStrSendCaption = 28717;
constexpr int kStrReceiveCaption = 28718;
constexpr int kStrReceiving = 28698;
constexpr int kStrSending = 28699;
constexpr int kStrReceiveDone = 28700;
constexpr int kStrSendDone = 28701;

const char* const kCalculating = "完了までの残り時間を計算中です.";
const char* const kRemainingPrefix = "完了まで 残り時間：約 ";
const char* const kNoneRemaining = "完了まで 残り時間：約 0秒";

std::string LocalPath(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

QLabel* NamedLabel(const char* id, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(id));
  return label;
}

QProgressBar* NamedBar(const char* id, QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  bar->setObjectName(QString::fromLatin1(id));
  bar->setTextVisible(false);
  bar->setRange(0, kFullSteps);
  bar->setValue(0);
  return bar;
}

// Sizes are 64-bit but a progress bar takes int, so values are held between 0 and INT_MAX instead
// of wrapping.
int BarValue(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, 0, INT_MAX));
}

}  // namespace

CTransferDlg::CTransferDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CTransferDlg"));
  setWindowTitle(LoadTaviString(kStrReceiveCaption));
  auto* layout = new QVBoxLayout(this);
  m_status = NamedLabel("1035", this);
  m_status->setMinimumWidth(380);
  layout->addWidget(m_status);
  m_fileName = NamedLabel("1036", this);
  layout->addWidget(m_fileName);
  m_fileBar = NamedBar("1037", this);
  layout->addWidget(m_fileBar);
  auto* file_row = new QHBoxLayout;
  m_filePercent = NamedLabel("1050", this);
  m_fileRemaining = NamedLabel("1169", this);
  file_row->addWidget(m_filePercent);
  file_row->addStretch(1);
  file_row->addWidget(m_fileRemaining);
  layout->addLayout(file_row);
  m_totalBar = NamedBar("1038", this);
  layout->addWidget(m_totalBar);
  auto* total_row = new QHBoxLayout;
  m_totalPercent = NamedLabel("1051", this);
  m_totalRemaining = NamedLabel("1170", this);
  total_row->addWidget(m_totalPercent);
  total_row->addStretch(1);
  total_row->addWidget(m_totalRemaining);
  layout->addLayout(total_row);
  m_failure = NamedLabel("Failure", this);
  m_failure->setWordWrap(true);
  m_failure->setTextFormat(Qt::PlainText);
  m_failure->hide();
  layout->addWidget(m_failure);
  m_autoClose =
      new QCheckBox(QString::fromUtf8("転送が正常終了したら，このﾀﾞｲｱﾛｸﾞ ﾎﾞｯｸｽを閉じる"), this);
  m_autoClose->setObjectName(QStringLiteral("1184"));
  layout->addWidget(m_autoClose);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  m_ok = new QPushButton(QStringLiteral("OK"), this);
  m_ok->setObjectName(QStringLiteral("1"));
  m_abort = new QPushButton(QString::fromUtf8("中断"), this);
  m_abort->setObjectName(QStringLiteral("2"));
  // Enter must not end the dialog before its OK is enabled.
  m_ok->setAutoDefault(false);
  m_abort->setAutoDefault(false);
  buttons->addWidget(m_ok);
  buttons->addWidget(m_abort);
  layout->addLayout(buttons);
  connect(m_ok, &QPushButton::clicked, this, &CTransferDlg::accept);
  connect(m_abort, &QPushButton::clicked, this, &CTransferDlg::reject);

  m_startTimer.setInterval(kStartPeriodMs);
  m_pollTimer.setInterval(kPollPeriodMs);
  m_endTimer.setInterval(kEndWatchMs);
  m_finishTimer.setInterval(kFinishPeriodMs);
  m_finishTimer.setTimerType(Qt::PreciseTimer);
  connect(&m_startTimer, &QTimer::timeout, this, &CTransferDlg::OnStartTimer);
  connect(&m_pollTimer, &QTimer::timeout, this, &CTransferDlg::OnPollTimer);
  // Checks often but acts only at the end: the worker's result is picked up after about 20 ms
  // instead of up to 500. OnPollTimer stops both timers then, so the end is handled once.
  connect(&m_endTimer, &QTimer::timeout, this, [this] {
    if (m_link->WorkerResult() != -1) {
      OnPollTimer();
    }
  });
  connect(&m_finishTimer, &QTimer::timeout, this, &CTransferDlg::OnFinishTimer);
}

CTransferDlg::~CTransferDlg() {
  // exec ends only after the worker; a dialog destroyed otherwise still never leaves it running.
  if (m_link != nullptr && m_link->IsWorkerRunning()) {
    m_link->SetAbortRequest(true);
    m_link->WaitForWorker();
  }
  if (m_runner) {
    // Tells a converter that is waiting for more input that none will come, so that it can end.
    SetConvertInputComplete(1);
  }
}

void CTransferDlg::SetAutoClose(bool auto_close) {
  m_autoClose->setChecked(auto_close);
}

bool CTransferDlg::AutoClose() const {
  return m_autoClose->isChecked();
}

// --- Texts and numbers ---

int CTransferDlg::FileBarSteps(TransferDirection direction, std::uint32_t duration) {
  // A short receive gets one step per unit of duration: 30 gives 30 steps. A duration of 0 or from
  // 60 up, and a send of whatever duration, gives 60.
  if (direction == TransferDirection::kReceive && duration >= 1 && duration <= 59) {
    return static_cast<int>(duration);
  }
  return kFullSteps;
}

QString CTransferDlg::PercentText(double percent) {
  // The number is padded to five characters, so 7.5 and 100.0 take the same number of characters.
  return QString::asprintf("%5.1lf%% 完了", percent);
}

QString CTransferDlg::RemainingText(std::int64_t seconds) {
  // A negative value means that no estimate is possible yet, as the two functions below report
  // with -1.
  if (seconds < 0) {
    return QString::fromUtf8(kCalculating);
  }
  return QString::fromUtf8(kRemainingPrefix) + QString::fromStdString(FormatRemainingTime(seconds));
}

// Estimates the whole time from the part done and subtracts the time gone. At 250 per mille after
// 10 s: 100 * 10 / 25 = 40 s in all, so 30 s remain. Without progress there is nothing to divide
// by, and the result is -1.
std::int64_t CTransferDlg::FileRemaining(int per_mille, std::int64_t elapsed_ms) {
  if (per_mille <= 0) {
    return -1;
  }
  const double elapsed = static_cast<double>(elapsed_ms) / 1000.0;
  return static_cast<std::int64_t>(std::trunc(100.0 * elapsed / (per_mille * 0.1))) -
         static_cast<std::int64_t>(std::trunc(elapsed));
}

// Applies the speed so far to what is left. done_kib counts skipped and failed items in full,
// moved_kib only what was really transferred, so a skipped file does not make the link look
// faster. With total 1000, done 300, current 100, moved 200 and 30 s elapsed: 600 * 30 / 300 = 60
// s.
std::int64_t CTransferDlg::TotalRemaining(std::int64_t total_kib, std::int64_t done_kib,
                                          std::int64_t current_kib, std::int64_t moved_kib,
                                          std::int64_t elapsed_ms) {
  const std::int64_t moved = moved_kib + current_kib;
  if (moved <= 0) {
    return -1;
  }
  const double elapsed = static_cast<double>(elapsed_ms) / 1000.0;
  return static_cast<std::int64_t>(
      std::trunc(static_cast<double>(total_kib - done_kib - current_kib) * elapsed /
                 static_cast<double>(moved)));
}

// --- Running ---

int CTransferDlg::exec() {
  const bool send = m_direction == TransferDirection::kSend;
  m_succeeded.clear();
  m_failed.clear();
  // A send needs a catalogue with a valid count, since StartNextItem looks there for recordings of
  // the same name; a count of 0 is valid and simply matches nothing.
  if (m_link == nullptr || m_catalogue == nullptr || (send && m_catalogueCount < 0)) {
    CancelTransfer();
    setResult(QDialog::Rejected);
    return QDialog::Rejected;
  }
  m_totalKib = 0;
  for (const TransferItem& item : m_items) {
    m_totalKib += item.m_sizeKib;
  }
  m_doneKib = 0;
  m_movedKib = 0;
  m_current = 0;
  setWindowTitle(LoadTaviString(send ? kStrSendCaption : kStrReceiveCaption));
  m_ok->setEnabled(false);
  // Abort is offered only with the newer protocol; otherwise the button stays disabled for the
  // run.
  m_abort->setEnabled(m_newerProtocol);
  m_totalBar->setRange(0, BarValue(m_totalKib));
  m_totalBar->setValue(0);
  m_failure->clear();
  m_failure->hide();
  m_state = State::kStarting;
  // The transfer starts from a timer because QDialog::exec shows the dialog and then blocks here
  // in its event loop.
  m_startTimer.start();
  return QDialog::exec();
}

void CTransferDlg::OnStartTimer() {
  // The timer repeats, so a tick that comes before the dialog is visible just waits for the next
  // one.
  if (!isVisible()) {
    return;
  }
  m_startTimer.stop();
  StartNextItem();
}

void CTransferDlg::StartNextItem() {
  const bool send = m_direction == TransferDirection::kSend;
  // Loops over the items that fail before their transfer begins; it leaves the loop with an item
  // to start or returns at the end of the list. An empty list finishes at once.
  for (;;) {
    if (m_current == 0) {
      m_runStart.start();
    }
    if (m_current >= m_items.size()) {
      FinishAll();
      return;
    }
    const TransferItem& item = m_items[m_current];
    if (!send) {
      break;
    }
    // A recording of the same name: a locked one is kept and the file skipped, an unlocked one
    // is deleted so that the file replaces it.
    const CatalogueEntry* same = nullptr;
    for (int i = 0; i < m_catalogueCount; ++i) {
      // Both sides are CP932 bytes, so the names are compared exactly, including the case of
      // letters.
      if (m_catalogue[i].m_title == item.m_remoteName) {
        same = &m_catalogue[i];
        break;
      }
    }
    if (same == nullptr) {
      break;
    }
    if (same->m_locked != 0) {
      AddFailed(item, kLockedCode,
                QString::fromStdString(Cp932ToUtf8(item.m_remoteName)) +
                    LoadTaviString(res::kStrNameLocked));
    } else if (m_link->DeleteFile(item.m_remoteName) != 0) {
      const CRecorderFiles::ErrorState error = m_link->ErrorSnapshot();
      AddFailed(item, error.m_code, QString::fromStdString(error.m_text).trimmed());
    } else {
      break;
    }
    // A skipped item counts as done, so the total bar can still reach its end, but not as moved,
    // which keeps it out of the speed.
    m_doneKib += item.m_sizeKib;
    ShowTotal(0);
    ++m_current;
  }

  const TransferItem& item = m_items[m_current];
  m_converting = !send && item.m_convert != 0;
  if (m_converting) {
    // Cleared before the converter starts; otherwise it could take the present end of the growing
    // file for the real one.
    SetConvertInputComplete(0);
    if (!m_runner) {
      m_runner = std::make_unique<CTs2psRunner>();
    }
    m_runner->SetInput(item.m_localPath);
    m_runner->SetOutput(MpgPathOf(item.m_localPath));
  }

  m_status->setText(LoadTaviString(send ? kStrSending : kStrReceiving) +
                    QStringLiteral("(%1/%2)").arg(m_current + 1).arg(m_items.size()));
  m_fileSteps = FileBarSteps(m_direction, item.m_duration);
  m_fileBar->setRange(0, m_fileSteps);
  m_fileBar->setValue(0);
  m_fileName->setText(QFileInfo(item.m_localPath).fileName());
  m_filePercent->setText(PercentText(0.0));
  m_fileRemaining->setText(RemainingText(-1));

  m_fileStart.start();
  m_state = State::kRunning;
  const std::string path = LocalPath(item.m_localPath);
  const std::int32_t started = send ? m_link->SendFile(path, item.m_remoteName)
                                    : m_link->ReceiveFile(path, item.m_sizeKib, item.m_remoteName);
  if (m_converting) {
    // The converter opens the file the receive creates first thing on its thread.
    if (started == 0) {
      QElapsedTimer waited;
      waited.start();
      // Waits in steps of 1 ms until the file exists, the worker has stopped or 2 s have passed,
      // whichever comes first.
      while (!QFileInfo::exists(item.m_localPath) && m_link->IsWorkerRunning() &&
             waited.elapsed() < kFileAppearMs) {
        QThread::msleep(1);
      }
    }
    if (started != 0 || !QFileInfo::exists(item.m_localPath) || !m_runner->Start(0, 0)) {
      // Without a running converter, the receive carries on alone, and FinishItem must not ask the
      // runner for a result.
      m_converting = false;
      SetConvertInputComplete(1);
    }
  }
  m_pollTimer.start();
  m_endTimer.start();
}

void CTransferDlg::OnPollTimer() {
  // -1 stands for a worker that is still busy; other values are its final result, with 0 for
  // success.
  if (m_link->WorkerResult() == -1) {
    const int per_mille = static_cast<int>(std::max(0.0, m_link->TransferProgress()));
    // With 60 steps, 250 per mille gives 60 * 250 / 1000 = 15. The product is formed in 64 bits
    // and clamped to the bar's range.
    m_fileBar->setValue(static_cast<int>(
        std::clamp<std::int64_t>(std::int64_t{m_fileSteps} * per_mille / 1000, 0, m_fileSteps)));
    m_filePercent->setText(PercentText(per_mille * 0.1));
    m_fileRemaining->setText(RemainingText(FileRemaining(per_mille, m_fileStart.elapsed())));
    // Bytes become KiB, plus one for the part begun. The value is thus at least 1 for a count from
    // 0 up, and TotalRemaining has a divisor from the first poll on.
    const std::int64_t current_kib = m_link->Done() / 1024 + 1;
    ShowTotal(current_kib);
    m_totalRemaining->setText(RemainingText(
        TotalRemaining(m_totalKib, m_doneKib, current_kib, m_movedKib, m_runStart.elapsed())));
    if (m_converting) {
      // A converter that waits for the file to grow need not sleep out its wait.
      NotifyConvertInputGrown();
    }
    return;
  }
  // Both timers stop before the item is finished, so that neither can report the same end again.
  m_pollTimer.stop();
  m_endTimer.stop();
  m_fileBar->setValue(m_fileSteps);
  m_filePercent->setText(PercentText(100.0));
  m_fileRemaining->setText(QString::fromUtf8(kNoneRemaining));
  // Only now is the end of the file final; a converter that has caught up may stop waiting for
  // more.
  SetConvertInputComplete(1);
  if (m_converting && m_runner->IsRunning()) {
    // The converter still has input to work through, so the finish timer takes over and the window
    // keeps responding meanwhile.
    m_state = State::kFinishing;
    m_finishTimer.start();
    return;
  }
  FinishItem();
}

void CTransferDlg::OnFinishTimer() {
  if (m_runner && m_runner->IsRunning()) {
    return;
  }
  m_finishTimer.stop();
  FinishItem();
}

void CTransferDlg::FinishItem() {
  // Runs once per item, after both worker and converter have ended. The result and the error are
  // read before StartNextItem puts the link to work again.
  const TransferItem& item = m_items[m_current];
  const std::int32_t result = m_link->WorkerResult();
  m_doneKib += item.m_sizeKib;
  ShowTotal(0);
  if (result != 0) {
    const CRecorderFiles::ErrorState error = m_link->ErrorSnapshot();
    QString why = QString::fromStdString(error.m_text).trimmed();
    if (why.isEmpty()) {
      why = QString::fromUtf8(m_direction == TransferDirection::kSend
                                  ? "タビボへ送信できませんでした."
                                  : "タビボから受信できませんでした.");
    }
    AddFailed(item, error.m_code, why);
    // A failed item adds only what it moved before failing, so the speed estimate stays true to
    // the time spent.
    m_movedKib += m_link->Done() / 1024 + 1;
  } else {
    m_succeeded.push_back(item);
    m_movedKib += item.m_sizeKib;
  }
  if (m_converting) {
    m_converting = false;
    m_runner->CloseHandleSlot();
    // A conversion error counts only if the file arrived. The item stays among the succeeded ones,
    // but the visible message keeps the dialog from closing by itself.
    if (result == 0 && m_runner->Result() != 0) {
      // The file arrived; only its conversion failed, which the user must still learn of.
      const QString line = QFileInfo(MpgPathOf(item.m_localPath)).fileName() +
                           QString::fromUtf8(": 変換中エラーが発生しました");
      m_failure->setText(m_failure->text().isEmpty() ? line : m_failure->text() + u'\n' + line);
      m_failure->show();
    }
  }
  ++m_current;
  StartNextItem();
}

void CTransferDlg::FinishAll() {
  m_state = State::kDone;
  m_ok->setEnabled(true);
  m_ok->setDefault(true);
  m_ok->setFocus();
  m_abort->setEnabled(false);
  // Set to the maximum directly, because rounding or sizes clamped to the int range need not end
  // there.
  m_totalBar->setValue(m_totalBar->maximum());
  m_totalPercent->setText(PercentText(100.0));
  m_totalRemaining->setText(QString::fromUtf8(kNoneRemaining));
  m_status->setText(
      LoadTaviString(m_direction == TransferDirection::kSend ? kStrSendDone : kStrReceiveDone));
  // Only a run that went through closes by itself: a failure stays on the screen until read.
  if (m_autoClose->isChecked() && m_failed.empty() && m_failure->isHidden()) {
    accept();
  }
}

void CTransferDlg::AddFailed(const TransferItem& item, int code, const QString& why) {
  TransferItem failed = item;
  // In the failed list, m_convert carries the error code instead of the conversion flag.
  failed.m_convert = code;
  failed.m_failure = why;
  m_failed.push_back(failed);
  const QString line = QFileInfo(item.m_localPath).fileName() + QStringLiteral(": ") + why;
  m_failure->setText(m_failure->text().isEmpty() ? line : m_failure->text() + u'\n' + line);
  m_failure->show();
}

void CTransferDlg::ShowTotal(std::int64_t current_kib) {
  // The extra KiB added in OnPollTimer, or a file larger than announced, must not push the
  // position past the total.
  const std::int64_t position = std::min(m_doneKib + current_kib, m_totalKib);
  m_totalBar->setValue(BarValue(position));
  const double percent =
      m_totalKib > 0 ? static_cast<double>(position) / static_cast<double>(m_totalKib) * 100.0
                     : 100.0;
  m_totalPercent->setText(PercentText(percent));
}

// --- Cancel ---

void CTransferDlg::reject() {
  if (m_state == State::kIdle && !isVisible()) {
    QDialog::reject();
    return;
  }
  // Cancelling first means the dialog closes only after worker and converter have ended.
  CancelTransfer();
  QDialog::reject();
}

// Blocks until done() is true while the window still repaints. User input is held back, so a
// second click on the abort button cannot enter reject again during the wait.
template <typename Done>
void CTransferDlg::WaitPainting(Done done, int step_ms) {
  while (!done()) {
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QThread::msleep(static_cast<unsigned long>(step_ms));
  }
}

void CTransferDlg::CancelTransfer() {
  if (m_state == State::kIdle && m_link == nullptr) {
    return;
  }
  const State was = m_state;
  m_state = State::kIdle;
  // The timers stop before the waits below: those process events, and a tick could otherwise
  // finish the item and start the next one.
  m_startTimer.stop();
  m_pollTimer.stop();
  m_endTimer.stop();
  m_finishTimer.stop();
  if (m_link != nullptr) {
    m_link->SetAbortRequest(true);
  }
  // Set before both waits, since a converter waiting for input would not end by itself. An item
  // interrupted here enters neither the succeeded nor the failed list.
  SetConvertInputComplete(1);
  if (m_link != nullptr) {
    WaitPainting([this] { return m_link->WorkerResult() != -1; }, kCancelStepMs);
  }
  // The converter ends at the current end of the file; it must not go on writing after the
  // dialog has gone.
  if (m_runner) {
    WaitPainting([this] { return !m_runner->IsRunning(); }, kCancelStepMs);
    m_runner->CloseHandleSlot();
  }
  m_converting = false;
  // A finished run stays marked as done, even when the dialog is then closed through reject.
  m_state = was == State::kDone ? State::kDone : State::kIdle;
}
