#pragma once
// The ten-value window placement record, read from and written to a settings section field by
// field, and taken from or applied to a top-level window.

#include <QString>

class QWidget;

inline constexpr int kShowNormal = 1;
inline constexpr int kShowMinimized = 2;
inline constexpr int kShowMaximized = 3;
inline constexpr int kPlacementRestoreToMaximized = 2;  // flags bit

struct WindowPlacement {
  int flags = 0;
  int show_cmd = kShowNormal;
  int min_x = -1;
  int min_y = -1;
  int max_x = -1;
  int max_y = -1;
  int left = 0;  // the normal (restored) rectangle; right and bottom are exclusive
  int top = 0;
  int right = 0;
  int bottom = 0;

  bool operator==(const WindowPlacement&) const = default;
};

// Reads the ten values of `section`, each with the matching field of `defaults`; always true.
bool ReadPlacement(const QString& section, WindowPlacement& out, const WindowPlacement& defaults);
// Writes the ten values; true only if every write succeeded.
bool WritePlacement(const QString& section, const WindowPlacement& placement);

WindowPlacement GetWindowPlacement(const QWidget* window);
void SetWindowPlacement(QWidget* window, const WindowPlacement& placement);
