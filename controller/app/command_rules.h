#pragma once
// The enabling and check rules of the main window's commands and the thumbnail-size commands,
// as a function of the document's and the window's state, so that the rules can be checked
// without windows.

#include <cstdint>

struct CommandState {
  bool m_connected = false;
  bool m_busy = false;
  bool m_multi = false;
  int m_generation = 0;
  int m_count = 0;
  bool m_locked = false;  // the selected recording is locked
  // Bars of the main window.
  bool m_toolbar1Visible = true;
  bool m_toolbar2Visible = true;
  bool m_toolbar3Visible = true;
  bool m_dataBarVisible = true;
  bool m_freeSpaceBarVisible = true;
  bool m_statusBarVisible = true;
  // The thumbnail view.
  int m_indexSize = 3;
  bool m_indexViewEnabled = true;
};

struct CommandRule {
  bool m_enabled = false;
  bool m_checked = false;
  bool operator==(const CommandRule&) const = default;
};

// The rule of command `id`; an unknown id is disabled.
CommandRule EvaluateCommand(int id, const CommandState& state);
