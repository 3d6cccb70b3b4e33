/*
 * Shows the document's recordings as a scrolling grid and turns mouse, keyboard and drag input
 * into calls on the document or the host. The document holds selection, hover and multi-selection;
 * the view changes them there and repaints when OnDocUpdate comes back with a hint. Geometry lives
 * in m_layout, in content coordinates: NewLayout recomputes it, painting shifts it by the scroll
 * bars, and HitTest does the reverse for the mouse. The layout must therefore be renewed whenever
 * the number of recordings, the picture size or the viewport changes, before anything is scrolled
 * or drawn from it.
 */
#include "tavi_index_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>

#include "app_settings.h"
#include "artwork.h"
#include "dib_static.h"
#include "menus.h"
#include "resource_ids.h"
#include "screen_up_dlg.h"
#include "string_table.h"
#include "view_host.h"

namespace {

// kCurrent is used only in multi-selection mode, for a hovered cell that is not selected; in
// single mode the current cell is the selection itself.
enum CellKind { kNormal, kSelected, kCurrent };

// How far the ground of a selected cell reaches beyond its picture (less than half the gap
// between two pictures).
constexpr int kBandMargin = 9;

}  // namespace

CTaviIndexView::CTaviIndexView(CTaviCtrlDoc* doc, CViewHost* host, QWidget* parent)
    : QAbstractScrollArea(parent), m_doc(doc), m_host(host), m_lockIcon(LockIcon()) {
  setObjectName(QStringLiteral("CTaviIndexView"));
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  viewport()->setMouseTracking(true);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setAutoFillBackground(true);
  QPalette pal = viewport()->palette();
  pal.setColor(QPalette::Window, Qt::white);
  viewport()->setPalette(pal);
  m_normalFont.setFamilies({LoadTaviString(res::kStrFontFace), QStringLiteral("Noto Sans CJK JP"),
                            QStringLiteral("Noto Sans JP")});
  m_normalFont.setPointSize(9);
  m_boldFont = m_normalFont;
  m_boldFont.setWeight(QFont::Bold);
  IndexLayout::SizeOf(m_sizeIndex, m_layout.m_pictureWidth, m_layout.m_pictureHeight);
  verticalScrollBar()->setSingleStep(20);
}

CTaviIndexView::~CTaviIndexView() {
  settings::kIndexSize.Set(m_sizeIndex);
}

int CTaviIndexView::CurrentCell() const {
  return m_doc->IsMultiMode() ? m_doc->GetHover() : m_doc->GetSelection();
}

void CTaviIndexView::OnDocUpdate(UpdateHint hint) {
  // The stored size is read at the first update rather than in the constructor, and only once. The
  // clamp keeps a stored value outside 1 to 5 from reaching the layout, so 0 becomes 1 and 9
  // becomes 5.
  if (!m_sizeLoaded) {
    m_sizeLoaded = true;
    m_sizeIndex = std::clamp(settings::kIndexSize.Get(), 1, 5);
  }
  switch (hint) {
    case UpdateHint::kConnected:
    case UpdateHint::kCatalogueRead:
    case UpdateHint::kDisconnected:
    case UpdateHint::kDeleted:
    case UpdateHint::kSorted:
      NewLayout();
      ScrollCurrentIntoView();
      break;
    case UpdateHint::kSelection:
      NewLayout();
      ScrollCurrentIntoView();
      break;
    case UpdateHint::kMultiJoinOn:
      m_lockMarks = true;
      break;
    case UpdateHint::kMultiJoinOff:
      m_lockMarks = false;
      break;
    default:
      break;
  }
  // Hover is drawn only in multi-selection mode, so in single mode a hover change needs no
  // repaint.
  if (hint != UpdateHint::kHover || m_doc->IsMultiMode()) {
    viewport()->update();
  }
  m_currentCell = CurrentCell();
}

// Computes the grid for the present viewport width and count, then fits the scroll bars to it. The
// ranges have to be set before ScrollCurrentIntoView, because a scroll bar clamps the value it is
// given to its range.
void CTaviIndexView::NewLayout() {
  m_layout = IndexLayout::Compute(m_sizeIndex, viewport()->width(), m_doc->GetCount(),
                                  m_doc->IsConnected());
  const QSize view = viewport()->size();
  horizontalScrollBar()->setPageStep(view.width());
  verticalScrollBar()->setPageStep(view.height());
  // The range is what does not fit: content 1000 high in a viewport of 400 scrolls from 0 to 600,
  // and content that fits gives a range of 0.
  horizontalScrollBar()->setRange(0, std::max(0, m_layout.m_scrollWidth - view.width()));
  verticalScrollBar()->setRange(0, std::max(0, m_layout.m_scrollHeight - view.height()));
}

void CTaviIndexView::ScrollCurrentIntoView() {
  const int current = CurrentCell();
  // A negative cell means there is no current one, and the scroll position stays where it is.
  if (current < 0) {
    return;
  }
  const int y = m_layout.ScrollToShow(current, verticalScrollBar()->value(), viewport()->height());
  verticalScrollBar()->setValue(y);
}

void CTaviIndexView::SetSizeIndex(int size_index) {
  // Marks the size as loaded, so that a first document update coming later does not replace the
  // chosen size with the stored one.
  m_sizeLoaded = true;
  m_sizeIndex = std::clamp(size_index, 1, 5);
  NewLayout();
  ScrollCurrentIntoView();
  viewport()->update();
}

void CTaviIndexView::Larger() {
  SetSizeIndex(std::min(5, m_sizeIndex + 1));
}
void CTaviIndexView::Smaller() {
  SetSizeIndex(std::max(1, m_sizeIndex - 1));
}
void CTaviIndexView::SelectAll() {
  m_doc->MultiSelectAll();
}

int CTaviIndexView::HitTest(const QPoint& p) const {
  if (!m_doc->IsConnected() || m_doc->GetCount() < 1) {
    return -1;
  }
  // The layout works in content coordinates, so the scroll offset is added: y = 20 in a view
  // scrolled down by 300 is tested as 320.
  return m_layout.HitTest(p.x() + horizontalScrollBar()->value(),
                          p.y() + verticalScrollBar()->value(), m_doc->GetCount());
}

void CTaviIndexView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  NewLayout();
}

void CTaviIndexView::scrollContentsBy(int, int) {
  // The whole viewport is repainted because paintEvent places the content from the scroll bar
  // values.
  viewport()->update();
}

// Draws the frame and the title of one cell; the picture itself has already been painted by
// paintEvent. The painter must be shifted to content coordinates. An index without a record draws
// nothing.
void CTaviIndexView::DrawCell(QPainter& painter, int index, int kind) {
  const IndexRect p = m_layout.Picture(index);
  const QRect picture(p.m_left, p.m_top, p.m_right - p.m_left, p.m_bottom - p.m_top);
  const IndexRect t = m_layout.Title(index);
  const QRect title_rect(t.m_left, t.m_top, t.m_right - t.m_left, t.m_bottom - t.m_top);
  const CatalogueEntry* record = m_doc->Record(index);
  if (record == nullptr) {
    return;
  }
  if (kind == kSelected) {
    // A frame in the selection colour two pixels outside the picture, edged in the shadow
    // colour, so that the selection shows on any picture and on the white ground.
    const QColor highlight = palette().color(QPalette::Highlight);
    painter.setPen(QPen(highlight, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    // drawRect puts the right line at left + width. For a picture covering x = 0 to 99, the lines
    // are centred on -2 and 101, and the three-pixel pen fills -3 to -1 and 100 to 102, touching
    // the picture without covering it. The thin outer line then falls on -4 and 103.
    painter.drawRect(picture.adjusted(-2, -2, 1, 1));
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(picture.adjusted(-4, -4, 3, 3));
  } else if (kind == kCurrent) {
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(picture.adjusted(-1, -1, 0, 0));
  }
  painter.setFont(kind == kNormal ? m_normalFont : m_boldFont);
  painter.setPen(kind == kSelected ? QColor(0, 0, 255) : QColor(Qt::black));
  const QString title = TitleText(record->m_title);
  // A title wider than its cell is cut with an ellipsis, so it cannot run into the neighbouring
  // title.
  const QString shown = painter.fontMetrics().elidedText(title, Qt::ElideRight, title_rect.width());
  painter.drawText(title_rect, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void CTaviIndexView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  if (!m_doc->IsConnected()) {
    // The hint is placed by the viewport's rectangle, so it is drawn before the painter is shifted
    // by the scroll position.
    DrawConnectHint(painter, viewport()->rect(), palette());
    return;
  }
  painter.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
  const int count = m_doc->GetCount();
  if (count < 1 || m_layout.m_columns < 1) {
    return;
  }
  const QRect visible(horizontalScrollBar()->value(), verticalScrollBar()->value(),
                      viewport()->width(), viewport()->height());
  // Tests the picture together with its band and the gap below it, which holds the title. With the
  // picture alone, a cell whose picture has just scrolled out would lose a title that is still in
  // view.
  const auto cell_visible = [&](int i) {
    const IndexRect p = m_layout.Picture(i);
    return QRect(p.m_left - kBandMargin, p.m_top - kBandMargin,
                 p.m_right - p.m_left + 2 * kBandMargin,
                 p.m_bottom - p.m_top + IndexLayout::kGapV + kBandMargin)
        .intersects(visible);
  };
  const int selection = m_doc->GetSelection();
  // First pass: bands and pictures. Frames and titles follow in later passes, so that no
  // neighbour's band or picture can cover them.
  for (int i = 0; i < count; ++i) {
    if (!cell_visible(i)) {
      continue;
    }
    const IndexRect p = m_layout.Picture(i);
    const QRect picture(p.m_left, p.m_top, p.m_right - p.m_left, p.m_bottom - p.m_top);
    if (m_doc->IsMultiMode() ? m_doc->IsMultiSelected(i) : i == selection) {
      // The selected cell's ground: picture and title on a band of the selection colour.
      QColor band = palette().color(QPalette::Highlight);
      // 64 of 255 is about a quarter opaque, which lets the white ground show through the
      // selection colour.
      band.setAlpha(64);
      painter.setPen(Qt::NoPen);
      painter.setBrush(band);
      painter.drawRoundedRect(picture.adjusted(-kBandMargin, -kBandMargin, kBandMargin,
                                               IndexLayout::kGapV - kBandMargin),
                              4, 4);
    }
    // A recording without a cached thumbnail leaves its picture area empty; its title is still
    // drawn below.
    if (const ThumbnailEntry* thumbnail = m_doc->ThumbnailFor(i); thumbnail != nullptr) {
      DrawDibImage(painter, thumbnail->m_picture, picture);
    }
  }
  if (!m_doc->IsMultiMode()) {
    for (int i = 0; i < count; ++i) {
      if (i != selection && cell_visible(i)) {
        DrawCell(painter, i, kNormal);
      }
    }
    // The selected cell comes last so that its frame lies on top. The range check covers both no
    // selection and an index past the end.
    if (selection >= 0 && selection < count) {
      DrawCell(painter, selection, kSelected);
    }
    return;
  }
  const int current = CurrentCell();
  for (int i = 0; i < count; ++i) {
    if (!cell_visible(i)) {
      continue;
    }
    if (m_doc->IsMultiSelected(i)) {
      DrawCell(painter, i, kSelected);
    } else if (i == current) {
      DrawCell(painter, i, kCurrent);
    } else {
      DrawCell(painter, i, kNormal);
    }
  }
  // Lock marks are painted after the cells so that they stay visible on the pictures.
  if (m_lockMarks) {
    for (int i = 0; i < count; ++i) {
      const CatalogueEntry* record = m_doc->Record(i);
      if (record != nullptr && record->m_locked != 0 && cell_visible(i)) {
        const IndexRect p = m_layout.Picture(i);
        const QPoint centre((p.m_left + p.m_right) / 2, (p.m_top + p.m_bottom) / 2);
        // The offset of 16 from the centre is half the side of a 32 by 32 pixmap.
        painter.drawPixmap(centre - QPoint(16, 16), m_lockIcon);
      }
    }
  }
}

void CTaviIndexView::mousePressEvent(QMouseEvent* event) {
  if (m_doc->IsBusy()) {
    return;
  }
  setFocus();
  const int hit = HitTest(event->position().toPoint());
  if (hit < 0) {
    return;
  }
  if (event->button() == Qt::LeftButton) {
    if (m_doc->IsMultiMode()) {
      m_doc->SetHover(hit);
      m_doc->MultiToggle(hit, MultiOp::kToggle);
    } else {
      m_doc->Select(hit);
      // A left press in single mode may begin a drag out of the window; mouseReleaseEvent decides
      // whether it was one by where the button comes up.
      m_dragging = true;
    }
  } else if (event->button() == Qt::RightButton) {
    if (m_doc->IsMultiMode()) {
      m_doc->SetHover(hit);
      m_doc->MultiToggle(hit, MultiOp::kToggle);
    } else {
      m_doc->Select(hit);
    }
  }
}

bool CTaviIndexView::InsideMainWindow(const QPoint& global) const {
  return m_host != nullptr && m_host->MainWindowRect().contains(global);
}

void CTaviIndexView::mouseMoveEvent(QMouseEvent* event) {
  if (m_doc->IsBusy()) {
    return;
  }
  if (!m_dragging) {
    const int hit = HitTest(event->position().toPoint());
    // The document is told only when another cell comes under the pointer, not for each movement
    // inside one. Off the cells, the hit is -1 and clears the hover.
    if (hit != m_doc->GetHover()) {
      m_doc->SetHover(hit);
    }
    return;
  }
  // While the button is held, the cursor shows what a release would do: forbidden inside the main
  // window, where nothing is received, and the drag cursor outside it.
  viewport()->setCursor(InsideMainWindow(event->globalPosition().toPoint())
                            ? QCursor(Qt::ForbiddenCursor)
                            : DragCursor());
}

void CTaviIndexView::mouseReleaseEvent(QMouseEvent* event) {
  if (m_doc->IsBusy() || !m_dragging || event->button() != Qt::LeftButton) {
    return;
  }
  m_dragging = false;
  viewport()->unsetCursor();
  // InsideMainWindow is false without a host as well, so the host needs its own check before it is
  // called.
  if (!InsideMainWindow(event->globalPosition().toPoint()) && m_host != nullptr) {
    const CatalogueEntry* record = m_doc->Record(m_doc->GetSelection());
    if (record != nullptr) {
      m_host->ReceiveToPath(DragOutPath(record->m_title));
    }
  }
}

void CTaviIndexView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!m_doc->IsConnected() || m_doc->IsBusy() || m_doc->IsMultiMode() ||
      event->button() != Qt::LeftButton) {
    return;
  }
  // The release that follows a double click must not be taken for the end of a drag.
  m_dragging = false;
  const int hit = HitTest(event->position().toPoint());
  const ThumbnailEntry* thumbnail = m_doc->ThumbnailFor(hit);
  if (hit < 0 || thumbnail == nullptr) {
    return;
  }
  CScreenUpDlg dialog(thumbnail->m_picture, this);
  dialog.exec();
}

void CTaviIndexView::keyPressEvent(QKeyEvent* event) {
  if (m_doc->IsBusy()) {
    return;
  }
  // At least one column, so that Up and Down still move when the layout has none.
  const int columns = std::max(1, m_layout.m_columns);
  const int current = CurrentCell();
  int target = current;
  switch (event->key()) {
    case Qt::Key_Left:
      target = current - 1;
      break;
    case Qt::Key_Up:
      target = current - columns;
      break;
    case Qt::Key_Right:
      target = current + 1;
      break;
    case Qt::Key_Down:
      target = current + columns;
      break;
    case Qt::Key_Space:
      if (m_doc->IsMultiMode()) {
        m_doc->MultiToggle(current, MultiOp::kToggle);
      }
      return;
    default:
      QAbstractScrollArea::keyPressEvent(event);
      return;
  }
  // Targets outside the list are dropped, not clamped. With 4 columns and 10 recordings, Down from
  // 8 gives 12 and does nothing, while Right from 3 goes on to 4 in the next row. With no current
  // cell (-1), Right reaches 0.
  if (target != current && target >= 0 && target < m_doc->GetCount() && m_doc->IsConnected()) {
    if (m_doc->IsMultiMode()) {
      m_doc->SetHover(target);
    } else {
      m_doc->Select(target);
    }
  }
}

void CTaviIndexView::contextMenuEvent(QContextMenuEvent* event) {
  if (m_host == nullptr || m_doc->IsBusy() || m_doc->IsMultiMode()) {
    return;
  }
  int menu_id = res::kMenuDisconnected;
  if (m_doc->IsConnected() && m_doc->GetCount() >= 1) {
    // The menu differs over a recording and beside one, and a connected recorder with no
    // recordings gets the disconnected menu. HitTest expects viewport coordinates, hence the
    // mapping.
    menu_id = HitTest(viewport()->mapFromGlobal(event->globalPos())) >= 0
                  ? res::kMenuOnRecording
                  : res::kMenuBesideRecordings;
  }
  QMenu* menu = BuildContextMenu(menu_id, m_host->Commands(), this);
  menu->setObjectName(QStringLiteral("ContextMenu%1").arg(menu_id));
  // popup returns at once, so the menu has to outlive this function and cannot be a local object.
  menu->popup(event->globalPos());
}

void CTaviIndexView::dragEnterEvent(QDragEnterEvent* event) {
  AcceptDragOverView(event, m_doc->AcceptsDrop());
}

void CTaviIndexView::dragMoveEvent(QDragMoveEvent* event) {
  // The document is asked again on each move and at the drop, so the answer follows a change of
  // its state during the drag.
  AcceptDragOverView(event, m_doc->AcceptsDrop());
}

void CTaviIndexView::dropEvent(QDropEvent* event) {
  DropOnView(event, m_doc->AcceptsDrop(), m_host);
}

void CTaviIndexView::leaveEvent(QEvent* event) {
  QAbstractScrollArea::leaveEvent(event);
}
