#pragma once
// A report-style list whose selected rows are highlighted across the full width of the client
// area, with cell texts cut with "..." and the label drawn 2 pixels, other columns 6 pixels
// inside their cells.

#include <QTreeWidget>

class CListViewEx : public QTreeWidget {
  Q_OBJECT

 public:
  explicit CListViewEx(QWidget* parent = nullptr);

  // The text of `text` that fits `width` pixels: cut from the end until it plus "..." fits.
  static QString FitText(const QString& text, const QFontMetrics& metrics, int width);

 protected:
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
