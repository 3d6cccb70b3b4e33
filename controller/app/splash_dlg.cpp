/*
 * Runs as a modal dialog that ends itself: the constructor shows the picture and starts a timer,
 * and its first tick calls accept(), which makes the caller's exec() return.
 */
#include "splash_dlg.h"

#include <QLabel>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "artwork.h"

CSplashDlg::CSplashDlg(int period_ms, QWidget* parent)
    : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("CSplashDlg"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* picture = new QLabel(this);
  picture->setPixmap(SplashPicture());
  layout->addWidget(picture);
  m_timer = startTimer(period_ms);
}

void CSplashDlg::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_timer) {
    // Qt timers repeat until killed.
    killTimer(m_timer);
    m_timer = 0;
    accept();
  }
}
