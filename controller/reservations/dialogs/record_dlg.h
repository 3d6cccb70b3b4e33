#pragma once
// The manual recording dialog (resource 165) in its two modes. "File Record" collects the new
// recording's name and time, the video rate, the resolution and the input for a recording that
// starts now; "Path Through" only the rate, the resolution and the input for passing the input
// through to the television. It talks to nobody: OK turns the choices into the values that the
// recorder's operations take, and keeps the list indices the caller remembers in its settings.

#include <QDialog>
#include <QString>
#include <cstdint>
#include <string>

#include "local_clock.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

enum class RecordMode : int { kPassThrough = 0, kRecord = 1 };

// What the caller sets before the dialog runs and reads back after OK.
struct RecordDlgValues {
  QString m_fileName;                 // empty: the dialog proposes one (recording mode)
  std::uint32_t m_recordSeconds = 0;  // 0: until the recorder is stopped
  int m_rateIndex = -1;               // rate list index; -1 none remembered
  int m_resolutionIndex = -1;  // 0 "標準", 1 "１／２", 2 "１／４"; -1 none remembered
  int m_portIndex = -1;        // 0 composite video, 1 S-video; -1 none remembered
};

// What OK computes for the recorder.
struct RecordStart {
  std::uint8_t m_peakRate = 0;   // Mbps for variable rate, 0 constant rate
  std::uint16_t m_rateCode = 6;  // 0 = 512 kbps, n = n Mbps
  int m_resolution = 0;          // resolution list index
  int m_inputPort = 2;           // recorder input code: 2 composite video, 1 S-video
};

// The rate list: 13 constant rates "CBR 512K" .. "CBR 12M", then 10 variable rates "VBR 512K"
// .. "VBR 9M" with a peak of twice the rate, at least 1 and at most 12 Mbps.
inline constexpr int kRecordRateCount = 23;
QString RecordRateText(int index);
// The values of a rate list entry; those of no selection (6 Mbps constant) for -1.
RecordStart RecordRateValues(int index);
// "NewRecord-YYYYMMDD-HHMM-" for a time.
QString ProposedRecordName(const SystemTime& now);
// The longest title the recorder's name field holds, in CP932 bytes.
inline constexpr std::size_t kRecordTitleBytes = 32;

class CRecordDlg final : public QDialog {
  Q_OBJECT

 public:
  CRecordDlg(RecordMode mode, const RecordDlgValues& values, QWidget* parent = nullptr,
             const LocalClock& clock = SystemClock());

  RecordMode Mode() const { return m_mode; }
  // After OK: the controls' values and what they give the recorder.
  const RecordDlgValues& Values() const { return m_values; }
  const RecordStart& Start() const { return m_start; }
  // After OK in recording mode: the name as the recorder takes it (CP932 bytes).
  const std::string& TitleCp932() const { return m_titleCp932; }

  QLineEdit* NameEdit() const { return m_name; }              // 1016
  QLineEdit* SecondsEdit() const { return m_seconds; }        // 1017
  QComboBox* RateList() const { return m_rate; }              // 1021
  QComboBox* ResolutionList() const { return m_resolution; }  // 1022
  QRadioButton* VideoButton() const { return m_video; }       // 1018 "ビデオ(&V)"
  QRadioButton* SVideoButton() const { return m_sVideo; }     // 1019 "S端子(&S)"
  QGroupBox* PortGroup() const { return m_portGroup; }        // 1029
  QPushButton* OkButton() const { return m_ok; }
  QPushButton* CancelButton() const { return m_cancel; }

  void accept() override;

 private:
  void CreateControls();
  void ArrangeForPassThrough();
  // False, with the box shown, when the name cannot become a recording's title.
  bool CheckName(const QString& name);

  RecordMode m_mode;
  RecordDlgValues m_values;
  RecordStart m_start;
  std::string m_titleCp932;
  QLabel* m_nameLabel = nullptr;        // 1023
  QLineEdit* m_name = nullptr;          // 1016
  QLabel* m_secondsLabel = nullptr;     // 1024
  QLineEdit* m_seconds = nullptr;       // 1017
  QLabel* m_secondsUnit = nullptr;      // 1025
  QLabel* m_secondsNote = nullptr;      // 1026
  QLabel* m_rateLabel = nullptr;        // 1027
  QComboBox* m_rate = nullptr;          // 1021
  QLabel* m_resolutionLabel = nullptr;  // 1028
  QComboBox* m_resolution = nullptr;    // 1022
  QGroupBox* m_portGroup = nullptr;     // 1029
  QRadioButton* m_video = nullptr;      // 1018
  QRadioButton* m_sVideo = nullptr;     // 1019
  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
};
