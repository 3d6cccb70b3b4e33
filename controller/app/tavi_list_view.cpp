/*
 * Shows the catalogue as a table with one row per recording and turns mouse, keyboard and drag
 * input into calls on the document. A row's number is its catalogue index, so the two are used
 * interchangeably. Notices from the document either rebuild the rows or only mark the selection
 * again. In the other direction, a click is passed to the document without reaching the base
 * control, while arrow keys in single-selection mode move the control first and the document
 * follows. Dragging a recording out and the context menu need a host and do nothing without one.
 */
#include "tavi_list_view.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>

#include "artwork.h"
#include "display_format.h"
#include "menus.h"
#include "resource_ids.h"
#include "view_host.h"

namespace {

// The width is a lower bound in pixels for the start; the constructor may widen the column to suit
// the font.
struct Column {
  const char* m_header;
  Qt::Alignment m_alignment;
  int m_width;
};

// The title column takes the width the other five leave, but never less than this.
constexpr int kTitleColumn = 2;
constexpr int kMinTitleWidth = 120;

// The order is shared: CellTexts, the sample texts, kTitleColumn and the column number given to
// SortBy all count columns this way, so a change here must be made there too.
const Column kColumns[] = {
    {"No.", Qt::AlignRight, 30},      {"Lock", Qt::AlignHCenter, 40},
    {"タイトル", Qt::AlignLeft, 300}, {"録画日時", Qt::AlignHCenter, 80},
    {"録画時間", Qt::AlignRight, 60}, {"ﾋﾞｯﾄﾚｰﾄ", Qt::AlignHCenter, 70},
};

}  // namespace

CTaviListView::CTaviListView(CTaviCtrlDoc* doc, CViewHost* host, QWidget* parent)
    : CListViewEx(parent), m_doc(doc), m_host(host) {
  setObjectName(QStringLiteral("CTaviListView"));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setColumnCount(6);
  QStringList headers;
  for (const Column& column : kColumns) {
    headers << QString::fromUtf8(column.m_header);
  }
  setHeaderLabels(headers);
  // The widths were chosen for a small bitmap font; a column is widened so that its usual
  // text and its header still fit with the font of this desktop.
  const QStringList samples = {
      QStringLiteral("200"),         QString::fromUtf8("○"),      QString(),
      QStringLiteral("12/31 23:59"), QStringLiteral("  9:59:59"), QStringLiteral("10")};
  for (int i = 0; i < 6; ++i) {
    // The wider of sample and header counts, plus 16 pixels of slack. If "200" takes 24 pixels and
    // "No." takes 20, the result is 40, which replaces the 30 in the table. The title has an empty
    // sample, so only its header is measured.
    const int wanted = std::max(fontMetrics().horizontalAdvance(samples[i]),
                                header()->fontMetrics().horizontalAdvance(headers[i])) +
                       16;
    setColumnWidth(i, std::max(kColumns[i].m_width, wanted));
    headerItem()->setTextAlignment(i, kColumns[i].m_alignment | Qt::AlignVCenter);
  }
  // Spare room belongs to the title column through FitTitleColumn, so Qt must not stretch the last
  // column as well.
  header()->setStretchLastSection(false);
  header()->setSectionsClickable(true);
  // A column made wider or narrower by hand gives or takes the title's room.
  connect(header(), &QHeaderView::sectionResized, this, [this](int column) {
    // Leaving out the title column also keeps FitTitleColumn from being called again by the width
    // it sets itself.
    if (column != kTitleColumn) {
      FitTitleColumn();
    }
  });
  connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
    // Column 0 is only the row number, so a click on its header sorts nothing.
    if (column >= 1 && column <= 5) {
      m_doc->SortBy(column, true);
    }
  });
}

QStringList CTaviListView::CellTexts(int index, const CatalogueEntry& record) {
  return {QString::fromStdString(FormatListNumber(index)),
          record.m_locked != 0 ? QString::fromUtf8("○") : QString(),
          TitleText(record.m_title),
          QString::fromStdString(FormatListDate(record.m_recordedAt)),
          QString::fromStdString(FormatListDuration(record.m_duration)),
          QString::number(record.m_bitRate)};
}

// Rebuilding discards the items together with their highlight, so the hints that change rows while
// connected also mark the selection again. After a disconnect the list is empty and there is
// nothing to mark.
void CTaviListView::OnDocUpdate(UpdateHint hint) {
  switch (hint) {
    case UpdateHint::kConnected:
    case UpdateHint::kCatalogueRead:
    case UpdateHint::kLock:
    case UpdateHint::kRenamed:
    case UpdateHint::kDeleted:
    case UpdateHint::kSorted:
      Rebuild();
      Reselect();
      break;
    case UpdateHint::kDisconnected:
      Rebuild();
      break;
    case UpdateHint::kSelection:
      Reselect();
      break;
    case UpdateHint::kMultiMode:
      // The mode is read from the document, not from the hint, so the document has to change it
      // before it sends this notice, as StartMultiReceive does.
      if (m_doc->IsMultiMode()) {
        setSelectionMode(QAbstractItemView::MultiSelection);
        ShowMultiSelection();
      } else {
        setSelectionMode(QAbstractItemView::SingleSelection);
        clearSelection();
        if (m_doc->GetSelection() >= 0) {
          SelectRow(m_doc->GetSelection());
        }
      }
      break;
    default:
      break;
  }
}

// With a viewport of 700 pixels and other columns totalling 280, the title gets 420. At 350 only
// 70 would be left, so it keeps 120 and the list scrolls sideways.
void CTaviListView::FitTitleColumn() {
  int others = 0;
  for (int c = 0; c < columnCount(); ++c) {
    others += c == kTitleColumn ? 0 : columnWidth(c);
  }
  const int width = std::max(kMinTitleWidth, viewport()->width() - others);
  if (columnWidth(kTitleColumn) != width) {
    setColumnWidth(kTitleColumn, width);
  }
}

void CTaviListView::resizeEvent(QResizeEvent* event) {
  CListViewEx::resizeEvent(event);
  FitTitleColumn();
}

void CTaviListView::paintEvent(QPaintEvent* event) {
  CListViewEx::paintEvent(event);
  // The hint is drawn after the base class has painted, so it lies on top of the empty list.
  if (!m_doc->IsConnected()) {
    QPainter painter(viewport());
    DrawConnectHint(painter, viewport()->rect(), palette());
  }
}

void CTaviListView::Rebuild() {
  // The rows are made anew (after a sort, say); the columns shown stay where they were.
  const int scrolled = horizontalScrollBar()->value();
  clear();
  if (m_doc->IsConnected()) {
    AddRows();
  }
  // The scroll bar's range has to be brought up to date first, because setValue() limits the value
  // to the current range and the old position could be lost.
  updateGeometries();
  horizontalScrollBar()->setValue(scrolled);
}

void CTaviListView::AddRows() {
  QList<QTreeWidgetItem*> items;
  for (int i = 0; i < m_doc->GetCount(); ++i) {
    // Record(i) is dereferenced without a test, which relies on it returning an entry for each
    // index below GetCount().
    auto* item = new QTreeWidgetItem(CellTexts(i, *m_doc->Record(i)));
    item->setData(0, Qt::UserRole, i);
    for (int c = 0; c < 6; ++c) {
      item->setTextAlignment(c, kColumns[c].m_alignment | Qt::AlignVCenter);
    }
    items << item;
  }
  addTopLevelItems(items);
}

void CTaviListView::Reselect() {
  if (m_doc->IsMultiMode()) {
    ShowMultiSelection();
  } else if (m_doc->GetSelection() >= 0) {
    SelectRow(m_doc->GetSelection());
  }
}

void CTaviListView::SelectRow(int row) {
  QTreeWidgetItem* item = topLevelItem(row);
  // topLevelItem() returns null for a row outside the list, so a selection without a row leaves
  // the highlight as it is.
  if (item == nullptr) {
    return;
  }
  // Into view up or down only: the columns shown stay where they were.
  const int scrolled = horizontalScrollBar()->value();
  clearSelection();
  setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollToItem(item, QAbstractItemView::EnsureVisible);
  // Selecting and scrolling to the item can also move the view sideways, so the old position is
  // put back last.
  horizontalScrollBar()->setValue(scrolled);
}

void CTaviListView::ShowMultiSelection() {
  std::vector<int> indices;
  m_doc->GetMultiIndices(indices);
  clearSelection();
  for (int index : indices) {
    if (QTreeWidgetItem* item = topLevelItem(index)) {
      item->setSelected(true);
    }
  }
  if (QTreeWidgetItem* current = topLevelItem(m_doc->GetSelection())) {
    // The current row and the ticked rows are separate things in this mode. NoUpdate moves the
    // current row without changing the ticks set just above.
    setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
  }
  viewport()->update();
}

int CTaviListView::SelectedRow() const {
  const QList<QTreeWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? -1 : indexOfTopLevelItem(selected.front());
}

int CTaviListView::RowAt(const QPoint& p) const {
  QTreeWidgetItem* item = itemAt(p);
  return item == nullptr ? -1 : indexOfTopLevelItem(item);
}

void CTaviListView::SelectAll() {
  m_doc->MultiSelectAll();
}

void CTaviListView::mousePressEvent(QMouseEvent* event) {
  const int row = RowAt(event->position().toPoint());
  // The base class is not called anywhere in this handler, so Qt changes no selection of its own
  // and the document alone decides what a click does.
  if (row < 0 || m_doc->IsBusy()) {
    return;  // the control does not see the click either
  }
  setFocus();
  if (event->button() == Qt::LeftButton) {
    if (m_doc->IsMultiMode()) {
      m_doc->MoveCurrent(row, false);
      m_doc->MultiToggle(row, MultiOp::kToggle);
    } else {
      m_doc->Select(row);
      // A plain left click sets this too. It becomes a drag only by where the button is released:
      // inside the main window the release merely clears the flag.
      m_dragging = true;
    }
  } else if (event->button() == Qt::RightButton) {
    if (m_doc->IsMultiMode()) {
      m_doc->MoveCurrent(row, false);
      m_doc->MultiToggle(row, MultiOp::kToggle);
    } else {
      m_doc->Select(row);
    }
  }
}

void CTaviListView::mouseMoveEvent(QMouseEvent* event) {
  if (m_doc->IsBusy()) {
    return;
  }
  if (m_dragging && m_host != nullptr) {
    // The forbidden cursor shows over the main window because a release there receives nothing;
    // outside it, a release starts the transfer.
    viewport()->setCursor(m_host->MainWindowRect().contains(event->globalPosition().toPoint())
                              ? QCursor(Qt::ForbiddenCursor)
                              : DragCursor());
  }
}

void CTaviListView::mouseReleaseEvent(QMouseEvent* event) {
  if (m_doc->IsBusy()) {
    return;
  }
  if (m_dragging) {
    viewport()->unsetCursor();
    if (m_host != nullptr &&
        !m_host->MainWindowRect().contains(event->globalPosition().toPoint())) {
      // The recording is looked up on release from the document's selection, which the press had
      // set. The null test covers a selection that no longer has an entry.
      const CatalogueEntry* record = m_doc->Record(m_doc->GetSelection());
      if (record != nullptr) {
        m_host->ReceiveToPath(DragOutPath(record->m_title));
      }
    }
  }
  m_dragging = false;
}

void CTaviListView::mouseDoubleClickEvent(QMouseEvent* event) {
  // In multi-selection mode the press before it has ticked the row already: ticking again
  // would take it back, so a double click ticks once, as in the thumbnail view.
  if (m_doc->IsMultiMode()) {
    return;
  }
  // Qt sends a double click in place of the second press, so it is passed on to count as an
  // ordinary press.
  mousePressEvent(event);
}

void CTaviListView::keyPressEvent(QKeyEvent* event) {
  if (m_doc->IsMultiMode()) {
    const int current = m_doc->GetSelection();
    // Up and Down stop at the ends: with 5 recordings and row 4 current, Down fails the test 5 < 5
    // and nothing moves. Other keys are swallowed in this mode, which keeps the base class from
    // changing the ticks.
    if (event->key() == Qt::Key_Up && current > 0) {
      m_doc->MoveCurrent(current - 1, true);
    } else if (event->key() == Qt::Key_Down && current + 1 < m_doc->GetCount()) {
      m_doc->MoveCurrent(current + 1, true);
    }
    return;
  }
  // The row is noted before the base class handles the key, so that only a real move reaches the
  // document. Up on the first row gives the same row before and after, and Select() is not called.
  const int before = SelectedRow();
  // Keys that move up and down keep the columns shown; only Left and Right scroll sideways.
  const int scrolled = horizontalScrollBar()->value();
  CListViewEx::keyPressEvent(event);
  if (event->key() != Qt::Key_Left && event->key() != Qt::Key_Right) {
    horizontalScrollBar()->setValue(scrolled);
  }
  // Other navigation keys move only the highlight; the document follows the arrow keys alone.
  if (QTreeWidgetItem* item = currentItem(); item != nullptr && !item->isSelected()) {
    // This puts the highlight on the current item, so that SelectedRow() below reads the row the
    // key led to.
    item->setSelected(true);
  }
  const int after = SelectedRow();
  if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && after != before &&
      after >= 0) {
    m_doc->Select(after);
  }
}

void CTaviListView::keyReleaseEvent(QKeyEvent* event) {
  if (m_doc->IsMultiMode()) {
    // Space ticks the current row on release; its press does nothing, because keyPressEvent
    // returns early in this mode.
    if (event->key() == Qt::Key_Space) {
      m_doc->MultiToggle(m_doc->GetSelection(), MultiOp::kToggle);
    }
    return;
  }
  CListViewEx::keyReleaseEvent(event);
}

void CTaviListView::contextMenuEvent(QContextMenuEvent* event) {
  if (m_host == nullptr) {
    return;
  }
  // This menu also serves a connected recorder with an empty catalogue. With recordings listed, a
  // busy document or multi-selection mode gives no menu at all; otherwise the choice depends on
  // whether a row lies under the pointer.
  int menu_id = res::kMenuDisconnected;
  if (m_doc->IsConnected() && m_doc->GetCount() >= 1) {
    if (m_doc->IsBusy() || m_doc->IsMultiMode()) {
      return;
    }
    menu_id = RowAt(viewport()->mapFromGlobal(event->globalPos())) >= 0
                  ? res::kMenuOnRecording
                  : res::kMenuBesideRecordings;
  }
  QMenu* menu = BuildContextMenu(menu_id, m_host->Commands(), this);
  menu->setObjectName(QStringLiteral("ContextMenu%1").arg(menu_id));
  // popup() returns while the menu is still open, so the menu cannot be a local object of this
  // function.
  menu->popup(event->globalPos());
}

// Whether a drop is welcome is asked again on entering, on each move and on the drop itself,
// because the document's state can change while the drag is under way.
void CTaviListView::dragEnterEvent(QDragEnterEvent* event) {
  AcceptDragOverView(event, m_doc->AcceptsDrop());
}

void CTaviListView::dragMoveEvent(QDragMoveEvent* event) {
  AcceptDragOverView(event, m_doc->AcceptsDrop());
}

void CTaviListView::dropEvent(QDropEvent* event) {
  DropOnView(event, m_doc->AcceptsDrop(), m_host);
}
