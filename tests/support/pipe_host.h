#pragma once
// What the recorder's test hosts do alike on top of their pipes, the way the controller's link
// does it: 64-byte command blocks after a command-pipe reset, status polling, and bulk
// transfers in whole packets (a short tail read or written as one full packet). A host derives
// from PipeHost<itself> and gives ResetPipe, SendBlock, Status, In, WriteBulk and Packet.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "byte_order.h"
#include "simulator/usbip/virtual_usb_device.h"

namespace simtest {

template <typename Host>
class PipeHost {
 public:
  // The status word returned when the message was shorter than 4 bytes.
  static constexpr std::int32_t kShortStatus = -1000000;

  bool Command(std::uint8_t code, std::uint8_t sub = 0, std::uint16_t word = 0,
               std::uint32_t dword = 0, const std::string& name = {}) {
    std::uint8_t block[64] = {};
    block[0] = code;
    block[1] = sub;
    StoreLe16(block + 2, word);
    StoreLe32(block + 4, dword);
    std::memcpy(block + 8, name.data(), std::min<std::size_t>(name.size(), 32));
    Self().ResetPipe(1);
    return Self().SendBlock(block);
  }

  std::int32_t WaitWhileBusy(int timeout_ms = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::int32_t s = Self().Status();
    while (s == 1 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(Host::kPollMs));
      s = Self().Status();
    }
    return s;
  }

  // Like the link's ReadData: the whole-packet part in one transfer, a tail as one packet.
  long ReadData(std::uint8_t* buffer, std::size_t length, int timeout_ms = 3000) {
    const std::size_t packet = Self().Packet();
    const std::size_t r = length % packet;
    std::size_t n = 0;
    if (length - r > 0) {
      if (Self().In(buffer, length - r, n, timeout_ms) != sim::UrbStatus::kOk) return -1;
      if (r == 0) return static_cast<long>(n);
    }
    std::uint8_t tail[512];
    std::size_t got = 0;
    if (Self().In(tail, packet, got, timeout_ms) != sim::UrbStatus::kOk) return -1;
    std::memcpy(buffer + n, tail, std::min(r, got));
    return static_cast<long>(n + r);
  }

  std::vector<std::uint8_t> Read(std::size_t length, long* result = nullptr) {
    std::vector<std::uint8_t> out(length);
    const long n = ReadData(out.data(), length);
    if (result) *result = n;
    return out;
  }

  std::uint32_t ReadWord() { return LoadLe32(Read(4).data()); }

  // Like the link's WriteData: the whole-packet part, then the tail in a zero-padded packet.
  sim::UrbStatus WriteData(const std::uint8_t* data, std::size_t length) {
    const std::size_t packet = Self().Packet();
    const std::size_t r = length % packet;
    if (length - r > 0) {
      const sim::UrbStatus s = Self().WriteBulk(data, length - r);
      if (s != sim::UrbStatus::kOk || r == 0) return s;
    }
    std::uint8_t tail[512] = {};
    std::memcpy(tail, data + (length - r), r);
    return Self().WriteBulk(tail, packet);
  }
  sim::UrbStatus WriteData(const std::vector<std::uint8_t>& data) {
    return WriteData(data.data(), data.size());
  }

 protected:
  // The status word of a status message of `length` bytes.
  static std::int32_t StatusWord(const std::uint8_t* message, std::size_t length) {
    return length < 4 ? kShortStatus : static_cast<std::int32_t>(LoadLe32(message));
  }

 private:
  Host& Self() { return static_cast<Host&>(*this); }
};

}  // namespace simtest
