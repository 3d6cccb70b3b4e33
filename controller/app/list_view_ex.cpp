/*
 * Paints list rows itself instead of leaving the cells to Qt's item delegate. The constructor
 * reduces the tree to a flat table with whole-row selection. For each row, drawRow fills the
 * background, draws the cell texts shortened by FitText and adds the focus frame last, an order
 * that keeps the fill from covering the rest.
 */
#include "list_view_ex.h"

#include <QHeaderView>
#include <QPainter>

CListViewEx::CListViewEx(QWidget* parent) : QTreeWidget(parent) {
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
}

// Removes one character at a time and measures again with the dots included. When not even one
// character fits beside them, the result is "..." alone, which may be wider than the width asked
// for.
QString CListViewEx::FitText(const QString& text, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(text) <= width) {
    return text;
  }
  const QString dots = QStringLiteral("...");
  QString cut = text;
  while (!cut.isEmpty()) {
    cut.chop(1);
    // Never leave half of a surrogate pair at the end.
    if (!cut.isEmpty() && cut.back().isHighSurrogate()) {
      cut.chop(1);
    }
    if (metrics.horizontalAdvance(cut + dots) <= width) {
      return cut + dots;
    }
  }
  return dots;
}

void CListViewEx::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
  const bool selected = selectionModel() != nullptr && selectionModel()->isSelected(index);
  const QPalette& pal = option.palette;
  // The highlight runs to the right edge of the client area, past the last column.
  QRect row = option.rect;
  row.setLeft(0);
  row.setRight(viewport()->width());
  painter->fillRect(row, selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
  painter->setPen(selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
  painter->setFont(option.font);
  const QFontMetrics metrics(option.font);
  for (int column = 0; column < columnCount(); ++column) {
    // The viewport position includes horizontal scrolling, so texts move with the header while the
    // highlight stays fixed to the client area.
    const int x = columnViewportPosition(column);
    const int w = columnWidth(column);
    // The inset applies on both sides: a column 100 pixels wide leaves 96 for the text in the
    // first column and 88 in the others.
    const int inset = column == 0 ? 2 : 6;
    QRect cell(x + inset, option.rect.top(), w - 2 * inset, option.rect.height());
    const QModelIndex cell_index = index.siblingAtColumn(column);
    const QString text =
        FitText(cell_index.data(Qt::DisplayRole).toString(), metrics, cell.width());
    // An item without an alignment yields 0 and is drawn to the left. Only the horizontal part of
    // a set alignment is used, as the text is always centred vertically.
    const int alignment = cell_index.data(Qt::TextAlignmentRole).toInt();
    const Qt::Alignment horizontal = alignment != 0
                                         ? Qt::Alignment(alignment) & Qt::AlignHorizontal_Mask
                                         : Qt::Alignment(Qt::AlignLeft);
    painter->drawText(cell, static_cast<int>(horizontal | Qt::AlignVCenter | Qt::TextSingleLine),
                      text);
  }
  // Row numbers are compared without their parents, which identifies a row only while the list has
  // no nested items.
  if (currentIndex().row() == index.row() && hasFocus()) {
    // An outline one pixel wide covers one pixel more than the rectangle's height, so the bottom
    // is pulled in to keep it out of the next row.
    QRect focus = row.adjusted(0, 0, -1, -1);
    painter->setPen(
        QPen(selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text), 1,
             Qt::DotLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(focus);
  }
}
