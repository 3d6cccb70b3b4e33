#pragma once
// The recording editor's strip of markers: fixed-width cells in time order, each with the
// marker's line, its time and a picture taken there. The bar keeps the cells, the selection (one
// cell, or a range from start to end), the target of a range being moved and the horizontal
// scroll offset, paints them and answers hit tests. The mouse, the timers and the context menu
// belong to the editor, which drives the bar through these operations.
//
// Geometry in content pixels (a client x is a content x minus the scroll offset): cell i starts
// at 125 i + 10 and is 125 pixels wide; the content is 125 n + 10 wide for n cells.

#include <QFont>
#include <QPen>
#include <QWidget>
#include <vector>

class DibImage;

struct MarkerCell {
  int m_seconds = 0;
  const DibImage* m_picture = nullptr;  // not owned; may be null or empty
};

class CMarkerBar final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kCellWidth = 125;
  static constexpr int kMargin = 10;
  static constexpr int kEdge = 5;  // pixels at either side where a drag scrolls

  explicit CMarkerBar(QWidget* parent = nullptr);

  // Font and pens; the selection and the move target become -1. True when they were made.
  bool CreateResources();

  // Adds a cell in time order (a cell of the same time gets the new picture instead). Returns
  // the scroll limit: max(0, content width - client width).
  int Insert(const MarkerCell& cell);
  // Removes cell `index` (-1: the selection start); a selection at the old last cell moves one
  // down. Returns the new scroll limit.
  int Remove(int index);
  int RemoveByTime(int seconds);
  void Clear();

  int Count() const { return static_cast<int>(m_cells.size()); }
  MarkerCell GetCell(int index) const;
  int FindByTime(int seconds) const;
  int ContentWidth() const { return kCellWidth * Count() + kMargin; }
  // Content x of cell `index` (-1: the selection start).
  int CellX(int index) const;
  int ScrollLimit() const;

  // b < 0 selects cell a alone; otherwise the range from min(a, b) to max(a, b).
  void SetSelection(int a, int b = -1);
  int SelectionStart() const { return m_selStart; }
  int SelectionEnd() const { return m_selEnd; }
  bool HasSingle() const { return m_selStart >= 0 && m_selStart == m_selEnd; }
  bool HasRange() const { return m_selStart >= 0 && m_selEnd >= 0 && m_selStart != m_selEnd; }
  // Accepted only for a valid cell outside a selected range; otherwise the target is cleared.
  bool SetMoveTarget(int index);
  int MoveTarget() const { return m_moveTarget; }

  // Cell under a client point, or -1 (outside the bar, or past the last cell). The left margin
  // belongs to cell 0.
  int HitTest(int x, int y) const;
  // -1 near the left edge, +1 near the right edge, 0 elsewhere or outside the bar's height.
  int EdgeTest(int x, int y) const;
  int FirstVisible() const;
  int LastVisible() const;

  // Repaints cell `index`'s picture only, or its whole column.
  void InvalidateCell(int index, bool picture_only);
  void SetScroll(int offset);
  int Scroll() const { return m_scroll; }

  // Where the parts of cell `index` are painted, in client pixels.
  QRect PictureRect(int index) const;
  QRect ColumnRect(int index) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Keeps a selection given backwards in order (start <= end).
  void OrderSelection();

  std::vector<MarkerCell> m_cells;
  int m_scroll = 0;
  int m_selStart = -1;
  int m_selEnd = -1;
  int m_moveTarget = -1;
  QFont m_font;
  QPen m_redPen;
  QPen m_bluePen;
  QPen m_yellowPen;
  bool m_ready = false;
};
