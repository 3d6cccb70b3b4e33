#pragma once
// The ten-value window placement record, read from and written to a settings section field by
// field, and taken from or applied to a top-level window. Its normal rectangle is the window's
// frame (title bar and borders included), as the record means it on the platform it comes from.

#include <QList>
#include <QRect>
#include <QString>

class QWidget;

inline constexpr int kShowNormal = 1;
inline constexpr int kShowMinimized = 2;
inline constexpr int kShowMaximized = 3;
inline constexpr int kPlacementRestoreToMaximized = 2;  // flags bit

struct WindowPlacement {
  int m_flags = 0;
  int m_showCmd = kShowNormal;
  int m_minX = -1;
  int m_minY = -1;
  int m_maxX = -1;
  int m_maxY = -1;
  int m_left = 0;  // the normal (restored) rectangle; right and bottom are exclusive
  int m_top = 0;
  int m_right = 0;
  int m_bottom = 0;

  bool operator==(const WindowPlacement&) const = default;
};

// Reads the ten values of `section`, each with the matching field of `defaults`; always true.
bool ReadPlacement(const QString& section, WindowPlacement& out, const WindowPlacement& defaults);
// Writes the ten values; true only if every write succeeded.
bool WritePlacement(const QString& section, const WindowPlacement& placement);

// The placement of one window as a setting: a section holding the ten values. Its default is
// the placement the window has when it opens, so a read takes the defaults as an argument.
class PlacementSetting final {
 public:
  explicit constexpr PlacementSetting(const char* section) : m_section(section) {}
  const char* Section() const { return m_section; }
  bool Read(WindowPlacement& out, const WindowPlacement& defaults) const {
    return ReadPlacement(QString::fromLatin1(m_section), out, defaults);
  }
  bool Write(const WindowPlacement& placement) const {
    return WritePlacement(QString::fromLatin1(m_section), placement);
  }

 private:
  const char* m_section;
};

// The window's placement; the normal rectangle is its frame's.
WindowPlacement GetWindowPlacement(const QWidget* window);
// Puts the window's frame on the normal rectangle, pulled onto an attached screen (see
// PlacementOnScreens), then applies the show state. When the window manager has not framed
// the window yet, the size is corrected once the frame's margins are known, so that the frame
// and not the inner area takes the rectangle.
void SetWindowPlacement(QWidget* window, const WindowPlacement& placement);

// Where a frame rectangle goes among screens' available areas: unchanged when its top edge
// (where the title bar is grabbed) shows on one of them; otherwise moved onto the screen it
// overlaps most, or the nearest one when it overlaps none, and cut to that screen's size.
QRect PlacementOnScreens(const QRect& frame, const QList<QRect>& screens);
