/*
 * Keeps a row of time-stamped picture cells in ascending time order and paints them with a
 * selection, an optional range and a move target. Selection and target are cell indexes, with -1
 * for none, so changes to the cell list affect what they denote. CellX works in content
 * coordinates; subtracting m_scroll gives widget coordinates, which hit tests and invalidation
 * use. Methods that add or remove cells return the new scroll limit so that the caller can adjust
 * its scrolling. CreateResources must run before anything is painted.
 */
#include "marker_bar.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "dib_image.h"
#include "dib_static.h"
#include "display_format.h"

namespace {

// Rows of a cell, in pixels from the bar's top.
constexpr int kLineTop = 4;
constexpr int kLineBottom = 34;
constexpr int kTextLeft = 5;
constexpr int kTextTop = 7;
constexpr int kSelectionTop = 22;
constexpr int kSelectionBottom = 88;
constexpr int kPictureLeft = 10;
// Right and bottom are exclusive: 10 to 110 and 22 to 88 give a picture of 100 by 66 pixels.
constexpr int kPictureRight = 110;
constexpr int kPictureTop = 22;
constexpr int kPictureBottom = 88;
constexpr int kPenWidth = 3;
constexpr int kFontPoints = 9;

QPen SolidPen(const QColor& colour) {
  QPen pen(colour);
  pen.setWidth(kPenWidth);
  pen.setStyle(Qt::SolidLine);
  return pen;
}

}  // namespace

CMarkerBar::CMarkerBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("CMarkerBar"));
  // Qt then does not erase the background first, so paintEvent fills the whole widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// Also resets selection and move target, but leaves the cells and the scroll offset alone.
bool CMarkerBar::CreateResources() {
  m_font = QFont(QStringLiteral("MS UI Gothic"));
  m_font.setPointSize(kFontPoints);
  m_redPen = SolidPen(QColor(255, 0, 0));
  m_bluePen = SolidPen(QColor(0, 0, 255));
  m_yellowPen = SolidPen(QColor(255, 255, 0));
  m_selStart = -1;
  m_selEnd = -1;
  m_moveTarget = -1;
  m_ready = true;
  return m_ready;
}

int CMarkerBar::ScrollLimit() const {
  // Content narrower than the widget gives 0 instead of a negative limit.
  return std::max(0, ContentWidth() - width());
}

// Times stay unique and ascending: with cells at 10, 30 and 50, a cell for 20 goes in at index 1,
// while a second one for 30 only replaces the picture. Selection indexes are not shifted.
int CMarkerBar::Insert(const MarkerCell& cell) {
  const auto at = std::find_if(m_cells.begin(), m_cells.end(),
                               [&](const MarkerCell& c) { return c.m_seconds >= cell.m_seconds; });
  if (at != m_cells.end() && at->m_seconds == cell.m_seconds) {
    at->m_picture = cell.m_picture;
  } else {
    m_cells.insert(at, cell);
  }
  update();
  return ScrollLimit();
}

int CMarkerBar::Remove(int index) {
  // A negative index means the selected cell; with no selection it is still negative and nothing
  // is removed.
  if (index < 0) index = m_selStart;
  if (index < 0 || index >= Count()) return ScrollLimit();
  const int last = Count() - 1;
  m_cells.erase(m_cells.begin() + index);
  // A selection on the last cell steps back to the new last one. With a single cell it goes from 0
  // to -1, which is no selection.
  if (m_selStart == last) --m_selStart;
  if (m_selEnd == last) --m_selEnd;
  if (m_moveTarget >= Count()) m_moveTarget = -1;
  update();
  return ScrollLimit();
}

int CMarkerBar::RemoveByTime(int seconds) {
  const int index = FindByTime(seconds);
  return index >= 0 ? Remove(index) : ScrollLimit();
}

void CMarkerBar::Clear() {
  m_scroll = 0;
  m_selStart = -1;
  m_selEnd = -1;
  m_moveTarget = -1;
  m_cells.clear();
  update();
}

// An index out of range yields a default cell, so callers need not check first.
MarkerCell CMarkerBar::GetCell(int index) const {
  return index >= 0 && index < Count() ? m_cells[static_cast<std::size_t>(index)] : MarkerCell{};
}

int CMarkerBar::FindByTime(int seconds) const {
  for (int i = 0; i < Count(); ++i) {
    if (m_cells[static_cast<std::size_t>(i)].m_seconds == seconds) return i;
  }
  return -1;
}

// The result is not checked against the cell count and does not include scrolling.
int CMarkerBar::CellX(int index) const {
  if (index < 0) index = m_selStart;
  return kCellWidth * index + kMargin;
}

// A negative `b` selects the single cell `a`; otherwise the two ends may come in either order.
// Nothing is repainted here, so the caller has to invalidate the affected cells.
void CMarkerBar::SetSelection(int a, int b) {
  if (b < 0) {
    m_selStart = a;
    m_selEnd = a;
  } else {
    m_selStart = std::min(a, b);
    m_selEnd = std::max(a, b);
  }
}

bool CMarkerBar::SetMoveTarget(int index) {
  // With cells 2 to 4 selected, 1 and 5 are accepted and 2, 3 and 4 are not. A refused index also
  // clears an earlier target.
  const bool accepted =
      index >= 0 && index < Count() && HasRange() && (index < m_selStart || index > m_selEnd);
  m_moveTarget = accepted ? index : -1;
  return accepted;
}

int CMarkerBar::HitTest(int x, int y) const {
  if (!rect().contains(x, y)) return -1;
  // Truncated toward zero, so that the margin left of cell 0 belongs to it.
  const int index = (m_scroll + x - kMargin) / kCellWidth;
  return index < Count() ? index : -1;
}

// Gives the direction for scrolling: -1 at the left edge, 1 at the right, 0 elsewhere or when `y`
// is outside the bar.
int CMarkerBar::EdgeTest(int x, int y) const {
  if (y < 0 || y >= height()) return 0;
  if (x <= kEdge) return -1;
  if (x >= width() - kEdge) return 1;
  return 0;
}

int CMarkerBar::FirstVisible() const {
  // HitTest reports -1 on an empty bar, which becomes 0 here.
  return std::max(0, HitTest(kEdge, 0));
}

int CMarkerBar::LastVisible() const {
  return std::min(Count(), HitTest(width() - kEdge, 0));
}

QRect CMarkerBar::PictureRect(int index) const {
  const int x = CellX(index) - m_scroll;
  // A QRect built from two points includes both, hence the 1 taken off the exclusive right and
  // bottom.
  return QRect(QPoint(x + kPictureLeft, kPictureTop),
               QPoint(x + kPictureRight - 1, kPictureBottom - 1));
}

QRect CMarkerBar::ColumnRect(int index) const {
  return QRect(CellX(index) - m_scroll, 0, kCellWidth, height());
}

void CMarkerBar::InvalidateCell(int index, bool picture_only) {
  if (index < 0 || index >= Count()) return;
  // The selection lines are 3 pixels wide and straddle a cell's left edge.
  update(picture_only ? PictureRect(index) : ColumnRect(index).adjusted(-kPenWidth, 0, 0, 0));
}

// The offset is not clamped; callers keep it between 0 and ScrollLimit.
void CMarkerBar::SetScroll(int offset) {
  if (offset == m_scroll) return;
  m_scroll = offset;
  update();
}

void CMarkerBar::OrderSelection() {
  if (m_selStart > m_selEnd) std::swap(m_selStart, m_selEnd);
}

void CMarkerBar::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (!m_ready) return;
  const QColor face = palette().color(QPalette::Button);
  painter.fillRect(rect(), face);
  if (m_cells.empty()) return;
  painter.setClipRect(rect());
  painter.translate(-m_scroll, 0);
  // Only the cells whose column meets the area to paint.
  const QRect area = event->rect().translated(m_scroll, 0);
  // Widened by the pen width, and by one more cell on the right, so a line reaching in from a
  // neighbouring cell is repainted too. An empty result makes first greater than last and the
  // loops are skipped.
  const int first = std::max(0, (area.left() - kMargin - kPenWidth) / kCellWidth);
  const int last = std::min(Count() - 1, (area.right() - kMargin + kPenWidth) / kCellWidth + 1);

  // 1. Marker lines and times.
  painter.setFont(m_font);
  // Opaque mode fills the background behind each time with the face colour.
  painter.setBackgroundMode(Qt::OpaqueMode);
  painter.setBackground(face);
  painter.setPen(palette().color(QPalette::ButtonText));
  for (int i = first; i <= last; ++i) {
    const int x = CellX(i);
    painter.drawLine(x, kLineTop, x, kLineBottom);
    const QString text =
        QString::fromStdString(FormatMarkerTime(m_cells[static_cast<std::size_t>(i)].m_seconds));
    const QRect box = painter.fontMetrics().boundingRect(text);
    painter.drawText(QRect(x + kTextLeft, kTextTop, box.width() + 2, box.height()),
                     Qt::AlignLeft | Qt::AlignTop, text);
  }
  painter.setBackgroundMode(Qt::TransparentMode);

  // 2. The selection: red at its start; for a range blue at its end and the span inverted; the
  // move target in yellow.
  OrderSelection();
  // Tested against the cell count, not the visible cells, because a range can start left of the
  // view and still cross it; clipping removes the rest.
  if (m_selStart >= 0 && m_selStart < Count()) {
    const int xs = CellX(m_selStart);
    painter.setPen(m_redPen);
    painter.drawLine(xs, kSelectionTop, xs, kSelectionBottom);
    if (m_selEnd != m_selStart && m_selEnd >= 0 && m_selEnd < Count()) {
      const int xe = CellX(m_selEnd);
      painter.setPen(m_bluePen);
      painter.drawLine(xe, kSelectionTop, xe, kSelectionBottom);
      painter.save();
      // This operation inverts the pixels already there, so the fill colour has no effect. Without
      // the restore, the yellow line and the pictures would be drawn in the same mode.
      painter.setCompositionMode(QPainter::RasterOp_NotDestination);
      painter.fillRect(QRect(xs, 0, xe - xs, height()), Qt::black);
      painter.restore();
    }
    // Checked again because SetSelection can change the range without clearing the target, which
    // may then lie inside it.
    if (m_moveTarget >= 0 && m_moveTarget < Count() &&
        (m_moveTarget < m_selStart || m_moveTarget > m_selEnd)) {
      const int xt = CellX(m_moveTarget);
      painter.setPen(m_yellowPen);
      painter.drawLine(xt, kSelectionTop, xt, kSelectionBottom);
    }
  }

  // 3. The pictures, over the inverted span: only the gaps and the time row show it.
  painter.translate(m_scroll, 0);
  // The translation is undone before this loop because PictureRect already subtracts the scroll
  // offset; otherwise it would count twice.
  for (int i = first; i <= last; ++i) {
    const DibImage* picture = m_cells[static_cast<std::size_t>(i)].m_picture;
    if (picture != nullptr && picture->IsPresent()) DrawDibImage(painter, *picture, PictureRect(i));
  }
}
