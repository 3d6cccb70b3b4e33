#include "file_info_dlg.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "catalogue_entry.h"
#include "read_recording_picture.h"
#include "thumbnail_entry.h"

namespace {
constexpr int kTimerPeriodMs = 10;
constexpr int kRepaintPeriodMs = 250;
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
  layout->addWidget(m_text);
  layout->addWidget(m_progress);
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
  m_progress->setRange(0, m_count);
  m_progress->setValue(0);
  m_timer.start();
  return QDialog::exec();
}

void CFileInfoDlg::OnTimer() {
  if (!isVisible()) {
    return;
  }
  m_timer.stop();
  // The whole run happens inside this one timer event: the dialog takes no input meanwhile. Its
  // progress is repainted a few times a second so that drawing costs the run next to nothing.
  QElapsedTimer since_paint;
  since_paint.start();
  for (int i = 0; i < m_count; ++i) {
    const int n = m_progress->value() + 1;
    m_text->setText(ProgressText(m_count, n));
    m_thumbnails[i].m_title = m_catalogue[i].m_title;
    ReadRecordingPicture(m_link, m_thumbnails[i].m_title, &m_thumbnails[i], m_buffers);
    m_progress->setValue(n);
    if (since_paint.elapsed() >= kRepaintPeriodMs) {
      m_text->repaint();
      m_progress->repaint();
      since_paint.restart();
    }
  }
  accept();
}
