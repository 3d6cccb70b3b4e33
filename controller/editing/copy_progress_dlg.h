#pragma once
// The progress of a copy on the recorder (resource 200, "ﾌｧｲﾙ ｺﾋﾟｰ中"): starts the recorder's
// copy of one recording, follows the progress the recorder reports on its status word with the
// percentage done and an estimate of the time left, and reports how the copy ended. While it
// runs the user can neither close it nor operate the controller.

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdint>
#include <string>

class CDibStatic;
class CRecorderLink;
class DibImage;
class QCheckBox;
class QLabel;
class QProgressBar;

class CCopyProgressDlg final : public QDialog {
  Q_OBJECT

 public:
  // `thumbnail` (the source's picture, may be null for none) must outlive the dialog.
  // `auto_close`: the check box's first state; when ticked a completed copy closes without a
  // message.
  CCopyProgressDlg(CRecorderLink* link, const std::string& source_title,
                   const std::string& new_title, DibImage* thumbnail, bool auto_close,
                   QWidget* parent = nullptr);

  // Rejected at once without a link or a source title. Otherwise the copy starts once the
  // dialog shows; Accepted when the recorder completed it, Rejected when it failed.
  int exec() override;

  bool Succeeded() const { return m_success; }
  // The check box as the dialog ends.
  bool AutoClose() const;

  // The texts for a progress of `per_mille` after `elapsed_ms`: the percentage ("%5.1lf"),
  // and the time left: trunc(e * 100 / percent) - trunc(e) seconds of the elapsed e, counted in
  // whole milliseconds so that the per mille divide exactly.
  static QString PercentText(int per_mille);
  static QString RemainingText(int per_mille, std::int64_t elapsed_ms);

  QLabel* PercentLabel() const { return m_percent; }
  QLabel* RemainingLabel() const { return m_remaining; }
  QProgressBar* Progress() const { return m_progress; }

 public slots:
  // Closing is refused while the copy runs: the recorder goes on copying whatever the window does.
  void reject() override;

 private:
  void OnStartTimer();
  void OnPollTimer();
  void Finish(bool success);

  CRecorderLink* m_link;
  std::string m_source;
  std::string m_newTitle;
  DibImage* m_thumbnail;
  bool m_running = false;
  bool m_success = false;
  QElapsedTimer m_started;
  QTimer m_startTimer;  // timer 600
  QTimer m_pollTimer;   // timer 601
  CDibStatic* m_picture = nullptr;
  QProgressBar* m_progress = nullptr;
  QLabel* m_percent = nullptr;
  QLabel* m_remaining = nullptr;
  QCheckBox* m_autoClose = nullptr;
};
