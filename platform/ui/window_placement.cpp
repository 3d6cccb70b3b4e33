#include "window_placement.h"

#include <QWidget>

#include "profile.h"

namespace {

struct Field {
  const char* m_name;
  int WindowPlacement::*m_member;
};

constexpr Field kFields[] = {
    {"flags", &WindowPlacement::m_flags},
    {"showCmd", &WindowPlacement::m_showCmd},
    {"ptMinPosition.x", &WindowPlacement::m_minX},
    {"ptMinPosition.y", &WindowPlacement::m_minY},
    {"ptMaxPosition.x", &WindowPlacement::m_maxX},
    {"ptMaxPosition.y", &WindowPlacement::m_maxY},
    {"rcNormalPosition.left", &WindowPlacement::m_left},
    {"rcNormalPosition.top", &WindowPlacement::m_top},
    {"rcNormalPosition.right", &WindowPlacement::m_right},
    {"rcNormalPosition.bottom", &WindowPlacement::m_bottom},
};

}  // namespace

bool ReadPlacement(const QString& section, WindowPlacement& out, const WindowPlacement& defaults) {
  for (const Field& field : kFields) {
    out.*field.m_member =
        GetProfileInt(section, QString::fromLatin1(field.m_name), defaults.*field.m_member);
  }
  return true;
}

bool WritePlacement(const QString& section, const WindowPlacement& placement) {
  bool ok = true;
  for (const Field& field : kFields) {
    ok = WriteProfileInt(section, QString::fromLatin1(field.m_name), placement.*field.m_member) &&
         ok;
  }
  return ok;
}

WindowPlacement GetWindowPlacement(const QWidget* window) {
  WindowPlacement placement;
  const QRect normal = window->isVisible() && (window->isMaximized() || window->isMinimized())
                           ? window->normalGeometry()
                           : window->geometry();
  placement.m_left = normal.x();
  placement.m_top = normal.y();
  placement.m_right = normal.x() + normal.width();
  placement.m_bottom = normal.y() + normal.height();
  if (window->isMinimized()) {
    placement.m_showCmd = kShowMinimized;
    if (window->windowState() & Qt::WindowMaximized) {
      placement.m_flags |= kPlacementRestoreToMaximized;
    }
  } else if (window->isMaximized()) {
    placement.m_showCmd = kShowMaximized;
  } else {
    placement.m_showCmd = kShowNormal;
  }
  return placement;
}

void SetWindowPlacement(QWidget* window, const WindowPlacement& placement) {
  const int width = placement.m_right - placement.m_left;
  const int height = placement.m_bottom - placement.m_top;
  if (width > 0 && height > 0) {
    window->setGeometry(placement.m_left, placement.m_top, width, height);
  }
  switch (placement.m_showCmd) {
    case kShowMinimized:
      window->setWindowState((placement.m_flags & kPlacementRestoreToMaximized) != 0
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
