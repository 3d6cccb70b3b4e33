#include "window_placement.h"

#include <QWidget>

#include "profile.h"

namespace {

struct Field {
  const char* name;
  int WindowPlacement::*member;
};

constexpr Field kFields[] = {
    {"flags", &WindowPlacement::flags},
    {"showCmd", &WindowPlacement::show_cmd},
    {"ptMinPosition.x", &WindowPlacement::min_x},
    {"ptMinPosition.y", &WindowPlacement::min_y},
    {"ptMaxPosition.x", &WindowPlacement::max_x},
    {"ptMaxPosition.y", &WindowPlacement::max_y},
    {"rcNormalPosition.left", &WindowPlacement::left},
    {"rcNormalPosition.top", &WindowPlacement::top},
    {"rcNormalPosition.right", &WindowPlacement::right},
    {"rcNormalPosition.bottom", &WindowPlacement::bottom},
};

}  // namespace

bool ReadPlacement(const QString& section, WindowPlacement& out, const WindowPlacement& defaults) {
  for (const Field& field : kFields) {
    out.*field.member =
        GetProfileInt(section, QString::fromLatin1(field.name), defaults.*field.member);
  }
  return true;
}

bool WritePlacement(const QString& section, const WindowPlacement& placement) {
  bool ok = true;
  for (const Field& field : kFields) {
    ok = WriteProfileInt(section, QString::fromLatin1(field.name), placement.*field.member) && ok;
  }
  return ok;
}

WindowPlacement GetWindowPlacement(const QWidget* window) {
  WindowPlacement placement;
  const QRect normal = window->isVisible() && (window->isMaximized() || window->isMinimized())
                           ? window->normalGeometry()
                           : window->geometry();
  placement.left = normal.x();
  placement.top = normal.y();
  placement.right = normal.x() + normal.width();
  placement.bottom = normal.y() + normal.height();
  if (window->isMinimized()) {
    placement.show_cmd = kShowMinimized;
    if (window->windowState() & Qt::WindowMaximized) {
      placement.flags |= kPlacementRestoreToMaximized;
    }
  } else if (window->isMaximized()) {
    placement.show_cmd = kShowMaximized;
  } else {
    placement.show_cmd = kShowNormal;
  }
  return placement;
}

void SetWindowPlacement(QWidget* window, const WindowPlacement& placement) {
  const int width = placement.right - placement.left;
  const int height = placement.bottom - placement.top;
  if (width > 0 && height > 0) {
    window->setGeometry(placement.left, placement.top, width, height);
  }
  switch (placement.show_cmd) {
    case kShowMinimized:
      window->setWindowState((placement.flags & kPlacementRestoreToMaximized) != 0
                                 ? Qt::WindowMinimized | Qt::WindowMaximized
                                 : Qt::WindowMinimized);
      break;
    case kShowMaximized:
      window->setWindowState(Qt::WindowMaximized);
      break;
    default:
      window->setWindowState(Qt::WindowNoState);
      break;
  }
}
