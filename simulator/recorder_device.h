#pragma once
// The recorder's USB device: product id 2 on a vendor-specific interface 0 with four bulk
// endpoints in pipe order (0x81 status in, 0x02 command out, 0x83 data in, 0x04 data out), the
// standard descriptors and requests, the vendor requests 0xB1 (device information), 0xB3 (pipe
// reset) and 0xB4 (input waiting), and the USB-level faults (dropped connection, stalled
// device, short status messages) and the bulk rate limit.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "bulk_in_queue.h"
#include "recorder_config.h"
#include "recorder_firmware.h"
#include "simulator/usbip/virtual_usb_device.h"

namespace sim {

class RecorderDevice final : public VirtualUsbDevice {
 public:
  RecorderDevice(const RecorderConfig& config, RecorderStore& store);
  ~RecorderDevice() override;

  UsbDeviceIdentity Identity() const override;
  UrbStatus Control(const UsbSetupPacket& setup, std::span<const std::uint8_t> out,
                    std::span<std::uint8_t> in, std::size_t& in_length) override;
  UrbStatus Out(std::uint8_t ep, std::span<const std::uint8_t> data) override;
  UrbStatus In(std::uint8_t ep, std::span<std::uint8_t> buffer, std::size_t& length,
               const std::atomic<bool>& cancelled) override;
  // The status pipe, unless a stall fault holds every pipe.
  bool InNow(std::uint8_t ep, std::span<std::uint8_t> buffer, std::size_t& length,
             UrbStatus& status) override;
  void WakeIn(std::uint8_t ep) override;
  void Attached() override;
  void Detached() override;

  // False while the refuse-import fault is on.
  bool AcceptsImport() const override;

  RecorderFirmware& Firmware() { return m_firmware; }
  std::size_t PacketSize() const { return m_packet; }

 private:
  // Waits out a stall fault; false when `cancelled` was set meanwhile.
  bool WaitStall(const std::atomic<bool>* cancelled);
  // Counts bulk bytes for the drop fault; true when the connection must drop now.
  bool CountForDrop(std::size_t bytes);
  void Throttle(std::size_t bytes);
  std::vector<std::uint8_t> ConfigDescriptor(bool other_speed) const;

  const RecorderConfig& m_config;
  const std::size_t m_packet;
  BulkInQueue m_bulk_in;
  RecorderFirmware m_firmware;

  std::mutex m_mutex;  // guards the fields below
  std::condition_variable m_cv;
  std::chrono::steady_clock::time_point m_stall_until{};
  std::uint64_t m_transfer_bytes = 0;  // bulk bytes since the last command block
  std::chrono::steady_clock::time_point m_rate_next{};
  std::uint8_t m_configuration = 1;
  std::uint8_t m_command[64] = {};
  std::size_t m_command_fill = 0;
};

}  // namespace sim
