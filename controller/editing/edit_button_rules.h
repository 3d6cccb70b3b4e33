#pragma once
// Which buttons of the recording editor are enabled, from its button mode and the marker bar's
// selection. The context menu of the bar enables each item exactly as its button.

// The button modes.
enum class EditButtonMode : int {
  kIdle = 0,
  kPlaying = 1,
  kWorker = 2,  // the thumbnail worker runs
  kAllOff = 3,  // a playback is being set up or stopped
};

// What the rules look at besides the mode.
struct EditSelectionState {
  bool m_single = false;     // one cell selected
  int m_singleSeconds = 0;   // its time
  bool m_range = false;      // a range of cells selected
  bool m_barEmpty = true;    // the bar has no cells
  int m_markerCount = 0;     // markers in the table
  int m_recordingCount = 0;  // recordings on the recorder
};

struct EditButtons {
  bool m_play = false;
  bool m_transport = false;  // stop, rewind, fast forward, pause, slow, marker
  bool m_truncate = false;
  bool m_split = false;
  bool m_deleteRange = false;
  bool m_splitAll = false;
  bool m_deleteMarker = false;
  bool m_placeMarkers = false;
  bool m_close = false;  // also "delete all markers"

  bool operator==(const EditButtons&) const = default;
};

EditButtons EvaluateEditButtons(EditButtonMode mode, const EditSelectionState& state);
