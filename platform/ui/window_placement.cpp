/*
 * Converts between a top-level window's geometry and state and a record of ten integers, which is
 * stored through the profile functions. Applying a record first pulls its frame onto a screen,
 * then sizes the inner area by subtracting the frame margins, then sets the window state. If the
 * margins are still unknown, a CFrameKeeper child stays behind and applies the same frame again
 * later. Rectangle edges are computed as left plus width, hence exclusive, because QRect::right()
 * is one less.
 */
#include "window_placement.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "profile.h"

namespace {

struct Field {
  const char* m_name;
  int WindowPlacement::*m_member;
};

// Reading and writing both walk this table, so a field added here takes part in both. The names
// are the keys in the store: renaming one makes values already saved under the old name read as
// missing.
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

// The part of a frame's top edge that must show on a screen for the window to be grabbed there.
constexpr int kGrip = 32;
// How long a window may take to be framed by the window manager after it was placed.
constexpr int kFrameWaitMs = 3000;
constexpr int kFramePollMs = 20;

// Null margins mean either that there is no native window yet or that no frame is known, and
// callers test isNull() for both.
QMargins FrameMargins(const QWidget* window) {
  const QWindow* handle = window->windowHandle();
  return handle != nullptr ? handle->frameMargins() : QMargins();
}

QList<QRect> AvailableScreenAreas() {
  QList<QRect> areas;
  for (const QScreen* screen : QGuiApplication::screens()) {
    areas << screen->availableGeometry();
  }
  return areas;
}

// Moves the frame to `frame` and sizes the inner area so that the frame fills it.
void ApplyFrameRect(QWidget* window, const QRect& frame) {
  const QMargins margins = FrameMargins(window);
  // resize() takes the inner size, while move() below places the frame's corner, so margins are
  // subtracted only here. An 800x600 frame with margins of 8 left, right and bottom and 31 on top
  // gives 784x561. The lower bound of 1 covers a frame smaller than its margins.
  window->resize(std::max(1, frame.width() - margins.left() - margins.right()),
                 std::max(1, frame.height() - margins.top() - margins.bottom()));
  window->move(frame.topLeft());
}

// Applies a frame rectangle again once the window manager has framed the window: before that,
// the toolkit knows no margins and the inner area took the rectangle. Ends itself when the
// margins are known or the window stays unframed (a platform without decorations).
class CFrameKeeper final : public QObject {
 public:
  static constexpr const char* kName = "CFrameKeeper";

  // The window is the parent, so the keeper dies with it; the object name is how
  // SetWindowPlacement finds an earlier one.
  CFrameKeeper(QWidget* window, const QRect& frame)
      : QObject(window), m_window(window), m_frame(frame) {
    setObjectName(QString::fromLatin1(kName));
    window->installEventFilter(this);
    // Margins can become known without a move, resize or show event, so a timer checks as well as
    // the event filter.
    m_poll.setInterval(kFramePollMs);
    connect(&m_poll, &QTimer::timeout, this, [this] { Check(); });
    m_poll.start();
    m_clock.start();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_window && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                                event->type() == QEvent::Show)) {
      Check();
    }
    // The keeper only observes; returning true would keep the event from the window.
    return false;
  }

 private:
  void Check() {
    // Finish only schedules the deletion, so a call that arrives before the event loop carries it
    // out must do nothing.
    if (m_done) {
      return;
    }
    if (m_window->windowState() != Qt::WindowNoState) {
      Finish();  // the user or the placement chose another state; the normal size stays
      return;
    }
    if (!FrameMargins(m_window).isNull()) {
      ApplyFrameRect(m_window, m_frame);
      Finish();
    } else if (m_clock.elapsed() > kFrameWaitMs) {
      Finish();
    }
  }

  void Finish() {
    m_done = true;
    m_poll.stop();
    m_window->removeEventFilter(this);
    // Finish runs inside this object's own event filter or timer slot, so deleting it at once
    // would destroy it while its code is still running.
    deleteLater();
  }

  QWidget* m_window;
  QRect m_frame;
  QTimer m_poll;
  QElapsedTimer m_clock;
  bool m_done = false;
};

long long Overlap(const QRect& a, const QRect& b) {
  const QRect common = a.intersected(b);
  // Widening before the multiplication keeps large areas from overflowing int.
  return common.isEmpty() ? 0 : static_cast<long long>(common.width()) * common.height();
}

// Squared distance between two rectangles (0 when they touch or overlap).
long long Distance(const QRect& a, const QRect& b) {
  // On each axis at most one gap is positive. A frame at left 2000 beside a screen spanning 0 to
  // 1920 has dx 80, and with dy 0 the result is 6400.
  const long long dx =
      std::max({0, b.left() - (a.left() + a.width()), a.left() - (b.left() + b.width())});
  const long long dy =
      std::max({0, b.top() - (a.top() + a.height()), a.top() - (b.top() + b.height())});
  return dx * dx + dy * dy;
}

// On a 1920x1080 screen at the origin, the top may lie from 0 to 1048, and at least 32 columns
// must show, or the whole width of a narrower frame.
bool TopEdgeShows(const QRect& frame, const QRect& screen) {
  const int shown = std::min(frame.left() + frame.width(), screen.left() + screen.width()) -
                    std::max(frame.left(), screen.left());
  return frame.top() >= screen.top() && frame.top() <= screen.top() + screen.height() - kGrip &&
         shown >= std::min(kGrip, frame.width());
}

}  // namespace

bool ReadPlacement(const QString& section, WindowPlacement& out, const WindowPlacement& defaults) {
  for (const Field& field : kFields) {
    // Each field falls back on its own, so a partly filled section gives a mix of stored and
    // default values.
    out.*field.m_member =
        GetProfileInt(section, QString::fromLatin1(field.m_name), defaults.*field.m_member);
  }
  return true;
}

bool WritePlacement(const QString& section, const WindowPlacement& placement) {
  bool ok = true;
  for (const Field& field : kFields) {
    // The write stands left of && so that it still runs after an earlier field has failed.
    ok = WriteProfileInt(section, QString::fromLatin1(field.m_name), placement.*field.m_member) &&
         ok;
  }
  return ok;
}

// With one 1920x1080 screen at the origin, an 800x600 frame at (3000, 100) shows nowhere and moves
// to (1120, 100), its size unchanged.
QRect PlacementOnScreens(const QRect& frame, const QList<QRect>& screens) {
  if (frame.isEmpty() || screens.isEmpty()) {
    return frame;
  }
  for (const QRect& screen : screens) {
    if (TopEdgeShows(frame, screen)) {
      return frame;
    }
  }
  const QRect* target = &screens.front();
  for (const QRect& screen : screens) {
    const long long overlap = Overlap(frame, screen);
    const long long best = Overlap(frame, *target);
    // Distance counts only while neither screen overlaps the frame. Both comparisons are strict,
    // so the earlier screen wins a tie.
    if (overlap > best ||
        (overlap == best && best == 0 && Distance(frame, screen) < Distance(frame, *target))) {
      target = &screen;
    }
  }
  // Cutting the size first keeps the upper bounds below from falling under the lower ones, which
  // std::clamp requires.
  const int width = std::min(frame.width(), target->width());
  const int height = std::min(frame.height(), target->height());
  const int left =
      std::clamp(frame.left(), target->left(), target->left() + target->width() - width);
  const int top = std::clamp(frame.top(), target->top(), target->top() + target->height() - height);
  return QRect(left, top, width, height);
}

WindowPlacement GetWindowPlacement(const QWidget* window) {
  WindowPlacement placement;
  // normalGeometry() excludes the frame, so margins are added to match what frameGeometry() gives
  // in the other case.
  const QRect normal = window->isVisible() && (window->isMaximized() || window->isMinimized())
                           ? window->normalGeometry().marginsAdded(FrameMargins(window))
                           : window->frameGeometry();
  placement.m_left = normal.x();
  placement.m_top = normal.y();
  placement.m_right = normal.x() + normal.width();
  placement.m_bottom = normal.y() + normal.height();
  // Minimized is tested first because a window can be minimized and maximized at once; the flag
  // then records that restoring leads back to maximized.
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
  // An empty or inverted rectangle leaves the geometry alone, but the show state below still
  // applies.
  if (width > 0 && height > 0) {
    const QRect frame = PlacementOnScreens(QRect(placement.m_left, placement.m_top, width, height),
                                           AvailableScreenAreas());
    ApplyFrameRect(window, frame);
    // A keeper from an earlier call would put its old frame back over this one.
    delete window->findChild<QObject*>(QString::fromLatin1(CFrameKeeper::kName),
                                       Qt::FindDirectChildrenOnly);
    if (FrameMargins(window).isNull() && placement.m_showCmd != kShowMinimized &&
        placement.m_showCmd != kShowMaximized) {
      new CFrameKeeper(window, frame);
    }
  }
  // The state comes after the geometry so that the rectangle is what the window later restores to.
  // Unknown values, including the 0 read from a non-number, show the window normally.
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
