#pragma once
// The program's own pictures, SVG files in the Qt resource "artwork" (:/artwork/*.svg), drawn
// in one style: toolbar and button icons on a 25 x 25 grid, the lock mark (227), the drag
// cursor (230), the program's icon (128), the splash picture (209) and the bars' banner (137).

#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <QSize>

inline constexpr int kToolbarIconSize = 25;

// The icon of a command of the toolbars and menus (res::kConnect, ...) or of an icon resource
// (res::kIconPlay, ...), with its normal and disabled looks; a plain frame for an id without
// a picture of its own.
QIcon ArtworkIcon(int id);
// The same picture drawn at `size` (its disabled look when `enabled` is false).
QPixmap ArtworkPixmap(int id, const QSize& size, bool enabled = true);

QPixmap LockIcon();       // 32 x 32
QCursor DragCursor();     // a document leaving the window
QPixmap SplashPicture();  // the splash dialog's whole client area
QPixmap BarPicture();     // 200 x 18
