#include "edit_button_rules.h"

namespace {

// Split and delete range each leave one more recording on the recorder.
constexpr int kRecordingLimit = 200;

}  // namespace

EditButtons EvaluateEditButtons(EditButtonMode mode, const EditSelectionState& s) {
  EditButtons b;
  if (mode == EditButtonMode::kAllOff) return b;
  const bool idle = mode == EditButtonMode::kIdle;
  const bool playing = mode == EditButtonMode::kPlaying;
  // Idle and while the worker runs (an edit stops it first).
  const bool editing = idle || mode == EditButtonMode::kWorker;
  const bool single_after_start = s.m_single && s.m_singleSeconds > 0;
  const bool room = s.m_recordingCount < kRecordingLimit;
  b.m_play = idle || playing;
  b.m_transport = playing;
  b.m_truncate = editing && single_after_start;
  b.m_split = editing && single_after_start && room;
  b.m_deleteRange = editing && s.m_range && room;
  b.m_splitAll = editing && s.m_markerCount > 1;
  b.m_deleteMarker = idle && single_after_start && !s.m_barEmpty;
  b.m_placeMarkers = idle;
  b.m_close = editing;
  return b;
}
