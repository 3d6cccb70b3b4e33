#pragma once
// Drives the recorder's USB device directly, the way the controller's link drives it through
// the USB stack: vendor requests, 64-byte command blocks after a command-pipe reset, status
// reads, and bulk transfers in whole packets (a short tail read or written as one full packet).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "byte_order.h"
#include "simulator/usbip/virtual_usb_device.h"

namespace simtest {

class DeviceHost final {
 public:
  DeviceHost(sim::VirtualUsbDevice& device, std::size_t packet)
      : m_device(device), m_packet(packet) {}

  sim::UrbStatus Vendor(bool in, std::uint8_t request, std::uint16_t value, std::size_t length,
                        std::vector<std::uint8_t>& reply) {
    sim::UsbSetupPacket setup;
    setup.request_type = in ? 0xC0 : 0x40;
    setup.request = request;
    setup.value = value;
    setup.length = static_cast<std::uint16_t>(length);
    reply.assign(length, 0);
    std::size_t got = 0;
    const sim::UrbStatus s = m_device.Control(setup, {}, reply, got);
    reply.resize(got);
    return s;
  }

  void ResetPipe(int pipe) {
    std::vector<std::uint8_t> none;
    Vendor(false, 0xB3, static_cast<std::uint16_t>(pipe), 0, none);
  }

  bool Command(std::uint8_t code, std::uint8_t sub = 0, std::uint16_t word = 0,
               std::uint32_t dword = 0, const std::string& name = {}) {
    std::uint8_t block[64] = {};
    block[0] = code;
    block[1] = sub;
    StoreLe16(block + 2, word);
    StoreLe32(block + 4, dword);
    std::memcpy(block + 8, name.data(), std::min<std::size_t>(name.size(), 32));
    ResetPipe(1);
    return m_device.Out(2, block) == sim::UrbStatus::kOk;
  }

  // The status word, or a sentinel when the message was shorter than 4 bytes.
  static constexpr std::int32_t kShortStatus = -1000000;
  std::int32_t Status(std::size_t* length = nullptr) {
    std::uint8_t message[8] = {};
    std::size_t got = 0;
    std::atomic<bool> cancelled{false};
    m_device.In(1, message, got, cancelled);
    if (length) *length = got;
    if (got < 4) return kShortStatus;
    return static_cast<std::int32_t>(LoadLe32(message));
  }

  std::int32_t WaitWhileBusy(int timeout_ms = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::int32_t s = Status();
    while (s == 1 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      s = Status();
    }
    return s;
  }

  // One IN transfer on the bulk-in pipe; cancelled after `timeout_ms`.
  sim::UrbStatus In(std::uint8_t* buffer, std::size_t length, std::size_t& got,
                    int timeout_ms = 3000) {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::thread watchdog([&] {
      std::unique_lock lock(mutex);
      if (!cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return done; })) {
        cancelled = true;
        m_device.WakeIn(3);
      }
    });
    const sim::UrbStatus s = m_device.In(3, {buffer, length}, got, cancelled);
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    cv.notify_all();
    watchdog.join();
    return s;
  }

  // Like the link's ReadData: the whole-packet part in one transfer, a tail as one packet.
  long ReadData(std::uint8_t* buffer, std::size_t length, int timeout_ms = 3000) {
    const std::size_t r = length % m_packet;
    std::size_t n = 0;
    if (length - r > 0) {
      if (In(buffer, length - r, n, timeout_ms) != sim::UrbStatus::kOk) return -1;
      if (r == 0) return static_cast<long>(n);
    }
    std::vector<std::uint8_t> packet(m_packet);
    std::size_t got = 0;
    if (In(packet.data(), m_packet, got, timeout_ms) != sim::UrbStatus::kOk) return -1;
    std::memcpy(buffer + n, packet.data(), std::min(r, got));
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
    const std::size_t r = length % m_packet;
    if (length - r > 0) {
      const sim::UrbStatus s = m_device.Out(4, {data, length - r});
      if (s != sim::UrbStatus::kOk || r == 0) return s;
    }
    std::vector<std::uint8_t> packet(m_packet, 0);
    std::memcpy(packet.data(), data + (length - r), r);
    return m_device.Out(4, packet);
  }
  sim::UrbStatus WriteData(const std::vector<std::uint8_t>& data) {
    return WriteData(data.data(), data.size());
  }

  std::size_t Packet() const { return m_packet; }

 private:
  sim::VirtualUsbDevice& m_device;
  std::size_t m_packet;
};

}  // namespace simtest
