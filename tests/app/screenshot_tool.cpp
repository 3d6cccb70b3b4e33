// Writes pictures of the main window for people without a desktop: started by
// scripts/screenshots with the offscreen platform, against a running virtual recorder.
//
//   tavi-screenshots DIR   ->  at the window's default size (800 x 550): DIR/disconnected.png,
//                              DIR/thumbnails.png (120 x 90), DIR/thumbnails-160.png,
//                              DIR/thumbnails-200.png, DIR/list.png and DIR/list-sorted.png (by
//                              title, scrolled right first), and the pictures themselves:
//                              DIR/artwork.png, DIR/splash.png

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <cstdio>

#include "artwork.h"
#include "main_frame.h"
#include "qt_test_support.h"
#include "resource_ids.h"
#include "tavi_ctrl_app.h"
#include "tavi_ctrl_doc.h"
#include "tavi_index_view.h"
#include "tavi_list_view.h"

namespace {

bool Save(QWidget* window, const QString& path) {
  QApplication::processEvents();
  const bool ok = window->grab().save(path);
  std::printf("%s %s\n", ok ? "wrote" : "could not write", path.toLocal8Bit().constData());
  return ok;
}

// Every icon at the toolbar size, enabled and disabled, and three times as large, one per row.
bool SaveArtwork(const QString& path) {
  const std::vector<int>& ids = ArtworkIds();
  constexpr int kColumns = 8;
  constexpr int kCell = 120;
  const int rows = (static_cast<int>(ids.size()) + kColumns - 1) / kColumns;
  QPixmap sheet(kColumns * kCell, rows * kCell);
  sheet.fill(QColor(0xF0, 0xF0, 0xF0));
  QPainter painter(&sheet);
  for (int i = 0; i < static_cast<int>(ids.size()); ++i) {
    const QPoint at((i % kColumns) * kCell + 8, (i / kColumns) * kCell + 8);
    painter.drawPixmap(at, ArtworkPixmap(ids[i], QSize(kToolbarIconSize, kToolbarIconSize)));
    painter.drawPixmap(at + QPoint(32, 0),
                       ArtworkPixmap(ids[i], QSize(kToolbarIconSize, kToolbarIconSize), false));
    painter.drawPixmap(at + QPoint(0, 32), ArtworkPixmap(ids[i], QSize(75, 75)));
  }
  painter.end();
  const bool ok = sheet.save(path);
  std::printf("%s %s\n", ok ? "wrote" : "could not write", path.toLocal8Bit().constData());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const QDir dir(QString::fromLocal8Bit(argv[1]));
  if (!dir.exists() && !QDir().mkpath(dir.absolutePath())) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  CTaviCtrlApp app;
  if (!StartToolApp(app)) {
    return 1;
  }
  CMainFrame* frame = app.MainFrame();
  bool ok = Save(frame, dir.filePath(QStringLiteral("disconnected.png")));
  ok = SaveArtwork(dir.filePath(QStringLiteral("artwork.png"))) && ok;
  ok = SplashPicture().save(dir.filePath(QStringLiteral("splash.png"))) && ok;
  frame->Commands().Execute(res::kConnect);
  if (!app.Document()->IsConnected()) {
    std::fprintf(stderr, "could not connect to the recorder\n");
    return 1;
  }
  ok = Save(frame, dir.filePath(QStringLiteral("thumbnails.png"))) && ok;
  for (const int size : {4, 5}) {
    frame->IndexView()->SetSizeIndex(size);
    ok =
        Save(frame, dir.filePath(QStringLiteral("thumbnails-%1.png").arg(size == 4 ? 160 : 200))) &&
        ok;
  }
  frame->IndexView()->SetSizeIndex(3);
  frame->Commands().Execute(res::kViewSwitch);
  ok = Save(frame, dir.filePath(QStringLiteral("list.png"))) && ok;
  // Narrowed until the columns need the scroll bar, scrolled right, then sorted by title.
  frame->resize(560, frame->height());
  QApplication::processEvents();
  QScrollBar* scroll = frame->ListView()->horizontalScrollBar();
  scroll->setValue(scroll->maximum());
  app.Document()->SortBy(2, true);
  ok = Save(frame, dir.filePath(QStringLiteral("list-sorted.png"))) && ok;
  frame->close();
  app.Shutdown();
  return ok ? 0 : 1;
}
