#pragma once
// The recording list view: one row per recording in the document's order, with the number,
// lock mark, title, date, duration and bit rate; selection, multi-selection ticks, sorting by a
// column click, context menus, drags out of the window and drops of one .m2t file.

#include "list_view_ex.h"
#include "tavi_ctrl_doc.h"

class CViewHost;

class CTaviListView final : public CListViewEx, public CDocObserver {
  Q_OBJECT

 public:
  CTaviListView(CTaviCtrlDoc* doc, CViewHost* host, QWidget* parent = nullptr);

  void OnDocUpdate(UpdateHint hint) override;
  void SelectAll();  // 32828
  // The catalogue index of a row, or -1.
  int RowAt(const QPoint& viewport_point) const;

  // Cell texts of one recording, as the columns show them.
  static QStringList CellTexts(int index, const CatalogueEntry& record);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Rebuild();
  void AddRows();
  void FitTitleColumn();
  void Reselect();
  void SelectRow(int row);
  void ShowMultiSelection();
  int SelectedRow() const;

  CTaviCtrlDoc* m_doc;
  CViewHost* m_host;
  bool m_dragging = false;
};
