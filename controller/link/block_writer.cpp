/*
 * Passes one block at a time to a writer thread through a single slot, m_pending, which stays
 * non-null from the handover until the write has ended. The caller fills the slot and the loop
 * empties it, both under m_mutex and signalled through one condition variable. A write's exception
 * is kept in m_failure and rethrown on the caller's thread by the next Write or by Finish.
 */
#include "block_writer.h"

#include <utility>

#include "large_file.h"

CBlockWriter::~CBlockWriter() {
  Abandon();
}

void CBlockWriter::Start(CLargeFile& file) {
  Abandon();
  m_file = &file;
  m_pending = nullptr;
  m_length = 0;
  m_stop = false;
  m_failure.reset();
  m_thread = std::thread([this] { Loop(); });
}

void CBlockWriter::Loop() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return m_pending != nullptr || m_stop; });
    if (m_pending == nullptr) return;  // stopped with nothing left to write
    const std::uint8_t* data = m_pending;
    const std::size_t length = m_length;
    const bool failed_before = m_failure.has_value();
    // The disk write runs unlocked, so the caller can meanwhile wait for the slot or set m_stop.
    lock.unlock();
    if (!failed_before) {
      try {
        m_file->Write(data, length);
      } catch (const FileException& failure) {
        lock.lock();
        m_failure = failure;
        lock.unlock();
      }
    }
    lock.lock();
    // Cleared after a failed write too, or WaitIdle would block for good.
    m_pending = nullptr;
    m_changed.notify_all();
  }
}

void CBlockWriter::WaitIdle(std::unique_lock<std::mutex>& lock) {
  m_changed.wait(lock, [this] { return m_pending == nullptr; });
}

void CBlockWriter::RaiseFailure() {
  FileException failure = std::move(*m_failure);
  m_failure.reset();
  throw failure;
}

void CBlockWriter::Write(const std::uint8_t* data, std::size_t length) {
  std::unique_lock lock(m_mutex);
  WaitIdle(lock);
  if (m_failure) RaiseFailure();
  // An empty block still waits for the previous one and reports its failure.
  if (length == 0) return;
  m_pending = data;
  m_length = length;
  m_changed.notify_all();
}

void CBlockWriter::Finish() {
  {
    std::unique_lock lock(m_mutex);
    WaitIdle(lock);
    m_stop = true;
    m_changed.notify_all();
  }
  if (m_thread.joinable()) m_thread.join();
  std::unique_lock lock(m_mutex);
  if (m_failure) RaiseFailure();
}

void CBlockWriter::Abandon() noexcept {
  {
    std::unique_lock lock(m_mutex);
    m_stop = true;
    m_changed.notify_all();
  }
  // A block already handed over is still written: its buffer must not be reused before.
  if (m_thread.joinable()) m_thread.join();
  std::unique_lock lock(m_mutex);
  m_pending = nullptr;
  m_failure.reset();
}
