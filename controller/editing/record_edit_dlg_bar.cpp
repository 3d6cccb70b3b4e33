// The recording editor: the marker bar's mouse, its drag timers and its context menu.

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSlider>
#include <algorithm>

#include "marker_bar.h"
#include "record_edit_dlg.h"
#include "resource_ids.h"

namespace {

// Turns mouse input on the marker bar into selections, range moves and a context menu. A left
// press starts either a selection drag, marked by m_anchor, or a range drag, marked by m_moveDrag,
// together with that drag's timer. Moves update the bar and store the pointer, timer ticks scroll
// while the stored pointer is at an edge, and the release ends the drag and hands a target to
// OnMoveRange. A right press prepares the selection or target that the menu's commands use.
constexpr int kDragScroll = 10;  // pixels per tick of a drag at the bar's edge

}  // namespace

// Returning true consumes the event, so the bar widget itself gets none of these mouse events.
bool CRecordEditDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_bar) return QDialog::eventFilter(watched, event);
  const QEvent::Type type = event->type();
  const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseMove ||
                     type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick ||
                     type == QEvent::ContextMenu;
  if (!mouse) return QDialog::eventFilter(watched, event);
  // The bar takes no mouse input while the recorder plays the recording.
  if (m_playing) return true;
  if (type == QEvent::ContextMenu) {
    auto* menu_event = static_cast<QContextMenuEvent*>(event);
    if (std::unique_ptr<QMenu> menu = BarMenu(menu_event->pos())) {
      menu->exec(menu_event->globalPos());
    }
    return true;
  }
  auto* mouse_event = static_cast<QMouseEvent*>(event);
  const QPoint p = mouse_event->position().toPoint();
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      if (mouse_event->button() == Qt::LeftButton) OnBarLeftDown(p);
      if (mouse_event->button() == Qt::RightButton) OnBarRightDown(p);
      break;
    case QEvent::MouseMove:
      OnBarMove(p);
      break;
    case QEvent::MouseButtonRelease:
      if (mouse_event->button() == Qt::LeftButton) OnBarLeftUp();
      break;
    default:
      break;
  }
  return true;
}

void CRecordEditDlg::ScrollBarTo(int offset) {
  // The scroll bar carries the offset; the bar follows its value.
  if (m_barScroll->isVisible() || offset == 0) {
    // setValue clamps to the scroll bar's range, so the value is read back instead of using
    // offset. A hidden scroll bar accepts only 0.
    m_barScroll->setValue(offset);
    m_bar->SetScroll(m_barScroll->value());
  }
}

void CRecordEditDlg::OnBarLeftDown(const QPoint& p) {
  m_pointer = p;
  const int i = m_bar->HitTest(p.x(), p.y());
  const int start = m_bar->SelectionStart();
  const int end = m_bar->SelectionEnd();
  // The range's end marker is not part of the grip: with markers 2 to 5 selected, a press on 2, 3
  // or 4 drags the range, while 5 starts a new selection there.
  if (m_bar->HasRange() && i >= 0 && start <= i && i < end) {
    // A drag of the range onto another marker.
    m_moveDrag = true;
    m_moveTimer.start();
    return;
  }
  if (i < 0) return;
  m_bar->SetSelection(i);
  m_bar->SetMoveTarget(-1);
  const int x = m_bar->CellX(i);
  // A cell whose left edge is scrolled out of sight is brought back with 2 pixels to spare: scroll
  // 120 and x 100 give 98, and x 1 gives 0.
  if (m_bar->Scroll() > x) ScrollBarTo(std::max(0, x - 2));
  m_anchor = i;
  m_selectTimer.start();
  m_slider->setValue(m_bar->GetCell(i).m_seconds);
  m_bar->update();
}

void CRecordEditDlg::OnBarMove(const QPoint& p) {
  m_pointer = p;
  const int j = m_bar->HitTest(p.x(), p.y());
  if (m_anchor >= 0 && j >= 0) {
    const int start = m_bar->SelectionStart();
    const int end = m_bar->SelectionEnd();
    m_bar->SetSelection(m_anchor, j);
    if (start != m_bar->SelectionStart() || end != m_bar->SelectionEnd()) m_bar->update();
  }
  if (m_moveDrag) {
    const int before = m_bar->MoveTarget();
    const bool accepted = m_bar->SetMoveTarget(j);
    m_bar->setCursor(accepted ? Qt::UpArrowCursor : Qt::ForbiddenCursor);
    if (before != m_bar->MoveTarget()) m_bar->update();
  }
}

void CRecordEditDlg::OnBarLeftUp() {
  if (m_moveDrag) {
    // Stopped before OnMoveRange, whose message boxes run an event loop in which the timer would
    // go on scrolling the bar.
    m_moveTimer.stop();
    const int target = m_bar->MoveTarget();
    if (target >= 0) OnMoveRange(target);
    m_bar->SetMoveTarget(-1);
    m_bar->update();
  }
  if (m_anchor >= 0) m_selectTimer.stop();
  m_anchor = -1;
  m_moveDrag = false;
  m_bar->unsetCursor();
  RefreshButtons();
}

void CRecordEditDlg::OnBarRightDown(const QPoint& p) {
  const int i = m_bar->HitTest(p.x(), p.y());
  // With one marker selected, the press selects the marker under it, since the menu's commands act
  // on the selection. With a range, only a marker outside becomes the move target: for 2 to 5,
  // marker 7 does, 3 and 5 do not.
  if (i >= 0 && m_bar->HasSingle()) {
    m_bar->SetSelection(i);
  } else if (i >= 0 && m_bar->HasRange() &&
             (i < m_bar->SelectionStart() || i > m_bar->SelectionEnd()) &&
             i != m_bar->MoveTarget()) {
    m_bar->SetMoveTarget(i);
  }
  m_bar->update();
  RefreshButtons();
}

void CRecordEditDlg::OnDragTimer(bool selecting) {
  // Uses the stored pointer because a mouse held still at the edge sends no move events.
  const int edge = m_bar->EdgeTest(m_pointer.x(), m_pointer.y());
  if (edge == 0) return;
  const int limit = m_barScroll->maximum();
  const int scroll = m_bar->Scroll();
  // The step is cut at both ends: from 4 back gives 0, and from 200 with a limit of 205 gives 205.
  ScrollBarTo(edge < 0 ? std::max(0, scroll - kDragScroll) : std::min(limit, scroll + kDragScroll));
  if (!selecting || m_anchor < 0) return;
  // The selection follows the view to the first or last cell in sight (when there is one).
  const int visible = edge < 0 ? m_bar->FirstVisible() : m_bar->LastVisible();
  if (visible >= 0) m_bar->SetSelection(m_anchor, visible);
  m_bar->update();
}

std::unique_ptr<QMenu> CRecordEditDlg::BarMenu(const QPoint& bar_point) {
  const int i = m_bar->HitTest(bar_point.x(), bar_point.y());
  const int start = m_bar->SelectionStart();
  const int end = m_bar->SelectionEnd();
  const EditButtons enabled = CurrentButtons();
  auto menu = std::make_unique<QMenu>(this);
  const auto item = [&](int id, const char* text, bool on, auto handler) {
    QAction* action = menu->addAction(QString::fromUtf8(text));
    action->setData(id);
    action->setEnabled(on);
    connect(action, &QAction::triggered, this, handler);
  };
  // For a range of 2 to 5, a hit on 3 offers deletion, 5 gives no menu because the range already
  // ends there, and 7 offers the move.
  if (i < 0 || start < 0) {
    item(res::kEditPlaceMarkers, "マーカー位置設定(&M)", enabled.m_placeMarkers,
         &CRecordEditDlg::OnPlaceMarkers);
  } else if (start == end) {
    item(res::kEditTruncate, "切詰(&T)", enabled.m_truncate,
         [this] { CutAtSelectedMarker(false); });
    item(res::kEditSplit, "分割(&V)", enabled.m_split, [this] { CutAtSelectedMarker(true); });
    menu->addSeparator();
    item(res::kEditDeleteMarker, "マーカー削除(&D)", enabled.m_deleteMarker,
         &CRecordEditDlg::OnDeleteMarker);
    item(res::kEditPlaceMarkers, "マーカー位置設定(&M)", enabled.m_placeMarkers,
         &CRecordEditDlg::OnPlaceMarkers);
  } else if (i >= start && i < end) {
    item(res::kEditDeleteRange, "この部分を削除(&D)", enabled.m_deleteRange,
         &CRecordEditDlg::OnDeleteRange);
  } else if (i == end) {
    return nullptr;
  } else {
    // No button of its own: the move checks what it needs itself.
    QAction* action = menu->addAction(QString::fromUtf8("選択範囲をここに移動(&M)"));
    action->setData(res::kEditMoveRange);
    // The target is read when the item is chosen, not when the menu is built; the right press has
    // set it by then.
    connect(action, &QAction::triggered, this, [this] {
      OnMoveRange(m_bar->MoveTarget());
      m_bar->SetMoveTarget(-1);
      m_bar->update();
    });
  }
  return menu;
}
