#pragma once
// What the recorder has queued on its bulk-in pipe, delivered with USB packet semantics: each
// item (a 4-byte reply, a catalogue record, a reply header, a recording's data) is cut into
// packets of the pipe's size from its own start, so an item that is not a whole number of
// packets ends with a short packet, and a short packet ends the host's transfer. A transfer
// that finds nothing queued waits until an item is queued or the request is cancelled.
//
// File data is read straight into the host's buffer; nothing is allocated per transfer.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace sim {

// An open file shared by the items that read from it.
class SharedFile final {
 public:
  explicit SharedFile(int fd) : m_fd(fd) {}
  ~SharedFile();
  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;
  int Fd() const { return m_fd; }

 private:
  int m_fd;
};

enum class FillResult : std::uint8_t { kOk, kCancelled, kReadError };

class BulkInQueue final {
 public:
  explicit BulkInQueue(std::size_t packet_size) : m_packet(packet_size) {}

  // Queues one item of bytes.
  void PushBytes(std::span<const std::uint8_t> bytes);
  // Queues one item: `length` bytes of `file` from `offset`, then `zeros` zero bytes.
  // `on_consumed` runs (without the queue's lock) once the host has taken the last byte.
  void PushFile(std::shared_ptr<SharedFile> file, std::uint64_t offset, std::uint64_t length,
                std::uint64_t zeros, std::function<void()> on_consumed = {});
  void Clear();
  // Keeps no more than the next `bytes` for the host (the items in order, the last one kept cut
  // short) and drops the rest. A transfer under way goes on with what is kept.
  void KeepOnly(std::uint64_t bytes);
  bool Empty() const;
  // Wakes a waiting Fill so that it looks at its cancel flag.
  void Wake();

  // Fills `buffer` with whole packets until it is full or a short packet has been delivered,
  // waiting while nothing is queued. `length` gets the bytes delivered.
  FillResult Fill(std::span<std::uint8_t> buffer, std::size_t& length,
                  const std::atomic<bool>& cancelled);

 private:
  struct Item {
    std::vector<std::uint8_t> m_bytes;
    std::shared_ptr<SharedFile> m_file;
    std::uint64_t m_offset = 0;
    std::uint64_t m_fileLength = 0;
    std::uint64_t m_total = 0;
    std::uint64_t m_position = 0;
    std::function<void()> m_onConsumed;
  };
  // Copies `n` bytes of `item` from its position into `out`; false on a read error.
  static bool Copy(Item& item, std::uint8_t* out, std::size_t n);
  // Moves the next whole packets of the front item (or one packet, cut to the room left) into
  // `buffer` after its first `length` bytes; `short_packet` says the transfer ends there. Called
  // with the lock held; false on a read error.
  bool TakeFront(std::span<std::uint8_t> buffer, std::size_t& length,
                 std::vector<std::function<void()>>& finished, bool& short_packet);

  const std::size_t m_packet;
  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<Item> m_items;
  std::uint64_t m_generation = 0;  // bumped by Clear so that a waiting Fill starts over
};

}  // namespace sim
