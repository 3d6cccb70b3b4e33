#pragma once
// A small software USB device for the USB tests, laid out like the recorder: interface 0 with
// status IN (0x81, interrupt), command OUT (0x02), bulk IN (0x83) and bulk OUT (0x04), 512-byte
// packets at high speed. Vendor request 0xB1 answers 4 bytes with bit 0 set at high speed.
// A command written to 0x02 comes back as an 8-byte status message on 0x81 (its first 8
// bytes); data written to 0x04 comes back on 0x83. In streaming mode 0x83 fills every request
// with a fixed pattern at once.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "simulator/usbip/virtual_usb_device.h"

namespace usbtest {

class LoopDevice final : public sim::VirtualUsbDevice {
 public:
  explicit LoopDevice(sim::UsbSpeed speed = sim::UsbSpeed::kHigh, std::uint16_t product = 2,
                      std::string busid = "1-1");

  sim::UsbDeviceIdentity Identity() const override;
  sim::UrbStatus Control(const sim::UsbSetupPacket& setup, std::span<const std::uint8_t> out,
                         std::span<std::uint8_t> in, std::size_t& in_length) override;
  sim::UrbStatus Out(std::uint8_t ep, std::span<const std::uint8_t> data) override;
  sim::UrbStatus In(std::uint8_t ep, std::span<std::uint8_t> buffer, std::size_t& length,
                    const std::atomic<bool>& cancelled) override;
  void WakeIn(std::uint8_t ep) override;
  void Attached() override;
  void Detached() override;
  void Reset() override;

  // Queues one IN transfer's worth of data on `ep`.
  void Queue(std::uint8_t ep, std::vector<std::uint8_t> data);
  void SetStreaming(bool on);
  // The next IN transfer on `ep` drops the connection instead of answering.
  void DisconnectOnIn(std::uint8_t ep);
  // Blocks until an IN transfer is waiting on `ep` (true) or the time-out passes.
  bool WaitForPendingIn(std::uint8_t ep, int timeout_ms);

  std::vector<sim::UsbSetupPacket> Setups() const;
  std::vector<std::vector<std::uint8_t>> Commands() const;  // writes on 0x02
  int Attaches() const;
  int Resets() const;

 private:
  std::vector<std::uint8_t> ConfigDescriptor() const;

  const sim::UsbSpeed m_speed;
  const std::uint16_t m_product;
  const std::string m_busid;
  std::vector<std::uint8_t> m_pattern;

  mutable std::mutex m_mutex;  // guards the members below
  std::condition_variable m_cv;
  std::deque<std::vector<std::uint8_t>> m_queues[16];
  int m_waiting[16] = {};
  std::uint8_t m_disconnectEp = 0;
  bool m_streaming = false;
  std::vector<sim::UsbSetupPacket> m_setups;
  std::vector<std::vector<std::uint8_t>> m_commands;
  int m_attaches = 0;
  int m_resets = 0;
};

}  // namespace usbtest
