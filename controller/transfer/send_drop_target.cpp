/*
 * Watches one window through an event filter, so the window's own class needs no drag code.
 * Register binds window and handler; from then on eventFilter answers the drags and drops of that
 * window and lets its other events through. A drag is judged by file extension, a drop only by
 * having a URL list, so the handler can receive files of other types too.
 */
#include "send_drop_target.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QWidget>
#include <utility>

#include "view_host.h"

bool CSendDropTarget::Register(QWidget* window, DropHandler handler) {
  if (window == nullptr) {
    return false;
  }
  m_window = window;
  m_handler = std::move(handler);
  window->setAcceptDrops(true);
  window->installEventFilter(this);
  return true;
}

bool CSendDropTarget::CarriesSendableFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) {
    return false;
  }
  for (const QString& path : DroppedFiles(data)) {
    // Only the last extension counts: "a.b.M2T" matches, "a.m2t.bak" does not.
    if (QFileInfo(path).suffix().compare(QStringLiteral("m2t"), Qt::CaseInsensitive) == 0) {
      return true;
    }
  }
  return false;
}

bool CSendDropTarget::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_window) {
    return false;
  }
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (CarriesSendableFile(drag->mimeData())) {
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
      } else {
        drag->ignore();
      }
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (drop->mimeData() == nullptr || !drop->mimeData()->hasUrls()) {
        drop->ignore();
        return true;
      }
      const QStringList files = DroppedFiles(drop->mimeData());
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      if (m_handler) {
        m_handler(files);
      }
      return true;
    }
    default:
      return false;
  }
}
