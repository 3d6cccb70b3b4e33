/*
 * Producers append items under the mutex, and Fill consumes them from the front, packet by packet,
 * into one host buffer. Copying, file reads included, happens with the lock held, so producers
 * wait meanwhile. Completion callbacks are collected during the transfer and run after the lock is
 * released. A generation counter tells a Fill that the queue was cleared while it waited.
 */
#include "bulk_in_queue.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace sim {

SharedFile::~SharedFile() {
  if (m_fd >= 0) ::close(m_fd);
}

void BulkInQueue::PushBytes(std::span<const std::uint8_t> bytes) {
  Item item;
  item.m_bytes.assign(bytes.begin(), bytes.end());
  item.m_total = bytes.size();
  {
    std::lock_guard lock(m_mutex);
    m_items.push_back(std::move(item));
  }
  m_cv.notify_all();
}

void BulkInQueue::PushFile(std::shared_ptr<SharedFile> file, std::uint64_t offset,
                           std::uint64_t length, std::uint64_t zeros,
                           std::function<void()> on_consumed) {
  Item item;
  item.m_file = std::move(file);
  item.m_offset = offset;
  item.m_fileLength = length;
  item.m_total = length + zeros;
  item.m_onConsumed = std::move(on_consumed);
  {
    std::lock_guard lock(m_mutex);
    m_items.push_back(std::move(item));
  }
  m_cv.notify_all();
}

// Callbacks of the dropped items are not run.
void BulkInQueue::Clear() {
  {
    std::lock_guard lock(m_mutex);
    m_items.clear();
    ++m_generation;
  }
  m_cv.notify_all();
}

// With 100 and 512 bytes left in two items, keeping 300 leaves the first whole, cuts the second to
// 200 and erases whatever follows. The generation stays the same, so a Fill keeps what it has
// already copied, and a cut item still runs its callback at its new end.
void BulkInQueue::KeepOnly(std::uint64_t bytes) {
  {
    std::lock_guard lock(m_mutex);
    auto it = m_items.begin();
    for (; it != m_items.end() && bytes > 0; ++it) {
      const std::uint64_t left = it->m_total - it->m_position;
      if (left > bytes) {
        it->m_total = it->m_position + bytes;
        bytes = 0;
      } else {
        bytes -= left;
      }
    }
    m_items.erase(it, m_items.end());
  }
  m_cv.notify_all();
}

bool BulkInQueue::Empty() const {
  std::lock_guard lock(m_mutex);
  return m_items.empty();
}

// Set the cancel flag before calling. Passing through the mutex ensures that a Fill which has just
// seen the flag unset is really waiting, so the notification cannot slip by in between.
void BulkInQueue::Wake() {
  { std::lock_guard lock(m_mutex); }
  m_cv.notify_all();
}

bool BulkInQueue::Copy(Item& item, std::uint8_t* out, std::size_t n) {
  if (n == 0) return true;  // an empty item is a zero-length packet: nothing to copy
  if (!item.m_file) {
    std::memcpy(out, item.m_bytes.data() + item.m_position, n);
    return true;
  }
  std::size_t done = 0;
  // With 1000 file bytes, position 512 and n 512, 488 bytes come from the file and 24 are zeros.
  // The loop is needed because a read may return less than asked.
  while (done < n && item.m_position + done < item.m_fileLength) {
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(n - done, item.m_fileLength - item.m_position - done));
    // pread takes its own offset, so items sharing the descriptor do not disturb each other.
    const ssize_t got = ::pread(item.m_file->Fd(), out + done, want,
                                static_cast<off_t>(item.m_offset + item.m_position + done));
    if (got < 0) return false;
    if (got == 0) break;  // the file is shorter than promised: zeros follow
    done += static_cast<std::size_t>(got);
  }
  if (done < n) std::memset(out + done, 0, n - done);
  return true;
}

FillResult BulkInQueue::Fill(std::span<std::uint8_t> buffer, std::size_t& length,
                             const std::atomic<bool>& cancelled) {
  length = 0;
  std::vector<std::function<void()>> finished;
  FillResult result = FillResult::kOk;
  {
    std::unique_lock lock(m_mutex);
    std::uint64_t generation = m_generation;
    while (length < buffer.size()) {
      m_cv.wait(lock, [&] { return cancelled.load() || !m_items.empty(); });
      if (cancelled.load()) {
        result = FillResult::kCancelled;
        break;
      }
      if (generation != m_generation) {
        // The pipe was reset while this transfer waited for more: what it had is stale.
        generation = m_generation;
        length = 0;
        continue;
      }
      bool short_packet = false;
      if (!TakeFront(buffer, length, finished, short_packet)) {
        result = FillResult::kReadError;
        break;
      }
      if (short_packet) break;
    }
  }
  // The lock is free here, so a callback may queue more items. Those of items already finished
  // also run when the transfer ends cancelled or with a read error.
  for (auto& done : finished) done();
  return result;
}

// With 512-byte packets, 1300 bytes left and room for 2048, the first call copies 1024 and the
// next delivers a short packet of 276, ending the transfer. An item of exact packets sets no short
// packet, so Fill goes on to the next item. An empty item counts as a short packet of 0.
bool BulkInQueue::TakeFront(std::span<std::uint8_t> buffer, std::size_t& length,
                            std::vector<std::function<void()>>& finished, bool& short_packet) {
  Item& item = m_items.front();
  const std::uint64_t left = item.m_total - item.m_position;
  const std::size_t room = buffer.size() - length;
  // A run of full packets that fit goes in one copy.
  const std::uint64_t run = std::min<std::uint64_t>(left / m_packet, room / m_packet) * m_packet;
  std::size_t copied = static_cast<std::size_t>(run);
  std::uint64_t step = run;
  if (run <= m_packet) {
    // One packet of this item, or as much of it as the host still has room for. A packet the
    // host had no room for is lost with the rest of it, as on the wire.
    const std::size_t packet = static_cast<std::size_t>(std::min<std::uint64_t>(m_packet, left));
    copied = std::min(packet, room);
    step = packet;
    short_packet = packet < m_packet;
  }
  // A failed read leaves the position unchanged and the item at the front.
  if (!Copy(item, buffer.data() + length, copied)) return false;
  length += copied;
  item.m_position += step;
  if (item.m_position >= item.m_total) {
    // The callback is moved out first because pop_front destroys the item.
    if (item.m_onConsumed) finished.push_back(std::move(item.m_onConsumed));
    m_items.pop_front();
  }
  return true;
}

}  // namespace sim
