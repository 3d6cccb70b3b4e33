#pragma once
// The free-space bar: the free space on the recorder and how long one can still record at 4, 6
// and 8 Mbps. Docks left or right only.

#include <QDockWidget>

#include "tavi_ctrl_doc.h"

class QPlainTextEdit;

class CFreeSpaceBar final : public QDockWidget, public CDocObserver {
  Q_OBJECT

 public:
  CFreeSpaceBar(CTaviCtrlDoc* doc, QWidget* parent = nullptr);
  void OnDocUpdate(UpdateHint hint) override;
  QString Text() const;

 private:
  void Refresh();

  CTaviCtrlDoc* m_doc;
  QPlainTextEdit* m_edit;  // control 1001
};
