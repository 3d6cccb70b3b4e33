#pragma once
// The transfer progress dialog (resource 168): moves a list of files between this computer and
// the recorder, one after the other, through the link's worker (ReceiveFile or SendFile). It
// polls the worker twice a second and shows the progress of the current file and of the whole
// list with the time left, keeps the files that went through and those that failed, and offers
// "中断" with firmware 3.11 and later. A received file marked for conversion is converted into
// an .mpg file while it arrives, by the conversion runner following the growing file.
//
// The dialog never blocks its thread for long: the waits for the converter at the end of a
// file and for the worker after an abort let the window paint (no user input) between steps.

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <vector>

#include "transfer_item.h"

class CRecorderLink;
class CTs2psRunner;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class CatalogueEntry;

class CTransferDlg final : public QDialog {
  Q_OBJECT

 public:
  explicit CTransferDlg(QWidget* parent = nullptr);
  ~CTransferDlg() override;

  // --- Settings, before exec ---
  void SetDirection(TransferDirection direction) { m_direction = direction; }
  void SetLink(CRecorderLink* link) { m_link = link; }
  // Firmware 3.11 or later: "中断" is enabled while the files move.
  void SetNewerProtocol(bool newer) { m_newerProtocol = newer; }
  void SetAutoClose(bool auto_close);
  void SetItems(std::vector<TransferItem> items) { m_items = std::move(items); }
  // The recorder's catalogue; a send looks up recordings of the same name in it.
  void SetCatalogue(const CatalogueEntry* catalogue, int count) {
    m_catalogue = catalogue;
    m_catalogueCount = count;
  }

  // Accepted after the last file (by OK or by auto close), Rejected after "中断", Escape, the
  // close box, or settings that are missing (no link, no items, no catalogue).
  int exec() override;

  // --- Results ---
  const std::vector<TransferItem>& Succeeded() const { return m_succeeded; }
  const std::vector<TransferItem>& Failed() const { return m_failed; }
  // The check box "close when done" as the dialog ends.
  bool AutoClose() const;

  // --- The texts and numbers the dialog shows ---
  // The file bar's steps: a received file's duration from 1 to 59 seconds, otherwise 60.
  static int FileBarSteps(TransferDirection direction, std::uint32_t duration);
  // "%5.1lf%% 完了" of `percent`.
  static QString PercentText(double percent);
  // The time-left text: "完了までの残り時間を計算中です." for a negative count, else
  // "完了まで 残り時間：約 " and the remaining time.
  static QString RemainingText(std::int64_t seconds);
  // The current file's time left at `per_mille` after `elapsed_ms`: trunc(100 e / (p / 10)) -
  // trunc(e) for e seconds; -1 (not yet known) at 0 per mille.
  static std::int64_t FileRemaining(int per_mille, std::int64_t elapsed_ms);
  // The whole list's time left: trunc((total - done - k) E / (moved + k)) for E seconds since
  // the first file started and k the current file's KiB moved so far plus one.
  static std::int64_t TotalRemaining(std::int64_t total_kib, std::int64_t done_kib,
                                     std::int64_t current_kib, std::int64_t moved_kib,
                                     std::int64_t elapsed_ms);

  // --- Controls, for the tests ---
  QLabel* StatusLine() const { return m_status; }
  QLabel* FileName() const { return m_fileName; }
  QProgressBar* FileBar() const { return m_fileBar; }
  QLabel* FilePercent() const { return m_filePercent; }
  QLabel* FileRemainingLabel() const { return m_fileRemaining; }
  QProgressBar* TotalBar() const { return m_totalBar; }
  QLabel* TotalPercent() const { return m_totalPercent; }
  QLabel* TotalRemainingLabel() const { return m_totalRemaining; }
  QLabel* FailureLine() const { return m_failure; }
  QCheckBox* AutoCloseBox() const { return m_autoClose; }
  QPushButton* OkButton() const { return m_ok; }
  QPushButton* AbortButton() const { return m_abort; }
  // True while a file moves or its conversion is being finished.
  bool IsTransferring() const { return m_state != State::kIdle && m_state != State::kDone; }

 public slots:
  // "中断", Escape and the close box: the running transfer is aborted, the dialog waits for the
  // worker and the converter to end, then closes with Cancel.
  void reject() override;

 private:
  enum class State { kIdle, kStarting, kRunning, kFinishing, kDone };

  void OnStartTimer();  // timer 101
  void OnPollTimer();   // timer 100
  void OnFinishTimer();
  void StartNextItem();
  void FinishItem();
  void FinishAll();
  void CancelTransfer();
  // Records `item` as failed with `code` and the text why.
  void AddFailed(const TransferItem& item, int code, const QString& why);
  void ShowTotal(std::int64_t current_kib);
  // Waits, painting, until `done` holds.
  template <typename Done>
  void WaitPainting(Done done, int step_ms);

  // Settings.
  TransferDirection m_direction = TransferDirection::kReceive;
  CRecorderLink* m_link = nullptr;
  bool m_newerProtocol = false;
  std::vector<TransferItem> m_items;
  const CatalogueEntry* m_catalogue = nullptr;
  int m_catalogueCount = -1;

  // Run state.
  State m_state = State::kIdle;
  std::size_t m_current = 0;
  std::int64_t m_totalKib = 0;
  std::int64_t m_doneKib = 0;
  std::int64_t m_movedKib = 0;
  int m_fileSteps = 60;
  bool m_converting = false;
  QElapsedTimer m_runStart;
  QElapsedTimer m_fileStart;
  std::unique_ptr<CTs2psRunner> m_runner;
  std::vector<TransferItem> m_succeeded;
  std::vector<TransferItem> m_failed;

  QTimer m_startTimer;  // timer 101
  QTimer m_pollTimer;   // timer 100
  // Between two polls only the worker's end is watched, so that the next file starts (and the
  // last one ends) without waiting out the poll period.
  QTimer m_endTimer;
  QTimer m_finishTimer;  // the converter's end after a file

  QLabel* m_status = nullptr;          // 1035
  QLabel* m_fileName = nullptr;        // 1036
  QProgressBar* m_fileBar = nullptr;   // 1037
  QLabel* m_filePercent = nullptr;     // 1050
  QLabel* m_fileRemaining = nullptr;   // 1169
  QProgressBar* m_totalBar = nullptr;  // 1038
  QLabel* m_totalPercent = nullptr;    // 1051
  QLabel* m_totalRemaining = nullptr;  // 1170
  QLabel* m_failure = nullptr;         // what failed, shown only when something did
  QCheckBox* m_autoClose = nullptr;    // 1184
  QPushButton* m_ok = nullptr;         // 1
  QPushButton* m_abort = nullptr;      // 2
};
