#pragma once
// The captionless splash window shown for three seconds at start-up (timer 700).

#include <QDialog>

class CSplashDlg final : public QDialog {
  Q_OBJECT

 public:
  explicit CSplashDlg(int period_ms = 3000, QWidget* parent = nullptr);

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  int m_timer = 0;
};
