/*
 * Runs the send, receive, record and play operations on a worker thread, one at a time. Each
 * public call leaves its arguments in members and goes through Start, whose thread enters Run and
 * calls the matching base-class operation. A return of 0 therefore means started, not succeeded;
 * the outcome arrives later in m_workerResult, which holds -1 until Run stores the final value.
 */
#include "recorder_worker.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <utility>

#include "recorder_records.h"

CRecorderWorker::CRecorderWorker(UsbPort& port) : CRecorderFiles(port) {}

CRecorderWorker::~CRecorderWorker() {
  // Joins while the members the thread uses still exist; destroying a joinable std::thread would
  // end the program.
  StopWorker();
}

void CRecorderWorker::StopWorker() {
  if (!m_thread.joinable()) return;
  if (IsWorkerRunning()) SetAbortRequest(true);
  m_thread.join();
}

void CRecorderWorker::WaitForWorker() {
  if (m_thread.joinable()) m_thread.join();
}

void CRecorderWorker::SetFileErrorReporter(FileErrorReporter reporter) {
  m_reporter = std::move(reporter);
}

std::int32_t CRecorderWorker::Start(Job job, const std::string& path, const std::string& name) {
  if (IsWorkerRunning()) {
    // The running worker's result must not be touched.
    SetError(kLinkBusy, 0, 0);
    return 1;
  }
  // Both fields hold 260 bytes with the terminating zero; a longer string is refused rather
  // than cut, which would name another file or recording.
  const std::size_t longest = std::max(path.size(), name.size());
  // The terminating zero counts: 259 bytes pass, 260 are refused.
  if (longest >= kPathFieldSize) {
    SetError(kLinkTooLong, static_cast<std::uint32_t>(longest), 0);
    m_workerResult.store(1, std::memory_order_release);
    return 1;
  }
  // A finished thread stays joinable, and assigning over a joinable std::thread calls
  // std::terminate.
  if (m_thread.joinable()) m_thread.join();  // the previous worker has published its result
  m_path = path;
  m_name = name;
  SetAbortRequest(false);
  SetProgress(0.0);
  // Cleared here, not only on the worker's thread: a caller that polls Done() right after the
  // start must not see the count of the previous transfer.
  ClearDone();
  // Must precede the thread's creation, or a quick worker's final result could be overwritten by
  // -1.
  m_workerResult.store(-1, std::memory_order_release);
  try {
    m_thread = std::thread([this, job] { Run(job); });
  } catch (const std::system_error& error) {
    SetError(kLinkLocalFile, static_cast<std::uint32_t>(error.code().value()), 0);
    // No thread exists to replace the -1, so the failure is stored here.
    m_workerResult.store(1, std::memory_order_release);
    return 1;
  }
  return 0;
}

// Lets no exception out, since one leaving a thread's function ends the program.
void CRecorderWorker::Run(Job job) {
  std::int32_t result = 1;
  try {
    switch (job) {
      case Job::kSend:
        result = RunSendFile(m_path, m_name);
        break;
      case Job::kReceive:
        result = RunReceiveFile(m_path, m_dword, m_name);
        break;
      case Job::kRecord:
        result = RunRecord(m_dword, m_name, m_word, m_byte);
        break;
      case Job::kPlay:
        result = RunPlay(m_dword, m_name, m_word);
        break;
    }
  } catch (const FileException& error) {
    SetError(kLinkLocalFile, static_cast<std::uint32_t>(error.ErrorNumber()), 0);
    // The reporter runs on the worker thread; whatever it throws is dropped so that the result is
    // still published.
    try {
      if (m_reporter) {
        m_reporter(error);
      } else {
        std::fprintf(stderr, "%s\n", error.what());
      }
    } catch (...) {
    }
    SetProgress(-1.0);
    result = -99;
  } catch (...) {
    SetProgress(-1.0);
    result = -99;
  }
  // Stored last with release order: whoever acquires this value also sees the progress and error
  // written before it.
  m_workerResult.store(result, std::memory_order_release);
}

std::int32_t CRecorderWorker::SendFile(const std::string& path, const std::string& title) {
  return Start(Job::kSend, path, title);
}

std::int32_t CRecorderWorker::ReceiveFile(const std::string& path, std::uint32_t size_kib,
                                          const std::string& title) {
  // A running worker may still read m_dword; Start then refuses the call.
  if (!IsWorkerRunning()) m_dword = size_kib;
  return Start(Job::kReceive, path, title);
}

std::int32_t CRecorderWorker::Record(std::uint32_t duration, const std::string& title,
                                     std::uint16_t rate_code, std::uint8_t peak_rate) {
  if (!IsWorkerRunning()) {
    m_dword = duration;
    m_word = rate_code;
    m_byte = peak_rate;
  }
  return Start(Job::kRecord, {}, title);
}

std::int32_t CRecorderWorker::Play(std::uint32_t start, const std::string& title,
                                   std::uint16_t word) {
  if (!IsWorkerRunning()) {
    m_dword = start;
    m_word = word;
  }
  return Start(Job::kPlay, {}, title);
}
