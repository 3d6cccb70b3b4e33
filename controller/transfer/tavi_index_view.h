#pragma once
// The thumbnail view: the recordings as a scrolling grid of pictures with their titles, in one
// of five sizes, with selection, hover, multi-selection ticks, lock marks, drags out of the
// window, drops of one .m2t file, context menus and the enlarged picture on a double click.

#include <QAbstractScrollArea>
#include <QFont>
#include <QPixmap>

#include "index_layout.h"
#include "tavi_ctrl_doc.h"

class CViewHost;

class CTaviIndexView final : public QAbstractScrollArea, public CDocObserver {
  Q_OBJECT

 public:
  CTaviIndexView(CTaviCtrlDoc* doc, CViewHost* host, QWidget* parent = nullptr);
  ~CTaviIndexView() override;  // stores the size index

  void OnDocUpdate(UpdateHint hint) override;

  int SizeIndex() const { return m_sizeIndex; }
  void SetSizeIndex(int size_index);  // commands 32795..32799
  void Larger();                      // 32800
  void Smaller();                     // 32801
  void SelectAll();                   // 32828
  bool LockMarks() const { return m_lockMarks; }
  const IndexLayout& Layout() const { return m_layout; }
  // Recording under a point of the viewport, or -1.
  int HitTest(const QPoint& viewport_point) const;
  // The cell drawn as current: the hover in multi-selection mode, else the selection.
  int CurrentCell() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void NewLayout();
  void ScrollCurrentIntoView();
  void DrawCell(QPainter& painter, int index, int kind);
  bool InsideMainWindow(const QPoint& global) const;

  CTaviCtrlDoc* m_doc;
  CViewHost* m_host;
  IndexLayout m_layout;
  int m_sizeIndex = 3;
  bool m_sizeLoaded = false;
  int m_currentCell = -1;
  bool m_lockMarks = false;
  bool m_dragging = false;
  QFont m_normalFont;
  QFont m_boldFont;
  QPixmap m_lockIcon;
};
