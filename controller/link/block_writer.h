#pragma once
// Writes the blocks of a receive to the local file on a thread of its own, so that the file
// system's work on one block overlaps the USB transfer of the next. The receive loop hands over
// its two data buffers in turn: Write waits until the previous block is on its way to disk, so a
// buffer is never refilled while it is being written. Nothing is allocated per block.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "file_exception.h"

class CLargeFile;

class CBlockWriter final {
 public:
  CBlockWriter() = default;
  // Waits for a block still being written and ends the thread.
  ~CBlockWriter();
  CBlockWriter(const CBlockWriter&) = delete;
  CBlockWriter& operator=(const CBlockWriter&) = delete;

  // Starts the thread that writes to `file`; the file must outlive this writer's use of it.
  void Start(CLargeFile& file);
  // Waits until the previous block has been written, then hands over this one; `data` stays
  // untouched by the caller until the next Write or Finish returns. Raises the FileException of
  // a failed earlier write.
  void Write(const std::uint8_t* data, std::size_t length);
  // Waits for the last block and ends the thread; raises the FileException of a failed write.
  void Finish();
  // Ends the thread without raising (failure paths).
  void Abandon() noexcept;

 private:
  void Loop();
  // Waits until no block is pending; the caller holds `lock`.
  void WaitIdle(std::unique_lock<std::mutex>& lock);
  void RaiseFailure();

  CLargeFile* m_file = nullptr;
  std::thread m_thread;
  std::mutex m_mutex;  // guards the members below
  std::condition_variable m_changed;
  const std::uint8_t* m_pending = nullptr;
  std::size_t m_length = 0;
  bool m_stop = false;
  std::optional<FileException> m_failure;
};
