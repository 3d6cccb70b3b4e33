#pragma once
// The DATA bar: the details of the recording under the mouse in the thumbnail view, else of the
// selected one. Docks left or right only.

#include <QDockWidget>

#include "tavi_ctrl_doc.h"

class QPlainTextEdit;

class CDataBar final : public QDockWidget, public CDocObserver {
  Q_OBJECT

 public:
  CDataBar(CTaviCtrlDoc* doc, QWidget* parent = nullptr);
  void OnDocUpdate(UpdateHint hint) override;
  QString Text() const;
  int LastShown() const { return m_lastShown; }

  // The details text of the recording at index ("" for an index outside the catalogue).
  static QString DetailsText(const CTaviCtrlDoc& doc, int index);

 private:
  void Show(bool forced);
  void Blank();

  CTaviCtrlDoc* m_doc;
  QPlainTextEdit* m_edit;  // control 1000
  QString m_text;
  int m_lastShown = -1;
};
