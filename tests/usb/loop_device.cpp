/*
 * Plays a USB device in software: Out pushes received bytes onto the queue of the paired IN
 * endpoint, and In blocks on a condition variable until that queue has an entry, the transfer is
 * cancelled or a disconnect is requested. Tests steer the same state through Queue, SetStreaming
 * and DisconnectOnIn, and read back copies of the recorded traffic. One mutex guards this shared
 * state, so transfers and the test can run on different threads. Queues and waiter counts are
 * indexed by endpoint number without the direction bit.
 */
#include "tests/usb/loop_device.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "byte_order.h"

namespace usbtest {

LoopDevice::LoopDevice(sim::UsbSpeed speed, std::uint16_t product, std::string busid)
    : m_speed(speed), m_product(product), m_busid(std::move(busid)), m_pattern(1 << 20) {
  // Byte i is (i * 7 + 3) mod 256: 3, 10, 17 and so on, repeating every 256 bytes. The size is a
  // multiple of 256, so back-to-back copies join without a break.
  for (std::size_t i = 0; i < m_pattern.size(); ++i) {
    m_pattern[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
}

sim::UsbDeviceIdentity LoopDevice::Identity() const {
  sim::UsbDeviceIdentity id;
  id.m_busid = m_busid;
  id.m_speed = m_speed;
  id.m_product = m_product;
  return id;
}

std::vector<std::uint8_t> LoopDevice::ConfigDescriptor() const {
  const std::uint8_t p_lo = m_speed == sim::UsbSpeed::kHigh ? 0x00 : 0x40;
  const std::uint8_t p_hi = m_speed == sim::UsbSpeed::kHigh ? 0x02 : 0x00;
  // The total length 46 is 9 + 9 + 4 * 7; it and the endpoint count 4 must change with the
  // endpoint list. Packet sizes are low byte first: 0x00, 0x02 is 512 and 0x40, 0x00 is 64.
  return {9, 2, 46,   0, 1,    1,    0,    0x80, 50, 9,    4, 0,    0,    4,    0xFF, 0,
          0, 0, 7,    5, 0x81, 3,    p_lo, p_hi, 1,  7,    5, 0x02, 2,    p_lo, p_hi, 0,
          7, 5, 0x83, 2, p_lo, p_hi, 0,    7,    5,  0x04, 2, p_lo, p_hi, 0};
}

sim::UrbStatus LoopDevice::Control(const sim::UsbSetupPacket& setup,
                                   std::span<const std::uint8_t> /*out*/,
                                   std::span<std::uint8_t> in, std::size_t& in_length) {
  {
    // Recorded before decoding, so requests that stall show up in Setups() too.
    std::lock_guard lock(m_mutex);
    m_setups.push_back(setup);
  }
  // A short host buffer gets a truncated answer, not an error: a 9-byte read of the configuration
  // returns just its header.
  auto reply = [&](const std::uint8_t* data, std::size_t size) {
    in_length = std::min(size, in.size());
    std::memcpy(in.data(), data, in_length);
    return sim::UrbStatus::kOk;
  };
  const std::uint8_t type = setup.m_requestType & 0x60;
  if (type == 0x00) {
    switch (setup.m_request) {
      case 6:
        if ((setup.m_value >> 8) == 1) {
          // Vendor 0x1209 at bytes 8 and 9, the product at 10 and 11.
          std::uint8_t d[18] = {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0, 0, 0, 0, 0x00, 0x01, 0, 0, 0, 1};
          StoreLe16(d + 8, 0x1209);
          StoreLe16(d + 10, m_product);
          return reply(d, sizeof d);
        }
        if ((setup.m_value >> 8) == 2) {
          const auto c = ConfigDescriptor();
          return reply(c.data(), c.size());
        }
        return sim::UrbStatus::kStall;
      case 8: {
        const std::uint8_t configuration = 1;
        return reply(&configuration, 1);
      }
      case 0: {
        const std::uint8_t status[2] = {0, 0};
        return reply(status, 2);
      }
      case 1:  // CLEAR_FEATURE
      case 9:  // SET_CONFIGURATION
        return sim::UrbStatus::kOk;
      default:
        return sim::UrbStatus::kStall;
    }
  }
  if (type == 0x40 && setup.m_request == 0xB1 && (setup.m_requestType & 0x80)) {
    const std::uint8_t info[4] = {static_cast<std::uint8_t>(m_speed == sim::UsbSpeed::kHigh), 0, 0,
                                  0};
    return reply(info, sizeof info);
  }
  if (type == 0x40 && setup.m_request == 0xB3 && !(setup.m_requestType & 0x80)) {
    return sim::UrbStatus::kOk;
  }
  return sim::UrbStatus::kStall;
}

sim::UrbStatus LoopDevice::Out(std::uint8_t ep, std::span<const std::uint8_t> data) {
  std::lock_guard lock(m_mutex);
  if (ep == 2) {
    m_commands.emplace_back(data.begin(), data.end());
    // A command shorter than 8 bytes is echoed at its own length.
    m_queues[1].emplace_back(data.begin(), data.begin() + std::min<std::size_t>(8, data.size()));
  } else if (ep == 4) {
    m_queues[3].emplace_back(data.begin(), data.end());
  } else {
    return sim::UrbStatus::kStall;
  }
  m_cv.notify_all();
  return sim::UrbStatus::kOk;
}

sim::UrbStatus LoopDevice::In(std::uint8_t ep, std::span<std::uint8_t> buffer, std::size_t& length,
                              const std::atomic<bool>& cancelled) {
  length = 0;
  if (ep != 1 && ep != 3) return sim::UrbStatus::kStall;
  std::unique_lock lock(m_mutex);
  // Streaming skips the queue, the cancel flag and a requested disconnect; queued data stays for
  // later.
  if (ep == 3 && m_streaming) {
    for (std::size_t at = 0; at < buffer.size();) {
      const std::size_t n = std::min(buffer.size() - at, m_pattern.size());
      std::memcpy(buffer.data() + at, m_pattern.data(), n);
      at += n;
    }
    length = buffer.size();
    return sim::UrbStatus::kOk;
  }
  // The lock is held from here until wait() releases it, so a test that sees the count above zero
  // knows the transfer is really blocked.
  ++m_waiting[ep];
  m_cv.notify_all();
  m_cv.wait(lock,
            [&] { return cancelled.load() || !m_queues[ep].empty() || m_disconnectEp == ep; });
  --m_waiting[ep];
  // A disconnect wins over cancellation, and cancellation over queued data. Clearing the field
  // makes it fire once.
  if (m_disconnectEp == ep) {
    m_disconnectEp = 0;
    return sim::UrbStatus::kDisconnect;
  }
  if (cancelled.load()) return sim::UrbStatus::kCancelled;
  std::vector<std::uint8_t>& front = m_queues[ep].front();
  length = std::min(front.size(), buffer.size());
  std::memcpy(buffer.data(), front.data(), length);
  // The entry goes as a whole, so bytes that did not fit in the buffer are dropped.
  m_queues[ep].pop_front();
  return sim::UrbStatus::kOk;
}

void LoopDevice::WakeIn(std::uint8_t /*ep*/) {
  // The cancel flag is set outside this mutex; locking here keeps the wake-up from falling between
  // a reader's check and its sleep.
  std::lock_guard lock(m_mutex);
  m_cv.notify_all();
}

void LoopDevice::Attached() {
  std::lock_guard lock(m_mutex);
  ++m_attaches;
}

void LoopDevice::Detached() {
  std::lock_guard lock(m_mutex);
  for (auto& q : m_queues) q.clear();
}

void LoopDevice::Reset() {
  std::lock_guard lock(m_mutex);
  ++m_resets;
}

void LoopDevice::Queue(std::uint8_t ep, std::vector<std::uint8_t> data) {
  std::lock_guard lock(m_mutex);
  // The mask lets callers pass 0x83 or 3 for the same queue.
  m_queues[ep & 0x0F].push_back(std::move(data));
  m_cv.notify_all();
}

void LoopDevice::SetStreaming(bool on) {
  std::lock_guard lock(m_mutex);
  m_streaming = on;
}

void LoopDevice::DisconnectOnIn(std::uint8_t ep) {
  std::lock_guard lock(m_mutex);
  // Compared without a mask, so it takes 1 or 3, not 0x81 or 0x83; 0 means none.
  m_disconnectEp = ep;
  m_cv.notify_all();
}

bool LoopDevice::WaitForPendingIn(std::uint8_t ep, int timeout_ms) {
  std::unique_lock lock(m_mutex);
  return m_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                       [&] { return m_waiting[ep] > 0; });
}

std::vector<sim::UsbSetupPacket> LoopDevice::Setups() const {
  std::lock_guard lock(m_mutex);
  return m_setups;
}

std::vector<std::vector<std::uint8_t>> LoopDevice::Commands() const {
  std::lock_guard lock(m_mutex);
  return m_commands;
}

int LoopDevice::Attaches() const {
  std::lock_guard lock(m_mutex);
  return m_attaches;
}

int LoopDevice::Resets() const {
  std::lock_guard lock(m_mutex);
  return m_resets;
}

}  // namespace usbtest
