/*
 * Runs a ring of blocks between one reader thread and one caller. ReaderLoop fills the block at
 * m_fillIndex and queues its length; Next takes them in the same order from m_takeIndex, first
 * giving back the one the caller held. The mutex guards the indexes and counts, while the block
 * contents are used outside it. Start needs a descriptor whose position nobody else moves, and
 * Stop must come before that descriptor is closed.
 */
#include "convert_read_ahead.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

ConvertReadAhead::~ConvertReadAhead() {
  Stop();
}

bool ConvertReadAhead::Start(int fd, std::size_t block_size) {
  Stop();
  if (fd < 0 || block_size == 0) return false;
  for (auto& block : m_blocks) {
    block = AllocateIoBuffer(block_size);
    if (!block) return false;
  }
  m_fd = fd;
  m_blockSize = block_size;
  m_filled = 0;
  m_fillIndex = 0;
  m_takeIndex = 0;
  m_holding = false;
  m_ended = false;
  m_stop = false;
  m_error = 0;
  try {
    m_reader = std::thread([this] { ReaderLoop(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void ConvertReadAhead::ReaderLoop() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    // One block stays with the caller while it works on it.
    m_freeSignal.wait(lock, [this] { return m_stop || m_filled + (m_holding ? 1 : 0) < kBlocks; });
    if (m_stop) return;
    const int index = m_fillIndex;
    lock.unlock();
    std::uint8_t* data = m_blocks[index].get();
    std::size_t done = 0;
    std::int64_t length = 0;
    while (done < m_blockSize) {
      const ssize_t got = ::read(m_fd, data + done, m_blockSize - done);
      if (got < 0) {
        if (errno == EINTR) continue;
        m_error = errno;
        length = -1;
        break;
      }
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    // Bytes read before an error are not delivered: the block then carries only -1.
    if (length == 0) length = static_cast<std::int64_t>(done);
    lock.lock();
    m_lengths[index] = length;
    m_fillIndex = (index + 1) % kBlocks;
    ++m_filled;
    // A short block marks the end. With blocks of 1000, a file of 2500 gives 1000, 1000, 500; one
    // of 2000 needs a third block of length 0.
    if (length < static_cast<std::int64_t>(m_blockSize)) m_ended = true;
    m_filledSignal.notify_one();
    if (m_ended) return;
  }
}

std::int64_t ConvertReadAhead::Next(std::uint8_t** data) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!m_reader.joinable() && m_filled == 0) return 0;
  if (m_holding) {
    m_holding = false;
    m_freeSignal.notify_one();
  }
  m_filledSignal.wait(lock, [this] { return m_filled > 0 || m_ended; });
  if (m_filled == 0) return 0;
  const int index = m_takeIndex;
  const std::int64_t length = m_lengths[index];
  m_takeIndex = (index + 1) % kBlocks;
  --m_filled;
  // An end or error entry holds no data, so nothing has to be given back later.
  if (length <= 0) return length;
  m_holding = true;
  *data = m_blocks[index].get();
  return length;
}

void ConvertReadAhead::Stop() {
  if (m_reader.joinable()) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_freeSignal.notify_one();
    m_reader.join();
  }
  m_filled = 0;
  m_holding = false;
  m_ended = true;
}
