#pragma once
// The program's own pictures, drawn in code: 25 x 25 toolbar icons, the lock icon (227), the
// drag cursor (230), the splash picture (209) and the bars' banner (137).

#include <QCursor>
#include <QIcon>
#include <QPixmap>

inline constexpr int kToolbarIconSize = 25;

QIcon CommandIcon(int command_id);
QPixmap CommandPixmap(int command_id, bool enabled = true);
QPixmap LockIcon();       // 32 x 32
QCursor DragCursor();     // a document leaving the window
QPixmap SplashPicture();  // the splash dialog's whole client area
QPixmap BarPicture(int width);
