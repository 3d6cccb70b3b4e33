/*
 * Keeps its own copy of one picture and has a child control show it, resized with the dialog to
 * stay five pixels inside each edge.
 */
#include "screen_up_dlg.h"

#include <QResizeEvent>

#include "dib_static.h"

CScreenUpDlg::CScreenUpDlg(const DibImage& picture, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Screen Up"));
  setSizeGripEnabled(true);
  picture.CopyTo(m_picture);
  m_static = new CDibStatic(this);
  m_static->setObjectName(QStringLiteral("1045"));
  m_static->SetImage(&m_picture);
  // Three times the picture plus both margins, but at least 360 x 270: 120 x 90 opens at 370 x
  // 280.
  resize(std::max(360, m_picture.Width() * 3 + 10), std::max(270, m_picture.Height() * 3 + 10));
}

CScreenUpDlg::~CScreenUpDlg() = default;

int CScreenUpDlg::exec() {
  if (!m_picture.IsValid()) {
    setResult(QDialog::Rejected);
    return QDialog::Rejected;
  }
  m_picture.SetStretch(true);
  return QDialog::exec();
}

void CScreenUpDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  m_static->setGeometry(5, 5, std::max(0, width() - 10), std::max(0, height() - 10));
  m_static->update();
}
