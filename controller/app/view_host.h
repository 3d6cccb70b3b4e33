#pragma once
// What the two views ask of the main window: the command table for their context menus, the
// window's normal rectangle for drags out of it, dropped files and the receive-to-path flow.

#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

class CCommandTable;
class QDropEvent;
class QMimeData;
class QPainter;
class QPalette;

class CViewHost {
 public:
  virtual ~CViewHost() = default;
  virtual CCommandTable& Commands() = 0;
  // The main window's normal (restored) rectangle in screen coordinates.
  virtual QRect MainWindowRect() const = 0;
  // Files dropped on a view; the main window asks and sends.
  virtual void DropFiles(const QStringList& paths) = 0;
  // A recording dragged out of the window: receive it into `path`.
  virtual void ReceiveToPath(const QString& path) = 0;
};

// True when a drag of `paths` may be dropped: `can_send` (connected, the recorder neither playing
// nor recording for the controller, no multi-file window open: CTaviCtrlDoc::AcceptsDrop),
// exactly one file, extension m2t in any letter case.
bool AcceptsDroppedFiles(bool can_send, const QStringList& paths);

// The local files of a drag; none when it carries anything else (an address elsewhere).
QStringList DroppedFiles(const QMimeData* data);

// A drag entering or moving over a view: accepted as a copy when its files may be dropped,
// otherwise ignored. True when accepted.
bool AcceptDragOverView(QDropEvent* event, bool can_send);
// A drop on a view: the files go to the host when they may be dropped, otherwise the drop is
// ignored.
void DropOnView(QDropEvent* event, bool can_send, CViewHost* host);

// The local file for a recording dragged onto the desktop: "<desktop>/<title>.m2t", the title
// decoded from CP932 and made a plain file name that stays inside the folder.
QString DragOutPath(const std::string& title_cp932);
// The decoded title made safe as one file name (no separators, never "." or ".."), by the one
// rule of TitleToFileName.
QString SafeFileName(const std::string& title_cp932);
// A title for the interface: CP932 decoded, undecodable bytes as the replacement mark.
QString TitleText(const std::string& title_cp932);

// What an empty view shows while no recorder is connected: how to connect one. Drawn centred in
// `area` of the view's viewport, with the Connect command's picture above the text.
QString ConnectHintText();
void DrawConnectHint(QPainter& painter, const QRect& area, const QPalette& palette);
