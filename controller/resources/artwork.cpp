/*
 * Draws the program's pictures from SVG resources into pixmaps, icons and a cursor. An id is
 * looked up in one table to get a resource path, and Render paints that path into a transparent
 * image of the wanted size. An id or file that cannot be resolved still gives a usable picture,
 * since Render falls back to a frame and NaturalSize to the toolbar size. Both of them register
 * the resource before they load anything, so callers need no set-up beyond a running Qt GUI
 * application.
 */
#include "artwork.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include "resource_ids.h"

// The resource lives in a static library: it is registered before the first picture is drawn.
static void RegisterArtworkResource() {
  // The static initializer runs on the first call only. The function stands outside the unnamed
  // namespace because Q_INIT_RESOURCE declares a function that has to be found in the global one.
  static const bool registered = [] {
    Q_INIT_RESOURCE(artwork);
    return true;
  }();
  (void)registered;
}

namespace {

// PathOfId takes the first row with a matching id, so an id must appear once. Two ids may share a
// file, as kShowRemote and kIconRemoteWindow do.
struct Picture {
  int m_id;
  const char* m_file;
};

// Every picture by command or resource id.
constexpr Picture kPictures[] = {
    {res::kConnect, "connect.svg"},
    {res::kDisconnect, "disconnect.svg"},
    {res::kViewSwitch, "view_switch.svg"},
    {res::kShowRemote, "remote.svg"},
    {res::kLarger, "larger.svg"},
    {res::kSmaller, "smaller.svg"},
    {res::kReceive, "receive.svg"},
    {res::kSend, "send.svg"},
    {res::kPlayOnPc, "play_on_pc.svg"},
    {res::kReservation, "reservation.svg"},
    {res::kRename, "rename.svg"},
    {res::kLock, "lock.svg"},
    {res::kDelete, "delete.svg"},
    {res::kCopy, "copy.svg"},
    {res::kJoin, "join.svg"},
    {res::kEdit, "edit.svg"},
    {res::kIconApp, "app.svg"},
    {res::kIconPlay, "play.svg"},
    {res::kIconRecord, "record.svg"},
    {res::kIconPause, "pause.svg"},
    {res::kIconFastForward, "fast_forward.svg"},
    {res::kIconRewind, "rewind.svg"},
    {res::kIconStop, "stop.svg"},
    {res::kIconStill, "still.svg"},
    {res::kIconSlow, "slow.svg"},
    {res::kIconPreviousFile, "previous_file.svg"},
    {res::kIconNextFile, "next_file.svg"},
    {res::kIconRemoteWindow, "remote.svg"},
    {res::kIconThumbnailToggle, "thumbnail_toggle.svg"},
    {res::kIconMarker, "marker.svg"},
    {res::kLockIcon, "lock_mark.svg"},
    {res::kDragCursor, "drag_cursor.svg"},
    {res::kSplashPicture, "splash.svg"},
    {res::kBarPicture, "bar_banner.svg"},
};

constexpr double kDisabledOpacity = 0.35;

QString PathOf(const char* file) {
  return QStringLiteral(":/artwork/") + QString::fromLatin1(file);
}

// An empty result means "no picture" and is what sends Render to its frame and NaturalSize to 25 x
// 25.
QString PathOfId(int id) {
  for (const Picture& picture : kPictures) {
    if (picture.m_id == id) {
      return PathOf(picture.m_file);
    }
  }
  return {};
}

// Draws the SVG file at `size` device pixels per `ratio`; a plain frame when it is missing.
QPixmap Render(const QString& path, const QSize& size, bool enabled, qreal ratio = 1.0) {
  RegisterArtworkResource();
  // The image is measured in device pixels: a 25 x 25 icon at ratio 2.0 is painted on 50 x 50.
  QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it has to be cleared before the painter blends onto
  // it.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!enabled) {
    painter.setOpacity(kDisabledOpacity);
  }
  QSvgRenderer renderer;
  if (!path.isEmpty() && renderer.load(path)) {
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
  } else {
    // Every length is multiplied by the ratio so the frame looks the same at each density: on the
    // 50 x 50 image the inset is 8 and the frame 34 x 34.
    painter.setPen(QPen(QColor(0x2C, 0x31, 0x3A), 1.2 * ratio));
    painter.setBrush(QColor(0xE2, 0xEC, 0xFA));
    const QRectF frame(QPointF(0, 0), QSizeF(image.size()));
    painter.drawRoundedRect(frame.adjusted(4 * ratio, 4 * ratio, -4 * ratio, -4 * ratio), 3 * ratio,
                            3 * ratio);
  }
  // Painting must be finished before the image is converted.
  painter.end();
  QPixmap pixmap = QPixmap::fromImage(image);
  // Set last, because all drawing above counts in device pixels; from here on the 50 x 50 pixmap
  // takes up 25 x 25 on screen.
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

QSize NaturalSize(const QString& path) {
  RegisterArtworkResource();
  QSvgRenderer renderer;
  return !path.isEmpty() && renderer.load(path) ? renderer.defaultSize()
                                                : QSize(kToolbarIconSize, kToolbarIconSize);
}

}  // namespace

QPixmap ArtworkPixmap(int id, const QSize& size, bool enabled) {
  return Render(PathOfId(id), size, enabled);
}

QIcon ArtworkIcon(int id) {
  const QString path = PathOfId(id);
  const QSize size = NaturalSize(path);
  QIcon icon;
  // Two densities times two looks make four pixmaps. Supplying the disabled ones keeps Qt from
  // deriving its own grey version.
  for (const qreal ratio : {1.0, 2.0}) {
    icon.addPixmap(Render(path, size, true, ratio), QIcon::Normal);
    icon.addPixmap(Render(path, size, false, ratio), QIcon::Disabled);
  }
  return icon;
}

QPixmap LockIcon() {
  return ArtworkPixmap(res::kLockIcon, QSize(32, 32));
}

QCursor DragCursor() {
  // The hot spot is the pixel at (1, 1), next to the top left corner.
  return QCursor(ArtworkPixmap(res::kDragCursor, QSize(32, 32)), 1, 1);
}

QPixmap SplashPicture() {
  const QString path = PathOfId(res::kSplashPicture);
  return Render(path, NaturalSize(path), true);
}

QPixmap BarPicture() {
  const QString path = PathOfId(res::kBarPicture);
  return Render(path, NaturalSize(path), true);
}
