#pragma once
// A scripted UsbPort: IN data and status messages are queued per pipe, every call is logged as
// one line ("read 2 512", "write 1 64", "vendor B3 1", "reset 1", "sleep 2", ...) and OUT data
// is kept per pipe, so that tests see exactly what the link puts on each pipe.

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "byte_order.h"
#include "recorder_records.h"
#include "usb_port.h"

class FakeUsbPort final : public UsbPort {
 public:
  // One scripted transfer. With m_fail set, the read that reaches it fails and the bytes are not
  // looked at.
  struct Chunk {
    std::vector<std::uint8_t> m_bytes;
    bool m_fail = false;
  };

  // --- Script ---
  bool m_highSpeed = true;
  bool m_failOpen = false;
  int m_failPipe = -1;  // OpenPipe of this index fails
  bool m_sleepForReal = false;
  // Called at every Sleep of the link (on the link's thread), after it is logged.
  std::function<void()> m_onSleep;
  // Called at the start of every pipe read with the pipe's index (on the link's thread), before
  // the read is logged: a test can abort there the transfer "waiting" on it.
  std::function<void(int)> m_onRead;
  std::uint32_t m_errorCode = 5;
  // Status word returned once the status queue is empty; nullopt = the read fails.
  std::optional<std::int32_t> m_defaultStatus = 1;

  // Chunk borders are kept: Read takes from one chunk at a time, so a 512-byte read of a queued
  // 4-byte chunk returns 4 bytes. An empty vector acts as a zero-length transfer, which succeeds
  // with 0 bytes done.
  void QueueIn(int pipe, std::vector<std::uint8_t> bytes) {
    std::lock_guard lock(m_mutex);
    m_in[pipe].push_back({std::move(bytes), false});
  }
  // Fails a single read, in queue order: chunks queued earlier are delivered first, and reading
  // goes on with the next chunk afterwards. FailReads, in contrast, lasts.
  void QueueInFailure(int pipe) {
    std::lock_guard lock(m_mutex);
    m_in[pipe].push_back({{}, true});
  }
  // Builds an 8-byte message with the status in its first four bytes, little-endian. Takes no lock
  // here because QueueIn locks the same non-recursive mutex.
  void QueueStatus(std::int32_t status) {
    std::vector<std::uint8_t> message(8, 0);
    StoreLe32(message.data(), static_cast<std::uint32_t>(status));
    QueueIn(0, std::move(message));
  }
  void QueueReply32(std::uint32_t value) {
    std::vector<std::uint8_t> reply(4);
    StoreLe32(reply.data(), value);
    QueueIn(2, std::move(reply));
  }
  // Answers vendor request B4, one value per request; once they are used up, the answer is 0x10.
  void QueueInputStatus(std::uint8_t value) {
    std::lock_guard lock(m_mutex);
    m_inputStatus.push_back(value);
  }
  // Every pipe write of this index fails from now on.
  void FailWrites(int pipe) {
    std::lock_guard lock(m_mutex);
    m_failWrites[pipe] = true;
  }
  // Every pipe read of this index fails from now on.
  void FailReads(int pipe) {
    std::lock_guard lock(m_mutex);
    m_failReads[pipe] = true;
  }

  // --- What happened ---
  std::vector<std::string> Log() {
    std::lock_guard lock(m_mutex);
    return m_log;
  }
  void ClearLog() {
    std::lock_guard lock(m_mutex);
    m_log.clear();
  }
  std::vector<std::vector<std::uint8_t>> Writes(int pipe) {
    std::lock_guard lock(m_mutex);
    return m_writes[pipe];
  }
  // All bytes written on a pipe, concatenated.
  std::vector<std::uint8_t> Stream(int pipe) {
    std::lock_guard lock(m_mutex);
    std::vector<std::uint8_t> all;
    for (const auto& w : m_writes[pipe]) all.insert(all.end(), w.begin(), w.end());
    return all;
  }
  // Command blocks written on pipe 1.
  std::vector<CommandBlock> Commands() {
    std::lock_guard lock(m_mutex);
    std::vector<CommandBlock> blocks;
    for (const auto& w : m_writes[1]) {
      CommandBlock block;
      std::memcpy(block.m_bytes.data(), w.data(), std::min(w.size(), block.m_bytes.size()));
      blocks.push_back(block);
    }
    return blocks;
  }
  void ClearWrites() {
    std::lock_guard lock(m_mutex);
    for (auto& w : m_writes) w.clear();
  }
  int m_openPipes = 0;
  int m_aborts = 0;  // AbortPipe calls
  int m_openDevices = 0;

  // --- UsbPort ---
  int OpenDevice(int product_id) override {
    std::lock_guard lock(m_mutex);
    m_log.push_back("open " + std::to_string(product_id));
    if (m_failOpen) return -1;
    ++m_openDevices;
    return 0;
  }
  void CloseDevice(int device) override {
    std::lock_guard lock(m_mutex);
    m_log.push_back("close device " + std::to_string(device));
    --m_openDevices;
  }
  Handle OpenPipe(int, int, int pipe) override {
    std::lock_guard lock(m_mutex);
    m_log.push_back("open pipe " + std::to_string(pipe));
    if (pipe == m_failPipe) return -1;
    ++m_openPipes;
    return 100 + pipe;
  }
  bool ClosePipe(Handle) override {
    std::lock_guard lock(m_mutex);
    --m_openPipes;
    return true;
  }
  bool VendorRequest(int, bool, int request, int value, int length, void* buffer) override {
    std::lock_guard lock(m_mutex);
    char line[64];
    std::snprintf(line, sizeof line, "vendor %02X %d", request, value);
    m_log.push_back(line);
    auto* out = static_cast<std::uint8_t*>(buffer);
    if (request == 0xB1 && length >= 1) {
      std::memset(out, 0, static_cast<std::size_t>(length));
      out[0] = m_highSpeed ? 1 : 0;
    } else if (request == 0xB4 && length >= 1) {
      if (m_inputStatus.empty()) {
        out[0] = 0x10;
      } else {
        out[0] = m_inputStatus.front();
        m_inputStatus.pop_front();
      }
    }
    return true;
  }
  bool ResetPipe(Handle pipe) override {
    std::lock_guard lock(m_mutex);
    m_log.push_back("reset " + std::to_string(pipe - 100));
    return true;
  }
  // Nothing here blocks, so there is nothing to cancel; counted, not logged.
  bool AbortPipe(Handle /*pipe*/) override {
    std::lock_guard lock(m_mutex);
    ++m_aborts;
    return true;
  }
  bool Read(Handle handle, void* buffer, std::uint32_t length, std::uint32_t* done) override {
    if (m_onRead) m_onRead(static_cast<int>(handle - 100));
    std::lock_guard lock(m_mutex);
    const int pipe = static_cast<int>(handle - 100);
    m_log.push_back("read " + std::to_string(pipe) + " " + std::to_string(length));
    *done = 0;
    if (m_failReads[pipe]) return false;
    auto& queue = m_in[pipe];
    if (queue.empty()) {
      if (pipe == 0 && m_defaultStatus) {
        std::uint8_t message[8] = {};
        StoreLe32(message, static_cast<std::uint32_t>(*m_defaultStatus));
        const std::uint32_t n = std::min<std::uint32_t>(length, 8);
        std::memcpy(buffer, message, n);
        *done = n;
        return true;
      }
      return false;  // nothing will ever come: a real pipe would block, the fake fails
    }
    Chunk& chunk = queue.front();
    if (chunk.m_fail) {
      queue.pop_front();
      return false;
    }
    const auto n = std::min<std::size_t>(length, chunk.m_bytes.size());
    if (n > 0) std::memcpy(buffer, chunk.m_bytes.data(), n);
    chunk.m_bytes.erase(chunk.m_bytes.begin(), chunk.m_bytes.begin() + static_cast<long>(n));
    if (chunk.m_bytes.empty()) queue.pop_front();
    *done = static_cast<std::uint32_t>(n);
    return true;
  }
  bool Write(Handle handle, const void* buffer, std::uint32_t length,
             std::uint32_t* done) override {
    std::lock_guard lock(m_mutex);
    const int pipe = static_cast<int>(handle - 100);
    m_log.push_back("write " + std::to_string(pipe) + " " + std::to_string(length));
    *done = 0;
    if (m_failWrites[pipe]) return false;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    m_writes[pipe].emplace_back(in, in + length);
    *done = length;
    return true;
  }
  std::uint32_t LastError() override { return m_errorCode; }
  std::string ErrorText(std::uint32_t code) override { return "error " + std::to_string(code); }
  void Sleep(int milliseconds) override {
    {
      std::lock_guard lock(m_mutex);
      m_log.push_back("sleep " + std::to_string(milliseconds));
    }
    if (m_onSleep) m_onSleep();
    if (m_sleepForReal) {
      struct timespec ts {
        0, static_cast<long>(milliseconds) * 1000000L
      };
      nanosleep(&ts, nullptr);
    }
  }

 private:
  std::mutex m_mutex;
  std::deque<Chunk> m_in[4];
  std::deque<std::uint8_t> m_inputStatus;
  std::vector<std::vector<std::uint8_t>> m_writes[4];
  bool m_failWrites[4] = {};
  bool m_failReads[4] = {};
  std::vector<std::string> m_log;
};
