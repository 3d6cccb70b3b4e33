/*
 * Judges files dragged over or dropped on a view, passes accepted drops to the host, and supplies
 * the title texts, the drag-out path and the hint of an unconnected view. Dragging and dropping
 * run the same two steps, extracting local paths and then testing them. The functions keep no
 * state, so callers pass the current `can_send` each time.
 */
#include "view_host.h"

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QPalette>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>

#include "artwork.h"
#include "cp932.h"
#include "resource_ids.h"
#include "title_file_name.h"

bool AcceptsDroppedFiles(bool can_send, const QStringList& paths) {
  // The count is tested before `front()`, which an empty list does not allow. Only the text after
  // the last dot counts: "a.M2T" passes, "a.m2t.part" does not.
  return can_send && paths.size() == 1 &&
         QFileInfo(paths.front()).suffix().compare(QStringLiteral("m2t"), Qt::CaseInsensitive) == 0;
}

QStringList DroppedFiles(const QMimeData* data) {
  QStringList files;
  if (data != nullptr && data->hasUrls()) {
    for (const QUrl& url : data->urls()) {
      // An address elsewhere is no file of this computer, whatever its name ends with.
      if (!url.isLocalFile()) {
        // Drops the paths already gathered too; otherwise one local file plus one web address
        // would pass as a single file.
        return {};
      }
      files << url.toLocalFile();
    }
  }
  return files;
}

bool AcceptDragOverView(QDropEvent* event, bool can_send) {
  if (!AcceptsDroppedFiles(can_send, DroppedFiles(event->mimeData()))) {
    event->ignore();
    return false;
  }
  // Set explicitly because the drag source may propose a move.
  event->setDropAction(Qt::CopyAction);
  event->accept();
  return true;
}

void DropOnView(QDropEvent* event, bool can_send, CViewHost* host) {
  const QStringList files = DroppedFiles(event->mimeData());
  if (!AcceptsDroppedFiles(can_send, files) || host == nullptr) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  host->DropFiles(files);
}

QString TitleText(const std::string& title_cp932) {
  return QString::fromStdString(Cp932ToUtf8(title_cp932));
}

QString SafeFileName(const std::string& title_cp932) {
  return QString::fromStdString(TitleToFileName(title_cp932));
}

QString DragOutPath(const std::string& title_cp932) {
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  return QDir(desktop).filePath(SafeFileName(title_cp932) + QStringLiteral(".m2t"));
}

QString ConnectHintText() {
  return QString::fromUtf8(
      "タビボと接続していません。\n\n"
      "タビボをUSBでパソコンにつないでから，\n"
      "ツールバーの［接続］ボタンか，\n"
      "メニューの［接続(C)］→［接続(C)］で接続してください。\n\n"
      "仮想タビボ (tavi-recorder) を起動しておけば，それにも接続できます。");
}

void DrawConnectHint(QPainter& painter, const QRect& area, const QPalette& palette) {
  constexpr int kIcon = 48;
  constexpr int kSpace = 12;
  painter.save();
  const QString text = ConnectHintText();
  // Same width and flags as the `drawText` below, so the measured height matches the wrapped text.
  const QRect text_box = painter.fontMetrics().boundingRect(
      area.adjusted(kSpace, 0, -kSpace, 0), Qt::AlignHCenter | Qt::TextWordWrap, text);
  // Height 300 with text 100 gives (300 - 48 - 12 - 100) / 2 = 70; in a low view the minimum of 12
  // keeps the picture's top visible.
  const int top =
      area.top() + std::max(kSpace, (area.height() - kIcon - kSpace - text_box.height()) / 2);
  painter.drawPixmap(area.left() + (area.width() - kIcon) / 2, top,
                     ArtworkPixmap(res::kConnect, QSize(kIcon, kIcon)));
  painter.setPen(palette.color(QPalette::PlaceholderText));
  painter.drawText(QRect(area.left() + kSpace, top + kIcon + kSpace, area.width() - 2 * kSpace,
                         text_box.height()),
                   Qt::AlignHCenter | Qt::TextWordWrap, text);
  painter.restore();
}
