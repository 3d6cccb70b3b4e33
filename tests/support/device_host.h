#pragma once
// Drives the recorder's USB device directly, the way the controller's link drives it through
// the USB stack: vendor requests, command blocks, status reads and bulk transfers.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "pipe_host.h"
#include "simulator/usbip/virtual_usb_device.h"

namespace simtest {

class DeviceHost final : public PipeHost<DeviceHost> {
 public:
  static constexpr int kPollMs = 2;

  DeviceHost(sim::VirtualUsbDevice& device, std::size_t packet)
      : m_device(device), m_packet(packet) {}

  sim::UrbStatus Vendor(bool in, std::uint8_t request, std::uint16_t value, std::size_t length,
                        std::vector<std::uint8_t>& reply) {
    sim::UsbSetupPacket setup;
    setup.m_requestType = in ? 0xC0 : 0x40;
    setup.m_request = request;
    setup.m_value = value;
    setup.m_length = static_cast<std::uint16_t>(length);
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

  bool SendBlock(std::span<const std::uint8_t, 64> block) {
    return m_device.Out(2, block) == sim::UrbStatus::kOk;
  }

  // The status word, or kShortStatus when the message was shorter than 4 bytes.
  std::int32_t Status(std::size_t* length = nullptr) {
    std::uint8_t message[8] = {};
    std::size_t got = 0;
    std::atomic<bool> cancelled{false};
    m_device.In(1, message, got, cancelled);
    if (length) *length = got;
    return StatusWord(message, got);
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

  sim::UrbStatus WriteBulk(const std::uint8_t* data, std::size_t length) {
    return m_device.Out(4, {data, length});
  }

  std::size_t Packet() const { return m_packet; }

 private:
  sim::VirtualUsbDevice& m_device;
  std::size_t m_packet;
};

}  // namespace simtest
