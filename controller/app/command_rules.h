#pragma once
// The enabling and check rules of the main window's commands and the thumbnail-size commands,
// as a function of the document's and the window's state, so that the rules can be checked
// without windows.

#include <cstdint>

struct CommandState {
  bool connected = false;
  bool busy = false;
  bool multi = false;
  int generation = 0;
  int count = 0;
  bool locked = false;  // the selected recording is locked
  // Bars of the main window.
  bool toolbar1_visible = true;
  bool toolbar2_visible = true;
  bool toolbar3_visible = true;
  bool data_bar_visible = true;
  bool free_space_bar_visible = true;
  bool status_bar_visible = true;
  // The thumbnail view.
  int index_size = 3;
  bool index_view_enabled = true;
};

struct CommandRule {
  bool enabled = false;
  bool checked = false;
  bool operator==(const CommandRule&) const = default;
};

// The rule of command `id`; an unknown id is disabled.
CommandRule EvaluateCommand(int id, const CommandState& state);
