#pragma once
// Runs the four long operations (SendFile, ReceiveFile, Record, Play) on a worker thread. Each
// override stores its arguments, sets WorkerResult to -1, starts the thread and returns at once;
// the caller then polls WorkerResult, TransferProgress and Done, and may set AbortRequest.
// While a worker runs nobody else drives the link, except the transport keys during Play and
// Record (they only write the command pipe).

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "file_exception.h"
#include "recorder_files.h"

class CRecorderWorker : public CRecorderFiles {
 public:
  // Shows a local file failure of a worker to the user. Called on the worker thread: a GUI
  // reporter must hand the text over to its own thread.
  using FileErrorReporter = std::function<void(const FileException&)>;

  explicit CRecorderWorker(UsbPort& port = DefaultUsbPort());
  // Asks a running worker to stop and waits for it.
  ~CRecorderWorker() override;

  // 0 when the worker was started; 1 when it was refused at once (a worker still runs, or the
  // path or title is longer than its 260-byte field) with WorkerResult set to 1 and the reason
  // in LastError/ErrorText.
  std::int32_t SendFile(const std::string& path, const std::string& title) override;
  std::int32_t ReceiveFile(const std::string& path, std::uint32_t size_kib,
                           const std::string& title) override;
  std::int32_t Record(std::uint32_t duration, const std::string& title, std::uint16_t rate_code,
                      std::uint8_t peak_rate) override;
  std::int32_t Play(std::uint32_t start, const std::string& title, std::uint16_t word) override;

  // -1 while a worker runs; then 0 success, 1 failure, -99 ended by an exception.
  std::int32_t WorkerResult() const { return m_workerResult.load(std::memory_order_acquire); }
  bool IsWorkerRunning() const { return WorkerResult() == -1; }
  // Waits for the last started worker to end (the GUI polls instead).
  void WaitForWorker();

  // Replaces the report of a file exception; the default writes it to standard error.
  void SetFileErrorReporter(FileErrorReporter reporter);

 protected:
  // Asks a running worker to stop and waits for it; the most-derived destructor calls it first
  // so that the worker never runs on a half-destroyed link.
  void StopWorker();

 private:
  enum class Job { kSend, kReceive, kRecord, kPlay };
  std::int32_t Start(Job job, const std::string& path, const std::string& name);
  void Run(Job job);

  std::thread m_thread;
  std::string m_path;  // at most 259 bytes
  std::uint32_t m_dword = 0;
  std::string m_name;  // at most 259 bytes
  std::uint16_t m_word = 0;
  std::uint8_t m_byte = 0;
  std::atomic<std::int32_t> m_workerResult{0};
  FileErrorReporter m_reporter;
};
