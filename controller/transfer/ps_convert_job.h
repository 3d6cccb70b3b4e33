#pragma once
// Runs the conversion of a program stream (.mpg) into the recorder's format (.m2t), or the split
// of a program stream into its pieces, on a worker thread, after asking the user for the files.
// The conversion dialog polls IsRunning from its timer; destruction waits for the worker, so the
// worker never outlives the paths and the result it uses.

#include <QString>
#include <atomic>
#include <string>
#include <thread>

class QWidget;

class CPsConvertJob {
 public:
  CPsConvertJob();
  // Waits for a running worker.
  virtual ~CPsConvertJob();
  CPsConvertJob(const CPsConvertJob&) = delete;
  CPsConvertJob& operator=(const CPsConvertJob&) = delete;

  // Asks for the .mpg source in `folder` and the .m2t file to write, then starts the conversion.
  // False while a worker runs, when a choice is cancelled or refused, or no thread starts.
  bool StartPsToTs(const QString& folder, QWidget* owner = nullptr);
  // Asks for the .mpg source in `folder`, settles the folder of its pieces beside it (named
  // after the source, created when missing), then starts the split. False as above.
  bool StartSplit(const QString& folder, QWidget* owner = nullptr);

  // True while the worker runs; an ended worker is joined here and forgotten.
  bool IsRunning();
  // The worker's result: 0 success, -1 failure; read it after the end was observed.
  int Result() const { return m_job.m_result.load(); }

  const QString& Input() const { return m_input; }
  const QString& Output() const { return m_output; }
  const QString& SplitFolder() const { return m_splitFolder; }
  const QString& SplitTitle() const { return m_splitTitle; }

 private:
  // What the worker is handed: the paths in the file system's encoding, the converter's flags
  // (no elementary-stream files, no trace) and the result it stores.
  struct JobBlock {
    std::string m_input;
    std::string m_output;  // the .m2t file, or the base path of the split's pieces
    std::string m_videoEs;
    std::string m_audioEs;
    int m_extract = 0;
    int m_verbose = 0;
    int m_spare = 0;
    std::atomic<int> m_result{0};
  };
  enum class Work { kPsToTs, kSplit };

  bool ChooseSource(const QString& folder, QWidget* owner);
  bool ChooseTarget(QWidget* owner);
  bool SettleSplitFolder(QWidget* owner);
  bool StartWorker(Work work);

  QString m_input;
  QString m_output;
  QString m_splitFolder;
  QString m_splitTitle;
  JobBlock m_job;
  std::thread m_worker;
  std::atomic<bool> m_done{false};
};
