#pragma once
// The marker placement dialog ("ﾏｰｶｰ位置設定"): evenly spaced markers over the whole recording,
// or before, after, or for a number of seconds from the editor's position. It gives the start,
// the interval and the count; the editor adds the markers. The recording keeps at most 120.

#include <QDialog>

#include "marker_placement.h"

class QComboBox;
class QLabel;
class QRadioButton;
class QSpinBox;

class CMarkerPlaceDlg final : public QDialog {
  Q_OBJECT

 public:
  explicit CMarkerPlaceDlg(QWidget* parent = nullptr);

  // The editor's position P and the recording's length L in seconds and its number of markers;
  // -1 leaves one unset, and the dialog then closes at once as cancelled.
  void SetInputs(int position, int length, int markers);
  // Opens on "N seconds from P" with this N.
  void SetPresetSeconds(int seconds);

  int exec() override;

  // After OK: the first marker, the interval and the number of markers.
  int Start() const { return m_start; }
  int Interval() const { return m_interval; }
  int MarkerCount() const { return m_count; }

  // The choice the controls now make (for the editor's tests and the OK button).
  PlacementRequest Request() const;

 private:
  void Prepare();
  void ApplyEnablingRule();
  void OnOk();

  int m_position = -1;
  int m_length = -1;
  int m_markers = -1;
  int m_presetSeconds = -1;
  int m_start = 0;
  int m_interval = 0;
  int m_count = 0;

  QRadioButton* m_whole = nullptr;
  QRadioButton* m_fromPosition = nullptr;
  QRadioButton* m_toPosition = nullptr;   // sub-choice 0
  QRadioButton* m_toEnd = nullptr;        // sub-choice 1
  QRadioButton* m_secondsFrom = nullptr;  // sub-choice 2
  QSpinBox* m_seconds = nullptr;
  QLabel* m_secondsLabel = nullptr;
  QComboBox* m_intervalBox = nullptr;
};
