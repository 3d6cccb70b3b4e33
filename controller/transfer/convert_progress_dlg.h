#pragma once
// The conversion dialog (resource 188, caption "ﾌｧｲﾙ変換中"): asks for the files of one
// conversion, runs it on a worker, shows its progress every 100 ms and reports the outcome.
// Mode 0 converts a received .m2t file into an .mpg file in the start folder and then hands it
// to the player; mode 1 converts an .mpg file into the recorder's format; mode 2 splits an .mpg
// file into its pieces.
//
// A running conversion cannot be cancelled: the Cancel button is hidden and disabled, and Escape
// and the close box are ignored until the worker has ended, so the worker never writes into a
// dialog that has gone.

#include <QDialog>
#include <QString>
#include <QTimer>

#include "ps_convert_job.h"
#include "ts2ps_runner.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

enum class ConvertDlgMode : int {
  kTs2ps = 0,   // "PCで再生"
  kPsToTs = 1,  // .mpg into the recorder's format
  kSplit = 2,   // .mpg into its pieces
};

class CConvertProgressDlg final : public QDialog {
  Q_OBJECT

 public:
  explicit CConvertProgressDlg(QWidget* parent = nullptr);
  ~CConvertProgressDlg() override;

  // Set before exec.
  void SetMode(int mode) { m_mode = mode; }
  void SetStartFolder(const QString& folder) { m_startFolder = folder; }
  void SetPlayerPath(const QString& path) { m_playerPath = path; }
  void SetAutoClose(bool on);
  // Read back after exec.
  bool AutoClose() const;

  // Chooses the files and starts the conversion; rejected at once when a choice is cancelled or
  // refused, the worker does not start, or the mode is unknown. Then runs until the conversion
  // has ended and been reported.
  int exec() override;

  // The output of the last mode-0 conversion.
  const QString& Ts2psOutput() const { return m_ts2psOutput; }
  // True while a worker runs (Escape and the close box are ignored then).
  bool IsConverting() const { return m_converting; }

  // The bar's position for a progress fraction (0..1,000; a followed input may pass 1.0) and
  // the text for a percentage ("%5.1f%% 完了").
  static int BarPosition(double progress);
  static QString PercentText(double percent);

  QProgressBar* ProgressBar() const { return m_progress; }
  QLabel* ProgressText() const { return m_text; }
  QCheckBox* AutoCloseBox() const { return m_autoClose; }
  const CTs2psRunner& Runner() const { return m_runner; }
  const CPsConvertJob& Job() const { return m_job; }

 public slots:
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool StartConversion();
  void OnTs2psTimer();  // timer 400
  void OnJobTimer();    // timer 401
  void ShowProgress();
  void ReportFailure();
  void ReportSuccess();

  QProgressBar* m_progress = nullptr;  // control 1048, 0..1000
  QLabel* m_text = nullptr;            // control 1049
  QCheckBox* m_autoClose = nullptr;    // control 1186
  QPushButton* m_cancel = nullptr;     // "中断", hidden and disabled
  int m_mode = 0;
  QString m_startFolder;
  QString m_playerPath;
  CTs2psRunner m_runner;
  CPsConvertJob m_job;
  QString m_ts2psOutput;
  QTimer m_ts2psTimer;  // timer 400
  QTimer m_jobTimer;    // timer 401
  bool m_converting = false;
};
