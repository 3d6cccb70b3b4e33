#include "file_info_dlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "catalogue_entry.h"
#include "read_recording_picture.h"
#include "thumbnail_entry.h"

namespace {
constexpr int kTimerPeriodMs = 10;
}  // namespace

CFileInfoDlg::CFileInfoDlg(CRecorderLink* link, int count, CatalogueEntry* catalogue,
                           ThumbnailEntry* thumbnails, QWidget* parent)
    : QDialog(parent),
      m_link(link),
      m_count(count),
      m_catalogue(catalogue),
      m_thumbnails(thumbnails) {
  setWindowTitle(QString::fromUtf8("ファイル情報 取得中"));
  setObjectName(QStringLiteral("CFileInfoDlg"));
  auto* layout = new QVBoxLayout(this);
  m_text = new QLabel(this);
  m_text->setObjectName(QStringLiteral("1046"));
  m_text->setMinimumWidth(380);
  m_progress = new QProgressBar(this);
  m_progress->setObjectName(QStringLiteral("1047"));
  m_progress->setTextVisible(false);
  auto* buttons = new QDialogButtonBox(this);
  m_stop = buttons->addButton(QString::fromUtf8("中断"), QDialogButtonBox::RejectRole);
  m_stop->setObjectName(QStringLiteral("Stop"));
  connect(buttons, &QDialogButtonBox::rejected, this, &CFileInfoDlg::reject);
  layout->addWidget(m_text);
  layout->addWidget(m_progress);
  layout->addWidget(buttons);
  m_timer.setInterval(kTimerPeriodMs);
  connect(&m_timer, &QTimer::timeout, this, &CFileInfoDlg::OnTimer);
}

QString CFileInfoDlg::ProgressText(int count, int n) {
  return QString::fromUtf8("現在，%1個のファイル中，%2番目のﾌｧｲﾙ情報を取得しています...")
      .arg(count)
      .arg(n);
}

int CFileInfoDlg::exec() {
  if (m_link == nullptr || m_catalogue == nullptr || m_thumbnails == nullptr || m_count < 1) {
    setResult(QDialog::Rejected);
    return QDialog::Rejected;
  }
  m_next = 0;
  m_progress->setRange(0, m_count);
  m_progress->setValue(0);
  m_text->setText(ProgressText(m_count, 1));
  m_timer.setInterval(kTimerPeriodMs);
  m_timer.start();
  return QDialog::exec();
}

void CFileInfoDlg::reject() {
  // Called between two turns only: the recording of the last turn is complete.
  m_timer.stop();
  QDialog::reject();
}

void CFileInfoDlg::OnTimer() {
  if (!isVisible()) {
    return;
  }
  // The first turn waits for the dialog to show; the later ones come as soon as the event
  // loop has painted and handled what came in meanwhile.
  m_timer.setInterval(0);
  const int i = m_next;
  m_thumbnails[i].m_title = m_catalogue[i].m_title;
  ReadRecordingPicture(m_link, m_thumbnails[i].m_title, &m_thumbnails[i], m_buffers);
  m_next = i + 1;
  m_progress->setValue(m_next);
  if (m_next >= m_count) {
    m_timer.stop();
    accept();
    return;
  }
  // The text names the recording that the next turn fetches, while it is being fetched.
  m_text->setText(ProgressText(m_count, m_next + 1));
}
