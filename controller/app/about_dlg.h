#pragma once
// "TaviCtrlのﾊﾞｰｼﾞｮﾝ情報": the icon, the product line and the legal-notice line.

#include <QDialog>

class QLabel;

class CAboutDlg final : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
  QString ProductLine() const;
  QString LegalLine() const;

 private:
  QLabel* m_product;  // control 1030
  QLabel* m_legal;    // control 1031
};
