#pragma once
// "Screen Up": a resizable dialog that shows one thumbnail stretched over its picture control.

#include <QDialog>

#include "dib_image.h"

class CDibStatic;

class CScreenUpDlg final : public QDialog {
  Q_OBJECT

 public:
  // Copies the picture.
  explicit CScreenUpDlg(const DibImage& picture, QWidget* parent = nullptr);
  ~CScreenUpDlg() override;
  // Closes at once (Rejected) when the picture is not valid.
  int exec() override;
  CDibStatic* Picture() const { return m_static; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  DibImage m_picture;
  CDibStatic* m_static;  // control 1045
};
