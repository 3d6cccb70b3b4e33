/*
 * Shows a modal dialog that has the recorder copy a recording and follows the copy to its end.
 * exec() arms a short timer whose handler sends the copy command once the window is visible; a
 * second timer then polls the status word. A positive status updates the bar and the texts, and
 * any other value leads to Finish, as does a refused start. Finish stops both timers, reports the
 * result and ends the dialog. All of it runs on the window's thread, and m_running keeps the user
 * from closing the dialog meanwhile.
 */
#include "copy_progress_dlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <QVBoxLayout>

#include "cp932.h"
#include "dib_static.h"
#include "display_format.h"
#include "message_box.h"
#include "recorder_link.h"

namespace {

constexpr int kStartPeriodMs = 10;  // timer 600: the copy starts once the dialog shows
constexpr int kPollPeriodMs = 500;  // timer 601: the recorder's progress
constexpr int kPauseAfterStartMs = 100;
constexpr int kFullScale = 1000;  // the progress is per mille

}  // namespace

CCopyProgressDlg::CCopyProgressDlg(CRecorderLink* link, const std::string& source_title,
                                   const std::string& new_title, DibImage* thumbnail,
                                   bool auto_close, QWidget* parent)
    : QDialog(parent),
      m_link(link),
      m_source(source_title),
      m_newTitle(new_title),
      m_thumbnail(thumbnail) {
  setObjectName(QStringLiteral("CCopyProgressDlg"));
  setWindowTitle(QString::fromUtf8("ﾌｧｲﾙ ｺﾋﾟｰ中"));
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  m_picture = new CDibStatic(this);
  m_picture->setFixedSize(160, 120);
  m_picture->SetImage(thumbnail);
  top->addWidget(m_picture);
  auto* text = new QVBoxLayout;
  auto* title = new QLabel(QString::fromStdString(Cp932ToUtf8(source_title)), this);
  title->setObjectName(QStringLiteral("Title"));
  text->addWidget(title);
  auto* note = new QLabel(QString::fromUtf8("タビボがファイルのコピーを行っています。\n\n"
                                            "コピー処理中は，タビボやタビボコントローラの操作は"
                                            "できません。\n\n"
                                            "処理が終了するまでお待ちください。"),
                          this);
  note->setWordWrap(true);
  text->addWidget(note);
  text->addStretch(1);
  top->addLayout(text, 1);
  layout->addLayout(top);

  m_progress = new QProgressBar(this);
  m_progress->setRange(0, kFullScale);
  m_progress->setValue(0);
  m_progress->setTextVisible(false);
  layout->addWidget(m_progress);
  auto* figures = new QHBoxLayout;
  m_percent = new QLabel(PercentText(0), this);
  m_percent->setObjectName(QStringLiteral("Percent"));
  figures->addWidget(m_percent);
  figures->addWidget(new QLabel(QString::fromUtf8("% 完了"), this));
  figures->addStretch(1);
  m_remaining = new QLabel(this);
  m_remaining->setObjectName(QStringLiteral("Remaining"));
  figures->addWidget(m_remaining);
  layout->addLayout(figures);
  m_autoClose =
      new QCheckBox(QString::fromUtf8("ｺﾋﾟｰが正常終了したら，このﾀﾞｲｱﾛｸﾞ ﾎﾞｯｸｽを閉じる"), this);
  m_autoClose->setChecked(auto_close);
  layout->addWidget(m_autoClose);

  // Only the periods are set here. exec() starts the first timer, and the second one starts after
  // the recorder has taken the command.
  m_startTimer.setInterval(kStartPeriodMs);
  m_pollTimer.setInterval(kPollPeriodMs);
  connect(&m_startTimer, &QTimer::timeout, this, &CCopyProgressDlg::OnStartTimer);
  connect(&m_pollTimer, &QTimer::timeout, this, &CCopyProgressDlg::OnPollTimer);
}

bool CCopyProgressDlg::AutoClose() const {
  return m_autoClose->isChecked();
}

QString CCopyProgressDlg::PercentText(int per_mille) {
  // The width of 5 pads with blanks, so the figure keeps its length as it grows: 0 gives "  0.0",
  // 333 gives " 33.3" and 1000 gives "100.0".
  return QString::asprintf("%5.1lf", per_mille / 10.0);
}

QString CCopyProgressDlg::RemainingText(int per_mille, std::int64_t elapsed_ms) {
  // Besides choosing the text, this keeps a zero from reaching the division below.
  if (per_mille <= 0) {
    return QString::fromUtf8("完了時間を計算中です...");
  }
  // e * 100 / (p / 10) = elapsed_ms / p, exact in whole numbers.
  const std::int64_t remaining = elapsed_ms / per_mille - elapsed_ms / 1000;
  // At 250 per mille after 60000 ms the whole copy is put at 240 s, less 60 s elapsed, which
  // leaves 180 s. The result can fall below zero only for a progress above 1000, which OnPollTimer
  // cuts off, or a negative elapsed time.
  if (remaining < 0) {
    return QString::fromUtf8("完了時間を計算中です...");
  }
  return QString::fromUtf8("完了まで 残り時間：約 ") +
         QString::fromStdString(FormatRemainingTime(remaining));
}

int CCopyProgressDlg::exec() {
  if (m_link == nullptr || m_source.empty()) {
    // Sets the stored result too, so that result() agrees with the value returned, as no event
    // loop runs and done() is not called.
    setResult(QDialog::Rejected);
    return QDialog::Rejected;
  }
  m_success = false;
  // Set before the event loop starts, so the dialog cannot be closed in the short time before the
  // copy command goes out either.
  m_running = true;
  m_progress->setValue(0);
  m_startTimer.start();
  return QDialog::exec();
}

// Qt sends Escape and the window's close button here, so ignoring the call blocks both. Finish
// ends the dialog through done(), which does not pass this test.
void CCopyProgressDlg::reject() {
  if (!m_running) {
    QDialog::reject();
  }
}

void CCopyProgressDlg::OnStartTimer() {
  // The timer is left running, so the next tick tries again until the window is on the screen.
  if (!isVisible()) {
    return;
  }
  // Stopped before the command is sent, so the copy is requested once per exec().
  m_startTimer.stop();
  // The clock starts ahead of the command, so the time the command itself takes counts towards the
  // estimate.
  m_started.start();
  const std::int32_t result = m_link->CopyFile(m_source, m_newTitle);
  // A negative status is the recorder's refusal; 1 means the command never reached it.
  if (result < 0 || result == 1) {
    Finish(false);
    return;
  }
  m_pollTimer.start();
  // This holds the window's thread, so no timer is handled during the pause; the first poll is due
  // only after 500 ms anyway.
  QThread::msleep(kPauseAfterStartMs);
}

void CCopyProgressDlg::OnPollTimer() {
  const std::int32_t status = m_link->ReadStatus();
  if (status > 0) {
    // Capped at the bar's maximum: a status of 1200 is shown as 1000, and RemainingText gets no
    // progress above the full scale.
    const int per_mille = static_cast<int>(std::min<std::int32_t>(status, kFullScale));
    m_progress->setValue(per_mille);
    m_percent->setText(PercentText(per_mille));
    m_remaining->setText(RemainingText(per_mille, m_started.elapsed()));
    return;
  }
  // 0: the copy is complete. Below 0: the recorder reported an error, or its status could not
  // be read at all (the recorder is gone); either way no complete copy can be assumed.
  Finish(status == 0);
}

void CCopyProgressDlg::Finish(bool success) {
  // Both timers stop before a message box appears, since a modal box keeps handling events and a
  // further poll could enter Finish a second time.
  m_startTimer.stop();
  m_pollTimer.stop();
  m_success = success;
  if (success) {
    // The closing status is 0, not 1000, so the last poll did not move the bar; it is filled by
    // hand here.
    m_progress->setValue(kFullScale);
    m_percent->setText(QStringLiteral("100.0"));
    if (!m_autoClose->isChecked()) {
      ShowMessageBox(this, QString::fromUtf8("ファイルのコピーが完了しました。"),
                     QString::fromUtf8("ｺﾋﾟｰ 完了"), MessageIcon::kInformation);
    }
  } else {
    // The check box is not consulted for a failure, so this message appears even when the dialog
    // is set to close by itself.
    ShowMessageBox(this, QString::fromUtf8("ファイルのコピーに失敗しました。"),
                   QString::fromUtf8("ｺﾋﾟｰ 失敗"), MessageIcon::kStop);
  }
  // Cleared only after the message has been answered, so until then the dialog under it still
  // refuses to close.
  m_running = false;
  done(success ? QDialog::Accepted : QDialog::Rejected);
}
